// A bounded least-recently-used map for the text caches (shaped runs, glyph bitmaps).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace vantrel::engine {

// Keeps at most maxEntries entries and about maxCost total cost (each entry's cost is given on
// insertion). The entry inserted last is never evicted by its own insertion, so one entry larger
// than maxCost may stay until the next insertion. Not thread-safe.
template <typename Key, typename Value, typename Hash = std::hash<Key>,
          typename Eq = std::equal_to<>>
class LruCache {
 public:
  LruCache(size_t maxEntries, size_t maxCost) : maxEntries_(maxEntries), maxCost_(maxCost) {}

  // The value under key, marked most recently used; nullptr when absent. The pointer stays
  // valid until the next Insert.
  template <typename K>
  Value* Find(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->value;
  }

  // Inserts (or replaces) the value under key, then evicts the least recently used entries
  // until the bounds hold again. Returns the stored value, valid until the next Insert.
  Value& Insert(Key key, Value value, size_t cost) {
    if (auto it = index_.find(key); it != index_.end()) erase(it);
    order_.push_front(Node{key, std::move(value), cost});
    index_.emplace(std::move(key), order_.begin());
    cost_ += cost;
    while (order_.size() > 1 && (order_.size() > maxEntries_ || cost_ > maxCost_)) {
      erase(index_.find(order_.back().key));
    }
    return order_.front().value;
  }

  size_t Size() const { return order_.size(); }
  size_t Cost() const { return cost_; }

 private:
  struct Node {
    Key key;
    Value value;
    size_t cost;
  };
  using Order = std::list<Node>;
  using Index = std::unordered_map<Key, typename Order::iterator, Hash, Eq>;

  void erase(typename Index::iterator it) {
    cost_ -= it->second->cost;
    order_.erase(it->second);
    index_.erase(it);
  }

  size_t maxEntries_;
  size_t maxCost_;
  size_t cost_ = 0;
  Order order_;
  Index index_;
};

}  // namespace vantrel::engine
