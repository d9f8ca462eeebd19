#include "client/session/recording.h"

#include "client/session/number_predict.h"
#include "client/session/recording_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <cmath>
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
  // Held by shared pointer because the recorder owns the sink and destroys it, while the test
  // still has to look at the bytes and flags afterwards. Everything here is guarded by mu as long
  // as a recorder is using the sink.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::string bytes;
    // Counts the writes that got past the gate, a failing one included, so it stays 0 while the
    // first write is still held.
    int writes = 0;
    bool closed = false;
    bool gateOpen = true;
    // True from the moment a write arrives until the gate lets it through, which lets a test know
    // that the writer is really stuck before it goes on.
    bool insideWrite = false;
    int failAtWrite = 0;  // 1-based; 0: never
  };
  explicit MemorySink(std::shared_ptr<State> s) : state(std::move(s)) {}

  Status Write(std::string_view b) override {
    std::unique_lock lock(state->mu);
    // Announced before the wait on the gate: a test waiting for insideWrite would otherwise sleep
    // on, since a shut gate keeps this thread from getting any further. The wait releases the
    // mutex, so the test can look at the state meanwhile.
    state->insideWrite = true;
    state->cv.notify_all();
    state->cv.wait(lock, [&] { return state->gateOpen; });
    state->insideWrite = false;
    // The count goes up before the comparison, which makes failAtWrite 1-based and keeps 0 from
    // ever matching. With failAtWrite at 3, writes one and two are stored, the third returns the
    // error and stores nothing, and a fourth would succeed again.
    if (++state->writes == state->failAtWrite) return Error{"the disk is full"};
    state->bytes.append(b);
    return std::nullopt;
  }
  // A second Close is reported as a test failure here, so each test using this sink also checks
  // that the recorder closes it at most once.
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
  // Shared and atomic because the function given to the recorder keeps its own reference and may
  // be called from a thread other than the one moving the clock.
  std::shared_ptr<std::atomic<double>> t = std::make_shared<std::atomic<double>>(100.0);
  std::function<double()> fn() const {
    return [t = t] { return t->load(); };
  }
  // Seconds count from the clock's starting value of 100, not from zero. An entry added at(0.25)
  // sees a clock of 100.25 and must read back as 0.25, so the tests also show that recorded times
  // are relative to the recorder's start.
  void at(double seconds) const { t->store(100.0 + seconds); }
};

// A null sink state leaves o.sink empty, which gives a recorder that writes no file and only keeps
// the last minute in memory. The player name holds quotes so that the header needs escaping.
SessionRecorder::Options options(const TestClock& clock, std::shared_ptr<MemorySink::State> sink) {
  SessionRecorder::Options o;
  o.header = RecordingHeader{1700000000123, "relay.example:7777", "Ada \"the\" Tester"};
  if (sink) o.sink = std::make_unique<MemorySink>(std::move(sink));
  o.now = clock.fn();
  return o;
}

// Decodes a run of concatenated zstd frames into one text, since a recording consists of several
// frames. It uses zstd directly rather than the reader under test, so a mistake shared by recorder
// and reader can't hide the stored form.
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
    // Used-up input alone isn't the end: when the output buffer came back full, the decoder may
    // still hold decoded bytes, so another round is needed. Only a buffer with room left shows
    // that everything has been handed over.
    if (in.pos == in.size && o.pos < o.size) break;
  } while (true);
  // The stream call returns 0 only when a frame is fully decoded and flushed; another value here
  // means that the bytes stop inside a frame.
  EXPECT_EQ(r, 0u) << "the last frame is not complete";
  return out;
}

// A line feed at the very end adds no empty last element, so a header and four entries give
// exactly five lines.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Each call makes one complete, independent frame. Tests build files of several frames by joining
// the results. The bound used for the buffer is the worst case for this input size, so the output
// fits.
std::string compress(std::string_view s) {
  std::string out(ZSTD_compressBound(s.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3));
  return out;
}

// How many lines of a recording's text are predicted snapshots.
size_t predictedLines(const std::string& plain) {
  size_t n = 0;
  for (const std::string& l : lines(plain)) {
    const size_t comma = l.find(',');
    // The time is the first member and holds no comma, so the first comma ends it. In
    // {"at":1.5,"sp":{...}} the six characters from that comma are ,"sp": and the line counts; a
    // whole snapshot has ,"s": there and doesn't, nor does the header, which begins otherwise.
    if (l.starts_with(R"({"at":)") && comma != std::string::npos && l.compare(comma, 6, R"(,"sp":)") == 0) ++n;
  }
  return n;
}

// The pieces of a received stream, as received and as they should read back.
const std::string kWelcome = "{\n  \"t\": \"welcome\",\n  \"d\": {\"id\": \"p1\", \"tickHz\": 30}\n}";
// White space and line feeds lie both between tokens and, as two blanks and an escaped line feed,
// inside a string. Only the former may go. The number 2.50 must keep its last zero, which a parse
// and reprint as a double would lose.
const std::string kSnapshot = "{\"t\": 7,\n \"p\": [ {\"id\": \"p1\", \"n\": \"Ada  B\\n\", \"x\": 2.50} ]\n}\n";
const std::string kSnapshotMin = R"({"t":7,"p":[{"id":"p1","n":"Ada  B\n","x":2.50}]})";
// The token comes first in "d" with other members after it, so blanking it has to leave the rest
// of the object intact.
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
  // The 0.4 ms don't survive: the entry reads back at 9.0, since times are stored more coarsely
  // than the clock gives them.
  clock.at(9.0004);
  // Quotes and a control character can't stand raw in a JSON string, so this text comes back only
  // if escaping and unescaping agree.
  rec.Add(RecordKind::Local, text("odd \"name\"\x01"));
  rec.Flush();

  std::string written;
  {
    std::lock_guard lock(sink->mu);
    // Copied under the lock because the recorder is still alive and its writer may touch the sink
    // again.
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
  // The first snapshot of a frame has nothing to be predicted from, so it is stored whole under
  // "s" with its minified text.
  EXPECT_EQ(plain[2], R"({"at":1.5,"s":)" + kSnapshotMin + "}");
  EXPECT_EQ(plain[3], R"({"at":1.5,"l":"summary_closed"})");
}

