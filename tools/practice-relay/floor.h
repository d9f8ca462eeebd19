// A dungeon floor of the practice relay: where a party goes through the camp's expedition gate
// or one of its dungeon portals. For now a floor is a few rooms joined by corridors, with the
// extraction gate in the room the party arrives in; every party gets its own instance.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "proto/control.h"
#include "proto/snapshot.h"

namespace vantrel::relay {

// The id of the gate that takes a party on a floor back to the camp.
inline constexpr std::string_view kExtractGate = "gate_extract";

// The dungeon number a camp gate or portal leads to: N for "portal_N" (N ≥ 1), 1 for any other
// gate.
int64_t DungeonOfGate(std::string_view gate);

// The floor of dungeon `dungeon` as the welcome message describes it (without the player's id).
proto::Welcome MakeFloorWelcome(int64_t dungeon);

// The floor's permanent props: the extraction gate and a little rubble.
std::vector<proto::StructureSnap> MakeFloorProps();

// Where the `index`-th member of an arriving party appears: in the first room, spread a little.
void FloorSpawnPoint(int index, double& x, double& y);

}  // namespace vantrel::relay
