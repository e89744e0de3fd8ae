#pragma once

#include <atomic>
#include <memory>

// A TCP relay on loopback that holds every chunk it reads for a fixed time
// before it passes it on, in both directions: a network with that one-way
// delay between a client and a server on this machine. It only moves bytes
// (TLS passes through untouched) and counts the connections it accepted.
// One thread serves every connection; the destructor ends them all.
class TDelayRelay
{
public:
    // Listens on 127.0.0.1 (a free port) and connects each accepted client
    // to 127.0.0.1:TargetPort. Running() tells whether it could listen.
    TDelayRelay(int TargetPort, int OneWayDelayMs);
    ~TDelayRelay();
    TDelayRelay(const TDelayRelay&) = delete;
    TDelayRelay& operator=(const TDelayRelay&) = delete;

    bool Running() const;
    int Port() const;
    // Connections accepted so far.
    int Connections() const;
    // CPU seconds the relay's thread has used (-1 when it cannot be read):
    // the benchmark's own work, to leave out of the program's.
    double CpuSeconds() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
