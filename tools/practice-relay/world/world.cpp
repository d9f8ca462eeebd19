#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "game/spells.h"
#include "world/vault.h"

namespace vantrel::relay {

namespace {

bool isElement(uint8_t e) { return e >= 1 && e < kElementSlots; }

constexpr const char* kEmDash = "\xe2\x80\x94";

// Whether elements 1 to 4, the four the tutorial teaches, are all attuned.
bool attunedTheFour(const proto::Bytes& frequencies) {
  for (uint8_t e = 1; e <= 4; ++e) {
    if (std::find(frequencies.begin(), frequencies.end(), e) == frequencies.end()) return false;
  }
  return true;
}

}  // namespace

std::string DescribeCast(const std::string& user, const proto::CastMsg& cast) {
  std::string elems;
  for (uint8_t e : cast.Elements) {
    if (!elems.empty()) elems += ", ";
    elems += std::to_string(e);
  }
  return "cast from " + user + ": elements [" + elems + "] form " + std::to_string(cast.Form);
}

World::World(proto::Welcome camp, std::optional<proto::Welcome> vault)
    : camp_(std::move(camp)), vault_(std::move(vault)), campProps_(MakeCampProps(camp_)) {
  arenas_.emplace(kCampPlace, Arena(kDummySpots));
}

const proto::Welcome& World::mapOfPlace(const std::string& place) const {
  if (place == kCampPlace) return camp_;
  if (auto it = floors_.find(place); it != floors_.end()) return it->second.plan.map;
  return vault_ ? *vault_ : camp_;
}

double World::bonus(const Profile& prof, std::string_view upgradeStat, std::string_view itemStat) const {
  double sum = EquippedStat(prof.gear, itemStat);
  for (const proto::UpgradeInfo& u : camp_.Upgrades) {
    auto level = prof.levels.find(u.ID);
    if (u.Stat == upgradeStat && level != prof.levels.end()) sum += u.PerLevel * static_cast<double>(level->second);
  }
  return sum;
}

int64_t World::maxHP(const std::string& user) const {
  auto it = profiles_.find(user);
  if (it == profiles_.end()) return kBaseMaxHP;
  return kBaseMaxHP + std::llround(bonus(it->second, "maxhp", "maxHP"));
}

double World::walkSpeed(const std::string& user) const {
  auto it = profiles_.find(user);
  if (it == profiles_.end()) return kWalkSpeed;
  return kWalkSpeed * std::max(0.1, 1 + bonus(it->second, "speed", "moveMul"));
}

double World::regenBonus(const std::string& user) const {
  auto it = profiles_.find(user);
  return it == profiles_.end() ? 0 : std::max(0.0, bonus(it->second, "regen", "regenPerSec"));
}

std::string World::placeOf(const Player& p) const {
  if (p.inVault) return "vault:" + p.user;
  return p.floor.empty() ? kCampPlace : p.floor;
}

int World::campPlayers() const {
  return static_cast<int>(
      std::count_if(players_.begin(), players_.end(), [&](const auto& e) { return placeOf(e.second) == kCampPlace; }));
}

std::vector<int> World::Join(int num, const std::string& id, const std::string& user) {
  std::vector<int> replaced;
  for (auto it = players_.begin(); it != players_.end();) {
    if (it->second.user == user || it->first == num) {
      if (it->first != num) replaced.push_back(it->first);
      std::erase(moves_, it->first);
      it = players_.erase(it);
    } else {
      ++it;
    }
  }
  const Profile& prof = profiles_[user];
  Player p;
  p.id = id;
  p.user = user;
  if (vault_ && !prof.tutorialDone) {
    p.inVault = true;
    p.body.x = kVaultSpawnX;
    p.body.y = kVaultSpawnY;
  } else {
    SpawnPoint(campPlayers(), p.body.x, p.body.y);
  }
  players_[num] = std::move(p);
  return replaced;
}

void World::Leave(int num) {
  players_.erase(num);
  std::erase(moves_, num);
}

bool World::InVault(int num) const {
  auto it = players_.find(num);
  return it != players_.end() && it->second.inVault;
}

proto::Welcome World::WelcomeFor(int num) const {
  auto it = players_.find(num);
  if (it == players_.end()) return camp_;
  proto::Welcome w = mapOf(it->second);
  w.ID = it->second.id;
  return w;
}

std::vector<int> World::TakeMoves() { return std::exchange(moves_, {}); }

const Character* World::CharacterOf(const std::string& user) const {
  auto it = profiles_.find(user);
  return it == profiles_.end() ? nullptr : &it->second;
}

void World::Restore(const std::string& user, Character c) { profiles_.try_emplace(user, std::move(c)); }

std::string World::PlaceOf(int num) const {
  auto it = players_.find(num);
  return it == players_.end() ? kCampPlace : placeOf(it->second);
}

void World::SetHeading(int num, Heading h) {
  if (auto it = players_.find(num); it != players_.end()) {
    it->second.heading = h;
    it->second.sinceInput = -std::numeric_limits<double>::infinity();
  }
}

Status World::SetInput(int num, const proto::Input& in) {
  auto it = players_.find(num);
  if (it == players_.end()) return Error{"not in the world"};
  if (in.MeditateElement >= kElementSlots) {
    return Error{"meditation element " + std::to_string(in.MeditateElement) + " does not exist"};
  }
  Player& p = it->second;
  p.sinceInput = 0;
  p.heading = Heading{in.Up, in.Down, in.Left, in.Right};
  if (in.MeditateElement != p.meditateElem) {  // a new hold, or none
    p.meditateElem = in.MeditateElement;
    p.meditatedFor = 0;
    p.meditationDone = false;
  }
  // Asked-for actions wait for the next Step; a later input does not take them back.
  p.wantAttack = p.wantAttack || in.Attack;
  p.wantThrow = p.wantThrow || in.Throw;
  p.wantParry = p.wantParry || in.Parry;
  p.wantDodge = p.wantDodge || in.Dodge;
  p.surrender = in.Surrender;
  return std::nullopt;
}

Status World::Cast(int num, const proto::CastMsg& cast) {
  auto it = players_.find(num);
  if (it == players_.end()) return Error{"not in the world"};
  if (cast.Elements.empty()) return Error{"no elements"};
  for (uint8_t e : cast.Elements) {
    if (!isElement(e)) return Error{"element " + std::to_string(e) + " does not exist"};
  }
  if (cast.Form > 3) return Error{"form " + std::to_string(cast.Form) + " does not exist"};
  Player& p = it->second;
  if (p.dead) return Error{"dead"};
  const Body& b = p.body;
  const std::string place = placeOf(p);
  gainXP(p.user, kCastXP);
  const game::SpellLookup found = game::LookupSpellForm(cast.Elements, cast.Form);
  if (!found.found) {
    castFX_.push_back({place, proto::CastFX{b.x, b.y, kCastRingRadius, game::kCastFailed, cast.Elements}});
    return std::nullopt;
  }
  castFX_.push_back({place, proto::CastFX{b.x, b.y, kCastRingRadius, cast.Form, cast.Elements}});
  if (found.spell.Kind == game::SpellKind::Self) {
    castOnSelf(p, found.spell);
    return std::nullopt;
  }
  double dx = 0, dy = 0;
  UnitDir(cast.AimX, cast.AimY, b.faceX, b.faceY, dx, dy);
  arenas_.try_emplace(place).first->second.Release(found.spell, p.id, b.x, b.y, dx, dy, nextID_);
  return std::nullopt;
}

void World::castOnSelf(Player& p, const game::Spell& spell) {
  healSelf(p, spell.HealAmt);
  if (spell.ShieldSec > 0) {
    if (p.shields.size() >= kMaxShields) p.shields.erase(p.shields.begin());
    p.shields.push_back(proto::ShieldSnap{spell.ShieldSec, spell.Elements});
  }
  p.speedSec = std::max(p.speedSec, spell.SpeedBuffSec);
  if (spell.RegenSec > 0) {
    p.regenSec = std::max(p.regenSec, spell.RegenSec);
    p.regenAmt = spell.RegenAmt;
  }
  p.reflectSec = std::max(p.reflectSec, spell.ReflectSec);
}

void World::gainXP(const std::string& user, int64_t xp) {
  Profile& prof = profiles_[user];
  prof.xp += xp;
  while (prof.xp >= XPToNext(prof.level)) {
    prof.xp -= XPToNext(prof.level);
    ++prof.level;
    std::string text = "Level " + std::to_string(prof.level);
    if (prof.perks.size() < kPerkNames.size()) {
      prof.perks.emplace_back(kPerkNames[prof.perks.size()]);
      text += std::string(" ") + kEmDash + " " + prof.perks.back();
    }
    toast(user, std::move(text));
  }
}

void World::toast(const std::string& user, std::string text) {
  if (toasts_.size() >= kMaxToasts) toasts_.erase(toasts_.begin());
  toasts_.emplace_back(user, std::move(text));
}

std::vector<std::pair<int, proto::ShopResultMsg>> World::TakeToasts() {
  std::vector<std::pair<int, proto::ShopResultMsg>> out;
  for (auto& due : std::exchange(toasts_, {})) {
    const std::string& user = due.first;  // named for the lambda: it may not capture a structured binding
    const auto p = std::find_if(players_.begin(), players_.end(), [&](const auto& e) { return e.second.user == user; });
    if (p == players_.end()) continue;
    proto::ShopResultMsg msg;
    msg.Gold = profiles_[user].gold;
    msg.Toast = std::move(due.second);
    out.emplace_back(p->first, std::move(msg));
  }
  return out;
}

void World::moveToCamp(int num, Player& p) {
  p.inVault = false;
  p.floor.clear();
  p.readyAt.clear();
  p.leaveVaultIn = -1;
  if (p.downed || p.dead) p.missing = 0;  // back on its feet, whole
  p.downed = p.dead = false;
  p.reviveFrac = p.respawnIn = 0;
  SpawnPoint(campPlayers() - 1, p.body.x, p.body.y);
  p.body.walking = false;
  moves_.push_back(num);
}

void World::Step(double dt) {
  for (auto& [num, p] : players_) {
    if ((p.sinceInput += dt) >= inputTimeout_) {
      p.heading = {};
      p.surrender = false;
      p.meditateElem = 0;
    }
    if (p.dead) continue;
    relay::Step(mapOf(p), p.body, p.heading, dt, walkSpeed(p.user) * (p.downed ? kCrawlFactor : 1));
    attune(p.user, mapOf(p), p.body);
    meditate(p, mapOf(p), dt);
    Profile& prof = profiles_[p.user];
    if (!p.inVault) continue;
    if (p.leaveVaultIn < 0) {
      if (attunedTheFour(prof.frequencies)) {
        prof.tutorialDone = true;
        p.leaveVaultIn = kVaultExitDelay;
      }
    } else if ((p.leaveVaultIn -= dt) <= 0) {
      moveToCamp(num, p);
    }
  }
  moveParties();
  stepCombat(dt);
  stepArenas(dt);
  stepHealth(dt);
  stepFloors(dt);
}

void World::stepArenas(double dt) {
  // A vault's or a floor's effects end with its last player there, and a floor with them.
  auto empty = [&](const std::string& place) {
    return std::none_of(players_.begin(), players_.end(), [&](const auto& p) { return placeOf(p.second) == place; });
  };
  std::erase_if(arenas_, [&](const auto& e) { return e.first != kCampPlace && empty(e.first); });
  std::erase_if(floors_, [&](const auto& e) { return empty(e.first); });
  for (auto& [place, arena] : arenas_) {
    std::vector<Fighter> fighters;
    std::vector<Player*> who;
    for (auto& [num, p] : players_) {
      if (placeOf(p) != place) continue;
      Fighter f{p.id, p.body.x, p.body.y};
      f.down = p.downed || p.dead;
      f.guarded = p.parrySec > 0 || p.dodgeT > 0;
      fighters.push_back(std::move(f));
      who.push_back(&p);
    }
    arena.Step(mapOfPlace(place), dt, fighters, nextID_);
    for (size_t i = 0; i < who.size(); ++i) {
      Player& p = *who[i];
      if (fighters[i].hurt > 0) takeDamage(p, fighters[i].hurt);
      if (!p.downed && !p.dead) p.missing = std::max(0.0, p.missing - fighters[i].healed);
    }
  }
  for (auto& [num, p] : players_) {
    p.sinceHurt += dt;
    if (p.downed || p.dead) continue;
    double back = 0;
    if (p.sinceHurt >= kRegenDelay) back += (kRegenRate + regenBonus(p.user)) * dt;
    if (p.regenSec > 0) back += p.regenAmt * std::min(dt, p.regenSec);
    p.missing = std::max(0.0, p.missing - back);
    for (double* sec : {&p.speedSec, &p.regenSec, &p.reflectSec}) *sec = std::max(0.0, *sec - dt);
    for (proto::ShieldSnap& sh : p.shields) sh.Sec -= dt;
    std::erase_if(p.shields, [](const proto::ShieldSnap& sh) { return sh.Sec <= 0; });
  }
}

void World::ClearEvents() {
  castFX_.clear();
  for (auto& [place, arena] : arenas_) arena.ClearEvents();
  for (auto& [place, f] : floors_) f.bossDefeats.clear();
}

proto::StateMsg World::Snapshot(uint64_t tick) const { return snapshotOf(tick, kCampPlace); }

proto::StateMsg World::SnapshotFor(uint64_t tick, int num) const { return snapshotOf(tick, PlaceOf(num)); }

proto::StateMsg World::snapshotOf(uint64_t tick, const std::string& place) const {
  proto::StateMsg st;
  st.Tick = tick;
  if (auto it = floors_.find(place); it != floors_.end()) fillFloor(st, it->second);
  for (const auto& [num, p] : players_) {
    if (placeOf(p) != place) continue;
    proto::PlayerSnap ps;
    ps.ID = p.id;
    ps.Name = p.user;
    ps.X = p.body.x;
    ps.Y = p.body.y;
    ps.Dir = p.body.dir;
    ps.FaceX = p.body.faceX;
    ps.FaceY = p.body.faceY;
    ps.Speed = walkSpeed(p.user);
    ps.Anim = p.body.walking ? 1 : 0;
    ps.Equipped = swordInHand(p) ? 1 : 0;
    ps.Meditating = p.meditating;
    ps.MeditateElem = p.meditating ? p.meditateElem : 0;
    ps.Level = 1;
    ps.XPNext = XPToNext(1);
    ps.MaxHP = kBaseMaxHP;
    ps.ElemLevels.assign(kElementSlots, 0);
    ps.Cooldowns.assign(kElementSlots, 0);
    if (auto it = profiles_.find(p.user); it != profiles_.end()) {
      const Profile& prof = it->second;
      ps.Color = prof.color;
      ps.Gold = prof.gold;
      for (const auto& [id, level] : prof.levels) {
        if (level > 0) ps.UpgradeLevels[id] = level;
      }
      ps.MaxHP = maxHP(p.user);
      ps.ElemLevels = prof.elemLevels;
      ps.UnlockedFrequencies = prof.frequencies;
      ps.Level = prof.level;
      ps.XP = prof.xp;
      ps.XPNext = XPToNext(prof.level);
      ps.Perks = prof.perks;
      ps.Inventory = prof.gear.inventory;
      ps.EquippedItems = prof.gear.equipped;
      ps.PortalsDone = prof.portalsDone;
    }
    ps.HP = std::max<int64_t>(p.downed || p.dead ? 0 : 1, ps.MaxHP - static_cast<int64_t>(std::ceil(p.missing)));
    ps.Downed = p.downed;
    ps.Dead = p.dead;
    ps.RespawnIn = p.respawnIn;
    ps.ReviveFrac = p.reviveFrac;
    ps.ParrySec = p.parrySec;
    ps.DodgeCharges = p.dodges;
    ps.DodgeMax = kDodgeCharges;
    ps.DodgeT = p.dodgeT;
    ps.HurtT = p.sinceHurt < 0.3 ? std::max(p.sinceHurt, 1e-3) : 0;
    ps.Shields = p.shields;
    for (const proto::ShieldSnap& sh : p.shields) ps.ShieldSec = std::max(ps.ShieldSec, sh.Sec);
    ps.SpeedSec = p.speedSec;
    ps.RegenSec = p.regenSec;
    ps.ReflectSec = p.reflectSec;
    st.Players.push_back(std::move(ps));
  }
  const std::span<const proto::StructureSnap> props = propsOf(place);
  st.Structures.assign(props.begin(), props.end());
  st.Gates = gatesOf(place);
  if (auto it = arenas_.find(place); it != arenas_.end()) it->second.Fill(st);
  for (const auto& fx : castFX_) {
    if (fx.place == place) st.CastFX.push_back(fx.what);
  }
  return st;
}

}  // namespace vantrel::relay
