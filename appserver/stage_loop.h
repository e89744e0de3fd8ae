#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "guarded_server.h"
#include "stage_connection.h"

namespace appserver {

// One thread of the connection stage: an epoll loop over the listening
// socket (shared with the other loops), its own connections and a wake-up
// for connections that the workers hand back. Its parts:
// - stage_loop.cpp: the loop's turn, accepting, the TLS handshake, each
//   connection's next step and the sweep of connections whose time is up;
// - stage_framing.cpp: reading a request and following its bytes, handing
//   a whole one to a worker;
// - stage_answers.cpp: what the stage answers itself, and refusals.
class GuardedServer::Loop {
 public:
  using Clock = stage::Clock;

  Loop(GuardedServer& server, int listenFd);
  ~Loop();

  void Start();
  void Wake();
  void Join();
  bool GiveBack(std::unique_ptr<Connection>& c);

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
  void Unwatch(Connection* c);

  // stage_framing.cpp
  // Reads into the connection's buffer once (the framing follows each
  // read), or reads and drops what it has (`keep` false), at most
  // kReadPerTurn.
  ReadResult ReadSome(Connection* c, bool keep);
  bool Frame(Connection* c);
  void Hand(Connection* c);
  bool Dispatched(Connection* c);
  void RetryWaiting(Clock::time_point now);

  // stage_answers.cpp
  bool Flush(Connection* c);
  void Refuse(Connection* c, std::string answer, Clock::duration time, unsigned long long drainLimit);
  // Holds the stage's own refusal (which closes the connection) for
  // kRefusalHold before it is written.
  void Hold(Connection* c, std::string answer);
  // A held refusal's time is up: it is written.
  void Release(Connection* c);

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

}  // namespace appserver
