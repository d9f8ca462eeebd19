#include "engine/pixel_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/composite_blend.h"

namespace vantrel::engine {

namespace {

// Samples with an alpha at or below this are dropped (1/255 is, 2/255 is not).
constexpr float kAlphaCut = 0.004f;

bool usableParam(float v) { return std::isfinite(v) && v > 0; }

// For each of n output coordinates along one axis, the source coordinate of its block's sample,
// or -1 when the sample point lies outside the source.
std::vector<int> blockSamples(int n, int srcSize, float pixelSize) {
  std::vector<int> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float p = static_cast<float>(i) + 0.5f;
    const float q = std::floor(p / pixelSize) * pixelSize + pixelSize * 0.5f;
    out[i] = (q >= 0 && q < static_cast<float>(srcSize)) ? static_cast<int>(q) : -1;
  }
  return out;
}

uint8_t toByte(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// The effect's output for one premultiplied sample.
void quantise(const uint8_t* s, float levels, uint8_t* out) {
  const float a = s[3] / 255.0f;
  if (a <= kAlphaCut) {
    std::memset(out, 0, 4);
    return;
  }
  const float qa = std::floor(a * levels + 0.5f) / levels;
  for (int c = 0; c < 3; ++c) {
    const float v = (s[c] / 255.0f) / a;
    const float qv = std::floor(v * levels + 0.5f) / levels;
    out[c] = toByte(qv * qa);
  }
  out[3] = toByte(qa);
}

}  // namespace

Status PreparePixelEffect(const PixelEffectParams& params) {
  char msg[128];
  if (!usableParam(params.PixelSize)) {
    std::snprintf(msg, sizeof msg, "PixelSize must be finite and positive, got %g",
                  static_cast<double>(params.PixelSize));
    return Error{msg};
  }
  if (!usableParam(params.Levels)) {
    std::snprintf(msg, sizeof msg, "Levels must be finite and positive, got %g",
                  static_cast<double>(params.Levels));
    return Error{msg};
  }
  return std::nullopt;
}

void DrawPixelEffect(Image& dst, const Image& srcIn, const PixelEffectParams& params) {
  if (PreparePixelEffect(params)) return;
  const int w = std::min(dst.Width(), srcIn.Width()), h = std::min(dst.Height(), srcIn.Height());
  if (w <= 0 || h <= 0) return;
  // Blocks read pixels that earlier blocks may already have written when the images share them.
  const Image src = srcIn.SharesPixelsWith(dst) ? srcIn.Clone() : srcIn;

  const std::vector<int> cols = blockSamples(w, src.Width(), params.PixelSize);
  const std::vector<int> rows = blockSamples(h, src.Height(), params.PixelSize);
  std::vector<uint8_t> out(static_cast<size_t>(w) * 4);
  int preparedRow = -1;
  bool rowClear = true;  // the prepared row is all zero: blending it leaves dst as it is
  for (int y = 0; y < h; ++y) {
    const int sy = rows[y];
    if (sy < 0) continue;
    if (sy != preparedRow) {  // one sample per block: columns of a block share cols[x]
      const uint8_t* srow = src.Row(sy);
      uint8_t seen = 0;
      for (int x = 0; x < w; ++x) {
        uint8_t* o = &out[static_cast<size_t>(x) * 4];
        if (cols[x] < 0) {
          std::memset(o, 0, 4);
        } else if (x > 0 && cols[x] == cols[x - 1]) {
          std::memcpy(o, o - 4, 4);
        } else {
          quantise(srow + cols[x] * 4, params.Levels, o);
          seen |= static_cast<uint8_t>(o[0] | o[1] | o[2] | o[3]);
        }
      }
      rowClear = seen == 0;
      preparedRow = sy;
    }
    if (!rowClear) BlendRow(dst.Row(y), out.data(), w, BlendMode::SourceOver);
  }
}

}  // namespace vantrel::engine
