#include "client/draw/assets.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "client/shell/log.h"
#include "engine/png.h"

namespace vantrel::client {

namespace {

// Index i wrapped into 0..count-1 (negative values count from the end); 0 when count <= 0.
int wrapIndex(int i, int count) {
  if (count <= 0) return 0;
  const int m = i % count;
  // The C++ remainder keeps the sign of i: with count 4, -1 % 4 is -1, and adding 4 gives 3, the
  // last index.
  return m < 0 ? m + count : m;
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a missing or unreadable path as false instead of throwing, so
  // the search can move on to its next candidate.
  return std::filesystem::is_directory(path, ec);
}

// The directory part of a cleaned path ("/" for "/a", "." for "a").
std::string dirOf(const std::string& path) {
  // Cleaning first removes a trailing slash; otherwise "/a/b/" would give "/a/b" instead of "/a".
  const std::string clean = cleanPath(path);
  const size_t slash = clean.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return clean.substr(0, slash);
}

}  // namespace

engine::Image srcRect::sub(const engine::Image& img) const { return img.SubImage(x, y, w, h); }

engine::Image AnimSheet::Frame(int row, int col) const {
  if (Img.Empty()) return {};
  const int r = wrapIndex(row, Rows), c = wrapIndex(col, Cols);
  return Img.SubImage(c * FrameW, r * FrameH, FrameW, FrameH);
}

engine::Image DemonSheet::frame(int row, int count, int i) const {
  if (Img.Empty()) return {};
  const int n = count < 1 ? 1 : count;
  return Img.SubImage(wrapIndex(i, n) * FrameW, row * FrameH, FrameW, FrameH);
}

engine::Image Tileset::SubTile(int tx, int ty) const {
  return Img.SubImage(tx * Tile, ty * Tile, Tile, Tile);
}

engine::Image DerelictTiles::sub(int variant, int x, int y, int w, int h) const {
  // Out-of-range variants are clamped, not wrapped like frame indices: 5 gives variant 2, whose
  // region starts 688 pixels further down.
  const int v = variant < 0 ? 0 : (variant > 2 ? 2 : variant);
  return Img.SubImage(x, y + kVariantStride * v, w, h);
}

engine::Image PropAnim::Frame(int i) const {
  if (Img.Empty()) return {};
  return Img.SubImage(wrapIndex(i, Frames) * FrameW, 0, FrameW, FrameH);
}

AnimSheet newAnimSheet(const engine::Image& img, int frameW, int frameH) {
  AnimSheet s;
  s.Img = img;
  s.FrameW = frameW;
  s.FrameH = frameH;
  // A partial frame at the edge is ignored: 100 pixels at frame width 32 give 3 columns. An image
  // narrower than one frame, or a frame width of 0, gives 0 here and is raised to 1 below.
  s.Cols = frameW > 0 ? img.Width() / frameW : 0;
  s.Rows = frameH > 0 ? img.Height() / frameH : 0;
  if (s.Cols < 1) s.Cols = 1;
  if (s.Rows < 1) s.Rows = 1;
  return s;
}

PropAnim newPropAnim(const engine::Image& img, int frameW, int frameH) {
  PropAnim p;
  p.Img = img;
  p.FrameW = frameW;
  p.FrameH = frameH;
  p.Frames = frameW > 0 ? img.Width() / frameW : 0;
  if (p.Frames < 1) p.Frames = 1;
  return p;
}

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> out;
  size_t i = 0;
  // i may equal path.size() for one last, empty element, which is skipped; j + 1 then moves past
  // the end and stops the loop.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the element before it unless that is itself an unresolved "..". With
      // nothing to cancel, a relative path keeps it and a rooted one drops it: "a/../../b" becomes
      // "../b", while "/a/../../b" becomes "/b".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(elem);
      }
      continue;
    }
    out.push_back(elem);
  }
  std::string result = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) result += '/';
    result += out[k];
  }
  if (result.empty()) result = ".";
  return result;
}

