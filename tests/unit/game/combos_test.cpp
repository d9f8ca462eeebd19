/*
 * Checks the element queue functions as pure list operations, mostly through tables of input and
 * expected output. Fuse and rk change the list they are given, while the others return a new
 * value. Order matters to Fuse, ConsumedBases and NormalizeQueue, which keep first appearance; the
 * signature and key functions sort it away so that a combination looks the same however it was
 * loaded.
 */
#include "game/combos.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::game {
namespace {

// Builds the string byte by byte so that zero bytes count: bytes({0, 3}) has length two, where a
// plain literal would end at the zero.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The pushed value is an int so that a row can hold numbers that name no element, such as 9 and
// 255; the test casts it at the call.
struct FuseCase {
  const char* what;
  ElementList before;
  int pushed;
  ElementList after;
};

TEST(Fuse, AppendsOnlyNewBaseElementsUpToTwo) {
  const FuseCase cases[] = {
      {"first element", {}, kWater, {kWater}},
      {"second element", {kWater}, kLightning, {kWater, kLightning}},
      {"keeps loading order", {kLightning}, kWater, {kLightning, kWater}},
      {"repeated element", {kWater}, kWater, {kWater}},
      {"third element", {kWater, kLightning}, kEarth, {kWater, kLightning}},
      {"none", {}, kNone, {}},
      {"compound", {}, kSteam, {}},
      {"compound after a base", {kFire}, kHealing, {kFire}},
      {"unknown value", {kFire}, 9, {kFire}},
      {"byte 255", {}, 255, {}},
  };
  for (const FuseCase& c : cases) {
    SCOPED_TRACE(c.what);
    ElementList queue = c.before;
    const bool pushed = Fuse(queue, static_cast<Element>(c.pushed));
    EXPECT_EQ(queue, c.after);
    // The return value must say whether the queue grew, so the expected answer is derived from the
    // two list lengths.
    EXPECT_EQ(pushed, c.after.size() != c.before.size());
  }
}

TEST(Fuse, PressingEveryKeyLoadsTheFirstTwo) {
  ElementList queue;
  // Water is added, its repeat is refused, lightning fills the second place, and earth and fire
  // find the queue full.
  for (Element e : {kWater, kWater, kLightning, kEarth, kFire}) Fuse(queue, e);
  EXPECT_EQ(queue, (ElementList{kWater, kLightning}));
}

struct ListCase {
  ElementList in;
  ElementList out;
};

// Compounds are split into their two bases and repeats are dropped. For water then steam, water
// goes in first, steam adds fire, and its own water is already present, giving water, fire.
TEST(ConsumedBases, DistinctBasesInOrderOfFirstAppearance) {
  const ListCase cases[] = {
      {{}, {}},
      {{kWater}, {kWater}},
      {{kFire, kWater}, {kFire, kWater}},
      {{kSteam}, {kFire, kWater}},
      {{kIce}, {kWater, kEarth}},
      {{kLava}, {kFire, kEarth}},
      {{kHealing}, {kWater, kLightning}},
      {{kSteam, kEarth}, {kFire, kWater, kEarth}},
      {{kWater, kSteam}, {kWater, kFire}},
      {{kSteam, kIce, kLava, kHealing}, {kFire, kWater, kEarth, kLightning}},
      {{kWater, kWater}, {kWater}},
      {{kNone, 9, 255, kEarth}, {kEarth}},
  };
  for (const ListCase& c : cases) EXPECT_EQ(ConsumedBases(c.in), c.out);
}

// Unlike ConsumedBases, this keeps compounds whole: 9, healing, 255, healing becomes a single
// healing.
TEST(NormalizeQueue, SkipsZerosDuplicatesAndUnknownValues) {
  const ListCase cases[] = {
      {{}, {}},
      {{kFire, kWater}, {kFire, kWater}},
      {{kWater, kWater, kFire}, {kWater, kFire}},
      {{kNone, kSteam, kNone}, {kSteam}},
      {{9, kHealing, 255, kHealing}, {kHealing}},
      {{kWater, kFire, kEarth}, {kWater, kFire, kEarth}},  // no cut here: the lookup keeps two
  };
  for (const ListCase& c : cases) EXPECT_EQ(NormalizeQueue(c.in), c.out);
}

// The signature holds one byte per element in ascending order and filters nothing, so fire with
// water and water with fire both give 1, 2, and an empty place sorts to the front as 0.
TEST(ComboSignature, SortsButKeepsDuplicatesAndZeros) {
  EXPECT_EQ(ComboSignature(ElementList{kFire, kWater}), bytes({1, 2}));
  EXPECT_EQ(ComboSignature(ElementList{kWater, kFire}), bytes({1, 2}));
  EXPECT_EQ(ComboSignature(ElementList{kFire, kFire}), bytes({2, 2}));
  EXPECT_EQ(ComboSignature(ElementList{kEarth, kNone}), bytes({0, 3}));
  EXPECT_EQ(ComboSignature(ElementList{kLightning}), bytes({4}));
  EXPECT_EQ(ComboSignature(ElementList{}), "");
}

TEST(SortedKey, LeavesItsArgumentAlone) {
  const ElementList in{kLightning, kWater, kWater};
  EXPECT_EQ(SortedKey(in), (ElementList{kWater, kWater, kLightning}));
  EXPECT_EQ(in, (ElementList{kLightning, kWater, kWater}));
}

// The caller's own list is reordered as a side effect: 4, 3, 1 becomes 1, 3, 4, both in the list
// and in the returned bytes.
TEST(Rk, SortsInPlaceAndReturnsTheBytes) {
  ElementList list{kLightning, kEarth, kWater};
  EXPECT_EQ(rk(list), bytes({1, 3, 4}));
  EXPECT_EQ(list, (ElementList{kWater, kEarth, kLightning}));
  ElementList empty;
  EXPECT_EQ(rk(empty), "");
}

}  // namespace
}  // namespace vantrel::game
