// hv-appserver: the stand-in application server of the suite.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <pthread.h>

#include "server.h"

namespace {

void Usage()
{
  std::fprintf(stderr,
               "usage: hv-appserver --db FILE [--demo] [--listen HOST:PORT] --cert FILE --key FILE\n"
               "                    [--plain-http] [--log FILE] [--fixed-now \"YYYY-MM-DD HH:NN:SS\"] [--faults]\n");
}

bool ParseListen(const std::string& text, std::string& host, int& port)
{
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
    return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(digits);
  return port <= 65535;
}

}  // namespace

int main(int argc, char** argv)
{
  appserver::AppServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc)
        return false;
      out = argv[++i];
      return true;
    };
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
    else if (arg == "--faults")
      options.faults = true;
    else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "hv-appserver: bad argument %s\n", arg.c_str());
      Usage();
      return 2;
    }
  }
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
  std::signal(SIGPIPE, SIG_IGN);

  try {
    appserver::AppServer server(options);
    server.Start();
    for (const auto& op : server.Demo().operators)
      std::printf("operator %s\n", op.c_str());
    if (!server.Demo().token.empty())
      std::printf("token %s\n", server.Demo().token.c_str());
    std::printf("listening %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv-appserver: %s\n", e.what());
    return 1;
  }
}
