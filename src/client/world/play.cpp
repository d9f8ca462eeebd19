// The game screen's update: one input record per update, the local direction, the shared
// effects' ageing, mute, music and the movement of everything drawn.
#include <cmath>

#include "client/hud/net_panel.h"
#include "client/hud/overlays.h"
#include "client/hud/status_hud.h"
#include "client/session/net.h"
#include "client/session/recording.h"
#include "client/shell/game.h"

namespace vantrel::client {

using engine::Key;

namespace {

// A meditation key held this long (more than 379 999 999 ns) starts the meditation.
constexpr auto kMeditateHold = std::chrono::nanoseconds(379'999'999);

}  // namespace

WalkGrid Game::walkGrid() const {
  return WalkGrid{world.dgCols, world.dgRows, world.dgCell, &world.dgWalk};
}

viewPlayer* Game::localPlayer() {
  auto it = view.players.find(myID);
  return it == view.players.end() ? nullptr : &it->second;
}

void Game::updateMusic(double dt) {
  MusicSituation s;
  {
    MutexLock lock(mu);
    s.dungeon = static_cast<int>(view.dungeon);
    s.phase = static_cast<int>(view.phase);
    s.enemies = view.enemies.size();
  }
  UpdateGameMusic(music.get(), s, dt);
}

Status Game::updateGame(const engine::Input& in) {
  updateNarration(*this);  // first, so beats also advance under the run summary
  hudKeys = SpellHudKeys::From(in);
  const TimePoint now = clock.now();
  // A lost session keeps its last world on screen under the notice: nothing is sent and the
  // local player stands; Enter leaves for the title, Escape still opens the options.
  if (sessionLost()) {
    if (in.IsPressed(Key::Enter) || in.IsPressed(Key::NumpadEnter)) {
      leaveLostSession();
      return std::nullopt;
    }
    if (debug.debugOpts.exchange(false) || in.IsPressed(Key::Escape)) {
      menu.optIdx = 0;
      menu.optFromGame = true;
      screen = screenOptions;
      return std::nullopt;
    }
    hudKeys = SpellHudKeys{};
    play.locVX = play.locVY = 0;
    play.invOpen = false;  // the panels of play have nothing to act on any more
    play.openShop.clear();
    {
      // The server's last word may have had the player walking, which the prediction carries
      // on until the next word; none comes, so it stands where that word put it.
      MutexLock lock(mu);
      if (viewPlayer* me = localPlayer()) me->snap.Anim = 0;
    }
    advanceWorld(in.IsPressed(Key::M) ? 1 : 0);
    return std::nullopt;
  }
  // A run summary holds everything: no input is sent, nothing moves or ages.
  bool summary;
  TimePoint summaryAt;
  {
    MutexLock lock(mu);
    summary = notices.runSummary != nullptr;
    summaryAt = notices.runSummaryAt;
  }
  if (summary) {
    updateMusic(kUpdateDt);
    const bool dismiss = in.IsPressed(Key::Enter) || in.IsPressed(Key::Space) || in.IsPressed(Key::Escape);
    if (dismiss && secondsSince(summaryAt, now) > kSummaryGate) {
      {
        MutexLock lock(mu);
        notices.runSummary.reset();
      }
      recordLocal(kLocalSummaryClosed);
    }
    return std::nullopt;
  }

  // The equipment panel holds the character: while it is open, and in the update it closes,
  // only an idle input goes out and no other key of play acts.
  const bool invWasOpen = play.invOpen;
  updateInventory(in);
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    n = net;
  }
  if (invWasOpen || play.invOpen) {
    ++play.inputSeq;
    if (n) {
      n->SendInput(false, false, false, false, false, play.inputSeq, 0, false, false, false, false);
      netMeter->InputSent();
    }
    play.locVX = play.locVY = 0;
    updateMusic(kUpdateDt);
    return std::nullopt;
  }

  if (debug.debugOpts.exchange(false) || (in.IsPressed(Key::Escape) && play.openShop.empty())) {
    menu.optIdx = 0;
    menu.optFromGame = true;
    screen = screenOptions;
    return std::nullopt;
  }

