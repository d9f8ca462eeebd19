// The practice relay as a process that is stopped, killed and started again on its data
// folder: the character of a resumed token comes back, a relay killed during play comes back
// with a character it saved whole and no older than a second, and the certificate authority
// stays the one a friend already trusts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/session/net.h"
#include "test_modes/relay_process.h"
#include "world/character.h"
#include "world/world.h"
#include "test_files.h"

namespace vantrel::relay {
namespace {

using namespace std::chrono_literals;

std::string scratch(const std::string& name) { return freshTestDir("relay-restart/" + name); }

// One client session against the relay: what it was told, and its own player's latest record.
class Player {
 public:
  explicit Player(const RelayProcess& relay) {
    net::DialOptions o = client::SessionDialOptions();
    o.caFile = relay.CaFile();
    Expected<std::shared_ptr<client::Net>> n = client::Net::Dial(relay.Address(), o);
    if (!n) {
      ADD_FAILURE() << n.error().message;
      return;
    }
    net_ = *n;
    net_->OnAuthOK = [this](const proto::AuthOK& ok) {
      std::lock_guard<std::mutex> l(m_);
      ok_ = ok;
      cv_.notify_all();
    };
    net_->OnAuthErr = [this](const proto::AuthErr& e) {
      std::lock_guard<std::mutex> l(m_);
      err_ = e.Error.empty() ? "?" : e.Error;
      cv_.notify_all();
    };
    net_->OnState = [this](const proto::StateMsg& st) {
      std::lock_guard<std::mutex> l(m_);
      for (const proto::PlayerSnap& p : st.Players) {
        if (!ok_.ID.empty() && p.ID == ok_.ID) {
          me_ = p;
          ++states_;
        }
      }
      cv_.notify_all();
    };
    reader_ = std::thread([n = net_] { (void)n->ReadLoop(); });
    snapshots_ = std::thread([n = net_] { (void)n->StateLoop(); });
  }
  ~Player() {
    if (!net_) return;
    net_->Close();
    reader_.join();
    snapshots_.join();
  }

  client::Net& net() { return *net_; }
  // Waits for the answer to the authentication: the token, or empty with the refusal in Refusal.
  std::string Authenticated() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait_for(l, 10s, [&] { return !ok_.Token.empty() || !err_.empty(); });
    return ok_.Token;
  }
  std::string Refusal() {
    std::lock_guard<std::mutex> l(m_);
    return err_;
  }
  std::string ID() {
    std::lock_guard<std::mutex> l(m_);
    return ok_.ID;
  }
  // Waits for a snapshot in which the player's own record passes `pred`; returns that record.
  template <typename Pred>
  std::optional<proto::PlayerSnap> WaitFor(Pred pred, std::chrono::seconds limit = 10s) {
    std::unique_lock<std::mutex> l(m_);
    if (!cv_.wait_for(l, limit, [&] { return states_ > 0 && pred(me_); })) return std::nullopt;
    return me_;
  }

