#include "client/draw/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::client {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the test scratch directory, named after the running test.
std::string scratch(const std::string& suffix = "") {
  // GoogleTest returns null here when no test is running, so this helper can be called only from
  // inside a test. The suffix lets one test own several folders.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir = std::string(VT_TEST_TMP) + "/assets-" + info->test_suite_name() + "-" + info->name() + suffix;
  // Files left by an earlier run would change what a search finds, so the folder is emptied first.
  // A folder that does not exist yet is no error for remove_all.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // canonical needs an existing path, hence the call after create_directories. It resolves
  // symbolic links, which gives the tests one fixed prefix for comparing paths as strings.
  return fs::canonical(dir).string();
}

// The sheets the build generates, in <build>/assets next to the test scratch directory.
std::string generatedAssets() { return fs::path(VT_TEST_TMP).parent_path().string() + "/assets"; }

// The lookup keeps its own copy of the map, so it stays valid after the argument is gone. A name
// that is not in the map reads as an empty string, the same as a variable set to nothing.
EnvLookup envWith(std::map<std::string, std::string> vars) {
  return [vars](const char* name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// A search from the given executable and working directory, with no installed places.
assetSearch searchFrom(EnvLookup env, std::string exe, std::string cwd) {
  assetSearch s;
  s.env = std::move(env);
  s.exePath = std::move(exe);
  s.workDir = std::move(cwd);
  return s;
}

// Creates the parent folders as well, because an ofstream does not make them and would fail
// without a sound.
void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

TEST(AssetRoot, EnvironmentVariableWinsAndMustNameADirectory) {
  const std::string t = scratch();
  fs::create_directories(t + "/opt/bin");
  fs::create_directories(t + "/opt/assets");  // would be found next to the executable
  fs::create_directories(t + "/mine");
  touch(t + "/file.png");

  assetSearch s = searchFrom(envWith({{"VANTREL_ASSETS", t + "/mine/./"}}), t + "/opt/bin/prog", t);
  auto ok = findAssetRoot(s);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, t + "/mine/./");  // used exactly as given

  s.env = envWith({{"VANTREL_ASSETS", t + "/file.png"}});
  auto file = findAssetRoot(s);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "VANTREL_ASSETS=\"" + t + "/file.png\" is not a directory");

  s.env = envWith({{"VANTREL_ASSETS", t + "/missing\n"}});
  auto missing = findAssetRoot(s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "VANTREL_ASSETS=\"" + t + "/missing\\n\" is not a directory");
}

TEST(AssetRoot, SearchesBesideTheExecutableThenUpFromTheWorkingDirectory) {
  const std::string t = scratch();
  fs::create_directories(t + "/opt/x/bin");
  fs::create_directories(t + "/work/a/b/c/d/e/f");
  const assetSearch bare = searchFrom(envWith({}), t + "/opt/x/bin/prog", t + "/work/a/b/c/d/e/f");

  auto none = findAssetRoot(bare);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "assets directory not found (set VANTREL_ASSETS or run from the repo)");

  // Five levels above the working directory is the last place looked at; six is too far.
  fs::create_directories(t + "/work/assets");
  EXPECT_FALSE(findAssetRoot(bare));
  fs::create_directories(t + "/work/a/assets");
  auto up = findAssetRoot(bare);
  ASSERT_TRUE(up) << up.error().message;
  EXPECT_EQ(*up, t + "/work/a/assets");

  // Beside the executable comes first: bin/../assets beats the working directory's,
  // and bin/assets beats bin/../assets.
  fs::create_directories(t + "/opt/x/assets");
  EXPECT_EQ(findAssetRoot(bare).value(), t + "/opt/x/assets");
  fs::create_directories(t + "/opt/assets");
  EXPECT_EQ(findAssetRoot(bare).value(), t + "/opt/x/assets");
  fs::create_directories(t + "/opt/x/bin/assets");
  EXPECT_EQ(findAssetRoot(bare).value(), t + "/opt/x/bin/assets");

  // An unknown executable leaves the working directory; a file named assets does not count.
  const assetSearch cwdOnly = searchFrom(envWith({}), "", t + "/work/a/b/../b/c");
  touch(t + "/work/a/b/c/assets");
  EXPECT_EQ(findAssetRoot(cwdOnly).value(), t + "/work/a/assets");
}

