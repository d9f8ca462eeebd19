// The dodge variants a player can carry (the variant number travels in the
// player snapshot and in dodge pickups).
#pragma once

#include <string_view>

namespace vantrel::game {

// One row of the dodge variant table.
struct DodgeVariant {
  int ID = 0;
  std::string_view Name;   // "Roll", "Blink", "Phase"
  int DefaultCharges = 0;  // charges when the snapshot gives no maximum
};

// The row of a variant number; row 0 for any number outside the table.
const DodgeVariant& DodgeVariantByID(int variant);

// Row 0 ("Roll", 2 charges).
const DodgeVariant& DefaultDodgeVariant();

}  // namespace vantrel::game
