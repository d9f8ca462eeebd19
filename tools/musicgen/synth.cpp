/*
 * Synthesises the notes, drums and effects of the music at kRate frames a second. Each instrument
 * sets up its oscillators, filters and noise, then hands Render a lambda that returns one sample
 * per call and counts frames in its own `i`. Noise and random phases come from an Rng built from
 * the passed seed, so the same arguments repeat the same sound. The effects work on whole buses,
 * and Mixdown::Finish chains them: delay first, then reverb, then mastering.
 */
#include "synth.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vantrel::musicgen {
namespace {

// Smooths the step of a naive waveform over one frame either side of the phase wrap, which reduces
// aliasing. `t` is the phase from 0 to 1 and `dt` its step per frame; away from the wrap the
// result is 0. With dt 0.01 and t 0.005 it returns -0.25, so Saw() gives -0.99 + 0.25 = -0.74; at
// t 0.995 the signs mirror and it gives 0.74.
float polyBlep(double t, double dt) {
  if (dt <= 0) return 0;
  if (t < dt) {
    t /= dt;
    return static_cast<float>(t + t - t * t - 1);
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return static_cast<float>(t * t + t + t + 1);
  }
  return 0;
}

double cents(double c) { return std::pow(2.0, c / 1200.0); }

// The frames of a decaying sound until it falls below about -43 dB; the voices fade out over the
// last tenth of it.
int64_t tailFrames(double decaySeconds) { return Frames(decaySeconds * 5); }
// For a total of 1000 this is 1 up to frame 900, 0.5 at 950 and 0.01 at 999. Below 10 frames the
// ramp is empty, and no frame before `total` reaches the division.
float tailFade(int64_t i, int64_t total) {
  const int64_t from = total - total / 10;
  return i < from ? 1.0f : static_cast<float>(total - i) / static_cast<float>(total - from);
}

struct SineTable {
  // The extra entry closes the cycle, so reading v[i + 1] stays in bounds for each i below
  // kSineSize.
  float v[kSineSize + 1];
  SineTable() {
    for (int i = 0; i <= kSineSize; ++i) v[i] = static_cast<float>(std::sin(2 * kPi * i / kSineSize));
  }
};
// The constructor may run as late as static initialisation, so nothing that reads the table should
// be called from another file's static initialiser.
const SineTable kSine;

// Runs `step` over every frame of the bus. On a loop bus the effect first runs, unheard, over
// the loop's last seconds, so that its state at the start is the state it has at the end (the
// effects here forget their input within a few seconds).
template <typename Step>
void runEffect(const Bus& in, Step&& step) {
  // `step` must update its state on both passes but write output only when its second argument is
  // true. A loop shorter than twelve seconds warms up over its whole length once.
  const int64_t n = in.Frames();
  if (in.Loop()) {
    for (int64_t i = std::max<int64_t>(0, n - Frames(12)); i < n; ++i) step(i, false);
  }
  for (int64_t i = 0; i < n; ++i) step(i, true);
}

}  // namespace

const float* const kSineTable = kSine.v;

// Adds only the frames both buses have; the rest of a longer `other` is dropped.
void Bus::Mix(const Bus& other, float gain) {
  const size_t n = std::min(l.size(), other.l.size());
  for (size_t i = 0; i < n; ++i) {
    l[i] += other.l[i] * gain;
    r[i] += other.r[i] * gain;
  }
}

void Bus::Scale(float gain) {
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] *= gain;
    r[i] *= gain;
  }
}

float Osc::Saw() {
  const float v = static_cast<float>(2 * phase - 1) - polyBlep(phase, inc);
  Advance();
  return v;
}

float Osc::Pulse(double width) {
  float v = phase < width ? 1.0f : -1.0f;
  v += polyBlep(phase, inc);
  // t2 is the phase since the falling edge: width 0.3 and phase 0.35 give 1.05, wrapped to 0.05.
  // The rising edge at phase 0 adds the correction and this edge subtracts it.
  double t2 = phase + 1 - width;
  if (t2 >= 1) t2 -= 1;
  v -= polyBlep(t2, inc);
  Advance();
  return v;
}

