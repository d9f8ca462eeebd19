#include "engine/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/shape_cache.h"
#include "engine/span_writer.h"
#include "engine/text_blit.h"
#include "engine/text_cache.h"
#include "engine/text_utf8.h"

extern "C" const unsigned char vt_font_dejavu_sans[];
extern "C" const unsigned char vt_font_dejavu_sans_end[];

namespace vantrel::engine {

std::span<const uint8_t> EmbeddedFontData() {
  return {vt_font_dejavu_sans, static_cast<size_t>(vt_font_dejavu_sans_end - vt_font_dejavu_sans)};
}

namespace {

struct FtLibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FtFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct HbBlobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct HbFaceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct HbFontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct HbBufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};
using FtLibraryPtr = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;
using HbBlobPtr = std::unique_ptr<hb_blob_t, HbBlobDeleter>;
using HbFacePtr = std::unique_ptr<hb_face_t, HbFaceDeleter>;
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;
using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferDeleter>;

// One shaped glyph, positions in font units (HarfBuzz at a scale of units per em).
struct ShapedGlyph {
  uint32_t glyph;
  int32_t xAdvance;
  int32_t xOffset;
  int32_t yOffset;  // upwards
};

struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;
  int64_t advance = 0;  // sum of the advances, font units
};

// A rendered glyph: coverage rows plus the offset of its top-left pixel from the pen position
// on the baseline (left to the right, top upwards).
struct GlyphBitmap {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
};

struct GlyphKey {
  uint32_t glyph;
  int32_t size26;  // pixel size in 1/64 pixel
  int32_t phase;   // horizontal offset in quarters of a pixel, 0..3
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

struct GlyphKeyHash {
  size_t operator()(const GlyphKey& k) const {
    uint64_t h = (uint64_t{k.glyph} << 34) ^ (uint64_t(uint32_t(k.size26)) << 2) ^ uint64_t(k.phase);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

constexpr int kPhases = 4;           // horizontal sub-pixel positions per pixel
constexpr size_t kEntryOverhead = 64;  // bookkeeping bytes counted per cache entry

double floorDiv64(FT_Pos v) { return std::floor(static_cast<double>(v) / 64.0); }
double ceilDiv64(FT_Pos v) { return std::ceil(static_cast<double>(v) / 64.0); }

}  // namespace

struct Font::Impl {
  FtLibraryPtr library;
  FtFacePtr face;
  HbBlobPtr blob;
  HbFacePtr hbFace;
  HbFontPtr hbFont;
  HbBufferPtr buffer;
  int unitsPerEm = 0;
  double ascender = 0;   // font units, upwards
  double descender = 0;  // font units, downwards (positive)
  double height = 0;     // ascender + descender + line gap, font units
  LruCache<std::string, ShapedRun, StringHash> runs;
  LruCache<GlyphKey, GlyphBitmap, GlyphKeyHash> glyphs;
  uint64_t id = 0;  // a hash of the font file: tells fonts' texts apart in a shape cache
  uint64_t shaped = 0;  // misses of `runs`
  // Scratch of drawCached. A placed glyph's coverage is copied to `inks`: a later glyph's
  // look-up may drop an earlier bitmap from the glyph cache.
  struct Placed {
    size_t ink;  // offset in inks
    int width, height, x, y;
  };
  std::vector<Placed> placed;
  std::vector<uint8_t> inks, joined, key;

  template <typename Place>
  void layout(const Image& dst, std::string_view utf8, double size, double x, double y, Align align,
              Place&& place);
  bool drawCached(ShapeCache& cache, Image& dst, std::string_view utf8, double size, double x, double y,
                  Align align, Color color, BlendMode blend);
  std::vector<char32_t> codepoints;  // scratch for decoding

  explicit Impl(const FontCacheLimits& limits)
      : runs(limits.shapedRuns, limits.shapedBytes), glyphs(limits.glyphs, limits.glyphBytes) {}

