#include "client/draw/props.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "client/draw/assets.h"
#include "client/draw/shadows.h"
#include "client/hud/spell_colors.h"
#include "client/shell/game.h"
#include "engine/raster.h"
#include "game/elements.h"

namespace vantrel::client {

namespace {

float f32(double v) { return static_cast<float>(v); }

// Rectangles and the discs marked so are drawn without anti-aliasing.
void rect(engine::Image& dst, double x, double y, double w, double h, Color c) {
  engine::FillRect(dst, f32(x), f32(y), f32(w), f32(h), c, false);
}

void disc(engine::Image& dst, double cx, double cy, double r, Color c, bool antialias) {
  engine::FillCircle(dst, f32(cx), f32(cy), f32(r), c, antialias);
}

Color withAlpha(Color c, double a) { return {c.r, c.g, c.b, hudAlpha(a)}; }

// Clamped before the cast, so -3 is looked up as 0 and 300 as 255. The looked-up alpha is replaced
// by full opacity.
Color elementColor(int e) {
  const game::RGBA c = game::ElementRGBA(static_cast<game::Element>(std::clamp(e, 0, 255)));
  return {c.r, c.g, c.b, 255};
}

// How far a drawing reaches from its ground point (sx, sy), in canvas pixels.
struct Reach {
  // side counts to the left and to the right alike.
  double side = 0, up = 0, down = 0;
};

// Whether a drawing of that reach misses the canvas. A position that is not finite draws
// nothing anyway.
bool offCanvas(const engine::Image& dst, double sx, double sy, Reach e) {
  // Tested first because comparisons with NaN are false and would report the drawing as visible.
  if (!std::isfinite(sx) || !std::isfinite(sy)) return true;
  // With a side reach of 50, a point at x = -40 is still drawn and one at x = -60 is not. A
  // drawing that just touches the edge counts as visible.
  return sx + e.side < 0 || sx - e.side > dst.Width() || sy + e.down < 0 ||
         sy - e.up > dst.Height();
}

// A prop's reach: the widest shape is the beacon's glow (2.4 R each way), the tallest its light
// (3.25 R up with the ring), the lowest the glow again (1.1 R down); a vendor's ring is 1.5 r
// unscaled pixels. Outlines, rings and shadows add a few zoomed pixels, a portal's number up to
// 60 pixels each side.
Reach propReach(double r, double z) {
  // For r = 20 at zoom 2, m is 40 and px is 24, giving 188 to each side, 196 up and 96 down. The
  // 0.0 and the abs keep the reach from turning negative. A prop shape that grows beyond these
  // factors needs them raised, or it vanishes while part of it is still on screen.
  const double m = std::max({r * z, 1.5 * r, 0.0}), px = 12 * std::abs(z);
  return {2.5 * m + px + 64, 3.5 * m + px + 32, 1.6 * m + px + 8};
}

// The part of the box [x0, x1] × [y0, y1] on a w × h canvas; negative when none of it is or
// the box is not finite.
double clippedArea(double x0, double y0, double x1, double y1, double w, double h) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return -1;
  const double cw = std::min(x1, w) - std::max(x0, 0.0), ch = std::min(y1, h) - std::max(y0, 0.0);
  if (cw < 0 || ch < 0) return -1;
  return cw * ch;
}

// How far a wall's drawing reaches from its straight line, world units: a deployed wall's
// pillars with their bow, jitter, height and shadow; a permanent wall's band and end caps.
constexpr double kSpellWallReach = 64;
constexpr double kPermWallReach = 32;

double wallCanvasArea(const CameraView& cam, const sortable& s, double reach, int w, int h) {
  const ScreenPt a = worldToScreen(cam, s.ax, s.ay), b = worldToScreen(cam, s.bx, s.by);
  const double e = reach * std::abs(cam.camZoom);
  return clippedArea(std::min(a.x, b.x) - e, std::min(a.y, b.y) - e, std::max(a.x, b.x) + e,
                     std::max(a.y, b.y) + e, w, h);
}

}  // namespace

