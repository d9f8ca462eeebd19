// The world snapshot (StateMsg) and the records of the objects and events it lists. Positions
// and radii are world units, times are seconds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "proto/fields.h"

namespace vantrel::proto {

// Like the other records here, a plain aggregate: the data members hold the values, Fields() ties
// each to its JSON key, and the defaulted comparison covers them all. A new member joins the
// comparison by itself but needs its own entry in Fields() to get a key. Brace initialisation
// follows declaration order, so inserting a member in the middle shifts the values of callers that
// use it.
struct ShieldSnap {
  double Sec = 0;
  Bytes Elems;

  static constexpr auto Fields() {
    // The key is "e" here, where the members called Elements in other records use "el". The third
    // argument bounds the list: a 65th element makes the whole snapshot fail with "too many
    // elements (limit 64)", a text that does not say which record was at fault.
    return std::tuple{Member("s", &ShieldSnap::Sec), Omit("e", &ShieldSnap::Elems, kMaxElements)};
  }
  // Doubles compare exactly, with no tolerance, and a NaN makes a record unequal even to itself.
  bool operator==(const ShieldSnap&) const = default;
};

struct ItemStatSnap {
  // Text rather than a number from a fixed set, so code that looks it up must cope with a name it
  // does not know.
  std::string Stat;
  double Amount = 0;

  static constexpr auto Fields() {
    return std::tuple{Member("s", &ItemStatSnap::Stat), Member("a", &ItemStatSnap::Amount)};
  }
  bool operator==(const ItemStatSnap&) const = default;
};

// limits.h counts this record at 160 bytes and allows for 57,344 of them, the budget of 65,536
// entries less 4,096 players and 4,096 structures. One more 8-byte member would add 458,752 bytes
// to that worst case, so the figures there have to follow a change here.
struct ItemSnap {
  std::string ID;
  std::string Name;
  std::uint8_t Slot = 0;
  std::uint8_t Rarity = 0;
  std::vector<ItemStatSnap> Stats;
  std::string AffixName;
  std::string AffixDesc;

  static constexpr auto Fields() {
    return std::tuple{Member("id", &ItemSnap::ID),       Member("n", &ItemSnap::Name),
                      Member("sl", &ItemSnap::Slot),     Member("r", &ItemSnap::Rarity),
                      Omit("st", &ItemSnap::Stats, kMaxItemStats),
                      Omit("an", &ItemSnap::AffixName),  Omit("ad", &ItemSnap::AffixDesc)};
  }
  bool operator==(const ItemSnap&) const = default;
};

// The largest record, counted at 656 bytes in limits.h, and its items bring stat lists of their
// own. A player with 256 inventory items of 64 stats takes 1 + 256 + 16,384 = 16,641 entries, so
// three such players fit the budget of 65,536 and a fourth fails the snapshot, although each
// single list is within its own limit.
struct PlayerSnap {
  std::string ID;
  std::string Name;
  std::uint8_t Color = 0;
  double X = 0;
  double Y = 0;
  std::uint8_t Dir = 0;  // 0 down, 1 up, 2 left, 3 right
  double FaceX = 0;
  double FaceY = 0;
  // Code that moves a player by this value has to map 0 to the default first, or the player stands
  // still.
  double Speed = 0;  // 0 means the default walking speed
  std::vector<std::int64_t> PortalsDone;
  std::uint8_t Anim = 0;  // 1 = walking
  std::int64_t HP = 0;
  std::int64_t MaxHP = 0;
  std::int64_t Level = 0;
  std::int64_t XP = 0;
  std::int64_t XPNext = 0;
  bool Dead = false;
  double RespawnIn = 0;
  bool Downed = false;
  double ReviveFrac = 0;
  double HurtT = 0;
  std::vector<std::string> Perks;
  bool AwaitingPerk = false;
  double BurnSec = 0;
  double SlowSec = 0;
  double StunSec = 0;
  double WetSec = 0;
  double ShieldSec = 0;
  double SpeedSec = 0;
  double RegenSec = 0;
  double AuraSec = 0;
  double ReflectSec = 0;
  std::vector<ShieldSnap> Shields;
  Bytes Queue;
  // The limit on the wire is 64, not 9, so a list of 10 passes it and is then not used. Check for
  // size 9 before indexing, as the list may also be empty. Cooldowns follows the same rule.
  std::vector<std::int64_t> ElemLevels;  // used only with exactly 9 entries
  std::vector<double> Cooldowns;         // used only with exactly 9 entries
  bool Meditating = false;
  std::uint8_t MeditateElem = 0;
  std::uint8_t Equipped = 0;
  double ParrySec = 0;
  std::int64_t DodgeCharges = 0;
  std::int64_t DodgeMax = 0;
  double DodgeT = 0;
  std::uint8_t DodgeVariant = 0;
  // A map keeps its keys sorted and unique, so the same pairs inserted in another order still
  // compare equal, unlike the elements of the vectors here.
  std::map<std::string, double> ComboStability;  // keyed by combination signature
  Bytes UnlockedFrequencies;
  std::int64_t Gold = 0;
  std::map<std::string, std::int64_t> UpgradeLevels;
  std::vector<ItemSnap> Inventory;
  std::vector<ItemSnap> EquippedItems;

