// Vector shapes: our rasteriser against cairo on the same shapes, same 1280 x 720 canvas, same run.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <array>
#include <cmath>
#include <memory>

#include "engine/path.h"
#include "engine/raster.h"

namespace {

using vantrel::engine::Color;
using vantrel::engine::Image;
using vantrel::engine::Path;

// Both renderers draw on a canvas of this size, and the moduli in the placement helpers are chosen
// against it, so a smaller canvas would let shapes run over the edge and change the work measured.
constexpr int kWidth = 1280, kHeight = 720;
constexpr Color kTranslucent{60, 40, 20, 128};  // premultiplied
constexpr double kPi = 3.141592653589793;

// The unit 32-gon, step 32 repeating step 0 (the shape the game's circles and ellipses use).
std::array<std::array<double, 2>, 33> UnitPolygon() {
  std::array<std::array<double, 2>, 33> pts{};
  // Step i sits at i * 11.25 degrees, so i = 8 lands at about (0, 1). The callers build this table
  // before their timed loops, which keeps the trigonometry out of the circle figures.
  for (int i = 0; i <= 32; ++i) pts[i] = {std::cos(i * 2 * kPi / 32), std::sin(i * 2 * kPi / 32)};
  return pts;
}

// Deterministic variation of size and place from one iteration to the next.
struct Placement {
  double cx, cy, r;
};
Placement SmallCircleAt(int i) {
  // The remainder is taken in int before the sum turns to double. Centres stay within 20..1259 by
  // 20..699 and radii within 3..10, so no circle is clipped; i = 40 gives centre (260, 100) and
  // radius 3.
  return {20.0 + (i * 37) % 1240, 20.0 + (i * 53) % 680, 3.0 + (i % 8)};
}
Placement LargeCircleAt(int i) {
  // With the radius fixed at 200, centres within 220..1059 by 220..499 keep at least 20 units
  // clear of every edge.
  return {220.0 + (i * 37) % 840, 220.0 + (i * 53) % 280, 200.0};
}
std::array<double, 4> LineAt(int i) {
  // Each step turns the line by 0.37 radians, so slopes vary while the length stays 30; i = 0 runs
  // from (40, 40) to (70, 40).
  const double x0 = 40 + (i * 37) % 1200, y0 = 40 + (i * 53) % 640, a = i * 0.37;
  return {x0, y0, x0 + 30 * std::cos(a), y0 + 30 * std::sin(a)};
}

struct CairoCanvas {
  // Must be declared before cr, whose initialiser reads it; destruction then runs in reverse,
  // context first.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight), &cairo_surface_destroy};
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr{cairo_create(surface.get()), &cairo_destroy};
  CairoCanvas() {
    // The same premultiplied colour as kTranslucent, given straight.
    const double a = kTranslucent.a / 255.0;
    // Cairo expects straight colour and multiplies by alpha itself, so red goes in as 60 / 128,
    // about 0.47. The source stays set across fills, so once per canvas is enough.
    cairo_set_source_rgba(cr.get(), kTranslucent.r / 255.0 / a, kTranslucent.g / 255.0 / a,
                          kTranslucent.b / 255.0 / a, a);
  }
};

void EngineCircles(benchmark::State& state, Placement (*at)(int)) {
  Image img(kWidth, kHeight);
  const auto unit = UnitPolygon();
  int i = 0;
  for (auto _ : state) {
    const Placement p = at(i++);
    // The path is rebuilt inside the timed loop, as on the cairo side, so both figures include
    // building it.
    Path path;
    path.MoveTo(static_cast<float>(p.cx + unit[0][0] * p.r), static_cast<float>(p.cy + unit[0][1] * p.r));
    for (int k = 1; k <= 32; ++k) {
      path.LineTo(static_cast<float>(p.cx + unit[k][0] * p.r), static_cast<float>(p.cy + unit[k][1] * p.r));
    }
    path.Close();
    vantrel::engine::FillPath(img, path, kTranslucent, true);
  }
  benchmark::DoNotOptimize(img.Row(0));
}

void CairoCircles(benchmark::State& state, Placement (*at)(int)) {
  CairoCanvas canvas;
  cairo_t* cr = canvas.cr.get();
  const auto unit = UnitPolygon();
  int i = 0;
  for (auto _ : state) {
    const Placement p = at(i++);
    // Cairo takes doubles; the casts give it the same rounded coordinates the engine receives.
    cairo_move_to(cr, static_cast<float>(p.cx + unit[0][0] * p.r), static_cast<float>(p.cy + unit[0][1] * p.r));
    for (int k = 1; k <= 32; ++k) {
      cairo_line_to(cr, static_cast<float>(p.cx + unit[k][0] * p.r), static_cast<float>(p.cy + unit[k][1] * p.r));
    }
    cairo_close_path(cr);
    // Filling also clears the current path, so the next iteration starts empty rather than adding
    // to this circle.
    cairo_fill(cr);
  }
  cairo_surface_flush(canvas.surface.get());
}

void BM_Engine_SmallCircle(benchmark::State& state) { EngineCircles(state, SmallCircleAt); }
void BM_Cairo_SmallCircle(benchmark::State& state) { CairoCircles(state, SmallCircleAt); }
void BM_Engine_LargeCircle(benchmark::State& state) { EngineCircles(state, LargeCircleAt); }
void BM_Cairo_LargeCircle(benchmark::State& state) { CairoCircles(state, LargeCircleAt); }

void BM_Engine_Line(benchmark::State& state) {
  Image img(kWidth, kHeight);
  int i = 0;
  for (auto _ : state) {
    const auto l = LineAt(i++);
    vantrel::engine::StrokeLine(img, static_cast<float>(l[0]), static_cast<float>(l[1]), static_cast<float>(l[2]),
                                static_cast<float>(l[3]), 2, kTranslucent, true);
  }
  benchmark::DoNotOptimize(img.Row(0));
}

void BM_Cairo_Line(benchmark::State& state) {
  CairoCanvas canvas;
  cairo_t* cr = canvas.cr.get();
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  int i = 0;
  for (auto _ : state) {
    const auto l = LineAt(i++);
    cairo_move_to(cr, static_cast<float>(l[0]), static_cast<float>(l[1]));
    cairo_line_to(cr, static_cast<float>(l[2]), static_cast<float>(l[3]));
    // Like cairo_fill, this consumes the path, leaving one segment per iteration.
    cairo_stroke(cr);
  }
  cairo_surface_flush(canvas.surface.get());
}

void BM_Engine_FullRect(benchmark::State& state) {
  Image img(kWidth, kHeight);
  for (auto _ : state) {
    vantrel::engine::FillRect(img, 0, 0, kWidth, kHeight, kTranslucent, false);
    // Every iteration repeats the same fill, so the barrier makes the compiler treat its pixel
    // writes as observed.
    benchmark::ClobberMemory();
  }
  // Four bytes a pixel, 3,686,400 an iteration; the 64-bit iteration count comes first, so the
  // whole product is computed in 64 bits.
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}

void BM_Cairo_FullRect(benchmark::State& state) {
  CairoCanvas canvas;
  cairo_t* cr = canvas.cr.get();
  // The rectangle lies on whole pixels, so turning antialiasing off leaves its coverage unchanged.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (auto _ : state) {
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_fill(cr);
    benchmark::ClobberMemory();
  }
  cairo_surface_flush(canvas.surface.get());
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}

}  // namespace

// Registered in engine and cairo pairs, so the two results for a shape are reported next to each
// other.
BENCHMARK(BM_Engine_SmallCircle);
BENCHMARK(BM_Cairo_SmallCircle);
BENCHMARK(BM_Engine_LargeCircle);
BENCHMARK(BM_Cairo_LargeCircle);
BENCHMARK(BM_Engine_Line);
BENCHMARK(BM_Cairo_Line);
BENCHMARK(BM_Engine_FullRect);
BENCHMARK(BM_Cairo_FullRect);
