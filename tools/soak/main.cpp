// soak: a long play session of the real client, for watching its memory. It starts the
// practice relay, a virtual X server and the client, logs the client in through its control
// server (127.0.0.1:9090), and plays run after run with two scripted players (party_bot.h):
// the bots clear the floors, and the client's player follows them, casts now and then, and
// readies at the expedition gate and the portals down with them. Every minute it prints the
// resident memory (VmRSS) of the client and of the relay, with the floors and runs so far.
//
//   soak [--minutes N] [--client PATH] [--out DIR] [--wrap "CMD ARGS"] [--world-speed S]
//
// --wrap runs the client under another program (heaptrack, valgrind); the memory is then read
// off the client's own process, found among the wrapper's descendants. Port 9090 is shared
// with the end-to-end tests: run under `flock /tmp/vantrel-9090.lock`, or, as root, in a network
// namespace of its own, where the port is its own and nobody waits for it:
//   unshare --net sh -c 'ip link set lo up && exec soak --minutes 30'
// The relay is $VANTREL_RELAY when set, else practice-relay in the build folder; the client is
// --client, else vantrel in the build folder. Every process it starts is tracked by its id, has
// a parent-death signal and is ended on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../practice-relay/test_modes/party_bot.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantrel::Expected;
using vantrel::relay::GridDistances;
using vantrel::relay::PartyBot;
using vantrel::relay::RelayProcess;
namespace proto = vantrel::proto;

std::atomic<bool> stopRequested{false};
void onSignal(int) { stopRequested = true; }

// A child process started through setpriv (so it ends with us even when we are killed), ended
// with SIGTERM (SIGKILL after 10 s) and reaped when dropped.
class Child {
 public:
  // argv[0] is looked up on PATH. stdout and stderr go to `logFile`; `extraFd`, when not -1,
  // becomes the child's descriptor 3.
  static std::unique_ptr<Child> Start(std::vector<std::string> argv, const std::vector<std::string>& env,
                                      const std::string& logFile, int extraFd = -1) {
    argv.insert(argv.begin(), {std::string("setpriv"), std::string("--pdeathsig"), std::string("TERM"), std::string("--")});
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    if (extraFd >= 0) posix_spawn_file_actions_adddup2(&fa, extraFd, 3);
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> cenv;
    for (std::string& e : envCopy) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    const int rv = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rv != 0) {
      std::fprintf(stderr, "soak: cannot start %s: %s\n", argv[4].c_str(), std::strerror(rv));
      return nullptr;
    }
    auto c = std::make_unique<Child>();
    c->pid_ = pid;
    return c;
  }
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
      return false;
    }
    return true;
  }
  int Status() const { return status_; }
  void Stop() {
    if (!Running()) return;
    ::kill(pid_, SIGTERM);
    const auto until = Clock::now() + 10s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    status_ = status;
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// VmRSS of a process in kB, or -1.
long rssKB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The process among `root` and its descendants whose command name is `comm`, or -1.
pid_t findDescendant(pid_t root, const std::string& comm) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string d = e.path().filename().string();
    if (d.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(e.path().string() + "/stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(d));
    name[pid] = stat.substr(open + 1, close - open - 1);
    parent[pid] = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
  }
  for (const auto& [pid, n] : name) {
    if (n != comm) continue;
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) return pid;
    }
  }
  return -1;
}

bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (stopRequested) return false;
    if (ok()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

struct Options {
  double minutes = 30;
  std::string client;
  std::string out = "/tmp/vantrel-soak";
  std::string wrap;
  std::string worldSpeed = "1";
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  o.client = (self.parent_path().parent_path() / "vantrel").string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--minutes" && (v = value())) {
      o.minutes = std::atof(v->c_str());
    } else if (a == "--client" && (v = value())) {
      o.client = *v;
    } else if (a == "--out" && (v = value())) {
      o.out = *v;
    } else if (a == "--wrap" && (v = value())) {
      o.wrap = *v;
    } else if (a == "--world-speed" && (v = value())) {
      o.worldSpeed = *v;
    } else {
      std::fprintf(stderr,
                   "usage: soak [--minutes N] [--client PATH] [--out DIR] [--wrap \"CMD ARGS\"] [--world-speed S]\n");
      return std::nullopt;
    }
  }
  if (!(o.minutes > 0)) {
    std::fprintf(stderr, "soak: --minutes must be a positive number\n");
    return std::nullopt;
  }
  return o;
}

