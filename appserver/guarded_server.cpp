#include "guarded_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace appserver {

namespace {

using Clock = std::chrono::steady_clock;

// The connection stage looks at its deadlines this often.
constexpr int kTickMs = 100;
// Waits of a worker's writes are cut into slices so that a stop is seen.
constexpr int kSliceMs = 100;
constexpr int kWriteStallSeconds = 10;  // an answer that the client takes no byte of for this long is dropped
// A 503 gets this long to leave before its connection is closed.
constexpr auto kRefuseTime = std::chrono::seconds(1);
// A request that finds every worker busy waits this long for one that is
// finishing an answer (its thread has not counted itself free yet) before
// it is answered 503.
constexpr auto kWorkerGrace = std::chrono::milliseconds(250);
// After a refused body the rest of it is read and dropped, at most this much
// for at most this long, and only while the client keeps sending.
constexpr size_t kDrainBytes = 2 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(5);
constexpr auto kDrainPause = std::chrono::milliseconds(300);
// What one connection reads per turn of the loop, so that a fast sender
// does not keep the others waiting.
constexpr size_t kReadPerTurn = 256 * 1024;
constexpr int kAcceptPerTurn = 64;
// A connection's buffer larger than this is given back once its request was
// taken.
constexpr size_t kKeepBuffer = 64 * 1024;
constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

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

std::string JsonAnswer(int status, const char* reason, const std::string& field, const std::string& message,
                       const char* extraHeaders)
{
  const std::string body =
      R"({"errorDetails":{"errorField":")" + field + R"(","errorMessage":")" + message + R"("}})";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json; charset=utf-8\r\n" + extraHeaders +
         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// True when the head (the first `size` bytes of `text`) has an
// "Expect: 100-continue" line.
bool ExpectsContinue(const std::string& text, size_t size)
{
  // The head ends at its first empty line (blank lines before the request
  // line do not count); what follows is body.
  const size_t first = std::min(size, text.find_first_not_of("\r\n"));
  const size_t blank = std::min(text.find("\n\r\n", first), text.find("\n\n", first));
  std::string head = text.substr(0, std::min(size, blank));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = head.find("\nexpect:");
  if (at == std::string::npos)
    return false;
  const auto end = head.find('\n', at + 1);
  return head.substr(at, end == std::string::npos ? std::string::npos : end - at).find("100-continue") !=
         std::string::npos;
}

}  // namespace

// One client connection: its socket, its TLS state, the bytes of its next
// request and where the stage stands with it. Owned by one loop while the
// stage serves it, by one worker while a request of it is served.
struct GuardedServer::Connection {
  enum class Phase { Handshake, Reading, Waiting, Closing };

  Connection(const RequestLimits& limits) : framing(limits) {}

  int fd = -1;
  SSL* ssl = nullptr;
  std::string peer;
  int peerPort = 0;
  Loop* loop = nullptr;
  Phase phase = Phase::Reading;
  RequestFraming framing;
  std::string in;           // bytes received and not served yet
  size_t framed = 0;        // of them, the bytes the framing has taken
  bool headDone = false;      // the request's head is there (and was looked at)
  bool continueSent = false;  // the stage answered the request's "Expect: 100-continue"
  bool overLimit = false;   // the request's declared body is the library's to refuse: close after it
  std::string out;          // an answer the stage sends itself
  bool wantWrite = false;   // the socket (or TLS) waits to take bytes
  bool halfClosed = false;  // Closing: the answer is out and the write side shut
  size_t drained = 0;
  unsigned long long drainLimit = 0;
  Clock::time_point lifeEnd, requestStart, idleSince, closeBy, lastByte, waitUntil;
  size_t served = 0;
  uint32_t events = 0;
};

namespace {

using Connection = GuardedServer::Connection;

// The stream a worker serves one request over: the request comes from what
// the stage buffered, the answer goes to the connection.
class WorkerStream : public httplib::Stream {
 public:
  WorkerStream(Connection& c, const std::atomic<bool>& stopping) : c_(c), stopping_(stopping) {}

  bool Failed() const { return failed_; }

