#include "client/shell/debug_server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include "client/shell/game.h"
#include "client/shell/gamepad.h"
#include "client/shell/log.h"
#include "client/shell/loopback_http.h"
#include "client/shell/peer_check.h"
#include "client/session/net.h"
#include "engine/png.h"
#include "game/dodge.h"

namespace vantrel::client {

namespace {

constexpr auto kScreenshotWait = std::chrono::seconds(2);
// The longest any other request waits for the game loop.
constexpr auto kGameLoopWait = std::chrono::seconds(1);
constexpr const char* kScreenshotFailed = "screenshot request failed or timed out";

void ok(httplib::Response& res) { res.set_content("ok", "text/plain"); }

void fail(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

constexpr const char* kForbidden = "forbidden: loopback clients only";
constexpr const char* kNotInGame = "not in game yet (use /start)";
constexpr const char* kCastUsage = "usage: /cast?elems=1,2&form=0";
constexpr const char* kDebugReward = "Stormcaller's Sigil";  // a faked cleared run's reward
constexpr std::string_view kBossStinger = "music/tuned-reaction.ogg";

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::optional<int64_t> parseDecimal(std::string_view s) {
  const bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  // One sign at most: "+-1" and "++1" are malformed.
  if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<uint8_t> parseCastElements(std::string_view list) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(',', i);
    if (j == std::string_view::npos) j = list.size();
    if (const auto v = parseDecimal(trimmed(list.substr(i, j - i))); v && *v >= 1 && *v <= 8) {
      out.push_back(static_cast<uint8_t>(*v));
    }
    i = j + 1;
  }
  return out;
}

Query URLQuery(std::string_view target) {
  Query q;
  const size_t mark = target.find('?');
  if (mark == std::string_view::npos) return q;
  std::string_view text = target.substr(mark + 1);
  text = text.substr(0, text.find('#'));
  if (!text.empty()) httplib::detail::parse_query_text(std::string(text), q);
  return q;
}

namespace {

// A parameter of the URL query; empty when absent.
std::string param(const Query& q, const char* key) {
  const auto it = q.lower_bound(key);  // the first of a repeated name
  return it == q.end() || it->first != key ? std::string() : it->second;
}

int64_t paramInt(const Query& q, const char* key) { return parseDecimal(param(q, key)).value_or(0); }

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool isIPv4Loopback(std::string_view h) {
  int parts = 0;
  size_t i = 0;
  int first = -1;
  while (i <= h.size()) {
    size_t j = h.find('.', i);
    if (j == std::string_view::npos) j = h.size();
    const std::string_view part = h.substr(i, j - i);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    const int v = std::stoi(std::string(part));
    if (v > 255) return false;
    if (parts == 0) first = v;
    ++parts;
    i = j + 1;
  }
  return parts == 4 && first == 127;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = h.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    return h.substr(1, close - 1) == "::1";
  }
  if (const size_t colon = h.rfind(':'); colon != std::string_view::npos) {
    if (h.find(':') != colon) return h == "::1";  // a bare IPv6 address
    h = h.substr(0, colon);
  }
  if (!h.empty() && h.back() == '.') h.remove_suffix(1);
  return equalsNoCase(h, "localhost") || isIPv4Loopback(h);
}

namespace {

// Whether the request says a body follows its head: a chunked transfer coding or a
// Content-Length other than 0. Without either the body is empty.
bool declaresBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  if (!req.has_header("Content-Length")) return false;
  const std::string length = req.get_header_value("Content-Length");
  return length.empty() || length.find_first_not_of('0') != std::string::npos;
}

// The methods whose body the HTTP library reads before it routes.
bool libraryReadsBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// The connection ends after this answer: the body of its request is left unread.
void closeAfter(httplib::Response& res) {
  res.set_header("Connection", "close");
  LoopbackHttpServer::CloseAfterAnswer();
}

// Whether url names the origin http://127.0.0.1:port or http://localhost:port (the control
// server's own), with or without a path after it.
bool isOwnOrigin(std::string_view url, int port) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size() || !equalsNoCase(url.substr(0, scheme.size()), scheme)) return false;
  url.remove_prefix(scheme.size());
  const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  std::string_view host = authority;
  int named = 80;
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const auto p = parseDecimal(authority.substr(colon + 1));
    if (!p || authority[colon + 1] == '+' || authority[colon + 1] == '-') return false;
    named = *p > 0xFFFF ? -1 : static_cast<int>(*p);
  }
  return named == port && (host == "127.0.0.1" || equalsNoCase(host, "localhost"));
}

// Whether a header is present with any value other than the given one (every copy counts).
bool presentOtherThan(const httplib::Request& req, const char* key, std::string_view allowed) {
  const size_t n = req.get_header_value_count(key);
  for (size_t i = 0; i < n; ++i) {
    if (trimmed(req.get_header_value(key, i)) != allowed) return true;
  }
  return false;
}

