#include "test_modes/script.h"

#include <charconv>

namespace vantrel::relay {

namespace {

bool parseNumber(std::string_view s, uint64_t& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end && !s.empty();
}

}  // namespace

Expected<std::vector<ScriptStep>> ParseScript(std::string_view text) {
  using Op = ScriptStep::Op;
  std::vector<ScriptStep> steps;
  int lineNo = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t sp = line.find(' ');
    const std::string_view word = line.substr(0, sp);
    const std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    const std::string_view second = rest.substr(0, rest.find(' '));
    const std::string_view third = rest.find(' ') == std::string_view::npos ? std::string_view() : rest.substr(rest.find(' ') + 1);
    auto bad = [&](std::string_view why) {
      return Error{"script line " + std::to_string(lineNo) + ": " + std::string(why) + ": " + std::string(line)};
    };
    ScriptStep st;
    if (word == "send" || word == "send-unterminated" || word == "doc") {
      if (sp == std::string_view::npos) return bad("missing text");
      st.op = word == "send" ? Op::Send : word == "doc" ? Op::Doc : Op::SendUnterminated;
      st.text = std::string(rest);
    } else if (word == "send-long") {
      st.op = Op::SendLong;
      if (!parseNumber(rest, st.count)) return bad("expected a byte count");
    } else if (word == "junk-doc") {
      st.op = Op::JunkDoc;
      if (!parseNumber(rest, st.count)) return bad("expected a byte count");
    } else if (word == "snapshot") {
      st.op = Op::Snapshot;
      if (!parseNumber(rest, st.tick)) return bad("expected a tick");
    } else if (word == "padded-snapshot") {
      st.op = Op::PaddedSnapshot;
      if (!parseNumber(second, st.tick) || !parseNumber(third, st.count)) return bad("expected a tick and a byte count");
    } else if (word == "burst") {
      st.op = Op::Burst;
      if (!parseNumber(second, st.count) || !parseNumber(third, st.tick)) return bad("expected a count and a tick");
    } else if (word == "hold" || word == "gap-reset") {
      st.op = word == "hold" ? Op::Hold : Op::GapReset;
      if (!parseNumber(second, st.count) || !parseNumber(third, st.bytes)) return bad("expected a count and a byte count");
    } else if (word == "sleep") {
      st.op = Op::Sleep;
      if (!parseNumber(rest, st.count)) return bad("expected milliseconds");
    } else if (line == "finish") {
      st.op = Op::Finish;
    } else if (line == "empty-doc") {
      st.op = Op::EmptyDoc;
    } else if (line == "reset-held") {
      st.op = Op::ResetHeld;
    } else if (line == "silent") {
      st.op = Op::Silent;
    } else if (line == "close") {
      st.op = Op::Close;
    } else {
      return bad("unknown step");
    }
    steps.push_back(std::move(st));
  }
  return steps;
}

}  // namespace vantrel::relay
