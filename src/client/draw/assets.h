// Sprite sheets loaded from the assets directory at start-up, and the small operations that cut
// single frames and tiles out of them.
//
// An image that is "none" is an empty engine::Image (Empty() is true); drawing it draws nothing.
// Every frame or tile handed out is a sub-image view sharing the sheet's pixels, so cutting is
// cheap and never samples outside the frame. The loaded Assets are read-only and may be shared
// by any number of threads.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "client/shell/settings.h"
#include "core/expected.h"
#include "engine/image.h"

namespace vantrel::client {

// A rectangle in sheet pixels.
struct srcRect {
  int x = 0, y = 0, w = 0, h = 0;

  // The (x, y, w, h) region of img, clipped to it; none when img is none.
  engine::Image sub(const engine::Image& img) const;
  friend bool operator==(const srcRect&, const srcRect&) = default;
};

// A grid of equally sized frames: rows are animations or facings, columns are steps.
struct AnimSheet {
  engine::Image Img;  // none when the sheet was not loaded
  int Cols = 0, Rows = 0;
  int FrameW = 0, FrameH = 0;

  // The frame at (row, col), both wrapped into the grid by a true modulo (-1 is the last; a
  // count of 0 or less gives index 0). None when the sheet has no image.
  engine::Image Frame(int row, int col) const;
};

// The four sheets of one player body colour.
struct CharSet {
  AnimSheet Idle, Walk, Attack, Dmg;  // Dmg has no image when the colour has no hurt sheet
};

// The enemy sheet: rows of frames of different lengths.
struct DemonSheet {
  engine::Image Img;
  int FrameW = 0, FrameH = 0;

  // Frame i of a row of `count` frames; count is raised to at least 1 and i wrapped into it.
  // The row is used as given. None when the sheet has no image.
  engine::Image frame(int row, int count, int i) const;
};

// A tileset of square tiles.
struct Tileset {
  engine::Image Img;
  int Tile = 0;  // edge of a tile in pixels

  engine::Image SubTile(int tx, int ty) const;  // the tile at column tx, row ty
};

// The floor and wall sheet: three colour variants of one layout, stacked 344 pixels apart.
struct DerelictTiles {
  static constexpr int kVariantStride = 344;

  engine::Image Img;

  // The (x, y, w, h) region of a variant; the variant is clamped to 0..2.
  engine::Image sub(int variant, int x, int y, int w, int h) const;
  engine::Image Floor(int variant) const { return sub(variant, 56, 272, 16, 16); }
  engine::Image Wall(int variant) const { return sub(variant, 652, 38, 16, 24); }
};

// A single row of animation frames.
struct PropAnim {
  engine::Image Img;
  int Frames = 0;
  int FrameW = 0, FrameH = 0;

  engine::Image Frame(int i) const;  // i wrapped into 0..Frames-1 like AnimSheet::Frame
};

// Every sprite sheet the client draws from.
struct Assets {
  std::array<CharSet, 5> Rivevav;  // player sheets by body colour 0..4
  DemonSheet Demon;
  Tileset Tiles;
  DerelictTiles Derelict;
  engine::Image DerelictProps;  // optional: none when the prop sheet is missing
  PropAnim Torch, TorchLight, Candle;
  engine::Image StationWater, StationFire, StationEarth, StationLightning;
  engine::Image StationActive;  // the station of any other element
  engine::Image StationBroken;
};

// Frame counts of a sheet: image size over frame size (integer division), at least 1 each.
AnimSheet newAnimSheet(const engine::Image& img, int frameW, int frameH);
PropAnim newPropAnim(const engine::Image& img, int frameW, int frameH);

// Lexical clean-up of a path: doubled separators dropped, "." removed, ".." resolved against the
// preceding element ("/.." stays "/"); an empty result is ".".
std::string cleanPath(std::string_view path);

// Where the assets directory is looked for. Empty exePath or workDir means unknown; the
// installed places are left out while empty.
struct assetSearch {
  EnvLookup env = processEnv;
  std::string exePath;  // the running executable
  std::string workDir;  // the working directory
  // Where an installed copy keeps its sheets: relative to the executable's directory (so a
  // package unpacked or installed anywhere finds its own), and the absolute path under the
  // prefix the build was configured with.
  std::string installedFromExe;  // e.g. "../share/vantrel/assets"
  std::string installedAt;       // e.g. "/usr/local/share/vantrel/assets"
  // The system data folders searched when XDG_DATA_DIRS is unset or empty, ':'-separated.
  std::string defaultDataDirs;

  // The process's own executable, working directory and installed places.
  static assetSearch ForProcess(EnvLookup env = processEnv);
};

// The search for the assets directory, done afresh on every call: $VANTREL_ASSETS when set
// (an error unless it names a directory), otherwise the first existing directory among
// <exe dir>/assets, <exe dir>/../assets, <exe dir>/../../assets, <dir>/assets for the working
// directory and up to five of its parents, then the installed places: <exe dir>/installedFromExe,
// installedAt, and <dir>/vantrel/assets for every absolute dir of $XDG_DATA_DIRS (or of
// defaultDataDirs when it is unset or empty).
Expected<std::string> findAssetRoot(const assetSearch& where);

// The asset root of this process: searched on the first call (with that call's environment and
// the process's executable and working directory) and remembered, error included. Safe to call
// from several threads at once.
Expected<std::string> assetRoot(const EnvLookup& env = processEnv);

// A path under a root, joined and cleaned.
std::string joinAssetPath(std::string_view root, std::initializer_list<std::string_view> parts);
// A path under the process's asset root, or the root's error.
Expected<std::string> assetPath(std::initializer_list<std::string_view> parts);

// Reads and decodes one PNG file. Errors: "open sprite <path>: <cause>" when it cannot be read,
// "decode sprite <path>: <cause>" when it is not a valid PNG.
Expected<engine::Image> loadImageFromDisk(const std::string& path);

// Loads every sheet from the assets directory under root. The first missing or broken required
// file ends the load with its error; missing optional files (a colour's walk or hurt sheet, the
// decor prop sheet) leave their fallback.
Expected<std::shared_ptr<Assets>> loadAssetsFrom(const std::string& root);

// Loads every sheet from the process's asset root (assetRoot(env)), logging where it is.
Expected<std::shared_ptr<Assets>> LoadAssets(const EnvLookup& env = processEnv);

}  // namespace vantrel::client
