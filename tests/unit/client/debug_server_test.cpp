// The loopback control server: its endpoints, the screenshot hand-over through the draw pass,
// and the refusal of anything that is not a local script.
#include <arpa/inet.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <future>
#include <thread>

#include "client/shell/debug_server.h"
#include "client/shell/game.h"
#include "client/shell/peer_check.h"
#include "client/session/net.h"
#include "proto/codec.h"
#include "engine/png.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

// Runs a real game with its control server on a port of its own, so tests talk to it over HTTP
// while they step the game by hand with Update and Draw. Each dial ends in failure, so tests that
// need a session put a connection into the game themselves.
struct ControlServer : ::testing::Test {
  std::atomic<bool> releaseDial{false};  // outlives the game, whose end joins the dial task
  HeadlessGame headless;
  std::unique_ptr<Game>& game = headless.game;

  // Runs before the members are destroyed, so the game's end does not sit out the full wait of a
  // dial that is still pending.
  void TearDown() override { releaseDial = true; }
  void SetUp() override {
    // A folder named after the running test keeps settings saved by one test out of the next.
    headless.config = freshTestDir(std::string("control-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(headless.make("relay.test:7777", "tester",
                            [this](GameDeps& d) {
                              // The dial fails once the test lets it, so the connecting screen
                              // can be seen first.
                              d.dial = [this](const std::string&) -> Expected<std::shared_ptr<Net>> {
                                // The bound of about five seconds lets the task end even if a test
                                // never releases it.
                                for (int i = 0; i < 5000 && !releaseDial.load(); ++i) {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }
                                return Error{"offline"};
                              };
                              // Port 0 makes the system choose a free port, so test runs side by
                              // side do not collide; the game then reports the real number.
                              d.debugPort = 0;
                            }),
              "");
    // A server that failed to start reports -1, and every request below would fail for that reason
    // alone.
    ASSERT_GT(game->debugServerPort(), 0);
  }
  // Makes a new client for each call, so parallel requests do not share a connection. The five
  // seconds must be longer than the screenshot endpoint's own wait, because a test expects its 503
  // and not a client timeout.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", game->debugServerPort());
    c.set_read_timeout(5, 0);
    return c;
  }
};

// A plain TCP connection to the control server, for requests an HTTP client library would not
// send as they stand (no Content-Length, unusual methods, bodies on a GET).
class RawConnection {
 public:
  // The socket is owned by this object and closed in the destructor, which is why copying is
  // forbidden: a second owner would close the same descriptor again.
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    timeval tv{3, 0};  // a server waiting for a body it was never promised answers nothing
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A failed connect is just remembered; it shows up as a false result from the first send.
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
  // SIGPIPE and end the test program. Here it gives false, which one test accepts as a normal
  // outcome. A partial write counts as a failure too.
  bool Send(std::string_view bytes) {
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  struct Answer {
    int status = 0;  // 0: no answer
    std::string head;
    std::string body;
  };
  // Reads one answer; a HEAD answer has no body whatever its Content-Length says.
  Answer Read(bool head = false) {
    Answer a;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return a;
    }
    a.head = buf_.substr(0, end + 2);
    buf_.erase(0, end + 4);
    a.status = std::atoi(a.head.substr(a.head.find(' ') + 1).c_str());
    size_t length = 0;
    if (const size_t at = a.head.find("Content-Length: "); at != std::string::npos) {
      length = std::strtoul(a.head.c_str() + at + 16, nullptr, 10);
    }
    if (head) length = 0;
    while (buf_.size() < length) {
      if (!fill()) return Answer{};
    }
    a.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return a;
  }
  // True when the server closes the connection (no further bytes).
  bool ClosedByServer() { return buf_.empty() && !fill(); }
  // True when the server ends the connection, as opposed to the wait for bytes timing out.
  bool EndedByServer() {
    char byte;
    ssize_t n;
    while ((n = ::recv(fd_, &byte, 1, 0)) > 0) {
    }
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  // Gives false when the peer has closed, when the three second limit runs out and on any other
  // socket error; callers do not learn which.
  bool fill() {
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  std::string buf_;
};

// The host must be a loopback name, or the server would refuse the request. Extra headers are
// passed as whole lines with their own line ends, and the final line end closes the head. A body
// is appended by the caller.
std::string request(std::string_view method, std::string_view target, std::string_view extra = "") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extra) + "\r\n";
}

