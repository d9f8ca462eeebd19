// The index pass: the file decompressed once, front to back, its lines looked at only as far as
// the index needs (see recording_stream.h), and the file's bytes read at offsets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "client/session/recording_lines.h"
#include "client/session/recording_stream.h"
#include "proto/codec.h"
#include "proto/control.h"

namespace vantrel::client {
namespace {

using recording_lines::EntryLine;
using recording_lines::kMaxLineBytes;
using recording_lines::LineReader;

// The most a frame's window may ask the decompressor for. The recorder's frames use 2 MiB at
// most; zstd's command line tool writes up to 8 MiB without being asked for more.
constexpr int kWindowLogMax = 24;
constexpr size_t kReadChunk = size_t{1} << 20;
// The most frames an index holds (40 bytes each): the recorder's 2-second frames make this more
// than three weeks of recording.
constexpr size_t kMaxFrames = size_t{1} << 20;

class FileBytes final : public RecordingBytes {
 public:
  FileBytes(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  ~FileBytes() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  Expected<size_t> ReadAt(uint64_t offset, char* out, size_t n) const override {
    size_t got = 0;
    while (got < n && offset + got < size_) {
      const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Error{fmt::format("reading {}: {}", path_, std::strerror(errno))};
      }
      if (r == 0) break;  // the file got shorter since it was opened
      got += static_cast<size_t>(r);
    }
    return got;
  }

 private:
  int fd_;
  uint64_t size_;
  std::string path_;
};

class MemoryBytes final : public RecordingBytes {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  Expected<size_t> ReadAt(uint64_t offset, char* out, size_t n) const override {
    if (offset >= bytes_.size()) return size_t{0};
    const size_t got = std::min<uint64_t>(n, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, got);
    return got;
  }

 private:
  std::string bytes_;
};

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A small scanner over a snapshot's text for the few members the timeline needs: the floor
// ("dn") and, in the players list ("p"), each one's "id", "dead" and "dn". The rest is skipped
// by its brackets; the scan ends once both are read (the server writes them first).
class Skim {
 public:
  explicit Skim(std::string_view s) : s_(s) {}

