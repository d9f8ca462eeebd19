// Lighting and post-processing of the game screen.
#include "client/draw/lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "client/draw/camera.h"
#include "client/draw/fx_layer.h"
#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/shell/game.h"
#include "engine/composite_blend.h"
#include "engine/draw_bounds.h"
#include "engine/raster.h"
#include "game/elements.h"

namespace vantrel::client {

namespace {

constexpr double kTwoPi = 6.283185307179586;

void addLight(std::vector<lightSrc>& out, double x, double y, double radius, double cr,
              double cg, double cb) {
  out.push_back({x, y, radius, cr, cg, cb});
}

// Turns 0..255 colour channels into light factors: a channel of 51 at f = 0.5 adds 0.1.
void addTinted(std::vector<lightSrc>& out, double x, double y, double radius, double r,
               double g, double b, double f) {
  addLight(out, x, y, radius, r / 255 * f, g / 255 * f, b / 255 * f);
}

// A small generator for the mote field: splitmix64, uniform doubles in [0, 1).
class moteRandom {
 public:
  explicit moteRandom(uint64_t seed) : s_(seed) {}
  double next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53
    // and never 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  uint64_t s_;
};

// The texel index holding coordinate v, or -1 outside [0, size): nearest-neighbour sampling
// of the pixel centre mapped back through the inverse transform.
int texelIndex(double v, int size) {
  // The range is tested before the cast, which would turn -0.5 into index 0. The negated form also
  // sends NaN to -1.
  if (!(v >= 0) || !(v < size)) return -1;
  return static_cast<int>(v);
}

// Fills the plan of one light drawn at canvas (sx − R, sy − R) with side 2R; false when the
// drawing covers no pixel of the lightmap.
bool planLight(lightPlan& p, const engine::Image& tex, double sx, double sy, double R,
               const lightSrc& l) {
  const int tw = tex.Width(), th = tex.Height();
  engine::GeoM m;
  m.Scale(2 * R / kLightTexSize, 2 * R / kLightTexSize);
  m.Translate(sx - R, sy - R);
  if (!m.IsFinite()) return false;
  // A light of radius zero has a scale that cannot be inverted and is dropped here.
  engine::GeoM inv = m;
  if (!inv.Invert() || !inv.IsFinite()) return false;
  const engine::DestBox box = engine::destinationBox(m, tw, th, kLightmapW, kLightmapH);
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return false;

  p.texCol.clear();
  // The range starts out inverted, so if no column hits a texel x1 stays at or below x0 and the
  // light is rejected.
  int x0 = box.x1, x1 = box.x0;
  // The transform only scales and moves, so a column's texel is the same on all rows: sampling one
  // row is enough, and likewise one column for the rows below.
  const double pyCol = box.y0 + 0.5;
  for (int x = box.x0; x < box.x1; ++x) {
    const double px = x + 0.5;
    const int col = texelIndex(inv.a * px + inv.c * pyCol + inv.tx, tw);
    if (col < 0) continue;
    if (x0 > x) x0 = x;
    x1 = x + 1;
    p.texCol.push_back(static_cast<uint16_t>(col));
  }
  if (x1 <= x0) return false;
  p.x0 = x0;
  p.n = x1 - x0;
  p.texCol.resize(static_cast<std::size_t>(p.n));  // the mapping is monotonic: one run

  p.texRow.clear();
  int y0 = box.y1, y1 = box.y0;
  const double pxRow = x0 + 0.5;
  for (int y = box.y0; y < box.y1; ++y) {
    const double py = y + 0.5;
    const int row = texelIndex(inv.b * pxRow + inv.d * py + inv.ty, th);
    if (row >= 0) {
      if (y0 > y) y0 = y;
      y1 = y + 1;
    }
    // From the first covered row on, misses are stored too, as -1, so that texRow[y - y0] stays
    // lined up with the canvas row. The resize below cuts off the misses after the last covered
    // row.
    if (y0 <= y) p.texRow.push_back(static_cast<int16_t>(row));
  }
  if (y1 <= y0) return false;
  p.y0 = y0;
  p.y1 = y1;
  p.texRow.resize(static_cast<std::size_t>(y1 - y0));

  p.increasing = p.texCol.front() <= p.texCol.back();
  p.firstCol.assign(static_cast<std::size_t>(tw) + 1, p.n);
  if (p.increasing) {
    // firstCol[c] becomes the first column whose texel is c or higher. For texCol {0, 0, 1, 3} it
    // is 0, 2, 3, 3, and the entry after them keeps n = 4: texel 0 covers columns [0, 2), and
    // texel 2, which no column hit, covers the empty run [3, 3). The extra entry makes firstCol[c
    // + 1] valid for the last texel.
    int c = 0;
    for (int i = 0; i < p.n; ++i) {
      while (c <= p.texCol[static_cast<std::size_t>(i)]) p.firstCol[static_cast<std::size_t>(c++)] = i;
    }
  }
  p.scale = {static_cast<float>(l.cr), static_cast<float>(l.cg), static_cast<float>(l.cb), 1};
  std::array<uint8_t, 256 * 4> grey;
  // A ramp of pixels (v, v, v, v) is scaled once by the light's colour. A texel with four equal
  // bytes can then be coloured by one lookup with its alpha.
  for (int v = 0; v < 256; ++v) std::memset(&grey[static_cast<std::size_t>(v) * 4], v, 4);
  engine::ScaleRow(reinterpret_cast<uint8_t*>(p.lut.data()), grey.data(), 256, p.scale);
  // Plans are reused between lights and frames: without this reset, a row prepared for an earlier
  // light could be taken for this one's.
  p.preparedRow = -1;
  p.spanLo = p.spanHi = 0;
  p.scaledTex.resize(static_cast<std::size_t>(tw) * 4);
  p.prepared.resize(static_cast<std::size_t>(p.n + 4) * 4);  // room for a store's overrun
  return true;
}

// Makes p.prepared hold the colour-scaled texels of texel row `row` for the columns where the
// row is lit.
void prepareRow(lightPlan& p, const engine::Image& tex, int row, const lightingCache& s) {
  // Set before the early return, so an unlit row is remembered as well and not examined again for
  // the next canvas row.
  p.preparedRow = row;
  const int lo = s.texLo[static_cast<std::size_t>(row)], hi = s.texHi[static_cast<std::size_t>(row)];
  if (lo >= hi) {
    p.spanLo = p.spanHi = 0;
    return;
  }
  const uint8_t* src = tex.Row(row);
  // The span counts columns from p.x0, and p.prepared starts at the span's first column, not at
  // column 0. In a mirrored plan firstCol is not filled in, so the span is the whole width.
  if (p.increasing) {
    p.spanLo = p.firstCol[static_cast<std::size_t>(lo)];
    p.spanHi = p.firstCol[static_cast<std::size_t>(hi)];
  } else {
    p.spanLo = 0;
    p.spanHi = p.n;
  }
  uint8_t* out = p.prepared.data();
  // With 20 lit texels, 30 columns are looked up one by one, while 50 columns go through the run
  // fill below, which colours each texel once.
  if (s.texGrey && (!p.increasing || p.spanHi - p.spanLo < 2 * (hi - lo))) {
    // Less than two columns per texel: look every column's texel up through the lut.
    const uint16_t* cols = p.texCol.data();
    for (int i = p.spanLo; i < p.spanHi; ++i) {
      const uint32_t v = p.lut[src[cols[i] * 4 + 3]];
      std::memcpy(out + (i - p.spanLo) * 4, &v, 4);
    }
    return;
  }
  uint32_t* scaled = reinterpret_cast<uint32_t*>(p.scaledTex.data());
  if (s.texGrey) {
    // Only the lit texels are written; the others in scaledTex may hold values of an earlier row.
    // The mirrored case below therefore checks the range before it reads.
    for (int c = lo; c < hi; ++c) scaled[c] = p.lut[src[c * 4 + 3]];
  } else {
    engine::ScaleRow(p.scaledTex.data() + lo * 4, src + lo * 4, hi - lo, p.scale);
  }
  if (!p.increasing) {
    const uint16_t* cols = p.texCol.data();
    for (int i = p.spanLo; i < p.spanHi; ++i) {
      const int c = cols[i];
      const uint32_t v = c >= lo && c < hi ? scaled[c] : 0;
      std::memcpy(out + (i - p.spanLo) * 4, &v, 4);
    }
    return;
  }
  // Texel c covers the columns [firstCol[c], firstCol[c + 1]): fill each run, four pixels at a
  // time; a store running past its run is overwritten by the next run or lands in the padding.
  for (int c = lo; c < hi; ++c) {
    const int a = p.firstCol[static_cast<std::size_t>(c)] - p.spanLo;
    const int b = p.firstCol[static_cast<std::size_t>(c) + 1] - p.spanLo;
#ifdef __SSE2__
    // A run [0, 5) is stored as pixels 0 to 3 and 4 to 7, three past its end. The runs go from
    // left to right, so the next one repairs the overrun.
    const __m128i v = _mm_set1_epi32(static_cast<int>(scaled[c]));
    for (int i = a; i < b; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), v);
#else
    for (int i = a; i < b; ++i) std::memcpy(out + i * 4, &scaled[c], 4);
#endif
  }
}

// The lit columns [lo, hi) of every texel row: a light adds nothing outside them.
void findTexSpans(const engine::Image& tex, lightingCache& s) {
  const auto h = static_cast<std::size_t>(tex.Height());
  // The scan is done once and recognised by the texture's height alone: a changed texture of the
  // same height would keep the old spans.
  if (s.texLo.size() == h) return;
  s.texLo.assign(h, 0);
  s.texHi.assign(h, 0);
  // Stays true only while the four bytes of each texel scanned are equal; the first exception ends
  // the test for the whole texture, since the lut relies on it.
  s.texGrey = true;
  for (int y = 0; y < tex.Height(); ++y) {
    const uint8_t* bytes = tex.Row(y);
    for (int x = 0; x < tex.Width() && s.texGrey; ++x) {
      const uint8_t* px = bytes + x * 4;
      s.texGrey = px[0] == px[3] && px[1] == px[3] && px[2] == px[3];
    }
    // Read as one word, a pixel is zero only if all four channels are. In an unlit row lo runs up
    // to hi, which leaves an empty span.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(tex.Row(y));
    int lo = 0, hi = tex.Width();
    while (lo < hi && row[lo] == 0) ++lo;
    while (hi > lo && row[hi - 1] == 0) --hi;
    s.texLo[static_cast<std::size_t>(y)] = lo;
    s.texHi[static_cast<std::size_t>(y)] = hi;
  }
}

// Per row of the vignette, the run of fully clear pixels in its middle (empty when the row has
// a non-clear pixel between its first and last clear ones).
void findVignetteClear(const engine::Image& vig, lightingCache& s) {
  const auto h = static_cast<std::size_t>(vig.Height());
  // As with the light texture, the height alone decides whether the scan is still valid.
  if (s.vigClearLo.size() == h) return;
  s.vigClearLo.assign(h, 0);
  s.vigClearHi.assign(h, 0);
  // The alphas are packed one byte per pixel, the form in which compositeRow hands them to the row
  // kernel.
  s.vigAlpha.resize(h * static_cast<std::size_t>(vig.Width()));
  for (int y = 0; y < vig.Height(); ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(vig.Row(y));
    for (int x = 0; x < vig.Width(); ++x) {
      s.vigAlpha[static_cast<std::size_t>(y) * vig.Width() + x] = vig.Row(y)[x * 4 + 3];
    }
    int lo = 0, hi = vig.Width();
    while (lo < hi && row[lo] != 0) ++lo;
    while (hi > lo && row[hi - 1] != 0) --hi;
    for (int x = lo; x < hi; ++x) {
      if (row[x] != 0) {
        // An empty run means that the vignette is applied along the whole row, which gives the
        // same picture with more work.
        lo = hi = 0;
        break;
      }
    }
    s.vigClearLo[static_cast<std::size_t>(y)] = lo;
    s.vigClearHi[static_cast<std::size_t>(y)] = hi;
  }
}

// The merged column runs of `rects` that cover row y, clipped to [0, w), in order.
void rowRuns(std::span<const pixelRect> rects, int y, int w, std::vector<std::pair<int, int>>& out) {
  out.clear();
  for (const pixelRect& r : rects) {
    if (y < r.y0 || y >= r.y1) continue;
    const int a = std::max(r.x0, 0), b = std::min(r.x1, w);
    if (a < b) out.emplace_back(a, b);
  }
  // An empty list must stop here: the resize at the end would give it a run that no rectangle
  // asked for.
  if (out.size() < 2) return;
  std::sort(out.begin(), out.end());
  std::size_t k = 0;
  for (std::size_t i = 1; i < out.size(); ++i) {
    // Touching runs merge as well: [5, 9), [0, 3) and [3, 6) sort to [0, 3), [3, 6), [5, 9) and
    // become the single run [0, 9).
    if (out[i].first <= out[k].second) {
      out[k].second = std::max(out[k].second, out[i].second);
    } else {
      out[++k] = out[i];
    }
  }
  out.resize(k + 1);
}

// One canvas row times its lightmap row, with the vignette (its alpha row `vig`) over the
// columns [0, clearLo) and [clearHi, vw) outside the sorted `skip` runs; columns up to w.
void compositeRow(uint8_t* row, const uint8_t* light, const uint8_t* vig, int w, int vw,
                  int clearLo, int clearHi, const std::vector<std::pair<int, int>>& skip,
                  const lightrows::Kernels& k) {
  // Both helpers work from x up to their argument and move x on, so each column is multiplied by
  // the light exactly once. With w = vw = 100, a clear run [40, 60) and a skip run [10, 20), the
  // vignette goes on [0, 10), [20, 40) and [60, 100); the other columns are only lit.
  int x = 0;  // the columns before x are done
  auto plain = [&](int to) {
    if (to <= x) return;
    k.multiply(row + x * 4, light + x * 4, to - x);
    x = to;
  };
  auto vignetted = [&](int to) {
    for (const auto& [s0, s1] : skip) {
      if (s1 <= x) continue;
      if (s0 >= to) break;
      if (s0 > x) {
        k.multiplyVignette(row + x * 4, light + x * 4, vig + x, s0 - x);
        x = s0;
      }
      // A skipped column still gets its light; only its vignette is left for finishVignette.
      plain(std::min(s1, to));
    }
    if (to <= x) return;
    k.multiplyVignette(row + x * 4, light + x * 4, vig + x, to - x);
    x = to;
  };
  if (vig == nullptr) {
    plain(w);
    return;
  }
  if (clearLo < clearHi) {
    vignetted(clearLo);
    plain(clearHi);
  }
  // Columns from vw on lie outside the vignette and are only lit by the call below.
  vignetted(vw);
  plain(w);
}

// The pixels a mote square can touch, with a pixel of margin.
pixelRect squareBox(const moteSquare& q) {
  // The box is half-open: x = 10.3 with side 1.75 ends at 12.05 and gives [9, 14). A box that is
  // too small would leave mote pixels without their vignette.
  return {static_cast<int>(std::floor(q.x)) - 1, static_cast<int>(std::floor(q.y)) - 1,
          static_cast<int>(std::ceil(q.x + q.side)) + 1,
          static_cast<int>(std::ceil(q.y + q.side)) + 1};
}

}  // namespace

