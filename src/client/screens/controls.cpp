// The controls card: its table and its drawing.
#include "client/screens/controls.h"

#include <array>

#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/screens/menu_colors.h"

namespace vantrel::client {

using engine::Key;
using game::Element;

namespace {

constexpr ControlPlace kPlay = ControlPlace::Play;
constexpr ControlPlace kMenus = ControlPlace::Menus;

constexpr std::array kRows{
    ControlRow{kPlay, "\xe2\x86\x90 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x93", "move", Key::ArrowUp},
    ControlRow{kPlay, "Q", "load Water", Key::Q, game::kWater},
    ControlRow{kPlay, "W", "load Lightning", Key::W, game::kLightning},
    ControlRow{kPlay, "E", "load Earth", Key::E, game::kEarth},
    ControlRow{kPlay, "R", "load Fire", Key::R, game::kFire},
    ControlRow{kPlay, "A", "cast as SHOOT", Key::A},
    ControlRow{kPlay, "S", "cast as AREA", Key::S},
    ControlRow{kPlay, "D", "cast as SELF", Key::D},
    ControlRow{kPlay, "F", "cast as BURST", Key::F},
    ControlRow{kPlay, "Backspace", "clear what is loaded", Key::Backspace},
    ControlRow{kPlay, "Space", "dodge; sword in hand: attack, hold to throw", Key::Space},
    ControlRow{kPlay, "Enter", "use: shop, gate, portal, wardrobe", Key::Enter},
    ControlRow{kPlay, "Tab or I", "equipment", Key::Tab},
    ControlRow{kPlay, "M", "music on or off", Key::M},
    ControlRow{kPlay, "G (hold)", "surrender while down", Key::G},
    ControlRow{kPlay, "Escape", "options", Key::Escape},
    ControlRow{kMenus, "\xe2\x86\x91 \xe2\x86\x93 \xe2\x86\x90 \xe2\x86\x92", "choose, adjust", Key::ArrowUp},
    ControlRow{kMenus, "Enter", "confirm, equip", Key::Enter},
    ControlRow{kMenus, "Escape", "back, close", Key::Escape},
    ControlRow{kMenus, "1 \xe2\x80\xa6 9", "buy in a shop", Key::Digit1},
};

constexpr std::array kShellKeys{
    ShellKey{"F1", "this card"},
    ShellKey{"F3", "network panel"},
    ShellKey{"F9", "save the last minute"},
    ShellKey{"F11", "fullscreen"},
    ShellKey{"F12", "screenshot"},
};

constexpr Color kHeading{154, 138, 112, 255};

Color elementColor(Element e) {
  const game::RGBA c = game::ElementRGBA(e);
  return {c.r, c.g, c.b, 255};
}

}  // namespace

std::span<const ControlRow> controlRows() { return kRows; }
std::span<const ShellKey> shellKeyRows() { return kShellKeys; }

void drawControlsCard(engine::Image& dst, engine::Font& font) {
  fillRect(dst, 0, 0, 1280, 720, {0, 0, 0, 168});
  const PointList panel = chamferPts(260, 36, 760, 648, 16);
  fillPoly(dst, panel, {18, 14, 26, 248});
  strokePoly(dst, panel, 2, kPanelEdge);
  font.Draw(dst, "CONTROLS", 26, 640, 50, engine::Align::Center, kAmber);
  fillRect(dst, 284, 86, 712, 2, {255, 204, 102, 112});

  constexpr double kKeysX = 292, kActionX = 450;
  constexpr double kRowH = 22;
  double y = 98;
  ControlPlace place = kRows.front().place;
  const auto heading = [&](std::string_view text) {
    font.Draw(dst, text, 12, kKeysX, y, engine::Align::Start, kHeading);
    y += 20;
  };
  heading("PLAYING");
  for (const ControlRow& row : kRows) {
    if (row.place != place) {
      place = row.place;
      y += 6;
      heading("MENUS AND PANELS");
    }
    font.Draw(dst, row.keyboard, 15, kKeysX, y, engine::Align::Start, kTypedText);
    const Color c = row.element != game::kNone ? elementColor(row.element) : kGreyText;
    font.Draw(dst, row.action, 15, kActionX, y, engine::Align::Start, c);
    y += kRowH;
  }

  // The keys beyond the game, along the bottom.
  y += 8;
  heading("ON EVERY SCREEN");
  double x = kKeysX;
  for (const ShellKey& k : kShellKeys) {
    font.Draw(dst, k.key, 14, x, y, engine::Align::Start, kTypedText);
    x += font.Measure(k.key, 14) + 6;
    font.Draw(dst, k.action, 14, x, y, engine::Align::Start, kGreyText);
    x += font.Measure(k.action, 14) + 22;
  }
  font.Draw(dst, "F1 closes this card", 12, 640, 658, engine::Align::Center, kDimText);
}

}  // namespace vantrel::client
