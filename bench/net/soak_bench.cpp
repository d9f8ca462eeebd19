// Loopback soak of the QUIC wrapper: documents of snapshot size streamed as fast as the
// pair sustains and at a steady 1,000 a second, the cost of one control-line write, and
// the heap kept per finished stream over many thousands of streams.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/certs.h"
#include "net/quic_client.h"
#include "net/quic_conn.h"
#include "net/quic_server.h"

namespace vantrel::net {
namespace {

using namespace std::chrono_literals;

// 46,080 bytes, so the steady run at 1,000 a second carries about 46 MB a second.
constexpr size_t kDocumentSize = 45 * 1024;  // a representative world snapshot

// Both ends of one loopback connection, living in this process. MakePair fills it step by step and
// may give up halfway, so members can still be null and the stream ids -1 when it is destroyed.
struct Pair {
  std::unique_ptr<Listener> listener;
  std::unique_ptr<Connection> client;
  std::shared_ptr<Connection> server;
  StreamId clientCtrl = -1;
  StreamId serverCtrl = -1;
  std::string caFile;

  ~Pair() {
    // Some benchmarks have already closed the client to end their threads, so Close has to bear a
    // second call.
    if (client) client->Close();
    if (listener) listener->Close();
    if (!caFile.empty()) std::remove(caFile.c_str());
  }
};

// Returns null once it has called SkipWithError; the caller must then return without entering its
// timing loop.
std::unique_ptr<Pair> MakePair(benchmark::State& state) {
  auto p = std::make_unique<Pair>();
  // The process id keeps benchmarks running at the same time from overwriting each other's file.
  p->caFile = "/tmp/vantrel-net-bench-ca-" + std::to_string(getpid()) + ".pem";
  CertificateOptions co;
  co.caOutPath = p->caFile;
  Expected<CertificateSet> certs = MakeThrowawayCertificates(co);
  if (!certs) {
    state.SkipWithError(certs.error().message.c_str());
    return nullptr;
  }
  ListenOptions lo;
  lo.certPem = certs->serverCertPem;
  lo.keyPem = certs->serverKeyPem;
  // Port 0 lets the system pick a free port, which the dial below reads back through Port().
  Expected<std::unique_ptr<Listener>> l = Listener::Create("127.0.0.1:0", lo);
  if (!l) {
    state.SkipWithError(l.error().message.c_str());
    return nullptr;
  }
  p->listener = std::move(l).value();
  DialOptions dopts;
  dopts.caFile = p->caFile;
  Expected<std::unique_ptr<Connection>> c = Dial("localhost:" + std::to_string(p->listener->Port()), dopts);
  if (!c) {
    state.SkipWithError(c.error().message.c_str());
    return nullptr;
  }
  p->client = std::move(c).value();
  Expected<StreamId> ctrl = p->client->OpenBidiStream(Clock::now() + 10s);
  // Write's result is true on failure. The line has to be sent because a QUIC peer learns of a new
  // stream only when something arrives on it; without it the server's accept would have nothing to
  // return.
  if (!ctrl || p->client->Write(*ctrl, "hello\n", false)) {
    state.SkipWithError("cannot open the control stream");
    return nullptr;
  }
  p->clientCtrl = *ctrl;
  Expected<std::shared_ptr<Connection>> s = p->listener->Accept(Clock::now() + 10s);
  if (!s) {
    state.SkipWithError(s.error().message.c_str());
    return nullptr;
  }
  p->server = std::move(s).value();
  Expected<StreamId> sctrl = p->server->AcceptBidiStream(Clock::now() + 10s);
  // Takes the greeting off the stream, so later reads begin with the benchmark's own lines.
  if (!sctrl || !p->server->ReadLine(*sctrl)) {
    state.SkipWithError("server did not see the control stream");
    return nullptr;
  }
  p->serverCtrl = *sctrl;
  return p;
}

// A document that starts with its send time (ngtcp2 nanoseconds, 20 digits).
std::string StampedDocument(std::string& body) {
  char stamp[24];
  // Twenty digits hold the largest 64-bit value, and the zero padding fixes the width, so the
  // receiver can cut the stamp off by position.
  std::snprintf(stamp, sizeof stamp, "%020llu", static_cast<unsigned long long>(NowNs()));
  // Overwrites the first 20 characters without the terminating null. The length doesn't change,
  // and the body must have at least 20 characters.
  std::copy(stamp, stamp + 20, body.begin());
  // Returns a copy made after the stamp was taken, so the copying counts towards the latency.
  return body;
}

void ReportLatency(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["lat_p50_us"] = micros[micros.size() / 2];
  // With 1000 samples this is index 990 of the sorted list; the index stays below the size even
  // for a single sample.
  state.counters["lat_p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["lat_max_us"] = micros.back();
}

// `perSecond` zero: as fast as the pair goes.
void StreamDocuments(benchmark::State& state, int perSecond) {
  std::unique_ptr<Pair> p = MakePair(state);
  if (!p) return;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    std::string body(kDocumentSize, 'x');
    const auto start = Clock::now();
    for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      if (perSecond > 0) {
        // Each send is due at a time counted from the start, not from the previous send: at 1,000
        // a second, document 7 is due at 7 ms. Delays don't add up, and a late sender catches up
        // without sleeping.
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(n * 1000000000 / static_cast<uint64_t>(perSecond)));
      }
      if (SendDocument(*p->server, StampedDocument(body))) break;
    }
  });
  std::vector<double> micros;
  // Room for 1,048,576 samples, so that up to that count the timed loop never pays for the vector
  // growing.
  micros.reserve(1 << 20);
  for (auto _ : state) {
    Expected<std::string> doc = p->client->AcceptUniStream();
    if (!doc || doc->size() != kDocumentSize) {
      state.SkipWithError("document lost");
      break;
    }
    // Sender and receiver share a process and a clock, so the difference is a true one-way time.
    // It includes any wait inside SendDocument, as the stamp is taken before that call.
    const ngtcp2_tstamp sent = std::strtoull(doc->substr(0, 20).c_str(), nullptr, 10);
    micros.push_back(static_cast<double>(NowNs() - sent) / 1000.0);
  }
  stop = true;
  // Closing comes before the join because the sender may be waiting inside SendDocument, where it
  // can't see the stop flag. The pair must outlive the thread, which uses its server end.
  p->client->Close();
  p->server->Close();
  sender.join();
  state.counters["docs_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDocumentSize));
  ReportLatency(state, micros);
}

