// The spell effect layer's copy of the world view, the pruning of bursts, and the layers in
// their drawing order.
#include "client/draw/spell_fx.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "client/draw/effect_caps.h"
#include "client/draw/spell_fx_paint.h"

namespace vantrel::client {

using namespace spellfx;

namespace {

// U+FFFD and one byte long.
double codePointSum(std::string_view s) {
  double sum = 0;
  for (std::size_t i = 0; i < s.size();) sum += static_cast<double>(nextCodePoint(s, i));
  return sum;
}

Rgb8 primaryOf(const proto::Bytes& elements) {
  return primaryColor(std::span<const game::Element>(elements.data(), elements.size()));
}

// Copies the last `keep` points of a trail into a fixed array; returns how many.
template <std::size_t N>
uint8_t copyTrail(const std::vector<TrailPoint>& from, std::array<TrailPoint, N>& to) {
  const std::size_t n = std::min(from.size(), N);
  std::copy(from.end() - static_cast<std::ptrdiff_t>(n), from.end(), to.begin());
  return static_cast<uint8_t>(n);
}

// The last N points of a trail, as the frame's copy keeps them.
template <std::size_t N>
std::span<const TrailPoint> lastOf(const std::vector<TrailPoint>& trail) {
  const std::size_t n = std::min(trail.size(), N);
  return std::span<const TrailPoint>(trail).subspan(trail.size() - n);
}

// Calls take(record) for the records of `map` that shown(record, pick) accepts (setting the
// pick's distance from the canvas's centre and its cost), in the map's order: all of them when
// they fit within `most` and `budget`, else those keepNearest keeps. The map is walked twice,
// in the same order: once to test, once to copy.
template <class Map, class Shown, class Take>
void forNearestShown(const Map& map, std::size_t most, double budget, std::vector<nearPick>& picks,
                     Shown&& shown, Take&& take) {
  picks.clear();
  std::size_t order = 0;
  for (const auto& [id, r] : map) {
    nearPick k;
    k.order = order++;
    if (shown(r, k)) picks.push_back(k);
  }
  keepNearest(picks, most, budget);
  std::size_t next = 0;
  order = 0;
  for (const auto& [id, r] : map) {
    if (next == picks.size()) break;
    if (order++ != picks[next].order) continue;
    take(r);
    ++next;
  }
}

}  // namespace

void copySpellFX(const WorldView& w, const CameraView& cam, double canvasW, double canvasH,
                 TimePoint now, SpellFXFrame& out) {
  const double z = camScale(cam);
  const double area = kSpellFXAreaCanvases * canvasW * canvasH;

  out.orbiters.clear();
  forNearestShown(
      w.orbiters, kMaxDrawnOrbiters, area, out.picks,
      [&](const viewOrbiter& o, nearPick& k) {
        const auto it = w.players.find(o.snap.Owner);
        const bool known = it != w.players.end();
        const bounds box = orbiterBox(cam, o.x, o.y, known, known ? it->second.y : 0,
                                      lastOf<kOrbiterTrail>(o.trail));
        if (box.off(canvasW, canvasH, orbiterReach(z))) return false;
        k.key = fromCentre(canvasW, canvasH, worldToScreen(cam, o.x, o.y));
        return true;
      },
      [&](const viewOrbiter& o) {
        spellOrbiter& d = out.orbiters.emplace_back();
        d.x = o.x;
        d.y = o.y;
        d.color = primaryOf(o.snap.Elements);
        d.seed = codePointSum(o.snap.ID);
        if (auto it = w.players.find(o.snap.Owner); it != w.players.end()) {
          d.ownerKnown = true;
          d.ownerY = it->second.y;
        }
        d.trailLen = copyTrail(o.trail, d.trail);
      });

  out.enemyProjectiles.clear();
  forNearestShown(
      w.enemyProjectiles, kMaxDrawnEnemyProjectiles, area, out.picks,
      [&](const viewEnemyProjectile& e, nearPick& k) {
        const ScreenPt p = lifted(cam, e.x, e.y);
        if (offAround(canvasW, canvasH, p.x, p.y, enemyProjectileReach(e.snap.Radius, z))) {
          return false;
        }
        k.key = fromCentre(canvasW, canvasH, p);
        k.cost = enemyProjectileArea(e.snap.Radius, z, canvasW, canvasH);
        return true;
      },
      [&](const viewEnemyProjectile& e) {
        out.enemyProjectiles.push_back({e.x, e.y, e.snap.Radius});
      });

  out.projectiles.clear();
  forNearestShown(
      w.projectiles, kMaxDrawnProjectiles, area, out.picks,
      [&](const viewProjectile& p, nearPick& k) {
        const auto trail = lastOf<kProjectileTrail>(p.trail);
        if (projectileBox(cam, p.x, p.y, trail).off(canvasW, canvasH,
                                                    projectileReach(p.snap.Radius, z))) {
          return false;
        }
        k.key = fromCentre(canvasW, canvasH, lifted(cam, p.x, p.y));
        k.cost = projectileArea(p.snap.Radius, z, trail.size(), canvasW, canvasH);
        return true;
      },
      [&](const viewProjectile& p) {
        spellProjectile& d = out.projectiles.emplace_back();
        d.x = p.x;
        d.y = p.y;
        d.vx = p.snap.VX;
        d.vy = p.snap.VY;
        d.radius = p.snap.Radius;
        d.shape = p.snap.Shape;
        d.color = primaryOf(p.snap.Elements);
        d.trailLen = copyTrail(p.trail, d.trail);
      });

  out.novas.clear();
  forNearestShown(
      w.novas, kMaxDrawnNovas, area, out.picks,
      [&](const viewNova& n, nearPick& k) {
        if (!novaShown(cam, canvasW, canvasH, n.snap.X, n.snap.Y, n.snap.CurRadius)) return false;
        k.key = fromCentre(canvasW, canvasH, worldToScreen(cam, n.snap.X, n.snap.Y));
        k.cost = novaArea(cam, canvasW, canvasH, n.snap.CurRadius);
        return true;
      },
      [&](const viewNova& n) {
        out.novas.push_back({n.snap.X, n.snap.Y, n.snap.CurRadius, n.snap.MaxRadius,
                             primaryOf(n.snap.Elements)});
      });

  out.beams.clear();
  forNewestWithin(
      w.beamFX, kMaxDrawnBeams, area,
      [&](const viewBeamFX& b) { return beamShown(cam, canvasW, canvasH, b, now); },
      [&](const viewBeamFX& b) { return beamArea(cam, canvasW, canvasH, b); },
      [&](const viewBeamFX& b) {
        out.beams.push_back(
            {b.x, b.y, b.faceX, b.faceY, b.length, b.width, primaryOf(b.elements), b.born});
      });

  out.casts.clear();
  forNewestWithin(
      w.castFX, kMaxDrawnCasts, area,
      [&](const viewCastFX& c) {
        return castShown(cam, canvasW, canvasH, c, c.form == kFailedCastForm, now);
      },
      [&](const viewCastFX& c) {
        return castArea(cam, canvasW, canvasH, c, c.form == kFailedCastForm);
      },
      [&](const viewCastFX& c) {
        out.casts.push_back(
            {c.x, c.y, c.radius, c.form == kFailedCastForm, primaryOf(c.elements), c.born});
      });

  out.bursts.clear();
  forNewestShown(
      w.bursts, kMaxDrawnBursts,
      [&](const viewBurst& b) { return burstShown(cam, canvasW, canvasH, b, now); },
      [&](const viewBurst& b) { out.bursts.push_back(b); });
}

void pruneBursts(std::vector<viewBurst>& bursts, TimePoint now) {
  std::erase_if(bursts,
                [now](const viewBurst& b) { return secondsSince(b.born, now) > kBurstLife; });
}

void drawSpellFX(engine::Image& dst, const CameraView& cam, LightTex& tex, const SpellFXFrame& fx,
                 TimePoint now, const std::function<double()>& random,
                 const FailureTextFn& failureText) {
  drawOrbiters(dst, cam, fx.orbiters, now);
  drawEnemyProjectiles(dst, cam, fx.enemyProjectiles);
  drawProjectiles(dst, cam, tex, fx.projectiles, now);
  drawNovas(dst, cam, fx.novas);
  drawBeams(dst, cam, fx.beams, now);
  drawCastFX(dst, cam, fx.casts, fx.bursts, now, random, failureText);
}

}  // namespace vantrel::client