 private:
  std::shared_ptr<client::Net> net_;
  std::thread reader_, snapshots_;
  std::mutex m_;
  std::condition_variable cv_;
  proto::AuthOK ok_;
  std::string err_;
  proto::PlayerSnap me_;
  int states_ = 0;
};

// All the experience a player record stands for: the levels it climbed and what it has towards the next.
int64_t totalXP(const proto::PlayerSnap& p) {
  int64_t xp = p.XP;
  for (int64_t l = 1; l < p.Level; ++l) xp += XPToNext(l);
  return xp;
}

std::vector<std::string> relayArgs(const std::string& data) { return {"--data", data, "--tutorial", "off"}; }

TEST(RelayRestart, ACharacterSurvivesARestartWithAResumedToken) {
  const std::string dir = scratch("resume"), data = dir + "/data";
  std::string token, id;
  {
    Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir + "/run1", relayArgs(data));
    ASSERT_TRUE(relay) << relay.error().message;
    Player p(**relay);
    ASSERT_FALSE(p.net().SendRegister("keeper", "s3cret-pw"));
    token = p.Authenticated();
    ASSERT_FALSE(token.empty()) << p.Refusal();
    id = p.ID();
    // Something of every kind that changes by a message alone: gear and experience.
    ASSERT_FALSE(p.net().SendEquip("it1"));
    ASSERT_FALSE(p.net().SendCast({1}, 0, 1, 0));
    ASSERT_FALSE(p.net().SendCast({2}, 0, 1, 0));
    ASSERT_TRUE(p.WaitFor([](const proto::PlayerSnap& me) {
      return me.XP == 2 * kCastXP && me.EquippedItems.size() == 3 && me.EquippedItems[0].ID == "it1";
    }));
    EXPECT_EQ((*relay)->Stop(), 0);  // a regular stop saves what changed since the last round
  }
  const std::string bytes = readFileBytes(data + "/relay.db") + readFileBytes(data + "/relay.db-wal");
  EXPECT_EQ(bytes.find(token), std::string::npos) << "the token is kept only as a digest";
  EXPECT_EQ(bytes.find("s3cret-pw"), std::string::npos) << "the password only as a hash";

  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir + "/run2", relayArgs(data));
  ASSERT_TRUE(relay) << relay.error().message;
  {
    Player p(**relay);
    ASSERT_FALSE(p.net().SendResume(token));
    ASSERT_EQ(p.Authenticated(), token) << p.Refusal();
    EXPECT_EQ(p.ID(), id);
    std::optional<proto::PlayerSnap> me = p.WaitFor([](const proto::PlayerSnap&) { return true; });
    ASSERT_TRUE(me);
    EXPECT_EQ(me->XP, 2 * kCastXP);
    EXPECT_EQ(me->Gold, kStartGold);
    ASSERT_EQ(me->EquippedItems.size(), 3u);
    EXPECT_EQ(me->EquippedItems[0].ID, "it1");
    for (const proto::ItemSnap& it : me->Inventory) EXPECT_NE(it.ID, "it1") << "worn, not carried";
  }
  {
    Player wrong(**relay);
    ASSERT_FALSE(wrong.net().SendLogin("keeper", "s3cret-pW"));
    EXPECT_TRUE(wrong.Authenticated().empty());
    EXPECT_EQ(wrong.Refusal(), "wrong password");
  }
  Player right(**relay);
  ASSERT_FALSE(right.net().SendLogin("keeper", "s3cret-pw"));
  EXPECT_FALSE(right.Authenticated().empty()) << right.Refusal();
}

TEST(RelayRestart, ARelayKilledDuringPlayComesBackWithAWholeRecentCharacter) {
  const std::string dir = scratch("killed"), data = dir + "/data";
  std::string token;
  int64_t seenXP = 0;
  {
    Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir + "/run1", relayArgs(data));
    ASSERT_TRUE(relay) << relay.error().message;
    Player p(**relay);
    ASSERT_FALSE(p.net().SendRegister("crasher", "pw"));
    token = p.Authenticated();
    ASSERT_FALSE(token.empty()) << p.Refusal();
    // A steady stream of changes (casts, and the weapon in and out of its slot) until the kill.
    std::atomic<bool> stop{false};
    std::thread player([&] {
      for (int i = 0; !stop.load(); ++i) {
        (void)p.net().SendCast({static_cast<uint8_t>(1 + i % 4)}, 0, 1, 0);
        (void)(i % 2 ? p.net().SendUnequip(0) : p.net().SendEquip("it1"));
        std::this_thread::sleep_for(10ms);
      }
    });
    std::optional<proto::PlayerSnap> me = p.WaitFor([](const proto::PlayerSnap& m) { return totalXP(m) >= 40 * kCastXP; });
    ASSERT_TRUE(me);
    seenXP = totalXP(*me);
    std::this_thread::sleep_for(1100ms);  // what the player saw a second ago is saved by now
    (*relay)->Kill();
    stop.store(true);
    player.join();
  }
  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir + "/run2", relayArgs(data));
  ASSERT_TRUE(relay) << relay.error().message;
  Player p(**relay);
  ASSERT_FALSE(p.net().SendResume(token));
  ASSERT_EQ(p.Authenticated(), token) << p.Refusal() << "\n" << (*relay)->Log();
  std::optional<proto::PlayerSnap> me = p.WaitFor([](const proto::PlayerSnap&) { return true; });
  ASSERT_TRUE(me);
  EXPECT_GE(totalXP(*me), seenXP) << "lost more than the last second";
  EXPECT_EQ(totalXP(*me) % kCastXP, 0);
  // Whole: the starter items are all there, each once, worn or carried.
  std::multiset<std::string> ids;
  for (const proto::ItemSnap& it : me->Inventory) ids.insert(it.ID);
  for (const proto::ItemSnap& it : me->EquippedItems) {
    if (!it.ID.empty()) ids.insert(it.ID);
  }
  EXPECT_EQ(ids, (std::multiset<std::string>{"it1", "it2", "it3", "it4", "it5"}));
}

