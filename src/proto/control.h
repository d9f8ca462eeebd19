// The control messages: the envelope of every line on the control stream and the records it
// carries in both directions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "proto/fields.h"

namespace vantrel::proto {

// Message types ("t" of an envelope).
// Client to server:
inline constexpr std::string_view kMsgLogin = "login";            // Credentials
// Carries the same record as login, so the type string is all that tells the two requests apart.
inline constexpr std::string_view kMsgRegister = "register";      // Credentials
inline constexpr std::string_view kMsgResume = "resume";          // ResumeMsg
inline constexpr std::string_view kMsgInput = "input";            // Input
inline constexpr std::string_view kMsgCast = "cast";              // CastMsg
inline constexpr std::string_view kMsgShopBuy = "shop_buy";       // ShopBuyMsg
inline constexpr std::string_view kMsgGateReady = "gate_ready";   // GateReadyMsg
inline constexpr std::string_view kMsgSetColor = "set_color";     // SetColorMsg
inline constexpr std::string_view kMsgEquip = "equip";            // EquipMsg
inline constexpr std::string_view kMsgUnequip = "unequip";        // UnequipMsg
inline constexpr std::string_view kMsgShopOpen = "shop_open";     // ShopOpenMsg
// Nothing but the type matters here; EncodeEnvelope still writes a data member, giving
// {"t":"expedition","d":{}}.
inline constexpr std::string_view kMsgExpedition = "expedition";  // Empty
// Server to client:
inline constexpr std::string_view kMsgAuthOK = "auth_ok";          // AuthOK
inline constexpr std::string_view kMsgAuthErr = "auth_err";        // AuthErr
inline constexpr std::string_view kMsgWelcome = "welcome";         // Welcome
inline constexpr std::string_view kMsgShopRes = "shop_res";        // ShopResultMsg
inline constexpr std::string_view kMsgRunSummary = "run_summary";  // RunSummaryMsg

// The form of every control message: its type and its record as raw JSON.
struct Envelope {
  // Stays the first field, with Data second: EncodeEnvelope fills the struct by position.
  std::string Type;
  RawJson Data;  // absent (empty) only in messages read from the server

  // An empty Data drops "d" altogether instead of writing null. EncodeEnvelope never gets there,
  // because even a record without members encodes to the two characters {}. On reading, a null "d"
  // ends like an absent one: decodeValue returns before it touches the text.
  static constexpr auto Fields() {
    return std::tuple{Member("t", &Envelope::Type), Omit("d", &Envelope::Data)};
  }
  // Data compares as text, so two envelopes whose JSON differs only in member order are not equal.
  bool operator==(const Envelope&) const = default;
};

// A message without content; written as an empty object.
struct Empty {
  // The empty tuple makes WriteRecord emit just the braces, and decodeRecord skips its member
  // search at compile time when the count is zero. It still wants an object: a number or string
  // there is a type mismatch.
  static constexpr auto Fields() { return std::tuple<>{}; }
  bool operator==(const Empty&) const = default;
};

// ---- Client to server ----

struct Credentials {
  std::string Username;  // surrounding white space removed by the sender
  std::string Password;  // as typed

  static constexpr auto Fields() {
    // Both members are written even when empty, so an empty password travels as "p":"" and not as
    // a missing member.
    return std::tuple{Member("u", &Credentials::Username), Member("p", &Credentials::Password)};
  }
  bool operator==(const Credentials&) const = default;
};

struct ResumeMsg {
  std::string Token;

  static constexpr auto Fields() { return std::tuple{Member("token", &ResumeMsg::Token)}; }
  bool operator==(const ResumeMsg&) const = default;
};

// One per update of the game screen.
struct Input {
  // The defaults of the omitted fields here must stay zero. The writer leaves such a member out at
  // zero and the decoder does not touch a field whose member is absent, so a default of true would
  // turn a sent false into true.
  bool Up = false;
  bool Down = false;
  bool Left = false;
  bool Right = false;
  bool Attack = false;
  // After 4294967295 comes 0, so a plain less-than does not order two numbers across the wrap.
  std::uint32_t Seq = 0;  // 1 for the first input of the process, +1 per message, wrapping
  std::uint8_t MeditateElement = 0;
  bool Throw = false;
  bool Parry = false;
  bool Dodge = false;
  bool Surrender = false;

