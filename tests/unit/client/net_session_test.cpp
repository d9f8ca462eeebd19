// The session object against the practice relay over real QUIC on the loopback interface:
// accounts, dial failures, the control and snapshot loops with bad content, concurrent
// senders, and the loops ending on Close and on the idle time-out. The relay runs as a child
// process (the build's practice-relay).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../../tools/practice-relay/test_modes/relay_process.h"
#include "client/hud/net_panel.h"
#include "client/shell/game.h"
#include "client/shell/music.h"
#include "client/session/net.h"
#include "client/shell/settings.h"
#include "proto/limits.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;
using relay::RelayProcess;

// Everything the callbacks of one Net delivered, in order.
struct Recorder {
  // Guards all the lists below: the callbacks append to them on the loops' threads while the
  // test's own thread reads them, so a test takes this lock before it looks at a list directly.
  std::mutex m;
  std::condition_variable cv;
  std::vector<proto::AuthOK> authOK;
  std::vector<proto::AuthErr> authErr;
  std::vector<proto::Welcome> welcomes;
  std::vector<proto::ShopResultMsg> shops;
  std::vector<proto::RunSummaryMsg> summaries;
  std::vector<proto::StateMsg> states;

  // Call this before the loops start, so that no message comes in ahead of its callback. The
  // callbacks keep `this`, so the recorder must stay at its address until the loops have ended.
  void Wire(Net& n) {
    // `list` is a reference parameter, so capturing it by reference binds the callback to the
    // member of the recorder itself, which is still there after `add` returns.
    auto add = [this](auto& list) {
      return [this, &list](const auto& rec) {
        std::lock_guard<std::mutex> l(m);
        list.push_back(rec);
        cv.notify_all();
      };
    };
    n.OnAuthOK = add(authOK);
    n.OnAuthErr = add(authErr);
    n.OnWelcome = add(welcomes);
    n.OnShopResult = add(shops);
    n.OnRunSummary = add(summaries);
    n.OnState = add(states);
  }

  // Waits up to `timeout` for `done` (called with the lock held).
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> l(m);
    // The predicate is tested before the first wait, so a message that came earlier counts too. On
    // a time-out the result is whatever `done` says at that moment.
    return cv.wait_for(l, timeout, done);
  }
};

// The two loops of a Net on threads of their own, as the session wiring runs them.
struct Loops {
  std::thread reader, snapshots;
  // A Status is true when it holds an error, so a true one is what the tests expect of a loop that
  // has ended. Read these only after the matching flag is set or the thread is joined.
  Status readErr, stateErr;
  std::atomic<bool> readDone{false}, stateDone{false};

  // Each thread holds its own shared pointer, so the Net lives at least as long as the loop that
  // uses it. The threads also write through `this`, so a started Loops must not move or be
  // destroyed before Join.
  void Start(const std::shared_ptr<Net>& n) {
    reader = std::thread([this, n] {
      // The error is stored before the flag. A thread that sees `readDone` set can therefore read
      // `readErr` without a lock; the other way round it could read a half-written value. The
      // snapshot thread keeps the same order.
      readErr = n->ReadLoop();
      readDone = true;
    });
    snapshots = std::thread([this, n] {
      stateErr = n->StateLoop();
      stateDone = true;
    });
  }
  // Waits up to `timeout` for the read loop (and the snapshot loop too when `both`) to end.
  bool WaitEnded(std::chrono::milliseconds timeout, bool both = true) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // With `both` false only the read loop counts, for the case where the control stream ends
    // while the connection and its snapshots go on.
    auto ended = [&] { return readDone && (!both || stateDone); };
    while (!ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // Asked once more after the polling, so loops that ended during the last sleep are not
    // reported as late.
    return ended();
  }
  // Waits up to `timeout` for both loops to end; joins them either way.
  bool Join(std::chrono::milliseconds timeout, const std::shared_ptr<Net>& n) {
    // The result tells whether the loops ended in time on their own; it stays false when the Close
    // below had to end them.
    const bool ended = WaitEnded(timeout);
    if (!ended) n->Close();  // so the joins below return
    // The joinable checks make a second Join harmless: several tests join explicitly, and the
    // destructor of Live then does it again.
    if (reader.joinable()) reader.join();
    if (snapshots.joinable()) snapshots.join();
    return ended;
  }
};