// Needs no polyBlep, since the wave changes slope but never jumps: 1 at phase 0, -1 at phase 0.5.
float Osc::Triangle() {
  const float v = static_cast<float>(4 * std::abs(phase - 0.5) - 1);
  Advance();
  return v;
}

// Changes only the coefficients, not the filter's memory, so instruments can retune it in the
// middle of a note.
void Svf::Set(double hz, double q) {
  // tan() runs off towards infinity at half the sample rate, so the cutoff stops at 45% of it,
  // 21600 Hz at 48 kHz.
  hz = std::clamp(hz, 10.0, kRate * 0.45);
  g = static_cast<float>(std::tan(kPi * hz / kRate));
  k = static_cast<float>(1 / std::max(q, 0.05));
  a1 = 1 / (1 + g * (g + k));
  a2 = g * a1;
  a3 = g * a2;
}

// `i` and `gate` are in frames, the times in seconds. The release starts from the level reached at
// the gate, so a short note does not jump: with an attack of 0.1 s and a gate at 0.05 s it falls
// from 0.5.
float Adsr(int64_t i, int64_t gate, double attack, double decay, double sustain, double release) {
  auto held = [&](double t) {
    // A zero attack or decay makes its test fail, so neither division is reached with a zero
    // divisor.
    if (t < attack) return t / attack;
    if (t < attack + decay) return 1 - (1 - sustain) * (t - attack) / decay;
    return sustain;
  };
  const double t = static_cast<double>(i) / kRate;
  const double g = static_cast<double>(gate) / kRate;
  if (i < gate) return static_cast<float>(held(t));
  const double x = std::min(1.0, (t - g) / std::max(release, 1e-4));
  return static_cast<float>(held(g) * (1 - x) * (1 - x));
}

// ---- Instruments ----

void PadNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const PadParams& p, uint64_t seed) {
  Rng rng(seed);
  // Even voices go to one side of the pan and odd voices to the other, each side with its own
  // filter and LFO phase, which widens the sound.
  for (int side = 0; side < 2; ++side) {
    std::vector<Osc> osc;
    for (int v = side; v < p.voices; v += 2) {
      Osc s;
      // Spreads the voices evenly from -1 to 1: five voices get -1, -0.5, 0, 0.5 and 1. A lone
      // voice stays in tune.
      const double spread = p.voices > 1 ? (2.0 * v / (p.voices - 1) - 1) : 0;
      s.SetHz(hz * cents(spread * p.detuneCents));
      s.phase = rng.Uniform();
      osc.push_back(s);
    }
    // A single voice leaves the odd side with nothing to play.
    if (osc.empty()) continue;
    Svf f;
    const double lfoPhase = rng.Uniform();
    const int64_t total = len + Frames(p.release);
    int64_t i = 0;
    // Detuned voices add roughly in power, so dividing by the root of their count keeps the
    // loudness about level.
    const float norm = 1.0f / std::sqrt(static_cast<float>(p.voices));
    Out so = o;
    so.pan = std::clamp(o.pan + (side ? 0.55f : -0.55f), -1.0f, 1.0f);
    Render(so, at, total, vel * norm, [&] {
      // Retuning every 32 frames spares the pow() and tan() on the frames between.
      if ((i & 31) == 0) {
        const double t = static_cast<double>(i) / kRate;
        f.Set(p.cutoff * std::pow(2.0, p.lfoDepth * Sin2Pi(p.lfoHz * t + lfoPhase)), p.q);
      }
      float x = 0;
      for (auto& s : osc) {
        const float saw = s.Saw();
        // Built from the phase directly, because calling Triangle() as well would advance the
        // oscillator twice a frame and raise it an octave.
        const float tri = 1 - 4 * std::abs(static_cast<float>(s.phase) - 0.5f);
        x += static_cast<float>(p.brightness) * saw + static_cast<float>(1 - p.brightness) * tri;
      }
      f.Step(x);
      const float env = Adsr(i, len, p.attack, 0.5, 0.85, p.release);
      ++i;
      return f.low * env;
    });
  }
}

void PluckNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const PluckParams& p) {
  Osc a, b;
  a.SetHz(hz);
  b.SetHz(hz * cents(6));
  Svf f;
  const int64_t release = Frames(0.03);
  // The note ends at `len` or when its decay has died away, whichever is sooner. With a decay of
  // 0.5 s the tail is 2.5 s, so a note of 0.2 s lasts 0.23 s with its release.
  const int64_t total = std::min(len, tailFrames(p.decay)) + release;
  const double envStep = std::exp(-1.0 / (p.decay * kRate));
  // `cut` is stepped once every 16 frames, so each step carries 16 frames of decay; it must change
  // together with the mask below.
  const double cutStep = std::exp(-16.0 / (p.filterDecay * kRate));
  double env = 1, cut = 1;
  int64_t i = 0;
  Render(o, at, total, vel, [&] {
    if ((i & 15) == 0) {
      f.Set(p.cutoffEnd + (p.cutoffStart - p.cutoffEnd) * cut, p.q);
      cut *= cutStep;
    }
    const float x = static_cast<float>(1 - p.pulseMix) * a.Saw() + static_cast<float>(p.pulseMix) * b.Pulse(0.35);
    f.Step(x);
    // Ramps in over 96 frames, 2 ms at 48 kHz, so that the onset does not click.
    double g = env * std::min(1.0, static_cast<double>(i) / 96.0);
    if (i >= len) g *= std::max(0.0, 1 - static_cast<double>(i - len) / static_cast<double>(release));
    env *= envStep;
    ++i;
    return f.low * static_cast<float>(g);
  });
}

void BassNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const BassParams& p) {
  Osc saw, sub;
  saw.SetHz(hz);
  sub.SetHz(hz);
  Svf f;
  const int64_t total = len + Frames(p.release);
  int64_t i = 0;
  Render(o, at, total, vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    if ((i & 15) == 0) f.Set(p.cutoff + p.envAmount * std::exp(-t / p.envDecay), p.q);
    f.Step(saw.Saw());
    // The sine skips the filter, so the fundamental stays firm when the cutoff is low. The saw
    // gives up half of what the sine gains: a subMix of 0.6 gives 0.7 saw and 0.6 sine.
    const float x = f.low * static_cast<float>(1 - p.subMix * 0.5) + static_cast<float>(p.subMix) * sub.Sine();
    const float env = Adsr(i, len, p.attack, 0.1, 0.85, p.release);
    ++i;
    return x * env;
  });
}

// Phase modulation: a sine at hz * ratio shifts the phase of the sounding sine. The depth of the
// shift decays on its own time, so the overtones fade separately from the loudness.
void BellNote(const Out& o, int64_t at, double hz, float vel, const BellParams& p) {
  double pc = 0, pm = 0;
  const double ic = hz / kRate, im = hz * p.ratio / kRate;
  const int64_t total = tailFrames(p.decay);
  const double envStep = std::exp(-1.0 / (p.decay * kRate)), indexStep = std::exp(-1.0 / (p.indexDecay * kRate));
  // The index is in radians, while Sin2Pi takes its phase in cycles.
  double env = 1, index = p.index / (2 * kPi);
  const int64_t attack = std::max<int64_t>(1, Frames(p.attack));
  int64_t i = 0;
  Render(o, at, total, vel, [&] {
    const double v = Sin2Pi(pc + index * Sin2Pi(pm));
    pc += ic;
    pm += im;
    // One subtraction is enough as long as both frequencies stay below kRate.
    if (pc >= 1) pc -= 1;
    if (pm >= 1) pm -= 1;
    const double a = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
    const double out = v * env * a * tailFade(i, total);
    env *= envStep;
    index *= indexStep;
    ++i;
    return static_cast<float>(out);
  });
}

void LeadNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const LeadParams& p) {
  Osc a, b, c;
  Svf f;
  f.Set(p.cutoff, p.q);
  const int64_t total = len + Frames(p.release);
  int64_t i = 0;
  Render(o, at, total, vel, [&] {
    if ((i & 15) == 0) {
      const double t = static_cast<double>(i) / kRate;
      double h = hz;
      // The glide is even in musical interval, not in hertz: from 220 to 880 Hz it passes 440 at
      // half time. A glideFromHz of 0 turns it off and keeps it out of the division.
      if (p.glideFromHz > 0 && t < p.glideTime) h = p.glideFromHz * std::pow(hz / p.glideFromHz, t / p.glideTime);
      // The vibrato stays out until its delay has passed, then deepens over 0.3 s.
      const double vibAmt = std::clamp((t - p.vibratoDelay) / 0.3, 0.0, 1.0);
      h *= cents(vibAmt * p.vibratoCents * Sin2Pi(p.vibratoHz * t));
      a.SetHz(h);
      b.SetHz(h * cents(7));
      c.SetHz(h);
      // Works inside the 16-frame check because each multiple of 32 is also one of 16. The cutoff
      // starts at 1.8 times its set value and settles quickly.
      if ((i & 31) == 0) f.Set(p.cutoff * (1 + 0.8 * std::exp(-t / 0.08)), p.q);
    }
    f.Step(0.5f * a.Saw() + 0.35f * b.Saw() + 0.3f * c.Pulse(0.5));
    const float env = Adsr(i, len, p.attack, 0.2, 0.8, p.release);
    ++i;
    return f.low * env;
  });
}

void BrassNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const BrassParams& p) {
  std::array<Osc, 3> osc;
  const std::array<double, 3> detune{-6, 0, 7};
  Svf f;
  const int64_t total = len + Frames(p.release);
  int64_t i = 0;
  for (size_t k = 0; k < osc.size(); ++k) {
    osc[k].SetHz(hz * cents(detune[k]));
    // Different start phases keep the three saws from jumping together on the first frames.
    osc[k].phase = 0.31 * static_cast<double>(k);
  }
  Render(o, at, total, vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    if ((i & 15) == 0) {
      const double rise = std::min(1.0, t / p.swell);
      // The filter opens during the swell, then closes by 30% over 0.4 s: with a swell of 0.06 s
      // it is fully open at 0.06 s and at 0.7 from 0.46 s on.
      const double open = rise * (1 - 0.3 * std::min(1.0, std::max(0.0, t - p.swell) / 0.4));
      f.Set(p.cutoffLow + (p.cutoffHigh - p.cutoffLow) * open, 0.9);
    }
    float x = 0;
    for (auto& s : osc) x += s.Saw();
    f.Step(x * 0.4f);
    const float env = Adsr(i, len, p.swell, 0.3, 0.8, p.release);
    ++i;
    return f.low * env;
  });
}

void ChoirNote(const Out& o, int64_t at, int64_t len, double hz, float vel, uint64_t seed) {
  Rng rng(seed);
  std::array<Osc, 3> osc;
  for (size_t k = 0; k < osc.size(); ++k) osc[k].phase = rng.Uniform();
  // These are frequency ratios, already converted from cents, unlike the table in BrassNote.
  const std::array<double, 3> detune{cents(-9), 1, cents(8)};
  std::array<Svf, 3> formant;
  const std::array<double, 3> fHz{800, 1150, 2900}, fQ{5, 6, 8};
  const std::array<float, 3> fGain{1.0f, 0.55f, 0.22f};
  for (size_t k = 0; k < formant.size(); ++k) formant[k].Set(fHz[k], fQ[k]);
  const double vibPhase = rng.Uniform();
  // The extra time must match the release given to Adsr below, or the note would be cut off before
  // it reaches zero.
  const int64_t total = len + Frames(1.2);
  int64_t i = 0;
  Render(o, at, total, vel, [&] {
    if ((i & 15) == 0) {
      const double t = static_cast<double>(i) / kRate;
      const double vib = cents(9 * Sin2Pi(4.6 * t + vibPhase));
      // Frame 0 passes the check above, so the pitches are set before the first Saw() call.
      for (size_t k = 0; k < osc.size(); ++k) osc[k].SetHz(hz * vib * detune[k]);
    }
    float x = 0;
    for (auto& s : osc) x += s.Saw();
    float y = 0;
    // The filters run side by side on the same input and their bands are summed. Their centres
    // stay put whatever the note, which gives the vowel-like colour.
    for (size_t k = 0; k < formant.size(); ++k) {
      formant[k].Step(x);
      y += formant[k].band * fGain[k];
    }
    const float env = Adsr(i, len, 0.7, 0.1, 1.0, 1.2);
    ++i;
    return y * env * 0.5f;
  });
}

