#include "client/draw/zones.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "client/draw/shadows.h"
#include "client/hud/spell_colors.h"
#include "engine/raster.h"

namespace vantrel::client {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * std::numbers::pi;

Color rgbA(Rgb8 c, double a) { return {c.r, c.g, c.b, hudAlpha(a)}; }
Color rgbA(uint8_t r, uint8_t g, uint8_t b, double a) { return {r, g, b, hudAlpha(a)}; }

float f32(double v) { return static_cast<float>(v); }

void fillTriangle(engine::Image& dst, double x0, double y0, double x1, double y1, double x2,
                  double y2, Color c) {
  fillPoly(dst, {{f32(x0), f32(y0)}, {f32(x1), f32(y1)}, {f32(x2), f32(y2)}}, c);
}

double wallSeconds(TimePoint now) {
  return std::chrono::duration<double>(now.time_since_epoch()).count();
}

// How far from its centre a record's drawing may reach, in canvas pixels, both ways along each
// axis. A zone: its blob (up to 1.095 times its radii, plus the outline), its ward spokes (0.85
// of the radius, unsquashed) and its spikes (up to 50·zoom tall, leaning 14·zoom, with dust).
double zoneReach(double radius, double zoom) { return 1.1 * radius * zoom + 56 * zoom; }
// A structure: the outer ring, half of its 5·zoom width beyond the radius.
double structureReach(double radius, double zoom) { return radius * zoom + 4 * zoom; }
// A minion: the shadow (1.1 radii), the ring (4·zoom beyond, 2·zoom wide) and the eye (11.5·zoom).
double minionReach(double radius, double zoom) { return (1.1 * radius + 12) * zoom; }

bool usableRadius(double r) { return std::isfinite(r) && r >= 0; }

// The area of the box centred on (cx, cy) reaching e pixels each way that lies on a w × h image;
// negative when none of it does or the box is not finite.
double onImageArea(double cx, double cy, double e, double w, double h) {
  const double x0 = std::max(cx - e, 0.0), x1 = std::min(cx + e, w);
  const double y0 = std::max(cy - e, 0.0), y1 = std::min(cy + e, h);
  if (!(x1 >= x0) || !(y1 >= y0)) return -1;  // also catches NaN
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(e)) return -1;
  return (x1 - x0) * (y1 - y0);
}

// Which of the records one call draws, in drawing order, `area` holding the part of each one's
// reach on the image (negative: it draws nothing there): counted from the last drawn back, those
// on the image until kMaxDrawnGroundRecords are kept or kGroundAreaCanvases of the image are
// covered. The ones past that are set to −1: they lie under the records drawn after them, which
// cover that much of the image over again, so dropping them never drops a record on top.
void keepTopmost(std::vector<double>& area, double w, double h) {
  std::size_t left = kMaxDrawnGroundRecords;
  double areaLeft = kGroundAreaCanvases * w * h;
  for (auto it = area.rbegin(); it != area.rend(); ++it) {
    if (*it < 0) continue;
    if (left == 0 || *it > areaLeft) {
      *it = -1;
      continue;
    }
    --left;
    areaLeft -= *it;
  }
}

template <class V, class Reach, class Pos, class Keep>
void collectVisible(const ViewMap<V>& map, const CameraView& cam, int canvasW, int canvasH,
                    Reach reach, Pos pos, Keep keep, std::vector<V>& out) {
  out.clear();
  const double zoom = camScale(cam);
  std::vector<std::pair<const V*, double>> shown;
  for (const auto& [id, rec] : map) {
    if (!keep(rec)) continue;
    double wx = 0, wy = 0, r = 0;
    pos(rec, wx, wy, r);
    if (!usableRadius(r)) continue;
    const ScreenPt s = worldToScreen(cam, wx, wy);
    const double a = onImageArea(s.x, s.y, reach(r, zoom), canvasW, canvasH);
    if (a < 0) continue;
    shown.emplace_back(&rec, a);
  }
  const auto byID = [](const auto& a, const auto& b) { return a.first->snap.ID < b.first->snap.ID; };
  // Every record here lies on the image, so at most the last kMaxDrawnGroundRecords in id order
  // can be kept: only those are put in order.
  if (shown.size() > kMaxDrawnGroundRecords) {
    const auto from = shown.end() - static_cast<std::ptrdiff_t>(kMaxDrawnGroundRecords);
    std::nth_element(shown.begin(), from, shown.end(), byID);
    shown.erase(shown.begin(), from);
  }
  std::sort(shown.begin(), shown.end(), byID);
  std::vector<double> area(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) area[i] = shown[i].second;
  keepTopmost(area, canvasW, canvasH);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (area[i] >= 0) out.push_back(*shown[i].first);
  }
}