// The fixture starts relay processes, dials them with their own authority trusted, and hands out
// wired sessions with both loops running. A test usually calls startRelay, then connect, then
// sends an account message, because the relay's scripts and snapshots follow that answer.
class NetSession : public ::testing::Test {
 protected:
  // The name of the running test is part of the path, so tests do not share relay files.
  std::string workDir() const {
    return std::string(VT_TEST_TMP) + "/net-session-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Starts a relay; `script` (when not empty) runs it in scripted mode.
  std::unique_ptr<RelayProcess> startRelay(std::vector<std::string> args = {}, const std::string& script = "") {
    // The counter gives each relay of one test a directory of its own, so a script or log is not
    // overwritten by the next relay.
    const std::string dir = workDir() + "/relay" + std::to_string(relays_++);
    std::filesystem::create_directories(dir);
    if (!script.empty()) {
      // The stream is a temporary: it is flushed and closed at the end of this statement, so the
      // script is complete on disk before the relay process starts.
      std::ofstream(dir + "/script.txt") << script;
      args.insert(args.end(), {"--script", dir + "/script.txt"});
    }
    Expected<std::unique_ptr<RelayProcess>> r = RelayProcess::Start(dir, args);
    EXPECT_TRUE(r) << r.error().message;
    // A failed start is recorded above as a test failure and gives null, so callers assert on the
    // pointer before they use it.
    return r ? std::move(r).value() : nullptr;
  }

  static net::DialOptions trusting(const RelayProcess& r) {
    // Starts from the production options and changes only the trusted authority, so the tests run
    // with the real limits and time-outs unless they set others themselves.
    net::DialOptions o = SessionDialOptions();
    o.caFile = r.CaFile();
    return o;
  }

  static std::shared_ptr<Net> dial(const RelayProcess& r, const net::DialOptions& o) {
    Expected<std::shared_ptr<Net>> n = Net::Dial(r.Address(), o);
    EXPECT_TRUE(n) << n.error().message;
    return n ? std::move(n).value() : nullptr;
  }

  // A wired session with both loops running.
  struct Live {
    std::shared_ptr<Net> net;
    Recorder rec;
    Loops loops;
    // Closing comes first because it makes the loops return; the join must then finish before the
    // members go. Destroying a std::thread that is still joinable ends the program, and a late
    // callback would write into a destroyed recorder.
    ~Live() {
      // The pointer is null when the dial failed; no thread was started then.
      if (net) {
        net->Close();
        loops.Join(5s, net);
      }
    }
  };
  std::unique_ptr<Live> connect(const RelayProcess& r, net::DialOptions o = {}) {
    // Options without a `caFile` are replaced as a whole, not filled in. A test that wants its own
    // time-out must start from trusting(), as the idle time-out test does, or its setting is lost.
    if (o.caFile.empty()) o = trusting(r);
    // On the heap because the callbacks and the threads keep the addresses of `rec` and `loops`;
    // only the pointer moves when the session is returned.
    auto live = std::make_unique<Live>();
    live->net = dial(r, o);
    if (!live->net) return live;
    // Wired before the loops run, since they are what delivers messages to the callbacks.
    live->rec.Wire(*live->net);
    live->loops.Start(live->net);
    return live;
  }

 private:
  int relays_ = 0;
};

TEST_F(NetSession, AccountsRegisterLogInResumeAndRefuse) {
  auto relay = startRelay();
  ASSERT_TRUE(relay);
  // Filled by the first case and read by the "resume" case, whose lambda captures it by reference.
  // The order of the table therefore matters: the later cases also rely on the account "ada"
  // registered by the first.
  std::string token;
  struct Case {
    const char* what;
    std::function<void(Net&)> send;
    std::string wantUser;  // empty: refused
    std::string wantError;
  };
  const Case cases[] = {
      {"registration", [](Net& n) { n.SendRegister("ada", "s3cret-pw"); }, "ada", ""},
      {"name taken (after trimming)", [](Net& n) { n.SendRegister("  ada ", "other"); }, "", "name taken"},
      {"wrong password", [](Net& n) { n.SendLogin("ada", "s3cret-PW"); }, "", "wrong password"},
      {"unknown user", [](Net& n) { n.SendLogin("bob", "s3cret-pw"); }, "", "unknown user"},
      {"log-in", [](Net& n) { n.SendLogin("ada", "s3cret-pw"); }, "ada", ""},
      {"resume", [&token](Net& n) { n.SendResume(token); }, "ada", ""},
      {"bad token", [](Net& n) { n.SendResume("0123abcd"); }, "", "bad token"},
      {"empty password", [](Net& n) { n.SendRegister("cy", ""); }, "", "enter a password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case dials a new connection, but the relay stays the same, so accounts last from one
    // case to the next.
    auto s = connect(*relay);
    ASSERT_TRUE(s->net);
    c.send(*s->net);
    // Waits for either answer, so a case that gets the wrong kind fails at once in the checks
    // below instead of running into the time-out.
    ASSERT_TRUE(s->rec.WaitFor([&] { return !s->rec.authOK.empty() || !s->rec.authErr.empty(); }));
    std::lock_guard<std::mutex> l(s->rec.m);
    if (c.wantUser.empty()) {
      ASSERT_EQ(s->rec.authErr.size(), 1u);
      EXPECT_EQ(s->rec.authErr[0].Error, c.wantError);
      EXPECT_TRUE(s->rec.authOK.empty());
      continue;
    }
    ASSERT_EQ(s->rec.authOK.size(), 1u);
    const proto::AuthOK& ok = s->rec.authOK[0];
    EXPECT_EQ(ok.Username, c.wantUser);
    EXPECT_EQ(ok.ID, "p1");
    EXPECT_GE(ok.Token.size(), 32u);
    // Only the first token is kept; it is the one resumed with and the one searched for in the
    // relay's log.
    if (token.empty()) token = ok.Token;
  }
  // An admitted player is welcomed; an account that has not finished the tutorial, into its vault.
  auto s = connect(*relay);
  ASSERT_TRUE(s->net);
  s->net->SendLogin("ada", "s3cret-pw");
  ASSERT_TRUE(s->rec.WaitFor([&] { return !s->rec.welcomes.empty(); }));
  {
    std::lock_guard<std::mutex> l(s->rec.m);
    const proto::Welcome& w = s->rec.welcomes[0];
    EXPECT_EQ(w.ID, "p1");
    EXPECT_GT(w.Cols, 0);
    EXPECT_EQ(w.Walk.size(), static_cast<size_t>(w.Cols * w.Rows));
    EXPECT_FALSE(w.Stations.empty());
    EXPECT_TRUE(w.Tutorial);
    EXPECT_FALSE(w.Upgrades.empty());
  }
  // The log is read only after the session is gone and the relay was told to stop, so the searches
  // below also cover what was logged while the last connection ended.
  s.reset();
  relay->Stop();
  const std::string log = relay->Log();
  // The shared beginning "s3cret" finds both the right password and the mistyped "s3cret-PW".
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the relay logged a password";
  EXPECT_EQ(log.find(token), std::string::npos) << "the relay logged a token";
  for (const char* want : {"connection 1 opened", ": registered as ada", ": logged in as ada", ": resumed as ada",
                           "login refused: wrong password", "connection 1 closed: "}) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  }
}

TEST_F(NetSession, SnapshotsMoveThePlayerByItsInput) {
  auto relay = startRelay();
  ASSERT_TRUE(relay);
  auto s = connect(*relay);
  ASSERT_TRUE(s->net);
  s->net->SendRegister("walker", "pw");
  // Waits until more than `after` snapshots have come and returns a copy of the newest. That may
  // be later than number `after` + 1, so callers compare ticks and do not assume how many
  // snapshots lie between two results.
  auto lastOf = [&](size_t after) {
    EXPECT_TRUE(s->rec.WaitFor([&] { return s->rec.states.size() > after; }));
    std::lock_guard<std::mutex> l(s->rec.m);
    return s->rec.states.back();
  };
  const proto::StateMsg before = lastOf(0);
  ASSERT_EQ(before.Players.size(), 1u);
  EXPECT_EQ(before.Players[0].Name, "walker");
  EXPECT_EQ(before.Players[0].Anim, 0);

  // Hold "right": the relay moves the player 150 units a second, 5 per snapshot at 30 Hz.
  s->net->SendInput(false, false, false, true, false, 1, 0, false, false, false, false);
  // Snapshots counted here may have been made before the input took effect. Starting from `seen`
  // and letting more than two further ones pass keeps the first measured position inside the
  // movement.
  size_t seen;
  {
    std::lock_guard<std::mutex> l(s->rec.m);
    seen = s->rec.states.size();
  }
  proto::StateMsg a = lastOf(seen + 2);
  proto::StateMsg b = lastOf(seen + 6);
  ASSERT_GT(b.Tick, a.Tick);
  // Scaled by the distance in ticks because a and b need not be a fixed number of snapshots apart:
  // with 4 ticks between them the player must have moved 5 * 4 = 20 units.
  EXPECT_DOUBLE_EQ(b.Players[0].X - a.Players[0].X, 5.0 * static_cast<double>(b.Tick - a.Tick));
  EXPECT_EQ(b.Players[0].Y, before.Players[0].Y);
  EXPECT_EQ(b.Players[0].Anim, 1);
  EXPECT_EQ(b.Players[0].Dir, 3);
  EXPECT_EQ(b.Players[0].FaceX, 1);
}

TEST_F(NetSession, TheNetworkPanelsFiguresFollowTheRelay) {
  // The relay sends 30 snapshots a second; the client sends 60 inputs a second for 3 s.
  auto relay = startRelay();
  ASSERT_TRUE(relay);
  NetMeter meter;  // outlives the session's loops
  std::atomic<int> states{0};
  // Put together by hand instead of through connect, because the snapshot callback has to feed the
  // meter and must be set before the loops start.
  auto s = std::make_unique<Live>();
  s->net = dial(*relay, trusting(*relay));
  ASSERT_TRUE(s->net);
  // Called from a loop's thread while the test's thread feeds the same meter with inputs and
  // transport samples, so the meter is used by two threads at once here.
  s->net->OnState = [&](const proto::StateMsg&) {
    meter.SnapshotArrived();
    ++states;
  };
  s->loops.Start(s->net);
  s->net->SendRegister("meter", "pw");
  // Gives up after 500 * 10 ms = 5 s. The measured time starts only once snapshots flow, so the
  // handshake and registration do not lower the rates.
  for (int i = 0; i < 500 && states == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GT(states, 0);

  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  uint32_t seq = 0;
  // Steps of 16.667 ms give 180 inputs: the step with k = 179 starts at 2.983 s, and k = 180 would
  // start at 3.00006 s, past the end.
  while (next - start < 3s) {
    s->net->SendInput(false, false, false, false, false, ++seq, 0, false, false, false, false);
    meter.InputSent();
    // Every sixth input, so about ten transport samples a second.
    if (seq % 6 == 0) meter.Transport(s->net->TransportStats());
    // The next send time is counted from the previous target, not from now, so a late wake-up is
    // made up for and the average stays at 60 a second.
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
  }
  meter.Transport(s->net->TransportStats());
  const NetPanelFigures f = meter.Figures();
  EXPECT_FALSE(f.noConnection);
  EXPECT_NEAR(f.snapshotsPerSecond, 30, 4);
  EXPECT_NEAR(f.inputsPerSecond, 60, 8);
  EXPECT_GT(f.rttMs, 0);
  EXPECT_LT(f.rttMs, 250);  // the loopback interface
  EXPECT_GT(f.bytesInPerSecond, 30 * 100);  // every snapshot is larger than 100 bytes
  EXPECT_GT(f.bytesOutPerSecond, 60 * 40);  // and every input line larger than 40
  EXPECT_LT(f.snapshotJitterMs, 15);
}

// A bound UDP port that never answers.
struct SilentPort {
  // Held open for the life of the object. While the socket is bound, datagrams sent to the port
  // are accepted and left unread, so a dial gets neither an answer nor a refusal.
  int fd = -1;
  uint16_t port = 0;
  SilentPort() {
    // Close-on-exec keeps child processes from inheriting the socket; an inherited copy would keep
    // the port bound after the destructor.
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    // The port was left at zero for bind, so the kernel chose a free one; getsockname reads back
    // which.
    socklen_t len = sizeof sin;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    port = ntohs(sin.sin_port);
  }
  ~SilentPort() { ::close(fd); }
};

TEST_F(NetSession, DialFailuresAreClearTexts) {
  auto good = startRelay();
  auto otherAddress = startRelay({"--listen", "127.0.0.2:0"});  // its certificate names 127.0.0.1
  auto otherProtocol = startRelay({"--alpn", "h3"});
  auto noControl = startRelay({"--control-streams", "0"});
  ASSERT_TRUE(good && otherAddress && otherProtocol && noControl);
  SilentPort silent;
  uint16_t closedPort;
  {
    // Bound and released again inside this block, which yields a port number that was free a
    // moment ago. It differs from the port of `silent`, which is still bound.
    SilentPort gone;
    closedPort = gone.port;
  }
  auto with = [](const RelayProcess& r, std::chrono::milliseconds deadline) {
    net::DialOptions o = trusting(r);
    o.connectTimeout = deadline;
    return o;
  };
  // Production options with no extra authority, so the relay's certificate has nothing to be
  // verified against.
  net::DialOptions untrusted = SessionDialOptions();
  untrusted.caFile.clear();
  struct Case {
    const char* what;
    std::string address;
    net::DialOptions opts;
    std::string want;
    // For cases that have to wait out their deadline; zero for those that should fail at once.
    std::chrono::milliseconds atLeast{0};
  };
  const Case cases[] = {
      {"untrusted authority", good->Address(), untrusted, "server certificate not trusted"},
      {"wrong host name", otherAddress->Address(), with(*otherAddress, 10s), "does not match host name \"127.0.0.2\""},
      {"protocol refused", otherProtocol->Address(), with(*otherProtocol, 10s),
       "does not accept the application protocol \"vantrel-quic\""},
      {"nothing listening", "127.0.0.1:" + std::to_string(closedPort), with(*good, 10s), "connection refused"},
      {"no answer", "127.0.0.1:" + std::to_string(silent.port), with(*good, 300ms), "timed out connecting", 300ms},
      // One deadline covers the handshake and the control stream together.
      {"no control stream allowed", noControl->Address(), with(*noControl, 3s), "to allow a stream", 3s},
      {"not an address", "localhost", with(*good, 10s), "invalid server address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    Expected<std::shared_ptr<Net>> n = Net::Dial(c.address, c.opts);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(n);
    EXPECT_NE(n.error().message.find(c.want), std::string::npos) << n.error().message;
    EXPECT_GE(took, c.atLeast);
    // The two bounds bracket the time taken. "No answer" must end between 300 and 1800 ms, while
    // the cases with a 10 s deadline must fail within 1.5 s, which shows that they did not simply
    // run into it.
    EXPECT_LT(took, c.atLeast + 1500ms);
  }
  // The production path verifies as well: without the relay's authority it refuses.
  Expected<std::shared_ptr<Net>> plain = Net::Dial(good->Address());
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().message.find("not trusted"), std::string::npos) << plain.error().message;
}

TEST(NetSettings, ProductionTransportSettings) {
  const net::DialOptions o = SessionDialOptions();
  EXPECT_EQ(o.connectTimeout, 10s);
  // Shorter than the idle time-out by a factor of three, so a quiet session with a living peer is
  // not cut off.
  EXPECT_EQ(o.keepAlive, 10s);
  EXPECT_EQ(o.idleTimeout, 30s);
  EXPECT_EQ(o.maxServerUniStreams, 256u);
  EXPECT_EQ(o.maxUniStreamBytes, size_t{4} << 20);
  // The budget for all streams together: 256 streams of 4 MiB each could otherwise come to 1 GiB.
  EXPECT_EQ(o.maxUniBufferedBytes, size_t{16} << 20);
  EXPECT_EQ(o.maxLineBytes, size_t{1} << 20);
  EXPECT_TRUE(o.caFile.empty()) << "trust comes from the system and SSL_CERT_FILE / SSL_CERT_DIR only";
}

TEST_F(NetSession, BadControlLinesAreSkippedUntilTheStreamEnds) {
  // The first four lines and the overlong filler deliver nothing: no JSON, a type that is no
  // string, an unknown type, no type, and a line of exactly the longest length. The three welcomes
  // after them are all delivered, even with missing or wrong data, so the read loop must neither
  // stop nor lose its place in the stream.
  auto relay = startRelay({}, R"(send not json at all
send {"t":5,"d":{"g":1}}
send {"t":"mystery","d":{"g":2}}
send {"d":{"g":3}}
send-long 1048576
send {"t":"welcome"}
send {"t":"welcome","d":7}
send {"t":"welcome","d":{"id":"w2","w":"wide","h":77,"rx":0,"ry":500,"tut":true}}
send {"t":"shop_res","d":{"id":"edge","g":12,"ts":""}}
send {"t":"run_summary","d":{"o":"cleared","fl":3,"sec":184.5}}
send {"t":"auth_err","d":{"error":"late"}}
send-unterminated {"t":"shop_res","d":{"g":99}}
finish
)");
  ASSERT_TRUE(relay);
  auto s = connect(*relay);
  ASSERT_TRUE(s->net);
  s->net->SendLogin("nobody", "pw");  // refused; the script follows the answer
  ASSERT_TRUE(s->loops.WaitEnded(30s, /*both=*/false)) << "the read loop did not end at the end of the stream";
  EXPECT_FALSE(s->loops.stateDone) << "the end of the control stream is no transport error";
  // The snapshot loop is still running, and closing is what ends it. The read loop had already
  // stored its error, so "end of stream" below cannot come from this Close.
  s->net->Close();
  ASSERT_TRUE(s->loops.Join(2s, s->net));
  ASSERT_TRUE(s->loops.readErr);
  EXPECT_EQ(s->loops.readErr->message, "end of stream");

  std::lock_guard<std::mutex> l(s->rec.m);
  // The first is the answer to the log-in, the second comes from the script, which shows that the
  // lines after the bad ones were still read in order.
  ASSERT_EQ(s->rec.authErr.size(), 2u);
  EXPECT_EQ(s->rec.authErr[0].Error, "unknown user");
  EXPECT_EQ(s->rec.authErr[1].Error, "late");
  ASSERT_EQ(s->rec.welcomes.size(), 3u);
  EXPECT_EQ(s->rec.welcomes[0], proto::Welcome{}) << "a welcome without data is all zero";
  EXPECT_EQ(s->rec.welcomes[1], proto::Welcome{}) << "data that is not an object reads as zero";
  proto::Welcome w2;
  w2.ID = "w2";
  w2.WorldH = 77;  // "w" has the wrong type: zero, the rest is used
  w2.DeviceY = 500;
  w2.Tutorial = true;
  EXPECT_EQ(s->rec.welcomes[2], w2);
  ASSERT_EQ(s->rec.shops.size(), 1u) << "the unterminated last line is not delivered";
  EXPECT_EQ(s->rec.shops[0].Gold, 12);
  ASSERT_EQ(s->rec.summaries.size(), 1u);
  EXPECT_EQ(s->rec.summaries[0].Outcome, "cleared");
  EXPECT_EQ(s->rec.summaries[0].Seconds, 184.5);
}

TEST_F(NetSession, SnapshotTicksNeverGoBackwards) {
  // 2^63 + 1 read as a signed number is negative and would seem to lie before 11, so the snapshots
  // after it would be judged the wrong way round.
  constexpr uint64_t kHigh = (uint64_t{1} << 63) + 1;  // negative if compared as signed
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const std::string high = std::to_string(kHigh);
  // An equal tick is delivered, a smaller one is not: 10, 10, then 5 is skipped. The faulty
  // documents with ticks 12 and 13 must not count as seen, or the 11 after them would be dropped
  // as going backwards. After the high tick a second 11 is dropped, the equal high one passes, and
  // the 1 after the maximum is dropped.
  auto relay = startRelay({}, "snapshot 10\n"
                              "snapshot 10\n"
                              "empty-doc\n"
                              "snapshot 5\n"
                              "doc {\"t\":12,\"dn\":0,\"ph\":0,\"pt\":0,\"p\":[{\"id\":\"x\",\"x\":\"left\"}],\"e\":null}\n"
                              "doc {\"t\":13,\"dn\":\n"
                              "snapshot 11\n"
                              "snapshot " + high + "\n"
                              "snapshot 11\n"
                              "doc {\"t\":" + high + ",\"dn\":2,\"ph\":0,\"pt\":0,\"p\":null,\"e\":null}\n"
                              "snapshot " + std::to_string(kMax) + "\n"
                              "snapshot 1\n"
                              "burst 256 " + std::to_string(kMax) + "\n");  // as many streams at once as allowed
  ASSERT_TRUE(relay);
  auto s = connect(*relay);
  ASSERT_TRUE(s->net);
  s->net->SendRegister("ticker", "pw");
  std::vector<uint64_t> want{10, 10, 11, kHigh, kHigh, kMax};
  // Together with the six above that makes 262 snapshots; the whole burst repeats the maximum
  // tick, so none of it may be skipped.
  want.insert(want.end(), 256, kMax);
  ASSERT_TRUE(s->rec.WaitFor([&] { return s->rec.states.size() >= want.size(); }, 20s));
  std::this_thread::sleep_for(100ms);  // nothing more arrives
  std::lock_guard<std::mutex> l(s->rec.m);
  std::vector<uint64_t> got;
  for (const proto::StateMsg& st : s->rec.states) got.push_back(st.Tick);
  EXPECT_EQ(got, want);
  EXPECT_EQ(s->rec.states[0].Players.at(0).Name, "ticker");
  // Index 4 is the second snapshot with the high tick, the one written out with "dn" 2; index 3
  // has the same tick but comes from the plain snapshot step.
  EXPECT_EQ(s->rec.states[4].Dungeon, 2);
}

// A server that sends more than the client will hold: each script sends its bad streams and
// then a normal snapshot. The session lives on, what the snapshot streams held stayed within
// the budget, and the normal snapshot arrives.
TEST_F(NetSession, HostileSnapshotStreamsAreDroppedAndLaterSnapshotsFlow) {
  const std::string cap = std::to_string(proto::kMaxSnapshotBytes);
  const std::string overCap = std::to_string(proto::kMaxSnapshotBytes + 1);
  struct Case {
    const char* what;
    std::string script;
    std::vector<uint64_t> ticks;  // delivered
    uint64_t dropped;             // streams skipped
    uint64_t minPeak;             // the buffered bytes reached at least this
  } cases[] = {
      {"a snapshot at the size limit and one byte over it",
       "padded-snapshot 1 " + cap + "\npadded-snapshot 2 " + overCap + "\nsnapshot 3\n", {1, 3}, 1,
       proto::kMaxSnapshotBytes},
      // 24 MB offered on streams that never end (the first one holds up the rest), where
      // 16 MB may be held: some are dropped as they arrive, the others once reset.
      {"unfinished streams beyond the budget", "hold 24 1000000\nreset-held\nsnapshot 9\n", {9}, 24,
       12u << 20},
      // Each reset stream's later bytes came first: more of them than the client has
      // stream credit for.
      {"resets after out-of-order bytes", "gap-reset 300 3000\nsnapshot 7\n", {7}, 300, 0},
      // Each stopped as soon as it passed the limit; the server's write of the junk ends (the
      // step gives up otherwise), and the streams after them flow.
      {"20 MB of junk right after a valid 20 MB snapshot",
       "padded-snapshot 1 20000000\njunk-doc 20000000\nsnapshot 4\njunk-doc 20000000\nsnapshot 5\n", {4, 5}, 3,
       proto::kMaxSnapshotBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto relay = startRelay({}, c.script);
    ASSERT_TRUE(relay);
    auto s = connect(*relay);
    ASSERT_TRUE(s->net);
    s->net->SendRegister("hostile", "pw");
    ASSERT_TRUE(s->rec.WaitFor([&] { return s->rec.states.size() >= c.ticks.size(); }, 30s)) << relay->Log();
    std::this_thread::sleep_for(100ms);  // nothing more arrives
    const net::ConnectionStats st = s->net->TransportStats();
    EXPECT_FALSE(s->loops.readDone || s->loops.stateDone) << "the session ended";
    EXPECT_EQ(st.uniStreamsDropped, c.dropped);
    EXPECT_LE(st.uniBufferedPeakBytes, SessionDialOptions().maxUniBufferedBytes);
    EXPECT_GE(st.uniBufferedPeakBytes, c.minPeak);
    EXPECT_EQ(relay->Log().find("script:"), std::string::npos) << "a step gave up:\n" << relay->Log();
    std::lock_guard<std::mutex> l(s->rec.m);
    std::vector<uint64_t> got;
    for (const proto::StateMsg& m : s->rec.states) got.push_back(m.Tick);
    EXPECT_EQ(got, c.ticks);
  }
}

// A control line may be 1 MiB long; a longer one, of any length, is skipped up to its line
// feed and the session goes on with the line after it.
TEST_F(NetSession, ControlLinesPastTheLimitAreSkipped) {
  auto relay = startRelay({}, R"(send-long 1048576
send {"t":"auth_err","d":{"error":"after the longest line"}}
send-long 1048577
send {"t":"auth_err","d":{"error":"after a line one byte too long"}}
send-long 12000000
send-long 3000000
send {"t":"shop_res","d":{"g":42}}
)");
  ASSERT_TRUE(relay);
  auto s = connect(*relay);
  ASSERT_TRUE(s->net);
  s->net->SendRegister("long", "pw");
  ASSERT_TRUE(s->rec.WaitFor([&] { return !s->rec.shops.empty(); }, 20s)) << relay->Log();
  EXPECT_FALSE(s->loops.readDone || s->loops.stateDone) << "the session ended";
  EXPECT_FALSE(s->net->SendExpedition()) << "the control stream still carries our lines";
  std::lock_guard<std::mutex> l(s->rec.m);
  EXPECT_EQ(s->rec.welcomes.size(), 1u);
  ASSERT_EQ(s->rec.authErr.size(), 2u);
  EXPECT_EQ(s->rec.authErr[0].Error, "after the longest line");
  EXPECT_EQ(s->rec.authErr[1].Error, "after a line one byte too long");
  ASSERT_EQ(s->rec.shops.size(), 1u);
  EXPECT_EQ(s->rec.shops[0].Gold, 42);
}

TEST_F(NetSession, ConcurrentSendersNeverInterleaveLines) {
  auto relay = startRelay();
  ASSERT_TRUE(relay);
  auto s = connect(*relay);
  ASSERT_TRUE(s->net);
  s->net->SendRegister("busy", "pw");
  ASSERT_TRUE(s->rec.WaitFor([&] { return !s->rec.welcomes.empty(); }));
  // 600 purchases in all, each with an id of its own built from the thread and the loop count.
  constexpr int kThreads = 4, kEach = 150;
  std::vector<std::thread> senders;
  std::atomic<bool> stopInputs{false};
  // Inputs at full speed alongside, as the game loop sends them.
  std::thread inputs([&] {
    for (uint32_t seq = 1; !stopInputs; ++seq) s->net->SendInput(seq % 2, false, false, false, false, seq, 0, false, false, false, false);
  });
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      // The 200 added characters make the lines long, which gives the writes of different threads
      // more chance to mix if they were not kept apart.
      for (int i = 0; i < kEach; ++i) s->net->SendShopBuy("item-" + std::to_string(t) + "-" + std::to_string(i) + std::string(200, 'z'));
    });
  }
  for (auto& th : senders) th.join();
  // The result is kept and asserted only after `inputs` is joined: a failing ASSERT returns from
  // the test at once, and destroying a thread that is still joinable ends the program.
  const bool all = s->rec.WaitFor([&] { return s->rec.shops.size() >= kThreads * kEach; }, 20s);
  stopInputs = true;
  inputs.join();
  ASSERT_TRUE(all) << "some lines were lost or garbled";
  std::lock_guard<std::mutex> l(s->rec.m);
  // A set drops duplicates, so a size of 600 shows that each purchase was answered under its own
  // unaltered id.
  std::set<std::string> ids;
  for (const auto& r : s->rec.shops) ids.insert(r.UpgradeID);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(NetSession, CloseEndsBothLoopsPromptly) {
  auto relay = startRelay();
  ASSERT_TRUE(relay);
  auto s = connect(*relay);
  ASSERT_TRUE(s->net);
  s->net->SendRegister("closer", "pw");
  // Waits for a snapshot so that the session is working when it is closed, not still being set up.
  ASSERT_TRUE(s->rec.WaitFor([&] { return !s->rec.states.empty(); }));
  const auto start = std::chrono::steady_clock::now();
  s->net->Close();
  EXPECT_TRUE(s->loops.Join(2s, s->net));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(s->loops.readErr);
  EXPECT_TRUE(s->loops.stateErr);
  EXPECT_TRUE(s->net->SendCast({1, 2}, 0, 1, 0)) << "a write after Close fails";
  s->net->Close();  // again: nothing happens

  // A Net without a connection: nothing to close, nothing to read.
  Net none;
  none.Close();
  // Without a connection the loops must return an error at once instead of blocking, since nothing
  // could wake them.
  EXPECT_TRUE(none.ReadLoop());
  EXPECT_TRUE(none.StateLoop());
  EXPECT_TRUE(none.SendExpedition());
}

TEST_F(NetSession, IdleTimeOutEndsBothLoops) {
  auto relay = startRelay({}, "sleep 200\nsilent\n");  // the welcome leaves before the relay falls silent
  ASSERT_TRUE(relay);
  net::DialOptions o = trusting(*relay);
  // Changed on top of trusting(), so `caFile` is set and connect keeps these options.
  o.idleTimeout = 1s;  // 30 s in production
  auto s = connect(*relay, o);
  ASSERT_TRUE(s->net);
  s->net->SendRegister("quiet", "pw");
  ASSERT_TRUE(s->rec.WaitFor([&] { return !s->rec.welcomes.empty(); }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(s->loops.WaitEnded(5s)) << "the loops outlived the idle time-out";
  // Half the time-out rather than all of it, because the idle time runs from the last network
  // activity, not from the moment the test noticed the welcome. The check still catches a session
  // that ended at once for another reason.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
  s->loops.Join(1s, s->net);
  ASSERT_TRUE(s->loops.readErr);
  EXPECT_NE(s->loops.readErr->message.find("timed out"), std::string::npos) << s->loops.readErr->message;
}

// The Game wired to a live session: authentication, welcome, a second session replacing the
// first, and the Game's end joining the readers.
TEST_F(NetSession, WiredGameFollowsTheSession) {
  auto relay = startRelay();
  ASSERT_TRUE(relay);
  HeadlessGame headless;
  headless.config = freshTestDir("net-session-wired-config");
  ASSERT_EQ(headless.make(relay->Address(), "tester", [](GameDeps& d) { d.clock = Clock::System(1); }), "");
  std::unique_ptr<Game>& game = headless.game;

  auto enterSession = [&](const std::string& user) {
    std::shared_ptr<Net> n = dial(*relay, trusting(*relay));
    if (!n) return;
    // Wired before the registration is sent, so the answers find their handlers.
    game->wireNet(n);
    {
      MutexLock lock(game->mu);
      game->net = n;
      // Cleared for each session; otherwise the second call would see the flag left by the first
      // one and return before its own welcome.
      game->auth.enterGame = false;
    }
    n->SendRegister(user, "pw");
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      {
        // The lock is held only for this look and released before the sleep, so the session's
        // handlers can take it to set the flag.
        MutexLock lock(game->mu);
        if (game->auth.enterGame) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "no welcome";
      std::this_thread::sleep_for(5ms);
    }
  };

  ::testing::internal::CaptureStderr();
  enterSession("first");
  enterSession("second");  // replaces the first session: its readers end and are joined
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->name, "second");
    EXPECT_EQ(game->auth.authUser, "second");
    EXPECT_EQ(game->myID, "p2");
    EXPECT_EQ(game->world.dgCols * game->world.dgRows, static_cast<int64_t>(game->world.dgWalk.size()));
    EXPECT_FALSE(game->shop.catalog.empty());
    EXPECT_EQ(loadAuth(game->env).Token, game->auth.authToken);
  }
  // Done before the captured output is fetched, so the lines written as the second session's loops
  // end are part of the log.
  game.reset();  // closes the running session and joins its readers
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* want : {"authenticated as first", "authenticated as second", "welcome: id=p2"}) {
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  }
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // One for each session: the first ends when it is replaced, the second when the game is
  // destroyed.
  EXPECT_EQ(count("net read loop ended: connection closed"), 2u) << log;
  EXPECT_EQ(count("net state loop ended: connection closed"), 2u) << log;
}


