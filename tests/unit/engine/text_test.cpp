#include "engine/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/text_blit.h"
#include "engine/text_cache.h"
#include "engine/text_utf8.h"

namespace vantrel::engine {
namespace {

// Cap height of the embedded face ("H" is 1493 units tall in a 2048-unit em).
constexpr double kCapHeightEm = 1493.0 / 2048.0;
constexpr Color kWhite{255, 255, 255, 255};

// A failed load is recorded as a test failure and gives null. The conditionals keep error() from
// being read on a good result and value() from being read on a bad one.
std::shared_ptr<Font> LoadFont(FontCacheLimits limits = {}) {
  auto font = Font::FromMemory(EmbeddedFontData(), limits);
  EXPECT_TRUE(font.ok()) << (font.ok() ? "" : font.error().message);
  return font.ok() ? font.value() : nullptr;
}

// Bounding box of the inked pixels. It starts inverted, with huge minimums and maximums of -1, so
// the first inked pixel sets all four sides through min and max. A canvas without ink leaves right
// at -1, which is what any() tests.
struct Ink {
  int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
  int right = -1, bottom = -1;  // inclusive
  bool any() const { return right >= 0; }
};

Ink InkOf(const Image& img) {
  Ink ink;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      // Any alpha above zero counts as ink, so faint anti-aliased edges widen the box; callers
      // allow for that with tolerances of a pixel or two.
      if (img.At(x, y).a == 0) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TEST(FontLoad, EmbeddedFaceLoadsAndBadBytesAreErrors) {
  const auto data = EmbeddedFontData();
  ASSERT_GT(data.size(), 100000u);
  EXPECT_EQ(data[0], 0x00);  // TrueType sfnt version 1.0
  EXPECT_EQ(data[1], 0x01);
  EXPECT_TRUE(Font::FromMemory(data).ok());

  // The three failing inputs differ in kind: no bytes at all, plenty of bytes with no font
  // structure, and a genuine start of the face cut off after 64 bytes.
  const std::vector<uint8_t> garbage(4096, 0xAB);
  EXPECT_FALSE(Font::FromMemory({}).ok());
  EXPECT_FALSE(Font::FromMemory(garbage).ok());
  EXPECT_FALSE(Font::FromMemory(data.first(64)).ok());
}

TEST(FontMetrics, ScaleLinearlyAndStackToTheLineHeight) {
  auto font = LoadFont();
  const FontMetrics m20 = font->Metrics(20), m40 = font->Metrics(40);
  EXPECT_GT(m20.ascent, 0.9 * 20 * kCapHeightEm * 1.2);
  EXPECT_GT(m20.descent, 0);
  // The line height may exceed ascent plus descent when the face adds a gap, but must not be
  // smaller; the 1e-9 only absorbs floating-point rounding.
  EXPECT_GE(m20.lineHeight, m20.ascent + m20.descent - 1e-9);
  EXPECT_DOUBLE_EQ(m40.ascent, 2 * m20.ascent);
  EXPECT_DOUBLE_EQ(m40.descent, 2 * m20.descent);
  EXPECT_DOUBLE_EQ(m40.lineHeight, 2 * m20.lineHeight);
  // A zero, negative, NaN or infinite size must give zero metrics, not values that would spread
  // NaN or infinity into a caller's layout.
  for (double bad : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(font->Metrics(bad).lineHeight, 0) << bad;
  }
}

TEST(TextMeasure, GrowsWithTextAndScalesWithSize) {
  auto font = LoadFont();
  const double a = font->Measure("W", 20), ab = font->Measure("Wi", 20),
               abc = font->Measure("Wiz", 20);
  EXPECT_GT(a, 0);
  EXPECT_LT(a, ab);
  EXPECT_LT(ab, abc);
  // 33 is three times 11, so the widths must have that ratio too. This holds only if advances are
  // not rounded to whole pixels at each size.
  for (const char* text : {"W", "Hello, world", "FPS 60"}) {
    EXPECT_NEAR(font->Measure(text, 33), 3 * font->Measure(text, 11), 1e-9) << text;
  }
  // Shaping applies the face's kerning.
  EXPECT_LT(font->Measure("AV", 40), font->Measure("A", 40) + font->Measure("V", 40) - 0.5);
  EXPECT_EQ(font->Measure("", 20), 0);
  EXPECT_EQ(font->Measure("abc", 0), 0);
  EXPECT_EQ(font->Measure("abc", std::nan("")), 0);
}

TEST(TextDraw, LineBoxTopIsAtYAndBaselineIsAscentBelow) {
  auto font = LoadFont();
  Image img(60, 60);
  font->Draw(img, "H", 20, 5, 10, Align::Start, kWhite);
  const Ink ink = InkOf(img);
  ASSERT_TRUE(ink.any());
  const double ascent = font->Metrics(20).ascent;
  // At size 20 the capital is 20 * 1493 / 2048, about 14.6 pixels tall, so its top lies that far
  // above the baseline at 10 + ascent. One pixel of slack covers the baseline snap and the soft
  // top edge.
  EXPECT_NEAR(ink.top, 10 + ascent - 20 * kCapHeightEm, 1.0);
  // "H" sits on the baseline: its last inked row is the one just above the snapped baseline.
  EXPECT_EQ(ink.bottom, static_cast<int>(std::floor(10 + ascent + 0.5)) - 1);
}

TEST(TextDraw, AlignmentPlacesTheAdvanceAroundX) {
  auto font = LoadFont();
  const char* text = "HUD HUH";
  const double size = 24, x = 150;
  const double advance = font->Measure(text, size);
  struct Case {
    Align align;
    double expectedLeft;  // where the advance starts
  };
  // The same x of 150 is the start, the middle or the end of the advance, so the text begins at
  // 150, at 150 minus half the advance, or at 150 minus all of it.
  for (const Case& c : {Case{Align::Start, x}, Case{Align::Center, x - advance / 2},
                        Case{Align::End, x - advance}}) {
    Image img(300, 40);
    font->Draw(img, text, size, x, 4, c.align, kWhite);
    const Ink ink = InkOf(img);
    ASSERT_TRUE(ink.any());
    // "H" ink starts about 0.1 em after the pen and ends about 0.1 em before the advance.
    EXPECT_NEAR(ink.left, c.expectedLeft + 0.1 * size, 2.0) << static_cast<int>(c.align);
    // Ink bounds are inclusive, so right + 1 is the outer edge that can be compared with a
    // position.
    EXPECT_NEAR(ink.right + 1, c.expectedLeft + advance - 0.1 * size, 2.0)
        << static_cast<int>(c.align);
  }
}

TEST(TextDraw, FullyCoveredPixelsTakeTheColourExactly) {
  auto font = LoadFont();
  // Colours are premultiplied, so no channel exceeds alpha. The half-transparent one shows that
  // full coverage stores the colour's own bytes without rounding loss.
  for (Color c : {Color{200, 100, 50, 255}, Color{60, 30, 10, 128}, Color{255, 255, 255, 255}}) {
    Image img(80, 60);
    font->Draw(img, "H", 40, 4, 2, Align::Start, c);
    int full = 0, partial = 0;
    for (int y = 0; y < img.Height(); ++y) {
      for (int x = 0; x < img.Width(); ++x) {
        const Color p = img.At(x, y);
        EXPECT_LE(p.a, c.a);
        // Equal alpha stands for full coverage. With alpha 128, even coverage 254 scales to 127,
        // so an edge pixel is not mistaken for a full one.
        if (p.a == c.a) {
          EXPECT_EQ(p, c);
          ++full;
        } else if (p.a > 0) {
          ++partial;
        }
      }
    }
    EXPECT_GT(full, 40);    // the stems and bar of a 40 px "H"
    EXPECT_GT(partial, 4);  // anti-aliased edges
  }
}

TEST(TextDraw, BlendModesCombineWithTheDestination) {
  auto font = LoadFont();
  const Color bg{40, 80, 120, 200};
  const Color c{200, 100, 50, 255};
  struct Case {
    BlendMode mode;
    Color covered;  // a pixel fully inside a glyph stem
  };
  // Over the background, Lighter adds each channel: 200 + 40 = 240, and alpha 255 + 200 stops at
  // 255. Multiply scales the products back to bytes: 200 * 40 / 255 is about 31 and 50 * 120 / 255
  // about 24. SourceOver and Copy agree because the colour is opaque.
  const Case cases[] = {
      {BlendMode::SourceOver, c},
      {BlendMode::Lighter, {240, 180, 170, 255}},
      {BlendMode::Multiply, {31, 31, 24, 200}},
      {BlendMode::Copy, c},
  };
  // Reference drawing: where a white "H" is fully opaque.
  Image mask(80, 60);
  // White at full alpha makes the alpha channel equal to the glyph coverage. The position, size
  // and text must match the draws below, or the mask would point at the wrong pixels.
  font->Draw(mask, "H", 40, 4, 2, Align::Start, kWhite);
  for (const Case& k : cases) {
    Image img(80, 60);
    img.Fill(bg);
    font->Draw(img, "H", 40, 4, 2, Align::Start, c, k.mode);
    int full = 0;
    for (int y = 0; y < img.Height(); ++y) {
      for (int x = 0; x < img.Width(); ++x) {
        const uint8_t cov = mask.At(x, y).a;
        // Only full and zero coverage are judged here. Edge pixels mix colour and background,
        // which the next test checks with known coverage.
        if (cov == 255) {
          ++full;
          EXPECT_EQ(img.At(x, y), k.covered) << static_cast<int>(k.mode) << " at " << x << "," << y;
        } else if (cov == 0) {
          EXPECT_EQ(img.At(x, y), bg) << static_cast<int>(k.mode) << " at " << x << "," << y;
        }
      }
    }
    EXPECT_GT(full, 40);
  }
}

TEST(TextDraw, PartialCoverageMixesColourAndDestination) {
  // A hand-made mask so the expected values are exact.
  const uint8_t cov[3] = {0, 128, 255};
  const CoverageMask mask{cov, 3, 1, 3};
  struct Case {
    BlendMode mode;
    Color half;
  };
  const Color bg{100, 100, 100, 255};
  const Color c{200, 0, 0, 200};
  // Coverage 128 turns red 200 into 100 and alpha 200 into 100. SourceOver then keeps 155/255 of
  // the background: 100 + 61 = 161. Lighter gives 100 + 100 = 200. Multiply moves red about
  // halfway from 100 to 78, giving 89, and leaves alpha at 255. Copy interpolates every channel,
  // so alpha falls to about halfway between 255 and 200, which is 227.
  for (const Case& k : {Case{BlendMode::SourceOver, {161, 61, 61, 255}},
                        Case{BlendMode::Lighter, {200, 100, 100, 255}},
                        Case{BlendMode::Multiply, {89, 50, 50, 255}},
                        Case{BlendMode::Copy, {150, 50, 50, 227}}}) {
    Image img(5, 1);
    img.Fill(bg);
    // The mask starts at x 1, so pixels 0 and 4 lie just outside it and must keep the background.
    BlendCoverage(img, mask, 1, 0, c, k.mode);
    EXPECT_EQ(img.At(0, 0), bg);
    EXPECT_EQ(img.At(1, 0), bg);  // coverage 0
    EXPECT_EQ(img.At(2, 0), k.half) << static_cast<int>(k.mode);
    EXPECT_EQ(img.At(4, 0), bg);
  }
}

TEST(TextDraw, EveryCoverageBlendsByTheFormula) {
  // Every coverage value over a spread of destinations, with ordinary and over-bright colours,
  // odd widths so vector groups and their tails both count: each pixel must match the formula.
  auto div255 = [](unsigned v) { return (v + 128 + ((v + 128) >> 8)) >> 8; };
  std::vector<uint8_t> cov(256);
  // 67 is odd, so multiplying by it modulo 256 visits every coverage value once, in a scattered
  // order that puts unlike values next to each other.
  for (int i = 0; i < 256; ++i) cov[i] = static_cast<uint8_t>(i * 67 % 256);
  for (const Color c : {Color{200, 0, 0, 200}, Color{255, 255, 255, 255}, Color{250, 120, 10, 60},
                        Color{7, 3, 1, 0}}) {
    for (const BlendMode mode : {BlendMode::SourceOver, BlendMode::Lighter}) {
      for (const int w : {256, 255, 253}) {
        const CoverageMask mask{cov.data(), w, 1, 256};
        Image img(w, 1);
        for (int x = 0; x < w; ++x) {
          const auto a = static_cast<uint8_t>(x * 29 % 256);
          // Green ignores alpha on purpose: at x 36 alpha is 20 and green 252. Such over-bright
          // destinations reach the saturating end of the sums, which premultiplied pixels would
          // seldom do.
          img.Set(x, 0, {static_cast<uint8_t>(x * 13 % (a + 1)), static_cast<uint8_t>(x * 7 % 256), a, a});
        }
        // Blending writes in place, so the formula needs a copy of the destination taken
        // beforehand.
        const Image before = img.Clone();
        BlendCoverage(img, mask, 0, 0, c, mode);
        for (int x = 0; x < w; ++x) {
          const Color d = before.At(x, 0);
          const uint8_t dc[4] = {d.r, d.g, d.b, d.a}, cc[4] = {c.r, c.g, c.b, c.a};
          // The share of the destination that remains under SourceOver. It comes from the colour's
          // alpha scaled by coverage, and serves all four channels.
          const unsigned inv = 255 - div255(c.a * cov[x]);
          uint8_t want[4];
          for (int k = 0; k < 4; ++k) {
            const unsigned s = div255(cc[k] * cov[x]);
            // Sums must saturate, not wrap. For example, green 120 with alpha 60 at full coverage
            // over green 252 gives 120 + 193 = 313, stored as 255.
            want[k] = static_cast<uint8_t>(
                std::min(255u, mode == BlendMode::Lighter ? s + dc[k] : s + div255(dc[k] * inv)));
          }
          ASSERT_EQ(img.At(x, 0), (Color{want[0], want[1], want[2], want[3]}))
              << "x " << x << " cov " << int(cov[x]) << " mode " << int(mode);
        }
      }
    }
  }
}

TEST(TextDraw, MaskIsClippedAtEveryEdge) {
  std::vector<uint8_t> cov(16, 255);
  const CoverageMask mask{cov.data(), 4, 4, 4};
  // The 4 by 4 mask on a 5 by 5 canvas leaves a 2 by 2 corner at (-2, -2) and at (3, 3). The last
  // two positions miss the canvas entirely, to the left and below, and must write nothing.
  for (auto [x, y] : {std::pair{-2, -2}, std::pair{3, 3}, std::pair{-10, 0}, std::pair{0, 9}}) {
    Image img(5, 5);
    BlendCoverage(img, mask, x, y, kWhite, BlendMode::SourceOver);
    for (int py = 0; py < 5; ++py) {
      for (int px = 0; px < 5; ++px) {
        const bool inside = px >= x && px < x + 4 && py >= y && py < y + 4;
        EXPECT_EQ(img.At(px, py).a, inside ? 255 : 0) << x << "," << y;
      }
    }
  }
}

TEST(TextDraw, SubPixelPositionsShiftWholePixelsExactly) {
  auto font = LoadFont();
  auto draw = [&](double x) {
    Image img(120, 30);
    font->Draw(img, "avocado", 15, x, 3, Align::Start, kWhite);
    return img;
  };
  // 10.25 and 13.25 share the fraction .25 and are exact in binary, so the glyphs must be
  // rasterized alike and land exactly three pixels apart. 10.5 has another fraction and must give
  // different edge pixels, which rules out snapping x to whole pixels.
  const Image base = draw(10.25), moved = draw(13.25), quarter = draw(10.5);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x + 3 < 120; ++x) ASSERT_EQ(base.At(x, y), moved.At(x + 3, y)) << x << "," << y;
  }
  EXPECT_NE(base.ReadPixels(), quarter.ReadPixels());
}

TEST(Utf8, InvalidBytesBecomeOneReplacementEach) {
  struct Case {
    std::string in;
    std::u32string out;
  };
  // A rejected lead byte uses up only itself, and decoding resumes at the next byte; that is why
  // the letter after a truncated sequence survives. One literal is split before its A, since A is
  // a hex digit and would join the escape. The last case passes an explicit length so that the
  // embedded zero byte stays part of the text.
  const Case cases[] = {
      {"", U""},
      {"A\xC3\xA9", U"A\u00E9"},
      {"\xE2\x96\x8D", U"\u258D"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xFF", U"\uFFFD"},
      {"\x80z", U"\uFFFDz"},
      {"\xE2\x82", U"\uFFFD\uFFFD"},         // truncated at the end
      {"\xE2\x82" "A", U"\uFFFD\uFFFDA"},   // truncated before a letter
      {"\xC0\xAF", U"\uFFFD\uFFFD"},         // overlong
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) {
    std::vector<char32_t> got;
    DecodeUtf8(c.in, got);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.out) << c.in;
  }
}

TEST(TextDraw, InvalidUtf8DrawsReplacementCharacters) {
  auto font = LoadFont();
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_DOUBLE_EQ(font->Measure("x\xFFy", 20), font->Measure("x" + fffd + "y", 20));
  Image bad(100, 30), good(100, 30);
  font->Draw(bad, "\xC0\xAF", 20, 2, 2, Align::Start, kWhite);
  font->Draw(good, fffd + fffd, 20, 2, 2, Align::Start, kWhite);
  // Without this check two blank images would also compare equal.
  EXPECT_TRUE(InkOf(bad).any());
  EXPECT_EQ(bad.ReadPixels(), good.ReadPixels());
}

TEST(TextDraw, DegenerateInputDrawsNothing) {
  auto font = LoadFont();
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    std::string text;
    double size, x, y;
  };
  // Besides empty text and sizes that are not positive and finite, the list has finite values too
  // extreme to use: 1e300 fits no integer pixel coordinate, and sizes of 1e9 and 1e-9 are far too
  // large or too small. The spaces are valid text that has an advance but no ink.
  const Case cases[] = {
      {"", 20, 10, 10},          {"abc", 0, 10, 10},    {"abc", -4, 10, 10},
      {"abc", nan, 10, 10},      {"abc", inf, 10, 10},  {"abc", 20, nan, 10},
      {"abc", 20, 10, inf},      {"abc", 20, -inf, 10}, {"abc", 20, 1e300, 10},
      {"abc", 20, 10, -1e300},   {"abc", 1e9, 10, 10},  {"abc", 1e-9, 10, 10},
      {"abc", 20, -1e6, 10},     {"   ", 20, 10, 10},
  };
  for (const Case& c : cases) {
    // Centre and end alignment shift x by the measured width, so a bad size or position takes
    // another path through the arithmetic for each alignment.
    for (Align a : {Align::Start, Align::Center, Align::End}) {
      Image img(40, 40);
      font->Draw(img, c.text, c.size, c.x, c.y, a, kWhite, BlendMode::Copy);
      EXPECT_FALSE(InkOf(img).any()) << c.text << " " << c.size << " " << c.x << " " << c.y;
    }
  }
  Image empty;
  font->Draw(empty, "abc", 20, 0, 0, Align::Start, kWhite);  // must not crash
}

