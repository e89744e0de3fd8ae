#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

struct sqlite3;

namespace appserver {

class HandlePool;

// The operators' passwords are kept as salted PBKDF2-HMAC-SHA-256 hashes in a
// store of their own, a SQLite file beside the site database
// (SecretsPathOf) that only the login and the site set-up open: no
// statement of a client runs on a connection that could reach it. The site
// table's PASSWORD column stays empty. An operator without a password logs
// in by the operator code alone, as the suite's client does.
//
// A hash reads "pbkdf2-sha256$" + rounds + "$" + 16 characters of Base64
// salt + "$" + 32 characters of Base64 key. The older form "pbkdf2$salt$key"
// stands for 100,000 rounds; a hash of fewer rounds than
// kPasswordIterations is made anew at the operator's next good login.

constexpr int kPasswordIterations = 600000;

// A new hash of `plain` with a fresh random salt and kPasswordIterations rounds.
std::string HashPassword(const std::string& plain);
// Whether a stored value has one of the forms a hash takes.
bool IsPasswordHash(const std::string& stored);
// The rounds of a stored hash; 0 when it is none.
int PasswordHashRounds(const std::string& stored);
// Whether `plain` is the password of the stored hash (compared in constant
// time); false for a stored value that is no hash. A false answer costs at
// least kPasswordIterations rounds whatever the stored form, so the time of a
// refusal does not tell an older hash (or none) from today's. Once `stop`
// is set the check ends within a few hundred rounds, throwing
// PasswordCheckStopped.
bool PasswordMatches(const std::string& plain, const std::string& stored, const std::atomic<bool>* stop = nullptr);

// A password check ended by the server's stop.
class PasswordCheckStopped : public std::runtime_error {
 public:
  PasswordCheckStopped() : std::runtime_error("the server is stopping") {}
};

// The store of a site database's password hashes.
std::string SecretsPathOf(const std::string& siteDbPath);

class OperatorSecrets {
 public:
  // Opens (and creates, 0600) the store.
  explicit OperatorSecrets(std::string path);
  ~OperatorSecrets();

  // The stored hash of an operator; empty when it has no password.
  std::string Stored(const std::string& tantoCd);
  // Sets an operator's password (stored as its hash); an empty one removes it.
  void Set(const std::string& tantoCd, const std::string& plain);
  // Replaces the hash of an operator when it still is `old` (a rehash after
  // a good login that raced with a change of the password keeps the change).
  void Replace(const std::string& tantoCd, const std::string& old, const std::string& hash);

  // Moves every password that the site table TANTOMST still holds (a plain
  // one of an older database, hashed with kPasswordIterations rounds now, or
  // an older hash as it is) into the store and empties the column. Run at
  // start-up, before any login; returns how many were moved.
  int TakeOverFrom(sqlite3* siteDb);

  // Leaves no trace of a moved password in the site database's files: the
  // database is rebuilt (VACUUM: no free page and no free space of a page
  // keeps old content) and its write-ahead log checkpointed and emptied.
  // Run after a move (`moved`), and once for a database whose passwords an
  // earlier version moved; the store notes that it was done. False (and
  // noted as not done) when another process's use of the database keeps
  // the rebuild or the emptying from finishing now.
  bool ClearSiteTraces(sqlite3* siteDb, bool moved);

 private:
  void Put(const std::string& tantoCd, const std::string& hash);

  std::string path_;
  std::mutex mutex_;
  // Handles kept open for Stored: a login reads the store when the process
  // has no descriptor left too.
  std::unique_ptr<HandlePool> readers_;
};

// The site set-up's way to give an operator a password (an empty one removes it).
void SetOperatorPassword(const std::string& siteDbPath, const std::string& tantoCd, const std::string& plain);

}  // namespace appserver
