// Lighting and post-processing of the game screen.
#include "client/draw/lighting.h"

#include "client/draw/camera.h"
#include "client/draw/fx_layer.h"
#include "client/shell/game.h"

namespace vantrel::client {

void Game::applyLighting(engine::Image&, const CameraView&, double) {}

void Game::drawMotes(engine::Image&, const CameraView&, double) {}

void Game::drawVignette(engine::Image&) {}

}  // namespace vantrel::client