TEST(TextDraw, LineBreaksAndTabsShowAsSpacesOnOneLine) {
  auto font = LoadFont();
  auto draw = [&](const char* text) {
    Image img(200, 60);
    font->Draw(img, text, 20, 2, 10, Align::Start, kWhite);
    return img.ReadPixels();
  };
  // Each control character stands for one space, so the newline, carriage return and tab map one
  // for one onto the spaces of the plain string, and exact equality can be asked for.
  const char* withBreaks = "top\nof\rit\tall";
  EXPECT_EQ(font->Measure(withBreaks, 20), font->Measure("top of it all", 20));
  EXPECT_EQ(draw(withBreaks), draw("top of it all"));
}

TEST(TextCache, RedrawsAreIdenticalEvenAfterEviction) {
  // Tiny caches so that eviction happens within the test.
  const FontCacheLimits tiny{2, 1u << 20, 8, 1u << 20};
  auto font = LoadFont(tiny);
  auto fresh = LoadFont();
  auto draw = [](Font& f, const char* text) {
    Image img(240, 40);
    f.Draw(img, text, 18, 3.6, 4, Align::Start, Color{250, 200, 100, 255});
    return img.ReadPixels();
  };
  // The reference comes from a separate font with default limits, so it does not depend on what
  // the tiny caches keep. The tiny font then draws the text with cold caches, again at once, and
  // once more after other strings have pushed entries out.
  const auto reference = draw(*fresh, "Quick brown fox");
  EXPECT_EQ(draw(*font, "Quick brown fox"), reference);
  EXPECT_EQ(draw(*font, "Quick brown fox"), reference);
  for (const char* other : {"jumps over", "the lazy dog", "0123456789", "QUICK BROWN"}) {
    draw(*font, other);
  }
  EXPECT_EQ(draw(*font, "Quick brown fox"), reference);
  EXPECT_EQ(draw(*fresh, "Quick brown fox"), reference);
}

