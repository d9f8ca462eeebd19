#include "client/session/recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::shared_ptr<const std::string> text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// A sink keeping what it was given. Writes can be held at a gate or made to fail.
struct MemorySink final : RecordSink {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::string bytes;
    int writes = 0;
    bool closed = false;
    bool gateOpen = true;
    bool insideWrite = false;
    int failAtWrite = 0;  // 1-based; 0: never
  };
  explicit MemorySink(std::shared_ptr<State> s) : state(std::move(s)) {}

  Status Write(std::string_view b) override {
    std::unique_lock lock(state->mu);
    state->insideWrite = true;
    state->cv.notify_all();
    state->cv.wait(lock, [&] { return state->gateOpen; });
    state->insideWrite = false;
    if (++state->writes == state->failAtWrite) return Error{"the disk is full"};
    state->bytes.append(b);
    return std::nullopt;
  }
  Status Close() override {
    std::lock_guard lock(state->mu);
    EXPECT_FALSE(state->closed) << "closed twice";
    state->closed = true;
    return std::nullopt;
  }
  std::shared_ptr<State> state;
};

// A clock the test moves.
struct TestClock {
  std::shared_ptr<std::atomic<double>> t = std::make_shared<std::atomic<double>>(100.0);
  std::function<double()> fn() const {
    return [t = t] { return t->load(); };
  }
  void at(double seconds) const { t->store(100.0 + seconds); }
};

SessionRecorder::Options options(const TestClock& clock, std::shared_ptr<MemorySink::State> sink) {
  SessionRecorder::Options o;
  o.header = RecordingHeader{1700000000123, "relay.example:7777", "Ada \"the\" Tester"};
  if (sink) o.sink = std::make_unique<MemorySink>(std::move(sink));
  o.now = clock.fn();
  return o;
}

std::string decompress(std::string_view bytes) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> d(ZSTD_createDCtx(), ZSTD_freeDCtx);
  std::string out;
  std::string buf(ZSTD_DStreamOutSize(), '\0');
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  size_t r = 0;
  do {
    ZSTD_outBuffer o{buf.data(), buf.size(), 0};
    r = ZSTD_decompressStream(d.get(), &o, &in);
    if (ZSTD_isError(r)) {
      ADD_FAILURE() << ZSTD_getErrorName(r);
      return out;
    }
    out.append(buf.data(), o.pos);
    if (in.pos == in.size && o.pos < o.size) break;
  } while (true);
  EXPECT_EQ(r, 0u) << "the last frame is not complete";
  return out;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string compress(std::string_view s) {
  std::string out(ZSTD_compressBound(s.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3));
  return out;
}

// The pieces of a received stream, as received and as they should read back.
const std::string kWelcome = "{\n  \"t\": \"welcome\",\n  \"d\": {\"id\": \"p1\", \"tickHz\": 30}\n}";
const std::string kSnapshot = "{\"t\": 7,\n \"p\": [ {\"id\": \"p1\", \"n\": \"Ada  B\\n\", \"x\": 2.50} ]\n}\n";
const std::string kSnapshotMin = R"({"t":7,"p":[{"id":"p1","n":"Ada  B\n","x":2.50}]})";
const std::string kAuthOk = R"({"t":"auth_ok","d":{"token":"sekrit-T0KEN-42","id":"acc9","u":"ada"}})";