  const ShapedRun& shape(std::string_view utf8);
  const GlyphBitmap& glyph(uint32_t id, int32_t size26, int32_t phase);
  GlyphBitmap render(uint32_t id, int32_t size26, int32_t phase);
};

const ShapedRun& Font::Impl::shape(std::string_view utf8) {
  if (ShapedRun* hit = runs.Find(utf8)) return *hit;
  ++shaped;

  codepoints.clear();
  DecodeUtf8(utf8, codepoints);
  // One line only: line breaks and tabs keep their place as a space instead of a missing glyph.
  for (char32_t& cp : codepoints) {
    if (cp == U'\n' || cp == U'\r' || cp == U'\t') cp = U' ';
  }
  hb_buffer_t* buf = buffer.get();
  hb_buffer_clear_contents(buf);
  static_assert(sizeof(char32_t) == sizeof(hb_codepoint_t));
  const auto n = static_cast<int>(codepoints.size());
  hb_buffer_add_codepoints(buf, reinterpret_cast<const hb_codepoint_t*>(codepoints.data()), n, 0, n);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(hbFont.get(), buf, nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  ShapedRun run;
  run.glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    run.glyphs.push_back({info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
    run.advance += pos[i].x_advance;
  }
  const size_t cost = kEntryOverhead + utf8.size() + run.glyphs.size() * sizeof(ShapedGlyph);
  return runs.Insert(std::string(utf8), std::move(run), cost);
}

const GlyphBitmap& Font::Impl::glyph(uint32_t id, int32_t size26, int32_t phase) {
  const GlyphKey key{id, size26, phase};
  if (GlyphBitmap* hit = glyphs.Find(key)) return *hit;
  GlyphBitmap bm = render(id, size26, phase);
  const size_t cost = kEntryOverhead + bm.coverage.size();
  return glyphs.Insert(key, std::move(bm), cost);
}

// Renders the unhinted outline scaled to size26 / 64 pixels per em and shifted right by
// phase / 4 pixel, anti-aliased. Glyphs without an outline (spaces) give an empty bitmap.
GlyphBitmap Font::Impl::render(uint32_t id, int32_t size26, int32_t phase) {
  GlyphBitmap bm;
  FT_Face f = face.get();
  if (FT_Load_Glyph(f, id, FT_LOAD_NO_SCALE) != 0) return bm;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return bm;
  FT_Outline& outline = f->glyph->outline;
  if (outline.n_points <= 0) return bm;

  // Font units to 26.6 pixels, rounded once per point.
  const double k = static_cast<double>(size26) / unitsPerEm;
  const FT_Pos shift = phase * (64 / kPhases);
  for (int i = 0; i < outline.n_points; ++i) {
    FT_Vector& p = outline.points[i];
    p.x = static_cast<FT_Pos>(std::lround(static_cast<double>(p.x) * k)) + shift;
    p.y = static_cast<FT_Pos>(std::lround(static_cast<double>(p.y) * k));
  }
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  const double left = floorDiv64(box.xMin), right = ceilDiv64(box.xMax);
  const double bottom = floorDiv64(box.yMin), top = ceilDiv64(box.yMax);
  const double w = right - left, h = top - bottom;
  if (w <= 0 || h <= 0 || w * h > 64.0 * 1024 * 1024) return bm;

  bm.left = static_cast<int>(left);
  bm.top = static_cast<int>(top);
  bm.width = static_cast<int>(w);
  bm.height = static_cast<int>(h);
  bm.coverage.assign(static_cast<size_t>(bm.width) * bm.height, 0);
  FT_Outline_Translate(&outline, -static_cast<FT_Pos>(left) * 64, -static_cast<FT_Pos>(bottom) * 64);

  FT_Bitmap target{};
  target.rows = static_cast<unsigned>(bm.height);
  target.width = static_cast<unsigned>(bm.width);
  target.pitch = bm.width;  // positive: the first row is the top one
  target.buffer = bm.coverage.data();
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(library.get(), &outline, &target) != 0) return GlyphBitmap{};
  return bm;
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

Expected<std::shared_ptr<Font>> Font::FromMemory(std::span<const uint8_t> ttf,
                                                 FontCacheLimits limits) {
  if (ttf.empty()) return Error{"font: no font data"};
  if (ttf.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return Error{"font: font data too large"};
  }
  auto impl = std::make_unique<Impl>(limits);
  impl->id = HashShapeKey(ttf);

  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return Error{"font: cannot initialise FreeType"};
  impl->library.reset(lib);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, ttf.data(), static_cast<FT_Long>(ttf.size()), 0, &face) != 0) {
    return Error{"font: not a usable TrueType font"};
  }
  impl->face.reset(face);
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    return Error{"font: the face has no scalable outlines"};
  }
  impl->unitsPerEm = face->units_per_EM;
  impl->ascender = face->ascender;
  impl->descender = -static_cast<double>(face->descender);
  impl->height = face->height;

