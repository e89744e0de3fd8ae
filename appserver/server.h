#pragma once

#include <memory>
#include <string>
#include <vector>

namespace appserver {

class SessionStore;
class ProgressHub;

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
  bool clockRuns = false;      // fixedNow is where the clock starts, not where it stays
  int sessionTimeoutSeconds = 16 * 60;  // three missed keep-alives and a margin
  bool faults = false;         // test-only fault switch of the order endpoints (fault_switch.h)
  // Test-only: POST /api/test/clock {"stepSeconds": N} from a loopback peer
  // steps the time the server answers with (ServerClock::Step).
  bool clockSteps = false;

  // Bounds that keep one caller from crashing, pinning or starving the server
  // (main.cpp names the command-line flags).
  int statementTimeoutMs = 30000;       // a client statement is stopped after this
  long long maxAnswerRows = 100000;     // rows of one SQL answer
  long long maxAnswerBytes = 64LL * 1024 * 1024;  // bytes of one SQL answer
  int sqlWorkers = 4;                   // statements running at once
  int sqlQueue = 16;                    // statements waiting beyond those
  int sqlPerSession = 2;                // statements of one session running or waiting (429 beyond)
  int httpWorkers = 64;                 // requests served at once; beyond, 503 at once
  int keepAliveRequests = 10000;        // requests one connection may carry before the server closes it
  int requestSeconds = 10;              // a request must arrive whole in this time
  int headSeconds = 5;                  // a request's head (and a TLS handshake) must arrive in this time
  int connectionsPerPeer = 48;          // connections of one peer address open at once (closed beyond)
  // Connections of one network (a /24 of IPv4, a /64 of IPv6) open at
  // once: two addresses at their bound, or an office's thirty clients
  // holding three each; a crowd of one network holds at most this many
  // (and an eighth of the descriptors), its requests' cost bounded so.
  int connectionsPerNetwork = 96;
  int connectionSeconds = 300;          // a connection is closed after this, whatever it does
  // Answer bytes all slow readers together may leave waiting in the stage
  // (stage::AnswerRules::budget); an address that holds none may book one
  // answer of up to this size, so it bounds the largest answer too: the
  // read of an order of 50,000 parts with their steps is about 530 MB.
  size_t answerBudgetBytes = 1024ULL * 1024 * 1024;
  size_t maxHeaderLines = 100;
  size_t maxHeaderBytes = 64 * 1024;
  // A body's bytes and JSON values: the save of an order of 50,000 parts
  // with the steps of the demo's process patterns (three a part) is about
  // 276 MB and 17 million values, written as the program writes it; these
  // take it with a margin (four steps a part: about 360 MB, 23 million).
  size_t maxBodyBytes = 512 * 1024 * 1024;
  size_t maxAnonymousBodyBytes = 64 * 1024;  // body of a request without a session (the login among them)
  long long maxBodyValues = 32000000;   // JSON values of one body
  size_t maxBodyMembers = 10000;        // members of one object of a body (a save's step holds about a hundred)
  size_t largeBodyBytes = 1024 * 1024;  // a body over this is large ...
  int largeBodiesAtOnce = 2;            // ... and only this many are served at once;
  // The others take their turns in the order they came, each waiting this
  // long and 0.5 s more for each MiB of the large bodies ahead of it
  // (LargeBodyGate), at most largeBodyWaitMaxMs, then 503 ...
  int largeBodyWaitMs = 20000;
  int largeBodyWaitMaxMs = 180000;
  int largeBodyWaiters = 8;             // ... at most this many of them (503 at once beyond)
  int loginAccountPerHour = 100;        // failed logins of one operator code within an hour (429 beyond)
  int loginAccountPerMinute = 20;       // ... and within a minute (abuse_guards.h: LoginGuard)
  int loginAddressFreeFailures = 10;    // failures of one address within 10 minutes before its guesses must wait
  int loginAddressAtOnce = 4;           // guesses of one address checked at once (429 beyond; abuse_guards.h)
  int loginPrefixFreeFailures = 20;     // ... and of its network (a /24 or /64) before its guesses must wait
  int loginPrefixAtOnce = 4;            // guesses of one network checked at once (429 beyond)
  int loginAtOnce = 8;                  // guesses of all addresses checked at once (429 beyond)
  int loginCleanTurns = 2;              // of those, kept for networks with no failure
  long long maxSequenceBlock = 10000;   // numbers of one sequence request
  long long maxSequencePerMinute = 100000;  // numbers one session draws within a minute
  int progressStreams = 1024;       // progress streams open at once (503 beyond; 0: none)
  int progressStreamsPerOperator = 64;  // ... of one operator code, over all its sessions (429 beyond)
  int progressIdleLimitMs = 30000;  // a progress stream with no save ends after this
  int progressDelayMs = 0;          // pause after each step a save reports (tests)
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
  // Stops accepting, stops running statements and drops open connections
  // (answers in flight end where they are); returns within about a second.
  void Stop();

  int Port() const;
  std::string BaseUrl() const;  // "https://HOST:PORT" ("http://" with plainHttp)
  const DemoLogin& Demo() const;  // empty unless Start() made a demo site
  SessionStore& Sessions();
  // Where the order save reports its progress to the progress streams.
  ProgressHub& Progress();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace appserver
