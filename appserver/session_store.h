#pragma once

#include <mutex>
#include <optional>
#include <string>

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

  void End(long long logId);

 private:
  long long Now() const;
  void PurgeExpired();

  std::mutex mutex_;
  Connection db_;
  int timeoutSeconds_;
};

}  // namespace appserver
