// Every record: its members on the wire (names, order, which are left out at zero) and the
// round trip through both the plain encoding and the envelope line.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <sstream>
#include <string>
#include <vector>

#include "proto/codec.h"
#include "proto/encode.h"
#include "proto/records.h"

namespace vantrel::proto {
namespace {

// Fills every field with a non-zero value that depends on seed, so that any member lost,
// swapped or mistyped on the way shows up as a difference.
template <class T>
void fill(T& v, int seed);

// Field k, counted from 1, gets seed * 31 + k: with seed 1 the first two fields get 32 and 33. The
// comma fold runs left to right, so the numbering follows the order of Fields(). A record without
// fields expands to nothing. This and fill call each other, so records inside records are filled
// to any depth.
template <Record R>
void fillRecord(R& rec, int seed) {
  int i = 0;
  std::apply([&](const auto&... f) { (fill(rec.*(f.member), seed * 31 + ++i), ...); }, R::Fields());
}

// The first matching branch wins, so special cases stand before general ones: std::vector<bool>
// must come before kIsVector, as its elements are proxies that cannot bind to the reference fill
// takes. A type that matches no branch is taken for a record.
template <class T>
void fill(T& v, int seed) {
  if constexpr (std::is_same_v<T, bool>) {
    v = true;
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    // For seeds from 0 up this stays within 1 to 250, so it cannot wrap round to zero; seed 250
    // gives 1 again.
    v = static_cast<std::uint8_t>(1 + seed % 250);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    // Above the signed 32-bit range, so reading it through an int would show. It wraps only for
    // seeds past 294967295.
    v = 4000000000u + static_cast<std::uint32_t>(seed);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    // Above the largest signed 64-bit value, so it survives only if written and read as unsigned.
    v = 18000000000000000000ull + static_cast<std::uint64_t>(seed);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    // Odd seeds give negative values. The magnitude is past 2^53, where a detour through double
    // would lose the low digits.
    v = (seed % 2 ? -1 : 1) * (9000000000000000000ll + seed);
  } else if constexpr (std::is_same_v<T, double>) {
    // A fraction with no short binary form: the encoder has to write enough digits to get the
    // identical double back.
    v = seed * 1.1 + 1e-9;
  } else if constexpr (std::is_same_v<T, std::string>) {
    // Holds what JSON must escape (quote, backslash, newline, tab, a control character) plus a
    // two-byte and a four-byte UTF-8 sequence.
    v = "s" + std::to_string(seed) + " \"q\" \\ \n\t\x01 \xC3\xA9\xF0\x9F\x94\xA5";
  } else if constexpr (std::is_same_v<T, Bytes>) {
    v = {1, 2, static_cast<std::uint8_t>(seed), 0, 255};
  } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
    v = {true, false, seed % 2 == 0};
  } else if constexpr (kIsVector<T>) {
    v.resize(2);
    // Different seeds for the two elements let a change of order show in element types whose value
    // depends on the seed.
    fill(v[0], seed + 1);
    fill(v[1], seed + 2);
  } else if constexpr (kIsStringMap<T>) {
    typename T::mapped_type a{}, b{};
    fill(a, seed + 1);
    fill(b, seed + 2);
    // The empty string is a valid JSON member name and has to survive as a key too.
    v = {{"k" + std::to_string(seed), a}, {"", b}};
  } else if constexpr (std::is_same_v<T, RawJson>) {
    v.Text = "{\"x\":[1,2.5,\"s\"]}";
  } else {
    fillRecord(v, seed);
  }
}

// The top-level member names of a JSON object, in order.
std::string memberNames(const std::string& json) {
  // The parser owns the memory that obj and its keys point into, so it has to outlive the loop.
  simdjson::dom::parser parser;
  simdjson::dom::object obj;
  EXPECT_EQ(parser.parse(json).get(obj), simdjson::SUCCESS) << json;
  std::string names;
  for (auto [key, value] : obj) {
    if (!names.empty()) names += ' ';
    names += key;
  }
  return names;
}

// The members a record writes, in order; "?" marks those left out at zero.
template <class R>
struct Members;
// Members is only declared in general, so a record without an entry here fails to compile in the
// test that uses its list.
#define VT_MEMBERS(R, list) \
  template <>               \
  struct Members<R> {       \
    static constexpr const char* kList = list; \
  };
// An entry reads like this one: a filled Envelope writes "t d", a zero one just "t".
VT_MEMBERS(Envelope, "t d?")
VT_MEMBERS(Empty, "")
VT_MEMBERS(Credentials, "u p")
VT_MEMBERS(ResumeMsg, "token")
VT_MEMBERS(Input, "u? d? l? r? a? s me? throw? parry? dodge? surr?")
VT_MEMBERS(CastMsg, "e f ax ay")
VT_MEMBERS(ShopBuyMsg, "id")
VT_MEMBERS(ShopOpenMsg, "npc")
VT_MEMBERS(GateReadyMsg, "g")
VT_MEMBERS(SetColorMsg, "c")
VT_MEMBERS(EquipMsg, "id")
VT_MEMBERS(UnequipMsg, "sl")
VT_MEMBERS(AuthOK, "token id u")
VT_MEMBERS(AuthErr, "error")
VT_MEMBERS(Welcome,
           "id w h tick cols? rows? cell? walk? rx? ry? sta? vnd? upg? tut?")
VT_MEMBERS(StationInfo, "x y e")
VT_MEMBERS(VendorInfo, "id n t f x y")
VT_MEMBERS(UpgradeInfo, "id npc n d s pl ps bp ml")
VT_MEMBERS(ShopResultMsg, "id ok nl g ts")
VT_MEMBERS(RunSummaryMsg, "o fl g k it rw? sec")
VT_MEMBERS(StateMsg,
           "t dn ph pt p e pr? nv? zn? st? mi? ob? ep? fx? cf? bf? hf? dp? gt? id? cr? bd? bof? "
           "bmx? bmy? bal?")
VT_MEMBERS(PlayerSnap,
           "id n col? x y d fx fy spd? pd? a hp mhp lv xp xpn dead? rs? dn? rvf? ht? pk? awp? "
           "bs? ss? st? ws? sh? sp? rg? au? rf? shl? q? elvl? cd? med? mde? eq? pry? dc? dm? "
           "dt? dv? cst? freq? g? upl? inv? eqp?")
VT_MEMBERS(ShieldSnap, "s e?")
VT_MEMBERS(ItemSnap, "id n sl r st? an? ad?")
VT_MEMBERS(ItemStatSnap, "s a")
VT_MEMBERS(EnemySnap, "id k x y d a hp mhp ht? bs? ss? st? ws? fz?")
VT_MEMBERS(ProjectileSnap, "id x y vx vy r a el o sh?")
VT_MEMBERS(EnemyProjectileSnap, "id x y vx vy r")
VT_MEMBERS(NovaSnap, "id x y cr mr el")
VT_MEMBERS(ZoneSnap, "id x y r rs el refl? spk? slp?")
VT_MEMBERS(StructureSnap, "id x y r hp el perm? prop? wall? w1x? w1y? w2x? w2y? wth?")
VT_MEMBERS(MinionSnap, "id x y fx fy hp mhp r el")
VT_MEMBERS(OrbiterSnap, "id x y r el o")
VT_MEMBERS(AttackFX, "x y fx fy r f")
VT_MEMBERS(CastFX, "x y r f el")
VT_MEMBERS(BeamFX, "x y fx fy l w el")
VT_MEMBERS(HitFX, "x y a el? p? o? v?")
VT_MEMBERS(DodgePickupSnap, "id x y v")
VT_MEMBERS(GateState, "id r n")
VT_MEMBERS(ItemDropSnap, "id x y sl r")
VT_MEMBERS(RoomRect, "x y w h")
VT_MEMBERS(BossDefeatFX, "x y")
#undef VT_MEMBERS

// The names of the list, all of them or only those always written.
std::string listedNames(const char* list, bool withOmitted) {
  // Names are joined with single spaces as in memberNames, so the two results compare as plain
  // strings. For "s e?" the result is "s e" with omitted names and "s" without.
  std::istringstream in(list);
  std::string word, out;
  while (in >> word) {
    const bool omitted = word.back() == '?';
    if (omitted) word.pop_back();
    if (omitted && !withOmitted) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

template <class R>
class EveryRecord : public ::testing::Test {};

using AllRecords =
    ::testing::Types<Envelope, Empty, Credentials, ResumeMsg, Input, CastMsg, ShopBuyMsg,
                     ShopOpenMsg, GateReadyMsg, SetColorMsg, EquipMsg, UnequipMsg, AuthOK,
                     AuthErr, Welcome, StationInfo, VendorInfo, UpgradeInfo, ShopResultMsg,
                     RunSummaryMsg, StateMsg, PlayerSnap, ShieldSnap, ItemSnap, ItemStatSnap,
                     EnemySnap, ProjectileSnap, EnemyProjectileSnap, NovaSnap, ZoneSnap,
                     StructureSnap, MinionSnap, OrbiterSnap, AttackFX, CastFX, BeamFX, HitFX,
                     DodgePickupSnap, GateState, ItemDropSnap, RoomRect, BossDefeatFX>;
// Each typed test below is instantiated once for each type in AllRecords; a record that has just a
// Members entry is not run.
TYPED_TEST_SUITE(EveryRecord, AllRecords);

TYPED_TEST(EveryRecord, WritesItsMembersInOrderAndLeavesOutZeroOmitMembers) {
  TypeParam full{};
  fill(full, 1);
  EXPECT_EQ(memberNames(EncodeJson(full)), listedNames(Members<TypeParam>::kList, true));
  // Members without "?" have to appear even when empty: a zero StateMsg still writes "t dn ph pt p
  // e".
  EXPECT_EQ(memberNames(EncodeJson(TypeParam{})), listedNames(Members<TypeParam>::kList, false));
}

TYPED_TEST(EveryRecord, RoundTripsInBothModes) {
  // Seed 0 stands for the untouched record, which checks that left-out members read back as zero.
  // Seeds 1 and 2 give every field opposite parity (the first field gets 32, then 63), so signed
  // 64-bit fields are tried with both signs.
  for (int seed : {0, 1, 2}) {
    TypeParam rec{};
    if (seed > 0) fill(rec, seed);
    const std::string json = EncodeJson(rec);
    auto strict = DecodeStrict<TypeParam>(json);
    ASSERT_TRUE(strict.ok()) << strict.error().message << "\n" << json;
    EXPECT_TRUE(strict.value() == rec) << json;
    // The lenient decoder returns a record rather than an error, so a member it failed to read
    // shows up only in this comparison.
    EXPECT_TRUE(DecodeLenient<TypeParam>(json) == rec) << json;
    // Encoding is stable: what was read writes the same text again.
    EXPECT_EQ(EncodeJson(strict.value()), json);
  }
}

TYPED_TEST(EveryRecord, RoundTripsThroughAnEnvelopeLine) {
  TypeParam rec{};
  fill(rec, 5);
  const std::string line = EncodeEnvelope("some_type", rec);
  // The first newline is also the last character, so the line holds exactly one. Filled strings
  // contain newlines themselves, which must therefore leave the encoder escaped, or the message
  // would be split in two.
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  auto env = DecodeEnvelopeLine(line);
  ASSERT_TRUE(env.has_value()) << line;
  EXPECT_EQ(env->Type, "some_type");
  // Decoding takes two steps: the line yields the type and the payload, and the payload is then
  // read as the record. The Envelope case thus carries one envelope inside another.
  EXPECT_TRUE(DecodeData<TypeParam>(*env) == rec) << line;
}

}  // namespace
}  // namespace vantrel::proto
