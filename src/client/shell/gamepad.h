// The control server's side of the virtual controller: /pad plugs it in or out and sets its
// buttons and axes, for scripts that play with a controller (the end-to-end test). Only a
// client started with VANTREL_VIRTUAL_PAD=1 has one.
#pragma once

#include <string>

#include "client/shell/debug_server.h"

namespace vantrel::client {

class Game;

struct PadAnswer {
  int status = 200;
  std::string text;
};

// /pad?plug=1 or plug=0, /pad?button=a&down=1 (SDL's button names: a, b, x, y, back, start,
// leftstick, rightstick, leftshoulder, rightshoulder, dpup, dpdown, dpleft, dpright),
// /pad?axis=leftx&value=-32768 (leftx, lefty, rightx, righty: -32768..32767; lefttrigger,
// righttrigger: 0..32767). Each posts to the script the game loop applies, in order; the answer
// is "ok", or with no parameter "rumbles=N", the rumbles the virtual controller was asked for.
// Any thread.
PadAnswer padRequest(Game& game, const Query& q);

}  // namespace vantrel::client
