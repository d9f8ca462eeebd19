// Input a misbehaving or malicious server could send: the decoders must answer with an error
// or a zero record, never crash, hang or blow up.
#include <gtest/gtest.h>

#include <string>

#include "proto/codec.h"
#include "proto/encode.h"
#include "proto/json_text.h"
#include "proto/records.h"

namespace vantrel::proto {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

// Fills nested lists, a map, a byte list and strings, so that cutting its JSON lands in many
// different kinds of place.
StateMsg sampleSnapshot() {
  StateMsg s;
  s.Tick = 99;
  PlayerSnap p;
  p.ID = "p1";
  p.Name = "Al";
  p.Queue = {1, 2};
  p.ComboStability = {{"12", 0.5}};
  p.Inventory.push_back(ItemSnap{"i1", "Blade", 1, 2, {{"dmg", 1.5}}, "", ""});
  s.Players.push_back(p);
  s.Enemies.push_back(EnemySnap{"e1", 5, 1.5, 2.5, 1, 1, 10, 20, 0, 0, 0, 0, 0, 0});
  s.Hits.push_back(HitFX{1, 2, 3, {4}, true, "e1", "p1"});
  return s;
}

TEST(Hostile, EveryTruncationOfASnapshotIsRejected) {
  const std::string json = EncodeJson(sampleSnapshot());
  // The whole text must decode first; otherwise the loop would pass for a sample that was never
  // valid.
  ASSERT_TRUE(DecodeSnapshot(json).ok());
  // n stops one short of the full size, so each prefix lacks at least the final brace.
  for (std::size_t n = 0; n < json.size(); ++n) {
    const std::string_view prefix(json.data(), n);
    EXPECT_FALSE(DecodeSnapshot(prefix).ok()) << prefix;
    EXPECT_FALSE(DecodeEnvelopeLine("{\"t\":\"x\",\"d\":" + std::string(prefix)).has_value());
  }
}

TEST(Hostile, DeepNestingIsRejectedWithoutRecursing) {
  // A million levels take about 2 MB, which is below the snapshot size limit of 4194304 bytes, so
  // the depth itself has to be refused. A parser that used a stack frame for each level would risk
  // running out of stack.
  for (std::size_t depth : {2000u, 1000000u}) {
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    // The nesting is refused under an unknown member as well as a known one, so skipped values are
    // held to the same limit.
    EXPECT_FALSE(DecodeSnapshot("{\"zz\":" + nested + "}").ok());
    EXPECT_FALSE(DecodeSnapshot("{\"p\":" + nested + "}").ok());
    EXPECT_FALSE(DecodeEnvelopeLine("{\"t\":\"welcome\",\"d\":" + nested + "}").has_value());
    // The lenient decoder returns a bare record, so refusal shows as a zero one.
    EXPECT_TRUE(DecodeLenient<StateMsg>(nested) == StateMsg{});
  }
  const std::string open(500000, '{');
  EXPECT_FALSE(DecodeSnapshot(open).ok());
}

TEST(Hostile, HundredMegabyteStringIsRefusedUnread) {
  // The text is well-formed JSON, so its length is the only reason to refuse it.
  std::string json = "{\"t\":1,\"p\":[{\"n\":\"";
  json.append(100u << 20, 'a');
  json += "\"}],\"zz\":\"";
  json.append(1u << 20, 'b');
  json += "\"}";
  auto s = DecodeSnapshot(json);
  ASSERT_FALSE(s.ok());
  // The exact message shows that the length check answered, not the parser.
  EXPECT_EQ(s.error().message, "snapshot text too long (limit 4194304 bytes)");
}

TEST(Hostile, HugeNumbers) {
  // 400 nines are beyond the largest double, about 1.8e308. Such a number is an error even in the
  // unknown member "zz".
  const std::string digits(400, '9');
  EXPECT_FALSE(DecodeSnapshot("{\"t\":" + digits + "}").ok());
  EXPECT_FALSE(DecodeSnapshot("{\"pt\":" + digits + "}").ok());
  EXPECT_FALSE(DecodeSnapshot("{\"pt\":1e99999999999}").ok());
  EXPECT_FALSE(DecodeSnapshot("{\"zz\":-1e400}").ok());
  auto small = DecodeSnapshot("{\"pt\":1e-99999}");  // underflows to zero, as a strict reader does
  ASSERT_TRUE(small.ok()) << small.error().message;
  EXPECT_EQ(small->PhaseT, 0.0);
  // The largest double and the smallest one above zero in size must come through exactly.
  auto max = DecodeSnapshot("{\"pt\":1.7976931348623157e308,\"bmx\":-5e-324}");
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->PhaseT, 1.7976931348623157e308);
  EXPECT_EQ(max->BossX, -5e-324);
}