TEST_F(ControlServer, EveryMethodReachesEveryEndpoint) {
  struct Endpoint {
    const char* target;
    int status;
    const char* body;
  };
  const Endpoint endpoints[] = {
      {"/ping", 200, "ok"},
      {"/start", 200, "ok"},
      {"/options", 200, "ok"},
      {"/dodge", 200, "ok"},
      {"/auth?u=a&p=b", 200, "ok"},
      {"/move?dx=1&dy=0&ms=100", 200, "ok"},
      {"/pos", 200, "0 0"},
      {"/cast?elems=1&form=0", 409, "not in game yet (use /start)\n"},
      {"/cast?elems=9", 400, "usage: /cast?elems=1,2&form=0\n"},
      {"/interact", 409, "not in game yet (use /start)\n"},
      {"/runsummary", 200, "ok"},
      {"/fakedowned?off=1", 200, "ok"},
      {"/bossfanfare", 200, "ok"},
      {"/dodgestate", 200, "variant=0(Roll) charges=0/0 dodgeT=0.00"},
      {"/session", 200, "none"},
      {"/nowhere", 404, "404 page not found\n"},
  };
  for (const char* method : {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"}) {
    const bool head = std::string_view(method) == "HEAD";
    for (const Endpoint& e : endpoints) {
      game->debug.debugStart = false;
      RawConnection conn(game->debugServerPort());
      ASSERT_TRUE(conn.Send(request(method, e.target))) << method << " " << e.target;
      const auto a = conn.Read(head);
      EXPECT_EQ(a.status, e.status) << method << " " << e.target << "\n" << a.head;
      EXPECT_EQ(a.body, head ? "" : e.body) << method << " " << e.target;
      if (std::string_view(e.target) == "/start") {
        EXPECT_TRUE(game->debug.debugStart.load()) << method << " reached /start";
      }
    }
  }
}

TEST_F(ControlServer, RequestBodiesOfEveryKindAreAnsweredAtOnce) {
  // No Content-Length on a POST: the body is empty, nothing is waited for, and the connection
  // serves the next request.
  {
    RawConnection conn(game->debugServerPort());
    ASSERT_TRUE(conn.Send(request("POST", "/start")));
    auto a = conn.Read();
    EXPECT_EQ(a.status, 200) << a.head;
    EXPECT_EQ(a.body, "ok");
    // Reads the flag and clears it in one step, so a later check sees just what later requests
    // did.
    EXPECT_TRUE(game->debug.debugStart.exchange(false));
    // Sent on the same connection. If the server still took this for the body of the first
    // request, no answer would come.
    ASSERT_TRUE(conn.Send(request("PUT", "/ping")));
    EXPECT_EQ(conn.Read().body, "ok");
  }
  // Bodies the server is told about are read (or the connection ends), never taken for the
  // next request.
  struct Case {
    const char* method;
    const char* extra;
    const char* body;
  };
  const Case cases[] = {
      {"POST", "Content-Length: 7\r\n", "x=1&y=2"},
      {"POST", "Content-Length: 0\r\n", ""},
      {"PATCH", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n"},
      {"GET", "Content-Length: 18\r\n", "GET /start HTTP/1.1"},
      {"OPTIONS", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RawConnection conn(game->debugServerPort());
    // Head and body go out in one write, so the body may already be in the server's buffer when it
    // parses the head, which is when it could be mistaken for another request.
    ASSERT_TRUE(conn.Send(request(c.method, "/options", c.extra) + c.body)) << c.method << " " << c.extra;
    auto a = conn.Read();
    EXPECT_EQ(a.status, 200) << c.method << " " << c.extra << a.head;
    EXPECT_EQ(a.body, "ok") << c.method << " " << c.extra;
    EXPECT_TRUE(game->debug.debugOpts.exchange(false)) << c.method << " " << c.extra;
    // The connection either serves the next request or ends; the body never runs as one.
    if (conn.Send(request("GET", "/ping"))) {
      auto next = conn.Read();
      if (next.status != 0) {
        EXPECT_EQ(next.body, "ok") << c.method << " " << c.extra;
      }
    }
    EXPECT_FALSE(game->debug.debugStart.load()) << c.method << " " << c.extra << ": the body ran as a request";
  }
}

// The handlers just raise flags from the server's side; the game acts on them in its own Update.
// That is why both flags are still set after all the requests and why the start flag is gone after
// one update.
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

TEST_F(ControlServer, SessionSaysNoneUntilADialAndConnectingWhileItRuns) {
  auto c = client();
  EXPECT_EQ(c.Get("/session")->body, "none");
  game->scriptLogin({"ada", "pw", false});
  game->Update(engine::Input{});
  ASSERT_EQ(game->screen, screenConnecting);
  EXPECT_EQ(c.Get("/session")->body, "connecting");
  releaseDial = true;  // the dial fails: back on the form, no session
  for (int i = 0; i < 500 && game->screen == screenConnecting; ++i) {
    game->Update(engine::Input{});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(game->screen, screenAuth);
  EXPECT_EQ(c.Get("/session")->body, "none");
}

// The form goes through the same path as typed input: the name arrives as " ada " and is trimmed
// to "ada", and register=1 selects a new account.
TEST_F(ControlServer, AuthFillsTheFormAndSubmitsOnTheNextUpdate) {
  auto c = client();
  auto r = c.Get("/auth?u=%20ada%20&p=pw&register=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  game->Update(engine::Input{});
  EXPECT_EQ(game->screen, screenConnecting);
  EXPECT_EQ(game->login.pendingAuth.kind, kAuthRegister);
  EXPECT_EQ(game->login.pendingAuth.username, "ada");

  // The failure arrives from another task, so the loop keeps updating until the game leaves the
  // connecting screen or about two seconds have gone by.
  releaseDial = true;
  for (int i = 0; i < 2000 && game->screen == screenConnecting; ++i) {
    game->Update(engine::Input{});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(game->screen, screenAuth);
  // The HTTP answer says nothing about the form. The missing password shows up after the next
  // update, as a message on the login screen.
  r = c.Get("/auth?u=ada");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok") << "ok either way";
  game->Update(engine::Input{});
  EXPECT_EQ(game->screen, screenAuth);
  MutexLock lock(game->mu);
  EXPECT_EQ(game->auth.authErr, "enter a password");
}

TEST_F(ControlServer, PagesInABrowserAreRefusedScriptsAndTheAddressBarServed) {
  const std::string own = std::to_string(game->debugServerPort());
  const std::string other = std::to_string(game->debugServerPort() == 9090 ? 9091 : 9090);
  struct Case {
    httplib::Headers headers;
    bool served;
  };
  const Case cases[] = {
      // A page's image, frame, script or form: what a browser adds to it.
      {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"},
        {"Referer", "https://evil.example/page.html"}},
       false},
      {{{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}}, false},
      {{{"Sec-Fetch-Site", "same-site"}}, false},
      {{{"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Sec-Fetch-Mode", "no-cors"}}, false},
      {{{"Sec-Fetch-Dest", "script"}}, false},
      {{{"Sec-Fetch-Site", "none"}, {"Referer", "http://evil.example/"}}, false},
      {{{"Referer", "http://evil.example/"}}, false},
      {{{"Referer", "http://127.0.0.1:" + other + "/"}}, false},
      {{{"Referer", "http://localhost.evil.example:" + own + "/"}}, false},
      {{{"Origin", "null"}}, false},
      {{{"Origin", "http://localhost:" + other}}, false},
      {{{"Origin", "https://127.0.0.1:" + own}}, false},
      {{{"Origin", "http://user@127.0.0.1:" + own}}, false},
      {{{"Host", "evil.example:" + own}}, false},
      // Scripts, and a URL typed into the address bar.
      {{}, true},
      {{{"User-Agent", "curl/8.5.0"}, {"Accept", "*/*"}}, true},
      {{{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-User", "?1"}},
       true},
      {{{"Origin", "http://127.0.0.1:" + own}}, true},
      {{{"Referer", "http://localhost:" + own + "/ping"}}, true},
  };
  auto c = client();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    std::string shape;
    for (const auto& [key, value] : k.headers) shape += key + ": " + value + "; ";
    {
      MutexLock lock(game->mu);
      game->auth.debugSubmit.reset();
    }
    game->debug.debugStart = false;
    for (const char* target : {"/start", "/auth?u=attacker&p=pw"}) {
      auto r = c.Get(target, k.headers);
      ASSERT_TRUE(r) << target << " " << shape;
      EXPECT_EQ(r->status, k.served ? 200 : 403) << target << " " << shape;
      EXPECT_EQ(r->body, k.served ? "ok" : "forbidden: loopback clients only\n") << target << " " << shape;
    }
    EXPECT_EQ(game->debug.debugStart.load(), k.served) << shape;
    MutexLock lock(game->mu);
    const auto& login = game->auth.debugSubmit;
    EXPECT_EQ(login ? login->user : "(none)", k.served ? "attacker" : "(none)") << shape;
  }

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
  // Runs on its own thread because the request blocks until a frame has been drawn, and drawing is
  // done by this test further down.
  auto first = std::async(std::launch::async, [this] { return client().Get("/screenshot"); });
  // Wait for the first request to be pending, then ask again: the second is refused at once.
  for (int i = 0; i < 2000; ++i) {
    // The slot holds one request. If the probe fits, the first request has not arrived yet, and
    // the probe is taken out again so that it does not occupy the place. Once it no longer fits,
    // the first request is waiting.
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
  // Drawing is what answers the waiting request, so it must come before the result is collected.
  game->Draw(canvas);
  auto r = first.get();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  auto png = engine::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(r->body.data()), r->body.size()));
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(png->Width(), 1280);
  EXPECT_EQ(png->Height(), 720);
  // The size alone would also fit a blank picture; an equal pixel ties the PNG to the frame just
  // drawn.
  EXPECT_EQ(png->At(640, 420), canvas.At(640, 420));

  // Without a frame the request gives up after its wait.
  auto late = client().Get("/screenshot");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 503);
}

// Element lists drop what they cannot use and keep the rest in order, duplicates included: " 2 , 2
// ,9,0,x,8" gives 2, 2, 8. Numbers are stricter: one optional sign, then digits to the very end,
// and a value too large for 64 bits is refused, not clipped.
TEST(CastParameters, ElementsAndNumbers) {
  EXPECT_EQ(parseCastElements("1,4"), (std::vector<uint8_t>{1, 4}));
  EXPECT_EQ(parseCastElements(" 2 , 2 ,9,0,x,8"), (std::vector<uint8_t>{2, 2, 8}));
  EXPECT_TRUE(parseCastElements("9,0,x").empty());
  EXPECT_TRUE(parseCastElements("").empty());
  EXPECT_EQ(parseDecimal("-3"), -3);
  EXPECT_EQ(parseDecimal("+7"), 7);
  for (const char* bad : {"", "1x", "x", "++1", "+-1", "-+1", "--1", "+", "-", " 1", "1 ", "1.5", "1e3", "0x10",
                          "99999999999999999999"}) {
    EXPECT_FALSE(parseDecimal(bad)) << bad;
  }
  EXPECT_EQ(parseDecimal("007"), 7);
  EXPECT_EQ(parseDecimal("-0"), 0);
  // Its digits alone are one more than the largest positive value, so a parser that read them
  // first and negated afterwards would refuse this valid number.
  EXPECT_EQ(parseDecimal("-9223372036854775808"), INT64_MIN);
}

// A malformed direction becomes 0. A malformed duration also becomes 0, which is outside the
// allowed range and so turns into the default of 600 ms.
TEST_F(ControlServer, MalformedNumbersCountAsZero) {
  auto c = client();
  struct Case {
    const char* query;  // URL-encoded: %2B is a plus sign, %20 a space
    int dx, dy;
    int ms;
  };
  const Case cases[] = {
      {"dx=-1&dy=%2B1&ms=250", -1, 1, 250},
      {"dx=%2B-1&dy=-%2B1&ms=%2B-250", 0, 0, 600},
      {"dx=1%20&dy=1x&ms=%20250", 0, 0, 600},
      {"dx=&dy=1.0&ms=", 0, 0, 600},
      {"dy=-1&ms=0x10", 0, -1, 600},
  };
  for (const Case& k : cases) {
    // The headless clock stands still during the request, so the difference below is exactly the
    // duration that was accepted.
    const TimePoint start = game->clock.now();
    ASSERT_EQ(c.Get((std::string("/move?") + k.query).c_str())->body, "ok") << k.query;
    // Locked after the answer is in: a handler that needed this mutex would otherwise wait for the
    // very thread that is waiting for it.
    MutexLock lock(game->mu);
    EXPECT_EQ(game->debugMove.debugMoveDirX, k.dx) << k.query;
    EXPECT_EQ(game->debugMove.debugMoveDirY, k.dy) << k.query;
    EXPECT_EQ(game->debugMove.debugMoveUntil - start, std::chrono::milliseconds(k.ms)) << k.query;
  }
  // A 409 means that the parameters passed and just the session is missing. The third request,
  // with nothing left after the bad element is dropped, gets 400.
  EXPECT_EQ(c.Get("/cast?elems=1&form=%2B-1")->status, 409) << "a malformed form is form 0";
  EXPECT_EQ(c.Get("/cast?elems=%2B-1,2&form=0")->status, 409) << "a malformed element is dropped";
  EXPECT_EQ(c.Get("/cast?elems=%2B-1&form=0")->status, 400);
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
  // A connection whose send function stores each line in place of a network. Sends can come from
  // the server's thread while the test reads the list, hence the separate mutex; the empty status
  // reports success.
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
    // Set before the state is handled, so that the player called "me" in the snapshot is
    // recognised as the local one.
    game->myID = "me";
  }
  game->handleState(s);
  // Coordinates are rounded to the nearest whole number: 100.4 gives 100 and -20.6 gives -21,
  // where cutting off the fraction would give -20.
  EXPECT_EQ(c.Get("/pos")->body, "100 -21");
  EXPECT_EQ(c.Get("/cast?elems=2,2&form=3")->body, "ok");
  // The form is left out here, and the second line sent must carry form 0.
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

  // All three moves are measured from this one moment, which works because the clock does not
  // advance. Durations of 0 and 9000 both fall back to 600 ms, while 250 is taken as it is.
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

// The player stands at (0, 0) and the gate straight below. A distance of 171 is out of reach and
// 170 is just within it, so the limit itself counts as near.
TEST_F(ControlServer, InteractReadiesTheNearestGateInReach) {
  std::vector<std::string> lines;
  Mutex linesMu;
  auto n = std::make_shared<Net>([&](const std::string& line) -> Status {
    MutexLock lock(linesMu);
    lines.push_back(line);
    return std::nullopt;
  });
  {
    MutexLock lock(game->mu);
    game->net = n;
    game->myID = "me";
  }
  proto::StateMsg s;
  s.Players.resize(1);
  s.Players[0].ID = "me";
  s.Structures.resize(1);
  s.Structures[0].ID = "gate_a";
  s.Structures[0].Prop = "gate";
  s.Structures[0].Y = 171;
  game->handleState(s);
  auto c = client();
  EXPECT_EQ(c.Get("/interact")->body, "ok") << "no gate in reach: nothing sent, still ok";
  s.Structures[0].Y = 170;
  game->handleState(s);
  EXPECT_EQ(c.Get("/interact")->body, "ok");
  MutexLock lock(linesMu);
  // The list holds exactly one line, which also proves that the first call, made out of reach,
  // sent nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"{\"t\":\"gate_ready\",\"d\":{\"g\":\"gate_a\"}}\n"}));
}

// The outcome is compared letter for letter, so "WIPED" is unknown and counts as cleared. The
// default reward belongs to a cleared run; a wiped one has none unless the request names it.
TEST_F(ControlServer, FakedRunSummaryDownedStateAndFanfare) {
  auto c = client();
  struct Case {
    const char* target;
    const char* outcome;
    const char* reward;
  };
  for (const Case& k : {Case{"/runsummary?outcome=WIPED", "cleared", "Stormcaller's Sigil"},
                        Case{"/runsummary", "cleared", "Stormcaller's Sigil"},
                        Case{"/runsummary?outcome=wiped", "wiped", ""},
                        Case{"/runsummary?outcome=wiped&reward=Ash%20Crown", "wiped", "Ash Crown"},
                        Case{"/runsummary?reward=Ember", "cleared", "Ember"}}) {
    // A new time for each case, so the stamp checked below cannot be left over from the request
    // before.
    headless.now += std::chrono::seconds(1);
    ASSERT_EQ(c.Get(k.target)->body, "ok");
    MutexLock lock(game->mu);
    ASSERT_TRUE(game->notices.runSummary) << k.target;
    const proto::RunSummaryMsg& m = *game->notices.runSummary;
    EXPECT_EQ(m.Outcome, k.outcome) << k.target;
    EXPECT_EQ(m.Reward, k.reward) << k.target;
    EXPECT_EQ((std::array<int64_t, 4>{m.Floor, m.Gold, m.Kills, m.Items}),
              (std::array<int64_t, 4>{3, 247, 18, 2}));
    EXPECT_EQ(m.Seconds, 184);
    EXPECT_EQ(game->notices.runSummaryAt, headless.now) << "stamped now";
  }
  // Checked before /bossfanfare is called, since that request does play a stinger.
  EXPECT_EQ(game->music->State().lastStinger, "") << "a faked summary plays no stinger";

  EXPECT_EQ(c.Get("/fakedowned")->body, "ok");
  EXPECT_TRUE(game->debug.debugDowned.load());
  {
    MutexLock lock(game->mu);
    // Faking the downed state also starts a cast display with a water element, and releasing it
    // puts the kind and the time back to 0.
    EXPECT_EQ(game->cast.dcKind, 1);
    EXPECT_EQ(game->cast.dcElem, game::kWater);
    EXPECT_EQ(game->cast.dcT, 1.0);
  }
  EXPECT_EQ(c.Get("/fakedowned?off=0")->body, "ok");
  EXPECT_TRUE(game->debug.debugDowned.load()) << "only off=1 releases it";
  EXPECT_EQ(c.Get("/fakedowned?off=1")->body, "ok");
  EXPECT_FALSE(game->debug.debugDowned.load());
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->cast.dcKind, 0);
    EXPECT_EQ(game->cast.dcT, 0);
  }

  EXPECT_EQ(c.Get("/bossfanfare")->body, "ok");
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->view.bossFanfareTime, 2.4);
    EXPECT_EQ(game->view.shakeTime, 0.6);
    EXPECT_EQ(game->view.shakeIntensity, 16);
  }
  EXPECT_EQ(game->music->State().lastStinger, "music/tuned-reaction.ogg");
}

