// The practice relay's camp as a town, stepped directly: its props, the vendors' shop, the
// wardrobe, readiness at the gates with the trip to a floor and back, and the equipment; once
// over the wire, from the client's commands to the relay's answers, snapshots and log, and into
// the client's depth-sorted drawing list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/draw/camera.h"
#include "client/hud/inventory.h"
#include "client/session/net.h"
#include "client/world/world_view.h"
#include "game/items.h"
#include "items/items.h"
#include "proto/codec.h"
#include "proto/encode.h"
#include "test_modes/relay_process.h"
#include "world/camp.h"
#include "world/floor.h"
#include "world/world.h"

namespace vantrel::relay {
namespace {

constexpr double kDt = 1.0 / 30;
constexpr double kGapX = 896;  // the middle of the gap in the camp's low wall

// Steps a world directly, with ana on connection 1 as p1. The helpers look players up as "p" plus
// the connection number, so a test that joins another must give it the matching id.
class RelayTown : public ::testing::Test {
 protected:
  World world{MakeCampWelcome()};

  void SetUp() override { ASSERT_TRUE(world.Join(1, "p1", "ana").empty()); }

  // Reads the snapshot made for this connection, so it finds the player in the camp and on a floor
  // alike. A missing player fails the test but still returns an empty record, and the caller goes
  // on.
  proto::PlayerSnap player(int num) const {
    for (const proto::PlayerSnap& p : world.SnapshotFor(0, num).Players) {
      if (p.ID == "p" + std::to_string(num)) return p;
    }
    ADD_FAILURE() << "p" << num << " is not in its own snapshot";
    return {};
  }

  proto::GateState gate(int num, const std::string& id) const {
    for (const proto::GateState& g : world.SnapshotFor(0, num).Gates) {
      if (g.ID == id) return g;
    }
    ADD_FAILURE() << "no gate " << id << " in the snapshot of " << num;
    return {};
  }

  // Walks the player of `num` to (x, y), first along x, then along y, landing on the point.
  void walkTo(int num, double x, double y) {
    for (int axis = 0; axis < 2; ++axis) {
      // The bound ends the walk when something blocks the way; the position checks at the end then
      // report it.
      for (int n = 0; n < 1000; ++n) {
        const proto::PlayerSnap p = player(num);
        const double d = axis == 0 ? x - p.X : y - p.Y;
        if (std::abs(d) < 1e-6) break;
        Heading h;
        if (axis == 0) {
          (d > 0 ? h.right : h.left) = true;
        } else {
          (d > 0 ? h.down : h.up) = true;
        }
        world.SetHeading(num, h);
        // The last step is cut short to land on the point: at speed 150 a full step covers 5
        // units, so 2 remaining units take 2/150 s. The speed is read anew from the snapshot, so
        // upgrades and items count.
        world.Step(std::min(kDt, std::abs(d) / p.Speed));
      }
    }
    // A heading stays in force until it is changed, so without this later steps would carry the
    // player away from the point.
    world.SetHeading(num, {});
    const proto::PlayerSnap p = player(num);
    EXPECT_NEAR(p.X, x, 1e-6) << "blocked on the way";
    EXPECT_NEAR(p.Y, y, 1e-6) << "blocked on the way";
  }

