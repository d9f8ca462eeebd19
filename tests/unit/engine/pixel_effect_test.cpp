#include "engine/pixel_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vantrel::engine {
namespace {

Color C(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Color{r, g, b, a}; }

// Every pixel of img equal to `inside` within [x0, x1) × [y0, y1) and to `outside` elsewhere.
void ExpectBlock(const Image& img, int x0, int y0, int x1, int y1, Color inside, Color outside) {
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      ASSERT_EQ(img.At(x, y), in ? inside : outside) << x << "," << y;
    }
  }
}

TEST(PixelEffect, ADotBecomesItsBlockOnlyAtTheSamplePoint) {
  const PixelEffectParams params;  // PixelSize 4, Levels 5
  const Color white = C(255, 255, 255, 255);

  Image layer(12, 8), canvas(12, 8);
  layer.Set(6, 2, white);  // the sample point of block (1, 0): its centre (6, 2)
  DrawPixelEffect(canvas, layer, params);
  ExpectBlock(canvas, 4, 0, 8, 4, white, Color{});

  Image missed(12, 8), canvas2(12, 8);
  missed.Set(5, 2, white);  // same block, not its sample point
  DrawPixelEffect(canvas2, missed, params);
  ExpectBlock(canvas2, 0, 0, 0, 0, Color{}, Color{});
}

