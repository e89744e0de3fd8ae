#pragma once

// What the parts of the connection stage share: a connection's state, the
// stage's times and sizes, and the answers the stage writes itself.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "request_limits.h"

typedef struct ssl_st SSL;

namespace appserver {

namespace stage {

using Clock = std::chrono::steady_clock;

// The connection stage looks at its deadlines this often.
inline constexpr int kTickMs = 100;
// Waits of a worker's writes are cut into slices so that a stop is seen.
inline constexpr int kSliceMs = 100;
// How the stage holds answers for clients that read slowly. A worker books
// an answer of known length in the budget of answer bytes before it writes
// it, and gives back at once what the kernel took (and the stage gives back
// what it sends), so a client that reads at once holds nothing once its
// answer is out. An answer of at most `smallAnswer` bytes is always served
// (by its worker itself when there is no room); a larger one needs room
// within the budget, else it is refused 503 before any of it is sent. An
// address whose network holds nothing may book one answer of any size
// within the whole budget; an address that holds answer bytes, or whose
// network does, may book more within its share, its network's share and
// the budget less the reserve, which is kept for networks that hold nothing
// (a client reading its answers at once is never refused because others
// do not read theirs, and fresh addresses of one network, one answer each,
// are one client and do not take the reserve).
// A client must take a handed answer at `minRate` over every `rateWindow`
// (looked at by each sweep, once the answer was handed that long: a client
// starved of CPU for a while, or pausing, is no slow reader), and take it
// whole by its deadline (`Deadline`: a first window, then the rest at
// `minRate`), else the connection is dropped and its bytes freed. What the
// client took is what reached it: the bytes written to the socket less what
// the kernel still holds unacknowledged (AnswerTaken), so a full send
// buffer does not count as taken, and an answer the stage has written whole
// is still followed until the kernel holds none of it; only then does a
// keep-alive connection's idle time start.
// A stream (Phase::Streaming) whose client takes none of the bytes waiting
// for it over a rate window is dropped, as is one whose feed says it fell
// behind.
struct AnswerRules {
  size_t smallAnswer = 256 * 1024;
  size_t budget = 96 * 1024 * 1024;
  size_t perPeer = 32 * 1024 * 1024;
  size_t perNetwork = 32 * 1024 * 1024;  // a /24 of IPv4, a /64 of IPv6
  size_t reserve = 32 * 1024 * 1024;  // of the budget
  size_t minRate = 16 * 1024;         // bytes a second
  Clock::duration firstWindow = std::chrono::seconds(20);
  Clock::duration rateWindow = std::chrono::seconds(30);
  // A request that may build a large answer, from an address that holds
  // answer bytes while another such request of it is being built, waits in
  // the stage at most this long for its address's turn
  // (PeerBook::StartLarge), holding no worker, before it is answered 503.
  Clock::duration turnWait = std::chrono::seconds(10);

