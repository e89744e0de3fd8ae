#include "server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <sqlite3.h>

#include "abuse_guards.h"
#include "calendar_save.h"
#include "demo.h"
#include "fault_switch.h"
#include "guarded_server.h"
#include "json_body.h"
#include "operator_passwords.h"
#include "order_routes.h"
#include "progress_stream.h"
#include "schema.h"
#include "sequence_blocks.h"
#include "server_clock.h"
#include "server_util.h"
#include "session_store.h"
#include "site_answers.h"
#include "sql_endpoint.h"
#include "statement_pool.h"

namespace appserver {

namespace {

constexpr const char* kCookieName = "HVSESSIONID";
constexpr const char* kServerVersionDate = "2025-01-01 00:00:00";
constexpr const char* kServerVersionHash = "hv-appserver-1";
constexpr long long kMaxBlock = 100000;
// Site database handles kept open for the login: its reads take
// milliseconds, so a few serve every worker.
constexpr int kLoginHandles = 8;
// A refused login says no more than this, whether the code exists or not.
constexpr const char* kLoginRefused = "unknown operator or wrong password";
// What a code that does not exist is checked against: a hash of the same
// rounds as a stored one, of a password nobody has (no login can succeed
// with it: the operator is not there).
constexpr const char* kUnknownOperatorHash = "pbkdf2-sha256$600000$hMD304+1QhyujEpv$xtazW0unndGMCf0lPkKFrvalNW80Ineh";
// The priorities of the password checks that are not run on their worker:
// guesses take what the rest of the machine leaves; a network never seen
// or a clean one that did not fail (a new office's first login, an
// operator's first at its office, or a guesser's first from a network, in
// the few turns kept for those) is a few steps below the workers, so that
// the machine's other work slows it down without starving it. Both are
// steps below the process's own priority (the lowest at most).
constexpr int kGuessNice = 19;
constexpr int kNewNetworkNice = 5;
// The Retry-After of a login the server's stop cut short: a restart is back
// within it, and the program asks again after it (at most 5 s).
constexpr int kStoppingRetryAfterS = 1;
// The largest step of the clock a test may ask for at once.
constexpr long long kMaxClockStepSeconds = 7LL * 86400;

// When the request began, for the log line written after the answer.
thread_local std::chrono::steady_clock::time_point requestStart{};

std::string Trim(const std::string& text)
{
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

long long ParseId(const std::string& text)
{
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoll(t);
}

std::string CookieValue(const httplib::Request& req, const std::string& name)
{
  const auto range = req.headers.equal_range("Cookie");
  for (auto it = range.first; it != range.second; ++it) {
    const std::string& header = it->second;
    size_t pos = 0;
    while (pos <= header.size()) {
      const auto end = std::min(header.find(';', pos), header.size());
      const std::string pair = Trim(header.substr(pos, end - pos));
      const auto eq = pair.find('=');
      if (eq != std::string::npos && pair.substr(0, eq) == name)
        return pair.substr(eq + 1);
      pos = end + 1;
    }
  }
  return "";
}

// The bearer token of a token-mode client: "Authorization: Bearer ..." or, for
// a session id given on the command line, the SESSIONID header.
std::string RequestToken(const httplib::Request& req)
{
  const std::string authorization = Trim(req.get_header_value("Authorization"));
  if (authorization.rfind("Bearer ", 0) == 0)
    return Trim(authorization.substr(7));
  return Trim(req.get_header_value("SESSIONID"));
}

class RequestLog {
 public:
  explicit RequestLog(const std::string& path)
  {
    if (path.empty())
      return;
    out_.open(path, std::ios::app);
    if (!out_)
      throw std::runtime_error("cannot open the request log " + path);
  }

  // Never the body, a header, a cookie or a query: only what identifies the call.
  void Write(const httplib::Request& req, const httplib::Response& res)
  {
    if (!out_.is_open())
      return;
    long long ms = 0;
    if (requestStart != std::chrono::steady_clock::time_point{})
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requestStart)
               .count();
    requestStart = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::lock_guard lock(mutex_);
    out_ << stamp << '\t' << Printable(req.method, 10) << '\t' << Printable(req.path) << '\t' << res.status << '\t'
         << ms << "ms\n";
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace

struct AppServer::Impl {
  AppServerOptions options;
  ServerClock clock;
  std::unique_ptr<GuardedServer> http;
  std::unique_ptr<StatementPool> statements;
  std::unique_ptr<LargeBodyGate> bodyGate;
  JsonBodyLimits bodyLimits;
  std::unique_ptr<LoginGuard> loginGuard;
  // The password checks of attempts that may be guesses run at the lowest
  // priority; those of networks never seen, and of clean networks with no
  // failure and nothing in flight, a few steps below the workers (a new
  // office's first login, or an operator's first at an office where others
  // logged in, is not starved by the machine's other work, and a guesser
  // has only the few turns kept for those); an operator known at the
  // address, or at another address of its network, is checked on its
  // worker.
  std::unique_ptr<LowPriorityRunner> guessChecks;
  std::unique_ptr<LowPriorityRunner> newNetworkChecks;
  std::unique_ptr<OperatorSecrets> secrets;
  // The login's handles of the site database, open from the start: a login
  // needs no descriptor (OutOfDescriptors for the rest).
  std::unique_ptr<HandlePool> loginDb;
  std::unique_ptr<SequenceQuota> sequenceQuota;
  std::unique_ptr<SessionStore> sessions;
  std::unique_ptr<RequestLog> log;
  std::unique_ptr<FaultSwitch> faults;
  std::unique_ptr<ProgressHub> progress;
  DemoLogin demo;
  int port = 0;
  bool running = false;

  explicit Impl(AppServerOptions o) : options(std::move(o)), clock(options.fixedNow, options.clockRuns) {}

  void OpenDatabase();
  void Routes();

  // Handlers run inside this: refusals become JSON errors, anything else the error page.
  template <class F>
  void Guard(const httplib::Request& req, httplib::Response& res, F&& body)
  {
    try {
      // A large body waits for its turn; what the handler built of it is
      // gone before the turn ends and the answer is sent.
      const LargeBodyGate::Turn turn = EnterGate(req);
      body();
    } catch (const RequestError& e) {
      res.status = e.Status();
      if (e.RetryAfterSeconds() > 0)
        res.set_header("Retry-After", std::to_string(e.RetryAfterSeconds()));
      res.set_content(ErrorBody(e.Field(), e.Message(), req.method == "DELETE"), kJsonContentType);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hv-appserver: %s %s failed: %s\n", req.method.c_str(), Printable(req.path).c_str(),
                   Printable(e.what(), 500).c_str());
      res.status = 500;
      res.set_content(ErrorPage(500, req.method, req.path), kHtmlContentType);
    }
  }

  // A refusal at the gate tells the client when to come again (its
  // RequestError carries the seconds).
  LargeBodyGate::Turn EnterGate(const httplib::Request& req)
  {
    const auto spooled = GuardedServer::CurrentSpooledBody();
    return bodyGate->Enter(spooled ? spooled->size : req.body.size());
  }

  Session RequireSession(const httplib::Request& req, long long preferredLogId)
  {
    if (auto session = sessions->FindBySecret(CookieValue(req, kCookieName)))
      return *session;
    if (preferredLogId <= 0)
      preferredLogId = ParseId(req.get_header_value("exelogid"));
    if (auto session = sessions->FindByToken(RequestToken(req), preferredLogId))
      return *session;
    throw RequestError(401, "session", "no valid session");
  }

  void ReadOnlySql(const httplib::Request& req, httplib::Response& res, bool multi)
  {
    const Session session = RequireSession(req, 0);
    // The deadline counts from the statement's arrival, its wait for a pool
    // thread included.
    const auto deadline = StatementPool::Clock::now() + std::chrono::milliseconds(options.statementTimeoutMs);
    // The statement runs on the statement pool; this worker watches whether
    // its client is still there.
    SqlAnswer answer;
    std::exception_ptr failure;
    const auto outcome = statements->Run(
        [&](const std::atomic<bool>& cancel) {
          try {
            // Client statements run on handles of their own (dialect
            // functions, the read-only authorizer).
            Connection db(options.dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, "client-sql");
            // A clock a test stepped answers SYSDATE with its stepped time.
            PrepareSqlConnection(db.Get(), clock.Stepped() != 0 ? clock.NowText() : options.fixedNow);
            SqlLimits limits;
            limits.deadline = std::max(std::chrono::milliseconds(1),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - StatementPool::Clock::now()));
            limits.maxRows = options.maxAnswerRows;
            limits.maxBytes = options.maxAnswerBytes;
            limits.cancel = &cancel;
            limits.body = bodyLimits;
            answer = multi ? HandleSqlOpenMulti(db.Get(), req.body, session.tantoCd, limits)
                           : HandleSqlOpen(db.Get(), req.body, session.tantoCd, limits);
          } catch (...) {
            failure = std::current_exception();
          }
        },
        [] { return GuardedServer::CurrentClientGone(); }, session.logId, deadline);
    // A refusal for load says when to come again (and the stage holds it
    // that long, so a client asking again at once does not spin).
    if (outcome == StatementPool::Outcome::Busy) {
      res.set_header("Retry-After", "1");
      throw RequestError(503, "SQLDATA", "too many statements are running; try again shortly");
    }
    if (outcome == StatementPool::Outcome::SessionBusy) {
      res.set_header("Retry-After", "1");
      throw RequestError(429, "SQLDATA", "this session runs as many statements at once as it may; try again shortly");
    }
    if (outcome == StatementPool::Outcome::Expired)
      throw RequestError(504, "SQLDATA", "the statement could not start within " +
                                             std::to_string(options.statementTimeoutMs) + " ms");
    if (outcome == StatementPool::Outcome::Stopped)
      throw RequestError(503, "SQLDATA", "the server is stopping");
    if (failure)
      std::rethrow_exception(failure);
    res.status = answer.status;
    // The answer's text is handed over, not copied (set_content copies).
    res.body = std::move(answer.body);
    res.set_header("Content-Type", answer.contentType);
  }

  // A login by token or by an operator code without a password checks
  // nothing a guesser could find; a password check (a wrong password, a code
  // that does not exist) is admitted by the login guard before it is hashed:
  // per operator code and per address (abuse_guards.h). A refusal holds no
  // worker: the stage holds it for its Retry-After (a new network's for the
  // wait it pays once). The log names neither the codes tried nor the
  // passwords.
  void Login(const httplib::Request& req, httplib::Response& res)
  {
    const Json body = ParseJsonBody(req.body, bodyLimits);
    if (!body.is_object())
      throw RequestError(400, "body", "the login body is not a JSON object");
    const auto password = body.find("password");
    if (password != body.end() && !password->is_string())
      throw RequestError(400, "password", "\"password\" must be a string");
    const std::string token = RequestToken(req);
    // The database is read before the password's hash and after it, each
    // time on a handle of the login's own, not held while hashing.
    const auto findOperator = [this](const std::string& code) { return FindOperator(loginDb->Take().Get(), code); };

    std::optional<SessionStore::Opened> opened;
    std::optional<OperatorRow> op;
    if (!token.empty()) {
      opened = sessions->OpenTokenSession(token);
      if (!opened)
        throw RequestError(401, "token", "unknown token");
      try {
        op = findOperator(opened->session.tantoCd);
      } catch (...) {
        sessions->End(opened->session.logId);
        throw;
      }
      if (!op) {
        sessions->End(opened->session.logId);
        throw RequestError(401, "tantocd", kLoginRefused);
      }
    } else {
      std::string code;
      if (const auto member = body.find("tantocd"); member != body.end() && member->is_string())
        code = member->get<std::string>();
      if (!code.empty())
        op = findOperator(code);
      // An operator with a password gives it; one without logs in by its
      // code alone (the suite's client sends none). A code that does not
      // exist costs the same hash as a wrong password, is counted alike and
      // gets the same answer, so the codes that exist cannot be told.
      const std::string stored = secrets->Stored(op ? op->tantoCd : code);
      if (!op || !stored.empty()) {
        const LoginGuard::Ticket ticket = loginGuard->Admit(code, req.remote_addr);
        if (!ticket.admitted) {
          // A new network's refusal is held by the stage for its whole wait
          // and answered when the network may come back.
          if (ticket.hold > std::chrono::milliseconds::zero())
            GuardedServer::HoldRefusal(ticket.hold);
          res.set_header("Retry-After", std::to_string(ticket.retryAfterSeconds));
          throw RequestError(429, "tantocd",
                             ticket.reason + (ticket.retryAfterSeconds > 0
                                                  ? "; try again in " + std::to_string(ticket.retryAfterSeconds) + " s"
                                                  : "; try again now"));
        }
        // The check owns what it reads: a stop answers its caller without
        // waiting for it, and it ends soon after on the stop flag.
        const auto check = [given = password != body.end() ? password->get<std::string>() : std::string(),
                            hash = op ? stored : std::string(kUnknownOperatorHash), stop = &http->Stopping()] {
          return PasswordMatches(given, hash, stop);
        };
        bool matches = false;
        try {
          if (ticket.knownGood || ticket.knownNetwork)
            matches = check();
          else
            matches = (ticket.fresh || !ticket.suspect ? newNetworkChecks : guessChecks)->Run(check);
        } catch (const PasswordCheckStopped&) {
          loginGuard->Failed(ticket);
          StoppingRefusal();
        } catch (const LowPriorityRunner::CheckStopped&) {
          loginGuard->Failed(ticket);
          StoppingRefusal();
        } catch (...) {
          loginGuard->Failed(ticket);
          throw;
        }
        if (!op || !matches || password == body.end()) {
          loginGuard->Failed(ticket);
          throw RequestError(401, "tantocd", kLoginRefused);
        }
        loginGuard->Succeeded(ticket);
        RememberGoodLogin(ticket);
        if (PasswordHashRounds(stored) < kPasswordIterations)
          secrets->Replace(op->tantoCd, stored, HashPassword(password->get<std::string>()));
      }
      opened = sessions->OpenOperatorSession(op->tantoCd);
    }

    Json answer;
    try {
      answer = BuildLoginAnswer(loginDb->Take().Get(), *op, opened->session.logId, clock);
    } catch (...) {
      sessions->End(opened->session.logId);
      throw;
    }
    if (!opened->secret.empty()) {
      std::string cookie = std::string(kCookieName) + "=" + opened->secret + "; Path=/api; HttpOnly; SameSite=Strict";
      if (!options.plainHttp)
        cookie += "; Secure";
      res.set_header("Set-Cookie", cookie);
    }
    res.set_content(DumpJson(answer), kJsonContentType);
  }

  // A login the stop cut short: answered at once (a held refusal would be
  // dropped by the stop), and told to come again in a moment, so that the
  // client asks again across a restart instead of giving up.
  [[noreturn]] static void StoppingRefusal()
  {
    GuardedServer::HoldRefusal(std::chrono::steady_clock::duration::zero());
    throw RequestError(503, "tantocd",
                       "the server is stopping; try again in " + std::to_string(kStoppingRetryAfterS) + " s",
                       kStoppingRetryAfterS);
  }

  // The operator stays known at the address after a restart. A store that
  // cannot note it costs the operator that standing, not the login.
  void RememberGoodLogin(const LoginGuard::Ticket& ticket)
  {
    const LoginGuardOptions& guard = loginGuard->Options();
    try {
      sessions->RememberGoodLogin(ticket.peer, ticket.account, guard.knownGoodFor, guard.knownPerOperator);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "hv-appserver: a good login could not be noted in the sessions store: %s\n",
                   Printable(e.what(), 500).c_str());
    }
  }

