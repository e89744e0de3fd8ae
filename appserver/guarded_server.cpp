// The server around the connection stage: its TLS context, the listening
// socket, the workers that serve whole requests and the count of
// connections per peer address.
#include "guarded_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <utility>

#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "stage_gate.h"
#include "stage_loop.h"

namespace appserver {

using namespace stage;

namespace {

// Descriptors the server keeps for its own files (databases, logs).
constexpr long long kOwnDescriptors = 64;

}  // namespace

GuardedServer::GuardedServer(const RequestLimits& limits, const std::string& certFile, const std::string& keyFile,
                             int workers, int perPeer, int connectionSeconds)
    : limits_(limits), workers_(static_cast<size_t>(std::max(1, workers))),
      connectionSeconds_(std::max(1, connectionSeconds)), book_(std::max(1, perPeer)), tls_(!certFile.empty())
{
  set_post_routing_handler(&GuardedServer::KeepLargeBody);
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
  // Out of descriptors nobody new gets in: one address may fill at most a
  // sixteenth of the table (after a reserve for the server's own files) and
  // one network an eighth, so a few addresses or networks cannot take it
  // all; the second half only goes to addresses that hold a few connections
  // (a client, not one of a crowd that each hold many: a crowd's requests
  // cost the server in proportion to its connections), and in the last
  // sixteenth the loops close their held refusals.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const long long room = std::max<long long>(16, static_cast<long long>(files.rlim_cur) - kOwnDescriptors);
    book_.SetPerPeer(static_cast<int>(std::min<long long>(book_.PerPeer(), std::max<long long>(2, room / 16))));
    book_.SetPerNetwork(
        static_cast<int>(std::min<long long>(book_.PerNetwork(), std::max<long long>(book_.PerPeer(), room / 8))));
    const int most = static_cast<int>(std::min<long long>(room, 1 << 30));
    book_.SetDescriptors(most, most / 2, most / 16);
  }
  // The library's streamed answers go on while it counts as running: its
  // listening socket is this one.
  svr_sock_ = listenFd_;
  for (size_t i = 0; i < workers_; ++i)
    workerThreads_.emplace_back([this] { Work(); });
  // Handshakes cost CPU: a few loops share them out.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t loops = std::clamp<size_t>(cores / 2, 2, 4);
  stage::LoopSetup setup;
  setup.limits = &limits_;
  setup.tls = tls_ ? ctx_ : nullptr;
  setup.listenFd = listenFd_;
  setup.connectionSeconds = connectionSeconds_;
  setup.keepAliveSeconds = static_cast<int>(keep_alive_timeout_sec_);
  setup.book = &book_;
  gate_ = std::make_unique<stage::AcceptGate>(listenFd_);
  setup.gate = gate_.get();
  setup.stopping = &stopping_;
  setup.waiting = &waiting_;
  setup.dispatch = [this](std::unique_ptr<Connection>& c) { return Dispatch(c); };
  for (size_t i = 0; i < loops; ++i)
    loops_.push_back(std::make_unique<stage::Loop>(setup));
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
    stage::Inbox* home = c->home;
    // The session's turn to have a large answer built, when the request
    // took it: given back once the request is served, whatever became of
    // the connection (closed, handed to the stage, kept), and before this
    // worker counts itself free, so that a request waiting for the turn
    // finds it with the worker.
    struct Turn {
      stage::PeerBook& book;
      std::string peer, key;
      bool held;
      void GiveBack()
      {
        if (std::exchange(held, false))
          book.EndLarge(peer, key);
      }
      ~Turn() { GiveBack(); }
    } turn{book_, c->peer, c->turnKey, std::exchange(c->largeTurn, false)};
    std::unique_ptr<Connection> back = Serve(std::move(c));
    turn.GiveBack();
    {
      // Free before the connection's next request can reach the stage.
      std::lock_guard lock(jobsMutex_);
      --taken_;
    }
    if (waiting_ > 0)
      for (auto& l : loops_)
        l->Wake();
    if (back && !home->Put(back))
      book_.Close(std::move(back), false);
  }
}

}  // namespace appserver