  bool ClientGone() const
  {
    if (stopping_)
      return true;
    pollfd p{c_.fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  Clock::time_point LifeEnd() const { return c_.lifeEnd; }

  bool is_readable() const override { return pos_ < c_.framed; }

  bool is_writable() const override
  {
    pollfd p{c_.fd, POLLOUT, 0};
    return !stopping_ && !failed_ && ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT);
  }

  ssize_t read(char* ptr, size_t size) override
  {
    // Never past the request: the library reads nothing the stage did not
    // see arrive, and never waits for the network.
    const size_t take = std::min(size, c_.framed - pos_);
    std::memcpy(ptr, c_.in.data() + pos_, take);
    pos_ += take;
    if (pos_ == c_.framed && c_.framed > kKeepBuffer) {
      // The library holds the request now: a large one's bytes go before the
      // handler runs, so a body is not held twice.
      c_.in = c_.in.substr(c_.framed);
      c_.framed = pos_ = 0;
    }
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override
  {
    if (!wrote_ && c_.continueSent && size >= std::strlen(kContinue) && std::memcmp(ptr, kContinue, 13) == 0)
      return static_cast<ssize_t>(size);  // the stage sent it already, when the head arrived
    wrote_ = true;
    size_t written = 0;
    while (written < size) {
      // While stopping, an answer is still sent when the client takes it at
      // once (WaitFor gives up on a stop).
      if (failed_)
        return Fail();
      const auto deadline = std::min(Clock::now() + std::chrono::seconds(kWriteStallSeconds), c_.lifeEnd);
      ssize_t n = 0;
      short waitFor = POLLOUT;
      if (c_.ssl) {
        const int rc = SSL_write(c_.ssl, ptr + written, static_cast<int>(std::min<size_t>(size - written, 1 << 20)));
        if (rc > 0) {
          n = rc;
        } else {
          const int err = SSL_get_error(c_.ssl, rc);
          if (err == SSL_ERROR_WANT_READ)
            waitFor = POLLIN;
          else if (err != SSL_ERROR_WANT_WRITE)
            return Fail();
        }
      } else {
        n = ::send(c_.fd, ptr + written, size - written, MSG_NOSIGNAL);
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
    ip = c_.peer;
    port = c_.peerPort;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override
  {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      ip = AddressText(addr, port);
  }

  socket_t socket() const override { return c_.fd; }

 private:
  ssize_t Fail()
  {
    failed_ = true;
    return -1;
  }

  bool WaitFor(short events, Clock::time_point deadline) const
  {
    for (;;) {
      if (stopping_)
        return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0)
        return false;
      pollfd p{c_.fd, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
      if (rc > 0)
        return true;
      if (rc < 0 && errno != EINTR)
        return false;
    }
  }

  Connection& c_;
  const std::atomic<bool>& stopping_;
  size_t pos_ = 0;
  bool wrote_ = false;
  bool failed_ = false;
};

thread_local const WorkerStream* currentStream = nullptr;

}  // namespace

// One thread of the connection stage: an epoll loop over the listening
// socket (shared with the other loops), its own connections and a wake-up
// for connections that the workers hand back.
class GuardedServer::Loop {
 public:
  Loop(GuardedServer& server, int listenFd) : server_(server), listenFd_(listenFd)
  {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    epoll_event ev{};
    // Each new connection wakes one loop, not all of them.
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = listenFd_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listenFd_, &ev);
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  }

  ~Loop()
  {
    if (thread_.joinable())
      thread_.join();
    ::close(epoll_);
    ::close(wake_);
    if (spare_ >= 0)
      ::close(spare_);
  }

  void Start() { thread_ = std::thread([this] { Run(); }); }

  void Wake()
  {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }

  void Join()
  {
    Wake();
    if (thread_.joinable())
      thread_.join();
  }

  // A worker hands a connection back for its next request; false (and the
  // connection left with the caller) once the loop has ended.
  bool GiveBack(std::unique_ptr<Connection>& c)
  {
    {
      std::lock_guard lock(inboxMutex_);
      if (over_)
        return false;
      inbox_.push_back(std::move(c));
    }
    Wake();
    return true;
  }

 private:
  void Run()
  {
    epoll_event events[256];
    auto lastSweep = Clock::now();
    while (!server_.stopping_) {
      const int n = ::epoll_wait(epoll_, events, 256, waiting_.empty() ? kTickMs : 10);
      for (int i = 0; i < n && !server_.stopping_; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listenFd_) {
          Accept();
        } else if (fd == wake_) {
          uint64_t count = 0;
          [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
          TakeInbox();
        } else if (const auto it = connections_.find(fd); it != connections_.end()) {
          Progress(it->second.get(), events[i].events);
        }
      }
      const auto now = Clock::now();
      RetryWaiting(now);
      if (now - lastSweep >= std::chrono::milliseconds(kTickMs)) {
        lastSweep = now;
        Sweep(now);
      }
    }
    std::vector<std::unique_ptr<Connection>> left;
    {
      std::lock_guard lock(inboxMutex_);
      over_ = true;
      for (auto& c : inbox_)
        left.push_back(std::move(c));
      inbox_.clear();
    }
    server_.waiting_ -= static_cast<int>(waiting_.size());
    waiting_.clear();
    for (auto& [fd, c] : connections_)
      left.push_back(std::move(c));
    connections_.clear();
    for (auto& c : left)
      server_.Close(std::move(c), false);
  }

  void Accept()
  {
    for (int i = 0; i < kAcceptPerTurn; ++i) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        if ((errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
          // Out of descriptors: take the waiting connection with the spare
          // one and close it, so the listening socket does not stay ready.
          ::close(spare_);
          const int shed = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (shed >= 0)
            ::close(shed);
          spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        return;
      }
      auto c = std::make_unique<Connection>(server_.limits_);
      c->fd = fd;
      c->peer = AddressText(addr, c->peerPort);
      if (!server_.EnterPeer(c->peer)) {
        ::close(fd);  // the address holds as many connections as it may
        continue;
      }
      c->loop = this;
      const auto now = Clock::now();
      c->lifeEnd = now + std::chrono::seconds(server_.connectionSeconds_);
      c->idleSince = now;
      c->requestStart = now;  // a handshake counts from here
      // Without it every answer waits for the peer's delayed ACK.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      if (server_.tls_) {
        c->ssl = SSL_new(server_.ctx_);
        if (!c->ssl) {
          server_.Close(std::move(c), false);
          continue;
        }
        SSL_set_fd(c->ssl, fd);
        c->phase = Connection::Phase::Handshake;
      }
      Connection* raw = c.get();
      connections_.emplace(fd, std::move(c));
      Watch(raw);
    }
  }

  void TakeInbox()
  {
    std::vector<std::unique_ptr<Connection>> back;
    {
      std::lock_guard lock(inboxMutex_);
      back.swap(inbox_);
    }
    for (auto& c : back) {
      c->events = 0;
      c->idleSince = Clock::now();
      Connection* raw = c.get();
      connections_.emplace(raw->fd, std::move(c));
      // Bytes of the next request may be buffered already.
      Progress(raw, EPOLLIN);
    }
  }

  // Registers the events the connection waits for.
  void Watch(Connection* c)
  {
    uint32_t want = EPOLLIN | EPOLLRDHUP;
    if (c->wantWrite || !c->out.empty())
      want |= EPOLLOUT;
    if (want == c->events)
      return;
    epoll_event ev{};
    ev.events = want;
    ev.data.fd = c->fd;
    ::epoll_ctl(epoll_, c->events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c->fd, &ev);
    c->events = want;
  }

  void Drop(Connection* c, bool clean = false)
  {
    const auto it = connections_.find(c->fd);
    if (it == connections_.end())
      return;
    std::unique_ptr<Connection> owned = std::move(it->second);
    connections_.erase(it);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, owned->fd, nullptr);
    server_.Close(std::move(owned), clean);
  }

  // Sends what the stage answers itself; false on an error.
  bool Flush(Connection* c)
  {
    c->wantWrite = false;
    while (!c->out.empty()) {
      if (c->ssl) {
        const int rc = SSL_write(c->ssl, c->out.data(), static_cast<int>(std::min<size_t>(c->out.size(), 1 << 20)));
        if (rc > 0) {
          c->out.erase(0, static_cast<size_t>(rc));
          continue;
        }
        const int err = SSL_get_error(c->ssl, rc);
        if (err == SSL_ERROR_WANT_WRITE)
          c->wantWrite = true;
        return err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ;
      }
      const ssize_t n = ::send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c->out.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        c->wantWrite = true;
        return true;
      }
      return false;
    }
    return true;
  }

