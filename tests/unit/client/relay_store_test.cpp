// The practice relay's store and accounts, in process: a character saved and read back whole,
// what a stored character may be, files the store refuses and leaves untouched, one relay per
// file, passwords and tokens never in the clear, and the commands of a restored character
// checked against what it has.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "proto/encode.h"
#include "server/accounts.h"
#include "store/store.h"
#include "world/camp.h"
#include "world/world.h"
#include "test_files.h"

namespace vantrel::relay {
namespace {

std::string scratch(const std::string& name) { return freshTestDir("relay-store/" + name); }

// Runs SQL on a database file the way another program would, outside the store.
void rawSql(const std::string& path, const char* text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

// A character with something in every field.
Character sample() {
  Character c;
  c.gold = 1234;
  c.levels = {{"plating", 2}, {"boots", 1}};
  c.color = 3;
  c.frequencies = {2, 1, 4};
  c.elemLevels = {0, 1, 2, 0, 5, 0, 0, 0, 0};
  c.tutorialDone = true;
  c.level = 4;
  c.xp = 17;
  c.perks = {"Quick Study", "Steady Channel", "Deep Reserves"};
  c.portalsDone = {1, 2};
  EXPECT_FALSE(Equip(c.gear, "it1"));
  EXPECT_FALSE(Equip(c.gear, "it3"));
  proto::ItemSnap drop{"drop77", "Rare Scale Coat", 1, 2, {{"maxHP", 30}}, "Warded", "Blows land softer."};
  c.gear.inventory.push_back(drop);
  return c;
}

Expected<std::unique_ptr<Store>> open(const std::string& path) { return Store::Open(path); }

TEST(RelayStore, ACharacterComesBackWholeAfterReopening) {
  const std::string path = scratch("whole") + "/relay.db";
  const Character c = sample();
  {
    Expected<std::unique_ptr<Store>> s = open(path);
    ASSERT_TRUE(s) << s.error().message;
    Expected<StoredAccount> a = (*s)->CreateAccount("ann", "$argon2id$stand-in", 100);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->id, 1);
    Expected<std::optional<Character>> none = (*s)->LoadCharacter(a->id);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(*none) << "nothing saved yet";
    ASSERT_FALSE((*s)->SaveCharacter(a->id, Character{}, 5, 100));
    ASSERT_FALSE((*s)->SaveCharacter(a->id, c, 90, 101));  // the second save replaces the first whole
    EXPECT_FALSE((*s)->SaveCharacter(a->id, c, 40, 102)) << "a lower number never lowers the counter";
  }
  Expected<std::unique_ptr<Store>> s = open(path);
  ASSERT_TRUE(s) << s.error().message;
  Expected<std::optional<StoredAccount>> a = (*s)->FindAccount("ann");
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->passwordHash, "$argon2id$stand-in");
  EXPECT_FALSE((*s)->FindAccount("Ann").value()) << "names are exact";
  Expected<std::optional<Character>> back = (*s)->LoadCharacter((*a)->id);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_TRUE(*back);
  EXPECT_TRUE(**back == c);
  EXPECT_EQ((*back)->gear.equipped[0].ID, "it1");
  EXPECT_EQ((*back)->gear.equipped[2].ID, "it3");
  EXPECT_EQ((*back)->gear.inventory.back(), c.gear.inventory.back());
  Expected<uint64_t> next = (*s)->NextNumber();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, 90u);
  // A second account cannot take the name.
  Expected<StoredAccount> again = (*s)->CreateAccount("ann", "x", 103);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "name taken");
}

