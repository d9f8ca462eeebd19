// Game controllers as keys: a virtual controller plugged into SDL's game-controller interface
// drives the input as the window's loop does (the script's batch, the frame's events, one
// update), so the edges, the dead zones, hot-plugging and the mapping database are those a
// real pad meets.
#include "engine/gamepad_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vantrel::engine {
namespace {

constexpr int kFull = 32767;

struct VirtualController : ::testing::Test {
  InputTracker tracker;
  std::shared_ptr<VirtualPadScript> script = std::make_shared<VirtualPadScript>();
  std::unique_ptr<Gamepads> pads;

  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    start();
  }
  void TearDown() override {
    pads.reset();
    SDL_Quit();
  }
  void start() {
    pads = std::make_unique<Gamepads>(tracker, script);
    ASSERT_TRUE(pads->Started()) << SDL_GetError();
  }
  // One frame of the window's loop and the update it runs.
  Input frame() {
    pads->RunScript();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) pads->Handle(ev);
    return tracker.Step();
  }
  void button(PadButton b, bool down) {
    script->Post({VirtualPadCommand::Button, static_cast<int>(b), down ? 1 : 0});
  }
  void axis(PadAxis a, double fraction) {
    script->Post({VirtualPadCommand::Axis, static_cast<int>(a), static_cast<int>(fraction * kFull)});
  }
  void plug(bool in) { script->Post({in ? VirtualPadCommand::Attach : VirtualPadCommand::Detach, 0, 0}); }
  // The left stick at (x, y), fractions of its travel.
  Input stick(double x, double y) {
    axis(PadAxis::LeftX, x);
    axis(PadAxis::LeftY, y);
    return frame();
  }
  static std::string directions(const Input& in) {
    std::string s;
    if (in.IsHeld(Key::PadStickUp)) s += "U";
    if (in.IsHeld(Key::PadStickDown)) s += "D";
    if (in.IsHeld(Key::PadStickLeft)) s += "L";
    if (in.IsHeld(Key::PadStickRight)) s += "R";
    return s;
  }
};

TEST_F(VirtualController, ButtonsAndTriggersAreKeysWithTheirEdges) {
  EXPECT_FALSE(frame().padConnected);
  plug(true);
  Input in = frame();
  EXPECT_TRUE(in.padConnected);
  EXPECT_TRUE(pads->Playing());

  struct Case {
    const char* what;
    VirtualPadCommand down, up;
    Key key;
  };
  const Case cases[] = {
      {"X", {VirtualPadCommand::Button, static_cast<int>(PadButton::X), 1}, {VirtualPadCommand::Button, static_cast<int>(PadButton::X), 0}, Key::PadX},
      {"d-pad down", {VirtualPadCommand::Button, static_cast<int>(PadButton::DpadDown), 1}, {VirtualPadCommand::Button, static_cast<int>(PadButton::DpadDown), 0}, Key::PadDown},
      {"Start", {VirtualPadCommand::Button, static_cast<int>(PadButton::Start), 1}, {VirtualPadCommand::Button, static_cast<int>(PadButton::Start), 0}, Key::PadStart},
      {"right trigger", {VirtualPadCommand::Axis, static_cast<int>(PadAxis::TriggerRight), kFull}, {VirtualPadCommand::Axis, static_cast<int>(PadAxis::TriggerRight), 0}, Key::PadRightTrigger},
      {"left trigger", {VirtualPadCommand::Axis, static_cast<int>(PadAxis::TriggerLeft), kFull / 2}, {VirtualPadCommand::Axis, static_cast<int>(PadAxis::TriggerLeft), kFull / 10}, Key::PadLeftTrigger},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(frame().IsHeld(c.key)) << c.what << " at rest";
    script->Post(c.down);
    in = frame();
    EXPECT_TRUE(in.IsPressed(c.key) && in.IsHeld(c.key)) << c.what;
    EXPECT_EQ(in.HeldUpdates(c.key), 1) << c.what;
    in = frame();
    EXPECT_FALSE(in.IsPressed(c.key)) << c.what;
    EXPECT_EQ(in.HeldUpdates(c.key), 2) << c.what;
    script->Post(c.up);
    in = frame();
    EXPECT_TRUE(in.IsReleased(c.key)) << c.what;
    EXPECT_FALSE(in.IsHeld(c.key)) << c.what;
  }

  // A press and its release sent at once come one frame apart: the tap is seen.
  button(PadButton::A, true);
  button(PadButton::A, false);
  EXPECT_TRUE(frame().IsPressed(Key::PadA));
  EXPECT_TRUE(frame().IsReleased(Key::PadA));
  // The controller's keys and the keyboard's are apart; losing focus lets go of the keyboard.
  tracker.KeyDown(Key::E);
  button(PadButton::Y, true);
  in = frame();
  EXPECT_TRUE(in.IsHeld(Key::E) && in.IsHeld(Key::PadY));
  tracker.ReleaseAll();
  in = frame();
  EXPECT_FALSE(in.IsHeld(Key::E));
  EXPECT_TRUE(in.IsHeld(Key::PadY)) << "the controller still plays";
}