// No Flush is called: leaving the scope alone must bring out the 200 entries, dated 0.0 to 19.9 s,
// end the last frame and close the sink.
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
    // Taken while the recorder lives, because the in-memory minute goes away with it. The file's
    // bytes are examined only after the destructor has finished them.
    Expected<std::string> lm = rec.LastMinute();
    ASSERT_TRUE(lm.ok()) << lm.error().message;
    lastMinute = *lm;
  }
  for (const std::string* bytes : {&sink->bytes, &lastMinute}) {
    // The search runs on the decompressed text, as compressed bytes could carry the token in a
    // form that a plain search misses.
    const std::string plain = decompress(*bytes);
    EXPECT_THAT(plain, Not(HasSubstr("sekrit"))) << plain;
    EXPECT_THAT(plain, HasSubstr(R"({"t":"auth_ok","d":{"token":"","id":"acc9","u":"ada"}})"));
    EXPECT_THAT(plain, HasSubstr(R"("c":{"t":"shop_res","d":{"token":"kept"}})"));
  }
}

// Bad texts are dropped on the way in, not written and then skipped by the reader: one bad line in
// the file would make the reader report damage and stop there.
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
  // Taken from an undamaged read, so damaged copies are compared with what the reader gives for
  // the whole file and not with the raw input.
  std::vector<RecordEntry> entries;
};

// Built on first use and then shared, read-only, by the tests that damage a copy of it. The EXPECT
// checks inside run once, within whichever test asks first.
const Sample& sample() {
  static const Sample s = [] {
    TestClock clock;
    auto sink = std::make_shared<MemorySink::State>();
    {
      SessionRecorder rec(options(clock, sink));
      std::mt19937 rng(7);
      double x = 1835.0843514910512;
      for (int i = 0; i < 300; ++i) {
        clock.at(i * 0.1);
        x += 150.0 / 30;  // moves on steadily: written as a predicted snapshot
        // The random member keeps the lines from compressing to almost nothing, so the frames are
        // long enough to be cut and altered at several places.
        rec.Add(RecordKind::Snapshot,
                text(fmt::format(R"({{"t":{},"x":{},"r":{}}})", i, x, rng())));
      }
    }
    Sample out{sink->bytes, {}};
    // Makes sure that the damage tests really meet predicted lines. If the recorder stored these
    // snapshots whole, those tests would still pass but leave the predicted form untried.
    EXPECT_GT(predictedLines(decompress(out.bytes)), 250u);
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
  // Guards the indexing below: a read with more entries than the sample would run past its end. A
  // failed ASSERT leaves only this helper, not the calling test.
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
  // Starts at the second frame because the first holds the header. With that one incomplete,
  // parsing gives an error instead of a damaged recording, as the last check of this test shows.
  for (size_t f = 1; f < starts.size(); ++f) {
    const size_t end = f + 1 < starts.size() ? starts[f + 1] : s.bytes.size();
    // Three cuts per frame: inside the four-byte magic number at its start, halfway, and one byte
    // short of its end. They run in rising order through the file, which the comparison with the
    // previous count relies on.
    for (const size_t cut : {starts[f] + 3, (starts[f] + end) / 2, end - 1}) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      Expected<Recording> r = ParseRecording(std::string_view(s.bytes).substr(0, cut));
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_THAT(r->damage, HasSubstr("ends in the middle of a frame after"));
      expectPrefix(*r);
      EXPECT_GE(r->entries.size(), before);  // a later cut never reads less
      before = r->entries.size();
      if (!r->entries.empty()) {
        // The damage text names the time of the last entry that was kept, to one decimal, so it
        // must agree with the entries returned.
        EXPECT_THAT(r->damage, HasSubstr(fmt::format("after {:.1f} s", r->entries.back().at)));
      }
    }
  }
  // Here before holds the count from the last cut, one byte short of the whole file with its 300
  // entries.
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
  // The three places lie near the start, in the middle and near the end of the third frame, so the
  // header and the first entry frame stay whole and the recording can still be opened.
  for (const size_t at : {starts[2] + 20, (starts[2] + starts[3]) / 2, starts[3] - 2}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string bad = s.bytes;
    // XOR with a nonzero value always changes the byte, whatever it was, so each round works on a
    // file that really differs.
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
    // How many entries must survive. Reading stops at the first bad line and keeps what came
    // before it.
    size_t entries;
    std::string damage;  // "" for a whole file
  };
  // Each damage text ends with the time of the last kept entry. For "time goes back", 3 is kept,
  // 2.5 is refused and the text says 3.0 s; where the first entry is already bad it says 0.0 s.
  // Equal times are allowed, as "whole" shows with 0.5 twice. Unknown kinds and extra members are
  // passed over without counting as damage, so newer content doesn't end the reading. The first
  // case is used again after the loop and has to stay first.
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
  // Minifying is the recorder's work, not the reader's: blanks inside the braces are kept, while
  // those after the closing brace belong to the line and are left out.
  EXPECT_EQ(*whole->entries[1].text, R"({ "a" : 1 })");  // the value's text as it stands

  // No usable header: an error.
  for (const std::string& bad : {compress(""), compress(R"({"at":1,"l":"e"})" "\n"),
                                 compress(R"({"vantrel":"recording","v":2})" "\n"), std::string("plain text\n")}) {
    EXPECT_FALSE(ParseRecording(bad).ok()) << bad;
  }
}

