/*
 * Checks PNG encoding, decoding and file access, using libpng directly as the independent side: it
 * writes the fixture files and reads back the encoder's output, so a mistake made the same way in
 * both directions cannot cancel out. Images hold premultiplied colour while the files hold
 * straight colour, and many expected values turn on that conversion. A fixture goes from Raw
 * through Encode to bytes, then through Decoded to an Image. Damaged data, missing paths and empty
 * images must come back as error results.
 */
#include "engine/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine {
namespace {

Color C(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Color{r, g, b, a}; }

// Test fixtures: PNG files of any layout written straight through libpng.
struct RawPng {
  int width = 0, height = 0, colorType = PNG_COLOR_TYPE_RGBA, bitDepth = 8;
  bool interlaced = false;
  std::vector<std::vector<uint8_t>> rows;  // packed as the file stores them (16-bit big-endian)
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;  // tRNS for palette images
  std::optional<png_color_16> transparent;  // tRNS for grey or RGB images
};

// Covers the fields every layout needs; palette and transparency are set on the result before it
// goes to Encode.
RawPng Raw(int w, int h, int colorType, int bitDepth, bool interlaced,
           std::vector<std::vector<uint8_t>> rows) {
  RawPng f;
  f.width = w;
  f.height = h;
  f.colorType = colorType;
  f.bitDepth = bitDepth;
  f.interlaced = interlaced;
  f.rows = std::move(rows);
  return f;
}

// Write callback for libpng, which hands over the file in pieces; the I/O pointer is the output
// vector registered by Encode.
void appendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// On an error libpng jumps back to the setjmp line, which then returns false. No object with a
// destructor may be created below that line, because the jump would skip its cleanup; that is why
// the caller owns the row pointers.
bool writeRaw(png_structp png, png_infop info, RawPng& f, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, f.width, f.height, f.bitDepth, f.colorType,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency must be set before png_write_info, which writes their chunks ahead of
  // the pixels.
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.paletteAlpha.empty()) {
    png_set_tRNS(png, info, f.paletteAlpha.data(), static_cast<int>(f.paletteAlpha.size()), nullptr);
  }
  if (f.transparent) png_set_tRNS(png, info, nullptr, 0, &*f.transparent);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

// Takes its own copy of the fixture because libpng wants non-const pointers to the rows and
// palette. The row pointers point into that copy, so its rows must not be resized before writing
// ends.
std::vector<uint8_t> Encode(RawPng f) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendBytes, nullptr);
  std::vector<png_bytep> rows;
  for (auto& r : f.rows) rows.push_back(r.data());
  const bool ok = writeRaw(png, info, f, rows);
  // Freed before the result is checked, so a failed write releases the structs too.
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok);
  return out;
}

// The straight RGBA bytes of an 8-bit RGBA file, read without any conversion.
std::vector<uint8_t> RawRGBA(const std::vector<uint8_t>& file) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return {};
  // The begin call fills in the file's own format, so RGBA is requested after it and before
  // PNG_IMAGE_SIZE works out the buffer size.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  return px;
}

// A decoding failure is recorded without stopping the test, and an empty image stands in so that
// the caller's size checks fail instead of a missing value being read.
Image Decoded(const std::vector<uint8_t>& file) {
  Expected<Image> img = DecodePNG(file);
  EXPECT_TRUE(img.ok()) << (img.ok() ? "" : img.error().message);
  return img.ok() ? img.value() : Image();
}

TEST(PNG, PremultipliedPixelsSurviveARoundTrip) {
  // Every valid premultiplied (colour, alpha) pair: row = alpha, column = colour, colour <= alpha.
  Image img(256, 256);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c <= a; ++c) {
      // Green c / 2 and blue a - c also stay at or below alpha, since a channel above it would
      // saturate and not survive the trip.
      img.Set(c, a, C(static_cast<uint8_t>(c), static_cast<uint8_t>(c / 2), static_cast<uint8_t>(a - c),
                      static_cast<uint8_t>(a)));
    }
  }
  Expected<std::vector<uint8_t>> file = EncodePNG(img);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(Decoded(*file).ReadPixels(), img.ReadPixels());
}

