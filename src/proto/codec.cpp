#include "proto/codec.h"

#include <string>
#include <type_traits>

#include "proto/json_decode.h"
#include "proto/limits.h"

namespace vantrel::proto {
namespace {

// The entries one document of type R may decode to: a welcome's walk grid needs more than a
// snapshot's budget, every other record has that budget.
template <Record R>
constexpr ListLimit kBudget = std::is_same_v<R, Welcome> ? kMaxWelcomeEntries : kMaxSnapshotEntries;

// The error for snapshot text longer than kMaxSnapshotBytes, or nothing.
Status checkSnapshotLength(std::string_view json) {
  if (json.size() <= kMaxSnapshotBytes) return std::nullopt;
  return Error{"snapshot text too long (limit " + std::to_string(kMaxSnapshotBytes) + " bytes)"};
}

}  // namespace

std::optional<Envelope> DecodeEnvelopeLine(std::string_view line) {
  simdjson::dom::parser parser;
  Envelope env;
  // Strict on purpose: the envelope's only typed member is "t", and a "t" that is not a
  // string makes the line one to skip. "d" takes any JSON value.
  if (detail::decodeText(parser, line, detail::Mode::kStrict, env)) return std::nullopt;
  return env;
}

template <Record R>
R DecodeLenient(std::string_view json) {
  simdjson::dom::parser parser;
  R rec{};
  if (detail::decodeText(parser, json, detail::Mode::kLenient, rec, kBudget<R>)) return R{};
  return rec;
}

template <Record R>
R DecodeData(const Envelope& env) {
  if (env.Data.Text.empty()) return R{};
  return DecodeLenient<R>(env.Data.Text);
}

template <Record R>
Expected<R> DecodeStrict(std::string_view json) {
  simdjson::dom::parser parser;
  R rec{};
  if (auto err = detail::decodeText(parser, json, detail::Mode::kStrict, rec, kBudget<R>)) {
    return *err;
  }
  return rec;
}

Expected<StateMsg> DecodeSnapshot(std::string_view json) {
  SnapshotDecoder decoder;
  return decoder.Decode(json);
}

struct SnapshotDecoder::Impl {
  simdjson::dom::parser parser;
};

SnapshotDecoder::SnapshotDecoder() : impl_(std::make_unique<Impl>()) {}
SnapshotDecoder::~SnapshotDecoder() = default;

Expected<StateMsg> SnapshotDecoder::Decode(std::string_view json) {
  if (auto err = checkSnapshotLength(json)) return *err;
  StateMsg msg;
  Status err = detail::decodeText(impl_->parser, json, detail::Mode::kStrict, msg,
                                  kMaxSnapshotEntries, kMaxSnapshotBytes);
  if (impl_->parser.capacity() > kKeptParserCapacity) impl_->parser = simdjson::dom::parser{};
  if (err) return *err;
  return msg;
}

// Every record of the protocol can be read in both modes.
#define VT_PROTO_INSTANTIATE(R)                          \
  template R DecodeData<R>(const Envelope&);             \
  template R DecodeLenient<R>(std::string_view);         \
  template Expected<R> DecodeStrict<R>(std::string_view);

VT_PROTO_INSTANTIATE(Envelope)
VT_PROTO_INSTANTIATE(Empty)
VT_PROTO_INSTANTIATE(Credentials)
VT_PROTO_INSTANTIATE(ResumeMsg)
VT_PROTO_INSTANTIATE(Input)
VT_PROTO_INSTANTIATE(CastMsg)
VT_PROTO_INSTANTIATE(ShopBuyMsg)
VT_PROTO_INSTANTIATE(ShopOpenMsg)
VT_PROTO_INSTANTIATE(GateReadyMsg)
VT_PROTO_INSTANTIATE(SetColorMsg)
VT_PROTO_INSTANTIATE(EquipMsg)
VT_PROTO_INSTANTIATE(UnequipMsg)
VT_PROTO_INSTANTIATE(AuthOK)
VT_PROTO_INSTANTIATE(AuthErr)
VT_PROTO_INSTANTIATE(StationInfo)
VT_PROTO_INSTANTIATE(VendorInfo)
VT_PROTO_INSTANTIATE(UpgradeInfo)
VT_PROTO_INSTANTIATE(Welcome)
VT_PROTO_INSTANTIATE(ShopResultMsg)
VT_PROTO_INSTANTIATE(RunSummaryMsg)
VT_PROTO_INSTANTIATE(ShieldSnap)
VT_PROTO_INSTANTIATE(ItemStatSnap)
VT_PROTO_INSTANTIATE(ItemSnap)
VT_PROTO_INSTANTIATE(PlayerSnap)
VT_PROTO_INSTANTIATE(EnemySnap)
VT_PROTO_INSTANTIATE(ProjectileSnap)
VT_PROTO_INSTANTIATE(EnemyProjectileSnap)
VT_PROTO_INSTANTIATE(NovaSnap)
VT_PROTO_INSTANTIATE(ZoneSnap)
VT_PROTO_INSTANTIATE(StructureSnap)
VT_PROTO_INSTANTIATE(MinionSnap)
VT_PROTO_INSTANTIATE(OrbiterSnap)
VT_PROTO_INSTANTIATE(AttackFX)
VT_PROTO_INSTANTIATE(CastFX)
VT_PROTO_INSTANTIATE(BeamFX)
VT_PROTO_INSTANTIATE(HitFX)
VT_PROTO_INSTANTIATE(DodgePickupSnap)
VT_PROTO_INSTANTIATE(GateState)
VT_PROTO_INSTANTIATE(ItemDropSnap)
VT_PROTO_INSTANTIATE(RoomRect)
VT_PROTO_INSTANTIATE(BossDefeatFX)
VT_PROTO_INSTANTIATE(StateMsg)

#undef VT_PROTO_INSTANTIATE

}  // namespace vantrel::proto
