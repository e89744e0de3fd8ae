#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "stage_connection.h"

namespace appserver {

namespace stage {

// What the connection stage counts per peer address and per network (a /24
// of IPv4, a /64 of IPv6: AddressPrefix): their open connections and the
// answer bytes they hold in the stage for clients that read slowly, by the
// AnswerRules. The loops and the workers ask it; it asks nobody.
// Connections: an address has at most `perPeer` open, a network at most
// `perNetwork`; once the stage holds the descriptors it may use less a
// reserve (SetDescriptors), only an address that holds fewer than
// kFewConnections gets one more, so a crowd of addresses that each hold
// many cannot take the last descriptors from a client that holds one or
// two; near the end of the table the loops close their held refusals
// (Crowded).
class PeerBook {
 public:
  // An address that holds fewer connections than this may take one of the
  // descriptors kept in reserve.
  static constexpr int kFewConnections = 4;
  // Past the reserve line, a refusal of an address that holds more is held
  // this long (RefusalHold).
  static constexpr Clock::duration kCrowdHold = std::chrono::seconds(5);

  explicit PeerBook(int perPeer) : perPeer_(perPeer) {}

  // Set before the stage starts.
  void SetRules(const AnswerRules& rules) { rules_ = rules; }
  const AnswerRules& Rules() const { return rules_; }

  int PerPeer() const { return perPeer_; }
  void SetPerPeer(int perPeer) { perPeer_ = perPeer; }
  int PerNetwork() const { return perNetwork_; }
  void SetPerNetwork(int perNetwork) { perNetwork_ = perNetwork; }
  // The descriptors the stage's connections may take (0: no bound), of
  // which the last `reserve` only go to addresses holding few connections
  // and the last `margin` are not kept for held refusals.
  void SetDescriptors(int room, int reserve, int margin)
  {
    room_ = room;
    reserve_ = reserve;
    margin_ = margin;
  }

  // Counts a connection of a peer address; false when it or its network has
  // too many, or the reserve is reached and the address holds more than a
  // few.
  bool EnterPeer(const std::string& peer);
  void LeavePeer(const std::string& peer);
  // Connections open over all addresses, and of one address.
  int Connections() const;
  int ConnectionsOf(const std::string& peer) const;
  // How many connections are open past the line near the end of the
  // descriptors (0 when none): the loops close that many held refusals.
  int Crowded() const;
  // Of the connections whose refusals are held, the `most` to close first
  // near the end of the descriptors: those of the addresses that hold the
  // most connections (a crowd's, not a client's that holds one or two).
  std::vector<Connection*> FirstToShed(std::vector<Connection*> held, int most) const;
  // How long the stage holds a refusal for load or abuse (`hold`, at most
  // kRefusalHold) for the address: past the reserve line, an address that
  // holds more than a few connections has it held kCrowdHold, so a crowd
  // asks again on each of its connections once in that time, not once a
  // second.
  Clock::duration RefusalHold(const std::string& peer, Clock::duration hold) const;

  // Books `bytes` for the connection's address; false when there is no room
  // (AnswerRules: an address whose network holds nothing may book within
  // the whole budget; one that holds bytes, or whose network does, within
  // its share, its network's share and the budget less the reserve).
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
  // True when the connection's address (or its network) holds answer bytes
  // in the stage and has no room left for another large answer (its share,
  // its network's, or the whole budget), and the request of its buffered
  // head may build one.
  bool NoRoomForAnswer(const Connection& c);
  // True when the request of the connection's buffered head needs its
  // address's turn to be built (only once SetLargeAnswers told which
  // requests may be large).
  bool WantsLargeTurn(const Connection& c) const { return mayBeLarge_ && MayBeLarge(c); }
  // A turn to have a large answer built: while an address holds answer
  // bytes in the stage, one request that may build a large answer is built
  // at a time per session of the address (`key`: TurnKey), so one session's
  // build never holds up another session's request; while it holds nothing
  // (an office behind one address whose clients read), as many as it asks
  // for. Taken only by the request a worker is given, and given back by
  // that worker when it is done with it, whatever became of the
  // connection: false when another request of the same key holds it and
  // the address holds answer bytes.
  bool StartLarge(const std::string& peer, const std::string& key);
  void EndLarge(const std::string& peer, const std::string& key);
  // The key of a turn: the address and the session its request names (its
  // Cookie, Authorization, SESSIONID and exelogid lines); a request that
  // names none shares the address's key.
  static std::string TurnKey(const std::string& peer,
                             const std::vector<std::pair<std::string, std::string>>& credentials);

