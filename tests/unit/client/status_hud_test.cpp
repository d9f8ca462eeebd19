// The status bar, toasts, the onboarding hint, the downed overlay and the run summary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client/hud/overlays.h"
#include "client/hud/status_hud.h"
#include "engine/image.h"
#include "engine/text.h"
#include "engine/text_utf8.h"
#include "play_fixture.h"

namespace vantrel::client {
namespace {

using engine::Color;

// Colours are premultiplied, so over black a translucent fill keeps its channels unchanged and
// just the alpha becomes 255. Expected values on this ground can be read straight from the fill.
constexpr Color kBlack{0, 0, 0, 255};
// The bar's fill (10, 8, 18, 208) over black.
constexpr Color kBarOnBlack{10, 8, 18, 255};

struct HudDraw : ::testing::Test {
  // The font is built from embedded data, so these tests need no asset files, and widths measured
  // with it match what is drawn.
  std::shared_ptr<engine::Font> font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();

  static engine::Image canvas(Color bg = kBlack) {
    engine::Image img(1280, 720);
    img.Fill(bg);
    return img;
  }
  // A fresh canvas for every call keeps pixels of an earlier state from leaking into the next
  // check.
  engine::Image bar(const StatusBarState& s) {
    engine::Image img = canvas();
    drawStatusBar(img, *font, s);
    return img;
  }
  static StatusPlayer player(int64_t hp, int64_t maxHP, int64_t xp, int64_t xpNext, int perks = 0) {
    StatusPlayer p{3, hp, maxHP, xp, xpNext, {}};
    for (int i = 0; i < perks; ++i) p.perks.push_back("Perk " + std::to_string(i));
    return p;
  }
  // Whether any pixel of the box differs from c.
  static bool anyBut(const engine::Image& img, int x0, int y0, int x1, int y1, Color c) {
    // The box is half-open: x1 and y1 themselves are not looked at, and an empty box gives false.
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (img.At(x, y) != c) return true;
      }
    }
    return false;
  }
};

TEST(StatusHud, PlaceLabels) {
  struct Case {
    bool tutorial;
    int64_t dungeon;
    std::string text;
    Color color;
  };
  // Zero and negative dungeon numbers both read as home. Floors 3, 6 and 9 carry the boss mark
  // while 1 and 4 do not, and the tutorial flag overrides the number, even 3.
  const Case cases[] = {
      {false, 0, "HOME", {154, 216, 255, 255}},
      {false, -2, "HOME", {154, 216, 255, 255}},
      {false, 1, "FLOOR 1", {255, 204, 102, 255}},
      {false, 4, "FLOOR 4", {255, 204, 102, 255}},
      {false, 3, "FLOOR 3  \xc2\xb7  BOSS", {255, 107, 91, 255}},
      {false, 6, "FLOOR 6  \xc2\xb7  BOSS", {255, 107, 91, 255}},
      {false, 9, "FLOOR 9  \xc2\xb7  BOSS", {255, 107, 91, 255}},
      {true, 0, "THE VAULT", {160, 232, 255, 255}},
      {true, 3, "THE VAULT", {160, 232, 255, 255}},
  };
  for (const Case& c : cases) {
    const PlaceLabel got = placeLabel(c.tutorial, c.dungeon);
    EXPECT_EQ(got.text, c.text) << c.tutorial << " " << c.dungeon;
    EXPECT_EQ(got.color, c.color) << c.text;
  }
}

TEST(StatusHud, OnboardingHints) {
  const std::string first = "Step onto a glowing Frequency Station to attune your first element";
  const std::string second = "Load frequencies with Q / W / E / R, then cast with A / S / D / F";
  // The arguments are whether a record exists, how many frequencies are unlocked and whether a
  // cast was made. A missing record outranks the other two, so 3 unlocked and a cast still give
  // the first hint.
  EXPECT_EQ(onboardingHint(false, 0, false), first);
  EXPECT_EQ(onboardingHint(false, 3, true), first) << "no record";
  EXPECT_EQ(onboardingHint(true, 0, true), first);
  EXPECT_EQ(onboardingHint(true, 1, false), second);
  EXPECT_EQ(onboardingHint(true, 1, true), "");
}

