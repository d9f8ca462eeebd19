// The menu chrome every menu screen shares, the title menu and the options screen.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/shell/game.h"
#include "client/screens/menu_colors.h"
#include "client/draw/primitives.h"
#include "engine/raster.h"

namespace vantrel::client {

using engine::Key;

namespace {

// Provides the background, text, hover test and key repeat that the menu screens share, and runs
// the title menu and the options screen on top of them. An update handles debug requests first,
// then moves the selection by keys or mouse, then acts on the selected row. The options rows come
// from optionEntries, which is rebuilt for each update and each drawing, so the shown values
// follow the settings. menu.optFromGame remembers where the options were opened from, and
// closeOptions goes back there.
constexpr const char* kTitleItems[3] = {"START GAME", "OPTIONS", "QUIT"};

// The options' volume level: volume × 10, halves away from zero.
int volumeLevel(double volume) { return static_cast<int>(std::round(volume * 10)); }

const char* onOff(bool on) { return on ? "ON" : "OFF"; }

}  // namespace

namespace {

int menuRowAt(int x, int y, int n, int y0) {
  if (x < 460 || x > 820) return -1;
  for (int i = 0; i < n; ++i) {
    const int top = y0 + 56 * i;
    if (y >= top && y <= top + 46) return i;
  }
  return -1;
}

}  // namespace

int menuHover(const engine::Input& in, int n, int y0) { return menuRowAt(in.cursorX, in.cursorY, n, y0); }

int menuPointerRow(const engine::Input& in, int n, int y0) {
  const int h = menuHover(in, n, y0);
  if (h < 0 || in.leftPressed) return h;
  if (in.cursorDX == 0 && in.cursorDY == 0) return -1;
  const int before = menuRowAt(in.cursorX - in.cursorDX, in.cursorY - in.cursorDY, n, y0);
  return before == h ? -1 : h;
}

bool keyRepeat(const engine::Input& in, Key k) {
  const int d = in.HeldUpdates(k);
  // Fires on the first update of a press, then after a pause on updates 18, 21, 24 and so on while
  // the key is held.
  return d == 1 || (d >= 18 && (d - 18) % 3 == 0);
}

void Game::drawMenuText(engine::Image& dst, std::string_view text, engine::Color c, bool centred,
                        double x, double y, double size) const {
  // x is the middle of the text when centred and its starting edge otherwise; size comes before
  // the position in Font::Draw but after it here.
  font->Draw(dst, text, size, x, y, centred ? engine::Align::Center : engine::Align::Start, c);
}

void Game::menuBackground(engine::Image& dst) const {
  const double t = menu.menuT;
  dst.Fill({12, 10, 18, 255});
  // Drawn from the largest circle to the smallest, radius 430 down to 150 with alpha 21 down to 9,
  // so the middle lies under all five.
  for (int n = 5; n >= 1; --n) {
    engine::FillCircle(dst, 640, 320, static_cast<float>(70 * n + 80),
                       {42, 30, 12, static_cast<uint8_t>(3 * n + 6)}, false);
  }
  constexpr engine::Color grid{26, 22, 36, 255};
  for (int x = 0; x < kCanvasW; x += 48) engine::StrokeLine(dst, x, 0, x, kCanvasH, 1, grid, false);
  for (int y = 0; y < kCanvasH; y += 48) engine::StrokeLine(dst, 0, y, kCanvasW, y, 1, grid, false);
  // A faint line moves down the canvas and starts over every 720 / 36 = 20 units of menuT.
  engine::FillRect(dst, 0, static_cast<float>(std::fmod(36 * t, 720.0)), kCanvasW, 2, {42, 30, 12, 40}, false);
  for (int y = 0; y < kCanvasH; y += 4) engine::FillRect(dst, 0, y, kCanvasW, 1, {0, 0, 0, 24}, false);
  engine::FillRect(dst, 0, 0, kCanvasW, 48, {0, 0, 0, 85}, false);
  engine::FillRect(dst, 0, 672, kCanvasW, 48, {0, 0, 0, 85}, false);
  // The specks keep no state: position and alpha follow from t and the index alone. At t = 0 speck
  // 1 has b = 1.618 and sits at x = 97 + 17.8 = 114.8, y = 53. fmod brings them back in at the
  // left and top edges.
  for (int i = 0; i < 28; ++i) {
    const double b = 0.35 * t + 1.618 * i;
    const double x = std::fmod(18 * t + 97 * i + 11 * b, 1280.0);
    const double y = std::fmod(11 * t + 53 * i, 720.0);
    // Stays between 20 and 50.
    const auto a = static_cast<uint8_t>((0.5 * std::sin(2 * b) + 0.5) * 30 + 20);
    engine::FillRect(dst, static_cast<float>(x), static_cast<float>(y), 2, 2, {255, 204, 102, a}, false);
  }
}

// ---- title ----

Status Game::titleActivate(int i) {
  // The cases follow the order of kTitleItems. Quitting is reported to the caller through the
  // returned Status; the other choices change the screen and return nothing.
  switch (i) {
    case 0: beginPlay(); break;
    case 1:
      menu.optIdx = 0;
      menu.optFromGame = false;
      screen = screenOptions;
      break;
    case 2: return Error::Termination();
    default: break;
  }
  return std::nullopt;
}

Status Game::updateTitle(const engine::Input& in) {
  if (debug.debugStart.exchange(false)) {
    beginPlay();
    return std::nullopt;
  }
  if (debug.debugOpts.exchange(false)) {
    menu.optIdx = 0;
    menu.optFromGame = false;
    screen = screenOptions;
    return std::nullopt;
  }
  if (in.IsPressed(Key::ArrowDown)) menu.menuIdx = (menu.menuIdx + 1) % 3;
  if (in.IsPressed(Key::ArrowUp)) menu.menuIdx = (menu.menuIdx + 2) % 3;
  // The pointer takes the selection when it moves onto a row or clicks one; resting, it
  // leaves the arrows' choice alone.
  const int h = menuPointerRow(in, 3, 400);
  if (h >= 0) {
    menu.menuIdx = h;
    if (in.leftPressed) return titleActivate(h);
  }
  if (in.IsPressed(Key::Enter) || in.IsPressed(Key::Space)) return titleActivate(menu.menuIdx);
  return std::nullopt;
}

void Game::drawTitle(engine::Image& dst) {
  // Runs from 0.10 to 1.00 and is never negative, so the alphas built from it fit a byte: f goes
  // from 114 to 240 and g from 88 to 160.
  const double s = 0.55 + 0.45 * std::sin(1.8 * menu.menuT);
  menuBackground(dst);
  fillPoly(dst, chamferPts(294, 104, 692, 232, 22), {58, 40, 12, static_cast<uint8_t>(18 + 22 * s)});
  const PointList logo = chamferPts(300, 110, 680, 220, 18);
  fillPoly(dst, logo, kPanelFill);
  strokePoly(dst, logo, 2.2f, {122, 98, 42, 255});
  fillPoly(dst, chamferPts(314, 124, 652, 192, 12), {14, 12, 22, 240});
  const auto f = static_cast<uint8_t>(100 + 140 * s);
  const auto g = static_cast<uint8_t>(80 + 80 * s);
  engine::FillCircle(dst, 328, 138, 4, {255, 204, 102, f}, true);
  engine::FillCircle(dst, 952, 138, 4, {108, 231, 255, f}, true);
  engine::FillCircle(dst, 328, 302, 3, {106, 224, 138, g}, true);
  engine::FillCircle(dst, 952, 302, 3, {106, 224, 138, g}, true);
  // The dark copy goes first, shifted by 1.5 and 2, and shows as a shadow under the bright one.
  drawMenuText(dst, "V A N T R E L", {106, 72, 16, 96}, true, 641.5, 156, 58);
  drawMenuText(dst, "V A N T R E L", kAmber, true, 640, 154, 58);
  drawMenuText(dst, "— Quorvanel de Fase —", kTypedText, true, 640, 238, 20);
  const auto a2 = static_cast<uint8_t>(110 + 70 * std::sin(2.2 * menu.menuT));
  drawMenuText(dst, "classified pre-cataclysm equipment // handle with care", {138, 134, 150, a2}, true,
               640, 272, 13);
  for (int i = 0; i < 3; ++i) {
    // The row position has to agree with menuHover called with 400 in updateTitle.
    const float y = 400.0f + 56.0f * static_cast<float>(i);
    const PointList item = chamferPts(460, y, 360, 46, 10);
    if (i == menu.menuIdx) {
      fillPoly(dst, item, {42, 34, 20, 224});
      strokePoly(dst, item, 2, kAmber);
      engine::FillRect(dst, 468, y + 10, 3, 26, kAmber, true);
      drawMenuText(dst, std::string("▸  ") + kTitleItems[i], kAmber, true, 640, y + 11, 22);
    } else {
      fillPoly(dst, item, {20, 16, 28, 144});
      strokePoly(dst, item, 1, kIdleEdge);
      drawMenuText(dst, kTitleItems[i], kGreyText, true, 640, y + 11, 22);
    }
  }
  std::string who;
  {
    MutexLock lock(mu);
    // Only the text is put together under the lock; drawing it comes after.
    who = "operator: " + name + "   //   relay: " + addr;
  }
  drawMenuText(dst, who, kGreyText, true, 640, 668, 13);
  drawMenuText(dst, "arrows + enter, or mouse", kDimText, true, 640, 690, 12);
}

// ---- options ----

void Game::toggleMute() {
  // When there is a music player, its own state decides and is copied back into the settings, so
  // the two cannot drift apart. Without one the stored setting still flips and is saved.
  if (music) {
    music->ToggleMute();
    settings.Muted = music->Muted();
  } else {
    settings.Muted = !settings.Muted;
  }
  saveSettingsLater();
}

void Game::closeOptions() { screen = menu.optFromGame ? screenGame : screenTitle; }

// Each row holds a label, the current value as text, and the actions for a step down and a step
// up. On/off rows use the same action for both. The actions capture this, so they must not outlive
// the Game object.
std::vector<Game::optEntry> Game::optionEntries() {
  auto save = [this] { saveSettingsLater(); };
  auto mute = [this] { toggleMute(); };
  // Builds an action for a given step; step and save are captured by value because the action runs
  // after this call has returned.
  auto volume = [this, save](int step) {
    return [this, save, step] {
      // Works in whole tenths so repeated steps do not pile up rounding errors: 0.7 becomes level
      // 7, one step up makes 8, stored as 0.8. The clamp keeps a step down from 0 at 0 and a step
      // up from 10 at 10.
      const int level = std::clamp(volumeLevel(settings.Volume) + step, 0, 10);
      settings.Volume = level / 10.0;
      if (music) music->SetVolume(settings.Volume);
      save();
    };
  };
  auto fullscreen = [this, save] {
    settings.Fullscreen = !settings.Fullscreen;
    // The setting is flipped first and then handed to the window, so what is saved is what was
    // asked for.
    window.SetFullscreen(settings.Fullscreen);
    save();
  };
  auto vsync = [this, save] {
    settings.VSync = !settings.VSync;
    window.SetVsync(settings.VSync);
    save();
  };
  auto fps = [this, save] {
    settings.ShowFPS = !settings.ShowFPS;
    save();
  };
  char pct[16];
  std::snprintf(pct, sizeof pct, "%d%%", 10 * volumeLevel(settings.Volume));
  // The order here is the order on screen. BACK has neither action, and updateOptions takes that
  // as the sign to leave the screen.
  return {
      {"MUSIC", settings.Muted ? "OFF" : "ON", mute, mute},
      {"MUSIC VOLUME", pct, volume(-1), volume(+1)},
      {"FULLSCREEN", onOff(settings.Fullscreen), fullscreen, fullscreen},
      {"VSYNC", onOff(settings.VSync), vsync, vsync},
      {"SHOW FPS", onOff(settings.ShowFPS), fps, fps},
      {"BACK", "", nullptr, nullptr},
  };
}

Status Game::updateOptions(const engine::Input& in) {
  if (debug.debugStart.exchange(false)) {
    beginPlay();
    return std::nullopt;
  }
  if (debug.debugOpts.exchange(false)) {
    closeOptions();
    return std::nullopt;
  }
  const std::vector<optEntry> rows = optionEntries();
  const int n = static_cast<int>(rows.size());
  if (in.IsPressed(Key::ArrowDown)) menu.optIdx = (menu.optIdx + 1) % n;
  if (in.IsPressed(Key::ArrowUp)) menu.optIdx = (menu.optIdx + n - 1) % n;
  const int h = menuPointerRow(in, n, 240);
  if (h >= 0) {
    menu.optIdx = h;
    if (in.leftPressed) {
      const optEntry& row = rows[static_cast<size_t>(h)];
      if (row.dec || row.inc) {
        if (in.cursorX < 640) {
          if (row.dec) row.dec();
        } else if (row.inc) {
          row.inc();
        }
      } else {
        closeOptions();
      }
      return std::nullopt;
    }
  }
  const optEntry& row = rows[static_cast<size_t>(menu.optIdx)];
  if (in.IsPressed(Key::ArrowLeft) && row.dec) row.dec();
  if (in.IsPressed(Key::ArrowRight) && row.inc) row.inc();
  if (in.IsPressed(Key::Enter) || in.IsPressed(Key::Space)) {
    if (row.inc) {
      row.inc();
    } else {
      closeOptions();
    }
  }
  if (in.IsPressed(Key::Escape)) closeOptions();
  return std::nullopt;
}

void Game::drawOptions(engine::Image& dst) {
  menuBackground(dst);
  const PointList panel = chamferPts(360, 110, 560, 510, 16);
  fillPoly(dst, panel, {20, 16, 30, 238});
  strokePoly(dst, panel, 2, kPanelEdge);
  drawMenuText(dst, "OPTIONS", kAmber, true, 640, 128, 30);
  const std::vector<optEntry> rows = optionEntries();
  for (size_t i = 0; i < rows.size(); ++i) {
    const optEntry& row = rows[i];
    // Must match menuHover called with 240 in updateOptions, or clicks would land on a different
    // row than the one shown.
    const float y = 240.0f + 56.0f * static_cast<float>(i);
    const bool sel = static_cast<int>(i) == menu.optIdx;
    if (sel) {
      const PointList hl = chamferPts(460, y, 360, 46, 8);
      fillPoly(dst, hl, {42, 34, 20, 216});
      strokePoly(dst, hl, 1.5f, kAmber);
    }
    const engine::Color labelC = sel ? kTypedText : kGreyText;
    const engine::Color valueC = sel ? kAmber : kGreyText;
    // A row without a value, such as BACK, is a plain centred label.
    if (row.value.empty()) {
      drawMenuText(dst, row.label, labelC, true, 640, y + 12, 20);
      continue;
    }
    drawMenuText(dst, row.label, labelC, false, 484, y + 13, 18);
    // The bar is chosen by the label text, so renaming that row in optionEntries without changing
    // this would show the percentage as plain text instead.
    if (row.label == "MUSIC VOLUME") {
      // atoi stops at the percent sign: "70%" gives 70, which fills 77 of the 110 units.
      const int p = std::atoi(row.value.c_str());
      engine::FillRect(dst, 686, y + 18, 110, 10, {42, 36, 52, 255}, true);
      if (p > 0) engine::FillRect(dst, 686, y + 18, 110.0f * static_cast<float>(p) / 100.0f, 10, valueC, true);
      if (sel) {
        drawMenuText(dst, "<", kAmber, false, 670, y + 12, 16);
        drawMenuText(dst, ">", kAmber, false, 802, y + 12, 16);
      }
    } else {
      const std::string shown = sel ? "<  " + row.value + "  >" : row.value;
      // Aligned at its right end, so the arrows around a selected value widen it to the left and
      // the edge at 796 stays put.
      font->Draw(dst, shown, 18, 796, y + 13, engine::Align::End, valueC);
    }
  }
  drawMenuText(dst, "arrows adjust  //  enter toggle  //  esc back", kDimText, true, 640, 690, 12);
}

}  // namespace vantrel::client
