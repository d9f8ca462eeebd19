// A session lost on the game screen is shown, not hidden: the last world stays under a notice
// with the reason in plain words, the control server's /session says so, and Enter goes back
// to the title, whose Play resumes with the saved token. Against the practice relay over real
// QUIC, with a short idle time-out so that a relay that went silent is noticed in a second.
#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "../../../tools/practice-relay/test_modes/relay_process.h"
#include "client/hud/overlays.h"
#include "client/session/net.h"
#include "client/shell/game.h"
#include "client/shell/settings.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;
using engine::Key;
using relay::RelayProcess;

TEST(SessionLostReason, EveryEndInPlainWords) {
  struct Case {
    const char* error;
    const char* reason;
  };
  const Case cases[] = {
      {"connection timed out: nothing heard from 127.0.0.1:7777 for 30 s", "the server stopped answering"},
      {"connection closed by peer", "the server closed the session"},
      {"connection closed by peer: maintenance", "the server closed the session"},
      {"end of stream", "the server closed the session"},
      {"stream reset by peer", "the server closed the session"},
      {"connection closed by peer with application error 7: flooding", "the server ended the session with an error"},
      {"connection closed by peer with transport error 0xa", "the server broke off the connection"},
      {"connection failed: ERR_PROTO", "the connection failed"},
      {"", "the connection ended unexpectedly"},
  };
  for (const Case& c : cases) EXPECT_EQ(lostSessionReason(c.error), c.reason) << c.error;
}