  bool done() const { return p_ >= s_.size(); }
  char peek() {
    space();
    return p_ < s_.size() ? s_[p_] : '\0';
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }
  // A string token, quotes included; empty when none is there.
  std::string_view string() {
    if (peek() != '"') return {};
    const size_t start = p_;
    for (size_t q = p_ + 1; q < s_.size(); ++q) {
      if (s_[q] == '\\') {
        ++q;
      } else if (s_[q] == '"') {
        p_ = q + 1;
        return s_.substr(start, p_ - start);
      }
    }
    p_ = s_.size();
    return {};
  }
  // A number, true, false or null token as it stands.
  std::string_view word() {
    space();
    const size_t start = p_;
    while (p_ < s_.size() && s_[p_] != ',' && s_[p_] != '}' && s_[p_] != ']' && !isSpace(s_[p_])) ++p_;
    return s_.substr(start, p_ - start);
  }
  // Skips one value of any kind; false on broken text.
  bool skip() {
    const char c = peek();
    if (c == '"') return !string().empty();
    if (c != '{' && c != '[') return !word().empty();
    int depth = 0;
    while (p_ < s_.size()) {
      const char d = s_[p_];
      if (d == '"') {
        if (string().empty()) return false;
        continue;
      }
      ++p_;
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

 private:
  void space() {
    while (p_ < s_.size() && isSpace(s_[p_])) ++p_;
  }
  std::string_view s_;
  size_t p_ = 0;
};

bool parseNumber(std::string_view text, double& d) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(d);
}

// What the marks need of one snapshot.
struct SnapshotFlags {
  int64_t floor = 0;
  bool down = false;
  bool dead = false;
};

// The floor numbers of the snapshots before in the frame, for a predicted one's (its residual is
// against 2a − b, as the predictor does it).
struct FloorHistory {
  std::optional<double> last, before;
  void reset() { last = before = std::nullopt; }
};

// Reads the flags of one snapshot; false when its floor is not a whole number (the snapshot is
// then no mark's). `me` is the local player's id (empty: none).
bool skimSnapshot(std::string_view text, bool predicted, std::string_view me, FloorHistory& history,
                  SnapshotFlags& flags) {
  Skim k(text);
  std::optional<double> floor;
  bool floorBad = false;
  bool sawFloor = false, sawPlayers = false;
  if (!k.take('{')) return false;
  if (k.take('}')) {
    history.before = history.last;
    history.last = std::nullopt;
    return true;
  }
  while (!(sawFloor && sawPlayers)) {
    const std::string_view key = k.string();
    if (key.empty() || !k.take(':')) return false;
    if (key == R"("dn")" && !sawFloor) {
      sawFloor = true;
      if (k.peek() == '"') {
        const std::string_view s = k.string();
        double d = 0;
        if (predicted && s.size() >= 3 && s[1] == '=' && s[2] != '=' && parseNumber(s.substr(2, s.size() - 3), d)) {
          floor = d;
        } else {
          floorBad = true;
        }
      } else {
        const std::string_view w = k.word();
        double d = 0;
        if (!predicted) {
          if (parseNumber(w, d)) floor = d; else floorBad = true;
        } else {
          int64_t r = 0;
          const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), r);
          if (ec != std::errc() || end != w.data() + w.size() || !history.last) {
            floorBad = true;
          } else {
            double prediction = *history.last;
            if (history.before) {
              const double p = 2 * *history.last - *history.before;
              if (!std::isnan(p)) prediction = p;
            }
            floor = FromOrderedImage(static_cast<int64_t>(static_cast<uint64_t>(OrderedImage(prediction)) +
                                                          static_cast<uint64_t>(r)));
          }
        }
      }
    } else if (key == R"("p")" && !sawPlayers && k.peek() == '[') {
      sawPlayers = true;
      k.take('[');
      if (!k.take(']')) {
        for (;;) {
          if (k.peek() != '{') {
            if (!k.skip()) return false;
          } else {
            k.take('{');
            std::string_view id;
            bool isString = false, dead = false, down = false;
            if (!k.take('}')) {
              for (;;) {
                const std::string_view pk = k.string();
                if (pk.empty() || !k.take(':')) return false;
                if (pk == R"("id")" && k.peek() == '"') {
                  id = k.string();
                  isString = true;
                } else if (pk == R"("dead")" || pk == R"("dn")") {
                  const std::string_view w = k.word();
                  (pk == R"("dead")" ? dead : down) = w == "true";
                } else if (!k.skip()) {
                  return false;
                }
                if (k.take('}')) break;
                if (!k.take(',')) return false;
              }
            }
            if (isString && id.size() >= 2) {
              std::string_view name = id.substr(1, id.size() - 2);
              if (predicted && name.starts_with("=")) name.remove_prefix(1);  // "==x" stands for "=x"
              if (!me.empty() && name == me) {
                flags.dead = dead;
                flags.down = down;
              }
            }
          }
          if (k.take(']')) break;
          if (!k.take(',')) return false;
        }
      }
    } else if (!k.skip()) {
      return false;
    }
    if (k.take('}')) break;
    if (!k.take(',')) return false;
  }
  history.before = history.last;
  history.last = floor;
  if (floorBad || (floor && (*floor != std::trunc(*floor) || std::abs(*floor) > 9e15))) return false;
  flags.floor = floor ? static_cast<int64_t>(*floor) : 0;
  return true;
}

bool startsSession(std::string_view type) {
  return type == proto::kMsgAuthOK || type == proto::kMsgAuthErr || type == proto::kMsgWelcome;
}

// One pass over the file; mirrors what the whole-file reader did, line for line.
class Indexer {
 public:
  explicit Indexer(const RecordingBytes& bytes) : bytes_(bytes) {}