TEST(PixelEffect, QuantisesStraightColourAndAlpha) {
  struct Case {
    const char* name;
    Color sample, want;
  };
  const Case cases[] = {
      {"alpha 0.09 vanishes", C(23, 23, 23, 23), Color{}},
      {"alpha 0.11 becomes 0.2", C(28, 0, 28, 28), C(51, 0, 51, 51)},
      // straight colour 0.5 → 0.6, alpha 0.502 → 0.6: premultiplied 0.36
      {"half grey at half alpha", C(64, 64, 64, 128), C(92, 92, 92, 153)},
      {"opaque channels snap to fifths", C(30, 128, 200, 255), C(51, 153, 204, 255)},
      {"near-white snaps to white", C(230, 230, 230, 255), C(255, 255, 255, 255)},
      // straight red 1.99 → 2.0, times alpha 0.6 → 1.2: the channel saturates
      {"colour brighter than alpha saturates", C(255, 0, 0, 128), C(255, 0, 0, 153)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image layer(4, 4), canvas(4, 4);
    layer.Set(2, 2, c.sample);
    DrawPixelEffect(canvas, layer, PixelEffectParams{});
    ExpectBlock(canvas, 0, 0, 4, 4, c.want, Color{});
  }
}

TEST(PixelEffect, AlphaCutDropsOneStepButNotTwo) {
  // With many levels the alpha survives quantisation, so only the cut decides.
  const PixelEffectParams fine{1, 255};
  Image layer(2, 1), canvas(2, 1);
  layer.Set(0, 0, C(1, 1, 1, 1));  // 1/255 <= 0.004
  layer.Set(1, 0, C(2, 2, 2, 2));  // 2/255 > 0.004
  DrawPixelEffect(canvas, layer, fine);
  EXPECT_EQ(canvas.At(0, 0), Color{});
  EXPECT_EQ(canvas.At(1, 0), C(2, 2, 2, 2));
}

TEST(PixelEffect, BlendsOverTheCanvasWithinBothImages) {
  Image layer(6, 6);
  layer.Fill(C(0, 0, 128, 128));
  Image canvas(8, 5);
  canvas.Fill(C(100, 100, 100, 255));
  DrawPixelEffect(canvas, layer, PixelEffectParams{});
  // Block (0,0) samples (2,2): blue at alpha 0.6 over grey. Block (1,*) and (*,1) sample at 6:
  // outside the 6×6 layer, so nothing is drawn there.
  const Color over = C(40, 40, 193, 255);  // 100·0.4 = 40; 153 + 40 = 193
  const Color grey = C(100, 100, 100, 255);
  ExpectBlock(canvas, 0, 0, 4, 4, over, grey);
}

TEST(PixelEffect, LayerSharingTheCanvasPixelsIsReadBeforeItIsWritten) {
  Image img(8, 4);
  img.Set(2, 2, C(255, 255, 255, 255));
  img.Set(6, 2, C(0, 0, 255, 255));
  Image expected = img.Clone();
  DrawPixelEffect(expected, img.Clone(), PixelEffectParams{});
  DrawPixelEffect(img, img, PixelEffectParams{});
  EXPECT_EQ(img.ReadPixels(), expected.ReadPixels());
}

TEST(PixelEffect, ResetLayerDrawnAgainShowsWhatAClearedLayerWould) {
  // Odd sizes and a fractional block size, so partial blocks and uneven sample spacing count too.
  for (const PixelEffectParams p : {PixelEffectParams{}, PixelEffectParams{2.5f, 3}}) {
    SCOPED_TRACE(p.PixelSize);
    Image layer(23, 13);
    for (int y = 0; y < 13; ++y) {
      for (int x = 0; x < 23; ++x) layer.Set(x, y, C(x * 11, y * 19, 90, static_cast<uint8_t>(80 + x * 7)));
    }
    Image first(23, 13), expectFirst(23, 13);
    DrawPixelEffect(expectFirst, layer, p);
    DrawPixelEffectAndReset(first, layer, p);
    EXPECT_EQ(first.ReadPixels(), expectFirst.ReadPixels());

    // The next frame's drawing lands on what the reset left, and on a cleared layer.
    Image cleared(23, 13);
    for (Image* img : {&layer, &cleared}) {
      img->Set(3, 2, C(0, 200, 0, 200));
      img->Set(10, 6, C(40, 40, 40, 128));
    }
    Image again(23, 13), expectAgain(23, 13);
    again.Fill(C(10, 20, 30, 255));
    expectAgain.Fill(C(10, 20, 30, 255));
    DrawPixelEffect(expectAgain, cleared, p);
    DrawPixelEffectAndReset(again, layer, p);
    EXPECT_EQ(again.ReadPixels(), expectAgain.ReadPixels());
  }
}

// The effect pixel by pixel as its contract states it, blended source-over.
Image ReferenceEffect(Image dst, const Image& src, const PixelEffectParams& p) {
  auto sample = [&](int i) { return std::floor((i + 0.5f) / p.PixelSize) * p.PixelSize + p.PixelSize * 0.5f; };
  auto level = [&](float v) { return std::floor(v * p.Levels + 0.5f) / p.Levels; };
  auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  for (int y = 0; y < std::min(dst.Height(), src.Height()); ++y) {
    for (int x = 0; x < std::min(dst.Width(), src.Width()); ++x) {
      const float qx = sample(x), qy = sample(y);
      if (!(qx >= 0 && qx < src.Width() && qy >= 0 && qy < src.Height())) continue;
      const Color s = src.At(static_cast<int>(qx), static_cast<int>(qy));
      const float a = s.a / 255.0f;
      if (a <= 0.004f) continue;
      const float qa = level(a);
      const Color q{byte(level(s.r / 255.0f / a) * qa), byte(level(s.g / 255.0f / a) * qa),
                    byte(level(s.b / 255.0f / a) * qa), byte(qa)};
      const Color d = dst.At(x, y);
      auto over = [&](uint8_t sc, uint8_t dc) {
        return static_cast<uint8_t>(std::min(255, sc + (dc * (255 - q.a) + 127) / 255));
      };
      dst.Set(x, y, {over(q.r, d.r), over(q.g, d.g), over(q.b, d.b), over(q.a, d.a)});
    }
  }
  return dst;
}

// A mostly empty layer, as the effect layer is on most frames: a few dots and a patch, some in
// the last, partial stretch of a row; every sample that holds something shows, whatever the block size.
TEST(PixelEffect, SparseLayersShowEverySampleThatHoldsSomething) {
  for (const PixelEffectParams p : {PixelEffectParams{}, PixelEffectParams{2.5f, 3}, PixelEffectParams{7, 4}}) {
    SCOPED_TRACE(p.PixelSize);
    Image layer(101, 37);
    uint32_t seed = 12345;
    for (int i = 0; i < 60; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int x = static_cast<int>(seed >> 8) % 101, y = static_cast<int>(seed >> 20) % 37;
      layer.Set(x, y, C(200, static_cast<uint8_t>(seed), 40, static_cast<uint8_t>(160 + (seed >> 28))));
    }
    for (int y = 30; y < 37; ++y) {
      for (int x = 96; x < 101; ++x) layer.Set(x, y, C(0, 120, 250, 255));
    }
    Image canvas(101, 37);
    canvas.Fill(C(30, 40, 50, 255));
    const Image expect = ReferenceEffect(canvas.Clone(), layer, p);
    DrawPixelEffect(canvas, layer, p);
    EXPECT_EQ(canvas.ReadPixels(), expect.ReadPixels());
  }
}

TEST(PixelEffect, SetUpRefusesUnusableParameters) {
  EXPECT_FALSE(PreparePixelEffect().has_value());
  EXPECT_FALSE(PreparePixelEffect({2.5f, 3}).has_value());
  const PixelEffectParams bad[] = {{0, 5}, {-4, 5}, {NAN, 5}, {INFINITY, 5}, {4, 0}, {4, -1}, {4, NAN}};
  for (const PixelEffectParams& p : bad) {
    Status st = PreparePixelEffect(p);
    ASSERT_TRUE(st.has_value()) << p.PixelSize << " " << p.Levels;
    EXPECT_NE(st->message.find(std::isfinite(p.PixelSize) && p.PixelSize > 0 ? "Levels" : "PixelSize"),
              std::string::npos)
        << st->message;
    Image layer(4, 4), canvas(4, 4);
    layer.Fill(C(255, 255, 255, 255));
    DrawPixelEffect(canvas, layer, p);
    EXPECT_EQ(canvas.At(2, 2), Color{});
  }
}

}  // namespace
}  // namespace vantrel::engine
