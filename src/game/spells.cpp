/*
 * Holds the spell definitions and finds the one that a list of loaded elements casts in a given
 * form. The definitions are written as a table by form and combination, which is turned once into
 * a catalog keyed by short byte strings. A lookup cleans the list, reduces it to sorted base
 * elements, builds the same kind of key and returns a copy of the matching entry. Both sides must
 * therefore agree on the key layout: the form byte first, then the bases in ascending order.
 */
#include "game/spells.h"

#include <array>
#include <utility>

#include "game/combos.h"

namespace vantrel::game {

namespace {

// Four single bases plus the six pairs that can be made of them. The table rows and the
// combination list in buildCatalog both have this length.
constexpr std::size_t kComboCount = 10;

using SpellTable = std::array<std::array<Spell, kComboCount>, kFormCount>;

// Indexed [form][combination], combinations in the order of buildCatalog.
SpellTable spellTable() {
  // Position alone ties a spell to its combination, so a row moved here without the same move in
  // buildCatalog would be cast by other elements. A row too many does not compile, but one left
  // out shifts those after it and leaves a default Spell at the end. Designated initialisers must
  // follow the order in which Spell declares its fields, and fields not named keep their defaults.
  // Form and Elements are not set here; LookupSpellForm fills them in.
  return {{
    {{  // form 0
        {.Name = "Water Jet", .Kind = SpellKind::Projectile,  // Water
         .BaseDmg = 18, .Speed = 430.0, .Range = 470.0, .Radius = 12.0, .SlowSec = 1.5,
         .SlowMul = 0.6, .WetSec = 3.0, .Knock = 120.0},
        {.Name = "Firebolt", .Kind = SpellKind::Projectile,  // Fire
         .BaseDmg = 26, .Speed = 400.0, .Range = 480.0, .Radius = 9.0, .BurnSec = 2.5},
        {.Name = "Stone Spikes", .Kind = SpellKind::Projectile,  // Earth
         .BaseDmg = 30, .Speed = 320.0, .Range = 400.0, .Radius = 14.0, .Pierce = 2,
         .StunSec = 0.4, .Knock = 180.0},
        {.Name = "Chain Lightning", .Kind = SpellKind::Chain,  // Lightning
         .BaseDmg = 20, .Speed = 480.0, .Range = 420.0, .Radius = 10.0, .Pierce = 1,
         .ChainBounces = 4, .ChainRange = 180.0, .ChainFalloff = 0.75, .StunSec = 0.5},
        {.Name = "Steam Lance", .Kind = SpellKind::Projectile,  // Water + Fire
         .BaseDmg = 22, .Speed = 380.0, .Range = 500.0, .Radius = 11.0, .Pierce = 3,
         .BurnSec = 1.5, .WetSec = 2.5, .SpiralAmp = 28.0, .SpiralFreq = 3.5},
        {.Name = "Ice Shard", .Kind = SpellKind::Projectile,  // Water + Earth
         .BaseDmg = 22, .Speed = 440.0, .Range = 480.0, .Radius = 11.0, .Pierce = 1,
         .FreezeSec = 1.3},
        {.Name = "Cinder Glaive", .Kind = SpellKind::Projectile,  // Fire + Earth
         .BaseDmg = 20, .Speed = 360.0, .Range = 440.0, .Radius = 13.0, .Pierce = 4,
         .BurnSec = 2.0, .Knock = 80.0, .Boomerang = true},
        {.Name = "First Aid", .Kind = SpellKind::Self,  // Water + Lightning
         .HealAmt = 38.0, .SpeedBuffMul = 1.2, .SpeedBuffSec = 2.0},
        {.Name = "Seeker Swarm", .Kind = SpellKind::Spray,  // Fire + Lightning
         .BaseDmg = 12, .Speed = 360.0, .Range = 540.0, .Radius = 7.0, .SprayCount = 5,
         .SpraySpread = 2.6, .BurnSec = 1.2, .StunSec = 0.2, .SprayHoming = true,
         .HomingTurn = 1.0},
        {.Name = "Railgun", .Kind = SpellKind::Beam,  // Earth + Lightning
         .BaseDmg = 44, .BeamLength = 500.0, .BeamWidth = 12.0, .StunSec = 0.5},
    }},
    {{  // form 1
        {.Name = "Undertow", .Kind = SpellKind::Zone,  // Water
         .ZoneDuration = 6.0, .ZoneRadius = 200.0, .ZoneTickHz = 3.0, .ZoneTickDmg = 6,
         .SlowSec = 2.5, .SlowMul = 0.5, .WetSec = 3.0},
        {.Name = "Flame Breath", .Kind = SpellKind::Spray,  // Fire
         .BaseDmg = 18, .Speed = 380.0, .Range = 320.0, .Radius = 8.0, .SprayCount = 5,
         .SpraySpread = 0.9, .BurnSec = 2.0},
        {.Name = "Seismic Spikes", .Kind = SpellKind::SeismicSpikes,  // Earth
         .ZoneDuration = 7.0, .ZoneRadius = 180.0, .ZoneTickDmg = 16, .StunSec = 0.5,
         .SpikeInterval = 0.9},
        {.Name = "Storm Node", .Kind = SpellKind::Structure,  // Lightning
         .StructHP = 110.0, .StructDuration = 8.0, .StructTickHz = 3.0, .StructTickDmg = 5,
         .StructRadius = 70.0, .StructShoots = true},
        {.Name = "Vapor Trap", .Kind = SpellKind::Zone,  // Water + Fire
         .ZoneDuration = 7.0, .ZoneRadius = 175.0, .ZoneTickHz = 4.0, .ZoneTickDmg = 9,
         .BurnSec = 3.0, .WetSec = 2.0},
        {.Name = "Ice Rink", .Kind = SpellKind::IceRink,  // Water + Earth
         .ZoneDuration = 8.0, .ZoneRadius = 340.0},
        {.Name = "Lava Pool", .Kind = SpellKind::Zone,  // Fire + Earth
         .ZoneDuration = 8.0, .ZoneRadius = 110.0, .ZoneTickHz = 4.0, .ZoneTickDmg = 8,
         .BurnSec = 3.5},
        {.Name = "Healing Well", .Kind = SpellKind::Zone,  // Water + Lightning
         .ZoneDuration = 7.0, .ZoneRadius = 260.0, .ZoneTickHz = 2.5, .HealAmt = 6.0},
        {.Name = "Ionized Sweep", .Kind = SpellKind::Beam,  // Fire + Lightning
         .BaseDmg = 28, .BeamLength = 380.0, .BeamWidth = 22.0, .BurnSec = 2.0, .StunSec = 0.5},
        {.Name = "Magnetic Turret", .Kind = SpellKind::Structure,  // Earth + Lightning
         .ZoneRadius = 165.0, .StructHP = 80.0, .StructDuration = 8.0, .StructTickHz = 2.0,
         .StructTickDmg = 5, .StructRadius = 30.0, .VortexForce = 1500.0},
    }},
    {{  // form 2
        {.Name = "Whirlpool Sentinel", .Kind = SpellKind::Orbit,  // Water
         .WetSec = 2.5, .Knock = 100.0, .OrbitCount = 3, .OrbitRadius = 100.0, .OrbitSpeed = 3.5,
         .OrbitDamage = 11, .OrbitLifetime = 10.0},
        {.Name = "Ember Storm", .Kind = SpellKind::Orbit,  // Fire
         .BurnSec = 1.5, .OrbitCount = 4, .OrbitRadius = 110.0, .OrbitSpeed = 3.5,
         .OrbitDamage = 12, .OrbitLifetime = 10.0},
        {.Name = "Stone Sentinel", .Kind = SpellKind::Minion,  // Earth
         .MinionHP = 55.0, .MinionLifetime = 12.0, .MinionDamage = 18, .MinionSpeed = 200.0,
         .MinionRadius = 18.0},
        {.Name = "Overcharge", .Kind = SpellKind::Self,  // Lightning
         .ShieldAmt = 0.4, .ShieldSec = 2.0, .SpeedBuffMul = 1.7, .SpeedBuffSec = 4.0},
        {.Name = "Obscuring Mist", .Kind = SpellKind::Self,  // Water + Fire
         .WetSec = 2.5, .ShieldAmt = 0.5, .ShieldSec = 5.0, .SpeedBuffMul = 1.35,
         .SpeedBuffSec = 5.0},
        {.Name = "Ice Bastion", .Kind = SpellKind::Structure,  // Water + Earth
         .SlowSec = 2.0, .SlowMul = 0.58, .StructHP = 85.0, .StructDuration = 10.0,
         .StructTickHz = 1.8, .StructTickDmg = 7, .StructRadius = 32.0},
        {.Name = "Magma Monolith", .Kind = SpellKind::Structure,  // Fire + Earth
         .StructHP = 80.0, .StructDuration = 12.0, .StructTickHz = 2.0, .StructTickDmg = 6,
         .StructRadius = 70.0, .StructShoots = true},
        {.Name = "Renewing Aegis", .Kind = SpellKind::Self,  // Water + Lightning
         .ShieldAmt = 0.5, .ShieldSec = 6.0, .RegenSec = 7.0, .RegenAmt = 7.0},
        {.Name = "Plasma Aegis", .Kind = SpellKind::Orbit,  // Fire + Lightning
         .BurnSec = 1.0, .StunSec = 0.15, .OrbitCount = 3, .OrbitRadius = 95.0, .OrbitSpeed = 2.4,
         .OrbitDamage = 10, .OrbitLifetime = 8.0, .OrbitZaps = true, .OrbitZapHz = 1.2,
         .OrbitZapRange = 260.0},
        {.Name = "Deflector Field", .Kind = SpellKind::Self,  // Earth + Lightning
         .ShieldAmt = 0.5, .ShieldSec = 4.0, .ReflectSec = 4.0, .SpeedBuffMul = 0.8,
         .SpeedBuffSec = 4.0},
    }},
    {{  // form 3
        {.Name = "Tidal Wave", .Kind = SpellKind::Nova,  // Water
         .BaseDmg = 22, .NovaMaxRadius = 260.0, .NovaSpeed = 460.0, .SlowSec = 2.5,
         .SlowMul = 0.55, .WetSec = 3.5, .Knock = 220.0},
        {.Name = "Inferno Eruption", .Kind = SpellKind::Area,  // Fire
         .BaseDmg = 30, .Radius = 200.0, .BurnSec = 2.8, .Knock = 180.0},
        {.Name = "Fortified Bastion", .Kind = SpellKind::Structure,  // Earth
         .Knock = 220.0, .StructHP = 170.0, .StructDuration = 10.0, .StructRadius = 50.0,
         .Wall = true, .WallLength = 190.0},
        {.Name = "Thunderclap", .Kind = SpellKind::Area,  // Lightning
         .BaseDmg = 26, .Radius = 170.0, .StunSec = 0.7, .Knock = 160.0},
        {.Name = "Scalding Breath", .Kind = SpellKind::Spray,  // Water + Fire
         .BaseDmg = 15, .Speed = 350.0, .Range = 380.0, .Radius = 10.0, .SprayCount = 6,
         .SpraySpread = 0.8, .BurnSec = 1.8, .WetSec = 3.0, .Knock = 140.0},
        {.Name = "Frost Spiral", .Kind = SpellKind::Orbit,  // Water + Earth
         .SlowSec = 1.5, .SlowMul = 0.5, .FreezeSec = 0.8, .OrbitCount = 5, .OrbitRadius = 54.0,
         .OrbitSpeed = 3.2, .OrbitDamage = 12, .OrbitLifetime = 7.0},
        {.Name = "Mortar Strike", .Kind = SpellKind::MortarStrike,  // Fire + Earth
         .BaseDmg = 40, .Speed = 360.0, .Range = 360.0, .Radius = 12.0, .BurnSec = 3.0,
         .Knock = 120.0, .LobRadius = 120.0},
        {.Name = "Revitalize", .Kind = SpellKind::AllyHeal,  // Water + Lightning
         .HealAmt = 48.0, .AllyHealRadius = 180.0},
        {.Name = "Storm Strike", .Kind = SpellKind::StormStrike,  // Fire + Lightning
         .BaseDmg = 34, .BurnSec = 1.5, .StunSec = 0.4, .SmiteCount = 4, .SmiteRange = 380.0},
        {.Name = "Magnetic Vortex", .Kind = SpellKind::Orbit,  // Earth + Lightning
         .Knock = 200.0, .OrbitCount = 4, .OrbitRadius = 140.0, .OrbitSpeed = 8.0,
         .OrbitDamage = 9, .OrbitLifetime = 7.0},
    }},
  }};
}

// Pairs each table cell with its key, giving 4 forms times 10 combinations, 40 entries with
// distinct keys.
SpellCatalog buildCatalog() {
  // The ten combinations of one or two base elements, in table order.
  const std::array<ElementList, kComboCount> combos = {{
      {kWater},
      {kFire},
      {kEarth},
      {kLightning},
      {kWater, kFire},
      {kWater, kEarth},
      {kFire, kEarth},
      {kWater, kLightning},
      {kFire, kLightning},
      {kEarth, kLightning},
  }};
  // A local, non-const copy, so that the loop can move each spell out of it.
  SpellTable table = spellTable();
  SpellCatalog catalog;
  for (CastForm form = 0; form < kFormCount; ++form) {
    for (std::size_t c = 0; c < kComboCount; ++c) {
      // Copied because rk sorts in place and combos is const.
      ElementList combo = combos[c];
      // Built by length, since form 0 makes the first byte a zero, which would end a C string.
      // Form 1 with Water and Fire gives the bytes 1, 1, 2.
      std::string key(1, static_cast<char>(form));
      key += rk(combo);
      // Each cell is visited once, so nothing reads a spell after it has been moved from.
      catalog.emplace(std::move(key), std::move(table[form][c]));
    }
  }
  return catalog;
}

}  // namespace

const SpellCatalog& Catalog() {
  // Built on the first call and kept until the program ends; the language makes this
  // initialisation happen once even when threads race to it.
  static const SpellCatalog kCatalog = buildCatalog();
  return kCatalog;
}

// Does not sort: the bases must already be ascending. Fire then Water, as {2, 1}, would give a key
// that the catalog does not hold. The layout has to match the keys made in buildCatalog.
std::string recipeKey(CastForm form, std::span<const Element> sortedBases) {
  std::string key(1, static_cast<char>(form));
  key.append(sortedBases.begin(), sortedBases.end());
  return key;
}

// Compounds and their ingredients reach the same spell. Steam alone in form 0 is {5}, its bases
// are {2, 1}, sorted {1, 2}, and the key 0, 1, 2 finds Steam Lance, just as Water with Fire does.
SpellLookup LookupSpellForm(std::span<const Element> elements, CastForm form) {
  ElementList loaded = NormalizeQueue(elements);
  // Cut after normalising, so zeros, unknown values and repeats do not use up a place: {0, 2, 2,
  // 3, 1} becomes {2, 3, 1}, then {2, 3}. The limit counts loaded elements, not bases.
  if (loaded.size() > 2) loaded.resize(2);
  const ElementList bases = SortedKey(ConsumedBases(loaded));
  const SpellCatalog& catalog = Catalog();
  auto it = catalog.find(recipeKey(form, bases));
  // Reached when no element is left, when the form is not one of the four, or when two compounds
  // bring in more than two bases: Steam with Ice needs Water, Fire and Earth, and no entry has
  // three.
  if (it == catalog.end()) return {};
  // The spell is copied out of the shared catalog, so the changes below touch only this result.
  SpellLookup result{it->second, true};
  result.spell.Form = form;
  // Keeps the elements as loaded, compounds included, not the bases used for the key. Moving is
  // fine here because loaded has no further use.
  result.spell.Elements = std::move(loaded);
  return result;
}

}  // namespace vantrel::game
