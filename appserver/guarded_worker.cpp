// A worker's side of the connection stage: it serves one request over the
// bytes the stage buffered and writes its answer to the connection; what the
// client does not take at once goes back to the loop with the connection.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>

#include <openssl/ssl.h>

#include "guarded_server.h"
#include "stage_book.h"
#include "stage_connection.h"
#include "stage_stream.h"

namespace appserver {

using namespace stage;

namespace {

using stage::Connection;
using stage::PeerBook;

// The stream a worker serves one request over: the request comes from what
// the stage buffered, the answer goes to the connection.
class WorkerStream : public httplib::Stream {
 public:
  WorkerStream(PeerBook& book, Connection& c, const std::atomic<bool>& stopping)
      : book_(book), c_(c), stopping_(stopping)
  {
  }

  bool Failed() const { return failed_; }

  bool ClientGone() const
  {
    if (stopping_)
      return true;
    pollfd p{c_.fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  size_t SmallAnswer() const { return book_.Rules().smallAnswer; }
  const Connection& Conn() const { return c_; }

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
    if (failed_)
      return Fail();
    if (!wrote_) {
      wrote_ = true;
      Begin(ptr, size);
      if (refused_) {
        hold_ = kRefusalHold;
        const std::string busy = JsonAnswer(503, "Service Unavailable", "request",
                                            "the server is busy; try again shortly", "Retry-After: 1\r\n");
        return Send(busy.data(), busy.size()) ? static_cast<ssize_t>(size) : Fail();
      }
    }
    if (refused_)
      return static_cast<ssize_t>(size);  // the library's answer goes nowhere: the stage's 503 went instead
    if (streamed_ && headSent_)
      return SendPiece(ptr, size) ? static_cast<ssize_t>(size) : Fail();
    headSent_ = true;
    return Send(ptr, size) ? static_cast<ssize_t>(size) : Fail();
  }

  // The handler's own hold for its refusal (GuardedServer::HoldRefusal).
  void AskHold(Clock::duration hold) { askedHold_ = std::max(hold, Clock::duration::zero()); }

  // The head of a streamed answer is out: the stage writes the rest from
  // the feed (GuardedServer::AnswerByStream).
  void HandStream(std::shared_ptr<StreamFeed> feed) { handed_ = std::move(feed); }
  const std::shared_ptr<StreamFeed>& Handed() const { return handed_; }

  // True when the stage's 503 went instead of the library's answer.
  bool Refused() const { return refused_; }

  // Keeps a large answer's body, taken from the library's answer before
  // its head is written, to be sent after the head as it is (moved, never
  // copied into the stage's buffer).
  void KeepBody(std::string body) { kept_ = std::move(body); }
  bool HasKeptBody() const { return !kept_.empty(); }
  // Sends the kept body after the head; false on an error or a stop.
  bool SendKeptBody()
  {
    std::string body = std::move(kept_);
    if (failed_ || refused_ || !wrote_)
      return !failed_;
    // What the kernel takes at once goes now; the rest stays in the body's
    // own room, which the stage sends from.
    if (Send(body.data(), body.size(), &body))
      return true;
    Fail();
    return false;
  }
  // How long the loop holds the answer (a refusal for load or abuse, kept
  // whole in the connection's buffer) before it writes it; zero for any
  // other answer.
  Clock::duration Hold() const { return hold_; }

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

  // Decides, from the answer's head, where its bytes may wait for a slow
  // client: a streamed answer (no length) is written by the worker as it
  // comes; one of known length is booked in the stage's budget, so that
  // what the client does not take at once goes out from the stage and frees
  // the worker; without room there a small one is written by the worker
  // itself and a large one is refused (503) before any of it is sent.
  void Begin(const char* head, size_t size)
  {
    std::string text(head, size);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const auto at = text.find("\r\ncontent-length:");
    if (at == std::string::npos) {
      streamed_ = true;
      streamStart_ = Clock::now();
      return;
    }
    const unsigned long long length = std::strtoull(text.c_str() + at + 17, nullptr, 10);
    const size_t answer = size + static_cast<size_t>(std::min<unsigned long long>(length, SIZE_MAX / 2));
    if (answer <= book_.Rules().smallAnswer && (text.compare(0, 13, "http/1.1 429 ") == 0 || text.compare(0, 13, "http/1.1 503 ") == 0)) {
      // A refusal for load or abuse says when to come again; it waits in
      // the stage that long (at most kRefusalHold) before it is written.
      if (const auto retry = text.find("\r\nretry-after:"); retry != std::string::npos) {
        const unsigned long long seconds = std::strtoull(text.c_str() + retry + 14, nullptr, 10);
        hold_ = std::min<Clock::duration>(kRefusalHold,
                                          askedHold_ ? *askedHold_ : std::chrono::seconds(std::min(seconds, 3600ULL)));
        if (hold_ > Clock::duration::zero())
          return;  // kept whole in the connection's buffer, booked nowhere
      }
    }
    if (book_.BookAnswer(c_, answer)) {
      mayHand_ = true;
      return;
    }
    refused_ = answer > book_.Rules().smallAnswer;
  }

  // Sends the bytes, or what the client does not take at once is left to
  // the stage when the answer is booked (what the kernel took is given back
  // as it takes it: only what waits in the worker or the stage stays
  // booked); else waits for the client to take them at the least rate. False on an error or a stop.
  // `owner`, when given, holds the bytes: what the client does not take at
  // once is left to the stage in it, moved rather than copied.
  bool Send(const char* ptr, size_t size, std::string* owner = nullptr,
            std::optional<Clock::time_point> until = std::nullopt)
  {
    if (hold_ > Clock::duration::zero() || !c_.out.empty()) {
      c_.out.append(ptr, size);  // the stage sends the rest of the answer
      return true;
    }
    const auto deadline = until ? *until : book_.Rules().Deadline(Clock::now(), size);
    size_t written = 0;
    while (written < size) {
      ssize_t n = 0;
      short waitFor = POLLOUT;
      if (c_.ssl) {
        // A write that TLS could not finish is tried again with the same
        // bytes first (here, or from the stage's buffer: the moving buffer
        // mode allows that).
        const int rc = SSL_write(c_.ssl, ptr + written, static_cast<int>(std::min<size_t>(size - written, 1 << 20)));
        if (rc > 0) {
          n = rc;
        } else {
          const int err = SSL_get_error(c_.ssl, rc);
          if (err == SSL_ERROR_WANT_READ)
            waitFor = POLLIN;
          else if (err != SSL_ERROR_WANT_WRITE)
            return false;
        }
      } else {
        n = ::send(c_.fd, ptr + written, size - written, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
          return false;
        if (n < 0)
          n = 0;
      }
      if (n > 0) {
        written += static_cast<size_t>(n);
        // What the kernel took is given back at once: the client may have
        // it and ask again (on another connection, which the stage looks
        // at for the address's room) before this worker is done.
        book_.ReleasePart(c_, static_cast<size_t>(n));
        continue;
      }
      if (mayHand_) {
        if (owner) {
          c_.out = std::move(*owner);  // the stage sends from where the kernel stopped
          c_.outAt = written;
        } else {
          c_.out.assign(ptr + written, size - written);
          c_.outAt = 0;
        }
        return true;
      }
      // While stopping, an answer is still sent when the client takes it at
      // once (WaitFor gives up on a stop).
      if (!WaitFor(waitFor, deadline))
        return false;
    }
    return true;
  }

  // A piece of a streamed answer that its worker writes as it is made (an
  // order read as it is read): booked while it waits for its client, so
  // that the address holds answer bytes meanwhile and its next large
  // requests wait for their turn and room as behind any answer held for
  // it (without room the piece, no larger than a small answer, is written
  // all the same); given back as the kernel takes it. The client must take
  // the whole stream by the deadline of an answer of its size so far
  // (AnswerRules::Deadline from the head), else the connection is dropped,
  // so a slow reader holds the worker and a piece, never the answer.
  bool SendPiece(const char* ptr, size_t size)
  {
    const bool booked = book_.BookAnswer(c_, size);
    streamBytes_ += size;
    const bool ok = Send(ptr, size, nullptr, book_.Rules().Deadline(streamStart_, streamBytes_));
    if (booked)
      book_.ReleaseAnswer(c_);  // what a failed send left booked
    return ok;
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

  PeerBook& book_;
  Connection& c_;
  const std::atomic<bool>& stopping_;
  size_t pos_ = 0;
  bool wrote_ = false;
  bool failed_ = false;
  bool mayHand_ = false;     // the answer is booked: the stage may send its rest
  bool refused_ = false;
  bool streamed_ = false;  // the head said no length: chunks follow it
  bool headSent_ = false;
  Clock::time_point streamStart_{};
  size_t streamBytes_ = 0;
  Clock::duration hold_{};
  std::optional<Clock::duration> askedHold_;  // set by the handler: instead of Retry-After
  std::shared_ptr<StreamFeed> handed_;
  std::string kept_;  // KeepBody()
};

thread_local WorkerStream* currentStream = nullptr;

// Gives the request the body the stage read apart, as it is (moved, not
// copied); the library then reads none of its own: the request's length
// line goes, and the stream holds nothing past the head.
void TakeBody(Connection& c, httplib::Request& req)
{
  if (c.bodyFd >= 0) {
    // Spooled: the handler reads it from its file (CurrentSpooledBody),
    // which stays open until the request is done; the library reads none.
    req.headers.erase("Content-Length");
    req.headers.erase("Transfer-Encoding");
    std::string().swap(c.body);
    return;
  }
  if (!c.bodyApart)
    return;
  req.body = std::move(c.body);
  req.headers.erase("Content-Length");
  ForgetBody(c);
}

}  // namespace

void GuardedServer::KeepLargeBody(const httplib::Request& req, httplib::Response& res)
{
  // Its length is in the head already (the library set it from the body).
  if (!currentStream || req.method == "HEAD" || res.body.size() <= currentStream->SmallAnswer() ||
      !res.has_header("Content-Length"))
    return;
  currentStream->KeepBody(std::move(res.body));
  res.body.clear();
}

std::optional<GuardedServer::SpooledBody> GuardedServer::CurrentSpooledBody()
{
  if (!currentStream || currentStream->Conn().bodyFd < 0)
    return std::nullopt;
  return SpooledBody{currentStream->Conn().bodyFd, static_cast<size_t>(currentStream->Conn().bodySpooled)};
}

bool GuardedServer::CurrentClientGone() { return currentStream && currentStream->ClientGone(); }

void GuardedServer::HoldRefusal(Clock::duration hold)
{
  if (currentStream)
    currentStream->AskHold(hold);
}

void GuardedServer::AnswerByStream(httplib::Response& res, const char* contentType,
                                   std::shared_ptr<stage::StreamFeed> feed)
{
  // The library writes the head and then asks for the first chunk: the
  // stream goes to the stage there, and the library writes nothing more
  // (its provider refused, its answer ends here without a last chunk).
  res.set_chunked_content_provider(contentType, [feed](size_t, httplib::DataSink&) {
    if (currentStream)
      currentStream->HandStream(feed);
    return false;
  });
}

std::unique_ptr<Connection> GuardedServer::Serve(std::unique_ptr<Connection> c)
{
  const bool last = c->served + 1 >= std::max<size_t>(1, keep_alive_max_count_) || Clock::now() >= c->lifeEnd;
  bool connectionClosed = false;
  bool ok = false;
  bool failed = false;
  bool refused = false;
  Clock::duration hold{};
  std::shared_ptr<StreamFeed> streamed;
  {
    WorkerStream stream(book_, *c, stopping_);
    currentStream = &stream;
    ok = !stopping_ && process_request(stream, last, connectionClosed, [&c](httplib::Request& req) {
      TakeBody(*c, req);
    });
    if (stream.HasKeptBody())
      ok = stream.SendKeptBody() && ok;
    currentStream = nullptr;
    failed = stream.Failed();
    refused = stream.Refused();
    hold = stream.Hold();
    streamed = stream.Handed();
  }
  ++c->served;
  ForgetBody(*c);
  c->in.erase(0, c->framed);
  c->framed = 0;
  if (c->in.capacity() > kKeepBuffer)
    c->in.shrink_to_fit();
  c->continueSent = false;
  if (failed || stopping_) {
    book_.Close(std::move(c), false);
    return nullptr;
  }
  if (streamed && !refused && c->out.empty()) {
    // A streamed answer's head is out: the loop writes the stream, and this
    // worker is free. The connection goes on after it as its head said.
    c->closeAfter = last || connectionClosed;
    c->stream = std::move(streamed);
    c->streamAttached = false;
    c->phase = Connection::Phase::Streaming;
    return c;
  }
  c->closeAfter = !ok || last || connectionClosed || refused;
  if (hold > Clock::duration::zero() && !c->out.empty()) {
    // A refusal: the loop writes it when its time comes, and this worker is
    // free. The connection goes on after it as the answer says.
    c->phase = Connection::Phase::Held;
    c->holdUntil = Clock::now() + book_.RefusalHold(c->peer, hold);
    return c;
  }
  if (!c->out.empty()) {
    // The client did not take the whole answer at once: the stage sends the
    // rest, and this worker is free.
    c->phase = Connection::Phase::Writing;
    StartTaking(*c, book_.Rules(), c->out.size() - c->outAt);
    return c;
  }
  book_.ReleaseAnswer(*c);
  // Its next request is read by the loop, whatever the phase it was given
  // to this worker in (a request that waited for a worker, or for its
  // address's turn, came in Waiting).
  c->phase = Connection::Phase::Reading;
  if (c->closeAfter) {
    // Ended between answers by the stage: the answer is out, the write side
    // shut, and what the client still sends read for a moment, so the close
    // does not reset what it has not read yet.
    c->phase = Connection::Phase::Closing;
    c->closeBy = Clock::now() + kRefuseTime;
    c->lastByte = Clock::now();
    c->drained = 0;
    c->drainLimit = 0;
  }
  return c;
}

}  // namespace appserver
