#include "world/floor.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "core/splitmix64.h"
#include "world/camp.h"

namespace vantrel::relay {

namespace {

constexpr double kCell = 64;
constexpr int kCols = 56;
constexpr int kRows = 44;
constexpr int kRoomsPerFloor = 7;
constexpr int kPlacementTries = 400;

// The floor's generator: a seed makes the same floor everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  uint64_t Next() { return gen_.Next(); }
  // An integer in [lo, hi].
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

 private:
  core::SplitMix64 gen_;
};

bool overlaps(const Room& a, const Room& b, int gap) {
  return a.col - gap < b.col + b.cols && b.col - gap < a.col + a.cols && a.row - gap < b.row + b.rows &&
         b.row - gap < a.row + a.rows;
}

void carve(proto::Welcome& w, int c, int r) {
  if (c >= 1 && r >= 1 && c < w.Cols - 1 && r < w.Rows - 1) w.Walk[static_cast<size_t>(r * w.Cols + c)] = true;
}

double centreX(const Room& r) { return (r.col + r.cols / 2.0) * kCell; }
double centreY(const Room& r) { return (r.row + r.rows / 2.0) * kCell; }

}  // namespace

proto::RoomRect Room::Rect(double cell) const {
  return proto::RoomRect{col * cell, row * cell, cols * cell, rows * cell};
}

bool Room::Holds(double x, double y, double cell) const {
  return x >= col * cell && x < (col + cols) * cell && y >= row * cell && y < (row + rows) * cell;
}

int64_t DungeonOfGate(std::string_view gate) {
  constexpr std::string_view prefix = "portal_";
  if (!gate.starts_with(prefix)) return 1;
  const std::string_view digits = gate.substr(prefix.size());
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc{} && end == digits.data() + digits.size() && n >= 1 ? n : 1;
}

std::string DownPortalID(int64_t depth) { return "portal_" + std::to_string(depth + 1); }

int EnemiesOnFloor(int64_t depth) { return 4 + 3 * static_cast<int>(std::clamp<int64_t>(depth, 1, kLastFloor)); }