// Collects the lights in world coordinates without looking at the camera; litComposite drops those
// out of view. It reads live game state, so applyLighting calls it with mu held.
void gatherLights(const WorldView& w, const WorldGeometry& geo, const ShopState& shop, double t,
                  std::vector<lightSrc>& out) {
  out.clear();
  out.reserve(64);
  for (const auto& [id, p] : w.players) {
    if (p.snap.Downed && !p.snap.Dead) addLight(out, p.x, p.y, 160, 0.85, 0.45, 0.42);
  }
  for (const auto& [id, p] : w.players) {
    if (!p.snap.Dead && !p.snap.Downed) addLight(out, p.x, p.y, 290, 1.08, 0.97, 0.84);
  }
  for (std::size_t i = 0; i < geo.stations.size(); ++i) {
    const proto::StationInfo& st = geo.stations[i];
    const game::RGBA c = game::ElementRGBA(st.Elem);
    // The flicker runs from 0.64 to 1.00. The offset by index keeps neighbouring stations from
    // pulsing in step, and the vendors below do the same.
    const double f = 0.82 + 0.18 * std::sin(6.3 * t + 1.7 * static_cast<double>(i));
    addTinted(out, st.X, st.Y, 175, c.r, c.g, c.b, f);
  }
  // A device at exactly (0, 0) counts as no device.
  if (geo.deviceX != 0 || geo.deviceY != 0) {
    const double f = 0.7 + 0.3 * std::sin(2.1 * t);
    addLight(out, geo.deviceX, geo.deviceY, 200, 0.25 * f, 0.75 * f, 0.9 * f);
  }
  for (std::size_t j = 0; j < shop.vendors.size(); ++j) {
    const proto::VendorInfo& v = shop.vendors[j];
    const Color c = parseHexColor(v.Tint);
    const double f = 0.85 + 0.15 * std::sin(3.1 * t + 2.3 * static_cast<double>(j));
    addTinted(out, v.X, v.Y, 165, c.r, c.g, c.b, f);
  }
  for (const auto& [id, p] : w.projectiles) {
    const Rgb8 c = primaryColor(p.snap.Elements);
    addTinted(out, p.x, p.y, 85, c.r, c.g, c.b, 1);
  }
  for (const auto& [id, e] : w.enemyProjectiles) addLight(out, e.x, e.y, 50, 0.7, 0.25, 0.15);
  // One factor between 0.40 and 0.70, shared by all zones, so they pulse together.
  const double zoneF = 0.55 + 0.15 * std::sin(3.7 * t);
  for (const auto& [id, z] : w.zones) {
    const Rgb8 c = primaryColor(z.snap.Elements);
    addTinted(out, z.snap.X, z.snap.Y, 1.5 * z.snap.Radius, c.r, c.g, c.b, zoneF);
  }
  for (const auto& [id, n] : w.novas) {
    const Rgb8 c = primaryColor(n.snap.Elements);
    // The light follows the nova's current radius and reaches 60 units beyond it.
    addTinted(out, n.snap.X, n.snap.Y, n.snap.CurRadius + 60, c.r, c.g, c.b, 0.8);
  }
  for (const auto& [id, o] : w.orbiters) {
    const Rgb8 c = primaryColor(o.snap.Elements);
    addTinted(out, o.x, o.y, 55, c.r, c.g, c.b, 0.7);
  }
  for (const auto& [id, s] : w.structures) {
    if (s.snap.Permanent) continue;
    const Rgb8 c = primaryColor(s.snap.Elements);
    addTinted(out, s.snap.X, s.snap.Y, 95, c.r, c.g, c.b, 0.5);
  }
}

