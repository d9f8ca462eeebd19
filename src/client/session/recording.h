// Recordings of a session: everything the client received (control messages and snapshots)
// with its receive time, as JSON lines in zstd frames, so `zstdcat FILE` shows it.
//
// The decompressed text is one JSON object per line:
//   {"vantrel":"recording","v":1,"started":<Unix ms>,"addr":"host:port","player":"name"}
//   {"at":<seconds>,"c":<control envelope as received, {"t":...,"d":...}>}
//   {"at":<seconds>,"s":<snapshot as received, without insignificant white space>}
//   {"at":<seconds>,"sp":<snapshot with its numbers predicted, see below>}
//   {"at":<seconds>,"l":"<a local event the replay needs, e.g. summary_closed>"}
// The first line is the header; "at" is seconds since "started" (monotonic, millisecond
// precision) and never decreases from one line to the next; within a session no two entries are
// more than 30 s apart. A session token in an "auth_ok" message is never written: it is
// replaced by an empty text.
//
// Predicted snapshots ("sp"). Within one zstd frame, a snapshot after the first may be written
// with the exact structure, keys and strings of the snapshot, but with each number replaced by
// how far it is from a prediction, since most numbers of a game world move steadily (x + vx·dt)
// and their changing digits would otherwise fill the file:
//   - A number's prediction comes from the same JSON path (object keys and array indices) in the
//     two previous snapshots of the frame, "s" or "sp": 2a − b in double arithmetic (a the
//     previous value, b the one before), or a alone when the older one has no number there.
//   - Written as a JSON integer, a number is its residual: the ordered 64-bit integer image of
//     its double minus that of the prediction (wrapping at 64 bits), so 0 is exact and ±1 one
//     ulp apart. The image of a double with bits u (as an unsigned 64-bit integer) is u when its
//     sign bit is clear, and −(u without the sign bit) − 1 when set (so −0 is −1, +0 is 0). The
//     number's text is then the double's shortest round-trip form as fmt::format("{}", d) gives
//     it ("150", "0.1", "1e+21", "-0").
//   - Written as a string beginning with one "=", a number is the literal "=<its text as
//     received>" ("=2.50", "=150.0", "=1E5"). This is used for a number with no value at its
//     path before, one whose text is not the shortest form of its double, and where the literal
//     is shorter than the residual.
//   - A string whose text begins with "=" is written with one more "=" ("==x" stands for "=x").
//     Every other string, key, true, false and null is as in the snapshot.
// Reading an "sp" line gives back the snapshot's text byte for byte as an "s" line would hold
// it. Prediction never crosses a frame: the first snapshot of each frame is an "s" line, and a
// frame decodes on its own.
//
// One SessionRecorder runs per client. It keeps the last minute in memory (compressed, bounded)
// for the save key, and, when asked, also writes everything to a file. Whoever receives calls
// Add, which never waits for compression or the disk: a compressor thread packs entries into
// zstd frames, and a writer thread hands the frames to the file. When the writer falls behind
// by more than the queue bound, the file recording stops with a logged reason and the game and
// the last-minute memory go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace vantrel::client {

// What an entry holds.
enum class RecordKind : char {
  Control = 'c',   // a control envelope line
  Snapshot = 's',  // a snapshot document
  Local = 'l',     // a local event (a JSON text value, e.g. "summary_closed")
};

// The local event written when the player closes a run summary: the replay closes it there too.
inline constexpr std::string_view kLocalSummaryClosed = "summary_closed";

struct RecordingHeader {
  int64_t startedUnixMs = 0;  // wall clock when the recording's time 0 was
  std::string addr;           // the server address
  std::string player;         // the player name
};

struct RecordEntry {
  double at = 0;  // seconds since the recording's start
  RecordKind kind = RecordKind::Control;
  // The JSON value as received (any white space, line feeds included, is allowed here; it is
  // removed when written). For Local: the event name, without quotes.
  std::shared_ptr<const std::string> text;
};

// A recording read back.
struct Recording {
  RecordingHeader header;
  std::vector<RecordEntry> entries;  // in file order (times never decrease)
  // Empty when the file was whole; otherwise what was wrong where, e.g. "the file ends in the
  // middle of a frame after 73.2 s" — everything before the damage is in `entries`.
  std::string damage;
};

// Reads a whole recording file into memory (a replay reads it a frame at a time instead, see
// recording_stream.h). An error only when nothing can be used: the file cannot be opened, or no
// valid header line comes first. Damage after the header (what counts as damage is said in
// recording_stream.h) ends the entries there and is described in `damage`. Lines that are valid
// JSON but of no known kind are skipped.
Expected<Recording> ReadRecording(const std::string& path);
// The same from the file's bytes.
Expected<Recording> ParseRecording(std::string_view fileBytes);

// Where compressed bytes go. Write may block (a slow disk); it is only ever called from the
// recorder's writer thread.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual Status Write(std::string_view bytes) = 0;
  // Flushes to the file system and closes; called once, last.
  virtual Status Close() = 0;
};

// A sink writing a new file at `path` (replaced when it exists; its folder is created).
Expected<std::unique_ptr<RecordSink>> OpenRecordFile(const std::string& path);

class SessionRecorder {
 public:
  struct Options {
    RecordingHeader header;  // startedUnixMs 0: the wall clock at construction
    // The file recording; null: the last minute only.
    std::unique_ptr<RecordSink> sink;
    // Monotonic seconds; the steady clock when empty. Entries get at = now() − (now() at
    // construction).
    std::function<double()> now;
    double keepSeconds = 60;  // the last-minute memory's span
    // Bytes waiting for compression or for the disk past which the file recording stops.
    size_t maxQueuedBytes = 64u << 20;
  };

  explicit SessionRecorder(Options options);
  // Finishes the file (every entry added before is written, the last frame closed) and joins
  // the threads.
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Records what was received now. Any thread; never waits for compression or the disk.
  void Add(RecordKind kind, std::shared_ptr<const std::string> text);

  // True while a file recording runs (set up, and neither overflowed nor failed).
  bool Recording() const;
  // Why the file recording stopped (overflow, a write error); empty while it runs or when
  // there was none.
  std::string StopReason() const;

  // The last keepSeconds (at least; whole frames) as the bytes of a recording file: a header,
  // the latest welcome and the other messages a replay needs from before (re-dated to the start
  // of the span), then the entries of the span. Waits for the compressor to pack what was added
  // so far. An error when nothing was received yet.
  Expected<std::string> LastMinute();

  // Waits until everything added so far is compressed and handed to the file (tests, exit).
  void Flush();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::client
