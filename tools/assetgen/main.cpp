// Draws every sprite sheet of the client's assets directory into the folder given on the
// command line, or with --icon the application icon at one size. The output depends on nothing
// but this program, so every build produces the same files.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sheets.h"

using namespace vantrel::assetgen;

namespace {

// Pairs a path with a deferred drawing call. Building the list draws nothing; main runs each draw
// as its turn comes, so one finished sheet is in memory at a time.
struct outputFile {
  std::string path;  // under the assets directory
  std::function<Canvas()> draw;
};

std::vector<outputFile> outputs() {
  std::vector<outputFile> out = {
      {"sprites/objects/station_water_v3.png", [] { return stationImage({74, 141, 255}); }},
      {"sprites/objects/pixel_station_fire.png", [] { return stationImage({255, 106, 42}); }},
      {"sprites/objects/pixel_station_earth.png", [] { return stationImage({166, 122, 74}); }},
      {"sprites/objects/pixel_station_lightning.png", [] { return stationImage({255, 240, 74}); }},
      {"sprites/objects/station_with_device.png", stationActiveImage},
      {"sprites/objects/station_broken_v2.png", stationBrokenImage},
  };
  // Body colours 0 to 4, as the wardrobe shows them.
  struct colour {
    const char* name;
    RGB body;
  };
  static constexpr colour kColours[5] = {{"default", {154, 154, 166}},
                                         {"green", {90, 200, 90}},
                                         {"blue", {76, 140, 224}},
                                         {"red", {216, 76, 76}},
                                         {"yellow", {224, 192, 64}}};
  for (const colour& c : kColours) {
    // The file names are appended directly, so the trailing slash is needed: "green" gives
    // "chars/snob_green/idle.png".
    const std::string dir = std::string("chars/snob_") + c.name + "/";
    // The lambdas run after outputs() has returned, so they capture this colour by value; a
    // reference to the local would dangle by then.
    const RGB body = c.body;
    out.push_back({dir + "idle.png", [body] { return playerSheet(body, playerKind::idle); }});
    out.push_back({dir + "walk.png", [body] { return playerSheet(body, playerKind::walk); }});
    out.push_back({dir + "hurt.png", [body] { return playerSheet(body, playerKind::hurt); }});
  }
  out.push_back({"chars/demon/idle.png", demonSheet});
  out.push_back({"minifantasy/Dungeon/Tileset/Tileset.png", dungeonTileset});
  out.push_back({"minifantasy/SpaceDerelict/Tileset/Tileset.png", derelictTileset});
  out.push_back({"minifantasy/SpaceDerelict/Props/Props.png", derelictProps});
  out.push_back({"minifantasy/Dungeon/Props/Animated_Props/Torch.png", torchStrip});
  out.push_back({"minifantasy/Dungeon/Props/Animated_Props/Torch_Light.png", torchLightStrip});
  out.push_back({"minifantasy/Dungeon/Props/Animated_Props/Candle.png", candleStrip});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--icon") {
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "assetgen: icon size %s is not 16 to 1024\n", argv[2]);
      return 2;
    }
    if (auto err = appIcon(size).writePNG(argv[3])) {
      std::fprintf(stderr, "assetgen: %s\n", err->message.c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: assetgen <assets directory>\n       assetgen --icon SIZE FILE.png\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const outputFile& f : outputs()) {
    if (auto err = f.draw().writePNG(root + "/" + f.path)) {
      std::fprintf(stderr, "assetgen: %s\n", err->message.c_str());
      return 1;
    }
  }
  return 0;
}