double propCanvasArea(const CameraView& cam, double x, double y, double r, int w, int h) {
  const ScreenPt s = worldToScreen(cam, x, y);
  const Reach e = propReach(r, cam.camZoom);
  return clippedArea(s.x - e.side, s.y - e.up, s.x + e.side, s.y + e.down, w, h);
}

std::size_t budgetSortedStructures(std::vector<sortable>& list, const CameraView& cam, int w, int h) {
  std::size_t left = kMaxDrawnStructures, dropped = 0;
  double area = kStructureAreaCanvases * w * h;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    double a = 0;
    switch (it->kind) {
      case kindTopProp: a = propCanvasArea(cam, it->ax, it->ay, it->rr, w, h); break;
      case kindSpellWall: a = wallCanvasArea(cam, *it, kSpellWallReach, w, h); break;
      case kindPermWall: a = wallCanvasArea(cam, *it, kPermWallReach, w, h); break;
      default: continue;
    }
    if (a < 0) continue;
    if (left == 0 || a > area) {
      it->kind = kindSkipped;
      ++dropped;
      continue;
    }
    --left;
    area -= a;
  }
  return dropped;
}

int portalIndexFromID(std::string_view id) {
  constexpr std::string_view kPrefix = "portal_";
  if (id.size() <= kPrefix.size() || !id.starts_with(kPrefix)) return 0;
  // Only decimal digits, no sign; a number too large for an index reads as none.
  int n = 0;
  for (const char ch : id.substr(kPrefix.size())) {
    if (ch < '0' || ch > '9') return 0;
    const int digit = ch - '0';
    if (n > (std::numeric_limits<int>::max() - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

bool portalIndexDone(std::span<const int64_t> done, int index) {
  return std::find(done.begin(), done.end(), static_cast<int64_t>(index)) != done.end();
}

// Takes mu itself and reads the live player, with false when there is none. drawTopProp does not
// come through here; it tests the list copied into the PropFrame.
bool Game::portalDone(int index) {
  MutexLock lock(mu);
  const viewPlayer* me = localPlayer();
  return me != nullptr && portalIndexDone(me->snap.PortalsDone, index);
}

// Takes no lock itself. Tints are parsed here once per copy, so looking up a vendor while drawing
// only compares ids; a tint that does not parse becomes white.
void copyPropInputs(const std::vector<proto::VendorInfo>& vendors, const proto::PlayerSnap* me,
                    const std::vector<proto::StationInfo>& stations, PropFrame& out) {
  // Resizing and then assigning in place lets the strings of an earlier frame keep their storage.
  out.vendors.resize(vendors.size());
  for (std::size_t i = 0; i < vendors.size(); ++i) {
    out.vendors[i].id = vendors[i].ID;
    out.vendors[i].tint = parseHexColor(vendors[i].Tint);
  }
  if (me != nullptr) {
    out.portalsDone = me->PortalsDone;
  } else {
    // out may still hold an earlier frame's list; without the clear, portals would stay marked as
    // done with no player present.
    out.portalsDone.clear();
  }
  out.stations = stations;
}

// Names not listed, "column" among them, get the grey at the end.
Color propTint(std::string_view name) {
  if (name == "rack") return {106, 110, 122, 255};
  if (name == "sign") return {122, 106, 58, 255};
  if (name == "crate") return {138, 90, 43, 255};
  if (name == "pipes") return {90, 95, 106, 255};
  if (name == "barrel") return {107, 71, 40, 255};
  if (name == "rubble") return {85, 79, 68, 255};
  if (name == "terminal") return {58, 90, 106, 255};
  if (name == "column_broken") return {74, 79, 90, 255};
  return {89, 95, 110, 255};
}

// The text after "npc_" is matched against the vendor ids, and the first match wins. An unknown id
// still counts as a vendor, in white, so the figure appears even when the list lacks it.
VendorTint vendorTintForProp(std::string_view name, std::span<const PropVendor> vendors) {
  constexpr std::string_view kPrefix = "npc_";
  if (!name.starts_with(kPrefix)) return {};
  const std::string_view id = name.substr(kPrefix.size());
  for (const PropVendor& v : vendors) {
    if (v.id == id) return {v.tint, true};
  }
  return {{255, 255, 255, 255}, true};
}

// name chooses the shape; id matters only for portals, where it carries the index. r is the prop's
// radius in world units, from which the shapes take their proportions.
void drawTopProp(engine::Image& dst, const PropFrame& f, std::string_view name, std::string_view id,
                 double x, double y, double r) {
  const CameraView& cam = f.cam;
  const ScreenPt s = worldToScreen(cam, x, y);
  if (offCanvas(dst, s.x, s.y, propReach(r, cam.camZoom))) return;

  // The shapes up to the vendor figure return early because they draw their own contact shadow;
  // falling through would add a second one.
  if (name == "beacon") return drawBeacon(dst, cam, f.t, x, y, r);
  if (name == "portal") {
    const int i = portalIndexFromID(id);
    return drawPortal(dst, cam, f.font, f.t, i, portalIndexDone(f.portalsDone, i), x, y, r);
  }
  if (name == "wardrobe") return drawWardrobe(dst, cam, x, y, r);
  if (name == "gate") return drawExpeditionGate(dst, cam, f.t, x, y, r);
  if (const VendorTint v = vendorTintForProp(name, f.vendors); v.isVendor) {
    return drawNPCFigure(dst, cam, v.color, x, y, r);
  }

  // The minimum keeps a shadow visible under small props: r = 8 would give 9.2 and gets 12, while
  // r = 20 gets 23.
  drawContactShadow(dst, cam, x, y, std::max(1.15 * r, 12.0));
  const Color tint = propTint(name);
  if (name == "sign") {
    drawSignProp(dst, cam, tint, x, y, r);
  } else if (name == "pipes") {
    drawPipesProp(dst, cam, tint, x, y, r);
  } else if (name == "barrel") {
    drawShadedProp(dst, cam, tint, x, y, 1.55 * r, 2.3 * r);
    // The hoops must get the same width and height as the body above, since they work out its box
    // again from them.
    drawBarrelHoops(dst, cam, tint, x, y, 1.55 * r, 2.3 * r);
  } else if (name == "column") {
    drawColumnProp(dst, cam, tint, false, x, y, r);
  } else if (name == "rubble") {
    drawRubbleProp(dst, cam, tint, x, y, r);
  } else if (name == "column_broken") {
    drawColumnProp(dst, cam, tint, true, x, y, r);
  } else {
    // Racks, crates, terminals and names without a shape of their own end up as a plain box.
    drawShadedProp(dst, cam, tint, x, y, 1.9 * r, 2 * r);
  }
}

// (x, y) is the middle of the bottom edge; w and h are world units. A barrel with r = 10 at zoom 2
// is 15.5 by 23 units and so 31 by 46 pixels. The outline is a larger rectangle underneath,
// showing one world unit on each side.
void drawShadedProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                    double w, double h) {
  const double z = cam.camZoom;
  const ScreenPt s = worldToScreen(cam, x, y);
  const double W = w * z, H = h * z, left = s.x - W / 2, top = s.y - H;
  rect(dst, left - z, top - z, W + 2 * z, H + 2 * z, kPropOutline);
  rect(dst, left, top, W, H, tint);
  rect(dst, left + 0.6 * W, top, 0.4 * W, H, shade(tint, 0.72));  // the shaded right side
  // Painted after the shaded side so that the lit strip runs across the full width.
  rect(dst, left, top, W, 0.2 * H, shade(tint, 1.28));            // the lit top
}

void drawBarrelHoops(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                     double w, double h) {
  const double z = cam.camZoom;
  const ScreenPt s = worldToScreen(cam, x, y);
  const double W = w * z, H = h * z, left = s.x - W / 2, top = s.y - H;
  // Half the tint's brightness sets the hoops off from both the lit and the shaded part of the
  // barrel.
  const Color hoop = shade(tint, 0.5);
  rect(dst, left, top + 0.28 * H, W, 0.07 * H, hoop);
  rect(dst, left, top + 0.66 * H, W, 0.07 * H, hoop);
}

void drawColumnProp(engine::Image& dst, const CameraView& cam, Color tint, bool broken, double x,
                    double y, double r) {
  const double w = 1.4 * r, h = broken ? 1.6 * r : 3 * r;
  drawShadedProp(dst, cam, tint, x, y, w, h);
  const double z = cam.camZoom;
  const ScreenPt s = worldToScreen(cam, x, y);
  const double W = w * z, H = h * z, left = s.x - W / 2;
  // The base sticks out by 0.18 W on each side, hence 1.36 W, and covers the foot of the shaft
  // drawn before it.
  rect(dst, left - 0.18 * W, s.y - 0.16 * H, 1.36 * W, 0.16 * H, shade(tint, 0.85));  // base
  if (broken) {
    // The break is painted, not cut: two notches in the outline colour cover the top edge and
    // leave the stretch from 0.45 W to 0.7 W standing at full height.
    rect(dst, left, s.y - H, 0.45 * W, 0.18 * H, kPropOutline);
    rect(dst, left + 0.7 * W, s.y - H, 0.3 * W, 0.1 * H, kPropOutline);
  } else {
    // The capital starts 0.1 H above the shaft and is 0.12 H high, so it overlaps the shaft by
    // 0.02 H and leaves no gap.
    rect(dst, left - 0.16 * W, s.y - H - 0.1 * H, 1.32 * W, 0.12 * H, shade(tint, 1.15));
  }
}

void drawRubbleProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                    double r) {
  struct Stone {
    double dx, dy, k;
  };
  // Offsets and radii are fractions of the scaled radius. The order matters, as later stones cover
  // earlier ones and the largest comes last, in front.
  static constexpr Stone kStones[] = {{-0.5, -0.1, 0.55}, {0.45, -0.05, 0.5}, {0, -0.45, 0.6},
                                      {0.05, 0, 0.7}};
  const double R = r * cam.camZoom;
  const ScreenPt s = worldToScreen(cam, x, y);
  for (const Stone& st : kStones) {
    // Stones further back are lighter: dy = -0.45 gives a factor of 0.985, dy = 0 gives 0.85.
    disc(dst, s.x + st.dx * R, s.y + st.dy * R, st.k * R, shade(tint, 0.85 - 0.3 * st.dy), true);
  }
}

void drawSignProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                  double r) {
  const double z = cam.camZoom, R = r * z;
  const ScreenPt s = worldToScreen(cam, x, y);
  // The post is 2.2 R high and the board takes up its top R, so 1.2 R of post shows below. The
  // board is drawn later and hides the post behind it.
  const double P = 0.3 * R, G = 2.2 * R, D = 1.8 * R, O = R, top = s.y - G;
  rect(dst, s.x - P / 2, top, P, G, {74, 58, 34, 255});  // post
  rect(dst, s.x - D / 2 - z, top - z, D + 2 * z, O + 2 * z, kPropOutline);
  rect(dst, s.x - D / 2, top, D, O, tint);
  rect(dst, s.x - D / 2, top, D, 0.25 * O, shade(tint, 1.25));
}

void drawPipesProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                   double r) {
  const double R = r * cam.camZoom;
  const ScreenPt s = worldToScreen(cam, x, y);
  const double D = 2.4 * R, g = 0.55 * R, left = s.x - D / 2;
  const Color lit = shade(tint, 1.3);
  // Each pipe is g high and centred at f * g from the ground point. They span -1.9 g to -0.9 g and
  // -0.9 g to 0.1 g, touching without a gap, so only the lit strip on top of each tells them
  // apart.
  for (const double f : {-1.4, -0.4}) {
    const double top = s.y + f * g - g / 2;
    rect(dst, left, top, D, g, tint);
    rect(dst, left, top, D, 0.3 * g, lit);
  }
}