// An installed client: the sheets relative to the executable, then under the configured prefix,
// then in the system data folders, each only after every place of a build or checkout.
TEST(AssetRoot, InstalledPlacesComeLastInOrder) {
  const std::string t = scratch();
  // The working directory deep enough that the walk up from it ends inside the scratch folder.
  const std::string cwd = t + "/cwd/a/b/c/d/e";
  fs::create_directories(t + "/usr/games");
  fs::create_directories(cwd);
  assetSearch s = searchFrom(envWith({{"XDG_DATA_DIRS", "relative/share::" + t + "/xdg1:" + t + "/xdg2/"}}),
                             t + "/usr/games/vantrel", cwd);
  s.installedFromExe = "../share/vantrel/assets";
  s.installedAt = t + "/prefix/share/vantrel/assets";
  s.defaultDataDirs = t + "/default";

  EXPECT_FALSE(findAssetRoot(s));
  // The later a place in the order, the sooner it is created: each new one must win.
  const std::vector<std::string> order = {t + "/xdg2/vantrel/assets", t + "/xdg1/vantrel/assets",
                                          t + "/prefix/share/vantrel/assets", t + "/usr/share/vantrel/assets",
                                          cwd + "/assets"};
  for (const std::string& dir : order) {
    fs::create_directories(dir);
    auto r = findAssetRoot(s);
    ASSERT_TRUE(r) << dir;
    EXPECT_EQ(*r, dir);
  }

  // A relative entry of XDG_DATA_DIRS is no data folder, even when it exists from here.
  const std::string here = fs::current_path().string();
  fs::create_directories(t + "/cwd2");
  fs::current_path(t + "/cwd2");
  fs::create_directories("relative/share/vantrel/assets");
  const assetSearch rel = searchFrom(envWith({{"XDG_DATA_DIRS", "relative/share"}}), "", "");
  EXPECT_FALSE(findAssetRoot(rel));
  fs::current_path(here);

  // Without XDG_DATA_DIRS, or with it empty, the default folders are searched.
  fs::create_directories(t + "/default/vantrel/assets");
  for (const EnvLookup& env : {envWith({}), envWith({{"XDG_DATA_DIRS", ""}})}) {
    assetSearch d = searchFrom(env, "", "");
    d.defaultDataDirs = "/nonexistent:" + t + "/default";
    EXPECT_EQ(findAssetRoot(d).value(), t + "/default/vantrel/assets");
  }
}

TEST(AssetRoot, WalkStopsAtTheFilesystemRoot) {
  const assetSearch fromRoot = searchFrom(envWith({}), "", "/");
  auto r = findAssetRoot(fromRoot);
  if (fs::is_directory("/assets")) {
    EXPECT_EQ(r.value(), "/assets");
  } else {
    EXPECT_FALSE(r);
  }
}

// Runs in a child process: the remembered root is process-wide, and the other tests of this
// process must keep finding the generated sheets.
TEST(AssetRoot, ProcessRootIsSearchedOnceAndSharedByConcurrentCallers) {
  // In this style the child runs the test binary afresh, so it starts with no remembered root,
  // whatever ran earlier in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<std::string> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
          // Each thread names a different missing directory, so the error text shows whose
          // environment was used. Separate searches would give eight different messages; one
          // shared search gives the same message to all, which also shows that a failure is
          // remembered. Every thread writes only its own element of a vector that no longer grows,
          // so no lock is needed.
          threads.emplace_back([&seen, i] {
            auto r = assetRoot(envWith({{"VANTREL_ASSETS", "/nonexistent-" + std::to_string(i)}}));
            seen[i] = r ? *r : r.error().message;
          });
        }
        for (auto& th : threads) th.join();
        bool same = true;
        for (const std::string& s : seen) same = same && s == seen[0];
        // A later call with another environment gets the remembered answer.
        auto again = assetRoot(envWith({{"VANTREL_ASSETS", "/elsewhere"}}));
        same = same && (again ? *again : again.error().message) == seen[0];
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Cleaning works on the text alone. Going above "/" stays at "/", while a relative path keeps the
// leading ".." it cannot cancel: in "../a/../../b" the a cancels one "..", which leaves "../../b".
TEST(AssetPaths, JoinCleansLexically) {
  struct tc {
    std::string in, want;
  };
  for (const tc& c : std::vector<tc>{{"", "."},
                                     {"a//b/./c/", "a/b/c"},
                                     {"/a/b/../../..", "/"},
                                     {"/x/bin/../assets", "/x/assets"},
                                     {"../a/../../b", "../../b"},
                                     {"./", "."}}) {
    EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
  }
  EXPECT_EQ(joinAssetPath("/r/./assets/", {"chars", "snob_red", "idle.png"}), "/r/assets/chars/snob_red/idle.png");
}