TEST(SessionRecording, RoundTripKeepsKindsTextsAndTimes) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  SessionRecorder rec(options(clock, sink));
  EXPECT_TRUE(rec.Recording());
  clock.at(0.25);
  rec.Add(RecordKind::Control, text(kWelcome));
  clock.at(1.5);
  rec.Add(RecordKind::Snapshot, text(kSnapshot));
  clock.at(1.2);  // the clock stepping back: the entry keeps the previous time
  rec.Add(RecordKind::Local, text(std::string(kLocalSummaryClosed)));
  clock.at(9.0004);
  rec.Add(RecordKind::Local, text("odd \"name\"\x01"));
  rec.Flush();

  std::string written;
  {
    std::lock_guard lock(sink->mu);
    written = sink->bytes;
  }
  Expected<Recording> read = ParseRecording(written);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->damage, "");  // after Flush the file is whole
  EXPECT_EQ(read->header.startedUnixMs, 1700000000123);
  EXPECT_EQ(read->header.addr, "relay.example:7777");
  EXPECT_EQ(read->header.player, "Ada \"the\" Tester");
  struct Want {
    double at;
    RecordKind kind;
    std::string text;
  };
  const std::vector<Want> want = {
      {0.25, RecordKind::Control, R"({"t":"welcome","d":{"id":"p1","tickHz":30}})"},
      {1.5, RecordKind::Snapshot, kSnapshotMin},
      {1.5, RecordKind::Local, "summary_closed"},
      {9.0, RecordKind::Local, "odd \"name\"\x01"},
  };
  ASSERT_EQ(read->entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(read->entries[i].at, want[i].at) << i;
    EXPECT_EQ(read->entries[i].kind, want[i].kind) << i;
    EXPECT_EQ(*read->entries[i].text, want[i].text) << i;
  }

  // Plain zstd underneath: JSON lines, the header first, a snapshot with line feeds on one line.
  const std::vector<std::string> plain = lines(decompress(written));
  ASSERT_EQ(plain.size(), 5u);
  EXPECT_EQ(plain[0],
            R"({"vantrel":"recording","v":1,"started":1700000000123,"addr":"relay.example:7777","player":"Ada \"the\" Tester"})");
  EXPECT_EQ(plain[2], R"({"at":1.5,"s":)" + kSnapshotMin + "}");
  EXPECT_EQ(plain[3], R"({"at":1.5,"l":"summary_closed"})");
}

TEST(SessionRecording, DestructorWritesEverythingAndClosesTheSink) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  {
    SessionRecorder rec(options(clock, sink));
    for (int i = 0; i < 200; ++i) {
      clock.at(i * 0.1);
      rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + "}"));
    }
  }
  EXPECT_TRUE(sink->closed);
  Expected<Recording> read = ParseRecording(sink->bytes);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->damage, "");
  ASSERT_EQ(read->entries.size(), 200u);
  EXPECT_EQ(*read->entries[199].text, R"({"t":199})");
  EXPECT_DOUBLE_EQ(read->entries[199].at, 19.9);
}

TEST(SessionRecording, SessionTokenNeverWrittenOrKept) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  std::string lastMinute;
  {
    SessionRecorder rec(options(clock, sink));
    rec.Add(RecordKind::Control, text(kAuthOk));
    // The same type inside another message's record is not a token to hide.
    rec.Add(RecordKind::Control, text(R"({"t":"shop_res","d":{"token":"kept"}})"));
    Expected<std::string> lm = rec.LastMinute();
    ASSERT_TRUE(lm.ok()) << lm.error().message;
    lastMinute = *lm;
  }
  for (const std::string* bytes : {&sink->bytes, &lastMinute}) {
    const std::string plain = decompress(*bytes);
    EXPECT_THAT(plain, Not(HasSubstr("sekrit"))) << plain;
    EXPECT_THAT(plain, HasSubstr(R"({"t":"auth_ok","d":{"token":"","id":"acc9","u":"ada"}})"));
    EXPECT_THAT(plain, HasSubstr(R"("c":{"t":"shop_res","d":{"token":"kept"}})"));
  }
}

TEST(SessionRecording, InvalidTextsAreLeftOutAndTheFileStaysReadable) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  {
    SessionRecorder rec(options(clock, sink));
    rec.Add(RecordKind::Control, text(R"({"t":"welcome")"));  // cut
    rec.Add(RecordKind::Snapshot, text("[1,2]"));              // not an object
    rec.Add(RecordKind::Snapshot, text(R"({"t":1})"));
  }
  Expected<Recording> read = ParseRecording(sink->bytes);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->damage, "");
  ASSERT_EQ(read->entries.size(), 1u);
  EXPECT_EQ(*read->entries[0].text, R"({"t":1})");
}

// A recording of 30 s at ten entries a second, and what it reads back as.
struct Sample {
  std::string bytes;
  std::vector<RecordEntry> entries;
};

const Sample& sample() {
  static const Sample s = [] {
    TestClock clock;
    auto sink = std::make_shared<MemorySink::State>();
    {
      SessionRecorder rec(options(clock, sink));
      std::mt19937 rng(7);
      for (int i = 0; i < 300; ++i) {
        clock.at(i * 0.1);
        rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + R"(,"x":)" + std::to_string(rng()) + "}"));
      }
    }
    Sample out{sink->bytes, {}};
    Expected<Recording> read = ParseRecording(out.bytes);
    EXPECT_TRUE(read.ok() && read->damage.empty() && read->entries.size() == 300u);
    if (read.ok()) out.entries = read->entries;
    return out;
  }();
  return s;
}

