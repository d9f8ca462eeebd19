// The camp's interactions: reach, the three input handlers, the prompts, the gold chip and the
// shop panel.
#include "client/hud/town.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "client/draw/camera.h"
#include "client/draw/fx_layer.h"
#include "client/draw/primitives.h"
#include "client/draw/props.h"
#include "client/hud/spell_colors.h"
#include "client/screens/pad_layout.h"
#include "client/session/net.h"
#include "client/shell/game.h"
#include "engine/raster.h"
#include "engine/text.h"

namespace vantrel::client {

using engine::Color;
using engine::Key;

namespace {

constexpr Color kGold{255, 215, 74, 255};
constexpr Color kPadHighlight{255, 236, 180, 255};

Color withAlpha(Color c, uint8_t a) { return {c.r, c.g, c.b, a}; }

// Straight-line distance in world units; std::hypot avoids overflow in the intermediate squares.
double dist(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// a − b without overflow, kept within the 64-bit range.
int64_t saturatingSub(int64_t a, int64_t b) {
  // An overflow needs operands of opposite sign, so the sign of b alone tells the direction:
  // subtracting a negative b can run past the top, subtracting a positive one past the bottom. The
  // largest int64 minus -1 gives the largest int64.
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The pulse of the prompt rings: 0.5 + 0.5·sin(t/T).
double pulse(double t, double period) { return 0.5 + 0.5 * std::sin(t / period); }

// Two rings around a canvas point: radius r in `outer` alpha, 0.6·r in `inner` alpha.
void promptRings(engine::Image& dst, ScreenPt p, double r, Color c, uint8_t outer, uint8_t inner) {
  drawCircleOutline(dst, p.x, p.y, r, 3, withAlpha(c, outer));
  drawCircleOutline(dst, p.x, p.y, 0.6 * r, 2, withAlpha(c, inner));
}

// Sends a record on a copied session pointer and does nothing when there is no session. Callers
// pass their own shared_ptr copy, which keeps the Net alive for the call even if closeNet clears
// the member meanwhile.
template <proto::Record R>
void sendOn(const std::shared_ptr<Net>& n, std::string_view type, const R& record) {
  if (n) n->send(type, record);  // a failed send is Net's to report; nothing is retried
}

}  // namespace

std::string_view RivevavColorName(int color) {
  switch (color) {
    case 1: return "Green";
    case 2: return "Blue";
    case 3: return "Red";
    case 4: return "Yellow";
    default: return "Default";
  }
}

// The inner cast wraps before the modulo: 4 gives 5 % 5 = 0, and 255 wraps to 0 and stays 0. The
// result is below kWardrobeColors even for an input outside the range, such as 7, which gives 3.
uint8_t nextWardrobeColor(uint8_t c) {
  return static_cast<uint8_t>(static_cast<uint8_t>(c + 1) % kWardrobeColors);
}

int64_t shopUpgradePrice(int64_t level, const proto::UpgradeInfo& u) {
  // With BasePrice 100 and PriceScale 1.5, level 0 costs 100 and level 2 costs 100 × 2.25 = 225.
  // The product stays a double until its range is checked, because converting an out-of-range
  // double to an integer is undefined.
  const double p = std::round(static_cast<double>(u.BasePrice) *
                              std::pow(u.PriceScale, static_cast<double>(level)));
  // NaN has to be caught first: it compares false with both bounds below and would otherwise reach
  // the cast.
  if (std::isnan(p)) return 0;
  // 2^63 is the first double past the 64-bit range.
  if (p >= 0x1p63) return std::numeric_limits<int64_t>::max();
  // -2^63 is exactly representable and is itself a valid int64, so this comparison is strict where
  // the upper one is not.
  if (p < -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(p);
}

std::vector<proto::UpgradeInfo> vendorUpgrades(const std::vector<proto::UpgradeInfo>& catalog,
                                               std::string_view vendorID) {
  // Keeps the filter and order that handleShopInput uses when it counts digits, so card j of the
  // panel is bought with digit j + 1. Changing one without the other would make the numbers on the
  // cards buy the wrong upgrade.
  std::vector<proto::UpgradeInfo> out;
  for (const proto::UpgradeInfo& u : catalog) {
    if (u.NPC == vendorID) out.push_back(u);
  }
  return out;
}

GateReadiness gateReadiness(const std::vector<proto::GateState>& gates, std::string_view id) {
  // The first entry with the id wins. The (0, 0) returned for an unlisted gate makes
  // gatePromptText leave out the count.
  for (const proto::GateState& g : gates) {
    if (g.ID == id) return {g.Ready, g.Total};
  }
  return {};
}

std::string gateLabelText(std::string_view id, int portal, bool done) {
  // The extraction gate is matched by id before the portal number is looked at. For other ids a
  // number of 0 or less means a plain gate, so done matters for numbered portals alone: portal 2
  // reads "Enter Dungeon 2", or "Re-enter Dungeon 2 (cleared)" once done.
  if (id == "gate_extract") return "Extract to town";
  if (portal <= 0) return "Descend into the Vault";
  if (done) return fmt::format("Re-enter Dungeon {} (cleared)", portal);
  return fmt::format("Enter Dungeon {}", portal);
}

std::string gatePromptText(std::string_view label, GateReadiness r) {
  std::string text = fmt::format("[Enter] {}", label);
  // A gate that needs one player, or is not listed, shows the bare label; {1, 3} adds "1/3 ready".
  if (r.total >= 2) text += fmt::format("  \xe2\x80\x94  {}/{} ready", r.ready, r.total);
  return text;
}

UpgradeRowState upgradeRowState(int64_t level, int64_t maxLevel, int64_t price, int64_t gold) {
  // The level cap is tested before the price, so a finished upgrade reads as maxed however much
  // gold there is. Gold equal to the price counts as affordable.
  if (level >= maxLevel) return UpgradeRowState::maxed;
  if (gold < price) return UpgradeRowState::shortOfGold;
  return UpgradeRowState::affordable;
}

void drawPromptChip(engine::Image& dst, engine::Font& font, std::string_view text, Color c) {
  // The text width plus 22 units of padding on either side. The chip grows evenly around x = 640,
  // and the shop, gate and wardrobe prompts all land on this one spot, which is why drawPrompts
  // shows one at a time.
  const double w = font.Measure(text, 18) + 44;
  chamferPanel(dst, 640 - w / 2, 421, w, 36, 9, {16, 13, 23, 216}, 1.5f, withAlpha(c, 170));
  textCentred(font, dst, text, 18, 640, 430, c);
}

ChipPos shopGoldPos(double w, bool hasGrid) {
  // Beside a walk grid the left edge is fixed and w is ignored. Without one the right edge is
  // fixed at 1266, so a chip 80 wide starts at 1186 and grows leftwards as the number gets longer.
  if (hasGrid) return {1036, 216};
  return {1266 - w, 46};
}

void drawShopGoldChip(engine::Image& dst, engine::Font& font, int64_t gold, bool hasGrid) {
  const std::string text = fmt::format("\xe2\x97\x88  {}", gold);
  // Measured before placing, since shopGoldPos may need the width; the 22 is the 11 units of text
  // inset on both sides.
  const double w = font.Measure(text, 14) + 22;
  const ChipPos p = shopGoldPos(w, hasGrid);
  chamferPanel(dst, p.x, p.y, w, 26, 6, {22, 18, 12, 232}, 1.4f, {255, 215, 74, 176});
  textAt(font, dst, text, 14, p.x + 11, p.y + 5, kGold);
}

void drawShopPanelLayer(engine::Image& dst, engine::Font& font, const ShopPanelView& v) {
  const Color c = parseHexColor(v.vendor.Tint);
  // Frame and header.
  fillRect(dst, 880, 0, 400, 720, {16, 14, 22, 242});
  fillRect(dst, 880, 0, 4, 720, c);
  engine::StrokeRect(dst, 880, 0, 400, 720, 1.5f, withAlpha(c, 144), false);
  fillRect(dst, 884, 0, 396, 72, {22, 18, 30, 255});
  textAt(font, dst, v.vendor.Name, 22, 902, 18, c);
  textAt(font, dst, v.vendor.Flavor, 13, 902, 46, {170, 170, 187, 255});
  textRight(font, dst, fmt::format("\xe2\x97\x88 {}", v.gold), 14, 1262, 24, kGold);

  // One card per upgrade; rows below the canvas show nothing and are not drawn.
  for (std::size_t j = 0; j < v.upgrades.size() && shopRowTop(j) < dst.Height(); ++j) {
    const proto::UpgradeInfo& u = v.upgrades[j];
    const double r = shopRowTop(j);
    const auto it = v.levels.find(u.ID);
    const int64_t level = it == v.levels.end() ? 0 : it->second;
    const int64_t price = shopUpgradePrice(level, u);
    const UpgradeRowState state = upgradeRowState(level, u.MaxLevel, price, v.gold);

    Color fill, stroke, title;
    std::string priceText;
    Color priceColor;
    switch (state) {
      case UpgradeRowState::maxed:
        fill = {20, 20, 24, 255};
        stroke = {58, 58, 64, 128};
        title = {119, 119, 119, 255};
        priceText = "MAX";
        priceColor = {119, 119, 119, 255};
        break;
      case UpgradeRowState::shortOfGold:
        fill = {24, 20, 34, 255};
        stroke = {58, 52, 78, 255};
        title = {136, 128, 106, 255};
        priceText = fmt::format("{} g  (need {})", price, saturatingSub(price, v.gold));
        priceColor = {170, 112, 80, 255};
        break;
      case UpgradeRowState::affordable:
        fill = {30, 26, 42, 255};
        stroke = withAlpha(c, 170);
        title = {240, 236, 248, 255};
        priceText = fmt::format("{} g", price);
        priceColor = kGold;
        break;
    }
    chamferPanel(dst, 894, r, 372, 56, 7, fill, 1.3f, stroke);
    const float badgeY = static_cast<float>(r + 18);
    fillPoly(dst, diamondPts(912, badgeY, 11), withAlpha(c, 224));
    fillPoly(dst, diamondPts(912, badgeY, 8), {18, 14, 24, 255});
    textCentred(font, dst, fmt::format("{}", j + 1), 12, 912, r + 11, {255, 255, 255, 255});
    textAt(font, dst,
           fmt::format("{}  \xc2\xb7  Lv {}/{}", engine::ShownText(u.Name), level, u.MaxLevel), 14, 930, r + 8,
           title);
    textRight(font, dst, priceText, 14, 1254, r + 8, priceColor);
    textAt(font, dst, u.Desc, 12, 930, r + 30, {138, 132, 152, 255});
    // The controller's highlight, around the card.
    if (static_cast<int>(j) == v.padSel) strokePoly(dst, chamferPts(891, r - 3, 378, 62, 9), 2, kPadHighlight);
  }
  // With a controller the footer names its keys too.
  const std::string footer =
      v.padSel < 0 ? std::string("[1\xe2\x80\x93" "9] buy   \xc2\xb7   [ESC] close")
                   : fmt::format("[1\xe2\x80\x93" "9] [{}] buy  \xc2\xb7  [{}] choose  \xc2\xb7  [ESC] [{}] close",
                                 padShopBuyName(), padShopChooseName(), padName(Key::PadB));
  textAt(font, dst, footer, 13, 900, 692, {136, 132, 150, 255});
}

// ---- Game: reach ----

VendorReach Game::nearestVendor() {
  VendorReach best;
  // Takes no lock of its own although it reads the vendor list and the player record; its callers
  // here hold mu around the call and around the use of the returned index.
  const viewPlayer* me = localPlayer();
  if (!me) return best;
  for (std::size_t i = 0; i < shop.vendors.size(); ++i) {
    const double d = dist(me->x, me->y, shop.vendors[i].X, shop.vendors[i].Y);
    // The first vendor is taken whatever its distance; after that a strict comparison leaves ties
    // with the earlier one.
    if (best.index < 0 || d < best.dist) best = {static_cast<int>(i), d};
  }
  return best;
}

GateReach Game::nearestGate() {
  // Locks mu itself, so its callers here do not hold it when they call. The id and position are
  // copied into the result and stay usable after the lock is gone.
  MutexLock lock(mu);
  GateReach best;
  const viewPlayer* me = localPlayer();
  if (!me) return best;
  for (const auto& [id, s] : view.structures) {
    if (s.snap.Prop != "gate" && s.snap.Prop != "portal") continue;
    const double d = dist(me->x, me->y, s.snap.X, s.snap.Y);
    if (!best.found || d < best.dist) best = {id, true, s.snap.X, s.snap.Y, d};
  }
  return best;
}

WardrobeReach Game::nearestWardrobe() {
  MutexLock lock(mu);
  WardrobeReach out;
  const viewPlayer* me = localPlayer();
  if (!me) return out;
  // Filled in before the search, so the colour is the player's even when no wardrobe is found.
  out.color = me->snap.Color;
  for (const auto& [id, s] : view.structures) {
    if (s.snap.Prop != "wardrobe") continue;
    out.found = true;
    out.dist = dist(me->x, me->y, s.snap.X, s.snap.Y);
    // Stops at the first wardrobe in the structures' iteration order and measures the distance to
    // that one; distances are not compared.
    break;
  }
  return out;
}

std::string Game::gateLabel(std::string_view id) {
  const int n = portalIndexFromID(id);
  // portalDone is asked only for a real portal number; for any other gate the short circuit passes
  // false.
  return gateLabelText(id, n, n > 0 && portalDone(n));
}

void Game::tryStartExpedition() {
  const GateReach g = nearestGate();
  // The limit is inclusive: a gate at exactly 170 units still answers.
  if (!g.found || g.dist > kGateReach) return;
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    // The pointer is copied so that mu is free again before the send.
    n = net;
  }
  sendOn(n, proto::kMsgGateReady, proto::GateReadyMsg{g.id});
}

// ---- Game: input ----

void Game::handleShopInput(const engine::Input& in) {
  std::shared_ptr<Net> n;
  std::string buy;
  {
    MutexLock lock(mu);
    if (shop.vendors.empty()) {
      play.openShop.clear();
      return;
    }
    const viewPlayer* me = localPlayer();
    if (play.openShop.empty()) {
      const VendorReach v = nearestVendor();
      const bool sword = me && me->Equipped != 0;
      if (v.index >= 0 && v.dist <= kVendorReach && !sword && in.IsPressed(Key::Enter)) {
        play.openShop = shop.vendors[static_cast<std::size_t>(v.index)].ID;
        play.shopSel = 0;
      }
      return;
    }
    const auto vendor = std::find_if(shop.vendors.begin(), shop.vendors.end(),
                                     [&](const proto::VendorInfo& v) { return v.ID == play.openShop; });
    bool close = in.IsPressed(Key::Escape);
    if (vendor != shop.vendors.end()) {
      close = close || in.IsPressed(Key::Enter) ||
              (me && dist(me->x, me->y, vendor->X, vendor->Y) > kShopCloseReach);
    }
    if (close) {
      play.openShop.clear();
      return;
    }
    // The first of the vendor's first nine upgrades whose digit went down; one a frame.
    constexpr Key kDigits[9] = {Key::Digit1, Key::Digit2, Key::Digit3, Key::Digit4, Key::Digit5,
                                Key::Digit6, Key::Digit7, Key::Digit8, Key::Digit9};
    std::size_t k = 0;
    for (const proto::UpgradeInfo& u : shop.catalog) {
      if (u.NPC != play.openShop) continue;
      if (in.IsPressed(kDigits[k])) {
        buy = u.ID;
        break;
      }
      if (++k == 9) break;
    }
    // The controller's highlight: the d-pad moves it over the rows the panel shows (those
    // whose top is on the canvas), A buys the one it is on when no digit bought one.
    const std::vector<proto::UpgradeInfo> sold = vendorUpgrades(shop.catalog, play.openShop);
    int rows = 0;
    while (rows < static_cast<int>(sold.size()) && shopRowTop(static_cast<std::size_t>(rows)) < kCanvasH) ++rows;
    if (rows > 0) {
      play.shopSel = std::clamp(play.shopSel, 0, rows - 1);
      if (in.IsPressed(kPadShopDown)) play.shopSel = (play.shopSel + 1) % rows;
      if (in.IsPressed(kPadShopUp)) play.shopSel = (play.shopSel + rows - 1) % rows;
      if (buy.empty() && in.IsPressed(kPadShopBuy)) buy = sold[static_cast<std::size_t>(play.shopSel)].ID;
    }
    if (buy.empty()) return;
    n = net;
  }
  // No local check of gold or level: the server answers with a shop result.
  sendOn(n, proto::kMsgShopBuy, proto::ShopBuyMsg{buy});
}

void Game::handleGateInput(const engine::Input& in) {
  bool sword = false;
  {
    MutexLock lock(mu);
    const viewPlayer* me = localPlayer();
    sword = me && me->Equipped != 0;
  }
  // The lock is released by now because tryStartExpedition takes it again. An open shop owns the
  // Enter key, so a gate in reach does not react to it.
  if (!play.openShop.empty() || sword || !in.IsPressed(Key::Enter)) return;
  tryStartExpedition();
}

void Game::handleWardrobeInput(const engine::Input& in) {
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    n = net;
  }
  if (!play.openShop.empty() || !n || !in.IsPressed(Key::Enter)) return;
  // The colour in w is the current one from the player record and the message carries its
  // successor: from 4 it asks for 0. Nothing is changed locally.
  const WardrobeReach w = nearestWardrobe();
  if (!w.found || w.dist > kWardrobeReach) return;
  sendOn(n, proto::kMsgSetColor, proto::SetColorMsg{nextWardrobeColor(w.color)});
}

// ---- Game: drawing ----

void Game::drawPrompts(engine::Image& dst) {
  // One chip at a time: a gate in reach hides the wardrobe's, as a vendor in reach hides both.
  if (!drawShopPrompt(dst) && !drawGatePrompt(dst)) drawWardrobePrompt(dst);
}

bool Game::drawShopPrompt(engine::Image& dst) {
  if (!play.openShop.empty()) return false;
  CameraView cam;
  proto::VendorInfo vendor;
  {
    MutexLock lock(mu);
    const VendorReach v = nearestVendor();
    if (v.index < 0 || v.dist > kVendorReach) return false;
    vendor = shop.vendors[static_cast<std::size_t>(v.index)];
    cam = gameCamera(*this);
  }
  const Color c = parseHexColor(vendor.Tint);
  const double r = (28 + 6 * pulse(clock.Seconds(), 0.3)) * camScale(cam);
  promptRings(dst, worldToScreen(cam, vendor.X, vendor.Y), r, c, 204, 119);
  drawPromptChip(dst, *font, fmt::format("[Enter] Shop \xe2\x80\x94 {}", engine::ShownText(vendor.Name)),
                 {255, 230, 160, 255});
  return true;
}

bool Game::drawGatePrompt(engine::Image& dst) {
  if (!play.openShop.empty()) return false;
  CameraView cam;
  {
    MutexLock lock(mu);
    const VendorReach v = nearestVendor();
    if (v.index >= 0 && v.dist <= kVendorReach) return false;  // the shop prompt has the place
    cam = gameCamera(*this);
  }
  // nearestGate and gateLabel take the lock themselves.
  const GateReach g = nearestGate();
  if (!g.found || g.dist > kGateReach) return false;
  const std::string label = gateLabel(g.id);
  GateReadiness ready;
  {
    MutexLock lock(mu);
    // Looked up under a new lock, so the gate list may have changed since nearestGate ran; a gate
    // that has gone yields (0, 0) and the prompt drops its count.
    ready = gateReadiness(view.gates, g.id);
  }
  const Color c = g.id == "gate_extract" ? Color{106, 224, 138, 255} : Color{60, 214, 255, 255};
  const double r = (40 + 8 * pulse(clock.Seconds(), 0.3)) * camScale(cam);
  promptRings(dst, worldToScreen(cam, g.x, g.y), r, c, 204, 102);
  drawPromptChip(dst, *font, gatePromptText(label, ready), {160, 232, 255, 255});
  return true;
}

bool Game::drawWardrobePrompt(engine::Image& dst) {
  if (!play.openShop.empty()) return false;
  // No rings are drawn for the wardrobe, so this prompt needs no camera.
  const WardrobeReach w = nearestWardrobe();
  if (!w.found || w.dist > kWardrobeReach) return false;
  drawPromptChip(dst, *font, fmt::format("[Enter] Color \xe2\x80\x94 {}", RivevavColorName(w.color)),
                 {156, 232, 255, 255});
  return true;
}

void Game::drawShopGold(engine::Image& dst) {
  int64_t gold = 0;
  bool vendors = false, grid = false;
  {
    MutexLock lock(mu);
    gold = view.gold;
    vendors = !shop.vendors.empty();
    grid = !world.dgWalk.empty();
  }
  // Where there are vendors the chip shows even a balance of 0; elsewhere it appears only when the
  // balance is not zero.
  if (vendors || gold != 0) drawShopGoldChip(dst, *font, gold, grid);
}

void Game::drawShopPanel(engine::Image& dst) {
  if (play.openShop.empty()) return;
  ShopPanelView v;
  {
    MutexLock lock(mu);
    const auto vendor = std::find_if(shop.vendors.begin(), shop.vendors.end(),
                                     [&](const proto::VendorInfo& x) { return x.ID == play.openShop; });
    if (vendor == shop.vendors.end()) {
      play.openShop.clear();
      return;
    }
    v.vendor = *vendor;
    v.upgrades = vendorUpgrades(shop.catalog, vendor->ID);
    v.gold = view.gold;
    v.levels = view.upgradeLevels;
  }
  if (padPlaying) v.padSel = play.shopSel;
  drawShopPanelLayer(dst, *font, v);
}

}  // namespace vantrel::client
