// How a frame picks the short-lived effects it draws when a list holds more than it can show:
// the newest of those that can be seen, so effects on the canvas are never crowded out by ones
// beyond its edge or already spent.
#pragma once

#include <cstddef>
#include <vector>

namespace vantrel::client {

// Calls take(record) for the newest records of `list` that shown(record) accepts, in the list's
// order (oldest first): at most `most` of them, and while the sum of their cost(record) stays
// within `budget` (the newest one shown is taken whatever its cost). Records shown rejects take
// no place within either bound.
template <class T, class Shown, class Cost, class Take>
void forNewestWithin(const std::vector<T>& list, std::size_t most, double budget, Shown&& shown,
                     Cost&& cost, Take&& take) {
  // Back from the newest while both bounds hold: `from` ends at the oldest record kept.
  std::size_t from = list.size(), found = 0;
  double spent = 0;
  while (from > 0 && found < most) {
    const T& r = list[from - 1];
    if (shown(r)) {
      spent += cost(r);
      // Written so that a cost that is not a number ends the run too.
      if (!(spent <= budget) && found > 0) break;
      ++found;
    }
    --from;
  }
  for (std::size_t i = from; i < list.size(); ++i) {
    if (shown(list[i])) take(list[i]);
  }
}

// The same with the count as the only bound.
template <class T, class Shown, class Take>
void forNewestShown(const std::vector<T>& list, std::size_t most, Shown&& shown, Take&& take) {
  forNewestWithin(list, most, 0.0, shown, [](const T&) { return 0.0; }, take);
}

}  // namespace vantrel::client