  static constexpr auto Fields() {
    using P = PlayerSnap;
    // Several keys differ by one letter: "sh" is ShieldSec and "shl" the list Shields, "sp" is
    // SpeedSec and "spd" is Speed, "eq" is the number Equipped and "eqp" the list EquippedItems.
    // The keys are the wire contract, so a C++ member can be renamed without touching the JSON,
    // while a key cannot.
    return std::tuple{
        Member("id", &P::ID),          Member("n", &P::Name),
        Omit("col", &P::Color),        Member("x", &P::X),
        Member("y", &P::Y),            Member("d", &P::Dir),
        Member("fx", &P::FaceX),       Member("fy", &P::FaceY),
        Omit("spd", &P::Speed),        Omit("pd", &P::PortalsDone, kMaxPortalsDone),
        Member("a", &P::Anim),         Member("hp", &P::HP),
        Member("mhp", &P::MaxHP),      Member("lv", &P::Level),
        Member("xp", &P::XP),          Member("xpn", &P::XPNext),
        Omit("dead", &P::Dead),        Omit("rs", &P::RespawnIn),
        Omit("dn", &P::Downed),        Omit("rvf", &P::ReviveFrac),
        Omit("ht", &P::HurtT),         Omit("pk", &P::Perks, kMaxPerks),
        Omit("awp", &P::AwaitingPerk), Omit("bs", &P::BurnSec),
        Omit("ss", &P::SlowSec),       Omit("st", &P::StunSec),
        Omit("ws", &P::WetSec),        Omit("sh", &P::ShieldSec),
        Omit("sp", &P::SpeedSec),      Omit("rg", &P::RegenSec),
        Omit("au", &P::AuraSec),       Omit("rf", &P::ReflectSec),
        Omit("shl", &P::Shields, kMaxShields),      Omit("q", &P::Queue, kMaxQueue),
        Omit("elvl", &P::ElemLevels, kMaxElemLevels),  Omit("cd", &P::Cooldowns, kMaxCooldowns),
        Omit("med", &P::Meditating),   Omit("mde", &P::MeditateElem),
        Omit("eq", &P::Equipped),      Omit("pry", &P::ParrySec),
        Omit("dc", &P::DodgeCharges),  Omit("dm", &P::DodgeMax),
        Omit("dt", &P::DodgeT),        Omit("dv", &P::DodgeVariant),
        Omit("cst", &P::ComboStability, kMaxComboStability),
        Omit("freq", &P::UnlockedFrequencies, kMaxUnlockedFrequencies),
        Omit("g", &P::Gold),
        Omit("upl", &P::UpgradeLevels, kMaxUpgradeLevels),
        Omit("inv", &P::Inventory, kMaxInventory),
        Omit("eqp", &P::EquippedItems, kMaxEquippedItems),
    };
  }
  bool operator==(const PlayerSnap&) const = default;
};

struct EnemySnap {
  std::string ID;
  std::uint8_t Kind = 0;  // 5 is the floor boss
  double X = 0;
  double Y = 0;
  std::uint8_t Dir = 0;
  std::uint8_t Anim = 0;
  std::int64_t HP = 0;
  std::int64_t MaxHP = 0;
  double HurtT = 0;
  double BurnSec = 0;
  double SlowSec = 0;
  double StunSec = 0;
  double WetSec = 0;
  // A number, not a flag, despite the name.
  double Frozen = 0;

