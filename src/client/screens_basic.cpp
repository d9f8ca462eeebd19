// Minimal screens until the menus, the login flow and the game view are built: the title
// offers its three items (start leads to a plain login placeholder, options to a plain page,
// quit ends the loop) so the shell can be started, driven and closed.
#include "client/game.h"
#include "client/primitives.h"

namespace vantrel::client {

namespace {

// The order is tied to the case numbers in updateTitle, and the length to its modulus and to the
// loop in drawTitle, so a new item means changing all three.
constexpr const char* kTitleItems[3] = {"START GAME", "OPTIONS", "QUIT"};
// If menu_colors.h were included here, the bare name in drawTitle would be ambiguous, since that
// header puts another kAmber (255, 204, 102) in the enclosing namespace.
constexpr engine::Color kAmber{255, 196, 92, 255};
constexpr engine::Color kGrey{170, 166, 184, 255};

void drawPlainPage(engine::Image& dst, engine::Font& font, const char* title, const char* hint) {
  dst.Fill({10, 8, 16, 255});
  font.Draw(dst, title, 30, 640, 300, engine::Align::Center, kAmber);
  font.Draw(dst, hint, 14, 640, 360, engine::Align::Center, kGrey);
}

}  // namespace

Status Game::updateTitle(const engine::Input& in) {
  if (in.IsPressed(engine::Key::ArrowDown)) menu.menuIdx = (menu.menuIdx + 1) % 3;
  // Adding 2 modulo 3 steps back one item without going below zero: 0 becomes 2, and 2 becomes 1.
  if (in.IsPressed(engine::Key::ArrowUp)) menu.menuIdx = (menu.menuIdx + 2) % 3;
  // Tested after the arrows, so an arrow and Enter in the same call open the item just moved to.
  if (in.IsPressed(engine::Key::Enter) || in.IsPressed(engine::Key::Space)) {
    switch (menu.menuIdx) {
      case 0: screen = screenAuth; break;
      case 1: menu.optIdx = 0; menu.optFromGame = false; screen = screenOptions; break;
      default: return Error::Termination();
    }
  }
  return std::nullopt;
}

void Game::drawTitle(engine::Image& dst) {
  dst.Fill({10, 8, 16, 255});
  fillPoly(dst, chamferPts(300, 110, 680, 220, 18), {24, 20, 34, 240});
  strokePoly(dst, chamferPts(300, 110, 680, 220, 18), 2.2f, {122, 98, 42, 255});
  font->Draw(dst, "V A N T R E L", 58, 640, 154, engine::Align::Center, kAmber);
  for (int i = 0; i < 3; ++i) {
    // Rows start at 400, 456 and 512; each box is 46 high, which leaves 10 between them.
    const float y = 400.0f + 56.0f * i;
    const bool sel = i == menu.menuIdx;
    fillPoly(dst, chamferPts(460, y, 360, 46, 10), sel ? engine::Color{42, 34, 20, 224} : engine::Color{20, 16, 28, 144});
    strokePoly(dst, chamferPts(460, y, 360, 46, 10), sel ? 2.0f : 1.0f, sel ? kAmber : engine::Color{70, 62, 84, 255});
    font->Draw(dst, kTitleItems[i], 22, 640, y + 11, engine::Align::Center, sel ? kAmber : kGrey);
  }
  std::string who;
  {
    // The lock covers only the copying of name and addr. The inner block ends before the text is
    // drawn, so mu is not held during drawing.
    MutexLock lock(mu);
    who = "operator: " + name + "   //   relay: " + addr;
  }
  font->Draw(dst, who, 13, 640, 668, engine::Align::Center, kGrey);
}

Status Game::updateOptions(const engine::Input& in) {
  // Whoever opens the page sets the flag first: updateTitle clears it and updateGame sets it, so
  // Escape returns to the screen the player came from.
  if (in.IsPressed(engine::Key::Escape)) screen = menu.optFromGame ? screenGame : screenTitle;
  return std::nullopt;
}

void Game::drawOptions(engine::Image& dst) { drawPlainPage(dst, *font, "OPTIONS", "esc back"); }

Status Game::updateAuth(const engine::Input& in) {
  if (in.IsPressed(engine::Key::Escape)) screen = screenTitle;
  return std::nullopt;
}

void Game::drawAuth(engine::Image& dst) { drawPlainPage(dst, *font, "LOG IN", "esc back"); }

Status Game::updateConnecting(const engine::Input& in) {
  if (in.IsPressed(engine::Key::Escape)) screen = screenAuth;
  return std::nullopt;
}

void Game::drawConnecting(engine::Image& dst) { drawPlainPage(dst, *font, "CONNECTING", "esc back"); }

Status Game::updateGame(const engine::Input& in) {
  if (in.IsPressed(engine::Key::Escape)) {
    menu.optIdx = 0;
    menu.optFromGame = true;
    screen = screenOptions;
  }
  return std::nullopt;
}

void Game::drawGame(engine::Image& dst) { dst.Fill({0, 0, 0, 255}); }

}  // namespace vantrel::client
