// The connection stage's reading: a request's bytes as they arrive, followed
// by the framing, and a whole request handed to a worker.
#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "json_body.h"
#include "stage_loop.h"

namespace appserver {

namespace stage {

namespace {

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

// The lowered value of the head's first line named `name` (lower case,
// with its colon); empty when there is none.
std::string HeadValue(const std::string& text, size_t size, const std::string& name)
{
  const size_t first = std::min(size, text.find_first_not_of("\r\n"));
  const size_t blank = std::min(text.find("\n\r\n", first), text.find("\n\n", first));
  std::string head = text.substr(0, std::min(size, blank));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = head.find("\n" + name);
  if (at == std::string::npos)
    return std::string();
  const auto end = head.find('\n', at + 1);
  std::string value = head.substr(at + 1 + name.size(), end == std::string::npos ? std::string::npos : end - at - 1 - name.size());
  const auto b = value.find_first_not_of(" \t\r");
  const auto e = value.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
}

// True when the body of the request whose head is the first `size` bytes
// of `text` may be read apart and handed over as it is: the library would
// not undo a coding of it or take it apart into files. The library undoes
// gzip, deflate and brotli (any coding that names "br"); every other
// Content-Encoding leaves the body as it came (the program sends "utf-8"
// with each request), so such a body is as much the server's to read
// apart, and to spool, as one that names none.
bool BodyAsItIs(const std::string& text, size_t size)
{
  return !DecodedCoding(HeadValue(text, size, "content-encoding:")) &&
         HeadValue(text, size, "content-type:").rfind("multipart/", 0) == std::string::npos;
}

// The stage's answer to a request that broke a limit.
std::string RefusalAnswer(int status, const std::string& why)
{
  switch (status) {
    case 413:
      return JsonAnswer(413, "Payload Too Large", "body", why, "");
    case 431:
      return JsonAnswer(431, "Request Header Fields Too Large", "header", why, "");
    default:
      return JsonAnswer(400, "Bad Request", "request", why, "");
  }
}

// The stage's refusal of a request that may build a large answer, from an
// address without room for one.
std::string NoRoomAnswer()
{
  return JsonAnswer(503, "Service Unavailable", "request",
                    "answers of this address are still being read; try again shortly", "Retry-After: 2\r\n");
}

// A spooled body is written to its file in pieces of this size.
constexpr size_t kSpoolPiece = 256 * 1024;

// An unnamed file in `folder` for a body, read and written by this process
// only and gone with its descriptor; -1 (errno saying why) when none can be
// made: the body is then refused, never held in memory instead.
int OpenSpool(const std::string& folder)
{
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0)
    return fd;
  const int tmpfileError = errno;
  std::string name = folder + "/.hv-body-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    ::unlink(name.c_str());
    return fd;
  }
  // A file system without unnamed files says so (EOPNOTSUPP, EISDIR):
  // the named file's reason is the one that counts then.
  if (errno == EEXIST || errno == EINVAL)
    errno = tmpfileError;
  return -1;
}

// The reason of the last spool failure told in the log (0: none since a
// spool file was made), over all loops.
std::atomic<int> spoolErrorLogged{0};

// The refusal of a body that cannot go to its spool file (the system's
// `error`), told once in the log until a spool file is made again.
std::string SpoolRefusal(int error, const std::string& folder)
{
  if (spoolErrorLogged.exchange(error) != error)
    std::fprintf(stderr, "hv-appserver: a large body cannot be spooled in %s: %s (%s); such bodies are refused\n",
                 folder.c_str(), SpoolTrouble(error).c_str(), std::strerror(error));
  const int seconds = SpoolRetrySeconds(error);
  const std::string retry = "Retry-After: " + std::to_string(seconds) + "\r\n";
  return JsonAnswer(503, "Service Unavailable", "body",
                    "the server cannot spool the body: " + SpoolTrouble(error) + "; try again in " +
                        std::to_string(seconds) + " seconds",
                    retry.c_str());
}

// A body went whole to its spool file: a later failure is told again.
void SpoolWorks() { spoolErrorLogged.store(0); }

// Writes what arrived of a spooled body to its file; false (errno saying
// why) when the disk takes it not.
bool Spool(Connection& c)
{
  size_t done = 0;
  while (done < c.body.size()) {
    const ssize_t n = ::write(c.bodyFd, c.body.data() + done, c.body.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0)
      errno = ENOSPC;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  c.bodySpooled += done;
  c.body.clear();
  c.bodyFramed = 0;
  return true;
}

}  // namespace

bool DecodedCoding(const std::string& coding)
{
  return coding == "gzip" || coding == "deflate" || coding.find("br") != std::string::npos;
}

std::string SpoolTrouble(int error)
{
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "the database folder is not writable for the server";
    case ENOSPC:
    case EDQUOT:
      return "no space is left for it in the database folder";
    case EMFILE:
    case ENFILE:
      return "the server has no file descriptors left";
    default:
      return std::strerror(error);
  }
}

