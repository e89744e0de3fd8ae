#pragma once

#include <string>

struct sqlite3;

namespace appserver {

// The operators' passwords (TANTOMST.PASSWORD) are kept as salted PBKDF2
// hashes, never in plain: "pbkdf2$" + 16 characters of Base64 salt + "$" +
// 32 characters of Base64 key (HMAC-SHA-256, kPasswordIterations rounds), 56
// characters in all so that the column's 64 hold it. An operator without a
// password (NULL or empty) logs in by the operator code alone, as the
// suite's client does.

constexpr int kPasswordIterations = 100000;

// A new hash of `plain` with a fresh random salt.
std::string HashPassword(const std::string& plain);
// Whether a stored value has the form HashPassword gives.
bool IsPasswordHash(const std::string& stored);
// Whether `plain` is the password of the stored hash (compared in constant
// time); false for a stored value that is no hash.
bool PasswordMatches(const std::string& plain, const std::string& stored);

// The stored password hash of an operator; empty when it has none.
std::string StoredPassword(sqlite3* db, const std::string& tantoCd);

// Sets an operator's password (stored as its hash); an empty one removes it.
void SetOperatorPassword(sqlite3* db, const std::string& tantoCd, const std::string& plain);

// Replaces every password that an older database keeps in plain by its hash;
// returns how many were replaced. Run at start-up, before any login.
int HashPlainPasswords(sqlite3* db);

}  // namespace appserver
