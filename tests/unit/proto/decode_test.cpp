// Reading control lines (lenient) and snapshots (strict).
#include <gtest/gtest.h>

#include <string>

#include "proto/codec.h"
#include "proto/encode.h"
#include "proto/records.h"

namespace vantrel::proto {
namespace {

// Each of these must give no value at the envelope stage, before a data type is chosen. The text
// of "d" is therefore checked for syntax here too, although it is turned into a record later by
// DecodeData.
TEST(DecodeEnvelopeLine, SkipsLinesThatAreNotEnvelopes) {
  for (const char* line : {
           "",
           "\n",
           "not json",
           "[\"t\",\"welcome\"]",
           "\"welcome\"",
           "{\"t\":5,\"d\":{}}",
           "{\"t\":[\"welcome\"]}",
           "{\"t\":\"welcome\",\"d\":{}",     // truncated
           "{\"t\":\"welcome\"} {}",          // two values
           "{\"t\":\"welcome\",\"d\":{\"id\":tru}}",  // invalid inside d
           "{\"t\":\"welcome\",\"t\":1}",     // the last "t" is not a string
       }) {
    EXPECT_FALSE(DecodeEnvelopeLine(line).has_value()) << line;
  }
}

TEST(DecodeEnvelopeLine, ReadsTypeAndData) {
  // The unknown member "x" and the trailing "\r\n" must not get in the way.
  auto env = DecodeEnvelopeLine("{\"x\":1,\"t\":\"auth_ok\",\"d\":{\"token\":\"abc\"}}\r\n");
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(env->Type, kMsgAuthOK);
  EXPECT_EQ(DecodeData<AuthOK>(*env).Token, "abc");

  // With repeated members the last one wins, for "t" and "d" separately, so the result is the pair
  // "auth_err" and "two".
  auto repeated = DecodeEnvelopeLine("{\"t\":\"a\",\"d\":{\"error\":\"one\"},\"t\":\"auth_err\","
                                     "\"d\":{\"error\":\"two\"}}");
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->Type, kMsgAuthErr);
  EXPECT_EQ(DecodeData<AuthErr>(*repeated).Error, "two");

