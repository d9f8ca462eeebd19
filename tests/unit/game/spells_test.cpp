/*
 * Checks the spell catalog against a hand-written table and then the lookup that reads it. Each
 * table row passes through LookupSpellForm, and the spell that comes back is flattened to a map of
 * its non-zero fields and compared with the row's parsed text. The rows with two bases are run
 * again with the bases swapped and, where one exists, as the single compound element. Plain tests
 * cover the catalog's keys, the clean-up of a messy element queue and the independence of returned
 * spells. The table is constant, so the tests need no particular order.
 */
#include "game/spells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/combos.h"

namespace vantrel::game {
namespace {

// Every numeric and boolean field of a spell by name, so a catalog entry can
// be compared with its written description field by field.
using FieldMap = std::map<std::string, double>;

// Turns a spell into a map from field name to value, leaving out zeros. A field that is added to
// Spell but not listed here goes unnoticed by the field comparison, so the two must grow together.
FieldMap nonZeroFields(const Spell& s) {
// The macro takes the key and the value from one token, so they cannot drift apart:
// VT_FIELD(Speed) gives {"Speed", the value of s.Speed}. The cast to double lets integers, flags
// and fractions share one map.
#define VT_FIELD(n) std::pair<const char*, double>{#n, static_cast<double>(s.n)}
  const std::pair<const char*, double> all[] = {
      VT_FIELD(BaseDmg),
      VT_FIELD(Speed),
      VT_FIELD(Range),
      VT_FIELD(Radius),
      VT_FIELD(Pierce),
      VT_FIELD(SprayCount),
      VT_FIELD(SpraySpread),
      VT_FIELD(ChainBounces),
      VT_FIELD(ChainRange),
      VT_FIELD(ChainFalloff),
      VT_FIELD(BeamLength),
      VT_FIELD(BeamWidth),
      VT_FIELD(NovaMaxRadius),
      VT_FIELD(NovaSpeed),
      VT_FIELD(ZoneDuration),
      VT_FIELD(ZoneRadius),
      VT_FIELD(ZoneTickHz),
      VT_FIELD(ZoneTickDmg),
      VT_FIELD(BurnSec),
      VT_FIELD(SlowSec),
      VT_FIELD(SlowMul),
      VT_FIELD(StunSec),
      VT_FIELD(FreezeSec),
      VT_FIELD(WetSec),
      VT_FIELD(Knock),
      VT_FIELD(Slip),
      VT_FIELD(HealAmt),
      VT_FIELD(ShieldAmt),
      VT_FIELD(ShieldSec),
      VT_FIELD(ReflectSec),
      VT_FIELD(SpeedBuffMul),
      VT_FIELD(SpeedBuffSec),
      VT_FIELD(AllyHealRadius),
      VT_FIELD(RegenSec),
      VT_FIELD(RegenAmt),
      VT_FIELD(StructHP),
      VT_FIELD(StructDuration),
      VT_FIELD(StructTickHz),
      VT_FIELD(StructTickDmg),
      VT_FIELD(StructRadius),
      VT_FIELD(StructHealAmt),
      VT_FIELD(StructShoots),
      VT_FIELD(Wall),
      VT_FIELD(WallLength),
      VT_FIELD(MinionHP),
      VT_FIELD(MinionLifetime),
      VT_FIELD(MinionDamage),
      VT_FIELD(MinionSpeed),
      VT_FIELD(MinionRadius),
      VT_FIELD(OrbitCount),
      VT_FIELD(OrbitRadius),
      VT_FIELD(OrbitSpeed),
      VT_FIELD(OrbitDamage),
      VT_FIELD(OrbitLifetime),
      VT_FIELD(OrbitZaps),
      VT_FIELD(OrbitZapHz),
      VT_FIELD(OrbitZapRange),
      VT_FIELD(TeleportDistance),
      VT_FIELD(LifestealPct),
      VT_FIELD(ExecutePct),
      VT_FIELD(RicochetCount),
      VT_FIELD(RicochetRange),
      VT_FIELD(ShrapnelCount),
      VT_FIELD(ShrapnelDmg),
      VT_FIELD(ShrapnelSpeed),
      VT_FIELD(ShrapnelRange),
      VT_FIELD(ShrapnelHoming),
      VT_FIELD(VortexForce),
      VT_FIELD(SmiteCount),
      VT_FIELD(SmiteRange),
      VT_FIELD(LobRadius),
      VT_FIELD(SpikeInterval),
      VT_FIELD(SprayHoming),
      VT_FIELD(HomingTurn),
      VT_FIELD(Boomerang),
      VT_FIELD(SpiralAmp),
      VT_FIELD(SpiralFreq),
  };
#undef VT_FIELD
  FieldMap out;
  for (const auto& [name, value] : all) {
    // Dropping zeros lets a table row list just what its spell sets. A field set by mistake still
    // shows up, as an extra key that makes the two maps differ.
    if (value != 0) out[name] = value;
  }
  return out;
}

// "BaseDmg 18, Speed 430, Boomerang" → {BaseDmg: 18, Speed: 430, Boomerang: 1}.
FieldMap parseFields(const std::string& text) {
  FieldMap out;
  std::stringstream items(text);
  std::string item;
  // Splitting is by comma, and the >> below skips the blank after it. Long rows are written as
  // adjacent literals which the compiler joins, so each piece but the last must end in a comma, or
  // two fields would run together as one item.
  while (std::getline(items, item, ',')) {
    std::stringstream words(item);
    std::string name, value;
    words >> name >> value;
    // A name without a number counts as 1, which is what a true flag becomes when cast to double:
    // "Boomerang" gives {Boomerang: 1}. Numbers go through strtod, and the maps compare them
    // exactly.
    out[name] = value.empty() ? 1.0 : std::strtod(value.c_str(), nullptr);
  }
  return out;
}

// One expected spell. The bases are written in ascending element order, the kind is the number
// behind the spell's Kind, and fields is text for parseFields. A field missing from the text is
// expected to be zero.
struct CatalogRow {
  CastForm form;
  ElementList bases;
  const char* name;
  int kind;
  const char* fields;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so a
// failure shows the spell's name instead of the raw bytes of the row.
void PrintTo(const CatalogRow& row, std::ostream* os) { *os << row.name; }

// Four forms with ten combinations each, four single bases and six pairs, make forty rows. Each
// combination appears once per form, which also keeps the generated test names unique. The rows
// double as the source for pairRows, so a new pair is picked up there without further work.
const CatalogRow kCatalogRows[] = {
    {0, {kWater}, "Water Jet", 0,
     "BaseDmg 18, Speed 430, Range 470, Radius 12, SlowSec 1.5, SlowMul 0.6, WetSec 3, "
     "Knock 120"},
    {0, {kFire}, "Firebolt", 0,
     "BaseDmg 26, Speed 400, Range 480, Radius 9, BurnSec 2.5"},
    {0, {kEarth}, "Stone Spikes", 0,
     "BaseDmg 30, Speed 320, Range 400, Radius 14, Pierce 2, StunSec 0.4, Knock 180"},
    {0, {kLightning}, "Chain Lightning", 3,
     "BaseDmg 20, Speed 480, Range 420, Radius 10, Pierce 1, ChainBounces 4, ChainRange 180, "
     "ChainFalloff 0.75, StunSec 0.5"},
    {0, {kWater, kFire}, "Steam Lance", 0,
     "BaseDmg 22, Speed 380, Range 500, Radius 11, Pierce 3, BurnSec 1.5, WetSec 2.5, "
     "SpiralAmp 28, SpiralFreq 3.5"},
    {0, {kWater, kEarth}, "Ice Shard", 0,
     "BaseDmg 22, Speed 440, Range 480, Radius 11, Pierce 1, FreezeSec 1.3"},
    {0, {kFire, kEarth}, "Cinder Glaive", 0,
     "BaseDmg 20, Speed 360, Range 440, Radius 13, Pierce 4, BurnSec 2, Knock 80, Boomerang"},
    {0, {kWater, kLightning}, "First Aid", 8,
     "HealAmt 38, SpeedBuffMul 1.2, SpeedBuffSec 2"},
    {0, {kFire, kLightning}, "Seeker Swarm", 2,
     "BaseDmg 12, Speed 360, Range 540, Radius 7, SprayCount 5, SpraySpread 2.6, BurnSec 1.2, "
     "StunSec 0.2, SprayHoming, HomingTurn 1"},
    {0, {kEarth, kLightning}, "Railgun", 4,
     "BaseDmg 44, BeamLength 500, BeamWidth 12, StunSec 0.5"},
    {1, {kWater}, "Undertow", 7,
     "ZoneDuration 6, ZoneRadius 200, ZoneTickHz 3, ZoneTickDmg 6, SlowSec 2.5, SlowMul 0.5, "
     "WetSec 3"},
    {1, {kFire}, "Flame Breath", 2,
     "BaseDmg 18, Speed 380, Range 320, Radius 8, SprayCount 5, SpraySpread 0.9, BurnSec 2"},
    {1, {kEarth}, "Seismic Spikes", 16,
     "ZoneDuration 7, ZoneRadius 180, ZoneTickDmg 16, StunSec 0.5, SpikeInterval 0.9"},
    {1, {kLightning}, "Storm Node", 10,
     "StructHP 110, StructDuration 8, StructTickHz 3, StructTickDmg 5, StructRadius 70, "
     "StructShoots"},
    {1, {kWater, kFire}, "Vapor Trap", 7,
     "ZoneDuration 7, ZoneRadius 175, ZoneTickHz 4, ZoneTickDmg 9, BurnSec 3, WetSec 2"},
    {1, {kWater, kEarth}, "Ice Rink", 17,
     "ZoneDuration 8, ZoneRadius 340"},
    {1, {kFire, kEarth}, "Lava Pool", 7,
     "ZoneDuration 8, ZoneRadius 110, ZoneTickHz 4, ZoneTickDmg 8, BurnSec 3.5"},
    {1, {kWater, kLightning}, "Healing Well", 7,
     "ZoneDuration 7, ZoneRadius 260, ZoneTickHz 2.5, HealAmt 6"},
    {1, {kFire, kLightning}, "Ionized Sweep", 4,
     "BaseDmg 28, BeamLength 380, BeamWidth 22, BurnSec 2, StunSec 0.5"},
    {1, {kEarth, kLightning}, "Magnetic Turret", 10,
     "ZoneRadius 165, StructHP 80, StructDuration 8, StructTickHz 2, StructTickDmg 5, "
     "StructRadius 30, VortexForce 1500"},
    {2, {kWater}, "Whirlpool Sentinel", 12,
     "WetSec 2.5, Knock 100, OrbitCount 3, OrbitRadius 100, OrbitSpeed 3.5, OrbitDamage 11, "
     "OrbitLifetime 10"},
    {2, {kFire}, "Ember Storm", 12,
     "BurnSec 1.5, OrbitCount 4, OrbitRadius 110, OrbitSpeed 3.5, OrbitDamage 12, "
     "OrbitLifetime 10"},
    {2, {kEarth}, "Stone Sentinel", 11,
     "MinionHP 55, MinionLifetime 12, MinionDamage 18, MinionSpeed 200, MinionRadius 18"},
    {2, {kLightning}, "Overcharge", 8,
     "ShieldAmt 0.4, ShieldSec 2, SpeedBuffMul 1.7, SpeedBuffSec 4"},
    {2, {kWater, kFire}, "Obscuring Mist", 8,
     "WetSec 2.5, ShieldAmt 0.5, ShieldSec 5, SpeedBuffMul 1.35, SpeedBuffSec 5"},
    {2, {kWater, kEarth}, "Ice Bastion", 10,
     "SlowSec 2, SlowMul 0.58, StructHP 85, StructDuration 10, StructTickHz 1.8, "
     "StructTickDmg 7, StructRadius 32"},
    {2, {kFire, kEarth}, "Magma Monolith", 10,
     "StructHP 80, StructDuration 12, StructTickHz 2, StructTickDmg 6, StructRadius 70, "
     "StructShoots"},
    {2, {kWater, kLightning}, "Renewing Aegis", 8,
     "ShieldAmt 0.5, ShieldSec 6, RegenSec 7, RegenAmt 7"},
    {2, {kFire, kLightning}, "Plasma Aegis", 12,
     "BurnSec 1, StunSec 0.15, OrbitCount 3, OrbitRadius 95, OrbitSpeed 2.4, OrbitDamage 10, "
     "OrbitLifetime 8, OrbitZaps, OrbitZapHz 1.2, OrbitZapRange 260"},
    {2, {kEarth, kLightning}, "Deflector Field", 8,
     "ShieldAmt 0.5, ShieldSec 4, ReflectSec 4, SpeedBuffMul 0.8, SpeedBuffSec 4"},
    {3, {kWater}, "Tidal Wave", 6,
     "BaseDmg 22, NovaMaxRadius 260, NovaSpeed 460, SlowSec 2.5, SlowMul 0.55, WetSec 3.5, "
     "Knock 220"},
    {3, {kFire}, "Inferno Eruption", 5,
     "BaseDmg 30, Radius 200, BurnSec 2.8, Knock 180"},
    {3, {kEarth}, "Fortified Bastion", 10,
     "Knock 220, StructHP 170, StructDuration 10, StructRadius 50, Wall, WallLength 190"},
    {3, {kLightning}, "Thunderclap", 5,
     "BaseDmg 26, Radius 170, StunSec 0.7, Knock 160"},
    {3, {kWater, kFire}, "Scalding Breath", 2,
     "BaseDmg 15, Speed 350, Range 380, Radius 10, SprayCount 6, SpraySpread 0.8, "
     "BurnSec 1.8, WetSec 3, Knock 140"},
    {3, {kWater, kEarth}, "Frost Spiral", 12,
     "SlowSec 1.5, SlowMul 0.5, FreezeSec 0.8, OrbitCount 5, OrbitRadius 54, OrbitSpeed 3.2, "
     "OrbitDamage 12, OrbitLifetime 7"},
    {3, {kFire, kEarth}, "Mortar Strike", 15,
     "BaseDmg 40, Speed 360, Range 360, Radius 12, BurnSec 3, Knock 120, LobRadius 120"},
    {3, {kWater, kLightning}, "Revitalize", 9,
     "HealAmt 48, AllyHealRadius 180"},
    {3, {kFire, kLightning}, "Storm Strike", 14,
     "BaseDmg 34, BurnSec 1.5, StunSec 0.4, SmiteCount 4, SmiteRange 380"},
    {3, {kEarth, kLightning}, "Magnetic Vortex", 12,
     "Knock 200, OrbitCount 4, OrbitRadius 140, OrbitSpeed 8, OrbitDamage 9, OrbitLifetime 7"},
};

// The compound element that stands for a pair of bases.
Element compoundOf(const ElementList& pair) {
  // Sorting first makes the order of the pair irrelevant: {kFire, kWater} and {kWater, kFire} both
  // reach the first comparison as {kWater, kFire}. The right-hand sides must therefore stay in
  // ascending order, or they would never match.
  const ElementList sorted = SortedKey(pair);
  if (sorted == ElementList{kWater, kFire}) return kSteam;
  if (sorted == ElementList{kWater, kEarth}) return kIce;
  if (sorted == ElementList{kFire, kEarth}) return kLava;
  if (sorted == ElementList{kWater, kLightning}) return kHealing;
  // Fire with Lightning and Earth with Lightning end up here; the caller takes kNone as a sign to
  // skip the compound check.
  return kNone;
}

// Builds the test name from form and bases, for example "form0_Water_Fire". GoogleTest wants
// unique names made of letters, digits and underscores, which rules out spell names such as "Water
// Jet" with their blanks.
std::string rowName(const CatalogRow& row) {
  std::string name = "form" + std::to_string(row.form);
  for (Element e : row.bases) name += "_" + std::string(ElementName(e));
  return name;
}

class CatalogEntry : public testing::TestWithParam<CatalogRow> {};

TEST_P(CatalogEntry, FormAndCombinationNameTheSpell) {
  const CatalogRow& row = GetParam();
  const SpellLookup got = LookupSpellForm(row.bases, row.form);
  // A fatal check, because the expectations below would otherwise report a string of misleading
  // differences against an empty spell.
  ASSERT_TRUE(got.found);
  EXPECT_EQ(got.spell.Name, row.name);
  EXPECT_EQ(static_cast<int>(got.spell.Kind), row.kind);
  EXPECT_EQ(got.spell.Form, row.form);
  // The lookup reports the elements as they were queued. The bases in the table are already free
  // of zeros and repeats, so they must come back unchanged.
  EXPECT_EQ(got.spell.Elements, row.bases);
  // Exactly the listed fields are non-zero, with the listed values.
  EXPECT_EQ(nonZeroFields(got.spell), parseFields(row.fields));
}

// Runs the test once per table row. A single case can be picked by its full name, such as
// AllForty/CatalogEntry.FormAndCombinationNameTheSpell/form0_Water.
INSTANTIATE_TEST_SUITE_P(AllForty, CatalogEntry, testing::ValuesIn(kCatalogRows),
                         [](const testing::TestParamInfo<CatalogRow>& info) {
                           return rowName(info.param);
                         });

// Keeps the rows with two bases, in table order: six pairs in each of four forms, 24 in all.
// Single-base rows must stay out because CatalogPair reads bases[1].
std::vector<CatalogRow> pairRows() {
  std::vector<CatalogRow> pairs;
  for (const CatalogRow& row : kCatalogRows) {
    if (row.bases.size() == 2) pairs.push_back(row);
  }
  return pairs;
}

class CatalogPair : public testing::TestWithParam<CatalogRow> {};

TEST_P(CatalogPair, FindsTheSameSpellInAnyOrderAndAsTheCompound) {
  const CatalogRow& row = GetParam();
  // The baseline for the comparison of whole spells at the end of the test.
  const SpellLookup straight = LookupSpellForm(row.bases, row.form);

  // The catalog has one entry per pair, so the swapped queue must be brought into the stored order
  // by the lookup before it can match.
  const ElementList reversed{row.bases[1], row.bases[0]};
  const SpellLookup swapped = LookupSpellForm(reversed, row.form);
  ASSERT_TRUE(swapped.found);
  EXPECT_EQ(swapped.spell.Name, row.name);
  EXPECT_EQ(swapped.spell.Elements, reversed);  // loading order is kept

  // Four of the six pairs have a compound, so 16 of the 24 rows go on past the return below, and
  // the other 8 end after the swap check.
  const Element compound = compoundOf(row.bases);
  if (compound == kNone) return;  // Fire + Lightning and Earth + Lightning have no compound
  const ElementList single{compound};
  const SpellLookup viaCompound = LookupSpellForm(single, row.form);
  ASSERT_TRUE(viaCompound.found);
  EXPECT_EQ(viaCompound.spell.Name, row.name);
  EXPECT_EQ(viaCompound.spell.Elements, single);
  // The two results may differ in nothing but Elements. Replacing that field in a copy of the
  // baseline lets one comparison cover the rest of the spell, numbers included.
  Spell expected = straight.spell;
  expected.Elements = single;
  EXPECT_EQ(viaCompound.spell, expected);
}

// Uses the same naming function as AllForty; the different suite prefix and class name keep the
// full names distinct.
INSTANTIATE_TEST_SUITE_P(TwentyFour, CatalogPair, testing::ValuesIn(pairRows()),
                         [](const testing::TestParamInfo<CatalogRow>& info) {
                           return rowName(info.param);
                         });

TEST(Catalog, HoldsFortyEntriesKeyedByFormAndSortedBases) {
  const SpellCatalog& catalog = Catalog();
  // Together with the loop below this shows that table and catalog match one to one: forty
  // distinct keys are found, and there is no room for an entry the table lacks.
  EXPECT_EQ(catalog.size(), 40u);
  EXPECT_EQ(&catalog, &Catalog());  // built once
  for (const CatalogRow& row : kCatalogRows) {
    ElementList bases = row.bases;
    // The count-and-character constructor is needed because form 0 is a NUL character, which would
    // end a C string and leave the key without its first byte.
    std::string key(1, static_cast<char>(row.form));
    key += rk(bases);
    auto it = catalog.find(key);
    ASSERT_NE(it, catalog.end()) << row.name;
    EXPECT_EQ(it->second.Name, row.name);
    // Form and Elements are filled by the lookup, never stored.
    EXPECT_EQ(it->second.Form, 0);
    EXPECT_TRUE(it->second.Elements.empty());
  }
}

TEST(Catalog, RecipeKeyIsFormByteThenBases) {
  const ElementList bases{kWater, kLightning};
  // Form 3, then Water as 1 and Lightning as 4, each in one byte. The explicit length fixes the
  // key at three bytes.
  EXPECT_EQ(recipeKey(kFormBurst, bases), std::string("\x03\x01\x04", 3));
  // Without bases the key is the form byte alone. For form 0 that is one NUL character, which is
  // not the same as an empty string.
  EXPECT_EQ(recipeKey(kFormShoot, {}), std::string(1, '\0'));
}

// One queue and what the lookup should make of it. The loaded list is what the result's Elements
// must hold: the queue after skipping and cutting, with compounds left unexpanded.
struct LookupCase {
  const char* what;
  ElementList elements;
  CastForm form;
  const char* name;  // nullptr: nothing found
  ElementList loaded;
};

// Zeros, values above 8 and repeats are skipped before the first two elements are taken, so {9,
// 200, kFire} still loads Fire. Compounds are then expanded and shared bases merged: {kSteam,
// kWater} gives Fire, Water and Water again, which is the Water and Fire pair, so Steam Lance is
// found. {kSteam, kEarth} gives three different bases and finds nothing.
TEST(LookupSpellForm, NormalisesTheQueueBeforeLookingUp) {
  const LookupCase cases[] = {
      {"water then fire", {kWater, kFire}, kFormShoot, "Steam Lance", {kWater, kFire}},
      {"fire then water", {kFire, kWater}, kFormShoot, "Steam Lance", {kFire, kWater}},
      {"steam alone expands to its bases", {kSteam}, kFormShoot, "Steam Lance", {kSteam}},
      {"steam with earth has three bases", {kSteam, kEarth}, kFormShoot, nullptr, {}},
      {"ice with lava has three bases", {kIce, kLava}, kFormArea, nullptr, {}},
      {"repeated water is skipped", {kWater, kWater, kFire}, kFormShoot, "Steam Lance",
       {kWater, kFire}},
      {"steam with water shares its bases", {kSteam, kWater}, kFormShoot, "Steam Lance",
       {kSteam, kWater}},
      {"healing with lightning", {kHealing, kLightning}, kFormBurst, "Revitalize",
       {kHealing, kLightning}},
      {"zeros are skipped", {kNone, kWater, kNone}, kFormShoot, "Water Jet", {kWater}},
      {"values above 8 are ignored", {9, 200, kFire}, kFormArea, "Flame Breath", {kFire}},
      {"only the first two count", {kWater, kFire, kEarth}, kFormSelf, "Obscuring Mist",
       {kWater, kFire}},
      {"empty queue", {}, kFormShoot, nullptr, {}},
      {"only zeros", {kNone, kNone}, kFormShoot, nullptr, {}},
      {"form 4", {kWater}, 4, nullptr, {}},
      {"failed-cast marker", {kWater}, kCastFailed, nullptr, {}},
      {"form 255", {kWater, kFire}, 255, nullptr, {}},
      {"queue of the casting keys", {kWater, kLightning}, kFormArea, "Healing Well",
       {kWater, kLightning}},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SpellLookup got = LookupSpellForm(c.elements, c.form);
    // A failed lookup must return a default Spell and not a partly filled one, so form and
    // elements stay unset here too, even when the queue itself was valid.
    if (c.name == nullptr) {
      EXPECT_FALSE(got.found);
      EXPECT_EQ(got.spell, Spell{});  // all zero
      continue;
    }
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.spell.Name, c.name);
    EXPECT_EQ(got.spell.Form, c.form);
    EXPECT_EQ(got.spell.Elements, c.loaded);
  }
}

TEST(LookupSpellForm, ReturnsACopyTheCallerMayChange) {
  SpellLookup first = LookupSpellForm(ElementList{kFire}, kFormShoot);
  ASSERT_TRUE(first.found);
  // If the result shared storage with the catalog, these writes would show up in the second
  // lookup, which must still read 26 and "Firebolt".
  first.spell.BaseDmg = 999;
  first.spell.Name = "changed";
  const SpellLookup again = LookupSpellForm(ElementList{kFire}, kFormShoot);
  EXPECT_EQ(again.spell.Name, "Firebolt");
  EXPECT_EQ(again.spell.BaseDmg, 26);
}

}  // namespace
}  // namespace vantrel::game
