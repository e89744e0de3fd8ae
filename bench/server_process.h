#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// hv-appserver as a process of its own for the benchmarks that measure it
// from outside: on a fresh demo site in a folder of its own, listening on
// loopback over HTTPS with the test certificates, its clock fixed. The binary
// is the one named by QTX_BENCH_SERVER (an older build, for a figure side by
// side) or the one built beside the benchmarks.
class ServerProcess {
 public:
  // Starts the server in <temp>/qtx-bench-<name>-<pid> and waits for its
  // token and address; false, with a line on stderr, when it did not start.
  // Prints the binary it runs.
  bool Start(const std::string& name);
  // Ends the server (SIGTERM, then waits for it) and starts it again on the
  // same site; false, with a line on stderr, when it did not start.
  bool Restart();
  // Ends the server (SIGTERM, then waits for it) and removes its folder.
  void Stop();
  ~ServerProcess() { Stop(); }

  // CPU seconds the server has used (user and system).
  double CpuSeconds() const;

  // More options for the server, set before Start().
  std::vector<std::string> extraArgs;
  // The server's descriptor limit (soft and hard, so that it cannot raise
  // it), set before Start(); 0 leaves the bench's own.
  int descriptorLimit = 0;
  // Runs the server in a session of its own, set before Start(): with the
  // scheduler's groups per session it then has its own share of the CPU, as
  // a server on a machine of its own, not a part of the bench's (whose
  // attacking threads stand for clients on other machines).
  bool ownSession = false;

  pid_t pid = 0;
  int port = 0;
  std::string token;  // the demo token
  std::string dbPath;

 private:
  bool Spawn();
  void End();

  std::string binary_;
  std::string dir_;
  int out_ = -1;  // the server's standard output, held open while it runs
};
