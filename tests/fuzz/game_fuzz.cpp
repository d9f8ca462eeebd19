// The whole path a server controls, from text to a drawn frame: a welcome and snapshots, read
// as the session reads them, handed to a fresh Game, then one update of the game screen (with
// the right and down keys held, so movement prediction walks the grid) and one frame drawn.
//
// Input: the welcome's data and the snapshots, separated by lines holding only "---":
//
//   {"id":"me","w":800,"h":600,"cols":2,"rows":1,"cell":64,"walk":[true,true]}
//   ---
//   {"t":1,"p":[{"id":"me","x":10,"y":10}],"e":[]}
//   ---
//   {"t":2,...}
//
// Without a separator the whole input is one snapshot and no welcome is handled; an empty
// welcome part handles none either. At most three snapshots are merged. A snapshot the decoder
// refuses is skipped, as the session skips it.
//
// Each input gets its own Game, font and music; only the sprite sheets, read-only once loaded,
// are shared. Nothing outlives the input: the Game starts no debug server, no session, and its
// own threads end with it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "client/draw/assets.h"
#include "client/shell/game.h"
#include "engine/image.h"
#include "engine/input.h"
#include "engine/text.h"
#include "headless_game.h"
#include "proto/codec.h"
#include "proto/records.h"

using namespace vantrel;

namespace {

constexpr std::string_view kSeparator = "\n---\n";
constexpr std::size_t kMaxSnapshots = 3;

std::shared_ptr<const client::Assets>& sharedAssets() {
  static std::shared_ptr<const client::Assets> assets;
  return assets;
}

// The parts of the input between separators.
std::vector<std::string_view> splitParts(std::string_view in) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = in.find(kSeparator);
    if (at == std::string_view::npos || parts.size() == kMaxSnapshots) break;
    parts.push_back(in.substr(0, at));
    in.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(in);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto assets = client::loadAssetsFrom(VT_FUZZ_ASSETS);
  if (!assets) {
    std::fprintf(stderr, "fuzz_game: %s\n", assets.error().message.c_str());
    std::exit(1);
  }
  sharedAssets() = std::move(assets).value();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> parts =
      splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view welcome;
  if (parts.size() > 1) {
    welcome = parts.front();
    parts.erase(parts.begin());
  }

  client::HeadlessGame h;
  h.now = client::TimePoint{} + std::chrono::hours(1000);
  auto font = engine::Font::FromMemory(engine::EmbeddedFontData());
  auto music = client::silentMusic(false, 0.5);
  if (!font || !music) std::abort();
  h.game = std::make_unique<client::Game>("fuzz:7777", "fuzz", h.deps(), std::move(font).value());
  client::Game& game = *h.game;
  game.assets = sharedAssets();
  game.music = std::move(music).value();

  if (!welcome.empty()) game.handleWelcome(proto::DecodeLenient<proto::Welcome>(welcome));
  proto::SnapshotDecoder decoder;
  for (std::string_view text : parts) {
    auto snapshot = decoder.Decode(text);
    if (snapshot) game.handleState(*snapshot);
    h.now += std::chrono::milliseconds(50);
  }

  game.screen = client::screenGame;
  engine::InputTracker keys;
  keys.KeyDown(engine::Key::ArrowRight);
  keys.KeyDown(engine::Key::ArrowDown);
  h.now += std::chrono::microseconds(16667);
  (void)game.Update(keys.Step());
  engine::Image canvas(client::kCanvasW, client::kCanvasH);
  game.Draw(canvas);
  return 0;
}