// Whether a browser made the request on behalf of a page. A URL typed into the address bar is
// marked Sec-Fetch-Site: none and counts as the user's own; anything else with Fetch Metadata,
// and any Origin or Referer of a page elsewhere, is a page's request.
bool fromAPage(const httplib::Request& req, int port) {
  if (presentOtherThan(req, "Sec-Fetch-Site", "none")) return true;
  const bool siteNone = req.has_header("Sec-Fetch-Site");
  if (!siteNone && (req.has_header("Sec-Fetch-Mode") || req.has_header("Sec-Fetch-Dest"))) return true;
  for (const char* key : {"Origin", "Referer"}) {
    const size_t n = req.get_header_value_count(key);
    for (size_t i = 0; i < n; ++i) {
      const std::string text = req.get_header_value(key, i);
      const std::string_view value = trimmed(text);
      // An empty Referer names no page; an Origin always names one (even "null").
      if (value.empty() && std::string_view(key) == "Referer") continue;
      if (!isOwnOrigin(value, port)) return true;
    }
  }
  return false;
}

}  // namespace

struct DebugServer::Impl {
  explicit Impl(Game& g) : game(g) {}
  Game& game;
  LoopbackHttpServer server;
  std::thread listener;
  std::atomic<int> port{-1};
  std::atomic<bool> ownerUnknownLogged{false};
  using Endpoint = std::function<void(const Query&, httplib::Response&)>;
  // The endpoints by path. Every method reaches them: most requests are answered before the
  // library's own routing (see install), the others through the handlers route registers.
  std::map<std::string, Endpoint> routes;

  void route(const std::string& path, Endpoint e) {
    routes.emplace(path, std::move(e));
    const auto h = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server.Post(path, h);
    server.Put(path, h);
    server.Patch(path, h);
    server.Delete(path, h);
  }

  // Answers a request from the table of endpoints, or with 404. Parameters come from the URL
  // alone: the library would add those of a form body.
  void dispatch(const httplib::Request& req, httplib::Response& res) {
    const auto it = routes.find(req.path);
    if (it == routes.end()) return fail(res, 404, "404 page not found");
    it->second(URLQuery(req.target), res);
  }

  // Whether the connection comes from a process of the user running the client. A peer
  // whose owner cannot be found is refused.
  bool sameUser(const httplib::Request& req) {
    const auto owner = LocalPeerOwner({req.remote_addr, req.remote_port, req.local_addr, req.local_port});
    if (!owner && !ownerUnknownLogged.exchange(true)) {
      Logf("debug server: refusing a connection from {}:{} whose owner the socket tables do not show",
           req.remote_addr, req.remote_port);
    }
    return owner && *owner == ::getuid();
  }

  // Whether the request may be served: a local script of this user, not a web page.
  bool allowed(const httplib::Request& req) {
    const bool hostOK = !req.has_header("Host") || isLoopbackHost(req.get_header_value("Host"));
    return hostOK && !fromAPage(req, port.load()) && sameUser(req);
  }

  void screenshot(httplib::Response& res) {
    auto reply = std::make_shared<ScreenshotReply>();
    // Stopping the server answers the wait with nothing.
    const uint64_t token = server.OnStop([reply] { reply->TryPut(engine::Image{}); });
    if (token == 0 || !game.screenshotCh.TryPut(reply)) {
      server.RemoveOnStop(token);
      return fail(res, 503, kScreenshotFailed);
    }
    std::optional<engine::Image> img = reply->TakeFor(kScreenshotWait);
    server.RemoveOnStop(token);
    if (!img || img->Empty()) return fail(res, 503, kScreenshotFailed);
    auto png = engine::EncodePNG(*img, engine::PNGSpeed::Fast);
    if (!png) return fail(res, 503, kScreenshotFailed);
    res.set_content(reinterpret_cast<const char*>(png->data()), png->size(), "image/png");
  }

  void authRequest(const Query& q, httplib::Response& res) {
    game.scriptLogin({param(q, "u"), param(q, "p"), param(q, "register") == "1"});
    ok(res);
  }