engine::Image makeVignetteTex() {
  // The buffer starts as zeros and only alpha is written, so the texture is black with varying
  // opacity.
  std::vector<uint8_t> px(static_cast<std::size_t>(kLightmapW) * kLightmapH * 4);
  // In 32-bit floats: the corners, at exactly the half-diagonal, come out at e = 1.
  const float half = std::hypot(640.0f, 360.0f);
  for (int y = 0; y < kLightmapH; ++y) {
    for (int x = 0; x < kLightmapW; ++x) {
      const float d = std::hypot(static_cast<float>(x) - 640.0f, static_cast<float>(y) - 360.0f) / half;
      // Nothing is darkened up to 0.55 of the half-diagonal, about 404 pixels from the centre.
      // Beyond it the alpha grows with the square: at 0.775, e is 0.5 and the alpha 41; in a
      // corner it is 165.
      const float e = std::clamp((d - 0.55f) / 0.45f, 0.0f, 1.0f);
      px[(static_cast<std::size_t>(y) * kLightmapW + x) * 4 + 3] =
          static_cast<uint8_t>(165.0f * e * e);
    }
  }
  return engine::Image::FromPixels(kLightmapW, kLightmapH, std::move(px));
}

void initMotes(std::vector<mote>& motes) {
  // The fixed seed gives the same field on each start. The five draws per mote are taken in a set
  // order, so moving one would change the whole field.
  moteRandom rng(42);
  motes.clear();
  motes.reserve(kMoteCount);
  for (std::size_t i = 0; i < kMoteCount; ++i) {
    mote m;
    m.bx = rng.next() * 3584;
    m.by = rng.next() * 2816;
    m.phase = rng.next() * kTwoPi;
    m.spd = 0.22 + 0.55 * rng.next();
    m.orbit = 5 + 16 * rng.next();
    motes.push_back(m);
  }
}