  // A missing "t" gives an empty type, unlike a "t" that is not a string, which loses the whole
  // line.
  auto untyped = DecodeEnvelopeLine("{\"d\":{}}");
  ASSERT_TRUE(untyped.has_value());
  EXPECT_EQ(untyped->Type, "");
}

// Wrong data does not cost the envelope: the line is still accepted, and only the record comes out
// as Welcome{}.
TEST(DecodeData, MissingOrNonObjectDataGivesAZeroRecord) {
  for (const char* line : {"{\"t\":\"welcome\"}", "{\"t\":\"welcome\",\"d\":null}",
                           "{\"t\":\"welcome\",\"d\":\"x\"}", "{\"t\":\"welcome\",\"d\":[1]}"}) {
    auto env = DecodeEnvelopeLine(line);
    ASSERT_TRUE(env.has_value()) << line;
    EXPECT_TRUE(DecodeData<Welcome>(*env) == Welcome{}) << line;
  }
}

TEST(DecodeData, MemberOfTheWrongTypeIsZeroAndTheRestIsUsed) {
  // One line carries a different fault in several members, with good members between them, to show
  // that a fault stays where it is.
  auto env = DecodeEnvelopeLine(
      "{\"t\":\"welcome\",\"d\":{\"id\":7,\"w\":800,\"h\":\"600\",\"tick\":60.5,\"cols\":2,"
      "\"rows\":1,\"walk\":[true,1],\"sta\":[{\"x\":1,\"y\":2,\"e\":300},5,{\"e\":2}],"
      "\"vnd\":{\"id\":\"v\"},\"tut\":true,\"zz\":{\"deep\":[1,2,{}]}}}");
  ASSERT_TRUE(env.has_value());
  const Welcome w = DecodeData<Welcome>(*env);
  EXPECT_EQ(w.ID, "");
  EXPECT_EQ(w.WorldW, 800);
  // The text "600" is not converted to a number.
  EXPECT_EQ(w.WorldH, 0);
  // A fraction in an integer member gives 0; 60.5 is not cut to 60.
  EXPECT_EQ(w.TickHz, 0);
  EXPECT_EQ(w.Cols, 2);
  EXPECT_EQ(w.Rows, 1);
  // A bad element keeps its slot with a zero value, so [true,1] has two entries.
  EXPECT_EQ(w.Walk, (std::vector<bool>{true, false}));
  ASSERT_EQ(w.Stations.size(), 3u);
  EXPECT_EQ(w.Stations[0].X, 1);
  EXPECT_EQ(w.Stations[0].Y, 2);
  EXPECT_EQ(w.Stations[0].Elem, 0);  // out of the 8-bit range
  // The bare 5 becomes a zero station instead of being dropped, which would move the third station
  // to index 1.
  EXPECT_TRUE(w.Stations[1] == StationInfo{});
  EXPECT_EQ(w.Stations[2].Elem, 2);
  // An object where a list belongs gives an empty list, not a list of one.
  EXPECT_TRUE(w.Vendors.empty());
  EXPECT_TRUE(w.Tutorial);
}

TEST(DecodeData, InvalidBase64AndMapEntriesAreZeroedOnly) {
  PlayerSnap p = DecodeLenient<PlayerSnap>(
      "{\"id\":\"p1\",\"q\":\"A\",\"freq\":\"AQID\",\"cst\":{\"12\":0.5,\"13\":\"x\"},"
      "\"upl\":{\"a\":1.5,\"b\":2},\"pk\":[\"x\",null,3]}");
  EXPECT_EQ(p.ID, "p1");
  // "A" is too short to be base64, so the queue is empty, while "AQID" next to it still decodes to
  // 1, 2, 3.
  EXPECT_TRUE(p.Queue.empty());
  EXPECT_EQ(p.UnlockedFrequencies, (Bytes{1, 2, 3}));
  EXPECT_EQ(p.ComboStability, (std::map<std::string, double>{{"12", 0.5}, {"13", 0}}));
  // A map entry with a bad value keeps its key: "a" stays with 0 because 1.5 is not an integer.
  EXPECT_EQ(p.UpgradeLevels, (std::map<std::string, std::int64_t>{{"a", 0}, {"b", 2}}));
  EXPECT_EQ(p.Perks, (std::vector<std::string>{"x", "", ""}));
}

// Both decoders must agree on text that is valid but untidy. A later null clears the list read
// before it, so "p" ends up empty; "hp" goes from 5 to 9 and "dn" from 1 to 2; a null number reads
// as 0.
TEST(DecodeBothModes, NullUnknownAndRepeatedMembers) {
  const std::string json =
      "{\"t\":3,\"dn\":1,\"ph\":0,\"pt\":0,\"p\":[{\"id\":\"a\"}],\"p\":null,"
      "\"e\":[{\"id\":\"e1\",\"hp\":5,\"hp\":9,\"mhp\":null}],\"pr\":null,\"future\":{\"x\":[]},"
      "\"dn\":2}";
  auto strict = DecodeSnapshot(json);
  ASSERT_TRUE(strict.ok()) << strict.error().message;
  for (const StateMsg& s : {strict.value(), DecodeLenient<StateMsg>(json)}) {
    EXPECT_EQ(s.Tick, 3u);
    EXPECT_EQ(s.Dungeon, 2);
    EXPECT_TRUE(s.Players.empty());
    ASSERT_EQ(s.Enemies.size(), 1u);
    EXPECT_EQ(s.Enemies[0].HP, 9);
    EXPECT_EQ(s.Enemies[0].MaxHP, 0);
    EXPECT_TRUE(s.Projectiles.empty());
  }
}

// A null list ("p") and a missing one ("pr") cannot be told apart after decoding.
TEST(DecodeSnapshot, AbsentListsAreEmpty) {
  auto s = DecodeSnapshot("{\"t\":1,\"dn\":0,\"ph\":0,\"pt\":0,\"p\":null,\"e\":null}");
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->Projectiles.empty());
  EXPECT_TRUE(s->Players.empty());
}

