#include "world/camp.h"

#include <cmath>
#include <string>

namespace vantrel::relay {

namespace {

constexpr double kCell = 64;

// The yard, one character per cell: '#' wall, '.' floor.
constexpr const char* kYard[] = {
    "############################",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#....##..............##....#",
    "#....##..............##....#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "#....##..............##....#",
    "#....##..............##....#",
    "#........####..####........#",
    "#..........................#",
    "#..........................#",
    "#..........................#",
    "############################",
};

bool cellWalkable(const proto::Welcome& camp, int64_t c, int64_t r) {
  if (c < 0 || c >= camp.Cols || r < 0 || r >= camp.Rows) return false;
  const size_t i = static_cast<size_t>(c + r * camp.Cols);
  return i < camp.Walk.size() && camp.Walk[i];
}

}  // namespace

proto::Welcome MakeCampWelcome() {
  proto::Welcome w;
  w.Cols = static_cast<int64_t>(std::string(kYard[0]).size());
  w.Rows = static_cast<int64_t>(std::size(kYard));
  w.Cell = kCell;
  w.WorldW = static_cast<double>(w.Cols) * kCell;
  w.WorldH = static_cast<double>(w.Rows) * kCell;
  w.TickHz = 30;
  for (const char* row : kYard) {
    for (const char* p = row; *p; ++p) w.Walk.push_back(*p == '.');
  }
  w.DeviceX = 896;
  w.DeviceY = 704;
  w.Stations = {{704, 576, 1}, {1088, 576, 2}, {704, 832, 3}, {1088, 832, 4}};
  w.Vendors = {
      {"forge", "Ostrava the Smith", "ffb060", "Steel remembers every strike.", 480, 1248},
      {"apothecary", "Lio Vessel", "7fe0c8", "Drink slowly. Or don't.", 1376, 1248},
  };
  w.Upgrades = {
      {"plating", "forge", "Reinforced Plating", "+10 maximum health per level", "maxhp", 10, 1.5, 20, 5},
      {"edge", "forge", "Honed Edge", "+5% sword damage per level", "damage", 0.05, 1.6, 30, 5},
      {"tonic", "apothecary", "Tonic Drip", "+0.5 health regeneration per level", "regen", 0.5, 1.5, 25, 4},
      {"quickstep", "apothecary", "Quickstep Draught", "+4% walking speed per level", "speed", 0.04, 1.7, 40, 3},
  };
  return w;
}

proto::StructureSnap MakePermanentProp(std::string id, std::string name, double x, double y, double radius) {
  proto::StructureSnap s;
  s.ID = std::move(id);
  s.Prop = std::move(name);
  s.X = x;
  s.Y = y;
  s.Radius = radius;
  s.Permanent = true;
  return s;
}

std::vector<proto::StructureSnap> MakeCampProps(const proto::Welcome& camp) {
  const auto prop = MakePermanentProp;
  std::vector<proto::StructureSnap> props;
  for (const proto::VendorInfo& v : camp.Vendors) props.push_back(prop("npc_" + v.ID, "npc_" + v.ID, v.X, v.Y, 18));
  // The wardrobe stands below the gap in the low wall, between the two vendors.
  props.push_back(prop(std::string(kWardrobeID), "wardrobe", 896, 1248, 20));
  // The ways out line the top of the yard, far enough apart that one is nearest at a time.
  props.push_back(prop(std::string(kMainGate), "gate", 896, 176, 32));
  props.push_back(prop("portal_1", "portal", 512, 192, 28));
  props.push_back(prop("portal_2", "portal", 1280, 192, 28));
  props.push_back(prop("beacon", "beacon", 896, 416, 16));
  // Decor along the walls.
  props.push_back(prop("decor_crate", "crate", 160, 160, 16));
  props.push_back(prop("decor_barrel", "barrel", 224, 176, 14));
  props.push_back(prop("decor_sign", "sign", 704, 160, 14));
  props.push_back(prop("decor_pipes", "pipes", 1600, 160, 16));
  props.push_back(prop("decor_rack", "rack", 1632, 256, 16));
  props.push_back(prop("decor_terminal", "terminal", 1600, 1248, 16));
  props.push_back(prop("decor_rubble", "rubble", 160, 1248, 16));
  props.push_back(prop("decor_column", "column", 160, 576, 14));
  props.push_back(prop("decor_column_broken", "column_broken", 160, 832, 14));
  return props;
}

const proto::StructureSnap* FindProp(std::span<const proto::StructureSnap> props, std::string_view id) {
  for (const proto::StructureSnap& s : props) {
    if (s.ID == id) return &s;
  }
  return nullptr;
}

void SpawnPoint(int index, double& x, double& y) {
  x = 836 + 40 * (index % 4);
  y = 896 + 40 * ((index / 4) % 3);
}

bool Walkable(const proto::Welcome& camp, double x, double y) {
  if (camp.Walk.empty() || camp.Cell <= 0) return true;
  auto idx = [&](double v) { return static_cast<int64_t>(std::trunc(v / camp.Cell)); };
  const int64_t c = idx(x), r = idx(y);
  return cellWalkable(camp, c, r) && cellWalkable(camp, idx(x + kBodyHalfSize), r) &&
         cellWalkable(camp, idx(x - kBodyHalfSize), r) && cellWalkable(camp, c, idx(y + kBodyHalfSize)) &&
         cellWalkable(camp, c, idx(y - kBodyHalfSize));
}

bool OnGround(const proto::Welcome& camp, double x, double y) {
  if (camp.Walk.empty() || camp.Cell <= 0) return true;
  if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0) return false;
  return cellWalkable(camp, static_cast<int64_t>(x / camp.Cell), static_cast<int64_t>(y / camp.Cell));
}

void Step(const proto::Welcome& camp, Body& b, Heading h, double dt, double speed) {
  double vx = (h.right ? 1.0 : 0.0) - (h.left ? 1.0 : 0.0);
  double vy = (h.down ? 1.0 : 0.0) - (h.up ? 1.0 : 0.0);
  const double len = std::hypot(vx, vy);
  b.walking = false;
  if (len == 0) return;
  vx /= len;
  vy /= len;
  const double nx = b.x + vx * speed * dt;
  if (nx != b.x && Walkable(camp, nx, b.y)) {
    b.x = nx;
    b.walking = true;
  }
  const double ny = b.y + vy * speed * dt;
  if (ny != b.y && Walkable(camp, b.x, ny)) {
    b.y = ny;
    b.walking = true;
  }
  b.faceX = vx;
  b.faceY = vy;
  if (std::abs(vx) > std::abs(vy)) {
    b.dir = vx > 0 ? 3 : 2;
  } else {
    b.dir = vy > 0 ? 0 : 1;
  }
}

int64_t UpgradePrice(const proto::UpgradeInfo& u, int64_t level) {
  return static_cast<int64_t>(std::llround(static_cast<double>(u.BasePrice) * std::pow(u.PriceScale, static_cast<double>(level))));
}

}  // namespace vantrel::relay