  // From the spawn points through the gap in the low wall to (x, y) in the bottom row.
  void walkDown(int num, double x, double y) {
    // Three legs, since walkTo goes along x first: over to the gap in the player's own row, down
    // through it, then sideways in the target row.
    walkTo(num, kGapX, player(num).Y);
    walkTo(num, kGapX, y);
    walkTo(num, x, y);
  }
  // From the spawn points up to (x, y) near the top wall.
  void walkUp(int num, double x, double y) {
    // The same legs as walkDown, with kGapX as the column to climb before turning towards x near
    // the top wall.
    walkTo(num, kGapX, player(num).Y);
    walkTo(num, kGapX, y);
    walkTo(num, x, y);
  }
};

TEST(RelayCamp, PropsStandOnOpenGroundClearOfTheBusySpots) {
  const proto::Welcome camp = MakeCampWelcome();
  const std::vector<proto::StructureSnap> props = MakeCampProps(camp);
  // Collects every spot that must stay free: the dummies, the stations, the device and the first
  // 12 spawn points. Each prop's centre must lie at least 200 from each of them; the prop's radius
  // is not taken off.
  std::vector<std::pair<double, double>> busy(kDummySpots.begin(), kDummySpots.end());
  for (const proto::StationInfo& st : camp.Stations) busy.emplace_back(st.X, st.Y);
  busy.emplace_back(camp.DeviceX, camp.DeviceY);
  for (int i = 0; i < 12; ++i) {
    double x = 0, y = 0;
    SpawnPoint(i, x, y);
    busy.emplace_back(x, y);
  }

  // A multiset, because the prop names are counted: portal has to appear twice and the listed
  // others once. The ids must be unique, so a plain set shows a repeat when its insert fails.
  std::multiset<std::string> names;
  std::set<std::string> ids;
  for (const proto::StructureSnap& s : props) {
    SCOPED_TRACE(s.ID);
    names.insert(s.Prop);
    EXPECT_TRUE(ids.insert(s.ID).second) << "ids repeat";
    EXPECT_TRUE(s.Permanent);
    EXPECT_GT(s.Radius, 0);
    EXPECT_TRUE(Walkable(camp, s.X, s.Y));
    for (const auto& [x, y] : busy) EXPECT_GE(std::hypot(s.X - x, s.Y - y), 200) << "near " << x << ", " << y;
  }
  for (const char* name : {"npc_forge", "npc_apothecary", "wardrobe", "gate", "beacon", "crate", "barrel", "sign",
                           "pipes", "rack", "terminal", "rubble", "column", "column_broken"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  EXPECT_EQ(names.count("portal"), 2u);
  for (const char* id : {"gate_main", "portal_1", "portal_2", "wardrobe"}) EXPECT_TRUE(FindProp(props, id)) << id;
  // Vendors stand where the welcome says.
  for (const proto::VendorInfo& v : camp.Vendors) {
    // A vendor is tied to its prop by id alone, "npc_" before the vendor's own, so the two must be
    // renamed together.
    const proto::StructureSnap* s = FindProp(props, "npc_" + v.ID);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->X, v.X);
    EXPECT_EQ(s->Y, v.Y);
  }
}

// The number counts only if everything after "portal_" is a positive number; otherwise the gate
// leads to dungeon 1. So portal_12 gives 12, while portal_2b gives 1 and not 2.
TEST(RelayCamp, GatesLeadToTheirDungeon) {
  const std::pair<const char*, int64_t> cases[] = {
      {"gate_main", 1}, {"portal_1", 1}, {"portal_2", 2}, {"portal_12", 12},
      {"portal_", 1},   {"portal_x", 1}, {"portal_-3", 1}, {"portal_2b", 1},
  };
  for (const auto& [gate, n] : cases) EXPECT_EQ(DungeonOfGate(gate), n) << gate;
}

TEST_F(RelayTown, EveryCampSnapshotListsTheProps) {
  const std::vector<proto::StructureSnap> props = MakeCampProps(world.Camp());
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{4}, 1, 0, 1}));  // a storm node joins them
  world.Step(kDt);
  // Clearing the events must leave the structures alone: the props and the storm node are lasting
  // state and still show in the snapshot after it.
  world.ClearEvents();
  const proto::StateMsg st = world.Snapshot(1);
  EXPECT_EQ(st.Structures.size(), props.size() + 1);
  for (const proto::StructureSnap& s : props) {
    // Compares whole records, so a prop that kept its id but changed its place or look would fail
    // too.
    EXPECT_NE(std::find(st.Structures.begin(), st.Structures.end(), s), st.Structures.end()) << s.ID;
  }
  EXPECT_EQ(st.Dungeon, 0);
  EXPECT_EQ(player(1).Gold, kStartGold);
}

