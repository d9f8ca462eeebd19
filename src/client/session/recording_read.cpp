// Reading recordings back: the cursor, which decodes entries one at a time from any indexed
// frame on, and the whole-file reader on top of it.
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "client/session/recording_lines.h"
#include "client/session/recording_stream.h"

namespace vantrel::client {
namespace {

using recording_lines::EntryLine;
using recording_lines::kMaxLineBytes;
using recording_lines::LineReader;

constexpr int kWindowLogMax = 24;  // as the index pass allows
constexpr size_t kReadChunk = size_t{128} << 10;
// What the whole-file reader makes us hold of entries' text.
constexpr uint64_t kMaxEntryTextBytes = uint64_t{1} << 30;

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

struct RecordingCursor::Impl {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx{ZSTD_createDCtx()};
  std::string in = std::string(kReadChunk, '\0');
  size_t inPos = 0, inLen = 0;
  uint64_t readPos = 0, frameEnd = 0;
  std::string out = std::string(ZSTD_DStreamOutSize(), '\0');
  size_t outPos = 0, outLen = 0;
  bool frameDone = false;  // zstd has given the whole frame
  std::string pending;     // the start of a line whose end is in the next output
  bool pendingGiven = false;  // nextLine handed `pending` out; it is cleared next time
  LineReader lines;
  SnapshotPredictor predictor;
};

RecordingCursor::RecordingCursor(std::shared_ptr<const OpenedRecording> rec)
    : rec_(std::move(rec)), impl_(std::make_unique<Impl>()) {
  if (impl_->dctx) ZSTD_DCtx_setParameter(impl_->dctx.get(), ZSTD_d_windowLogMax, kWindowLogMax);
  SeekFrame(0);
}

RecordingCursor::~RecordingCursor() = default;

void RecordingCursor::SeekFrame(size_t frame) {
  Impl& m = *impl_;
  const std::vector<RecordingFrame>& frames = rec_->index.frames;
  frame_ = std::min(frame, frames.size());
  havePeek_ = false;
  stopped_ = false;
  damage_.clear();
  m.inPos = m.inLen = m.outPos = m.outLen = 0;
  m.pending.clear();
  m.pendingGiven = false;
  m.frameDone = false;
  m.predictor.Reset();
  if (m.dctx) ZSTD_DCtx_reset(m.dctx.get(), ZSTD_reset_session_only);
  if (frame_ < frames.size()) {
    const RecordingFrame& f = frames[frame_];
    m.readPos = f.offset;
    m.frameEnd = f.offset + f.size;
    left_ = f.entries;
    skipHeader_ = f.header;
    lastAt_ = frame_ > 0 ? frames[frame_ - 1].lastAt : f.firstAt;
  } else {
    left_ = 0;
    skipHeader_ = false;
  }
  // What one unusually long line made the cursor grow is not kept for the frames after it.
  if (m.pending.capacity() > 2 * kReadChunk) m.pending = std::string();
}

void RecordingCursor::fail(std::string_view what) {
  if (stopped_) return;
  stopped_ = true;
  havePeek_ = false;
  left_ = 0;
  damage_ = fmt::format("{} after {:.1f} s", what, lastAt_);
}

// The next line of the frame; false when its bytes end (or damage stopped the cursor).
bool RecordingCursor::nextLine(std::string_view& line) {
  Impl& m = *impl_;
  if (m.pendingGiven) {
    m.pending.clear();
    m.pendingGiven = false;
  }
  for (;;) {
    if (m.outPos < m.outLen) {
      const std::string_view rest(m.out.data() + m.outPos, m.outLen - m.outPos);
      const size_t lf = rest.find('\n');
      if (lf != std::string_view::npos) {
        m.outPos += lf + 1;
        if (m.pending.empty()) {
          line = rest.substr(0, lf);
        } else {
          if (m.pending.size() + lf > kMaxLineBytes) {
            fail("a line is longer than 16 MiB");
            return false;
          }
          m.pending.append(rest.substr(0, lf));
          line = m.pending;
          m.pendingGiven = true;
        }
        return true;
      }
      if (m.pending.size() + rest.size() > kMaxLineBytes) {
        fail("a line is longer than 16 MiB");
        return false;
      }
      m.pending.append(rest);
      m.outPos = m.outLen;
    }
    if (m.frameDone || !m.dctx) return false;
    if (m.inPos == m.inLen) {
      if (m.readPos >= m.frameEnd) return false;
      Expected<size_t> got =
          rec_->bytes->ReadAt(m.readPos, m.in.data(), std::min<uint64_t>(m.in.size(), m.frameEnd - m.readPos));
      if (!got) {
        fail(got.error().message);
        return false;
      }
      if (*got == 0) return false;
      m.readPos += *got;
      m.inPos = 0;
      m.inLen = *got;
    }
    ZSTD_inBuffer input{m.in.data(), m.inLen, m.inPos};
    ZSTD_outBuffer output{m.out.data(), m.out.size(), 0};
    const size_t r = ZSTD_decompressStream(m.dctx.get(), &output, &input);
    if (ZSTD_isError(r)) {
      fail(fmt::format("the file is corrupt ({})", ZSTD_getErrorName(r)));
      return false;
    }
    m.inPos = input.pos;
    m.outPos = 0;
    m.outLen = output.pos;
    if (r == 0) m.frameDone = true;
  }
}

bool RecordingCursor::readEntry() {
  Impl& m = *impl_;
  while (left_ > 0 && !stopped_) {
    std::string_view line;
    if (!nextLine(line)) {
      fail("the file changed since it was opened");
      return false;
    }
    if (skipHeader_) {
      skipHeader_ = false;
      continue;
    }
    EntryLine e;
    const char* fault = m.lines.Read(line, true, e);
    if (fault == LineReader::kSkip) continue;
    if (fault) {
      fail(fault);
      return false;
    }
    if (e.kind == RecordKind::Snapshot) {
      bool done = false;
      if (e.quick) {
        // The quick cut is right for every line the recorder writes; the predictor's walk
        // checks that the cut is one JSON value, and the line is read through when it is not.
        if (e.predicted) {
          done = m.predictor.TryDecode(e.value, entry_.text);
        } else if (m.predictor.TryRemember(e.value)) {
          entry_.text.assign(e.value);
          done = true;
        }
        if (!done) {
          fault = m.lines.Read(line, false, e);
          if (fault == LineReader::kSkip) continue;
          if (fault) {
            fail(fault);
            return false;
          }
        }
      }
      if (!done && e.predicted) {
        if (!m.predictor.Decode(e.value, entry_.text)) {
          fail("a predicted snapshot does not fit the ones before it");
          return false;
        }
      } else if (!done) {
        entry_.text.assign(e.value);
        m.predictor.Remember(entry_.text);
      }
    } else {
      entry_.text.assign(e.value);
    }
    if (e.at < lastAt_) {
      fail("an entry's time goes back");
      return false;
    }
    entry_.at = e.at;
    entry_.kind = e.kind;
    lastAt_ = e.at;
    --left_;
    return true;
  }
  return false;
}

const CursorEntry* RecordingCursor::Peek() {
  if (havePeek_) return &entry_;
  const std::vector<RecordingFrame>& frames = rec_->index.frames;
  while (!stopped_ && frame_ < frames.size()) {
    if (readEntry()) {
      havePeek_ = true;
      return &entry_;
    }
    if (stopped_) break;
    SeekFrame(frame_ + 1);
  }
  return nullptr;
}

void RecordingCursor::Pop() { havePeek_ = false; }

size_t RecordingCursor::HeldBytes() const {
  const Impl& m = *impl_;
  return m.in.capacity() + m.out.capacity() + m.pending.capacity() + entry_.text.capacity() +
         (m.dctx ? ZSTD_sizeof_DCtx(m.dctx.get()) : 0) + m.lines.HeldBytes() + m.predictor.HeldBytes();
}

namespace {

Expected<Recording> readAll(Expected<std::shared_ptr<const OpenedRecording>> opened) {
  if (!opened) return opened.error();
  Recording rec;
  rec.header = (*opened)->index.header;
  rec.damage = (*opened)->index.damage;
  RecordingCursor cursor(*opened);
  uint64_t textBytes = 0;
  for (const CursorEntry* e = cursor.Peek(); e; cursor.Pop(), e = cursor.Peek()) {
    if (textBytes + e->text.size() > kMaxEntryTextBytes) {
      const double at = rec.entries.empty() ? 0 : rec.entries.back().at;
      rec.damage = fmt::format("the entries pass 1 GiB of text after {:.1f} s", at);
      return rec;
    }
    textBytes += e->text.size();
    rec.entries.push_back(RecordEntry{e->at, e->kind, std::make_shared<const std::string>(e->text)});
  }
  if (!cursor.Damage().empty()) rec.damage = cursor.Damage();
  return rec;
}

}  // namespace

Expected<Recording> ParseRecording(std::string_view fileBytes) {
  return readAll(OpenRecording(RecordingMemoryBytes(std::string(fileBytes))));
}

Expected<Recording> ReadRecording(const std::string& path) { return readAll(OpenRecordingFile(path)); }

}  // namespace vantrel::client