  void move(const Query& q, httplib::Response& res) {
    const int64_t dx = paramInt(q, "dx"), dy = paramInt(q, "dy"), ms = paramInt(q, "ms");
    const auto span = std::chrono::milliseconds(ms >= 1 && ms <= 5000 ? ms : 600);
    {
      MutexLock lock(game.mu);
      game.debugMove.debugMoveDirX = static_cast<int>(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX));
      game.debugMove.debugMoveDirY = static_cast<int>(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX));
      game.debugMove.debugMoveUntil = game.clock.now() + span;
    }
    ok(res);
  }

  // /replay?ms=N: a replaying client goes to N ms from the start of the recording and pauses
  // there; answers with the step it went to once the game loop is there. A live client has no
  // replay to move.
  void replaySeek(const Query& q, httplib::Response& res) {
    if (!game.debug.replayRunning.load()) return fail(res, 404, "no replay running");
    const int64_t ms = paramInt(q, "ms");
    if (ms < 0 || ms > int64_t{1} << 40) return fail(res, 400, "ms wants milliseconds >= 0");
    game.debug.replayShown.store(-1);
    game.debug.replaySeek.store(ms * 60 / 1000 + (ms * 60 % 1000 >= 500 ? 1 : 0));
    int64_t step = -1;
    if (server.WaitFor([&] { return (step = game.debug.replayShown.load()) >= 0; }, kGameLoopWait)) {
      res.set_content(fmt::format("step={}", step), "text/plain");
      return;
    }
    fail(res, 503, "no replay answered");
  }

  void pos(httplib::Response& res) {
    double x = 0, y = 0;
    {
      MutexLock lock(game.mu);
      if (const viewPlayer* me = game.localPlayer()) {
        x = me->x;
        y = me->y;
      }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.0f %.0f", x, y);
    res.set_content(text, "text/plain");
  }

  void castRequest(const Query& q, httplib::Response& res) {
    const std::vector<uint8_t> elements = parseCastElements(param(q, "elems"));
    const int64_t form = paramInt(q, "form");
    if (elements.empty() || form < 0 || form > 3) return fail(res, 400, kCastUsage);
    std::shared_ptr<Net> n;
    double aimX = 1, aimY = 0;
    {
      MutexLock lock(game.mu);
      n = game.net;
      if (const viewPlayer* me = game.localPlayer(); me && (me->snap.FaceX != 0 || me->snap.FaceY != 0)) {
        aimX = me->snap.FaceX;
        aimY = me->snap.FaceY;
      }
    }
    if (!n) return fail(res, 409, kNotInGame);
    n->SendCast(elements, static_cast<uint8_t>(form), aimX, aimY);
    ok(res);
  }

  // Readies the local player at the nearest gate in reach, if any; "ok" either way.
  void interact(httplib::Response& res) {
    bool connected = false;
    {
      MutexLock lock(game.mu);
      connected = game.net != nullptr;
    }
    if (!connected) return fail(res, 409, kNotInGame);
    game.tryStartExpedition();
    ok(res);
  }

  // Installs a run summary as if the server had sent one, without its stinger.
  void runSummary(const Query& q, httplib::Response& res) {
    auto m = std::make_shared<proto::RunSummaryMsg>();
    m->Outcome = param(q, "outcome") == "wiped" ? "wiped" : "cleared";
    m->Reward = param(q, "reward");
    if (m->Outcome == "cleared" && m->Reward.empty()) m->Reward = kDebugReward;
    m->Floor = 3;
    m->Gold = 247;
    m->Kills = 18;
    m->Items = 2;
    m->Seconds = 184;
    {
      MutexLock lock(game.mu);
      game.notices.runSummary = std::move(m);
      game.notices.runSummaryAt = game.clock.now();
    }
    ok(res);
  }

  // Forces the downed overlay with a seeded downed cast (Water, loading for 1 s), or with
  // off=1 releases it and clears the downed cast.
  void fakeDowned(const Query& q, httplib::Response& res) {
    const bool off = param(q, "off") == "1";
    game.debug.debugDowned.store(!off);
    {
      MutexLock lock(game.mu);
      game.cast.dcKind = off ? 0 : 1;
      game.cast.dcT = off ? 0 : 1.0;
      if (!off) game.cast.dcElem = game::kWater;
    }
    ok(res);
  }

  // The banner, shake and stinger of a boss defeat.
  void bossFanfare(httplib::Response& res) {
    {
      MutexLock lock(game.mu);
      game.view.bossFanfareTime = 2.4;
      game.view.shakeTime = 0.6;
      game.view.shakeIntensity = 16;
    }
    if (game.music) game.music->PlayStinger(kBossStinger);
    ok(res);
  }

  void dodgeState(httplib::Response& res) {
    int64_t variant = 0, charges = 0, most = 0;
    double t = 0;
    {
      MutexLock lock(game.mu);
      if (const viewPlayer* me = game.localPlayer()) {
        variant = me->snap.DodgeVariant;
        charges = me->snap.DodgeCharges;
        most = me->snap.DodgeMax;
        t = me->snap.DodgeT;
      }
    }
    const std::string_view name = game::DodgeVariantByID(static_cast<int>(variant)).Name;
    res.set_content(fmt::format("variant={}({}) charges={}/{} dodgeT={:.2f}", variant, name,
                                charges, most, t),
                    "text/plain");
  }

  void install() {
    // Every request passes here before the library routes it. Requests without a body are
    // answered here, whatever their method: the library would otherwise wait for the end of
    // the connection for a POST without a Content-Length, and refuses methods it has no
    // table for (TRACE, CONNECT). A request with a body whose method the library reads bodies
    // for goes on to the library, which reads the body and calls the same endpoint. Any other
    // body is left unread, so its connection closes after the answer.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      using R = httplib::Server::HandlerResponse;
      // Refused before anything runs: nothing a refused request asks for happens.
      if (!allowed(req)) {
        fail(res, 403, kForbidden);
        if (declaresBody(req)) closeAfter(res);
        return R::Handled;
      }
      const bool body = declaresBody(req);
      if (body && libraryReadsBody(req.method)) return R::Unhandled;
      dispatch(req, res);
      if (body) closeAfter(res);
      return R::Handled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.status == 404 && res.body.empty()) res.set_content("404 page not found\n", "text/plain");
    });
    route("/ping", [](const Query&, httplib::Response& res) { ok(res); });
    route("/screenshot", [this](const Query&, httplib::Response& res) { screenshot(res); });
    route("/start", [this](const Query&, httplib::Response& res) {
      game.debug.debugStart.store(true);
      ok(res);
    });
    route("/options", [this](const Query&, httplib::Response& res) {
      game.debug.debugOpts.store(true);
      ok(res);
    });
    route("/auth", [this](const Query& q, httplib::Response& res) { authRequest(q, res); });
    route("/dodge", [this](const Query&, httplib::Response& res) {
      game.debug.debugDodge.store(true);
      ok(res);
    });
    route("/move", [this](const Query& q, httplib::Response& res) { move(q, res); });
    route("/pos", [this](const Query&, httplib::Response& res) { pos(res); });
    route("/replay", [this](const Query& q, httplib::Response& res) { replaySeek(q, res); });
    route("/cast", [this](const Query& q, httplib::Response& res) { castRequest(q, res); });
    route("/interact", [this](const Query&, httplib::Response& res) { interact(res); });
    route("/runsummary", [this](const Query& q, httplib::Response& res) { runSummary(q, res); });
    route("/fakedowned", [this](const Query& q, httplib::Response& res) { fakeDowned(q, res); });
    route("/bossfanfare", [this](const Query&, httplib::Response& res) { bossFanfare(res); });
    route("/dodgestate", [this](const Query&, httplib::Response& res) { dodgeState(res); });
    route("/pad", [this](const Query& q, httplib::Response& res) {
      const PadAnswer a = padRequest(game, q);
      if (a.status != 200) return fail(res, a.status, a.text);
      res.set_content(a.text, "text/plain");
    });
    // One line: none, connecting, live, or "lost: " and the reason the notice shows.
    route("/session", [this](const Query&, httplib::Response& res) {
      res.set_content(game.sessionStatus(), "text/plain; charset=utf-8");
    });
  }
};

