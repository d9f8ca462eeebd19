// Text from one TrueType face (FreeType outlines, HarfBuzz shaping), drawn at a pixel size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/expected.h"
#include "engine/image.h"
#include "engine/text_utf8.h"

namespace vantrel::engine {

enum class Align : uint8_t { Start, Center, End };

struct FontMetrics {
  double ascent = 0;      // baseline below the top of the line box, in pixels
  double descent = 0;     // below the baseline, positive
  double lineHeight = 0;  // ascent + descent + line gap
};

// The most bytes of one text that is laid out: a longer one is cut at the last whole character
// within it. Every line the client draws is far shorter (and wider than the canvas long before
// this at any size the HUD uses), so the cut only bounds what a text from a server costs: a name
// or a perk of any length is shaped once, fits the shaping cache and is replayed from it.
inline constexpr std::size_t kMaxTextBytes = 256;

// The part of utf8 that is laid out: all of it up to kMaxTextBytes, else its longest start
// within them that does not split a character (a malformed byte counts as one character, as
// the drawing shows it). Callers that copy or format a server's text each frame cut it first.
inline std::string_view ShownText(std::string_view utf8) { return Utf8Prefix(utf8, kMaxTextBytes); }

// What a face's caches hold and how often text has been shaped since the face was made.
struct FontStats {
  uint64_t shaped = 0;      // texts shaped (each a miss of the shaping cache)
  size_t shapedRuns = 0;    // texts whose shaping is remembered now
  size_t shapedBytes = 0;   // their counted memory
  size_t glyphs = 0;        // rendered glyph bitmaps remembered now
  size_t glyphBytes = 0;    // their counted memory
};

// Bounds of a face's caches. The defaults hold every HUD text and glyph of a frame many times over.
struct FontCacheLimits {
  size_t shapedRuns = 512;          // texts whose shaping is remembered
  size_t shapedBytes = 1u << 20;    // about this much memory for them
  size_t glyphs = 4096;             // rendered glyph bitmaps (glyph, pixel size, sub-pixel phase)
  size_t glyphBytes = 8u << 20;     // about this much memory for them
};

// A text face source: one TrueType face plus its glyph and shaping caches. Used from the game
// loop only (not thread-safe). The font bytes must outlive the face.
//
// Text is one line: line breaks are not interpreted; a newline, carriage return or tab shows as a
// space. Invalid UTF-8 shows one U+FFFD per byte that does not begin a well-formed sequence.
// Only ShownText of a text is measured and drawn.
class Font {
 public:
  // Fails with an error value when the bytes are not a scalable font FreeType and HarfBuzz can use.
  static Expected<std::shared_ptr<Font>> FromMemory(std::span<const uint8_t> ttf,
                                                     FontCacheLimits limits = {});
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Line metrics at the pixel size (the face's horizontal header scaled by size / units per em).
  // Zero for sizes that are not finite and positive.
  FontMetrics Metrics(double size) const;

  // Horizontal advance of the shaped text at the pixel size, exact to the font's units (linear in
  // size). 0 for empty text and for sizes that are not finite and positive.
  double Measure(std::string_view utf8, double size);

  // Draws the text with the top of its line box at y (baseline = y + ascent, snapped to whole
  // pixels); x is the start, centre or end of the line's advance according to align. Glyphs are
  // placed horizontally to a quarter pixel. Colour is premultiplied and acts as the colour scale
  // of each glyph's coverage; the blend mode combines it with dst, and the coverage then mixes
  // the result with dst, so uncovered pixels stay unchanged under every mode (SourceOver and
  // Lighter are exactly "colour × coverage" blended). Empty text, non-finite positions and sizes
  // that are not finite and positive draw nothing; so do sizes above kMaxDrawSize.
  void Draw(Image& dst, std::string_view utf8, double size, double x, double y, Align align,
            Color color, BlendMode blend = BlendMode::SourceOver);

  static constexpr double kMaxDrawSize = 1024;

  FontStats Stats() const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The DejaVu Sans bytes embedded into the executable.
std::span<const uint8_t> EmbeddedFontData();

}  // namespace vantrel::engine