// ---- Drums ----

void Kick(const Out& o, int64_t at, float vel, double tune) {
  double ph = 0;
  int64_t i = 0;
  const int64_t total = tailFrames(0.28);
  Render(o, at, total, vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    const double hz = tune * (46 + 120 * std::exp(-t / 0.035));
    // The pitch drops from 166 Hz towards 46 Hz when `tune` is 1. The phase is summed frame by
    // frame, since hz * t would be wrong for a moving pitch.
    ph += hz / kRate;
    const double body = Sin2Pi(ph) * std::exp(-t / 0.28);
    const double click = Sin2Pi(1800 * t) * std::exp(-t / 0.002) * 0.25;
    const float fade = tailFade(i, total);
    ++i;
    // Dividing by tanh(1.6) brings a full-scale input of 1 back to 1 after the saturation.
    return static_cast<float>(std::tanh(1.6 * (body + click)) / std::tanh(1.6)) * fade;
  });
}

void Snare(const Out& o, int64_t at, float vel, uint64_t seed) {
  Rng rng(seed);
  Svf f;
  f.Set(2200, 0.7);
  double p1 = 0, p2 = 0;
  int64_t i = 0;
  const int64_t total = tailFrames(0.13);
  Render(o, at, total, vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    p1 += 186.0 / kRate;
    p2 += 334.0 / kRate;
    const double tone = (Sin2Pi(p1) + 0.5 * Sin2Pi(p2)) * std::exp(-t / 0.06);
    f.Step(rng.Bipolar());
    const double noise = (f.band + 0.4 * f.high) * std::exp(-t / 0.13);
    const float fade = tailFade(i, total);
    ++i;
    return static_cast<float>(0.55 * tone + 0.9 * noise) * fade;
  });
}

void Hat(const Out& o, int64_t at, float vel, double decay, uint64_t seed) {
  Rng rng(seed);
  Svf hp, bp;
  hp.Set(7500, 0.8);
  bp.Set(10500, 2.5);
  int64_t i = 0;
  const int64_t total = tailFrames(decay);
  Render(o, at, total, vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    const float n = rng.Bipolar();
    hp.Step(n);
    // Both filters hear the same noise sample, so the high-pass and the band around 10.5 kHz blend
    // as one sound.
    bp.Step(n);
    const float fade = tailFade(i, total);
    ++i;
    return static_cast<float>((0.7 * hp.high + 0.5 * bp.band) * std::exp(-t / decay)) * fade;
  });
}

void Taiko(const Out& o, int64_t at, float vel, double hz, uint64_t seed) {
  Rng rng(seed);
  OnePole lp;
  lp.Set(400);
  double ph = 0;
  int64_t i = 0;
  const int64_t total = tailFrames(0.42);
  Render(o, at, total, vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    ph += hz * (1 + 0.7 * std::exp(-t / 0.05)) / kRate;
    // `ph` is left unwrapped, because 2.3 * ph would jump if it were folded back to 0 at each
    // cycle. The pitch starts at 1.7 times `hz` and settles to it.
    const double body = (Sin2Pi(ph) + 0.25 * Sin2Pi(2.3 * ph)) * std::exp(-t / 0.42);
    const double thump = lp.Step(rng.Bipolar()) * std::exp(-t / 0.06) * 2.5;
    const double attack = std::min(1.0, static_cast<double>(i) / 48.0);
    const float fade = tailFade(i, total);
    ++i;
    return static_cast<float>(std::tanh(1.3 * (body + thump)) * attack) * fade;
  });
}