  // Tells whether a request body of a declared length may come now (a
  // large one needs a turn or a waiting place); without it every body may.
  // `retrySeconds`, when given, says when a body refused so may come again.
  void SetLargeBodies(std::function<bool(unsigned long long declared)> mayCome,
                      std::function<int()> retrySeconds = {})
  {
    mayCome_ = std::move(mayCome);
    retrySeconds_ = std::move(retrySeconds);
  }
  bool BodyMayCome(unsigned long long declared) const { return !mayCome_ || mayCome_(declared); }
  int BodyRetrySeconds() const { return retrySeconds_ ? std::max(1, retrySeconds_()) : 1; }

  // Tells which request bodies of a declared length go to an unnamed file
  // in `folder` as they arrive, instead of memory (by method, path and
  // length); without it every body stays in memory.
  void SetSpooledBodies(std::string folder,
                        std::function<bool(const std::string& method, const std::string& path,
                                           unsigned long long declared)> spooled)
  {
    spoolFolder_ = std::move(folder);
    spooled_ = std::move(spooled);
  }
  // The folder for the body of the request of the connection's buffered
  // head, empty when it stays in memory.
  std::string SpoolFolder(const Connection& c, unsigned long long declared) const;
  // The folder spooled bodies go to (empty when none do).
  const std::string& SpoolFolderOf() const { return spoolFolder_; }

  // Ends the connection: its TLS state, its socket, what it booked and its
  // count.
  void Close(std::unique_ptr<Connection> c, bool clean);

 private:
  struct PeerCount {
    std::string network;  // AddressPrefix
    int connections = 0;
    size_t answerBytes = 0;
    // The smallest answer refused for want of room while the address held
    // answer bytes; 0 when none was (forgotten once it holds nothing).
    size_t refusedAnswer = 0;
    // Its requests that may build a large answer, in workers now.
    int buildingLarge = 0;
    bool Unused() const { return connections <= 0 && answerBytes == 0 && buildingLarge == 0; }
  };

  struct NetworkCount {
    int connections = 0;
    size_t answerBytes = 0;
  };

  // One of the address's counts; 0 when it counts nothing.
  template <class T>
  T Of(const std::string& peer, T PeerCount::*count) const
  {
    std::lock_guard lock(mutex_);
    const auto it = peers_.find(peer);
    return it == peers_.end() ? T{} : it->second.*count;
  }
  // The address's count (made, with its network, when there is none).
  PeerCount& Count(const std::string& peer);
  // Forgets the address (and its network) once it counts nothing.
  void Forget(std::map<std::string, PeerCount>::iterator it);
  // True when an address holding `held`, of a network holding `networkHeld`,
  // may book `bytes` more.
  bool Room(size_t held, size_t networkHeld, size_t bytes) const;

  int perPeer_;
  int perNetwork_ = 1 << 30;
  int room_ = 0, reserve_ = 0, margin_ = 0;
  AnswerRules rules_;
  std::function<bool(const std::string&, const std::string&)> mayBeLarge_;
  std::function<bool(unsigned long long)> mayCome_;
  std::function<int()> retrySeconds_;
  std::string spoolFolder_;
  std::function<bool(const std::string&, const std::string&, unsigned long long)> spooled_;
  mutable std::mutex mutex_;  // the counts
  std::map<std::string, PeerCount> peers_;
  std::map<std::string, NetworkCount> networks_;
  std::map<std::string, int> turns_;  // TurnKey -> its requests in workers now
  int connections_ = 0;     // open over all addresses
  size_t answerBytes_ = 0;  // booked over all connections
};

}  // namespace stage

}  // namespace appserver