void BM_DocumentsFlatOut(benchmark::State& state) { StreamDocuments(state, 0); }
// Wall time is used because this thread mostly waits for documents, which its processor time would
// hardly show.
BENCHMARK(BM_DocumentsFlatOut)->UseRealTime()->MinTime(4.0)->Unit(benchmark::kMicrosecond);

void BM_DocumentsAt1000PerSecond(benchmark::State& state) { StreamDocuments(state, 1000); }
BENCHMARK(BM_DocumentsAt1000PerSecond)->UseRealTime()->MinTime(4.0)->Unit(benchmark::kMicrosecond);

// One 100-byte control line: the call the game loop makes 60 times a second.
void BM_WriteLine100(benchmark::State& state) {
  std::unique_ptr<Pair> p = MakePair(state);
  if (!p) return;
  // Keeps the server's side drained: QUIC flow control limits how much unread data a sender may
  // have outstanding.
  std::thread reader([&] {
    while (p->server->ReadLine(p->serverCtrl)) {
    }
  });
  const std::string line = std::string(99, 'i') + "\n";
  for (auto _ : state) {
    if (p->client->Write(p->clientCtrl, line, false)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  // Ends the reader's loop by making its ReadLine fail; joining first would wait for ever.
  p->client->Close();
  reader.join();
}
BENCHMARK(BM_WriteLine100)->UseRealTime()->Unit(benchmark::kNanosecond);

// Covers the whole process, so client and server are counted together.
size_t HeapInUse() { return mallinfo2().uordblks; }

// The second field of statm, in pages, times the page size; 0 if the file can't be read.
size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Heap and resident memory before and after many thousands of small documents, each on
// its own stream: what the connection keeps per finished stream.
void BM_StreamMemory(benchmark::State& state) {
  const int streams = static_cast<int>(state.range(0));
  std::unique_ptr<Pair> p = MakePair(state);
  if (!p) return;
  // Sends from a second thread while this one accepts, so streams finish as others start. The
  // payload is only 7 bytes, which leaves the bookkeeping per stream as the main cost.
  auto run = [&](int n) {
    std::thread sender([&] {
      for (int i = 0; i < n; ++i) {
        if (SendDocument(*p->server, "{\"t\":1}")) break;
      }
    });
    for (int i = 0; i < n; ++i) {
      if (!p->client->AcceptUniStream()) break;
    }
    sender.join();
  };
  run(1000);  // warm up: windows, buffers and allocator pools reach their size
  std::this_thread::sleep_for(100ms);
  const size_t heapBefore = HeapInUse();
  const int64_t libBefore = p->client->Stats().libraryHeapBytes;
  const size_t rssBefore = ResidentBytes();
  for (auto _ : state) run(streams);
  // The same pause as before the baseline, so both readings are taken after equal time to settle.
  std::this_thread::sleep_for(100ms);
  const double total = static_cast<double>(streams) * static_cast<double>(state.iterations());
  // Subtracted as doubles, because the heap may have shrunk and an unsigned difference would wrap.
  // Growth of 2,000,000 bytes over 20,000 streams would read as 100 bytes a stream.
  const double heapGrowth = static_cast<double>(HeapInUse()) - static_cast<double>(heapBefore);
  state.counters["streams"] = total;
  state.counters["heap_before_kb"] = static_cast<double>(heapBefore) / 1024;
  state.counters["heap_growth_kb"] = heapGrowth / 1024;
  state.counters["heap_per_stream_b"] = heapGrowth / total;
  // The client's library heap alone, whereas the figure above takes in both ends.
  state.counters["client_lib_per_stream_b"] =
      static_cast<double>(p->client->Stats().libraryHeapBytes - libBefore) / total;
  state.counters["rss_before_kb"] = static_cast<double>(rssBefore) / 1024;
  state.counters["rss_after_kb"] = static_cast<double>(ResidentBytes()) / 1024;
}
BENCHMARK(BM_StreamMemory)->Arg(20000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::net
