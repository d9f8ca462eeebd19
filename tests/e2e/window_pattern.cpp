// window-pattern: the engine's real window showing a fixed 1280 x 720 test canvas, for the
// window tests to read back from the X server at several window sizes.
//
//   window-pattern
//
// The canvas: a background of (32, 32, 96); white one-pixel lines on every column and row
// whose index is 2 modulo 5; a red line along the first column and row and a green one along
// the last column and row (over the white ones). Once three frames have been drawn at a new
// window size it prints "shown WxH" (the size in pixels) on standard output. It runs until the
// window is closed or it gets SIGTERM.
#include <cstdio>
#include <utility>

#include "engine/window.h"

namespace {

using namespace vantrel;

class Pattern : public engine::GameLoop {
 public:
  Status Update(const engine::Input&) override { return std::nullopt; }

  void Draw(engine::Image& canvas) override {
    if (pattern_.Width() != canvas.Width() || pattern_.Height() != canvas.Height()) build(canvas.Width(), canvas.Height());
    for (int y = 0; y < canvas.Height(); ++y) {
      std::copy(pattern_.Row(y), pattern_.Row(y) + 4 * canvas.Width(), canvas.Row(y));
    }
    if (++frames_ == 3) {
      std::printf("shown %dx%d\n", w_, h_);
      std::fflush(stdout);
    }
  }

  std::pair<int, int> Layout(int outsideWidth, int outsideHeight) override {
    if (outsideWidth != w_ || outsideHeight != h_) {
      w_ = outsideWidth;
      h_ = outsideHeight;
      frames_ = 0;
    }
    return {1280, 720};
  }

 private:
  void build(int w, int h) {
    pattern_ = engine::Image(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        engine::Color c{32, 32, 96, 255};
        if (x % 5 == 2 || y % 5 == 2) c = {255, 255, 255, 255};
        if (x == 0 || y == 0) c = {255, 0, 0, 255};
        if (x == w - 1 || y == h - 1) c = {0, 255, 0, 255};
        pattern_.Set(x, y, c);
      }
    }
  }
  engine::Image pattern_;
  int w_ = 0, h_ = 0, frames_ = 0;
};

}  // namespace

int main() {
  engine::Window window;
  engine::WindowConfig cfg;
  cfg.title = "window-pattern";
  window.Configure(cfg);
  window.SetVsync(false);
  Pattern pattern;
  if (Status st = window.Run(pattern)) {
    std::fprintf(stderr, "window-pattern: %s\n", st->message.c_str());
    return 1;
  }
  return 0;
}
