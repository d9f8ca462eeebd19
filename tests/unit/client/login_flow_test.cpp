// The login and connecting screens against the practice relay over real QUIC: registering
// reaches the game screen, a refused login shows the relay's error on the form and closes the
// session, a saved token resumes without the form, and a refused resume forgets the token.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/shell/game.h"
#include "client/session/net.h"
#include "../../../tools/practice-relay/relay_process.h"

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
    game = makeGame();
  }

  std::unique_ptr<Game> makeGame() {
    GameDeps deps;
    deps.window = &window;
    const std::string config = dir + "/config";
    deps.env = [config](const char* k) { return std::string(k) == "XDG_CONFIG_HOME" ? config : std::string(); };
    deps.newMusic = [](bool muted, double volume) {
      MusicDeps md;
      md.ctx = engine::AudioContext::Manual();
      return Music::Create(muted, volume, std::move(md));
    };
    const std::string ca = relayProc->CaFile();
    deps.dial = [ca](const std::string& a) {
      net::DialOptions o = SessionDialOptions();
      o.caFile = ca;
      return Net::Dial(a, o);
    };
    auto g = NewGame(relayProc->Address(), "tester", std::move(deps));
    EXPECT_TRUE(g) << g.error().message;
    return g ? std::move(g).value() : nullptr;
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
  EnvLookup env() const {
    const std::string config = dir + "/config";
    return [config](const char* k) { return std::string(k) == "XDG_CONFIG_HOME" ? config : std::string(); };
  }

  std::string dir;
  engine::HeadlessWindow window;
  std::unique_ptr<RelayProcess> relayProc;
  std::unique_ptr<Game> game;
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
  game = makeGame();
  game->beginPlay();
  EXPECT_EQ(game->screen, screenConnecting);
  EXPECT_EQ(game->login.pendingAuth.kind, kAuthResume);
  runUntilLeaves(screenConnecting);
  EXPECT_EQ(game->screen, screenGame) << authErr();

  // A wrong password: the relay's error on the form, the session closed.
  game = makeGame();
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
  game = makeGame();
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