  // The time by which a client must have taken `bytes` of an answer whose
  // writing began at `start`.
  Clock::time_point Deadline(Clock::time_point start, size_t bytes) const
  {
    return start + firstWindow + std::chrono::milliseconds(bytes * 1000 / std::max<size_t>(1, minRate));
  }
};
// A 503 gets this long to leave before its connection is closed.
inline constexpr auto kRefuseTime = std::chrono::seconds(1);
// A refusal for load or abuse (a 429 or 503 that carries Retry-After, the
// worker's or the stage's) is held by the loop for Retry-After (or as long
// as its handler asked), at most this long, before it is written: a client that asks again as soon as it
// is refused asks once a second per connection, not hundreds of times
// (each a TLS handshake), and while it waits it holds a descriptor of its
// address's share, no worker and no thread.
inline constexpr auto kRefusalHold = std::chrono::seconds(1);
// A request that finds every worker busy waits this long for one that is
// finishing an answer (its thread has not counted itself free yet) before
// it is answered 503.
inline constexpr auto kWorkerGrace = std::chrono::milliseconds(250);
// After a refused body the rest of it is read and dropped, at most this much
// for at most this long, and only while the client keeps sending.
inline constexpr size_t kDrainBytes = 2 * 1024 * 1024;
inline constexpr auto kDrainTime = std::chrono::seconds(5);
inline constexpr auto kDrainPause = std::chrono::milliseconds(300);
// What one connection reads per turn of the loop, so that a fast sender
// does not keep the others waiting.
inline constexpr size_t kReadPerTurn = 256 * 1024;
// One read takes at most this much (a TLS record is at most 16 KiB): the
// framing follows each, and reading stops when a request is whole, so a
// connection holds at most this much past the request in hand (a client
// pipelining requests waits in its socket).
inline constexpr size_t kReadSize = 16 * 1024;
inline constexpr int kAcceptPerTurn = 64;
// A connection's buffer larger than this is given back once its request was
// taken.
inline constexpr size_t kKeepBuffer = 64 * 1024;
inline constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The numeric text of an address and its port.
std::string AddressText(const sockaddr_storage& addr, int& port);
// A JSON error answer that closes the connection.
std::string JsonAnswer(int status, const char* reason, const std::string& field, const std::string& message,
                       const char* extraHeaders);

class Inbox;
class StreamFeed;

// One client connection: its socket, its TLS state, the bytes of its next
// request and where the stage stands with it. Owned by one loop while the
// stage serves it, by one worker while a request of it is served; the worker
// gives it back through its loop's inbox.
struct Connection {
  // Writing: the stage sends the rest of an answer that a worker began.
  // Held: a refusal waits in `out` until `holdUntil` (kRefusalHold); the
  // socket is not watched meanwhile.
  // Streaming: the stage writes a streamed answer from its feed
  // (stage_stream.h) after the worker wrote its head.
  enum class Phase { Handshake, Reading, Waiting, Held, Writing, Closing, Streaming };

