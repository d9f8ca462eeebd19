// Drawing helpers shared by the character files: alphas given as formulas and
// ellipse outlines, and the sizes of the character and enemy sheets. Internal to
// src/client/draw/characters*.cpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

#include "client/draw/primitives.h"
#include "engine/image.h"
#include "engine/raster.h"
#include "game/elements.h"

namespace vantrel::client::charpaint {

using engine::Color;

constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * std::numbers::pi;

// An alpha given as a formula: truncated, kept within 0..255.
inline uint8_t alpha(double a) {
  if (!(a > 0)) return 0;
  if (a >= 255) return 255;
  return static_cast<uint8_t>(a);
}

inline Color rgbA(game::RGBA c, double a) { return {c.r, c.g, c.b, alpha(a)}; }
inline Color rgbA(uint8_t r, uint8_t g, uint8_t b, double a) { return {r, g, b, alpha(a)}; }

inline void ellipseOutline(engine::Image& dst, double cx, double cy, double rx, double ry, double w,
                    Color c) {
  strokeEllipse(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(rx),
                static_cast<float>(ry), static_cast<float>(w), c);
}

// The character sheets are 32-pixel frames and the enemy sheet 128; used for placing bars and
// labels when a sheet is not loaded.
constexpr int kCharFrame = 32;
constexpr int kDemonFrame = 128;

constexpr double kPlayerScale = 2.3;
constexpr double kPlayerFeet = 0.82;  // the feet are this far down the frame
constexpr double kEnemyScale = 0.72;
constexpr double kBossScale = 2.1;
constexpr double kEnemyFeet = 0.68;

constexpr Color kBarBack{34, 12, 12, 255};

}  // namespace vantrel::client::charpaint