// The fixed layout of the sixteen spikes every field has: the hash H(u) = fract(sin u ·
// 43758.5453) of a few multiples of the spike's index.
struct spikeSeed {
  double theta, rho, hmax, v, delay, w;  // hmax, v and w per unit of zoom
};

double fract(double q) { return q - std::floor(q); }
double spikeHash(double u) { return fract(std::sin(u) * 43758.5453); }

std::array<spikeSeed, 16> makeSpikeSeeds() {
  std::array<spikeSeed, 16> out{};
  for (int i = 0; i < 16; ++i) {
    out[i].theta = kTau * spikeHash(1.7 * i);
    out[i].rho = std::sqrt(spikeHash(3.3 * i + 0.5));
    out[i].hmax = 40 * spikeHash(5.1 * i + 0.2) + 10;
    out[i].v = 26 * spikeHash(7.7 * i + 0.3) + 9;
    out[i].delay = 3 * spikeHash(9.2 * i + 0.1);
    out[i].w = 3.5 * spikeHash(2.2 * i + 0.7) + 3.5;
  }
  return out;
}

// Immutable once built; the same for every field, so made once rather than per field and frame.
const std::array<spikeSeed, 16> kSpikeSeeds = makeSpikeSeeds();

// The hash of a wall's pillar jitter: |sin u · 43758.5| mod 2, in [0, 2).
double pillarHash(double u) { return std::fmod(std::abs(std::sin(u) * 43758.5), 2.0); }

// The most pillars one wall draws in a frame. At the game's zoom a whole wall across the canvas
// is well under a hundred; this only matters for a far smaller zoom.
constexpr int64_t kMaxDrawnPillars = 4096;
// How far a pillar's drawing may reach from its place on the wall's straight line, in world
// units: the bow and jitter (under 14) and the pillar itself (up to 37.3 tall with its cap and
// 10.2 wide with its shadow).
constexpr double kPillarReach = 64;

// Whether the blob of the ground ellipse (cx, cy, rx, ry) covers the whole w × h image and
// `margin` pixels around it. Its points lie at least 0.905 of the radii out, 28 of them around,
// so its edges stay outside the ellipse of 0.89 of the radii; radii too large for the points'
// float coordinates never count.
bool blobCovers(double cx, double cy, double rx, double ry, double w, double h, double margin) {
  if (!(rx > 0) || !(ry > 0) || !(rx < 1e7) || !(ry < 1e7)) return false;
  for (const double x : {-margin, w + margin}) {
    for (const double y : {-margin, h + margin}) {
      const double u = (x - cx) / (0.89 * rx), v = (y - cy) / (0.89 * ry);
      if (!(u * u + v * v <= 1)) return false;
    }
  }
  return true;
}

// A zone's blob, filled, and its outline `outline` pixels wide. When the blob covers the image
// with room for its outline and the edge's smoothing, every pixel is inside it: the fill is
// laid over the rows read, whole, and the outline, all beyond the image, is not drawn.
void blobPatch(engine::Image& dst, const PointList& blob, double cx, double cy, double rx,
               double ry, Color fill, double outline, Color edge, ReadRows read) {
  const double margin = std::abs(outline) / 2 + 4;
  if (!blobCovers(cx, cy, rx, ry, dst.Width(), dst.Height(), margin)) {
    fillPoly(dst, blob, fill);
    strokePoly(dst, blob, f32(outline), edge);
    return;
  }
  const float w = f32(dst.Width());
  if (read.step <= 1) {
    engine::FillRect(dst, 0, 0, w, f32(dst.Height()), fill, false);
    return;
  }
  for (int y = std::max(read.first, 0); y < dst.Height(); y += read.step) {
    engine::FillRect(dst, 0, f32(y), w, 1, fill, false);
  }
}