  enum class ReadResult { More, End, Error };

  // Reads what the connection has, at most kReadPerTurn, into its buffer
  // (or nowhere, `keep` false).
  ReadResult ReadSome(Connection* c, bool keep)
  {
    char buffer[16 * 1024];
    size_t got = 0;
    for (;;) {
      ssize_t n = 0;
      if (c->ssl) {
        const int rc = SSL_read(c->ssl, buffer, sizeof buffer);
        if (rc <= 0) {
          const int err = SSL_get_error(c->ssl, rc);
          if (err == SSL_ERROR_WANT_READ)
            return ReadResult::More;
          if (err == SSL_ERROR_WANT_WRITE) {
            c->wantWrite = true;
            return ReadResult::More;
          }
          return err == SSL_ERROR_ZERO_RETURN ? ReadResult::End : ReadResult::Error;
        }
        n = rc;
      } else {
        n = ::recv(c->fd, buffer, sizeof buffer, 0);
        if (n == 0)
          return ReadResult::End;
        if (n < 0) {
          if (errno == EINTR)
            continue;
          return errno == EAGAIN || errno == EWOULDBLOCK ? ReadResult::More : ReadResult::Error;
        }
      }
      c->lastByte = Clock::now();
      if (keep)
        c->in.append(buffer, static_cast<size_t>(n));
      else
        c->drained += static_cast<size_t>(n);
      got += static_cast<size_t>(n);
      if (got >= kReadPerTurn && !(c->ssl && SSL_pending(c->ssl) > 0))
        return ReadResult::More;
      if (!keep && c->drained >= kDrainBytes)
        return ReadResult::End;
    }
  }