  // Only the sequence number is written unconditionally, which keeps the frequent idle message
  // short: Seq 7 with nothing set is {"s":7}, and with Up set it is {"u":true,"s":7}.
  static constexpr auto Fields() {
    return std::tuple{
        Omit("u", &Input::Up),          Omit("d", &Input::Down),
        Omit("l", &Input::Left),        Omit("r", &Input::Right),
        Omit("a", &Input::Attack),      Member("s", &Input::Seq),
        Omit("me", &Input::MeditateElement), Omit("throw", &Input::Throw),
        Omit("parry", &Input::Parry),   Omit("dodge", &Input::Dodge),
        Omit("surr", &Input::Surrender),
    };
  }
  bool operator==(const Input&) const = default;
};

struct CastMsg {
  // Travels as base64 text, or null when empty; a JSON array of numbers is also accepted on
  // reading.
  Bytes Elements;  // loaded elements in loading order
  std::uint8_t Form = 0;
  double AimX = 0;
  double AimY = 0;

  static constexpr auto Fields() {
    // The limit is applied by the decoder, not the writer: a longer list is still encoded, and a
    // lenient reader then gets an empty one while Form and the aim keep their values.
    return std::tuple{Member("e", &CastMsg::Elements, kMaxElements), Member("f", &CastMsg::Form),
                      Member("ax", &CastMsg::AimX), Member("ay", &CastMsg::AimY)};
  }
  bool operator==(const CastMsg&) const = default;
};

struct ShopBuyMsg {
  std::string UpgradeID;
  static constexpr auto Fields() { return std::tuple{Member("id", &ShopBuyMsg::UpgradeID)}; }
  bool operator==(const ShopBuyMsg&) const = default;
};

struct ShopOpenMsg {
  std::string NPC;
  static constexpr auto Fields() { return std::tuple{Member("npc", &ShopOpenMsg::NPC)}; }
  bool operator==(const ShopOpenMsg&) const = default;
};

struct GateReadyMsg {
  std::string Gate;
  static constexpr auto Fields() { return std::tuple{Member("g", &GateReadyMsg::Gate)}; }
  bool operator==(const GateReadyMsg&) const = default;
};

struct SetColorMsg {
  std::uint8_t Color = 0;  // colour variant 0..4
  // Written even at 0, since 0 is itself a variant. A lenient read of a value that does not fit 8
  // bits, such as 300, also ends as 0.
  static constexpr auto Fields() { return std::tuple{Member("c", &SetColorMsg::Color)}; }
  bool operator==(const SetColorMsg&) const = default;
};

struct EquipMsg {
  std::string ItemID;
  static constexpr auto Fields() { return std::tuple{Member("id", &EquipMsg::ItemID)}; }
  bool operator==(const EquipMsg&) const = default;
};

struct UnequipMsg {
  std::uint8_t Slot = 0;
  // Slot 0 is sent explicitly, as {"sl":0}.
  static constexpr auto Fields() { return std::tuple{Member("sl", &UnequipMsg::Slot)}; }
  bool operator==(const UnequipMsg&) const = default;
};

// ---- Server to client ----

struct AuthOK {
  std::string Token;
  std::string ID;
  std::string Username;

  static constexpr auto Fields() {
    return std::tuple{Member("token", &AuthOK::Token), Member("id", &AuthOK::ID),
                      Member("u", &AuthOK::Username)};
  }
  bool operator==(const AuthOK&) const = default;
};

struct AuthErr {
  std::string Error;
  static constexpr auto Fields() { return std::tuple{Member("error", &AuthErr::Error)}; }
  bool operator==(const AuthErr&) const = default;
};

struct StationInfo {
  double X = 0;
  double Y = 0;
  std::uint8_t Elem = 0;

  static constexpr auto Fields() {
    return std::tuple{Member("x", &StationInfo::X), Member("y", &StationInfo::Y),
                      Member("e", &StationInfo::Elem)};
  }
  bool operator==(const StationInfo&) const = default;
};

struct VendorInfo {
  std::string ID;
  std::string Name;
  std::string Tint;  // hex colour digits
  std::string Flavor;
  double X = 0;
  double Y = 0;

  static constexpr auto Fields() {
    // The "t" here cannot be mistaken for the envelope's type, because vendors sit inside the
    // envelope's data, which is kept as raw text until the type is known.
    return std::tuple{Member("id", &VendorInfo::ID),   Member("n", &VendorInfo::Name),
                      Member("t", &VendorInfo::Tint),  Member("f", &VendorInfo::Flavor),
                      Member("x", &VendorInfo::X),     Member("y", &VendorInfo::Y)};
  }
  bool operator==(const VendorInfo&) const = default;
};

struct UpgradeInfo {
  std::string ID;
  std::string NPC;
  std::string Name;
  std::string Desc;
  std::string Stat;
  double PerLevel = 0;
  double PriceScale = 0;
  // Must arrive as a JSON integer: 10.5 does not fit and reads leniently as 0, whereas the double
  // fields above accept whole numbers too.
  std::int64_t BasePrice = 0;
  std::int64_t MaxLevel = 0;

