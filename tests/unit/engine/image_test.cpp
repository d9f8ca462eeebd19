/*
 * Checks the pixel image and the 2D transform on small cases with values worked out by hand. The
 * image tests write through one handle, view or clone and read through another, so shared and
 * separate storage show up as different pixel values. The transform tests send a point through a
 * chain of operations and compare the result with known coordinates or with the starting point.
 */
#include "engine/image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

namespace vantrel::engine {
namespace {

Color C(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Color{r, g, b, a}; }

TEST(Image, InvalidSizesGiveEmptyImages) {
  EXPECT_TRUE(Image(0, 5).Empty());
  EXPECT_TRUE(Image(-3, 5).Empty());
  EXPECT_TRUE(Image(INT_MAX, 1).Empty());  // row stride would not fit
  // At 4 bytes a pixel, 2 by 2 needs 16 bytes, so 15 is refused.
  EXPECT_TRUE(Image::FromPixels(2, 2, std::vector<uint8_t>(15)).Empty());
  EXPECT_FALSE(Image::FromPixels(2, 2, std::vector<uint8_t>(16)).Empty());

  Image empty;
  empty.Fill(C(1, 2, 3, 4));
  empty.Set(0, 0, C(1, 2, 3, 4));
  EXPECT_EQ(empty.At(0, 0), Color{});
  EXPECT_TRUE(empty.ReadPixels().empty());
  EXPECT_TRUE(empty.SubImage(0, 0, 1, 1).Empty());
}

TEST(Image, SubImageIsAClippedViewOfTheParentPixels) {
  Image img(6, 4);
  Image sub = img.SubImage(4, 1, 5, 2);  // runs past the right edge: clipped to 2 wide
  ASSERT_EQ(sub.Width(), 2);
  ASSERT_EQ(sub.Height(), 2);
  EXPECT_TRUE(sub.SharesPixelsWith(img));

  sub.Fill(C(9, 9, 9, 9));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 4 && y >= 1 && y < 3;
      EXPECT_EQ(img.At(x, y), inside ? C(9, 9, 9, 9) : Color{}) << x << "," << y;
    }
  }
  // View (1, 1) is parent (4 + 1, 1 + 1) = (5, 2).
  sub.Set(1, 1, C(1, 2, 3, 4));
  EXPECT_EQ(img.At(5, 2), C(1, 2, 3, 4));
  EXPECT_EQ(sub.At(2, 0), Color{});  // outside the view, though inside the parent

  // A sub-image of a sub-image is relative to its view.
  EXPECT_EQ(sub.SubImage(1, 1, 1, 1).At(0, 0), C(1, 2, 3, 4));
  // Read-back packs the view's rows tightly.
  const std::vector<uint8_t> px = sub.ReadPixels();
  // Pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12, counted with the view's width, not the
  // parent's.
  ASSERT_EQ(px.size(), 16u);
  EXPECT_EQ(px[12], 1);
  EXPECT_EQ(px[15], 4);

  EXPECT_TRUE(img.SubImage(6, 0, 1, 1).Empty());
  EXPECT_TRUE(img.SubImage(1, 1, -2, 1).Empty());
  // Columns -2 to 1 are asked for; only 0 and 1 exist.
  EXPECT_EQ(img.SubImage(-2, -1, 4, 4).Width(), 2);
}

TEST(Image, CloneOwnsItsPixels) {
  Image img(3, 3);
  img.Fill(C(5, 5, 5, 5));
  Image clone = img.SubImage(1, 1, 2, 2).Clone();
  EXPECT_FALSE(clone.SharesPixelsWith(img));
  clone.Fill(Color{});
  EXPECT_EQ(img.At(1, 1), C(5, 5, 5, 5));
  Image handle = img;  // copies are handles to the same pixels
  handle.Set(0, 0, C(7, 7, 7, 7));
  EXPECT_EQ(img.At(0, 0), C(7, 7, 7, 7));
}

TEST(GeoM, OperationsApplyAfterWhatIsThere) {
  GeoM m;
  m.Scale(2, 3);
  m.Translate(10, 20);
  double x, y;
  m.Apply(1, 1, x, y);
  // Scaled first, then moved: 1 * 2 + 10 = 12 and 1 * 3 + 20 = 23.
  EXPECT_DOUBLE_EQ(x, 12);
  EXPECT_DOUBLE_EQ(y, 23);

  GeoM n;
  n.Translate(10, 20);
  n.Scale(2, 3);  // scales the translation too
  n.Apply(1, 1, x, y);
  // Moved first: (1 + 10) * 2 = 22 and (1 + 20) * 3 = 63.
  EXPECT_DOUBLE_EQ(x, 22);
  EXPECT_DOUBLE_EQ(y, 63);

  GeoM r;
  r.Rotate(std::numbers::pi / 2);  // +x turns towards +y (clockwise on screen)
  r.Apply(1, 0, x, y);
  EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_NEAR(y, 1, 1e-12);
}

TEST(GeoM, InvertUndoesTheTransformAndRefusesSingularOnes) {
  GeoM m;
  m.Scale(-2, 0.5);
  m.Rotate(0.3);
  m.Translate(7, -4);
  GeoM inv = m;
  ASSERT_TRUE(inv.Invert());
  double x, y, bx, by;
  m.Apply(3.5, -1.25, x, y);
  inv.Apply(x, y, bx, by);
  EXPECT_NEAR(bx, 3.5, 1e-12);
  EXPECT_NEAR(by, -1.25, 1e-12);

  GeoM flat;
  // A zero x scale makes the determinant 0; the failed Invert must leave the matrix as it was.
  flat.Scale(0, 1);
  flat.Translate(1, 2);
  const GeoM before = flat;
  EXPECT_FALSE(flat.Invert());
  EXPECT_EQ(flat.tx, before.tx);
  EXPECT_EQ(flat.a, before.a);

  GeoM bad;
  bad.Translate(NAN, 0);
  EXPECT_FALSE(bad.IsFinite());
}

}  // namespace
}  // namespace vantrel::engine