// A long session in memory: 10 minutes of small snapshots, 5 a second, moving on steadily
// (written predicted), with a control message now and then: 300 frames of 2 s.
Recording longSession() {
  Recording r;
  r.header = RecordingHeader{1700000000123, "relay:7777", "ada"};
  double x = 100;
  for (int i = 0; i < 3000; ++i) {
    const double at = 0.2 * i;
    x += 150.0 / 5;
    r.entries.push_back({at, RecordKind::Snapshot, text(fmt::format(R"({{"t":{},"dn":{},"x":{}}})", i, i / 1000, x))});
    if (i % 97 == 0) r.entries.push_back({at, RecordKind::Control, text(fmt::format(R"({{"t":"shop_res","d":{{"g":{}}}}})", i))});
  }
  return r;
}

TEST(RecordingIndex, FramesOfALongFileAreIndexedAndReadFromAnyOfThem) {
  const Recording rec = longSession();
  const std::string bytes = RecordingFileOf(rec);
  Expected<std::shared_ptr<const OpenedRecording>> opened = OpenRecording(RecordingMemoryBytes(bytes));
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const RecordingIndex& index = (*opened)->index;
  EXPECT_EQ(index.damage, "");
  EXPECT_EQ(index.header.player, "ada");
  ASSERT_EQ(index.frames.size(), 300u);
  EXPECT_EQ(index.entries, rec.entries.size());
  // The frames lie end to end after the header's, up to the file's end, and know their times.
  const std::vector<size_t> starts = frameStarts(bytes);
  ASSERT_EQ(starts.size(), 301u);
  std::vector<size_t> firstEntry;  // of each frame, in rec.entries
  size_t n = 0;
  for (size_t k = 0; k < index.frames.size(); ++k) {
    const RecordingFrame& f = index.frames[k];
    EXPECT_EQ(f.offset, starts[k + 1]);
    EXPECT_EQ(f.offset + f.size, k + 1 < index.frames.size() ? starts[k + 2] : bytes.size());
    EXPECT_FALSE(f.header);
    EXPECT_EQ(f.firstAt, rec.entries[n].at);
    firstEntry.push_back(n);
    n += f.entries;
    EXPECT_EQ(f.lastAt, rec.entries[n - 1].at);
  }
  // Floors from the snapshots' "dn", predicted or not.
  ASSERT_EQ(index.marks.size(), 3u);
  EXPECT_EQ(index.marks[1].floor, 1);
  EXPECT_NEAR(index.marks[1].at, 200, 1e-9);
  EXPECT_EQ(index.marks[2].floor, 2);
  EXPECT_NEAR(index.marks[2].at, 400, 1e-9);

  // A cursor put at any frame reads what the file holds from there, as written.
  RecordingCursor cursor(*opened);
  for (const size_t k : {size_t{150}, size_t{0}, size_t{299}, size_t{17}}) {
    cursor.SeekFrame(k);
    for (size_t i = firstEntry[k]; i < std::min(rec.entries.size(), firstEntry[k] + 250); ++i) {
      const CursorEntry* e = cursor.Peek();
      ASSERT_NE(e, nullptr) << "frame " << k << " entry " << i;
      EXPECT_EQ(e->at, rec.entries[i].at);
      EXPECT_EQ(e->kind, rec.entries[i].kind);
      EXPECT_EQ(e->text, *rec.entries[i].text);
      cursor.Pop();
    }
  }
  cursor.SeekFrame(299);
  size_t rest = 0;
  for (; cursor.Peek(); cursor.Pop()) ++rest;
  EXPECT_EQ(rest, index.frames.back().entries);
  EXPECT_EQ(cursor.Damage(), "");
}

TEST(RecordingIndex, ADamagedTailEndsTheIndexWhereItBegins) {
  const Recording rec = longSession();
  const std::string bytes = RecordingFileOf(rec);
  const std::vector<size_t> starts = frameStarts(bytes);
  ASSERT_EQ(starts.size(), 301u);
  auto indexOf = [](std::string b) {
    Expected<std::shared_ptr<const OpenedRecording>> o = OpenRecording(RecordingMemoryBytes(std::move(b)));
    EXPECT_TRUE(o.ok());
    return o.ok() ? *o : nullptr;
  };
  {
    // Cut inside the last frame: the frames before it whole (of the last, nothing: it is one
    // block, and the recorder's own files flush a block every second).
    auto cut = indexOf(bytes.substr(0, (starts[300] + bytes.size()) / 2));
    ASSERT_EQ(cut->index.frames.size(), 299u);
    EXPECT_EQ(cut->index.entries, rec.entries.size() - indexOf(bytes)->index.frames.back().entries);
    EXPECT_THAT(cut->index.damage, HasSubstr("the file ends in the middle of a frame after"));
    Expected<Recording> read = ParseRecording(bytes.substr(0, (starts[300] + bytes.size()) / 2));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->entries.size(), cut->index.entries);
  }
  {
    // A broken byte in frame 200: the frames before it, none after.
    std::string bad = bytes;
    bad[(starts[201] + starts[202]) / 2] ^= 0x5a;
    auto damaged = indexOf(bad);
    EXPECT_EQ(damaged->index.frames.size(), 200u);
    EXPECT_THAT(damaged->index.damage, HasSubstr("the file is corrupt"));
    EXPECT_THAT(damaged->index.damage, HasSubstr(fmt::format("after {:.1f} s", damaged->index.frames.back().lastAt)));
  }
  {
    // Bytes that are no frame after the last one: every frame read, the tail named.
    auto tail = indexOf(bytes + "not zstd at all");
    EXPECT_EQ(tail->index.frames.size(), 300u);
    EXPECT_EQ(tail->index.entries, rec.entries.size());
    EXPECT_THAT(tail->index.damage, HasSubstr("the file is corrupt"));
  }
}

