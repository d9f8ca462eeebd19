// How a frame picks the effects it draws when a list holds more than it can show: the newest of
// those that can be seen (or, for lists without an age order, the nearest the canvas's centre),
// so effects on the canvas are never crowded out by ones beyond its edge or already spent.
#pragma once

#include <algorithm>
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

// One record of a list that has no age order (a map of live things), as the frame sees it: its
// position among the records shown, its distance from the canvas's centre and what it costs.
struct nearPick {
  double key = 0;
  double cost = 0;
  std::size_t order = 0;
};

// Keeps in `picks` (the shown records in list order) those nearest the canvas's centre: of the
// `most` nearest, those whose costs fit within `budget` taken nearest first (the nearest one is
// kept whatever its cost). Equal distances keep the earlier record; a distance that is not a
// number counts as the farthest. The kept picks end in list order; when every pick fits, none
// moves.
inline void keepNearest(std::vector<nearPick>& picks, std::size_t most, double budget) {
  double total = 0;
  for (const nearPick& p : picks) total += p.cost;
  // Written so that a cost that is not a number counts as over the budget.
  if (picks.size() <= most && total <= budget) return;
  auto nearer = [](const nearPick& a, const nearPick& b) {
    const bool an = !(a.key == a.key), bn = !(b.key == b.key);
    if (an != bn) return bn;
    if (!an && a.key != b.key) return a.key < b.key;
    return a.order < b.order;
  };
  if (picks.size() > most) {
    std::nth_element(picks.begin(), picks.begin() + static_cast<std::ptrdiff_t>(most), picks.end(),
                     nearer);
    picks.resize(most);
  }
  std::sort(picks.begin(), picks.end(), nearer);
  std::size_t kept = 0;
  double spent = 0;
  for (const nearPick& p : picks) {
    if (kept > 0 && !(spent + p.cost <= budget)) continue;
    spent += p.cost;
    picks[kept++] = p;
  }
  picks.resize(kept);
  std::sort(picks.begin(), picks.end(),
            [](const nearPick& a, const nearPick& b) { return a.order < b.order; });
}

}  // namespace vantrel::client
