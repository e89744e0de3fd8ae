#include "guarded_server.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace appserver {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a stop is seen within this time.
constexpr int kSliceMs = 100;
constexpr int kWriteStallSeconds = 10;  // an answer that the client takes no byte of for this long is dropped
// A connection that finds every worker busy: the threads that answer it 503,
// and the time they give its handshake and the answer.
constexpr size_t kRefusers = 4;
constexpr int kRefuseSeconds = 1;
// After a refused body the rest of it is read and dropped, at most this much
// for at most this long, and only while the client keeps sending.
constexpr size_t kDrainBytes = 2 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(5);
constexpr auto kDrainPause = std::chrono::milliseconds(300);

std::string AddressText(const sockaddr_storage& addr, int& port)
{
  char text[INET6_ADDRSTRLEN] = {};
  port = 0;
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  return text;
}

// One connection: the socket, its TLS state, a read buffer, and the framing
// of the requests that pass through it.
class GuardedStream : public httplib::Stream {
 public:
  GuardedStream(socket_t sock, SSL* ssl, const RequestLimits& limits, const std::atomic<bool>& stopping,
                int writeStallSeconds = kWriteStallSeconds)
      : sock_(sock), ssl_(ssl), limits_(limits), framing_(limits), stopping_(stopping),
        writeStallSeconds_(writeStallSeconds)
  {
  }

  bool Failed() const { return failed_; }

  // Waits for the first byte of the next request (the keep-alive wait).
  bool WaitForRequest(int seconds)
  {
    if (Buffered())
      return true;
    return WaitFor(POLLIN, Clock::now() + std::chrono::seconds(seconds));
  }

