// The controls card: its table, the controller's side of it, and its drawing.
#include "client/screens/controls.h"

#include <algorithm>
#include <array>
#include <vector>

#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/screens/menu_colors.h"
#include "client/screens/pad_layout.h"

namespace vantrel::client {

using engine::Key;
using game::Element;

namespace {

constexpr ControlPlace kPlay = ControlPlace::Play;
constexpr ControlPlace kMenus = ControlPlace::Menus;

constexpr ControlRow row(ControlPlace place, std::string_view keyboard, std::string_view action, Key key,
                         Element element = game::kNone) {
  return ControlRow{place, keyboard, action, key, element, false, false};
}
constexpr ControlRow arrowsRow(ControlPlace place, std::string_view keyboard, std::string_view action) {
  return ControlRow{place, keyboard, action, Key::ArrowUp, game::kNone, true, false};
}
constexpr ControlRow heldRow(ControlPlace place, std::string_view keyboard, std::string_view action, Key key) {
  return ControlRow{place, keyboard, action, key, game::kNone, false, true};
}

constexpr std::array kRows{
    arrowsRow(kPlay, "\xe2\x86\x90 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x93", "move"),
    row(kPlay, "Q", "load Water", Key::Q, game::kWater),
    row(kPlay, "W", "load Lightning", Key::W, game::kLightning),
    row(kPlay, "E", "load Earth", Key::E, game::kEarth),
    row(kPlay, "R", "load Fire", Key::R, game::kFire),
    row(kPlay, "A", "cast as SHOOT", Key::A),
    row(kPlay, "S", "cast as AREA", Key::S),
    row(kPlay, "D", "cast as SELF", Key::D),
    row(kPlay, "F", "cast as BURST", Key::F),
    row(kPlay, "Backspace", "clear what is loaded", Key::Backspace),
    row(kPlay, "Space", "dodge; sword in hand: attack, hold to throw", Key::Space),
    row(kPlay, "Enter", "use: shop, gate, portal, wardrobe", Key::Enter),
    row(kPlay, "Tab or I", "equipment", Key::Tab),
    row(kPlay, "M", "music on or off", Key::M),
    heldRow(kPlay, "G", "surrender while down", Key::G),
    row(kPlay, "Escape", "options", Key::Escape),
    arrowsRow(kMenus, "\xe2\x86\x91 \xe2\x86\x93 \xe2\x86\x90 \xe2\x86\x92", "choose, adjust"),
    row(kMenus, "Enter", "confirm, equip", Key::Enter),
    row(kMenus, "Escape", "back, close", Key::Escape),
    row(kMenus, "Tab", "next field, close the equipment", Key::Tab),
    row(ControlPlace::Shop, "1 \xe2\x80\xa6 9", "buy in a shop", Key::Digit1),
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

PadContext contextOf(ControlPlace p) {
  switch (p) {
    case ControlPlace::Play: return PadContext::Play;
    case ControlPlace::Menus: return PadContext::Menus;
    case ControlPlace::Shop: return PadContext::Shop;
  }
  return PadContext::Play;
}

// What pressing `key` does in a place, as the card says it; empty when no line says.
std::string actionOf(Key key, ControlPlace place) {
  for (const ControlRow& r : kRows) {
    const bool match = r.arrows ? (key == Key::ArrowUp || key == Key::ArrowDown || key == Key::ArrowLeft ||
                                   key == Key::ArrowRight)
                                : r.key == key;
    if (r.place == place && match) return std::string(r.action) + (r.held ? " (hold)" : "");
  }
  return {};
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

std::span<const ControlRow> controlRows() { return kRows; }
std::span<const ShellKey> shellKeyRows() { return kShellKeys; }

std::string controllerText(const ControlRow& row) {
  if (row.place == ControlPlace::Shop) return padShopChooseName() + ", then " + padShopBuyName();
  std::string s = padNamesFor(row.key, contextOf(row.place), !row.arrows);
  if (!s.empty() && row.held) s += " (hold)";
  return s;
}

std::string controllerTableMarkdown() {
  std::string md = "| Controller | Playing | Menus and panels |\n|---|---|---|\n";
  std::vector<std::string_view> done;
  for (const PadBinding& b : padBindings()) {
    // A stick's or the d-pad's four directions make one line.
    if (std::find(done.begin(), done.end(), b.name) != done.end()) continue;
    done.push_back(b.name);
    std::vector<std::string> play, menus;
    for (const PadBinding& c : padBindings()) {
      if (c.name != b.name) continue;
      for (const Key k : c.play) {
        if (k != Key::Unknown) play.push_back(actionOf(k, kPlay));
      }
      if (c.menus != Key::Unknown) menus.push_back(actionOf(c.menus, kMenus));
    }
    // One mention of an action the four directions share.
    const auto unique = [](std::vector<std::string> v) {
      std::vector<std::string> u;
      for (std::string& s : v) {
        if (std::find(u.begin(), u.end(), s) == u.end()) u.push_back(std::move(s));
      }
      return u;
    };
    const auto cell = [](const std::string& s) { return s.empty() ? std::string("\xe2\x80\x94") : s; };
    md += "| " + std::string(b.name) + " | " + cell(joined(unique(play), "; ")) + " | " +
          cell(joined(unique(menus), "; ")) + " |\n";
  }
  md += "\nIn a shop the " + padShopChooseName() + " choose an upgrade and " + padShopBuyName() +
        " buys it; " + padNamesFor(Key::Escape, PadContext::Shop) + " close the shop.\n";
  return md;
}

void drawControlsCard(engine::Image& dst, engine::Font& font) {
  fillRect(dst, 0, 0, 1280, 720, {0, 0, 0, 168});
  const PointList panel = chamferPts(170, 30, 940, 660, 16);
  fillPoly(dst, panel, {18, 14, 26, 248});
  strokePoly(dst, panel, 2, kPanelEdge);
  font.Draw(dst, "CONTROLS", 26, 640, 42, engine::Align::Center, kAmber);
  fillRect(dst, 194, 78, 892, 2, {255, 204, 102, 112});

  constexpr double kKeysX = 204, kActionX = 352, kPadX = 790;
  constexpr double kRowH = 21;
  double y = 88;
  const auto heading = [&](std::string_view text, std::string_view right) {
    font.Draw(dst, text, 12, kKeysX, y, engine::Align::Start, kHeading);
    if (!right.empty()) font.Draw(dst, right, 12, kPadX, y, engine::Align::Start, kHeading);
    y += 19;
  };
  heading("PLAYING", "CONTROLLER");
  ControlPlace place = kRows.front().place;
  for (const ControlRow& r : kRows) {
    if (r.place != place && r.place == kMenus) {
      y += 5;
      heading("MENUS AND PANELS", "");
    }
    place = r.place;
    const std::string keys = std::string(r.keyboard) + (r.held ? " (hold)" : "");
    font.Draw(dst, keys, 15, kKeysX, y, engine::Align::Start, kTypedText);
    const Color c = r.element != game::kNone ? elementColor(r.element) : kGreyText;
    font.Draw(dst, r.action, 15, kActionX, y, engine::Align::Start, c);
    // The controller's side; a frequency's button in that frequency's colour.
    const Color pc = r.element != game::kNone ? c : kTypedText;
    font.Draw(dst, controllerText(r), 15, kPadX, y, engine::Align::Start, pc);
    y += kRowH;
  }

  // The keys beyond the game, along the bottom.
  y += 7;
  heading("ON EVERY SCREEN", "");
  double x = kKeysX;
  for (const ShellKey& k : kShellKeys) {
    font.Draw(dst, k.key, 14, x, y, engine::Align::Start, kTypedText);
    x += font.Measure(k.key, 14) + 6;
    font.Draw(dst, k.action, 14, x, y, engine::Align::Start, kGreyText);
    x += font.Measure(k.action, 14) + 22;
  }
  font.Draw(dst, "F1 closes this card", 12, 640, 664, engine::Align::Center, kDimText);
}

}  // namespace vantrel::client