TEST(SessionRecording, BlockedDiskStopsTheFileNotTheGame) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  // Set before the recorder exists, since it starts writing its header without waiting for an
  // entry, and that is the write to be held.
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
    // 4000 random letters out of 26 carry about 4.7 bits each, so a snapshot can't shrink much
    // below 2350 bytes. 200 of them make some 470,000 bytes, well past the 262,144 allowed to wait
    // behind the held write.
    for (int k = 0; k < 4000; ++k) s += static_cast<char>('a' + rng() % 26);
    // The last snapshot comes at 199 / 30, about 6.6 s, so none is old enough to leave the last
    // minute and all 200 are expected there.
    clock.at(i / 30.0);
    rec->Add(RecordKind::Snapshot, text(s + "\"}"));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polled because the stop may come after the last Add has returned. The deadline turns a
  // recorder that never stops into a failure instead of an endless test.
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
    // Changed under the mutex so that the held writer can't miss it between checking the gate and
    // going to sleep. It must come before the recorder is destroyed, because the destructor waits
    // for that writer.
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
  // The first two writes reach the sink and the third is refused. With about ten seconds of
  // entries and a block every second, that happens well before the end, so some entries are in the
  // file and some are not.
  sink->failAtWrite = 3;
  {
    SessionRecorder rec(options(clock, sink));
    for (int i = 0; i < 50; ++i) {
      clock.at(i * 0.2);  // a block reaches the file every second
      rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + "}"));
    }
    // Must return even though writing has failed, and makes the outcome settled: the checks that
    // follow need no polling.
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
    // Two welcomes, at 0 and at 30 s. After three minutes both are older than the kept span, so
    // the later one can only be there because the recorder carries it forward; the earlier one has
    // been replaced and must be gone.
    if (i == 0 || i == 300) rec.Add(RecordKind::Control, text(welcome(i)));
    rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + R"(,"x":)" + std::to_string(rng() % 100000) + "}"));
    // True at 600, 1200 and 1800, which is after one, two and three minutes, so three sizes are
    // collected.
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
  // The welcome was received at 30 s but is given the time of the first kept snapshot. With its
  // real time, the recording would begin with a gap of more than a minute.
  EXPECT_EQ(r->entries[0].at, r->entries[1].at);
  const double span = r->entries.back().at - r->entries.front().at;
  EXPECT_DOUBLE_EQ(r->entries.back().at, 180.0);
  // The span may be longer than a minute but not shorter, so what a user saves always covers the
  // last 60 s once that much was received.
  EXPECT_GE(span, 60.0);
  EXPECT_LE(span, 70.0);
  // The quotes belong to the search: they tell the first welcome's id from the later "p300".
  for (const RecordEntry& e : r->entries) EXPECT_THAT(*e.text, Not(HasSubstr("\"p0\"")));
  // Minutes two and three take the same room as the first.
  ASSERT_EQ(sizes.size(), 3u);
  // Allows 30 percent growth for chance differences between minutes. A memory that never dropped
  // anything would be near twice the first size here. The multiplication comes first so that
  // integer division loses almost nothing.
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
    // One 32-bit draw serves five characters at 6 bits each, leaving two bits unused. As 1,048,576
    // isn't a multiple of five, the last character of the block stays 'a'.
    for (size_t k = 0; k + 5 <= noise.size(); k += 5) {
      uint32_t r = rng();
      for (size_t j = 0; j < 5; ++j, r >>= 6) noise[k + j] = kDigits[r & 63];
    }
    // The last entry is at 23.5 s, so age can't push anything out and only the limit in bytes can.
    clock.at(i * 0.5);
    rec.Add(RecordKind::Snapshot, text(R"({"t":)" + std::to_string(i) + R"(,"n":")" + noise + "\"}"));
    if (i % 8 == 7) rec.Flush();  // keeps the queue for the compressor short
  }
  Expected<std::string> lm = rec.LastMinute();
  ASSERT_TRUE(lm.ok()) << lm.error().message;
  // The 48 MiB can't compress below about 36 MiB, so a result under 30 MiB is possible only if
  // entries were dropped. The checks below confirm that the oldest went and that the rest is still
  // a whole recording.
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
  // Removes what an earlier run left, so that the nested directories don't exist and opening the
  // file has to create them.
  fs::remove_all(fs::path(VT_TEST_TMP) / "recording");
  const std::string path = (dir / "session.vrec").string();
  // Fixes the mask so that the expected mode doesn't depend on the environment of the test run. It
  // applies to the whole process and is put back once both opens are done.
  const mode_t oldMask = ::umask(022);
  {
    Expected<std::unique_ptr<RecordSink>> first = OpenRecordFile(path);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // Leaves content at the path, so the second open meets an existing file. Any of these bytes
    // showing through would spoil the recording read back below.
    ASSERT_FALSE((*first)->Write("an older and much longer file that must not show through").has_value());
    ASSERT_FALSE((*first)->Close().has_value());
  }
  Expected<std::unique_ptr<RecordSink>> sink = OpenRecordFile(path);
  ::umask(oldMask);
  ASSERT_TRUE(sink.ok()) << sink.error().message;
  TestClock clock;
  {
    SessionRecorder::Options o = options(clock, nullptr);
    // options() can only make a memory sink, so it is called without one and the file sink is
    // moved in before the recorder is built.
    o.sink = std::move(*sink);
    SessionRecorder rec(std::move(o));
    rec.Add(RecordKind::Snapshot, text(kSnapshot));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 0644 is what the usual creation mode 0666 leaves under a mask of 022: the owner may write and
  // others may read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  Expected<Recording> r = ReadRecording(path);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->damage, "");
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(*r->entries[0].text, kSnapshotMin);
  EXPECT_FALSE(ReadRecording((dir / "missing.vrec").string()).ok());
}

// ---- Snapshots with predicted numbers ----

// Snapshots recorded at `rate` a second through a recorder, read back; with the recording's text.
struct SnapshotRoundTrip {
  std::vector<std::string> texts;
  std::string plain;
};