void drawNPCFigure(engine::Image& dst, const CameraView& cam, Color c, double x, double y,
                   double r) {
  const double z = cam.camZoom, R = r * z;
  const ScreenPt s = worldToScreen(cam, x, y);
  drawContactShadow(dst, cam, x, y, std::max(r, 11.0));
  // This radius does not follow the zoom, which is why propReach also considers 1.5 r without it.
  drawCircleOutline(dst, s.x, s.y, 1.5 * r, 2, {c.r, c.g, c.b, 85});
  const double E = 1.3 * R, H = 2 * R, left = s.x - E / 2, top = s.y - H;
  rect(dst, left - z, top - z, E + 2 * z, H + 2 * z, kPropOutline);
  rect(dst, left, top + 0.25 * H, E, 0.75 * H, c);                                   // robe
  rect(dst, left + 0.62 * E, top + 0.25 * H, 0.38 * E, 0.75 * H, shade(c, 0.74));  // its shade
  // The head's centre lies 0.44 R below the top of the box and its radius is 0.7 R, so it rises
  // above the box and overlaps the robe. It has to be drawn after the robe.
  const double hy = top + 0.22 * H, T = 0.7 * R;
  disc(dst, s.x, hy, T + z, kPropOutline, true);
  disc(dst, s.x, hy, T, shade(c, 1.2), true);
}

