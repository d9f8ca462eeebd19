// The colours and captions of spells as the HUD and the effect layers show them: the blended
// colour of an element list, a spell's colour, the spell-kind badges, the one-line spell figure,
// and the text placement and line splitting the HUD uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"
#include "engine/text.h"
#include "game/elements.h"
#include "game/spells.h"

namespace vantrel::client {

// An opaque 8-bit colour.
struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// Blend of the elements' palette colours: 0.4 × the mean plus 0.6 × the last element, per
// channel, capped at 255 and truncated; (128, 160, 192) for an empty list.
Rgb8 primaryColor(std::span<const game::Element> elements);

// The palette colour of the spell's last element; nothing when it has no elements.
std::optional<Rgb8> spellPrimaryRGB(const game::Spell& s);

// A spell kind's badge: its caption and opaque colour.
struct KindBadge {
  std::string_view text;
  engine::Color color;
};

// The badge of a kind; "[ PROJECTILE ]" in white for 0 and every kind without one of its own.
KindBadge kindBadge(game::SpellKind kind);

// The one-line figure under a spell's name: its damage, heal, regeneration, "shield", "blink" or
// "support", whichever comes first in that order.
std::string spellStat(const game::Spell& s);

// A caption of 10 or more bytes split at the space nearest its middle byte (the earlier on a
// tie) into two lines; shorter captions, and those with no space past the first byte, stay one.
std::vector<std::string_view> splitAtMiddleSpace(std::string_view text);

// A status chip's text: the label, two spaces and the seconds with one decimal ("Burning  2.5s").
std::string statusChipText(std::string_view label, double seconds);

// An alpha from a formula: truncated and kept in 0..255; not-a-number gives 0.
uint8_t hudAlpha(double v);

// A rectangle filled without anti-aliasing.
void fillRect(engine::Image& dst, double x, double y, double w, double h, engine::Color c);

// A chamfered panel: the shape of chamferPts filled, then its outline stroked `width` wide.
void chamferPanel(engine::Image& dst, double x, double y, double w, double h, double cut,
                  engine::Color fill, double width, engine::Color stroke);

// HUD text: the top of the text box at y, and x its left edge, centre or right end.
void textAt(engine::Font& font, engine::Image& dst, std::string_view text, double size, double x,
            double y, engine::Color c);
void textCentred(engine::Font& font, engine::Image& dst, std::string_view text, double size,
                 double x, double y, engine::Color c);
void textRight(engine::Font& font, engine::Image& dst, std::string_view text, double size,
               double x, double y, engine::Color c);

}  // namespace vantrel::client
