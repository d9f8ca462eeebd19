// Which lights a frame sums, and how each light reads the light texture.
#include "client/draw/lighting_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "client/draw/shadows.h"
#include "engine/composite_blend.h"
#include "engine/draw_bounds.h"

namespace vantrel::client {

namespace {

// The texel index holding coordinate v, or -1 outside [0, size): nearest-neighbour sampling
// of the pixel centre mapped back through the inverse transform.
int texelIndex(double v, int size) {
  if (!(v >= 0) || !(v < size)) return -1;
  return static_cast<int>(v);
}


// The length of [c − e, c + e] inside [0, size].
double onLength(double c, double e, double size) {
  return std::max(0.0, std::min(c + e, size) - std::max(c - e, 0.0));
}

// How far v lies outside [0, size].
double outside(double v, double size) { return v < 0 ? -v : v > size ? v - size : 0; }

// Texels at least this many canvas pixels wide (tall) have their columns (rows) found by
// bisection.
constexpr double kRunColumns = 8;

// The first i in [lo, hi) with at(i) ≥ v, hi when none; at(i) must not decrease with i.
template <class At>
int firstAtLeast(const At& at, int lo, int hi, double v) {
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (at(mid) >= v) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The grey texels (v, v, v, v) for v = 0 … 255, a light's lut before its colour scale.
const std::array<uint8_t, 256 * 4> kGreyTexels = [] {
  std::array<uint8_t, 256 * 4> g{};
  for (int v = 0; v < 256; ++v) std::memset(&g[static_cast<std::size_t>(v) * 4], v, 4);
  return g;
}();

}  // namespace

void chooseLights(const CameraView& cam, std::span<const lightSrc> lights, lightingCache& s) {
  s.picks.clear();
  s.stats = {};
  double total = 0;
  for (std::size_t i = 0; i < lights.size(); ++i) {
    const lightSrc& l = lights[i];
    const ScreenPt p = worldToScreen(cam, l.x, l.y);
    const double R = l.radius * cam.camZoom;
    if (p.x + R < 0 || p.x - R > kLightmapW || p.y + R < 0 || p.y - R > kLightmapH) continue;
    litPick k;
    k.index = i;
    k.sx = p.x;
    k.sy = p.y;
    k.R = R;
    // A light that is not a number covers nothing (its plan fails): it costs nothing either.
    const double e = std::abs(R);
    const double w = onLength(p.x, e, kLightmapW), h = onLength(p.y, e, kLightmapH);
    const double texel = 2 * R / kLightTexSize;
    k.magnified = texel >= kMagnifiedTexelPixels && std::isfinite(texel);
    if (k.magnified) {
      k.cost = kMagnifiedTexelCost * (w / texel + 2) * (h / texel + 2);
    } else {
      k.cost = std::isfinite(w * h) ? w * h : 0;
    }
    // Squared distances: they order the lights as the distances do.
    const double ox = outside(p.x, kLightmapW), oy = outside(p.y, kLightmapH);
    const double cx = p.x - kLightmapW / 2.0, cy = p.y - kLightmapH / 2.0;
    k.key = ox * ox + oy * oy;
    k.centre = cx * cx + cy * cy;
    if (!(k.key >= 0)) k.key = 0;
    if (!(k.centre >= 0)) k.centre = 0;
    total += k.cost;
    s.picks.push_back(k);
  }
  const double cap = kSummedLightCanvases * kLightmapW * kLightmapH;
  if (s.picks.size() <= kMaxSummedLights && total <= cap) return;

  // Past a bound: the nearest lights first, as many as fit. Only the compact sort keys move;
  // equal distances keep the source order.
  s.order.clear();
  for (std::size_t i = 0; i < s.picks.size(); ++i) {
    s.order.push_back({s.picks[i].key, s.picks[i].centre, static_cast<uint32_t>(i)});
  }
  std::sort(s.order.begin(), s.order.end(), [](const litOrder& a, const litOrder& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.centre != b.centre) return a.centre < b.centre;
    return a.at < b.at;
  });
  std::size_t kept = 0;
  double spent = 0;
  for (const litOrder& o : s.order) {
    const litPick& k = s.picks[o.at];
    if (kept == kMaxSummedLights || spent + k.cost > cap) {
      ++s.stats.lightsDropped;
      continue;
    }
    spent += k.cost;
    s.order[kept++].at = o.at;
  }
  // The kept lights in the order summing visits them (any order gives the same sums).
  s.order.resize(kept);
  s.chosen.clear();
  for (const litOrder& o : s.order) s.chosen.push_back(s.picks[o.at]);
  s.picks.assign(s.chosen.begin(), s.chosen.end());
}

bool planLight(lightPlan& p, const engine::Image& tex, double sx, double sy, double R,
               const lightSrc& l) {
  const int tw = tex.Width(), th = tex.Height();
  engine::GeoM m;
  m.Scale(2 * R / kLightTexSize, 2 * R / kLightTexSize);
  m.Translate(sx - R, sy - R);
  if (!m.IsFinite()) return false;
  engine::GeoM inv = m;
  if (!inv.Invert() || !inv.IsFinite()) return false;
  const engine::DestBox box = engine::destinationBox(m, tw, th, kLightmapW, kLightmapH);
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return false;

  p.texCol.clear();
  int x0 = box.x1, x1 = box.x0;
  const double pyCol = box.y0 + 0.5;
  // Canvas column x's texel coordinate; its texel is the integer part, none outside [0, tw).
  auto colAt = [&](int x) {
    const double px = x + 0.5;
    return inv.a * px + inv.c * pyCol + inv.tx;
  };
  // With texels many columns wide, the columns are found where the texel changes, by bisection
  // on the increasing coordinate, instead of column by column: a light magnified over the whole
  // canvas costs a few dozen steps. The columns and texels are the same either way.
  const bool byRuns = inv.a > 0 && m.a >= kRunColumns;
  if (byRuns) {
    x0 = firstAtLeast(colAt, box.x0, box.x1, 0);
    x1 = firstAtLeast(colAt, x0, box.x1, tw);
  } else {
    for (int x = box.x0; x < box.x1; ++x) {
      const int col = texelIndex(colAt(x), tw);
      if (col < 0) continue;
      if (x0 > x) x0 = x;
      x1 = x + 1;
      p.texCol.push_back(static_cast<uint16_t>(col));
    }
  }
  if (x1 <= x0) return false;
  p.x0 = x0;
  p.n = x1 - x0;
  p.texCol.resize(static_cast<std::size_t>(p.n));  // the mapping is monotonic: one run

  p.texRow.clear();
  int y0 = box.y1, y1 = box.y0;
  const double pxRow = x0 + 0.5;
  auto rowAt = [&](int y) {  // likewise for canvas row y
    const double py = y + 0.5;
    return inv.b * pxRow + inv.d * py + inv.ty;
  };
  const bool rowsByRuns = inv.d > 0 && m.d >= kRunColumns;
  if (rowsByRuns) {
    y0 = firstAtLeast(rowAt, box.y0, box.y1, 0);
    y1 = firstAtLeast(rowAt, y0, box.y1, th);
    if (y1 <= y0) return false;
    p.texRow.resize(static_cast<std::size_t>(y1 - y0));
    const int r0 = texelIndex(rowAt(y0), th), r1 = texelIndex(rowAt(y1 - 1), th);
    int from = y0;
    for (int r = r0; r <= r1; ++r) {
      const int to = r == r1 ? y1 : firstAtLeast(rowAt, from, y1, r + 1);
      std::fill(p.texRow.begin() + (from - y0), p.texRow.begin() + (to - y0), static_cast<int16_t>(r));
      from = to;
    }
  } else {
    for (int y = box.y0; y < box.y1; ++y) {
      const int row = texelIndex(rowAt(y), th);
      if (row >= 0) {
        if (y0 > y) y0 = y;
        y1 = y + 1;
      }
      if (y0 <= y) p.texRow.push_back(static_cast<int16_t>(row));
    }
  }
  if (y1 <= y0) return false;
  p.y0 = y0;
  p.y1 = y1;
  p.texRow.resize(static_cast<std::size_t>(y1 - y0));

  if (byRuns) {
    const int c0 = texelIndex(colAt(x0), tw), c1 = texelIndex(colAt(x1 - 1), tw);
    p.increasing = true;
    p.firstCol.assign(static_cast<std::size_t>(tw) + 1, p.n);
    std::fill_n(p.firstCol.begin(), c0 + 1, 0);
    for (int c = c0 + 1; c <= c1; ++c) {
      p.firstCol[static_cast<std::size_t>(c)] = firstAtLeast(colAt, x0, x1, c) - x0;
    }
    for (int c = c0; c <= c1; ++c) {
      std::fill(p.texCol.begin() + p.firstCol[static_cast<std::size_t>(c)],
                p.texCol.begin() + p.firstCol[static_cast<std::size_t>(c) + 1],
                static_cast<uint16_t>(c));
    }
  } else {
    p.increasing = p.texCol.front() <= p.texCol.back();
    p.firstCol.assign(static_cast<std::size_t>(tw) + 1, p.n);
  }
  if (p.increasing && !byRuns) {
    int c = 0;
    for (int i = 0; i < p.n; ++i) {
      while (c <= p.texCol[static_cast<std::size_t>(i)]) p.firstCol[static_cast<std::size_t>(c++)] = i;
    }
  }
  p.scale = {static_cast<float>(l.cr), static_cast<float>(l.cg), static_cast<float>(l.cb), 1};
  engine::ScaleRow(reinterpret_cast<uint8_t*>(p.lut.data()), kGreyTexels.data(), 256, p.scale);
  p.preparedRow = -1;
  p.magnifiedRow = -1;
  p.spanLo = p.spanHi = 0;
  p.looked = false;
  p.scaledTex.resize(static_cast<std::size_t>(tw) * 4);
  p.prepared.resize(static_cast<std::size_t>(p.n + 4) * 4);  // room for a store's overrun
  return true;
}

void prepareRow(lightPlan& p, const engine::Image& tex, int row, const lightingCache& s) {
  p.preparedRow = row;
  const int lo = s.texLo[static_cast<std::size_t>(row)], hi = s.texHi[static_cast<std::size_t>(row)];
  if (lo >= hi) {
    p.spanLo = p.spanHi = 0;
    return;
  }
  const uint8_t* src = tex.Row(row);
  if (p.increasing) {
    p.spanLo = p.firstCol[static_cast<std::size_t>(lo)];
    p.spanHi = p.firstCol[static_cast<std::size_t>(hi)];
  } else {
    p.spanLo = 0;
    p.spanHi = p.n;
  }
  // Less than two columns per texel: the sum looks every column's texel up through the lut as
  // it adds it, without a prepared row.
  p.looked = s.texGrey && (!p.increasing || p.spanHi - p.spanLo < 2 * (hi - lo));
  if (p.looked) return;
  uint8_t* out = p.prepared.data();
  uint32_t* scaled = reinterpret_cast<uint32_t*>(p.scaledTex.data());
  if (s.texGrey) {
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
    const __m128i v = _mm_set1_epi32(static_cast<int>(scaled[c]));
    for (int i = a; i < b; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), v);
#else
    for (int i = a; i < b; ++i) std::memcpy(out + i * 4, &scaled[c], 4);
#endif
  }
}