TEST_F(VirtualController, TheLeftStickHasADeadZoneAndEightDirections) {
  plug(true);
  frame();
  struct Case {
    double x, y;
    const char* want;
  };
  // From rest each time, so the dead zone's memory plays no part.
  const Case fromRest[] = {
      {0.30, 0, ""},       {0, -0.30, ""},     {0.2, 0.2, ""},  // inside the dead zone
      {0.5, 0, "R"},       {-0.5, 0, "L"},     {0, -1, "U"},     {0, 1, "D"},
      {0.6, -0.6, "UR"},   {-0.7, 0.7, "DL"},  // diagonals
      {0.95, 0.3, "R"},    {0.3, 0.95, "D"},   // within 22.5° of an axis
      {0.9, -0.45, "UR"},  // past it
  };
  for (const Case& c : fromRest) {
    stick(0, 0);
    EXPECT_EQ(directions(stick(c.x, c.y)), c.want) << c.x << ", " << c.y;
  }
  // Once past the dead zone, the stick lets go only under its inner edge: it does not chatter
  // while it rests near the border.
  stick(0, 0);
  EXPECT_EQ(directions(stick(0.5, 0)), "R");
  Input in = stick(0.3, 0);
  EXPECT_EQ(directions(in), "R");
  EXPECT_FALSE(in.IsPressed(Key::PadStickRight));
  in = stick(0.2, 0);
  EXPECT_EQ(directions(in), "");
  EXPECT_TRUE(in.IsReleased(Key::PadStickRight));

  // Turning the stick from right to up releases one direction and presses the other.
  stick(0.8, 0);
  in = stick(0, -0.8);
  EXPECT_TRUE(in.IsReleased(Key::PadStickRight));
  EXPECT_TRUE(in.IsPressed(Key::PadStickUp));

  // The right stick is one key, pushed any way past its own dead zone.
  axis(PadAxis::RightX, -0.4);
  EXPECT_FALSE(frame().IsHeld(Key::PadRightStickPush));
  axis(PadAxis::RightY, 0.6);
  EXPECT_TRUE(frame().IsPressed(Key::PadRightStickPush));
}

TEST_F(VirtualController, UnpluggedMidHoldEverythingLetsGo) {
  plug(true);
  frame();
  stick(-1, 0);
  button(PadButton::B, true);
  Input in = frame();
  ASSERT_TRUE(in.IsHeld(Key::PadStickLeft) && in.IsHeld(Key::PadB));
  plug(false);
  in = frame();
  EXPECT_TRUE(in.IsReleased(Key::PadStickLeft)) << "the held direction lets go";
  EXPECT_TRUE(in.IsReleased(Key::PadB));
  EXPECT_FALSE(in.padConnected);
  for (int i = 0; i < 3; ++i) {
    in = frame();
    EXPECT_FALSE(in.IsHeld(Key::PadStickLeft)) << "never stuck";
  }
  // Plugged in again, it starts from rest and plays.
  plug(true);
  in = frame();
  EXPECT_TRUE(in.padConnected);
  EXPECT_FALSE(in.IsHeld(Key::PadStickLeft));
  EXPECT_EQ(directions(stick(0, 1)), "D");
}

