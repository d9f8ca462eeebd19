// The spell HUD: the element chips, the two-slot queue, the form chips previewing the spell
// each form would release, the status chips, the sword line, the misfire flash and the boss
// fanfare. The layer keeps no state; it draws from a copy of what it reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/image.h"
#include "engine/input.h"
#include "engine/text.h"
#include "game/elements.h"
#include "game/spells.h"

namespace vantrel::client {

// Which of the HUD's keys were held at the last update: Q, W, E, R (element chips 0..3), then
// A, S, D, F (form chips 0..3). Game loop only.
struct SpellHudKeys {
  std::array<bool, 4> element{};
  std::array<bool, 4> form{};

  // The held state of the eight keys in this input record.
  static SpellHudKeys From(const engine::Input& in);
};

// Everything one frame of the HUD reads, copied from the shared state.
struct SpellHudState {
  game::ElementList queue;                 // the local predicted queue, oldest first
  bool hasPlayer = false;                  // the local player has a view record
  std::array<bool, 9> unlocked{};          // by element id 0..8
  std::array<int64_t, 9> level{};          // by element id 0..8
  std::array<std::optional<double>, 2> slotStability{};  // stability of queue[0..j], if known
  bool equipped = false;
  double burnSec = 0, slowSec = 0, stunSec = 0, shieldSec = 0, speedSec = 0, parrySec = 0;
  double failureFlashTime = 0, bossFanfareTime = 0;
  SpellHudKeys keys;
};

// The element of element chip j (0..3): Water, Lightning, Earth, Fire.
game::Element hudChipElement(int j);

// One unlocked element chip at (x, y) of the given size; active chips glow brighter and get a
// white outline. t is the wall-clock time in seconds (the pulse).
void drawElementChip(engine::Image& dst, engine::Font& font, game::Element e, bool active,
                     int64_t level, float x, float y, float size, double t);
// A locked element chip: a dark hexagon with a dot.
void drawLockedElementChip(engine::Image& dst, float x, float y, float size);
// The empty frame of a form chip.
void drawFormPanel(engine::Image& dst, float x, float y, float size);
// A form chip without a spell: the key label over a subtitle; the subtitle "—" marks a queue
// with no recipe in this form.
void drawFormChip(engine::Image& dst, engine::Font& font, std::string_view label,
                  std::string_view sub, float x, float y, float size);
// A form chip previewing a spell: key, kind badge, name and figure, tinted by its colour.
void drawFormChipSpell(engine::Image& dst, engine::Font& font, std::string_view key, float x,
                       float y, float size, const game::Spell& spell);
// One status chip at (x, y) when seconds > 0; returns the top of the next chip (y itself when
// nothing was drawn).
double drawStatusChip(engine::Image& dst, engine::Font& font, std::string_view label,
                      engine::Color c, double x, double y, double seconds);

// The whole layer on the 1280 × 720 canvas, from a copied state, at wall-clock time t.
void drawSpellHUDLayer(engine::Image& dst, engine::Font& font, const SpellHudState& s, double t);

}  // namespace vantrel::client