void drawSlick(engine::Image& dst, const PointList& blob, double cx, double cy, double rx,
               double ry, double zoom, double t, ReadRows read) {
  blobPatch(dst, blob, cx, cy, rx, ry, {191, 232, 255, 70}, 2.5 * zoom, {230, 248, 255, 230}, read);
  for (int k = 0; k < 5; ++k) {
    const double l = t / 3 + 1.2 * k;
    const double gx = cx + 0.5 * rx * std::cos(l), gy = cy + 0.5 * ry * std::sin(0.7 * l);
    strokeLine(dst, gx - 10 * zoom, gy, gx + 10 * zoom, gy, 1.5 * zoom, {255, 255, 255, 90});
  }
}

void drawPool(engine::Image& dst, const PointList& blob, const proto::ZoneSnap& z, double cx,
              double cy, double rx, double ry, double zoom, double t, ReadRows read) {
  const Rgb8 c = primaryColor(z.Elements);
  blobPatch(dst, blob, cx, cy, rx, ry, rgbA(c, (0.5 + 0.3 * std::sin(t / 0.2)) * 120), 2 * zoom,
            rgbA(c, 220), read);
  if (!z.Reflects) return;
  const double q = 0.6 + 0.4 * std::sin(t / 0.12);
  const double rr = 0.6 * z.Radius * zoom;
  strokeEllipse(dst, f32(cx), f32(cy), f32(rr), f32(0.66 * rr), 2, rgbA(154, 232, 255, 200 * q));
  const double r0 = 0.2 * z.Radius * zoom, r1 = 0.85 * z.Radius * zoom;
  for (int k = 0; k < 6; ++k) {
    const double a = k * kPi / 3 + t / 0.3;
    const double ca = std::cos(a), sa = std::sin(a);
    strokeLine(dst, cx + ca * r0, cy + sa * r0, cx + ca * r1, cy + sa * r1, 1, {154, 232, 255, 140});
  }
}

}  // namespace

void collectZones(const WorldView& view, const CameraView& cam, int canvasW, int canvasH,
                  std::vector<viewZone>& out) {
  collectVisible(
      view.zones, cam, canvasW, canvasH, zoneReach,
      [](const viewZone& z, double& x, double& y, double& r) {
        x = z.snap.X, y = z.snap.Y, r = z.snap.Radius;
      },
      [](const viewZone&) { return true; }, out);
}

void collectStructures(const WorldView& view, const CameraView& cam, int canvasW, int canvasH,
                       std::vector<viewStructure>& out) {
  collectVisible(
      view.structures, cam, canvasW, canvasH, structureReach,
      [](const viewStructure& s, double& x, double& y, double& r) {
        x = s.snap.X, y = s.snap.Y, r = s.snap.Radius;
      },
      [](const viewStructure& s) { return !s.snap.Permanent && !s.snap.IsWall; }, out);
}

void collectMinions(const WorldView& view, const CameraView& cam, int canvasW, int canvasH,
                    std::vector<viewMinion>& out) {
  collectVisible(
      view.minions, cam, canvasW, canvasH, minionReach,
      [](const viewMinion& m, double& x, double& y, double& r) {
        x = m.x, y = m.y, r = m.snap.Radius;
      },
      [](const viewMinion&) { return true; }, out);
}