TEST_F(RelayTown, VendorsSellWithinReachWhileTheGoldLasts) {
  const proto::VendorInfo& forge = world.Camp().Vendors[0];
  ASSERT_EQ(forge.ID, "forge");
  // From the spawn point the forge is out of reach: nothing changes.
  const proto::ShopResultMsg far = world.Buy(1, "plating");
  EXPECT_EQ(far, (proto::ShopResultMsg{"plating", false, 0, kStartGold, "Too far from Ostrava the Smith"}));

  walkDown(1, forge.X + 100, forge.Y + 40);
  struct Case {
    const char* id;
    bool ok;
    int64_t level, gold;
    const char* toast;
  };
  // Plating costs 20 · 1.5^level: 20, 30, 45, 68 (67.5 rounded up), 101.
  const Case cases[] = {
      {"plating", true, 1, 230, "Bought Reinforced Plating (Lv 1)"},
      {"plating", true, 2, 200, "Bought Reinforced Plating (Lv 2)"},
      {"plating", true, 3, 155, "Bought Reinforced Plating (Lv 3)"},
      {"plating", true, 4, 87, "Bought Reinforced Plating (Lv 4)"},
      {"plating", false, 4, 87, "Not enough gold (101 needed)"},
      {"wings", false, 0, 87, "Nobody sells that"},
      {"", false, 0, 87, "Nobody sells that"},
      {"tonic", false, 0, 87, "Too far from Lio Vessel"},  // the other vendor's
  };
  // The cases share one account and build on each other, so their order matters. From 250 gold the
  // four purchases leave 230, 200, 155 and 87, and the fifth at 101 is refused with level and gold
  // unchanged. An id nobody sells reports level 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.toast);
    EXPECT_EQ(world.Buy(1, c.id), (proto::ShopResultMsg{c.id, c.ok, c.level, c.gold, c.toast}));
  }
  const proto::PlayerSnap p = player(1);
  EXPECT_EQ(p.Gold, 87);
  EXPECT_EQ(p.UpgradeLevels, (std::map<std::string, int64_t>{{"plating", 4}}));
  // Four levels of plating add 40 to the base health of 100.
  EXPECT_EQ(p.MaxHP, 140);
  EXPECT_EQ(world.Buy(9, "plating").OK, false) << "no player on that connection";

  // A second player maxes the quickstep (40, 68, 116) and walks faster for it.
  ASSERT_TRUE(world.Join(2, "p2", "bo").empty());
  const proto::VendorInfo& apothecary = world.Camp().Vendors[1];
  walkDown(2, apothecary.X - 120, apothecary.Y);
  for (int64_t level = 1; level <= 3; ++level) ASSERT_TRUE(world.Buy(2, "quickstep").OK) << level;
  // The three levels cost 224 of the 250 gold, which leaves 26. The refusal names the highest
  // level rather than the lack of gold.
  EXPECT_EQ(world.Buy(2, "quickstep"),
            (proto::ShopResultMsg{"quickstep", false, 3, 26, "Quickstep Draught is already at its highest level"}));
  EXPECT_NEAR(player(2).Speed, 150 * 1.12, 1e-9);
  world.SetHeading(2, {.left = true});
  const double x0 = player(2).X;
  // One step must move the player by the speed its snapshot shows: 168 / 30 = 5.6 units. This ties
  // the displayed speed to the one used for walking.
  world.Step(kDt);
  EXPECT_NEAR(x0 - player(2).X, 150 * 1.12 * kDt, 1e-9);
  EXPECT_EQ(player(1).Gold, 87) << "one account's purchases are its own";
}

