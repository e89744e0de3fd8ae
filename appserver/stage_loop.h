#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "request_limits.h"
#include "stage_book.h"
#include "stage_connection.h"
#include "stage_gate.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace appserver {

namespace stage {

// True when the library undoes a body's Content-Encoding `coding` (lower
// case) before its handler sees it: gzip, deflate, or one that names "br".
bool DecodedCoding(const std::string& coding);

// Why a body cannot go to its spool file, from the system's error, as the
// client and the log are told: the database folder not writable, no space
// (a full disk or a used-up quota), no descriptors left, or the system's
// own words.
std::string SpoolTrouble(int error);
// When a client refused so may come again, in seconds.
int SpoolRetrySeconds(int error);

// What a loop is given by the server that owns it; it calls nothing of the
// server but `dispatch`.
struct LoopSetup {
  const RequestLimits* limits = nullptr;
  SSL_CTX* tls = nullptr;  // null: plain HTTP
  int listenFd = -1;       // shared by the loops
  int connectionSeconds = 300;
  int keepAliveSeconds = 2;
  PeerBook* book = nullptr;
  // The listening socket's gate for addresses refused at accept (null:
  // none).
  AcceptGate* gate = nullptr;
  const std::atomic<bool>* stopping = nullptr;
  // Whole requests that wait a moment for a worker, over all loops.
  std::atomic<int>* waiting = nullptr;
  // Hands a connection whose request arrived whole to a worker; false (and
  // the connection left with the caller) when every worker is busy. The
  // worker gives it back through the connection's `home`.
  std::function<bool(std::unique_ptr<Connection>&)> dispatch;
};

// One thread of the connection stage: an epoll loop over the listening
// socket (shared with the other loops), its own connections and its inbox,
// where workers give connections back. Its parts:
// - stage_loop.cpp: the loop's turn, accepting, the TLS handshake, each
//   connection's next step and the sweep of connections whose time is up;
// - stage_framing.cpp: reading a request and following its bytes, handing
//   a whole one to a worker;
// - stage_answers.cpp: what the stage answers itself, and refusals;
// - stage_streams.cpp: streamed answers (stage_stream.h) after their head.
class Loop {
 public:
  explicit Loop(LoopSetup setup);
  ~Loop();

  void Start();
  void Wake() { inbox_.Wake(); }
  void Join();

 private:
  enum class ReadResult { More, End, Error };

  // stage_loop.cpp
  void Run();
  void Accept();
  void TakeInbox();
  void Watch(Connection* c);
  void Drop(Connection* c, bool clean = false);
  void Progress(Connection* c, uint32_t ready);
  void Sweep(Clock::time_point now);
  bool TooSlow(Connection* c, Clock::time_point now) const;
  bool StillTaking(Connection* c, Clock::time_point now);
  void Unwatch(Connection* c);
  void TellStopped(std::vector<std::unique_ptr<Connection>>& left);

  // stage_framing.cpp
  // Reads into the connection's buffer once (the framing follows each
  // read), or reads and drops what it has (`keep` false), at most
  // kReadPerTurn.
  ReadResult ReadSome(Connection* c, bool keep);
  bool Frame(Connection* c);
  void Hand(Connection* c);
  // Gives the connection to a worker, with its address's turn when its
  // request needs one.
  enum class Dispatch { Given, NoRoom, NoTurn, NoWorker };
  Dispatch Dispatched(Connection* c);
  void RetryWaiting(Clock::time_point now);

  // stage_answers.cpp
  bool Flush(Connection* c);
  void Refuse(Connection* c, std::string answer, Clock::duration time, unsigned long long drainLimit);
  // Holds the stage's own refusal (which closes the connection) for
  // kRefusalHold before it is written.
  void Hold(Connection* c, std::string answer);
  // A held refusal's time is up: it is written.
  void Release(Connection* c);
  // The descriptors near their end: closes up to `most` of the loop's held
  // refusals, of the addresses that hold the most connections first, each
  // written at once as far as the kernel takes it.
  void ShedHeld(int most);

  // stage_streams.cpp
  // A streamed answer's connection is ready (or came from its worker).
  void Stream(Connection* c, uint32_t ready);
  // Sends what the stream's feed has for its client, as one chunk.
  void Pump(Connection* c, Clock::time_point now);
  // The streams whose feeds said they have bytes.
  void PumpReady();
  // At each sweep: the connection's time, a client that takes nothing, the
  // feed's timers.
  void SweepStream(Connection* c, Clock::time_point now);
  // Ends the stream with its last chunk; the connection goes on after it
  // (unless `close` or its answer said otherwise) as after any answer.
  void EndStream(Connection* c, bool close);

  LoopSetup setup_;
  PeerBook& book_;
  const std::atomic<bool>& stopping_;
  int epoll_ = -1;
  int spare_ = -1;
  std::thread thread_;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  Inbox inbox_;
  std::vector<Connection*> waiting_;  // whole requests that wait a moment for a worker
};

}  // namespace stage

}  // namespace appserver