void drawZones(engine::Image& dst, const CameraView& cam, const std::vector<viewZone>& zones,
               TimePoint now, ReadRows read) {
  const double zoom = camScale(cam);
  const double t = wallSeconds(now);
  std::vector<double> area(zones.size(), -1);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const proto::ZoneSnap& z = zones[i].snap;
    if (!usableRadius(z.Radius)) continue;
    const ScreenPt c = worldToScreen(cam, z.X, z.Y);
    area[i] = onImageArea(c.x, c.y, zoneReach(z.Radius, zoom), dst.Width(), dst.Height());
  }
  keepTopmost(area, dst.Width(), dst.Height());
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (area[i] < 0) continue;
    const viewZone& vz = zones[i];
    const proto::ZoneSnap& z = vz.snap;
    const ScreenPt c = worldToScreen(cam, z.X, z.Y);
    const double rx = z.Radius * zoom, ry = 0.66 * rx;
    if (z.Spikes) {
      drawSpikeField(dst, cam, vz, c.x, c.y, rx, ry, now, read);
      continue;
    }
    const PointList blob = zoneBlobPts(c.x, c.y, rx, ry, blobSeed(z.ID));
    if (z.Slip) {
      drawSlick(dst, blob, c.x, c.y, rx, ry, zoom, t, read);
    } else {
      drawPool(dst, blob, z, c.x, c.y, rx, ry, zoom, t, read);
    }
  }
}

spikeSet spikeFieldSpikes(double age, double cx, double cy, double rx, double ry, double zoom) {
  spikeSet out;
  for (const spikeSeed& sd : kSpikeSeeds) {
    const double grown = sd.v * zoom * (age - sd.delay);
    if (grown < 0 || std::isnan(grown)) continue;
    spk& s = out.s[out.n++];
    s.h = std::min(sd.hmax * zoom, grown);
    s.w = sd.w * zoom;
    s.bx = cx + std::cos(sd.theta) * rx * sd.rho * 0.92;
    s.by = cy + std::sin(sd.theta) * ry * sd.rho * 0.92;
  }
  std::stable_sort(out.s.begin(), out.s.begin() + out.n,
                   [](const spk& a, const spk& b) { return a.by < b.by; });
  return out;
}

void drawSpikeField(engine::Image& dst, const CameraView& cam, const viewZone& zone, double cx,
                    double cy, double rx, double ry, TimePoint now, ReadRows read) {
  const double zoom = camScale(cam);
  const PointList blob = zoneBlobPts(cx, cy, rx, ry, blobSeed(zone.snap.ID));
  blobPatch(dst, blob, cx, cy, rx, ry, {90, 70, 50, 80}, 2 * zoom, {138, 106, 66, 200}, read);

  const double remaining = zone.snap.Remaining;
  const bool sinking = remaining > 0 && remaining < 0.45;
  const double g = sinking ? remaining / 0.45 : 1;
  const spikeSet spikes = spikeFieldSpikes(secondsSince(zone.born, now), cx, cy, rx, ry, zoom);
  for (int k = 0; k < spikes.n; ++k) {
    const spk& s = spikes.s[k];
    if (!(s.h >= 1)) continue;
    if (!sinking) {
      fillTriangle(dst, s.bx - s.w, s.by, s.bx + s.w, s.by, s.bx, s.by - s.h, {154, 120, 76, 255});
      fillCircle(dst, s.bx, s.by - s.h, 1.6 * zoom, {200, 176, 136, 255});
      continue;
    }
    const uint8_t a = hudAlpha(255 * g);
    const double lean = (1 - g) * 14 * zoom;
    fillTriangle(dst, s.bx - s.w, s.by, s.bx + s.w, s.by, s.bx + 0.5 * lean, s.by - g * s.h,
                 {154, 120, 76, a});
    fillCircle(dst, s.bx + (6 * zoom + lean) * std::cos(2.1 * k), s.by - 0.7 * s.h - lean,
               2.2 * zoom, {138, 106, 66, a});
  }
}

