// The session events: wiring a new Net to the Game and the handlers of the control messages.
// The handlers only record what arrived; the screens react to it on the game loop.
#include <cmath>
#include <utility>

#include "client/hud/net_panel.h"
#include "client/session/recording.h"
#include "client/shell/game.h"
#include "client/shell/log.h"
#include "client/shell/music.h"
#include "client/session/net.h"
#include "client/session/welcome_check.h"
#include "client/shell/settings.h"
#include "engine/text.h"

namespace vantrel::client {

// Only the exact text "cleared" counts as a win; an empty or unknown outcome gets the failure
// stinger.
std::string_view runSummaryStinger(std::string_view outcome) {
  return outcome == "cleared" ? kStingerTriumph : kStingerFailure;
}

void Game::wireNet(std::shared_ptr<Net> n) {
  if (n == session_.net) return;  // already wired
  stopSession();
  if (!n) return;
  n->OnAuthOK = [this](const proto::AuthOK& m) { handleAuthOK(m); };
  n->OnAuthErr = [this](const proto::AuthErr& m) { handleAuthErr(m); };
  n->OnWelcome = [this](const proto::Welcome& m) { handleWelcome(m); };
  n->OnShopResult = [this](const proto::ShopResultMsg& m) { handleShopResult(m); };
  n->OnRunSummary = [this](const proto::RunSummaryMsg& m) { handleRunSummary(m); };
  n->OnState = [this](const proto::StateMsg& s) { handleState(s); };
  if (recorder) {
    n->OnReceive = [rec = recorder](RecordKind kind, std::shared_ptr<const std::string> text) {
      rec->Add(kind, std::move(text));
    };
  }
  session_.net = n;
  {
    MutexLock lock(mu);
    link = SessionLink{n.get(), false, {}, link.dialing};
  }
  netMeter->ResetTransport();  // a new connection counts its bytes from zero
  session_.reader = std::thread([this, n] {
    Status err = n->ReadLoop();
    Logf("net read loop ended: {}", err ? err->message : "no error");
    noteSessionEnded(*n, err);
  });
  session_.snapshots = std::thread([this, n] {
    Status err = n->StateLoop();
    Logf("net state loop ended: {}", err ? err->message : "no error");
    noteSessionEnded(*n, err);
  });
}

std::string lostSessionReason(std::string_view e) {
  if (e.starts_with("connection timed out")) return "the server stopped answering";
  if (e.starts_with("connection closed by peer with application error")) return "the server ended the session with an error";
  if (e.starts_with("connection closed by peer with transport error")) return "the server broke off the connection";
  if (e.starts_with("connection closed by peer") || e == "end of stream" || e == "stream reset by peer") {
    return "the server closed the session";
  }
  if (e == "connection closed") return "the session was closed";
  if (e.starts_with("connection failed")) return "the connection failed";
  return "the connection ended unexpectedly";
}

void Game::noteSessionEnded(const Net& n, const Status& err) {
  MutexLock lock(mu);
  if (link.session != &n || link.lost) return;
  link.lost = true;
  link.reason = lostSessionReason(err ? std::string_view(err->message) : std::string_view());
}

std::string Game::sessionStatus() const {
  MutexLock lock(mu);
  if (!net) return link.dialing ? "connecting" : "none";
  if (link.lost) return "lost: " + link.reason;
  return auth.enterGame ? "live" : "connecting";
}

bool Game::sessionLost() const {
  MutexLock lock(mu);
  return net && link.lost;
}

void Game::leaveLostSession() {
  closeNet();
  restoreReplayState(ReplayState{});  // the world as before anything arrived
  hudKeys = SpellHudKeys{};
  menu.menuIdx = 0;
  screen = screenTitle;
  Log("session closed after it was lost; back to the title");
}

// The Net is closed first because the joins wait for both loops to end. Must not run on either of
// those threads, since a thread cannot join itself. A second call finds nothing to do.
void Game::stopSession() {
  if (session_.net) session_.net->Close();
  if (session_.reader.joinable()) session_.reader.join();
  if (session_.snapshots.joinable()) session_.snapshots.join();
  session_.net.reset();
}

void Game::handleAuthOK(const proto::AuthOK& m) {
  {
    MutexLock lock(mu);
    auth.authToken = m.Token;
    auth.authUser = m.Username;
    name = m.Username;
    auth.authErr.clear();
  }
  // Saved after mu is released, so that saving does not hold up others waiting for the lock.
  saveAuth(m.Token, m.Username, env);
  Logf("authenticated as {}", m.Username);
}

void Game::handleAuthErr(const proto::AuthErr& m) {
  // A refusal without a reason still ends the wait on the connecting screen. The reason is kept
  // (and logged) only as far as it is ever shown, so a server's long text is not copied into
  // every frame of the login screen.
  const std::string text =
      m.Error.empty() ? std::string(kAuthRefusedText) : std::string(engine::ShownText(m.Error));
  {
    MutexLock lock(mu);
    auth.authErr = text;
  }
  Logf("auth error: {}", text);
}

void Game::handleWelcome(const proto::Welcome& m) {
  // Checked before anything is stored: a refused welcome leaves the old world in place and does
  // not set enterGame.
  if (Status bad = checkWelcomeGeometry(m)) {
    Logf("welcome refused: {}", bad->message);
    return;
  }
  {
    // Grid sizes and walk list change under one lock, so whoever holds mu never sees new sizes
    // with an old list.
    MutexLock lock(mu);
    myID = m.ID;
    world.worldW = m.WorldW;
    world.worldH = m.WorldH;
    world.dgCols = m.Cols;
    world.dgRows = m.Rows;
    world.dgCell = m.Cell;
    world.dgWalk = m.Walk;
    // A welcome without a device position keeps the one the camp had.
    if (m.DeviceX != 0 || m.DeviceY != 0) {
      world.deviceX = m.DeviceX;
      world.deviceY = m.DeviceY;
    }
    world.stations = m.Stations;
    shop.vendors = m.Vendors;
    shop.catalog = m.Upgrades;
    tutorialActive = m.Tutorial;
    auth.enterGame = true;
  }
  Logf("welcome: id={}", m.ID);
}

void Game::handleShopResult(const proto::ShopResultMsg& m) {
  MutexLock lock(mu);
  if (!m.Toast.empty()) setToast(m.Toast);
  // The amount replaces the old one rather than adding to it, with or without a toast.
  view.gold = m.Gold;
}

void Game::handleRunSummary(const proto::RunSummaryMsg& m) {
  {
    MutexLock lock(mu);
    // A copy, since m is only borrowed for the call; a reader can keep the pointer after releasing
    // mu.
    notices.runSummary = std::make_shared<const proto::RunSummaryMsg>(m);
    notices.runSummaryAt = clock.now();
  }
  playStinger(runSummaryStinger(m.Outcome));
}

void Game::handleState(const proto::StateMsg& s) {
  if (netMeter) netMeter->SnapshotArrived();
  double correction = -1;  // how far the prediction was from the server's word; none: -1
  {
    MutexLock lock(mu);
    const viewPlayer* me = localPlayer();
    const bool predicted = me != nullptr;
    // Copied before the merge, which may move or replace the player that me points to.
    const double px = me ? me->x : 0, py = me ? me->y : 0;
    mergeSnapshot(view, s, myID, clock, [this](std::string_view file) { playStinger(file); });
    if (predicted) {
      for (const proto::PlayerSnap& p : s.Players) {
        if (p.ID == myID) {
          // The distance between the two positions: predicted (100, 50) against received (103, 54)
          // gives 5.
          correction = std::hypot(p.X - px, p.Y - py);
          break;
        }
      }
    }
  }
  // Nothing is reported when there was no local player before the merge or the snapshot lacks it;
  // a perfect prediction still reports 0.
  if (netMeter && std::isfinite(correction) && correction >= 0) netMeter->Correction(correction);
}

void Game::playStinger(std::string_view file) {
  if (music) music->PlayStinger(file);
}

}  // namespace vantrel::client
