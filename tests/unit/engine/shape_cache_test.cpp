#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/raster.h"
#include "engine/shape_cache.h"
#include "engine/text.h"
#include "raster_test_support.h"

namespace vantrel::engine {
namespace {

// A backdrop with every channel varying, so each blend mode changes pixels differently.
Image Backdrop(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto a = static_cast<uint8_t>(90 + (x * 7 + y * 3) % 166);
      img.Set(x, y, {static_cast<uint8_t>((x * 5) % (a + 1)), static_cast<uint8_t>((y * 9) % (a + 1)),
                     static_cast<uint8_t>((x + y) % (a + 1)), a});
    }
  }
  return img;
}

using Draw = std::function<void(Image&)>;

// Random shapes of every kind the drawing calls make, some reaching past the canvas, some
// narrow (one coverage run per row) and some wide (solid runs between edges).
std::vector<Draw> RandomShapes(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-20, 140), size(1, 70), unit(0, 1);
  const BlendMode modes[] = {BlendMode::SourceOver, BlendMode::Lighter, BlendMode::Copy, BlendMode::Multiply};
  std::vector<Draw> out;
  for (int i = 0; i < count; ++i) {
    const float x = pos(rng), y = pos(rng), s = size(rng), t = unit(rng);
    const Color c{static_cast<uint8_t>(rng() % 120), static_cast<uint8_t>(rng() % 120),
                  static_cast<uint8_t>(rng() % 120), static_cast<uint8_t>(120 + rng() % 136)};
    const BlendMode mode = modes[rng() % 4];
    const bool aa = rng() % 5 != 0;
    switch (i % 4) {
      case 0:
        out.push_back([=](Image& d) { FillCircle(d, x, y, s * 0.6f, c, aa, mode); });
        break;
      case 1:
        out.push_back([=](Image& d) { StrokeCircle(d, x, y, s * 0.5f, 1 + 6 * t, c, aa, mode); });
        break;
      case 2:
        out.push_back([=](Image& d) {
          FillPath(d, rastertest::Polygon({{x, y}, {x + s * 2, y + s * t}, {x + s * t, y + s * 1.5f}}), c, aa, mode);
        });
        break;
      default:
        out.push_back([=](Image& d) { StrokeLine(d, x, y, x + s * 2, y + s * (t - 0.5f), 1 + 4 * t, c, aa, mode); });
        break;
    }
  }
  return out;
}

// A shape drawn through a cache gives exactly the pixels of the plain scan conversion, the
// first time (recorded) and every later time (replayed), in every blend mode.
TEST(ShapeCacheTest, ReplayedShapesMatchThePlainDrawing) {
  const std::vector<Draw> shapes = RandomShapes(7, 120);
  Image plain = Backdrop(128, 96);
  for (const Draw& d : shapes) d(plain);

  ShapeCache cache;
  for (int pass = 0; pass < 3; ++pass) {
    Image cached = Backdrop(128, 96);
    {
      ShapeCacheScope scope(cache);
      for (const Draw& d : shapes) d(cached);
    }
    ASSERT_EQ(cached.ReadPixels(), plain.ReadPixels()) << "pass " << pass;
  }
  EXPECT_GT(cache.Hits(), 0u);
  EXPECT_GT(cache.Entries(), 0u);

  // Outside a scope nothing is recorded or replayed.
  const uint64_t hits = cache.Hits();
  Image outside = Backdrop(128, 96);
  for (const Draw& d : shapes) d(outside);
  EXPECT_EQ(cache.Hits(), hits);
  EXPECT_EQ(outside.ReadPixels(), plain.ReadPixels());
}

// The same edges on a canvas of another size or with the other anti-alias switch are another
// shape: the clipping and the coverage differ.
TEST(ShapeCacheTest, CanvasSizeAndAntialiasAreInTheKey) {
  ShapeCache cache;
  ShapeCacheScope scope(cache);
  const Path tri = rastertest::Polygon({{2.3f, 1.7f}, {60.2f, 20.1f}, {9.5f, 40.4f}});
  for (bool aa : {true, false}) {
    for (int w : {64, 30}) {
      Image direct(w, 48);
      {
        ShapeCache fresh;
        ShapeCacheScope inner(fresh);
        FillPath(direct, tri, rastertest::kWhite, aa);
      }
      for (int time = 0; time < 2; ++time) {  // kept the second time
        Image viaCache(w, 48);
        FillPath(viaCache, tri, rastertest::kWhite, aa);
        EXPECT_EQ(viaCache.ReadPixels(), direct.ReadPixels()) << "aa " << aa << " width " << w;
      }
    }
  }
  EXPECT_EQ(cache.Entries(), 4u);
  EXPECT_EQ(cache.Hits(), 0u);
}