int SpoolRetrySeconds(int error) { return error == EMFILE || error == ENFILE ? 5 : 30; }

Loop::ReadResult Loop::ReadSome(Connection* c, bool keep)
{
  char buffer[kReadSize];
  size_t got = 0;
  // A body read apart takes its own bytes, never one past its end.
  std::string& into = keep && c->bodyApart ? c->body : c->in;
  const size_t most = keep && c->bodyApart
                          ? static_cast<size_t>(std::min<unsigned long long>(
                                sizeof buffer, c->framing.BodyLeft() - (c->body.size() - c->bodyFramed)))
                          : sizeof buffer;
  if (most == 0)
    return ReadResult::More;
  for (;;) {
    ssize_t n = 0;
    if (c->ssl) {
      const int rc = SSL_read(c->ssl, buffer, static_cast<int>(most));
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
      n = ::recv(c->fd, buffer, most, 0);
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
      into.append(buffer, static_cast<size_t>(n));
    else
      c->drained += static_cast<size_t>(n);
    got += static_cast<size_t>(n);
    if (keep)
      return ReadResult::More;  // the framing follows each read
    if (got >= kReadPerTurn && !(c->ssl && SSL_pending(c->ssl) > 0))
      return ReadResult::More;
    if (!keep && c->drained >= kDrainBytes)
      return ReadResult::End;
  }
}

// Follows the buffered bytes of the request; true when the connection
// left the loop's hands (to a worker), was refused or dropped.
bool Loop::Frame(Connection* c)
{
  if (c->bodyApart) {
    // The framing follows the body's bytes too (they end the request).
    c->bodyFramed += c->framing.Take(c->body.data() + c->bodyFramed, c->body.size() - c->bodyFramed);
    if (c->bodyFd >= 0 && (c->body.size() >= kSpoolPiece || !c->framing.InRequest()) && !Spool(*c)) {
      const int error = errno;
      c->in.clear();
      c->framed = 0;
      ForgetBody(*c);
      Refuse(c, SpoolRefusal(error, book_.SpoolFolderOf()), kDrainTime, c->framing.DeclaredBody());
      Progress(c, 0);
      return true;
    }
    if (c->framing.InRequest())
      return false;
    Hand(c);
    return true;
  }
  while (c->framed < c->in.size()) {
    if (!c->framing.InRequest()) {
      c->requestStart = Clock::now();
      c->headDone = false;
    }
    c->framed += c->framing.Take(c->in.data() + c->framed, c->in.size() - c->framed);
    if (c->chunksApart && !c->framing.Broken()) {
      // The chunks' data went to `body`; their framing is dropped from `in`.
      c->in.erase(c->headEnd, c->framed - c->headEnd);
      c->framed = c->headEnd;
      if ((c->body.size() >= kSpoolPiece || !c->framing.InRequest()) && !Spool(*c)) {
        const int error = errno;
        c->in.clear();
        c->framed = 0;
        ForgetBody(*c);
        Refuse(c, SpoolRefusal(error, book_.SpoolFolderOf()), kDrainTime, 0);
        Progress(c, 0);
        return true;
      }
    }
    if (c->framing.Broken() || c->framing.BodyOverLimit()) {
      // The client is told why, at once (not after a 100 Continue), and the
      // connection ends after the answer.
      const int status = c->framing.Broken() ? c->framing.Status() : 413;
      const std::string why =
          c->framing.Broken() ? c->framing.Violation()
                              : "a request may bring at most " + std::to_string(setup_.limits->maxBodyBytes) +
                                    " bytes of body";
      c->in.clear();
      c->framed = 0;
      ForgetBody(*c);
      Refuse(c, RefusalAnswer(status, why), kDrainTime, c->framing.DeclaredBody());
      Progress(c, 0);
      return true;
    }
    if (!c->framing.InRequest()) {
      Hand(c);
      return true;
    }
    if (!c->headDone && !c->framing.InHead()) {
      c->headDone = true;
      const unsigned long long declared = c->framing.DeclaredBody();
      if (declared > 0 && !book_.BodyMayCome(declared)) {
        // A large body with no turn and no waiting place left: refused on
        // its head, before any of it is read (or a 100 Continue sent).
        const int seconds = book_.BodyRetrySeconds();
        const std::string retry = "Retry-After: " + std::to_string(seconds) + "\r\n";
        Hold(c, JsonAnswer(503, "Service Unavailable", "body", BusyWithLargeSaves(seconds), retry.c_str()));
        return true;
      }
      if (c->framing.InBodyByLength() && BodyAsItIs(c->in, c->framed)) {
        // The body is read once, apart, into room of its declared length
        // (no regrowth while it arrives), and the worker's request takes
        // that room as it is. What came with the head moves there (the
        // framing has followed the head and some of it).
        const size_t taken = static_cast<size_t>(declared - c->framing.BodyLeft());
        const size_t headEnd = c->framed - taken;
        const size_t early = static_cast<size_t>(std::min<unsigned long long>(declared, c->in.size() - headEnd));
        // A body the server takes as it lies (a large save) goes to a file
        // as it arrives, in pieces: no body within the limits is held whole.
        // Without a file it is refused on its head, never held instead.
        if (const std::string folder = book_.SpoolFolder(*c, declared); !folder.empty()) {
          c->bodyFd = OpenSpool(folder);
          if (c->bodyFd < 0) {
            const int error = errno;
            c->in.clear();
            c->framed = 0;
            Refuse(c, SpoolRefusal(error, folder), kDrainTime, declared);
            Progress(c, 0);
            return true;
          }
        }
        c->bodyApart = true;
        c->body.reserve(c->bodyFd >= 0 ? static_cast<size_t>(std::min<unsigned long long>(declared, kSpoolPiece + kReadSize))
                                       : static_cast<size_t>(declared));
        c->body.assign(c->in, headEnd, early);
        c->in.erase(headEnd, early);
        c->framed = headEnd;
        c->bodyFramed = taken;
      }
      if (c->framing.InChunks() && BodyAsItIs(c->in, c->framed)) {
        // A chunked body the server takes as it lies goes to a file too:
        // the chunks' data, as they arrive.
        if (const std::string folder = book_.SpoolFolder(*c, ~0ULL); !folder.empty()) {
          c->bodyFd = OpenSpool(folder);
          if (c->bodyFd < 0) {
            const int error = errno;
            c->in.clear();
            c->framed = 0;
            Refuse(c, SpoolRefusal(error, folder), kDrainTime, 0);
            Progress(c, 0);
            return true;
          }
        }
        if (c->bodyFd >= 0) {
          c->chunksApart = true;
          c->headEnd = c->framed;
          c->body.reserve(kSpoolPiece + kReadSize);
          c->framing.SetChunkSink(&c->body);
        }
      }
      const bool expects = ExpectsContinue(c->in, c->framed);
      if (expects) {
        // The client waits for this before it sends its body.
        c->continueSent = true;
        c->out += kContinue;
        if (!Flush(c)) {
          Drop(c);
          return true;
        }
      }
      if (c->bodyApart)
        return Frame(c);
    }
  }
  return false;
}

// The request arrived whole: to a worker, or to wait a moment for one.
void Loop::Hand(Connection* c)
{
  if (c->bodyFd >= 0)
    SpoolWorks();
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
  c->events = 0;
  c->wantsTurn = book_.WantsLargeTurn(*c);
  if (c->wantsTurn)
    c->turnKey = PeerBook::TurnKey(c->peer, c->framing.Credentials());
  const Dispatch given = Dispatched(c);
  if (given == Dispatch::Given)
    return;
  if (given == Dispatch::NoRoom)
    return Hold(c, NoRoomAnswer());
  // It waits, holding no worker: for its session's turn (another large
  // answer of the session is being built while its address holds answer
  // bytes), or a moment for a worker.
  c->phase = Connection::Phase::Waiting;
  c->turnWait = given == Dispatch::NoTurn;
  c->waitUntil = Clock::now() + (c->turnWait ? book_.Rules().turnWait : Clock::duration(kWorkerGrace));
  waiting_.push_back(c);
  ++*setup_.waiting;
}

// Gives the connection to a worker when one is free (and, for a request
// that needs it, its address's turn is free): the worker holds the turn
// from here and gives it back when it is done with the request.
Loop::Dispatch Loop::Dispatched(Connection* c)
{
  // Its address holds answer bytes its clients have not taken and has no
  // room for another large one: refused before any worker builds it (when
  // it arrives, and when its turn comes).
  if (book_.NoRoomForAnswer(*c))
    return Dispatch::NoRoom;
  if (c->wantsTurn && !book_.StartLarge(c->peer, c->turnKey))
    return Dispatch::NoTurn;
  c->largeTurn = c->wantsTurn;
  const auto it = connections_.find(c->fd);
  std::unique_ptr<Connection> owned = std::move(it->second);
  connections_.erase(it);
  if (setup_.dispatch(owned))
    return Dispatch::Given;
  connections_.emplace(c->fd, std::move(owned));
  if (c->largeTurn) {
    c->largeTurn = false;
    book_.EndLarge(c->peer, c->turnKey);
  }
  return Dispatch::NoWorker;
}

// The requests that wait: to a worker when one (and the turn they need) is
// free now, else 503 once they have waited their time.
void Loop::RetryWaiting(Clock::time_point now)
{
  if (waiting_.empty())
    return;
  std::vector<Connection*> still;
  for (Connection* c : waiting_) {
    const Dispatch given = Dispatched(c);
    if (given == Dispatch::Given) {
      --*setup_.waiting;
      continue;
    }
    if (given == Dispatch::NoRoom) {
      --*setup_.waiting;
      Hold(c, NoRoomAnswer());
      continue;
    }
    if (c->turnWait && given == Dispatch::NoWorker) {
      // Its turn came: now it waits a moment for a worker, as any request.
      c->turnWait = false;
      c->waitUntil = now + kWorkerGrace;
    }
    if (now < c->waitUntil) {
      still.push_back(c);
      continue;
    }
    --*setup_.waiting;
    if (c->turnWait)
      Hold(c, JsonAnswer(503, "Service Unavailable", "request",
                         "a large answer of this address is being built while its answers are still being read; "
                         "try again shortly",
                         "Retry-After: 2\r\n"));
    else
      Hold(c, JsonAnswer(503, "Service Unavailable", "request", "the server is busy; try again shortly",
                         "Retry-After: 1\r\n"));
  }
  waiting_.swap(still);
}

}  // namespace stage

}  // namespace appserver