void Clap(const Out& o, int64_t at, float vel, uint64_t seed) {
  Rng rng(seed);
  Svf f;
  f.Set(1300, 1.2);
  int64_t i = 0;
  // The decay starts 22 ms in, so that time is added to the length of the tail.
  const int64_t total = Frames(0.022) + tailFrames(0.11);
  Render(o, at, total, vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    double env = std::exp(-std::max(0.0, t - 0.022) / 0.11) * tailFade(i, total);
    for (int k = 0; k < 3; ++k) {
      const double tk = t - 0.0075 * k;
      if (tk >= 0 && tk < 0.0075) env = std::max(env, std::exp(-tk / 0.003));
    }
    f.Step(rng.Bipolar());
    ++i;
    return static_cast<float>(f.band * env * 1.6);
  });
}

void Click(const Out& o, int64_t at, float vel, double hz) {
  int64_t i = 0;
  // After 0.06 s the decay has run 7.5 time constants, to about 0.0006, so no closing fade is
  // needed.
  Render(o, at, Frames(0.06), vel, [&] {
    const double t = static_cast<double>(i) / kRate;
    ++i;
    return static_cast<float>(Sin2Pi(hz * t) * std::exp(-t / 0.008));
  });
}

void NoiseSwell(const Out& o, int64_t at, int64_t len, float vel, double fromHz, double toHz, bool rising,
                uint64_t seed) {
  Rng rng(seed);
  Svf f;
  int64_t i = 0;
  Render(o, at, len, vel, [&] {
    const double x = static_cast<double>(i) / static_cast<double>(std::max<int64_t>(len, 1));
    // The centre moves evenly in interval, so both ends must be above zero: 1500 to 200 Hz passes
    // about 548 Hz halfway.
    if ((i & 31) == 0) f.Set(fromHz * std::pow(toHz / fromHz, x), 1.4);
    f.Step(rng.Bipolar());
    const double env = rising ? x * x : (1 - x) * (1 - x);
    // Ramps both ends over 240 frames, 5 ms at 48 kHz, against clicks. A band of 384 frames is at
    // most 192 from an end, so its edge factor tops out at 0.8.
    const double edge = std::min(1.0, std::min(static_cast<double>(i), static_cast<double>(len - i)) / 240.0);
    ++i;
    return static_cast<float>(f.band * env * edge);
  });
}

// ---- Effects ----

