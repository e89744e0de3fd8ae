// The connection stage's writing: a worker serves one request over the
// buffered bytes and writes its answer to the connection; the stage sends
// what it answers itself (a 100 Continue, a refusal) from the loop.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

#include <openssl/ssl.h>

#include "stage_loop.h"

namespace appserver {

using namespace stage;

std::string stage::JsonAnswer(int status, const char* reason, const std::string& field, const std::string& message,
                       const char* extraHeaders)
{
  const std::string body =
      R"({"errorDetails":{"errorField":")" + field + R"(","errorMessage":")" + message + R"("}})";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json; charset=utf-8\r\n" + extraHeaders +
         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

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

bool GuardedServer::CurrentClientGone() { return currentStream && currentStream->ClientGone(); }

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

// Sends what the stage answers itself; false on an error.
bool GuardedServer::Loop::Flush(Connection* c)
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

// Answers the connection and closes it: the answer is sent, the write
// side shut, and what the client still sends read and dropped for a
// moment so that the close does not reset the connection before the
// client read the answer.
void GuardedServer::Loop::Refuse(Connection* c, std::string answer, Clock::duration time, unsigned long long drainLimit)
{
  c->phase = Connection::Phase::Closing;
  c->out += answer;
  c->closeBy = Clock::now() + time;
  c->lastByte = Clock::now();
  c->drained = 0;
  c->drainLimit = drainLimit;
}

}  // namespace appserver