TEST(StatusHud, ToastSlidesInHoldsAndFades) {
  struct Case {
    double age;
    double fade, top;
    bool shown;
  };
  // The slide covers 14 px in 0.18 s: at 0.09 the top is 44 + 7 = 51. The fade starts at 1.6 and
  // lasts 0.9 s, so 2.05 gives 1 - 0.45 / 0.9 = 0.5. At exactly 2.5 the toast already counts as
  // hidden.
  const Case cases[] = {
      {0, 1, 44, true},       {0.09, 1, 51, true},     {0.18, 1, 58, true},
      {1.6, 1, 58, true},     {2.05, 0.5, 58, true},   {2.4, 1 - 0.8 / 0.9, 58, true},
      {2.5, 0, 58, false},    {2.6, 0, 58, false},
  };
  for (const Case& c : cases) {
    const ToastLook l = toastLook(c.age);
    EXPECT_NEAR(l.fade, c.fade, 1e-9) << c.age;
    EXPECT_NEAR(l.top, c.top, 1e-9) << c.age;
    EXPECT_EQ(toastShown("Saved", c.age), c.shown) << c.age;
  }
  EXPECT_FALSE(toastShown("", 0.5));
}

TEST(StatusHud, SoundToggleHitBox) {
  // Both edges belong to the box: x runs from 1204 to 1272 and y from 4 to 32, and one pixel
  // further on any side misses.
  EXPECT_TRUE(soundToggleHit(1204, 4));
  EXPECT_TRUE(soundToggleHit(1272, 32));
  EXPECT_FALSE(soundToggleHit(1203, 20));
  EXPECT_FALSE(soundToggleHit(1273, 20));
  EXPECT_FALSE(soundToggleHit(1240, 3));
  EXPECT_FALSE(soundToggleHit(1240, 33));
}

TEST(StatusHud, ToastTextIsCutAtACharacter) {
  WorldView w;
  // One byte of room is left before the limit, so the next character's first byte would fit and
  // its second would not. The whole character must go, leaving the toast one byte under the limit.
  std::string long_text(kMaxToastBytes - 1, 'a');
  long_text += "\xc3\xa9 and more";  // a two-byte character across the limit
  setToast(w, TimePoint{} + std::chrono::seconds(5), long_text);
  EXPECT_EQ(w.toast, std::string(kMaxToastBytes - 1, 'a'));
  EXPECT_EQ(w.toastAt, TimePoint{} + std::chrono::seconds(5));
  // The dash takes three bytes after "ab". A limit of 4 would split it, so the cut falls back to
  // 2; a limit of 5 holds it exactly.
  EXPECT_EQ(engine::Utf8Prefix("ab\xe2\x80\x94", 4), "ab");
  EXPECT_EQ(engine::Utf8Prefix("ab\xe2\x80\x94", 5), "ab\xe2\x80\x94");
  EXPECT_EQ(engine::Utf8Prefix("\xff\xfe", 1), "\xff") << "a malformed byte is a character";
}