  // Whether the session holds the lock of an order named as a progress
  // stream names it (ProgressHub::NormaliseOrder).
  bool HoldsLockOf(long long logId, const std::string& streamOrder)
  {
    const std::string wanted = ProgressHub::NormaliseOrder(streamOrder);
    if (wanted.empty())
      return false;
    Connection db(options.dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    Statement st(db.Get(), "SELECT ID, SEIZONO FROM SEIZOMST WHERE SEIZONO = ?1 OR"
                           " replace(replace(replace(SEIZONO, '/', '-'), ' ', ''), char(9), '') = ?1");
    st.Bind(1, wanted);
    while (st.Step())
      if (ProgressHub::NormaliseOrder(st.Text(1)) == wanted && sessions->LockHolder(st.Int(0)) == logId)
        return true;
    return false;
  }

  Session OwnSession(const httplib::Request& req)
  {
    const long long logId = ParseId(req.matches[1]);
    const Session session = RequireSession(req, logId);
    if (session.logId != logId)
      throw RequestError(403, "logid", "not the log id of this session");
    return session;
  }
};

void AppServer::Impl::OpenDatabase()
{
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool existed = fs::exists(options.dbPath, ec) && fs::file_size(options.dbPath, ec) > 0;
  const std::string sessionsPath = options.dbPath + ".sessions";
  if (!existed) {
    // Tokens and passwords of an earlier database must not open a new one.
    fs::remove(sessionsPath, ec);
    fs::remove(SecretsPathOf(options.dbPath), ec);
  }
  // The site's data is the operators' own: the database (and the WAL and
  // shared-memory files SQLite makes beside it with its mode) and the
  // server's stores beside it are 0600, an older database's among them.
  for (const std::string& path : {options.dbPath, sessionsPath})
    if (!KeepDatabaseFilesPrivate(path))
      std::fprintf(stderr, "hv-appserver: cannot make %s readable by its owner alone\n", path.c_str());

  {
    Connection db(options.dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    Exec(db.Get(), "PRAGMA journal_mode=WAL");
    CreateSequenceTable(db.Get());
    CreateSchema(db.Get());  // lists the tables above in its dictionary
    // The passwords an older database keeps in TANTOMST (in plain or as
    // hashes) move to the store of their own before the first login.
    secrets = std::make_unique<OperatorSecrets>(SecretsPathOf(options.dbPath));
    const int moved = secrets->TakeOverFrom(db.Get());
    if (moved > 0)
      std::fprintf(stderr, "hv-appserver: %d stored password(s) moved to the password store\n", moved);
    // Before the first request: no copy of the files taken while the server
    // runs holds a moved password.
    if (!secrets->ClearSiteTraces(db.Get(), moved > 0))
      std::fprintf(stderr, "hv-appserver: the site database is in use elsewhere; the traces of moved"
                           " passwords are cleared at the next start\n");
    if (options.demo && !existed) {
      const DemoSite site = FillDemoSite(db.Get(), clock);
      demo.operators = site.operators;
      for (const auto& gap : site.gaps)
        std::fprintf(stderr, "hv-appserver: the schema has no %s; the demo leaves it out\n", gap.c_str());
    }
  }
  sessions = std::make_unique<SessionStore>(sessionsPath, options.sessionTimeoutSeconds);
  if (options.demo && !existed)
    demo.token = sessions->IssueToken(kDemoTokenOperator);
}

void AppServer::Impl::Routes()
{
  httplib::Server& s = *http;

  s.Get("/api/servicestatus", [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] {
      Json answer;
      answer["version.date"] = kServerVersionDate;
      answer["version.hash"] = kServerVersionHash;
      res.set_content(answer.dump(), kJsonContentType);
    });
  });

