// Derelict decor: generation from the grid and drawing.
#include "client/draw/decor.h"

#include "client/draw/camera.h"
#include "client/draw/fx_layer.h"
#include "client/shell/game.h"

namespace vantrel::client {

void Game::rebuildDerelictDecorIfNeeded() {}

void Game::drawDerelictDecals(engine::Image&, const CameraView&) {}

void Game::drawDerelictProp(engine::Image&, const CameraView&, int64_t) {}

}  // namespace vantrel::client
