// The busiest snapshot stream, shared by the recording and replay benchmarks: the representative
// 35 KB snapshot (codec/data/snapshot.json) moved on by one tick at a time (seeded), with the
// same numbers of players, enemies, projectiles and the rest. Two kinds of motion:
//   - Integrated: as a game server moves its world, in double arithmetic: each tick every
//     moving thing's position becomes x + vx * dt (dt = 1/30), velocities change now and then
//     (an enemy turns, a projectile dies and another is fired), hit points change by whole
//     amounts, ages and cooldowns by dt. The stream a recording gets in play.
//   - RandomWalk: every step a random length (enemies at a random speed each tick, players
//     and enemies stopping at random), cooldowns rounded to hundredths. Much harder to
//     predict.
// In both, projectiles, zones and enemies come and go, and the interval's events (effects at
// random places) are new every time.
#pragma once

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vantrel::client::busy {

inline constexpr int kRate = 30;  // snapshots a second

inline std::string snapshotPath() {
  if (const char* env = std::getenv("VANTREL_SNAPSHOT"); env && *env) return env;
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "codec" / "data" / "snapshot.json").string();
}

// A small mutable JSON tree, enough to move a snapshot on by a tick.
struct Value {
  enum class Type { Null, Bool, Int, Double, String, Array, Object } type = Type::Null;
  bool b = false;
  int64_t i = 0;
  double d = 0;
  std::string s;
  std::vector<Value> items;  // of an array, or an object's member values
  std::vector<std::string> keys;  // an object's member names

  Value* find(std::string_view key) {
    for (size_t k = 0; k < keys.size(); ++k) {
      if (keys[k] == key) return &items[k];
    }
    return nullptr;
  }
  double num() const { return type == Type::Int ? static_cast<double>(i) : d; }
  void setNum(double x) {
    type = Type::Double;
    d = x;
  }
};

inline Value fromDom(simdjson::dom::element e) {
  Value v;
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY:
      v.type = Value::Type::Array;
      for (simdjson::dom::element x : e.get_array()) v.items.push_back(fromDom(x));
      break;
    case simdjson::dom::element_type::OBJECT:
      v.type = Value::Type::Object;
      for (simdjson::dom::key_value_pair kv : e.get_object()) {
        v.keys.emplace_back(kv.key);
        v.items.push_back(fromDom(kv.value));
      }
      break;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
      v.type = Value::Type::Int;
      v.i = e.get_int64().value_unsafe();
      break;
    case simdjson::dom::element_type::DOUBLE:
      v.type = Value::Type::Double;
      v.d = e.get_double().value_unsafe();
      break;
    case simdjson::dom::element_type::STRING:
      v.type = Value::Type::String;
      v.s = std::string(e.get_string().value_unsafe());
      break;
    case simdjson::dom::element_type::BOOL:
      v.type = Value::Type::Bool;
      v.b = e.get_bool().value_unsafe();
      break;
    case simdjson::dom::element_type::NULL_VALUE:
      break;
  }
  return v;
}

inline void write(std::string& out, const Value& v) {
  switch (v.type) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += v.b ? "true" : "false"; break;
    case Value::Type::Int: fmt::format_to(std::back_inserter(out), "{}", v.i); break;
    case Value::Type::Double:
      if (v.d == std::floor(v.d) && std::abs(v.d) < 1e15) {
        fmt::format_to(std::back_inserter(out), "{}", static_cast<int64_t>(v.d));
      } else {
        fmt::format_to(std::back_inserter(out), "{}", v.d);
      }
      break;
    case Value::Type::String:
      out += '"';
      for (char c : v.s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      break;
    case Value::Type::Array:
      out += '[';
      for (size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        write(out, v.items[k]);
      }
      out += ']';
      break;
    case Value::Type::Object:
      out += '{';
      for (size_t k = 0; k < v.keys.size(); ++k) {
        if (k) out += ',';
        out += '"';
        out += v.keys[k];
        out += "\":";
        write(out, v.items[k]);
      }
      out += '}';
      break;
  }
}

enum class Motion { Integrated, RandomWalk };

// Moves the world of a snapshot on by one tick.
class World {
 public:
  World(Value snap, Motion motion) : snap_(std::move(snap)), motion_(motion) {
    for (size_t k = 0; k < snap_.keys.size(); ++k) {
      if (snap_.items[k].type == Value::Type::Array) {  // the event lists at their full size
        templateKeys_.push_back(snap_.keys[k]);
        templates_.push_back(snap_.items[k]);
      }
    }
    if (motion_ == Motion::Integrated) startMotion();
  }

  std::string Next() {
    if (motion_ == Motion::Integrated) {
      integrate();
    } else {
      randomWalk();
    }
    newEvents();
    std::string out;
    out.reserve(64 << 10);
    write(out, snap_);
    return out;
  }