// Texts drawn through a cache join their glyphs' coverage; the pixels stay those of drawing
// glyph by glyph, also for glyphs that put ink on the same pixels (an overlay mark on its
// letter), texts reaching past the canvas, the other alignments and the lighter blend.
TEST(ShapeCacheTest, CachedTextsMatchGlyphByGlyph) {
  auto font = Font::FromMemory(EmbeddedFontData());
  ASSERT_TRUE(font.ok());
  Font& f = *font.value();
  struct Text {
    const char* text;
    double size, x, y;
    Align align;
    BlendMode blend;
  };
  const Text texts[] = {
      {"Frequency attuned: Lightning", 13, 3.25, 4, Align::Start, BlendMode::SourceOver},
      {"o\u0336o\u0336 AVAW", 22, 60, 30, Align::Center, BlendMode::SourceOver},
      {"MAX 307 g", 15, 125.5, 70, Align::End, BlendMode::Lighter},
      {"cut at the edge", 18, -20, 85, Align::Start, BlendMode::SourceOver},
  };
  const Color colour{90, 60, 30, 160};
  auto drawAll = [&](Image& img) {
    for (const Text& t : texts) f.Draw(img, t.text, t.size, t.x, t.y, t.align, colour, t.blend);
  };
  Image plain = Backdrop(128, 96);
  drawAll(plain);
  ShapeCache cache;
  for (int pass = 0; pass < 3; ++pass) {  // seen, kept, replayed
    Image cached = Backdrop(128, 96);
    ShapeCacheScope scope(cache);
    drawAll(cached);
    EXPECT_EQ(cached.ReadPixels(), plain.ReadPixels()) << "pass " << pass;
  }
  EXPECT_EQ(cache.Hits(), std::size(texts));

  // A font keeping a single glyph bitmap drops each glyph as the next is looked up; the joined
  // coverage must not depend on the dropped ones.
  FontCacheLimits tiny;
  tiny.glyphs = 1;
  auto small = Font::FromMemory(EmbeddedFontData(), tiny);
  ASSERT_TRUE(small.ok());
  Image plainSmall = Backdrop(128, 96), cachedSmall = Backdrop(128, 96);
  small.value()->Draw(plainSmall, "Frequency", 16, 5, 20, Align::Start, colour);
  ShapeCache fresh;
  ShapeCacheScope scope(fresh);
  small.value()->Draw(cachedSmall, "Frequency", 16, 5, 20, Align::Start, colour);
  EXPECT_EQ(cachedSmall.ReadPixels(), plainSmall.ReadPixels());
}

class CountingSink final : public SpanSink {
 public:
  void SolidSpan(int, int, int, uint8_t) override { ++spans; }
  void MaskSpan(int, int, int, const uint8_t*) override { ++spans; }
  int spans = 0;
};

// A key is compared in full: another key with the same hash is not taken for the shape.
TEST(ShapeCacheTest, AHashCollisionIsAMiss) {
  ShapeCache cache;
  const std::vector<uint8_t> a = {1, 2, 3}, b = {1, 2, 4};
  CountingSink sink;
  for (int time = 0; time < 2; ++time) {  // kept the second time
    ShapeCache::Recorder rec = cache.Record(a, 42, sink);
    rec.SolidSpan(0, 0, 4, 255);
    rec.Commit();
  }
  EXPECT_EQ(cache.Replay(a, 42, sink), ShapeCache::Found::Drawn);
  EXPECT_EQ(cache.Replay(b, 42, sink), ShapeCache::Found::Missing);
  EXPECT_EQ(sink.spans, 3);
  cache.StorePlain(b, 43);
  EXPECT_EQ(cache.Replay(b, 43, sink), ShapeCache::Found::Missing);
  cache.StorePlain(b, 43);
  EXPECT_EQ(cache.Replay(b, 43, sink), ShapeCache::Found::Plain);
  EXPECT_EQ(sink.spans, 3);
}

// Past its budget the cache drops the least recently used shapes and stays within it, and what
// it still draws stays exact.
TEST(ShapeCacheTest, StaysWithinItsBudget) {
  constexpr size_t kBudget = 64 << 10;
  ShapeCache cache(kBudget);
  const std::vector<Draw> shapes = RandomShapes(11, 400);
  Image plain = Backdrop(128, 96);
  for (const Draw& d : shapes) d(plain);
  Image cached = Backdrop(128, 96);
  {
    ShapeCacheScope scope(cache);
    for (const Draw& d : shapes) {
      d(cached);
      Image scratch(128, 96);
      d(scratch);
      ASSERT_LE(cache.Bytes(), kBudget);
    }
  }
  EXPECT_EQ(cached.ReadPixels(), plain.ReadPixels());
  EXPECT_GT(cache.Entries(), 0u);
  EXPECT_LT(cache.Entries(), shapes.size());

  // The newest shape survives the evictions: drawing it again is a replay.
  const uint64_t hits = cache.Hits();
  Image again(128, 96);
  ShapeCacheScope scope(cache);
  shapes.back()(again);
  EXPECT_EQ(cache.Hits(), hits + 1);
}

// Shapes drawn once take no room however many there are (a marker moving every frame is a new
// shape each frame); the pixels stay exact, and a shape that comes back is kept and replayed.
TEST(ShapeCacheTest, ShapesSeenOnceAreNotKept) {
  ShapeCache cache;
  const std::vector<Draw> shapes = RandomShapes(23, 3000);
  Image plain = Backdrop(128, 96), cached = Backdrop(128, 96);
  for (const Draw& d : shapes) d(plain);
  {
    ShapeCacheScope scope(cache);
    for (const Draw& d : shapes) d(cached);
  }
  EXPECT_EQ(cached.ReadPixels(), plain.ReadPixels());
  EXPECT_EQ(cache.Entries(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);

  // A moving dot, drawn at a new place each frame, then one that stays: only the latter is kept.
  ShapeCacheScope scope(cache);
  for (int frame = 0; frame < 500; ++frame) {
    Image img(128, 96);
    FillCircle(img, 10 + frame * 0.2f, 20, 4, rastertest::kWhite, true);
    FillCircle(img, 90, 40, 4, rastertest::kWhite, true);
  }
  EXPECT_EQ(cache.Entries(), 1u);
  EXPECT_EQ(cache.Hits(), 498u);
}

}  // namespace
}  // namespace vantrel::engine
