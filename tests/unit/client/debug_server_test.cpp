// The loopback control server: its endpoints, the screenshot hand-over through the draw pass,
// and the refusal of anything that is not a local script.
#include <httplib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "client/shell/debug_server.h"
#include "client/shell/game.h"
#include "client/session/net.h"
#include "proto/codec.h"
#include "engine/png.h"

namespace vantrel::client {
namespace {

struct ControlServer : ::testing::Test {
  engine::HeadlessWindow window;
  std::atomic<bool> releaseDial{false};  // outlives the game, whose end joins the dial task
  std::unique_ptr<Game> game;

  void TearDown() override { releaseDial = true; }
  void SetUp() override {
    const std::string dir = std::string(VT_TEST_TMP) + "/control-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    GameDeps deps;
    deps.window = &window;
    deps.clock = Clock::Fixed(TimePoint{});
    deps.env = [dir](const char* k) { return std::string(k) == "XDG_CONFIG_HOME" ? dir : std::string(); };
    // The dial fails once the test lets it, so the connecting screen can be seen first.
    deps.dial = [this](const std::string&) -> Expected<std::shared_ptr<Net>> {
      for (int i = 0; i < 5000 && !releaseDial.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return Error{"offline"};
    };
    deps.debugPort = 0;
    auto g = NewGame("relay.test:7777", "tester", std::move(deps));
    ASSERT_TRUE(g) << g.error().message;
    game = std::move(g).value();
    ASSERT_GT(game->debugServerPort(), 0);
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", game->debugServerPort());
    c.set_read_timeout(5, 0);
    return c;
  }
};

TEST_F(ControlServer, FlagsAndPlainAnswers) {
  auto c = client();
  for (const char* path : {"/ping", "/start", "/options"}) {
    auto get = c.Get(path);
    ASSERT_TRUE(get) << path;
    EXPECT_EQ(get->status, 200) << path;
    EXPECT_EQ(get->body, "ok") << path;
  }
  auto post = c.Post("/ping");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, "ok") << "any method";
  EXPECT_TRUE(game->debug.debugStart.load());
  EXPECT_TRUE(game->debug.debugOpts.load());
  auto missing = c.Get("/nowhere");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // The start request is consumed by the next update: without a token it opens the form.
  game->Update(engine::Input{});
  EXPECT_EQ(game->screen, screenAuth);
  EXPECT_FALSE(game->debug.debugStart.load());
}

TEST_F(ControlServer, AuthFillsTheFormAndSubmitsOnTheNextUpdate) {
  auto c = client();
  auto r = c.Get("/auth?u=%20ada%20&p=pw&register=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  game->Update(engine::Input{});
  EXPECT_EQ(game->screen, screenConnecting);
  EXPECT_EQ(game->login.pendingAuth.kind, kAuthRegister);
  EXPECT_EQ(game->login.pendingAuth.username, "ada");

  releaseDial = true;
  for (int i = 0; i < 2000 && game->screen == screenConnecting; ++i) {
    game->Update(engine::Input{});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(game->screen, screenAuth);
  r = c.Get("/auth?u=ada");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok") << "ok either way";
  game->Update(engine::Input{});
  EXPECT_EQ(game->screen, screenAuth);
  MutexLock lock(game->mu);
  EXPECT_EQ(game->auth.authErr, "enter a password");
}

TEST_F(ControlServer, RefusesBrowsersAndForeignHosts) {
  auto c = client();
  auto r = c.Get("/ping", {{"Origin", "http://localhost:9090"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  r = c.Get("/start", {{"Host", "evil.example:9090"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_FALSE(game->debug.debugStart.load()) << "a refused request changes nothing";

  for (const char* host : {"localhost", "localhost:9090", "LOCALHOST.", "127.0.0.1:9090", "127.1.2.3", "[::1]:9090",
                           "::1"}) {
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  for (const char* host : {"", "evil.com", "localhost.evil.com", "127.0.0.1.evil.com", "128.0.0.1", "[::2]:80",
                           "127.0.0.256", "0x7f.0.0.1", "[::1]x"}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST_F(ControlServer, TwoScreenshotsAtOnceOnePNGOneRefusal) {
  auto first = std::async(std::launch::async, [this] { return client().Get("/screenshot"); });
  // Wait for the first request to be pending, then ask again: the second is refused at once.
  for (int i = 0; i < 2000; ++i) {
    auto probe = std::make_shared<ScreenshotReply>();
    if (!game->screenshotCh.TryPut(probe)) break;
    game->screenshotCh.TryTake();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto second = client().Get("/screenshot");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 503);
  EXPECT_EQ(second->body, "screenshot request failed or timed out\n");

  engine::Image canvas(1280, 720);
  game->Draw(canvas);
  auto r = first.get();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  auto png = engine::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(r->body.data()), r->body.size()));
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(png->Width(), 1280);
  EXPECT_EQ(png->Height(), 720);
  EXPECT_EQ(png->At(640, 420), canvas.At(640, 420));

  // Without a frame the request gives up after its wait.
  auto late = client().Get("/screenshot");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 503);
}

TEST(CastParameters, ElementsAndNumbers) {
  EXPECT_EQ(parseCastElements("1,4"), (std::vector<uint8_t>{1, 4}));
  EXPECT_EQ(parseCastElements(" 2 , 2 ,9,0,x,8"), (std::vector<uint8_t>{2, 2, 8}));
  EXPECT_TRUE(parseCastElements("9,0,x").empty());
  EXPECT_TRUE(parseCastElements("").empty());
  EXPECT_EQ(parseDecimal("-3"), -3);
  EXPECT_EQ(parseDecimal("+7"), 7);
  for (const char* bad : {"", "1x", "x", "++1", " 1", "1.5", "99999999999999999999"}) {
    EXPECT_FALSE(parseDecimal(bad)) << bad;
  }
}

TEST_F(ControlServer, MovePosDodgeAndCast) {
  auto c = client();
  EXPECT_EQ(c.Get("/pos")->body, "0 0") << "no local player yet";
  auto r = c.Get("/cast?elems=1,4&form=1");
  EXPECT_EQ(r->status, 409);
  EXPECT_EQ(r->body, "not in game yet (use /start)\n");
  r = c.Get("/cast?elems=9,0,x&form=1");
  EXPECT_EQ(r->status, 400) << "bad parameters win over the missing session";
  EXPECT_EQ(r->body, "usage: /cast?elems=1,2&form=0\n");
  EXPECT_EQ(c.Get("/cast?elems=1&form=4")->status, 400);

  std::vector<std::string> lines;
  Mutex linesMu;
  auto n = std::make_shared<Net>([&](const std::string& line) -> Status {
    MutexLock lock(linesMu);
    lines.push_back(line);
    return std::nullopt;
  });
  proto::StateMsg s;
  proto::PlayerSnap me;
  me.ID = "me";
  me.X = 100.4;
  me.Y = -20.6;
  s.Players.push_back(me);
  {
    MutexLock lock(game->mu);
    game->net = n;
    game->myID = "me";
  }
  game->handleState(s);
  EXPECT_EQ(c.Get("/pos")->body, "100 -21");
  EXPECT_EQ(c.Get("/cast?elems=2,2&form=3")->body, "ok");
  EXPECT_EQ(c.Get("/cast?elems=1")->body, "ok");
  {
    MutexLock lock(linesMu);
    ASSERT_EQ(lines.size(), 2u);
    auto first = proto::DecodeData<proto::CastMsg>(*proto::DecodeEnvelopeLine(lines[0]));
    EXPECT_EQ(first, (proto::CastMsg{{2, 2}, 3, 1, 0})) << "no facing: aim (1, 0)";
    auto second = proto::DecodeData<proto::CastMsg>(*proto::DecodeEnvelopeLine(lines[1]));
    EXPECT_EQ(second.Form, 0);
  }
  {
    MutexLock lock(game->mu);
    EXPECT_TRUE(game->cast.elementQueue.empty()) << "the queue is not consulted or changed";
  }

  const TimePoint start = game->clock.now();
  EXPECT_EQ(c.Get("/move?dx=1&dy=0&ms=0")->body, "ok");
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->debugMove.debugMoveDirX, 1);
    EXPECT_EQ(game->debugMove.debugMoveDirY, 0);
    EXPECT_EQ(game->debugMove.debugMoveUntil - start, std::chrono::milliseconds(600));
  }
  c.Get("/move?dx=-1&dy=1&ms=9000");
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->debugMove.debugMoveUntil - start, std::chrono::milliseconds(600)) << "out of range";
  }
  c.Get("/move?dx=0&dy=-1&ms=250");
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->debugMove.debugMoveDirY, -1);
    EXPECT_EQ(game->debugMove.debugMoveUntil - start, std::chrono::milliseconds(250));
  }
  EXPECT_EQ(c.Get("/dodge")->body, "ok");
  EXPECT_TRUE(game->debug.debugDodge.load());
}

TEST(ControlServerPort, ATakenPortIsLoggedAndTheGameGoesOn) {
  engine::HeadlessWindow window;
  GameDeps deps;
  deps.window = &window;
  deps.env = [](const char*) { return std::string(); };
  deps.debugPort = 0;
  auto first = NewGame("a:1", "one", deps);
  ASSERT_TRUE(first);
  deps.debugPort = (*first)->debugServerPort();
  ::testing::internal::CaptureStderr();
  auto second = NewGame("a:1", "two", deps);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second) << "the client runs without its control server";
  EXPECT_EQ((*second)->debugServerPort(), -1);
  EXPECT_NE(log.find("debug server stopped: "), std::string::npos) << log;
}

}  // namespace
}  // namespace vantrel::client
