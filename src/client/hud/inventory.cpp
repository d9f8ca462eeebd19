// The equipment panel: its texts, the comparison, the drawing, and Game's entries to it (keys,
// drawing, the copy of the lists).
#include "client/hud/inventory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "client/draw/feedback.h"
#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/session/net.h"
#include "client/shell/game.h"
#include "engine/raster.h"
#include "engine/text_utf8.h"
#include "game/items.h"
#include "proto/control.h"

namespace vantrel::client {

using engine::Color;
using engine::Key;

namespace {

// A text longer than this is cut before it is drawn: it is already wider than the canvas.
constexpr std::size_t kMaxTextBytes = 256;
// The affix description is wrapped from at most this many bytes: ordinary text gives more lines
// than reach the bottom of the canvas long before the cut.
constexpr std::size_t kMaxDescBytes = 4096;

// These colours are named because the drawing code below shares them; colours used in a single
// place are written inline at the call.
constexpr Color kHintColor{200, 176, 255, 255};
constexpr Color kMutedColor{106, 100, 122, 255};
constexpr Color kNoteColor{122, 116, 144, 255};
constexpr Color kHeadingColor{154, 138, 112, 255};
constexpr Color kLabelColor{138, 130, 160, 255};
constexpr Color kSubtitleColor{154, 144, 176, 255};

// The integer part of v, towards zero, in decimal ("0", never "-0"); exact for every finite v.
std::string intPart(double v) {
  // An infinity or NaN has no integer part to print, so it goes out in fmt's own spelling.
  if (!std::isfinite(v)) return fmt::format("{}", v);
  // Truncating -0.5 gives negative zero, which would print as "-0"; adding +0.0 turns it into
  // plain zero and leaves every other value as it was.
  return fmt::format("{:.0f}", std::trunc(v) + 0.0);
}

// A percentage of x rounded half away from zero, as an integer.
std::string percentAway(double x) { return intPart(x >= 0 ? 100 * x + 0.5 : 100 * x - 0.5); }

// Negative numbers bring their own minus from the formatter, so only zero and positive ones need a
// sign put in front.
std::string_view plusSign(double x) { return x >= 0 ? "+" : ""; }

// White space that separates words: the ASCII controls and space, and the other Unicode spaces.
bool isSpace(char32_t c) {
  // The range in the default case ends at U+200A, so the zero-width space U+200B does not split
  // words.
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view slotName(int slot) {
  // The C++ remainder keeps the sign of the dividend, so adding the row count and reducing again
  // brings negatives into 0..2: -1 gives -1, then 2, which is "Relic".
  switch (((slot % kInvSlotRows) + kInvSlotRows) % kInvSlotRows) {
    case 0: return "Weapon";
    case 1: return "Armor";
    default: return "Relic";
  }
}

std::string_view rarityName(int rarity) { return game::RarityName(rarity); }

// The result points into the vector passed in, so it stays valid only while that vector lives
// unchanged.
const proto::ItemSnap* equippedIn(const std::vector<proto::ItemSnap>& equipped, int s) {
  // The sign is tested first because a negative s cast to size_t would become a huge index. A list
  // shorter than three entries is normal and means the remaining slots are empty.
  if (s < 0 || static_cast<std::size_t>(s) >= equipped.size()) return nullptr;
  const proto::ItemSnap& it = equipped[static_cast<std::size_t>(s)];
  return it.ID.empty() ? nullptr : &it;
}

// The percentages are rounded by moving half a unit away from zero and truncating: a dmgMul of
// 0.126 becomes 12.6, then 13.1, and shows as "+13% damage". The cooldown text has no sign of its
// own, since a reduction such as -0.10 already prints as "-10".
std::string statText(std::string_view key, double x) {
  if (key == "dmgMul") return fmt::format("+{}% damage", intPart(100 * x + 0.5));
  if (key == "cdMul") return fmt::format("{}% cooldown", intPart(100 * x - 0.5));
  if (key == "maxHP") return fmt::format("+{} HP", intPart(x));
  if (key == "regenPerSec") return fmt::format("+{:.1f} HP/s", x);
  if (key == "moveMul") return fmt::format("+{}% move speed", intPart(100 * x + 0.5));
  if (key == "lifestealPct") return fmt::format("+{:.0f}% lifesteal", x);
  return std::string(key);
}

std::string deltaText(std::string_view key, double d) {
  // The sign is taken from the unrounded difference, so 0.001 of dmgMul reads "+0% damage".
  const std::string_view s = plusSign(d);
  if (key == "dmgMul") return fmt::format("{}{}% damage", s, percentAway(d));
  if (key == "cdMul") return fmt::format("{}{}% cooldown", s, percentAway(d));
  // Hit points are truncated rather than rounded: a difference of 2.9 shows as "+2 HP".
  if (key == "maxHP") return fmt::format("{}{} HP", s, intPart(d));
  if (key == "regenPerSec") return fmt::format("{}{:.1f} HP/s", s, d);
  if (key == "moveMul") return fmt::format("{}{}% move speed", s, percentAway(d));
  if (key == "lifestealPct") return fmt::format("{}{:.0f}% lifesteal", s, d);
  return fmt::format("{}{:.2f} {}", s, d, key);
}

StatTotals statTotals(const proto::ItemSnap* item) {
  StatTotals t;
  if (!item) return t;
  // Indexing the map creates a missing key at zero, so an item that lists maxHP twice, as 10 and
  // 15, totals 25.
  for (const proto::ItemStatSnap& st : item->Stats) t[st.Stat] += st.Amount;
  return t;
}

Comparison compareItems(const proto::ItemSnap& selected, const proto::ItemSnap* worn) {
  const StatTotals mine = statTotals(&selected);
  const StatTotals theirs = statTotals(worn);
  // A stat missing from an item counts as zero. The map's transparent comparator lets find take
  // the string_view without building a string for each lookup.
  const auto total = [](const StatTotals& t, std::string_view key) {
    const auto it = t.find(key);
    return it == t.end() ? 0.0 : it->second;
  };
  Comparison c;
  for (std::string_view key : kComparedStats) {
    const double d = total(mine, key) - total(theirs, key);
    if (d == 0) continue;
    // Cooldown is the one stat where less is better: -0.10 against a worn -0.05 gives d = -0.05,
    // shown as "-5% cooldown" in green.
    const bool better = key == "cdMul" ? d < 0 : d > 0;
    c.lines.push_back({deltaText(key, d), better ? Color{122, 224, 138, 255}
                                                 : Color{232, 122, 122, 255}});
  }
  // The empty slot is checked first, so its note appears whether or not there are lines above it;
  // "(no net change)" is left for the case where an item really is worn.
  if (!worn) c.note = "(slot is empty)";
  else if (c.lines.empty()) c.note = "(no net change)";
  return c;
}

std::vector<std::string> wrapText(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    // Past the white space, then to the end of the word.
    while (i < text.size()) {
      // The code point is decoded through a copy of the index, and i moves on only if it was white
      // space, so the first character of the word is not consumed.
      std::size_t next = i;
      if (!isSpace(nextCodePoint(text, next))) break;
      i = next;
    }
    const std::size_t start = i;
    while (i < text.size()) {
      std::size_t next = i;
      if (isSpace(nextCodePoint(text, next))) break;
      i = next;
    }
    const std::string_view word = text.substr(start, i - start);
    // No word left means the text ended in white space; without this exit an empty word would be
    // appended and leave a trailing space.
    if (word.empty()) break;
    if (line.empty()) {
      // The width is not checked for the first word of a line, which is how a word longer than
      // width still gets a line to itself.
      line.assign(word);
    } else if (line.size() + 1 + word.size() <= width) {
      line += ' ';
      line += word;
    } else {
      // The moved-from string has an unspecified value, so the assign that follows is what makes
      // line usable again.
      lines.push_back(std::move(line));
      line.assign(word);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string invRowName(std::string_view name) {
  // The limit is 13 because a cut name takes 12 bytes plus one ellipsis character: a 14-letter
  // ASCII name shows 12 letters and the mark, while a 13-letter one stays whole.
  if (name.size() <= 13) return std::string(name);
  return std::string(engine::Utf8Prefix(name, 12)) + "\xe2\x80\xa6";
}

void invText(engine::Image& dst, engine::Font& font, std::string_view text, Color c, double x,
             double y, double size) {
  // Callers may keep stepping y downwards for long content; whatever starts below the bottom edge
  // costs no text drawing.
  if (y >= dst.Height()) return;  // below the canvas
  font.Draw(dst, engine::Utf8Prefix(text, kMaxTextBytes), size, x, y, engine::Align::Start, c);
}

void drawInvRow(engine::Image& dst, engine::Font& font, int sel, int row, std::string_view label,
                const proto::ItemSnap* item, double x, double y, double w, double h) {
  const bool selected = row == sel;
  const PointList pts = chamferPts(static_cast<float>(x), static_cast<float>(y),
                                   static_cast<float>(w), static_cast<float>(h), 5);
  fillPoly(dst, pts, selected ? Color{50, 40, 72, 255} : Color{26, 22, 36, 255});
  // The selection border replaces the rarity border, but the name keeps its rarity colour, so the
  // rarity can still be read on the highlighted row.
  if (selected) {
    strokePoly(dst, pts, 1.8f, {255, 204, 102, 255});
  } else {
    strokePoly(dst, pts, 1.2f, item ? rarityColor(item->Rarity) : Color{58, 52, 78, 255});
  }
  // A label pushes the text 64 further right, so the names in the equipment rows line up; carried
  // rows have no label and start at x + 10.
  double tx = x + 10;
  if (!label.empty()) {
    invText(dst, font, label, kLabelColor, tx, y + 7, 10);
    tx += 64;
  }
  if (!item) {
    invText(dst, font, "\xe2\x80\x94 empty \xe2\x80\x94", {90, 84, 104, 255}, tx, y + 8, 12);
  } else {
    invText(dst, font, invRowName(item->Name), rarityColor(item->Rarity), tx, y + 8, 13);
  }
}

void drawInvDetails(engine::Image& dst, engine::Font& font, int sel, const EquipLists& lists,
                    double x, double y, double w, double h) {
  chamferPanel(dst, x, y, w, h, 8, {12, 10, 20, 240}, 1.5, {74, 64, 94, 255});
  const double tx = x + 14, ty = y + 14, hintTop = y + h - 26;

  // The selected item: a carried one (none past the end of the list) or the one worn in the
  // selected slot, and the slot it belongs to.
  const bool slotRow = sel < kInvSlotRows;
  const proto::ItemSnap* item = nullptr;
  int s = 0;
  if (!slotRow) {
    const auto j = static_cast<std::size_t>(sel - kInvSlotRows);
    // The bound matters even though the selection is clamped on update: drawing takes its own copy
    // of the lists, and a snapshot arriving in between may have shortened them.
    if (j < lists.inventory.size()) item = &lists.inventory[j];
    // The slot is reduced modulo 3 the same way slotName does it, so the comparison below looks at
    // the slot that the subtitle names.
    if (item) s = item->Slot % kInvSlotRows;
  } else if (sel >= 0) {
    s = sel;
    item = equippedIn(lists.equipped, s);
  }
  if (!item) {
    invText(dst, font, "Empty slot", kMutedColor, tx, ty, 14);
    invText(dst, font, fmt::format("Find {} gear in the Vault.", slotName(s)), kMutedColor, tx,
            ty + 24, 12);
    return;
  }

  invText(dst, font, item->Name, rarityColor(item->Rarity), tx, ty, 16);
  invText(dst, font,
          fmt::format("{} {}", rarityName(item->Rarity), slotName(item->Slot % kInvSlotRows)),
          kSubtitleColor, tx, ty + 22, 12);
  // d is the running top of the next line. Each block below moves it on by the height it used, so
  // the comparison starts wherever the stats and the affix end.
  double d = ty + 50;
  for (const proto::ItemStatSnap& st : item->Stats) {
    invText(dst, font, statText(st.Stat, st.Amount), {134, 208, 150, 255}, tx, d, 13);
    d += 20;
  }
  if (!item->AffixName.empty()) {
    invText(dst, font, "\xe2\x9c\xa6 " + item->AffixName, {255, 200, 90, 255}, tx, d + 6, 14);
    const std::vector<std::string> desc =
        wrapText(engine::Utf8Prefix(item->AffixDesc, kMaxDescBytes), 30);
    for (std::size_t k = 0; k < desc.size(); ++k) {
      const double top = d + 26 + 17 * static_cast<double>(k);
      // Later lines lie lower still, so the loop can stop here. d is advanced by the full line
      // count regardless, which keeps the following text below the description.
      if (top >= dst.Height()) break;
      invText(dst, font, desc[k], {224, 192, 138, 255}, tx, top, 12);
    }
    d += 26 + 17 * static_cast<double>(desc.size());
  }

  // A worn item is not compared with itself: its box ends with the unequip hint.
  if (slotRow) {
    invText(dst, font, "[Enter] unequip", kHintColor, tx, hintTop, 12);
    return;
  }
  invText(dst, font, "vs equipped:", kLabelColor, tx, d + 8, 12);
  const Comparison cmp = compareItems(*item, equippedIn(lists.equipped, s));
  double f = d + 28;
  // f ends one step below the last comparison line, which is where the note goes; with no lines
  // the note takes the first position.
  for (const CompareLine& line : cmp.lines) {
    invText(dst, font, line.text, line.color, tx, f, 13);
    f += 18;
  }
  if (!cmp.note.empty()) invText(dst, font, cmp.note, kNoteColor, tx, f, 11);
  invText(dst, font, "[Enter] equip", kHintColor, tx, hintTop, 12);
}

int invScrollFor(int first, int sel, int items) {
  const int item = sel - kInvSlotRows;
  if (item >= 0 && item < items) {
    if (item < first) first = item;
    if (item >= first + kInvVisibleItems) first = item - kInvVisibleItems + 1;
  }
  return std::clamp(first, 0, std::max(0, items - kInvVisibleItems));
}

void drawInventoryPanel(engine::Image& dst, engine::Font& font, int sel, const EquipLists& lists,
                        int first) {
  fillRect(dst, 0, 0, 1280, 720, {0, 0, 0, 168});
  chamferPanel(dst, 310, 150, 660, 420, 14, {18, 14, 26, 246}, 2, {106, 88, 58, 255});
  fillRect(dst, 338, 160, 604, 2, {255, 204, 102, 112});
  invText(dst, font, "EQUIPMENT", {255, 204, 102, 255}, 338, 174, 22);
  invText(dst, font,
          "[\xe2\x86\x91\xe2\x86\x93] select   \xc2\xb7   [Enter] equip / unequip   \xc2\xb7   "
          "[Tab] close",
          kSubtitleColor, 338, 200, 12);
  invText(dst, font, "EQUIPPED", kHeadingColor, 338, 220, 12);
  for (int i = 0; i < kInvSlotRows; ++i) {
    drawInvRow(dst, font, sel, i, slotName(i), equippedIn(lists.equipped, i), 338, 238 + 34 * i,
               300, 30);
  }

  const std::size_t n = lists.inventory.size();
  invText(dst, font, fmt::format("INVENTORY ({})", n), kHeadingColor, 338, 336, 12);
  if (n == 0) {
    invText(dst, font, "empty \xe2\x80\x94 defeat enemies in the Vault to find gear", kMutedColor,
            338, 358, 12);
  }
  // Five rows fit above the panel's bottom, from the first the scrolling shows; those below
  // are counted on one line, those above beside the heading.
  const auto from = static_cast<std::size_t>(invScrollFor(first, sel, static_cast<int>(n)));
  if (from > 0) {
    font.Draw(dst, fmt::format("\xe2\x86\x91 {} more", from), 11, 638, 337, engine::Align::End, kNoteColor);
  }
  double y = 354;
  for (std::size_t j = from; j < n; ++j) {
    if (y + 30 > 550) {
      invText(dst, font, fmt::format("+{} more\xe2\x80\xa6", n - j), kNoteColor, 338, y + 4, 11);
      break;
    }
    drawInvRow(dst, font, sel, static_cast<int>(j) + kInvSlotRows, {}, &lists.inventory[j], 338,
               y, 300, 30);
    y += 34;
  }

  drawInvDetails(dst, font, sel, lists, 662, 238, 280, 308);
}

EquipLists Game::myEquip() const {
  // Both lists are copied while mu is held, and callers work on the copy without it. Since the
  // lock is taken here and mu is not re-entrant, no caller may already hold it. A player not yet
  // in the view gives empty lists.
  MutexLock lock(mu);
  const auto it = view.players.find(myID);
  if (it == view.players.end()) return {};
  return {it->second.snap.Inventory, it->second.snap.EquippedItems};
}

void Game::updateInventory(const engine::Input& in) {
  if (in.IsPressed(Key::Tab) || in.IsPressed(Key::I)) {
    play.invOpen = !play.invOpen;
    play.invSel = 0;
    play.invScroll = 0;
  }
  if (!play.invOpen) return;
  if (in.IsPressed(Key::Escape)) {
    play.invOpen = false;
    return;
  }
  const EquipLists lists = myEquip();
  // At most kMaxInventory items, so the row count fits an int.
  const int rows = static_cast<int>(lists.inventory.size()) + kInvSlotRows;
  play.invSel = std::clamp(play.invSel, 0, rows - 1);
  if (in.IsPressed(Key::ArrowDown) || in.IsPressed(Key::ArrowRight)) {
    play.invSel = (play.invSel + 1) % rows;
  }
  if (in.IsPressed(Key::ArrowUp) || in.IsPressed(Key::ArrowLeft)) {
    play.invSel = (play.invSel + rows - 1) % rows;
  }
  play.invScroll = invScrollFor(play.invScroll, play.invSel, rows - kInvSlotRows);
  if (!in.IsPressed(Key::Enter)) return;
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    n = net;
  }
  if (!n) return;
  if (play.invSel >= kInvSlotRows) {
    const proto::ItemSnap& item =
        lists.inventory[static_cast<std::size_t>(play.invSel - kInvSlotRows)];
    n->send(proto::kMsgEquip, proto::EquipMsg{item.ID});
  } else if (equippedIn(lists.equipped, play.invSel)) {
    n->send(proto::kMsgUnequip, proto::UnequipMsg{static_cast<uint8_t>(play.invSel)});
  }
}

void Game::drawInventory(engine::Image& dst) {
  if (!play.invOpen) return;
  drawInventoryPanel(dst, *font, play.invSel, myEquip(), play.invScroll);
}

}  // namespace vantrel::client
