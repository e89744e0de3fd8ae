/*
 * Runs the benchmark server binary as a child process with its own site database: Start picks the
 * binary and makes a fresh folder, then Spawn launches it with its standard output on a pipe and
 * reads lines until it announces its address, taking the token and port on the way. Restart and
 * Stop both go through End, which signals and reaps the child and closes the pipe; Stop also
 * removes the folder, and the destructor calls Stop. Options in extraArgs, descriptorLimit and
 * ownSession must be set before Start, since Spawn reads them on every launch.
 */
#include "server_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool ServerProcess::Start(const std::string& name)
{
  // An empty variable counts as unset.
  const char* chosen = std::getenv("QTX_BENCH_SERVER");
  binary_ = chosen && *chosen ? chosen : HV_APPSERVER_BIN;
  // The process id in the name keeps concurrent benches apart; remove_all clears a folder left by
  // an earlier process with the same id.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qtx-bench-" + name + "-" + std::to_string(::getpid()));
  dir_ = dir.string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  dbPath = (dir / "site.db").string();
  if (!Spawn())
    return false;
  // Spawn succeeds on the address alone, so the token is checked here.
  if (token.empty()) {
    std::fprintf(stderr, "bench: the server did not start\n");
    return false;
  }
  std::printf("server %s\n", binary_.c_str());
  return true;
}

bool ServerProcess::Restart()
{
  End();
  return Spawn();
}

// Starts the binary on dbPath (a demo site when it is new) and waits for its
// address.
bool ServerProcess::Spawn()
{
  int out[2];
  if (::pipe(out) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes its standard output into the pipe and closes the read end; the parent closes
  // the write end after the spawn, so its reads end when the child exits.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {binary_, "--db", dbPath, "--demo", "--listen", "127.0.0.1:0",
                                   "--cert", QTX_TEST_CERT_DIR "/server.pem", "--key",
                                   QTX_TEST_CERT_DIR "/server.key", "--fixed-now", "2025-03-05 09:00:00"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // prlimit goes first, so argv[0] becomes its absolute path, which posix_spawn needs since it
  // does not search PATH.
  if (descriptorLimit > 0)
    args.insert(args.begin(), {"/usr/bin/prlimit", "--nofile=" + std::to_string(descriptorLimit) + ":" +
                                                       std::to_string(descriptorLimit), "--"});
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // prlimit runs the server in its own process (it sets the limit and
  // becomes the server).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownSession)
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const bool spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
  if (!spawned) {
    std::fprintf(stderr, "bench: cannot start %s\n", binary_.c_str());
    pid = 0;
    return false;
  }
  std::string url, pending;
  char buf[512];
  // Complete lines are taken from pending and any partial line is kept for the next read; a token
  // line later in the same read is still seen.
  while (url.empty()) {
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0)
      break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      if (line.rfind("token ", 0) == 0)
        token = line.substr(6);
      else if (line.rfind("listening ", 0) == 0)
        url = line.substr(10);
    }
  }
  if (url.empty()) {
    std::fprintf(stderr, "bench: the server did not start\n");
    return false;
  }
  // The port is what follows the last colon: an address ending in ":43210" gives 43210.
  port = std::stoi(url.substr(url.rfind(':') + 1));
  return true;
}

void ServerProcess::Stop()
{
  End();
  if (!dir_.empty())
    std::filesystem::remove_all(dir_);
}

void ServerProcess::End()
{
  // Zeroing pid and out_ makes End harmless when called again from Stop, Restart or the
  // destructor.
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }
  if (out_ >= 0) {
    ::close(out_);
    out_ = -1;
  }
}

double ServerProcess::CpuSeconds() const
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces, so fields are counted from after the last
  // ')'; fields 14 and 15 are user and system ticks, so 250 ticks at 100 per second give 2.5 s.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15)
      ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
