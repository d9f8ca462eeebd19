// Rules over lists of elements: the element queue, the bases a list is made
// of, and the byte keys that name a combination.
#pragma once

#include <span>
#include <string>

#include "game/elements.h"

namespace vantrel::game {

// Pushes e onto the element queue: only when e is a base element (1..4), not
// already queued, and the queue holds at most one element. Otherwise the
// queue is left as it is. Returns whether e was appended.
bool Fuse(ElementList& queue, Element e);

// The distinct base elements (1..4) the given elements are made of, in order
// of first appearance (Steam gives Fire then Water, and so on).
ElementList ConsumedBases(std::span<const Element> elements);

// A copy of the elements in ascending order (duplicates and zeros kept).
ElementList SortedKey(std::span<const Element> elements);

// The bytes of SortedKey(elements) as text: the key of a combination in the
// per-player stability map. Neither removes duplicates nor skips zeros.
std::string ComboSignature(std::span<const Element> elements);

// Sorts the elements in place in ascending order and returns their bytes as text.
std::string rk(std::span<Element> elements);

// The elements as the spell lookup sees them: in order, skipping 0, any
// value above 8 and any value already taken.
ElementList NormalizeQueue(std::span<const Element> elements);

}  // namespace vantrel::game
