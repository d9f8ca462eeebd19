#include "scene_fixture.h"

#include <filesystem>

#include "../../../tools/render-frame/render_scene.h"
#include "engine/png.h"

namespace vantrel::client::scenetest {

std::string assetsDir() {
  return (std::filesystem::path(VT_TEST_TMP).parent_path() / "assets").string();
}

bool haveAssets() { return std::filesystem::is_directory(assetsDir()); }

std::string sceneDir(const std::string& name) {
  // The source tree is named by the build, not found from this file's path: a compiler cache
  // may write that path relative to the build folder.
  return (std::filesystem::path(VT_SOURCE_DIR) / "tools" / "render-frame" / "scenes" / name).string();
}

engine::Image renderScene(const std::string& name, std::optional<bool> noLight,
                          const std::string& suffix, const std::string& assets) {
  auto in = renderframe::LoadSceneDir(sceneDir(name));
  if (!in) {
    ADD_FAILURE() << "scene " << name << ": " << in.error().message;
    return {};
  }
  in->assetsDir = assets.empty() ? assetsDir() : assets;
  in->noLight = noLight;
  auto img = renderframe::RenderScene(*in);
  if (!img) {
    ADD_FAILURE() << "scene " << name << ": " << img.error().message;
    return {};
  }
  std::filesystem::create_directories(VT_TEST_TMP);
  const std::string png = std::string(VT_TEST_TMP) + "/frame-" + name + suffix + ".png";
  EXPECT_FALSE(engine::WritePNGFile(png, *img)) << png;
  return std::move(img).value();
}

}  // namespace vantrel::client::scenetest