  Connection(const RequestLimits& limits) : framing(limits) {}
  ~Connection()
  {
    if (bodyFd >= 0)
      ::close(bodyFd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd = -1;
  SSL* ssl = nullptr;
  std::string peer;
  int peerPort = 0;
  Inbox* home = nullptr;    // the inbox of the loop that serves it
  Phase phase = Phase::Reading;
  RequestFraming framing;
  std::string in;           // bytes received and not served yet
  size_t framed = 0;        // of them, the bytes the framing has taken
  // The body of the request in hand when its head declares its length (and
  // no coding the library would undo): read apart from the head into room of
  // that length, never past it, and moved into the worker's request as it
  // is. `in` then holds the head (and what follows the request).
  std::string body;
  bool bodyApart = false;
  size_t bodyFramed = 0;    // of `body`, the bytes the framing has taken
  // A body read apart that goes to a file as it arrives (a large save: no
  // body within the limits is held whole): an unnamed file in the server's
  // spool folder; `body` then holds only what arrived since the last write.
  int bodyFd = -1;
  unsigned long long bodySpooled = 0;  // bytes written to it
  // A chunked body spooled so: its chunks' data gather in `body`, and `in`
  // keeps the head (its first `headEnd` bytes) and what follows the bytes
  // the framing took.
  bool chunksApart = false;
  size_t headEnd = 0;
  bool headDone = false;      // the request's head is there (and was looked at)
  bool continueSent = false;  // the stage answered the request's "Expect: 100-continue"
  std::string out;          // answer bytes the stage sends
  // Of `out`, the bytes sent already: cut off (into new room, so that a
  // large answer's memory shrinks as its client takes it) once they are a
  // quarter of the rest or more.
  size_t outAt = 0;
  bool wantWrite = false;   // the socket (or TLS) waits to take bytes
  bool wantRead = false;    // TLS waits for bytes before it can write
  bool closeAfter = false;  // Writing: the connection ends after this answer
  size_t held = 0;          // answer bytes booked in the stage's budget
  // The request in hand may build a large answer: it needs its address's
  // turn (PeerBook::StartLarge) to go to a worker. `largeTurn`: the worker
  // it went to holds that turn (and gives it back). `turnWait`: Waiting for
  // the turn, not for a worker. `turnKey`: whose turn (PeerBook::TurnKey).
  bool wantsTurn = false;
  std::string turnKey;
  bool largeTurn = false;
  bool turnWait = false;
  Clock::time_point writeBy;  // Writing: the answer must be out by then
  // Writing: when the answer was handed to the stage, the bytes of it the
  // stage sent since (a stream follows them), and samples of what the
  // client took (about one a second over the rate window) for the running
  // rate.
  Clock::time_point handedAt;
  size_t taken = 0;
  std::deque<std::pair<Clock::time_point, size_t>> takenSamples;
  // What the client took of an answer since `handedAt` (AnswerTaken): the
  // bytes the kernel held unacknowledged then, and the bytes written to the
  // socket (with TLS, its records) until then. `wireOut` counts the bytes
  // the stage wrote to a plain socket.
  size_t queuedMark = 0;
  size_t wireMark = 0;
  size_t wireOut = 0;
  // Reading: the kernel still holds bytes of the last answer; the answer's
  // times hold until the client took them, and its idle time starts then.
  bool draining = false;
  // Streaming: where the stream's bytes come from, whether the loop has
  // attached to it, and when the client last took bytes (or had nothing
  // waiting) with the count of sent bytes then.
  std::shared_ptr<StreamFeed> stream;
  bool streamAttached = false;
  Clock::time_point streamMovedAt;
  size_t streamMovedMark = 0;
  bool halfClosed = false;  // Closing: the answer is out and the write side shut
  size_t drained = 0;
  unsigned long long drainLimit = 0;
  Clock::time_point lifeEnd, requestStart, idleSince, closeBy, lastByte, waitUntil, holdUntil;
  size_t served = 0;
  uint32_t events = 0;
};

// The bytes the kernel holds for the client and the client has not
// acknowledged yet.
size_t KernelQueued(const Connection& c);
// Starts following an answer of which `bytes` wait in the stage: the rate
// and the deadline count from now (AnswerRules), over those bytes and what
// the kernel holds of it already.
void StartTaking(Connection& c, const AnswerRules& rules, size_t bytes);
// What the client took of the answer since StartTaking.
size_t AnswerTaken(const Connection& c);

// Forgets the body read apart (it was moved to a request, or the request
// ends unserved).
inline void ForgetBody(Connection& c)
{
  std::string().swap(c.body);
  c.bodyApart = false;
  c.bodyFramed = 0;
  if (c.bodyFd >= 0)
    ::close(c.bodyFd);
  c.bodyFd = -1;
  c.bodySpooled = 0;
  c.chunksApart = false;
  c.headEnd = 0;
  c.framing.SetChunkSink(nullptr);
}

// Where workers give connections back to a loop: a queue and the wake-up
// of the loop's epoll.
class Inbox {
 public:
  Inbox();
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // The descriptor the loop watches.
  int WakeFd() const { return wake_; }
  // Queues the connection and wakes the loop; false (and the connection left
  // with the caller) once the inbox is closed.
  bool Put(std::unique_ptr<Connection>& c);
  void Wake();
  // Tells the loop that the stream of the connection on `fd` has bytes to
  // take (from any thread); ignored once the inbox is closed.
  void Ready(int fd);
  // Clears the wake-up and takes what was queued.
  std::vector<std::unique_ptr<Connection>> Take();
  // Takes the descriptors of streams that said they were ready.
  std::vector<int> TakeReady();
  // Takes what was queued; nothing is queued from here on.
  std::vector<std::unique_ptr<Connection>> Close();

 private:
  int wake_ = -1;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> queued_;
  std::vector<int> ready_;
  bool closed_ = false;
};

}  // namespace stage

}  // namespace appserver
