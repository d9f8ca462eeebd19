// The practice relay's tutorial vault: a small walled room with the device in the middle and
// the four frequency stations around it, where a new account attunes its first four elements
// before it reaches the camp. No vendors: nothing is sold down here, though the welcome lists
// the upgrade catalogue as the camp's does.
#pragma once

#include "proto/control.h"

namespace vantrel::relay {

// Where a player appears in the vault: below the device, clear of the stations, with open floor
// to either side.
inline constexpr double kVaultSpawnX = 640;
inline constexpr double kVaultSpawnY = 704;

// The vault as the welcome message describes it (without the player's id), its tutorial flag set.
proto::Welcome MakeVaultWelcome();

}  // namespace vantrel::relay