// Feeds the snapshots through a real recorder and reader. The rate sets the clock step between
// them and with it how many snapshots fall into a frame, which decides how often prediction has to
// start afresh.
SnapshotRoundTrip recordSnapshots(const std::vector<std::string>& snaps, double rate) {
  TestClock clock;
  auto sink = std::make_shared<MemorySink::State>();
  {
    SessionRecorder rec(options(clock, sink));
    for (size_t i = 0; i < snaps.size(); ++i) {
      clock.at(static_cast<double>(i) / rate);
      rec.Add(RecordKind::Snapshot, text(snaps[i]));
    }
  }
  SnapshotRoundTrip out;
  Expected<Recording> read = ParseRecording(sink->bytes);
  EXPECT_TRUE(read.ok()) << read.error().message;
  // An explicit return, because the ASSERT macros can't be used in a function that returns a
  // value. The empty result then fails the caller's check on the count.
  if (!read.ok()) return out;
  EXPECT_EQ(read->damage, "");
  for (const RecordEntry& e : read->entries) out.texts.push_back(*e.text);
  out.plain = decompress(sink->bytes);
  return out;
}

// A game world moving on by a tick as a server integrates it: x += vx * dt, velocities changing
// now and then, hit points by whole amounts, ages growing by dt.
std::vector<std::string> movingWorld(int ticks, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> speed(-300, 300), place(0, 3500);
  struct Thing {
    double x, y, vx, vy, age;
    int hp;
  };
  std::vector<Thing> things(6);
  for (Thing& t : things) t = Thing{place(rng), place(rng), speed(rng), speed(rng), 0, 100};
  std::vector<std::string> out;
  // 1/30 has no exact double, and each addition rounds again. Even a thing with constant velocity
  // therefore strays from a straight line by a few ulps, and those are the residuals that
  // prediction should leave.
  const double dt = 1.0 / 30;
  for (int tick = 0; tick < ticks; ++tick) {
    std::string s = fmt::format(R"({{"t":{},"e":[)", 918273 + tick);
    for (size_t k = 0; k < things.size(); ++k) {
      Thing& t = things[k];
      // Positions move by the old velocity before a new one may be drawn. A changed "vx" is thus
      // visible one snapshot before it bends the path of x.
      t.x = t.x + t.vx * dt;
      t.y = t.y + t.vy * dt;
      t.age = t.age + dt;
      if (rng() % 20 == 0) t.vx = speed(rng);
      // Takes 1 to 9 points at random moments, so this field mostly stands still and then jumps by
      // a whole number.
      if (rng() % 15 == 0) t.hp -= 1 + static_cast<int>(rng() % 9);
      s += fmt::format(R"({}{{"id":"e{}","x":{},"y":{},"vx":{},"vy":{},"a":{},"hp":{}}})", k ? "," : "", k, t.x, t.y,
                       t.vx, t.vy, t.age, t.hp);
    }
    out.push_back(s + "]}");
  }
  return out;
}

TEST(SessionRecording, PredictedSnapshotsReadBackByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::string> snaps;
    std::vector<std::string> want;  // empty: the snapshots themselves
    // False only waives the check for predicted lines; the texts must read back exactly in either
    // case.
    bool predicted;                 // predicted lines must be written
  };
  std::vector<Case> cases;
  cases.push_back({"moving world", movingWorld(150, 1), {}, true});

  {  // a random walk: every step of every coordinate random
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> step(-3, 3);
    std::vector<std::string> snaps;
    double x = 100, y = 200;
    for (int i = 0; i < 90; ++i) {
      x += step(rng);
      y += step(rng);
      snaps.push_back(fmt::format(R"({{"t":{},"p":[{{"x":{},"y":{}}}]}})", i, x, y));
    }
    cases.push_back({"random walk", snaps, {}, true});
  }

  {  // entities come, go and change places; members change order
    std::vector<std::string> snaps;
    std::vector<int> ids = {1, 2, 3, 4};
    std::mt19937 rng(3);
    for (int i = 0; i < 60; ++i) {
      // The list can't run empty, which would make the modulo divide by zero: it starts with four
      // ids, and one is added every five snapshots but removed only every seven.
      if (i % 7 == 3) ids.erase(ids.begin() + static_cast<long>(rng() % ids.size()));
      if (i % 5 == 1) ids.insert(ids.begin() + static_cast<long>(rng() % (ids.size() + 1)), 100 + i);
      if (i % 11 == 4) std::shuffle(ids.begin(), ids.end(), rng);
      std::string s = fmt::format(R"({{"t":{},"e":[)", i);
      for (size_t k = 0; k < ids.size(); ++k) {
        const int id = ids[k];
        const double x = id * 10.5 + i * 0.3;
        s += (k ? "," : "");
        // Odd and even ids write their members in a different order, so when entities change
        // places, the member order at a given position changes too. Fields can't be matched by
        // position alone.
        s += id % 2 ? fmt::format(R"({{"id":{},"x":{},"hp":{}}})", id, x, 50 - i % 9)
                    : fmt::format(R"({{"hp":{},"x":{},"id":{}}})", 50 - i % 9, x, id);
      }
      // Two snapshots in three carry "bonus", so a member keeps vanishing and returning and may be
      // missing from either of the snapshots before.
      snaps.push_back(s + (i % 3 ? R"(],"bonus":{"x":1.25}})" : "]}"));
    }
    cases.push_back({"entities come, go and reorder", snaps, {}, true});
  }

  {  // number texts of every form, each field going through them all
    // Many of these can't be rebuilt from a double: 2.50 and 150.0 would lose their zeros, 1E5 its
    // capital letter, and 9007199254740993, which is 2^53 + 1, would come out as ...992. Such
    // texts have to be stored as they stand. The largest doubles with opposite signs also make a
    // straight-line forecast overflow.
    const std::vector<std::string> forms = {
        "-0",    "0",       "-0.0",  "1e21",   "1E5",     "1.0",    "150",         "150.0",      "2.50",
        "5e-324", "1e-7",   "0.1",   "-1.5e-300", "1.7976931348623157e+308", "-1.7976931348623157e308",
        "9007199254740993",  "18446744073709551615", "-9223372036854775808",  "123456789012345678", "1.2345678901234568e+20",
        "1e+21", "0.30000000000000004", "2.2250738585072014e-308", "-7"};
    std::vector<std::string> snaps;
    for (size_t i = 0; i < 3 * forms.size(); ++i) {
      std::string s = "{";
      // The fields run through the list five places apart: in the first snapshot they take forms
      // 0, 5, 10, 15, 20 and 1. Over 72 snapshots each field meets each of the 24 forms three
      // times.
      for (size_t f = 0; f < 6; ++f) s += fmt::format(R"({}"f{}":{})", f ? "," : "", f, forms[(i + f * 5) % forms.size()]);
      snaps.push_back(s + fmt::format(R"(,"t":{}}})", i));
    }
    cases.push_back({"number forms", snaps, {}, false});
  }

  {  // strings that begin with "=", keys too
    std::vector<std::string> snaps;
    const std::vector<std::string> strings = {R"("=")", R"("==")", R"("=5")", R"("==5")", R"("=abc")", R"("\u003d5")",
                                              R"("a=")", R"("")"};
    for (size_t i = 0; i < 24; ++i) {
      snaps.push_back(fmt::format(R"({{"t":{},"s":{},"=k":{},"l":[{},"=1e5",{}]}})", i, strings[i % strings.size()], i * 2,
                                  strings[(i + 3) % strings.size()], 7.5 * static_cast<double>(i)));
    }
    cases.push_back({"strings beginning with =", snaps, {}, true});
  }

  {  // deep nesting: a number at every level
    std::vector<std::string> snaps;
    for (int i = 0; i < 12; ++i) {
      std::string s;
      // Even depths open an object with a number and odd ones an array with a number; the loop
      // below closes them in reverse. Each number grows by 1 per snapshot, so there is a trend to
      // predict at all 400 levels.
      for (int d = 0; d < 400; ++d) s += d % 2 ? fmt::format(R"([{},)", d + i) : fmt::format(R"({{"v":{},"n":)", d * 0.5 + i);
      s += "null";
      for (int d = 399; d >= 0; --d) s += d % 2 ? "]" : "}";
      snaps.push_back(s);
    }
    cases.push_back({"deep nesting", snaps, {}, true});
  }

  // White space as received: the minified text reads back.
  cases.push_back({"white space",
                   {"{ \"t\" : 1 , \"x\" : [ 1.5 , true ] }", "{\"t\":2,\n\"x\":[ 2.5,true]}", "{\"t\" :3,\"x\":[3.5, true ]}"},
                   {R"({"t":1,"x":[1.5,true]})", R"({"t":2,"x":[2.5,true]})", R"({"t":3,"x":[3.5,true]})"},
                   true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string>& want = c.want.empty() ? c.snaps : c.want;
    // At 30 and at 4 a second: one frame, and a new frame every eight snapshots.
    for (const double rate : {30.0, 4.0}) {
      SCOPED_TRACE(rate);
      const SnapshotRoundTrip back = recordSnapshots(c.snaps, rate);
      ASSERT_EQ(back.texts.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(back.texts[i], want[i]) << "snapshot " << i;
      }
      if (c.predicted) {
        EXPECT_GT(predictedLines(back.plain), 0u);
      }
    }
  }
}