// An image whose pixel (x, y) holds x in red and y in green, to see where a cut came from.
engine::Image coordImage(int w, int h) {
  // A channel holds 0 to 255, so larger coordinates wrap: y = 349 is stored as 93. Tests with
  // taller images must reduce the expected value in the same way.
  engine::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, engine::Color{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
  return img;
}

// The origin (x, y) of a cut in its sheet and its size.
struct cut {
  int x, y, w, h;
  friend bool operator==(const cut&, const cut&) = default;
};
// GoogleTest picks this up to print a cut readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const cut& c) {
  return os << "(" << c.x << "," << c.y << " " << c.w << "x" << c.h << ")";
}
// Gives a true origin only for cuts of a coordImage. An empty image gives -1, which no colour
// channel can hold, so it cannot be mistaken for a cut at the corner.
cut where(const engine::Image& img) {
  if (img.Empty()) return {-1, -1, 0, 0};
  const engine::Color c = img.At(0, 0);
  return {c.r, c.g, img.Width(), img.Height()};
}

TEST(FrameCutting, IndicesWrapByTrueModulo) {
  const engine::Image img = coordImage(40, 50);
  // 40 / 10 gives 4 columns; 50 / 12 gives 4 rows, and the 2 pixel rows left over belong to no
  // frame.
  const AnimSheet sheet = newAnimSheet(img, 10, 12);  // 4 columns, 4 rows
  EXPECT_EQ(sheet.Cols, 4);
  EXPECT_EQ(sheet.Rows, 4);
  struct tc {
    int row, col;
    cut want;
  };
  // The C++ remainder keeps the sign, so -5 % 4 is -1, but the wrapped index has to be 3. Row 5,
  // column -5 therefore means row 1, column 3, whose origin is (30, 12).
  for (const tc& c : std::vector<tc>{{0, 0, {0, 0, 10, 12}},
                                     {-1, 1, {10, 36, 10, 12}},   // row -1 is the last row
                                     {1, 4, {0, 12, 10, 12}},     // col = Cols wraps to 0
                                     {5, -5, {30, 12, 10, 12}},
                                     {-8, 7, {30, 0, 10, 12}}}) {
    EXPECT_EQ(where(sheet.Frame(c.row, c.col)), c.want) << c.row << "," << c.col;
  }

  AnimSheet zero = sheet;  // counts of 0 or less give index 0
  zero.Cols = 0;
  zero.Rows = -2;
  EXPECT_EQ(where(zero.Frame(3, 3)), (cut{0, 0, 10, 12}));
  EXPECT_TRUE(AnimSheet{}.Frame(0, 0).Empty());

  // A strip has one row and 40 / 8 = 5 frames. Index -1 is frame 4 at x 32, and index 6 is frame 1
  // at x 8.
  const PropAnim strip = newPropAnim(img, 8, 16);  // 5 frames
  EXPECT_EQ(strip.Frames, 5);
  EXPECT_EQ(where(strip.Frame(-1)), (cut{32, 0, 8, 16}));
  EXPECT_EQ(where(strip.Frame(6)), (cut{8, 0, 8, 16}));
  EXPECT_TRUE(PropAnim{}.Frame(0).Empty());

  // The demon's row is used as given; the count is raised to 1 and the index wrapped into it.
  const DemonSheet demon{img, 10, 10};
  // The arguments are row, frame count and index. With a count of 3, index 4 wraps to 1 (x 10) and
  // -1 to 2 (x 20), although the image is 4 frames wide. With a count of 0 raised to 1, index 9
  // becomes 0.
  EXPECT_EQ(where(demon.frame(2, 3, 4)), (cut{10, 20, 10, 10}));
  EXPECT_EQ(where(demon.frame(1, 3, -1)), (cut{20, 10, 10, 10}));
  EXPECT_EQ(where(demon.frame(1, 0, 9)), (cut{0, 10, 10, 10}));
  // Row 7 would start at y 70, and the image is only 50 high.
  EXPECT_TRUE(where(demon.frame(7, 3, 0)).w == 0);  // a row beyond the sheet is empty
  EXPECT_TRUE(DemonSheet{}.frame(0, 1, 0).Empty());
}