TEST_F(RelayTown, WardrobeCyclesTheColourWithinReach) {
  // FindProp points into the temporary list, which is gone after this statement, so the prop is
  // copied out here.
  const proto::StructureSnap wardrobe = *FindProp(MakeCampProps(world.Camp()), "wardrobe");
  EXPECT_TRUE(world.SetColor(1, 1)) << "dressed from the spawn point";
  EXPECT_EQ(player(1).Color, 0);

  walkDown(1, wardrobe.X + 150, wardrobe.Y);
  // Takes each of the five colours once and then goes from 0 straight to 4: any existing colour
  // can be picked, not just the next one.
  for (uint8_t c : {1, 2, 3, 4, 0, 4}) {
    EXPECT_FALSE(world.SetColor(1, c));
    EXPECT_EQ(player(1).Color, c);
  }
  // 5 is the first number past the colours and 255 the largest the type holds. The refusals leave
  // colour 4 in place.
  EXPECT_TRUE(world.SetColor(1, 5));
  EXPECT_TRUE(world.SetColor(1, 255));
  EXPECT_TRUE(world.SetColor(3, 1)) << "no player on that connection";
  EXPECT_EQ(player(1).Color, 4);
  // The colour belongs to the account.
  world.Leave(1);
  // Same name on another connection and under another player id: the colour is found by the
  // account's name.
  world.Join(2, "p2", "ana");
  EXPECT_EQ(player(2).Color, 4);
}

