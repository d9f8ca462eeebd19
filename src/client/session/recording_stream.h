// Recordings read a frame at a time, so that what a reader holds does not grow with the
// recording: the file's bytes read at offsets, an index of its zstd frames made by one pass
// over the file, and a cursor that decodes the entries from any frame on, one at a time.
//
// The index pass decompresses the whole file once and looks at each line only as far as it
// must: the time and kind of every entry, the control messages whole, and of each snapshot the
// floor and the local player's state for the timeline's marks. It checks what the whole-file
// reader checked: zstd's frame checksums, a cut frame or line, an entry's time going back, and
// also a time jumping ahead by more than kMaxEntryGap (no live session is silent that long: it
// times out first). A gap that long before the first message of a new session (the server's
// answer to a log-in, or a welcome) is a break between two sessions, not damage. Damage ends
// the entries there; everything before it is read.
//
// A snapshot whose line passes the index but whose value turns out not to decode (text that
// only looks like the recorder's, numbers that do not fit their prediction) is found by the
// cursor; it ends the cursor's entries there and says so in Damage().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/session/number_predict.h"
#include "client/session/recording.h"
#include "core/expected.h"

namespace vantrel::client {

// Two entries further apart than this (seconds) are damage, unless the second begins a new
// session; see above.
inline constexpr double kMaxEntryGap = 30;

// Where a recording's bytes come from. Thread-safe: several readers read at once.
class RecordingBytes {
 public:
  virtual ~RecordingBytes() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to n bytes at `offset` into out: how many were read (fewer only at the end).
  virtual Expected<size_t> ReadAt(uint64_t offset, char* out, size_t n) const = 0;
};

// The file at `path`, read where asked (its size as it was when opened).
Expected<std::shared_ptr<const RecordingBytes>> RecordingFileBytes(const std::string& path);
// Bytes in memory.
std::shared_ptr<const RecordingBytes> RecordingMemoryBytes(std::string bytes);

// One zstd frame that holds entries.
struct RecordingFrame {
  uint64_t offset = 0;  // where it begins in the file
  uint64_t size = 0;    // its compressed bytes (up to the file's end for a cut last frame)
  uint32_t entries = 0;  // entry lines to read from it; lines of no known kind are not counted
  bool header = false;   // it begins with the header line, which is not an entry
  double firstAt = 0;    // the times of its first and last entries
  double lastAt = 0;
};

// Where a new session began after a long silence: the time of its first entry and how long
// nothing came before it.
struct RecordingBreak {
  double at = 0;
  double gap = 0;
};

// What the timeline marks: a new floor (floor 0 is the camp), the local player going down, and
// its death.
struct ReplayMark {
  enum Kind { Floor, Downed, Death };
  double at = 0;  // the recording's time
  Kind kind = Floor;
  int64_t floor = 0;
};

struct RecordingIndex {
  RecordingHeader header;
  std::vector<RecordingFrame> frames;  // in file order
  uint64_t entries = 0;
  std::optional<double> firstWelcomeAt;  // the first welcome message's time
  std::vector<RecordingBreak> breaks;    // in time order
  // Floors from the snapshots' floor numbers, downs and deaths from the local player's record
  // (the id of the latest welcome before it), in time order.
  std::vector<ReplayMark> marks;
  std::string damage;  // as Recording::damage; empty when the file is whole
};

// A recording opened for reading frame by frame: its bytes and its index. Never changes once
// made; every reader of it shares it.
struct OpenedRecording {
  std::shared_ptr<const RecordingBytes> bytes;
  RecordingIndex index;
};

// Indexes the bytes. An error only when nothing can be used: they cannot be read, or no valid
// header line comes first.
Expected<std::shared_ptr<const OpenedRecording>> OpenRecording(std::shared_ptr<const RecordingBytes> bytes);
Expected<std::shared_ptr<const OpenedRecording>> OpenRecordingFile(const std::string& path);

// The bytes of a recording file holding `rec`, cut into frames of `frameSeconds` as the
// recorder cuts them, snapshots after a frame's first predicted (tests and benchmarks).
std::string RecordingFileOf(const Recording& rec, double frameSeconds = 2);

// An entry as the cursor hands it out. `text` as in RecordEntry.
struct CursorEntry {
  double at = 0;
  RecordKind kind = RecordKind::Control;
  std::string text;
};

// Reads a recording's entries in file order from the start of any frame on. Holds the
// decompressor (at most a frame's window), the line being read and the prediction state of one
// frame, whatever the recording's length. Not thread-safe; one per reader.
class RecordingCursor {
 public:
  explicit RecordingCursor(std::shared_ptr<const OpenedRecording> rec);
  ~RecordingCursor();
  RecordingCursor(const RecordingCursor&) = delete;
  RecordingCursor& operator=(const RecordingCursor&) = delete;

  // The next entry read is the first of frame `frame` of the index (past the end: none).
  void SeekFrame(size_t frame);
  // The next entry, without moving on; null at the end of the entries or where damage stopped
  // the cursor. Valid until the next call of any method.
  const CursorEntry* Peek();
  // Moves past the entry Peek gave.
  void Pop();
  // The frame the next entry comes from (the index's frame count at the end).
  size_t Frame() const { return frame_; }
  // What stopped the cursor before the end of the index's entries, as "<what> after <t> s";
  // empty otherwise.
  const std::string& Damage() const { return damage_; }
  // Bytes the cursor holds now: its buffers, the decompressor and the prediction state.
  size_t HeldBytes() const;

 private:
  struct Impl;
  bool readEntry();
  bool nextLine(std::string_view& line);
  void fail(std::string_view what);

  std::shared_ptr<const OpenedRecording> rec_;
  std::unique_ptr<Impl> impl_;
  size_t frame_ = 0;
  uint32_t left_ = 0;  // entries still to read from frame_
  bool skipHeader_ = false;
  bool havePeek_ = false;
  bool stopped_ = false;
  CursorEntry entry_;
  double lastAt_ = 0;
  std::string damage_;
};

}  // namespace vantrel::client
