// The sheets the generator draws. Every function is deterministic: same output on every run.
#pragma once

#include "pixel.h"

namespace vantrel::assetgen {

// Player figure: 32 × 32 frames, row 0 facing down, 1 right, 2 up.
enum class playerKind { idle, walk, hurt };
int playerColumns(playerKind kind);
Canvas playerSheet(RGB body, playerKind kind);

// Enemy: 128 × 128 frames; row 0 idle (7 frames), row 1 walking (8), row 2 attacking (14).
Canvas demonSheet();

// Floor and wall tileset: three colour variants of one layout, 344 pixels apart.
Canvas derelictTileset();
// The 8-pixel dungeon tileset.
Canvas dungeonTileset();
// Animated props: one row of frames each.
Canvas torchStrip();       // 16 × 24 frames
Canvas torchLightStrip();  // 16 × 24 frames
Canvas candleStrip();      // 8 × 16 frames

// The decor prop sheet: crates, large items, wall fittings, floor markings and debris.
Canvas derelictProps();

// Station machines: by element colour, the neutral one with its device, and the broken one.
Canvas stationImage(RGB core);
Canvas stationActiveImage();
Canvas stationBrokenImage();

// The application icon, size × size pixels (any size; installed at 48, 64, 128 and 256).
Canvas appIcon(int size);

}  // namespace vantrel::assetgen