TEST_F(HudDraw, BarHealthExperienceAndPerks) {
  StatusBarState s;
  EXPECT_EQ(bar(s).At(700, 20), kBarOnBlack);
  EXPECT_EQ(bar(s).At(1100, 17), kBarOnBlack) << "no level panel without a record";

  struct Case {
    int64_t hp, maxHP;
    Color at1100, at1150;
  };
  const Color green{110, 229, 123, 255}, track{34, 12, 12, 255};
  // The probes at 1100 and 1150 lie on either side of where a 60 of 100 bar ends, so one pixel
  // shows the fill and the other the track. A maximum of 0 must not lead to a division that fills
  // the bar.
  const Case cases[] = {
      {60, 100, green, track},
      {0, 0, track, track},                          // MaxHP 0: only the dark track
      {150, 100, green, green},                      // above the maximum: a longer bar
      {20, 100, track, track},                       // 20 px: red, ends at 1078
  };
  for (const Case& c : cases) {
    s.player = player(c.hp, c.maxHP, 0, 0);
    const engine::Image img = bar(s);
    EXPECT_EQ(img.At(1100, 20), c.at1100) << c.hp << "/" << c.maxHP;
    EXPECT_EQ(img.At(1150, 20), c.at1150) << c.hp << "/" << c.maxHP;
  }
  // At 20 of 100 both probes above see the track, so the low-health red needs a probe further
  // left, inside the short bar.
  s.player = player(20, 100, 0, 0);
  EXPECT_EQ(bar(s).At(1070, 20), (Color{255, 75, 75, 255}));

  // Experience: half full with its bright tip; none without a next level; no tip at 0.02.
  const Color gold{255, 204, 102, 255}, tip{255, 240, 176, 255}, empty{26, 20, 34, 255};
  // The bar spans the 1280 px canvas: 50 of 100 ends at 640, which puts 637 in the bright tip and
  // 300 in the plain fill.
  s.player = player(50, 100, 50, 100);
  engine::Image img = bar(s);
  EXPECT_EQ(img.At(300, 38), gold);
  EXPECT_EQ(img.At(637, 38), tip);
  EXPECT_EQ(img.At(900, 38), empty);
  // With a next-level figure of 0 there is no ratio to draw, so the bar stays empty although 50
  // points are held.
  s.player = player(50, 100, 50, 0);
  EXPECT_EQ(bar(s).At(300, 38), empty);
  // 0.02 of 1280 is 25.6 px, so 22 is filled and 30 is not.
  s.player = player(50, 100, 2, 100);
  img = bar(s);
  EXPECT_EQ(img.At(22, 38), gold) << "no tip at 0.02";
  EXPECT_EQ(img.At(30, 38), empty);

  // Perks grow upward from top 520; the eighth is at 415.
  s.player = player(50, 100, 0, 0, 8);
  img = bar(s);
  // Chips are stacked 15 px apart: the eighth starts at 520 - 7 * 15 = 415 and covers y 420. With
  // seven, the highest starts at 430 and leaves that pixel black.
  const Color perkChip{12, 10, 20, 255};
  EXPECT_EQ(img.At(10, 530), perkChip);
  EXPECT_EQ(img.At(10, 420), perkChip);
  s.player = player(50, 100, 0, 0, 7);
  EXPECT_EQ(bar(s).At(10, 420), kBlack);
}

TEST_F(HudDraw, AHugePerkIsCopiedCutAndLaidOutOnce) {
  proto::PlayerSnap snap;
  snap.Level = 3;
  snap.HP = snap.MaxHP = 100;
  std::string huge = "Iron Will ";
  while (huge.size() < (2u << 20)) huge += "\xc3\xa9";  // two-byte characters
  snap.Perks = {"Swift", huge};
  const StatusPlayer p = statusPlayerOf(snap);
  ASSERT_EQ(p.perks.size(), 2u);
  EXPECT_EQ(p.perks[0], "Swift") << "a normal perk is kept whole";
  EXPECT_EQ(p.perks[1], engine::ShownText(huge));
  EXPECT_LE(p.perks[1].size(), engine::kMaxTextBytes);

  // Frame after frame the bar lays out nothing new: every text comes from the shaping cache.
  StatusBarState s;
  s.player = p;
  const engine::Image first = bar(s);
  const uint64_t shaped = font->Stats().shaped;
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(bar(s).ReadPixels(), first.ReadPixels());
  EXPECT_EQ(font->Stats().shaped, shaped);
  EXPECT_LT(font->Stats().shapedBytes, engine::FontCacheLimits{}.shapedBytes / 16);

  // The normal perk's line is drawn as without the long one beside it.
  StatusBarState one;
  one.player = p;
  one.player->perks.pop_back();
  const engine::Image alone = bar(one);
  for (int y = 520; y < 536; ++y) {
    for (int x = 0; x < 200; ++x) ASSERT_EQ(first.At(x, y), alone.At(x, y)) << x << "," << y;
  }
}