  static constexpr auto Fields() {
    // The decoder finds members by name, starting after the last match, so the order here sets the
    // written order and the speed of reading but not the result.
    return std::tuple{Member("id", &UpgradeInfo::ID),          Member("npc", &UpgradeInfo::NPC),
                      Member("n", &UpgradeInfo::Name),         Member("d", &UpgradeInfo::Desc),
                      Member("s", &UpgradeInfo::Stat),         Member("pl", &UpgradeInfo::PerLevel),
                      Member("ps", &UpgradeInfo::PriceScale),  Member("bp", &UpgradeInfo::BasePrice),
                      Member("ml", &UpgradeInfo::MaxLevel)};
  }
  bool operator==(const UpgradeInfo&) const = default;
};

struct Welcome {
  std::string ID;  // the local player's entity id
  double WorldW = 0;
  double WorldH = 0;
  std::int64_t TickHz = 0;
  std::int64_t Cols = 0;
  std::int64_t Rows = 0;
  double Cell = 0;
  // The cell at row r and column c is at r * Cols + c: with 3 columns, row 1, column 2 is index 5.
  // The decoder does not tie the length to Cols and Rows, and a lenient read of a list past its
  // limit leaves this empty with both counts set, so check the size before indexing.
  std::vector<bool> Walk;  // row-major, Cols x Rows
  double DeviceX = 0;
  double DeviceY = 0;
  std::vector<StationInfo> Stations;
  std::vector<VendorInfo> Vendors;
  std::vector<UpgradeInfo> Upgrades;
  bool Tutorial = false;

  static constexpr auto Fields() {
    // Each list needs its own limit or decodeMemberAt fails to compile. The lists also draw on one
    // budget for the whole document: 100 walk cells, 2 stations and 3 vendors take 105 entries
    // from it.
    return std::tuple{
        Member("id", &Welcome::ID),      Member("w", &Welcome::WorldW),
        Member("h", &Welcome::WorldH),   Member("tick", &Welcome::TickHz),
        Omit("cols", &Welcome::Cols),    Omit("rows", &Welcome::Rows),
        Omit("cell", &Welcome::Cell),    Omit("walk", &Welcome::Walk, kMaxWalkCells),
        Omit("rx", &Welcome::DeviceX),   Omit("ry", &Welcome::DeviceY),
        Omit("sta", &Welcome::Stations, kMaxStations), Omit("vnd", &Welcome::Vendors, kMaxVendors),
        Omit("upg", &Welcome::Upgrades, kMaxUpgrades), Omit("tut", &Welcome::Tutorial),
    };
  }
  bool operator==(const Welcome&) const = default;
};

struct ShopResultMsg {
  std::string UpgradeID;
  bool OK = false;
  std::int64_t NewLevel = 0;
  std::int64_t Gold = 0;  // the player's gold after the request
  std::string Toast;      // may be empty

  static constexpr auto Fields() {
    // Every member is written, so a refused request still carries "ok":false and an empty toast is
    // sent as "ts":"".
    return std::tuple{Member("id", &ShopResultMsg::UpgradeID), Member("ok", &ShopResultMsg::OK),
                      Member("nl", &ShopResultMsg::NewLevel),  Member("g", &ShopResultMsg::Gold),
                      Member("ts", &ShopResultMsg::Toast)};
  }
  bool operator==(const ShopResultMsg&) const = default;
};

struct RunSummaryMsg {
  std::string Outcome;  // "cleared" marks a successful run
  std::int64_t Floor = 0;
  std::int64_t Gold = 0;
  std::int64_t Kills = 0;
  std::int64_t Items = 0;
  std::string Reward;
  double Seconds = 0;

  static constexpr auto Fields() {
    // Reward alone is left out when empty; a reader then finds the field still empty, the same as
    // if "" had been sent. Zero counts are written.
    return std::tuple{Member("o", &RunSummaryMsg::Outcome), Member("fl", &RunSummaryMsg::Floor),
                      Member("g", &RunSummaryMsg::Gold),    Member("k", &RunSummaryMsg::Kills),
                      Member("it", &RunSummaryMsg::Items),  Omit("rw", &RunSummaryMsg::Reward),
                      Member("sec", &RunSummaryMsg::Seconds)};
  }
  bool operator==(const RunSummaryMsg&) const = default;
};

}  // namespace vantrel::proto
