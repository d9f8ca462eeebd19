// A small deterministic synthesiser: oscillators, filters, envelopes, instruments, drums and
// effects rendering into stereo buses at 48 kHz. Loop buses wrap everything that runs past their
// end back to the start, and effects on them run until their state repeats, so a loop is seamless
// by construction.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vantrel::musicgen {

inline constexpr int kRate = 48000;
inline constexpr double kPi = 3.14159265358979323846;

// xorshift64*: the same numbers on every machine and build.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return s_ * 0x2545F4914F6CDD1Dull;
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  float Bipolar() { return static_cast<float>(Uniform() * 2 - 1); }
  int Below(int n) { return static_cast<int>(Uniform() * n); }

 private:
  uint64_t s_;
};

inline double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A stereo buffer, planar.
class Bus {
 public:
  Bus(int64_t frames, bool loop) : l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames)), loop_(loop) {}
  int64_t Frames() const { return static_cast<int64_t>(l.size()); }
  bool Loop() const { return loop_; }
  // Adds one frame at `at`: wrapped on loop buses, dropped outside a one-shot bus.
  void Add(int64_t at, float vl, float vr) {
    const int64_t n = Frames();
    if (loop_) {
      at %= n;
      if (at < 0) at += n;
    } else if (at < 0 || at >= n) {
      return;
    }
    l[static_cast<size_t>(at)] += vl;
    r[static_cast<size_t>(at)] += vr;
  }
  void Mix(const Bus& other, float gain);
  void Scale(float gain);

  std::vector<float> l, r;

 private:
  bool loop_;
};

// Where a voice goes: a dry bus and two effect sends, with an equal-power pan in [-1, 1].
struct Out {
  Bus* dry = nullptr;  // the effect buses, when given, are as long as this one
  Bus* rev = nullptr;  // optional
  Bus* del = nullptr;  // optional
  float pan = 0;
  float revSend = 0, delSend = 0;
};

// Renders `len` frames of a mono voice (a callable returning the next sample) at `at`.
template <typename Voice>
void Render(const Out& o, int64_t at, int64_t len, float gain, Voice&& voice) {
  const double a = (o.pan + 1) * kPi / 4;
  const float gl = static_cast<float>(std::cos(a)) * gain, gr = static_cast<float>(std::sin(a)) * gain;
  const float rl = gl * o.revSend, rr = gr * o.revSend, dl = gl * o.delSend, dr = gr * o.delSend;
  const bool toRev = o.rev && o.revSend > 0, toDel = o.del && o.delSend > 0;
  const int64_t n = o.dry->Frames();
  const bool loop = o.dry->Loop();
  int64_t k = at;
  if (loop) {
    k %= n;
    if (k < 0) k += n;
  }
  for (int64_t i = 0; i < len; ++i, ++k) {
    const float s = voice();
    if (loop) {
      if (k == n) k = 0;
    } else if (k < 0) {
      continue;
    } else if (k >= n) {
      break;
    }
    const auto u = static_cast<size_t>(k);
    o.dry->l[u] += s * gl;
    o.dry->r[u] += s * gr;
    if (toRev) {
      o.rev->l[u] += s * rl;
      o.rev->r[u] += s * rr;
    }
    if (toDel) {
      o.del->l[u] += s * dl;
      o.del->r[u] += s * dr;
    }
  }
}

// sin(2π·phase) from a table with linear interpolation, for any phase.
inline constexpr int kSineBits = 12;
inline constexpr int kSineSize = 1 << kSineBits;
extern const float* const kSineTable;  // kSineSize + 1 entries
inline float Sin2Pi(double phase) {
  const double x = phase * kSineSize;
  auto i = static_cast<int64_t>(x);
  if (x < static_cast<double>(i)) --i;
  const auto f = static_cast<float>(x - static_cast<double>(i));
  const auto k = static_cast<size_t>(i & (kSineSize - 1));
  return kSineTable[k] + (kSineTable[k + 1] - kSineTable[k]) * f;
}

// ---- Oscillators and filters ----

// Band-limited sawtooth and pulse (polyBLEP), sine and triangle on a running phase in [0, 1).
struct Osc {
  double phase = 0, inc = 0;
  void SetHz(double hz) { inc = hz / kRate; }
  void Advance() {
    phase += inc;
    if (phase >= 1) phase -= 1;
  }
  float Saw();
  float Pulse(double width);
  float Sine() {
    const float v = Sin2Pi(phase);
    Advance();
    return v;
  }
  float Triangle();
};

// Topology-preserving state-variable filter (low, band and high outputs of one step).
struct Svf {
  float ic1 = 0, ic2 = 0;
  float g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0;
  float low = 0, band = 0, high = 0;
  void Set(double hz, double q);
  void Step(float x) {
    const float v3 = x - ic2;
    const float v1 = a1 * ic1 + a2 * v3;
    const float v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    low = v2;
    band = v1;
    high = x - k * v1 - v2;
  }
};