TEST(PNG, FilesHoldStraightAlpha) {
  Image img(4, 1);
  img.Set(0, 0, C(64, 32, 0, 128));   // half-transparent
  img.Set(1, 0, C(9, 9, 9, 0));       // invisible colour is dropped
  img.Set(2, 0, C(200, 0, 0, 100));   // brighter than its alpha: saturates
  img.Set(3, 0, C(1, 2, 3, 255));
  Expected<std::vector<uint8_t>> file = EncodePNG(img);
  ASSERT_TRUE(file.ok());
  // Straight colour is channel * 255 / alpha, rounded: 64 at alpha 128 gives 127.5, so 128, and
  // 200 at alpha 100 gives 510, clamped to 255.
  const std::vector<uint8_t> want = {128, 64, 0, 128, 0, 0, 0, 0, 255, 0, 0, 100, 1, 2, 3, 255};
  EXPECT_EQ(RawRGBA(*file), want);
}

TEST(PNG, DecodesEveryLayoutToPremultipliedRGBA) {
  struct Case {
    const char* name;
    RawPng file;
    std::vector<Color> want;
  };
  RawPng rgba = Raw(2, 1, PNG_COLOR_TYPE_RGBA, 8, false, {{255, 0, 0, 128, 10, 20, 30, 255}});
  // Scaling divides by 257 and rounds: 0x1280 is 4736, giving 18.4 and so 0x12, and 0x007F gives
  // 0.49 and so 0.
  RawPng rgb16 = Raw(1, 1, PNG_COLOR_TYPE_RGB, 16, false, {{0x12, 0x80, 0xFF, 0xFF, 0x00, 0x7F}});
  // Pixels fill a byte from the high bit down: 1, 0, 1, then five bits of padding.
  RawPng grey1 = Raw(3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0b10100000}});
  RawPng greyAlpha16 = Raw(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {{0xFF, 0xFF, 0x80, 0x00}});
  RawPng greyKey = Raw(2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{7, 50}});
  // The last field is the grey key; it matches the first pixel's 7, which becomes fully
  // transparent.
  greyKey.transparent = png_color_16{0, 0, 0, 0, 7};
  // Two bits a pixel, high bits first: entries 0, 1 and 2, then padding.
  RawPng palette = Raw(3, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {{0b00011000}});
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  palette.paletteAlpha = {0, 128};  // entry 2 has no alpha entry: opaque
  const std::vector<Case> cases = {
      {"8-bit RGBA", rgba, {C(128, 0, 0, 128), C(10, 20, 30, 255)}},
      {"16-bit RGB scales to 8 bits", rgb16, {C(0x12, 0xFF, 0x00, 255)}},
      {"1-bit grey", grey1, {C(255, 255, 255, 255), C(0, 0, 0, 255), C(255, 255, 255, 255)}},
      {"16-bit grey with alpha", greyAlpha16, {C(128, 128, 128, 128)}},
      {"grey with a transparent key", greyKey, {C(0, 0, 0, 0), C(50, 50, 50, 255)}},
      {"palette with alpha", palette, {C(0, 0, 0, 0), C(0, 128, 0, 128), C(0, 0, 255, 255)}},
  };
  for (const Case& c : cases) {
    const Image img = Decoded(Encode(c.file));
    // Must stop the test on a mismatch, as the loop below indexes the wanted colours by image
    // width.
    ASSERT_EQ(img.Width(), static_cast<int>(c.want.size())) << c.name;
    for (int x = 0; x < img.Width(); ++x) EXPECT_EQ(img.At(x, 0), c.want[x]) << c.name << " pixel " << x;
  }
}