TEST(DecodeSnapshot, RejectsWrongTypesWholeWithTheMemberNamed) {
  struct Case {
    const char* json;
    const char* member;  // expected in the error message
  };
  // The path in the message uses member names, zero-based indexes and map keys, so p[1].col is the
  // second player's colour. Integer members refuse 1e2 even though its value is whole. Faults in
  // the JSON syntax itself, and numbers too large to hold, name no member.
  const Case cases[] = {
      {"{\"t\":-1}", "member t:"},
      {"{\"t\":1.5}", "member t:"},
      {"{\"t\":1e2}", "member t:"},
      {"{\"t\":18446744073709551616}", "invalid JSON"},  // beyond any integer
      {"{\"dn\":9223372036854775808}", "member dn:"},
      {"{\"pt\":\"1\"}", "member pt:"},
      {"{\"pt\":1e400}", "invalid JSON"},
      {"{\"bof\":1}", "member bof:"},
      {"{\"p\":{}}", "member p:"},
      {"{\"p\":[{\"id\":\"a\"},{\"col\":256}]}", "member p[1].col:"},
      {"{\"p\":[{\"q\":\"AQ=\"}]}", "member p[0].q:"},
      {"{\"p\":[{\"q\":[1,256]}]}", "member p[0].q[1]:"},
      {"{\"p\":[{\"cst\":{\"12\":true}}]}", "member p[0].cst.12:"},
      {"{\"p\":[{\"inv\":[{\"st\":[{\"a\":\"x\"}]}]}]}", "member p[0].inv[0].st[0].a:"},
      {"{\"e\":[{\"hp\":1},{\"hp\":2.5}]}", "member e[1].hp:"},
      {"{\"cf\":[{\"f\":-1}]}", "member cf[0].f:"},
      {"[]", "member document:"},
      {"", "invalid JSON"},
      {"{\"t\":1,}", "invalid JSON"},
      {"{\"t\":1}x", "invalid JSON"},
  };
  for (const Case& c : cases) {
    auto s = DecodeSnapshot(c.json);
    ASSERT_FALSE(s.ok()) << c.json;
    // Only the path or phrase has to appear; the rest of the message may change freely.
    EXPECT_NE(s.error().message.find(c.member), std::string::npos)
        << c.json << " -> " << s.error().message;
  }
}

// The integers are the 64-bit limits, 2^64-1 and -2^63, and must not pass through a double, which
// would round the first one up. Float members take whole numbers as well, such as 7 and the
// 20-digit "bmx".
TEST(DecodeSnapshot, AcceptsIntegerLimitsAndNumbersInFloatFields) {
  auto s = DecodeSnapshot(
      "{\"t\":18446744073709551615,\"dn\":-9223372036854775808,\"ph\":1,\"pt\":7,"
      "\"p\":[{\"col\":255,\"x\":-0,\"y\":1E3,\"q\":[1,2]}],\"bmx\":12345678901234567890}");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->Tick, 18446744073709551615u);
  EXPECT_EQ(s->Dungeon, INT64_MIN);
  EXPECT_EQ(s->PhaseT, 7.0);
  EXPECT_EQ(s->Players[0].Color, 255);
  EXPECT_EQ(s->Players[0].Y, 1000.0);
  // A byte list may come as an array of numbers as well as base64 text.
  EXPECT_EQ(s->Players[0].Queue, (Bytes{1, 2}));
  EXPECT_EQ(s->BossX, 12345678901234567890.0);
}

// The first value is 2^64. Written as plain digits it would be an integer too large for the
// parser, so this fails if the encoder stops using an exponent for such values. The comparison is
// exact because a double must survive the round trip bit for bit.
TEST(DecodeSnapshot, LargeFloatsReadBackExactly) {
  for (double v : {1.8446744073709552e19, 1.2345678901234568e20, 9.999999999999999e20, 1e18,
                   -3.4e19, 123456789012345678.0}) {
    StateMsg s;
    s.PhaseT = v;
    auto back = DecodeSnapshot(EncodeJson(s));
    ASSERT_TRUE(back.ok()) << v << ": " << back.error().message;
    EXPECT_EQ(back->PhaseT, v);
  }
}

// One decoder takes a large snapshot, then a bad one, then a small one. Nothing may carry over:
// the failure must not spoil the next call, and the 2000 enemies must not show up in the last
// result.
TEST(SnapshotDecoder, ReusesItsParserAcrossSnapshots) {
  SnapshotDecoder dec;
  StateMsg big;
  big.Tick = 1;
  big.Enemies.resize(2000);
  for (std::size_t i = 0; i < big.Enemies.size(); ++i) big.Enemies[i].ID = "e" + std::to_string(i);
  auto a = dec.Decode(EncodeJson(big));
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a.value() == big);
  EXPECT_FALSE(dec.Decode("{\"t\":\"x\"}").ok());
  auto b = dec.Decode("{\"t\":2}");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->Tick, 2u);
  EXPECT_TRUE(b->Enemies.empty());
}

}  // namespace
}  // namespace vantrel::proto