TEST(RelayStore, AStoredCharacterThatBreaksTheRulesIsRefusedAsDamaged) {
  const std::string dir = scratch("rules");
  struct Case {
    const char* what;
    const char* sql;
  };
  const Case cases[] = {
      {"negative gold", "UPDATE characters SET gold = -5"},
      {"level zero", "UPDATE characters SET level = 0"},
      {"a colour past the wardrobe's", "UPDATE characters SET color = 9"},
      {"an element past the last", "UPDATE characters SET frequencies = x'0109'"},
      {"an attuned element twice", "UPDATE characters SET frequencies = x'0101'"},
      {"an item that is not one", "UPDATE character_items SET item = '{\"id\":7}' WHERE position = 0"},
      {"two items of one id", "UPDATE character_items SET item = (SELECT item FROM character_items WHERE position = 1) "
                              "WHERE position = 0"},
      {"an armour worn as the weapon", "UPDATE character_items SET worn = 0 WHERE worn = 2"},
      {"a slot past the last", "UPDATE character_items SET worn = 5 WHERE worn = 2"},
      {"an element level row past the last", "INSERT INTO character_elements VALUES (1, 12, 3)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = dir + "/" + std::to_string(&k - cases) + ".db";
    {
      Expected<std::unique_ptr<Store>> s = open(path);
      ASSERT_TRUE(s) << s.error().message;
      ASSERT_TRUE((*s)->CreateAccount("ann", "h", 1));
      ASSERT_FALSE((*s)->SaveCharacter(1, sample(), 1, 1));
    }
    rawSql(path, k.sql);
    Expected<std::unique_ptr<Store>> s = open(path);
    ASSERT_TRUE(s) << s.error().message;
    Expected<std::optional<Character>> c = (*s)->LoadCharacter(1);
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().message.find("damaged"), std::string::npos) << c.error().message;
  }
}

TEST(RelayStore, FilesThatAreNotItsOwnAreRefusedAndLeftUntouched) {
  const std::string dir = scratch("foreign");
  // A database of ours, to damage and to date forward.
  const std::string ours = dir + "/ours.db";
  {
    Expected<std::unique_ptr<Store>> s = open(ours);
    ASSERT_TRUE(s) << s.error().message;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE((*s)->CreateAccount("user" + std::to_string(i), std::string(200, 'h'), i));
  }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* says;
  };
  const Case cases[] = {
      {"text.db", [](const std::string& p) { std::ofstream(p) << "my notes, not a database\n"; }, "not an SQLite database"},
      {"short.db", [](const std::string& p) { std::ofstream(p) << "SQLite"; }, "not an SQLite database"},
      {"other-program.db", [](const std::string& p) { rawSql(p, "CREATE TABLE songs (title TEXT)"); },
       "another program"},
      {"other-app-id.db", [](const std::string& p) { rawSql(p, "PRAGMA application_id = 1234; CREATE TABLE t (a)"); },
       "another program (application id 0x000004d2)"},
      {"newer.db",
       [&](const std::string& p) {
         std::filesystem::copy_file(ours, p);
         rawSql(p, "PRAGMA user_version = 2");
       },
       "newer relay (schema 2, this relay knows up to 1)"},
      {"damaged.db",
       [&](const std::string& p) {
         std::filesystem::copy_file(ours, p);
         // Scribble over the middle of the file: pages of the accounts' table and index.
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096 * 2);
         const std::string junk(3000, '\x5a');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       },
       "damaged"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir + "/" + k.name;
    k.make(path);
    const std::string before = readFileBytes(path);
    Expected<std::unique_ptr<Store>> s = open(path);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find(path + ": "), std::string::npos) << s.error().message;
    EXPECT_NE(s.error().message.find(k.says), std::string::npos) << s.error().message;
    EXPECT_NE(s.error().message.find("left untouched"), std::string::npos) << s.error().message;
    EXPECT_EQ(readFileBytes(path), before) << "the file was changed";
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  }
}