std::vector<std::string> splitWords(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// The client's player, steered through the control server from what a bot sees of the place.
class Driver {
 public:
  Driver(httplib::Client& ctl, std::string name, std::string display)
      : ctl_(ctl), name_(std::move(name)), display_(std::move(display)) {}

  void Step(const PartyBot& eyes, bool runOver) {
    const std::optional<proto::StateMsg> st = eyes.State();
    if (!st) return;
    const proto::PlayerSnap* self = nullptr;
    const proto::PlayerSnap* lead = nullptr;
    for (const proto::PlayerSnap& p : st->Players) {
      if (p.Name == name_) {
        self = &p;
      } else if (!lead || (lead->Downed && !p.Downed)) {
        lead = &p;
      }
    }
    if (!self || self->Dead || self->Downed) return;  // elsewhere, or waiting for a revive
    const auto now = Clock::now();
    if (runOver && !dismissed_) {
      // The run summary holds the game screen until a key dismisses it.
      if (now - summaryAt_ > 2s && summaryAt_ != Clock::time_point{}) {
        press({"Return"});
        dismissed_ = true;
      } else if (summaryAt_ == Clock::time_point{}) {
        summaryAt_ = now;
      }
    }
    if (!runOver) {
      dismissed_ = false;
      summaryAt_ = {};
    }
    std::optional<std::pair<double, double>> goal;
    std::string gate;
    if (st->Dungeon == 0) {
      if (!runOver) gate = "gate_main";
    } else if (st->Phase == 1) {
      for (const proto::StructureSnap& s : st->Structures) {
        if (s.Prop == "portal") gate = s.ID;  // the way down
      }
    } else if (lead) {
      goal = {lead->X, lead->Y};
    }
    for (const proto::StructureSnap& s : st->Structures) {
      if (!gate.empty() && s.ID == gate) goal = {s.X, s.Y};
    }
    if (!goal) return;
    const double d = std::hypot(goal->first - self->X, goal->second - self->Y);
    if (!gate.empty() && d < 120 && now - lastInteract_ > 1s) {
      (void)ctl_.Get("/interact");
      lastInteract_ = now;
    }
    if (st->Dungeon != 0 && !st->Enemies.empty() && now - lastCast_ > 2500ms) {
      // Casts as a player does them, from the keyboard (load elements, cast a form, swing or
      // dodge), taking turns with casts of every element through the control server.
      static const char* casts[] = {"/cast?elems=1&form=0", "/cast?elems=2,3&form=1", "/cast?elems=4,4&form=2",
                                    "/cast?elems=5,6&form=3"};
      static const std::vector<std::vector<std::string>> keys = {
          {"q", "w", "a"}, {"e", "r", "s"}, {"space"}, {"w", "w", "d"}, {"r", "e", "q", "f"}, {"BackSpace", "space"}};
      if (casts_ % 2 == 0) {
        (void)ctl_.Get(casts[casts_ / 2 % 4]);
      } else {
        press(keys[casts_ / 2 % keys.size()]);
      }
      ++casts_;
      lastCast_ = now;
    }
    // Once a floor: the network panel shown or hidden (F3), or a screenshot (F12) on the first.
    // (The options screen is left alone: keys pressed while it is open would change settings.)
    if (st->Dungeon != dungeon_) {
      dungeon_ = st->Dungeon;
      if (dungeon_ != 0) press({dungeon_ == 1 ? "F12" : "F3"});
    }
    if (d < (gate.empty() ? 70 : 40)) return;
    double tx = goal->first, ty = goal->second;
    const proto::Welcome map = eyes.Map();
    if (!map.Walk.empty()) {
      const GridDistances to = GridDistances::To(map, goal->first, goal->second);
      (void)to.NextStep(self->X, self->Y, tx, ty);
    }
    const double dx = tx - self->X, dy = ty - self->Y;
    const int mx = dx > 8 ? 1 : dx < -8 ? -1 : 0, my = dy > 8 ? 1 : dy < -8 ? -1 : 0;
    if (mx == 0 && my == 0) return;
    char path[96];
    std::snprintf(path, sizeof path, "/move?dx=%d&dy=%d&ms=250", mx, my);
    (void)ctl_.Get(path);
  }

 private:
  // Presses keys in the game window, one after the other, each held for 50 ms.
  void press(const std::vector<std::string>& keys) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("DISPLAY=" + display_);
    std::vector<std::string> argv{"xdotool", "search", "--name", "^Vantrel", "windowfocus", "--sync", "key", "--delay", "50"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    auto x = Child::Start(argv, env, "/dev/null");
    if (!x) return;
    (void)waitFor([&] { return !x->Running(); }, 5000ms);
  }

  httplib::Client& ctl_;
  const std::string name_, display_;
  Clock::time_point lastInteract_{}, lastCast_{}, summaryAt_{};
  bool dismissed_ = false;
  unsigned casts_ = 0;
  int64_t dungeon_ = 0;
};

int run(const Options& o) {
  std::filesystem::create_directories(o.out);
  const std::string out = std::filesystem::absolute(o.out).string();

  // The relay: ordinary speed, without the tutorial, with foes a little weaker than usual so
  // that two bots that never dodge live through most runs.
  Expected<std::unique_ptr<RelayProcess>> relay =
      RelayProcess::Start(out + "/relay", {"--tutorial", "off", "--world-speed", o.worldSpeed, "--foe-health", "50"});
  if (!relay) {
    std::fprintf(stderr, "soak: %s\n", relay.error().message.c_str());
    return 1;
  }

  // A virtual X server that reports its display number once it accepts connections.
  int dfd[2];
  if (::pipe2(dfd, O_CLOEXEC) != 0) return 1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::unique_ptr<Child> xvfb =
      Child::Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, env, out + "/xvfb.log", dfd[1]);
  ::close(dfd[1]);
  std::string display;
  {
    pollfd pfd{dfd[0], POLLIN, 0};
    char buf[32] = {};
    if (xvfb && ::poll(&pfd, 1, 10000) > 0 && ::read(dfd[0], buf, sizeof buf - 1) > 0) display = ":" + std::to_string(std::atoi(buf));
    ::close(dfd[0]);
  }
  if (display.empty()) {
    std::fprintf(stderr, "soak: the virtual X server did not start; see %s/xvfb.log\n", out.c_str());
    return 1;
  }

  // Nothing else may hold the control port: the soak must drive its own client only. Tests
  // that do not take the lock may hold it for a while: wait up to ten minutes.
  if (!waitFor([] { return !httplib::Client("127.0.0.1", 9090).Get("/ping"); }, 600000ms)) {
    std::fprintf(stderr, "soak: another process holds the control port 127.0.0.1:9090\n");
    return 1;
  }

  const std::string name = "soakclient";
  std::vector<std::string> cenv;
  for (const std::string& e : env) {
    if (e.rfind("DISPLAY=", 0) == 0 || e.rfind("VANTREL_ADDR=", 0) == 0 || e.rfind("VANTREL_NAME=", 0) == 0 ||
        e.rfind("XDG_CONFIG_HOME=", 0) == 0 || e.rfind("XDG_DATA_HOME=", 0) == 0 || e.rfind("HOME=", 0) == 0 || e.rfind("SSL_CERT_FILE=", 0) == 0 || e.rfind("SDL_AUDIODRIVER=", 0) == 0) {
      continue;
    }
    cenv.push_back(e);
  }
  std::filesystem::remove_all(out + "/config");
  cenv.push_back("DISPLAY=" + display);
  cenv.push_back("SDL_AUDIODRIVER=dummy");
  cenv.push_back("XDG_CONFIG_HOME=" + out + "/config");
  // Screenshots and recordings the client saves stay in the soak's folder.
  std::filesystem::remove_all(out + "/home");
  std::filesystem::create_directories(out + "/home");
  cenv.push_back("HOME=" + out + "/home");
  cenv.push_back("XDG_DATA_HOME=" + out + "/home/data");
  cenv.push_back("SSL_CERT_FILE=" + (*relay)->CaFile());
  std::vector<std::string> cargv = splitWords(o.wrap);
  for (const std::string& a : std::vector<std::string>{o.client, "-addr", (*relay)->Address(), "-name", name}) cargv.push_back(a);
  const std::string clientLog = out + "/client.log";
  std::unique_ptr<Child> client = Child::Start(cargv, cenv, clientLog);
  if (!client) return 1;
  auto logHas = [&](const std::string& s) { return readFile(clientLog).find(s) != std::string::npos; };
  if (!waitFor([&] { return logHas("debug server listening on 127.0.0.1:9090") || !client->Running(); }, 60000ms) ||
      !client->Running()) {
    std::fprintf(stderr, "soak: the client did not start its control server; see %s\n", clientLog.c_str());
    return 1;
  }
  const std::string comm = std::filesystem::path(o.client).filename().string().substr(0, 15);
  const pid_t clientPid = o.wrap.empty() ? client->Pid() : findDescendant(client->Pid(), comm);
  if (clientPid <= 0) {
    std::fprintf(stderr, "soak: cannot find the client's process under the wrapper\n");
    return 1;
  }

  httplib::Client ctl("127.0.0.1", 9090);
  ctl.set_connection_timeout(2);
  ctl.set_read_timeout(5);
  auto ok = [&](const std::string& path) {
    httplib::Result r = ctl.Get(path);
    return r && r->status == 200 && r->body == "ok";
  };
  if (!ok("/start") || !ok("/auth?u=" + name + "&p=soak-pw-1&register=1") ||
      !waitFor([&] { return logHas("welcome: id="); }, 20000ms)) {
    std::fprintf(stderr, "soak: the client did not log in; see %s\n", clientLog.c_str());
    return 1;
  }

  // The bots, made afresh (new accounts, starting in the camp) when the party comes apart: the
  // client's player fell and went back to the camp alone, or a floor was never cleared.
  std::vector<std::unique_ptr<PartyBot>> bots;
  int party = 0;
  auto newParty = [&]() -> bool {
    bots.clear();
    ++party;
    for (const char* n : {"soakbot-a", "soakbot-b"}) {
      const std::string botName = party == 1 ? n : n + std::to_string(party);
      bots.push_back(std::make_unique<PartyBot>(botName, **relay));
      if (!bots.back()->Error().empty()) {
        std::fprintf(stderr, "soak: bot %s: %s\n", botName.c_str(), bots.back()->Error().c_str());
        return false;
      }
    }
    return true;
  };
  if (!newParty()) return 1;
  Driver driver(ctl, name, display);

  std::FILE* csv = std::fopen((out + "/memory.csv").c_str(), "w");
  if (csv) std::fprintf(csv, "minute,client_kb,relay_kb,floors,runs\n");
  const pid_t relayPid = (*relay)->Pid();
  auto sample = [&](int minute, int floors, int runs) {
    const long c = rssKB(clientPid), r = rssKB(relayPid);
    std::printf("minute %3d  client %7.1f MB  relay %6.1f MB  floors %3d  runs %2d\n", minute, c / 1024.0, r / 1024.0, floors, runs);
    std::fflush(stdout);
    if (csv) {
      std::fprintf(csv, "%d,%ld,%ld,%d,%d\n", minute, c, r, floors, runs);
      std::fflush(csv);
    }
  };

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::ratio<60>>(o.minutes));
  int minute = 0, floors = 0, runs = 0;
  int64_t lastDungeon = 0;
  auto nextDrive = start, lastFloorChange = start, clientSeen = start;
  sample(0, 0, 0);
  int rc = 0;
  while (!stopRequested && Clock::now() < end) {
    if (!client->Running()) {
      std::fprintf(stderr, "soak: the client ended (status %d); see %s\n", client->Status(), clientLog.c_str());
      rc = 1;
      break;
    }
    for (auto& b : bots) b->Act();
    const bool runOver = bots[0]->Summary().has_value() && bots[1]->Summary().has_value();
    if (const std::optional<proto::StateMsg> st = bots[0]->State()) {
      if (st->Dungeon != lastDungeon) {
        if (st->Dungeon > 0) ++floors;
        if (st->Dungeon == 0) ++runs;
        lastDungeon = st->Dungeon;
        lastFloorChange = Clock::now();
      }
      for (const proto::PlayerSnap& p : st->Players) {
        if (p.Name == name) clientSeen = Clock::now();
      }
      const auto now = Clock::now();
      if (now - clientSeen > 60s || now - lastFloorChange > 5min) {
        std::fprintf(stderr, "soak: the party came apart (%s); two new bots join\n",
                     now - clientSeen > 60s ? "the client is elsewhere" : "a floor was never cleared");
        if (!newParty()) {
          rc = 1;
          break;
        }
        lastDungeon = 0;
        lastFloorChange = clientSeen = Clock::now();
        continue;
      }
      // Back in the camp after a run: after a few seconds (the client dismisses its summary)
      // the bots ready for the next one.
      if (runOver && st->Dungeon == 0) {
        static Clock::time_point campAt{};
        if (campAt == Clock::time_point{}) campAt = Clock::now();
        if (Clock::now() - campAt > 4s) {
          for (auto& b : bots) b->NextRun();
          campAt = {};
        }
      }
    }
    if (Clock::now() >= nextDrive) {
      driver.Step(*bots[0], runOver);
      nextDrive = Clock::now() + 150ms;
    }
    const int m = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() / 60);
    if (m > minute) {
      minute = m;
      sample(minute, floors, runs);
    }
    std::this_thread::sleep_for(33ms);
  }
  if (csv) std::fclose(csv);
  bots.clear();
  client->Stop();
  if (!stopRequested && rc == 0 && client->Status() != 0 && !(WIFSIGNALED(client->Status()) && WTERMSIG(client->Status()) == SIGTERM)) {
    std::fprintf(stderr, "soak: the client ended with status %d\n", client->Status());
  }
  std::printf("soak: %d floors, %d runs; logs in %s\n", floors, runs, out.c_str());
  return stopRequested ? 130 : rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> o = parse(argc, argv);
  if (!o) return 2;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  return run(*o);
}
