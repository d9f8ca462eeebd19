// The controller in the game: the fold of its keys into the game's (bound where they go down,
// merged with the keyboard's), play and menus driven by it, the shop's highlight, the rumble
// for a hit, a replay that never reads it, and its layout on the controls card and in the
// README, from the one table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/screens/controls.h"
#include "client/screens/pad_layout.h"
#include "client/shell/gamepad.h"
#include "client/session/recording.h"
#include "client/shell/replay.h"
#include "engine/png.h"
#include "play_fixture.h"
#include "proto/control.h"
#include "proto/encode.h"

namespace vantrel::client {
namespace {

using engine::Key;

// ---- the fold ----

struct Fold : ::testing::Test {
  engine::InputTracker tracker;
  PadFold fold;
  Fold() { tracker.SetPadConnected(true); }
  engine::Input step(PadContext where) { return fold.Apply(tracker.Step(), where); }
};

TEST_F(Fold, AButtonPressesItsKeyWithTheKeysEdges) {
  struct Case {
    Key pad;
    PadContext where;
    Key want;
  };
  const Case cases[] = {
      {Key::PadX, PadContext::Play, Key::Q},           {Key::PadY, PadContext::Play, Key::W},
      {Key::PadA, PadContext::Play, Key::E},           {Key::PadB, PadContext::Play, Key::R},
      {Key::PadRightTrigger, PadContext::Play, Key::A}, {Key::PadLeftTrigger, PadContext::Play, Key::F},
      {Key::PadRightStickPush, PadContext::Play, Key::Space}, {Key::PadStickLeft, PadContext::Play, Key::ArrowLeft},
      {Key::PadA, PadContext::Menus, Key::Enter},      {Key::PadB, PadContext::Menus, Key::Escape},
      {Key::PadDown, PadContext::Menus, Key::ArrowDown}, {Key::PadBack, PadContext::Menus, Key::Tab},
      {Key::PadB, PadContext::Shop, Key::Escape},      {Key::PadX, PadContext::Shop, Key::Q},
  };
  for (const Case& c : cases) {
    tracker.KeyDown(c.pad);
    engine::Input in = step(c.where);
    EXPECT_TRUE(in.IsPressed(c.want) && in.IsHeld(c.want)) << padName(c.pad);
    EXPECT_TRUE(in.IsPressed(c.pad)) << "the controller's own key stays";
    EXPECT_EQ(in.HeldUpdates(c.want), 1);
    in = step(c.where);
    EXPECT_FALSE(in.IsPressed(c.want));
    EXPECT_EQ(in.HeldUpdates(c.want), 2) << padName(c.pad);
    tracker.KeyUp(c.pad);
    in = step(c.where);
    EXPECT_TRUE(in.IsReleased(c.want)) << padName(c.pad);
    EXPECT_FALSE(in.IsHeld(c.want));
  }
  // Buttons without a meaning in menus press nothing there; the shop keeps the d-pad's ↑ ↓ and A
  // for itself.
  for (auto [pad, where] : {std::pair{Key::PadX, PadContext::Menus}, {Key::PadRightTrigger, PadContext::Menus},
                            {Key::PadUp, PadContext::Shop}, {Key::PadA, PadContext::Shop}}) {
    tracker.KeyDown(pad);
    const engine::Input in = step(where);
    for (int k = 1; k < static_cast<int>(engine::kFirstPadKey); ++k) {
      EXPECT_FALSE(in.held[static_cast<size_t>(k)]) << padName(pad) << " pressed key " << k;
    }
    tracker.KeyUp(pad);
    step(where);
  }
}

TEST_F(Fold, AHeldButtonKeepsTheKeyItWentDownAs) {
  // A confirms on the title; held into the game it stays Enter and never loads Earth.
  tracker.KeyDown(Key::PadA);
  EXPECT_TRUE(step(PadContext::Menus).IsPressed(Key::Enter));
  engine::Input in = step(PadContext::Play);
  EXPECT_TRUE(in.IsHeld(Key::Enter));
  EXPECT_FALSE(in.IsHeld(Key::E));
  tracker.KeyUp(Key::PadA);
  in = step(PadContext::Play);
  EXPECT_TRUE(in.IsReleased(Key::Enter));
  EXPECT_FALSE(in.IsPressed(Key::E));
  tracker.KeyDown(Key::PadA);
  EXPECT_TRUE(step(PadContext::Play).IsPressed(Key::E)) << "pressed again, it is Earth";
}

TEST_F(Fold, TheKeyboardAndTheControllerHoldOneKey) {
  tracker.KeyDown(Key::Q);
  EXPECT_TRUE(step(PadContext::Play).IsPressed(Key::Q));
  tracker.KeyDown(Key::PadX);
  engine::Input in = step(PadContext::Play);
  EXPECT_FALSE(in.IsPressed(Key::Q)) << "already down";
  EXPECT_EQ(in.HeldUpdates(Key::Q), 2);
  tracker.KeyUp(Key::Q);
  in = step(PadContext::Play);
  EXPECT_TRUE(in.IsHeld(Key::Q)) << "the controller still holds it";
  EXPECT_FALSE(in.IsReleased(Key::Q));
  EXPECT_EQ(in.HeldUpdates(Key::Q), 3) << "one hold, counted on";
  tracker.KeyUp(Key::PadX);
  in = step(PadContext::Play);
  EXPECT_TRUE(in.IsReleased(Key::Q));
  EXPECT_FALSE(fold.Needed(engine::Input{})) << "nothing left to fold once all is up";

  // L3 is two keys at once: clearing the queue, and surrender while down.
  tracker.KeyDown(Key::PadLeftStick);
  in = step(PadContext::Play);
  EXPECT_TRUE(in.IsPressed(Key::Backspace) && in.IsPressed(Key::G));
}

TEST_F(Fold, EachPressIsAStrokeInItsPlace) {
  tracker.TypeUTF8("a");
  tracker.KeyDown(Key::PadDown);
  tracker.KeyDown(Key::PadStickDown);  // both put ArrowDown down: once
  tracker.TypeUTF8("b");
  const engine::Input in = step(PadContext::Menus);
  const std::vector<engine::Stroke> want{{Key::Unknown, U'a'}, {Key::PadDown, 0}, {Key::ArrowDown, 0},
                                         {Key::PadStickDown, 0}, {Key::Unknown, U'b'}};
  EXPECT_EQ(in.strokes, want);
}

// ---- in the game ----

struct PadPlay : PlayFixture {
  void SetUp() override {
    PlayFixture::SetUp();
    keys.SetPadConnected(true);
  }
  void press(Key k) {
    down(k);
    step();
    up(k);
    step();
  }
};

TEST_F(PadPlay, TheStickWalksAndTheButtonsCast) {
  snapshot();
  rawLines();
  down(Key::PadStickRight);
  step();
  auto in = sent<proto::Input>("input");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_TRUE(in[0].Right);
  EXPECT_FALSE(in[0].Left || in[0].Up || in[0].Down);
  up(Key::PadStickRight);
  step();
  in = sent<proto::Input>("input");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_FALSE(in[0].Right) << "let go, the player stops";

  press(Key::PadX);  // Water
  press(Key::PadY);  // Lightning
  press(Key::PadRightShoulder);  // AREA
  const auto casts = sent<proto::CastMsg>("cast");
  ASSERT_EQ(casts.size(), 1u);
  EXPECT_EQ(casts[0].Elements, (proto::Bytes{game::kWater, game::kLightning}));
  EXPECT_EQ(casts[0].Form, 1);
}

TEST_F(PadPlay, HeldDownTheLeftStickClickSurrenders) {
  snapshot([](proto::PlayerSnap& p) { p.Downed = true; });
  rawLines();
  down(Key::PadLeftStick);
  for (int i = 0; i < 3; ++i) step();
  const auto in = sent<proto::Input>("input");
  ASSERT_EQ(in.size(), 3u);
  EXPECT_TRUE(in[2].Surrender);
  EXPECT_NEAR(game->play.surrenderT, 3.0 / 60, 1e-9);
}

TEST_F(PadPlay, MenusAndPanelsGoByTheDpadAndAB) {
  // The equipment panel: Back opens it, the d-pad moves, B closes it.
  snapshot([](proto::PlayerSnap& p) { p.Inventory.resize(2); });
  press(Key::PadBack);
  EXPECT_TRUE(game->play.invOpen);
  press(Key::PadDown);
  EXPECT_EQ(game->play.invSel, 1);
  press(Key::PadB);
  EXPECT_FALSE(game->play.invOpen);
  // Start opens the options; there the d-pad chooses and A toggles; B goes back to the game.
  press(Key::PadStart);
  ASSERT_EQ(game->screen, screenOptions);
  press(Key::PadDown);
  press(Key::PadDown);
  EXPECT_EQ(game->menu.optIdx, 2);
  press(Key::PadA);
  EXPECT_TRUE(game->settings.Fullscreen);
  press(Key::PadB);
  EXPECT_EQ(game->screen, screenGame);
}

TEST_F(PadPlay, TheShopIsChosenWithTheDpadAndBoughtWithA) {
  proto::Welcome w;
  w.ID = "me";
  w.Vendors = {{"smith", "Smith", "ff8800", "Hammers", 500, 400}};
  for (int i = 1; i <= 11; ++i) {
    proto::UpgradeInfo u;
    u.ID = "u" + std::to_string(i);
    u.NPC = "smith";
    u.Name = "Upgrade " + std::to_string(i);
    u.BasePrice = 10;
    u.PriceScale = 1;
    u.MaxLevel = 3;
    w.Upgrades.push_back(u);
  }
  game->handleWelcome(w);
  snapshot();
  step();
  rawLines();
  game->play.openShop = "smith";
  game->play.shopSel = 0;
  press(Key::PadDown);
  press(Key::PadDown);
  EXPECT_EQ(game->play.shopSel, 2);
  press(Key::PadA);
  auto buys = sent<proto::ShopBuyMsg>("shop_buy");
  ASSERT_EQ(buys.size(), 1u);
  EXPECT_EQ(buys[0].UpgradeID, "u3");
  EXPECT_EQ(game->play.openShop, "smith") << "A buys; it neither closes the shop nor loads Earth";
  {
    MutexLock lock(game->mu);
    EXPECT_TRUE(game->cast.elementQueue.empty());
  }
  press(Key::PadUp);
  press(Key::PadUp);
  press(Key::PadUp);
  EXPECT_EQ(game->play.shopSel, 9) << "wraps to the last row shown, the tenth, past the digits' nine";
  press(Key::PadA);
  buys = sent<proto::ShopBuyMsg>("shop_buy");
  ASSERT_EQ(buys.size(), 1u);
  EXPECT_EQ(buys[0].UpgradeID, "u10");
  // A digit in the same frame as A buys the digit's: one purchase a frame.
  down(Key::Digit1);
  down(Key::PadA);
  step();
  up(Key::Digit1);
  up(Key::PadA);
  step();
  buys = sent<proto::ShopBuyMsg>("shop_buy");
  ASSERT_EQ(buys.size(), 1u);
  EXPECT_EQ(buys[0].UpgradeID, "u1");

  // The highlight shows only while a controller plays.
  engine::Image canvas(kCanvasW, kCanvasH);
  game->drawShopPanel(canvas);
  const auto highlightAt = [&](int y) {
    for (int x = 889; x < 895; ++x) {
      if (canvas.At(x, y) == engine::Color{255, 236, 180, 255}) return true;
    }
    return false;
  };
  EXPECT_TRUE(highlightAt(static_cast<int>(shopRowTop(9)) + 28));
  EXPECT_FALSE(highlightAt(static_cast<int>(shopRowTop(2)) + 28));
  keys.SetPadConnected(false);
  step();
  engine::Image plain(kCanvasW, kCanvasH);
  game->drawShopPanel(plain);
  bool any = false;
  for (int y = 80; y < 720 && !any; ++y) {
    for (int x = 886; x < 895 && !any; ++x) any = plain.At(x, y) == engine::Color{255, 236, 180, 255};
  }
  EXPECT_FALSE(any) << "no highlight without a controller";
}

TEST_F(PadPlay, AHitOnTheLocalPlayerRumbles) {
  snapshot();
  step();
  const int before = headless.window.Rumbles();
  const auto hit = [&](std::string victim, uint64_t tick) {
    proto::StateMsg s;
    s.Tick = tick;
    proto::PlayerSnap me;
    me.ID = "me";
    s.Players.push_back(me);
    s.Hits.push_back(proto::HitFX{0, 0, 12, {}, true, "foe", std::move(victim)});
    game->handleState(s);
    step();
  };
  hit("someone else", 5);
  EXPECT_EQ(headless.window.Rumbles(), before) << "another player's hit";
  hit("me", 6);
  EXPECT_EQ(headless.window.Rumbles(), before + 1);
  EXPECT_GT(headless.window.LastRumble().first, 0);
  EXPECT_GT(headless.window.LastRumble().second, 0);
  step();
  EXPECT_EQ(headless.window.Rumbles(), before + 1) << "once per hit";
}

// A replay never reads the controller: its buttons neither steer the replay nor act in it, and
// its hits do not rumble.
TEST(PadReplay, AReplayNeverReadsTheController) {
  // A second of a session, recorded to a file as the client records one: the welcome, then
  // snapshots in which the local player is hit.
  const std::string path = freshTestDir("pad-replay") + "/session.jsonl.zst";
  {
    double now = 0;
    SessionRecorder::Options ro;
    ro.now = [&now] { return now; };
    auto sink = OpenRecordFile(path);
    ASSERT_TRUE(sink) << sink.error().message;
    ro.sink = std::move(sink).value();
    SessionRecorder rec(std::move(ro));
    proto::Welcome w;
    w.ID = "me";
    std::string welcome = proto::EncodeEnvelope(proto::kMsgWelcome, w);
    if (!welcome.empty() && welcome.back() == '\n') welcome.pop_back();
    rec.Add(RecordKind::Control, std::make_shared<const std::string>(welcome));
    for (int i = 0; i < 30; ++i) {
      now = i / 30.0;
      proto::StateMsg s;
      s.Tick = static_cast<uint64_t>(i + 1);
      proto::PlayerSnap me;
      me.ID = "me";
      s.Players.push_back(me);
      s.Hits.push_back(proto::HitFX{0, 0, 5, {}, true, "foe", "me"});
      rec.Add(RecordKind::Snapshot, std::make_shared<const std::string>(proto::EncodeJson(s)));
    }
  }
  auto opened = OpenReplay(path);
  ASSERT_TRUE(opened) << opened.error().message;
  HeadlessGame headless;
  ASSERT_EQ(headless.make("replay", "replay", [&](GameDeps& d) { d.clock = MakeReplayClock(opened->clock); }), "");
  Game& g = *headless.game;
  g.replay = std::make_unique<Replay>(opened->recording, opened->clock);
  g.replay->Start(g);
  engine::InputTracker tracker;
  tracker.SetPadConnected(true);
  // Start would be Escape (the end of the replay), the right stick Space (pause), the d-pad's →
  // ArrowRight (5 s on).
  for (const Key k : {Key::PadStart, Key::PadRightStickPush, Key::PadRight}) {
    const int64_t at = g.replay->Step();
    tracker.KeyDown(k);
    const Status st = g.Update(tracker.Step());
    tracker.KeyUp(k);
    EXPECT_FALSE(st) << padName(k) << " ended the replay";
    EXPECT_FALSE(g.replay->Paused()) << padName(k);
    EXPECT_EQ(g.replay->Step(), at + 1) << padName(k) << ": one step, as with no key";
  }
  for (int i = 0; i < 30; ++i) g.Update(tracker.Step());
  EXPECT_EQ(headless.window.Rumbles(), 0);
}

// The control server's /pad: nothing without a virtual controller, the commands in order with
// one, and the usage for anything else.
TEST(PadRequests, PostToTheVirtualControllersScript) {
  HeadlessGame headless;
  ASSERT_EQ(headless.make(), "");
  Game& g = *headless.game;
  const auto ask = [&](std::initializer_list<std::pair<const std::string, std::string>> q) {
    return padRequest(g, Query(q));
  };
  EXPECT_EQ(ask({{"plug", "1"}}).status, 404) << "no virtual controller";

  g.virtualPad = std::make_shared<engine::VirtualPadScript>();
  EXPECT_EQ(ask({}).text, "rumbles=0");
  EXPECT_EQ(ask({{"plug", "1"}}).text, "ok");
  EXPECT_EQ(ask({{"button", "x"}, {"down", "1"}}).text, "ok");
  EXPECT_EQ(ask({{"axis", "righttrigger"}, {"value", "32767"}}).text, "ok");
  for (auto q : std::vector<Query>{{{"plug", "2"}}, {{"button", "z"}, {"down", "1"}}, {{"button", "a"}},
                                   {{"axis", "leftx"}, {"value", "40000"}}, {{"axis", "leftx"}, {"value", "1x"}},
                                   {{"axis", "up"}, {"value", "0"}}}) {
    EXPECT_EQ(padRequest(g, q).status, 400) << q.begin()->first << "=" << q.begin()->second;
  }
  using C = engine::VirtualPadCommand;
  std::vector<C> all;
  for (std::vector<C> batch; !(batch = g.virtualPad->TakeBatch()).empty();) all.insert(all.end(), batch.begin(), batch.end());
  ASSERT_EQ(all.size(), 3u) << "the refused ones posted nothing";
  EXPECT_EQ(all[0].kind, C::Attach);
  EXPECT_EQ(all[1].kind, C::Button);
  EXPECT_EQ(all[1].index, static_cast<int>(engine::PadButton::X));
  EXPECT_EQ(all[1].value, 1);
  EXPECT_EQ(all[2].kind, C::Axis);
  EXPECT_EQ(all[2].index, static_cast<int>(engine::PadAxis::TriggerRight));
  EXPECT_EQ(all[2].value, 32767);
}

// ---- the layout on the card and in the README ----

TEST(PadLayout, TheCardListsTheControllerBesideTheKeys) {
  const auto lineOf = [](std::string_view keyboard, ControlPlace place) {
    for (const ControlRow& r : controlRows()) {
      if (r.keyboard == keyboard && r.place == place) return controllerText(r);
    }
    return std::string("(no line)");
  };
  EXPECT_EQ(lineOf("Q", ControlPlace::Play), "X");
  EXPECT_EQ(lineOf("W", ControlPlace::Play), "Y");
  EXPECT_EQ(lineOf("E", ControlPlace::Play), "A");
  EXPECT_EQ(lineOf("R", ControlPlace::Play), "B");
  EXPECT_EQ(lineOf("A", ControlPlace::Play), "RT");
  EXPECT_EQ(lineOf("\xe2\x86\x90 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x93", ControlPlace::Play), "D-pad / Left stick");
  EXPECT_EQ(lineOf("G", ControlPlace::Play), "L3 (hold)");
  EXPECT_EQ(lineOf("M", ControlPlace::Play), "") << "no button mutes";
  EXPECT_EQ(lineOf("Escape", ControlPlace::Play), "Start");
  EXPECT_EQ(lineOf("Escape", ControlPlace::Menus), "B / Start");
  EXPECT_EQ(lineOf("Enter", ControlPlace::Menus), "A");
  EXPECT_EQ(lineOf("1 \xe2\x80\xa6 9", ControlPlace::Shop), "D-pad \xe2\x86\x91 \xe2\x86\x93, then A");
  // Every key the game reads in play has a control, but the mute.
  for (const ControlRow& r : controlRows()) {
    if (r.place == ControlPlace::Play && r.key != Key::M) {
      EXPECT_NE(controllerText(r), "") << r.action;
    }
  }

  // Drawn: the frequency buttons in their colours.
  auto font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();
  engine::Image card(kCanvasW, kCanvasH);
  drawControlsCard(card, *font);
  EXPECT_TRUE(engine::WritePNGFile(std::string(VT_TEST_TMP) + "/controls_card_pad.png", card) == std::nullopt);
  const auto has = [&](int x0, int y0, int x1, int y1, game::Element e) {
    const game::RGBA c = game::ElementRGBA(e);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (card.At(x, y) == engine::Color{c.r, c.g, c.b, 255}) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has(790, 128, 820, 146, game::kWater)) << "X in Water's colour";
  EXPECT_TRUE(has(790, 191, 820, 209, game::kFire)) << "B in Fire's colour";
}

TEST(PadLayout, TheReadmeShowsTheSameTable) {
  std::ifstream f(std::string(VT_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(f) << "README.md";
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string readme = ss.str();
  constexpr std::string_view begin = "<!-- controller layout: begin -->\n";
  constexpr std::string_view end = "<!-- controller layout: end -->";
  const size_t b = readme.find(begin);
  const size_t e = readme.find(end);
  ASSERT_NE(b, std::string::npos) << "no controller layout in the README";
  ASSERT_NE(e, std::string::npos);
  const std::string shown = readme.substr(b + begin.size(), e - b - begin.size());
  EXPECT_EQ(shown, controllerTableMarkdown()) << "the README's table, as the layout makes it:\n"
                                              << controllerTableMarkdown();
}

}  // namespace
}  // namespace vantrel::client