// Follows readiness through a whole trip. GateReady only records that a player is ready, a Step
// then moves the party if everyone in the place is ready at one gate, and TakeMoves names the
// connections that changed place.
TEST_F(RelayTown, APartyReadyAtTheGateGoesDownAndComesBack) {
  ASSERT_TRUE(world.Join(2, "p2", "bo").empty());
  const std::vector<proto::StructureSnap> props = MakeCampProps(world.Camp());
  const proto::StructureSnap gateMain = *FindProp(props, "gate_main");
  // Refused: out of reach, no such gate, not a gate.
  EXPECT_TRUE(world.GateReady(1, "gate_main"));
  walkUp(1, gateMain.X, gateMain.Y + 180);
  EXPECT_TRUE(world.GateReady(1, "gate_nine"));
  EXPECT_TRUE(world.GateReady(1, "beacon"));
  EXPECT_TRUE(world.GateReady(1, "gate_extract")) << "the floor's gate is not in the camp";
  EXPECT_TRUE(world.GateReady(5, "gate_main")) << "no player on that connection";
  // The numbers are the ready players and the players present. None of the refused calls above may
  // have counted.
  EXPECT_EQ(gate(1, "gate_main"), (proto::GateState{"gate_main", 0, 2}));

  // One of two ready: nobody leaves.
  EXPECT_FALSE(world.GateReady(1, "gate_main"));
  world.Step(kDt);
  EXPECT_EQ(gate(2, "gate_main"), (proto::GateState{"gate_main", 1, 2}));
  // Readiness belongs to one gate: portal_1 still shows none ready, although it leads to dungeon 1
  // as gate_main does.
  EXPECT_EQ(gate(2, "portal_1"), (proto::GateState{"portal_1", 0, 2}));
  EXPECT_TRUE(world.TakeMoves().empty());

  // A third player counts while it is here; its leaving resets nobody's readiness.
  ASSERT_TRUE(world.Join(3, "p3", "cy").empty());
  // No step is needed for the new total: the count follows who is present, 1 of 3 after the join
  // and 1 of 2 after the leave.
  EXPECT_EQ(gate(1, "gate_main"), (proto::GateState{"gate_main", 1, 3}));
  world.Leave(3);
  EXPECT_EQ(gate(1, "gate_main"), (proto::GateState{"gate_main", 1, 2}));

  // Both ready at the same gate: the party goes down to a floor of dungeon 1.
  walkUp(2, gateMain.X + 40, gateMain.Y + 100);
  EXPECT_FALSE(world.GateReady(2, "gate_main"));
  world.Step(kDt);
  // Taking the moves also empties the list: after the next step below, with nobody moved, it comes
  // back empty.
  EXPECT_EQ(world.TakeMoves(), (std::vector<int>{1, 2}));
  const proto::Welcome below = world.WelcomeFor(1);
  EXPECT_EQ(below.ID, "p1");
  EXPECT_GT(WalkableCells(below), 300u);
  EXPECT_TRUE(below.Vendors.empty());
  EXPECT_EQ(world.PlaceOf(1), world.PlaceOf(2));
  proto::StateMsg st = world.SnapshotFor(1, 1);
  EXPECT_EQ(st.Dungeon, 1);
  EXPECT_EQ(st.Players.size(), 2u);
  // Points into st, which a later snapshot overwrites; the walk to the gate therefore uses a copy
  // of the record.
  const proto::StructureSnap* extractHere = FindProp(st.Structures, kExtractGate);
  ASSERT_TRUE(extractHere);
  EXPECT_EQ(st.Gates, (std::vector<proto::GateState>{{"gate_extract", 0, 2}}));
  // Snapshot shows the camp whoever is in it, while SnapshotFor shows the place its player is in.
  EXPECT_TRUE(world.Snapshot(1).Players.empty()) << "the camp is empty";
  EXPECT_TRUE(Walkable(below, player(1).X, player(1).Y));

  // Below, only the extraction gate counts; the one ready there waits for the other, until the
  // other leaves.
  const proto::StructureSnap extract = *extractHere;
  EXPECT_TRUE(world.GateReady(1, "gate_main"));
  walkTo(1, extract.X + 60, extract.Y + 120);
  EXPECT_FALSE(world.GateReady(1, "gate_extract"));
  world.Step(kDt);
  EXPECT_TRUE(world.TakeMoves().empty());
  // With the other gone, the one ready is 1 of 1, and the next step takes it up without a second
  // GateReady.
  world.Leave(2);
  world.Step(kDt);
  EXPECT_EQ(world.TakeMoves(), std::vector<int>{1});
  EXPECT_EQ(world.WelcomeFor(1).Vendors, world.Camp().Vendors);
  st = world.SnapshotFor(2, 1);
  EXPECT_EQ(st.Dungeon, 0);
  EXPECT_EQ(gate(1, "gate_main"), (proto::GateState{"gate_main", 0, 1})) << "readiness ends with the trip";
  double x = 0, y = 0;
  // The way back ends at the first spawn point and not at the gate the player left by.
  SpawnPoint(0, x, y);
  EXPECT_EQ(player(1).X, x);
  EXPECT_EQ(player(1).Y, y);

  // Going down again makes a fresh floor.
  walkUp(1, gateMain.X, gateMain.Y + 100);
  // Alone in the camp, the player's own readiness is enough to start the trip.
  ASSERT_FALSE(world.GateReady(1, "gate_main"));
  world.Step(kDt);
  EXPECT_EQ(world.TakeMoves(), std::vector<int>{1});
  EXPECT_EQ(world.SnapshotFor(3, 1).Players.size(), 1u);
}

