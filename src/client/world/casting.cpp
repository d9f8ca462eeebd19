// Spell casting input: loading frequencies into the element queue, releasing them in a cast
// form, the sword's attack and throw, and the slower cast of a downed player.
#include <cmath>
#include <numbers>

#include "client/shell/game.h"
#include "client/session/net.h"
#include "game/combos.h"

namespace vantrel::client {

using engine::Key;

namespace {

struct LoadSlot {
  Key key;
  game::Element element;
};
// Element numbers do not follow key order: W loads 4 and R loads 2, while the meditation keys in
// updateGame run from 1 to 4.
constexpr LoadSlot kLoadSlots[4] = {{Key::Q, 1}, {Key::W, 4}, {Key::E, 3}, {Key::R, 2}};
constexpr Key kCastKeys[4] = {Key::A, Key::S, Key::D, Key::F};  // forms 0 to 3

// The comparison is strict: a release after exactly 420 ms does not throw, one after 421 ms does.
constexpr auto kThrowHold = std::chrono::nanoseconds(420'000'000);  // a longer press throws
constexpr double kDownedLoadSeconds = 2;
constexpr double kDownedCastSeconds = 3;
constexpr std::string_view kMisfireStinger = "music/fallo-de-fase.ogg";

}  // namespace

// Takes the queue, aim and connection under mu and sends after releasing it, so other users of the
// lock do not wait for the send. The queue is emptied even without a connection, and the aim stays
// 0, 0 without a local player.
void Game::castQueued(uint8_t form) {
  game::ElementList elements;
  double aimX = 0, aimY = 0;
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    if (cast.elementQueue.empty()) return;
    elements = cast.elementQueue;
    if (const viewPlayer* me = localPlayer()) {
      aimX = me->snap.FaceX;
      aimY = me->snap.FaceY;
    }
    cast.elementQueue.clear();
    cast.hasCast = true;
    n = net;
  }
  if (n) n->SendCast(elements, form, aimX, aimY);
}

void Game::handleSpellInput(const engine::Input& in) {
  bool downed;
  ElementSet unlocked;
  {
    MutexLock lock(mu);
    const viewPlayer* me = localPlayer();
    downed = me && me->snap.Downed;
    if (me) unlocked = me->unlockedFrequencies;
    if (!downed && cast.dcKind != 0 && !debug.debugDowned.load()) {
      cast.dcKind = 0;  // a downed cast in progress ends when the player is up again
      cast.dcT = 0;
    }
  }
  if (downed) {
    handleDownedCast(in);
    return;
  }
  for (const LoadSlot& slot : kLoadSlots) {
    if (unlocked.contains(slot.element) && in.IsPressed(slot.key)) {
      MutexLock lock(mu);
      game::Fuse(cast.elementQueue, slot.element);
    }
  }
  if (in.IsPressed(Key::Backspace)) {
    MutexLock lock(mu);
    cast.elementQueue.clear();
  }
  // Runs after loading and Backspace, so an element loaded in this update is part of the cast.
  // castQueued empties the queue, so of two form keys pressed together only the lower form is
  // sent.
  for (uint8_t form = 0; form < 4; ++form) {
    if (in.IsPressed(kCastKeys[form])) castQueued(form);
  }
  const TimePoint now = clock.now();
  auto swordInHand = [this]() REQUIRES(mu) {
    const viewPlayer* me = localPlayer();
    return me && me->Equipped != 0;
  };
  if (in.IsPressed(Key::Space)) {
    bool sword;
    {
      MutexLock lock(mu);
      sword = swordInHand();
      if (sword) cast.elementQueue.clear();
    }
    if (sword) {
      // updateGame has already sent its input record when it calls this method, so the attack
      // leaves with the next record it builds.
      play.wantAttackThisFrame = true;
      play.spacePressedAt = now;
    }
  }
  if (in.IsReleased(Key::Space)) {
    bool sword;
    {
      MutexLock lock(mu);
      sword = swordInHand();
    }
    // Space that went down without the sword in hand counts as a long press.
    const bool longPress = play.spacePressedAt == TimePoint{} || now - play.spacePressedAt > kThrowHold;
    play.spacePressedAt = TimePoint{};
    // A press with the sword in hand has already asked for an attack, so a long one yields both.
    if (sword && longPress) play.wantSwordThrow = true;
  }
}

