#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/gamepad_sdl.h"
#include "engine/present_sdl.h"
#include "engine/window.h"

namespace vantrel::engine {

namespace {

Key KeyFromScancode(SDL_Scancode sc) {
  // The three range cases rely on Key listing its letters, digits 1 to 9 and function keys
  // consecutively in SDL's order. Scancodes name physical positions, so the result does not depend
  // on the keyboard layout.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return static_cast<Key>(static_cast<int>(Key::Digit1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (sc - SDL_SCANCODE_F1));
  switch (sc) {
    // SDL places 0 after 9, outside the range handled above.
    case SDL_SCANCODE_0: return Key::Digit0;
    case SDL_SCANCODE_RETURN: return Key::Enter;
    case SDL_SCANCODE_KP_ENTER: return Key::NumpadEnter;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_MINUS: return Key::Minus;
    case SDL_SCANCODE_EQUALS: return Key::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return Key::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return Key::BracketRight;
    case SDL_SCANCODE_BACKSLASH: return Key::Backslash;
    case SDL_SCANCODE_SEMICOLON: return Key::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return Key::Quote;
    case SDL_SCANCODE_GRAVE: return Key::Backquote;
    case SDL_SCANCODE_COMMA: return Key::Comma;
    case SDL_SCANCODE_PERIOD: return Key::Period;
    case SDL_SCANCODE_SLASH: return Key::Slash;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_RIGHT: return Key::ArrowRight;
    case SDL_SCANCODE_LEFT: return Key::ArrowLeft;
    case SDL_SCANCODE_DOWN: return Key::ArrowDown;
    case SDL_SCANCODE_UP: return Key::ArrowUp;
    case SDL_SCANCODE_LSHIFT: return Key::ShiftLeft;
    case SDL_SCANCODE_RSHIFT: return Key::ShiftRight;
    case SDL_SCANCODE_LCTRL: return Key::ControlLeft;
    case SDL_SCANCODE_RCTRL: return Key::ControlRight;
    case SDL_SCANCODE_LALT: return Key::AltLeft;
    case SDL_SCANCODE_RALT: return Key::AltRight;
    default: return Key::Unknown;
  }
}

// Must be called right after the failing call, since a later SDL call can replace the text
// SDL_GetError returns.
Error SDLError(const char* what) { return Error{std::string(what) + ": " + SDL_GetError()}; }

struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};

// SDL_Init / SDL_Quit for the life of one Run.
struct SDLSession {
  // Remembers whether initialisation succeeded, so that the destructor only undoes what was done.
  bool ok = false;
  SDLSession() { ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; }
  ~SDLSession() {
    if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
};

}  // namespace

// Adds the time to a remainder carried between calls and takes out whole steps. At 60 updates a
// second, 40 ms is 2.4 steps: 2 are returned and 0.4 of a step stays for the next call.
int FixedStep::Advance(double elapsed) {
  // Written as a negation so that NaN is refused too; once in acc_, it would spoil every later
  // sum.
  if (!(elapsed > 0) || !std::isfinite(elapsed)) return 0;
  acc_ += elapsed;
  int n = static_cast<int>(std::floor(acc_ / step_));
  // With the default limit, 200 ms is 12 steps: 5 run and the remainder is cleared as well.
  if (n > maxCatchUp_) {
    n = maxCatchUp_;
    acc_ = 0;  // a long stall is dropped, not replayed
  } else {
    acc_ -= n * step_;
  }
  return n;
}

struct Window::Impl {
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
  std::unique_ptr<CanvasPresenter> presenter;  // goes before the renderer it draws with
  Gamepads* pads = nullptr;  // the game controllers while Run runs
};

// Impl exists from construction on, so the setters can test its members without testing impl_
// itself.
Window::Window() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl type to delete it.
Window::~Window() = default;

void Window::SetFullscreen(bool on) {
  fullscreen_ = on;
  if (impl_->window) SDL_SetWindowFullscreen(impl_->window.get(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::Rumble(double strength, int ms) {
  if (impl_->pads) impl_->pads->Rumble(strength, ms);
}

void Window::SetVsync(bool on) {
  vsync_ = on;
  if (impl_->renderer) SDL_RenderSetVSync(impl_->renderer.get(), on ? 1 : 0);
}

Status Window::Run(GameLoop& game) {
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDLSession sdl;
  if (!sdl.ok) return SDLError("init video");

  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (cfg_.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  impl_->window.reset(SDL_CreateWindow(cfg_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, cfg_.width, cfg_.height, flags));
  if (!impl_->window) return SDLError("create window");
  impl_->renderer.reset(SDL_CreateRenderer(impl_->window.get(), -1,
                                           SDL_RENDERER_ACCELERATED | (vsync_ ? SDL_RENDERER_PRESENTVSYNC : 0)));
  if (!impl_->renderer) {
    impl_->renderer.reset(SDL_CreateRenderer(impl_->window.get(), -1, SDL_RENDERER_SOFTWARE));
  }
  if (!impl_->renderer) return SDLError("create renderer");
  impl_->presenter = std::make_unique<CanvasPresenter>(impl_->renderer.get());
  SDL_StartTextInput();

  using clock = std::chrono::steady_clock;
  InputTracker tracker;
  // Game controllers are a second keyboard: their buttons become the tracker's Pad keys.
  Gamepads pads(tracker, cfg_.virtualPad);
  impl_->pads = &pads;
  struct PadsGone {
    Impl& impl;
    ~PadsGone() { impl.pads = nullptr; }
  } padsGone{*impl_};
  bool altChord = false;      // Alt+Enter went down since the last update
  std::vector<Key> heldOver;  // Alt keys released since then, let go after that update
  FixedStep steps;
  Image canvas;
  auto last = clock::now();
  auto fpsStart = last;
  int fpsFrames = 0;
  Status result;
  bool running = true;

  while (running) {
    SDL_Event ev;
    pads.RunScript();
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT:
          running = false;
          break;
        case SDL_KEYDOWN:
          if (!ev.key.repeat) {
            const Key k = KeyFromScancode(ev.key.keysym.scancode);
            if ((k == Key::Enter || k == Key::NumpadEnter) && (ev.key.keysym.mod & KMOD_ALT)) altChord = true;
            tracker.KeyDown(k);
          }
          break;
        case SDL_KEYUP: {
          const Key k = KeyFromScancode(ev.key.keysym.scancode);
          // An Alt let go right after Alt+Enter still counts as held by the update that sees
          // the Enter, however quickly the chord was typed.
          if (altChord && (k == Key::AltLeft || k == Key::AltRight)) {
            heldOver.push_back(k);
          } else {
            tracker.KeyUp(k);
          }
          break;
        }
        case SDL_TEXTINPUT:
          tracker.TypeUTF8(ev.text.text);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (ev.button.button == SDL_BUTTON_LEFT) tracker.LeftButton(ev.type == SDL_MOUSEBUTTONDOWN);
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) tracker.ReleaseAll();
          break;
        case SDL_RENDER_DEVICE_RESET:
          impl_->presenter->Reset();  // the textures are gone with the device
          break;
        default:
          pads.Handle(ev);
          break;
      }
    }
    if (!running) break;

    int winW = 0, winH = 0;
    SDL_GetWindowSize(impl_->window.get(), &winW, &winH);
    auto [cw, ch] = game.Layout(winW, winH);
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    if (canvas.Width() != cw || canvas.Height() != ch) canvas = Image(cw, ch);

    // Cursor in canvas coordinates, whatever the window size and letterbox: window points to
    // drawable pixels (more than one per point on a high-density screen), then into the
    // picture the last frame showed.
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(impl_->renderer.get(), &ow, &oh);
    const double sx = winW > 0 ? static_cast<double>(ow) / winW : 1, sy = winH > 0 ? static_cast<double>(oh) / winH : 1;
    const PresentPlan plan = PlanPresent(cw, ch, ow, oh);
    int cx = 0, cy = 0;
    OutputToCanvas(plan, cw, ch, (mx + 0.5) * sx, (my + 0.5) * sy, cx, cy);
    tracker.Cursor(cx, cy);

    const auto now = clock::now();
    const int n = steps.Advance(std::chrono::duration<double>(now - last).count());
    last = now;
    for (int i = 0; i < n && running; ++i) {
      const Input in = tracker.Step();
      for (Key k : heldOver) tracker.KeyUp(k);
      heldOver.clear();
      altChord = false;
      if (Status st = game.Update(in)) {
        if (!st->termination) result = st;
        running = false;
      }
    }
    if (!running) break;

    canvas.Clear();
    game.Draw(canvas);
    if (Status st = impl_->presenter->Draw(canvas)) {
      result = st;
      break;
    }
    const auto beforePresent = clock::now();
    SDL_RenderPresent(impl_->renderer.get());

    ++fpsFrames;
    const auto after = clock::now();
    const double span = std::chrono::duration<double>(after - fpsStart).count();
    if (span >= 1.0) {
      fps_.store(fpsFrames / span);
      fpsFrames = 0;
      fpsStart = after;
    }
    // Without a display that paces presents (vsync off, or a virtual display), cap the frame
    // rate so the loop does not spin: at the update rate with vsync, at 4x without.
    const double presentTook = std::chrono::duration<double>(after - beforePresent).count();
    const double frameFloor = vsync_ ? steps.Step() : steps.Step() / 4;
    const double frameTook = std::chrono::duration<double>(after - now).count();
    if (presentTook < 0.002 && frameTook < frameFloor) {
      std::this_thread::sleep_for(std::chrono::duration<double>(frameFloor - frameTook));
    }
  }

  SDL_StopTextInput();
  impl_->presenter.reset();
  impl_->renderer.reset();
  impl_->window.reset();
  return result;
}

}  // namespace vantrel::engine