TEST(RelayStore, ANewFileIsTheRelaysAndOneRelayAtATimeOpensIt) {
  const std::string dir = scratch("new");
  const std::string path = dir + "/sub/folder/relay.db";
  std::ofstream(dir + "/empty.db").flush();  // an empty file is a new database
  ASSERT_TRUE(open(dir + "/empty.db"));
  Expected<std::unique_ptr<Store>> first = open(path);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Expected<std::unique_ptr<Store>> second = open(path);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("in use by another relay"), std::string::npos) << second.error().message;
  first->reset();
  // Ours, by its header: the application id and the schema version.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM pragma_application_id, pragma_user_version", -1, &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), kStoreApplicationId);
  EXPECT_EQ(sqlite3_column_int(st, 1), kStoreSchemaVersion);
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_TRUE(open(path)) << "open again once the first has closed";
}

TEST(RelayAccounts, PasswordsAndTokensAreCheckedAndNeverKeptInTheClear) {
  const std::string path = scratch("accounts") + "/relay.db";
  const std::string password = "correct horse battery";
  std::string token;
  {
    Expected<std::unique_ptr<Store>> s = open(path);
    ASSERT_TRUE(s) << s.error().message;
    Accounts accounts(**s, PasswordCost::Fast);
    Expected<Login> reg = accounts.Register("  ann ", password);
    ASSERT_TRUE(reg) << reg.error().message;
    EXPECT_EQ(reg->user, "ann");
    EXPECT_EQ(reg->number, 1);
    EXPECT_EQ(reg->token.size(), 64u);
    token = reg->token;
    Expected<Login> taken = accounts.Register("ann", "other");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, "name taken");
    const char* const refused[][3] = {{"", "pw", "enter a user name"},
                                      {"bob", "", "enter a password"},
                                      {"a\x01", "pw", "user name contains control characters"},
                                      {"a-name-of-more-than-thirty-two-bytes", "pw", "user name too long (at most 32 bytes)"}};
    for (const auto& [user, pw, why] : refused) {
      Expected<Login> r = accounts.Register(user, pw);
      ASSERT_FALSE(r) << user;
      EXPECT_EQ(r.error().message, why);
    }
  }
  // The next start of the relay: the same password and the same token let ann in.
  Expected<std::unique_ptr<Store>> s = open(path);
  ASSERT_TRUE(s) << s.error().message;
  Accounts accounts(**s, PasswordCost::Fast);
  Expected<Login> wrong = accounts.LogIn("ann", "correct horse battery!");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "wrong password");
  Expected<Login> nobody = accounts.LogIn("bob", password);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().message, "unknown user");
  Expected<Login> in = accounts.LogIn("ann", password);
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_NE(in->token, token) << "every login has a token of its own";
  Expected<Login> resumed = accounts.Resume(token);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(resumed->user, "ann");
  EXPECT_EQ(resumed->token, token);
  EXPECT_EQ(resumed->number, 1);
  for (const std::string& bad : {std::string(), token.substr(1) + "0", std::string(64, 'f')}) {
    Expected<Login> r = accounts.Resume(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "bad token");
  }
  s->reset();

  // The file (and any log beside it) holds the password only as an Argon2id hash and no token.
  std::string bytes = readFileBytes(path);
  if (std::filesystem::exists(path + "-wal")) bytes += readFileBytes(path + "-wal");
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_EQ(bytes.find(token), std::string::npos);
  EXPECT_EQ(bytes.find(in->token), std::string::npos);
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
}

TEST(RelayAccounts, AnAccountKeepsItsNewestTokensAndForgetsIdleOnes) {
  Expected<std::unique_ptr<Store>> s = open(std::string(kInMemory));
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->CreateAccount("ann", "h", 0));
  auto digest = [](int i) { return std::string(31, 'd') + static_cast<char>(i); };
  for (int i = 0; i <= kTokensPerAccount; ++i) ASSERT_FALSE((*s)->AddToken(1, digest(i), 1000 + i));
  EXPECT_FALSE((*s)->UseToken(digest(0), 2000).value()) << "the oldest of one too many is gone";
  for (int i = 1; i <= kTokensPerAccount; ++i) EXPECT_TRUE((*s)->UseToken(digest(i), 2000).value()) << i;
  // A token unused for longer than the idle time stops working; one in use stays.
  EXPECT_TRUE((*s)->UseToken(digest(1), 2000 + kTokenIdleSeconds).value());
  EXPECT_FALSE((*s)->UseToken(digest(2), 2001 + kTokenIdleSeconds).value());
  EXPECT_FALSE((*s)->UseToken(digest(2), 2002).value()) << "and is forgotten";
}

