// The cost of putting a finished canvas on the window: upload, scaling to the window's size
// and presenting, at the sizes players use, with the renderer SDL picks and with SDL's software
// renderer. Needs a display (a virtual one serves: Xvfb -screen 0 3840x2160x24); without one
// the benchmarks are skipped. The reduction below 1x runs on the processor and is measured on
// its own too.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/image.h"
#include "engine/present_plan.h"
#include "engine/present_sdl.h"

namespace {

using namespace vantrel;

engine::Image testCanvas() {
  engine::Image canvas(1280, 720);
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const auto v = static_cast<uint8_t>((x * 7 + y * 13) & 255);
      canvas.Set(x, y, {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(x & 255), 255});
    }
  }
  return canvas;
}

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};

// Presents the canvas on a window of state.range(0) x state.range(1); range(2) 1 asks for
// SDL's software renderer.
void BM_Present(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool software = state.range(2) != 0;
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, software ? "software" : "");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError((std::string("no display: ") + SDL_GetError()).c_str());
    return;
  }
  {
    std::unique_ptr<SDL_Window, WindowDeleter> window(
        SDL_CreateWindow("present-bench", 0, 0, w, h, SDL_WINDOW_ALLOW_HIGHDPI));
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
    if (window && !software) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED));
    if (window && !renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) {
      state.SkipWithError((std::string("no renderer: ") + SDL_GetError()).c_str());
    } else {
      engine::CanvasPresenter presenter(renderer.get());
      const engine::Image canvas = testCanvas();
      SDL_Event ev;
      while (SDL_PollEvent(&ev)) {
      }
      for (auto _ : state) {
        if (presenter.Draw(canvas)) {
          state.SkipWithError("draw failed");
          break;
        }
        SDL_RenderPresent(renderer.get());
      }
      int ow = 0, oh = 0;
      SDL_GetRendererOutputSize(renderer.get(), &ow, &oh);
      const engine::PresentPlan& p = presenter.Plan();
      const char* mode = p.mode == engine::PresentPlan::Mode::Exact   ? "exact"
                         : p.mode == engine::PresentPlan::Mode::Sharp ? "sharp"
                                                                     : "reduce";
      state.SetLabel(presenter.RendererName() + " " + std::to_string(ow) + "x" + std::to_string(oh) + " " + mode +
                     " x" + std::to_string(p.factor));
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_Present)
    ->ArgNames({"w", "h", "software"})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Args({1000, 562, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({1000, 562, 1})
    ->Unit(benchmark::kMillisecond);

// The reduction of the canvas for a window below 1x, on the processor alone.
void BM_AreaReduce(benchmark::State& state) {
  const engine::Image canvas = testCanvas();
  engine::Image out(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  engine::AreaReducer reducer;
  for (auto _ : state) {
    reducer.Reduce(canvas, out);
    benchmark::DoNotOptimize(out.Row(0));
  }
}
BENCHMARK(BM_AreaReduce)->Args({999, 562})->Args({640, 360})->Unit(benchmark::kMillisecond);

}  // namespace
