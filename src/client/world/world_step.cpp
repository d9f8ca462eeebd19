// The per-update ageing and movement of the world view, run by the game loop under the lock.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/world/predict.h"
#include "client/world/world_view.h"

namespace vantrel::client {

namespace {

// Advances the world view between snapshots, in two passes: ageEffects fades shake, flashes,
// sparks and numbers, and moveWorld shifts what is drawn towards the positions the merge stored.
// Some rates scale with dt, while the smoothing fractions and some fades are fixed amounts per
// call, so how often the loop runs affects them. Expiry compares a record's birth time with the
// current time rather than counting steps.
double ageSeconds(TimePoint now, TimePoint born) {
  return std::chrono::duration<double>(now - born).count();
}


}  // namespace

void appendTrail(std::vector<TrailPoint>& trail, TrailPoint p, std::size_t keep) {
  // Makes room before appending, so a full trail never grows: 12 points with keep 12 lose one and
  // get one back. keep has to be at least 1.
  if (trail.size() >= keep) trail.erase(trail.begin(), trail.begin() + (trail.size() - keep + 1));
  trail.push_back(p);
}

void updateHitParticles(WorldView& w, TimePoint now, double dt) {
  std::erase_if(w.hitParticles,
                [now](const hitParticle& p) { return ageSeconds(now, p.born) >= p.life; });
  // Velocity falls to 2 % after one second however the second is divided, since the powers
  // multiply up. At dt = 1/60 the factor is about 0.937.
  const double damp = std::pow(0.02, dt);
  for (auto& p : w.hitParticles) {
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vx *= damp;
    p.vy *= damp;
  }
}

void updateFloatNums(WorldView& w, TimePoint now, double dt) {
  std::erase_if(w.floatNums,
                [now](const floatNum& n) { return ageSeconds(now, n.born) >= n.life; });
  const double dampY = std::pow(0.15, dt);
  const double dampX = std::pow(0.08, dt);
  for (auto& n : w.floatNums) {
    n.x += n.vx * dt * 0.02;
    n.vy *= dampY;
    n.vx *= dampX;
  }
}

void ageEffects(WorldView& w, const Clock& clock, double dt) {
  if (w.shakeTime > 0) {
    // A shake of 0.12 runs through 0.083, 0.047 and 0.01, then the fourth call clears it.
    w.shakeTime -= 0.03666666666666667;  // the shake fades 2.2 times faster than real time
    if (w.shakeTime < 0) {
      w.shakeTime = w.shakeIntensity = w.shakeOffX = w.shakeOffY = 0;
    } else {
      const double r1 = clock.random();
      const double r2 = clock.random();
      // The offset shrinks with the time left: intensity 26 with 0.5 remaining reaches up to 13
      // pixels either way for draws between 0 and 1.
      w.shakeOffX = (r1 - 0.5) * 2 * (w.shakeIntensity * w.shakeTime);
      w.shakeOffY = (r2 - 0.5) * 2 * (w.shakeIntensity * w.shakeTime);
    }
  } else {
    w.shakeOffX = w.shakeOffY = 0;
  }
  // A flash of 0.48 lasts about 16 calls; the fanfare below counts real seconds through dt.
  if (w.failureFlashTime > 0) w.failureFlashTime = std::max(w.failureFlashTime - 0.03, 0.0);
  if (w.bossFanfareTime > 0) w.bossFanfareTime = std::max(w.bossFanfareTime - dt, 0.0);

  const TimePoint now = clock.now();
  updateHitParticles(w, now, dt);
  updateFloatNums(w, now, dt);
}

void moveWorld(WorldView& w, std::string_view myID, const WalkGrid& grid, double locVX,
               double locVY, double& camX, double& camY, TimePoint now, double dt) {
  const viewPlayer* mine = nullptr;
  for (auto& [id, v] : w.players) {
    v.animTime += dt;
    if (id == myID) {
      predictLocal(v, locVX, locVY, grid, dt);
      mine = &v;
    } else {
      // Remote players close a quarter of the gap per call, leaving about 6 % after ten calls.
      v.x += (v.tx - v.x) * 0.25;
      v.y += (v.ty - v.y) * 0.25;
    }
  }

  if (mine != nullptr) {
    // (0, 0) stands for a camera not yet placed. Without the jump it would slide in from the
    // world's origin.
    if (camX == 0 && camY == 0) {  // first sight of the local player: jump there
      camX = mine->x;
      camY = mine->y;
    }
    // Runs after the player loop, so the camera follows the position just predicted. If the local
    // player is not listed, the camera stays where it is.
    camX += (mine->x - camX) * 0.22;
    camY += (mine->y - camY) * 0.22;
  }

  for (auto& [id, v] : w.enemies) {
    v.animTime += dt;
    v.x += (v.tx - v.x) * 0.25;
    v.y += (v.ty - v.y) * 0.25;
  }

  for (auto& [id, v] : w.projectiles) {
    const double stepX = v.snap.VX * dt, stepY = v.snap.VY * dt;
    v.x += stepX;
    v.y += stepY;
    // The target is shifted by the same step, so the pull corrects only the error and does not
    // brake the flight. Drawn at 100 with target 110 and step 5, the projectile goes to 105, then
    // 18 % of the way to 115, which is 106.8.
    v.x += (v.tx + stepX - v.x) * 0.18;
    v.y += (v.ty + stepY - v.y) * 0.18;
    appendTrail(v.trail, TrailPoint{v.x, v.y}, 12);
  }

  using std::chrono::milliseconds;
  std::erase_if(w.fx, [now](const viewFX& f) { return now - f.born >= milliseconds(250); });
  std::erase_if(w.castFX, [now](const viewCastFX& c) { return now - c.born >= milliseconds(600); });
  std::erase_if(w.beamFX, [now](const viewBeamFX& b) { return now - b.born >= milliseconds(350); });
}

}  // namespace vantrel::client