TEST(RelayStoredCharacter, CommandsAreCheckedAgainstWhatTheCharacterHas) {
  World world(MakeCampWelcome());
  Character poor = sample();
  poor.gold = 10;
  poor.levels.clear();
  world.Restore("ann", poor);
  Character other = sample();
  other.gold = 999;
  world.Restore("ann", other);  // the world's copy is the newer: a second restore changes nothing
  ASSERT_TRUE(world.Join(1, "p1", "ann").empty());
  ASSERT_TRUE(world.CharacterOf("ann"));
  EXPECT_EQ(world.CharacterOf("ann")->gold, 10);
  const proto::Welcome camp = MakeCampWelcome();
  const proto::UpgradeInfo& u = camp.Upgrades.front();
  for (const proto::VendorInfo& v : camp.Vendors) {
    if (v.ID == u.NPC) world.Place(1, v.X, v.Y + 60);
  }
  ASSERT_GT(UpgradePrice(u, 0), 10);
  const proto::ShopResultMsg res = world.Buy(1, u.ID);
  EXPECT_FALSE(res.OK);
  EXPECT_EQ(res.Toast.rfind("Not enough gold", 0), 0u) << res.Toast;
  EXPECT_EQ(res.Gold, 10);
  // Ids it does not carry: one it wears already, one it never had, one of another account.
  for (const char* id : {"it1", "drop5", "it9"}) EXPECT_TRUE(world.Equip(1, id)) << id;
  EXPECT_FALSE(world.Equip(1, "drop77")) << "the item it picked up before the restart";
  EXPECT_EQ(world.CharacterOf("ann")->gear.equipped[1].ID, "drop77");
  EXPECT_EQ(world.CharacterOf("ann")->gold, 10);
}

TEST(RelayStoredCharacter, ClearedDungeonsAreKeptAndNewItemsTakeNumbersNoStoredItemHas) {
  World world(MakeCampWelcome());
  world.ReserveNumbers(500);  // what the store says the last relay handed out
  ASSERT_TRUE(world.Join(1, "p1", "ann").empty());
  const proto::StructureSnap gate = *FindProp(MakeCampProps(world.Camp()), kMainGate);
  world.Place(1, gate.X, gate.Y + 100);
  ASSERT_FALSE(world.GateReady(1, std::string(kMainGate)));
  world.Step(1.0 / 30);
  ASSERT_EQ(world.TakeMoves(), std::vector<int>{1});
  for (const proto::EnemySnap& e : world.FoesOf(1)) world.StrikeFoe(1, e.ID, 1e6);
  world.Step(1.0 / 30);
  ASSERT_TRUE(world.CharacterOf("ann"));
  EXPECT_EQ(world.CharacterOf("ann")->portalsDone, std::vector<int64_t>{1});
  const proto::StateMsg st = world.SnapshotFor(1, 1);
  ASSERT_EQ(st.Players.size(), 1u);
  EXPECT_EQ(st.Players[0].PortalsDone, std::vector<int64_t>{1}) << "the camp's first portal shows as cleared";
  ASSERT_FALSE(st.ItemDrops.empty());
  for (const proto::ItemDropSnap& d : st.ItemDrops) {
    ASSERT_EQ(d.ID.rfind("drop", 0), 0u) << d.ID;
    EXPECT_GE(std::stoull(d.ID.substr(4)), 500u) << d.ID;
  }
  EXPECT_GT(world.NextNumber(), 500u);
}

}  // namespace
}  // namespace vantrel::relay