  const auto login = [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] { Login(req, res); });
  };
  s.Post("/api/setting/initialize", login);
  s.Post("/api/client/setting/initialize", login);

  s.Get(R"(/api/setting/initialize/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] {
      OwnSession(req);
      res.set_content("{}", kJsonContentType);
    });
  });

  s.Delete(R"(/api/setting/initialize/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] {
      const Session session = OwnSession(req);
      sessions->End(session.logId);
      if (!session.tokenMode) {
        std::string cookie = std::string(kCookieName) + "=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict";
        if (!options.plainHttp)
          cookie += "; Secure";
        res.set_header("Set-Cookie", cookie);
      }
      res.set_content("{}", kJsonContentType);
    });
  });

  s.Get("/api/sysdate", [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] {
      RequireSession(req, 0);
      Json answer;
      answer["sysdate"] = clock.NowText();
      // A test's delay holds the answer back after the clock was read, as a
      // slow way back would: the time then stands early in the round trip.
      if (faults)
        if (const auto fault = faults->Take("sysdate", "*"); fault && fault->action == "delay")
          std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
      res.set_content(answer.dump(), kJsonContentType);
    });
  });

  // A test steps the server's clock while it runs, as a site's time service
  // would: only with --clock-steps, and only from this machine.
  if (options.clockSteps) {
    s.Post("/api/test/clock", [this](const httplib::Request& req, httplib::Response& res) {
      Guard(req, res, [&] {
        if (!IsLoopbackAddress(req.remote_addr))
          throw RequestError(403, "clock", "the clock is stepped from this machine only");
        const Json body = ParseJsonBody(req.body, bodyLimits);
        // {"stepSeconds": N}, or {"stands": true|false}: the clock held at
        // its reading, or running again as if it had never stood.
        const auto stands = body.is_object() ? body.find("stands") : body.end();
        if (stands != body.end()) {
          if (!stands->is_boolean() || body.size() != 1)
            throw RequestError(400, "stands", "stands must be true or false, and alone");
          clock.Stand(stands->get<bool>());
        } else {
          const auto step = body.is_object() ? body.find("stepSeconds") : body.end();
          if (!body.is_object() || step == body.end() || !step->is_number_integer())
            throw RequestError(400, "stepSeconds", "stepSeconds must be a whole number of seconds");
          const long long seconds = step->get<long long>();
          if (seconds < -kMaxClockStepSeconds || seconds > kMaxClockStepSeconds)
            throw RequestError(400, "stepSeconds", "a step is at most 7 days either way");
          clock.Step(seconds);
        }
        Json answer;
        answer["sysdate"] = clock.NowText();
        answer["steppedSeconds"] = clock.Stepped();
        res.set_content(answer.dump(), kJsonContentType);
      });
    });
  }

  for (const char* prefix : {"/api", "/api/client"}) {
    s.Post(std::string(prefix) + "/sql/sqltool/open", [this](const httplib::Request& req, httplib::Response& res) {
      Guard(req, res, [&] { ReadOnlySql(req, res, false); });
    });
    s.Post(std::string(prefix) + "/sql/sqltool/open/multi",
           [this](const httplib::Request& req, httplib::Response& res) {
             Guard(req, res, [&] { ReadOnlySql(req, res, true); });
           });
  }

  s.Get(R"(/api/function/sequence/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] {
      const Session session = RequireSession(req, 0);
      const std::string key = req.matches[1];
      const auto& keys = SequenceKeys();
      if (std::find(keys.begin(), keys.end(), key) == keys.end())
        throw RequestError(400, "key", "not a sequence key of the suite");
      const long long count = ParseId(req.matches[2]);
      const long long maxBlock = std::min(kMaxBlock, options.maxSequenceBlock);
      if (count < 1 || count > maxBlock)
        throw RequestError(400, "count", "the count must be between 1 and " + std::to_string(maxBlock));
      if (!sequenceQuota->Take(session.logId, count))
        throw RequestError(429, "count", "this session has drawn too many numbers in the last minute");
      Connection db(options.dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
      const NumberBlock block = ReserveBlock(db.Get(), key, count);
      Json answer;
      answer["from"] = block.from;
      answer["to"] = block.to;
      res.set_content(answer.dump(), kJsonContentType);
    });
  });

  s.Get(R"(/api/master/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] {
      RequireSession(req, 0);
      Connection db(options.dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
      res.set_content(DumpJson(BuildMasterAnswer(db.Get(), req.matches[1])), kJsonContentType);
    });
  });

  // The order lock, read and save.
  if (options.faults && !faults)
    faults = std::make_unique<FaultSwitch>();
  auto orders = std::make_shared<OrderRoutesContext>();
  orders->dbPath = options.dbPath;
  orders->clock = &clock;
  orders->sessions = sessions.get();
  orders->faults = faults.get();
  orders->progress = progress.get();
  orders->port = [this] { return port; };
  orders->bodyLimits = bodyLimits;
  orders->guard = [this](const httplib::Request& req, httplib::Response& res, const std::function<void()>& body) {
    Guard(req, res, body);
  };
  orders->requireSession = [this](const httplib::Request& req, long long logId) { return RequireSession(req, logId); };
  RegisterOrderRoutes(s, orders);
  // The save progress of an order as an event stream.
  s.Get(R"(/api/processeditor/progress/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    Guard(req, res, [&] {
      const Session session = RequireSession(req, 0);
      if (!HoldsLockOf(session.logId, req.matches[1]))
        throw RequestError(403, "lock", "only the session that holds the order's lock may follow its save");
      // The stage writes the stream and no worker waits for it; beyond the
      // bounds the client is told at once when to come again.
      std::shared_ptr<stage::StreamFeed> feed;
      switch (progress->Open(req.matches[1], session.logId, session.tantoCd, feed)) {
        case ProgressHub::Opened::Yes:
          res.set_header("Cache-Control", "no-cache");
          GuardedServer::AnswerByStream(res, "text/event-stream", std::move(feed));
          return;
        case ProgressHub::Opened::SessionFull:
          res.set_header("Retry-After", "2");
          throw RequestError(429, "stream", "this session follows as many progress streams as it may");
        case ProgressHub::Opened::OperatorFull:
          res.set_header("Retry-After", "2");
          throw RequestError(429, "stream", "this operator follows as many progress streams as it may");
        case ProgressHub::Opened::ServerFull:
          res.set_header("Retry-After", "2");
          throw RequestError(503, "stream", "too many open progress streams");
      }
    });
  });

  // Calendar and time-pattern saves: the caller's own session and log id.
  for (const char* prefix : {"/api", "/api/client"}) {
    for (const bool calendar : {true, false}) {
      s.Post(std::string(prefix) + (calendar ? "/calendar" : "/timetbl"),
             [this, calendar](const httplib::Request& req, httplib::Response& res) {
        Guard(req, res, [&] {
          const long long logId = ParseId(req.get_header_value("exelogid"));
          const Session session = RequireSession(req, logId);
          if (session.logId != logId)
            throw RequestError(403, "exelogid", "not the log id of this session");
          const Json body = ParseJsonBody(req.body, bodyLimits);
          Connection db(options.dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
          if (calendar)
            SaveCalendar(db.Get(), body, session.tantoCd, clock);
          else
            SaveTimeTable(db.Get(), body, session.tantoCd, clock);
          res.set_content("{}", kJsonContentType);
        });
      });
    }
  }

  s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Answers the server makes up itself (no route, unreadable request) get the JSON error body too.
  s.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) -> httplib::Server::HandlerResponse {
    if (!res.body.empty())
      return httplib::Server::HandlerResponse::Unhandled;
    const std::string message = res.status == 404 ? "no such resource" : "the request cannot be served";
    res.set_content(ErrorBody(res.status == 404 ? "path" : "request", message, req.method == "DELETE"),
                    kJsonContentType);
    return httplib::Server::HandlerResponse::Handled;
  }));

  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.headers.clear();
    res.set_content(ErrorPage(500, req.method, req.path), kHtmlContentType);
  });

  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    log->Write(req, res);
    // The answer is sent: what it was built from (an order's read, the rows
    // of a statement) is gone, and a large one leaves many freed blocks in
    // the heaps. A large body's turn trims after its handler already.
    // (A large answer's body went to the stage: its length is in the head.)
    const size_t answered =
        std::max<size_t>(res.body.size(), std::strtoull(res.get_header_value("Content-Length").c_str(), nullptr, 10));
    if (answered > options.largeBodyBytes && req.body.size() <= options.largeBodyBytes)
      TrimFreedMemory();
  });
}

