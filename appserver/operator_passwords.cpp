#include "operator_passwords.h"

#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include "server_util.h"

namespace appserver {

namespace {

constexpr const char* kTag = "pbkdf2$";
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

std::vector<unsigned char> DeriveKey(const std::string& plain, const std::vector<unsigned char>& salt)
{
  std::vector<unsigned char> key(kKeyBytes);
  if (PKCS5_PBKDF2_HMAC(plain.data(), static_cast<int>(plain.size()), salt.data(), static_cast<int>(salt.size()),
                        kPasswordIterations, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
    throw std::runtime_error("the password hash could not be made");
  return key;
}

// The salt and the key of a stored hash; false when it is none.
bool SplitHash(const std::string& stored, std::vector<unsigned char>& salt, std::vector<unsigned char>& key)
{
  const std::string tag = kTag;
  if (stored.compare(0, tag.size(), tag) != 0)
    return false;
  const size_t saltChars = 4 * kSaltBytes / 3;
  const size_t keyChars = 4 * kKeyBytes / 3;
  if (stored.size() != tag.size() + saltChars + 1 + keyChars || stored[tag.size() + saltChars] != '$')
    return false;
  return FromBase64(stored.substr(tag.size(), saltChars), kSaltBytes, salt) &&
         FromBase64(stored.substr(tag.size() + saltChars + 1), kKeyBytes, key);
}

}  // namespace

std::string HashPassword(const std::string& plain)
{
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("no random salt for a password hash");
  const auto key = DeriveKey(plain, salt);
  return kTag + Base64(salt.data(), salt.size()) + "$" + Base64(key.data(), key.size());
}

bool IsPasswordHash(const std::string& stored)
{
  std::vector<unsigned char> salt, key;
  return SplitHash(stored, salt, key);
}

bool PasswordMatches(const std::string& plain, const std::string& stored)
{
  std::vector<unsigned char> salt, key;
  if (!SplitHash(stored, salt, key))
    return false;
  const auto given = DeriveKey(plain, salt);
  return CRYPTO_memcmp(given.data(), key.data(), key.size()) == 0;
}

std::string StoredPassword(sqlite3* db, const std::string& tantoCd)
{
  Statement st(db, "SELECT PASSWORD FROM TANTOMST WHERE TANTOCD = ?");
  st.Bind(1, tantoCd);
  return st.Step() ? st.Text(0) : std::string();
}

void SetOperatorPassword(sqlite3* db, const std::string& tantoCd, const std::string& plain)
{
  Statement st(db, "UPDATE TANTOMST SET PASSWORD = ? WHERE TANTOCD = ?");
  if (plain.empty())
    st.BindNull(1);
  else
    st.Bind(1, HashPassword(plain));
  st.Bind(2, tantoCd);
  st.Step();
}

int HashPlainPasswords(sqlite3* db)
{
  std::vector<std::pair<long long, std::string>> plain;
  {
    Statement st(db, "SELECT rowid, PASSWORD FROM TANTOMST WHERE PASSWORD IS NOT NULL AND PASSWORD <> ''");
    while (st.Step())
      if (!IsPasswordHash(st.Text(1)))
        plain.emplace_back(st.Int(0), st.Text(1));
  }
  if (plain.empty())
    return 0;
  Transaction transaction(db);
  Statement update(db, "UPDATE TANTOMST SET PASSWORD = ? WHERE rowid = ?");
  for (const auto& [row, password] : plain) {
    update.Reset();
    update.Bind(1, HashPassword(password)).Bind(2, row);
    update.Step();
  }
  transaction.Commit();
  return static_cast<int>(plain.size());
}

}  // namespace appserver