  // Answers the connection and closes it: the answer is sent, the write
  // side shut, and what the client still sends read and dropped for a
  // moment so that the close does not reset the connection before the
  // client read the answer.
  void Refuse(Connection* c, std::string answer, Clock::duration time, unsigned long long drainLimit)
  {
    c->phase = Connection::Phase::Closing;
    c->out += answer;
    c->closeBy = Clock::now() + time;
    c->lastByte = Clock::now();
    c->drained = 0;
    c->drainLimit = drainLimit;
  }

  void Progress(Connection* c, uint32_t ready)
  {
    if (!Flush(c))
      return Drop(c);
    switch (c->phase) {
      case Connection::Phase::Handshake: {
        const int rc = SSL_accept(c->ssl);
        if (rc != 1) {
          const int err = SSL_get_error(c->ssl, rc);
          if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            c->wantWrite = err == SSL_ERROR_WANT_WRITE;
            return Watch(c);
          }
          return Drop(c);
        }
        c->phase = Connection::Phase::Reading;
        c->idleSince = Clock::now();
        [[fallthrough]];
      }
      case Connection::Phase::Reading: {
        ReadResult result = ReadResult::More;
        if ((ready & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) || (c->ssl && SSL_pending(c->ssl) > 0))
          result = ReadSome(c, true);
        if (Frame(c))
          return;  // handed to a worker, refused or dropped
        if (result != ReadResult::More)
          return Drop(c);
        return Watch(c);
      }
      case Connection::Phase::Waiting:
        return;
      case Connection::Phase::Closing: {
        if (!c->out.empty())
          return Watch(c);
        if (!c->halfClosed) {
          c->halfClosed = true;
          c->lastByte = Clock::now();
          if (c->ssl)
            SSL_shutdown(c->ssl);
          ::shutdown(c->fd, SHUT_WR);
        }
        const ReadResult result = ReadSome(c, false);
        if (result != ReadResult::More || (c->drainLimit > 0 && c->drained >= c->drainLimit))
          return Drop(c);
        return Watch(c);
      }
    }
  }

  // Follows the buffered bytes of the request; true when the connection
  // left the loop's hands (to a worker), was refused or dropped.
  bool Frame(Connection* c)
  {
    while (c->framed < c->in.size()) {
      if (!c->framing.InRequest()) {
        c->requestStart = Clock::now();
        c->headDone = false;
      }
      c->framed += c->framing.Take(c->in.data() + c->framed, c->in.size() - c->framed);
      if (c->framing.Broken()) {
        if (!c->framing.AnonymousBodyRefused()) {
          Drop(c);
          return true;
        }
        // A client without a session is told that its body is too large.
        c->in.clear();
        c->framed = 0;
        Refuse(c, JsonAnswer(413, "Payload Too Large", "body", c->framing.Violation(), ""), kDrainTime,
               c->framing.DeclaredBody());
        Progress(c, 0);
        return true;
      }
      if (!c->framing.InRequest() || c->framing.BodyOverLimit()) {
        c->overLimit = c->framing.BodyOverLimit();
        Hand(c);
        return true;
      }
      if (!c->headDone && !c->framing.InHead()) {
        c->headDone = true;
        if (!ExpectsContinue(c->in, c->framed))
          continue;
        // The client waits for this before it sends its body.
        c->continueSent = true;
        c->out += kContinue;
        if (!Flush(c)) {
          Drop(c);
          return true;
        }
      }
    }
    return false;
  }