  Expected<RecordingIndex> Run() {
    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx) return Error{"the decompressor could not start"};
    ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kWindowLogMax);
    std::string in(kReadChunk, '\0');
    std::string out(ZSTD_DStreamOutSize(), '\0');
    uint64_t base = 0;  // file offset of in's first byte
    bool inFrame = false;
    while (!done_ && base < bytes_.Size()) {
      Expected<size_t> got = bytes_.ReadAt(base, in.data(), in.size());
      if (!got) return got.error();
      if (*got == 0) break;
      ZSTD_inBuffer input{in.data(), *got, 0};
      while (!done_) {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        const size_t r = ZSTD_decompressStream(dctx.get(), &output, &input);
        if (ZSTD_isError(r)) {
          dropFrame();
          stop(fmt::format("the file is corrupt ({})", ZSTD_getErrorName(r)));
          break;
        }
        inFrame = r != 0;
        if (output.pos > 0 && lineFault_.empty()) take(std::string_view(out.data(), output.pos));
        if (!inFrame) endFrame(base + input.pos);
        if (input.pos == input.size && output.pos < output.size) break;
      }
      base += *got;
    }
    if (!done_) {
      if (!haveHeader_) {
        // Nothing usable came: the reason is the missing header.
      } else if (!lineFault_.empty()) {
        commit(bytes_.Size());
        stop(lineFault_);
      } else if (inFrame) {
        commit(bytes_.Size());
        stop("the file ends in the middle of a frame");
      } else if (!pending_.empty()) {
        stop("the file ends in the middle of a line");
      }
    }
    if (!haveHeader_) {
      if (!headerError_.empty()) return Error{headerError_};
      return Error{"not a recording: " + (what_.empty() ? std::string("no header line") : what_)};
    }
    return std::move(index_);
  }

 private:
  // The entries of the frame being read, not yet part of the index.
  struct Unchecked {
    uint32_t entries = 0;
    double firstAt = 0, lastAt = 0;
    bool header = false;
    std::optional<double> firstWelcomeAt;
    std::vector<RecordingBreak> breaks;
    std::vector<ReplayMark> marks;
  };

  void stop(std::string_view what) {
    if (done_) return;
    done_ = true;
    what_ = what;
    if (haveHeader_) index_.damage = fmt::format("{} after {:.1f} s", what, committedAt_);
  }

  // The frame being read becomes part of the index; it ends at `end`.
  void commit(uint64_t end) {
    Unchecked& u = frame_;
    if (u.entries > 0) {
      index_.frames.push_back(RecordingFrame{frameStart_, end - frameStart_, u.entries, u.header, u.firstAt, u.lastAt});
      index_.entries += u.entries;
      committedAt_ = u.lastAt;
    }
    if (!index_.firstWelcomeAt && u.firstWelcomeAt) index_.firstWelcomeAt = u.firstWelcomeAt;
    index_.breaks.insert(index_.breaks.end(), u.breaks.begin(), u.breaks.end());
    index_.marks.insert(index_.marks.end(), u.marks.begin(), u.marks.end());
    frame_ = Unchecked{};
  }

  void dropFrame() {
    frame_ = Unchecked{};
    lastAt_ = committedAt_;
  }

  void endFrame(uint64_t end) {
    commit(end);
    if (index_.frames.size() >= kMaxFrames) stop("the file holds more than 1048576 frames");
    frameStart_ = end;
    floors_.reset();  // prediction never crosses a frame's end
    if (!lineFault_.empty()) stop(lineFault_);
  }

  void take(std::string_view text) {
    while (!text.empty() && lineFault_.empty() && !done_) {
      const size_t lf = text.find('\n');
      if (lf == std::string_view::npos) {
        if (pending_.size() + text.size() > kMaxLineBytes) return stopNow("a line is longer than 16 MiB");
        pending_.append(text);
        return;
      }
      const std::string_view piece = text.substr(0, lf);
      text.remove_prefix(lf + 1);
      if (pending_.size() + piece.size() > kMaxLineBytes) return stopNow("a line is longer than 16 MiB");
      if (pending_.empty()) {
        line(piece);
      } else {
        pending_.append(piece);
        line(pending_);
        pending_.clear();
      }
    }
  }

  // Ends the reading at once, keeping what was read of the frame (a bound passed). The cursor
  // reads no further into the file than the frame's entries.
  void stopNow(std::string_view what) {
    commit(bytes_.Size());
    stop(what);
  }

  void line(std::string_view text) {
    if (!haveHeader_) {
      if (const char* bad = lines_.ReadHeader(text, index_.header)) {
        headerError_ = bad;
        done_ = true;
        return;
      }
      haveHeader_ = true;
      frame_.header = true;
      return;
    }
    if (const char* fault = entry(text)) lineFault_ = fault;
  }

  const char* entry(std::string_view text) {
    EntryLine e;
    const char* fault = lines_.Read(text, true, e);
    if (fault == LineReader::kSkip) return nullptr;
    if (fault) return fault;
    if (e.at < lastAt_) return "an entry's time goes back";
    std::string_view type;
    std::optional<proto::Envelope> envelope;
    if (e.kind == RecordKind::Control) {
      envelope = proto::DecodeEnvelopeLine(e.value);
      if (envelope) type = envelope->Type;
    }
    const bool any = index_.entries + frame_.entries > 0;
    if (any && e.at - lastAt_ > kMaxEntryGap) {
      if (!startsSession(type)) return "an entry's time jumps ahead by more than 30 s";
      frame_.breaks.push_back(RecordingBreak{e.at, e.at - lastAt_});
    }
    if (envelope && type == proto::kMsgWelcome) {
      me_ = proto::DecodeLenient<proto::Welcome>(envelope->Data.Text).ID;
      if (!frame_.firstWelcomeAt && !index_.firstWelcomeAt) frame_.firstWelcomeAt = e.at;
    } else if (e.kind == RecordKind::Snapshot) {
      mark(e);
    }
    if (frame_.entries == 0) frame_.firstAt = e.at;
    frame_.lastAt = e.at;
    ++frame_.entries;
    lastAt_ = e.at;
    return nullptr;
  }

  void mark(const EntryLine& e) {
    SnapshotFlags f;
    if (!skimSnapshot(e.value, e.predicted, me_, floors_, f)) return;
    std::vector<ReplayMark>& marks = frame_.marks;
    if (!floor_ || *floor_ != f.floor) marks.push_back({e.at, ReplayMark::Floor, f.floor});
    floor_ = f.floor;
    if (f.down && !wasDown_) marks.push_back({e.at, ReplayMark::Downed, f.floor});
    if (f.dead && !wasDead_) marks.push_back({e.at, ReplayMark::Death, f.floor});
    wasDown_ = f.down;
    wasDead_ = f.dead;
  }

  const RecordingBytes& bytes_;
  LineReader lines_;
  RecordingIndex index_;
  Unchecked frame_;
  uint64_t frameStart_ = 0;
  std::string pending_;    // the start of a line whose end has not come yet
  std::string lineFault_;  // a bad line in the frame being read: reading stops at its end
  std::string headerError_;
  std::string what_;
  bool haveHeader_ = false;
  bool done_ = false;
  double lastAt_ = 0;
  double committedAt_ = 0;
  // The timeline's marks so far.
  std::string me_;
  FloorHistory floors_;
  std::optional<int64_t> floor_;
  bool wasDown_ = false, wasDead_ = false;
};

}  // namespace

