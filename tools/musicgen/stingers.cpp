// The two one-shot stingers.
#include <algorithm>
#include <array>

#include "tracks.h"

namespace vantrel::musicgen {

// A rising arpeggio into a brass cadence (B flat to C major), drums, a cymbal and a shimmer
// of bells, about three seconds.
Bus TunedReaction() {
  Mixdown m(Frames(3.3), false);
  uint64_t seed = 500;
  PluckParams pluck;
  pluck.cutoffStart = 6000;
  pluck.decay = 0.5;
  BellParams bell;
  bell.ratio = 3.0;
  bell.index = 1.4;
  bell.decay = 0.9;
  BrassParams brass;
  brass.swell = 0.06;
  brass.cutoffHigh = 3800;
  brass.release = 0.5;

  const std::array<int, 6> run{58, 62, 65, 70, 74, 77};  // B flat major, rising
  for (size_t k = 0; k < run.size(); ++k) {
    const int64_t at = Frames(0.05 * static_cast<double>(k));
    PluckNote(m.To(-0.4f + 0.16f * static_cast<float>(k), 0.3f, 0), at, Frames(0.2), MidiHz(run[k]), 0.2f, pluck);
    BellNote(m.To(0.3f - 0.1f * static_cast<float>(k), 0.3f, 0), at, MidiHz(run[k] + 12), 0.06f, bell);
  }
  for (const int v : {46, 53, 58, 62, 65}) BrassNote(m.To(0, 0.3f, 0), 0, Frames(0.26), MidiHz(v), 0.16f, brass);
  const int64_t hit = Frames(0.36);
  for (const int v : {48, 55, 60, 64, 67, 72}) {
    BrassNote(m.To(v % 2 ? 0.2f : -0.2f, 0.45f, 0), hit, Frames(1.55), MidiHz(v), 0.17f, brass);
  }
  Taiko(m.To(0, 0.3f, 0), 0, 0.6f, 80, ++seed);
  Kick(m.To(0, 0.2f, 0), hit, 0.8f);
  Taiko(m.To(0, 0.4f, 0), hit, 0.8f, 65, ++seed);
  Hat(m.To(-0.3f, 0.5f, 0), hit, 0.2f, 0.8, ++seed);
  Hat(m.To(0.3f, 0.5f, 0), hit, 0.2f, 0.7, ++seed);
  const std::array<int, 5> shimmer{84, 88, 91, 96, 100};
  for (size_t k = 0; k < shimmer.size(); ++k) {
    BellNote(m.To(k % 2 ? 0.5f : -0.5f, 0.6f, 0), hit + Frames(0.08 * static_cast<double>(k)), MidiHz(shimmer[k]),
             0.07f, bell);
  }

  ReverbParams rp;
  rp.room = 0.82;
  rp.gain = 0.32;
  DelayParams dp;
  dp.gain = 0;
  Bus out = m.Finish(rp, dp, 1.2, 0.85, -14);
  FadeEdges(out, 0.004, 0.6);
  return out;
}

// A tone that collapses: falling pitch through a crushed, stuttering, decimated signal, a
// minor-second blip, noise glitches and a low thud, about 1.8 seconds.
Bus FalloDeFase() {
  Mixdown m(Frames(1.8), false);
  Rng rng(0xFA11);
  uint64_t seed = 600;

  // The falling tone: pitch from 880 Hz to 55 Hz, crushed to a few levels, held for ever more
  // samples, and chopped into stutters during its first quarter second.
  {
    Osc saw, sq;
    Svf f;
    f.Set(3000, 1.5);
    const int64_t len = Frames(1.05);
    float held = 0;
    int64_t i = 0;
    Render(m.To(0, 0.25f, 0), Frames(0.04), len, 0.5f, [&] {
      const double t = static_cast<double>(i) / kRate;
      const double x = t / 1.05;
      const double hz = 880 * std::pow(55.0 / 880.0, std::pow(x, 0.7));
      saw.SetHz(hz);
      sq.SetHz(hz * 1.006);
      f.Step(0.6f * saw.Saw() + 0.4f * sq.Pulse(0.3));
      const int hold = 1 + static_cast<int>(14 * x);
      if (i % hold == 0) held = std::round(f.low * 6.0f) / 6.0f;
      const bool chop = t < 0.26 && static_cast<int>(t / 0.04) % 3 == 2;
      const double env = std::min(1.0, t / 0.004) * (1 - 0.6 * x) * (chop ? 0.0 : 1.0) * std::min(1.0, (1 - x) / 0.03);
      ++i;
      return static_cast<float>(held * env);
    });
  }
  // A dissonant blip: E and F together, square and short.
  for (const int note : {64, 65}) {
    Osc o;
    o.SetHz(MidiHz(note));
    int64_t i = 0;
    Render(m.To(note == 64 ? -0.3f : 0.3f, 0.3f, 0), 0, Frames(0.16), 0.12f, [&] {
      const double t = static_cast<double>(i) / kRate;
      ++i;
      return static_cast<float>(o.Pulse(0.5) * std::min(1.0, t / 0.003) * std::exp(-t / 0.07));
    });
  }
  // Glitches: short bands of noise at scattered moments.
  for (int k = 0; k < 9; ++k) {
    const int64_t at = Frames(0.05 + rng.Uniform() * 0.95);
    const int64_t len = Frames(0.008 + rng.Uniform() * 0.025);
    const double hz = 800 + rng.Uniform() * 6000;
    NoiseSwell(m.To(rng.Bipolar() * 0.7f, 0.2f, 0), at, len, 0.5f, hz, hz * 0.7, false, ++seed);
  }
  Kick(m.To(0, 0.3f, 0), Frames(1.02), 0.7f, 0.7);
  NoiseSwell(m.To(0, 0.3f, 0), Frames(1.02), Frames(0.5), 0.25f, 1500, 200, false, ++seed);

  ReverbParams rp;
  rp.room = 0.7;
  rp.gain = 0.25;
  DelayParams dp;
  dp.gain = 0;
  Bus out = m.Finish(rp, dp, 1.6, 0.85, -13);
  FadeEdges(out, 0.004, 0.35);
  return out;
}

}  // namespace vantrel::musicgen
