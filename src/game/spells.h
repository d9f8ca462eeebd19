// The spell record and the fixed catalog of 40 spells shared with the server:
// one spell for each cast form and each combination of one or two base elements.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "game/elements.h"

namespace vantrel::game {

// Behaviour kind of a spell. 14..17 are the special kinds of single spells
// ("Storm Strike", "Mortar Strike", "Seismic Spikes", "Ice Rink").
enum class SpellKind : std::uint8_t {
  Projectile = 0,
  Homing = 1,
  Spray = 2,
  Chain = 3,
  Beam = 4,
  Area = 5,
  Nova = 6,
  Zone = 7,
  Self = 8,
  AllyHeal = 9,
  Structure = 10,
  Minion = 11,
  Orbit = 12,
  StormStrike = 14,
  MortarStrike = 15,
  SeismicSpikes = 16,
  IceRink = 17,
};

// One spell. Lengths and radii in world units, times in seconds, rates per
// second; a zero value means the spell has no such effect. Every member has a
// default initializer, so a catalog entry names only its non-zero fields.
struct Spell {
  std::string Name{};
  SpellKind Kind = SpellKind::Projectile;
  CastForm Form = 0;

  // Projectile: damage per hit, speed, travel range, radius, enemies passed through.
  int BaseDmg = 0;
  double Speed = 0;
  double Range = 0;
  double Radius = 0;
  int Pierce = 0;

  // Spray: projectiles per spray and spread angle.
  int SprayCount = 0;
  double SpraySpread = 0;

  // Chain: jumps, jump range, damage factor per jump.
  int ChainBounces = 0;
  double ChainRange = 0;
  double ChainFalloff = 0;

  // Beam size; nova ring size and growth speed.
  double BeamLength = 0;
  double BeamWidth = 0;
  double NovaMaxRadius = 0;
  double NovaSpeed = 0;

  // Ground zone: duration, radius, tick rate, damage per tick.
  double ZoneDuration = 0;
  double ZoneRadius = 0;
  double ZoneTickHz = 0;
  int ZoneTickDmg = 0;

  // Statuses inflicted: durations, slow factor, knock-back strength, slippery ground.
  double BurnSec = 0;
  double SlowSec = 0;
  double SlowMul = 0;
  double StunSec = 0;
  double FreezeSec = 0;
  double WetSec = 0;
  double Knock = 0;
  bool Slip = false;

  // Support: heal, shield strength and duration, reflection, speed buff, ally heal, regeneration.
  double HealAmt = 0;
  double ShieldAmt = 0;
  double ShieldSec = 0;
  double ReflectSec = 0;
  double SpeedBuffMul = 0;
  double SpeedBuffSec = 0;
  double AllyHealRadius = 0;
  double RegenSec = 0;
  double RegenAmt = 0;

  // Structure: hit points, lifetime, tick rate and damage, reach, healing; shoots; is a wall.
  double StructHP = 0;
  double StructDuration = 0;
  double StructTickHz = 0;
  int StructTickDmg = 0;
  double StructRadius = 0;
  double StructHealAmt = 0;
  bool StructShoots = false;
  bool Wall = false;
  double WallLength = 0;

  // Minion.
  double MinionHP = 0;
  double MinionLifetime = 0;
  int MinionDamage = 0;
  double MinionSpeed = 0;
  double MinionRadius = 0;

  // Orbiting projectiles and their zaps.
  int OrbitCount = 0;
  double OrbitRadius = 0;
  double OrbitSpeed = 0;
  int OrbitDamage = 0;
  double OrbitLifetime = 0;
  bool OrbitZaps = false;
  double OrbitZapHz = 0;
  double OrbitZapRange = 0;

  // Blink distance; lifesteal and execute fractions.
  double TeleportDistance = 0;
  double LifestealPct = 0;
  double ExecutePct = 0;

  // Ricochets and shrapnel.
  int RicochetCount = 0;
  double RicochetRange = 0;
  int ShrapnelCount = 0;
  int ShrapnelDmg = 0;
  double ShrapnelSpeed = 0;
  double ShrapnelRange = 0;
  bool ShrapnelHoming = false;

  // Pull strength, strikes from above, lobbed shell blast, spike eruption interval.
  double VortexForce = 0;
  int SmiteCount = 0;
  double SmiteRange = 0;
  double LobRadius = 0;
  double SpikeInterval = 0;

  // Homing sprays, returning projectiles, spiral paths.
  bool SprayHoming = false;
  double HomingTurn = 0;
  bool Boomerang = false;
  double SpiralAmp = 0;
  double SpiralFreq = 0;
  ElementList Elements{};

  friend bool operator==(const Spell&, const Spell&) = default;
};

// The catalog: key (the form byte followed by the bytes of the spell's base
// elements in ascending order) → spell, with `Form` and `Elements` left zero.
using SpellCatalog = std::map<std::string, Spell, std::less<>>;

// The 40-entry catalog, built on first use and immutable afterwards.
// Safe to call from any thread.
const SpellCatalog& Catalog();

// The catalog key of a form and a list of base elements already in ascending order.
std::string recipeKey(CastForm form, std::span<const Element> sortedBases);

// The result of a lookup: the spell and whether the catalog has one.
struct SpellLookup {
  Spell spell;
  bool found = false;
};

// Names the spell a queue released in a form would cast. Duplicates, zeros
// and values above 8 are dropped and only the first two elements count;
// compounds are expanded into their bases. On success the spell carries
// `Form` = form and `Elements` = the loaded elements in loading order; when
// nothing matches, an all-zero spell and found = false.
SpellLookup LookupSpellForm(std::span<const Element> elements, CastForm form);

}  // namespace vantrel::game
