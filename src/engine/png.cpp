// PNG files through libpng's classic interface. libpng reports errors by longjmp to the setjmp
// of the current call; the functions that arm setjmp (readRows, writeRows) hold only trivially
// destructible locals, and every C++ object they touch lives in their caller, so a jump never
// skips a destructor.

#include "engine/png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/composite_blend.h"

namespace vantrel::engine {

namespace {

// Larger sides are refused before any pixel memory is reserved.
constexpr uint32_t kMaxSide = 16384;

// State of one encode or decode, reached by the callbacks through libpng's error and I/O pointers.
// The message is a fixed array, so storing it just before a jump allocates nothing.
struct Session {
  char message[256] = "unknown error";
  const uint8_t* data = nullptr;  // reading: the whole file
  size_t size = 0, pos = 0;
  std::vector<uint8_t>* out = nullptr;  // writing: the encoded bytes
  bool outOfMemory = false;
};

Session& sessionOf(png_structp png) { return *static_cast<Session*>(png_get_error_ptr(png)); }

// libpng requires that an error handler does not return. The text is stored first, cut to fit the
// array, because after the jump readRows or writeRows can only report false.
void onError(png_structp png, png_const_charp msg) {
  Session& s = sessionOf(png);
  std::snprintf(s.message, sizeof s.message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}  // ancillary problems do not stop a decode

void readBytes(png_structp png, png_bytep dest, png_size_t n) {
  Session& s = *static_cast<Session*>(png_get_io_ptr(png));
  // pos never exceeds size, so the subtraction cannot wrap. png_error does not return, so the copy
  // below runs only when all n bytes are there.
  if (n > s.size - s.pos) png_error(png, "file is truncated");
  std::memcpy(dest, s.data + s.pos, n);
  s.pos += n;
}

void writeBytes(png_structp png, png_bytep src, png_size_t n) {
  Session& s = *static_cast<Session*>(png_get_io_ptr(png));
  // An exception must not travel through libpng's C frames, so it is turned into a flag here.
  // png_error is raised after the catch block has ended, so the jump does not leave a live
  // exception behind.
  try {
    s.out->insert(s.out->end(), src, src + n);
  } catch (const std::bad_alloc&) {
    s.outOfMemory = true;
  }
  if (s.outOfMemory) png_error(png, "out of memory");
}

// The output is a vector, so there is nothing to flush. Passing a null pointer instead would
// select libpng's default, which treats the I/O pointer as a FILE*.
void flushBytes(png_structp) {}

struct ReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Also handles a half-finished set-up, where png or info is still null.
  ~ReadHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteHandles() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Decodes into 8-bit straight RGBA rows. Returns false with the message in the session.
bool readRows(png_structp png, png_infop info, Session& session, std::vector<uint8_t>& pixels,
              std::vector<png_bytep>& rows, uint32_t& width, uint32_t& height) {
  // A libpng error in any call below comes back here a second time, with the message already in
  // the session. No local assigned later is read on that path.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);

  // These transforms bring every source layout to four 8-bit channels. A 1-bit grey value of 1,
  // for instance, expands to 255 and is then repeated as R, G and B.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Without an alpha channel or a tRNS chunk, the fourth byte is filled with 255, making the pixel
  // opaque.
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  // Transforms have to be registered before this call, which recomputes the row size tested next.
  png_read_update_info(png, info);
  // Rows are laid out w * 4 bytes apart, so a longer decoded row would run into the next one and,
  // at the last row, past the buffer.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
    std::snprintf(session.message, sizeof session.message,
                  "unsupported pixel layout (colour type %d, depth %d)", type, depth);
    return false;
  }

  // With both sides limited to kMaxSide this is at most 16384 * 16384 * 4 bytes, or 1 GiB. The row
  // pointers aim into this buffer, so it must not be resized until the image is read.
  pixels.resize(static_cast<size_t>(w) * h * 4);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * w * 4;
  png_read_image(png, rows.data());
  width = w;
  height = h;
  return true;
}

// Encodes the image as 8-bit straight RGBA. Returns false with the message in the session.
bool writeRows(png_structp png, png_infop info, const Image& img, std::vector<uint8_t>& row, bool fast) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Trades file size for speed: the lowest compression effort and one fixed filter, with no choice
  // per row. The decoded pixels are the same either way.
  if (fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  const int w = img.Width(), h = img.Height();
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = img.Row(y);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = src + x * 4;
      uint8_t* q = row.data() + x * 4;
      const uint32_t a = p[3];
      // Handled apart because the division below would be by zero.
      if (a == 0) {
        std::memset(q, 0, 4);
        continue;
      }
      // c·255/a rounded to nearest; a colour above its alpha saturates.
      for (int c = 0; c < 3; ++c) {
        // Adding a before dividing by 2a does the rounding: c = 64 with a = 128 gives (32640 +
        // 128) / 256 = 128.
        q[c] = static_cast<uint8_t>(std::min<uint32_t>(255u, (p[c] * 510u + a) / (2 * a)));
      }
      q[3] = static_cast<uint8_t>(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

Error withPath(const std::string& path, const std::string& message) {
  return Error{path + ": " + message};
}

}  // namespace

Expected<Image> DecodePNG(std::span<const uint8_t> bytes) {
  // png_sig_cmp only looks at the bytes. The session still starts at position 0, so libpng reads
  // the signature again itself.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return Error{"PNG decode: not a PNG file (bad signature)"};
  }
  Session session;
  session.data = bytes.data();
  session.size = bytes.size();
  // Declared after the session so that it is destroyed first, while the pointer libpng holds is
  // still valid.
  ReadHandles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, onError, onWarning);
  if (!h.png) return Error{"PNG decode: cannot start the decoder"};
  h.info = png_create_info_struct(h.png);
  if (!h.info) return Error{"PNG decode: cannot start the decoder"};
  png_set_read_fn(h.png, &session, readBytes);
  // Has to precede readRows, so that an oversized header fails in png_read_info before the pixel
  // buffer is allocated.
  png_set_user_limits(h.png, kMaxSide, kMaxSide);

  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  uint32_t w = 0, hgt = 0;
  try {
    if (!readRows(h.png, h.info, session, pixels, rows, w, hgt)) {
      return Error{std::string("PNG decode: ") + session.message};
    }
  } catch (const std::bad_alloc&) {
    return Error{"PNG decode: out of memory"};
  }
  // PNG stores straight colour while Image holds it premultiplied, the reverse of the step in
  // writeRows. Opaque pixels would not change and are skipped; a colour of 200 at alpha 128
  // becomes 100.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const uint32_t a = pixels[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>(Div255(pixels[i + c] * a));
  }
  return Image::FromPixels(static_cast<int>(w), static_cast<int>(hgt), std::move(pixels));
}