TEST(FrameCutting, SheetsNarrowerThanAFrameStillHaveOne) {
  const engine::Image small = coordImage(20, 10);
  const AnimSheet s = newAnimSheet(small, 32, 32);
  // 20 / 32 is 0, which is raised to 1. Any column index then wraps to 0, so column 5 still gives
  // a picture.
  EXPECT_EQ(s.Cols, 1);
  EXPECT_EQ(s.Rows, 1);
  EXPECT_EQ(where(s.Frame(0, 5)), (cut{0, 0, 20, 10}));  // the frame is clipped to the sheet
  EXPECT_EQ(newPropAnim(small, 32, 8).Frames, 1);
  EXPECT_EQ(newAnimSheet(small, 0, 0).Cols, 1);  // a zero frame size does not divide by zero
}

TEST(FrameCutting, TilesAndVariantRegions) {
  // Derelict variants are 344 pixels apart; the variant is clamped to 0..2. Sampled by the
  // green channel modulo 256, so y values are compared the same way.
  const engine::Image tall = coordImage(100, 1100);
  const DerelictTiles d{tall};
  struct tc {
    int variant, wantY;
  };
  // The expected y is 344 times the clamped variant plus 5. Variant 5 is clamped to 2: 2 * 344 + 5
  // = 693, seen in the green channel as 181.
  for (const tc& c : std::vector<tc>{{0, 5}, {1, 349}, {2, 693}, {5, 693}, {-1, 5}}) {
    const engine::Image s = d.sub(c.variant, 3, 5, 7, 9);
    EXPECT_EQ(where(s), (cut{3, c.wantY % 256, 7, 9})) << c.variant;
  }
  const Tileset tiles{coordImage(64, 32), 8};
  // SubTile counts in tiles, not pixels: tile (3, 2) of size 8 starts at (24, 16).
  EXPECT_EQ(where(tiles.SubTile(3, 2)), (cut{24, 16, 8, 8}));
  EXPECT_EQ(where(srcRect{5, 6, 7, 8}.sub(tiles.Img)), (cut{5, 6, 7, 8}));
}

// A copy of the generated assets directory that a test may change.
std::string copyOfGenerated(const std::string& suffix = "") {
  const std::string src = generatedAssets();
  // An ASSERT cannot be used in a function that returns a value, so this only records the failure,
  // with a hint on how to cure it.
  EXPECT_TRUE(fs::is_directory(src)) << src << " is missing: build the assets target";
  const std::string dst = scratch(suffix) + "/assets";
  fs::copy(src, dst, fs::copy_options::recursive);
  return dst;
}

// True when some pixel of the region is not fully transparent.
bool drawn(const engine::Image& img, srcRect r) {
  const engine::Image s = r.sub(img);
  // A region reaching past the edge comes back smaller, so a sheet with another layout fails here
  // even if the part inside has pixels.
  if (s.Width() != r.w || s.Height() != r.h) return false;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.At(x, y).a != 0) return true;
  return false;
}