// The result depends on the arguments alone. applyLighting and drawMotes rely on this: with the
// same camera and time both get the same squares.
void moteSquares(std::span<const mote> motes, const CameraView& cam, double t,
                 std::vector<moteSquare>& out) {
  out.clear();
  const auto side = static_cast<float>(1.75 * cam.camZoom);
  // A camera that is not a number, or a zoom no canvas could show, draws no mote.
  if (!(side > 0) || !std::isfinite(side) || side > 4096) return;
  for (const mote& m : motes) {
    // The path is 0.7 times as high as it is wide, and the vertical swing runs at 0.8 of the
    // speed, so the mote does not retrace one ellipse. An orbit of 10 moves it 10 units sideways
    // and 7 up or down.
    const double x = m.bx + std::sin(t * m.spd + m.phase) * m.orbit;
    const double y = m.by + std::cos(0.8 * m.spd * t + m.phase) * m.orbit * 0.7;
    const ScreenPt s = worldToScreen(cam, x, y);
    // Keeps top-left corners up to 4 pixels outside a 1280 by 720 screen; the negation also drops
    // NaN positions.
    if (!(s.x >= -4 && s.x <= 1284 && s.y >= -4 && s.y <= 724)) continue;
    // The alpha twinkles between 22 and 50, offset by the mote's own phase.
    const auto a = static_cast<uint8_t>(22 + 28 * (0.5 + 0.5 * std::sin(1.3 * t + 3 * m.phase)));
    out.push_back({static_cast<float>(s.x), static_cast<float>(s.y), side, {208, 220, 255, a}});
  }
}