  static constexpr auto Fields() {
    using E = EnemySnap;
    return std::tuple{Member("id", &E::ID),   Member("k", &E::Kind),     Member("x", &E::X),
                      Member("y", &E::Y),     Member("d", &E::Dir),      Member("a", &E::Anim),
                      Member("hp", &E::HP),   Member("mhp", &E::MaxHP),  Omit("ht", &E::HurtT),
                      Omit("bs", &E::BurnSec), Omit("ss", &E::SlowSec),  Omit("st", &E::StunSec),
                      Omit("ws", &E::WetSec), Omit("fz", &E::Frozen)};
  }
  bool operator==(const EnemySnap&) const = default;
};

struct ProjectileSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  double VX = 0;  // world units per second
  double VY = 0;
  double Radius = 0;
  double Age = 0;
  Bytes Elements;
  std::string Owner;  // the casting player's id
  std::uint8_t Shape = 0;

  static constexpr auto Fields() {
    using P = ProjectileSnap;
    // "a" is Age here but Anim in PlayerSnap and EnemySnap, and "sh" is Shape here but ShieldSec
    // in PlayerSnap: a key has meaning only within its record.
    return std::tuple{Member("id", &P::ID),     Member("x", &P::X),       Member("y", &P::Y),
                      Member("vx", &P::VX),     Member("vy", &P::VY),     Member("r", &P::Radius),
                      Member("a", &P::Age),     Member("el", &P::Elements, kMaxElements),
                      Member("o", &P::Owner),   Omit("sh", &P::Shape)};
  }
  bool operator==(const ProjectileSnap&) const = default;
};

struct EnemyProjectileSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  double VX = 0;
  double VY = 0;
  double Radius = 0;

  static constexpr auto Fields() {
    using P = EnemyProjectileSnap;
    return std::tuple{Member("id", &P::ID), Member("x", &P::X),   Member("y", &P::Y),
                      Member("vx", &P::VX), Member("vy", &P::VY), Member("r", &P::Radius)};
  }
  bool operator==(const EnemyProjectileSnap&) const = default;
};

struct NovaSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  double CurRadius = 0;
  // Nothing here keeps this above zero or above CurRadius, so a ratio of the two needs a guard
  // against division by zero.
  double MaxRadius = 0;
  Bytes Elements;

  static constexpr auto Fields() {
    using N = NovaSnap;
    return std::tuple{Member("id", &N::ID),         Member("x", &N::X),
                      Member("y", &N::Y),           Member("cr", &N::CurRadius),
                      Member("mr", &N::MaxRadius),  Member("el", &N::Elements, kMaxElements)};
  }
  bool operator==(const NovaSnap&) const = default;
};