TEST(RelayItems, EquipAndUnequipMoveItemsBothWays) {
  // Reduces a list to its ids so that order and content compare at once. An empty equipment slot
  // shows as "".
  auto ids = [](const std::vector<proto::ItemSnap>& items) {
    std::vector<std::string> out;
    for (const proto::ItemSnap& i : items) out.push_back(i.ID);
    return out;
  };
  Loadout l = StarterLoadout();
  ASSERT_EQ(ids(l.inventory), (std::vector<std::string>{"it1", "it2", "it3", "it4", "it5"}));
  EXPECT_EQ(ids(l.equipped), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(std::count_if(l.inventory.begin(), l.inventory.end(), [](const auto& i) { return !i.AffixName.empty(); }),
            1);
  l.inventory.push_back({"odd", "Odd Charm", 5, 3, {{"maxHP", 1}}, "", ""});  // slot 5 is slot 2

  struct Step {
    const char* equip;  // or null: unequip `slot`
    uint8_t slot;
    bool refused;
    std::vector<std::string> inventory, equipped;
  };
  // Every row works on the loadout the row before it left and lists the full result. An item that
  // is taken off, by a swap or an unequip, goes to the end of the inventory: equipping it5 puts
  // it1 behind odd. The odd charm lands in the last slot, so it3 displaces it.
  const Step steps[] = {
      {"it1", 0, false, {"it2", "it3", "it4", "it5", "odd"}, {"it1", "", ""}},
      {"it5", 0, false, {"it2", "it3", "it4", "odd", "it1"}, {"it5", "", ""}},  // swaps with it1
      {"odd", 0, false, {"it2", "it3", "it4", "it1"}, {"it5", "", "odd"}},
      {"it3", 0, false, {"it2", "it4", "it1", "odd"}, {"it5", "", "it3"}},
      {nullptr, 0, false, {"it2", "it4", "it1", "odd", "it5"}, {"", "", "it3"}},
      // Refusals leave both lists as they are.
      {"it3", 0, true, {"it2", "it4", "it1", "odd", "it5"}, {"", "", "it3"}},  // equipped, not carried
      {"nope", 0, true, {"it2", "it4", "it1", "odd", "it5"}, {"", "", "it3"}},
      {"", 0, true, {"it2", "it4", "it1", "odd", "it5"}, {"", "", "it3"}},
      {nullptr, 0, true, {"it2", "it4", "it1", "odd", "it5"}, {"", "", "it3"}},  // empty slot
      {nullptr, 3, true, {"it2", "it4", "it1", "odd", "it5"}, {"", "", "it3"}},
      {nullptr, 255, true, {"it2", "it4", "it1", "odd", "it5"}, {"", "", "it3"}},
      {nullptr, 2, false, {"it2", "it4", "it1", "odd", "it5", "it3"}, {"", "", ""}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.equip ? std::string("equip ") + s.equip : "unequip " + std::to_string(s.slot));
    const Status st = s.equip ? Equip(l, s.equip) : Unequip(l, s.slot);
    // A Status holds a value when the call was refused and is empty when it succeeded, which is
    // why success is checked with ASSERT_FALSE in these tests.
    EXPECT_EQ(st.has_value(), s.refused);
    EXPECT_EQ(ids(l.inventory), s.inventory);
    EXPECT_EQ(ids(l.equipped), s.equipped);
  }
}

TEST(RelayItems, DropsAreNamedAfterTheRarityTheClientLabels) {
  std::set<int> rarities;
  for (uint64_t n = 1; n <= 24; ++n) {
    for (int64_t depth = 1; depth <= kLastFloor; ++depth) {
      for (bool boss : {false, true}) {
        const proto::ItemSnap item = MakeDropItem(n, depth, boss);
        SCOPED_TRACE(item.Name);
        ASSERT_LE(item.Rarity, game::kMaxRarity);
        rarities.insert(item.Rarity);
        const std::string_view label = client::rarityName(item.Rarity);
        if (item.Rarity == 0) {
          EXPECT_EQ(label, "Common");
          EXPECT_FALSE(item.Name.starts_with("Common")) << "a common item goes by its plain name";
        } else {
          EXPECT_TRUE(item.Name.starts_with(std::string(label) + " ")) << "labelled " << label;
        }
      }
    }
  }
  EXPECT_EQ(rarities.size(), static_cast<size_t>(game::kMaxRarity + 1)) << "every rarity drops somewhere";
  EXPECT_EQ(MakeDropItem(1, 2, false).Name, "Rare Scale Coat");
}

TEST_F(RelayTown, EquippedItemsShowInTheSnapshotAndAddTheirStats) {
  proto::PlayerSnap p = player(1);
  EXPECT_EQ(p.Inventory, StarterLoadout().inventory);
  EXPECT_EQ(p.EquippedItems, std::vector<proto::ItemSnap>(3));
  EXPECT_EQ(p.MaxHP, 100);

  ASSERT_FALSE(world.Equip(1, "it2"));  // armour, +15 health
  p = player(1);
  EXPECT_EQ(p.EquippedItems[1].ID, "it2");
  EXPECT_EQ(p.Inventory.size(), 4u);
  EXPECT_EQ(p.MaxHP, 115);
  // Current health rises along with the maximum, so a player at full health stays full when armour
  // is put on.
  EXPECT_EQ(p.HP, 115);
  ASSERT_FALSE(world.Equip(1, "it4"));  // armour too: +5 health, +6 % speed, swapped in
  p = player(1);
  EXPECT_EQ(p.EquippedItems[1].ID, "it4");
  EXPECT_EQ(p.Inventory.back().ID, "it2");
  // The swap removes the first armour's 15 before adding the second's 5: 100 + 5 = 105. The 6 %
  // make the speed 150 · 1.06 = 159.
  EXPECT_EQ(p.MaxHP, 105);
  EXPECT_NEAR(p.Speed, 159, 1e-9);
  ASSERT_FALSE(world.Unequip(1, 1));
  p = player(1);
  EXPECT_EQ(p.MaxHP, 100);
  // The speed has to return to exactly 150, with nothing left over from the item taken off.
  EXPECT_EQ(p.Speed, 150);
  EXPECT_EQ(p.Inventory.size(), 5u);

  EXPECT_TRUE(world.Equip(4, "it1")) << "no player on that connection";
  EXPECT_TRUE(world.Unequip(4, 0));
}

// Everything one Net delivered.
struct Received {
  // Guards the fields below, which the session's two threads fill while the test waits on them.
  // Once both threads are joined, the test reads them without it.
  std::mutex m;
  std::condition_variable cv;
  bool welcomed = false;
  std::vector<proto::ShopResultMsg> shop;
  std::vector<proto::StateMsg> states;

  // Waits up to 10 s and returns whether the condition came true. The condition runs with the
  // mutex held, so it must not lock it again.
  template <typename Pred>
  bool waitFor(Pred pred) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(10), [&] { return pred(); });
  }
};

