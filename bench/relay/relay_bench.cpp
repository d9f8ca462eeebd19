// The practice relay's cost on a busy floor: the relay in its own process (the build's
// practice-relay) serving 8 scripted players over loopback QUIC, each through the client's
// own session object. The party walks from the camp through the expedition gate to a floor
// of 60 foes; there the players stand in the arrival room, send their input 60 times a
// second and fire bolts so that about 80 projectiles fly, while the relay steps the floor and
// streams it at 30 snapshots a second. Measured over 10 s: the relay's processor time per
// second of wall time (user and system, from /proc), its resident memory, the snapshots each
// player received a second, and the foes and projectiles the snapshots showed on average.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/practice-relay/test_modes/party_bot.h"

namespace vantrel::relay {
namespace {

using namespace std::chrono_literals;

constexpr int kPlayers = 8;
constexpr int kFoes = 60;
constexpr size_t kProjectiles = 80;
constexpr auto kMeasure = 10s;

// User plus system processor time of a process, in seconds (/proc/PID/stat fields 14 and 15).
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in bytes (statm's second field).
int64_t residentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  int64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

void BusyFloor(benchmark::State& state) {
  const std::string dir = "/tmp/vantrel-relay-bench-" + std::to_string(::getpid());
  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(
      dir, {"--tutorial", "off", "--floor-foes", std::to_string(kFoes), "--message-rate", "240"});
  if (!relay) {
    state.SkipWithError(relay.error().message.c_str());
    return;
  }
  std::vector<std::unique_ptr<PartyBot>> bots;
  for (int i = 0; i < kPlayers; ++i) {
    bots.push_back(std::make_unique<PartyBot>("bench" + std::to_string(i), **relay));
    if (!bots.back()->Error().empty()) {
      state.SkipWithError(bots.back()->Error().c_str());
      return;
    }
  }
  // The party walks to the gate and goes down together.
  auto onFloor = [&] {
    for (const auto& b : bots) {
      const std::optional<proto::StateMsg> st = b->State();
      if (!st || st->Dungeon != 1) return false;
    }
    return true;
  };
  const auto walkUntil = std::chrono::steady_clock::now() + 60s;
  while (!onFloor() && std::chrono::steady_clock::now() < walkUntil) {
    for (auto& b : bots) b->Act();
    std::this_thread::sleep_for(16ms);
  }
  if (!onFloor()) {
    state.SkipWithError("the party did not reach the floor");
    return;
  }

  const pid_t pid = (*relay)->Pid();
  std::array<uint64_t, kPlayers> seen{};
  std::array<uint64_t, kPlayers> lastTick{};
  double foeSum = 0, shotSum = 0, foeShotSum = 0;
  int samples = 0;
  uint32_t seq = 0;
  double cpu = 0, wall = 0;
  int64_t rss = 0;
  // One frame of every player: its input, a bolt now and then while fewer than kProjectiles
  // fly, and the snapshots it got.
  auto frame = [&](bool measuring) {
    ++seq;
    size_t flying = 0;
    for (int i = 0; i < kPlayers; ++i) {
      client::Net& n = bots[static_cast<size_t>(i)]->Session();
      n.SendInput(false, false, false, false, false, seq, 0, false, false, false, false);
      const std::optional<proto::StateMsg> st = bots[static_cast<size_t>(i)]->State();
      if (!st) continue;
      if (i == 0) flying = st->Projectiles.size();
      if (st->Tick != lastTick[static_cast<size_t>(i)]) {
        lastTick[static_cast<size_t>(i)] = st->Tick;
        if (measuring) ++seen[static_cast<size_t>(i)];
        if (measuring && i == 0) {
          foeSum += static_cast<double>(st->Enemies.size());
          shotSum += static_cast<double>(st->Projectiles.size());
          foeShotSum += static_cast<double>(st->EnemyProjectiles.size());
          ++samples;
        }
      }
      if (flying < kProjectiles && (seq + static_cast<uint32_t>(i)) % 2 == 0) {
        const double a = 0.37 * seq + 0.8 * i;
        n.SendCast({2}, 0, std::cos(a), std::sin(a));  // the shooting form of Fire: a bolt
      }
    }
  };
  auto play = [&](std::chrono::steady_clock::duration length, bool measuring) {
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (next < start + length) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      frame(measuring);
    }
  };
  for (auto _ : state) {
    play(2s, false);  // the bolts fill the room
    const double cpu0 = cpuSeconds(pid);
    const auto t0 = std::chrono::steady_clock::now();
    play(kMeasure, true);
    cpu = cpuSeconds(pid) - cpu0;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rss = residentBytes(pid);
  }
  state.counters["relay_cpu_pct"] = 100 * cpu / wall;
  state.counters["relay_rss_MB"] = static_cast<double>(rss) / 1e6;
  uint64_t least = seen[0];
  for (uint64_t s : seen) least = std::min(least, s);
  state.counters["snapshots_per_s_min"] = static_cast<double>(least) / wall;
  state.counters["foes_mean"] = samples ? foeSum / samples : 0;
  state.counters["projectiles_mean"] = samples ? shotSum / samples : 0;
  state.counters["foe_shots_mean"] = samples ? foeShotSum / samples : 0;
  bots.clear();
  relay->reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BusyFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantrel::relay