AppServer::AppServer(AppServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

AppServer::~AppServer() { Stop(); }

void AppServer::Start()
{
  Impl& d = *impl_;
  if (d.running)
    return;
  if (d.options.dbPath.empty())
    throw std::runtime_error("no database file given");
  if (!d.options.plainHttp && (d.options.certFile.empty() || d.options.keyFile.empty()))
    throw std::runtime_error("HTTPS needs a certificate and a key (--cert, --key)");

  d.log = std::make_unique<RequestLog>(d.options.logFile);
  ProgressHub::Options progressOptions;
  progressOptions.idleLimitMs = d.options.progressIdleLimitMs;
  progressOptions.publishDelayMs = d.options.progressDelayMs;
  // Streams hold no worker: the bounds are for memory and descriptors.
  progressOptions.maxTotal = d.options.progressStreams;
  progressOptions.maxPerOperator = d.options.progressStreamsPerOperator;
  d.progress = std::make_unique<ProgressHub>(progressOptions);
  d.OpenDatabase();
  d.loginDb = std::make_unique<HandlePool>(d.options.dbPath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kLoginHandles,
                                           std::chrono::seconds(5));

  RequestLimits limits;
  limits.maxHeaderLines = d.options.maxHeaderLines;
  limits.maxHeaderBytes = d.options.maxHeaderBytes;
  limits.maxBodyBytes = d.options.maxBodyBytes;
  limits.requestSeconds = d.options.requestSeconds;
  limits.headSeconds = std::min(d.options.headSeconds, d.options.requestSeconds);
  limits.maxAnonymousBodyBytes = d.options.maxAnonymousBodyBytes;
  limits.hasSession = [&d](const std::vector<std::pair<std::string, std::string>>& credentials) {
    httplib::Request probe;
    for (const auto& [name, value] : credentials)
      probe.headers.emplace(name, value);
    try {
      d.RequireSession(probe, 0);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  d.bodyLimits.maxValues = static_cast<size_t>(d.options.maxBodyValues);
  d.bodyLimits.maxMembers = d.options.maxBodyMembers;
  d.bodyGate = std::make_unique<LargeBodyGate>(d.options.largeBodyBytes, d.options.largeBodiesAtOnce,
                                               std::chrono::milliseconds(d.options.largeBodyWaitMs),
                                               d.options.largeBodyWaiters,
                                               std::chrono::milliseconds(d.options.largeBodyWaitMaxMs));
  d.http = std::make_unique<GuardedServer>(limits, d.options.plainHttp ? std::string() : d.options.certFile,
                                           d.options.plainHttp ? std::string() : d.options.keyFile,
                                           std::max(2, d.options.httpWorkers), d.options.connectionsPerPeer,
                                           d.options.connectionSeconds);
  if (!d.http->is_valid())
    throw std::runtime_error("the certificate or key cannot be used");
  d.http->SetPerNetwork(d.options.connectionsPerNetwork);
  {
    stage::AnswerRules rules;
    rules.budget = std::max(d.options.answerBudgetBytes, rules.reserve + rules.perPeer);
    d.http->SetAnswerRules(rules);
  }
  // The routes whose answers may be large (statements, order reads, master
  // tables): refused by the stage to an address whose slow readers hold
  // its share of answer bytes. Logins, logouts, locks, saves and the rest
  // answer little and go on.
  d.http->SetLargeAnswers([](const std::string& method, const std::string& path) {
    const auto starts = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
    if (method == "POST")
      return starts("/api/sql/sqltool/open") || starts("/api/client/sql/sqltool/open");
    return method == "GET" && (starts("/api/processeditor/v2/") || starts("/api/master/"));
  });
  // A large body with no turn and no waiting place left is refused on its head.
  d.http->SetLargeBodies([gate = d.bodyGate.get()](unsigned long long bytes) { return gate->MayCome(bytes); },
                         [gate = d.bodyGate.get()] { return gate->RetrySeconds(); });
  d.bodyLimits.stop = &d.http->Stopping();
  // A large save's body goes to a file beside the database as it arrives
  // and is read from there where it lies (order_save.h): the server holds
  // neither the body nor a document of it.
  {
    std::string folder = std::filesystem::path(d.options.dbPath).parent_path().string();
    if (folder.empty())
      folder = ".";
    d.http->SetSpooledBodies(folder, [large = d.options.largeBodyBytes](const std::string& method, const std::string& path,
                                                                       unsigned long long declared) {
      return method == "POST" && path == "/api/processeditor" && declared > large;
    });
  }
  d.statements = std::make_unique<StatementPool>(d.options.sqlWorkers, d.options.sqlQueue,
                                                 d.options.sqlPerSession);
  LoginGuardOptions guard;
  guard.accountPerHour = d.options.loginAccountPerHour;
  guard.accountPerMinute = d.options.loginAccountPerMinute;
  guard.addressFreeFailures = d.options.loginAddressFreeFailures;
  guard.addressAtOnce = d.options.loginAddressAtOnce;
  guard.prefixFreeFailures = d.options.loginPrefixFreeFailures;
  guard.prefixAtOnce = d.options.loginPrefixAtOnce;
  guard.allAtOnce = d.options.loginAtOnce;
  guard.cleanTurns = d.options.loginCleanTurns;
  d.loginGuard = std::make_unique<LoginGuard>(guard);
  d.guessChecks = std::make_unique<LowPriorityRunner>(guard.allAtOnce, kGuessNice);
  d.newNetworkChecks = std::make_unique<LowPriorityRunner>(guard.allAtOnce, kNewNetworkNice);
  // The operators known at their addresses before a restart stay known.
  const auto steadyNow = LoginGuard::Clock::now();
  for (const auto& known : d.sessions->KnownLogins(guard.knownGoodFor, guard.knownPerOperator))
    d.loginGuard->Remember(known.peer, known.tantoCd, steadyNow - std::chrono::seconds(known.ageSeconds), steadyNow);
  d.sequenceQuota = std::make_unique<SequenceQuota>(d.options.maxSequencePerMinute);
  d.http->set_keep_alive_timeout(2);
  // A client importing a file sends thousands of requests in a row; a new TLS
  // handshake every few of them (the library's default is 5) costs more than
  // the requests themselves, and on a real network two round trips more.
  d.http->set_keep_alive_max_count(static_cast<size_t>(std::max(1, d.options.keepAliveRequests)));
  d.http->set_payload_max_length(d.options.maxBodyBytes);
  d.Routes();

  // The port is bound without SO_REUSEPORT: a second server on a taken port
  // refuses to start. The backlog is the system's largest, so that an
  // address reconnecting in a loop does not overflow it and have other
  // clients' connections dropped.
  errno = 0;
  d.port = d.http->Listen(d.options.host, d.options.port);
  if (d.port <= 0) {
    const std::string where = d.options.port == 0 ? "a free port of " + d.options.host
                                                  : "port " + std::to_string(d.options.port) + " of " + d.options.host;
    if (errno == EADDRINUSE)
      throw std::runtime_error("the " + where + " is in use (another server listens there); not started");
    throw std::runtime_error("cannot listen on the " + where);
  }
  // Every worker counts as free from here on: the first clients are served.
  d.http->Start();
  d.running = true;
}

void AppServer::Stop()
{
  Impl& d = *impl_;
  if (!d.running)
    return;
  // Statements and connections see the stop within a fraction of a second;
  // password checks are answered at once, and end on the stop flag.
  d.http->BeginStop();
  d.guessChecks->Stop();
  d.newNetworkChecks->Stop();
  d.statements->CancelAll();
  d.progress->Shutdown();  // open event streams end at once
  d.http->Stop();
  d.statements.reset();
  // The last handle closed checkpoints the WAL into the database file (a
  // read-only one cannot).
  d.loginDb.reset();
  CloseIdleConnections();
  d.running = false;
}

int AppServer::Port() const { return impl_->port; }

std::string AppServer::BaseUrl() const
{
  const std::string host = impl_->options.host.find(':') != std::string::npos ? "[" + impl_->options.host + "]"
                                                                               : impl_->options.host;
  return std::string(impl_->options.plainHttp ? "http://" : "https://") + host + ":" + std::to_string(impl_->port);
}

const DemoLogin& AppServer::Demo() const { return impl_->demo; }

SessionStore& AppServer::Sessions() { return *impl_->sessions; }

ProgressHub& AppServer::Progress() { return *impl_->progress; }

}  // namespace appserver