void drawBeacon(engine::Image& dst, const CameraView& cam, double t, double x, double y, double r) {
  const double z = cam.camZoom, R = r * z;
  const ScreenPt s = worldToScreen(cam, x, y);
  // p swings between 0 and 1 about every 3.1 seconds and drives the glow, the light's size and its
  // ring together.
  const double p = 0.5 + 0.5 * std::sin(2 * t);
  fillEllipse(dst, f32(s.x), f32(s.y), f32(2.4 * R), f32(1.1 * R), {42, 122, 154, hudAlpha(40 + 40 * p)});
  drawContactShadow(dst, cam, x, y, r);
  drawShadedProp(dst, cam, {58, 65, 82, 255}, x, y, 1.6 * r, 1.4 * r);
  // L runs from 0.736 R to 0.832 R. With the ring at 1.5 L around a centre 2 R up, the beacon
  // peaks just under 3.25 R, the height propReach allows for.
  const double ly = s.y - 2 * R, L = 0.8 * R * (0.92 + 0.12 * p);
  drawCircleOutline(dst, s.x, ly, 1.5 * L, f32(3 * z), {76, 224, 255, hudAlpha(120 + 80 * p)});
  disc(dst, s.x, ly, L, {42, 154, 200, 255}, true);
  disc(dst, s.x, ly, 0.55 * L, {207, 244, 255, 255}, true);
}

