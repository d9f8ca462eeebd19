// The lighting composite: the lightmap summed one canvas row at a time, multiplied into the
// canvas row and the vignette laid over it in the same pass.
#include <algorithm>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "client/draw/lighting.h"
#include "client/draw/lighting_plan.h"
#include "engine/composite_blend.h"

namespace vantrel::client {

namespace {

// Per row of the vignette, the run of fully clear pixels in its middle (empty when the row has
// a non-clear pixel between its first and last clear ones).
void findVignetteClear(const engine::Image& vig, lightingCache& s) {
  const auto h = static_cast<std::size_t>(vig.Height());
  if (s.vigClearLo.size() == h) return;
  s.vigClearLo.assign(h, 0);
  s.vigClearHi.assign(h, 0);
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
  if (out.size() < 2) return;
  std::sort(out.begin(), out.end());
  std::size_t k = 0;
  for (std::size_t i = 1; i < out.size(); ++i) {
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
  vignetted(vw);
  plain(w);
}

// The magnified lights' share of lightmap row y, added to `light`. Their texels cover many
// pixels each, so their sum changes only where one of them enters another texel row: it is
// kept as runs of equal texels and summed again across the row only then. A sum of additions
// that saturate at 255 is the sum clamped once, so the row is what adding them one by one gives.
// The first canvas row after y on which plan p reads another texel row than on row y.
int nextTexRowChange(const lightPlan& p, int y) {
  if (y < p.y0) return p.y0;
  if (y >= p.y1) return std::numeric_limits<int>::max();
  const int16_t* rows = p.texRow.data();
  const int16_t now = rows[y - p.y0];
  int k = y - p.y0 + 1;
  while (k < p.y1 - p.y0 && rows[k] == now) ++k;
  return p.y0 + k;
}

void addMagnified(std::span<lightPlan> plans, const engine::Image& tex, int y, uint8_t* light,
                  lightingCache& s) {
  bool changed = false;
  // Each light keeps its texel row for many canvas rows: the lights are looked at only on the
  // rows where one of them may change.
  if (y >= s.magNext) {
    s.magNext = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < plans.size(); ++i) {
      int& due = s.magDue[i];
      if (y >= due) {
        lightPlan& p = plans[i];
        int row = -1;
        if (y >= p.y0 && y < p.y1) row = p.texRow[static_cast<std::size_t>(y - p.y0)];
        if (row != p.magnifiedRow) {
          if (p.magnifiedRow >= 0) s.stats.runsApplied += applyMagnifiedRuns(p, tex, p.magnifiedRow, -1, s);
          if (row >= 0) s.stats.runsApplied += applyMagnifiedRuns(p, tex, row, +1, s);
          p.magnifiedRow = row;
          changed = true;
        }
        due = nextTexRowChange(p, y);
      }
      s.magNext = std::min(s.magNext, due);
    }
  }
  if (changed) {
    int lo = kLightmapW, hi = 0;
#ifdef __SSE2__
    // The four channels' running sums side by side, each clamped to 0 … 255 by the two
    // saturating packs.
    __m128i sum = _mm_setzero_si128();
    const int32_t* delta = s.magDelta.data();
    uint8_t* out = s.magRow.data();
    static_assert(kLightmapW % 4 == 0);
    auto next = [&](int x) {
      sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + x * 4)));
      return sum;
    };
    for (int x = 0; x < kLightmapW; x += 4) {
      const __m128i a = next(x), b = next(x + 1), c = next(x + 2), d = next(x + 3);
      const __m128i px = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), px);
    }
    // The lit columns: from the first to the last pixel that is not zero.
    auto dark = [out](int x) {
      uint32_t v;
      std::memcpy(&v, out + x * 4, 4);
      return v == 0;
    };
    lo = 0;
    while (lo < kLightmapW && dark(lo)) ++lo;
    hi = kLightmapW;
    while (hi > lo && dark(hi - 1)) --hi;
#else
    int32_t sum[4] = {0, 0, 0, 0};
    for (int x = 0; x < kLightmapW; ++x) {
      const int32_t* d = s.magDelta.data() + static_cast<std::ptrdiff_t>(x) * 4;
      uint8_t* out = s.magRow.data() + static_cast<std::ptrdiff_t>(x) * 4;
      uint32_t any = 0;
      for (int ch = 0; ch < 4; ++ch) {
        sum[ch] += d[ch];
        out[ch] = static_cast<uint8_t>(std::clamp(sum[ch], 0, 255));
        any |= out[ch];
      }
      if (any != 0) {
        lo = std::min(lo, x);
        hi = x + 1;
      }
    }
#endif
    s.magLo = lo;
    s.magHi = hi;
  }
  if (s.magHi <= s.magLo) return;
  s.rows.add(light + s.magLo * 4, s.magRow.data() + static_cast<std::ptrdiff_t>(s.magLo) * 4,
             s.magHi - s.magLo);
  s.lit.emplace_back(s.magLo, s.magHi);
  s.stats.pixelsSummed += static_cast<uint64_t>(s.magHi - s.magLo);
}

}  // namespace

