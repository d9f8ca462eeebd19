// The player figure in five body colours and the enemy brute.
#include <cmath>
#include <numbers>

#include "sheets.h"

namespace vantrel::assetgen {

namespace {

constexpr RGB kInk{28, 22, 34};

// Lightens pixels whose left neighbour is empty and darkens those whose right neighbour is
// empty: a cheap rim light from the upper left that rounds the shapes.
void rimLight(Canvas& c, float light, float dark) {
  Canvas src = c;
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      const RGB p = src.get(x, y);
      if (p.a == 0) continue;
      if (src.get(x + 1, y).a == 0) {
        c.set(x, y, shade(p, dark));
      } else if (src.get(x - 1, y).a == 0 || src.get(x, y - 1).a == 0) {
        c.set(x, y, shade(p, light));
      }
    }
  }
}

struct playerPose {
  int facing = 0;     // 0 down (front), 1 right (side), 2 up (back)
  int bob = 0;        // upper body lowered by this many pixels
  int liftL = 0, liftR = 0;  // feet raised (front and back views)
  int stride = 0;     // side view: front foot forward by this many pixels, back foot behind
  int swingL = 0, swingR = 0;  // hands lowered (+) or raised (-)
  bool blink = false;
  bool hurt = false;
  int shiftX = 0;     // whole figure moved sideways (recoil)
};

struct playerPalette {
  RGB body, bodyLight, bodyDark;
  RGB skin{240, 196, 160}, skinDark{204, 150, 124};
  RGB hair{96, 60, 42}, hairLight{134, 88, 60};
  RGB belt{70, 48, 34}, buckle{232, 200, 92};
  RGB legs{60, 58, 76}, boots{66, 44, 32};
  RGB eye{30, 26, 40}, blush{236, 150, 140};
};