DebugServer::DebugServer(Game& game) : impl_(std::make_unique<Impl>(game)) { impl_->install(); }

DebugServer::~DebugServer() {
  // Every connection and waiting request ends at once, so joining waits for nobody.
  impl_->server.Shutdown();
  if (impl_->listener.joinable()) impl_->listener.join();
}

int DebugServer::Start(int port) {
  auto fd = ListenLoopback(port);
  if (!fd) {
    Logf("debug server stopped: {}", fd.error().message);
    return -1;
  }
  const int bound = BoundPort(fd.value());
  impl_->port.store(bound);
  Logf("debug server listening on 127.0.0.1:{} (GET /screenshot, /ping)", bound);
  impl_->listener = std::thread([this, sock = fd.value(), bound] {
    errno = 0;
    if (!impl_->server.ServeOn(sock)) {
      // The library closes the socket when accept fails and keeps the cause in errno.
      const int err = errno;
      Logf("debug server stopped: accept 127.0.0.1:{}: {}", bound,
           err != 0 ? std::strerror(err) : "the listener failed");
    }
  });
  // Until the listener runs, stop() would not reach it: wait for it so a quick shutdown
  // cannot leave it listening forever.
  for (int i = 0; i < 2000 && !impl_->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return bound;
}

int DebugServer::Port() const { return impl_->port.load(); }

void Game::startDebugServer(int port) {
  auto server = std::make_unique<DebugServer>(*this);
  if (server->Start(port) >= 0) debugServer_ = std::move(server);
}

int Game::debugServerPort() const { return debugServer_ ? debugServer_->Port() : -1; }

void Game::fulfillScreenshot(const engine::Image& canvas) {
  std::optional<std::shared_ptr<ScreenshotReply>> req = screenshotCh.TryTake();
  if (!req || !*req) return;
  (*req)->TryPut(canvas.Clone());  // one slot, one reply: never blocks, even if nobody waits
}

}  // namespace vantrel::client
