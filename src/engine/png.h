// PNG decode and encode (libpng). Images are premultiplied; PNG files are straight alpha.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/expected.h"
#include "engine/image.h"

namespace vantrel::engine {

Expected<Image> DecodePNG(std::span<const uint8_t> bytes);
Expected<Image> ReadPNGFile(const std::string& path);
// Fast: the lightest compression with one cheap row filter, for screenshots taken while the
// game runs (several times faster, files somewhat larger).
enum class PNGSpeed { Default, Fast };
Expected<std::vector<uint8_t>> EncodePNG(const Image& img, PNGSpeed speed = PNGSpeed::Default);
Status WritePNGFile(const std::string& path, const Image& img);

}  // namespace vantrel::engine
