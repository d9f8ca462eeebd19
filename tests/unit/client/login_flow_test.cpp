// The login and connecting screens against the practice relay over real QUIC: registering
// reaches the game screen, a refused login shows the relay's error on the form and closes the
// session, a saved token resumes without the form, and a refused resume forgets the token.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/shell/game.h"
#include "client/session/net.h"
#include "../../../tools/practice-relay/test_modes/relay_process.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;
using relay::RelayProcess;

class SessionLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::string(VT_TEST_TMP) + "/session-login-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    auto r = RelayProcess::Start(dir + "/relay");
    ASSERT_TRUE(r) << r.error().message;
    relayProc = std::move(r).value();
    makeGame();
  }

  // A game with the system clock whose dial trusts the relay's authority; replaces the last one.
  void makeGame() {
    headless.config = dir + "/config";
    const std::string ca = relayProc->CaFile();
    EXPECT_EQ(headless.make(relayProc->Address(), "tester",
                            [ca](GameDeps& d) {
                              d.clock = Clock::System(1);
                              d.dial = [ca](const std::string& a) {
                                net::DialOptions o = SessionDialOptions();
                                o.caFile = ca;
                                return Net::Dial(a, o);
                              };
                            }),
              "");
  }

  // Runs updates until the screen is neither the connecting one nor `from`, for at most 10 s.
  void runUntilLeaves(screenID from) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while ((game->screen == from || game->screen == screenConnecting) && std::chrono::steady_clock::now() < until) {
      game->Update(engine::Input{});
      std::this_thread::sleep_for(2ms);
    }
  }
  void fillForm(const std::string& user, const std::string& pass) {
    MutexLock lock(game->mu);
    game->auth.authUser = user;
    game->auth.authPass = pass;
  }
  std::string authErr() {
    MutexLock lock(game->mu);
    return game->auth.authErr;
  }
  bool hasNet() {
    MutexLock lock(game->mu);
    return game->net != nullptr;
  }
  EnvLookup env() const { return configEnv(dir + "/config"); }

  std::string dir;
  std::unique_ptr<RelayProcess> relayProc;
  HeadlessGame headless;  // after the relay, so the game goes first
  std::unique_ptr<Game>& game = headless.game;
};

TEST_F(SessionLogin, RegisterThenResumeThenRefusals) {
  // Register through the form.
  game->openAuthScreen();
  fillForm("ada", "pw");
  game->submitAuth(true);
  ASSERT_EQ(game->screen, screenConnecting);
  runUntilLeaves(screenConnecting);
  ASSERT_EQ(game->screen, screenGame) << authErr();
  const authStore saved = loadAuth(env());
  EXPECT_FALSE(saved.Token.empty());
  EXPECT_EQ(saved.Username, "ada");

  // A fresh client resumes with the saved token, without the form.
  makeGame();
  game->beginPlay();
  EXPECT_EQ(game->screen, screenConnecting);
  EXPECT_EQ(game->login.pendingAuth.kind, kAuthResume);
  runUntilLeaves(screenConnecting);
  EXPECT_EQ(game->screen, screenGame) << authErr();

  // A wrong password: the relay's error on the form, the session closed.
  makeGame();
  game->openAuthScreen();
  fillForm("ada", "nope");
  game->submitAuth(false);
  runUntilLeaves(screenConnecting);
  EXPECT_EQ(game->screen, screenAuth);
  EXPECT_EQ(authErr(), "wrong password");
  EXPECT_FALSE(hasNet());
  EXPECT_FALSE(loadAuth(env()).Token.empty()) << "a refused login keeps the saved token";

  // A refused resume forgets the token and deletes the file: the next Play shows the form.
  saveAuth("not-a-token", "ada", env());
  makeGame();
  game->beginPlay();
  runUntilLeaves(screenConnecting);
  EXPECT_EQ(game->screen, screenAuth);
  EXPECT_FALSE(authErr().empty());
  EXPECT_TRUE(loadAuth(env()).Token.empty());
  {
    MutexLock lock(game->mu);
    EXPECT_TRUE(game->auth.authToken.empty());
  }
  game->screen = screenTitle;
  game->beginPlay();
  EXPECT_EQ(game->screen, screenAuth);
}

TEST_F(SessionLogin, EscapeWhileConnectedClosesTheSession) {
  game->openAuthScreen();
  fillForm("bob", "pw");
  game->submitAuth(true);
  // Wait for the session to be open, then leave before the welcome is handled.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!hasNet() && std::chrono::steady_clock::now() < until) {
    game->Update(engine::Input{});
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(hasNet());
  if (game->screen == screenConnecting) {
    engine::Input esc;
    esc.pressed[static_cast<int>(engine::Key::Escape)] = true;
    game->Update(esc);
    EXPECT_EQ(game->screen, screenAuth);
    EXPECT_FALSE(hasNet());
  }
}

}  // namespace
}  // namespace vantrel::client
