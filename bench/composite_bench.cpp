// Image compositing against cairo on the same work: a scaled tile blit with a colour scale, a
// full-canvas multiply, and the memcpy of one frame as the floor.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/image.h"

namespace {

using vantrel::engine::BlendMode;
using vantrel::engine::Color;
using vantrel::engine::DrawImage;
using vantrel::engine::DrawImageOptions;
using vantrel::engine::Image;

constexpr int kCanvasW = 1280, kCanvasH = 720;
// The scale is 58 / 16 = 3.625, not a whole number, so source pixels can't all cover the same
// number of output pixels.
constexpr int kTile = 16, kTileOut = 58;
constexpr float kTileAlpha = 0.8f;

// A premultiplied test pattern (some transparent, some translucent, some opaque pixels).
Image pattern(int w, int h, int seed) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = (x * 7 + y * 13 + seed) % 256;
      // Three bands of v: below 32 gives alpha 0, 32 to 127 gives 132 to 227, and 128 or more
      // gives 255. So v = 100 becomes alpha 200.
      const uint8_t a = static_cast<uint8_t>(v < 32 ? 0 : v < 128 ? v + 100 : 255);
      // Each colour is a fraction of alpha no greater than one, which keeps the premultiplied rule
      // that no channel exceeds alpha. With a = 200 and x % 5 = 3, red is 600 / 4 = 150; the
      // product is an int, so it doesn't wrap at 255.
      img.Set(x, y, Color{static_cast<uint8_t>(a * (x % 5) / 4), static_cast<uint8_t>(a * (y % 3) / 2),
                          static_cast<uint8_t>(a / 2), a});
    }
  }
  return img;
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// The same pixels as a cairo image surface (premultiplied ARGB32 in native byte order).
SurfacePtr toCairo(const Image& img) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.Width(), img.Height()),
               &cairo_surface_destroy);
  // Cairo requires a flush before its pixels are touched directly, and the mark_dirty below once
  // they have been changed.
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < img.Height(); ++y) {
    // Rows are found by cairo's stride, in bytes, which need not equal four times the width.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < img.Width(); ++x) {
      const Color c = img.At(x, y);
      row[x] = uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// The canvas is not reset between iterations, so each blit lands on the result of the one before.
void BM_Engine_TileBlit(benchmark::State& state) {
  Image canvas = pattern(kCanvasW, kCanvasH, 1);
  const Image tile = pattern(kTile, kTile, 2);
  DrawImageOptions opts;
  opts.geom.Scale(double(kTileOut) / kTile, double(kTileOut) / kTile);
  opts.geom.Translate(301, 207);
  opts.colorScale.ScaleAlpha(kTileAlpha);
  for (auto _ : state) {
    DrawImage(canvas, tile, opts);
    benchmark::ClobberMemory();
  }
  // Items are output pixels, 58 * 58 = 3364 a blit, as in the cairo run, so the two rates compare
  // directly.
  state.SetItemsProcessed(state.iterations() * kTileOut * kTileOut);
}
BENCHMARK(BM_Engine_TileBlit);

void BM_Cairo_TileBlit(benchmark::State& state) {
  // The same sizes and seeds as the engine's run, so both start from identical pixels.
  SurfacePtr canvas = toCairo(pattern(kCanvasW, kCanvasH, 1));
  SurfacePtr tile = toCairo(pattern(kTile, kTile, 2));
  ContextPtr cr(cairo_create(canvas.get()), &cairo_destroy);
  // Cairo applies the latest transform to a point first, so the translation has to come before the
  // scale. The other way round the offset would be scaled too, to about (1091, 750), below the
  // 720-row canvas.
  cairo_translate(cr.get(), 301, 207);
  cairo_scale(cr.get(), double(kTileOut) / kTile, double(kTileOut) / kTile);
  cairo_set_source_surface(cr.get(), tile.get(), 0, 0);
  // The filter belongs to the source pattern, which cairo_set_source_surface creates anew, so it
  // must be set after that call.
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  // A uniform mask clipped to the tile: measured faster here than paint_with_alpha.
  std::unique_ptr<cairo_pattern_t, decltype(&cairo_pattern_destroy)> mask(
      cairo_pattern_create_rgba(0, 0, 0, kTileAlpha), &cairo_pattern_destroy);
  // In tile units: through the transform, 0 to 16 becomes columns 301 to 359 and rows 207 to 265.
  // Without the clip the uniform mask would extend over the whole canvas.
  cairo_rectangle(cr.get(), 0, 0, kTile, kTile);
  cairo_clip(cr.get());
  for (auto _ : state) {
    cairo_mask(cr.get(), mask.get());
    // Ends any drawing cairo may have deferred, so that its cost falls inside the timed iteration.
    cairo_surface_flush(canvas.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTileOut * kTileOut);
}
BENCHMARK(BM_Cairo_TileBlit);

void BM_Engine_Multiply(benchmark::State& state) {
  Image canvas = pattern(kCanvasW, kCanvasH, 1);
  const Image light = pattern(kCanvasW, kCanvasH, 3);
  DrawImageOptions opts;
  opts.blend = BlendMode::Multiply;
  for (auto _ : state) {
    DrawImage(canvas, light, opts);
    benchmark::ClobberMemory();
  }
  // Counts the canvas once, 1280 * 720 * 4 = 3,686,400 bytes an iteration. The cairo multiply and
  // the memcpy count the same, so the three rates can be set side by side.
  state.SetBytesProcessed(state.iterations() * int64_t{kCanvasW} * kCanvasH * 4);
}
BENCHMARK(BM_Engine_Multiply)->Unit(benchmark::kMillisecond);

void BM_Cairo_Multiply(benchmark::State& state) {
  SurfacePtr canvas = toCairo(pattern(kCanvasW, kCanvasH, 1));
  SurfacePtr light = toCairo(pattern(kCanvasW, kCanvasH, 3));
  ContextPtr cr(cairo_create(canvas.get()), &cairo_destroy);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_MULTIPLY);
  cairo_set_source_surface(cr.get(), light.get(), 0, 0);
  for (auto _ : state) {
    // The operator and source stay set in the context between paints, and with no clip each paint
    // covers the whole canvas.
    cairo_paint(cr.get());
    cairo_surface_flush(canvas.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kCanvasW} * kCanvasH * 4);
}
BENCHMARK(BM_Cairo_Multiply)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = size_t{kCanvasW} * kCanvasH * 4;
  // Filling both buffers touches their pages before timing starts, so the loop doesn't pay for
  // first-touch page faults.
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    // Lets the buffer's address escape; together with the clobber below it stops the compiler from
    // dropping a copy that nobody reads.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