Expected<std::vector<uint8_t>> EncodePNG(const Image& img, PNGSpeed speed) {
  if (img.Empty()) return Error{"PNG encode: the image is empty"};
  Session session;
  std::vector<uint8_t> out;
  session.out = &out;
  WriteHandles h;
  h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, onError, onWarning);
  if (!h.png) return Error{"PNG encode: cannot start the encoder"};
  h.info = png_create_info_struct(h.png);
  if (!h.info) return Error{"PNG encode: cannot start the encoder"};
  png_set_write_fn(h.png, &session, writeBytes, flushBytes);
  // Covers the row buffer's allocation; running out of memory in writeBytes arrives as a false
  // result instead.
  try {
    std::vector<uint8_t> row(static_cast<size_t>(img.Width()) * 4);
    if (!writeRows(h.png, h.info, img, row, speed == PNGSpeed::Fast)) {
      return Error{std::string("PNG encode: ") + session.message};
    }
  } catch (const std::bad_alloc&) {
    return Error{"PNG encode: out of memory"};
  }
  return out;
}

Expected<Image> ReadPNGFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return withPath(path, std::string("cannot open: ") + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // fread returns 0 both at the end and on failure. Without this test a partly read file would go
  // on to the decoder and be reported as bad PNG data.
  if (std::ferror(f.get())) return withPath(path, std::string("read error: ") + std::strerror(errno));
  Expected<Image> img = DecodePNG(bytes);
  if (!img) return withPath(path, img.error().message);
  return img;
}

Status WritePNGFile(const std::string& path, const Image& img) {
  // Encoding comes before opening, so an image that cannot be encoded leaves an existing file at
  // this path untouched.
  Expected<std::vector<uint8_t>> bytes = EncodePNG(img);
  if (!bytes) return withPath(path, bytes.error().message);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return withPath(path, std::string("cannot create: ") + std::strerror(errno));
  const size_t written = std::fwrite(bytes->data(), 1, bytes->size(), f);
  // Saved at once because fclose may overwrite errno.
  const int writeErr = errno;
  // fclose writes out what is still buffered, so a full disk may show up only here, even after
  // fwrite accepted every byte.
  const bool closed = std::fclose(f) == 0;
  if (written != bytes->size() || !closed) {
    const int err = written != bytes->size() ? writeErr : errno;
    std::remove(path.c_str());  // no half-written file left behind
    return withPath(path, std::string("write error: ") + std::strerror(err));
  }
  return std::nullopt;
}

}  // namespace vantrel::engine
