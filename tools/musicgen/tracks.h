// The six pieces of the game's built-in music, each rendered from a fixed score.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "synth.h"

namespace vantrel::musicgen {

struct Piece {
  std::string_view file;  // name under "music/"
  bool loop;              // a seamless loop (true) or a one-shot stinger
  Bus (*render)();
};

// The four loops and two stingers, in the order of the game's track table.
const Piece* FindPiece(std::string_view file);
const Piece* Pieces(int* count);

// Beat and bar arithmetic at a tempo whose beat is a whole number of frames.
struct Grid {
  int64_t beat;
  int beatsPerBar = 4;
  int64_t At(double beats) const { return std::llround(beats * static_cast<double>(beat)); }
  int64_t Bar(double bars) const { return At(bars * beatsPerBar); }
  int64_t Len(double beats) const { return At(beats); }
};

Bus ColdStorage();        // the camp at rest
Bus ResonanceCascade();   // combat
Bus PreCataclysm();       // a boss floor
Bus CalibrationRoom();    // menus and cleared floors
Bus TunedReaction();      // a triumphant flourish
Bus FalloDeFase();        // a glitching failure

}  // namespace vantrel::musicgen
