// The JSON codec against nlohmann/json on the same work: a representative snapshot
// (data/snapshot.json, made by data/gen_snapshot.py) read into the same records, and one input
// line written.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "proto/base64.h"
#include "proto/codec.h"
#include "proto/encode.h"
#include "proto/records.h"

namespace vantrel::proto {
namespace {

std::string snapshotText() {
  std::ifstream in(std::string(VT_BENCH_DATA) + "/snapshot.json", std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "codec_bench: cannot read %s/snapshot.json\n", VT_BENCH_DATA);
    std::exit(1);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// nlohmann/json filling the records, driven by the same Fields() description as our decoder
// so that both do the same work: every member looked up, type-checked and converted.
template <class T>
void fromNlohmann(const nlohmann::json& j, T& out);

template <Record R>
void recordFromNlohmann(const nlohmann::json& j, R& rec) {
  if (!j.is_object()) throw std::runtime_error("expected an object");
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              auto it = j.find(f.name);
              if (it != j.end()) fromNlohmann(*it, rec.*(f.member));
            }(),
            ...);
      },
      R::Fields());
}

template <class T>
void fromNlohmann(const nlohmann::json& j, T& out) {
  if (j.is_null()) {
    if constexpr (kIsVector<T> || kIsStringMap<T>) out.clear();
    return;
  }
  if constexpr (std::is_same_v<T, Bytes>) {
    auto bytes = DecodeBase64(j.get_ref<const std::string&>());
    if (!bytes) throw std::runtime_error("bad base64");
    out = std::move(*bytes);
  } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
    out = j.get<std::vector<bool>>();
  } else if constexpr (kIsVector<T>) {
    if (!j.is_array()) throw std::runtime_error("expected an array");
    out.clear();
    out.reserve(j.size());
    for (const auto& e : j) fromNlohmann(e, out.emplace_back());
  } else if constexpr (kIsStringMap<T>) {
    if (!j.is_object()) throw std::runtime_error("expected an object");
    out.clear();
    for (const auto& [k, v] : j.items()) fromNlohmann(v, out[k]);
  } else if constexpr (Record<T>) {
    recordFromNlohmann(j, out);
  } else {
    out = j.get<T>();  // throws on a type mismatch
  }
}

StateMsg decodeWithNlohmann(const std::string& text) {
  StateMsg msg;
  fromNlohmann(nlohmann::json::parse(text), msg);
  return msg;
}

void BM_DecodeSnapshot_Ours(benchmark::State& state) {
  const std::string text = snapshotText();
  SnapshotDecoder decoder;
  {
    auto ours = decoder.Decode(text);
    if (!ours.ok()) {
      state.SkipWithError(ours.error().message.c_str());
      return;
    }
    if (!(ours.value() == decodeWithNlohmann(text))) {
      state.SkipWithError("the two decoders disagree");
      return;
    }
  }
  for (auto _ : state) {
    auto msg = decoder.Decode(text);
    benchmark::DoNotOptimize(msg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSnapshot_Ours)->Unit(benchmark::kMicrosecond);

// The same without keeping a decoder: a parser is set up for every snapshot.
void BM_DecodeSnapshot_OursOneShot(benchmark::State& state) {
  const std::string text = snapshotText();
  for (auto _ : state) {
    auto msg = DecodeSnapshot(text);
    benchmark::DoNotOptimize(msg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSnapshot_OursOneShot)->Unit(benchmark::kMicrosecond);

void BM_DecodeSnapshot_Nlohmann(benchmark::State& state) {
  const std::string text = snapshotText();
  for (auto _ : state) {
    auto msg = decodeWithNlohmann(text);
    benchmark::DoNotOptimize(msg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSnapshot_Nlohmann)->Unit(benchmark::kMicrosecond);

// One "input" line as the game screen writes it every update.
void BM_EncodeInput(benchmark::State& state) {
  Input in;
  in.Up = true;
  in.Right = true;
  in.MeditateElement = 2;
  for (auto _ : state) {
    ++in.Seq;
    std::string line = EncodeEnvelope(kMsgInput, in);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_EncodeInput);

}  // namespace
}  // namespace vantrel::proto
