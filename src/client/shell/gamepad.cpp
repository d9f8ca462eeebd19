// The game's side of the controller: where its buttons act, the fold of its keys into every
// update's input, the rumble when the local player is hit, and the control server's virtual
// controller.
#include "client/shell/gamepad.h"

#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "client/shell/game.h"

namespace vantrel::client {

namespace {

// A rumble for a hit: short, and strong enough to feel through a fight.
constexpr double kHitRumble = 0.6;
constexpr int kHitRumbleMs = 160;

constexpr std::string_view kButtonNames[engine::kPadButtons] = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder",
    "rightshoulder", "dpup", "dpdown", "dpleft", "dpright"};
constexpr std::string_view kAxisNames[engine::kPadAxes] = {"leftx",  "lefty",       "rightx",
                                                           "righty", "lefttrigger", "righttrigger"};
constexpr const char* kPadUsage =
    "usage: /pad?plug=1|0, /pad?button=a&down=1|0, /pad?axis=leftx&value=-32768..32767";

template <size_t N>
int indexOf(const std::string_view (&names)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::string param(const Query& q, const char* key) {
  const auto it = q.find(key);
  return it == q.end() ? std::string() : it->second;
}

bool parseInt(std::string_view s, int& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

PadContext Game::padContext() {
  // Off the game screen, and on it under the lost-session notice (A leaves, B the options).
  if (screen != screenGame || sessionLost()) return PadContext::Menus;
  bool summary = false;
  {
    MutexLock lock(mu);
    summary = notices.runSummary != nullptr;
  }
  if (summary || play.invOpen) return PadContext::Menus;
  return play.openShop.empty() ? PadContext::Play : PadContext::Shop;
}

const engine::Input& Game::withPad(const engine::Input& in) {
  padPlaying = in.padConnected;
  if (!padFold_.Needed(in)) return in;
  padInput_ = padFold_.Apply(in, padContext());
  return padInput_;
}

void Game::padFeedback() {
  if (screen != screenGame) return;
  uint64_t hits = 0;
  {
    MutexLock lock(mu);
    hits = view.localHits;
  }
  // A new session's world starts counting again: nothing to rumble for.
  if (hits > rumbledHits_) window.Rumble(kHitRumble, kHitRumbleMs);
  rumbledHits_ = hits;
}

PadAnswer padRequest(Game& game, const Query& q) {
  const std::shared_ptr<engine::VirtualPadScript> pad = game.virtualPad;
  if (!pad) return {404, "no virtual controller (start the client with VANTREL_VIRTUAL_PAD=1)"};
  using C = engine::VirtualPadCommand;
  std::vector<C> commands;
  if (const std::string plug = param(q, "plug"); !plug.empty()) {
    if (plug != "0" && plug != "1") return {400, kPadUsage};
    commands.push_back({plug == "1" ? C::Attach : C::Detach, 0, 0});
  }
  if (const std::string b = param(q, "button"); !b.empty()) {
    const int i = indexOf(kButtonNames, b);
    const std::string down = param(q, "down");
    if (i < 0 || (down != "0" && down != "1")) return {400, kPadUsage};
    commands.push_back({C::Button, i, down == "1" ? 1 : 0});
  }
  if (const std::string a = param(q, "axis"); !a.empty()) {
    const int i = indexOf(kAxisNames, a);
    int v = 0;
    if (i < 0 || !parseInt(param(q, "value"), v) || v < -32768 || v > 32767) return {400, kPadUsage};
    commands.push_back({C::Axis, i, v});
  }
  if (commands.empty()) return {200, fmt::format("rumbles={}", pad->Rumbles())};
  for (const C& c : commands) pad->Post(c);
  return {200, "ok"};
}

}  // namespace vantrel::client
