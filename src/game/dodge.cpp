/*
 * Looks up dodge variants in a constant table with the number as index, so each row's ID has to
 * equal its position.
 */
#include "game/dodge.h"

#include <array>

namespace vantrel::game {

namespace {

constexpr std::array<DodgeVariant, 3> kDodgeVariants = {{
    {0, "Roll", 2},
    {1, "Blink", 1},
    {2, "Phase", 3},
}};

}  // namespace

const DodgeVariant& DodgeVariantByID(int variant) {
  if (variant < 0 || variant >= static_cast<int>(kDodgeVariants.size())) return kDodgeVariants[0];
  return kDodgeVariants[static_cast<std::size_t>(variant)];
}

const DodgeVariant& DefaultDodgeVariant() { return kDodgeVariants[0]; }

}  // namespace vantrel::game