void drawWardrobe(engine::Image& dst, const CameraView& cam, double x, double y, double r) {
  static constexpr Color kBodyColours[] = {
      {154, 154, 166, 255}, {90, 200, 90, 255}, {76, 140, 224, 255}, {216, 76, 76, 255},
      {224, 192, 64, 255}};
  drawContactShadow(dst, cam, x, y, 1.1 * r);
  drawShadedProp(dst, cam, {57, 51, 74, 255}, x, y, 2 * r, 2.6 * r);
  const double R = r * cam.camZoom;
  const ScreenPt s = worldToScreen(cam, x, y);
  // The five strips share 76% of the width, leaving 12% free on each side. With R = 25, G is 50
  // and each share is 7.6 pixels, of which 5.6 are painted, leaving gaps of 2. The 5 here, the
  // loop bound and the number of colours must change together.
  const double G = 2 * R, E = 2.6 * R, left = s.x - G / 2, top = s.y - E, l = 0.76 * G / 5;
  for (int i = 0; i < 5; ++i) {
    rect(dst, left + 0.12 * G + i * l + 1, top + 0.2 * E, l - 2, 0.34 * E, kBodyColours[i]);
  }
}

void drawExpeditionGate(engine::Image& dst, const CameraView& cam, double t, double x, double y,
                        double r) {
  const double z = cam.camZoom, R = r * z;
  const ScreenPt s = worldToScreen(cam, x, y);
  const double D = 2.8 * R, G = 2.3 * R, top = s.y - D, left = s.x - G / 2;
  const double p = 0.5 + 0.5 * std::sin(2.5 * t);
  drawContactShadow(dst, cam, x, y, 1.2 * r);
  // The frame reaches 0.09 G past the door on both sides and 0.07 D above it, but ends level with
  // it at the ground.
  rect(dst, left - 0.09 * G, top - 0.07 * D, 1.18 * G, 1.07 * D, {35, 39, 49, 255});  // frame
  rect(dst, left, top, G, D, {57, 65, 82, 255});                                      // door
  engine::StrokeLine(dst, f32(s.x), f32(top + 0.08 * D), f32(s.x), f32(top + 0.95 * D), f32(2 * z),
                     {27, 31, 40, 255}, false);
  // Four pairs of rivets, at 15, 37, 59 and 81% of the door's height.
  for (int i = 0; i < 4; ++i) {
    const double ry = top + (0.15 + 0.22 * i) * D;
    disc(dst, left + 0.08 * G, ry, 2.2 * z, {85, 94, 112, 255}, false);
    disc(dst, left + 0.92 * G, ry, 2.2 * z, {85, 94, 112, 255}, false);
  }
  // The emblem's radius moves between 0.19 G and 0.206 G; the inner ring and the core are
  // fractions of it and pulse along.
  const double cy = top + 0.42 * D, o = 0.2 * G * (0.95 + 0.08 * p);
  drawCircleOutline(dst, s.x, cy, o, 4, {60, 214, 255, 221});
  drawCircleOutline(dst, s.x, cy, 0.62 * o, 2, {60, 214, 255, 136});
  disc(dst, s.x, cy, 0.45 * o, {24, 106, 138, hudAlpha(120 + 90 * p)}, true);
  // Eight stripes of an eighth each fill the door's width exactly. They begin at 97% of its height
  // and run 2% past the ground line.
  for (int i = 0; i < 8; ++i) {
    const Color c = i % 2 == 0 ? Color{217, 164, 31, 255} : Color{32, 32, 36, 255};
    rect(dst, left + 0.125 * G * i, top + 0.97 * D, 0.125 * G, 0.05 * D, c);
  }
}