assetSearch assetSearch::ForProcess(EnvLookup env) {
  assetSearch s;
  s.env = std::move(env);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) s.exePath = exe.string();
  const auto cwd = std::filesystem::current_path(ec);
  if (!ec) s.workDir = cwd.string();
  s.installedFromExe = VANTREL_ASSETS_FROM_BINDIR;
  s.installedAt = VANTREL_INSTALLED_ASSETS;
  s.defaultDataDirs = "/usr/local/share:/usr/share";
  return s;
}

Expected<std::string> findAssetRoot(const assetSearch& where) {
  const std::string fromEnv = where.env ? where.env("VANTREL_ASSETS") : std::string();
  if (!fromEnv.empty()) {
    if (!isDirectory(fromEnv)) return Error{"VANTREL_ASSETS=" + Quote(fromEnv) + " is not a directory"};
    return fromEnv;
  }

  std::vector<std::string> candidates;
  if (!where.exePath.empty()) {
    const std::string e = dirOf(where.exePath);
    candidates.push_back(e + "/assets");
    candidates.push_back(e + "/../assets");
    candidates.push_back(e + "/../../assets");
  }
  if (!where.workDir.empty()) {
    std::string dir = cleanPath(where.workDir);
    for (int n = 0; n < 6; ++n) {
      candidates.push_back(dir + "/assets");
      const std::string parent = dirOf(dir);
      if (parent == dir) break;  // the filesystem root is its own parent
      dir = parent;
    }
  }
  if (!where.exePath.empty() && !where.installedFromExe.empty()) {
    candidates.push_back(dirOf(where.exePath) + "/" + where.installedFromExe);
  }
  if (!where.installedAt.empty()) candidates.push_back(where.installedAt);
  std::string dataDirs = where.env ? where.env("XDG_DATA_DIRS") : std::string();
  if (dataDirs.empty()) dataDirs = where.defaultDataDirs;
  for (size_t i = 0; i <= dataDirs.size();) {
    size_t j = dataDirs.find(':', i);
    if (j == std::string::npos) j = dataDirs.size();
    const std::string dir = dataDirs.substr(i, j - i);
    i = j + 1;
    if (!dir.empty() && dir.front() == '/') candidates.push_back(dir + "/vantrel/assets");  // relative ones are invalid
  }

  std::vector<std::string> tried;
  for (const std::string& c : candidates) {
    const std::string clean = cleanPath(c);
    bool seen = false;
    for (const std::string& t : tried) seen = seen || t == clean;
    if (seen) continue;
    tried.push_back(clean);
    if (isDirectory(clean)) return clean;
  }
  return Error{"assets directory not found (set VANTREL_ASSETS or run from the repo)"};
}

namespace {

// The process's asset root, computed once.
struct rootOnce {
  std::once_flag once;
  std::optional<Expected<std::string>> result;
};

rootOnce& processRoot() {
  static rootOnce r;  // lives for the process: the root is searched at most once
  return r;
}

}  // namespace

Expected<std::string> assetRoot(const EnvLookup& env) {
  rootOnce& r = processRoot();
  // Threads arriving during the first search wait in call_once until the result is stored, so the
  // read below always finds it filled. The env of later calls is ignored.
  std::call_once(r.once, [&] { r.result.emplace(findAssetRoot(assetSearch::ForProcess(env))); });
  return *r.result;
}

std::string joinAssetPath(std::string_view root, std::initializer_list<std::string_view> parts) {
  std::string p(root);
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    // The separator is added only after existing text, so an empty root yields a relative path
    // rather than one starting at "/".
    if (!p.empty()) p += '/';
    p += part;
  }
  return cleanPath(p);
}

Expected<std::string> assetPath(std::initializer_list<std::string_view> parts) {
  // This uses the default environment, but if LoadAssets ran earlier with another one, the root
  // found then applies here too.
  auto root = assetRoot();
  if (!root) return root.error();
  return joinAssetPath(*root, parts);
}

Expected<engine::Image> loadImageFromDisk(const std::string& path) {
  struct fileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, fileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return Error{"open sprite " + path + ": " + std::strerror(errno)};

  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    bytes.insert(bytes.end(), buf, buf + n);
    // A short read means end of file or an error, and ferror below tells them apart, so a partly
    // read file never reaches the decoder. A file of exactly 65536 bytes takes a second read that
    // returns 0.
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return Error{"open sprite " + path + ": " + std::strerror(errno)};

  auto img = engine::DecodePNG(bytes);
  if (!img) return Error{"decode sprite " + path + ": " + img.error().message};
  return img;
}