void drawStructures(engine::Image& dst, const CameraView& cam,
                    const std::vector<viewStructure>& structures, TimePoint now) {
  const double zoom = camScale(cam);
  const double t = wallSeconds(now);
  std::vector<double> area(structures.size(), -1);
  for (std::size_t i = 0; i < structures.size(); ++i) {
    const proto::StructureSnap& s = structures[i].snap;
    if (s.Permanent || s.IsWall || !usableRadius(s.Radius)) continue;
    const ScreenPt p = worldToScreen(cam, s.X, s.Y);
    area[i] = onImageArea(p.x, p.y, structureReach(s.Radius, zoom), dst.Width(), dst.Height());
  }
  keepTopmost(area, dst.Width(), dst.Height());
  for (std::size_t i = 0; i < structures.size(); ++i) {
    if (area[i] < 0) continue;
    const proto::StructureSnap& s = structures[i].snap;
    const ScreenPt p = worldToScreen(cam, s.X, s.Y);
    const double r = s.Radius * zoom;
    const Rgb8 c = primaryColor(s.Elements);
    fillCircle(dst, p.x, p.y, r, rgbA(c, 160));
    drawCircleOutline(dst, p.x, p.y, r, f32(5 * zoom), rgbA(c, 235));
    fillCircle(dst, p.x, p.y, 0.45 * r, {255, 255, 255, 200});
    drawCircleOutline(dst, p.x, p.y, 0.78 * r * (0.7 + 0.3 * std::sin(t / 0.18)), f32(1.5 * zoom),
                      {255, 255, 255, 90});
  }
}

int64_t wallPillarCount(double length) {
  if (!std::isfinite(length) || !(length > 0)) return 0;
  const double n = std::floor(length / 15) + 1;
  if (n >= static_cast<double>(kMaxWallPillars)) return kMaxWallPillars;
  return std::max<int64_t>(3, static_cast<int64_t>(n));
}

Color wallPillarColor(game::Element element) {
  const game::RGBA c = game::ElementRGBA(element);
  return {static_cast<uint8_t>((3 * c.r + 770) / 10), static_cast<uint8_t>((3 * c.g + 574) / 10),
          static_cast<uint8_t>((3 * c.b + 364) / 10), 255};
}

void wallPillars(double x1, double y1, double x2, double y2, double viewerX, double viewerY,
                 int64_t first, int64_t last, std::vector<pil>& out) {
  const double ex = x2 - x1, ey = y2 - y1;
  const double len = std::hypot(ex, ey);
  const int64_t n = wallPillarCount(len);
  if (n == 0) return;
  first = std::max<int64_t>(first, 0);
  last = std::min(last, n - 1);
  const double dx = ex / len, dy = ey / len;
  double nx = -dy, ny = dx;
  if (nx * (viewerX - (x1 + x2) / 2) + ny * (viewerY - (y1 + y2) / 2) < 0) nx = -nx, ny = -ny;
  for (int64_t j = first; j <= last; ++j) {
    const double v = static_cast<double>(j) / static_cast<double>(n - 1);
    const double s = 2 * v - 1;
    const double bow = 11 * s * s;
    const double px = x1 + ex * v + nx * bow, py = y1 + ey * v + ny * bow;
    const double beta = 0.21 * py + 0.13 * px;
    const double j1 = pillarHash(1.7 + beta) - 1, j2 = pillarHash(5.1 + beta) - 1;
    const double j3 = pillarHash(9.3 + beta) - 1, j4 = pillarHash(beta + 2.4) - 1;
    out.push_back({px + nx * 2.5 * j2 + dx * 3.5 * j1, py + ny * 2.5 * j2 + dy * 3.5 * j1,
                   8 * (1 + 0.16 * j3), 0.82 + 0.28 * std::abs(j4)});
  }
}

