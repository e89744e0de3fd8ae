#pragma once

#include <memory>
#include <string>
#include <vector>

namespace appserver {

class SessionStore;

struct AppServerOptions {
  std::string dbPath;          // the site database; created with the schema when missing
  bool demo = false;           // fill a new database with the demo site
  std::string host = "127.0.0.1";
  int port = 8443;             // 0 picks a free port
  std::string certFile;        // HTTPS certificate and key
  std::string keyFile;
  bool plainHttp = false;      // only for tests that want no TLS
  std::string logFile;         // one line per request; empty for none
  std::string fixedNow;        // "YYYY-MM-DD HH:NN:SS" pins the clock; empty follows it
  int sessionTimeoutSeconds = 16 * 60;  // three missed keep-alives and a margin
  bool faults = false;         // test-only fault switch of the order endpoints (fault_switch.h)
};

// What a user needs to log in to a freshly made demo site.
struct DemoLogin {
  std::vector<std::string> operators;
  std::string token;  // a bearer token of operator 000001
};

// The stand-in application server: opens the site database, then serves the
// REST endpoints on a thread pool until Stop().
class AppServer {
 public:
  explicit AppServer(AppServerOptions options);
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // Opens (and on a new file creates and fills) the database, binds the port
  // and starts serving on a background thread. Throws std::runtime_error.
  void Start();
  // Stops accepting, lets the requests in flight finish, and returns after that.
  void Stop();

  int Port() const;
  std::string BaseUrl() const;  // "https://HOST:PORT" ("http://" with plainHttp)
  const DemoLogin& Demo() const;  // empty unless Start() made a demo site
  SessionStore& Sessions();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace appserver
