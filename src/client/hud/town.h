// The camp's interactions: which vendor, gate, portal or wardrobe is in reach, the floating
// prompt for it, the shop panel with its upgrade rows, the gold counter, and the three commands
// the server acts on (a purchase, readiness at a gate, the next wardrobe colour). Opening a shop
// is local; gold, levels, colours and readiness are the server's and only shown here.
//
// The Game entries (nearestVendor, nearestGate, nearestWardrobe, gateLabel, tryStartExpedition,
// the three input handlers and the five drawings) are declared in game.h; what they compute
// from copied state lives here.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"
#include "engine/text.h"
#include "proto/control.h"
#include "proto/snapshot.h"

namespace vantrel::client {

// Reach, world units from the local player's smoothed position (Euclidean).
inline constexpr double kVendorReach = 120;     // the shop prompt, and opening a shop
inline constexpr double kShopCloseReach = 180;  // an open shop closes itself beyond this
inline constexpr double kGateReach = 170;       // expedition gates and dungeon portals
inline constexpr double kWardrobeReach = 170;

// The wardrobe colours that select the player's sprite variant.
inline constexpr int kWardrobeColors = 5;
// "Default", "Green", "Blue", "Red", "Yellow" for 0..4; "Default" for anything else.
std::string_view RivevavColorName(int color);
// The colour the wardrobe moves to from c: (c + 1) mod 5 on 8-bit arithmetic.
uint8_t nextWardrobeColor(uint8_t c);

// The nearest vendor: its index in the vendor list, or -1 (and an infinite distance) when there
// is no vendor or no local player record.
struct VendorReach {
  int index = -1;
  double dist = std::numeric_limits<double>::infinity();
};
// The nearest expedition gate or dungeon portal (a structure whose prop is "gate" or "portal").
struct GateReach {
  std::string id;
  bool found = false;
  double x = 0, y = 0;  // world position
  double dist = std::numeric_limits<double>::infinity();
};
// The wardrobe (a structure whose prop is "wardrobe") and the local player's current colour.
struct WardrobeReach {
  uint8_t color = 0;
  bool found = false;
  double dist = std::numeric_limits<double>::infinity();
};

// The price of the next level after `level` bought: BasePrice × PriceScale^level to the nearest
// integer, halves away from zero; kept within the 64-bit range (0 for a product that is not a
// number).
int64_t shopUpgradePrice(int64_t level, const proto::UpgradeInfo& u);
// The catalogue entries the vendor sells, in catalogue order.
std::vector<proto::UpgradeInfo> vendorUpgrades(const std::vector<proto::UpgradeInfo>& catalog,
                                               std::string_view vendorID);

// Players ready at a gate and players it needs; (0, 0) when the gate is not listed.
struct GateReadiness {
  int64_t ready = 0, total = 0;
};
GateReadiness gateReadiness(const std::vector<proto::GateState>& gates, std::string_view id);

// The gate prompt's label for a gate id, with the dungeon number of a portal id (0 for any
// other) and whether that dungeon was cleared by the local player.
std::string gateLabelText(std::string_view id, int portal, bool done);
// The gate prompt: "[Enter] " and the label, with "  —  r/n ready" when the gate needs two or
// more players.
std::string gatePromptText(std::string_view label, GateReadiness r);

// How an upgrade row reads against the purse.
enum class UpgradeRowState { maxed, shortOfGold, affordable };
UpgradeRowState upgradeRowState(int64_t level, int64_t maxLevel, int64_t price, int64_t gold);

// The chip centred at the bottom middle of the world view with a prompt text in colour c.
void drawPromptChip(engine::Image& dst, engine::Font& font, std::string_view text, engine::Color c);

// Where the gold chip sits: below the minimap when the world has a walk grid, else at the top
// right under the status bar. w is the chip's width.
struct ChipPos {
  double x = 0, y = 0;
};
ChipPos shopGoldPos(double w, bool hasGrid);
// The gold chip ("◈  gold").
void drawShopGoldChip(engine::Image& dst, engine::Font& font, int64_t gold, bool hasGrid);

// What one frame of the shop panel shows, copied under the lock.
struct ShopPanelView {
  proto::VendorInfo vendor;
  std::vector<proto::UpgradeInfo> upgrades;  // the vendor's, in catalogue order
  int64_t gold = 0;
  std::map<std::string, int64_t> levels;  // levels bought by upgrade id
  int padSel = -1;  // the upgrade the controller's highlight is on; -1 without a controller
};
// The top of upgrade row j of the panel.
inline constexpr double shopRowTop(std::size_t j) { return 90 + 64 * static_cast<double>(j); }
// The panel down the right side of the canvas: header, one card per upgrade, footer.
void drawShopPanelLayer(engine::Image& dst, engine::Font& font, const ShopPanelView& v);

}  // namespace vantrel::client
