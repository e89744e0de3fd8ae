#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "stage_connection.h"

namespace appserver {

namespace stage {

// The listening socket's gate: an address whose connection the stage just
// refused at accept (PeerBook::EnterPeer: its bound, its network's, or the
// reserve) has its next connection requests dropped by the kernel for
// kGateTime after its last refusal, before any handshake, accept or
// descriptor: a socket filter on the listening socket lists those
// addresses. Its client's connect() sends the request again after a second
// or so (the kernel's first retransmission), by when it is listed no more
// unless it was refused again; so a crowd that reconnects as soon as it is
// closed asks about once a second per thread instead of thousands of times
// a second, each an accept and a close that the loops' other connections
// wait behind. An address is listed only after the stage accepted and
// refused its own connection (a handshake whole, so no forged source), at
// most kMostListed at once (past it a refused address is closed as before,
// and listed no more); the filter is rebuilt at most once a tick
// (Update). A connection the stage keeps drops the copy of the filter its
// socket inherits (Admitted), so that it is never cut by a list of the
// moment it was made. The kernel charges a filter (and, while it is
// replaced, the old one too) to the socket's option memory,
// net.core.optmem_max: at 20,480 bytes, an older default, a filter of more
// than about 60 IPv6 addresses cannot be set; the filter before it stays,
// the gate tries again at the next change, and the first such refusal is
// written to the server's log (standard error).
class AcceptGate {
 public:
  static constexpr auto kGateTime = std::chrono::seconds(1);
  static constexpr size_t kMostListed = 256;

  explicit AcceptGate(int listenFd) : listenFd_(listenFd) {}

  // A connection of `peer` was refused at accept.
  void Refused(const std::string& peer, Clock::time_point now);
  // Lists no address whose time is up and puts the listening socket's
  // filter in line with the list; at most once per tick of the loops.
  void Update(Clock::time_point now);
  // A connection the stage keeps: its copy of the filter goes.
  void Admitted(int fd) const;
  // The addresses listed now (for tests).
  size_t Listed() const;

 private:
  // Attaches the filter of the addresses listed (or detaches it when
  // there are none); false when the system refused it.
  bool Apply();

  const int listenFd_;
  mutable std::mutex mutex_;
  std::map<std::string, Clock::time_point> listed_;  // address -> listed until
  bool changed_ = false;
  Clock::time_point lastUpdate_{};
  // Whether a filter was ever attached: before, kept connections have
  // none to drop.
  std::atomic<bool> used_{false};
  bool refusalWritten_ = false;
};

}  // namespace stage

}  // namespace appserver