TEST_F(HudDraw, FloorChipsAndSoundSwitch) {
  StatusBarState s;
  // The offset is measured from the label's text because the chip's position moves with the width
  // of the place name; the probe then sits 5 px inside it.
  const double f = 20 + font->Measure("FLOOR 2", 14) + 10 + 14;  // where the hostiles chip starts
  const int probe = static_cast<int>(f) + 5;
  s.dungeon = 2;
  s.hostiles = 4;
  EXPECT_NE(bar(s).At(probe, 20), kBarOnBlack) << "a hostiles chip on a floor";
  // The hostile count stays at 4, so the chip's absence comes from the dungeon number alone.
  s.dungeon = 0;
  const double home = 20 + font->Measure("HOME", 14) + 10 + 14;
  EXPECT_EQ(bar(s).At(static_cast<int>(home) + 5, 20), kBarOnBlack) << "none in the camp";
  s.phase = 1;
  EXPECT_TRUE(anyBut(bar(s), static_cast<int>(home), 14, static_cast<int>(home) + 30, 30, kBarOnBlack))
      << "the cleared note follows the place chip in the camp";

  // Unmuted: a gold pill with the knob on the right; muted: grey with the knob on the left.
  s = {};
  // The probe at 1249 lies on the pill between the two knob positions, 1258 on the right and 1240
  // on the left.
  engine::Image img = bar(s);
  EXPECT_EQ(img.At(1249, 18), (Color{204, 160, 74, 255}));
  EXPECT_EQ(img.At(1258, 18), (Color{255, 230, 160, 255}));
  s.muted = true;
  img = bar(s);
  EXPECT_EQ(img.At(1249, 18), (Color{58, 54, 68, 255}));
  EXPECT_EQ(img.At(1240, 18), (Color{138, 134, 150, 255}));

  s.showFPS = true;
  s.fps = 59.6;
  // The counter is drawn below the bar, so its ground is the black canvas and not the bar's fill.
  EXPECT_TRUE(anyBut(bar(s), 1200, 48, 1266, 62, kBlack)) << "the frame counter";
  s.showFPS = false;
  EXPECT_FALSE(anyBut(bar(s), 1200, 48, 1266, 62, kBlack));
}

TEST_F(HudDraw, ToastPanelAndHintBanner) {
  engine::Image img = canvas();
  // At age 1.0 the toast has finished its slide and not begun to fade, so the accent colour
  // appears at full strength.
  drawToastPanel(img, *font, "Saved", 1.0);
  // The panel is centred on 640 and is 48 px wider than its text; the accent bar is sampled 7 px
  // in from the left edge.
  const double x = 640 - (font->Measure("Saved", 20) + 48) / 2;
  EXPECT_EQ(img.At(static_cast<int>(x) + 7, 70), (Color{255, 204, 102, 255})) << "the accent bar";

  img = canvas();
  const std::string_view hint = "Step onto a glowing Frequency Station to attune your first element";
  drawHintBanner(img, *font, hint, 0);
  // The blend adds the ground's share to the premultiplied accent: 108 + 12 * 36 / 255 rounds to
  // 110, 231 + 18 * 36 / 255 rounds to 234, and blue is clamped at 255.
  const double hx = 640 - (font->Measure(hint, 16) + 48) / 2;
  // The accent bar (108, 231, 255, 219 at menuT 0) over the banner's fill (12, 18, 28, 220).
  EXPECT_EQ(img.At(static_cast<int>(hx) + 9, 100), (Color{110, 234, 255, 255}));
}