// Advances a hold-to-act state by one step per update: dcKind is 0 when idle, 1 while loading an
// element and 2 while casting, and dcT adds up kUpdateDt while dcKey stays held. Letting go early
// misfires but keeps the elements already queued. A finished load returns to 0, so a load key
// still held starts another on the next update.
void Game::handleDownedCast(const engine::Input& in) {
  bool misfire = false;
  game::ElementList elements;
  uint8_t form = 0;
  double aimX = 0, aimY = 0;
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    const viewPlayer* me = localPlayer();
    ElementSet unlocked;
    if (me) unlocked = me->unlockedFrequencies;
    CastState& c = cast;
    if (c.dcKind != 0) {
      if (!in.IsHeld(c.dcKey)) {
        c.dcKind = 0;
        c.dcT = 0;
        misfire = true;
      } else {
        c.dcT += kUpdateDt;
        if (c.dcKind == 1 && c.dcT >= kDownedLoadSeconds) {
          game::Fuse(c.elementQueue, c.dcElem);
          c.dcKind = 0;
          c.dcT = 0;
        } else if (c.dcKind == 2 && c.dcT >= kDownedCastSeconds) {
          elements = c.elementQueue;
          form = c.dcForm;
          if (me) {
            aimX = me->snap.FaceX;
            aimY = me->snap.FaceY;
          }
          c.elementQueue.clear();
          c.dcKind = 0;
          c.dcT = 0;
          // Set only by a finished cast, so n also tells the end of the method whether to send.
          n = net;
        }
      }
    } else {
      bool started = false;
      for (const LoadSlot& slot : kLoadSlots) {
        if (in.IsHeld(slot.key) && unlocked.contains(slot.element)) {
          c.dcKind = 1;
          c.dcKey = slot.key;
          c.dcElem = slot.element;
          c.dcT = 0;
          started = true;
          break;
        }
      }
      // A held load key wins over a held cast key, and an empty queue never starts a cast.
      if (!started && !c.elementQueue.empty()) {
        for (uint8_t f = 0; f < 4; ++f) {
          if (in.IsHeld(kCastKeys[f])) {
            c.dcKind = 2;
            c.dcKey = kCastKeys[f];
            c.dcForm = f;
            c.dcT = 0;
            break;
          }
        }
      }
    }
  }
  // downedMisfire takes mu itself, so it runs after the block above has released it.
  if (misfire) downedMisfire();
  if (n && !elements.empty()) n->SendCast(elements, form, aimX, aimY);
}

void Game::downedMisfire() {
  const TimePoint now = clock.now();
  {
    MutexLock lock(mu);
    double x = 0, y = 0;
    if (const viewPlayer* me = localPlayer()) {
      x = me->x;
      y = me->y;
    }
    // Twelve particles leave in a ring at 30 degree steps; a first random value of 0.5 gives a
    // speed of 90 * 0.5 + 90 = 135.
    for (int i = 0; i < 12; ++i) {
      const double r1 = clock.random();
      const double r2 = clock.random();
      const double angle = 2 * std::numbers::pi * i / 12;
      const double speed = 90 * r1 + 90;
      view.fx.push_back(viewFX{x, y, std::cos(angle) * speed, std::sin(angle) * speed, 3 * r2 + 4, "f", now});
    }
    // A shake with 0.18 or more left keeps its own time and intensity.
    if (view.shakeTime < 0.18) {
      view.shakeTime = 0.18;
      view.shakeIntensity = 7;
    }
  }
  playStinger(kMisfireStinger);
}

}  // namespace vantrel::client
