// The connection stage's loop: its turn, accepting, the TLS handshake, each
// connection's next step and the sweep of connections whose time is up.
#include "stage_loop.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

namespace appserver {

namespace stage {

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

Inbox::Inbox() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Inbox::~Inbox() { ::close(wake_); }

void Inbox::Wake()
{
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

bool Inbox::Put(std::unique_ptr<Connection>& c)
{
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    queued_.push_back(std::move(c));
  }
  Wake();
  return true;
}

void Inbox::Ready(int fd)
{
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return;
    ready_.push_back(fd);
  }
  Wake();
}

std::vector<int> Inbox::TakeReady()
{
  std::vector<int> out;
  std::lock_guard lock(mutex_);
  out.swap(ready_);
  return out;
}

std::vector<std::unique_ptr<Connection>> Inbox::Take()
{
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
  std::vector<std::unique_ptr<Connection>> out;
  std::lock_guard lock(mutex_);
  out.swap(queued_);
  return out;
}

std::vector<std::unique_ptr<Connection>> Inbox::Close()
{
  std::vector<std::unique_ptr<Connection>> out;
  std::lock_guard lock(mutex_);
  closed_ = true;
  out.swap(queued_);
  return out;
}

Loop::Loop(LoopSetup setup) : setup_(std::move(setup)), book_(*setup_.book), stopping_(*setup_.stopping)
{
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  epoll_event ev{};
  // Each new connection wakes one loop, not all of them.
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.fd = setup_.listenFd;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, setup_.listenFd, &ev);
  ev.events = EPOLLIN;
  ev.data.fd = inbox_.WakeFd();
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, inbox_.WakeFd(), &ev);
}

Loop::~Loop()
{
  if (thread_.joinable())
    thread_.join();
  ::close(epoll_);
  if (spare_ >= 0)
    ::close(spare_);
}

void Loop::Start() { thread_ = std::thread([this] { Run(); }); }

void Loop::Join()
{
  Wake();
  if (thread_.joinable())
    thread_.join();
}