void litComposite(engine::Image& dst, const CameraView& cam, std::span<const lightSrc> lights,
                  const engine::Image& lightTex, const engine::Image& vignette,
                  std::span<const pixelRect> keepOut, lightingCache& s) {
  const int w = std::min(dst.Width(), kLightmapW), h = std::min(dst.Height(), kLightmapH);
  if (w <= 0 || h <= 0) return;
  findTexSpans(lightTex, s);
  const bool withVignette = !vignette.Empty();
  if (withVignette) findVignetteClear(vignette, s);

  // Plan the lights the frame sums: those reaching the lightmap, within the frame's bounds.
  chooseLights(cam, lights, s);
  std::size_t used = 0, magnified = 0;
  for (const litPick& k : s.picks) {
    if (used == s.plans.size()) s.plans.emplace_back();
    if (!planLight(s.plans[used], lightTex, k.sx, k.sy, k.R, lights[k.index])) continue;
    // Magnified lights go after the others, which stay in their order.
    if (k.magnified && s.plans[used].increasing) {
      ++magnified;
    } else if (magnified > 0) {
      std::swap(s.plans[used], s.plans[used - magnified]);
    }
    ++used;
  }
  const std::size_t direct = used - magnified;
  s.stats.lightsSummed = used;
  s.stats.lightsMagnified = magnified;
  // After a spike, the scratch goes back to what a frame needs.
  if (const std::size_t keep = std::max(used, kKeptLightPlans); s.plans.size() > 2 * keep) {
    s.plans.resize(keep);
    s.plans.shrink_to_fit();
  }
  // The lights that reached the lightmap, kept or not: what the pick scratch held this frame.
  const std::size_t reached = s.picks.size() + s.stats.lightsDropped;
  if (s.picks.capacity() > 4 * kMaxSummedLights && reached < s.picks.capacity() / 4) {
    s.picks.shrink_to_fit();
    s.order.clear();
    s.order.shrink_to_fit();
  }
  if (magnified > 0) {
    s.magDelta.assign(static_cast<std::size_t>(kLightmapW + 1) * 4, 0);
    s.magRow.assign(static_cast<std::size_t>(kLightmapW) * 4, 0);
    s.magLo = s.magHi = 0;
    s.magDue.assign(magnified, 0);
    s.magNext = 0;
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
    for (const auto& [a, b] : s.lit) std::fill(lightPx + a, lightPx + b, ambient);
    s.lit.clear();
    for (std::size_t i = 0; i < direct; ++i) {
      lightPlan& p = s.plans[i];
      if (y < p.y0 || y >= p.y1) continue;
      const int row = p.texRow[static_cast<std::size_t>(y - p.y0)];
      if (row < 0) continue;
      if (row != p.preparedRow) prepareRow(p, lightTex, row, s);
      if (p.spanHi > p.spanLo) {
        uint8_t* at = light + (p.x0 + p.spanLo) * 4;
        if (p.looked) {
          s.rows.addLooked(at, p.lut.data(), lightTex.Row(row), p.texCol.data() + p.spanLo,
                           p.spanHi - p.spanLo);
        } else {
          s.rows.add(at, p.prepared.data(), p.spanHi - p.spanLo);
        }
        s.lit.emplace_back(p.x0 + p.spanLo, p.x0 + p.spanHi);
        s.stats.pixelsSummed += static_cast<uint64_t>(p.spanHi - p.spanLo);
      }
    }
    if (magnified > 0) addMagnified(std::span(s.plans).subspan(direct, magnified), lightTex, y, light, s);
    uint8_t* row = dst.Row(y);
    if (!withVignette || y >= vignette.Height()) {
      compositeRow(row, light, nullptr, w, 0, 0, 0, s.rowSkip, s.rows);
      continue;
    }
    const int vw = std::min(w, vignette.Width());
    rowRuns(keepOut, y, vw, s.rowSkip);
    const uint8_t* vigAlpha = s.vigAlpha.data() + static_cast<std::ptrdiff_t>(y) * vignette.Width();
    compositeRow(row, light, vigAlpha, w, vw, std::min(s.vigClearLo[static_cast<std::size_t>(y)], vw),
                 std::min(s.vigClearHi[static_cast<std::size_t>(y)], vw), s.rowSkip, s.rows);
  }
}

void finishVignette(engine::Image& dst, const engine::Image& vignette,
                    std::span<const pixelRect> rects, lightingCache& s) {
  const int w = std::min(dst.Width(), vignette.Width());
  const int h = std::min(dst.Height(), vignette.Height());
  int y0 = h, y1 = 0;
  for (const pixelRect& r : rects) {
    y0 = std::min(y0, std::max(r.y0, 0));
    y1 = std::max(y1, std::min(r.y1, h));
  }
  for (int y = y0; y < y1; ++y) {
    rowRuns(rects, y, w, s.rowSkip);
    uint8_t* row = dst.Row(y);
    const uint8_t* vig = vignette.Row(y);
    for (const auto& [a, b] : s.rowSkip) {
      engine::BlendRow(row + a * 4, vig + a * 4, b - a, engine::BlendMode::SourceOver);
    }
  }
}

}  // namespace vantrel::client