// The offsets at which the frames of a file begin.
std::vector<size_t> frameStarts(std::string_view bytes) {
  std::vector<size_t> out;
  for (size_t at = 0; at < bytes.size();) {
    out.push_back(at);
    const size_t n = ZSTD_findFrameCompressedSize(bytes.data() + at, bytes.size() - at);
    if (ZSTD_isError(n)) break;
    at += n;
  }
  return out;
}

void expectPrefix(const Recording& r) {
  ASSERT_LE(r.entries.size(), sample().entries.size());
  for (size_t i = 0; i < r.entries.size(); ++i) {
    EXPECT_EQ(r.entries[i].at, sample().entries[i].at);
    EXPECT_EQ(*r.entries[i].text, *sample().entries[i].text);
  }
}

TEST(SessionRecording, CutFileReadsItsPrefixAndSaysSo) {
  const Sample& s = sample();
  const std::vector<size_t> starts = frameStarts(s.bytes);
  ASSERT_GE(starts.size(), 5u) << "a header frame and several entry frames";
  size_t before = 0;
  for (size_t f = 1; f < starts.size(); ++f) {
    const size_t end = f + 1 < starts.size() ? starts[f + 1] : s.bytes.size();
    for (const size_t cut : {starts[f] + 3, (starts[f] + end) / 2, end - 1}) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      Expected<Recording> r = ParseRecording(std::string_view(s.bytes).substr(0, cut));
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_THAT(r->damage, HasSubstr("ends in the middle of a frame after"));
      expectPrefix(*r);
      EXPECT_GE(r->entries.size(), before);  // a later cut never reads less
      before = r->entries.size();
      if (!r->entries.empty()) {
        EXPECT_THAT(r->damage, HasSubstr(fmt::format("after {:.1f} s", r->entries.back().at)));
      }
    }
  }
  EXPECT_GT(before, 250u) << "flushed blocks make most of a cut last frame readable";
  // Cut before the header line is whole: nothing to use.
  Expected<Recording> headless = ParseRecording(std::string_view(s.bytes).substr(0, 8));
  ASSERT_FALSE(headless.ok());
  EXPECT_THAT(headless.error().message, HasSubstr("not a recording"));
}

TEST(SessionRecording, CorruptBytesEndTheEntriesThere) {
  const Sample& s = sample();
  const std::vector<size_t> starts = frameStarts(s.bytes);
  ASSERT_GE(starts.size(), 4u);
  for (const size_t at : {starts[2] + 20, (starts[2] + starts[3]) / 2, starts[3] - 2}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string bad = s.bytes;
    bad[at] = static_cast<char>(bad[at] ^ 0x5a);
    Expected<Recording> r = ParseRecording(bad);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_NE(r->damage, "");
    expectPrefix(*r);
    EXPECT_LT(r->entries.size(), s.entries.size());
  }
}

TEST(SessionRecording, ReaderChecksEveryLine) {
  const std::string header = R"({"vantrel":"recording","v":1,"started":5,"addr":"a","player":"b"})"
                             "\n";
  struct Case {
    const char* name;
    std::string body;
    size_t entries;
    std::string damage;  // "" for a whole file
  };
  const std::vector<Case> cases = {
      {"whole", R"({"at":0.5,"c":{"t":"x"}})" "\n" R"({"at":0.5,"s":{ "a" : 1 } ,"extra":[1]})" "\n", 2, ""},
      {"unknown kind skipped", R"({"at":1,"zz":{}})" "\n" R"({"other":true})" "\n" R"({"at":2,"l":"e"})" "\n", 1, ""},
      {"time goes back", R"({"at":3,"l":"e"})" "\n" R"({"at":2.5,"l":"e"})" "\n", 1, "an entry's time goes back after 3.0 s"},
      {"no time", R"({"at":3,"l":"e"})" "\n" R"({"s":{}})" "\n", 1, "an entry has no valid time after 3.0 s"},
      {"time as text", R"({"at":"4","s":{}})" "\n", 0, "an entry has no valid time after 0.0 s"},
      {"two kinds", R"({"at":1,"c":{},"s":{}})" "\n", 0, "an entry holds more than one value after 0.0 s"},
      {"control not an object", R"({"at":1,"c":"welcome"})" "\n", 0, "a control message is not an object after 0.0 s"},
      {"local not a text", R"({"at":1,"l":{}})" "\n", 0, "a local event is not a text after 0.0 s"},
      {"not JSON", R"({"at":1,"l":"e"})" "\n" R"({"at":2,"s":{)" "\n", 1, "a line is not valid JSON after 1.0 s"},
      {"last line cut", R"({"at":1,"l":"e"})" "\n" R"({"at":2,"s":{})", 1, "the file ends in the middle of a line after 1.0 s"},
      {"line too long", R"({"at":1,"l":"e"})" "\n" R"({"at":2,"l":")" + std::string(size_t{16} << 20, 'a') + "\"}\n", 1,
       "a line is longer than 16 MiB after 1.0 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expected<Recording> r = ParseRecording(compress(header + c.body));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->entries.size(), c.entries);
    EXPECT_EQ(r->damage, c.damage);
  }
  Expected<Recording> whole = ParseRecording(compress(header + cases[0].body));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole->entries[1].text, R"({ "a" : 1 })");  // the value's text as it stands

  // No usable header: an error.
  for (const std::string& bad : {compress(""), compress(R"({"at":1,"l":"e"})" "\n"),
                                 compress(R"({"vantrel":"recording","v":2})" "\n"), std::string("plain text\n")}) {
    EXPECT_FALSE(ParseRecording(bad).ok()) << bad;
  }
}