Expected<std::shared_ptr<const RecordingBytes>> RecordingFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{fmt::format("cannot open {}: {}", path, std::strerror(errno))};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Error{fmt::format("cannot open {}: {}", path, std::strerror(err))};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{fmt::format("cannot open {}: not a file", path)};
  }
  return std::shared_ptr<const RecordingBytes>(std::make_shared<FileBytes>(fd, static_cast<uint64_t>(st.st_size), path));
}

std::shared_ptr<const RecordingBytes> RecordingMemoryBytes(std::string bytes) {
  return std::make_shared<MemoryBytes>(std::move(bytes));
}

Expected<std::shared_ptr<const OpenedRecording>> OpenRecording(std::shared_ptr<const RecordingBytes> bytes) {
  Indexer indexer(*bytes);
  Expected<RecordingIndex> index = indexer.Run();
  if (!index) return index.error();
  auto rec = std::make_shared<OpenedRecording>();
  rec->bytes = std::move(bytes);
  rec->index = std::move(index).value();
  return std::shared_ptr<const OpenedRecording>(std::move(rec));
}

Expected<std::shared_ptr<const OpenedRecording>> OpenRecordingFile(const std::string& path) {
  Expected<std::shared_ptr<const RecordingBytes>> bytes = RecordingFileBytes(path);
  if (!bytes) return bytes.error();
  return OpenRecording(std::move(bytes).value());
}

}  // namespace vantrel::client