// The first controller connected plays; another waits until it is unplugged.
TEST_F(VirtualController, TheFirstConnectedPlays) {
  plug(true);
  frame();
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = kPadAxes;
  desc.nbuttons = kPadButtons;
  desc.name = "second pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* second = SDL_JoystickOpen(index);
  ASSERT_NE(second, nullptr);
  const SDL_JoystickID secondID = SDL_JoystickInstanceID(second);
  frame();
  SDL_JoystickSetVirtualButton(second, static_cast<int>(PadButton::Y), 1);
  EXPECT_FALSE(frame().IsHeld(Key::PadY)) << "the second pad does not play";
  button(PadButton::X, true);
  EXPECT_TRUE(frame().IsPressed(Key::PadX));

  plug(false);
  Input in = frame();
  EXPECT_TRUE(in.IsReleased(Key::PadX));
  EXPECT_TRUE(in.padConnected) << "the second one plays now";
  EXPECT_TRUE(in.IsPressed(Key::PadY)) << "with what it holds";
  SDL_JoystickSetVirtualButton(second, static_cast<int>(PadButton::Y), 0);
  EXPECT_TRUE(frame().IsReleased(Key::PadY));

  SDL_JoystickClose(second);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == secondID) SDL_JoystickDetachVirtual(i);
  }
  EXPECT_FALSE(frame().padConnected);
}

TEST_F(VirtualController, RumbleReachesThePlayingController) {
  pads->Rumble(0.5, 120);  // none plays: nothing happens
  plug(true);
  frame();
  pads->Rumble(0.5, 120);
  pads->Rumble(0, 120);  // no strength: no rumble
  EXPECT_EQ(script->Rumbles(), 1);
}

// A mapping given in SDL_GAMECONTROLLERCONFIG makes a joystick SDL does not know a controller,
// with the buttons where the mapping puts them.
TEST_F(VirtualController, TheMappingEnvironmentVariableIsHonoured) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = 2;
  desc.nbuttons = 2;
  desc.name = "unknown stick";
  desc.vendor_id = 0x1234;  // a GUID from the USB ids, as a real pad's
  desc.product_id = 0x5678;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  EXPECT_FALSE(SDL_IsGameController(index)) << "no mapping yet";
  frame();
  EXPECT_FALSE(frame().padConnected) << "a plain joystick does not play";
  SDL_JoystickDetachVirtual(index);
  frame();

  // Its two buttons swapped: button 0 is B, button 1 is A.
  const std::string mapping = std::string(guid) + ",unknown stick,a:b1,b:b0,leftx:a0,lefty:a1,";
  pads.reset();
  SDL_Quit();
  ASSERT_EQ(setenv("SDL_GAMECONTROLLERCONFIG", mapping.c_str(), 1), 0);
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
  start();
  unsetenv("SDL_GAMECONTROLLERCONFIG");
  index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0);
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  ASSERT_NE(joy, nullptr);
  EXPECT_TRUE(frame().padConnected) << "mapped, it plays";
  SDL_JoystickSetVirtualButton(joy, 0, 1);
  Input in = frame();
  EXPECT_TRUE(in.IsPressed(Key::PadB));
  EXPECT_FALSE(in.IsHeld(Key::PadA));
  SDL_JoystickClose(joy);
}

// The script's batches: a control set twice waits for the next frame, plugging in and out
// stands alone.
TEST(VirtualPadScript, BatchesEndBeforeAControlIsSetAgain) {
  VirtualPadScript s;
  using C = VirtualPadCommand;
  s.Post({C::Attach, 0, 0});
  s.Post({C::Button, 1, 1});
  s.Post({C::Axis, 1, 5});
  s.Post({C::Button, 2, 1});
  s.Post({C::Button, 1, 0});
  s.Post({C::Detach, 0, 0});
  EXPECT_EQ(s.TakeBatch().size(), 1u) << "attach";
  EXPECT_EQ(s.TakeBatch().size(), 3u) << "up to the second change of button 1";
  EXPECT_EQ(s.TakeBatch().size(), 1u) << "button 1 again, then the detach waits";
  EXPECT_EQ(s.TakeBatch().size(), 1u);
  EXPECT_TRUE(s.TakeBatch().empty());
}

}  // namespace
}  // namespace vantrel::engine