void drawPlayerFrame(Canvas& f, const playerPose& p, const playerPalette& c) {
  const int b = p.bob, sx = p.shiftX;
  if (p.facing == 1) {
    // Side view, facing right. Legs: the far one first.
    const int backX = 15 - p.stride + sx, frontX = 16 + p.stride + sx;
    f.rect(backX, 22, 2, 3, shade(c.legs, 0.8f));
    f.rect(backX - 1, 25, 3, 2, shade(c.boots, 0.8f));
    f.rect(frontX, 22, 2, 3, c.legs);
    f.rect(frontX, 25, 3, 2, c.boots);
    // Torso.
    f.rect(12 + sx, 15 + b, 8, 5, c.body);
    f.rect(12 + sx, 15 + b, 2, 5, c.bodyDark);  // the back, away from the light
    f.rect(12 + sx, 20 + b, 8, 1, c.belt);
    f.rect(12 + sx, 21 + b, 8, 22 - (21 + b) + 1, c.bodyDark);
    f.rect(17 + sx, 20 + b, 2, 1, c.buckle);
    // Head: face to the right, hair at the back.
    f.ellipse(16.5f + sx, 10.0f + b, 5.2f, 4.9f, c.skin);
    f.ellipse(15.0f + sx, 8.5f + b, 5.0f, 4.2f, c.hair);
    f.rect(11 + sx, 9 + b, 3, 4, c.hair);
    f.rect(15 + sx, 5 + b, 5, 2, c.hairLight);
    f.set(19 + sx, 10 + b, c.eye);
    if (!p.blink && !p.hurt) f.set(19 + sx, 11 + b, c.eye);
    if (p.hurt) f.set(20 + sx, 12 + b, c.eye);
    f.set(21 + sx, 11 + b, c.skinDark);
    f.set(18 + sx, 12 + b, c.blush);
    // Near arm, swinging.
    const int ax = 15 + sx + (p.swingR > 0 ? 1 : (p.swingR < 0 ? -1 : 0));
    f.rect(ax, 16 + b, 2, 4, c.bodyLight);
    f.rect(ax, 20 + b + (p.hurt ? -3 : 0), 2, 1, c.skin);
    return;
  }

  const bool back = p.facing == 2;
  // Legs and boots.
  f.rect(13 + sx, 22, 2, 3 - p.liftL, c.legs);
  f.rect(12 + sx, 25 - p.liftL, 3, 2, c.boots);
  f.rect(17 + sx, 22, 2, 3 - p.liftR, c.legs);
  f.rect(17 + sx, 25 - p.liftR, 3, 2, c.boots);
  // Torso with its belt and skirt.
  f.rect(12 + sx, 15 + b, 8, 1, c.body);
  f.rect(11 + sx, 16 + b, 10, 4, c.body);
  f.rect(11 + sx, 16 + b, 2, 4, c.bodyLight);
  f.rect(19 + sx, 16 + b, 2, 4, c.bodyDark);
  f.rect(11 + sx, 20 + b, 10, 1, c.belt);
  if (!back) f.rect(15 + sx, 20 + b, 2, 1, c.buckle);
  f.rect(11 + sx, 21 + b, 10, 22 - (21 + b) + 1, c.bodyDark);
  if (back) f.rect(13 + sx, 15 + b, 6, 1, c.bodyDark);  // the collar seen from behind
  // Arms, with the hands at their ends.
  const int raise = p.hurt ? -3 : 0;
  f.rect(9 + sx, 16 + b, 2, 4 + p.swingL + raise, c.bodyLight);
  f.rect(9 + sx, 20 + b + p.swingL + raise, 2, 1, c.skin);
  f.rect(21 + sx, 16 + b, 2, 4 + p.swingR + raise, c.bodyDark);
  f.rect(21 + sx, 20 + b + p.swingR + raise, 2, 1, c.skinDark);
  // Head.
  f.ellipse(16.0f + sx, 10.0f + b, 5.4f, 5.0f, c.skin);
  if (back) {
    f.ellipse(16.0f + sx, 9.6f + b, 5.6f, 5.2f, c.hair);
    f.rect(13 + sx, 5 + b, 5, 2, c.hairLight);
    return;
  }
  f.ellipse(16.0f + sx, 6.9f + b, 5.6f, 3.0f, c.hair);
  f.rect(11 + sx, 8 + b, 1, 4, c.hair);
  f.rect(20 + sx, 8 + b, 1, 4, c.hair);
  f.rect(13 + sx, 5 + b, 4, 1, c.hairLight);
  if (p.hurt) {
    // Squeezed-shut eyes and an open mouth.
    f.rect(13 + sx, 11 + b, 2, 1, c.eye);
    f.rect(17 + sx, 11 + b, 2, 1, c.eye);
    f.rect(15 + sx, 13 + b, 2, 1, c.eye);
  } else {
    f.set(13 + sx, 11 + b, c.eye);
    f.set(18 + sx, 11 + b, c.eye);
    if (!p.blink) {
      f.set(13 + sx, 10 + b, c.eye);
      f.set(18 + sx, 10 + b, c.eye);
    }
  }
  f.set(12 + sx, 12 + b, c.blush);
  f.set(19 + sx, 12 + b, c.blush);
}

playerPalette paletteFor(RGB body) {
  playerPalette c;
  c.body = body;
  c.bodyLight = shade(body, 1.22f);
  c.bodyDark = shade(body, 0.7f);
  return c;
}

playerPose poseFor(playerKind kind, int facing, int i) {
  playerPose p;
  p.facing = facing;
  const double phase = 2 * std::numbers::pi * i / 8.0;
  switch (kind) {
    case playerKind::idle:
      p.bob = i >= 4 ? 1 : 0;  // slow breathing, one cycle a second
      p.blink = i == 6;
      break;
    case playerKind::walk: {
      const double s = std::sin(phase);
      p.liftL = s > 0.5 ? 1 : 0;
      p.liftR = s < -0.5 ? 1 : 0;
      p.stride = static_cast<int>(std::lround(2 * s));
      p.swingL = static_cast<int>(std::lround(-s));
      p.swingR = static_cast<int>(std::lround(s));
      p.bob = (i % 4 == 0) ? 1 : 0;  // lowest when both feet are down
      break;
    }
    case playerKind::hurt: {
      static constexpr int kRecoil[4] = {-1, 1, -1, 0};
      p.hurt = true;
      p.bob = 1;
      p.shiftX = kRecoil[i % 4];
      break;
    }
  }
  return p;
}

}  // namespace

