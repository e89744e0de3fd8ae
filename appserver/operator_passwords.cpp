#include "operator_passwords.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include "server_util.h"

namespace appserver {

namespace {

constexpr const char* kTag = "pbkdf2-sha256$";
constexpr const char* kOldTag = "pbkdf2$";  // 100,000 rounds
constexpr int kOldRounds = 100000;
constexpr int kMaxRounds = 10000000;
constexpr size_t kSaltBytes = 12;  // 16 characters of Base64
constexpr size_t kKeyBytes = 24;   // 32 characters of Base64

std::string Base64(const unsigned char* data, size_t size)
{
  std::string out(4 * ((size + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Sizes divisible by three: no padding to take care of.
bool FromBase64(const std::string& text, size_t bytes, std::vector<unsigned char>& out)
{
  if (text.size() != 4 * (bytes / 3))
    return false;
  out.assign(3 * text.size() / 4, 0);
  return EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) == static_cast<int>(out.size());
}

// PBKDF2-HMAC-SHA-256 of one block (the key is shorter than a digest), the
// rounds as the library's own PKCS5_PBKDF2_HMAC runs them, looking at `stop`
// every kStopCheckRounds: a check of 600,000 rounds at the lowest priority
// on a busy machine takes seconds, and the server's stop must not wait for
// it.
constexpr int kStopCheckRounds = 256;

std::vector<unsigned char> DeriveKey(const std::string& plain, const std::vector<unsigned char>& salt, int rounds,
                                     const std::atomic<bool>* stop = nullptr)
{
  struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
  };
  const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  const std::unique_ptr<EVP_MAC_CTX, MacFree> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // An empty password is a key of no bytes, which the MAC takes from a
  // pointer that is not null.
  static const unsigned char kNoKey = 0;
  const auto* key = plain.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(plain.data());
  if (!ctx || EVP_MAC_init(ctx.get(), key, plain.size(), params) != 1)
    throw std::runtime_error("the password hash could not be made");
  constexpr size_t kDigest = 32;
  static_assert(kKeyBytes <= kDigest);
  unsigned char u[kDigest];
  unsigned char t[kDigest];
  size_t length = 0;
  const unsigned char blockIndex[4] = {0, 0, 0, 1};
  if (EVP_MAC_update(ctx.get(), salt.data(), salt.size()) != 1 ||
      EVP_MAC_update(ctx.get(), blockIndex, sizeof blockIndex) != 1 ||
      EVP_MAC_final(ctx.get(), u, &length, sizeof u) != 1 || length != kDigest)
    throw std::runtime_error("the password hash could not be made");
  std::memcpy(t, u, sizeof t);
  for (int round = 1; round < rounds; ++round) {
    if (round % kStopCheckRounds == 0 && stop && stop->load(std::memory_order_relaxed))
      throw PasswordCheckStopped();
    // A new message under the same key.
    if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx.get(), u, sizeof u) != 1 ||
        EVP_MAC_final(ctx.get(), u, &length, sizeof u) != 1)
      throw std::runtime_error("the password hash could not be made");
    for (size_t i = 0; i < kDigest; ++i)
      t[i] ^= u[i];
  }
  OPENSSL_cleanse(u, sizeof u);
  return std::vector<unsigned char>(t, t + kKeyBytes);
}

struct SplitForm {
  int rounds = 0;
  std::vector<unsigned char> salt, key;
};

// The rounds, salt and key of a stored hash; false when it is none.
bool SplitHash(const std::string& stored, SplitForm& out)
{
  std::string rest;
  if (stored.rfind(kTag, 0) == 0) {
    const size_t from = std::string(kTag).size();
    const size_t dollar = stored.find('$', from);
    if (dollar == std::string::npos || dollar == from || dollar - from > 8)
      return false;
    const std::string digits = stored.substr(from, dollar - from);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out.rounds = std::stoi(digits);
    if (out.rounds < 1 || out.rounds > kMaxRounds)
      return false;
    rest = stored.substr(dollar + 1);
  } else if (stored.rfind(kOldTag, 0) == 0) {
    out.rounds = kOldRounds;
    rest = stored.substr(std::string(kOldTag).size());
  } else {
    return false;
  }
  const size_t saltChars = 4 * kSaltBytes / 3;
  const size_t keyChars = 4 * kKeyBytes / 3;
  if (rest.size() != saltChars + 1 + keyChars || rest[saltChars] != '$')
    return false;
  return FromBase64(rest.substr(0, saltChars), kSaltBytes, out.salt) &&
         FromBase64(rest.substr(saltChars + 1), kKeyBytes, out.key);
}

}  // namespace

std::string HashPassword(const std::string& plain)
{
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("no random salt for a password hash");
  const auto key = DeriveKey(plain, salt, kPasswordIterations);
  return kTag + std::to_string(kPasswordIterations) + "$" + Base64(salt.data(), salt.size()) + "$" +
         Base64(key.data(), key.size());
}

bool IsPasswordHash(const std::string& stored)
{
  SplitForm form;
  return SplitHash(stored, form);
}

int PasswordHashRounds(const std::string& stored)
{
  SplitForm form;
  return SplitHash(stored, form) ? form.rounds : 0;
}

bool PasswordMatches(const std::string& plain, const std::string& stored, const std::atomic<bool>* stop)
{
  SplitForm form;
  if (!SplitHash(stored, form)) {
    // No hash to compare with: the work of one all the same.
    DeriveKey(plain, std::vector<unsigned char>(kSaltBytes), kPasswordIterations, stop);
    return false;
  }
  const auto given = DeriveKey(plain, form.salt, form.rounds, stop);
  const bool matches = CRYPTO_memcmp(given.data(), form.key.data(), form.key.size()) == 0;
  // A wrong password costs the rounds of today's form whatever the stored
  // hash's: an older hash of fewer rounds is not told apart by the time of
  // its refusals. (A good one is made anew with today's rounds.)
  if (!matches && form.rounds < kPasswordIterations)
    DeriveKey(plain, form.salt, kPasswordIterations - form.rounds, stop);
  return matches;
}

std::string SecretsPathOf(const std::string& siteDbPath) { return siteDbPath + ".secrets"; }

OperatorSecrets::OperatorSecrets(std::string path) : path_(std::move(path))
{
  // The store is the operators' own: 0600 from its first byte.
  if (!KeepDatabaseFilesPrivate(path_))
    throw std::runtime_error("cannot keep the password store " + path_ + " to its owner");
  Connection db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  Exec(db.Get(), "CREATE TABLE IF NOT EXISTS OPERATOR_PASSWORDS (TANTOCD TEXT PRIMARY KEY, HASH TEXT NOT NULL)");
  Exec(db.Get(), "CREATE TABLE IF NOT EXISTS STORE_NOTES (NAME TEXT PRIMARY KEY, VALUE TEXT)");
  readers_ = std::make_unique<HandlePool>(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 4, std::chrono::seconds(5));
}

OperatorSecrets::~OperatorSecrets() = default;

std::string OperatorSecrets::Stored(const std::string& tantoCd)
{
  const HandlePool::Lease db = readers_->Take();
  Statement st(db.Get(), "SELECT HASH FROM OPERATOR_PASSWORDS WHERE TANTOCD = ?");
  st.Bind(1, tantoCd);
  return st.Step() ? st.Text(0) : std::string();
}

void OperatorSecrets::Put(const std::string& tantoCd, const std::string& hash)
{
  Connection db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (hash.empty()) {
    Statement st(db.Get(), "DELETE FROM OPERATOR_PASSWORDS WHERE TANTOCD = ?");
    st.Bind(1, tantoCd);
    st.Step();
    return;
  }
  Statement st(db.Get(), "INSERT OR REPLACE INTO OPERATOR_PASSWORDS (TANTOCD, HASH) VALUES (?, ?)");
  st.Bind(1, tantoCd).Bind(2, hash);
  st.Step();
}

void OperatorSecrets::Set(const std::string& tantoCd, const std::string& plain)
{
  const std::string hash = plain.empty() ? std::string() : HashPassword(plain);
  std::lock_guard lock(mutex_);
  Put(tantoCd, hash);
}

void OperatorSecrets::Replace(const std::string& tantoCd, const std::string& old, const std::string& hash)
{
  std::lock_guard lock(mutex_);
  Connection db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  Statement st(db.Get(), "UPDATE OPERATOR_PASSWORDS SET HASH = ? WHERE TANTOCD = ? AND HASH = ?");
  st.Bind(1, hash).Bind(2, tantoCd).Bind(3, old);
  st.Step();
}

int OperatorSecrets::TakeOverFrom(sqlite3* siteDb)
{
  std::vector<std::pair<std::string, std::string>> found;
  {
    Statement st(siteDb, "SELECT TANTOCD, PASSWORD FROM TANTOMST WHERE PASSWORD IS NOT NULL");
    while (st.Step())
      found.emplace_back(st.Text(0), st.Text(1));
  }
  if (found.empty())
    return 0;
  // The store first: a stop between the two steps leaves the password in
  // both places, and the next start moves it again.
  {
    std::lock_guard lock(mutex_);
    Connection db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    Transaction transaction(db.Get());
    for (const auto& [code, value] : found) {
      if (value.empty())
        continue;
      Statement st(db.Get(), "INSERT OR REPLACE INTO OPERATOR_PASSWORDS (TANTOCD, HASH) VALUES (?, ?)");
      st.Bind(1, code).Bind(2, IsPasswordHash(value) ? value : HashPassword(value));
      st.Step();
    }
    transaction.Commit();
  }
  Exec(siteDb, "UPDATE TANTOMST SET PASSWORD = NULL WHERE PASSWORD IS NOT NULL");
  int moved = 0;
  for (const auto& entry : found)
    moved += !entry.second.empty();
  return moved;
}

bool OperatorSecrets::ClearSiteTraces(sqlite3* siteDb, bool moved)
{
  constexpr const char* kNote = "site traces cleared";
  std::lock_guard lock(mutex_);
  Connection store(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  {
    Statement note(store.Get(), moved ? "DELETE FROM STORE_NOTES WHERE NAME = ?" : "SELECT 1 FROM STORE_NOTES WHERE NAME = ?");
    note.Bind(1, kNote);
    if (note.Step())
      return true;
  }
  // Another process that has the database open (the site's own tools) keeps
  // both from finishing: the next start tries again.
  if (sqlite3_exec(siteDb, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_wal_checkpoint_v2(siteDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
    return false;
  Statement note(store.Get(), "INSERT OR REPLACE INTO STORE_NOTES (NAME, VALUE) VALUES (?, '1')");
  note.Bind(1, kNote);
  note.Step();
  return true;
}

void SetOperatorPassword(const std::string& siteDbPath, const std::string& tantoCd, const std::string& plain)
{
  OperatorSecrets(SecretsPathOf(siteDbPath)).Set(tantoCd, plain);
}

}  // namespace appserver
