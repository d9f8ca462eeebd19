// The controls card (F1): every key of the game in one table, drawn over whatever screen is
// shown. The table is the one place the keys are listed for a player; the README's table is
// checked against it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/image.h"
#include "engine/input.h"
#include "engine/text.h"
#include "game/elements.h"

namespace vantrel::client {

// Where a key acts: on the game screen, in the menus and panels, or in a shop.
enum class ControlPlace { Play, Menus, Shop };

// One line of the card.
struct ControlRow {
  ControlPlace place = ControlPlace::Play;
  std::string_view keyboard;  // the keys as the card shows them
  std::string_view action;    // what they do
  engine::Key key = engine::Key::Unknown;  // the key the line stands for
  game::Element element = game::kNone;     // an element whose colour the action is drawn in
  bool arrows = false;  // the line stands for all four arrow keys
  bool held = false;    // the key acts while held
};

// The card's lines, in the order they are drawn.
std::span<const ControlRow> controlRows();
// The controller's side of a line, from its layout (pad_layout.h): "X", "D-pad / Left stick",
// "L3 (hold)"; empty when no control presses its key.
std::string controllerText(const ControlRow& row);
// The controller's layout as the README shows it: a Markdown table of every control and what
// it does on the game screen and in the menus and panels, and a line on the shop.
std::string controllerTableMarkdown();

// The keys beyond the game, on every screen.
struct ShellKey {
  std::string_view key;
  std::string_view action;
};
std::span<const ShellKey> shellKeyRows();

// The card over the canvas: the screen below is dimmed, not hidden.
void drawControlsCard(engine::Image& dst, engine::Font& font);

}  // namespace vantrel::client