TEST(PNG, DecodesInterlacedFiles) {
  // Adam7 works in 8 by 8 blocks, so 9 by 7 leaves partial blocks; red and green encode the
  // position, so a misplaced pixel shows.
  RawPng f = Raw(9, 7, PNG_COLOR_TYPE_RGB, 8, true, {});
  for (int y = 0; y < 7; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 9; ++x) row.insert(row.end(), {uint8_t(x * 20), uint8_t(y * 30), 77});
    f.rows.push_back(row);
  }
  const Image img = Decoded(Encode(f));
  ASSERT_EQ(img.Width(), 9);
  ASSERT_EQ(img.Height(), 7);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 9; ++x) EXPECT_EQ(img.At(x, y), C(uint8_t(x * 20), uint8_t(y * 30), 77, 255));
  }
}

TEST(PNG, BadDataIsAnErrorNotACrash) {
  Image img(16, 16);
  img.Fill(C(10, 20, 30, 40));
  const std::vector<uint8_t> good = EncodePNG(img).value();

  EXPECT_FALSE(DecodePNG({}).ok());
  const std::vector<uint8_t> garbage(100, 0xAB);
  Expected<Image> r = DecodePNG(garbage);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("not a PNG"), std::string::npos) << r.error().message;

  // Every cut before the end of the image data fails cleanly; cuts in the trailer may decode.
  for (size_t n = 0; n + 12 < good.size(); ++n) {
    // The closing IEND chunk takes 12 bytes, so even the longest cut lacks one byte of what comes
    // before it.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(DecodePNG(cut).ok()) << "prefix of " << n << " bytes";
  }

  std::vector<uint8_t> badCrc = good;
  // Signature 8, chunk length 4, type 4 and header data 13 add up to 29, where the checksum
  // starts.
  badCrc[29] ^= 0xFF;  // the header chunk's checksum
  EXPECT_FALSE(DecodePNG(badCrc).ok());

  std::vector<uint8_t> badData = good;
  // IEND's 12 bytes and the previous chunk's 4-byte checksum fill the last 16, so this byte is
  // still chunk data.
  badData[good.size() - 20] ^= 0x55;  // inside the compressed pixels
  EXPECT_FALSE(DecodePNG(badData).ok());

  // The file is well formed; its width of 20000 is what must be refused.
  RawPng huge = Raw(20000, 1, PNG_COLOR_TYPE_GRAY, 8, false, {std::vector<uint8_t>(20000)});
  r = DecodePNG(Encode(huge));
  ASSERT_FALSE(r.ok());
}

TEST(PNG, FilesRoundTripAndErrorsNameThePath) {
  const std::filesystem::path dir = std::filesystem::path(VT_TEST_TMP) / "png_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "pic.png").string();
  Image img(3, 2);
  img.Set(2, 1, C(5, 6, 7, 8));
  // A Status holds a value only on failure, the reverse of Expected's ok().
  ASSERT_FALSE(WritePNGFile(path, img).has_value());
  Expected<Image> back = ReadPNGFile(path);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->ReadPixels(), img.ReadPixels());

  const std::string missing = (dir / "missing.png").string();
  back = ReadPNGFile(missing);
  ASSERT_FALSE(back.ok());
  EXPECT_NE(back.error().message.find(missing), std::string::npos) << back.error().message;

  const std::string notPng = (dir / "text.png").string();
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the read.
  std::ofstream(notPng) << "hello";
  back = ReadPNGFile(notPng);
  ASSERT_FALSE(back.ok());
  EXPECT_NE(back.error().message.find(notPng), std::string::npos);

  const std::string noDir = (dir / "no-such-dir" / "pic.png").string();
  Status st = WritePNGFile(noDir, img);
  ASSERT_TRUE(st.has_value());
  EXPECT_NE(st->message.find(noDir), std::string::npos);

  EXPECT_FALSE(EncodePNG(Image()).ok());
  // This path was writable above, so the error comes from the empty image.
  EXPECT_TRUE(WritePNGFile(path, Image()).has_value());
}

}  // namespace
}  // namespace vantrel::engine