int playerColumns(playerKind kind) { return kind == playerKind::hurt ? 4 : 8; }

Canvas playerSheet(RGB body, playerKind kind) {
  const int cols = playerColumns(kind);
  Canvas sheet(cols * 32, 3 * 32);
  const playerPalette pal = paletteFor(body);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < cols; ++col) {
      Canvas f(32, 32);
      drawPlayerFrame(f, poseFor(kind, row, col), pal);
      f.outline(kInk);
      f.drawOnto(sheet, col * 32, row * 32);
    }
  }
  return sheet;
}

namespace {

struct demonPose {
  float bob = 0;          // body lowered
  float footL = 0, footR = 0;  // feet raised
  float handLX = 19, handLY = 36, handRX = 45, handRY = 36;
  float tail = 0;         // tail sway
  float lean = 0;         // upper body moved sideways
  int slash = -1;         // attack arc stage, -1 for none
};

struct demonPalette {
  RGB skin{212, 202, 196}, skinDark{150, 138, 140}, belly{236, 220, 198};
  RGB horn{244, 236, 214}, hornDark{176, 164, 146};
  RGB eye{255, 252, 214}, brow{60, 40, 50}, mouth{64, 22, 32}, tooth{250, 246, 236};
  RGB claw{72, 60, 72}, slash{255, 250, 230, 220};
};

// A thick limb from (x0, y0) to (x1, y1) as a row of discs.
void limb(Canvas& c, float x0, float y0, float x1, float y1, float r0, float r1, RGB col) {
  const int steps = 12;
  for (int k = 0; k <= steps; ++k) {
    const float t = static_cast<float>(k) / steps;
    c.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r0 + (r1 - r0) * t, col);
  }
}

void drawDemonFrame(Canvas& f, const demonPose& p, const demonPalette& c) {
  const float b = p.bob, lx = p.lean;
  // Tail behind the body.
  limb(f, 38, 36, 50 + p.tail, 30, 1.8f, 1.0f, c.skinDark);
  f.disc(51 + p.tail, 28.5f, 1.8f, c.claw);
  // Legs and feet.
  limb(f, 27, 33 + b, 26, 41 - p.footL, 3.6f, 3.0f, c.skinDark);
  limb(f, 37, 33 + b, 38, 41 - p.footR, 3.6f, 3.0f, c.skinDark);
  f.rect(22, 41 - static_cast<int>(p.footL), 7, 3, c.claw);
  f.rect(35, 41 - static_cast<int>(p.footR), 7, 3, c.claw);
  // Torso and belly.
  f.ellipse(32 + lx, 29 + b, 11.5f, 9.5f, c.skin);
  f.ellipse(32 + lx, 32 + b, 6.5f, 5.5f, c.belly);
  // Arms from the shoulders to the hands, claws at the ends.
  const RGB arm = mix(c.skin, c.skinDark, 0.45f);
  limb(f, 22 + lx, 25 + b, p.handLX, p.handLY, 3.2f, 2.6f, arm);
  limb(f, 42 + lx, 25 + b, p.handRX, p.handRY, 3.2f, 2.6f, arm);
  for (int k = -1; k <= 1; ++k) {
    f.set(static_cast<int>(p.handLX) + k * 2, static_cast<int>(p.handLY) + 3, c.claw);
    f.set(static_cast<int>(p.handRX) + k * 2, static_cast<int>(p.handRY) + 3, c.claw);
  }
  // Head with horns, brow, eyes and a toothed mouth.
  const float hx = 32 + lx * 1.3f, hy = 16 + b;
  limb(f, hx - 5, hy - 4, hx - 10, hy - 12, 2.2f, 0.8f, c.horn);
  limb(f, hx + 5, hy - 4, hx + 10, hy - 12, 2.2f, 0.8f, c.horn);
  f.disc(hx - 5.5f, hy - 4.5f, 2.0f, c.hornDark);
  f.disc(hx + 5.5f, hy - 4.5f, 2.0f, c.hornDark);
  f.ellipse(hx, hy, 8, 7, c.skin);
  const int ix = static_cast<int>(hx), iy = static_cast<int>(hy);
  f.rect(ix - 6, iy - 2, 5, 1, c.brow);
  f.rect(ix + 2, iy - 2, 5, 1, c.brow);
  f.rect(ix - 5, iy - 1, 2, 2, c.eye);
  f.rect(ix + 4, iy - 1, 2, 2, c.eye);
  f.rect(ix - 4, iy + 3, 9, 2, c.mouth);
  for (int k = -3; k <= 3; k += 2) f.set(ix + k, iy + 3, c.tooth);
  rimLight(f, 1.15f, 0.72f);
  // The claw arc of a strike, over everything: a crescent sweeping down the right side.
  if (p.slash >= 0) {
    const float a0 = -1.1f + 0.6f * p.slash, span = 1.4f, cx = 32, cy = 30;
    for (int y = 0; y < f.height(); ++y) {
      for (int x = 0; x < f.width(); ++x) {
        const float r = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        const float t = (std::atan2(y + 0.5f - cy, x + 0.5f - cx) - a0) / span;
        if (t < 0 || t > 1) continue;
        const float thick = 3.5f * std::sin(t * 3.14159265f);  // thickest in the middle
        if (r < 19 || r > 19 + thick) continue;
        f.blend(x, y, withAlpha(c.slash, static_cast<uint8_t>(90 + 150 * t)));
      }
    }
  }
}