void litComposite(engine::Image& dst, const CameraView& cam, std::span<const lightSrc> lights,
                  const engine::Image& lightTex, const engine::Image& vignette,
                  std::span<const pixelRect> keepOut, lightingCache& s) {
  // Canvas pixels beyond the lightmap's size are left as they are.
  const int w = std::min(dst.Width(), kLightmapW), h = std::min(dst.Height(), kLightmapH);
  if (w <= 0 || h <= 0) return;
  findTexSpans(lightTex, s);
  const bool withVignette = !vignette.Empty();
  if (withVignette) findVignetteClear(vignette, s);

  // Plan every light whose square reaches the lightmap.
  std::size_t used = 0;
  for (const lightSrc& l : lights) {
    const ScreenPt p = worldToScreen(cam, l.x, l.y);
    const double R = l.radius * cam.camZoom;
    if (p.x + R < 0 || p.x - R > kLightmapW || p.y + R < 0 || p.y - R > kLightmapH) continue;
    if (used == s.plans.size()) s.plans.emplace_back();
    // A light that covers nothing does not advance the count, so the next light takes over its
    // plan. Entries from `used` on are leftovers and are not read below.
    if (planLight(s.plans[used], lightTex, p.x, p.y, R, l)) ++used;
  }

  // One canvas row at a time: its lightmap row, the multiply, the vignette.
  s.lightRow.resize(static_cast<std::size_t>(kLightmapW) * 4);
  uint8_t* light = s.lightRow.data();
  const uint32_t ambient = static_cast<uint32_t>(kAmbientLight.r) |
                           static_cast<uint32_t>(kAmbientLight.g) << 8 |
                           static_cast<uint32_t>(kAmbientLight.b) << 16 |
                           static_cast<uint32_t>(kAmbientLight.a) << 24;
  // The row starts as ambient light; after it is used, only the columns lights added to are
  // set back.
  auto* lightPx = reinterpret_cast<uint32_t*>(light);
  std::fill_n(lightPx, kLightmapW, ambient);
  s.lit.clear();
  for (int y = 0; y < h; ++y) {
    // These runs were recorded while the previous row was lit. They may overlap, which only writes
    // the ambient colour twice.
    for (const auto& [a, b] : s.lit) std::fill(lightPx + a, lightPx + b, ambient);
    s.lit.clear();
    for (std::size_t i = 0; i < used; ++i) {
      lightPlan& p = s.plans[i];
      if (y < p.y0 || y >= p.y1) continue;
      const int row = p.texRow[static_cast<std::size_t>(y - p.y0)];
      if (row < 0) continue;
      // A light enlarged on screen repeats a texel row over several canvas rows; it is coloured
      // once and then reused.
      if (row != p.preparedRow) prepareRow(p, lightTex, row, s);
      if (p.spanHi > p.spanLo) {
        // prepared[0] belongs to the span's first column, hence the shift by spanLo on the
        // lightmap side only.
        s.rows.add(light + (p.x0 + p.spanLo) * 4, p.prepared.data(), p.spanHi - p.spanLo);
        s.lit.emplace_back(p.x0 + p.spanLo, p.x0 + p.spanHi);
      }
    }
    uint8_t* row = dst.Row(y);
    if (!withVignette || y >= vignette.Height()) {
      compositeRow(row, light, nullptr, w, 0, 0, 0, s.rowSkip, s.rows);
      continue;
    }
    const int vw = std::min(w, vignette.Width());
    // Pixels under keepOut are lit but get no vignette here: the caller has to pass the same
    // rectangles to finishVignette afterwards.
    rowRuns(keepOut, y, vw, s.rowSkip);
    const uint8_t* vigAlpha = s.vigAlpha.data() + static_cast<std::ptrdiff_t>(y) * vignette.Width();
    // The clear run was measured on the full vignette, so it is cut to the width in use on a
    // narrower canvas.
    compositeRow(row, light, vigAlpha, w, vw, std::min(s.vigClearLo[static_cast<std::size_t>(y)], vw),
                 std::min(s.vigClearHi[static_cast<std::size_t>(y)], vw), s.rowSkip, s.rows);
  }
}

