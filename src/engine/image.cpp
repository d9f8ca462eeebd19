/*
 * Implements affine transforms and images that share reference-counted pixel buffers. An image is
 * a buffer handle, a pointer to its first pixel, a size and a stride. SubImage moves the pointer
 * and shrinks the size but keeps the parent's stride, so rows must be reached through Row, not
 * computed from the width. A rejected size leaves the default empty image.
 */
#include "engine/image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace vantrel::engine {

namespace {

// Whether an image of this size can be addressed: positive sides and a row stride that fits int.
bool validSize(int width, int height) {
  return width > 0 && height > 0 && width <= INT_MAX / 4;
}

}  // namespace

bool GeoM::IsFinite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
         std::isfinite(tx) && std::isfinite(ty);
}

void GeoM::Concat(const GeoM& n) {
  // Built aside because the later lines still read the old values.
  GeoM r;
  r.a = n.a * a + n.c * b;
  r.b = n.b * a + n.d * b;
  r.c = n.a * c + n.c * d;
  r.d = n.b * c + n.d * d;
  // The existing translation passes through n as well: translating by 10 and then scaling by 2
  // gives tx = 20.
  r.tx = n.a * tx + n.c * ty + n.tx;
  r.ty = n.b * tx + n.d * ty + n.ty;
  *this = r;
}

void GeoM::Scale(double sx, double sy) { Concat(GeoM{sx, 0, 0, sy, 0, 0}); }
void GeoM::Translate(double dx, double dy) { tx += dx; ty += dy; }
void GeoM::Rotate(double theta) {
  const double cs = std::cos(theta), sn = std::sin(theta);
  Concat(GeoM{cs, sn, -sn, cs, 0, 0});
}

bool GeoM::Invert() {
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  GeoM r;
  r.a = d / det;
  r.b = -b / det;
  r.c = -c / det;
  r.d = a / det;
  // Uses the inverted coefficients with the old translation: scale 2 with tx = 10 inverts to scale
  // 0.5 with tx = -5.
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  *this = r;
  return true;
}

Image::Image(int width, int height) {
  if (!validSize(width, height)) return;
  w_ = width;
  h_ = height;
  stride_ = width * 4;
  buf_ = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(stride_) * height, 0);
  base_ = buf_->data();
}

Image Image::FromPixels(int width, int height, std::vector<uint8_t> rgba) {
  Image img;
  if (!validSize(width, height)) return img;
  // A larger buffer is accepted, and its extra bytes stay unused.
  if (rgba.size() < static_cast<size_t>(width) * height * 4) return img;
  img.w_ = width;
  img.h_ = height;
  img.stride_ = width * 4;
  img.buf_ = std::make_shared<std::vector<uint8_t>>(std::move(rgba));
  img.base_ = img.buf_->data();
  return img;
}

Image Image::SubImage(int x, int y, int w, int h) const {
  Image sub;
  // Clips both ends: x = -5 and w = 20 on a wide image give x0 = 0, x1 = 15 and a width of 15.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const long x1 = std::min<long>(static_cast<long>(x) + w, w_);
  const long y1 = std::min<long>(static_cast<long>(y) + h, h_);
  if (Empty() || x1 <= x0 || y1 <= y0) return sub;
  // Sharing the handle keeps the pixels alive even after the parent image is gone.
  sub.buf_ = buf_;
  sub.base_ = base_ + static_cast<ptrdiff_t>(y0) * stride_ + static_cast<ptrdiff_t>(x0) * 4;
  sub.w_ = static_cast<int>(x1 - x0);
  sub.h_ = static_cast<int>(y1 - y0);
  sub.stride_ = stride_;
  return sub;
}

Image Image::Clone() const {
  if (Empty()) return Image();
  return FromPixels(w_, h_, ReadPixels());
}

void Image::Fill(Color c) {
  if (Empty()) return;
  const size_t rowBytes = static_cast<size_t>(w_) * 4;
  if (c == Color{}) {
    // Cleared row by row because in a view the bytes between rows belong to the parent.
    for (int y = 0; y < h_; ++y) std::memset(Row(y), 0, rowBytes);
    return;
  }
  // The first row by doubling copies of the pixel, then the other rows as copies of it.
  uint8_t* first = Row(0);
  const uint8_t px[4] = {c.r, c.g, c.b, c.a};
  std::memcpy(first, px, 4);
  for (size_t done = 4; done < rowBytes;) {
    // Never more than is already filled, so source and target cannot overlap; 40 bytes fill as 4,
    // 8, 16, 32, 40.
    const size_t n = std::min(done, rowBytes - done);
    std::memcpy(first + done, first, n);
    done += n;
  }
  for (int y = 1; y < h_; ++y) std::memcpy(Row(y), first, rowBytes);
}

Color Image::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return {};
  const uint8_t* p = Row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Image::Set(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  uint8_t* p = Row(y) + x * 4;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

std::vector<uint8_t> Image::ReadPixels() const {
  std::vector<uint8_t> out(static_cast<size_t>(std::max(w_, 0)) * std::max(h_, 0) * 4);
  for (int y = 0; y < h_; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(y) * w_ * 4, Row(y), static_cast<size_t>(w_) * 4);
  }
  return out;
}

}  // namespace vantrel::engine