Expected<std::shared_ptr<Assets>> loadAssetsFrom(const std::string& root) {
  auto a = std::make_shared<Assets>();
  auto load = [&root](std::initializer_list<std::string_view> parts) {
    return loadImageFromDisk(joinAssetPath(root, parts));
  };

  struct stationFile {
    const char* file;
    engine::Image Assets::*field;
  };
  const stationFile stations[] = {
      {"station_water_v3.png", &Assets::StationWater},
      {"pixel_station_fire.png", &Assets::StationFire},
      {"pixel_station_earth.png", &Assets::StationEarth},
      {"pixel_station_lightning.png", &Assets::StationLightning},
      {"station_with_device.png", &Assets::StationActive},
      {"station_broken_v2.png", &Assets::StationBroken},
  };
  // Each row pairs a file with the Assets member it fills, so a new required station needs only a
  // new row in the table.
  for (const stationFile& s : stations) {
    auto img = load({"sprites", "objects", s.file});
    if (!img) return img.error();
    (*a).*s.field = std::move(img).value();
  }

  static constexpr const char* kColourNames[5] = {"default", "green", "blue", "red", "yellow"};
  for (int i = 0; i < 5; ++i) {
    const std::string dir = "snob_" + std::string(kColourNames[i]);
    auto idle = load({"chars", dir, "idle.png"});
    if (!idle) return idle.error();
    auto walk = load({"chars", dir, "walk.png"});
    // Any failure to load the walk sheet, a decoding error included, falls back to the idle image.
    // Attack has no file of its own and uses the same image as Walk.
    const engine::Image walkImg = walk ? walk.value() : idle.value();
    CharSet& cs = a->Rivevav[i];
    cs.Idle = newAnimSheet(idle.value(), 32, 32);
    cs.Walk = newAnimSheet(walkImg, 32, 32);
    cs.Attack = newAnimSheet(walkImg, 32, 32);
    // On failure Dmg keeps its empty image, and its Frame then returns an empty image too.
    if (auto hurt = load({"chars", dir, "hurt.png"})) cs.Dmg = newAnimSheet(hurt.value(), 32, 32);
  }

  auto demon = load({"chars", "demon", "idle.png"});
  if (!demon) return demon.error();
  a->Demon = DemonSheet{std::move(demon).value(), 128, 128};

  auto tiles = load({"minifantasy", "Dungeon", "Tileset", "Tileset.png"});
  if (!tiles) return tiles.error();
  a->Tiles = Tileset{std::move(tiles).value(), 8};

  auto derelict = load({"minifantasy", "SpaceDerelict", "Tileset", "Tileset.png"});
  if (!derelict) return derelict.error();
  a->Derelict = DerelictTiles{std::move(derelict).value()};

  // The error is dropped, so a prop sheet that fails to decode is treated like a missing one.
  if (auto props = load({"minifantasy", "SpaceDerelict", "Props", "Props.png"})) {
    a->DerelictProps = std::move(props).value();
  }

  struct animFile {
    const char* file;
    int w, h;
    PropAnim Assets::*field;
  };
  const animFile anims[] = {
      {"Torch.png", 16, 24, &Assets::Torch},
      {"Torch_Light.png", 16, 24, &Assets::TorchLight},
      {"Candle.png", 8, 16, &Assets::Candle},
  };
  for (const animFile& f : anims) {
    auto img = load({"minifantasy", "Dungeon", "Props", "Animated_Props", f.file});
    if (!img) return img.error();
    (*a).*f.field = newPropAnim(img.value(), f.w, f.h);
  }
  // The set is handed out only once complete; an earlier error return releases whatever was
  // already loaded.
  return a;
}

Expected<std::shared_ptr<Assets>> LoadAssets(const EnvLookup& env) {
  auto root = assetRoot(env);
  if (!root) return root.error();
  Logf("assets: {}", *root);
  return loadAssetsFrom(*root);
}

}  // namespace vantrel::client