void drawPortal(engine::Image& dst, const CameraView& cam, engine::Font* font, double t, int index,
                bool done, double x, double y, double r) {
  const double z = cam.camZoom, R = r * z;
  const ScreenPt s = worldToScreen(cam, x, y);
  const double E = 1.8 * R, G = 2.4 * R, left = s.x - E / 2, top = s.y - G;
  const double pulse = std::sin(index + 2.5 * t);  // each portal on its own phase
  drawContactShadow(dst, cam, x, y, 1.1 * r);
  rect(dst, left - 0.08 * E, top, 1.16 * E, G, {38, 43, 54, 255});             // frame
  rect(dst, left, top + 0.04 * G, E, 0.96 * G, {50, 57, 71, 255});             // inner
  // pulse runs from -1 to 1, so P stays between 0.38 E and 0.408 E and the disc remains inside the
  // inner panel, which is E wide.
  const double cy = top + 0.46 * G, P = 0.4 * E * (0.95 + 0.07 * (0.5 + 0.5 * pulse));
  const Color fill = done ? Color{36, 119, 51, 204} : Color{24, 106, 138, 204};
  const Color ring = done ? Color{95, 224, 110, 238} : Color{60, 214, 255, 238};
  disc(dst, s.x, cy, P, fill, true);
  drawCircleOutline(dst, s.x, cy, P, f32(3 * z), ring);
  drawCircleOutline(dst, s.x, cy, 0.6 * P, f32(1.5 * z), ring);
  // Without a font the portal is drawn without its number. An id that did not parse arrives as
  // index 0 and is labelled "0".
  if (font != nullptr) {
    // A 32-bit int needs at most 11 characters, so to_chars has room for every index and ec is not
    // looked at.
    char label[16];
    const auto [end, ec] = std::to_chars(label, label + sizeof label, index);
    font->Draw(dst, std::string_view(label, static_cast<std::size_t>(end - label)), 16, s.x,
               top - 4 * z, engine::Align::Center, ring);
  }
}

