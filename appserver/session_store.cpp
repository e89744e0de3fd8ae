/*
 * Keeps bearer tokens, login sessions, order edit locks and known login pairs in one SQLite file,
 * storing only SHA-256 hashes of tokens and secrets. Every public method other than the
 * constructor locks mutex_, so the store's multi-statement steps never interleave; most of them
 * first call PurgeWhenDue, which drops expired sessions and their locks at most once per
 * kPurgeInterval. Liveness is tested on each query through Live(), which counts a session as live
 * when its LAST_SEEN is within timeoutSeconds_ of now or when pinned_ holds a running save for it.
 * Pin and Unpin bracket a save, and End and ReleaseLocks wait on unpinned_ until no save of the
 * session is pinned.
 */
#include "session_store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <sqlite3.h>

namespace appserver {

// FULLMUTEX serialises use of the connection inside SQLite as well; mutex_ is still what keeps
// each method's several statements together.
SessionStore::SessionStore(const std::string& path, int timeoutSeconds)
    : db_(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX), timeoutSeconds_(timeoutSeconds)
{
  // Only the server's own user may read the hashes.
  std::error_code ignored;
  // The error_code overload reports a failure into `ignored` instead of throwing, so a file system
  // that refuses the mode does not stop the store from opening.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ignored);
  // Every request notes the session's last use: in WAL mode that write does
  // not wait for the disk (SQLite gives the WAL file the database's mode).
  Exec(db_.Get(), "PRAGMA journal_mode=WAL");
  // Each CREATE uses IF NOT EXISTS, so opening an existing store keeps its rows. AUTOINCREMENT
  // keeps a LOGID from being reused after its session is deleted, and ids start at 1, so 0 can
  // mean "no session" in LiveHolder and LockHolder. ORDERID as primary key allows one lock row per
  // order.
  Exec(db_.Get(),
       "CREATE TABLE IF NOT EXISTS HV_TOKENS ("
       " TOKEN_HASH TEXT PRIMARY KEY, TANTOCD TEXT NOT NULL, CREATED INTEGER NOT NULL);"
       "CREATE TABLE IF NOT EXISTS HV_SESSIONS ("
       " LOGID INTEGER PRIMARY KEY AUTOINCREMENT, SECRET_HASH TEXT UNIQUE, TOKEN_HASH TEXT,"
       " TANTOCD TEXT NOT NULL, STARTED INTEGER NOT NULL, LAST_SEEN INTEGER NOT NULL);"
       "CREATE INDEX IF NOT EXISTS HV_SESSIONS_TOKEN ON HV_SESSIONS (TOKEN_HASH);"
       "CREATE TABLE IF NOT EXISTS HV_ORDER_LOCKS ("
       " ORDERID INTEGER PRIMARY KEY, LOGID INTEGER NOT NULL, LOCKED INTEGER NOT NULL);"
       "CREATE INDEX IF NOT EXISTS HV_ORDER_LOCKS_LOGID ON HV_ORDER_LOCKS (LOGID);"
       "CREATE TABLE IF NOT EXISTS HV_KNOWN_LOGINS ("
       " PEER TEXT NOT NULL, TANTOCD TEXT NOT NULL, LAST_GOOD INTEGER NOT NULL, PRIMARY KEY (PEER, TANTOCD));"
       "CREATE INDEX IF NOT EXISTS HV_KNOWN_LOGINS_LAST_GOOD ON HV_KNOWN_LOGINS (LAST_GOOD);"
       "CREATE INDEX IF NOT EXISTS HV_KNOWN_LOGINS_OPERATOR ON HV_KNOWN_LOGINS (TANTOCD, LAST_GOOD);");
}

long long SessionStore::Now() const
{
  // Wall-clock seconds since the epoch; STARTED, LAST_SEEN, CREATED, LOCKED and LAST_GOOD are all
  // stored in this unit.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string SessionStore::Live(const std::string& alias) const
{
  // A session whose save is running counts as active.
  std::string pinned;
  // The pinned ids are written into the SQL text, so the condition reflects pinned_ when the
  // statement is prepared and must be built under mutex_. With pins on 4 and 9 and alias "S." it
  // reads "(S.LAST_SEEN >= ?1 OR S.LOGID IN (4,9))"; with no pins the IN list is empty and matches
  // nothing.
  for (const auto& [logId, count] : pinned_)
    pinned += (pinned.empty() ? "" : ",") + std::to_string(logId);
  return "(" + alias + "LAST_SEEN >= ?1 OR " + alias + "LOGID IN (" + pinned + "))";
}

// With a timeout of 90 and Now() at 10000 the cutoff is 9910: a session last seen at 9910 is still
// live, one at 9909 is not, since Live tests LAST_SEEN >= cutoff.
long long SessionStore::Cutoff() const { return Now() - timeoutSeconds_; }

void SessionStore::Touch(long long logId, long long lastSeen)
{
  // Within the second it was last seen in, the session's row stays as it is:
  // most requests then write nothing.
  const long long now = Now();
  // A row that says 5000 read at second 5000 is left alone; one that says 4999 is updated to 5000.
  // Callers already hold mutex_.
  if (lastSeen == now)
    return;
  Statement touch(db_.Get(), "UPDATE HV_SESSIONS SET LAST_SEEN = ? WHERE LOGID = ?");
  touch.Bind(1, now).Bind(2, logId);
  touch.Step();
}

void SessionStore::PurgeWhenDue()
{
  const auto now = std::chrono::steady_clock::now();
  // A default time_point means "never purged", so the first call after construction always purges;
  // later calls wait kPurgeInterval on the steady clock, which wall-clock changes do not move.
  if (lastPurge_ != std::chrono::steady_clock::time_point{} && now - lastPurge_ < kPurgeInterval)
    return;
  lastPurge_ = now;
  // Pinned sessions count as live here too, so a session whose save runs past the timeout keeps
  // its row and its locks.
  Statement st(db_.Get(), "DELETE FROM HV_SESSIONS WHERE NOT " + Live(""));
  st.Bind(1, Cutoff());
  st.Step();
  // sqlite3_changes reports the DELETE just stepped, so a purge that removed no session skips the
  // lock sweep.
  if (sqlite3_changes(db_.Get()) > 0)
    Exec(db_.Get(), "DELETE FROM HV_ORDER_LOCKS WHERE LOGID NOT IN (SELECT LOGID FROM HV_SESSIONS)");
}

void SessionStore::WaitUnpinned(std::unique_lock<std::mutex>& lock, long long logId)
{
  // wait releases mutex_ while blocked and retakes it before testing the predicate, so Unpin can
  // run meanwhile; the predicate also absorbs wakes meant for other sessions.
  unpinned_.wait(lock, [&] { return pinned_.find(logId) == pinned_.end(); });
}

std::string SessionStore::IssueToken(const std::string& tantoCd)
{
  std::lock_guard lock(mutex_);
  const std::string token = RandomToken();
  // Only the hash is stored: the clear token exists only in the returned value.
  Statement st(db_.Get(), "INSERT INTO HV_TOKENS (TOKEN_HASH, TANTOCD, CREATED) VALUES (?, ?, ?)");
  st.Bind(1, Sha256Hex(token)).Bind(2, tantoCd).Bind(3, Now());
  st.Step();
  return token;
}

SessionStore::Opened SessionStore::OpenOperatorSession(const std::string& tantoCd)
{
  std::lock_guard lock(mutex_);
  PurgeWhenDue();
  Opened opened;
  opened.secret = RandomToken();
  Statement st(db_.Get(),
               "INSERT INTO HV_SESSIONS (SECRET_HASH, TOKEN_HASH, TANTOCD, STARTED, LAST_SEEN) VALUES (?, NULL, ?, ?, ?)");
  const long long now = Now();
  st.Bind(1, Sha256Hex(opened.secret)).Bind(2, tantoCd).Bind(3, now).Bind(4, now);
  st.Step();
  // Read while mutex_ is still held, so no other insert of this store can come between the INSERT
  // and this read.
  opened.session.logId = sqlite3_last_insert_rowid(db_.Get());
  opened.session.tantoCd = tantoCd;
  opened.session.tokenMode = false;
  return opened;
}

std::optional<SessionStore::Opened> SessionStore::OpenTokenSession(const std::string& token)
{
  std::lock_guard lock(mutex_);
  PurgeWhenDue();
  const std::string hash = Sha256Hex(token);
  // Tokens are matched without any age test, and each successful call inserts another session row,
  // so one token can have several live sessions at once.
  Statement find(db_.Get(), "SELECT TANTOCD FROM HV_TOKENS WHERE TOKEN_HASH = ?");
  find.Bind(1, hash);
  if (!find.Step())
    return std::nullopt;
  Opened opened;
  opened.session.tantoCd = find.Text(0);
  opened.session.tokenMode = true;
  Statement st(db_.Get(),
               "INSERT INTO HV_SESSIONS (SECRET_HASH, TOKEN_HASH, TANTOCD, STARTED, LAST_SEEN) VALUES (NULL, ?, ?, ?, ?)");
  const long long now = Now();
  st.Bind(1, hash).Bind(2, opened.session.tantoCd).Bind(3, now).Bind(4, now);
  st.Step();
  opened.session.logId = sqlite3_last_insert_rowid(db_.Get());
  return opened;
}

std::optional<Session> SessionStore::FindBySecret(const std::string& secret)
{
  // Token sessions carry a NULL SECRET_HASH, which never equals a hash, so only operator sessions
  // are found here; an empty secret is refused before the lock is taken.
  if (secret.empty())
    return std::nullopt;
  std::lock_guard lock(mutex_);
  PurgeWhenDue();
  Statement st(db_.Get(),
               "SELECT LOGID, TANTOCD, LAST_SEEN FROM HV_SESSIONS WHERE SECRET_HASH = ?2 AND " + Live(""));
  st.Bind(1, Cutoff()).Bind(2, Sha256Hex(secret));
  if (!st.Step())
    return std::nullopt;
  // tokenMode comes from which lookup found the session, not from the row.
  Session session{st.Int(0), st.Text(1), false};
  Touch(session.logId, st.Int(2));
  return session;
}

std::optional<Session> SessionStore::FindByToken(const std::string& token, long long preferredLogId)
{
  if (token.empty())
    return std::nullopt;
  std::lock_guard lock(mutex_);
  PurgeWhenDue();
  // The preferred session first, then the newest one of the token.
  Statement st(db_.Get(),
               "SELECT LOGID, TANTOCD, LAST_SEEN FROM HV_SESSIONS WHERE TOKEN_HASH = ?2 AND " + Live("") +
                   " ORDER BY (LOGID = ?3) DESC, LOGID DESC LIMIT 1");
  // (LOGID = ?3) is 1 only for the preferred row, so it sorts first: with live sessions 5, 7 and 9
  // of one token, preferredLogId 7 returns 7, while 0 or an expired 7 returns 9, the newest.
  st.Bind(1, Cutoff()).Bind(2, Sha256Hex(token)).Bind(3, preferredLogId);
  if (!st.Step())
    return std::nullopt;
  Session session{st.Int(0), st.Text(1), true};
  Touch(session.logId, st.Int(2));
  return session;
}

void SessionStore::End(long long logId)
{
  std::unique_lock lock(mutex_);
  // Waiting first keeps a running save's lock until its Unpin; the session row and its locks are
  // then deleted under one hold of mutex_, so no Lock call sees one without the other.
  WaitUnpinned(lock, logId);
  Statement st(db_.Get(), "DELETE FROM HV_SESSIONS WHERE LOGID = ?");
  st.Bind(1, logId);
  st.Step();
  Statement locks(db_.Get(), "DELETE FROM HV_ORDER_LOCKS WHERE LOGID = ?");
  locks.Bind(1, logId);
  locks.Step();
}

SessionStore::LockResult SessionStore::Lock(long long logId, long long orderId, LockHolderSession* holder)
{
  std::lock_guard lock(mutex_);
  PurgeWhenDue();
  Statement live(db_.Get(), "SELECT 1 FROM HV_SESSIONS WHERE LOGID = ?2 AND " + Live(""));
  live.Bind(1, Cutoff()).Bind(2, logId);
  // An expired or unknown logId gets NoSession before any lock row is read or written.
  if (!live.Step())
    return LockResult::NoSession;
  // LiveHolder returns 0 when the order has no lock row or its holder is no longer live; that case
  // falls through to taking the lock.
  if (const long long holderId = LiveHolder(orderId)) {
    if (holderId == logId)
      return LockResult::Locked;
    if (holder) {
      Statement seen(db_.Get(), "SELECT LAST_SEEN FROM HV_SESSIONS WHERE LOGID = ?");
      seen.Bind(1, holderId);
      holder->logId = holderId;
      // A pinned holder is reported as calling now, since Unpin will refresh its LAST_SEEN; an
      // unreadable row also falls back to now. With lastCall 10000 and a timeout of 90, dropAt is
      // 10090.
      holder->lastCall = pinned_.count(holderId) ? Now() : seen.Step() ? seen.Int(0) : Now();
      holder->dropAt = holder->lastCall + timeoutSeconds_;
    }
    return LockResult::HeldByOther;
  }
  // A lock of an expired session not purged yet is no lock.
  Statement stale(db_.Get(), "DELETE FROM HV_ORDER_LOCKS WHERE ORDERID = ?");
  stale.Bind(1, orderId);
  stale.Step();
  // ORDERID is the primary key, so this INSERT succeeds only because the stale row was deleted
  // just above. The whole check-then-insert runs under mutex_, which is what lets exactly one of
  // two racing sessions get Locked.
  Statement insert(db_.Get(), "INSERT INTO HV_ORDER_LOCKS (ORDERID, LOGID, LOCKED) VALUES (?, ?, ?)");
  insert.Bind(1, orderId).Bind(2, logId).Bind(3, Now());
  insert.Step();
  return LockResult::Locked;
}

void SessionStore::ReleaseLocks(long long logId)
{
  std::unique_lock lock(mutex_);
  // Waits out pinned saves like End, but leaves the session itself live.
  WaitUnpinned(lock, logId);
  Statement st(db_.Get(), "DELETE FROM HV_ORDER_LOCKS WHERE LOGID = ?");
  st.Bind(1, logId);
  st.Step();
}

long long SessionStore::LockHolder(long long orderId)
{
  std::lock_guard lock(mutex_);
  PurgeWhenDue();
  // LiveHolder itself takes no lock and expects mutex_ held; this is its public form.
  return LiveHolder(orderId);
}

long long SessionStore::LiveHolder(long long orderId)
{
  // The join with the Live condition turns a lock row whose session has expired or gone into "no
  // holder".
  Statement st(db_.Get(), "SELECT L.LOGID FROM HV_ORDER_LOCKS L JOIN HV_SESSIONS S ON S.LOGID = L.LOGID"
                          " WHERE L.ORDERID = ?2 AND " + Live("S."));
  st.Bind(1, Cutoff()).Bind(2, orderId);
  return st.Step() ? st.Int(0) : 0;
}

bool SessionStore::Pin(long long logId, long long orderId)
{
  std::lock_guard lock(mutex_);
  PurgeWhenDue();
  Statement st(db_.Get(),
               "SELECT 1 FROM HV_ORDER_LOCKS L JOIN HV_SESSIONS S ON S.LOGID = L.LOGID"
               " WHERE L.ORDERID = ?2 AND L.LOGID = ?3 AND " + Live("S."));
  st.Bind(1, Cutoff()).Bind(2, orderId).Bind(3, logId);
  // Succeeds only when this live session holds the lock on exactly this order. Pins are counted,
  // so two overlapping saves need two Unpin calls before End or ReleaseLocks can proceed.
  if (!st.Step())
    return false;
  ++pinned_[logId];
  return true;
}

void SessionStore::Unpin(long long logId)
{
  {
    std::lock_guard lock(mutex_);
    const auto it = pinned_.find(logId);
    // A logId with no pins returns at once, without touching its row or notifying waiters.
    if (it == pinned_.end())
      return;
    if (--it->second == 0)
      pinned_.erase(it);
    // The save was activity of the session.
    Statement touch(db_.Get(), "UPDATE HV_SESSIONS SET LAST_SEEN = ? WHERE LOGID = ?");
    touch.Bind(1, Now()).Bind(2, logId);
    touch.Step();
  }
  // Notified after the lock_guard's scope has ended, so woken waiters can take mutex_ at once;
  // each one rechecks its own session's count.
  unpinned_.notify_all();
}

namespace {

// Holds a size_t at 2^62 so the cast to long long for a LIMIT bind cannot overflow: SIZE_MAX
// becomes 2^62, 5 stays 5.
long long Capped(size_t count) { return static_cast<long long>(std::min<size_t>(count, size_t{1} << 62)); }

}  // namespace

void SessionStore::RememberGoodLogin(const std::string& peer, const std::string& tantoCd, std::chrono::seconds keepFor,
                                     size_t perOperator)
{
  std::lock_guard lock(mutex_);
  const long long now = Now();
  Statement st(db_.Get(),
               "INSERT INTO HV_KNOWN_LOGINS (PEER, TANTOCD, LAST_GOOD) VALUES (?1, ?2, ?3)"
               " ON CONFLICT (PEER, TANTOCD) DO UPDATE SET LAST_GOOD = max(LAST_GOOD, excluded.LAST_GOOD)");
  // The upsert keeps the later of the stored and the new LAST_GOOD, so a wall clock set back never
  // makes a pair older.
  st.Bind(1, peer).Bind(2, tantoCd).Bind(3, now);
  st.Step();
  // The operator's own oldest pairs make room, never another's.
  Statement surplus(db_.Get(), "DELETE FROM HV_KNOWN_LOGINS WHERE TANTOCD = ?1 AND rowid NOT IN"
                               " (SELECT rowid FROM HV_KNOWN_LOGINS WHERE TANTOCD = ?1"
                               " ORDER BY LAST_GOOD DESC, rowid DESC LIMIT ?2)");
  // perOperator 0 is raised to 1. With perOperator 3 and four pairs of the operator, only the one
  // with the oldest LAST_GOOD, ties broken by the lower rowid, is deleted.
  surplus.Bind(1, tantoCd).Bind(2, Capped(std::max<size_t>(1, perOperator)));
  surplus.Step();
  // The old pairs go at most once per purge interval: a login writes one row.
  const auto steadyNow = std::chrono::steady_clock::now();
  // lastKnownPurge_ is separate from lastPurge_, so this purge and the session purge never hold
  // each other back.
  if (lastKnownPurge_ != std::chrono::steady_clock::time_point{} && steadyNow - lastKnownPurge_ < kPurgeInterval)
    return;
  lastKnownPurge_ = steadyNow;
  Statement old(db_.Get(), "DELETE FROM HV_KNOWN_LOGINS WHERE LAST_GOOD < ?");
  // With keepFor of 86400 seconds and now at 100000, pairs with LAST_GOOD below 13600 are deleted.
  old.Bind(1, now - keepFor.count());
  old.Step();
}

std::vector<SessionStore::KnownLogin> SessionStore::KnownLogins(std::chrono::seconds keepFor, size_t perOperator)
{
  std::lock_guard lock(mutex_);
  const long long now = Now();
  Statement old(db_.Get(), "DELETE FROM HV_KNOWN_LOGINS WHERE LAST_GOOD < ?");
  // Unlike RememberGoodLogin, the age purge runs on every call here.
  old.Bind(1, now - keepFor.count());
  old.Step();
  // A store of an earlier version may hold more of one operator.
  Statement surplus(db_.Get(), "DELETE FROM HV_KNOWN_LOGINS WHERE rowid IN (SELECT rowid FROM"
                               " (SELECT rowid, ROW_NUMBER() OVER (PARTITION BY TANTOCD"
                               " ORDER BY LAST_GOOD DESC, rowid DESC) AS N FROM HV_KNOWN_LOGINS) WHERE N > ?)");
  // ROW_NUMBER numbers each operator's pairs from the newest; with a limit of 2, every operator's
  // third and later pairs are deleted and no operator's count affects another's.
  surplus.Bind(1, Capped(std::max<size_t>(1, perOperator)));
  surplus.Step();
  std::vector<KnownLogin> known;
  Statement st(db_.Get(), "SELECT PEER, TANTOCD, LAST_GOOD FROM HV_KNOWN_LOGINS ORDER BY LAST_GOOD DESC");
  while (st.Step())
    known.push_back({st.Text(0), st.Text(1), std::max(0LL, now - st.Int(2))});
  return known;
}

}  // namespace appserver
