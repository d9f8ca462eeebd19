// render-frame: draws one game-screen frame from a welcome record and snapshots, headless, and
// writes it as PNG.
//
//   render-frame --welcome W.json --snapshot S1.json [--snapshot S2.json ...] --out frame.png
//   render-frame --scene DIR --out frame.png     (DIR/welcome.json and DIR's other *.json)
//   render-frame --replay RECORDING --at SECONDS --out frame.png
//                (the frame a paused replay shows at that time of the recording, its own time;
//                before the first welcome, the first welcome's)
//   render-frame --replay RECORDING --from A --to B --video OUT.webm   (see video.h)
//
// Options: --cam X,Y (world point at the centre; default the local player), --time SECONDS
// (wall clock while the snapshots arrive), --after SECONDS (from the last snapshot to the
// frame), --assets DIR (default $VANTREL_ASSETS or the usual search next to the program),
// --nolight (draw with the no-light switch on: no lightmap, motes or vignette).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "client/draw/assets.h"
#include "engine/png.h"
#include "render_scene.h"
#include "video.h"

namespace {

using vantrel::renderframe::SceneInput;

int usage(const char* why) {
  std::fprintf(stderr,
               "render-frame: %s\n"
               "usage: render-frame (--scene DIR | --welcome FILE --snapshot FILE...) --out FILE\n"
               "       [--cam X,Y] [--time SECONDS] [--after SECONDS] [--assets DIR] [--nolight]\n"
               "       render-frame --replay RECORDING --at SECONDS --out FILE [--assets DIR] [--nolight]\n"
               "       render-frame --replay RECORDING --from SECONDS --to SECONDS --video OUT.webm|OUT.mp4\n",
               why);
  return 2;
}

bool parseNumber(std::string_view text, double& out) {
  const std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> rc = vantrel::renderframe::RunVideoCommand(argc, argv)) return *rc;
  std::string scene, welcome, out, assets, replay;
  std::optional<double> replayAt;
  std::vector<std::string> snapshots;
  SceneInput in;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--nolight") {
      in.noLight = true;
      continue;
    }
    if (i + 1 >= argc) return usage(("missing value after " + std::string(a)).c_str());
    const std::string_view v = argv[++i];
    if (a == "--scene") {
      scene = v;
    } else if (a == "--replay") {
      replay = v;
    } else if (a == "--at") {
      double at = 0;
      if (!parseNumber(v, at) || at < 0) return usage("--at wants seconds >= 0");
      replayAt = at;
    } else if (a == "--welcome") {
      welcome = v;
    } else if (a == "--snapshot") {
      snapshots.emplace_back(v);
    } else if (a == "--out") {
      out = v;
    } else if (a == "--assets") {
      assets = v;
    } else if (a == "--cam") {
      const auto comma = v.find(',');
      double x = 0, y = 0;
      if (comma == std::string_view::npos || !parseNumber(v.substr(0, comma), x) ||
          !parseNumber(v.substr(comma + 1), y)) {
        return usage("--cam wants X,Y");
      }
      in.cam = std::pair{x, y};
    } else if (a == "--time") {
      if (!parseNumber(v, in.time)) return usage("--time wants a number of seconds");
    } else if (a == "--after") {
      double after = 0;
      if (!parseNumber(v, after) || after < 0) return usage("--after wants seconds >= 0");
      in.after = after;
    } else {
      return usage(("unknown option " + std::string(a)).c_str());
    }
  }
  if (out.empty()) return usage("--out is required");
  if (!replay.empty() || replayAt) {
    if (replay.empty() || !replayAt) return usage("--replay and --at go together");
    if (!scene.empty() || !welcome.empty() || !snapshots.empty()) {
      return usage("--replay does not go with --scene, --welcome or --snapshot");
    }
  } else if (scene.empty() == welcome.empty()) {
    return usage("give either --scene, --welcome or --replay");
  }
  if (!welcome.empty() && snapshots.empty()) return usage("--welcome needs at least one --snapshot");
  if (!scene.empty() && !snapshots.empty()) return usage("--snapshot does not go with --scene");

  if (!scene.empty()) {
    auto loaded = vantrel::renderframe::LoadSceneDir(scene);
    if (!loaded) {
      std::fprintf(stderr, "render-frame: %s\n", loaded.error().message.c_str());
      return 1;
    }
    loaded->cam = in.cam;
    loaded->time = in.time;
    loaded->after = in.after;
    loaded->noLight = in.noLight;
    in = std::move(loaded).value();
  } else if (!welcome.empty()) {
    auto w = vantrel::renderframe::ReadTextFile(welcome);
    if (!w) {
      std::fprintf(stderr, "render-frame: %s\n", w.error().message.c_str());
      return 1;
    }
    in.welcomeJson = std::move(w).value();
    for (const std::string& path : snapshots) {
      auto s = vantrel::renderframe::ReadTextFile(path);
      if (!s) {
        std::fprintf(stderr, "render-frame: %s\n", s.error().message.c_str());
        return 1;
      }
      in.snapshotJsons.push_back(std::move(s).value());
    }
  }

  if (assets.empty()) {
    auto root = vantrel::client::findAssetRoot(vantrel::client::assetSearch::ForProcess());
    if (!root) {
      std::fprintf(stderr, "render-frame: %s\n", root.error().message.c_str());
      return 1;
    }
    assets = std::move(root).value();
  }
  in.assetsDir = assets;

  auto frame = replay.empty() ? vantrel::renderframe::RenderScene(in)
                              : vantrel::renderframe::RenderReplay(replay, *replayAt, assets, in.noLight.value_or(false));
  if (!frame) {
    std::fprintf(stderr, "render-frame: %s\n", frame.error().message.c_str());
    return 1;
  }
  if (auto err = vantrel::engine::WritePNGFile(out, *frame)) {
    std::fprintf(stderr, "render-frame: write %s: %s\n", out.c_str(), err->message.c_str());
    return 1;
  }
  return 0;
}