// e picks the picture; values outside 1 to 4 use the StationActive one.
void drawStationMachine(engine::Image& dst, const CameraView& cam, const Assets* assets, int e,
                        double x, double y) {
  const double z = cam.camZoom;
  const ScreenPt s = worldToScreen(cam, x, y);
  const engine::Image* img = nullptr;
  if (assets != nullptr) {
    switch (e) {
      case 1: img = &assets->StationWater; break;
      case 2: img = &assets->StationFire; break;
      case 3: img = &assets->StationEarth; break;
      case 4: img = &assets->StationLightning; break;
      default: img = &assets->StationActive; break;
    }
    // An empty picture is treated like missing assets. This also keeps its zero width out of the
    // divisions below.
    if (img->Empty()) img = nullptr;
  }
  // Image: 60 world units wide, so its height above the ground point is 0.86 · 60 z · h / w.
  const double up = img ? 0.86 * 60 * std::abs(z) * img->Height() / img->Width() : 0;
  if (offCanvas(dst, s.x, s.y, {36 * std::abs(z), up + 36 * std::abs(z), 36 * std::abs(z)})) return;

  drawContactShadow(dst, cam, x, y, 30);
  if (img == nullptr) {
    // Without a picture the station is still shown, as a disc in its element's colour.
    disc(dst, s.x, s.y, 20 * z, elementColor(e), true);
    return;
  }
  const double k = 60 * z / img->Width();
  engine::DrawImageOptions op;
  op.geom.Scale(k, k);
  // The offsets already contain k, so they apply after the scaling. They put the point at half the
  // width and 86% of the height on the ground point: a 120 by 200 picture at zoom 1 has k = 0.5
  // and shows 86 pixels above it and 14 below.
  op.geom.Translate(s.x - 0.5 * img->Width() * k, s.y - 0.86 * img->Height() * k);
  engine::DrawImage(dst, *img, op);
}

// One pulse serves the whole list, so the stations glow in step. p runs from 0.3 to 1, which takes
// the radius from 18.4 to 24 zoomed units.
void drawStationGlow(engine::Image& dst, const CameraView& cam, double t,
                     std::span<const proto::StationInfo> stations) {
  const double z = cam.camZoom;
  const double p = 0.65 + 0.35 * std::sin(2.7 * t);
  const double radius = (8 * p + 16) * z;
  for (const proto::StationInfo& st : stations) {
    const ScreenPt s = worldToScreen(cam, st.X, st.Y);
    const double cy = s.y - 18 * z;
    const double e = std::abs(radius) + 1;
    // Moves on to the next station rather than returning, since others in the list may be in view.
    if (offCanvas(dst, s.x, cy, {e, e, e})) continue;
    disc(dst, s.x, cy, radius, withAlpha(elementColor(st.Elem), 40 * p + 40), false);
  }
}

}  // namespace vantrel::client