TEST(TextCache, AHugeTextIsCutAtACharacterAndShapedOnce) {
  auto font = LoadFont();
  auto plain = LoadFont();
  // 2 MB whose cut falls inside a three-byte character: "ab" then dashes from byte 2 on.
  std::string huge = "ab";
  while (huge.size() < (2u << 20)) huge += "\xe2\x80\x94";
  ASSERT_EQ((kMaxTextBytes - 2) % 3, 2u) << "the cut must fall inside a dash";
  const std::string_view kept = ShownText(huge);
  EXPECT_EQ(kept.size(), kMaxTextBytes - 2);
  EXPECT_EQ(kept, std::string_view(huge).substr(0, kMaxTextBytes - 2));

  Image big(1280, 40), cut(1280, 40);
  for (int frame = 0; frame < 5; ++frame) {
    big.Clear();
    font->Draw(big, huge, 11, 4, 4, Align::Start, kWhite);
    EXPECT_DOUBLE_EQ(font->Measure(huge, 11), plain->Measure(kept, 11));
  }
  plain->Draw(cut, kept, 11, 4, 4, Align::Start, kWhite);
  EXPECT_EQ(big.ReadPixels(), cut.ReadPixels()) << "the huge text draws as its cut start";
  const FontStats st = font->Stats();
  EXPECT_EQ(st.shaped, 1u) << "laid out once, then drawn and measured from the cache";
  EXPECT_EQ(st.shapedRuns, 1u);
  EXPECT_LT(st.shapedBytes, FontCacheLimits{}.shapedBytes / 64);

  // A text within the bound is laid out whole, a byte more is cut, never inside a character.
  const std::string full(kMaxTextBytes, 'x');
  EXPECT_EQ(ShownText(full), full);
  EXPECT_EQ(ShownText(full + "y"), full);
  EXPECT_EQ(ShownText(std::string(kMaxTextBytes - 1, 'x') + "\xc3\xa9"), std::string(kMaxTextBytes - 1, 'x'));
  // Malformed bytes count as characters of their own, as they are drawn.
  EXPECT_EQ(ShownText(std::string(kMaxTextBytes + 9, '\xff')).size(), kMaxTextBytes);
}