struct ZoneSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  double Radius = 0;
  double Remaining = 0;
  Bytes Elements;
  // The three flags are independent, so a zone can carry several at once.
  bool Reflects = false;
  bool Spikes = false;
  bool Slip = false;

  static constexpr auto Fields() {
    using Z = ZoneSnap;
    return std::tuple{Member("id", &Z::ID),        Member("x", &Z::X),
                      Member("y", &Z::Y),          Member("r", &Z::Radius),
                      Member("rs", &Z::Remaining), Member("el", &Z::Elements, kMaxElements),
                      Omit("refl", &Z::Reflects),  Omit("spk", &Z::Spikes),
                      Omit("slp", &Z::Slip)};
  }
  bool operator==(const ZoneSnap&) const = default;
};

struct StructureSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  double Radius = 0;
  double HP = 0;
  Bytes Elements;
  bool Permanent = false;
  std::string Prop;  // name of a prop to draw
  // The five wall values below exist in every structure and start at zero, so a reader has to look
  // at this flag to tell a wall from a structure whose ends were never set. Their keys put the
  // digit in the middle: WallX1 is "w1x" and WallY2 is "w2y".
  bool IsWall = false;
  double WallX1 = 0;
  double WallY1 = 0;
  double WallX2 = 0;
  double WallY2 = 0;
  double WallThick = 0;

  static constexpr auto Fields() {
    using S = StructureSnap;
    return std::tuple{Member("id", &S::ID),       Member("x", &S::X),
                      Member("y", &S::Y),         Member("r", &S::Radius),
                      Member("hp", &S::HP),       Member("el", &S::Elements, kMaxElements),
                      Omit("perm", &S::Permanent), Omit("prop", &S::Prop),
                      Omit("wall", &S::IsWall),   Omit("w1x", &S::WallX1),
                      Omit("w1y", &S::WallY1),    Omit("w2x", &S::WallX2),
                      Omit("w2y", &S::WallY2),    Omit("wth", &S::WallThick)};
  }
  bool operator==(const StructureSnap&) const = default;
};

struct MinionSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  // Unlike a player, a minion has its facing only as a vector; there is no Dir to fall back on
  // when both parts are zero.
  double FaceX = 0;
  double FaceY = 0;
  double HP = 0;
  double MaxHP = 0;
  double Radius = 0;
  Bytes Elements;

  static constexpr auto Fields() {
    using M = MinionSnap;
    return std::tuple{Member("id", &M::ID),     Member("x", &M::X),      Member("y", &M::Y),
                      Member("fx", &M::FaceX),  Member("fy", &M::FaceY), Member("hp", &M::HP),
                      Member("mhp", &M::MaxHP), Member("r", &M::Radius),
                      Member("el", &M::Elements, kMaxElements)};
  }
  bool operator==(const MinionSnap&) const = default;
};

struct OrbiterSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  double Radius = 0;
  Bytes Elements;
  std::string Owner;

  static constexpr auto Fields() {
    using O = OrbiterSnap;
    return std::tuple{Member("id", &O::ID),      Member("x", &O::X),         Member("y", &O::Y),
                      Member("r", &O::Radius),   Member("el", &O::Elements, kMaxElements),
                      Member("o", &O::Owner)};
  }
  bool operator==(const OrbiterSnap&) const = default;
};

// An event, not an object: with no ID it cannot be matched from one snapshot to the next except by
// its values. CastFX, BeamFX, HitFX and BossDefeatFX are alike in this.
struct AttackFX {
  double X = 0;
  double Y = 0;
  double FaceX = 0;
  double FaceY = 0;
  double Range = 0;
  std::string From;  // "e" for an enemy's swing

  static constexpr auto Fields() {
    using A = AttackFX;
    return std::tuple{Member("x", &A::X),      Member("y", &A::Y),     Member("fx", &A::FaceX),
                      Member("fy", &A::FaceY), Member("r", &A::Range), Member("f", &A::From)};
  }
  bool operator==(const AttackFX&) const = default;
};

struct CastFX {
  double X = 0;
  double Y = 0;
  double Radius = 0;
  // 99 lies far outside the cast forms, so a table indexed by Form needs a test for it first.
  std::uint8_t Form = 0;  // cast form 0..3, or 99 for a failed cast
  Bytes Elements;

