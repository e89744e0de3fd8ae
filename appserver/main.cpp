// hv-appserver: the stand-in application server of the suite.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include "server.h"

namespace {

// Prints to stderr for both outcomes: --help then ends with 0, and a bad or missing argument ends
// with 2.
void Usage()
{
  std::fprintf(stderr,
               "usage: hv-appserver --db FILE [--demo] [--listen HOST:PORT] --cert FILE --key FILE\n"
               "                    [--plain-http] [--log FILE] [--fixed-now | --clock-from \"YYYY-MM-DD HH:NN:SS\"] [--faults]\n"
               "                    [--clock-steps]\n"
               "                    [--progress-idle-ms MS] [--progress-delay-ms MS]\n"
               "limits (defaults in brackets):\n"
               "  --statement-timeout-ms N   a client statement is stopped after N ms [30000]\n"
               "  --max-answer-rows N        rows of one SQL answer [100000]\n"
               "  --max-answer-bytes N       bytes of one SQL answer [67108864]\n"
               "  --sql-workers N            statements running at once [4]\n"
               "  --sql-queue N              statements waiting beyond those [16]\n"
               "  --sql-per-session N        statements of one session at once [2]\n"
               "  --http-workers N           requests served at once [64]\n"
               "  --keep-alive-requests N    requests one connection may carry [10000]\n"
               "  --request-timeout S        a request must arrive whole within S seconds [10]\n"
               "  --head-timeout S           a request's head or a TLS handshake within S seconds [5]\n"
               "  --connections-per-peer N   connections of one peer address open at once [48]\n"
               "  --connections-per-network N  connections of one network (a /24, a /64) open at once [96]\n"
               "  --answer-budget-bytes N    answer bytes slow readers may leave waiting, and the largest answer [1073741824]\n"
               "  --connection-timeout S     a connection is closed after S seconds, whatever it does [300]\n"
               "  --max-header-lines N       header lines of one request [100]\n"
               "  --max-header-bytes N       header bytes of one request [65536]\n"
               "  --max-body-bytes N         body bytes of one request, chunked or not [536870912]\n"
               "  --max-anonymous-body-bytes N  body bytes of a request without a session [65536]\n"
               "  --max-body-values N        JSON values of one request body [32000000]\n"
               "  --max-body-members N       members of one JSON object of a request body [10000]\n"
               "  --large-body-bytes N       a body over N bytes is large [1048576] ...\n"
               "  --large-bodies N           ... and only N of them are served at once [2]\n"
               "  --large-body-wait-ms N     the others take their turns in the order they came,\n"
               "                             each waiting N ms and 0.5 s more for each MiB of the\n"
               "                             large bodies ahead of it [20000] ...\n"
               "  --large-body-wait-max-ms N ... at most N ms, then 503 saying when to come again\n"
               "                             [180000] ...\n"
               "  --large-body-waiters N     ... at most N of them; one more gets 503 at once [8]\n"
               "  --progress-streams N       progress streams open at once (0: none) [1024]\n"
               "  --progress-streams-per-operator N  ... of one operator code over its sessions [64]\n"
               "  --login-account-per-hour N   failed logins of one operator code within an hour [100]\n"
               "  --login-account-per-minute N failed logins of one operator code within a minute [20]\n"
               "  --login-address-free N     failures of one address before its guesses must wait [10]\n"
               "  --login-address-at-once N  guesses of one address checked at once [4]\n"
               "  --login-network-free N     failures of one network (/24, /64) before its guesses must wait [20]\n"
               "  --login-network-at-once N  guesses of one network checked at once [4]\n"
               "  --login-at-once N          guesses of all addresses checked at once [8]\n"
               "  --login-clean-turns N      of those, kept for networks with no failure [2]\n"
               "  --max-sequence-block N     numbers of one sequence request [10000]\n"
               "  --max-sequence-per-minute N  numbers one session draws within a minute [100000]\n"
               "test only (off by default; never on a site's server):\n"
               "  --faults                   POST/DELETE /api/test/faults set the order endpoints' faults\n"
               "                             (and a delay of the server time's answer, op sysdate)\n"
               "  --clock-steps              POST /api/test/clock {\"stepSeconds\": N} from this machine steps\n"
               "                             the time the server answers with N seconds (N < 0: back);\n"
               "                             {\"stands\": true} holds it at its reading, false lets it run on\n");
}

// Splits at the last colon, so an IPv6 host keeps its own colons: "[::1]:8443" has its colon at
// index 5, giving host "[::1]", stripped to "::1", and port 8443.
bool ParseListen(const std::string& text, std::string& host, int& port)
{
  const auto colon = text.rfind(':');
  // Refuses text with no colon, with nothing before it (":8443"), or with nothing after it
  // ("host:").
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
    return false;
  host = text.substr(0, colon);
  // Brackets are stripped only when something lies between them, so a host of "[]" stays as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string digits = text.substr(colon + 1);
  // At most five digits keeps std::stoi within int; "70000" passes here and is refused by the
  // 65535 bound below.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(digits);
  return port <= 65535;
}

// A whole number of at least min; false for anything else.
template <class T>
bool ParseCount(const std::string& text, T& out, long long min)
{
  // An empty text or any non-digit is refused before std::stoll, so it cannot throw
  // invalid_argument. Fifteen digits stay far below the nineteen of the largest long long, so it
  // cannot throw out_of_range either, and a sign is refused as a non-digit.
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long long v = std::stoll(text);
  // Compared unsigned: the largest size_t is no long long (cast, it is -1,
  // and every value of a size_t flag was refused).
  if (v < min || static_cast<unsigned long long>(v) > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
    return false;
  // Here v lies between min and the largest T, so the cast keeps its value.
  out = static_cast<T>(v);
  return true;
}

using LimitSetter = std::function<bool(const std::string&)>;

// The flags of the server's limits, each with what it sets.
std::map<std::string, LimitSetter> Limits(appserver::AppServerOptions& o)
{
  // Each setter holds a reference to `o`, so the table must not outlive the options it fills; main
  // keeps both in the same scope. The last argument is the smallest value accepted:
  // "--http-workers 1" is refused because its minimum is 2. Only flags whose zero has a meaning
  // (the queue, waits, waiters, progress streams, free failures and clean turns) accept 0.
  return {
      {"--statement-timeout-ms", [&o](const std::string& t) { return ParseCount(t, o.statementTimeoutMs, 1); }},
      {"--max-answer-rows", [&o](const std::string& t) { return ParseCount(t, o.maxAnswerRows, 1); }},
      {"--max-answer-bytes", [&o](const std::string& t) { return ParseCount(t, o.maxAnswerBytes, 1024); }},
      {"--sql-workers", [&o](const std::string& t) { return ParseCount(t, o.sqlWorkers, 1); }},
      {"--sql-queue", [&o](const std::string& t) { return ParseCount(t, o.sqlQueue, 0); }},
      {"--sql-per-session", [&o](const std::string& t) { return ParseCount(t, o.sqlPerSession, 1); }},
      {"--http-workers", [&o](const std::string& t) { return ParseCount(t, o.httpWorkers, 2); }},
      {"--keep-alive-requests", [&o](const std::string& t) { return ParseCount(t, o.keepAliveRequests, 1); }},
      {"--request-timeout", [&o](const std::string& t) { return ParseCount(t, o.requestSeconds, 1); }},
      {"--head-timeout", [&o](const std::string& t) { return ParseCount(t, o.headSeconds, 1); }},
      {"--connections-per-peer", [&o](const std::string& t) { return ParseCount(t, o.connectionsPerPeer, 1); }},
      {"--connections-per-network", [&o](const std::string& t) { return ParseCount(t, o.connectionsPerNetwork, 1); }},
      {"--answer-budget-bytes", [&o](const std::string& t) { return ParseCount(t, o.answerBudgetBytes, 1024); }},
      {"--connection-timeout", [&o](const std::string& t) { return ParseCount(t, o.connectionSeconds, 1); }},
      {"--max-header-lines", [&o](const std::string& t) { return ParseCount(t, o.maxHeaderLines, 8); }},
      {"--max-header-bytes", [&o](const std::string& t) { return ParseCount(t, o.maxHeaderBytes, 1024); }},
      {"--max-body-bytes", [&o](const std::string& t) { return ParseCount(t, o.maxBodyBytes, 1024); }},
      {"--max-anonymous-body-bytes", [&o](const std::string& t) { return ParseCount(t, o.maxAnonymousBodyBytes, 1024); }},
      {"--max-body-values", [&o](const std::string& t) { return ParseCount(t, o.maxBodyValues, 1000); }},
      {"--max-body-members", [&o](const std::string& t) { return ParseCount(t, o.maxBodyMembers, 200); }},
      {"--large-body-bytes", [&o](const std::string& t) { return ParseCount(t, o.largeBodyBytes, 1024); }},
      {"--large-bodies", [&o](const std::string& t) { return ParseCount(t, o.largeBodiesAtOnce, 1); }},
      {"--large-body-wait-ms", [&o](const std::string& t) { return ParseCount(t, o.largeBodyWaitMs, 0); }},
      {"--large-body-wait-max-ms", [&o](const std::string& t) { return ParseCount(t, o.largeBodyWaitMaxMs, 0); }},
      {"--large-body-waiters", [&o](const std::string& t) { return ParseCount(t, o.largeBodyWaiters, 0); }},
      {"--progress-streams", [&o](const std::string& t) { return ParseCount(t, o.progressStreams, 0); }},
      {"--progress-streams-per-operator",
       [&o](const std::string& t) { return ParseCount(t, o.progressStreamsPerOperator, 1); }},
      {"--login-account-per-hour", [&o](const std::string& t) { return ParseCount(t, o.loginAccountPerHour, 1); }},
      {"--login-account-per-minute",
       [&o](const std::string& t) { return ParseCount(t, o.loginAccountPerMinute, 1); }},
      {"--login-address-free", [&o](const std::string& t) { return ParseCount(t, o.loginAddressFreeFailures, 0); }},
      {"--login-address-at-once", [&o](const std::string& t) { return ParseCount(t, o.loginAddressAtOnce, 1); }},
      {"--login-network-free", [&o](const std::string& t) { return ParseCount(t, o.loginPrefixFreeFailures, 0); }},
      {"--login-network-at-once", [&o](const std::string& t) { return ParseCount(t, o.loginPrefixAtOnce, 1); }},
      {"--login-at-once", [&o](const std::string& t) { return ParseCount(t, o.loginAtOnce, 1); }},
      {"--login-clean-turns", [&o](const std::string& t) { return ParseCount(t, o.loginCleanTurns, 0); }},
      {"--max-sequence-block", [&o](const std::string& t) { return ParseCount(t, o.maxSequenceBlock, 1); }},
      {"--max-sequence-per-minute", [&o](const std::string& t) { return ParseCount(t, o.maxSequencePerMinute, 1); }},
  };
}

// The allocator's defaults suit neither side of the server's load: small
// requests made it hand the top of its heaps back (and fault the pages in
// again) after nearly every request, while a large body left hundreds of MB
// held once its blocks had raised the adaptive thresholds. Fixed thresholds
// keep the few MB that requests reuse; a block of 128 KiB or more (a body,
// an answer, a large value of a statement's rows) is mapped on its own and
// goes back when it is freed (at 1 MiB, the values of answers being built
// for slow readers stayed in the heaps: a quarter of the peak), and the
// heaps are trimmed after large requests (see TrimFreedMemory). Fewer arenas
// keep less memory idle between loads.
void TuneAllocator()
{
  // At most eight heaps are kept, whatever the number of threads the server runs.
  mallopt(M_ARENA_MAX, 8);
  // Setting the threshold by hand fixes it: glibc stops raising it after large frees, so each
  // block of 128 KiB or more stays mapped on its own.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // The top of a heap goes back to the system only when more than 64 MiB lie free there.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // Each time a heap grows, it asks for 1 MiB more than the request needs, so small requests do
  // not grow it again and again.
  mallopt(M_TOP_PAD, 1024 * 1024);
}

// Every open connection holds a descriptor, idle ones too: the soft limit
// (often 1024) goes up to the hard one.
void RaiseDescriptorLimit()
{
  // If getrlimit fails, or the soft limit already equals the hard one, nothing changes.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    // Capped at 1 << 20 (1048576), so an unlimited hard limit still gives a finite soft one. A
    // failing setrlimit is not reported, and the server runs on with the old limit.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

// The order of steps: memory and descriptor settings, then the arguments, then the signal mask,
// then the server's start, its printed lines, the wait for a stop signal, and the stop.
int main(int argc, char** argv)
{
  // Called before the server exists, so the allocator's settings hold for every allocation and
  // thread that follows.
  TuneAllocator();
  RaiseDescriptorLimit();
  appserver::AppServerOptions options;
  // Built once, before the loop; its setters write straight into `options`.
  const auto limits = Limits(options);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the flag's value and moves `i` past it, so the loop does not read the value again as a
    // flag. Returns false when the flag is the last argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc)
        return false;
      out = argv[++i];
      return true;
    };
    // Filled only by --listen, and only as text for ParseListen to split into options.host and
    // options.port.
    std::string listen;
    bool ok = true;
    if (arg == "--db")
      ok = value(options.dbPath);
    else if (arg == "--demo")
      options.demo = true;
    else if (arg == "--listen")
      ok = value(listen) && ParseListen(listen, options.host, options.port);
    else if (arg == "--cert")
      ok = value(options.certFile);
    else if (arg == "--key")
      ok = value(options.keyFile);
    else if (arg == "--plain-http")
      options.plainHttp = true;
    else if (arg == "--log")
      ok = value(options.logFile);
    else if (arg == "--fixed-now")
      ok = value(options.fixedNow);
    else if (arg == "--clock-from") {
      // Takes the same text as --fixed-now and also sets clockRuns. When both flags are given, the
      // later text wins.
      ok = value(options.fixedNow);
      options.clockRuns = true;
    }
    else if (arg == "--faults")
      options.faults = true;
    else if (arg == "--clock-steps")
      options.clockSteps = true;
    else if (const auto limit = limits.find(arg); limit != limits.end()) {
      // Reached only by flags that none of the fixed names above matched; the setter returns false
      // for a value out of its range.
      std::string text;
      ok = value(text) && limit->second(text);
    }
    else if (arg == "--progress-idle-ms" || arg == "--progress-delay-ms") {
      std::string ms;
      // Fewer than nine digits keeps std::stoi within int: at most 99999999 ms.
      ok = value(ms) && !ms.empty() && ms.size() < 9 && ms.find_first_not_of("0123456789") == std::string::npos;
      if (ok)
        (arg == "--progress-idle-ms" ? options.progressIdleLimitMs : options.progressDelayMs) = std::stoi(ms);
    }
    else if (arg == "--help" || arg == "-h") {
      // Help ends at once, even when arguments after it have not been read.
      Usage();
      return 0;
    } else
      ok = false;
    // Only the flag is named, not its value, so "--sql-workers 0" shows as "bad argument
    // --sql-workers".
    if (!ok) {
      std::fprintf(stderr, "hv-appserver: bad argument %s\n", arg.c_str());
      Usage();
      return 2;
    }
  }
  // Only --db is required here; the server is given the rest as they are, set or left at their
  // defaults.
  if (options.dbPath.empty()) {
    Usage();
    return 2;
  }

  // Every thread the server starts inherits this mask, so the signals reach
  // only the sigwait below and the server can stop in order.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // With SIGPIPE ignored, a write to a peer that has closed fails with EPIPE instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // An exception thrown while the server is built, started or stopped is printed, and the process
  // ends with 1.
  try {
    appserver::AppServer server(options);
    server.Start();
    // Operators, the token and the listening URL go to stdout, one per line, each with a fixed
    // first word, so a process that starts the server can read them.
    for (const auto& op : server.Demo().operators)
      std::printf("operator %s\n", op.c_str());
    if (!server.Demo().token.empty())
      std::printf("token %s\n", server.Demo().token.c_str());
    std::printf("listening %s\n", server.BaseUrl().c_str());
    // Flushed because stdout to a pipe is fully buffered; without this, a reader would not see the
    // lines while the process waits for a signal.
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGTERM or SIGINT arrives; which one came is not used.
    sigwait(&signals, &received);
    // Statements, parses and connections see the stop within a second; a
    // save that holds its worker longer must not keep the process alive.
    std::thread([] {
      // The watchdog is detached. If Stop returns first, main's return ends the process, and the
      // sleeping thread with it.
      std::this_thread::sleep_for(std::chrono::seconds(4));
      std::fprintf(stderr, "hv-appserver: the stop took longer than 4 s; ending now\n");
      // std::_Exit runs no destructors and no atexit handlers, so a worker still inside Stop
      // cannot hold the process.
      std::_Exit(1);
    }).detach();
    // Runs once the watchdog is started, so a slow stop is cut short after 4 s.
    server.Stop();
    return 0;
  } catch (const std::exception& e) {
    // The message is printed on stderr, after the program's name.
    std::fprintf(stderr, "hv-appserver: %s\n", e.what());
    return 1;
  }
}