void Reverb(const Bus& in, Bus& out, const ReverbParams& p) {
  // The line lengths below are in frames at 44.1 kHz; scaling keeps their times the same, so 1116
  // becomes 1214 at 48 kHz.
  const double scale = kRate / 44100.0;
  constexpr std::array<int, 8> kComb{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  constexpr std::array<int, 4> kAllpass{556, 441, 341, 225};
  // The right channel's lines are longer by this much, so its echoes fall at other moments than
  // the left's.
  constexpr int kSpread = 23;
  struct Comb {
    std::vector<float> buf;
    size_t idx = 0;
    float store = 0;
  };
  struct Allpass {
    std::vector<float> buf;
    size_t idx = 0;
  };
  std::array<std::array<Comb, 8>, 2> combs;
  std::array<std::array<Allpass, 4>, 2> allpasses;
  for (int ch = 0; ch < 2; ++ch) {
    for (size_t k = 0; k < kComb.size(); ++k) {
      combs[ch][k].buf.assign(static_cast<size_t>((kComb[k] + ch * kSpread) * scale), 0.0f);
    }
    for (size_t k = 0; k < kAllpass.size(); ++k) {
      allpasses[ch][k].buf.assign(static_cast<size_t>((kAllpass[k] + ch * kSpread) * scale), 0.0f);
    }
  }
  // The feedback must stay below 1, or the combs would never die away and the warm-up in runEffect
  // could not settle.
  const float feedback = static_cast<float>(p.room), damp = static_cast<float>(p.damp);
  // Width 1 gives each side its own reverb at full gain; width 0 gives both sides the same
  // half-and-half mix.
  const float wet1 = static_cast<float>(p.gain * (p.width / 2 + 0.5));
  const float wet2 = static_cast<float>(p.gain * ((1 - p.width) / 2));
  runEffect(in, [&](int64_t i, bool write) {
    const float x = (in.l[static_cast<size_t>(i)] + in.r[static_cast<size_t>(i)]) * 0.015f;
    std::array<float, 2> y{0, 0};
    for (int ch = 0; ch < 2; ++ch) {
      float acc = 0;
      for (auto& c : combs[ch]) {
        const float v = c.buf[c.idx];
        // A low-pass inside the loop, so the high frequencies fade sooner with each round.
        c.store = v * (1 - damp) + c.store * damp;
        c.buf[c.idx] = x + c.store * feedback;
        if (++c.idx == c.buf.size()) c.idx = 0;
        acc += v;
      }
      for (auto& a : allpasses[ch]) {
        const float v = a.buf[a.idx];
        // `acc` has to be stored before it is replaced below. These stages multiply the echoes so
        // that they blur together.
        a.buf[a.idx] = acc + v * 0.5f;
        if (++a.idx == a.buf.size()) a.idx = 0;
        acc = v - acc;
      }
      y[ch] = acc;
    }
    if (write) {
      out.l[static_cast<size_t>(i)] += wet1 * y[0] + wet2 * y[1];
      out.r[static_cast<size_t>(i)] += wet1 * y[1] + wet2 * y[0];
    }
  });
}

void Delay(const Bus& in, Bus& out, const DelayParams& p) {
  // At least one frame, so the index and the wrap below stay valid for a delay of zero.
  const size_t d = static_cast<size_t>(std::max<int64_t>(1, Frames(p.seconds)));
  std::vector<float> bl(d, 0.0f), br(d, 0.0f);
  size_t idx = 0;
  OnePole fl, fr;
  fl.Set(p.cutoff);
  fr.Set(p.cutoff);
  const float fb = static_cast<float>(p.feedback), g = static_cast<float>(p.gain);
  runEffect(in, [&](int64_t i, bool write) {
    const float xl = in.l[static_cast<size_t>(i)], xr = in.r[static_cast<size_t>(i)];
    // Read before the slot is overwritten, so this is the sample stored `d` frames ago.
    const float yl = bl[idx], yr = br[idx];
    if (p.pingPong) {
      // The input enters the left line only and each line feeds the other, so the echoes swap
      // sides from one to the next.
      bl[idx] = (xl + xr) * 0.5f + fb * fr.Step(yr);
      br[idx] = fb * fl.Step(yl);
    } else {
      bl[idx] = xl + fb * fl.Step(yl);
      br[idx] = xr + fb * fr.Step(yr);
    }
    if (++idx == d) idx = 0;
    if (write) {
      out.l[static_cast<size_t>(i)] += g * yl;
      out.r[static_cast<size_t>(i)] += g * yr;
    }
  });
}

void Duck(Bus& bus, const std::vector<int64_t>& at, double depth, double recover) {
  const int64_t n = bus.Frames();
  std::vector<float> gain(static_cast<size_t>(n), 1.0f);
  // The recovery is followed for five time constants, when under 1% of the dip is left.
  const int64_t attack = Frames(0.004), len = Frames(recover * 5);
  for (const int64_t t0 : at) {
    for (int64_t i = -attack; i < len; ++i) {
      int64_t k = t0 + i;
      if (bus.Loop()) {
        // The remainder keeps the sign of k, so -5 in a loop of 1000 stays -5 and the next line
        // makes it 995. A dip near the loop point thus carries over it.
        k %= n;
        if (k < 0) k += n;
      } else if (k < 0 || k >= n) {
        continue;
      }
      // `depth` is the gain left at the hit, not the amount removed: at 0.3 the gain slides from 1
      // to 0.3 just before t0, and is back at about 0.74 after `recover` seconds.
      const double dip = i < 0 ? static_cast<double>(i + attack) / attack
                               : std::exp(-static_cast<double>(i) / (recover * kRate));
      const float g = static_cast<float>(1 - (1 - depth) * dip);
      // Taking the minimum keeps overlapping dips from multiplying into a deeper one.
      gain[static_cast<size_t>(k)] = std::min(gain[static_cast<size_t>(k)], g);
    }
  }
  for (size_t i = 0; i < gain.size(); ++i) {
    bus.l[i] *= gain[i];
    bus.r[i] *= gain[i];
  }
}

void Master(Bus& bus, double drive, double peak, double rmsDb) {
  // Remove DC (a first-order high-pass at about 20 Hz), then saturate gently.
  const float r = static_cast<float>(1 - 2 * kPi * 20 / kRate);
  std::array<float, 2> x1{0, 0}, y1{0, 0};
  runEffect(bus, [&](int64_t i, bool write) {
    const auto u = static_cast<size_t>(i);
    std::array<float*, 2> v{&bus.l[u], &bus.r[u]};
    for (size_t ch = 0; ch < 2; ++ch) {
      const float y = *v[ch] - x1[ch] + r * y1[ch];
      x1[ch] = *v[ch];
      y1[ch] = y;
      // The unheard pass must leave the bus as it is, because the main pass reads the same frames
      // again.
      if (write) *v[ch] = y;
    }
  });
  float pre = 0;
  for (auto* ch : {&bus.l, &bus.r}) {
    for (const float v : *ch) pre = std::max(pre, std::abs(v));
  }
  // A silent bus stops here, before the division by its peak.
  if (pre <= 0) return;
  // The saturation acts on the mix scaled to a peak of 1, whatever the sum of its voices.
  const float d = static_cast<float>(drive) / pre, norm = 1 / std::tanh(static_cast<float>(drive));
  float maxAbs = 0;
  double sum = 0;
  for (auto* ch : {&bus.l, &bus.r}) {
    for (float& v : *ch) {
      // The loudest sample comes out at 1, since d * pre equals the drive and `norm` undoes its
      // tanh. Quieter samples end up louder relative to it.
      v = std::tanh(d * v) * norm;
      maxAbs = std::max(maxAbs, std::abs(v));
      sum += static_cast<double>(v) * v;
    }
  }
  if (maxAbs <= 0) return;
  const double rms = std::sqrt(sum / (2.0 * static_cast<double>(bus.Frames())));
  // Aims for the RMS level unless that would push the peak too high. For -14 dB (0.1995), rms
  // 0.25, maxAbs 1 and peak 0.85, it picks 0.798 over 0.85.
  const double gain = std::min(peak / maxAbs, std::pow(10.0, rmsDb / 20) / rms);
  bus.Scale(static_cast<float>(gain));
}

Bus Mixdown::Finish(const ReverbParams& rp, const DelayParams& dp, double drive, double peak, double rmsDb) {
  Bus echo(dry.Frames(), dry.Loop());
  // The echoes go into the reverb as well as the dry mix, so the delay has to run first. Reverb
  // then adds its output to `dry`, and mastering comes last so that its level covers everything.
  Delay(del, echo, dp);
  dry.Mix(echo, 1);
  rev.Mix(echo, 0.4f);
  Reverb(rev, dry, rp);
  Master(dry, drive, peak, rmsDb);
  // `dry` is a member, so without the move it would be copied. The Mixdown is spent afterwards and
  // must not be finished again.
  return std::move(dry);
}

void FadeEdges(Bus& bus, double inSeconds, double seconds) {
  // The fade-out is cut to the length of the bus. A time of zero makes its test below fail for
  // every frame, so neither division meets a zero.
  const int64_t n = bus.Frames(), fin = Frames(inSeconds), fout = std::min(n, Frames(seconds));
  for (int64_t i = 0; i < n; ++i) {
    float g = 1;
    if (i < fin) g *= static_cast<float>(i) / static_cast<float>(fin);
    if (i >= n - fout) {
      // Falls from 1 at the start of the fade to 1 / fout on the last frame; the square makes the
      // end gentler.
      const float x = static_cast<float>(n - i) / static_cast<float>(fout);
      g *= x * x;
    }
    bus.l[static_cast<size_t>(i)] *= g;
    bus.r[static_cast<size_t>(i)] *= g;
  }
}

}  // namespace vantrel::musicgen