void finishVignette(engine::Image& dst, const engine::Image& vignette,
                    std::span<const pixelRect> rects, lightingCache& s) {
  const int w = std::min(dst.Width(), vignette.Width());
  const int h = std::min(dst.Height(), vignette.Height());
  // With no rectangles y0 stays at h and y1 at 0, so the loop does not run.
  int y0 = h, y1 = 0;
  for (const pixelRect& r : rects) {
    y0 = std::min(y0, std::max(r.y0, 0));
    y1 = std::max(y1, std::min(r.y1, h));
  }
  for (int y = y0; y < y1; ++y) {
    // Merging matters for the picture here: where two rectangles overlap, separate blends would
    // darken the pixels twice.
    rowRuns(rects, y, w, s.rowSkip);
    uint8_t* row = dst.Row(y);
    const uint8_t* vig = vignette.Row(y);
    for (const auto& [a, b] : s.rowSkip) {
      engine::BlendRow(row + a * 4, vig + a * 4, b - a, engine::BlendMode::SourceOver);
    }
  }
}

// First of three steps that drawGame runs in this order, with the same camera and time:
// applyLighting, drawMotes, drawVignette. Changing the order or the arguments in between would put
// the postponed vignette on the wrong pixels.
void Game::applyLighting(engine::Image& dst, const CameraView& cam, double t) {
  if (noLight) return;
  worldDrawCache& c = drawCaches();
  lightingCache& l = c.lighting;
  const engine::Image& tex = c.lightTex.get();
  if (c.vignette.Empty()) c.vignette = makeVignetteTex();
  {
    // Held only while the lights are copied out; the compositing works on the list.
    MutexLock lock(mu);
    gatherLights(view, world, shop, t, l.lights);
  }
  // The motes are drawn between the lightmap and the vignette: the pixels they can touch get
  // their vignette from drawVignette, after them.
  if (l.motes.empty()) initMotes(l.motes);
  moteSquares(l.motes, cam, t, l.squares);
  l.vignetteLeft.clear();
  for (const moteSquare& q : l.squares) l.vignetteLeft.push_back(squareBox(q));
  litComposite(dst, cam, l.lights, tex, c.vignette, l.vignetteLeft, l);
  // Tells drawVignette that only the pixels in vignetteLeft still lack their vignette.
  l.vignettePending = true;
}

void Game::drawMotes(engine::Image& dst, const CameraView& cam, double t) {
  if (noLight) return;
  lightingCache& l = drawCaches().lighting;
  if (l.motes.empty()) initMotes(l.motes);
  // Computed again from the same inputs, so the squares fall inside the boxes that applyLighting
  // set aside.
  moteSquares(l.motes, cam, t, l.squares);
  for (const moteSquare& q : l.squares) engine::FillRect(dst, q.x, q.y, q.side, q.side, q.color, false);
}

void Game::drawVignette(engine::Image& dst) {
  if (noLight) return;
  worldDrawCache& c = drawCaches();
  if (c.vignette.Empty()) c.vignette = makeVignetteTex();
  lightingCache& l = c.lighting;
  // The flag is used up here. Without a lighting pass before it, the call draws the whole vignette
  // instead, because no pixel has received it yet.
  if (l.vignettePending) {
    l.vignettePending = false;
    finishVignette(dst, c.vignette, l.vignetteLeft, l);
    return;
  }
  engine::DrawImageOptions op;
  engine::DrawImage(dst, c.vignette, op);
}

}  // namespace vantrel::client