TEST(RelayRestart, TheAuthorityStaysTheOneAFriendTrusts) {
  const std::string dir = scratch("authority"), data = dir + "/data";
  std::string first;
  {
    Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir + "/run1", {"--data", data});
    ASSERT_TRUE(relay) << relay.error().message;
    first = readFileBytes(data + "/ca.pem");
    EXPECT_EQ(readFileBytes((*relay)->CaFile()), first) << "--ca-out gets a copy of the kept authority";
  }
  EXPECT_EQ(std::filesystem::status(data + "/ca-key.pem").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The friend trusts only the first start's copy; the second start is still trusted.
  const std::string friendCopy = dir + "/friend-ca.pem";
  std::filesystem::copy_file(data + "/ca.pem", friendCopy);
  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir + "/run2", {"--data", data});
  ASSERT_TRUE(relay) << relay.error().message;
  EXPECT_EQ(readFileBytes(data + "/ca.pem"), first);
  net::DialOptions o = client::SessionDialOptions();
  o.caFile = friendCopy;
  Expected<std::shared_ptr<client::Net>> n = client::Net::Dial((*relay)->Address(), o);
  ASSERT_TRUE(n) << n.error().message;
  (*n)->Close();
  (*relay)->Stop();

  // Listening on every interface, the certificate also names the machine's addresses: a friend
  // dials one of them and the copy of the authority vouches for it.
  Expected<std::unique_ptr<RelayProcess>> lan =
      RelayProcess::Start(dir + "/run-lan", {"--data", data, "--listen", "0.0.0.0:0"});
  ASSERT_TRUE(lan) << lan.error().message;
  std::string log;  // the line follows the one that says where it listens
  for (int i = 0; i < 100 && (log = (*lan)->Log()).find("friends on the network") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  const size_t at = log.find("friends on the network reach it as ");
  std::string address;  // the first IPv4 address it names
  if (at != std::string::npos) {
    std::istringstream names(log.substr(at, log.find(" (port", at) - at).substr(35));
    for (std::string n; std::getline(names, n, ',');) {
      n.erase(0, n.find_first_not_of(' '));
      if (address.empty() && !n.empty() && n.find_first_not_of("0123456789.") == std::string::npos) address = n;
    }
  }
  if (address.empty()) {
    GTEST_LOG_(INFO) << "no network address besides loopback here; the dial over it is skipped";
  } else {
    Expected<std::shared_ptr<client::Net>> friendNet =
        client::Net::Dial(address + ":" + std::to_string((*lan)->Port()), o);
    ASSERT_TRUE(friendNet) << address << ": " << friendNet.error().message;
    (*friendNet)->Close();
  }
  (*lan)->Stop();

  // Half an authority is refused, not replaced.
  std::filesystem::remove(data + "/ca-key.pem");
  Expected<std::unique_ptr<RelayProcess>> broken = RelayProcess::Start(dir + "/run3", {"--data", data});
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("incomplete"), std::string::npos) << broken.error().message;
  EXPECT_EQ(readFileBytes(data + "/ca.pem"), first);
}

}  // namespace
}  // namespace vantrel::relay