// One-pole low-pass.
struct OnePole {
  float z = 0, a = 0;
  void Set(double hz) { a = static_cast<float>(1 - std::exp(-2 * kPi * hz / kRate)); }
  float Step(float x) { return z += a * (x - z); }
};

// Attack-decay-sustain-release level at frame i of a note held for `gate` frames (times in s).
float Adsr(int64_t i, int64_t gate, double attack, double decay, double sustain, double release);

inline int64_t Frames(double seconds) { return static_cast<int64_t>(std::llround(seconds * kRate)); }

// ---- Instruments: each renders one note ----

struct PadParams {
  int voices = 5;
  double detuneCents = 14;
  double cutoff = 1400, q = 0.8;
  double lfoHz = 0.13, lfoDepth = 0.35;  // cutoff wobble, in octaves
  double attack = 1.2, release = 1.6;
  double brightness = 0.5;  // 0 = triangle-like, 1 = pure saw
};
void PadNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const PadParams& p, uint64_t seed);

struct PluckParams {
  double cutoffStart = 5000, cutoffEnd = 300, filterDecay = 0.12;
  double decay = 0.35, q = 1.2;
  double pulseMix = 0.3;
};
void PluckNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const PluckParams& p);

struct BassParams {
  double cutoff = 420, envAmount = 1400, envDecay = 0.09, q = 1.1;
  double subMix = 0.6;
  double attack = 0.003, release = 0.04;
};
void BassNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const BassParams& p);

// Two-operator FM: carrier at hz, modulator at hz·ratio with a decaying index.
struct BellParams {
  double ratio = 3.5, index = 2.5, indexDecay = 0.4, decay = 1.6, attack = 0.002;
};
void BellNote(const Out& o, int64_t at, double hz, float vel, const BellParams& p);

struct LeadParams {
  double cutoff = 2600, q = 1.0;
  double vibratoHz = 5.5, vibratoCents = 18, vibratoDelay = 0.25;
  double attack = 0.015, release = 0.12;
  double glideFromHz = 0, glideTime = 0.06;
};
void LeadNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const LeadParams& p);

struct BrassParams {
  double swell = 0.12, cutoffLow = 500, cutoffHigh = 3200, release = 0.35;
};
void BrassNote(const Out& o, int64_t at, int64_t len, double hz, float vel, const BrassParams& p);

// Saws through three vowel formants: a distant choir.
void ChoirNote(const Out& o, int64_t at, int64_t len, double hz, float vel, uint64_t seed);

// ---- Drums ----
void Kick(const Out& o, int64_t at, float vel, double tune = 1.0);
void Snare(const Out& o, int64_t at, float vel, uint64_t seed);
void Hat(const Out& o, int64_t at, float vel, double decay, uint64_t seed);
void Taiko(const Out& o, int64_t at, float vel, double hz, uint64_t seed);
void Clap(const Out& o, int64_t at, float vel, uint64_t seed);
void Click(const Out& o, int64_t at, float vel, double hz);
// Filtered noise rising (or falling) in level over `len` frames.
void NoiseSwell(const Out& o, int64_t at, int64_t len, float vel, double fromHz, double toHz, bool rising,
                uint64_t seed);

// ---- Effects: read a send bus, add the wet signal to `out` ----

struct ReverbParams {
  double room = 0.84, damp = 0.25, width = 1.0, gain = 0.3;
};
void Reverb(const Bus& in, Bus& out, const ReverbParams& p);

struct DelayParams {
  double seconds = 0.35, feedback = 0.4, cutoff = 3500, gain = 0.5;
  bool pingPong = true;
};
void Delay(const Bus& in, Bus& out, const DelayParams& p);

// Multiplies the bus by a gain that dips to `depth` at each time and recovers over `recover` s.
void Duck(Bus& bus, const std::vector<int64_t>& at, double depth, double recover);

// The master stage: removes DC, saturates gently (tanh with `drive`), then scales to an RMS
// level of `rmsDb` dBFS, or less where the largest sample would pass `peak`.
void Master(Bus& bus, double drive, double peak, double rmsDb);

// The buses of one piece: dry, a reverb send and a delay send. Finish runs the delay (whose
// echoes also feed the reverb), the reverb and the master stage, and returns the result.
struct Mixdown {
  Mixdown(int64_t frames, bool loop) : dry(frames, loop), rev(frames, loop), del(frames, loop) {}
  Out To(float pan, float revSend, float delSend) { return Out{&dry, &rev, &del, pan, revSend, delSend}; }
  Bus Finish(const ReverbParams& rp, const DelayParams& dp, double drive, double peak, double rmsDb);

  Bus dry, rev, del;
};

// Fades a one-shot bus to zero over its last `seconds` (and in over `inSeconds`).
void FadeEdges(Bus& bus, double inSeconds, double seconds);

}  // namespace vantrel::musicgen
