/*
 * Answers queries about elements and cast forms from constant tables and switches. Name, colour
 * and glyph share one lookup that sends ids above the highest to entry 0; ingredients sit in a
 * second table indexed by the same ids, so a new element needs a row in both.
 */
#include "game/elements.h"

#include <array>

namespace vantrel::game {

namespace {

struct ElementInfo {
  std::string_view name;
  RGBA colour;
  std::string_view glyph;
};

// Indexed by element id 1..8 (entry 0 unused).
constexpr std::array<ElementInfo, kMaxElement + 1> kElements = {{
    {"?", {128, 128, 128, 255}, ""},
    {"Water", {74, 141, 255, 255}, "W"},
    {"Fire", {255, 106, 42, 255}, "F"},
    {"Earth", {166, 122, 74, 255}, "E"},
    {"Lightning", {255, 240, 74, 255}, "L"},
    {"Steam", {122, 212, 232, 255}, "S"},
    {"Ice", {168, 230, 255, 255}, "I"},
    {"Lava", {255, 85, 17, 255}, "V"},
    {"Healing", {90, 255, 154, 255}, "+"},
}};

// Indexed like kElements: the bases each element is made of, in order.
constexpr std::array<std::array<Element, 2>, kMaxElement + 1> kIngredients = {{
    {kNone, kNone},
    {kWater, kNone},
    {kFire, kNone},
    {kEarth, kNone},
    {kLightning, kNone},
    {kFire, kWater},
    {kWater, kEarth},
    {kFire, kEarth},
    {kWater, kLightning},
}};

const ElementInfo& info(Element e) {
  // Element is unsigned, so the upper bound is the only check needed.
  return e <= kMaxElement ? kElements[e] : kElements[0];
}

}  // namespace

std::string_view ElementName(Element e) { return info(e).name; }

RGBA ElementRGBA(Element e) { return info(e).colour; }

std::string_view ElementGlyph(Element e) { return info(e).glyph; }

std::span<const Element> BaseIngredients(Element e) {
  if (e == kNone || e > kMaxElement) return {};
  const auto& bases = kIngredients[e];
  // Base rows pad their second place with kNone, so the length is cut to 1: Water yields {1},
  // Steam {2, 1}. The span points into the constant table and never dangles.
  return std::span<const Element>(bases.data(), IsBaseElement(e) ? 1 : 2);
}

double ElementCooldown(int level) {
  switch (level) {
    case 1: return 2.0;
    case 2: return 1.5;
    case 3: return 1.05;
    case 4: return 0.70;
    case 5: return 0.65;
    default: return 2.6;
  }
}

std::string_view CastFormLabel(CastForm form) {
  switch (form) {
    case kFormShoot: return "SHOOT";
    case kFormArea: return "AREA";
    case kFormSelf: return "SELF";
    case kFormBurst: return "BURST";
    default: return "";
  }
}

}  // namespace vantrel::game
