#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "stage_connection.h"

namespace appserver {

namespace stage {

// What the connection stage counts per peer address: its open connections
// (at most `perPeer`) and the answer bytes it holds in the stage for clients
// that read slowly, by the AnswerRules. The loops and the workers ask it; it
// asks nobody.
class PeerBook {
 public:
  explicit PeerBook(int perPeer) : perPeer_(perPeer) {}

  // Set before the stage starts.
  void SetRules(const AnswerRules& rules) { rules_ = rules; }
  const AnswerRules& Rules() const { return rules_; }

  int PerPeer() const { return perPeer_; }
  void SetPerPeer(int perPeer) { perPeer_ = perPeer; }

  // Counts a connection of a peer address; false when it has too many.
  bool EnterPeer(const std::string& peer);
  void LeavePeer(const std::string& peer);

  // Books `bytes` for the connection's address; false when there is no room
  // (AnswerRules: an address that holds nothing may book within the whole
  // budget, one that holds bytes within its share and the budget less the
  // reserve).
  bool BookAnswer(Connection& c, size_t bytes);
  // Gives back `bytes` of what the connection has booked (the kernel or the
  // stage sent them), or all of it.
  void ReleasePart(Connection& c, size_t bytes);
  void ReleaseAnswer(Connection& c) { ReleasePart(c, c.held); }
  // Bytes booked over all connections, and by one address.
  size_t Booked() const;
  size_t BookedBy(const std::string& peer) const;

  // Tells which requests may build a large answer (by method and path);
  // without it every request may.
  void SetLargeAnswers(std::function<bool(const std::string& method, const std::string& path)> mayBeLarge)
  {
    mayBeLarge_ = std::move(mayBeLarge);
  }
  // True when the request of the connection's buffered head may build a
  // large answer (SetLargeAnswers).
  bool MayBeLarge(const Connection& c) const;
  // True when the connection's address holds answer bytes in the stage and
  // has no room left for another large answer (its share, or the whole
  // budget), and the request of its buffered head may build one.
  bool NoRoomForAnswer(const Connection& c);
  // True when the request of the connection's buffered head needs its
  // address's turn to be built (only once SetLargeAnswers told which
  // requests may be large).
  bool WantsLargeTurn(const Connection& c) const { return mayBeLarge_ && MayBeLarge(c); }
  // An address's turn to have a large answer built: while the address holds
  // answer bytes in the stage, one of its requests that may build a large
  // answer is built at a time; while it holds nothing (an office behind one
  // address whose clients read), as many as it asks for. Taken only by the
  // request a worker is given, and given back by that worker when it is done
  // with it, whatever became of the connection: false when another request
  // of the address holds it and the address holds answer bytes.
  bool StartLarge(const std::string& peer);
  void EndLarge(const std::string& peer);

  // Tells whether a request body of a declared length may come now (a
  // large one needs a turn or a waiting place); without it every body may.
  void SetLargeBodies(std::function<bool(unsigned long long declared)> mayCome) { mayCome_ = std::move(mayCome); }
  bool BodyMayCome(unsigned long long declared) const { return !mayCome_ || mayCome_(declared); }

  // Ends the connection: its TLS state, its socket, what it booked and its
  // count.
  void Close(std::unique_ptr<Connection> c, bool clean);

 private:
  struct PeerCount {
    int connections = 0;
    size_t answerBytes = 0;
    // The smallest answer refused for want of room while the address held
    // answer bytes; 0 when none was (forgotten once it holds nothing).
    size_t refusedAnswer = 0;
    // Its requests that may build a large answer, in workers now.
    int buildingLarge = 0;
    bool Unused() const { return connections <= 0 && answerBytes == 0 && buildingLarge == 0; }
  };

  // True when an address holding `held` may book `bytes` more.
  bool Room(size_t held, size_t bytes) const;

  int perPeer_;
  AnswerRules rules_;
  std::function<bool(const std::string&, const std::string&)> mayBeLarge_;
  std::function<bool(unsigned long long)> mayCome_;
  mutable std::mutex mutex_;  // peers_ and answerBytes_
  std::map<std::string, PeerCount> peers_;
  size_t answerBytes_ = 0;  // booked over all connections
};

}  // namespace stage

}  // namespace appserver