void findTexSpans(const engine::Image& tex, lightingCache& s) {
  const auto h = static_cast<std::size_t>(tex.Height());
  if (s.texLo.size() == h) return;
  s.texLo.assign(h, 0);
  s.texHi.assign(h, 0);
  s.texGrey = true;
  for (int y = 0; y < tex.Height(); ++y) {
    const uint8_t* bytes = tex.Row(y);
    for (int x = 0; x < tex.Width() && s.texGrey; ++x) {
      const uint8_t* px = bytes + x * 4;
      s.texGrey = px[0] == px[3] && px[1] == px[3] && px[2] == px[3];
    }
    const uint32_t* row = reinterpret_cast<const uint32_t*>(tex.Row(y));
    int lo = 0, hi = tex.Width();
    while (lo < hi && row[lo] == 0) ++lo;
    while (hi > lo && row[hi - 1] == 0) --hi;
    s.texLo[static_cast<std::size_t>(y)] = lo;
    s.texHi[static_cast<std::size_t>(y)] = hi;
  }
}

int applyMagnifiedRuns(const lightPlan& p, const engine::Image& tex, int row, int sign,
                       lightingCache& s) {
  const int lo = s.texLo[static_cast<std::size_t>(row)], hi = s.texHi[static_cast<std::size_t>(row)];
  if (lo >= hi) return 0;
  const uint8_t* src = tex.Row(row);
  int runs = 0;
  for (int c = lo; c < hi; ++c) {
    const int a = p.firstCol[static_cast<std::size_t>(c)];
    const int b = p.firstCol[static_cast<std::size_t>(c) + 1];
    if (a >= b) continue;
    uint8_t v[4];
    if (s.texGrey) {
      std::memcpy(v, &p.lut[src[c * 4 + 3]], 4);
    } else {
      engine::ScaleRow(v, src + c * 4, 1, p.scale);
    }
    int32_t* start = s.magDelta.data() + static_cast<std::ptrdiff_t>(p.x0 + a) * 4;
    int32_t* end = s.magDelta.data() + static_cast<std::ptrdiff_t>(p.x0 + b) * 4;
    for (int ch = 0; ch < 4; ++ch) {
      start[ch] += sign * v[ch];
      end[ch] -= sign * v[ch];
    }
    ++runs;
  }
  return runs;
}

}  // namespace vantrel::client
