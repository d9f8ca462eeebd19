#include "client/draw/props.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "client/shell/game.h"

namespace vantrel::client {

int portalIndexFromID(std::string_view id) {
  constexpr std::string_view kPrefix = "portal_";
  if (id.size() <= kPrefix.size() || !id.starts_with(kPrefix)) return 0;
  const std::string_view rest = id.substr(kPrefix.size());
  int n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return 0;
  return n;
}

bool Game::portalDone(int index) {
  MutexLock lock(mu);
  const auto it = view.players.find(myID);
  if (it == view.players.end()) return false;
  const auto& done = it->second.snap.PortalsDone;
  return std::find(done.begin(), done.end(), static_cast<int64_t>(index)) != done.end();
}

}  // namespace vantrel::client