void drawDeployedWall(engine::Image& dst, const CameraView& cam, game::Element element, double x1,
                      double y1, double x2, double y2, double viewerX, double viewerY) {
  const double zoom = camScale(cam);
  if (!(zoom > 0) || !std::isfinite(zoom)) return;
  const int64_t n = wallPillarCount(std::hypot(x2 - x1, y2 - y1));
  if (n == 0) return;

  // The stretch of the wall's straight line (parameter 0 at one end, 1 at the other) that lies
  // within kPillarReach of the part of the world the image shows (Liang–Barsky clipping).
  const double left = cam.camX + (0 - 640 - cam.shakeOffX) / zoom - kPillarReach;
  const double right = cam.camX + (dst.Width() - 640 - cam.shakeOffX) / zoom + kPillarReach;
  const double top = cam.camY + (0 - 360 - cam.shakeOffY) / zoom - kPillarReach;
  const double bottom = cam.camY + (dst.Height() - 360 - cam.shakeOffY) / zoom + kPillarReach;
  double t0 = 0, t1 = 1;
  auto clip = [&](double p, double q) {  // keeps the part where p·t ≤ q
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
    return t0 <= t1;
  };
  const double ex = x2 - x1, ey = y2 - y1;
  if (!clip(-ex, x1 - left) || !clip(ex, right - x1) || !clip(-ey, y1 - top) ||
      !clip(ey, bottom - y1)) {
    return;
  }
  // One pillar more on each side covers rounding at the ends of the stretch.
  const double span = static_cast<double>(n - 1);
  const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(t0 * span)) - 1);
  const int64_t last =
      std::min<int64_t>({n - 1, static_cast<int64_t>(std::ceil(t1 * span)) + 1,
                         first + kMaxDrawnPillars - 1});

  std::vector<pil> pillars;
  pillars.reserve(static_cast<std::size_t>(last - first + 1));
  wallPillars(x1, y1, x2, y2, viewerX, viewerY, first, last, pillars);
  std::stable_sort(pillars.begin(), pillars.end(), [](const pil& a, const pil& b) { return a.y < b.y; });
  const Color colour = wallPillarColor(element);
  for (const pil& p : pillars) drawEarthPillar(dst, cam, colour, p.x, p.y, p.r, p.hv);
}

void drawEarthPillar(engine::Image& dst, const CameraView& cam, Color colour, double x, double y,
                     double r, double hv) {
  const double zoom = camScale(cam);
  drawContactShadow(dst, cam, x, y, 1.1 * r);
  const ScreenPt s = worldToScreen(cam, x, y);
  const double w = 2 * r * zoom, h = hv * 3.2 * r * zoom;
  const double left = s.x - w / 2, top = s.y - h;
  engine::FillRect(dst, f32(left - zoom), f32(top), f32(w + 2 * zoom), f32(h), {18, 14, 10, 255},
                   false);
  engine::FillRect(dst, f32(left), f32(top), f32(w), f32(h), colour, false);
  engine::FillRect(dst, f32(left + 0.62 * w), f32(top), f32(0.38 * w), f32(h), shade(colour, 0.7),
                   false);
  engine::FillRect(dst, f32(left), f32(top), f32(w), f32(0.18 * h), shade(colour, 1.25), false);
  fillEllipse(dst, f32(s.x), f32(top), f32(0.5 * w), f32(0.5 * r * zoom), shade(colour, 1.18));
}

void drawMinions(engine::Image& dst, const CameraView& cam, const std::vector<viewMinion>& minions) {
  const double zoom = camScale(cam);
  std::vector<double> area(minions.size(), -1);
  for (std::size_t i = 0; i < minions.size(); ++i) {
    if (!usableRadius(minions[i].snap.Radius)) continue;
    const ScreenPt s = worldToScreen(cam, minions[i].x, minions[i].y);
    area[i] = onImageArea(s.x, s.y, minionReach(minions[i].snap.Radius, zoom), dst.Width(), dst.Height());
  }
  keepTopmost(area, dst.Width(), dst.Height());
  for (std::size_t i = 0; i < minions.size(); ++i) {
    if (area[i] < 0) continue;
    const viewMinion& vm = minions[i];
    const proto::MinionSnap& m = vm.snap;
    const ScreenPt s = worldToScreen(cam, vm.x, vm.y);
    const Rgb8 c = primaryColor(m.Elements);
    drawContactShadow(dst, cam, vm.x, vm.y, 1.1 * m.Radius);
    fillCircle(dst, s.x, s.y, m.Radius * zoom, rgbA(c, 210));
    fillCircle(dst, s.x, s.y, 0.42 * m.Radius * zoom, {255, 255, 255, 255});
    drawCircleOutline(dst, s.x, s.y, (m.Radius + 4) * zoom, f32(2 * zoom), rgbA(c, 140));
    const double len = std::hypot(m.FaceX, m.FaceY);
    if (len > 0.001) {
      fillCircle(dst, s.x + 9 * zoom * m.FaceX / len, s.y + 9 * zoom * m.FaceY / len, 2.5 * zoom,
                 {255, 255, 255, 220});
    }
  }
}

}  // namespace vantrel::client
