// Puts the canvas on an SDL renderer's output as present_plan.h describes: uploads it to a
// streaming texture and draws it letterboxed, exact, sharp or reduced. Engine-internal (the
// window and the benchmarks use it); the client never sees SDL.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "core/expected.h"
#include "engine/image.h"
#include "engine/present_plan.h"

namespace vantrel::engine {

class CanvasPresenter {
 public:
  // Borrows the renderer, which must outlive the presenter (or Reset must be called before it
  // goes).
  explicit CanvasPresenter(SDL_Renderer* renderer);
  ~CanvasPresenter();
  CanvasPresenter(const CanvasPresenter&) = delete;
  CanvasPresenter& operator=(const CanvasPresenter&) = delete;

  // Clears the output to black and draws the canvas on it; the caller presents. The output's
  // size in pixels is read from the renderer on every call, so window resizes, fullscreen and
  // high-density screens need nothing else. An error means a texture could not be made.
  Status Draw(const Image& canvas);

  // The plan of the last Draw (empty before the first).
  const PresentPlan& Plan() const { return plan_; }

  // Forgets every texture (the renderer lost them, or is about to go).
  void Reset();

  // The renderer's name, as SDL reports it ("opengl", "software", ...).
  std::string RendererName() const;

 private:
  struct Textures;
  // The canvas texture enlarged nearest-neighbour to w x h on a render target; the canvas
  // texture itself when the renderer cannot make one that large.
  SDL_Texture* enlarge(int w, int h);
  SDL_Renderer* renderer_;
  std::unique_ptr<Textures> tex_;
  PresentPlan plan_;
  AreaReducer reducer_;
  Image reduced_;
  bool targetsSupported_ = false;
  int maxTexW_ = 0, maxTexH_ = 0;
};

}  // namespace vantrel::engine
