// The minimap panel.
#include "client/draw/minimap.h"

#include "client/draw/fx_layer.h"
#include "client/shell/game.h"

namespace vantrel::client {

void Game::drawMinimap(engine::Image&) {}

}  // namespace vantrel::client
