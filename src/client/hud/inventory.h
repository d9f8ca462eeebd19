// The equipment panel: the three equipment slots and the carried items of the local player, the
// details of the selected one with a comparison against what is worn in its slot, and the keys
// that open, move and equip. The server owns the items: the panel shows the lists of the latest
// snapshot and sends "equip" and "unequip"; nothing changes locally until a later snapshot says so.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"
#include "engine/text.h"
#include "proto/snapshot.h"

namespace vantrel::client {

// The local player's items as one snapshot listed them.
struct EquipLists {
  std::vector<proto::ItemSnap> inventory;  // carried items; row 3 + i shows item i
  std::vector<proto::ItemSnap> equipped;   // by slot; a missing entry or an empty ID is empty
};

// Rows 0, 1 and 2 are the equipment slots; the carried items follow.
inline constexpr int kInvSlotRows = 3;
// The carried items the panel shows at once; the list scrolls to keep the selection among them.
inline constexpr int kInvVisibleItems = 5;

// The first carried item shown, given the one shown first so far, the selected row and the
// number of items: moved just far enough that a selected item is among the visible ones, and
// never past the point where the last item ends the list. A slot row leaves it where it was.
int invScrollFor(int first, int sel, int items);

// "Weapon", "Armor", "Relic" for slots 0..2 (any other number is taken modulo 3).
std::string_view slotName(int slot);
// "Rare", "Epic", "Legendary" for 1..3 and "Common" for everything else. The colour that goes
// with it is rarityColor (feedback.h).
std::string_view rarityName(int rarity);

// The item worn in slot s, or null when the slot is empty.
const proto::ItemSnap* equippedIn(const std::vector<proto::ItemSnap>& equipped, int s);

// An item's own stat line ("+12% damage", "-10% cooldown", "+25 HP", ...); a key the panel does
// not know shows as the key itself.
std::string statText(std::string_view key, double x);
// A difference in the comparison: signed, rounded half away from zero ("-15% damage").
std::string deltaText(std::string_view key, double d);

// The stats an item comparison covers, in the order its lines appear.
inline constexpr std::string_view kComparedStats[] = {"dmgMul",  "cdMul",        "maxHP",
                                                      "regenPerSec", "moveMul", "lifestealPct"};
using StatTotals = std::map<std::string, double, std::less<>>;
// The item's amounts summed per stat key; empty for no item.
StatTotals statTotals(const proto::ItemSnap* item);

// One line of the comparison and whether it is an improvement (green) or not (red).
struct CompareLine {
  std::string text;
  engine::Color color;
};
// The comparison of a carried item with the one worn in its slot (null: the slot is empty): a
// line per compared stat whose total differs, then the closing note ("(slot is empty)",
// "(no net change)" or nothing).
struct Comparison {
  std::vector<CompareLine> lines;
  std::string_view note;
};
Comparison compareItems(const proto::ItemSnap& selected, const proto::ItemSnap* worn);

// Greedy word wrap: words split at runs of white space, joined by single spaces while a line
// stays within width bytes; a longer word stands alone. Empty or blank text gives no lines.
std::vector<std::string> wrapText(std::string_view text, std::size_t width);

// An item name as a row shows it: whole up to 13 bytes, else its first 12 bytes (stepping back
// to the start of a character cut in two) and "…".
std::string invRowName(std::string_view name);

// One text with the top-left of its box at (x, y).
void invText(engine::Image& dst, engine::Font& font, std::string_view text, engine::Color c,
             double x, double y, double size);

// One row of the panel (row number `row`, highlighted when it is `sel`): an optional label and
// the item's name in its rarity colour, or the empty mark when item is null.
void drawInvRow(engine::Image& dst, engine::Font& font, int sel, int row, std::string_view label,
                const proto::ItemSnap* item, double x, double y, double w, double h);
// The details box of the selected row: name, rarity, stats, affix, and for a carried item its
// comparison with the worn one; the key hint at the bottom.
void drawInvDetails(engine::Image& dst, engine::Font& font, int sel, const EquipLists& lists,
                    double x, double y, double w, double h);
// The whole panel over a dimmed canvas, with row `sel` selected and the carried items listed
// from the one `first` names (as invScrollFor moves it, so the selection always shows).
void drawInventoryPanel(engine::Image& dst, engine::Font& font, int sel, const EquipLists& lists,
                        int first = 0);

}  // namespace vantrel::client