bool opaque(const engine::Image& img) {
  // Without this check an empty image would pass, since the loops would find no pixel to object
  // to.
  if (img.Empty()) return false;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x)
      if (img.At(x, y).a != 255) return false;
  return true;
}

TEST(LoadAssets, GeneratedSheetsHaveTheLayoutTheDrawingReliesOn) {
  auto loaded = loadAssetsFrom(generatedAssets());
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The first star opens the result and the second the pointer it holds. The reference is valid as
  // long as loaded lives, which is the whole test.
  const Assets& a = **loaded;

  for (int i = 0; i < 5; ++i) {
    const CharSet& c = a.Rivevav[i];
    for (const AnimSheet* s : {&c.Idle, &c.Walk, &c.Attack, &c.Dmg}) {
      EXPECT_EQ(s->FrameW, 32);
      EXPECT_EQ(s->FrameH, 32);
      EXPECT_EQ(s->Rows, 3) << "rows facing down, right and up";
      EXPECT_GE(s->Cols, 4);
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < s->Cols; ++col) EXPECT_TRUE(drawn(s->Img, {col * 32, row * 32, 32, 32}));
    }
    // Shared pixels show that the attack uses the walk sheet itself and not a second copy in
    // memory.
    EXPECT_TRUE(c.Attack.Img.SharesPixelsWith(c.Walk.Img));
  }

  EXPECT_EQ(a.Demon.FrameW, 128);
  EXPECT_EQ(a.Demon.FrameH, 128);
  const int demonFrames[3] = {7, 8, 14};
  for (int row = 0; row < 3; ++row) {
    // The rows differ in length, so the count is passed for each. A full width of 128 shows that
    // the last frame of a row is not cut off by the edge of the sheet.
    for (int i = 0; i < demonFrames[row]; ++i) EXPECT_EQ(a.Demon.frame(row, demonFrames[row], i).Width(), 128);
  }

  for (int v = 0; v < 3; ++v) {
    EXPECT_TRUE(opaque(a.Derelict.Floor(v))) << v;
    EXPECT_EQ(a.Derelict.Floor(v).Width(), 16);
    EXPECT_TRUE(opaque(a.Derelict.Wall(v))) << v;
    EXPECT_EQ(a.Derelict.Wall(v).Height(), 24);
    EXPECT_TRUE(opaque(a.Derelict.sub(v, 162, 274, 36, 36))) << "hatch " << v;
  }
  // The checks above would also pass if the variant were ignored, so two variants are compared at
  // the same pixel.
  EXPECT_NE(a.Derelict.Floor(0).At(8, 8), a.Derelict.Floor(2).At(8, 8)) << "variants differ in colour";

  ASSERT_FALSE(a.DerelictProps.Empty());
  const srcRect props[] = {{984, 507, 24, 9}, {928, 507, 24, 9}, {963, 520, 9, 24}, {963, 480, 9, 23},
                           {859, 376, 10, 15}, {875, 376, 11, 15}, {890, 376, 11, 15}, {907, 376, 10, 15},
                           {923, 376, 11, 15}, {940, 376, 8, 15}, {955, 376, 9, 15}, {971, 376, 10, 15},
                           {988, 376, 11, 15}, {1004, 376, 8, 15}, {64, 392, 16, 24}, {96, 384, 16, 32},
                           {440, 392, 16, 24}, {472, 384, 16, 32}, {64, 624, 16, 24}, {96, 616, 16, 32},
                           {128, 444, 47, 64}, {504, 444, 47, 64}, {128, 676, 47, 64}, {704, 86, 24, 35},
                           {664, 96, 24, 25}, {528, 104, 24, 26}};
  for (const srcRect& r : props) EXPECT_TRUE(drawn(a.DerelictProps, r)) << r.x << "," << r.y;

  for (const engine::Image* s : {&a.StationWater, &a.StationFire, &a.StationEarth, &a.StationLightning,
                                 &a.StationActive, &a.StationBroken}) {
    EXPECT_FALSE(s->Empty());
  }
  EXPECT_EQ(a.Tiles.Tile, 8);
  EXPECT_EQ(a.Torch.FrameW, 16);
  EXPECT_EQ(a.Torch.FrameH, 24);
  EXPECT_GT(a.Torch.Frames, 1);
  EXPECT_EQ(a.TorchLight.FrameH, 24);
  EXPECT_EQ(a.Candle.FrameW, 8);
  EXPECT_EQ(a.Candle.FrameH, 16);
}

