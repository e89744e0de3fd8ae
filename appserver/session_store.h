#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server_util.h"

namespace appserver {

// One logged-in client: the log id names it in keep-alive, logout and locks.
struct Session {
  long long logId = 0;
  std::string tantoCd;
  bool tokenMode = false;
};

// The bearer tokens and the live sessions, in a database file of their own that
// the SQL endpoint never opens. Only SHA-256 hashes of tokens and session
// secrets are stored; the clear values exist only in the client's hands.
// A session lives while requests keep arriving; after timeoutSeconds without
// one (a few missed keep-alives) it is gone.
class SessionStore {
 public:
  SessionStore(const std::string& path, int timeoutSeconds);

  // A new random bearer token for an operator; the clear text is returned once.
  std::string IssueToken(const std::string& tantoCd);

  // Operator mode: a new session with a fresh secret for the session cookie.
  struct Opened {
    Session session;
    std::string secret;  // empty in token mode
  };
  Opened OpenOperatorSession(const std::string& tantoCd);
  // Token mode: a new session bound to a known token; nullopt for an unknown token.
  std::optional<Opened> OpenTokenSession(const std::string& token);

  // The live session of a cookie secret, or of a token (preferring the one
  // named by preferredLogId when the token holds several). Finding a session
  // counts as activity.
  std::optional<Session> FindBySecret(const std::string& secret);
  std::optional<Session> FindByToken(const std::string& token, long long preferredLogId);

  // Ends the session and frees every order lock it holds. Waits while a save
  // of the session has its lock pinned.
  void End(long long logId);

  // ---- order edit locks -------------------------------------------------
  // A lock names an order by its server id and belongs to one live session;
  // it goes with the session (logout, expiry) or with ReleaseLocks.
  enum class LockResult { Locked, HeldByOther, NoSession };
  // The session that holds an order: its log id, its last call (seconds
  // since the epoch; a session whose save runs counts as calling now) and
  // when it is dropped, with its locks, unless it calls again.
  struct LockHolderSession {
    long long logId = 0;
    long long lastCall = 0;
    long long dropAt = 0;
  };
  // Locks the order for the session, atomically: of two sessions racing for
  // one order exactly one gets Locked. Locking an order the session already
  // holds is Locked again. HeldByOther fills *holder when given.
  LockResult Lock(long long logId, long long orderId, LockHolderSession* holder = nullptr);
  // Frees every lock of the session (waits while a save has one pinned).
  void ReleaseLocks(long long logId);
  // The session holding the order, 0 when none does.
  long long LockHolder(long long orderId);

  // While a save runs, the lock it relies on must stay: Pin checks that the
  // session holds the order and, when it does, keeps the session from
  // expiring and its locks from being released until Unpin. Returns false
  // when the session does not hold the lock.
  bool Pin(long long logId, long long orderId);
  void Unpin(long long logId);

  // ---- operators known at an address -----------------------------------
  // The pairs (peer address, operator code) of good password logins, kept
  // across restarts for the login guard (abuse_guards.h): of one operator
  // its `perOperator` newest, so that one operator's pairs never push out
  // another's; a pair whose last good login is older than keepFor is
  // purged (at the start, KnownLogins, and now and then after).
  struct KnownLogin {
    std::string peer, tantoCd;
    long long ageSeconds = 0;  // since its last good login
  };
  void RememberGoodLogin(const std::string& peer, const std::string& tantoCd, std::chrono::seconds keepFor,
                         size_t perOperator);
  // Purges the pairs older than keepFor and those of an operator beyond its
  // `perOperator` newest; the rest, newest first.
  std::vector<KnownLogin> KnownLogins(std::chrono::seconds keepFor, size_t perOperator);

 private:
  // Expired sessions are removed (with their locks) at most once per this
  // interval, on the next call after it; until then every query leaves them
  // out by their last use, so expiry holds to the second.
  static constexpr std::chrono::seconds kPurgeInterval{30};

  long long Now() const;
  long long Cutoff() const;  // sessions last seen before this are gone
  // The condition "the session is live" on HV_SESSIONS (through `alias`);
  // its statement binds Cutoff() as ?1.
  std::string Live(const std::string& alias) const;
  void PurgeWhenDue();
  // Notes a request of the session (last seen at `lastSeen`).
  void Touch(long long logId, long long lastSeen);
  long long LiveHolder(long long orderId);
  void WaitUnpinned(std::unique_lock<std::mutex>& lock, long long logId);

  std::mutex mutex_;
  std::condition_variable unpinned_;
  std::map<long long, int> pinned_;  // log id -> saves in progress
  Connection db_;
  int timeoutSeconds_;
  std::chrono::steady_clock::time_point lastPurge_{};
  std::chrono::steady_clock::time_point lastKnownPurge_{};
};

}  // namespace appserver
