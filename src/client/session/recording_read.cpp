// Reading recordings back: streaming zstd decompression, split into lines, each line checked
// and kept as an entry. Damage ends the entries where it is and says so.
#include <simdjson.h>
#include <zstd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "client/session/number_predict.h"
#include "client/session/recording.h"

namespace vantrel::client {
namespace {

// What one file may make us hold: the longest line, and all the entries' text together.
constexpr size_t kMaxLineBytes = size_t{16} << 20;
constexpr uint64_t kMaxEntryTextBytes = uint64_t{1} << 30;

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Entries become part of the result when their frame has been checked whole (zstd's content
// checksum) or when the file ends inside it (a cut: what came is what was written). Corrupt
// bytes drop the entries of the frame they are in, since the lines decoded before zstd noticed
// may already be wrong; a bad line keeps the lines before it if its frame checks out.
class Reader {
 public:
  Reader() : dctx_(ZSTD_createDCtx()), out_(ZSTD_DStreamOutSize(), '\0') {}

  // Decompresses the next piece of the file. False once reading has stopped.
  bool Feed(std::string_view in) {
    if (done_) return false;
    if (!dctx_) return stop("the decompressor could not start");
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    for (;;) {
      ZSTD_outBuffer output{out_.data(), out_.size(), 0};
      const size_t r = ZSTD_decompressStream(dctx_.get(), &output, &input);
      if (ZSTD_isError(r)) {
        dropUnchecked();
        return stop(fmt::format("the file is corrupt ({})", ZSTD_getErrorName(r)));
      }
      inFrame_ = r != 0;
      if (output.pos > 0 && lineFault_.empty() && !take(std::string_view(out_.data(), output.pos))) return false;
      if (!inFrame_) {
        commit();
        predictor_.Reset();  // prediction never crosses a frame's end
        if (!lineFault_.empty()) return stop(lineFault_);
      }
      if (input.pos == input.size && output.pos < output.size) return true;
    }
  }

  Expected<Recording> Finish() {
    if (!done_) {
      commit();
      if (!lineFault_.empty()) {
        stop(lineFault_);
      } else if (inFrame_) {
        stop("the file ends in the middle of a frame");
      } else if (!pending_.empty()) {
        stop("the file ends in the middle of a line");
      }
    }
    if (!haveHeader_) {
      if (!headerError_.empty()) return Error{headerError_};
      return Error{"not a recording: " + (what_.empty() ? std::string("no header line") : what_)};
    }
    return std::move(rec_);
  }

 private:
  // Ends the reading here with the damage sentence (what, after how many seconds).
  bool stop(std::string_view what) {
    if (!done_) {
      done_ = true;
      what_ = what;
      rec_.damage = fmt::format("{} after {:.1f} s", what, committedAt_);
    }
    return false;
  }

  // Ends the reading at once, keeping what was read (a bound passed).
  bool stopNow(std::string_view what) {
    commit();
    return stop(what);
  }

  void commit() {
    for (RecordEntry& e : unchecked_) rec_.entries.push_back(std::move(e));
    unchecked_.clear();
    committedAt_ = lastAt_;
  }

  void dropUnchecked() {
    for (const RecordEntry& e : unchecked_) textBytes_ -= e.text->size();
    unchecked_.clear();
    lastAt_ = committedAt_;
  }

  // Splits decompressed text into lines.
  bool take(std::string_view text) {
    while (!text.empty() && lineFault_.empty()) {
      const size_t lf = text.find('\n');
      if (lf == std::string_view::npos) {
        if (pending_.size() + text.size() > kMaxLineBytes) return stopNow("a line is longer than 16 MiB");
        pending_.append(text);
        return true;
      }
      const std::string_view piece = text.substr(0, lf);
      text.remove_prefix(lf + 1);
      if (pending_.size() + piece.size() > kMaxLineBytes) return stopNow("a line is longer than 16 MiB");
      bool ok;
      if (pending_.empty()) {
        ok = line(piece);
      } else {
        pending_.append(piece);
        ok = line(pending_);
        pending_.clear();
      }
      if (!ok) return false;
    }
    return true;
  }

  // One line, with the padding the JSON parser reads past its end. False when reading stops.
  bool line(std::string_view text) {
    buf_.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    buf_.assign(text);
    const simdjson::padded_string_view padded(buf_.data(), buf_.size(), buf_.capacity());
    if (!haveHeader_) return header(padded);
    const char* fault = entry(padded);
    if (fault == kBound) return false;
    if (fault) {
      lineFault_ = fault;
      pending_.clear();
    }
    return true;
  }

  bool header(simdjson::padded_string_view text) {
    simdjson::dom::object object;
    std::string_view magic, addr, player;
    int64_t version = 0, started = 0;
    done_ = true;
    if (dom_.parse(text).get(object) != simdjson::SUCCESS ||
        object["vantrel"].get_string().get(magic) != simdjson::SUCCESS || magic != "recording" ||
        object["v"].get_int64().get(version) != simdjson::SUCCESS) {
      headerError_ = "not a recording: the first line is not a recording header";
      return false;
    }
    if (version != 1) {
      headerError_ = fmt::format("a recording of version {}; this client reads version 1", version);
      return false;
    }
    if (object["started"].get_int64().get(started) == simdjson::SUCCESS) rec_.header.startedUnixMs = started;
    if (object["addr"].get_string().get(addr) == simdjson::SUCCESS) rec_.header.addr = addr;
    if (object["player"].get_string().get(player) == simdjson::SUCCESS) rec_.header.player = player;
    haveHeader_ = true;
    done_ = false;
    return true;
  }

  // Checks one entry line and keeps it. Null when fine (or of no known kind); what is wrong
  // with it; or kBound when a bound stopped the reading.
  const char* entry(simdjson::padded_string_view text) {
    simdjson::dom::object object;
    if (dom_.parse(text).get(object) != simdjson::SUCCESS) return "a line is not valid JSON";
    simdjson::dom::element atValue;
    bool haveAt = false;
    int kinds = 0;
    char kind = 0;
    bool predicted = false;  // a snapshot with its numbers coded against the ones before
    simdjson::dom::element value;
    for (const simdjson::dom::key_value_pair field : object) {
      if (field.key == "at") {
        atValue = field.value;
        haveAt = true;
      } else if (field.key == "c" || field.key == "s" || field.key == "l" || field.key == "sp") {
        ++kinds;
        kind = field.key[0];
        predicted = field.key == "sp";
        value = field.value;
      }
    }
    if (kinds == 0) return nullptr;  // a line of no kind this client knows
    if (kinds > 1) return "an entry holds more than one value";
    double at = 0;
    if (!haveAt || atValue.get_double().get(at) != simdjson::SUCCESS || !std::isfinite(at)) {
      return "an entry has no valid time";
    }
    if (at < lastAt_) return "an entry's time goes back";

    std::string stored;
    if (kind == 'l') {
      std::string_view name;
      if (value.get_string().get(name) != simdjson::SUCCESS) return "a local event is not a text";
      stored = name;
    } else {
      if (!value.is_object()) return kind == 'c' ? "a control message is not an object" : "a snapshot is not an object";
      // The value's text as it stands in the line.
      simdjson::ondemand::document doc;
      simdjson::ondemand::object top, inner;
      std::string_view raw;
      const char key[3] = {kind, predicted ? 'p' : '\0', '\0'};
      if (ondemand_.iterate(text).get(doc) != simdjson::SUCCESS || doc.get_object().get(top) != simdjson::SUCCESS ||
          top.find_field_unordered(key).get_object().get(inner) != simdjson::SUCCESS ||
          inner.raw_json().get(raw) != simdjson::SUCCESS) {
        return "a line is not valid JSON";
      }
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r' || raw.back() == '\n')) {
        raw.remove_suffix(1);
      }
      if (predicted) {
        if (!predictor_.Decode(raw, stored)) return "a predicted snapshot does not fit the ones before it";
      } else {
        stored = raw;
        if (kind == 's') predictor_.Remember(stored);
      }
    }
    if (textBytes_ + stored.size() > kMaxEntryTextBytes) {
      stopNow("the entries pass 1 GiB of text");
      return kBound;
    }
    textBytes_ += stored.size();
    lastAt_ = at;
    unchecked_.push_back(RecordEntry{at, static_cast<RecordKind>(kind), std::make_shared<const std::string>(std::move(stored))});
    return nullptr;
  }

  static constexpr const char* kBound = "a bound was passed";

  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx_;
  std::string out_;      // decompressed bytes of one step
  std::string pending_;  // the start of a line whose end has not come yet
  std::string buf_;      // the line being parsed, padded
  simdjson::dom::parser dom_;
  simdjson::ondemand::parser ondemand_;
  SnapshotPredictor predictor_;  // over the snapshots of the frame being read
  Recording rec_;
  std::vector<RecordEntry> unchecked_;  // entries of the frame being read
  std::string headerError_;
  std::string what_;       // what stopped the reading
  std::string lineFault_;  // a bad line in the frame being read: reading stops at its end
  bool haveHeader_ = false;
  bool done_ = false;
  bool inFrame_ = false;  // the last frame begun is not complete yet
  double lastAt_ = 0;       // of the latest entry read
  double committedAt_ = 0;  // of the latest entry in the result
  uint64_t textBytes_ = 0;
};

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Expected<Recording> ParseRecording(std::string_view fileBytes) {
  Reader reader;
  reader.Feed(fileBytes);
  return reader.Finish();
}

Expected<Recording> ReadRecording(const std::string& path) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return Error{fmt::format("cannot open {}: {}", path, std::strerror(errno))};
  Reader reader;
  std::string chunk(ZSTD_DStreamInSize(), '\0');
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (n > 0 && !reader.Feed(std::string_view(chunk.data(), n))) break;
    if (n < chunk.size()) {
      if (std::ferror(file.get())) return Error{fmt::format("reading {}: {}", path, std::strerror(errno))};
      break;
    }
  }
  return reader.Finish();
}

}  // namespace vantrel::client