  impl->blob.reset(hb_blob_create(reinterpret_cast<const char*>(ttf.data()),
                                  static_cast<unsigned>(ttf.size()), HB_MEMORY_MODE_READONLY,
                                  nullptr, nullptr));
  impl->hbFace.reset(hb_face_create(impl->blob.get(), 0));
  if (hb_face_get_glyph_count(impl->hbFace.get()) == 0) {
    return Error{"font: the face has no glyphs to shape"};
  }
  impl->hbFont.reset(hb_font_create(impl->hbFace.get()));
  hb_font_set_scale(impl->hbFont.get(), impl->unitsPerEm, impl->unitsPerEm);
  impl->buffer.reset(hb_buffer_create());
  if (!hb_buffer_allocation_successful(impl->buffer.get())) {
    return Error{"font: cannot allocate a shaping buffer"};
  }
  return std::shared_ptr<Font>(new Font(std::move(impl)));
}

FontMetrics Font::Metrics(double size) const {
  if (!std::isfinite(size) || size <= 0) return {};
  const double s = size / impl_->unitsPerEm;
  const double ascent = impl_->ascender * s;
  const double descent = impl_->descender * s;
  // The face's height already is ascender + descender + line gap; never below the first two.
  const double lineHeight = std::max(impl_->height * s, ascent + descent);
  return {ascent, descent, lineHeight};
}

FontStats Font::Stats() const {
  return {impl_->shaped, impl_->runs.Size(), impl_->runs.Cost(), impl_->glyphs.Size(),
          impl_->glyphs.Cost()};
}

double Font::Measure(std::string_view utf8, double size) {
  utf8 = ShownText(utf8);
  if (utf8.empty() || !std::isfinite(size) || size <= 0) return 0;
  return static_cast<double>(impl_->shape(utf8).advance) * size / impl_->unitsPerEm;
}

// Where the glyphs of one drawn text go: calls place(bitmap, x, y) for each glyph with ink that
// can reach the canvas, in order. The arguments are Draw's, already checked.
template <typename Place>
void Font::Impl::layout(const Image& dst, std::string_view utf8, double size, double x, double y,
                        Align align, Place&& place) {
  const auto size26 = static_cast<int32_t>(std::lround(size * 64));
  if (size26 <= 0) return;
  const double scale = size / unitsPerEm;
  // No glyph reaches further than a few ems from its pen position.
  const double reach = 4 * size + 4;
  const double baseline = std::floor(y + ascender * scale + 0.5);
  if (baseline < -reach || baseline > dst.Height() + reach) return;

  const ShapedRun& run = shape(utf8);
  const double advance = static_cast<double>(run.advance) * scale;
  double startX = x;
  if (align == Align::Center) startX -= advance / 2;
  if (align == Align::End) startX -= advance;

  int64_t pen = 0;
  for (const ShapedGlyph& g : run.glyphs) {
    const double ox = startX + static_cast<double>(pen + g.xOffset) * scale;
    pen += g.xAdvance;
    if (ox < -reach || ox > dst.Width() + reach) continue;
    double whole = std::floor(ox);
    auto phase = static_cast<int32_t>(std::floor((ox - whole) * kPhases + 0.5));
    if (phase == kPhases) {
      whole += 1;
      phase = 0;
    }
    const GlyphBitmap& bm = glyph(g.glyph, size26, phase);
    if (bm.coverage.empty()) continue;
    const double oy = baseline - std::floor(g.yOffset * scale + 0.5);
    place(bm, static_cast<int>(whole) + bm.left, static_cast<int>(oy) - bm.top);
  }
}

// Draws a text through the shape cache: a text drawn before with the same font, size, place and
// canvas size replays the coverage of all its glyphs at once; a new one is laid out, its glyphs'
// coverage joined into one mask over the canvas and recorded. Joining is exact only where no
// two glyphs put ink on the same pixel (each pixel is then blended once, as glyph by glyph); a
// text whose glyphs share pixels is remembered as one to draw glyph by glyph. Returns false when
// the caller must draw it glyph by glyph.
bool Font::Impl::drawCached(ShapeCache& cache, Image& dst, std::string_view utf8, double size, double x,
                            double y, Align align, Color color, BlendMode blend) {
  key.clear();
  // Grown and copied into, not inserted from a byte range: gcc 12 at -O3 takes the small
  // inserts for overflows and warns.
  auto put = [&](const auto& v) {
    const size_t at = key.size();
    key.resize(at + sizeof v);
    std::memcpy(key.data() + at, &v, sizeof v);
  };
  put(int32_t{'T'});
  put(id);
  put(size);
  put(x);
  put(y);
  put(static_cast<int32_t>(align));
  put(dst.Width());
  put(dst.Height());
  key.insert(key.end(), utf8.begin(), utf8.end());
  const uint64_t hash = HashShapeKey(key);
  PixelSpanWriter writer(dst, color, blend);
  switch (cache.Replay(key, hash, writer)) {
    case ShapeCache::Found::Drawn: return true;
    case ShapeCache::Found::Plain: return false;
    case ShapeCache::Found::Missing: break;
  }

  // The glyphs' boxes, clipped to the canvas.
  placed.clear();
  inks.clear();
  int x0 = dst.Width(), y0 = dst.Height(), x1 = 0, y1 = 0;
  layout(dst, utf8, size, x, y, align, [&](const GlyphBitmap& bm, int gx, int gy) {
    placed.push_back({inks.size(), bm.width, bm.height, gx, gy});
    inks.insert(inks.end(), bm.coverage.begin(), bm.coverage.end());
    x0 = std::min(x0, std::max(gx, 0));
    y0 = std::min(y0, std::max(gy, 0));
    x1 = std::max(x1, std::min(gx + bm.width, dst.Width()));
    y1 = std::max(y1, std::min(gy + bm.height, dst.Height()));
  });
  ShapeCache::Recorder recorder = cache.Record(key, hash, writer);
  if (x0 >= x1 || y0 >= y1) {
    recorder.Commit();  // nothing of it on the canvas
    return true;
  }
  const int w = x1 - x0, h = y1 - y0;
  joined.assign(static_cast<size_t>(w) * h, 0);
  for (const Placed& p : placed) {
    for (int r = std::max(p.y, y0); r < std::min(p.y + p.height, y1); ++r) {
      const uint8_t* src = inks.data() + p.ink + static_cast<ptrdiff_t>(r - p.y) * p.width;
      uint8_t* out = joined.data() + static_cast<ptrdiff_t>(r - y0) * w;
      for (int c = std::max(p.x, x0); c < std::min(p.x + p.width, x1); ++c) {
        const uint8_t v = src[c - p.x];
        if (v == 0) continue;
        if (out[c - x0] != 0) {
          cache.StorePlain(key, hash);
          return false;
        }
        out[c - x0] = v;
      }
    }
  }
  for (int r = 0; r < h; ++r) recorder.MaskSpan(y0 + r, x0, w, joined.data() + static_cast<ptrdiff_t>(r) * w);
  recorder.Commit();
  return true;
}

void Font::Draw(Image& dst, std::string_view utf8, double size, double x, double y, Align align,
                Color color, BlendMode blend) {
  utf8 = ShownText(utf8);
  if (dst.Empty() || utf8.empty()) return;
  if (!std::isfinite(size) || size <= 0 || size > kMaxDrawSize) return;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (color == Color{} && (blend == BlendMode::SourceOver || blend == BlendMode::Lighter)) return;

  // Only blends that leave a pixel of no coverage as it is can take the joined coverage.
  ShapeCache* cache = ActiveShapeCache();
  if (cache && (blend == BlendMode::SourceOver || blend == BlendMode::Lighter) &&
      impl_->drawCached(*cache, dst, utf8, size, x, y, align, color, blend)) {
    return;
  }
  impl_->layout(dst, utf8, size, x, y, align, [&](const GlyphBitmap& bm, int gx, int gy) {
    const CoverageMask mask{bm.coverage.data(), bm.width, bm.height, bm.width};
    BlendCoverage(dst, mask, gx, gy, color, blend);
  });
}

}  // namespace vantrel::engine