  static constexpr auto Fields() {
    using C = CastFX;
    return std::tuple{Member("x", &C::X), Member("y", &C::Y), Member("r", &C::Radius),
                      Member("f", &C::Form), Member("el", &C::Elements, kMaxElements)};
  }
  bool operator==(const CastFX&) const = default;
};

struct BeamFX {
  double X = 0;
  double Y = 0;
  double FaceX = 0;
  double FaceY = 0;
  double Length = 0;
  double Width = 0;
  Bytes Elements;

  static constexpr auto Fields() {
    using B = BeamFX;
    return std::tuple{Member("x", &B::X),       Member("y", &B::Y),     Member("fx", &B::FaceX),
                      Member("fy", &B::FaceY),  Member("l", &B::Length), Member("w", &B::Width),
                      Member("el", &B::Elements, kMaxElements)};
  }
  bool operator==(const BeamFX&) const = default;
};

struct HitFX {
  double X = 0;
  double Y = 0;
  double Amt = 0;
  Bytes Elements;
  bool OnPlayer = false;
  std::string Owner;   // whoever dealt it
  std::string Victim;  // whoever took it

  static constexpr auto Fields() {
    using H = HitFX;
    return std::tuple{Member("x", &H::X),        Member("y", &H::Y),
                      Member("a", &H::Amt),      Omit("el", &H::Elements, kMaxElements),
                      Omit("p", &H::OnPlayer),   Omit("o", &H::Owner),
                      Omit("v", &H::Victim)};
  }
  bool operator==(const HitFX&) const = default;
};

struct DodgePickupSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  std::uint8_t Variant = 0;

  static constexpr auto Fields() {
    using D = DodgePickupSnap;
    return std::tuple{Member("id", &D::ID), Member("x", &D::X), Member("y", &D::Y),
                      Member("v", &D::Variant)};
  }
  bool operator==(const DodgePickupSnap&) const = default;
};

struct GateState {
  std::string ID;
  // Both counts are signed, so Total - Ready with 3 ready of 2 needed gives -1 instead of wrapping
  // to a huge value.
  std::int64_t Ready = 0;  // players ready
  std::int64_t Total = 0;  // players needed

  static constexpr auto Fields() {
    return std::tuple{Member("id", &GateState::ID), Member("r", &GateState::Ready),
                      Member("n", &GateState::Total)};
  }
  bool operator==(const GateState&) const = default;
};

// Carries slot and rarity under the same keys as ItemSnap, "sl" and "r", but no name or stats, so
// a drop alone cannot describe the full item.
struct ItemDropSnap {
  std::string ID;
  double X = 0;
  double Y = 0;
  std::uint8_t Slot = 0;
  std::uint8_t Rarity = 0;

  static constexpr auto Fields() {
    using I = ItemDropSnap;
    return std::tuple{Member("id", &I::ID), Member("x", &I::X), Member("y", &I::Y),
                      Member("sl", &I::Slot), Member("r", &I::Rarity)};
  }
  bool operator==(const ItemDropSnap&) const = default;
};

// A room has no ID here, so only the four doubles tell one cleared room from another.
struct RoomRect {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;

  static constexpr auto Fields() {
    return std::tuple{Member("x", &RoomRect::X), Member("y", &RoomRect::Y),
                      Member("w", &RoomRect::W), Member("h", &RoomRect::H)};
  }
  bool operator==(const RoomRect&) const = default;
};

struct BossDefeatFX {
  double X = 0;
  double Y = 0;

  static constexpr auto Fields() {
    return std::tuple{Member("x", &BossDefeatFX::X), Member("y", &BossDefeatFX::Y)};
  }
  bool operator==(const BossDefeatFX&) const = default;
};