TEST(Overlays, FiguresAndTexts) {
  EXPECT_EQ(reviveLine(0), "Crawl to an ally to be revived");
  // The percentage is cut, not rounded, so 0.999 does not claim 100% before the revival is
  // complete.
  EXPECT_EQ(reviveLine(0.999), "Being revived\xe2\x80\xa6 99%");
  EXPECT_EQ(reviveLine(0.5), "Being revived\xe2\x80\xa6 50%");
  // NaN is treated like no progress instead of reaching the number formatting.
  EXPECT_EQ(reviveLine(std::nan("")), "Crawl to an ally to be revived");

  // The width is capped at 220, and 1.25 gives half of it.
  EXPECT_EQ(surrenderFill(3), 220);
  EXPECT_EQ(surrenderFill(1.25), 110);
  // Kind 1 is full at 2 and kind 2 at 3, so 1 and 1.5 both give half of 260. Larger times stay at
  // 260.
  EXPECT_EQ(downedCastFill(1, 2), 260);
  EXPECT_EQ(downedCastFill(1, 9), 260);
  EXPECT_EQ(downedCastFill(1, 1), 130);
  EXPECT_EQ(downedCastFill(2, 3), 260);
  EXPECT_EQ(downedCastFill(2, 1.5), 130);
  EXPECT_EQ(downedCastLabel(1, game::kWater), "loading Water");
  // An element number without a name shows a question mark rather than failing.
  EXPECT_EQ(downedCastLabel(1, 99), "loading ?");
  EXPECT_EQ(downedCastLabel(2, game::kFire), "channelling cast");

  // The outcome must match exactly: a capital letter or a trailing space counts as a lost run.
  for (const char* lost : {"Cleared", "cleared ", "", "wiped"}) EXPECT_FALSE(runWon(lost)) << lost;
  EXPECT_TRUE(runWon("cleared"));

  // Fractions of a second are dropped, and minutes run on past 59 instead of turning into hours.
  EXPECT_EQ(runTimeText(125.7), "2:05");
  EXPECT_EQ(runTimeText(184), "3:04");
  EXPECT_EQ(runTimeText(3600), "60:00");
  EXPECT_EQ(runTimeText(0), "0:00");
  EXPECT_EQ(runTimeText(-5), "0:00");
  EXPECT_EQ(runTimeText(std::nan("")), "0:00");
  // Infinity is capped before the conversion to whole seconds: 150000000000000000 minutes are 9e18
  // seconds, which still fits in a signed 64-bit integer.
  EXPECT_EQ(runTimeText(std::numeric_limits<double>::infinity()), "150000000000000000:00");

  proto::RunSummaryMsg m;
  m.Floor = 3;
  m.Gold = -7;
  m.Kills = 18;
  m.Items = 2;
  m.Seconds = 65;
  const auto rows = summaryRows(m);
  EXPECT_EQ(rows[0].label, "Floor reached");
  EXPECT_EQ(rows[1].value, "-7");
  EXPECT_EQ(rows[3].label, "Loot found");
  EXPECT_EQ(rows[4].value, "1:05");
}