TEST(SessionRecording, PredictedNumbersAreSmallResidualsOfSteadyMotion) {
  const SnapshotRoundTrip back = recordSnapshots(movingWorld(60, 4), 30);
  const std::vector<std::string> plain = lines(back.plain);
  // The header and 60 snapshots, one line each, so plain[i] is the i-th snapshot counted from 1.
  ASSERT_EQ(plain.size(), 61u);
  EXPECT_THAT(plain[1], HasSubstr(R"(,"s":{"t":918273,)"));  // the first of a frame is whole
  EXPECT_THAT(plain[2], HasSubstr(R"(,"sp":{"t":"=918274",)"));  // one snapshot before: no trend yet
  // From the third on the tick is exact and a steady coordinate a few ulps off.
  EXPECT_THAT(plain[3], HasSubstr(R"(,"sp":{"t":0,"e":[{"id":"e0","x":)"));
  size_t small = 0, numbers = 0;
  for (size_t i = 3; i < plain.size(); ++i) {
    const size_t from = plain[i].find("\"e\":");
    for (const std::string_view key : {R"("x":)", R"("y":)", R"("a":)"}) {
      // The key includes its opening quote, so "x": isn't found inside "vx":, whose residuals jump
      // whenever a velocity is redrawn and aren't meant to be counted.
      for (size_t at = plain[i].find(key, from); at != std::string::npos; at = plain[i].find(key, at + 1)) {
        ++numbers;
        // Cuts out what stands between the key and the next comma or brace: "x":-3,"y" gives -3.
        const std::string v = plain[i].substr(at + key.size(), plain[i].find_first_of(",}", at) - at - key.size());
        // At most two characters: 0, -9 and 12 count, while a longer residual or a literal such as
        // "=812.5" does not.
        if (v.size() <= 2) ++small;
      }
    }
  }
  // 58 snapshots with six things and three fields each give 1044 numbers, of which more than 939
  // must be short. The rest leaves room for the x values thrown off by a new velocity.
  EXPECT_GT(small, numbers * 9 / 10) << "most moving numbers are within 10 ulps of their prediction";
}

