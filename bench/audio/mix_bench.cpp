// Cost of the audio mix: three looping players for 60 s of audio, as a fraction of real time
// on one core. "ogg" decodes the built-in tracks as it plays (what the game does); "pcm" mixes
// already decoded frames (the mixer alone). Also the cost of starting a looping track, which a
// change of track pays on the game loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/shell/music.h"
#include "engine/audio.h"
#include "engine/ogg.h"

namespace {

using vantrel::engine::AudioContext;
using vantrel::engine::AudioPlayer;
using vantrel::engine::LoopStream;

constexpr int kSeconds = 60;
constexpr int kBlock = 1024;  // frames per mixed block, as the device asks

const char* const kTracks[] = {"music/cold-storage.ogg", "music/resonance-cascade.ogg", "music/pre-cataclysm.ogg"};

std::unique_ptr<vantrel::engine::SeekableAudioStream> source(const char* name, bool decoded) {
  const auto bytes = *vantrel::client::EmbeddedMusicFile(name);
  if (decoded) return std::make_unique<vantrel::engine::PcmStream>(vantrel::engine::DecodeOgg(bytes).value());
  return std::move(vantrel::engine::OggStream::Open(bytes).value());
}

void mixThreeLoops(benchmark::State& state, bool decoded) {
  auto ctx = AudioContext::Manual();
  std::vector<std::unique_ptr<AudioPlayer>> players;
  for (const char* name : kTracks) {
    auto s = source(name, decoded);
    const int64_t frames = s->Frames();
    auto p = ctx->NewPlayer(std::make_unique<LoopStream>(std::move(s), 0, frames));
    (*p)->SetVolume(0.5);
    (*p)->Play();
    players.push_back(std::move(p.value()));
  }
  std::vector<float> out(kBlock * 2);
  for (auto _ : state) {
    for (int done = 0; done < kSeconds * vantrel::engine::kAudioSampleRate; done += kBlock) {
      ctx->Render(out.data(), kBlock);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of work per second of audio.
  state.counters["rt_fraction"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MixThreeLoopsOgg(benchmark::State& state) { mixThreeLoops(state, false); }
void BM_MixThreeLoopsPcm(benchmark::State& state) { mixThreeLoops(state, true); }

void BM_StartLoopPlayer(benchmark::State& state) {
  auto ctx = AudioContext::Manual();
  const auto bytes = *vantrel::client::EmbeddedMusicFile(kTracks[1]);
  for (auto _ : state) {
    auto s = vantrel::engine::OggStream::Open(bytes);
    const int64_t frames = (*s)->Frames();
    auto p = ctx->NewPlayer(std::make_unique<LoopStream>(std::move(s.value()), 0, frames));
    benchmark::DoNotOptimize(p);
  }
}

BENCHMARK(BM_MixThreeLoopsOgg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MixThreeLoopsPcm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartLoopPlayer)->Unit(benchmark::kMicrosecond);

}  // namespace