  // The TLS handshake, bounded like a request.
  bool Handshake()
  {
    const auto deadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
    for (;;) {
      const int rc = SSL_accept(ssl_);
      if (rc == 1)
        return true;
      const int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ) {
        if (!WaitFor(POLLIN, deadline))
          return false;
      } else if (err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(POLLOUT, deadline))
          return false;
      } else {
        return false;
      }
    }
  }

  bool ClientGone() const
  {
    if (stopping_)
      return true;
    pollfd p{sock_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  bool is_readable() const override
  {
    return Buffered() || WaitFor(POLLIN, Clock::now() + std::chrono::seconds(limits_.requestSeconds));
  }

  bool is_writable() const override
  {
    pollfd p{sock_, POLLOUT, 0};
    return !stopping_ && !failed_ && ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
  }

  ssize_t read(char* ptr, size_t size) override
  {
    if (failed_ || size == 0)
      return failed_ ? -1 : 0;
    if (begin_ == end_) {
      const ssize_t n = Fill();
      if (n <= 0)
        return n;
    }
    const size_t take = std::min(size, end_ - begin_);
    if (!framing_.InRequest())
      requestStart_ = Clock::now();
    if (!framing_.Feed(buffer_ + begin_, take)) {
      if (framing_.AnonymousBodyRefused()) {
        RefuseBody();
        DrainBody(framing_.DeclaredBody());
      }
      return Fail();
    }
    std::memcpy(ptr, buffer_ + begin_, take);
    begin_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override
  {
    size_t written = 0;
    while (written < size) {
      // While stopping, an answer is still sent when the client takes it at
      // once (WaitFor gives up on a stop).
      if (failed_)
        return Fail();
      const auto deadline = Clock::now() + std::chrono::seconds(writeStallSeconds_);
      ssize_t n = 0;
      short waitFor = POLLOUT;
      if (ssl_) {
        const int rc = SSL_write(ssl_, ptr + written, static_cast<int>(std::min<size_t>(size - written, 1 << 20)));
        if (rc > 0) {
          n = rc;
        } else {
          const int err = SSL_get_error(ssl_, rc);
          if (err == SSL_ERROR_WANT_READ)
            waitFor = POLLIN;
          else if (err != SSL_ERROR_WANT_WRITE)
            return Fail();
        }
      } else {
        n = ::send(sock_, ptr + written, size - written, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
          return Fail();
        if (n < 0)
          n = 0;
      }
      if (n > 0) {
        written += static_cast<size_t>(n);
        continue;
      }
      if (!WaitFor(waitFor, deadline))
        return Fail();
    }
    return static_cast<ssize_t>(written);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override
  {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      ip = AddressText(addr, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override
  {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      ip = AddressText(addr, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  bool Buffered() const { return begin_ != end_ || (ssl_ && SSL_pending(ssl_) > 0); }

  ssize_t Fail()
  {
    failed_ = true;
    return -1;
  }

  // Tells a client without a session that its body is too large before the
  // connection ends.
  void RefuseBody()
  {
    const std::string body =
        R"({"errorDetails":{"errorField":"body","errorMessage":")" + framing_.Violation() + R"("}})";
    const std::string answer = "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json; charset=utf-8\r\n"
                               "Connection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    write(answer.data(), answer.size());
  }

  // Reads and drops what the client still sends of a refused body: a client
  // that sends its whole body before it reads would otherwise meet a reset
  // (the close with its bytes unread) instead of the answer. Ends after
  // `declared` bytes, kDrainBytes, kDrainTime, a pause of kDrainPause, the
  // end of the stream or a stop.
  void DrainBody(unsigned long long declared)
  {
    const auto deadline = Clock::now() + kDrainTime;
    size_t taken = 0;
    char sink[16 * 1024];
    while (taken < kDrainBytes && (declared == 0 || taken < declared)) {
      short waitFor = POLLIN;
      if (ssl_) {
        const int rc = SSL_read(ssl_, sink, sizeof sink);
        if (rc > 0) {
          taken += static_cast<size_t>(rc);
          continue;
        }
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_WANT_WRITE)
          waitFor = POLLOUT;
        else if (err != SSL_ERROR_WANT_READ)
          return;
      } else {
        const ssize_t n = ::recv(sock_, sink, sizeof sink, 0);
        if (n > 0) {
          taken += static_cast<size_t>(n);
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          return;
      }
      if (!WaitFor(waitFor, std::min(deadline, Clock::now() + kDrainPause)))
        return;
    }
  }

  // Waits until the socket is ready for `events`, the deadline passes (false)
  // or the server stops (false).
  bool WaitFor(short events, Clock::time_point deadline) const
  {
    for (;;) {
      if (stopping_)
        return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return false;
      pollfd p{sock_, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
      if (rc > 0)
        return true;
      if (rc < 0 && errno != EINTR)
        return false;
    }
  }

  // Reads what the socket has into the buffer; 0 at the end of the stream,
  // -1 on an error, a time-out or a stop.
  ssize_t Fill()
  {
    begin_ = end_ = 0;
    for (;;) {
      if (stopping_)
        return Fail();
      // A request under way must be complete within its time, its head
      // within a shorter one; between requests the library's own keep-alive
      // wait applies.
      const auto deadline = !framing_.InRequest() ? Clock::now() + std::chrono::seconds(limits_.requestSeconds)
                            : framing_.InHead()   ? requestStart_ + std::chrono::seconds(limits_.headSeconds)
                                                  : requestStart_ + std::chrono::seconds(limits_.requestSeconds);
      if (Clock::now() >= deadline)
        return Fail();
      short waitFor = POLLIN;
      if (ssl_) {
        const int rc = SSL_read(ssl_, buffer_, sizeof buffer_);
        if (rc > 0) {
          end_ = static_cast<size_t>(rc);
          return rc;
        }
        const int err = SSL_get_error(ssl_, rc);
        if (err == SSL_ERROR_ZERO_RETURN)
          return 0;
        if (err == SSL_ERROR_WANT_WRITE)
          waitFor = POLLOUT;
        else if (err != SSL_ERROR_WANT_READ)
          return Fail();
      } else {
        const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, 0);
        if (n > 0) {
          end_ = static_cast<size_t>(n);
          return n;
        }
        if (n == 0)
          return 0;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
          return Fail();
      }
      if (!WaitFor(waitFor, deadline))
        return Fail();
    }
  }

  socket_t sock_;
  SSL* ssl_;
  RequestLimits limits_;
  RequestFraming framing_;
  const std::atomic<bool>& stopping_;
  int writeStallSeconds_;
  Clock::time_point requestStart_{};
  bool failed_ = false;
  char buffer_[16 * 1024];
  size_t begin_ = 0;
  size_t end_ = 0;
};

thread_local const GuardedStream* currentStream = nullptr;

// How the thread that runs a connection's task takes it.
enum class ConnectionMode { Serve, Refuse, Drop };
thread_local ConnectionMode connectionMode = ConnectionMode::Serve;

// The library's task queue, in a form that never lets connections wait for
// a worker: a task goes to an idle worker, else to an idle refuser (which
// answers 503), else it runs at once on the accepting thread, which only
// closes the connection.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  ConnectionQueue(size_t workers, size_t refusers)
  {
    for (size_t i = 0; i < workers; ++i)
      threads_.emplace_back([this] { Work(serve_, ConnectionMode::Serve); });
    for (size_t i = 0; i < refusers; ++i)
      threads_.emplace_back([this] { Work(refuse_, ConnectionMode::Refuse); });
  }

  void enqueue(std::function<void()> fn) override
  {
    {
      std::lock_guard lock(mutex_);
      for (Lane* lane : {&serve_, &refuse_})
        if (lane->jobs.size() < lane->idle) {
          lane->jobs.push_back(std::move(fn));
          lane->ready.notify_one();
          return;
        }
    }
    connectionMode = ConnectionMode::Drop;
    fn();
    connectionMode = ConnectionMode::Serve;
  }

  void shutdown() override
  {
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    serve_.ready.notify_all();
    refuse_.ready.notify_all();
    for (auto& t : threads_)
      t.join();
  }

 private:
  struct Lane {
    std::deque<std::function<void()>> jobs;
    size_t idle = 0;
    std::condition_variable ready;
  };

  void Work(Lane& lane, ConnectionMode mode)
  {
    connectionMode = mode;
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ++lane.idle;
        lane.ready.wait(lock, [&] { return !lane.jobs.empty() || shutdown_; });
        --lane.idle;
        if (lane.jobs.empty())
          return;  // shut down
        fn = std::move(lane.jobs.front());
        lane.jobs.pop_front();
      }
      fn();
    }
  }

  std::mutex mutex_;
  Lane serve_, refuse_;
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

std::string PeerOf(socket_t sock)
{
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int port = 0;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::string();
  return AddressText(addr, port);
}

}  // namespace

GuardedServer::GuardedServer(const RequestLimits& limits, const std::string& certFile, const std::string& keyFile,
                             int workers, int perPeer)
    : limits_(limits), perPeer_(std::max(1, perPeer)), tls_(!certFile.empty())
{
  const auto serving = static_cast<size_t>(std::max(1, workers));
  new_task_queue = [serving] { return new ConnectionQueue(serving, kRefusers); };
  if (!tls_)
    return;
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_)
    return;
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx_) != 1) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

GuardedServer::~GuardedServer()
{
  if (ctx_)
    SSL_CTX_free(ctx_);
}

bool GuardedServer::is_valid() const { return !tls_ || ctx_ != nullptr; }

bool GuardedServer::CurrentClientGone() { return currentStream && currentStream->ClientGone(); }

bool GuardedServer::EnterPeer(const std::string& peer)
{
  std::lock_guard lock(peersMutex_);
  int& count = peers_[peer];
  if (count >= perPeer_)
    return false;
  ++count;
  return true;
}

void GuardedServer::LeavePeer(const std::string& peer)
{
  std::lock_guard lock(peersMutex_);
  const auto it = peers_.find(peer);
  if (it != peers_.end() && --it->second <= 0)
    peers_.erase(it);
}

void GuardedServer::RefuseBusy(socket_t sock, SSL* ssl)
{
  RequestLimits quick = limits_;
  quick.headSeconds = kRefuseSeconds;
  GuardedStream stream(sock, ssl, quick, stopping_, kRefuseSeconds);
  if (ssl && !stream.Handshake())
    return;
  const std::string body =
      R"({"errorDetails":{"errorField":"request","errorMessage":"the server is busy; try again shortly"}})";
  const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                             "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
  if (stream.write(answer.data(), answer.size()) < 0)
    return;
  if (ssl)
    SSL_shutdown(ssl);
  // What the client sent is read and dropped for a moment, so that the
  // close does not reset the connection before the answer is read.
  ::shutdown(sock, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(300);
  char sink[4096];
  while (!stopping_ && Clock::now() < until) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && ::recv(sock, sink, sizeof sink, 0) <= 0)
      break;
  }
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
  const auto closeNow = [sock] {
    ::close(sock);
    return false;
  };
  if (connectionMode == ConnectionMode::Drop)
    return closeNow();
  const std::string peer = connectionMode == ConnectionMode::Serve ? PeerOf(sock) : std::string();
  if (connectionMode == ConnectionMode::Serve && !EnterPeer(peer))
    return closeNow();
  struct PeerSlot {
    GuardedServer* server;
    const std::string* peer;
    ~PeerSlot()
    {
      if (peer)
        server->LeavePeer(*peer);
    }
  } slot{this, connectionMode == ConnectionMode::Serve ? &peer : nullptr};

  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  // Without it every answer waits for the peer's delayed ACK.
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(ctx_);
    if (ssl)
      SSL_set_fd(ssl, sock);
  }
  bool ok = !tls_ || ssl;
  if (connectionMode == ConnectionMode::Refuse) {
    if (ok)
      RefuseBusy(sock, ssl);
    ok = false;
  } else {
    GuardedStream stream(sock, ssl, limits_, stopping_);
    if (ok && ssl)
      ok = stream.Handshake();
    currentStream = &stream;
    for (size_t count = keep_alive_max_count_; ok && count > 0 && !stopping_; --count) {
      if (!stream.WaitForRequest(static_cast<int>(keep_alive_timeout_sec_)))
        break;
      bool connectionClosed = false;
      ok = process_request(stream, count == 1, connectionClosed, nullptr);
      if (connectionClosed || stream.Failed())
        break;
    }
    currentStream = nullptr;
    if (ssl && ok && !stopping_)
      SSL_shutdown(ssl);  // one non-blocking attempt at a clean close
  }
  if (ssl)
    SSL_free(ssl);
  ERR_clear_error();
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace appserver