TEST(TextCache, LruKeepsBoundsAndRecentEntries) {
  // Holds at most three entries with a total cost of at most 100. Find also marks an entry as
  // recently used, so the lookups below change which entry is evicted next.
  LruCache<std::string, int> cache(3, 100);
  cache.Insert("a", 1, 10);
  cache.Insert("b", 2, 10);
  cache.Insert("c", 3, 10);
  ASSERT_NE(cache.Find(std::string("a")), nullptr);  // a is now the most recent
  cache.Insert("d", 4, 10);                          // evicts b
  EXPECT_EQ(cache.Find(std::string("b")), nullptr);
  EXPECT_EQ(*cache.Find(std::string("a")), 1);
  EXPECT_EQ(cache.Size(), 3u);
  // Three entries of cost 10 plus 95 make 125, and keeping even one of them would leave 105, so
  // all three are evicted while the new entry stays.
  cache.Insert("big", 5, 95);  // over the cost bound: everything else goes
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(*cache.Find(std::string("big")), 5);
  // 95 + 10 = 105 is over the bound again, so the older entry leaves and only cost 10 remains.
  cache.Insert("a", 6, 10);  // the oversized entry goes in turn
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(cache.Cost(), 10u);
  cache.Insert("a", 7, 20);  // replacing keeps one entry and its new cost
  EXPECT_EQ(*cache.Find(std::string("a")), 7);
  EXPECT_EQ(cache.Cost(), 20u);
}

}  // namespace
}  // namespace vantrel::engine