  // The request arrived whole: to a worker, or to wait a moment for one.
  void Hand(Connection* c)
  {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    c->events = 0;
    if (Dispatched(c))
      return;
    c->phase = Connection::Phase::Waiting;
    c->waitUntil = Clock::now() + kWorkerGrace;
    waiting_.push_back(c);
    ++server_.waiting_;
  }

  // Gives the connection to a worker when one is free.
  bool Dispatched(Connection* c)
  {
    const auto it = connections_.find(c->fd);
    std::unique_ptr<Connection> owned = std::move(it->second);
    connections_.erase(it);
    if (server_.Dispatch(owned))
      return true;
    connections_.emplace(c->fd, std::move(owned));
    return false;
  }

  // The requests that wait for a worker: to one that is free now, else 503
  // once they have waited their moment.
  void RetryWaiting(Clock::time_point now)
  {
    if (waiting_.empty())
      return;
    std::vector<Connection*> still;
    for (Connection* c : waiting_) {
      if (Dispatched(c)) {
        --server_.waiting_;
        continue;
      }
      if (now < c->waitUntil) {
        still.push_back(c);
        continue;
      }
      --server_.waiting_;
      c->in.clear();
      c->framed = 0;
      Refuse(c,
             JsonAnswer(503, "Service Unavailable", "request", "the server is busy; try again shortly",
                        "Retry-After: 1\r\n"),
             kRefuseTime, 0);
      Progress(c, 0);
    }
    waiting_.swap(still);
  }

  // Closes the connections whose time is up.
  void Sweep(Clock::time_point now)
  {
    const auto& limits = server_.limits_;
    const auto keepAlive = std::chrono::seconds(std::max<time_t>(1, server_.keep_alive_timeout_sec_));
    std::vector<Connection*> late;
    for (auto& [fd, owned] : connections_) {
      Connection* c = owned.get();
      Clock::time_point deadline = c->lifeEnd;
      switch (c->phase) {
        case Connection::Phase::Handshake:
          deadline = std::min(deadline, c->requestStart + std::chrono::seconds(limits.headSeconds));
          break;
        case Connection::Phase::Reading:
          if (!c->framing.InRequest())
            deadline = std::min(deadline, c->idleSince + keepAlive);
          else if (c->framing.InHead())
            deadline = std::min(deadline, c->requestStart + std::chrono::seconds(limits.headSeconds));
          else
            deadline = std::min(deadline, c->requestStart + std::chrono::seconds(limits.requestSeconds));
          break;
        case Connection::Phase::Waiting:
          continue;  // RetryWaiting answers it
        case Connection::Phase::Closing:
          deadline = std::min(c->closeBy, c->halfClosed ? c->lastByte + kDrainPause : c->closeBy);
          break;
      }
      if (now >= deadline)
        late.push_back(c);
    }
    for (Connection* c : late)
      Drop(c);
  }

  GuardedServer& server_;
  int listenFd_;
  int epoll_ = -1;
  int wake_ = -1;
  int spare_ = -1;
  std::thread thread_;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::mutex inboxMutex_;
  std::vector<std::unique_ptr<Connection>> inbox_;
  bool over_ = false;
  std::vector<Connection*> waiting_;  // whole requests that wait a moment for a worker
};

GuardedServer::GuardedServer(const RequestLimits& limits, const std::string& certFile, const std::string& keyFile,
                             int workers, int perPeer, int connectionSeconds)
    : limits_(limits), workers_(static_cast<size_t>(std::max(1, workers))), perPeer_(std::max(1, perPeer)),
      connectionSeconds_(std::max(1, connectionSeconds)), tls_(!certFile.empty())
{
  if (!tls_)
    return;
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_)
    return;
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // Idle connections keep no read and write buffers.
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx_) != 1) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

GuardedServer::~GuardedServer()
{
  BeginStop();
  Stop();
  if (ctx_)
    SSL_CTX_free(ctx_);
}

bool GuardedServer::is_valid() const { return !tls_ || ctx_ != nullptr; }

bool GuardedServer::CurrentClientGone() { return currentStream && currentStream->ClientGone(); }

Clock::time_point GuardedServer::CurrentConnectionEnd()
{
  return currentStream ? currentStream->LifeEnd() : Clock::time_point::max();
}