TEST(Hostile, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split after \xFF because the "b" would otherwise be read as another hex digit.
  // A bad byte in a member name, as in "z\xFE", is tolerated too.
  auto s = DecodeSnapshot("{\"t\":1,\"p\":[{\"id\":\"a\xFF" "b\",\"n\":\"\xC3\",\"pk\":[\"\xED\xA0\x80\"]}],"
                          "\"z\xFE\":1}");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->Players[0].ID, "a" + kFFFD + "b");
  EXPECT_EQ(s->Players[0].Name, kFFFD);
  // One replacement for each of the three bad bytes, the same count as the encoder gives.
  EXPECT_EQ(s->Players[0].Perks.at(0), kFFFD + kFFFD + kFFFD);

  auto env = DecodeEnvelopeLine("{\"t\":\"auth_err\",\"d\":{\"error\":\"bad \xF5 byte\"}}");
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(DecodeData<AuthErr>(*env).Error, "bad " + kFFFD + " byte");

  EXPECT_FALSE(DecodeSnapshot("{\"t\":1\xFF}").ok());  // outside a string it stays an error
}

TEST(Hostile, UnpairedSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    const char* escaped;
    std::string text;
  };
  const Case cases[] = {
      {"\\ud83d\\udd25", "\xF0\x9F\x94\xA5"},
      {"\\ud83d", kFFFD},
      {"\\ud83dx", kFFFD + "x"},
      {"\\udd25\\ud83d", kFFFD + kFFFD},
      {"\\ud83d\\u0041", kFFFD + "A"},
      {"\\\\ud83d", "\\ud83d"},  // an escaped backslash, not an escape
  };
  for (const Case& c : cases) {
    auto s = DecodeSnapshot(std::string("{\"p\":[{\"n\":\"") + c.escaped + "\"}]}");
    ASSERT_TRUE(s.ok()) << c.escaped << ": " << s.error().message;
    EXPECT_EQ(s->Players[0].Name, c.text) << c.escaped;
  }
  EXPECT_FALSE(DecodeSnapshot("{\"p\":[{\"n\":\"\\x\"}]}").ok());  // other bad escapes stay errors
}

TEST(Utf8SequenceLength, AcceptsOnlyWellFormedSequences) {
  struct Case {
    const char* bytes;
    std::size_t length;
  };
  // A length of 0 means the bytes do not start a well-formed sequence. The overlong cases would
  // otherwise be a second spelling of "/", whose only valid form is the single byte 0x2F.
  const Case cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x94\xA5", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\x80", 0},              // stray continuation
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xE2\x82", 0},  // truncated
      {"\xE2\x28\xA1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8SequenceLength(c.bytes), c.length) << c.bytes;
}

TEST(RepairJsonText, LeavesValidTextAlone) {
  std::string out = "untouched";
  EXPECT_FALSE(RepairJsonText("{\"a\":\"\\ud83d\\udd25 \xC3\xA9\"}", out));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(RepairJsonText("{\"a\":\"\\ud800\xFF\"}", out));
  EXPECT_EQ(out, "{\"a\":\"\\ufffd" + kFFFD + "\"}");
}

}  // namespace
}  // namespace vantrel::proto