TEST_F(HudDraw, DownedLayer) {
  DownedView v;
  engine::Image img = canvas();
  drawDownedLayer(img, *font, v, nullptr, 0.5);
  EXPECT_EQ(img.At(100, 100), (Color{80, 6, 6, 255})) << "the red wash over black";
  // The panel's colour is read from the picture, so the checks for missing bars hold whatever
  // shade the panel has over the wash.
  const Color panelBg = img.At(450, 405);
  EXPECT_EQ(img.At(530, 405), panelBg) << "no surrender track at 0";
  EXPECT_EQ(img.At(512, 334), panelBg) << "no downed-cast bar";

  v.surrenderT = 3;
  v.dcKind = 2;
  // For kind 2, a time of 1.5 fills 130 px of 260, which puts the bar's end between the probes at
  // 635 and 650.
  v.dcT = 1.5;
  img = canvas();
  drawDownedLayer(img, *font, v, nullptr, 0.5);
  EXPECT_EQ(img.At(748, 405), (Color{255, 90, 90, 255})) << "a full surrender bar";
  EXPECT_EQ(img.At(520, 334), (Color{255, 207, 74, 255})) << "channelling";
  EXPECT_EQ(img.At(635, 334), (Color{255, 207, 74, 255}));
  EXPECT_NE(img.At(650, 334), (Color{255, 207, 74, 255})) << "half of 260 wide";

  // The vignette is drawn tinted red: green and blue at a fifth.
  engine::Image vignette(1280, 720);
  vignette.Fill({100, 100, 100, 100});
  img = canvas();
  drawDownedLayer(img, *font, DownedView{}, &vignette, 0.5);
  // The tint leaves the vignette at (100, 20, 20) with alpha 100, and 155 / 255 of the wash (80,
  // 6, 6) shows through: about 149 red and 24 green. The tolerance of 1 allows for rounding.
  const Color c = img.At(100, 100);
  EXPECT_NEAR(c.g, 20 + 6 * 155 / 255.0, 1);
  EXPECT_NEAR(c.r, 100 + 80 * 155 / 255.0, 1);
}

TEST_F(HudDraw, RunSummaryFadesInAndShowsTheContinueLineLate) {
  proto::RunSummaryMsg m;
  m.Outcome = "cleared";
  m.Floor = 3;
  m.Seconds = 125.5;
  const Color white{255, 255, 255, 255};

  engine::Image img = canvas(white);
  drawRunSummaryLayer(img, *font, m, 0.2, 0);
  // Black at alpha 88 leaves 255 - 88 = 167 of the white ground.
  EXPECT_EQ(img.At(100, 100), (Color{167, 167, 167, 255})) << "half strength: 88 of black";

  // With the same strength, only the continue line differs before and after 0.8 s.
  engine::Image before = canvas(white), after = canvas(white);
  // The last argument is the same in both calls, so a difference between the pictures can come
  // from the age alone.
  drawRunSummaryLayer(before, *font, m, 0.79, 0.3);
  drawRunSummaryLayer(after, *font, m, 0.81, 0.3);
  // The reference pixel comes from the same picture, so the check looks for text on the panel
  // without fixing the panel's colour.
  EXPECT_FALSE(anyBut(before, 430, 455, 850, 515, before.At(640, 470)))
      << "nothing between the rows and the continue line without a reward";
  EXPECT_TRUE(anyBut(after, 430, 495, 850, 515, after.At(640, 470)));

  m.Reward = "Stormcaller's Sigil";
  img = canvas(white);
  drawRunSummaryLayer(img, *font, m, 0.79, 0.3);
  // The reference moves up to y 445 because 470 now lies in the band where the reward text is
  // drawn.
  EXPECT_TRUE(anyBut(img, 430, 460, 850, 490, img.At(640, 445))) << "the reward line";

  // The outcome's colour rims the panel: gold when cleared, red otherwise.
  m.Outcome = "cleared ";
  img = canvas(kBlack);
  drawRunSummaryLayer(img, *font, m, 1, 0);
  // Gold would have a green channel near 204, so a green below 150 together with a strong red
  // tells the two rims apart.
  const Color rim = img.At(420, 360);
  EXPECT_GT(rim.r, 100);
  EXPECT_LT(rim.g, 150) << "a trailing space fails the run";
}

// Through the Game: what is drawn follows the shared state.
struct HudGame : PlayFixture {
  engine::Image frame() {
    engine::Image img(1280, 720);
    img.Fill(kBlack);
    return img;
  }
};

