// A login scripted through the control server (/start, then /auth) logs in whatever updates its
// two requests fall between: both before one update, or the login arriving while the update
// that opens the form is still running.
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client/shell/game.h"
#include "client/session/net.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;

struct ScriptedLogin : ::testing::Test {
  // Read by the dial tasks and the music's log, which end with the game: declared before it.
  std::atomic<int> dials{0};
  std::atomic<int> dialsReleased{0};  // dial n fails once this reaches n, so the test sees it pending
  std::function<void()> onMusicLog;  // run once, on the first line the music logs
  std::atomic<bool> musicLogged{false};
  HeadlessGame headless;
  std::unique_ptr<Game>& game = headless.game;

  void SetUp() override {
    headless.config = freshTestDir(std::string("scripted-login-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(headless.make("relay.test:7777", "tester",
                            [this](GameDeps& d) {
                              d.dial = [this](const std::string&) -> Expected<std::shared_ptr<Net>> {
                                const int n = ++dials;
                                for (int i = 0; i < 5000 && dialsReleased.load() < n; ++i) {
                                  std::this_thread::sleep_for(1ms);
                                }
                                return Error{"offline"};
                              };
                              d.debugPort = 0;
                              // Every track is unreadable, so the first menu update's change of
                              // track logs a line from inside the update: the test's moment to
                              // act in the middle of an update.
                              d.newMusic = [this](bool muted, double volume) {
                                MusicDeps md;
                                md.ctx = engine::AudioContext::Manual();
                                md.readFile = [](std::string_view) -> Expected<std::vector<uint8_t>> {
                                  return std::vector<uint8_t>{1, 2, 3};
                                };
                                md.log = [this](std::string_view) {
                                  if (!musicLogged.exchange(true) && onMusicLog) onMusicLog();
                                };
                                return Music::Create(muted, volume, std::move(md));
                              };
                            }),
              "");
    ASSERT_GT(game->debugServerPort(), 0);
  }
  void TearDown() override {
    dialsReleased = 1 << 20;
    game.reset();
  }

  std::string get(const std::string& path) {
    httplib::Client c("127.0.0.1", game->debugServerPort());
    c.set_read_timeout(5, 0);
    auto r = c.Get(path);
    return r ? r->body : "no answer";
  }
  Status tap(engine::Key k) {
    engine::Input in;
    in.pressed[static_cast<int>(k)] = in.held[static_cast<int>(k)] = true;
    in.heldUpdates[static_cast<int>(k)] = 1;
    return game->Update(in);
  }
  // Lets the next dial fail and updates until the connecting screen gives way, for at most 5 s.
  void runWhileConnecting() {
    ++dialsReleased;
    for (int i = 0; i < 5000 && game->screen == screenConnecting; ++i) {
      game->Update(engine::Input{});
      std::this_thread::sleep_for(1ms);
    }
  }
  std::string authErr() {
    MutexLock lock(game->mu);
    return game->auth.authErr;
  }
  // The registration the scripted login asked for is the attempt being made.
  void expectRegistering(const std::string& user, const std::string& pass) {
    EXPECT_EQ(game->screen, screenConnecting) << "form error: " << authErr();
    EXPECT_EQ(game->login.pendingAuth.kind, kAuthRegister);
    EXPECT_EQ(game->login.pendingAuth.username, user);
    EXPECT_EQ(game->login.pendingAuth.password, pass);
  }
};

TEST_F(ScriptedLogin, StartAndAuthBeforeOneUpdateLogInAndLeaveNothingPending) {
  ASSERT_EQ(get("/start"), "ok");
  ASSERT_EQ(get("/auth?u=ada&p=secret1&register=1"), "ok");
  game->Update(engine::Input{});
  expectRegistering("ada", "secret1");
  runWhileConnecting();
  EXPECT_EQ(dials.load(), 1);
  ASSERT_EQ(game->screen, screenAuth);
  EXPECT_EQ(authErr(), "cannot reach server: offline");
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->auth.authUser, "ada") << "the form shows what was submitted";
  }

  // The start was carried out with the login: leaving the form for the title stays there.
  tap(engine::Key::Escape);
  ASSERT_EQ(game->screen, screenTitle);
  game->Update(engine::Input{});
  game->Update(engine::Input{});
  EXPECT_EQ(game->screen, screenTitle) << "a start left over from the login began play again";
  EXPECT_EQ(dials.load(), 1);
}

TEST_F(ScriptedLogin, AuthArrivingWhileTheUpdateOpensTheFormStillLogsIn) {
  // /auth is answered in the middle of the update that carries out /start: after that update
  // has looked for a login to submit, before the title opens the form.
  onMusicLog = [this] { EXPECT_EQ(get("/auth?u=ada&p=secret1&register=1"), "ok"); };
  ASSERT_EQ(get("/start"), "ok");
  game->Update(engine::Input{});
  ASSERT_TRUE(musicLogged.load()) << "the music logged nothing during the update";
  EXPECT_EQ(game->screen, screenAuth) << "the start opens the form";
  game->Update(engine::Input{});
  expectRegistering("ada", "secret1");
  runWhileConnecting();
  EXPECT_EQ(dials.load(), 1);
}

TEST_F(ScriptedLogin, OneRequestPerUpdateInEitherOrder) {
  // /start then /auth, each in an update of its own: the form opens, then the login fills it.
  ASSERT_EQ(get("/start"), "ok");
  game->Update(engine::Input{});
  ASSERT_EQ(game->screen, screenAuth);
  ASSERT_EQ(get("/auth?u=ada&p=secret1"), "ok");
  game->Update(engine::Input{});
  EXPECT_EQ(game->screen, screenConnecting);
  EXPECT_EQ(game->login.pendingAuth.kind, kAuthLogin);
  runWhileConnecting();

  // /auth on the title, then /start: the login goes ahead from the title, as a submitted form
  // does wherever it is submitted, and the start, which only the title and the options screen
  // carry out, leaves the attempt alone.
  tap(engine::Key::Escape);
  ASSERT_EQ(game->screen, screenTitle);
  ASSERT_EQ(get("/auth?u=bob&p=secret2&register=1"), "ok");
  game->Update(engine::Input{});
  expectRegistering("bob", "secret2");
  ASSERT_EQ(get("/start"), "ok");
  game->Update(engine::Input{});
  expectRegistering("bob", "secret2");
  runWhileConnecting();
  EXPECT_EQ(dials.load(), 2);
}

}  // namespace
}  // namespace vantrel::client
