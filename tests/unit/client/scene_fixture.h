// The render-frame scenes in tests: the build's generated assets, a scene's folder, and one
// scene loaded, drawn through the whole frame and kept as a picture for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/image.h"

namespace vantrel::client::scenetest {

// The build's generated assets, beside the tests' scratch folder.
std::string assetsDir();
// Whether the assets have been generated (the assets target has been built).
bool haveAssets();
// The folder of the render-frame scene `name`.
std::string sceneDir(const std::string& name);

// The scene `name` loaded from its folder and drawn as one game-screen frame, with the no-light
// switch as given (the scene's own when absent) and the assets of the folder `assets` (the
// build's when empty). The frame is written as frame-<name><suffix>.png under the tests' scratch
// folder. A scene that fails to load or draw, or a picture that cannot be written, fails the
// test; the image is then empty.
engine::Image renderScene(const std::string& name, std::optional<bool> noLight = std::nullopt,
                          const std::string& suffix = "", const std::string& assets = "");

}  // namespace vantrel::client::scenetest

// Skips the test when the generated assets are missing.
#define VT_SKIP_WITHOUT_SCENE_ASSETS()                                                        \
  do {                                                                                         \
    if (!::vantrel::client::scenetest::haveAssets()) {                                         \
      GTEST_SKIP() << "no generated assets at " << ::vantrel::client::scenetest::assetsDir() \
                   << " (build the assets target)";                                          \
    }                                                                                          \
  } while (0)
