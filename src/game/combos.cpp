/*
 * Checks, reduces and serialises short element lists. Duplicates are found by linear scans that
 * keep first-seen order, and keys are the raw element bytes after an ascending sort, so the same
 * elements give one key whatever their order.
 */
#include "game/combos.h"

#include <algorithm>

namespace vantrel::game {

namespace {

bool contains(std::span<const Element> list, Element e) {
  return std::find(list.begin(), list.end(), e) != list.end();
}

std::string bytesOf(std::span<const Element> elements) {
  return std::string(elements.begin(), elements.end());
}

}  // namespace

bool Fuse(ElementList& queue, Element e) {
  if (!IsBaseElement(e) || contains(queue, e) || queue.size() > 1) return false;
  queue.push_back(e);
  return true;
}

ElementList ConsumedBases(std::span<const Element> elements) {
  ElementList bases;
  for (Element e : elements) {
    // Shared ingredients are taken once: Steam and Ice give Fire, Water, Earth.
    for (Element base : BaseIngredients(e)) {
      if (!contains(bases, base)) bases.push_back(base);
    }
  }
  return bases;
}

ElementList SortedKey(std::span<const Element> elements) {
  ElementList sorted(elements.begin(), elements.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

std::string ComboSignature(std::span<const Element> elements) {
  return bytesOf(SortedKey(elements));
}

// Reorders the caller's own list, while ComboSignature works on a copy.
std::string rk(std::span<Element> elements) {
  std::sort(elements.begin(), elements.end());
  return bytesOf(elements);
}

ElementList NormalizeQueue(std::span<const Element> elements) {
  ElementList out;
  for (Element e : elements) {
    if (e == kNone || e > kMaxElement || contains(out, e)) continue;
    out.push_back(e);
  }
  return out;
}

}  // namespace vantrel::game