TEST(RelayTownOverTheWire, CommandsAreAnsweredShownAndLogged) {
  const std::string dir = std::string(VT_TEST_TMP) + "/relay-town";
  std::filesystem::create_directories(dir);
  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir);
  ASSERT_TRUE(relay) << relay.error().message;
  net::DialOptions o = client::SessionDialOptions();
  o.caFile = (*relay)->CaFile();
  Expected<std::shared_ptr<client::Net>> dialed = client::Net::Dial((*relay)->Address(), o);
  ASSERT_TRUE(dialed) << dialed.error().message;
  std::shared_ptr<client::Net> n = *dialed;
  Received r;
  // The handlers are set before the loops start, so the first message already finds them. They
  // refer to r, which must outlive both threads.
  n->OnWelcome = [&](const proto::Welcome&) {
    std::lock_guard<std::mutex> l(r.m);
    r.welcomed = true;
    r.cv.notify_all();
  };
  n->OnShopResult = [&](const proto::ShopResultMsg& res) {
    std::lock_guard<std::mutex> l(r.m);
    r.shop.push_back(res);
    r.cv.notify_all();
  };
  n->OnState = [&](const proto::StateMsg& st) {
    std::lock_guard<std::mutex> l(r.m);
    r.states.push_back(st);
    r.cv.notify_all();
  };
  std::thread reader([n] { (void)n->ReadLoop(); });
  std::thread snapshots([n] { (void)n->StateLoop(); });

  // A new account starts in its tutorial vault: nothing is sold there, and there is no gate.
  ASSERT_FALSE(n->SendRegister("trader", "pw"));
  EXPECT_TRUE(r.waitFor([&] { return r.welcomed; }));
  // Five commands in a row without waiting in between. Only the purchase gets a message in reply;
  // the refusals of the colour, the unequip and the gate are checked in the log, and the equip in
  // a snapshot.
  ASSERT_FALSE(n->SendShopBuy("plating"));
  ASSERT_FALSE(n->SendSetColor(9));
  ASSERT_FALSE(n->SendUnequip(7));
  ASSERT_FALSE(n->SendGateReady("gate_main"));
  ASSERT_FALSE(n->SendEquip("it3"));
  EXPECT_TRUE(r.waitFor([&] { return !r.shop.empty(); }));
  proto::StateMsg equipped;
  EXPECT_TRUE(r.waitFor([&] {
    // Searches all snapshots kept so far, so a match that came before the wait began is found too.
    // The match is copied out, and its player list, empty until then, serves as the sign that one
    // was found.
    for (const proto::StateMsg& st : r.states) {
      if (st.Players.size() == 1 && st.Players[0].EquippedItems.size() == 3 &&
          st.Players[0].EquippedItems[2].ID == "it3") {
        equipped = st;
      }
    }
    return !equipped.Players.empty();
  }));
  // Closing ends both loops so that the joins return; only then are the results read without the
  // lock.
  n->Close();
  reader.join();
  snapshots.join();
  (*relay)->Stop();
  const std::string log = (*relay)->Log();

  ASSERT_EQ(r.shop.size(), 1u);
  EXPECT_EQ(r.shop[0], (proto::ShopResultMsg{"plating", false, 0, kStartGold, "Nobody sells that here"}));
  EXPECT_NE(log.find("shop_buy plating from trader refused: Nobody sells that here\n"), std::string::npos) << log;
  EXPECT_NE(log.find("set_color from trader ignored: colour 9 does not exist\n"), std::string::npos) << log;
  EXPECT_NE(log.find("unequip from trader ignored: slot 7 does not exist\n"), std::string::npos) << log;
  EXPECT_NE(log.find("gate_ready from trader ignored: no gate gate_main here\n"), std::string::npos) << log;
  // The space before "equip" matters: without it the search would hit the expected "unequip from
  // trader ignored" line.
  EXPECT_EQ(log.find(" equip from trader ignored"), std::string::npos) << log;
  ASSERT_FALSE(equipped.Players.empty());
  EXPECT_EQ(equipped.Players[0].Gold, kStartGold);
}

TEST_F(RelayTown, CampPropsReachTheClientsDrawingList) {
  // Encoded and read back as the client reads a snapshot, then merged: the drawing list takes
  // each prop as one standing on its ground point.
  Expected<proto::StateMsg> read = proto::DecodeSnapshot(proto::EncodeJson(world.Snapshot(1)));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->Gates.size(), 3u);
  client::WorldView w;
  client::mergeSnapshot(w, *read, "p1", client::Clock::Fixed(client::TimePoint{}), [](std::string_view) {});
  client::SortedObjects objects;
  client::gatherSortables(client::SortSources{&w}, client::CellBounds{}, objects);
  const std::vector<client::sortable>& list = objects.list;
  const std::vector<proto::StructureSnap> props = MakeCampProps(MakeCampWelcome());
  for (const proto::StructureSnap& s : props) {
    SCOPED_TRACE(s.ID);
    auto it = std::find_if(list.begin(), list.end(), [&](const client::sortable& e) { return e.tag == s.ID; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->kind, client::kindTopProp);
    EXPECT_EQ(it->prop, s.Prop);
    EXPECT_EQ(it->depth, s.Y);
  }
}

}  // namespace
}  // namespace vantrel::relay