TEST(LoadAssets, MissingOrBrokenRequiredFileNamesIt) {
  const std::string root = copyOfGenerated();
  const char* required[] = {
      "sprites/objects/station_water_v3.png",    "sprites/objects/pixel_station_fire.png",
      "sprites/objects/pixel_station_earth.png", "sprites/objects/pixel_station_lightning.png",
      "sprites/objects/station_with_device.png", "sprites/objects/station_broken_v2.png",
      "chars/snob_default/idle.png",             "chars/snob_yellow/idle.png",
      "chars/demon/idle.png",                    "minifantasy/Dungeon/Tileset/Tileset.png",
      "minifantasy/SpaceDerelict/Tileset/Tileset.png",
      "minifantasy/Dungeon/Props/Animated_Props/Torch.png",
      "minifantasy/Dungeon/Props/Animated_Props/Torch_Light.png",
      "minifantasy/Dungeon/Props/Animated_Props/Candle.png",
  };
  // One file at a time is moved away, then replaced by text, then restored. All others are good at
  // that moment, so the error must name exactly this one.
  for (const char* rel : required) {
    const std::string path = root + "/" + rel;
    fs::rename(path, path + ".away");
    auto missing = loadAssetsFrom(root);
    ASSERT_FALSE(missing) << rel;
    // rfind with position 0 tests whether the message starts with the text. The reason after the
    // colon is left open.
    EXPECT_EQ(missing.error().message.rfind("open sprite " + path + ": ", 0), 0u) << missing.error().message;

    std::ofstream(path) << "not a picture";
    auto broken = loadAssetsFrom(root);
    ASSERT_FALSE(broken) << rel;
    EXPECT_EQ(broken.error().message.rfind("decode sprite " + path + ": ", 0), 0u) << broken.error().message;

    fs::remove(path);
    fs::rename(path + ".away", path);
  }
  EXPECT_TRUE(loadAssetsFrom(root)) << "every file restored";
}

TEST(LoadAssets, MissingOptionalFilesFallBack) {
  const std::string root = copyOfGenerated();
  fs::remove(root + "/chars/snob_red/walk.png");
  fs::remove(root + "/chars/snob_red/hurt.png");
  fs::remove(root + "/minifantasy/SpaceDerelict/Props/Props.png");
  // A walk sheet that exists but cannot be decoded is treated like a missing one, unlike the
  // required files, whose decoding errors stop the load.
  std::ofstream(root + "/chars/snob_blue/walk.png") << "broken";  // a walk sheet that fails to load

  auto loaded = loadAssetsFrom(root);
  ASSERT_TRUE(loaded) << loaded.error().message;
  const Assets& a = **loaded;
  const CharSet& red = a.Rivevav[3];
  EXPECT_TRUE(red.Walk.Img.SharesPixelsWith(red.Idle.Img));
  // The attack takes over whatever the walk ended up with, so it falls back to the idle sheet as
  // well. The hurt sheet has no such substitute and stays empty.
  EXPECT_TRUE(red.Attack.Img.SharesPixelsWith(red.Idle.Img));
  EXPECT_EQ(red.Walk.Cols, red.Idle.Cols);
  EXPECT_TRUE(red.Dmg.Img.Empty());
  EXPECT_TRUE(red.Dmg.Frame(0, 0).Empty());
  EXPECT_TRUE(a.Rivevav[2].Walk.Img.SharesPixelsWith(a.Rivevav[2].Idle.Img));
  EXPECT_FALSE(a.Rivevav[2].Dmg.Img.Empty());
  EXPECT_TRUE(a.DerelictProps.Empty());
}

}  // namespace
}  // namespace vantrel::client