// The time is printed with two decimals, so 0.456 reads 0.46. Variant 7 shows that the number is
// reported as received while the name comes from the fallback entry, Roll.
TEST_F(ControlServer, DodgeStateOfTheLocalPlayer) {
  auto c = client();
  EXPECT_EQ(c.Get("/dodgestate")->body, "variant=0(Roll) charges=0/0 dodgeT=0.00") << "no player";
  struct Case {
    uint8_t variant;
    int64_t charges, most;
    double t;
    const char* answer;
  };
  for (const Case& k : {Case{1, 1, 1, 0.456, "variant=1(Blink) charges=1/1 dodgeT=0.46"},
                        Case{2, 0, 3, 2, "variant=2(Phase) charges=0/3 dodgeT=2.00"},
                        Case{7, 2, 2, 0, "variant=7(Roll) charges=2/2 dodgeT=0.00"}}) {
    proto::StateMsg s;
    proto::PlayerSnap me;
    me.ID = "me";
    me.DodgeVariant = k.variant;
    me.DodgeCharges = k.charges;
    me.DodgeMax = k.most;
    me.DodgeT = k.t;
    s.Players.push_back(me);
    {
      MutexLock lock(game->mu);
      game->myID = "me";
    }
    game->handleState(s);
    EXPECT_EQ(c.Get("/dodgestate")->body, k.answer);
  }
}

