// Text from one TrueType face (FreeType outlines, HarfBuzz shaping), drawn at a pixel size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/expected.h"
#include "engine/image.h"

namespace vantrel::engine {

enum class Align : uint8_t { Start, Center, End };

struct FontMetrics {
  double ascent = 0;      // baseline below the top of the line box, in pixels
  double descent = 0;     // below the baseline, positive
  double lineHeight = 0;  // ascent + descent + line gap
};

// A text face source: one TrueType face plus its glyph and shaping caches. Used from the game
// loop only (not thread-safe). The font bytes must outlive the face.
class Font {
 public:
  static Expected<std::shared_ptr<Font>> FromMemory(std::span<const uint8_t> ttf);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  FontMetrics Metrics(double size) const;
  // Horizontal advance of the shaped text at the pixel size. Invalid UTF-8 shows as U+FFFD.
  double Measure(std::string_view utf8, double size);
  // Draws the text with the top of its line box at y (baseline = y + ascent); x is the start,
  // centre or end of the line according to align. Colour is premultiplied, used as colour scale.
  void Draw(Image& dst, std::string_view utf8, double size, double x, double y, Align align,
            Color color, BlendMode blend = BlendMode::SourceOver);

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The DejaVu Sans bytes embedded into the executable.
std::span<const uint8_t> EmbeddedFontData();

}  // namespace vantrel::engine
