// How a frame picks the short-lived effects it draws when a list holds more than it can show:
// the newest of those that can be seen, so effects on the canvas are never crowded out by ones
// beyond its edge or already spent.
#pragma once

#include <cstddef>
#include <vector>

namespace vantrel::client {

// Calls take(record) for the newest `most` records of `list` that shown(record) accepts, in
// the list's order (oldest first). Records shown rejects take no place within `most`.
template <class T, class Shown, class Take>
void forNewestShown(const std::vector<T>& list, std::size_t most, Shown&& shown, Take&& take) {
  // Back from the newest until `most` are found: the last one found is where the kept run starts.
  std::size_t from = list.size(), found = 0;
  while (from > 0 && found < most) {
    --from;
    if (shown(list[from])) ++found;
  }
  for (std::size_t i = from; i < list.size(); ++i) {
    if (shown(list[i])) take(list[i]);
  }
}

}  // namespace vantrel::client
