// Permanent named objects of the world: props drawn from boxes, circles and ellipses (crates,
// signs, pipes, barrels, columns, rubble, vendors, beacons, the wardrobe, the expedition gate and
// the numbered dungeon portals), and the frequency stations with their pulsing glow.
#pragma once

#include <string_view>

namespace vantrel::client {

// The number after "portal_" in a portal's identifier; 0 when the prefix is missing or the rest
// is not a decimal number.
int portalIndexFromID(std::string_view id);

}  // namespace vantrel::client