int GuardedServer::ListenBacklog()
{
  int most = SOMAXCONN;
  std::ifstream file("/proc/sys/net/core/somaxconn");
  int system = 0;
  if (file >> system && system > most)
    most = system;
  return most;
}

int GuardedServer::Listen(const std::string& host, int port)
{
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int error = EADDRNOTAVAIL;
  for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // SO_REUSEADDR alone: a restart while old connections linger works, a
    // second server on a port that is listened on is refused (SO_REUSEPORT
    // would let the kernel share the connections out between them).
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, ListenBacklog()) != 0) {
      error = errno;
      ::close(fd);
      continue;
    }
    listenFd_ = fd;
  }
  ::freeaddrinfo(found);
  if (listenFd_ < 0) {
    errno = error;
    return -1;
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  int bound = 0;
  AddressText(addr, bound);
  return bound;
}

void GuardedServer::Start()
{
  if (started_ || listenFd_ < 0)
    return;
  started_ = true;
  // The library's streamed answers go on while it counts as running: its
  // listening socket is this one.
  svr_sock_ = listenFd_;
  for (size_t i = 0; i < workers_; ++i)
    workerThreads_.emplace_back([this] { Work(); });
  // Handshakes cost CPU: a few loops share them out.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t loops = std::clamp<size_t>(cores / 2, 2, 4);
  for (size_t i = 0; i < loops; ++i)
    loops_.push_back(std::make_unique<Loop>(*this, listenFd_));
  for (auto& loop : loops_)
    loop->Start();
}

void GuardedServer::Stop()
{
  BeginStop();
  svr_sock_ = INVALID_SOCKET;  // streamed answers end
  for (auto& loop : loops_)
    loop->Join();
  {
    std::lock_guard lock(jobsMutex_);
    jobsOver_ = true;
  }
  jobsReady_.notify_all();
  for (auto& t : workerThreads_)
    if (t.joinable())
      t.join();
  workerThreads_.clear();
  loops_.clear();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

bool GuardedServer::Dispatch(std::unique_ptr<Connection>& connection)
{
  {
    std::lock_guard lock(jobsMutex_);
    if (taken_ >= workers_ || jobsOver_)
      return false;
    ++taken_;
    jobs_.push_back(std::move(connection));
  }
  jobsReady_.notify_one();
  return true;
}

void GuardedServer::Work()
{
  for (;;) {
    std::unique_ptr<Connection> c;
    {
      std::unique_lock lock(jobsMutex_);
      jobsReady_.wait(lock, [&] { return !jobs_.empty() || jobsOver_; });
      if (jobs_.empty())
        return;
      c = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Loop* loop = c->loop;
    std::unique_ptr<Connection> back = Serve(std::move(c));
    {
      // Free before the connection's next request can reach the stage.
      std::lock_guard lock(jobsMutex_);
      --taken_;
    }
    if (waiting_ > 0)
      for (auto& l : loops_)
        l->Wake();
    if (back && !loop->GiveBack(back))
      Close(std::move(back), false);
  }
}

std::unique_ptr<Connection> GuardedServer::Serve(std::unique_ptr<Connection> c)
{
  const bool last = c->served + 1 >= std::max<size_t>(1, keep_alive_max_count_) || Clock::now() >= c->lifeEnd ||
                    c->overLimit;
  bool connectionClosed = false;
  bool ok = false;
  bool failed = false;
  {
    WorkerStream stream(*c, stopping_);
    currentStream = &stream;
    ok = !stopping_ && process_request(stream, last, connectionClosed, nullptr);
    currentStream = nullptr;
    failed = stream.Failed();
  }
  ++c->served;
  c->in.erase(0, c->framed);
  c->framed = 0;
  if (c->in.capacity() > kKeepBuffer)
    c->in.shrink_to_fit();
  c->continueSent = false;
  if (!ok || failed || last || connectionClosed || stopping_) {
    Close(std::move(c), ok && !failed && !stopping_);
    return nullptr;
  }
  return c;
}

void GuardedServer::Close(std::unique_ptr<Connection> c, bool clean)
{
  if (c->ssl) {
    if (clean)
      SSL_shutdown(c->ssl);  // one non-blocking attempt at a clean close
    SSL_free(c->ssl);
    ERR_clear_error();
  }
  ::shutdown(c->fd, SHUT_RDWR);
  ::close(c->fd);
  LeavePeer(c->peer);
}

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

}  // namespace appserver
