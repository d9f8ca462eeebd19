#include "client/session/recording_lines.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "proto/json_text.h"

namespace vantrel::client::recording_lines {
namespace {

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// {"at":<number>,"s":{...}} or with "sp": the shape the recorder writes snapshot lines in.
bool quickCut(std::string_view line, EntryLine& out) {
  line = trimEnd(line);
  constexpr std::string_view kAt = R"({"at":)";
  if (!line.starts_with(kAt)) return false;
  size_t p = kAt.size();
  const size_t length = proto::JsonNumberLength(line.substr(p));
  if (length == 0) return false;
  double at = 0;
  const auto [end, ec] = std::from_chars(line.data() + p, line.data() + p + length, at);
  if (ec != std::errc() || end != line.data() + p + length || !std::isfinite(at)) return false;
  p += length;
  bool predicted = false;
  if (line.substr(p).starts_with(R"(,"s":)")) {
    p += 5;
  } else if (line.substr(p).starts_with(R"(,"sp":)")) {
    p += 6;
    predicted = true;
  } else {
    return false;
  }
  if (p + 2 > line.size() || line[p] != '{' || line.back() != '}') return false;
  out.at = at;
  out.kind = RecordKind::Snapshot;
  out.predicted = predicted;
  out.value = line.substr(p, line.size() - 1 - p);
  out.quick = true;
  return true;
}

}  // namespace

simdjson::padded_string_view LineReader::pad(std::string_view line) {
  // What one unusually long line made the reader grow is given back before the next.
  constexpr size_t kKept = size_t{1} << 20;
  if (dom_.capacity() > kKept && line.size() < kKept) dom_ = simdjson::dom::parser{};
  if (ondemand_.capacity() > kKept && line.size() < kKept) ondemand_ = simdjson::ondemand::parser{};
  if (buf_.capacity() > 2 * kKept && line.size() < kKept) buf_ = std::string();
  buf_.reserve(line.size() + simdjson::SIMDJSON_PADDING);
  buf_.assign(line);
  return simdjson::padded_string_view(buf_.data(), buf_.size(), buf_.capacity());
}

const char* LineReader::ReadHeader(std::string_view line, RecordingHeader& out) {
  const simdjson::padded_string_view text = pad(line);
  simdjson::dom::object object;
  std::string_view magic, addr, player;
  int64_t version = 0, started = 0;
  if (dom_.parse(text).get(object) != simdjson::SUCCESS ||
      object["vantrel"].get_string().get(magic) != simdjson::SUCCESS || magic != "recording" ||
      object["v"].get_int64().get(version) != simdjson::SUCCESS) {
    return "not a recording: the first line is not a recording header";
  }
  if (version != 1) {
    error_ = fmt::format("a recording of version {}; this client reads version 1", version);
    return error_.c_str();
  }
  if (object["started"].get_int64().get(started) == simdjson::SUCCESS) out.startedUnixMs = started;
  if (object["addr"].get_string().get(addr) == simdjson::SUCCESS) out.addr = addr;
  if (object["player"].get_string().get(player) == simdjson::SUCCESS) out.player = player;
  return nullptr;
}

const char* LineReader::Read(std::string_view line, bool quick, EntryLine& out) {
  if (quick && quickCut(line, out)) return nullptr;
  out.quick = false;
  const simdjson::padded_string_view text = pad(line);
  simdjson::dom::object object;
  if (dom_.parse(text).get(object) != simdjson::SUCCESS) return "a line is not valid JSON";
  simdjson::dom::element atValue;
  bool haveAt = false;
  int kinds = 0;
  char kind = 0;
  bool predicted = false;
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
  if (kinds == 0) return kSkip;
  if (kinds > 1) return "an entry holds more than one value";
  double at = 0;
  if (!haveAt || atValue.get_double().get(at) != simdjson::SUCCESS || !std::isfinite(at)) {
    return "an entry has no valid time";
  }
  out.at = at;
  out.kind = static_cast<RecordKind>(kind);
  out.predicted = predicted;
  if (kind == 'l') {
    std::string_view name;
    if (value.get_string().get(name) != simdjson::SUCCESS) return "a local event is not a text";
    name_ = name;
    out.value = name_;
    return nullptr;
  }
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
  out.value = trimEnd(raw);
  return nullptr;
}

}  // namespace vantrel::client::recording_lines
