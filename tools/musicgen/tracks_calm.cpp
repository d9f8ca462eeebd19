// The quiet loops: the camp at rest and the calibration room of the menus.
#include <array>
#include <vector>

#include "tracks.h"

namespace vantrel::musicgen {
namespace {

struct Note {
  double beat;  // from the start of its phrase
  int midi;
  double beats = 1;
};

// Cold air moving: two decorrelated bands of noise whose colour and level drift with cycles that
// divide the loop, cross-faded over the seam.
void wind(Bus& bus, float vel, uint64_t seed) {
  const int64_t n = bus.Frames(), x = Frames(2.0);
  Rng rl(seed), rr(seed * 31 + 7);
  Svf fl, fr;
  for (int64_t i = 0; i < n + x; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(n);
    if ((i & 63) == 0) {
      fl.Set(520 * std::pow(2.0, 0.9 * std::sin(2 * kPi * 2 * u) + 0.3 * std::sin(2 * kPi * 7 * u)), 2.2);
      fr.Set(560 * std::pow(2.0, 0.9 * std::sin(2 * kPi * 2 * u + 1.7) + 0.3 * std::sin(2 * kPi * 5 * u)), 2.2);
    }
    const double level = 0.55 + 0.45 * std::sin(2 * kPi * 3 * u + 0.6);
    double w = 1;
    if (i < x) w = std::sin(kPi / 2 * static_cast<double>(i) / static_cast<double>(x));
    if (i >= n) w = std::cos(kPi / 2 * static_cast<double>(i - n) / static_cast<double>(x));
    fl.Step(rl.Bipolar());
    fr.Step(rr.Bipolar());
    const float g = static_cast<float>(vel * level * w);
    bus.Add(i, fl.band * g, fr.band * g);
  }
}

}  // namespace

// D minor at 72 beats a minute, 16 bars: slow pads, a sub bass, a glassy melody with long
// echoes, ice-like glints and wind.
Bus ColdStorage() {
  const Grid g{40000};
  Mixdown m(g.Bar(16), true);

  struct Chord {
    std::vector<int> pad;
    int bass;
  };
  const std::array<Chord, 8> chords{{
      {{50, 57, 60, 64, 65}, 38},  // Dm9
      {{46, 53, 57, 62}, 34},      // Bbmaj7
      {{53, 57, 60, 64, 67}, 41},  // Fmaj9
      {{52, 55, 60, 62}, 36},      // C(add9)/E
      {{55, 58, 62, 65, 69}, 43},  // Gm9
      {{58, 62, 65, 69}, 34},      // Bbmaj7
      {{57, 62, 64, 65}, 38},      // Dm(add9)/A
      {{57, 62, 64, 67}, 33},      // A7sus4
  }};
  PadParams pad;
  pad.voices = 5;
  pad.detuneCents = 12;
  pad.cutoff = 950;
  pad.q = 0.7;
  pad.lfoHz = 0.11;
  pad.lfoDepth = 0.4;
  pad.attack = 1.8;
  pad.release = 2.6;
  pad.brightness = 0.45;
  BassParams sub;
  sub.cutoff = 160;
  sub.envAmount = 120;
  sub.envDecay = 0.3;
  sub.q = 0.7;
  sub.subMix = 0.9;
  sub.attack = 0.5;
  sub.release = 1.4;
  uint64_t seed = 100;
  for (size_t c = 0; c < chords.size(); ++c) {
    const int64_t at = g.Bar(2.0 * static_cast<double>(c));
    for (const int note : chords[c].pad) {
      PadNote(m.To(0, 0.45f, 0), at, g.Bar(2) + Frames(0.6), MidiHz(note), 0.15f, pad, ++seed);
    }
    BassNote(m.To(0, 0.1f, 0), at, g.Bar(2) - Frames(0.3), MidiHz(chords[c].bass), 0.5f, sub);
  }

  const std::vector<Note> melody{
      {1, 69}, {2, 74}, {3, 76}, {4, 77}, {6, 76}, {6.5, 74},     // Dm9
      {9, 72}, {10, 74}, {12, 69}, {14, 65},                      // Bbmaj7
      {17, 72}, {18, 76}, {19, 79}, {20, 77}, {22, 76},           // Fmaj9
      {25, 74}, {26, 72}, {28, 67}, {30, 69},                     // C/E
      {33, 70}, {34, 74}, {35, 77}, {36, 81}, {38, 79},           // Gm9
      {41, 77}, {42, 76}, {44, 74}, {46, 72},                     // Bbmaj7
      {49, 69}, {50, 74}, {52, 76}, {54, 77},                     // Dm/A
      {57, 76}, {58, 74}, {60, 69}, {62, 64},                     // A7sus4
  };
  BellParams glass;
  glass.ratio = 2.0;
  glass.index = 1.6;
  glass.indexDecay = 0.6;
  glass.decay = 1.5;
  glass.attack = 0.004;
  float pan = -0.25f;
  for (const Note& n : melody) {
    BellNote(m.To(pan, 0.5f, 0.45f), g.At(n.beat), MidiHz(n.midi), 0.2f, glass);
    pan = -pan;
  }

  BellParams glint;
  glint.ratio = 5.19;
  glint.index = 0.6;
  glint.indexDecay = 0.1;
  glint.decay = 0.7;
  Rng rng(0xC01D);
  const std::array<int, 5> high{86, 88, 89, 93, 96};
  for (int bar = 0; bar < 16; ++bar) {
    if (rng.Uniform() < 0.45) continue;
    const double beat = bar * 4 + 0.5 * rng.Below(8);
    const auto p = static_cast<float>(rng.Uniform() * 1.6 - 0.8);
    BellNote(m.To(p, 0.8f, 0.6f), g.At(beat), MidiHz(high[static_cast<size_t>(rng.Below(5))]), 0.05f, glint);
  }

  wind(m.dry, 0.05f, 0x5EED);

  ReverbParams rp;
  rp.room = 0.88;
  rp.damp = 0.35;
  rp.gain = 0.4;
  DelayParams dp;
  dp.seconds = 0.625;
  dp.feedback = 0.42;
  dp.cutoff = 2800;
  dp.gain = 0.45;
  return m.Finish(rp, dp, 1.1, 0.79, -16.5);
}

// C major at 100 beats a minute, 24 bars: electric-piano comping, a marimba-like arpeggio, soft
// percussion, then a bell melody, then the melody again on a mellow lead.
Bus CalibrationRoom() {
  const Grid g{28800};
  Mixdown m(g.Bar(24), true);

  struct Chord {
    std::vector<int> keys;
    int bass, fifth;
  };
  const std::array<Chord, 8> chords{{
      {{53, 57, 60, 64}, 41, 48},      // Fmaj7
      {{55, 59, 62, 64}, 43, 50},      // G6
      {{52, 55, 59, 62}, 40, 47},      // Em7
      {{57, 60, 64, 67}, 45, 52},      // Am7
      {{50, 53, 57, 60, 64}, 38, 45},  // Dm9
      {{55, 60, 62, 65}, 43, 50},      // G7sus4
      {{60, 64, 67, 71, 74}, 36, 43},  // Cmaj9
      {{52, 55, 59, 62}, 36, 43},      // Cmaj9, lower
  }};

  BellParams ep;
  ep.ratio = 1.0;
  ep.index = 1.6;
  ep.indexDecay = 0.3;
  ep.decay = 1.1;
  ep.attack = 0.003;
  BellParams marimba;
  marimba.ratio = 4.0;
  marimba.index = 1.0;
  marimba.indexDecay = 0.03;
  marimba.decay = 0.28;
  marimba.attack = 0.001;
  BassParams bass;
  bass.cutoff = 350;
  bass.envAmount = 500;
  bass.envDecay = 0.12;
  bass.subMix = 0.6;
  bass.release = 0.08;
  PadParams pad;
  pad.voices = 4;
  pad.detuneCents = 9;
  pad.cutoff = 1500;
  pad.brightness = 0.25;
  pad.attack = 1.0;
  pad.release = 1.5;

  uint64_t seed = 400;
  for (int bar = 0; bar < 24; ++bar) {
    const Chord& c = chords[static_cast<size_t>(bar % 8)];
    const double b0 = bar * 4.0;
    const int section = bar / 8;  // 0: comping, 1: melody, 2: melody on the lead
    // Electric piano: on the bar and pushed before the third beat.
    for (size_t k = 0; k < c.keys.size(); ++k) {
      const float pan = -0.2f + 0.4f * static_cast<float>(k) / static_cast<float>(c.keys.size());
      BellNote(m.To(pan, 0.3f, 0.1f), g.At(b0), MidiHz(c.keys[k]), 0.11f, ep);
      BellNote(m.To(pan, 0.3f, 0.1f), g.At(b0 + 2.5), MidiHz(c.keys[k]), 0.06f, ep);
    }
    for (const int k : c.keys) PadNote(m.To(0, 0.4f, 0), g.At(b0), g.Bar(1), MidiHz(k), 0.05f, pad, ++seed);
    // Marimba arpeggio: eighths, sixteenths under the melody.
    std::vector<int> tones;
    for (size_t k = 0; k < 4; ++k) tones.push_back(c.keys[k] + 12);
    const std::array<int, 8> order{0, 2, 1, 3, 2, 0, 3, 1};
    const int steps = section == 1 ? 16 : 8;
    for (int s = 0; s < steps; ++s) {
      const int tone = tones[static_cast<size_t>(order[static_cast<size_t>(s % 8)])] + (s >= 8 ? 12 : 0);
      const float vel = (s % (steps / 4) == 0 ? 0.13f : 0.09f);
      BellNote(m.To(s % 2 ? 0.35f : -0.35f, 0.25f, 0.25f), g.At(b0 + 4.0 * s / steps), MidiHz(tone), vel, marimba);
    }
    // Bass: the root on the bar, the fifth or root before the third beat.
    BassNote(m.To(0, 0.05f, 0), g.At(b0), g.Len(1.5), MidiHz(c.bass), 0.42f, bass);
    BassNote(m.To(0, 0.05f, 0), g.At(b0 + 2.5), g.Len(1), MidiHz(bar % 2 ? c.fifth : c.bass), 0.32f, bass);
    // Percussion: soft kick, rim clicks, a shaker; the kick rests for the first half of the last
    // section, and the last bar turns around with sixteenth clicks.
    const bool kick = !(section == 2 && bar < 20);
    if (kick) {
      Kick(m.To(0, 0.05f, 0), g.At(b0), 0.42f, 1.1);
      Kick(m.To(0, 0.05f, 0), g.At(b0 + 2), 0.34f, 1.1);
    }
    Click(m.To(0.15f, 0.3f, 0.1f), g.At(b0 + 1), 0.12f, 1750);
    Click(m.To(0.15f, 0.3f, 0.1f), g.At(b0 + 3), 0.12f, 1750);
    for (int s = 0; s < 8; ++s) Hat(m.To(-0.3f, 0.15f, 0), g.At(b0 + 0.5 * s), s % 2 ? 0.07f : 0.045f, 0.035, ++seed);
    if (bar == 23) {
      for (int s = 0; s < 8; ++s) Click(m.To(-0.2f + 0.05f * s, 0.3f, 0.2f), g.At(b0 + 2 + 0.25 * s), 0.05f + 0.01f * s, 2100 + 60.0 * s);
    }
  }

  const std::vector<Note> melody{
      {0, 81, 1},  {1, 79, 0.5},  {1.5, 81, 0.5}, {2, 84, 2},              // Fmaj7
      {4, 83, 1.5}, {5.5, 81, 0.5}, {6, 79, 2},                            // G6
      {8, 79, 1},  {9, 76, 1},    {10, 74, 1},    {11, 76, 1},             // Em7
      {12, 72, 3}, {15, 76, 1},                                            // Am7
      {16, 77, 1}, {17, 76, 0.5}, {17.5, 77, 0.5}, {18, 81, 2},            // Dm9
      {20, 79, 1}, {21, 77, 1},   {22, 74, 2},                             // G7sus4
      {24, 76, 4},                                                         // Cmaj9
      {28, 74, 2}, {30, 71, 1},   {31, 72, 1},                             // Cmaj9
  };
  BellParams bell;
  bell.ratio = 3.0;
  bell.index = 1.2;
  bell.indexDecay = 0.5;
  bell.decay = 1.2;
  LeadParams lead;
  lead.cutoff = 1500;
  lead.q = 0.8;
  lead.vibratoCents = 14;
  lead.attack = 0.04;
  lead.release = 0.25;
  for (const Note& n : melody) {
    BellNote(m.To(0.1f, 0.35f, 0.35f), g.At(32 + n.beat), MidiHz(n.midi), 0.16f, bell);
    LeadNote(m.To(-0.1f, 0.4f, 0.3f), g.At(64 + n.beat), g.Len(n.beats * 0.92), MidiHz(n.midi - 12), 0.07f, lead);
  }

  ReverbParams rp;
  rp.room = 0.8;
  rp.damp = 0.3;
  rp.gain = 0.3;
  DelayParams dp;
  dp.seconds = 0.45;
  dp.feedback = 0.35;
  dp.cutoff = 3200;
  dp.gain = 0.4;
  return m.Finish(rp, dp, 1.1, 0.79, -16.5);
}

}  // namespace vantrel::musicgen
