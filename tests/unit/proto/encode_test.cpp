/*
 * Compares the encoder's output with the exact expected text, so a change in member order,
 * spacing, number form or omission of zeros shows up as a failure. EncodeEnvelope wraps a record
 * in "t" and "d" and ends it with a line feed, while EncodeJson gives the bare record. Most
 * records are filled only in part, which shows what is written and what is left out for members at
 * their defaults. The base64 tests cover both directions, since byte lists travel as base64 text.
 * No test depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "proto/base64.h"
#include "proto/encode.h"
#include "proto/records.h"

namespace vantrel::proto {
namespace {

TEST(EncodeEnvelope, InputWithNoKeysWritesOnlyTheSequenceNumber) {
  Input in;
  in.Seq = 7;
  EXPECT_EQ(EncodeEnvelope(kMsgInput, in), "{\"t\":\"input\",\"d\":{\"s\":7}}\n");
}

// The output order is fixed by the encoder, not by the order of assignment: "s" is set after the
// keys but lands between "a" and "me". The sequence number is the largest 32-bit value.
TEST(EncodeEnvelope, InputWritesHeldKeysInFieldOrder) {
  Input in;
  in.Up = in.Left = in.Attack = in.Throw = in.Parry = in.Dodge = in.Surrender = true;
  in.Seq = 4294967295u;
  in.MeditateElement = 3;
  EXPECT_EQ(EncodeEnvelope(kMsgInput, in),
            "{\"t\":\"input\",\"d\":{\"u\":true,\"l\":true,\"a\":true,\"s\":4294967295,\"me\":3,"
            "\"throw\":true,\"parry\":true,\"dodge\":true,\"surr\":true}}\n");
}

// The bytes 1 and 2 split into the 6-bit groups 0, 16 and 8, which are A, Q and I, plus one pad.
// Unlike the keys of Input, a zero "f" is still written.
TEST(EncodeEnvelope, CastWritesElementsAsBase64) {
  CastMsg c;
  c.Elements = {1, 2};  // Water then Fire
  c.Form = 0;
  c.AimX = 1;
  c.AimY = -0.5;
  EXPECT_EQ(EncodeEnvelope(kMsgCast, c),
            "{\"t\":\"cast\",\"d\":{\"e\":\"AQI=\",\"f\":0,\"ax\":1,\"ay\":-0.5}}\n");
}

// "d" stays present as {} even when there is nothing to send.
TEST(EncodeEnvelope, MessageWithoutContentWritesAnEmptyObject) {
  EXPECT_EQ(EncodeEnvelope(kMsgExpedition, Empty{}), "{\"t\":\"expedition\",\"d\":{}}\n");
}

TEST(EncodeEnvelope, LineFeedOnlyEndsTheLine) {
  Credentials c{"al\nice", "pa\r\nss\x01\"\\"};
  const std::string line = EncodeEnvelope(kMsgLogin, c);
  EXPECT_EQ(line, "{\"t\":\"login\",\"d\":{\"u\":\"al\\nice\",\"p\":\"pa\\r\\nss\\u0001\\\"\\\\\"}}\n");
  // find gives the first line feed, so this proves the only one is the last character. A raw one
  // inside a name would split the message in two for a reader that works by lines.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// In a snapshot "p" and "e" are written as null when empty, while its other lists are left out
// altogether.
TEST(EncodeJson, AbsentListsAreNullUnlessOmitted) {
  EXPECT_EQ(EncodeJson(StateMsg{}), "{\"t\":0,\"dn\":0,\"ph\":0,\"pt\":0,\"p\":null,\"e\":null}");
  EXPECT_EQ(EncodeJson(CastMsg{}), "{\"e\":null,\"f\":0,\"ax\":0,\"ay\":0}");
  EXPECT_EQ(EncodeJson(Welcome{}), "{\"id\":\"\",\"w\":0,\"h\":0,\"tick\":0}");
}

TEST(EncodeJson, NumbersAndStrings) {
  struct Case {
    double value;
    const char* json;
  };
  // Doubles get the fewest digits that read back to the same value. 12345678901234567 ends in 8
  // because doubles of that size are 2 apart and the odd number cannot be stored.
  const Case cases[] = {
      {0.1, "0.1"},
      {100, "100"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789.125, "123456789.125"},
      {1e21, "1e+21"},
      {1.2345678901234568e20, "1.2345678901234568e+20"},  // never a too-long integer
      {12345678901234567.0, "12345678901234568"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},  // JSON has no NaN
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    RoomRect r;
    r.X = c.value;
    EXPECT_EQ(EncodeJson(r), std::string("{\"x\":") + c.json + ",\"y\":0,\"w\":0,\"h\":0}")
        << c.json;
  }
  StateMsg s;
  s.Tick = std::numeric_limits<std::uint64_t>::max();
  s.Dungeon = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(EncodeJson(s),
            "{\"t\":18446744073709551615,\"dn\":-9223372036854775808,\"ph\":0,\"pt\":0,"
            "\"p\":null,\"e\":null}");
}

TEST(EncodeJson, StringsAreEscapedAndKeptValidUtf8) {
  struct Case {
    std::string in;
    std::string json;
  };
  // Each byte that cannot be part of valid UTF-8 becomes its own U+FFFD, so the cut sequence gives
  // two and the surrogate three. The explicit length 5 keeps the text after the zero byte, where a
  // plain literal would end.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"tab\tbs\bff\f", "\"tab\\tbs\\bff\\f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
      {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate\xED\xA0\x80", "\"surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeJson(AuthErr{c.in}), "{\"error\":" + c.json + "}") << c.json;
  }
}

// The keys go in as "24", "12" and come out sorted as strings.
TEST(EncodeJson, MapsAreObjectsWithSortedKeys) {
  PlayerSnap p;
  p.ComboStability = {{"24", 0.5}, {"12", 1}};
  p.UpgradeLevels = {{"hp", 2}};
  const std::string json = EncodeJson(p);
  EXPECT_NE(json.find("\"cst\":{\"12\":1,\"24\":0.5}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"upl\":{\"hp\":2}"), std::string::npos) << json;
}

TEST(EncodeJson, OmittedZeroFloatIncludesNegativeZero) {
  EnemySnap e;
  // -0.0 compares equal to 0, so it is omitted like any other zero.
  e.HurtT = -0.0;
  e.Frozen = 0.25;
  EXPECT_EQ(EncodeJson(e),
            "{\"id\":\"\",\"k\":0,\"x\":0,\"y\":0,\"d\":0,\"a\":0,\"hp\":0,\"mhp\":0,\"fz\":0.25}");
}

TEST(Base64, EncodesAndDecodesWithPadding) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  // One, two and three bytes show the padding of two, one and none; the last case reaches "+" and
  // "/", the final two characters of the alphabet.
  const Case cases[] = {
      {{}, ""},
      {{1}, "AQ=="},
      {{1, 2}, "AQI="},
      {{1, 2, 3}, "AQID"},
      {{0xFB, 0xFF, 0xBF, 0x00}, "+/+/AA=="},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendBase64(out, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, RejectsMalformedText) {
  // These cover missing or misplaced padding, text after the padding, the URL-safe characters "-"
  // and "_", a space and a non-ASCII byte.
  for (const char* bad : {"A", "AQ", "AQ=", "AQ=A", "AQ==AQ==", "A===", "=AAA", "AQ-_", "AQ I=",
                          "AQI=\x80"}) {
    EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
  }
  EXPECT_EQ(DecodeBase64("AQ\r\nI="), (Bytes{1, 2}));  // line breaks are skipped
}

}  // namespace
}  // namespace vantrel::proto
