// The netem tool as a script drives it: it says where it listens, answers each command on its
// standard input with one line, forwards datagrams, and stops on "quit" or SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/udp.h"

extern char** environ;

namespace vantrel::net {
namespace {

using namespace std::chrono_literals;

// The tool next to the test programs' folder in the build.
std::string netemBinary() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "netem").string();
}

class Tool {
 public:
  explicit Tool(std::vector<std::string> args) {
    args.insert(args.begin(), netemBinary());
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Tool() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }

  bool started() const { return pid_ > 0; }

  // The next line it prints, waiting up to `timeout`; empty at its end or past the time.
  std::string Line(std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (size_t nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd pfd{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[256];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    return Line();
  }
  // Waits up to `timeout` for the tool to exit; its exit status, or -1.
  int Wait(std::chrono::milliseconds timeout = 5s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

TEST(NetemTool, AnswersItsCommandsForwardsAndStops) {
  Fd server = std::move(MakeUdpSocket(AF_INET).value());
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ::getsockname(server.get(), reinterpret_cast<sockaddr*>(&sa), &len);

  Tool t({"--upstream", "127.0.0.1:" + std::to_string(ntohs(sa.sin_port)), "--delay", "5", "--seed", "3"});
  ASSERT_TRUE(t.started());
  const std::string listening = t.Line();
  ASSERT_EQ(listening.rfind("listening on 127.0.0.1:", 0), 0u) << listening;
  const int port = std::stoi(listening.substr(listening.rfind(':') + 1));

  EXPECT_EQ(t.Ask("loss down 50"), "ok");
  EXPECT_EQ(t.Ask("delay up 10 2"), "ok");
  EXPECT_EQ(t.Ask("loss 200").rfind("error: usage: loss", 0), 0u);
  EXPECT_EQ(t.Ask("jump").rfind("error: unknown command", 0), 0u);

  Fd client = std::move(MakeUdpSocket(AF_INET).value());
  sockaddr_in to = sa;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::sendto(client.get(), "hi", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 2);
  pollfd pfd{server.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
  char buf[16];
  EXPECT_EQ(::recv(server.get(), buf, sizeof buf, 0), 2);
  EXPECT_EQ(t.Ask("stats").rfind("up 1 forwarded 0 dropped", 0), 0u);

  EXPECT_EQ(t.Ask("quit"), "");
  EXPECT_EQ(t.Wait(), 0);
}

TEST(NetemTool, StopsOnSigtermAndRefusesBadOptions) {
  Tool t({"--upstream", "127.0.0.1:9"});
  ASSERT_TRUE(t.started());
  ASSERT_EQ(t.Line().rfind("listening on ", 0), 0u);
  t.Signal(SIGTERM);
  EXPECT_EQ(t.Wait(), 0);

  for (std::vector<std::string> bad : {std::vector<std::string>{}, {"--upstream", "127.0.0.1:9", "--loss", "x"},
                                       {"--upstream", "nowhere"}}) {
    Tool b(bad);
    ASSERT_TRUE(b.started());
    EXPECT_NE(b.Wait(), 0);
  }
}

}  // namespace
}  // namespace vantrel::net
