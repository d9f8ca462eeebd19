// The numbers of a snapshot coded against a prediction from the snapshots before it, so that a
// recording holds how far each number is from where it was heading rather than its digits.
//
// Every number is found by its JSON path (object keys and array indices from the top). The
// prediction for a path is 2a − b in double arithmetic, a and b its values in the two snapshots
// before (a alone when the older one has none there). A number is written either as its
// residual, the difference of the ordered 64-bit integer images of the actual and predicted
// doubles (0 exact, ±1 one ulp apart), as a JSON integer, or as the literal "=<text>" (a JSON
// string holding the number's text as received). A residual is only written for a number that
// has a prediction and whose text is exactly the shortest round-trip form of its double
// (fmt::format("{}", d)); otherwise, or when the literal is shorter, the literal. A string value
// that begins with "=" is written with one more "=". Keys, strings, true, false, null and the
// structure are copied as they are.
//
// Encoder and decoder keep the same history: whoever codes a frame and whoever reads it feed one
// SnapshotPredictor each the same snapshots in the same order (Encode or Remember on one side,
// Decode or Remember on the other), and Reset it where a frame begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::client {

// The ordered integer image of a double: an order-keeping one-to-one map onto int64 in which
// neighbouring doubles are one apart (-0 is -1, +0 is 0).
int64_t OrderedImage(double d);
double FromOrderedImage(int64_t image);

class SnapshotPredictor {
 public:
  // Forgets every snapshot before: prediction starts afresh.
  void Reset();

  // Codes `snapshot` (minified JSON) into `out` (replaced) and remembers it. False when it is to
  // be written as it is: no snapshot before it, its text does not fit the coder (bounds, broken
  // JSON) or the coded text would be longer. It is remembered all the same, as Remember would.
  bool Encode(std::string_view snapshot, std::string& out);

  // Remembers a snapshot that was written as it is.
  void Remember(std::string_view snapshot);

  // The snapshot's text back from coded text into `out` (replaced), and remembers it. False when
  // the coded text is malformed or does not fit what came before; the history is then unusable
  // until Reset.
  bool Decode(std::string_view coded, std::string& out);

  // As Remember and Decode, except that a text they cannot take leaves the history as it was
  // (and they answer false): for a reader that may have cut the text out of its line wrongly
  // and tries again with the right cut.
  bool TryRemember(std::string_view snapshot);
  bool TryDecode(std::string_view coded, std::string& out);

  // The bytes the predictor holds: the numbers of the two snapshots before and the last text.
  size_t HeldBytes() const;

 private:
  enum class Mode { Remember, Encode, Decode };
  struct Slot {
    uint64_t key = 0;  // 0: empty
    double value = 0;
    // Where a decoded snapshot wrote the number in its shortest form (in lastText_); length 0:
    // not known.
    uint32_t textAt = 0;
    uint32_t textLength = 0;
  };
  // The numbers of one snapshot in the order the walk met them, and an open-addressing index
  // of their places by path.
  struct Table {
    std::vector<Slot> order;
    std::vector<uint32_t> index;  // place + 1; 0: empty
    size_t mask = 0;
    size_t next = 0;  // the place after the last one found
    bool used = false;
    // Takes the entries (leaves `entries` with the table's old storage).
    void Build(std::vector<Slot>& entries);
    const Slot* Find(uint64_t key);
  };
  struct Level {
    uint64_t hash;
    uint32_t index;
    bool array;
  };

  bool walk(std::string_view in, Mode mode, std::string* out);
  bool number(std::string_view token, uint64_t hash, Mode mode, std::string* out);
  bool string(std::string_view token, uint64_t hash, Mode mode, std::string* out);
  // The prediction for a path; `latest` (when asked for) gets the path's slot in the snapshot
  // before.
  bool predict(uint64_t hash, double& prediction, const Slot** latest);
  // Keeps the numbers of the walk just done as the latest snapshot.
  void rotate();

  Table prev_;   // the snapshot before
  Table prev2_;  // the one before that
  int remembered_ = 0;
  bool broken_ = false;  // a snapshot could not be walked: no prediction until Reset
  // The numbers of the walk being made: the first count_ of entries_ (kept at its size, so
  // adding one is a store).
  std::vector<Slot> entries_;
  size_t count_ = 0;
  void addEntry(const Slot& s) {
    if (count_ == entries_.size()) entries_.resize(entries_.size() * 2 + 256);
    entries_[count_++] = s;
  }
  std::string lastText_;  // the last snapshot decoded
  std::vector<Level> stack_;
};

}  // namespace vantrel::client