demonPose demonPoseFor(int row, int i) {
  demonPose p;
  if (row == 0) {  // idle: breathing, arms and tail swaying
    const float s = static_cast<float>(std::sin(2 * std::numbers::pi * i / 7));
    p.bob = std::round(s);
    p.handLY += std::round(s);
    p.handRY += std::round(s);
    p.tail = std::round(2 * s);
  } else if (row == 1) {  // walk: alternating steps
    const float s = static_cast<float>(std::sin(2 * std::numbers::pi * i / 8));
    p.footL = s > 0.3f ? std::round(3 * s) : 0;
    p.footR = s < -0.3f ? std::round(-3 * s) : 0;
    p.bob = (i % 4 == 1 || i % 4 == 3) ? 0 : 1;
    p.handLY += std::round(-3 * s);
    p.handRY += std::round(3 * s);
    p.tail = std::round(-2 * s);
  } else {  // attack: wind up, strike, recover
    // Right hand: rest (45, 36) → raised (50, 12) → down in front (36, 42) → rest.
    struct key {
      float x, y, lean;
    };
    static constexpr key kKeys[14] = {
        {45, 36, 0},  {47, 30, 1},  {49, 24, 1.5f}, {50, 18, 2},  {50, 13, 2.5f}, {50, 12, 2.5f},
        {44, 26, -1}, {38, 38, -2.5f}, {36, 42, -3},   {37, 41, -2.5f}, {39, 40, -2}, {41, 38, -1},
        {43, 37, -0.5f}, {45, 36, 0}};
    p.handRX = kKeys[i].x;
    p.handRY = kKeys[i].y;
    p.lean = kKeys[i].lean;
    p.handLY = 34;
    p.handLX = 20;
    p.bob = (i >= 6 && i <= 9) ? 1 : 0;
    if (i >= 6 && i <= 8) p.slash = i - 6;
  }
  return p;
}

}  // namespace

Canvas demonSheet() {
  static constexpr int kFrames[3] = {7, 8, 14};
  Canvas sheet(14 * 128, 3 * 128);
  const demonPalette pal;
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < kFrames[row]; ++i) {
      Canvas f(64, 64);
      drawDemonFrame(f, demonPoseFor(row, i), pal);
      f.outline(RGB{30, 20, 28});
      f.drawOnto(sheet, i * 128, row * 128, 2);
    }
  }
  return sheet;
}

}  // namespace vantrel::assetgen
