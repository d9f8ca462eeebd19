// The session object against the practice relay on the loopback interface (the relay runs
// as a child process, as in the integration tests):
//   - SnapshotFlood: the representative snapshot document streamed as fast as the pair
//     sustains for 10 s (and, for comparison, paced at 1,000 a second): snapshots a second
//     handed to OnState, and the time from the relay's send to OnState (median, 99th
//     percentile);
//   - SendInput: the cost of one input line through Net::send;
//   - Soak: 60 inputs and 30 snapshots a second for $VANTREL_SOAK_SECONDS (default 30; 300
//     for the five-minute figure) and the growth of resident memory of both processes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/practice-relay/server/flood.h"
#include "../../tools/practice-relay/test_modes/relay_process.h"
#include "client/session/net.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;
using relay::RelayProcess;

std::string snapshotFile() {
  if (const char* env = std::getenv("VANTREL_SNAPSHOT"); env && *env) return env;
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "codec" / "data" / "snapshot.json").string();
}

std::string workDir(const char* what) {
  return "/tmp/vantrel-session-bench-" + std::to_string(::getpid()) + "-" + what;
}

// Resident memory of a process in bytes (statm's second field).
int64_t residentBytes(pid_t pid) {
  std::ifstream in(pid > 0 ? "/proc/" + std::to_string(pid) + "/statm" : std::string("/proc/self/statm"));
  int64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// A relay, a Net trusting it with both loops running, and an account logged in.
struct Session {
  std::string dir;
  std::unique_ptr<RelayProcess> relay;
  std::shared_ptr<Net> net;
  std::thread reader, snapshots;

  bool Start(benchmark::State& state, const char* what, const std::vector<std::string>& args,
             std::function<void(const proto::StateMsg&)> onState) {
    dir = workDir(what);
    Expected<std::unique_ptr<RelayProcess>> r = RelayProcess::Start(dir, args);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return false;
    }
    relay = std::move(r).value();
    net::DialOptions o = SessionDialOptions();
    o.caFile = relay->CaFile();
    Expected<std::shared_ptr<Net>> n = Net::Dial(relay->Address(), o);
    if (!n) {
      state.SkipWithError(n.error().message.c_str());
      return false;
    }
    net = std::move(n).value();
    net->OnState = std::move(onState);
    reader = std::thread([n = net] { (void)n->ReadLoop(); });
    snapshots = std::thread([n = net] { (void)n->StateLoop(); });
    net->SendRegister("bench", "bench-password");
    return true;
  }
  ~Session() {
    if (net) net->Close();
    if (reader.joinable()) reader.join();
    if (snapshots.joinable()) snapshots.join();
    relay.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

double percentile(std::vector<int64_t>& v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return static_cast<double>(v[k]);
}

// Arg 0: as fast as the pair sustains; otherwise snapshots a second.
void SnapshotFlood(benchmark::State& state) {
  const int64_t rate = state.range(0);
  std::mutex mu;
  std::vector<int64_t> latencies;
  latencies.reserve(200000);
  std::atomic<bool> measuring{false};
  Session s;
  std::vector<std::string> args{"--flood", snapshotFile()};
  if (rate > 0) args.insert(args.end(), {"--flood-rate", std::to_string(rate)});
  if (!s.Start(state, "flood", args, [&](const proto::StateMsg& st) {
        const int64_t ns = relay::FloodLatencyNs(st.Tick, std::chrono::steady_clock::now());
        if (!measuring.load(std::memory_order_relaxed)) return;
        std::lock_guard<std::mutex> l(mu);
        latencies.push_back(ns);
      })) {
    return;
  }
  std::this_thread::sleep_for(1s);  // warm up
  for (auto _ : state) {
    measuring = true;
    std::this_thread::sleep_for(10s);
    measuring = false;
  }
  std::lock_guard<std::mutex> l(mu);
  state.counters["snapshots_per_s"] = static_cast<double>(latencies.size()) / 10.0;
  state.counters["latency_p50_us"] = percentile(latencies, 0.50) / 1e3;
  state.counters["latency_p99_us"] = percentile(latencies, 0.99) / 1e3;
  std::ifstream doc(snapshotFile(), std::ios::ate | std::ios::binary);
  state.counters["snapshot_bytes"] = static_cast<double>(doc.tellg());
}
BENCHMARK(SnapshotFlood)->Arg(0)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void SendInput(benchmark::State& state) {
  Session s;
  if (!s.Start(state, "input", {}, nullptr)) return;
  uint32_t seq = 0;
  for (auto _ : state) {
    ++seq;
    Status err = s.net->SendInput((seq & 1) != 0, false, false, (seq & 2) != 0, false, seq, 0, false, false, false, false);
    if (err) {
      state.SkipWithError(err->message.c_str());
      break;
    }
  }
}
BENCHMARK(SendInput)->UseRealTime();

void Soak(benchmark::State& state) {
  double seconds = 30;
  if (const char* env = std::getenv("VANTREL_SOAK_SECONDS"); env && *env) seconds = std::atof(env);
  std::atomic<int64_t> snapshots{0};
  Session s;
  if (!s.Start(state, "soak", {}, [&](const proto::StateMsg&) { snapshots.fetch_add(1, std::memory_order_relaxed); })) return;
  int64_t clientStart = 0, relayStart = 0, clientEnd = 0, relayEnd = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // Resident memory is sampled once the session has settled, a tenth into the run.
    const auto settled = start + (end - start) / 10;
    auto next = start;
    uint32_t seq = 0;
    bool sampled = false;
    while (next < end) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      ++seq;
      s.net->SendInput(false, false, (seq / 120) % 2 == 0, (seq / 120) % 2 == 1, false, seq, 0, false, false, false, false);
      if (!sampled && next >= settled) {
        sampled = true;
        clientStart = residentBytes(0);
        relayStart = residentBytes(s.relay->Pid());
      }
    }
    clientEnd = residentBytes(0);
    relayEnd = residentBytes(s.relay->Pid());
  }
  state.counters["seconds"] = seconds;
  state.counters["snapshots"] = static_cast<double>(snapshots.load());
  state.counters["client_rss_MB"] = static_cast<double>(clientEnd) / 1e6;
  state.counters["client_rss_growth_kB"] = static_cast<double>(clientEnd - clientStart) / 1e3;
  state.counters["relay_rss_growth_kB"] = static_cast<double>(relayEnd - relayStart) / 1e3;
}
BENCHMARK(Soak)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vantrel::client
