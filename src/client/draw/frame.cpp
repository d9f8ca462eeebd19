// One frame of the game screen, in drawing order.
#include <chrono>
#include <string>

#include "client/draw/camera.h"
#include "client/draw/characters.h"
#include "client/draw/decor.h"
#include "client/draw/feedback.h"
#include "client/draw/floor.h"
#include "client/draw/fx_layer.h"
#include "client/draw/props.h"
#include "client/draw/zones.h"
#include "client/hud/net_panel.h"
#include "client/hud/overlays.h"
#include "client/shell/game.h"

namespace vantrel::client {

void Game::drawGame(engine::Image& dst) {
  // 1–2. Clear colour, then the floor.
  dst.Fill({15, 12, 20, 255});
  drawTopFloor(dst);
  worldDrawCache& cache = drawCaches();
  CameraView cam;
  {
    MutexLock lock(mu);
    cam = gameCamera(*this);
  }
  // 3. The derelict decor: regenerated when the map changed, then its decals; the props that
  //    can show join the sort below.
  rebuildDerelictDecorIfNeeded();
  drawDerelictDecals(dst, cam);
  visibleDecorProps(cache.decor, cam, dst.Width(), dst.Height(), cache.decor.visibleProps);

  // 4. Everything the frame needs from the shared state, copied under the lock.
  std::string me;
  int64_t dungeon = 0, phase = 0;
  std::optional<StatusPlayer> meStatus;
  std::optional<LowHPInput> meHealth;
  double meX = 0, meY = 0;  // the local player's smoothed position; (0, 0) without one
  std::string toast;
  TimePoint toastAt;
  const TimePoint now = clock.now();
  PropFrame props;  // the props' and stations' inputs
  {
    MutexLock lock(mu);
    me = myID;
    const WalkGrid grid = walkGrid();
    SortSources src;
    src.view = &view;
    src.grid = &grid;
    src.stations = &world.stations;
    src.cam = &cam;
    src.decor = &cache.decor.visibleProps;
    gatherSortables(src, visibleCellBounds(cam, world.dgCols, world.dgRows, world.dgCell),
                    cache.sorted);
    // Only the newest effects on the canvas are drawn, as many as a frame can show.
    copyDrawnSwings(view.fx, cam, dst.Width(), dst.Height(), now, cache.swings);
    copyDrawnSparks(view.hitParticles, cam, dst.Width(), dst.Height(), now, cache.sparks);
    copyDrawnNumbers(view.floatNums, cam, dst.Width(), dst.Height(), now, cache.numbers);
    pruneBursts(view.bursts, now);
    copySpellFX(view, cam, dst.Width(), dst.Height(), now, cache.spellFX);
    collectZones(view, cam, dst.Width(), dst.Height(), cache.zones);
    collectStructures(view, cam, dst.Width(), dst.Height(), cache.structures);
    collectMinions(view, cam, dst.Width(), dst.Height(), cache.minions);
    cache.pickups = view.dodgePickups;
    cache.drops = view.itemDrops;
    // The status bar's and the toast's inputs.
    dungeon = view.dungeon;
    phase = view.phase;
    const viewPlayer* local = localPlayer();
    copyPropInputs(shop.vendors, local ? &local->snap : nullptr, world.stations, props);
    if (const viewPlayer* p = local) {
      meX = p->x;
      meY = p->y;
      meStatus = statusPlayerOf(p->snap);
      meHealth = LowHPInput{p->snap.HP, p->snap.MaxHP, p->snap.Dead, p->snap.Downed};
    }
    if (toastShown(view.toast, secondsSince(view.toastAt, now))) {
      toast = view.toast;
      toastAt = view.toastAt;
    }
  }

  // 5. Depth order; past the bounds on props and walls, the ones at the back are left out.
  sortByDepth(cache.sorted);
  budgetSortedStructures(cache.sorted.list, cam, dst.Width(), dst.Height());

  // 6. Cleared rooms, then the stations' floor glow.
  drawClearedRooms(dst);
  props.cam = cam;
  props.t = std::chrono::duration<double>(now.time_since_epoch()).count();
  props.font = font.get();
  props.assets = assets.get();
  drawStationGlow(dst, cam, props.t, props.stations);

  // 7. Effect layer under the characters: swings and sparks.
  {
    engine::Image& layer = beginFXLayer(dst);
    for (const viewFX& fx : cache.swings) drawAttackFX(layer, cam, fx, now);
    drawHitParticles(layer, cam, cache.sparks, now);
    compositeFXLayer(dst);
  }

  // 8. The upright objects, back to front.
  for (const sortable& s : cache.sorted.list) {
    switch (s.kind) {
      case kindPlayer: {
        const viewPlayer& p = cache.sorted.players[s.ref];
        drawPlayer(dst, cam, p, p.snap.ID == me);
        break;
      }
      case kindEnemy: drawEnemy(dst, cam, cache.sorted.enemies[s.ref]); break;
      case kindPermWall: drawIsoWallPiece(dst, cam, s.ax, s.ay, s.bx, s.by, 16); break;
      case kindWallCell: drawTopWall(dst, s.cx, s.cy); break;
      case kindSpellWall:
        drawDeployedWall(dst, cam, static_cast<game::Element>(s.rr), s.ax, s.ay, s.bx, s.by, meX, meY);
        break;
      case kindTopProp: drawTopProp(dst, props, s.prop, s.tag, s.ax, s.ay, s.rr); break;
      case kindStation:
        drawStationMachine(dst, cam, props.assets, static_cast<int>(s.rr), s.ax, s.ay);
        break;
      case kindDecorProp: drawDerelictProp(dst, cam, s.di); break;
      default: break;
    }
  }

  // 9. Effect layer over the characters: the zones.
  if (!cache.zones.empty()) {
    engine::Image& layer = beginFXLayer(dst);
    drawZones(layer, cam, cache.zones, now, kFXLayerReadRows);
    compositeFXLayer(dst);
  }
  // 10. Placed structures, dodge pickups, item drops and minions.
  const double t = clock.Seconds();
  drawStructures(dst, cam, cache.structures, now);
  drawDodgePickups(dst, *font, cam, cache.pickups, t);
  drawItemDrops(dst, *font, cam, cache.drops, t);
  drawMinions(dst, cam, cache.minions);
  // 11. Effect layer: orbiters, enemy projectiles, projectiles, novas, beams, release rings,
  //     failed casts and bursts.
  if (const SpellFXFrame& fx = cache.spellFX;
      !fx.orbiters.empty() || !fx.enemyProjectiles.empty() || !fx.projectiles.empty() ||
      !fx.novas.empty() || !fx.beams.empty() || !fx.casts.empty() || !fx.bursts.empty()) {
    engine::Image& layer = beginFXLayer(dst);
    drawSpellFX(layer, cam, cache.lightTex, fx, now, clock.random,
                [&](double sx, double sy, double d) {
                  drawFailureText(layer, *font, sx, sy, d, clock.random);
                });
    compositeFXLayer(dst);
  }
  // 12. Lighting, motes and vignette.
  applyLighting(dst, cam, props.t);
  drawMotes(dst, cam, props.t);
  drawVignette(dst);
  // 13. Floating numbers, and the low-health frame of the local player.
  drawFloatNums(dst, *font, cam, cache.numbers, now);
  drawLowHPOverlay(dst, meHealth, t);
  {
    // 14. The shop, gate and wardrobe prompts; the onboarding hint. From here on the shapes
    // are the HUD's, drawn at the same places every frame: their coverage is kept between
    // frames.
    engine::ShapeCacheScope hud(hudShapes);
    drawPrompts(dst);
    drawOnboardingHint(dst);
    // 15. Spell HUD, then the status bar.
    drawSpellHUD(dst);
    drawHUD(dst, dungeon, phase, meStatus);
    // 16. The minimap.
    drawMinimap(dst);
    // 17. The gold chip and the shop panel; the equipment panel over them.
    drawShopGold(dst);
    drawShopPanel(dst);
    drawInventory(dst);
    // 18. The toast, while it lasts.
    if (!toast.empty()) drawToastPanel(dst, *font, toast, secondsSince(toastAt, now));
    // 19. The overlays that take over the screen, then the narration; a lost session's notice
    //     on top of everything.
    drawDownedOverlay(dst);
    drawRunSummary(dst);
    drawNarration(*this, dst);
    drawLostSession(dst);
  }
  // 20. The network panel (F3), over everything, of a live session only. Its graphs change
  //     every frame: their shapes are not kept.
  if (settings.NetPanel && !replay) drawNetPanel(dst, *font, *netMeter, *netPanelCache);
}

}  // namespace vantrel::client
