// The game screen's update: for now only the way out to the options screen.
#include "client/game.h"

namespace vantrel::client {

Status Game::updateGame(const engine::Input& in) {
  if (debug.debugOpts.exchange(false) || in.IsPressed(engine::Key::Escape)) {
    menu.optIdx = 0;
    menu.optFromGame = true;
    screen = screenOptions;
  }
  return std::nullopt;
}

void Game::drawGame(engine::Image& dst) { dst.Fill({0, 0, 0, 255}); }

}  // namespace vantrel::client