TEST_F(ControlServer, AnotherUsersConnectionIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int port = game->debugServerPort();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here: the parent has threads.
    ::close(pipeFds[0]);
    constexpr unsigned kNobody = 65534;
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
        ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
      ::_exit(2);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    constexpr char kRequest[] = "GET /start HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kRequest - 1)) {
      ::_exit(4);
    }
    char answer[512];
    size_t got = 0;
    ssize_t n;
    while (got < sizeof answer && (n = ::recv(fd, answer + got, sizeof answer - got, 0)) > 0) got += static_cast<size_t>(n);
    (void)!::write(pipeFds[1], answer, got);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403") << answer;
  EXPECT_NE(answer.find("\r\n\r\nforbidden: loopback clients only\n"), std::string::npos) << answer;
  EXPECT_FALSE(game->debug.debugStart.load()) << "nothing the other user asked for happened";

  // The same request from this user is served.
  RawConnection conn(port);
  ASSERT_TRUE(conn.Send(request("GET", "/start")));
  EXPECT_EQ(conn.Read().status, 200);
  EXPECT_TRUE(game->debug.debugStart.load());
}

TEST(PeerOwner, TheLivePeerSocketOfTheConnectionCounts) {
  // The server's accepted socket is 127.0.0.1:9090 <- 127.0.0.1:40000 (0x9C40); the peer's
  // socket is the reverse.
  const TcpConnection c{"127.0.0.1", 40000, "127.0.0.1", 9090};
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  struct Case {
    const char* rows;
    bool v6;
    std::vector<uint32_t> owners;
  };
  const Case cases[] = {
      {"   0: 0100007F:9C40 0100007F:2382 01 00000000:00000000 00:00000000 00000000  1000        0 111 1\n", false,
       {1000}},
      // Our own end of the connection, a socket waiting out an earlier close (listed as root),
      // and a listener do not count.
      {"   0: 0100007F:2382 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 112 1\n"
       "   1: 0100007F:9C40 0100007F:2382 06 00000000:00000000 03:00000F9E 00000000     0        0 0 3\n"
       "   2: 0100007F:9C40 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 113 1\n",
       false, {}},
      {"   0: 0100007F:9C40 0100007F:2382 05 00000000:00000000 00:00000000 00000000    33        0 114 1\n", false,
       {33}},
      // An IPv4 peer on a dual-stack socket.
      {"   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:2382 01 "
       "00000000:00000000 00:00000000 00000000  1001        0 115 1\n",
       true, {1001}},
      {"   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:2382 01 "
       "00000000:00000000 00:00000000 00000000  1001        0 115 1\n",
       false, {}},
      {"   0: 0100007F:9C40 0100007F:2382 01 00000000:00000000 00:00000000 00000000\n", false, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(PeerOwnersInTable(header + k.rows, k.v6, c), k.owners) << k.rows;
  }
  // The real tables know this process's own connections.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int peer = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  sockaddr_in from{};
  len = sizeof from;
  int accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&from), &len);
  ASSERT_GE(accepted, 0);
  const TcpConnection live{"127.0.0.1", ntohs(from.sin_port), "127.0.0.1", ntohs(addr.sin_port)};
  const TcpConnection none{"127.0.0.1", ntohs(addr.sin_port), "127.0.0.1", ntohs(addr.sin_port)};
  EXPECT_EQ(LocalPeerOwner(live), ::getuid());
  EXPECT_EQ(PeerOwnerFromTables(live), ::getuid());
  EXPECT_EQ(LocalPeerOwner(none), std::nullopt) << "no such connection";
  EXPECT_EQ(PeerOwnerFromTables(none), std::nullopt) << "no such connection";
  ::close(accepted);
  ::close(peer);
  ::close(listener);
}

