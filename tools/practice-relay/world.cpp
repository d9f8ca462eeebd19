#include "world.h"

#include <algorithm>
#include <cmath>

namespace vantrel::relay {

namespace {

// Slot 0 of the per-element lists is not an element, so 1 to 8 pass and 0 and 9 fail. A value that
// passes is a valid index into a list of kElementSlots entries.
bool isElement(uint8_t e) { return e >= 1 && e < kElementSlots; }

}  // namespace

std::string DescribeCast(const std::string& user, const proto::CastMsg& cast) {
  std::string elems;
  for (uint8_t e : cast.Elements) {
    if (!elems.empty()) elems += ", ";
    // to_string promotes the byte to int, so element 4 is printed as the digit 4 and not as a
    // control character.
    elems += std::to_string(e);
  }
  return "cast from " + user + ": elements [" + elems + "] form " + std::to_string(cast.Form);
}

World::World(proto::Welcome camp) : camp_(std::move(camp)) {}

std::vector<int> World::Join(int num, const std::string& id, const std::string& user) {
  std::vector<int> replaced;
  for (auto it = players_.begin(); it != players_.end();) {
    if (it->second.user == user || it->first == num) {
      if (it->first != num) replaced.push_back(it->first);
      it = players_.erase(it);
    } else {
      ++it;
    }
  }
  Player p;
  p.id = id;
  p.user = user;
  SpawnPoint(static_cast<int>(players_.size()), p.body.x, p.body.y);
  players_[num] = std::move(p);
  profiles_.try_emplace(user);
  return replaced;
}

void World::Leave(int num) { players_.erase(num); }

void World::SetHeading(int num, Heading h) {
  if (auto it = players_.find(num); it != players_.end()) it->second.heading = h;
}

Status World::Cast(int num, const proto::CastMsg& cast) {
  auto it = players_.find(num);
  if (it == players_.end()) return Error{"not in the world"};
  if (cast.Elements.empty()) return Error{"no elements"};
  for (uint8_t e : cast.Elements) {
    if (!isElement(e)) return Error{"element " + std::to_string(e) + " does not exist"};
  }
  if (cast.Form > 3) return Error{"form " + std::to_string(cast.Form) + " does not exist"};
  const Body& b = it->second.body;
  castFX_.push_back(proto::CastFX{b.x, b.y, kCastRingRadius, cast.Form, cast.Elements});
  if (cast.Form != 0) return std::nullopt;

  double ax = cast.AimX, ay = cast.AimY;
  double len = std::hypot(ax, ay);
  if (!std::isfinite(len) || len == 0) {
    ax = b.faceX;
    ay = b.faceY;
    len = std::hypot(ax, ay);
  }
  if (len == 0) {
    ax = 0;
    ay = 1;
    len = 1;
  }
  proto::ProjectileSnap pr;
  pr.ID = "s" + std::to_string(++nextProjectile_);
  pr.X = b.x;
  pr.Y = b.y;
  pr.VX = ax / len * kProjectileSpeed;
  pr.VY = ay / len * kProjectileSpeed;
  pr.Radius = kProjectileRadius;
  pr.Elements = cast.Elements;
  pr.Owner = it->second.id;
  projectiles_.push_back(std::move(pr));
  return std::nullopt;
}

proto::ShopResultMsg World::Buy(const std::string& user, const std::string& upgradeID) {
  proto::ShopResultMsg res;
  res.UpgradeID = upgradeID;
  Profile& prof = profiles_[user];
  const proto::UpgradeInfo* u = nullptr;
  for (const proto::UpgradeInfo& c : camp_.Upgrades) {
    if (c.ID == upgradeID) u = &c;
  }
  if (!u) {
    res.Toast = "nobody sells that here";
    res.Gold = prof.gold;
    return res;
  }
  int64_t& level = prof.levels[upgradeID];
  if (level >= u->MaxLevel) {
    res.Toast = u->Name + " is at its highest level";
  } else if (const int64_t price = UpgradePrice(*u, level); prof.gold < price) {
    res.Toast = "not enough gold (" + std::to_string(price) + " needed)";
  } else {
    prof.gold -= price;
    ++level;
    res.OK = true;
    res.Toast = u->Name + " level " + std::to_string(level);
  }
  res.NewLevel = level;
  res.Gold = prof.gold;
  return res;
}

void World::SetColor(const std::string& user, uint8_t color) { profiles_[user].color = color % 5; }

void World::attune(Profile& prof, const Body& body) const {
  for (const proto::StationInfo& st : camp_.Stations) {
    if (!isElement(st.Elem) || std::hypot(body.x - st.X, body.y - st.Y) > kStationReach) continue;
    if (std::find(prof.frequencies.begin(), prof.frequencies.end(), st.Elem) == prof.frequencies.end()) {
      prof.frequencies.push_back(st.Elem);
    }
    int64_t& level = prof.elemLevels[st.Elem];
    level = std::max<int64_t>(level, 1);
  }
}

void World::Step(double dt) {
  for (auto& [num, p] : players_) {
    relay::Step(camp_, p.body, p.heading, dt);
    attune(profiles_[p.user], p.body);
  }
  std::erase_if(projectiles_, [&](proto::ProjectileSnap& pr) {
    pr.X += pr.VX * dt;
    pr.Y += pr.VY * dt;
    pr.Age += dt;
    return pr.Age >= kProjectileLifetime || !OnGround(camp_, pr.X, pr.Y);
  });
}

proto::StateMsg World::Snapshot(uint64_t tick) const {
  proto::StateMsg st;
  st.Tick = tick;
  for (const auto& [num, p] : players_) {
    proto::PlayerSnap ps;
    ps.ID = p.id;
    ps.Name = p.user;
    ps.X = p.body.x;
    ps.Y = p.body.y;
    ps.Dir = p.body.dir;
    ps.FaceX = p.body.faceX;
    ps.FaceY = p.body.faceY;
    ps.Speed = kWalkSpeed;
    ps.Anim = p.body.walking ? 1 : 0;
    ps.Level = 1;
    ps.XPNext = 100;
    ps.MaxHP = 100;
    ps.ElemLevels.assign(kElementSlots, 0);
    ps.Cooldowns.assign(kElementSlots, 0);
    if (auto it = profiles_.find(p.user); it != profiles_.end()) {
      const Profile& prof = it->second;
      ps.Color = prof.color;
      ps.Gold = prof.gold;
      for (const auto& [id, level] : prof.levels) {
        if (level > 0) ps.UpgradeLevels[id] = level;
      }
      auto plating = prof.levels.find("plating");
      ps.MaxHP = 100 + 10 * (plating == prof.levels.end() ? 0 : plating->second);
      ps.ElemLevels = prof.elemLevels;
      ps.UnlockedFrequencies = prof.frequencies;
    }
    ps.HP = ps.MaxHP;
    st.Players.push_back(std::move(ps));
  }
  st.Projectiles = projectiles_;
  st.CastFX = castFX_;
  return st;
}

}  // namespace vantrel::relay
