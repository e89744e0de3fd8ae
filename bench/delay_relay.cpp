/*
 * Relays loopback TCP connections and holds each chunk for a fixed time before passing it on. The
 * constructor binds a listener on a free loopback port and starts one thread running Run. Each
 * turn of Run sends the chunks now due in both directions, drops finished pairs, and polls the
 * listener, the wake pipe and the pair sockets until the next chunk falls due. It then reads what
 * arrived, stamping it with now + Delay, and accepts new clients. Only that thread touches Pairs;
 * the destructor stops it through Stopping and the wake pipe, then joins it.
 */
#include "delay_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <chrono>
#include <deque>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Bytes read from one side, due on the other side at Due; an empty chunk
// with Eof passes the end of the stream on.
struct TChunk
{
    // Set at read time to the read moment plus Delay.
    TClock::time_point Due;
    std::string Bytes;
    // Bytes already sent; a partial send resumes here on a later turn.
    size_t Sent = 0;
    bool Eof = false;
};

// A relayed connection: side 0 the client, side 1 the server. Queue[d] holds
// what was read from side d for side 1 - d.
struct TPair
{
    int Fd[2] = {-1, -1};
    std::deque<TChunk> Queue[2];
    bool ReadDone[2] = {false, false};
    bool WriteDone[2] = {false, false};
    bool Broken = false;

    ~TPair()
    {
        for (int fd : Fd)
            if (fd >= 0)
                ::close(fd);
    }
    // A pair lasts until both directions have passed their end on, or until a send to either side
    // fails.
    bool Finished() const { return Broken || (WriteDone[0] && WriteDone[1]); }
};

// Reading stops while this much waits in one direction.
constexpr size_t kMaxQueued = 8 << 20;

// Non-blocking, so that a full or silent socket returns EAGAIN instead of stalling every other
// connection on the one thread. TCP_NODELAY keeps small chunks from waiting beyond the set delay.
void Tune(int Fd)
{
    ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A blocking connect; -1 when the socket or the connect fails.
int ConnectLoopback(int Port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(Port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Counts only unsent bytes, so a half-sent front chunk counts its remainder.
size_t Queued(const std::deque<TChunk>& Queue)
{
    size_t n = 0;
    for (const TChunk& c : Queue)
        n += c.Bytes.size() - c.Sent;
    return n;
}

} // namespace

struct TDelayRelay::TState
{
    int TargetPort = 0;
    std::chrono::milliseconds Delay{0};
    int Listener = -1;
    int Port = 0;
    int Wake[2] = {-1, -1};
    std::atomic<int> Accepted{0};
    std::atomic<bool> Stopping{false};
    std::list<TPair> Pairs;
    std::thread Thread;

    // Sends what is due from side From to the other side; false when the
    // other side is gone.
    bool Flush(TPair& P, int From, TClock::time_point Now)
    {
        std::deque<TChunk>& q = P.Queue[From];
        const int to = P.Fd[1 - From];
        // Chunks leave in read order, and the first one not yet due stops the loop.
        while (!q.empty() && q.front().Due <= Now) {
            TChunk& c = q.front();
            // The end of the stream shuts the other side's write half, so its peer sees EOF after
            // all earlier data.
            if (c.Eof) {
                ::shutdown(to, SHUT_WR);
                P.WriteDone[1 - From] = true;
                q.pop_front();
                continue;
            }
            const ssize_t n = ::send(to, c.Bytes.data() + c.Sent, c.Bytes.size() - c.Sent, MSG_NOSIGNAL);
            // EAGAIN and EINTR leave the chunk for a later turn; any other error means the
            // receiver is gone.
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.Sent += static_cast<size_t>(n);
            // The socket is full, so the rest waits for POLLOUT.
            if (c.Sent < c.Bytes.size())
                return true;
            q.pop_front();
        }
        return true;
    }

    // A recv returning 0 or a hard error ends reading on this side and queues an EOF chunk with
    // the same delay. The close therefore arrives no earlier than the data before it.
    void Read(TPair& P, int Side, TClock::time_point Now)
    {
        char buffer[65536];
        const ssize_t n = ::recv(P.Fd[Side], buffer, sizeof buffer, 0);
        if (n > 0) {
            P.Queue[Side].push_back(TChunk{Now + Delay, std::string(buffer, static_cast<size_t>(n)), 0, false});
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        P.ReadDone[Side] = true;
        P.Queue[Side].push_back(TChunk{Now + Delay, std::string(), 0, true});
    }

    void Accept()
    {
        const int client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        // If the target cannot be reached, the client is closed and not counted.
        if (client < 0)
            return;
        const int server = ConnectLoopback(TargetPort);
        if (server < 0) {
            ::close(client);
            return;
        }
        ++Accepted;
        Tune(client);
        Tune(server);
        TPair& p = Pairs.emplace_back();
        p.Fd[0] = client;
        p.Fd[1] = server;
    }

    void Run()
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<TPair*, int>> owners;
        while (!Stopping) {
            const TClock::time_point now = TClock::now();
            for (auto it = Pairs.begin(); it != Pairs.end();) {
                for (int d = 0; d < 2 && !it->Broken; ++d)
                    if (!Flush(*it, d, now))
                        it->Broken = true;
                // Erasing a pair closes both of its sockets in ~TPair.
                it = it->Finished() ? Pairs.erase(it) : std::next(it);
            }
            // Slots 0 and 1 are always the listener and the wake pipe; owners gets two blank
            // entries so its indexes match fds.
            fds.assign({pollfd{Listener, POLLIN, 0}, pollfd{Wake[0], POLLIN, 0}});
            owners.assign(2, {nullptr, 0});
            // Caps the sleep at one second.
            TClock::time_point next = now + std::chrono::seconds(1);
            for (TPair& p : Pairs) {
                for (int d = 0; d < 2; ++d) {
                    short events = 0;
                    // Reading stops while the direction holds kMaxQueued (8 MiB) unsent, so a slow
                    // receiver bounds memory.
                    if (!p.ReadDone[d] && Queued(p.Queue[d]) < kMaxQueued)
                        events |= POLLIN;
                    const std::deque<TChunk>& incoming = p.Queue[1 - d];
                    if (!incoming.empty()) {
                        if (incoming.front().Due <= now)
                            events |= POLLOUT;
                        else
                            next = std::min(next, incoming.front().Due);
                    }
                    // A side with nothing to wait for is left out: a closed
                    // peer would wake the poll at once, again and again.
                    fds.push_back(pollfd{events ? p.Fd[d] : -1, events, 0});
                    owners.emplace_back(&p, d);
                }
            }
            // Example: a chunk due in 2.4 ms truncates to 2, and the poll waits 3 ms, so nothing
            // is sent early.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            // poll() counts whole milliseconds: round up, never spin.
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait + 1, 0)));
            const TClock::time_point after = TClock::now();
            // POLLHUP and POLLERR also lead to a read, whose recv then reports the end. Writable
            // sockets are served by the flush at the top of the next turn.
            for (size_t i = 2; i < fds.size(); ++i) {
                auto [pair, side] = owners[i];
                if ((fds[i].events & POLLIN) && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    if (!pair->ReadDone[side])
                        Read(*pair, side, after);
            }
            if (fds[0].revents & POLLIN)
                Accept();
        }
        // Closes the sockets of every connection still open.
        Pairs.clear();
    }
};