void Loop::Run()
{
  epoll_event events[256];
  auto lastSweep = Clock::now();
  while (!stopping_) {
    const int n = ::epoll_wait(epoll_, events, 256, waiting_.empty() ? kTickMs : 10);
    for (int i = 0; i < n && !stopping_; ++i) {
      const int fd = events[i].data.fd;
      if (fd == setup_.listenFd) {
        Accept();
      } else if (fd == inbox_.WakeFd()) {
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
  std::vector<std::unique_ptr<Connection>> left = inbox_.Close();
  *setup_.waiting -= static_cast<int>(waiting_.size());
  waiting_.clear();
  for (auto& [fd, c] : connections_)
    left.push_back(std::move(c));
  connections_.clear();
  TellStopped(left);
  for (auto& c : left)
    book_.Close(std::move(c), false);
}

void Loop::Accept()
{
  for (int i = 0; i < kAcceptPerTurn; ++i) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(setup_.listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      if ((errno == EMFILE || errno == ENFILE) && spare_ >= 0) {
        // Out of descriptors: held refusals go first, and the waiting
        // connection is taken with the spare descriptor and closed, so the
        // listening socket does not stay ready.
        ShedHeld(kAcceptPerTurn / 4);
        ::close(spare_);
        const int shed = ::accept4(setup_.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (shed >= 0)
          ::close(shed);
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      }
      break;
    }
    auto c = std::make_unique<Connection>(*setup_.limits);
    c->fd = fd;
    c->peer = AddressText(addr, c->peerPort);
    const auto now = Clock::now();
    if (!book_.EnterPeer(c->peer)) {
      // The address holds as many connections as it may: its next
      // connection requests are dropped for a moment (listed before it
      // sees this one closed).
      if (setup_.gate) {
        setup_.gate->Refused(c->peer, now);
        setup_.gate->Update(now);
      }
      ::close(fd);
      continue;
    }
    if (setup_.gate)
      setup_.gate->Admitted(fd);
    c->home = &inbox_;
    c->lifeEnd = now + std::chrono::seconds(setup_.connectionSeconds);
    c->idleSince = now;
    c->requestStart = now;  // a handshake counts from here
    // Without it every answer waits for the peer's delayed ACK.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (setup_.tls) {
      c->ssl = SSL_new(setup_.tls);
      if (!c->ssl) {
        book_.Close(std::move(c), false);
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

void Loop::TakeInbox()
{
  std::vector<std::unique_ptr<Connection>> back = inbox_.Take();
  for (auto& c : back) {
    c->events = 0;
    c->idleSince = Clock::now();
    // An answer its worker wrote whole may still wait in the kernel: the
    // client is followed until it took it.
    c->draining = c->phase == Connection::Phase::Reading && KernelQueued(*c) > 0;
    if (c->draining)
      StartTaking(*c, book_.Rules(), 0);
    Connection* raw = c.get();
    connections_.emplace(raw->fd, std::move(c));
    // Bytes of the next request may be buffered already.
    Progress(raw, EPOLLIN);
  }
  PumpReady();
}

// Registers the events the connection waits for.
void Loop::Watch(Connection* c)
{
  uint32_t want = EPOLLIN | EPOLLRDHUP;
  if (c->phase == Connection::Phase::Streaming && c->out.empty())
    // A stream waits for its feed; of the client only its end matters (what
    // it sends meanwhile waits for the stream's end).
    want = EPOLLRDHUP | (c->wantRead ? uint32_t{EPOLLIN} : 0u);
  else if (!c->out.empty() && c->phase != Connection::Phase::Reading)
    // Only the answer matters now: what the client sends meanwhile waits
    // (and would wake the loop again and again).
    want = EPOLLOUT | (c->wantRead ? uint32_t{EPOLLIN} : 0u);
  else if (c->wantWrite || !c->out.empty())
    want |= EPOLLOUT;
  if (want == c->events)
    return;
  epoll_event ev{};
  ev.events = want;
  ev.data.fd = c->fd;
  ::epoll_ctl(epoll_, c->events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c->fd, &ev);
  c->events = want;
}

void Loop::Drop(Connection* c, bool clean)
{
  const auto it = connections_.find(c->fd);
  if (it == connections_.end())
    return;
  std::unique_ptr<Connection> owned = std::move(it->second);
  connections_.erase(it);
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, owned->fd, nullptr);
  book_.Close(std::move(owned), clean);
}

void Loop::Unwatch(Connection* c)
{
  if (c->events == 0)
    return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
  c->events = 0;
}

void Loop::Progress(Connection* c, uint32_t ready)
{
  if (c->phase == Connection::Phase::Held)
    return;  // the sweep releases it when its time comes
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
      // One read at a time, each followed by the framing: once a request
      // is whole nothing more is read until it is answered, so a request
      // that arrived whole is answered even when the client's end of the
      // connection (a FIN, with or without TLS close_notify) came after it.
      const bool readable =
          (ready & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) || (c->ssl && SSL_pending(c->ssl) > 0);
      size_t got = 0;
      for (;;) {
        if (Frame(c))
          return;  // handed to a worker, refused or dropped
        if (!readable || (got >= kReadPerTurn && !(c->ssl && SSL_pending(c->ssl) > 0)))
          return Watch(c);
        const size_t before = c->in.size() + c->body.size();
        const ReadResult result = ReadSome(c, true);
        const size_t after = c->in.size() + c->body.size();
        got += after - before;
        if (result != ReadResult::More)
          return Drop(c);  // the client sends no more, and no request of it is whole
        if (after == before)
          return Watch(c);
      }
    }
    case Connection::Phase::Waiting:
    case Connection::Phase::Held:
      return;
    case Connection::Phase::Writing: {
      if (!c->out.empty())
        return Watch(c);
      book_.ReleaseAnswer(*c);
      if (c->closeAfter) {
        Refuse(c, std::string(), kRefuseTime, 0);
        return Progress(c, 0);
      }
      c->phase = Connection::Phase::Reading;
      c->idleSince = Clock::now();
      c->draining = true;  // until the kernel holds none of it (Sweep)
      return Progress(c, EPOLLIN);  // the next request may be buffered already
    }
    case Connection::Phase::Streaming:
      return Stream(c, ready);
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

// The running rate of a handed answer: true when the client took less than
// the least rate over the last rate window (once the answer was handed that
// long). Keeps a sample of the bytes taken about once a second.
bool Loop::TooSlow(Connection* c, Clock::time_point now) const
{
  const AnswerRules& rules = book_.Rules();
  auto& samples = c->takenSamples;
  const auto step = std::max<Clock::duration>(std::chrono::milliseconds(kTickMs), rules.rateWindow / 30);
  const bool judged = now - c->handedAt >= rules.rateWindow;
  const bool sampled = samples.empty() || now - samples.back().first >= step;
  if (!judged && !sampled)
    return false;
  const size_t taken = AnswerTaken(*c);
  if (sampled)
    samples.emplace_back(now, taken);
  // The oldest sample kept is the newest one at least a window old.
  while (samples.size() > 1 && samples[1].first <= now - rules.rateWindow)
    samples.pop_front();
  if (!judged || samples.front().first > now - rules.rateWindow)
    return false;
  const auto window = std::chrono::duration<double>(now - samples.front().first).count();
  return static_cast<double>(taken - std::min(taken, samples.front().second)) <
         static_cast<double>(rules.minRate) * window;
}

// A connection that waits for its next request while the kernel may still
// hold bytes of its last answer: true while it does. Once it holds none the
// idle time starts.
bool Loop::StillTaking(Connection* c, Clock::time_point now)
{
  if (!c->draining)
    return false;
  if (KernelQueued(*c) > 0)
    return true;
  c->draining = false;
  c->idleSince = now;
  return false;
}

// Closes the connections whose time is up, and writes the held refusals
// whose time has come (or at once, near the end of the descriptors).
void Loop::Sweep(Clock::time_point now)
{
  // Near the end of the descriptors, refusals held for their Retry-After
  // give theirs back first.
  if (const int crowded = book_.Crowded(); crowded > 0)
    ShedHeld(crowded);
  if (setup_.gate)
    setup_.gate->Update(now);  // addresses whose time is up are let in again
  const auto& limits = *setup_.limits;
  const auto keepAlive = std::chrono::seconds(std::max(1, setup_.keepAliveSeconds));
  std::vector<Connection*> late, due, streams;
  for (auto& [fd, owned] : connections_) {
    Connection* c = owned.get();
    Clock::time_point deadline = c->lifeEnd;
    switch (c->phase) {
      case Connection::Phase::Handshake:
        deadline = std::min(deadline, c->requestStart + std::chrono::seconds(limits.headSeconds));
        break;
      case Connection::Phase::Reading:
        if (!c->framing.InRequest() && StillTaking(c, now))
          // The answer's times hold until the client took it, as while the
          // stage was writing it.
          deadline = TooSlow(c, now) ? now : c->writeBy;
        else if (!c->framing.InRequest())
          deadline = std::min(deadline, c->idleSince + keepAlive);
        else if (c->framing.InHead())
          deadline = std::min(deadline, c->requestStart + std::chrono::seconds(limits.headSeconds));
        else {
          // A body has its own time, by its length; one whose head came
          // before the connection's end is not cut by that end (the save of
          // a large order over a connection kept open for its read), as an
          // answer under way is not.
          const Clock::time_point bodyBy =
              c->requestStart + std::chrono::seconds(limits.requestSeconds) +
              std::chrono::seconds(c->framing.DeclaredBody() / std::max<size_t>(1, limits.bodyBytesPerSecond));
          deadline = c->requestStart < c->lifeEnd ? bodyBy : std::min(deadline, bodyBy);
        }
        break;
      case Connection::Phase::Waiting:
        continue;  // RetryWaiting answers it
      case Connection::Phase::Held:
        if (now >= c->holdUntil)
          due.push_back(c);
        continue;
      case Connection::Phase::Writing:
        // An answer under way is not cut by the connection's time: the
        // connection ends after it.
        deadline = c->writeBy;
        if (TooSlow(c, now))
          deadline = now;
        break;
      case Connection::Phase::Closing:
        deadline = std::min(c->closeBy, c->halfClosed ? c->lastByte + kDrainPause : c->closeBy);
        break;
      case Connection::Phase::Streaming:
        streams.push_back(c);
        continue;
    }
    if (now >= deadline)
      late.push_back(c);
  }
  for (Connection* c : late)
    Drop(c);
  for (Connection* c : due)
    Release(c);  // may drop it
  for (Connection* c : streams)
    SweepStream(c, now);  // may drop it
}

}  // namespace stage

}  // namespace appserver

namespace appserver {

namespace stage {

namespace {

// How long a stopping loop reads what clients told of the stop still send.
constexpr int kStopDrainMs = 500;

}  // namespace

// A body still arriving to its spool file when the server stops is
// answered as a stop during its check is (503): the answer is written once
// (the socket takes it whole, nothing else waits in it), the connection's
// sending side closed, and what the client still sends read and dropped for
// a moment (kStopDrainMs at most over all of them), so that its closing
// does not throw the answer away before the client read it.
void Loop::TellStopped(std::vector<std::unique_ptr<Connection>>& left)
{
  const std::string answer = JsonAnswer(503, "Service Unavailable", "body", "the server is stopping", "");
  std::vector<pollfd> told;
  for (auto& c : left) {
    if (c->bodyFd < 0 || c->phase != Connection::Phase::Reading || !c->out.empty())
      continue;
    const bool sent = c->ssl ? SSL_write(c->ssl, answer.data(), static_cast<int>(answer.size())) > 0
                             : ::send(c->fd, answer.data(), answer.size(), MSG_NOSIGNAL) > 0;
    if (!sent)
      continue;
    if (c->ssl)
      SSL_shutdown(c->ssl);
    ::shutdown(c->fd, SHUT_WR);
    told.push_back(pollfd{c->fd, POLLIN, 0});
  }
  const auto until = Clock::now() + std::chrono::milliseconds(kStopDrainMs);
  char scrap[16 * 1024];
  while (!told.empty()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (ms <= 0 || ::poll(told.data(), told.size(), static_cast<int>(ms)) <= 0)
      break;
    std::vector<pollfd> still;
    for (const pollfd& p : told) {
      if (p.revents == 0) {
        still.push_back(pollfd{p.fd, POLLIN, 0});
        continue;
      }
      ssize_t n = 0;
      while ((n = ::recv(p.fd, scrap, sizeof scrap, 0)) > 0) {
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        still.push_back(pollfd{p.fd, POLLIN, 0});
    }
    told.swap(still);
  }
}

}  // namespace stage

}  // namespace appserver