TEST(SessionRecording, BlockedDiskStopsTheFileNotTheGame) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  sink->gateOpen = false;
  auto o = options(clock, sink);
  o.maxQueuedBytes = 256 << 10;
  auto rec = std::make_unique<SessionRecorder>(std::move(o));
  {
    std::unique_lock lock(sink->mu);  // the writer is stuck in its first Write
    ASSERT_TRUE(sink->cv.wait_for(lock, std::chrono::seconds(10), [&] { return sink->insideWrite; }));
  }
  // Snapshots that do not compress: the compressed bytes pile up behind the held write. Each
  // Add returning at all shows the game side does not wait for the disk: the gate is still shut.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    std::string s = R"({"t":)" + std::to_string(i) + R"(,"noise":")";
    for (int k = 0; k < 4000; ++k) s += static_cast<char>('a' + rng() % 26);
    clock.at(i / 30.0);
    rec->Add(RecordKind::Snapshot, text(s + "\"}"));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rec->Recording() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(rec->Recording());
  EXPECT_EQ(rec->StopReason(), "the disk fell 256 KiB behind");
  // The last-minute memory goes on, up to the latest entry.
  Expected<std::string> lm = rec->LastMinute();
  ASSERT_TRUE(lm.ok()) << lm.error().message;
  Expected<Recording> kept = ParseRecording(*lm);
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->entries.size(), 200u);
  EXPECT_THAT(*kept->entries.back().text, HasSubstr(R"("t":199,)"));
  {
    std::lock_guard lock(sink->mu);
    EXPECT_EQ(sink->writes, 0);
    sink->gateOpen = true;
  }
  sink->cv.notify_all();
  rec.reset();  // returns: no thread left waiting
  EXPECT_TRUE(sink->closed);
  Expected<Recording> file = ParseRecording(sink->bytes);
  ASSERT_TRUE(file.ok()) << file.error().message;  // the header frame that was being written
  EXPECT_EQ(file->damage, "");
}

TEST(SessionRecording, WriteErrorStopsTheFileWithItsReason) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  sink->failAtWrite = 3;
  {
    SessionRecorder rec(options(clock, sink));
    for (int i = 0; i < 50; ++i) {
      clock.at(i * 0.2);  // a block reaches the file every second
      rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + "}"));
    }
    rec.Flush();
    EXPECT_FALSE(rec.Recording());
    EXPECT_THAT(rec.StopReason(), HasSubstr("the disk is full"));
    EXPECT_TRUE(rec.LastMinute().ok());
  }
  EXPECT_TRUE(sink->closed);
  Expected<Recording> file = ParseRecording(sink->bytes);  // what reached the disk before
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_GT(file->entries.size(), 0u);
  EXPECT_LT(file->entries.size(), 50u);
}