 private:
  // ---- The integrated stream ----

  // A velocity for each thing that walks; projectiles and enemy projectiles carry theirs.
  struct Velocity {
    double vx = 0, vy = 0;
  };

  void startMotion() {
    for (const auto& [key, speed] : kWalkers) {
      std::vector<Velocity>& v = velocities_[key];
      for (Value& o : list(key)) {
        v.push_back({});
        turn(o, v.back(), speed);
      }
    }
  }

  // A new heading at the thing's speed (a standing start now and then).
  void turn(Value& o, Velocity& v, double speed) {
    if (chance(0.15)) {
      v = {};
      return;
    }
    const double angle = uni(0, 6.283185307179586);
    v.vx = std::cos(angle) * speed;
    v.vy = std::sin(angle) * speed;
    if (Value* fx = o.find("fx")) fx->setNum(std::cos(angle));
    if (Value* fy = o.find("fy")) fy->setNum(std::sin(angle));
    if (Value* d = o.find("d")) d->i = rng_() % 4;
  }

  static void move(Value& o, double vx, double vy, double dt) {
    Value* x = o.find("x");
    Value* y = o.find("y");
    if (x && vx != 0) x->setNum(x->num() + vx * dt);
    if (y && vy != 0) y->setNum(y->num() + vy * dt);
  }

  void integrate() {
    const double dt = 1.0 / kRate;
    bump("t", 1);
    if (Value* pt = snap_.find("pt")) pt->setNum(pt->num() + dt);
    for (const auto& [key, speed] : kWalkers) {
      std::vector<Velocity>& vs = velocities_[key];
      std::vector<Value>& things = list(key);
      for (size_t k = 0; k < things.size(); ++k) {
        Value& o = things[k];
        if (chance(0.02)) turn(o, vs[k], speed);  // an AI turns, a player changes course
        move(o, vs[k].vx, vs[k].vy, dt);
      }
    }
    for (Value& p : list("p")) {
      if (chance(0.02)) add(p, "hp", -std::floor(uni(1, 12)));
      if (Value* cd = p.find("cd")) {
        for (Value& c : cd->items) {
          if (c.num() > 0) c.setNum(std::max(0.0, c.num() - dt));
        }
        if (chance(0.05)) cd->items[rng_() % cd->items.size()].setNum(2.75);
      }
    }
    for (Value& e : list("e")) {
      if (chance(0.03)) add(e, "hp", -std::floor(uni(2, 15)));
      if (chance(0.02)) e.find("a")->i = rng_() % 4;
      if (e.find("hp")->num() <= 0) respawn(e, "e");
    }
    for (Value& pr : list("pr")) {  // flies straight for its life, then another is fired
      move(pr, pr.find("vx")->num(), pr.find("vy")->num(), dt);
      Value* age = pr.find("a");
      age->setNum(age->num() + dt);
      if (age->num() > 1.2) {
        respawn(pr, "pr");
        age->setNum(0);
        const double angle = uni(0, 6.283185307179586);
        pr.find("vx")->setNum(std::cos(angle) * 420);
        pr.find("vy")->setNum(std::sin(angle) * 420);
      }
    }
    for (Value& ep : list("ep")) move(ep, ep.find("vx")->num(), ep.find("vy")->num(), dt);
    for (Value& n : list("nv")) {
      Value* cr = n.find("cr");
      cr->setNum(cr->num() + 120 * dt);
      if (cr->num() > 120) cr->setNum(0);
    }
    for (Value& z : list("zn")) {
      Value* rs = z.find("rs");
      rs->setNum(rs->num() - dt);
      if (rs->num() <= 0) {
        respawn(z, "z");
        rs->setNum(std::round(uni(1, 6)));
      }
    }
  }

  // ---- The random-walk stream ----

