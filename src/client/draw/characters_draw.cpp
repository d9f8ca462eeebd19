// A whole player or enemy: sprite, bars, labels and what hangs off them.
#include "client/draw/characters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "client/draw/assets.h"
#include "client/shell/game.h"
#include "client/draw/primitives.h"
#include "client/draw/shadows.h"
#include "engine/raster.h"
#include "engine/text.h"
#include "game/dodge.h"
#include "client/draw/characters_paint.h"

namespace vantrel::client {

using namespace charpaint;

void Game::drawPlayer(engine::Image& dst, const CameraView& cv, const viewPlayer& vp, bool isLocal) {
  const proto::PlayerSnap& p = vp.snap;
  const double zoom = camScale(cv);
  const double t = clock.Seconds();

  if (!p.Dead) drawCharShadow(dst, cv, vp.x, vp.y, 14, 2.3);
  const ScreenPt sp = worldToScreen(cv, vp.x, vp.y);
  const double sx = sp.x, sy = sp.y;

  drawPlayerBuffAuras(dst, p, sx, sy, zoom, t);

  if (p.Meditating) {
    const game::RGBA c = game::ElementRGBA(p.MeditateElem);
    const bool timed = isLocal && play.meditationVisualStart != TimePoint{} &&
                       play.meditationVisualElem == p.MeditateElem;
    double f;
    if (timed) {
      const TimePoint now = clock.now();
      const double elapsed = std::chrono::duration<double>(now - play.meditationVisualStart).count();
      const std::size_t e = play.meditationVisualElem;
      f = meditationProgress(elapsed, e < vp.elemLevel.size() ? vp.elemLevel[e] : 0);
      if (f >= 1 && !play.meditationPopped) {
        // One burst per hold; the snapshot task appends to the same list.
        MutexLock lock(mu);
        view.bursts.push_back(viewBurst{vp.x, vp.y, c.r, c.g, c.b, now});
        play.meditationPopped = true;
      }
    } else {
      f = 0.5 + 0.5 * std::sin(t / 0.28);
    }
    drawMeditation(dst, c, f, timed, sx, sy, zoom);
  }

  const AnimSheet* sheet = assets ? &rivevavSheet(*assets, p) : nullptr;
  const int face = facing4(p.FaceX, p.FaceY);
  const int frameH = sheet && sheet->FrameH > 0 ? sheet->FrameH : kCharFrame;

  game::ElementList elems;
  if (isLocal) {
    MutexLock lock(mu);
    elems = cast.elementQueue;
  } else {
    elems = queuedElems(p.Queue);
  }
  drawElementAtom(dst, elems, false, sx, sy, zoom, t);

  if (sheet) {
    const engine::Image img = sheet->Frame(rivevavRow(face), animFrame(vp.animTime, sheet->Cols));
    if (!img.Empty()) {
      engine::DrawImageOptions op;
      op.geom.Translate(-0.5 * sheet->FrameW, -kPlayerFeet * sheet->FrameH);
      if (face == faceLeft) op.geom.Scale(-1, 1);
      op.geom.Scale(kPlayerScale * zoom, kPlayerScale * zoom);
      op.geom.Translate(sx, sy);
      op.colorScale = playerTint(p);
      engine::DrawImage(dst, img, op);
    }
  }

  drawElementAtom(dst, elems, true, sx, sy, zoom, t);

  const double s = kPlayerScale * zoom;
  const double headTop = sy - 0.77 * frameH * s;
  const double barTop = headTop - 6 * zoom;
  const double hp = static_cast<double>(p.HP) / static_cast<double>(p.MaxHP);
  drawBarStyled(dst, kBarBack, hpColor(hp), false, sx, barTop, 52 * zoom, hp);

  if (isLocal) drawDodgePips(dst, p.DodgeCharges, p.DodgeMax, sx, sy, zoom);

  if (font) {
    const Color nameC = isLocal ? Color{108, 231, 255, 255} : Color{255, 255, 255, 255};
    font->Draw(dst, fmt::format("{}  L{}", engine::ShownText(p.Name), p.Level), 18 * zoom, sx, barTop - 18 * zoom - 2,
               engine::Align::Center, nameC);
  }

  if (p.Dead && font) {
    font->Draw(dst, fmt::format("respawn {:.1f}s", p.RespawnIn), 14 * zoom, sx, sy + 10 * zoom,
               engine::Align::Center, {255, 136, 136, 255});
  }
  if (p.Downed) {
    const double pulse = 0.5 + 0.5 * std::sin(5 * menu.menuT);
    const double cy = headTop - 14 * zoom;
    drawCircleOutline(dst, sx, cy, (6 + 4 * pulse) * zoom, static_cast<float>(2 * zoom),
                      rgbA(255, 106, 106, 120 + 120 * pulse));
    fillCircle(dst, sx, cy, 2.4 * zoom, {255, 154, 154, 255});
    if (font) {
      font->Draw(dst, "DOWNED", 13 * zoom, sx, sy + 10 * zoom, engine::Align::Center,
                 {255, 122, 122, 255});
    }
    if (p.ReviveFrac > 0) {
      drawBarStyled(dst, {34, 24, 16, 255}, {108, 255, 176, 255}, false, sx, sy + 28 * zoom,
                    52 * zoom, p.ReviveFrac);
    }
  }
}

void Game::drawEnemy(engine::Image& dst, const CameraView& cv, const viewEnemy& ve) const {
  const proto::EnemySnap& e = ve.snap;
  const bool boss = e.Kind == kBossKind;
  const double zoom = camScale(cv);

  drawCharShadow(dst, cv, ve.x, ve.y, 15, boss ? 1.512 : 0.72);
  const ScreenPt sp = worldToScreen(cv, ve.x, ve.y);
  const double sx = sp.x, sy = sp.y;

  const double s = kEnemyScale * zoom * (boss ? kBossScale : 1);
  const DemonSheet* sheet = assets ? &assets->Demon : nullptr;
  const int fw = sheet && sheet->FrameW > 0 ? sheet->FrameW : kDemonFrame;
  const int fh = sheet && sheet->FrameH > 0 ? sheet->FrameH : kDemonFrame;
  if (sheet) {
    const demonAnim an = demonAnimRow(e.Anim);
    const engine::Image img = sheet->frame(an.row, an.frames, animFrame(ve.animTime, an.frames));
    if (!img.Empty()) {
      engine::DrawImageOptions op;
      op.geom.Translate(-0.5 * fw, -kEnemyFeet * fh);
      op.geom.Scale(s, s);
      op.geom.Translate(sx, sy);
      op.colorScale = enemyTint(e, ve.animTime);
      engine::DrawImage(dst, img, op);
    }
  }
  drawEnemyStatusFX(dst, e, ve.animTime, sx, sy);

  const double top = sy - kEnemyFeet * fh * s;
  if (e.Frozen > 0) {
    const double w = fw * s * 0.62, h = 0.78 * fh * s;
    const double left = sx - w / 2;
    engine::FillRect(dst, static_cast<float>(left), static_cast<float>(top), static_cast<float>(w),
                     static_cast<float>(h), {191, 232, 255, 90}, true);
    engine::StrokeRect(dst, static_cast<float>(left), static_cast<float>(top), static_cast<float>(w),
                       static_cast<float>(h), static_cast<float>(1.5 * zoom), {230, 248, 255, 210}, true);
    strokeLine(dst, left + 0.3 * w, top, left + 0.5 * w, top + h, zoom, {255, 255, 255, 120});
    strokeLine(dst, left + 0.7 * w, top, left + 0.55 * w, top + h, zoom, {255, 255, 255, 110});
  }

  if (boss && font) {
    constexpr std::string_view label = "FLOOR OVERSEER";
    const double size = 13 * zoom;
    const double w = font->Measure(label, size);
    engine::FillRect(dst, static_cast<float>(sx - w / 2 - 6 * zoom), static_cast<float>(top - 25 * zoom),
                     static_cast<float>(w + 12 * zoom), static_cast<float>(17 * zoom), {16, 6, 6, 200}, false);
    font->Draw(dst, label, size, sx, top - 23 * zoom, engine::Align::Center, {255, 138, 106, 255});
  }

  const double hp = static_cast<double>(e.HP) / static_cast<double>(e.MaxHP);
  if (boss) {
    drawBarStyled(dst, kBarBack, {255, 58, 58, 255}, true, sx, top - 6 * zoom, 110 * zoom, hp);
  } else {
    drawBarStyled(dst, kBarBack, {255, 96, 96, 255}, false, sx, top - 6 * zoom, 44 * zoom, hp);
  }
}

}  // namespace vantrel::client