TEST(SessionRecording, LastMinuteKeepsAboutAMinuteFromTheWelcomeOn) {
  TestClock clock;
  SessionRecorder rec(options(clock, nullptr));
  EXPECT_FALSE(rec.Recording());
  EXPECT_FALSE(rec.LastMinute().ok()) << "nothing received yet";

  const auto welcome = [](int n) { return R"({"t":"welcome","d":{"id":"p)" + std::to_string(n) + R"("}})"; };
  std::vector<size_t> sizes;
  std::mt19937 rng(11);
  for (int i = 0; i <= 1800; ++i) {  // three minutes at ten a second
    const double t = i * 0.1;
    clock.at(t);
    if (i == 0 || i == 300) rec.Add(RecordKind::Control, text(welcome(i)));
    rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + R"(,"x":)" + std::to_string(rng() % 100000) + "}"));
    if (i > 0 && i % 600 == 0) {
      Expected<std::string> lm = rec.LastMinute();
      ASSERT_TRUE(lm.ok()) << lm.error().message;
      sizes.push_back(lm->size());
    }
  }
  Expected<std::string> lm = rec.LastMinute();
  ASSERT_TRUE(lm.ok());
  Expected<Recording> r = ParseRecording(*lm);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->damage, "");
  EXPECT_EQ(r->header.startedUnixMs, 1700000000123);
  ASSERT_GE(r->entries.size(), 2u);
  // The welcome in force when the span begins, dated at its start.
  EXPECT_EQ(r->entries[0].kind, RecordKind::Control);
  EXPECT_EQ(*r->entries[0].text, welcome(300));
  EXPECT_EQ(r->entries[0].at, r->entries[1].at);
  const double span = r->entries.back().at - r->entries.front().at;
  EXPECT_DOUBLE_EQ(r->entries.back().at, 180.0);
  EXPECT_GE(span, 60.0);
  EXPECT_LE(span, 70.0);
  for (const RecordEntry& e : r->entries) EXPECT_THAT(*e.text, Not(HasSubstr("\"p0\"")));
  // Minutes two and three take the same room as the first.
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_LT(sizes[1], sizes[0] * 13 / 10);
  EXPECT_LT(sizes[2], sizes[0] * 13 / 10);
}

TEST(SessionRecording, LastMinuteStaysWithinABoundInBytes) {
  TestClock clock;
  SessionRecorder rec(options(clock, nullptr));
  // 48 MiB that compresses to no less than three quarters, all inside the minute.
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(5);
  std::string noise(size_t{1} << 20, 'a');
  for (int i = 0; i < 48; ++i) {
    for (size_t k = 0; k + 5 <= noise.size(); k += 5) {
      uint32_t r = rng();
      for (size_t j = 0; j < 5; ++j, r >>= 6) noise[k + j] = kDigits[r & 63];
    }
    clock.at(i * 0.5);
    rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + R"(,"n":")" + noise + "\"}"));
    if (i % 8 == 7) rec.Flush();  // keeps the queue for the compressor short
  }
  Expected<std::string> lm = rec.LastMinute();
  ASSERT_TRUE(lm.ok()) << lm.error().message;
  EXPECT_LT(lm->size(), size_t{30} << 20);
  Expected<Recording> r = ParseRecording(*lm);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->damage, "");
  ASSERT_FALSE(r->entries.empty());
  EXPECT_LT(r->entries.size(), 48u);
  EXPECT_THAT(*r->entries.back().text, HasSubstr(R"({"t":47,)"));
}

TEST(SessionRecording, RecordFileIsWrittenInPlace) {
  const fs::path dir = fs::path(VT_TEST_TMP) / "recording" / "nested" / "deeper";
  fs::remove_all(fs::path(VT_TEST_TMP) / "recording");
  const std::string path = (dir / "session.vrec").string();
  const mode_t oldMask = ::umask(022);
  {
    Expected<std::unique_ptr<RecordSink>> first = OpenRecordFile(path);
    ASSERT_TRUE(first.ok()) << first.error().message;
    ASSERT_FALSE((*first)->Write("an older and much longer file that must not show through").has_value());
    ASSERT_FALSE((*first)->Close().has_value());
  }
  Expected<std::unique_ptr<RecordSink>> sink = OpenRecordFile(path);
  ::umask(oldMask);
  ASSERT_TRUE(sink.ok()) << sink.error().message;
  TestClock clock;
  {
    SessionRecorder::Options o = options(clock, nullptr);
    o.sink = std::move(*sink);
    SessionRecorder rec(std::move(o));
    rec.Add(RecordKind::Snapshot, text(kSnapshot));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  Expected<Recording> r = ReadRecording(path);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->damage, "");
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(*r->entries[0].text, kSnapshotMin);
  EXPECT_FALSE(ReadRecording((dir / "missing.vrec").string()).ok());
}

}  // namespace
}  // namespace vantrel::client
