// Off-screen images: premultiplied RGBA, 8 bits per channel, bytes in R, G, B, A order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vantrel::engine {

// A premultiplied colour: every channel 0..255, R, G and B normally not above A.
// A colour whose R, G or B exceeds A is allowed and adds light (premultiplied blending).
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// Four factors multiplied into premultiplied source channels; they may exceed 1 and
// the products are clamped to 0..255.
struct ColorScale {
  float r = 1, g = 1, b = 1, a = 1;

  // The scale that turns a white source into colour c (c / 255 per channel).
  static ColorScale FromColor(Color c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
  }
  void Scale(float fr, float fg, float fb, float fa) { r *= fr; g *= fg; b *= fb; a *= fa; }
  void ScaleAlpha(float f) { Scale(f, f, f, f); }
  friend bool operator==(const ColorScale&, const ColorScale&) = default;
};

// How a source pixel s combines with the destination pixel d (all premultiplied):
//   SourceOver: s + d·(1 − s.a)
//   Lighter:    s + d, clamped
//   Multiply:   colour s·d, alpha d.a
//   Copy:       s
enum class BlendMode : uint8_t { SourceOver, Lighter, Multiply, Copy };

// An affine transform mapping source pixel space to destination pixel space:
//   x' = a·x + c·y + tx,  y' = b·x + d·y + ty.
// Operations apply after what is already there (Scale then Translate moves the scaled image).
struct GeoM {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  void Scale(double sx, double sy);
  void Translate(double dx, double dy);
  void Rotate(double theta);  // radians; positive turns clockwise on screen (y points down)
  void Concat(const GeoM& next);  // this followed by next
  bool Invert();                  // false when singular (the transform is left unchanged)
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + tx;
    oy = b * x + d * y + ty;
  }
  bool IsAxisAligned() const { return b == 0 && c == 0; }
  bool IsFinite() const;
};

// An image owns its pixels or is a sub-image view sharing its parent's pixels. Copies of an
// Image are handles to the same pixels (like the parent / sub-image relation); Clone() copies.
// Size 0 images are valid and every operation on them does nothing.
class Image {
 public:
  Image() = default;
  // Fully transparent. Zero or negative sizes, or a row too long to address, give an empty image.
  Image(int width, int height);

  // Builds an image from tightly packed premultiplied RGBA rows (width·height·4 bytes).
  // Returns an empty image when the buffer is too small or the size is not valid.
  static Image FromPixels(int width, int height, std::vector<uint8_t> rgba);

  int Width() const { return w_; }
  int Height() const { return h_; }
  bool Empty() const { return w_ <= 0 || h_ <= 0; }

  // A view of the rectangle (x, y, w, h) clipped to this image; shares pixels. Drawing from a
  // sub-image never samples outside it.
  Image SubImage(int x, int y, int w, int h) const;
  Image Clone() const;

  void Fill(Color c);  // every pixel set to c (copy, not blended)
  void Clear() { Fill(Color{}); }

  Color At(int x, int y) const;  // transparent outside the image
  void Set(int x, int y, Color c);

  // All pixels, tightly packed rows of width·4 bytes.
  std::vector<uint8_t> ReadPixels() const;

  // Raw access for the raster and compositing code.
  uint8_t* Row(int y) { return base_ + static_cast<ptrdiff_t>(y) * stride_; }
  const uint8_t* Row(int y) const { return base_ + static_cast<ptrdiff_t>(y) * stride_; }
  int Stride() const { return stride_; }
  bool SharesPixelsWith(const Image& o) const { return buf_ && buf_ == o.buf_; }

 private:
  std::shared_ptr<std::vector<uint8_t>> buf_;
  uint8_t* base_ = nullptr;
  int w_ = 0, h_ = 0, stride_ = 0;
};

struct DrawImageOptions {
  GeoM geom;
  ColorScale colorScale;
  BlendMode blend = BlendMode::SourceOver;
};

// Draws src onto dst through opts.geom with nearest-neighbour sampling: destination pixel (X, Y)
// is drawn when its centre (X + 0.5, Y + 0.5), mapped back through the inverse transform, falls
// inside src's [0, w) × [0, h); it takes the source pixel containing that point, multiplied by the
// colour scale (rounded to nearest, clamped to 0..255; NaN factors count as 0), blended with the
// blend mode. Only pixels inside dst (a sub-image view: inside the view) are written, and only
// pixels of src (inside its view) are read. src may share pixels with dst. Axis-aligned
// transforms (scale, translate, mirror) take a fast row path. Non-finite or singular transforms
// and empty images draw nothing.
void DrawImage(Image& dst, const Image& src, const DrawImageOptions& opts);

}  // namespace vantrel::engine