TEST_F(HudGame, OnboardingHintFollowsTheRules) {
  // The hint is drawn alone on black, so any other colour in the banner's band means it is
  // showing.
  auto hinted = [&] {
    engine::Image img = frame();
    game->drawOnboardingHint(img);
    return HudDraw::anyBut(img, 300, 86, 980, 124, kBlack);
  };
  EXPECT_TRUE(hinted()) << "no record: the first hint";
  // A record without unlocked frequencies still gives the first hint; the plain snapshot that
  // follows has some and leads to the second.
  snapshot([](proto::PlayerSnap& p) { p.UnlockedFrequencies = {}; });
  EXPECT_TRUE(hinted());
  snapshot();
  EXPECT_TRUE(hinted()) << "attuned, not cast yet";
  game->play.openShop = "forge";
  EXPECT_FALSE(hinted()) << "a shop is open";
  game->play.openShop.clear();
  game->narration.narrActive = campBeat();
  EXPECT_FALSE(hinted()) << "a story beat is on screen";
  // Shop and story beat are both cleared again, so the last check depends on the cast flag alone.
  game->narration.narrActive.reset();
  {
    // The flag is set under the game's mutex, and the scope releases it before the hint is drawn.
    MutexLock lock(game->mu);
    game->cast.hasCast = true;
  }
  EXPECT_FALSE(hinted()) << "nothing left to learn";
}

TEST_F(HudGame, DownedOverlayFollowsTheRecordOrTheDebugFlag) {
  auto drawn = [&] {
    engine::Image img = frame();
    game->drawDownedOverlay(img);
    // The red wash reaches this corner, away from the panel, so one pixel tells whether the
    // overlay was drawn.
    return img.At(100, 100) != kBlack;
  };
  {
    MutexLock lock(game->mu);
    // No player carries this id, so the debug flag has no record to act on.
    game->myID = "nobody";
  }
  game->debug.debugDowned = true;
  EXPECT_FALSE(drawn()) << "no record";
  {
    MutexLock lock(game->mu);
    game->myID = "me";
  }
  snapshot();
  game->debug.debugDowned = false;
  EXPECT_FALSE(drawn());
  game->debug.debugDowned = true;
  EXPECT_TRUE(drawn());
  game->debug.debugDowned = false;
  // The debug flag is off here, which leaves the record's own downed state as the cause.
  snapshot([](proto::PlayerSnap& p) { p.Downed = true; });
  EXPECT_TRUE(drawn());
}

TEST_F(HudGame, FrameDrawsTheBarTheToastAndTheSummary) {
  snapshot([](proto::PlayerSnap& p) {
    p.HP = 60;
    p.MaxHP = 100;
  });
  {
    MutexLock lock(game->mu);
    game->setToast("Saved");
  }
  // One second is past the 0.18 s slide and before the fade at 1.6 s.
  t += std::chrono::seconds(1);  // slid in
  engine::Image img = frame();
  game->Draw(img);
  EXPECT_EQ(img.At(1100, 20), (Color{110, 229, 123, 255})) << "the health bar";
  const double x = 640 - (game->font->Measure("Saved", 20) + 48) / 2;
  EXPECT_EQ(img.At(static_cast<int>(x) + 7, 70), (Color{255, 204, 102, 255})) << "the toast";

  // The toast's age is now 1 + 1.6 = 2.6 s, beyond its 2.5 s life.
  t += std::chrono::milliseconds(1600);
  img = frame();
  game->Draw(img);
  EXPECT_NE(img.At(static_cast<int>(x) + 7, 70), (Color{255, 204, 102, 255})) << "gone at 2.6 s";

  {
    MutexLock lock(game->mu);
    game->notices.runSummary = std::make_shared<proto::RunSummaryMsg>();
    game->notices.runSummaryAt = t;
  }
  // A second later the summary has faded in fully, so its panel colour can be compared exactly.
  t += std::chrono::seconds(1);
  img = frame();
  game->Draw(img);
  EXPECT_EQ(img.At(440, 300), (Color{18, 15, 26, 255})) << "the summary's panel covers the world";
}

}  // namespace
}  // namespace vantrel::client