TEST(SessionRecording, ReaderChecksPredictedSnapshots) {
  const std::string header = R"({"vantrel":"recording","v":1,"started":5,"addr":"a","player":"b"})"
                             "\n";
  const std::string s1 = R"({"at":1,"s":{"x":1.5,"n":[2,"=q"]}})" "\n";
  const std::string s2 = R"({"at":2,"s":{"x":2.5,"n":[4,"=q"]}})" "\n";
  struct Case {
    const char* name;
    // Each element is compressed on its own and so becomes one frame. That matters because a
    // prediction may use only snapshots of its own frame.
    std::vector<std::string> frames;
    std::vector<std::string> texts;
    std::string damage;
  };
  // With two snapshots before, the forecast goes on in a straight line: x 1.5, 2.5 gives 3.5, and
  // n 2, 4 gives 6, where a residual of -1 selects the double just below, 5.999999999999999. With
  // one before, its value is the forecast, so 1.5 and residual 1 give 1.5000000000000002. "==q"
  // reads as the string "=q", and "=7.50" as the number 7.50. In the NaN case, adding 2^62 to the
  // image of 1.5, 0x3ff8000000000000, gives 0x7ff8000000000000, which is no number.
  const std::vector<Case> cases = {
      {"predicted from two", {s1 + s2 + R"({"at":3,"sp":{"x":0,"n":[-1,"==q"],"new":"=7.50"}})" "\n"},
       {R"({"x":1.5,"n":[2,"=q"]})", R"({"x":2.5,"n":[4,"=q"]})", R"({"x":3.5,"n":[5.999999999999999,"=q"],"new":7.50})"}, ""},
      {"predicted from one", {s1 + R"({"at":2,"sp":{"x":1}})" "\n"}, {R"({"x":1.5,"n":[2,"=q"]})", R"({"x":1.5000000000000002})"}, ""},
      {"first of a frame", {s1, R"({"at":2,"sp":{"x":0}})" "\n"}, {R"({"x":1.5,"n":[2,"=q"]})"},
       "a predicted snapshot does not fit the ones before it after 1.0 s"},
      // A bad line ends the reading at the end of its frame; the lines before it stay.
      {"a residual where no number was", {s1 + R"({"at":2,"sp":{"y":0}})" "\n"}, {R"({"x":1.5,"n":[2,"=q"]})"},
       "a predicted snapshot does not fit the ones before it after 1.0 s"},
      {"a residual with a fraction", {s1 + R"({"at":2,"sp":{"x":0.5}})" "\n"}, {R"({"x":1.5,"n":[2,"=q"]})"},
       "a predicted snapshot does not fit the ones before it after 1.0 s"},
      {"a literal that is no number", {s1 + R"({"at":2,"sp":{"x":"=1.5x"}})" "\n"}, {R"({"x":1.5,"n":[2,"=q"]})"},
       "a predicted snapshot does not fit the ones before it after 1.0 s"},
      {"a residual onto no number (NaN)", {s1 + R"({"at":2,"sp":{"x":4611686018427387904}})" "\n"},
       {R"({"x":1.5,"n":[2,"=q"]})"}, "a predicted snapshot does not fit the ones before it after 1.0 s"},
      {"a residual past 64 bits", {s1 + R"({"at":2,"sp":{"x":9223372036854775808}})" "\n"}, {R"({"x":1.5,"n":[2,"=q"]})"},
       "a predicted snapshot does not fit the ones before it after 1.0 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = compress(header);
    for (const std::string& f : c.frames) file += compress(f);
    Expected<Recording> r = ParseRecording(file);
    // A prediction that doesn't fit counts as damage to the entries, not as an unreadable file, so
    // the parse still succeeds.
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->damage, c.damage);
    std::vector<std::string> texts;
    for (const RecordEntry& e : r->entries) {
      EXPECT_EQ(e.kind, RecordKind::Snapshot);
      texts.push_back(*e.text);
    }
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(SnapshotPrediction, OrderedImageCountsUlps) {
  // The values cover both signs, subnormals and the edges. The step up from the largest double
  // leads to infinity and must still count as one; the steps from 5e-324 and -5e-324 towards zero
  // land on +0 and -0.
  for (const double d : {1.0, -1.0, 1835.0843514910512, -3.5e-310, 5e-324, -5e-324, 1.7976931348623157e308}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(OrderedImage(std::nextafter(d, INFINITY)), OrderedImage(d) + 1);
    EXPECT_EQ(OrderedImage(std::nextafter(d, -INFINITY)), OrderedImage(d) - 1);
    // Compares bits, because == would take -0 and +0 for the same value and let a lost sign pass.
    EXPECT_EQ(std::bit_cast<uint64_t>(FromOrderedImage(OrderedImage(d))), std::bit_cast<uint64_t>(d));
  }
  EXPECT_EQ(OrderedImage(0.0), 0);
  EXPECT_EQ(OrderedImage(-0.0), -1);  // -0 and +0 stay apart, one apart
  EXPECT_EQ(OrderedImage(-5e-324), -2);
  EXPECT_TRUE(std::signbit(FromOrderedImage(-1)));
}

// A random JSON tree that changes from one snapshot to the next: numbers move steadily, jump,
// change form; members and elements come, go and trade places; values change type.
class RandomTree {
 public:
  // The root is always an object, as a snapshot must be: node() makes no leaf at depth 0.
  explicit RandomTree(uint32_t seed) : rng_(seed) { root_ = node(0, true); }

  // Changes the tree before writing it, so the state made by the constructor is itself never
  // returned. Each call moves the whole tree on by one step.
  std::string Next() {
    change(root_, 0);
    std::string out;
    write(out, root_);
    return out;
  }

 private:
  struct Node {
    enum class Kind { Number, Text, Word, Array, Object } kind = Kind::Word;
    double value = 0, velocity = 0;
    std::string text;  // of a number (its form), a string token or a word
    // For an object, one key per item at the same index; for an array, empty. Adding and removing
    // items must keep both vectors in step, since write() looks up a key for each item.
    std::vector<std::string> keys;
    std::vector<Node> items;
  };

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // Three cases in eight give another spelling: two decimals, an exponent, or the whole part
  // alone. Only the text is affected; the node keeps its exact value, so the next snapshot usually
  // returns to the old path after an odd one.
  std::string numberText(double v) {
    switch (rng_() % 8) {
      case 0: return fmt::format("{:.2f}", v);
      case 1: return fmt::format("{:e}", v);
      case 2: return fmt::format("{}", static_cast<int64_t>(v));
      default: return fmt::format("{}", v);  // the shortest form, mostly
    }
  }

  Node leaf() {
    // Complete JSON tokens with their quotes, copied to the output as they are. Most begin with
    // "=" or its escape, where a string is easiest to confuse with a number's literal text.
    static const char* const kTexts[] = {R"("=")", R"("==x")", R"("=1.5")", R"("a\"b")", R"("\u003d")", R"("id7")"};
    static const char* const kWords[] = {"true", "false", "null"};
    Node n;
    // Six in ten leaves are numbers, two are strings and two are words. Half of the numbers have
    // no velocity and stand still until a later change gives them one.
    const unsigned pick = rng_() % 10;
    if (pick < 6) {
      n.kind = Node::Kind::Number;
      n.value = std::uniform_real_distribution<double>(-4000, 4000)(rng_);
      n.velocity = chance(0.5) ? std::uniform_real_distribution<double>(-20, 20)(rng_) : 0;
      if (chance(0.2)) n.value = std::round(n.value);
      n.text = fmt::format("{}", n.value);
    } else if (pick < 8) {
      n.kind = Node::Kind::Text;
      n.text = kTexts[rng_() % std::size(kTexts)];
    } else {
      n.kind = Node::Kind::Word;
      n.text = kWords[rng_() % std::size(kWords)];
    }
    return n;
  }

  Node node(int depth, bool object) {
    // Below depth 5 there are only leaves, which ends the recursion. change() passes the real
    // depth when it adds a subtree, so the tree can't grow deeper over time either.
    if (depth > 5 || (depth > 0 && chance(0.4))) return leaf();
    Node n;
    n.kind = object ? Node::Kind::Object : Node::Kind::Array;
    const unsigned count = rng_() % 6;
    for (unsigned k = 0; k < count; ++k) {
      if (object) n.keys.push_back(fmt::format("k{}", rng_() % 8));  // a key may come twice
      n.items.push_back(node(depth + 1, chance(0.5)));
    }
    return n;
  }

  void change(Node& n, int depth) {
    if (n.kind == Node::Kind::Number) {
      n.value = n.value + n.velocity / 30;
      if (chance(0.05)) n.value = std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      if (chance(0.05)) n.velocity = std::uniform_real_distribution<double>(-20, 20)(rng_);
      n.text = chance(0.9) ? fmt::format("{}", n.value) : numberText(n.value);
      return;
    }
    if (n.kind != Node::Kind::Array && n.kind != Node::Kind::Object) {
      // A string or word may turn into any kind of leaf, a number included, so a field can be a
      // number now without having been one in the snapshots before.
      if (chance(0.02)) n = leaf();
      return;
    }
    // Existing children move first, so an item added further down is written once with its initial
    // value before it starts to change.
    for (Node& item : n.items) change(item, depth + 1);
    if (chance(0.05) && !n.items.empty()) {
      const size_t k = rng_() % n.items.size();
      n.items.erase(n.items.begin() + static_cast<long>(k));
      // Only objects have keys; the item just erased had its key at the same index, and that one
      // goes with it.
      if (!n.keys.empty()) n.keys.erase(n.keys.begin() + static_cast<long>(k));
    }
    if (chance(0.05)) {
      if (n.kind == Node::Kind::Object) n.keys.push_back(fmt::format("k{}", rng_() % 8));
      n.items.push_back(node(depth + 1, chance(0.5)));
    }
    if (chance(0.03) && n.items.size() > 1) {
      const size_t a = rng_() % n.items.size(), b = rng_() % n.items.size();
      // Swaps the items but not the keys. In an object two keys thus trade values, which can put
      // an array where a number was. Both indices may be equal, and then nothing changes.
      std::swap(n.items[a], n.items[b]);
    }
  }

  static void write(std::string& out, const Node& n) {
    switch (n.kind) {
      case Node::Kind::Number:
      case Node::Kind::Text:
      case Node::Kind::Word: out += n.text; return;
      case Node::Kind::Array:
      case Node::Kind::Object: {
        const bool object = n.kind == Node::Kind::Object;
        out += object ? '{' : '[';
        for (size_t k = 0; k < n.items.size(); ++k) {
          if (k) out += ',';
          if (object) out += '"' + n.keys[k] + "\":";
          write(out, n.items[k]);
        }
        out += object ? '}' : ']';
      }
    }
  }

  // One generator builds the tree and drives its changes, so the seed fixes the whole series of
  // snapshots.
  std::mt19937 rng_;
  Node root_;
};

TEST(SnapshotPrediction, RandomTreesDecodeToTheirTextAndDamageFailsCleanly) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    RandomTree tree(seed);
    // Two separate predictors, as in writing and reading. Each has to go through the same
    // snapshots and the same resets, because a residual means something only against an equal
    // history.
    SnapshotPredictor encoder, decoder;
    std::mt19937 rng(seed);
    size_t coded = 0;
    std::string codedText, back;
    for (int i = 0; i < 400; ++i) {
      if (i % 23 == 0) {  // a new frame
        encoder.Reset();
        decoder.Reset();
      }
      const std::string snap = tree.Next();
      // When the encoder declines, the snapshot would be stored whole. The decoder still has to be
      // told of it, or its next forecast would start from older values than the encoder's.
      if (!encoder.Encode(snap, codedText)) {
        decoder.Remember(snap);
        continue;
      }
      ++coded;
      // Damaged coded text fails or reads as something, never more.
      for (int k = 0; k < 3; ++k) {
        // Tried on a copy, so that whatever a damaged text does to the history can't disturb the
        // real decoder, which must still read the intact text below.
        SnapshotPredictor copy = decoder;
        std::string bad = codedText;
        // Picks among 13 characters that matter in JSON or number texts, and the terminating zero
        // as the fourteenth, so a zero byte is tried too. The pick may equal the old character,
        // which leaves the text as it was.
        bad[rng() % bad.size()] = "0-9\",:{}[]=e."[rng() % 14];
        copy.Decode(bad, back);
      }
      ASSERT_TRUE(decoder.Decode(codedText, back)) << codedText;
      ASSERT_EQ(back, snap) << "snapshot " << i << " coded as " << codedText;
    }
    // At least a quarter of the 400 snapshots must have been coded; an encoder that declined them
    // all would otherwise pass without testing anything.
    EXPECT_GT(coded, 100u);
  }
}

}  // namespace
}  // namespace vantrel::client