  void randomWalk() {
    const double dt = 1.0 / kRate;
    bump("t", 2);
    bump("pt", dt);
    for (Value& p : list("p")) {
      if (chance(0.8)) walk(p, 150 * dt);
      if (chance(0.02)) add(p, "hp", -std::floor(uni(1, 12)));
      if (Value* cd = p.find("cd")) {
        for (Value& c : cd->items) c.setNum(std::max(0.0, std::round((c.num() - dt) * 100) / 100));
        if (chance(0.05)) cd->items[rng_() % cd->items.size()].setNum(2.75);
      }
    }
    auto& enemies = list("e");
    for (Value& e : enemies) {
      if (chance(0.7)) walk(e, uni(40, 90) * dt);
      if (chance(0.03)) add(e, "hp", -std::floor(uni(2, 15)));
      if (chance(0.02)) e.find("a")->i = rng_() % 4;
      if (e.find("hp")->num() <= 0) respawn(e, "e");
    }
    for (Value& pr : list("pr")) {
      add(pr, "x", pr.find("vx")->num() * dt);
      add(pr, "y", pr.find("vy")->num() * dt);
      add(pr, "a", dt);
      if (pr.find("a")->num() > 1.2) {
        respawn(pr, "pr");
        pr.find("a")->setNum(0);
        const double angle = uni(0, 6.283185307179586);
        pr.find("vx")->setNum(std::cos(angle) * 420);
        pr.find("vy")->setNum(std::sin(angle) * 420);
      }
    }
    for (Value& n : list("nv")) {
      add(n, "cr", 120 * dt);
      if (n.find("cr")->num() > 120) n.find("cr")->setNum(uni(1, 10));
    }
    for (Value& z : list("zn")) {
      add(z, "rs", -dt);
      if (z.find("rs")->num() <= 0) {
        respawn(z, "z");
        z.find("rs")->setNum(uni(0.5, 6));
      }
    }
    for (Value& m : list("mi")) walk(m, 110 * dt);
    for (Value& o : list("ob")) walk(o, 200 * dt);
    for (Value& ep : list("ep")) {
      add(ep, "x", ep.find("vx")->num() * dt);
      add(ep, "y", ep.find("vy")->num() * dt);
    }
  }

  // The events of this interval: a new handful each time.
  void newEvents() {
    for (const char* key : {"fx", "cf", "bf", "hf"}) {
      auto& events = list(key);
      const auto& full = templateOf(key);
      events.clear();
      const size_t n = rng_() % (full.items.size() + 1);
      for (size_t k = 0; k < n; ++k) {
        Value ev = full.items[rng_() % full.items.size()];
        ev.find("x")->setNum(uni(40, 3500));
        ev.find("y")->setNum(uni(40, 3500));
        if (Value* a = ev.find("a")) a->i = 3 + rng_() % 38;
        events.push_back(std::move(ev));
      }
    }
  }

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  std::vector<Value>& list(const char* key) { return snap_.find(key)->items; }
  const Value& templateOf(std::string_view key) {
    for (size_t k = 0; k < templateKeys_.size(); ++k) {
      if (templateKeys_[k] == key) return templates_[k];
    }
    return snap_;
  }
  void bump(const char* key, double by) {
    if (Value* v = snap_.find(key)) add(*v, by);
  }
  static void add(Value& v, double by) {
    if (v.type == Value::Type::Int && by == std::floor(by)) {
      v.i += static_cast<int64_t>(by);
    } else {
      v.setNum(v.num() + by);
    }
  }
  static void add(Value& obj, const char* key, double by) {
    if (Value* v = obj.find(key)) add(*v, by);
  }
  // A step along the facing, now and then turning.
  void walk(Value& o, double step) {
    Value* fx = o.find("fx");
    Value* fy = o.find("fy");
    double dx = fx ? fx->num() : 1, dy = fy ? fy->num() : 0;
    if (chance(0.05)) {
      const double angle = uni(0, 6.283185307179586);
      dx = std::cos(angle);
      dy = std::sin(angle);
      if (fx) fx->setNum(dx);
      if (fy) fy->setNum(dy);
      if (Value* d = o.find("d")) d->i = rng_() % 4;
    }
    add(o, "x", dx * step);
    add(o, "y", dy * step);
  }
  void respawn(Value& o, const char* prefix) {
    o.find("id")->s = fmt::format("{}{}", prefix, ++nextId_);
    o.find("x")->setNum(uni(40, 3500));
    o.find("y")->setNum(uni(40, 3500));
    if (Value* hp = o.find("hp")) hp->setNum(o.find("mhp") ? o.find("mhp")->num() : 60);
  }

  // What walks in the integrated stream, and at what speed (units a second).
  static constexpr std::pair<const char*, double> kWalkers[] = {{"p", 150}, {"e", 65}, {"mi", 110}, {"ob", 200}};

  Value snap_;
  Motion motion_;
  std::map<std::string, std::vector<Velocity>> velocities_;
  std::vector<std::string> templateKeys_;
  std::vector<Value> templates_;
  std::mt19937_64 rng_{20240611};
  int nextId_ = 1000;
};

// The world of snapshot.json, ready to move; an error text when the file cannot be read.
inline std::string LoadWorld(Motion motion, std::unique_ptr<World>& out) {
  simdjson::dom::parser parser;
  simdjson::padded_string text;
  if (simdjson::padded_string::load(snapshotPath()).get(text) != simdjson::SUCCESS) return "cannot read " + snapshotPath();
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) return "cannot parse " + snapshotPath();
  out = std::make_unique<World>(fromDom(root), motion);
  return "";
}

}  // namespace vantrel::client::busy
