// Writing a recording's bytes: its lines as JSON text and their zstd compression.
#include "client/session/recording_write.h"

#include "client/session/number_predict.h"
#include "client/session/recording_stream.h"

#include <iterator>

#include <fmt/format.h>

namespace vantrel::client {

CCtxPtr newCCtx(int level, int minMatch) {
  CCtxPtr c(ZSTD_createCCtx());
  if (c) {
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_minMatch, minMatch);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1);
  }
  return c;
}

void appendJsonString(std::string& out, std::string_view s) {
  const bool utf8 = simdjson::validate_utf8(s.data(), s.size());
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || (c >= 0x80 && !utf8)) {
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string headerLine(const RecordingHeader& h) {
  std::string out = fmt::format(R"({{"vantrel":"recording","v":1,"started":{},"addr":)", h.startedUnixMs);
  appendJsonString(out, h.addr);
  out += R"(,"player":)";
  appendJsonString(out, h.player);
  out += "}\n";
  return out;
}

void appendEntryLine(std::string& out, double at, std::string_view key, std::string_view value) {
  fmt::format_to(std::back_inserter(out), R"({{"at":{},"{}":)", at, key);
  out += value;
  out += "}\n";
}

void appendEntryLine(std::string& out, double at, RecordKind kind, std::string_view value) {
  const char key = static_cast<char>(kind);
  appendEntryLine(out, at, std::string_view(&key, 1), value);
}

std::string redactToken(simdjson::dom::object envelope) {
  std::string out = "{";
  bool first = true;
  for (const simdjson::dom::key_value_pair field : envelope) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, field.key);
    out += ':';
    simdjson::dom::object record;
    if (field.key == "d" && field.value.get_object().get(record) == simdjson::SUCCESS) {
      out += '{';
      bool firstInner = true;
      for (const simdjson::dom::key_value_pair member : record) {
        if (!firstInner) out += ',';
        firstInner = false;
        appendJsonString(out, member.key);
        out += ':';
        out += member.key == "token" ? std::string("\"\"") : simdjson::minify(member.value);
      }
      out += '}';
    } else {
      out += simdjson::minify(field.value);
    }
  }
  out += '}';
  return out;
}

bool compressInto(ZSTD_CCtx* cctx, std::string& out, std::string_view in, ZSTD_EndDirective mode,
                  std::vector<char>& scratch) {
  if (scratch.empty()) scratch.resize(ZSTD_CStreamOutSize());
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  for (;;) {
    ZSTD_outBuffer output{scratch.data(), scratch.size(), 0};
    const size_t left = ZSTD_compressStream2(cctx, &output, &input, mode);
    if (ZSTD_isError(left)) return false;
    out.append(scratch.data(), output.pos);
    const bool done = mode == ZSTD_e_continue ? input.pos == input.size : left == 0;
    if (done) return true;
  }
}

std::string RecordingFileOf(const Recording& rec, double frameSeconds) {
  CCtxPtr cctx = newCCtx(3, 7);
  std::vector<char> scratch;
  std::string out, line, value, coded;
  SnapshotPredictor predictor;
  compressInto(cctx.get(), out, headerLine(rec.header), ZSTD_e_end, scratch);
  bool open = false;
  double frameFirstAt = 0;
  for (const RecordEntry& e : rec.entries) {
    if (!e.text) continue;
    value.clear();
    if (e.kind == RecordKind::Local) {
      appendJsonString(value, *e.text);
    } else {
      value.resize(e.text->size());
      size_t length = 0;
      if (simdjson::minify(e.text->data(), e.text->size(), value.data(), length) != simdjson::SUCCESS) continue;
      value.resize(length);
    }
    if (open && e.at >= frameFirstAt + frameSeconds) {
      compressInto(cctx.get(), out, {}, ZSTD_e_end, scratch);
      open = false;
    }
    if (!open) {
      open = true;
      frameFirstAt = e.at;
      predictor.Reset();
    }
    line.clear();
    if (e.kind == RecordKind::Snapshot && predictor.Encode(value, coded)) {
      appendEntryLine(line, e.at, "sp", coded);
    } else {
      appendEntryLine(line, e.at, e.kind, value);
    }
    compressInto(cctx.get(), out, line, ZSTD_e_continue, scratch);
  }
  if (open) compressInto(cctx.get(), out, {}, ZSTD_e_end, scratch);
  return out;
}

}  // namespace vantrel::client