// On any failure it returns before starting the thread, so Running() is false and Port() stays 0.
TDelayRelay::TDelayRelay(int TargetPort, int OneWayDelayMs) : FState(std::make_unique<TState>())
{
    TState& s = *FState;
    s.TargetPort = TargetPort;
    s.Delay = std::chrono::milliseconds(std::max(0, OneWayDelayMs));
    s.Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.Listener < 0 || ::pipe2(s.Wake, O_CLOEXEC) != 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back.
    if (::bind(s.Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.Listener, 64) != 0 ||
        ::getsockname(s.Listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    s.Port = ntohs(addr.sin_port);
    // The lambda holds s by reference. This is valid because the destructor joins the thread
    // before FState is freed.
    s.Thread = std::thread([&s] { s.Run(); });
}

TDelayRelay::~TDelayRelay()
{
    TState& s = *FState;
    s.Stopping = true;
    if (s.Wake[1] >= 0) {
        const char byte = 0;
        // The pipe is never read. The byte only makes poll return so that Run sees Stopping.
        [[maybe_unused]] const ssize_t n = ::write(s.Wake[1], &byte, 1);
    }
    if (s.Thread.joinable())
        s.Thread.join();
    for (int fd : {s.Listener, s.Wake[0], s.Wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool TDelayRelay::Running() const
{
    // True from a successful start until the destructor joins the thread.
    return FState->Thread.joinable();
}

int TDelayRelay::Port() const
{
    return FState->Port;
}

int TDelayRelay::Connections() const
{
    return FState->Accepted;
}

double TDelayRelay::CpuSeconds() const
{
    // Reads the relay thread's own CPU clock, so the time covers this thread alone.
    clockid_t clock{};
    timespec ts{};
    if (!Running() || ::pthread_getcpuclockid(FState->Thread.native_handle(), &clock) != 0 ||
        ::clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
