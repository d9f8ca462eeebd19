#include "engine/present_sdl.h"

namespace vantrel::engine {

namespace {

struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

// A texture of the given size and access, made again only when the size changes. Copies onto
// it overwrite (no blending).
bool ensure(SDL_Renderer* r, TexturePtr& t, int& tw, int& th, int w, int h, int access) {
  if (t && tw == w && th == h) return true;
  t.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, access, w, h));
  tw = t ? w : 0;
  th = t ? h : 0;
  if (t) SDL_SetTextureBlendMode(t.get(), SDL_BLENDMODE_NONE);
  return t != nullptr;
}

Error sdlError(const char* what) { return Error{std::string(what) + ": " + SDL_GetError()}; }

}  // namespace

struct CanvasPresenter::Textures {
  TexturePtr canvas;   // the canvas as drawn, streamed every frame
  TexturePtr sharp;    // the canvas enlarged by a whole factor (a render target)
  TexturePtr reduced;  // the canvas reduced on the processor, streamed
  int canvasW = 0, canvasH = 0, sharpW = 0, sharpH = 0, reducedW = 0, reducedH = 0;
  int refusedW = 0, refusedH = 0;  // the enlargement the renderer could not make
};

CanvasPresenter::CanvasPresenter(SDL_Renderer* renderer)
    : renderer_(renderer), tex_(std::make_unique<Textures>()) {
  SDL_RendererInfo info{};
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) {
    targetsSupported_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
    maxTexW_ = info.max_texture_width;
    maxTexH_ = info.max_texture_height;
  }
}

CanvasPresenter::~CanvasPresenter() = default;

void CanvasPresenter::Reset() { tex_ = std::make_unique<Textures>(); }

std::string CanvasPresenter::RendererName() const {
  SDL_RendererInfo info{};
  if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return "unknown";
  return info.name;
}

Status CanvasPresenter::Draw(const Image& canvas) {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  plan_ = PlanPresent(canvas.Width(), canvas.Height(), ow, oh, targetsSupported_ ? maxTexW_ : 1,
                      targetsSupported_ ? maxTexH_ : 1);
  Textures& t = *tex_;
  SDL_Texture* shown = nullptr;  // what goes onto the picture's rectangle
  SDL_ScaleMode filter = SDL_ScaleModeNearest;
  if (!plan_.Empty() && !canvas.Empty()) {
    if (plan_.mode == PresentPlan::Mode::Reduce) {
      if (reduced_.Width() != plan_.w || reduced_.Height() != plan_.h) reduced_ = Image(plan_.w, plan_.h);
      reducer_.Reduce(canvas, reduced_);
      if (!ensure(renderer_, t.reduced, t.reducedW, t.reducedH, plan_.w, plan_.h, SDL_TEXTUREACCESS_STREAMING)) {
        return sdlError("create texture");
      }
      SDL_UpdateTexture(t.reduced.get(), nullptr, reduced_.Row(0), reduced_.Stride());
      shown = t.reduced.get();  // already the picture's size: copied pixel for pixel
    } else {
      if (!ensure(renderer_, t.canvas, t.canvasW, t.canvasH, canvas.Width(), canvas.Height(),
                  SDL_TEXTUREACCESS_STREAMING)) {
        return sdlError("create texture");
      }
      SDL_UpdateTexture(t.canvas.get(), nullptr, canvas.Row(0), canvas.Stride());
      shown = t.canvas.get();
      if (plan_.mode == PresentPlan::Mode::Sharp) {
        filter = SDL_ScaleModeLinear;
        if (plan_.factor > 1) shown = enlarge(canvas.Width() * plan_.factor, canvas.Height() * plan_.factor);
      }
    }
  }
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (!shown) return std::nullopt;  // minimised: nothing to show
  const SDL_Rect dest{plan_.x, plan_.y, plan_.w, plan_.h};
  SDL_SetTextureScaleMode(shown, filter);
  SDL_RenderCopy(renderer_, shown, nullptr, &dest);
  return std::nullopt;
}

SDL_Texture* CanvasPresenter::enlarge(int w, int h) {
  Textures& t = *tex_;
  // A size the renderer refused once is not asked for again on every frame.
  const bool refused = w == t.refusedW && h == t.refusedH;
  if (!refused && ensure(renderer_, t.sharp, t.sharpW, t.sharpH, w, h, SDL_TEXTUREACCESS_TARGET) &&
      SDL_SetRenderTarget(renderer_, t.sharp.get()) == 0) {
    SDL_SetTextureScaleMode(t.canvas.get(), SDL_ScaleModeNearest);
    SDL_RenderCopy(renderer_, t.canvas.get(), nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    return t.sharp.get();
  }
  // No room for the enlargement: the canvas is filtered straight to the output, which is
  // softer but drops nothing.
  if (!refused) {
    t.refusedW = w;
    t.refusedH = h;
    t.sharp.reset();
    t.sharpW = t.sharpH = 0;
  }
  SDL_SetRenderTarget(renderer_, nullptr);
  return t.canvas.get();
}

}  // namespace vantrel::engine