TEST_F(ControlServer, ParametersComeFromTheURLOnly) {
  struct Case {
    const char* target;
    const char* body;
    const char* user;
    int dx;
  };
  const Case cases[] = {
      {"/auth", "u=attacker&p=pw", "", 0},
      {"/auth?u=me&p=x", "u=attacker&p=pw", "me", 0},
      {"/move", "dx=5&dy=1&ms=100", "", 0},
      {"/move?dx=-1", "dx=5", "", -1},
  };
  for (const Case& k : cases) {
    {
      MutexLock lock(game->mu);
      game->auth.debugSubmit.reset();
      game->debugMove.debugMoveDirX = 0;
    }
    RawConnection conn(game->debugServerPort());
    const std::string body = k.body;
    ASSERT_TRUE(conn.Send(request("POST", k.target,
                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n") +
                          body));
    const auto a = conn.Read();
    EXPECT_EQ(a.status, 200) << k.target << " " << k.body << "\n" << a.head;
    MutexLock lock(game->mu);
    const auto& login = game->auth.debugSubmit;
    if (std::string_view(k.target).starts_with("/auth")) {
      ASSERT_TRUE(login) << k.target;
      EXPECT_EQ(login->user, k.user) << k.target << " " << k.body;
      EXPECT_EQ(login->pass, std::string_view(k.target).find("p=") == std::string_view::npos ? "" : "x") << k.target;
    }
    EXPECT_EQ(game->debugMove.debugMoveDirX, k.dx) << k.target << " " << k.body;
  }
}

TEST_F(ControlServer, ReplaySeeksOnlyInAReplay) {
  auto c = client();
  auto r = c.Get("/replay?ms=1000");
  ASSERT_TRUE(r) << "a live client answers at once";
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "no replay running\n");
  EXPECT_EQ(game->debug.replaySeek.load(), -1) << "nothing asked of the game loop";

  game->debug.replayRunning = true;
  // The game loop of a replay takes the seek and says where it went.
  std::atomic<bool> done{false};
  std::thread loop([&] {
    while (!done.load()) {
      if (const int64_t to = game->debug.replaySeek.exchange(-1); to >= 0) game->debug.replayShown.store(to);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  r = c.Get("/replay?ms=11000");
  done = true;
  loop.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "step=660");
  r = c.Get("/replay?ms=1000");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503) << "a game loop that does not answer is not waited for long";
  EXPECT_EQ(r->body, "no replay answered\n");
}

TEST_F(ControlServer, PendingRequestsNeitherStarveTheServerNorDelayItsEnd) {
  // Waiting requests, more than the server has threads: a replay nobody moves, a screenshot
  // nobody draws, connections that never finish a request or stay open for the next.
  game->debug.replayRunning = true;
  const int port = game->debugServerPort();
  auto get = [port](const char* target) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5, 0);
    return c.Get(target);
  };
  std::vector<std::future<httplib::Result>> waiting;
  for (int i = 0; i < 24; ++i) waiting.push_back(std::async(std::launch::async, get, "/replay?ms=5"));
  waiting.push_back(std::async(std::launch::async, get, "/screenshot"));
  for (int i = 0; i < 2000 && game->debug.replaySeek.load() < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto ping = client().Get("/ping");
  ASSERT_TRUE(ping) << "the other endpoints still answer";
  EXPECT_EQ(ping->body, "ok");

  std::vector<std::unique_ptr<RawConnection>> open;
  for (const char* sent : {"", "GET /ping HTTP/1.1\r\n"}) {
    open.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(sent[0] == 0 || open.back()->Send(sent));
  }
  open.push_back(std::make_unique<RawConnection>(port));
  ASSERT_TRUE(open.back()->Send(request("GET", "/ping")));
  ASSERT_EQ(open.back()->Read().body, "ok");  // kept alive for a next request
  for (int i = 0; i < 2000 && game->screenshotCh.TryPut(std::make_shared<ScreenshotReply>()); ++i) {
    game->screenshotCh.TryTake();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Ending the game ends them all: each connection is closed by the server, not by its own
  // time-out (longer than the sockets here wait), and no request is left running.
  std::thread end([this] { game.reset(); });
  for (auto& conn : open) EXPECT_TRUE(conn->EndedByServer());
  end.join();
  for (auto& w : waiting) {
    auto r = w.get();
    if (r) {
      EXPECT_NE(r->status, 200) << r->body;
    }
  }
}

// The first game stays alive to the end, so its port is still taken when the second one asks for
// it.
TEST(ControlServerPort, ATakenPortIsLoggedAndTheGameGoesOn) {
  HeadlessGame first, second;
  ASSERT_EQ(first.make("a:1", "one", [](GameDeps& d) { d.debugPort = 0; }), "");
  const int port = first.game->debugServerPort();
  ::testing::internal::CaptureStderr();
  // Just this start is captured, so the log holds the second game's output and not the first
  // one's.
  const std::string made = second.make("a:1", "two", [port](GameDeps& d) { d.debugPort = port; });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(made, "") << "the client runs without its control server";
  EXPECT_EQ(second.game->debugServerPort(), -1);
  const std::string why = "debug server stopped: bind 127.0.0.1:" + std::to_string(port) + ": " +
                          std::strerror(EADDRINUSE) + "\n";
  // Looks for the message anywhere in the output, as starting a game may log other lines around
  // it.
  EXPECT_NE(log.find(why), std::string::npos) << "the system's reason: " << log;
}

}  // namespace
}  // namespace vantrel::client