TEST(SnapshotFaultKind, NumbersDoNotMakeANewKind) {
  EXPECT_EQ(snapshotFaultKind("member p[12].x: expected number"), "member p[#].x: expected number");
  // The index is replaced by a mark, so the same fault in another element counts as the same kind;
  // the last check shows that a difference in words still makes a new one.
  EXPECT_EQ(snapshotFaultKind("member p[3].x: expected number"), snapshotFaultKind("member p[40].x: expected number"));
  EXPECT_EQ(snapshotFaultKind("too many players (limit 4096)"), "too many players (limit #)");
  EXPECT_NE(snapshotFaultKind("too many players (limit 4096)"), snapshotFaultKind("too many enemies (limit 4096)"));
}

// The same faults again and again: each kind is logged once, and good snapshots still arrive.
TEST_F(NetSession, EachKindOfSnapshotFaultIsLoggedOnce) {
  std::string players;
  // Runs up to and including the limit, so the list has one player too many: 4097 where 4096 are
  // allowed.
  for (std::size_t i = 0; i <= proto::kMaxPlayers.max; ++i) players += std::string(i ? "," : "") + "{}";
  const std::string tooMany = "doc {\"t\":2,\"dn\":0,\"ph\":0,\"pt\":0,\"p\":[" + players + "],\"e\":null}\n";
  const std::string badX = "doc {\"t\":3,\"dn\":0,\"ph\":0,\"pt\":0,\"p\":[{},{},{\"x\":\"left\"}],\"e\":null}\n";
  // The same fault as in badX but in element 0 instead of 2. It comes after badX in the script, so
  // it must not be logged again, and the one line that is logged names p[2].
  const std::string badX2 = "doc {\"t\":3,\"dn\":0,\"ph\":0,\"pt\":0,\"p\":[{\"x\":\"left\"}],\"e\":null}\n";
  auto relay = startRelay({}, "snapshot 1\n" + tooMany + tooMany + badX + badX2 + badX + tooMany + "snapshot 4\n");
  ASSERT_TRUE(relay);
  ::testing::internal::CaptureStderr();
  std::vector<uint64_t> got;
  {
    auto s = connect(*relay);
    ASSERT_TRUE(s->net);
    s->net->SendRegister("faulty", "pw");
    const bool both = s->rec.WaitFor([&] { return s->rec.states.size() >= 2; }, 20s);
    // Declared after `s`, so it is released before the session's destructor joins the loops; a
    // callback waiting for this lock would otherwise hold up that join for good.
    std::lock_guard<std::mutex> l(s->rec.m);
    for (const proto::StateMsg& m : s->rec.states) got.push_back(m.Tick);
    EXPECT_TRUE(both);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, (std::vector<uint64_t>{1, 4}));
  auto count = [&log](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // Six faulty documents but only two kinds, so two lines in the log.
  EXPECT_EQ(count("snapshot dropped: "), 2u) << log;
  EXPECT_EQ(count("snapshot dropped: too many players (limit 4096)"), 1u) << log;
  EXPECT_EQ(count("snapshot dropped: member p[2].x: expected "), 1u) << log;
}

}  // namespace
}  // namespace vantrel::client
