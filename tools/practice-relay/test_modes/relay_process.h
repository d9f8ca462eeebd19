// Starting the practice relay as a child process, for the client's integration tests and
// benchmarks: it listens on a free loopback port with a fresh authority, and stops when the
// handle is dropped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/expected.h"

extern char** environ;

namespace vantrel::relay {

// The relay executable: $VANTREL_RELAY when set, else "practice-relay" in the build folder,
// which holds the test and benchmark programs one folder down.
inline std::string RelayBinary() {
  if (const char* env = std::getenv("VANTREL_RELAY"); env && *env) return env;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "practice-relay").string();
}

class RelayProcess {
 public:
  // Starts the relay with `args` (--listen defaults to 127.0.0.1:0 unless given) and waits up
  // to 20 s for its "listening on" line. Tests and benchmarks that push the transport send far
  // faster than a player, so the limit on control messages is off unless `args` set
  // --message-rate. Unless `args` name a --db or a --data folder, it keeps nothing (an
  // in-memory database); what it keeps goes to `workDir`/data unless they name a --data
  // folder; unless they set --password-cost its password hashes are the cheap ones. Its authority goes to `workDir`/ca.pem and its log to `workDir`/relay.log;
  // `workDir` is created.
  static Expected<std::unique_ptr<RelayProcess>> Start(const std::string& workDir, std::vector<std::string> args = {}) {
    std::filesystem::create_directories(workDir);
    auto p = std::make_unique<RelayProcess>();
    p->caFile_ = workDir + "/ca.pem";
    p->logFile_ = workDir + "/relay.log";
    std::remove(p->caFile_.c_str());
    bool hasListen = false, hasRate = false, hasDb = false, hasData = false, hasCost = false;
    for (const std::string& a : args) {
      hasListen = hasListen || a.rfind("--listen", 0) == 0;
      hasRate = hasRate || a.rfind("--message-rate", 0) == 0;
      hasDb = hasDb || a.rfind("--db", 0) == 0;
      hasData = hasData || a.rfind("--data", 0) == 0;
      hasCost = hasCost || a.rfind("--password-cost", 0) == 0;
    }
    // setpriv gives the relay a parent-death signal and then runs it in its own place (same
    // id), so the relay also ends when this process is killed outright, as a test runner does
    // at a time-out. The signal follows the calling thread: call Start from a thread that
    // outlives the relay (the test's or benchmark's main thread).
    std::vector<std::string> argv{"setpriv", "--pdeathsig", "TERM", "--", RelayBinary(), "--ca-out", p->caFile_};
    if (!hasListen) argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
    if (!hasRate) argv.insert(argv.end(), {"--message-rate", "off"});
    if (!hasDb && !hasData) argv.insert(argv.end(), {"--db", ":memory:"});
    if (!hasData) argv.insert(argv.end(), {"--data", workDir + "/data"});  // never the user's own
    if (!hasCost) argv.insert(argv.end(), {"--password-cost", "fast"});
    argv.insert(argv.end(), args.begin(), args.end());

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return Error{"pipe failed"};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, p->logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const int rv = posix_spawnp(&p->pid_, argv[0].c_str(), &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rv != 0) {
      ::close(out[0]);
      p->pid_ = -1;
      return Error{"cannot start " + argv[0] + ": " + std::strerror(rv)};
    }
    p->out_ = out[0];

    // Read stdout until the line that says where it listens.
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd pfd{p->out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
        return Error{"relay did not start in time; its log: " + p->Log()};
      }
      char buf[256];
      const ssize_t n = ::read(p->out_, buf, sizeof buf);
      if (n <= 0) return Error{"relay exited at start-up; its log: " + p->Log()};
      seen.append(buf, static_cast<size_t>(n));
    }
    const std::string prefix = "listening on ";
    const std::string line = seen.substr(0, seen.find('\n'));
    if (line.rfind(prefix, 0) != 0) return Error{"relay said " + line};
    p->address_ = line.substr(prefix.size());
    p->port_ = std::stoi(p->address_.substr(p->address_.rfind(':') + 1));
    return p;
  }

  RelayProcess() = default;
  ~RelayProcess() { Stop(); }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  // Stops the relay (SIGTERM, SIGKILL after 5 s) and returns its exit status, or -1.
  int Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      pid_ = -1;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (out_ >= 0) {
      ::close(out_);
      out_ = -1;
    }
    return exitStatus_;
  }

  // Kills the relay outright (SIGKILL), as a crash or a power cut of the process would, and
  // reaps it.
  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    Stop();
  }

  const std::string& Address() const { return address_; }  // "127.0.0.1:PORT"
  int Port() const { return port_; }
  const std::string& CaFile() const { return caFile_; }
  int Pid() const { return pid_; }

  // Everything the relay has logged so far.
  std::string Log() const {
    std::ifstream in(logFile_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int exitStatus_ = -1;
  int port_ = 0;
  std::string address_, caFile_, logFile_;
};

}  // namespace vantrel::relay