FloorPlan MakeFloor(uint64_t seed, int64_t depth, const FloorOptions& options) {
  Rng rng(seed * 31 + static_cast<uint64_t>(depth));
  FloorPlan plan;
  proto::Welcome& w = plan.map;
  w.Cols = kCols;
  w.Rows = kRows;
  w.Cell = kCell;
  w.WorldW = kCols * kCell;
  w.WorldH = kRows * kCell;
  w.TickHz = 30;
  w.Walk.assign(static_cast<size_t>(kCols * kRows), false);

  for (int t = 0; t < kPlacementTries && plan.rooms.size() < kRoomsPerFloor; ++t) {
    Room r;
    r.cols = rng.Range(6, 10);
    r.rows = rng.Range(5, 8);
    r.col = rng.Range(2, kCols - r.cols - 2);
    r.row = rng.Range(2, kRows - r.rows - 2);
    if (std::none_of(plan.rooms.begin(), plan.rooms.end(), [&](const Room& o) { return overlaps(r, o, 2); })) {
      plan.rooms.push_back(r);
    }
  }
  for (size_t i = 0; i < plan.rooms.size(); ++i) {
    const Room& r = plan.rooms[i];
    for (int y = r.row; y < r.row + r.rows; ++y) {
      for (int x = r.col; x < r.col + r.cols; ++x) carve(w, x, y);
    }
    if (i == 0) continue;
    // A corridor two cells wide from the previous room's centre: across, then up or down.
    const Room& p = plan.rooms[i - 1];
    const int x1 = p.col + p.cols / 2, y1 = p.row + p.rows / 2;
    const int x2 = r.col + r.cols / 2, y2 = r.row + r.rows / 2;
    for (int x = std::min(x1, x2); x <= std::max(x1, x2) + 1; ++x) {
      carve(w, x, y1);
      carve(w, x, y1 + 1);
    }
    for (int y = std::min(y1, y2); y <= std::max(y1, y2) + 1; ++y) {
      carve(w, x2, y);
      carve(w, x2 + 1, y);
    }
  }

  const Room& first = plan.rooms.front();
  const Room& last = plan.rooms.back();
  const Room& middle = plan.rooms[plan.rooms.size() / 2];
  plan.props.push_back(MakePermanentProp(std::string(kExtractGate), "gate", centreX(first), first.row * kCell + kCell, 32));
  plan.props.push_back(MakePermanentProp("floor_rubble", "rubble", (middle.col + 1) * kCell, (middle.row + 1) * kCell, 16));
  plan.portal = MakePermanentProp(DownPortalID(depth), "portal", centreX(last), last.row * kCell + kCell, 32);
  w.Stations.push_back(proto::StationInfo{centreX(middle), centreY(middle),
                                          static_cast<uint8_t>(1 + (depth - 1 + 4) % 4)});

  // Enemies wait in every room but the first (a floor of one room would have none).
  const int count = plan.rooms.size() > 1 ? (options.foes >= 0 ? options.foes : EnemiesOnFloor(depth)) : 0;
  const int inArrival = depth == 1 ? std::min(options.arrivalFoes, count) : 0;
  for (int i = 0; i < count; ++i) {
    size_t room = 1 + static_cast<size_t>(rng.Range(0, static_cast<int>(plan.rooms.size()) - 2));
    const int roll = rng.Range(0, 9);
    EnemySpawn e;
    e.kind = roll < 5 ? kGrunt : roll < 8 ? kArcher : kBrute;
    if (i < inArrival) room = 0;
    const Room& r = plan.rooms[room];
    e.x = (rng.Range(r.col + 1, r.col + r.cols - 2) + 0.5) * kCell;
    e.y = (rng.Range(r.row + 1, r.row + r.rows - 2) + 0.5) * kCell;
    if (i < inArrival) {
      // At the arrival room's left and right ends, away from the party's spawn in its middle.
      e.x = (i % 2 == 0 ? r.col + 0.5 : r.col + r.cols - 0.5) * kCell;
      e.y = (r.row + 1.5 + (i / 2) % std::max(1, r.rows - 2)) * kCell;
    }
    e.room = room;
    plan.enemies.push_back(e);
  }
  if (depth >= kLastFloor) {
    plan.enemies.push_back(EnemySpawn{kBoss, centreX(last), centreY(last) + kCell, plan.rooms.size() - 1});
  }
  return plan;
}

void FloorSpawnPoint(const FloorPlan& plan, int index, double& x, double& y) {
  const Room& r = plan.rooms.front();
  x = centreX(r) - 60 + 40 * (index % 4);
  y = centreY(r) + 20 + 40 * ((index / 4) % 2);
}

size_t WalkableCells(const proto::Welcome& map) {
  return static_cast<size_t>(std::count(map.Walk.begin(), map.Walk.end(), true));
}

bool Connected(const proto::Welcome& map) {
  const auto start = std::find(map.Walk.begin(), map.Walk.end(), true);
  if (start == map.Walk.end()) return true;
  std::vector<bool> seen(map.Walk.size(), false);
  std::vector<size_t> todo{static_cast<size_t>(start - map.Walk.begin())};
  seen[todo.front()] = true;
  size_t reached = 0;
  const size_t cols = static_cast<size_t>(map.Cols);
  while (!todo.empty()) {
    const size_t i = todo.back();
    todo.pop_back();
    ++reached;
    const size_t c = i % cols;
    for (size_t n : {i - cols, i + cols, c > 0 ? i - 1 : i, c + 1 < cols ? i + 1 : i}) {
      if (n < map.Walk.size() && map.Walk[n] && !seen[n]) {
        seen[n] = true;
        todo.push_back(n);
      }
    }
  }
  return reached == WalkableCells(map);
}

}  // namespace vantrel::relay
