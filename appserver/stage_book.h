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
// that read slowly, within a budget over all connections and a share per
// address. The loops and the workers ask it; it asks nobody.
class PeerBook {
 public:
  explicit PeerBook(int perPeer) : perPeer_(perPeer) {}

  int PerPeer() const { return perPeer_; }
  void SetPerPeer(int perPeer) { perPeer_ = perPeer; }

  // Counts a connection of a peer address; false when it has too many.
  bool EnterPeer(const std::string& peer);
  void LeavePeer(const std::string& peer);

  // Books `bytes` for the connection's address; false when the budget over
  // all connections has no room, or the address's share of it (an address
  // that has nothing booked may book one answer of any size).
  bool BookAnswer(Connection& c, size_t bytes);
  // Gives back what the connection has booked.
  void ReleaseAnswer(Connection& c);

  // Tells which requests may build a large answer (by method and path);
  // without it every request may.
  void SetLargeAnswers(std::function<bool(const std::string& method, const std::string& path)> mayBeLarge)
  {
    mayBeLarge_ = std::move(mayBeLarge);
  }
  // True when the connection's address holds answer bytes in the stage and
  // has no room left for another large answer (its share, or the whole
  // budget), and the request of its buffered head may build one.
  bool NoRoomForAnswer(const Connection& c);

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
  };

  int perPeer_;
  std::function<bool(const std::string&, const std::string&)> mayBeLarge_;
  std::mutex mutex_;  // peers_ and answerBytes_
  std::map<std::string, PeerCount> peers_;
  size_t answerBytes_ = 0;  // booked over all connections
};

}  // namespace stage

}  // namespace appserver
