// Elements (the frequencies a player loads), their names, colours and glyphs,
// and the cast forms they are released in. Shared with the server.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vantrel::game {

// An element id as it travels in byte lists: 0 none, 1..4 the base elements,
// 5..8 the compounds. Other values may arrive from the wire and are tolerated
// everywhere ("?" name, grey colour, no bases).
using Element = std::uint8_t;

inline constexpr Element kNone = 0;
inline constexpr Element kWater = 1;
inline constexpr Element kFire = 2;
inline constexpr Element kEarth = 3;
inline constexpr Element kLightning = 4;
inline constexpr Element kSteam = 5;     // Fire and Water
inline constexpr Element kIce = 6;       // Water and Earth
inline constexpr Element kLava = 7;      // Fire and Earth
inline constexpr Element kHealing = 8;   // Water and Lightning

// Highest element id; per-element arrays are indexed 0..kMaxElement.
inline constexpr Element kMaxElement = 8;

// A list of elements in order (a queue, a cast, a spell's elements).
using ElementList = std::vector<Element>;

// An opaque 8-bit colour, not premultiplied.
struct RGBA {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// True for the four base elements (Water, Fire, Earth, Lightning).
constexpr bool IsBaseElement(Element e) { return e >= kWater && e <= kLightning; }

// Display name: "Water" … "Healing"; "?" for 0 and any value above 8.
std::string_view ElementName(Element e);

// Palette colour (alpha 255); grey (128, 128, 128, 255) for any other value.
RGBA ElementRGBA(Element e);

// One-letter glyph ("W", "F", "E", "L", "S", "I", "V", "+"); empty for any other value.
std::string_view ElementGlyph(Element e);

// The base elements one element is made of, in their fixed order: a base
// element is itself; Steam is Fire then Water, Ice Water then Earth, Lava
// Fire then Earth, Healing Water then Lightning; anything else has none.
std::span<const Element> BaseIngredients(Element e);

// Seconds a meditation takes at a given element level: 1 → 2.0, 2 → 1.5,
// 3 → 1.05, 4 → 0.70, 5 → 0.65, any other level → 2.6.
double ElementCooldown(int level);

// The cast form a queue is released in (keys A, S, D, F). 99 appears only in
// a snapshot's cast event and marks a failed cast.
using CastForm = std::uint8_t;

inline constexpr CastForm kFormShoot = 0;
inline constexpr CastForm kFormArea = 1;
inline constexpr CastForm kFormSelf = 2;
inline constexpr CastForm kFormBurst = 3;
inline constexpr CastForm kFormCount = 4;
inline constexpr CastForm kCastFailed = 99;

// HUD label of a form: "SHOOT", "AREA", "SELF", "BURST"; empty for any other value.
std::string_view CastFormLabel(CastForm form);

}  // namespace vantrel::game