// One world snapshot, sent by the server on its own stream.
struct StateMsg {
  // Unsigned, so a difference taken in the wrong order wraps: 5 - 7 gives 18446744073709551614.
  // Compare before subtracting.
  std::uint64_t Tick = 0;
  // Zero by default, as is Phase, so a default-constructed StateMsg reads as the camp, not
  // cleared.
  std::int64_t Dungeon = 0;  // 0 is the camp
  std::int64_t Phase = 0;    // 1 means cleared
  double PhaseT = 0;
  // Each of the eighteen lists may hold 4,096 entries, but entries at every depth share one budget
  // of 65,536. Sixteen full lists with nothing nested use it up exactly, so the lists cannot all
  // be full at once.
  std::vector<PlayerSnap> Players;
  std::vector<EnemySnap> Enemies;
  std::vector<ProjectileSnap> Projectiles;
  std::vector<NovaSnap> Novas;
  std::vector<ZoneSnap> Zones;
  std::vector<StructureSnap> Structures;
  std::vector<MinionSnap> Minions;
  std::vector<OrbiterSnap> Orbiters;
  std::vector<EnemyProjectileSnap> EnemyProjectiles;
  std::vector<AttackFX> FX;
  std::vector<proto::CastFX> CastFX;  // qualified: the member shares the record's name
  // Unqualified, the name would mean the record in this declaration and the member afterwards,
  // which the language does not allow within one class.
  std::vector<proto::BeamFX> BeamFX;
  std::vector<HitFX> Hits;
  std::vector<DodgePickupSnap> DodgePickups;
  std::vector<GateState> Gates;
  std::vector<ItemDropSnap> ItemDrops;
  std::vector<RoomRect> ClearedRooms;
  std::vector<BossDefeatFX> BossDefeat;
  // The boss fields do not refer into Enemies: position and life are stored here by themselves,
  // and nothing in this record ties them to the enemy of Kind 5.
  bool BossOnFloor = false;
  double BossX = 0;
  double BossY = 0;
  bool BossAlive = false;

  static constexpr auto Fields() {
    using S = StateMsg;
    // "id" is the list ItemDrops here, not an identifier, and "dn" is Dungeon where PlayerSnap has
    // Downed. The limits of "fx", "cf" and "bf" name their entries melee swings, spell releases
    // and beams in error texts.
    return std::tuple{
        Member("t", &S::Tick),
        Member("dn", &S::Dungeon),
        Member("ph", &S::Phase),
        Member("pt", &S::PhaseT),
        Member("p", &S::Players, kMaxPlayers),
        Member("e", &S::Enemies, kMaxEnemies),
        Omit("pr", &S::Projectiles, kMaxProjectiles),
        Omit("nv", &S::Novas, kMaxNovas),
        Omit("zn", &S::Zones, kMaxZones),
        Omit("st", &S::Structures, kMaxStructures),
        Omit("mi", &S::Minions, kMaxMinions),
        Omit("ob", &S::Orbiters, kMaxOrbiters),
        Omit("ep", &S::EnemyProjectiles, kMaxEnemyProjectiles),
        Omit("fx", &S::FX, kMaxSwings),
        Omit("cf", &S::CastFX, kMaxCasts),
        Omit("bf", &S::BeamFX, kMaxBeams),
        Omit("hf", &S::Hits, kMaxHits),
        Omit("dp", &S::DodgePickups, kMaxDodgePickups),
        Omit("gt", &S::Gates, kMaxGates),
        Omit("id", &S::ItemDrops, kMaxItemDrops),
        Omit("cr", &S::ClearedRooms, kMaxClearedRooms),
        Omit("bd", &S::BossDefeat, kMaxBossDefeats),
        Omit("bof", &S::BossOnFloor),
        Omit("bmx", &S::BossX),
        Omit("bmy", &S::BossY),
        Omit("bal", &S::BossAlive),
    };
  }
  // Tick takes part, so two snapshots of an unchanged world with different ticks are unequal.
  bool operator==(const StateMsg&) const = default;
};

}  // namespace vantrel::proto