struct SessionLost : ::testing::Test {
  std::string dir = freshTestDir(std::string("lost-session-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<RelayProcess> relay;
  HeadlessGame headless;

  void startRelay() {
    auto r = RelayProcess::Start(dir + "/relay");
    ASSERT_TRUE(r) << r.error().message;
    relay = std::move(r).value();
  }

  void makeGame() {
    headless.config = dir + "/config";
    net::DialOptions o = SessionDialOptions();
    o.caFile = relay->CaFile();
    o.idleTimeout = 1s;  // 30 s in play
    ASSERT_EQ(headless.make(relay->Address(), "tester",
                            [o](GameDeps& d) {
                              d.clock = Clock::System(1);
                              d.dial = [o](const std::string& a) { return Net::Dial(a, o); };
                              d.debugPort = 0;
                            }),
              "");
  }
  Game& game() { return *headless.game; }

  // Runs updates (and a frame now and then) until `done`, for at most 10 s.
  bool updateUntil(const std::function<bool()>& done, engine::Input in = {}) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    engine::Image canvas(kCanvasW, kCanvasH);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      game().Update(in);
      in = {};
      if (i % 8 == 0) game().Draw(canvas);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void press(Key k) {
    engine::Input in;
    in.pressed[static_cast<int>(k)] = in.held[static_cast<int>(k)] = true;
    game().Update(in);
  }
  std::string status() { return game().sessionStatus(); }
  std::string statusOverHTTP() {
    httplib::Client c("127.0.0.1", game().debugServerPort());
    auto r = c.Get("/session");
    return r && r->status == 200 ? r->body : "no answer";
  }
  bool inGame() { return game().screen == screenGame && status() == "live"; }
};

// Whether the notice is on the canvas: its panel's red rim along the top edge and the title's
// red letters, over a dimmed world.
bool noticeShown(const engine::Image& c) {
  const engine::Color rim = c.At(640, 250);
  int red = 0;
  for (int y = 282; y < 312; ++y) {
    for (int x = 500; x < 780; ++x) {
      const engine::Color p = c.At(x, y);
      if (p.r > 200 && p.g < 140 && p.b < 140) ++red;
    }
  }
  return rim.r > 180 && rim.g < 150 && red > 200;
}

TEST_F(SessionLost, AClosedOrSilentServerIsShownAndPlayResumesWithTheSavedToken) {
  startRelay();
  makeGame();
  EXPECT_EQ(status(), "none");
  EXPECT_EQ(statusOverHTTP(), "none");
  game().scriptLogin({"lostone", "pw", true});
  game().Update({});
  EXPECT_EQ(status(), "connecting") << "a dial under way";
  ASSERT_TRUE(updateUntil([&] { return inGame(); })) << status();
  ASSERT_TRUE(updateUntil([&] {
    MutexLock lock(game().mu);
    return game().localPlayer() != nullptr;
  }));
  EXPECT_EQ(statusOverHTTP(), "live");
  std::string token;
  {
    MutexLock lock(game().mu);
    token = game().auth.authToken;
  }
  ASSERT_FALSE(token.empty());
  engine::Image before(kCanvasW, kCanvasH);
  game().Draw(before);
  EXPECT_FALSE(noticeShown(before));

  // The account logs in elsewhere: the relay closes this session. The world stays, under the
  // notice; keys of play do nothing.
  net::DialOptions o = SessionDialOptions();
  o.caFile = relay->CaFile();
  auto other = Net::Dial(relay->Address(), o);
  ASSERT_TRUE(other) << other.error().message;
  (*other)->SendResume(token);
  engine::Input walk;
  walk.held[static_cast<int>(Key::ArrowRight)] = true;
  ASSERT_TRUE(updateUntil([&] { return status().starts_with("lost: "); }, walk)) << status();
  EXPECT_EQ(status(), "lost: the server closed the session");
  EXPECT_EQ(statusOverHTTP(), "lost: the server closed the session");
  EXPECT_EQ(game().screen, screenGame);
  // The player first settles where the server last put it plus the inputs it had not yet
  // answered (snapshots read before the end are still merged, and the shown position eases
  // there); from there, right held for a while walks it nowhere.
  auto localX = [&] {
    MutexLock lock(game().mu);
    return game().localPlayer() ? game().localPlayer()->x : -1.0;
  };
  double x0 = localX();
  ASSERT_GE(x0, 0) << "the last world is kept";
  for (int still = 0, i = 0; still < 10 && i < 400; ++i) {
    game().Update({});
    std::this_thread::sleep_for(5ms);
    const double x = localX();
    still = std::abs(x - x0) < 0.01 ? still + 1 : 0;
    x0 = x;
  }
  for (int i = 0; i < 30; ++i) {
    game().Update(walk);
    std::this_thread::sleep_for(5ms);
  }
  {
    MutexLock lock(game().mu);
    EXPECT_LT(game().localPlayer()->x, x0 + 5) << "the player does not walk on a lost session";
  }
  engine::Image lost(kCanvasW, kCanvasH);
  game().Draw(lost);
  EXPECT_TRUE(noticeShown(lost));
  // Escape still opens the options; back from them, the notice is still up.
  press(Key::Escape);
  EXPECT_EQ(game().screen, screenOptions);
  game().closeOptions();
  EXPECT_EQ(game().screen, screenGame);
  EXPECT_TRUE(game().sessionLost());

  // Enter: the title, the world forgotten, the token kept.
  press(Key::Enter);
  EXPECT_EQ(game().screen, screenTitle);
  EXPECT_EQ(status(), "none");
  {
    MutexLock lock(game().mu);
    EXPECT_EQ(game().net, nullptr);
    EXPECT_TRUE(game().view.players.empty());
    EXPECT_EQ(game().auth.authToken, token);
  }
  EXPECT_EQ(loadAuth(game().env).Token, token);
  engine::Image title(kCanvasW, kCanvasH);
  game().Draw(title);
  EXPECT_FALSE(noticeShown(title));

  // Play resumes with the saved token (and takes the account back from the other login).
  press(Key::Enter);
  EXPECT_EQ(game().screen, screenConnecting);
  EXPECT_EQ(game().login.pendingAuth.kind, kAuthResume);
  ASSERT_TRUE(updateUntil([&] { return inGame(); })) << status() << "\n" << relay->Log();
  (*other)->Close();

  // The relay dies without a word: the client hears nothing more, and its idle time-out ends
  // the session.
  relay->Kill();
  ASSERT_TRUE(updateUntil([&] { return status().starts_with("lost: "); })) << status();
  EXPECT_EQ(status(), "lost: the server stopped answering");
  engine::Image silent(kCanvasW, kCanvasH);
  game().Draw(silent);
  EXPECT_TRUE(noticeShown(silent));
}

// A connection the server ends before answering the login: writes go out, and every read
// finds the session closed.
class EndedConnection final : public net::Connection {
 public:
  Expected<net::StreamId> OpenBidiStream(net::Clock::time_point) override { return net::StreamId{0}; }
  Expected<net::StreamId> AcceptBidiStream(net::Clock::time_point) override { return closed(); }
  Status Write(net::StreamId, std::string_view, bool) override { return std::nullopt; }
  Expected<std::string> ReadLine(net::StreamId) override { return closed(); }
  Expected<std::string> AcceptUniStream() override { return closed(); }
  Expected<net::StreamId> OpenUniStream(net::Clock::time_point) override { return closed(); }
  Status ResetStream(net::StreamId, uint64_t) override { return std::nullopt; }
  Status WaitAcknowledged(net::StreamId, net::Clock::time_point) override { return std::nullopt; }
  void Close() override {}
  void StopResponding() override {}
  Status WriteLosingStartThenReset(net::StreamId, std::string_view, uint64_t) override { return closed(); }
  net::ConnectionStats Stats() override { return {}; }

 private:
  static Error closed() { return Error{"connection closed by peer"}; }
};

TEST(SessionLostBeforeWelcome, TheFormSaysSoAndTheSavedTokenStays) {
  HeadlessGame headless;
  headless.config = freshTestDir("lost-before-welcome") + "/config";
  ASSERT_EQ(headless.make("relay:7777", "tester",
                          [](GameDeps& d) {
                            d.dial = [](const std::string&) -> Expected<std::shared_ptr<Net>> {
                              return std::make_shared<Net>(std::make_unique<EndedConnection>(), net::StreamId{0});
                            };
                          }),
            "");
  Game& g = *headless.game;
  saveAuth("saved-token", "tester", g.env);
  {
    MutexLock lock(g.mu);
    g.auth.authToken = "saved-token";
  }
  // Play on the title resumes with the token; the session ends before any answer.
  engine::Input enter;
  enter.pressed[static_cast<int>(Key::Enter)] = enter.held[static_cast<int>(Key::Enter)] = true;
  g.Update(enter);
  ASSERT_EQ(g.screen, screenConnecting);
  ASSERT_EQ(g.login.pendingAuth.kind, kAuthResume);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (g.screen == screenConnecting && std::chrono::steady_clock::now() < until) {
    g.Update({});
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(g.screen, screenAuth) << "the connecting screen does not wait for a session that ended";
  MutexLock lock(g.mu);
  EXPECT_EQ(g.auth.authErr, "connection lost: the server closed the session");
  EXPECT_EQ(g.net, nullptr);
  EXPECT_EQ(g.auth.authToken, "saved-token") << "nothing refused the token";
  EXPECT_EQ(loadAuth(g.env).Token, "saved-token");
}

}  // namespace
}  // namespace vantrel::client
