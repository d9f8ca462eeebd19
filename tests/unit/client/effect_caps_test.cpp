// The effect caps of a frame keep what can be seen: of each effect list, the newest records that
// are alive and reach the canvas, however many lie beyond it or are spent.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/draw/characters.h"
#include "client/draw/effect_caps.h"
#include "client/draw/feedback.h"
#include "client/draw/fx_layer.h"
#include "client/draw/spell_fx.h"

namespace vantrel::client {
namespace {

const CameraView kCam{0, 0, 1};
constexpr double kW = 1280, kH = 720;
const TimePoint kNow = TimePoint{} + std::chrono::hours(1);

// One record of a list: where it lies (its world x tells it apart) and whether it is spent.
struct Rec {
  double x = 0;
  bool spent = false;
};
Rec onScreen(int i) { return {0.01 * i}; }  // about the canvas centre
Rec offScreen(int i) { return {100000.0 + i}; }

TimePoint bornOf(const Rec& r) { return r.spent ? kNow - std::chrono::seconds(10) : kNow; }

// Builds the list of one effect from the records, copies what a frame draws and lists their x.
using CopyFn = std::function<std::vector<double>(const std::vector<Rec>&)>;

template <class T, class Make, class Copy>
CopyFn copier(Make make, Copy copy) {
  return [make, copy](const std::vector<Rec>& recs) {
    std::vector<T> list;
    for (const Rec& r : recs) list.push_back(make(r));
    std::vector<T> out;
    copy(list, out);
    std::vector<double> xs;
    for (const T& t : out) xs.push_back(t.x);
    return xs;
  };
}

// The spell effects go through a world view: `list` is filled, `drawn` read from the frame.
template <class T, class Out>
CopyFn spellCopier(std::function<T(const Rec&)> make, std::vector<T> WorldView::*list,
                   std::vector<Out> SpellFXFrame::*drawn) {
  return [=](const std::vector<Rec>& recs) {
    WorldView w;
    for (const Rec& r : recs) (w.*list).push_back(make(r));
    SpellFXFrame fx;
    copySpellFX(w, kCam, kW, kH, kNow, fx);
    std::vector<double> xs;
    for (const Out& o : fx.*drawn) xs.push_back(o.x);
    return xs;
  };
}

struct Cap {
  const char* what;
  std::size_t most;
  CopyFn copy;
};

std::vector<Cap> caps() {
  return {
      {"swings", kMaxDrawnSwings,
       copier<viewFX>([](const Rec& r) { return viewFX{r.x, 0, 1, 0, 40, "p", bornOf(r)}; },
                      [](const std::vector<viewFX>& l, std::vector<viewFX>& o) {
                        copyDrawnSwings(l, kCam, kW, kH, kNow, o);
                      })},
      {"sparks", kMaxDrawnSparks,
       copier<hitParticle>(
           [](const Rec& r) { return hitParticle{r.x, 0, 0, 0, 255, 200, 80, bornOf(r), 0.3}; },
           [](const std::vector<hitParticle>& l, std::vector<hitParticle>& o) {
             copyDrawnSparks(l, kCam, kW, kH, kNow, o);
           })},
      {"numbers", kMaxDrawnNumbers,
       copier<floatNum>(
           [](const Rec& r) {
             floatNum n{r.x, 0, 0, 0, 12, 255, 200, 80, false, bornOf(r), 0.85};
             // Inside the pop-in an unspent number is already drawn.
             n.born -= std::chrono::milliseconds(200);
             return n;
           },
           [](const std::vector<floatNum>& l, std::vector<floatNum>& o) {
             copyDrawnNumbers(l, kCam, kW, kH, kNow, o);
           })},
      {"beams", kMaxDrawnBeams,
       spellCopier<viewBeamFX, spellBeam>(
           [](const Rec& r) { return viewBeamFX{r.x, 0, 1, 0, 10, 2, {4}, bornOf(r)}; },
           &WorldView::beamFX, &SpellFXFrame::beams)},
      {"release rings", kMaxDrawnCasts,
       spellCopier<viewCastFX, spellCast>(
           [](const Rec& r) { return viewCastFX{r.x, 0, 30, 3, {1}, bornOf(r)}; },
           &WorldView::castFX, &SpellFXFrame::casts)},
      {"failed casts", kMaxDrawnCasts,
       spellCopier<viewCastFX, spellCast>(
           [](const Rec& r) { return viewCastFX{r.x, 0, 30, kFailedCastForm, {}, bornOf(r)}; },
           &WorldView::castFX, &SpellFXFrame::casts)},
      {"bursts", kMaxDrawnBursts,
       spellCopier<viewBurst, viewBurst>(
           [](const Rec& r) { return viewBurst{r.x, 0, 255, 0, 0, bornOf(r)}; },
           &WorldView::bursts, &SpellFXFrame::bursts)},
  };
}

TEST(EffectCaps, OnScreenEffectsAreKeptWhenOffScreenOnesOverflowTheCap) {
  for (const Cap& cap : caps()) {
    const int most = static_cast<int>(cap.most);
    // Eight on the canvas first, then more than the cap beyond it: all eight are drawn.
    std::vector<Rec> recs;
    std::vector<double> want;
    for (int i = 0; i < 8; ++i) {
      recs.push_back(onScreen(i));
      want.push_back(onScreen(i).x);
    }
    for (int i = 0; i < most + 200; ++i) recs.push_back(offScreen(i));
    EXPECT_EQ(cap.copy(recs), want) << cap.what;

    // Spent ones take no place either: eight live ones under a cap's worth of spent ones.
    recs.resize(8);
    for (int i = 0; i < most; ++i) recs.push_back({onScreen(100 + i).x, true});
    EXPECT_EQ(cap.copy(recs), want) << cap.what << ", under spent ones";

    // More on the canvas than the cap, mixed with ones beyond it: the newest on it, in order.
    recs.clear();
    want.clear();
    for (int i = 0; i < most + 5; ++i) {
      recs.push_back(onScreen(i));
      recs.push_back(offScreen(i));
      if (i >= 5) want.push_back(onScreen(i).x);
    }
    EXPECT_EQ(cap.copy(recs), want) << cap.what << ", more than the cap on screen";

    EXPECT_TRUE(cap.copy({}).empty()) << cap.what;
  }
}

TEST(EffectCaps, BeamsAndRingsWiderThanTheScreenAreDrawnWithinTheirArea) {
  // Each huge beam covers the canvas with all three strokes, each huge ring with its fill and
  // its rims: the newest that fit in kSpellFXAreaCanvases canvases are drawn, in order.
  WorldView w;
  for (int i = 0; i < static_cast<int>(kMaxDrawnBeams); ++i) {
    w.beamFX.push_back({0.01 * i, 0, 1, 0, 1e5, 1e5, {4}, kNow});
  }
  for (int i = 0; i < static_cast<int>(kMaxDrawnCasts); ++i) {
    w.castFX.push_back({0.01 * i, 0, 1e5, static_cast<uint8_t>(i % 2 ? 3 : kFailedCastForm), {1}, kNow});
  }
  SpellFXFrame fx;
  copySpellFX(w, kCam, kW, kH, kNow, fx);
  const auto beams = static_cast<std::size_t>(kSpellFXAreaCanvases / 3);
  const auto rings = static_cast<std::size_t>(kSpellFXAreaCanvases / 2);
  ASSERT_EQ(fx.beams.size(), beams);
  ASSERT_EQ(fx.casts.size(), rings);
  for (std::size_t i = 0; i < beams; ++i) {
    EXPECT_DOUBLE_EQ(fx.beams[i].x, 0.01 * static_cast<double>(kMaxDrawnBeams - beams + i));
  }
  EXPECT_DOUBLE_EQ(fx.casts.back().x, 0.01 * (kMaxDrawnCasts - 1));

  // One beam of any width is still drawn.
  w.beamFX.assign(1, {0, 0, 1, 0, 1e300, 1e300, {4}, kNow});
  copySpellFX(w, kCam, kW, kH, kNow, fx);
  EXPECT_EQ(fx.beams.size(), 1u);
}

TEST(EffectCaps, ForNewestShownKeepsTheNewestAcceptedInOrder) {
  const std::vector<int> list{1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    std::size_t most;
    std::vector<int> want;
  } cases[] = {{0, {}}, {1, {8}}, {2, {6, 8}}, {4, {2, 4, 6, 8}}, {10, {2, 4, 6, 8}}};
  for (const Case& c : cases) {
    std::vector<int> got;
    forNewestShown(list, c.most, [](int v) { return v % 2 == 0; }, [&](int v) { got.push_back(v); });
    EXPECT_EQ(got, c.want) << c.most;
  }
  // Within a budget of cost, each even record costing its value: 8 + 6 fit in 14, 4 more do not;
  // the newest is kept whatever it costs.
  struct Budget {
    double budget;
    std::vector<int> want;
  } budgets[] = {{14, {6, 8}}, {13.9, {8}}, {0, {8}}, {100, {2, 4, 6, 8}}};
  for (const Budget& b : budgets) {
    std::vector<int> got;
    forNewestWithin(
        list, 10, b.budget, [](int v) { return v % 2 == 0; }, [](int v) { return double(v); },
        [&](int v) { got.push_back(v); });
    EXPECT_EQ(got, b.want) << b.budget;
  }
}

}  // namespace
}  // namespace vantrel::client
