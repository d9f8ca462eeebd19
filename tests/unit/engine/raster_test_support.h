// Helpers of the vector drawing tests: small canvases, polygons, and an image dump to look at.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "engine/image.h"
#include "engine/path.h"

namespace vantrel::engine::rastertest {

inline constexpr Color kWhite{255, 255, 255, 255};

inline Path Polygon(std::initializer_list<Pt> pts) {
  Path p;
  bool first = true;
  for (const Pt& q : pts) {
    if (first) {
      p.MoveTo(q.x, q.y);
    } else {
      p.LineTo(q.x, q.y);
    }
    first = false;
  }
  p.Close();
  return p;
}

inline Path RectPath(float x0, float y0, float x1, float y1) {
  return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

inline int AlphaSum(const Image& img) {
  int sum = 0;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) sum += img.At(x, y).a;
  }
  return sum;
}

inline bool AllTransparent(const Image& img) { return AlphaSum(img) == 0; }

// With VT_DUMP=1 in the environment, writes img as <VT_TEST_TMP>/<name>.pam (RGBA, straight
// from the premultiplied bytes) so a person can look at it.
inline void MaybeDump(const Image& img, const std::string& name) {
  const char* flag = std::getenv("VT_DUMP");
  if (flag == nullptr || std::string(flag) != "1" || img.Empty()) return;
  const std::filesystem::path dir = VT_TEST_TMP;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / (name + ".pam"), std::ios::binary);
  out << "P7\nWIDTH " << img.Width() << "\nHEIGHT " << img.Height()
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const auto px = img.ReadPixels();
  out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
}

}  // namespace vantrel::engine::rastertest
