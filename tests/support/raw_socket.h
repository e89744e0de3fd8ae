#pragma once

// What the raw clients of the stand-in's connection tests share with the
// connection benchmark: a TCP connection to the server on loopback from a
// chosen loopback address, and reading and writing it plain or through TLS
// (Ssl null: plain). Header-only: its users link OpenSSL themselves.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

// A TCP socket (close-on-exec, no delay, 5 s send and receive timeouts) from
// the loopback address From (127.0.0.x) to Port on 127.0.0.1. Connected: the
// connect succeeded (a non-blocking one, Blocking false, is still under way).
inline int ConnectFromLoopback(int Port, const std::string& From, bool Blocking, bool& Connected)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, From.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (!Blocking)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(Port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    return fd;
}

// One write of Data; true when all of it went.
inline bool SendOnce(int Fd, SSL* Ssl, const std::string& Data)
{
    if (Ssl)
        return SSL_write(Ssl, Data.data(), static_cast<int>(Data.size())) == static_cast<int>(Data.size());
    return ::send(Fd, Data.data(), Data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Data.size());
}

// One read into Buf; what SSL_read or recv returns.
inline int ReadSome(int Fd, SSL* Ssl, char* Buf, int Size)
{
    return Ssl ? SSL_read(Ssl, Buf, Size) : static_cast<int>(::recv(Fd, Buf, static_cast<size_t>(Size), 0));
}

// True when the server closes the connection within Ms; the bytes that
// arrive first are appended to *Kept (dropped when Kept is null).
inline bool ClosedWithin(int Fd, SSL* Ssl, long long Ms, std::string* Kept = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{Fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left))) <= 0)
            return false;
        char buf[4096];
        // Without waiting: a TLS record that holds no data (a session ticket)
        // makes the socket readable too.
        const int flags = ::fcntl(Fd, F_GETFL);
        ::fcntl(Fd, F_SETFL, flags | O_NONBLOCK);
        const int n = ReadSome(Fd, Ssl, buf, sizeof buf);
        const bool later = Ssl ? n <= 0 && SSL_get_error(Ssl, n) == SSL_ERROR_WANT_READ
                               : n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        ::fcntl(Fd, F_SETFL, flags);
        if (n > 0) {
            if (Kept)
                Kept->append(buf, static_cast<size_t>(n));
        } else if (!later) {
            return true;
        }
    }
}