  bool up = in.IsHeld(Key::ArrowUp), down = in.IsHeld(Key::ArrowDown);
  bool left = in.IsHeld(Key::ArrowLeft), right = in.IsHeld(Key::ArrowRight);
  {
    MutexLock lock(mu);
    if (now < debugMove.debugMoveUntil) {
      up = up || debugMove.debugMoveDirY < 0;
      down = down || debugMove.debugMoveDirY > 0;
      left = left || debugMove.debugMoveDirX < 0;
      right = right || debugMove.debugMoveDirX > 0;
    }
  }
  proto::Input msg;
  msg.Up = up && !down;
  msg.Down = down && !up;
  msg.Left = left && !right;
  msg.Right = right && !left;
  // The control server's dodge is consumed in every update that builds an input, so a press
  // of Space in the same update does not leave it for a second dodge.
  const bool debugDodge = debug.debugDodge.exchange(false);
  msg.Dodge = in.IsPressed(Key::Space) || debugDodge;

  {
    MutexLock lock(mu);
    const viewPlayer* me = localPlayer();
    if (me && me->snap.Downed && in.IsHeld(Key::G)) {
      msg.Surrender = true;
      play.surrenderT += kUpdateDt;
    } else {
      play.surrenderT = 0;
    }
  }
  msg.Attack = std::exchange(play.wantAttackThisFrame, false);
  msg.Throw = std::exchange(play.wantSwordThrow, false);
  msg.Parry = std::exchange(play.wantParry, false);

  // Meditation: Q, W, E, R are elements 1 to 4 here, the first held key wins.
  game::Element k = 0;
  if (in.IsHeld(Key::Q)) k = 1;
  else if (in.IsHeld(Key::W)) k = 2;
  else if (in.IsHeld(Key::E)) k = 3;
  else if (in.IsHeld(Key::R)) k = 4;
  if (k != 0) {
    TimePoint& start = play.meditateHoldStart[k];
    if (start == TimePoint{}) start = now;
    if (now - start > kMeditateHold) {
      msg.MeditateElement = k;
      if (play.meditationVisualStart == TimePoint{} || play.meditationVisualElem != k) {
        play.meditationVisualStart = now;
        play.meditationVisualElem = k;
      }
    }
  } else {
    play.meditateHoldStart.fill(TimePoint{});
    play.meditationVisualStart = TimePoint{};
    play.meditationVisualElem = 0;
    play.meditationPopped = false;
  }

  msg.Seq = ++play.inputSeq;
  if (n) {
    n->send(proto::kMsgInput, msg);
    netMeter->InputSent();
  }

  double vx = (msg.Left ? -1.0 : 0.0) + (msg.Right ? 1.0 : 0.0);
  double vy = (msg.Up ? -1.0 : 0.0) + (msg.Down ? 1.0 : 0.0);
  if (vx != 0 || vy != 0) {
    const double len = std::sqrt(vx * vx + vy * vy);
    vx /= len;
    vy /= len;
  }
  play.locVX = vx;
  play.locVY = vy;

  handleSpellInput(in);
  // The camp's keys: an Enter that opens or closes a shop is seen by the gate and wardrobe too.
  handleShopInput(in);
  handleGateInput(in);
  handleWardrobeInput(in);

  // M and a click on the sound icon each flip the mute; both in one update flip it back.
  const int muteToggles = (in.IsPressed(Key::M) ? 1 : 0) +
                          (in.leftPressed && soundToggleHit(in.cursorX, in.cursorY) ? 1 : 0);
  advanceWorld(muteToggles);
  return std::nullopt;
}

void Game::advanceWorld(int muteToggles) {
  {
    MutexLock lock(mu);
    ageEffects(view, clock, kUpdateDt);
  }
  // The mute keys act once the effects have aged and before the music follows the floor.
  for (int i = 0; i < muteToggles; ++i) toggleMute();
  updateMusic(kUpdateDt);
  {
    MutexLock lock(mu);
    moveWorld(view, myID, walkGrid(), play.locVX, play.locVY, cam.camX, cam.camY, clock.now(), kUpdateDt);
  }
}

void Game::updateReplayStep() {
  updateNarration(*this);
  hudKeys = SpellHudKeys{};
  bool summary;
  {
    MutexLock lock(mu);
    summary = notices.runSummary != nullptr;
  }
  if (summary) {
    updateMusic(kUpdateDt);  // a summary holds the world until the recorded close
    return;
  }
  // Nobody walks here: the recorded player stands where the server put it.
  play.locVX = play.locVY = 0;
  advanceWorld();
}

}  // namespace vantrel::client
