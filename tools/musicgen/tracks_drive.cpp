// The driving loops: combat and the boss floor.
#include <array>
#include <vector>

#include "tracks.h"

namespace vantrel::musicgen {
namespace {

struct Note {
  double beat;
  int midi;
  double beats = 1;
};

}  // namespace

// A minor at 128 beats a minute, 32 bars: a pulsing sixteenth bass, four-on-the-floor drums, a
// cascading arpeggio through echoes, a lead from bar 9, a breakdown from bar 25 that builds
// with a snare roll and a riser back into the top.
Bus ResonanceCascade() {
  const Grid g{22500};
  const int64_t n = g.Bar(32);
  Mixdown m(n, true);
  Bus pads(n, true), padRev(n, true);  // ducked under the kick

  struct Chord {
    std::array<int, 3> triad;
    int root;
  };
  const Chord am{{57, 60, 64}, 45}, f{{53, 57, 60}, 41}, gm{{55, 59, 62}, 43}, em{{52, 55, 59}, 40},
      e{{52, 56, 59}, 40};
  const std::array<Chord, 32> bars{am, f, gm, em, am, f, gm, em,   // A
                                   f,  gm, am, e,  f,  gm, am, e,   // B: the lead
                                   am, f, gm, em, am, f, gm, em,   // A with bells
                                   f,  gm, am, am, f,  gm, e,  e};  // breakdown and build

  BassParams bass;
  bass.cutoff = 300;
  bass.envAmount = 1800;
  bass.envDecay = 0.07;
  bass.q = 1.3;
  bass.subMix = 0.5;
  bass.release = 0.02;
  PluckParams pluck;
  PadParams pad;
  pad.voices = 5;
  pad.detuneCents = 16;
  pad.cutoff = 1800;
  pad.brightness = 0.7;
  pad.attack = 0.05;
  pad.release = 0.3;
  BellParams bell;
  bell.ratio = 3.5;
  bell.index = 2.0;
  bell.decay = 0.9;

  std::vector<int64_t> kicks;
  uint64_t seed = 200;
  const std::array<int, 16> bassSteps{0, 0, 12, 0, 0, 0, 12, 0, 0, 0, 12, 0, 0, 7, 12, 0};
  for (int bar = 0; bar < 32; ++bar) {
    const Chord& c = bars[static_cast<size_t>(bar)];
    const double b0 = bar * 4.0;
    const bool breakdown = bar >= 24 && bar < 28;
    // Bass: sixteenths, long notes in the breakdown.
    if (breakdown) {
      for (int s = 0; s < 4; ++s) {
        BassNote(m.To(0, 0, 0), g.At(b0 + s), g.Len(0.9), MidiHz(c.root + (s == 3 ? 7 : 0)), 0.4f, bass);
      }
    } else {
      for (int s = 0; s < 16; ++s) {
        BassNote(m.To(0, 0, 0), g.At(b0 + 0.25 * s), g.Len(0.18), MidiHz(c.root + bassSteps[static_cast<size_t>(s)]),
                 s == 0 ? 0.5f : 0.36f, bass);
      }
    }
    // Kick: four on the floor; none in the breakdown, half time as it builds.
    for (int s = 0; s < 4; ++s) {
      if (breakdown || (bar >= 28 && bar < 30 && s % 2)) continue;
      kicks.push_back(g.At(b0 + s));
      Kick(m.To(0, 0.02f, 0), g.At(b0 + s), 0.9f);
    }
    // Snare and clap on two and four; once a bar in the breakdown; a roll in the last bar.
    if (bar == 31) {
      for (int s = 0; s < 12; ++s) Snare(m.To(0.05f, 0.25f, 0), g.At(b0 + 0.25 * s), 0.15f + 0.03f * s, ++seed);
      for (int s = 0; s < 8; ++s) Snare(m.To(0.05f, 0.25f, 0), g.At(b0 + 3 + 0.125 * s), 0.5f + 0.03f * s, ++seed);
    } else if (breakdown) {
      Snare(m.To(0.05f, 0.45f, 0.2f), g.At(b0 + 2), 0.4f, ++seed);
    } else {
      for (const double beat : {1.0, 3.0}) {
        Snare(m.To(0.05f, 0.25f, 0), g.At(b0 + beat), 0.55f, ++seed);
        Clap(m.To(-0.05f, 0.3f, 0), g.At(b0 + beat), 0.3f, ++seed);
      }
    }
    // Hats: sixteenths with open off-beats.
    for (int s = 0; s < 16; ++s) {
      const bool open = s % 4 == 2;
      Hat(m.To(s % 2 ? 0.3f : 0.2f, 0.05f, 0), g.At(b0 + 0.25 * s), open ? 0.16f : (s % 2 ? 0.07f : 0.1f),
          open ? 0.09 : 0.025, ++seed);
    }
    // Pads: the chord for the whole bar, ducked under the kick.
    for (const int k : c.triad) {
      Out o{&pads, &padRev, nullptr, 0, 1.0f, 0};
      PadNote(o, g.At(b0), g.Bar(1), MidiHz(k), 0.07f, pad, ++seed);
    }
    // Arpeggio: sixteenths through two octaves of the chord, falling as a cascade in the third
    // section, brighter as the build rises.
    std::array<int, 6> tones{c.triad[0], c.triad[1], c.triad[2], c.triad[0] + 12, c.triad[1] + 12, c.triad[2] + 12};
    const std::array<int, 16> up{0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3, 4, 5, 4, 3};
    const std::array<int, 16> fall{5, 4, 3, 2, 1, 0, 1, 2, 5, 4, 3, 2, 3, 4, 5, 3};
    const bool third = bar >= 16 && bar < 24;
    const int octave = third ? 12 : 0;
    PluckParams p = pluck;
    if (bar >= 28) p.cutoffStart = 2500 + 1200.0 * (bar - 28) + 0;
    const float arpVel = (bar >= 8 && bar < 16) ? 0.1f : (breakdown ? 0.17f : 0.13f);
    for (int s = 0; s < 16; ++s) {
      const int idx = (third ? fall : up)[static_cast<size_t>(s)];
      PluckNote(m.To(s % 2 ? 0.3f : -0.3f, 0.15f, 0.3f), g.At(b0 + 0.25 * s), g.Len(0.22),
                MidiHz(tones[static_cast<size_t>(idx)] + octave), arpVel, p);
    }
    // Bells on the beat in the third section.
    if (third) {
      for (int s = 0; s < 4; ++s) {
        BellNote(m.To(0.4f, 0.4f, 0.3f), g.At(b0 + s), MidiHz(c.triad[s % 2 ? 2 : 0] + 24), 0.05f, bell);
      }
    }
  }
  // Crash on the top of each eight bars, with a falling sweep at the loop's start.
  for (const int bar : {0, 8, 16}) {
    Hat(m.To(-0.2f, 0.4f, 0), g.Bar(bar), 0.3f, 0.7, ++seed);
    Hat(m.To(0.2f, 0.4f, 0), g.Bar(bar), 0.3f, 0.6, ++seed);
  }
  NoiseSwell(m.To(0, 0.5f, 0), 0, g.Bar(1), 0.25f, 7000, 400, false, ++seed);
  NoiseSwell(m.To(0, 0.5f, 0), g.Bar(30), g.Bar(2), 0.3f, 300, 9000, true, ++seed);

  LeadParams lead;
  const std::vector<Note> tune{
      {0, 69, 1},    {1, 72, 1},    {2, 77, 1.5},  {3.5, 76, 0.5},   // F
      {4, 74, 1},    {5, 71, 0.5},  {5.5, 74, 0.5}, {6, 79, 2},       // G
      {8, 76, 1.5},  {9.5, 72, 0.5}, {10, 69, 2},                     // Am
      {12, 68, 1},   {13, 71, 1},   {14, 76, 2},                      // E
      {16, 81, 1.5}, {17.5, 79, 0.5}, {18, 77, 1}, {19, 76, 1},       // F
      {20, 74, 1},   {21, 76, 0.5}, {21.5, 77, 0.5}, {22, 79, 2},     // G
      {24, 81, 1},   {25, 79, 0.5}, {25.5, 76, 0.5}, {26, 72, 1}, {27, 76, 1},  // Am
      {28, 71, 2},   {30, 68, 1},   {31, 64, 1},                      // E
  };
  double prev = 0;
  for (const Note& nt : tune) {
    LeadParams l = lead;
    l.glideFromHz = prev > 0 && nt.beats <= 0.5 ? prev : 0;
    LeadNote(m.To(0, 0.25f, 0.2f), g.At(32 + nt.beat), g.Len(nt.beats * 0.9), MidiHz(nt.midi), 0.15f, l);
    prev = MidiHz(nt.midi);
  }
  // The build: long notes climbing back to the top.
  const std::vector<Note> climb{{0, 76, 4}, {4, 77, 4}, {8, 79, 2}, {10, 80, 2}, {12, 83, 4}};
  for (const Note& nt : climb) {
    LeadNote(m.To(0, 0.35f, 0.25f), g.At(112 + nt.beat), g.Len(nt.beats * 0.95), MidiHz(nt.midi), 0.12f, lead);
  }

  Duck(pads, kicks, 0.35, 0.12);
  Duck(padRev, kicks, 0.35, 0.12);
  m.dry.Mix(pads, 1);
  m.rev.Mix(padRev, 0.35f);

  ReverbParams rp;
  rp.room = 0.78;
  rp.damp = 0.35;
  rp.gain = 0.28;
  DelayParams dp;
  dp.seconds = 0.75 * 60.0 / 128.0;
  dp.feedback = 0.35;
  dp.cutoff = 3800;
  dp.gain = 0.4;
  return m.Finish(rp, dp, 1.3, 0.8, -13);
}

// C minor at 96 beats a minute, 24 bars: a low drone, taiko drums, a staccato ostinato, a
// distant choir and tolling bells; brass stabs from bar 9 and a brass line from bar 17.
Bus PreCataclysm() {
  const Grid g{30000};
  const int64_t n = g.Bar(24);
  Mixdown m(n, true);

  struct Chord {
    std::vector<int> voices;  // choir and brass
    int root;                 // ostinato root, octave 3
  };
  const Chord cm{{60, 63, 67}, 48}, db{{61, 65, 68}, 49}, gb9{{59, 62, 65, 68}, 43}, ab{{60, 63, 68}, 44};
  const std::array<Chord, 12> slots{cm, db, cm, gb9,   // I
                                    ab, db, cm, gb9,   // II
                                    cm, db, ab, gb9};  // III

  PadParams drone;
  drone.voices = 5;
  drone.detuneCents = 8;
  drone.cutoff = 260;
  drone.q = 1.2;
  drone.lfoHz = 0.07;
  drone.lfoDepth = 0.6;
  drone.attack = 2.0;
  drone.release = 3.0;
  drone.brightness = 0.9;
  BassParams low;
  low.cutoff = 200;
  low.envAmount = 150;
  low.subMix = 0.8;
  low.attack = 0.15;
  low.release = 0.8;
  PluckParams strings;
  strings.cutoffStart = 2400;
  strings.cutoffEnd = 500;
  strings.filterDecay = 0.09;
  strings.decay = 0.25;
  strings.q = 1.5;
  strings.pulseMix = 0.2;
  BrassParams brass;
  BellParams toll;
  toll.ratio = 1.41;
  toll.index = 3.5;
  toll.indexDecay = 0.8;
  toll.decay = 3.0;

  uint64_t seed = 300;
  for (const int bar : {0, 8, 16}) {
    for (const int note : {36, 43}) {
      PadNote(m.To(0, 0.2f, 0), g.Bar(bar), g.Bar(8) + Frames(1.5), MidiHz(note), 0.16f, drone, ++seed);
    }
    BellNote(m.To(-0.15f, 0.7f, 0), g.Bar(bar), MidiHz(48), 0.22f, toll);
    BellNote(m.To(0.15f, 0.7f, 0), g.Bar(bar), MidiHz(36), 0.2f, toll);
  }

  for (size_t s = 0; s < slots.size(); ++s) {
    const Chord& c = slots[s];
    const int bar0 = static_cast<int>(s) * 2;
    const int section = bar0 / 8;
    BassNote(m.To(0, 0.1f, 0), g.Bar(bar0), g.Bar(2) - Frames(0.2), MidiHz(c.root - 12), 0.35f, low);
    for (const int v : c.voices) ChoirNote(m.To(0, 0.6f, 0), g.Bar(bar0), g.Bar(2), MidiHz(v), 0.1f, ++seed);
    if (section == 1) {
      // Brass stabs: on the bar, pushed before the third beat, and held in the second bar.
      for (const int v : c.voices) {
        BrassNote(m.To(0, 0.35f, 0), g.Bar(bar0), g.Len(1.5), MidiHz(v - 12), 0.1f, brass);
        BrassNote(m.To(0, 0.35f, 0), g.Bar(bar0) + g.At(2.5), g.Len(0.5), MidiHz(v - 12), 0.08f, brass);
        BrassNote(m.To(0, 0.35f, 0), g.Bar(bar0 + 1), g.Len(3), MidiHz(v - 12), 0.09f, brass);
      }
    }
    // The ostinato: eighths around the root; doubled an octave up in the last section.
    const std::array<int, 8> figure{0, 0, 3, 0, 1, 0, -5, -1};
    for (int bar = bar0; bar < bar0 + 2; ++bar) {
      for (int e = 0; e < 8; ++e) {
        const int note = c.root + figure[static_cast<size_t>(e)];
        const float vel = e % 4 == 0 ? 0.26f : 0.19f;
        const int64_t at = g.Bar(bar) + g.At(0.5 * e);
        PluckNote(m.To(-0.25f, 0.2f, 0), at, g.Len(0.4), MidiHz(note), vel, strings);
        if (section == 2) PluckNote(m.To(0.3f, 0.25f, 0), at, g.Len(0.4), MidiHz(note + 12), vel * 0.6f, strings);
      }
    }
  }

  // Drums, bar by bar: sparse at first, the full pattern from bar 5, fills in the last two bars.
  for (int bar = 0; bar < 24; ++bar) {
    const double b0 = bar * 4.0;
    struct Hit {
      double beat;
      float vel;
      double hz;
    };
    std::vector<Hit> hits{{0, 0.9f, 70}, {2, 0.8f, 70}};
    if (bar >= 4) {
      hits.push_back({1.5, 0.5f, 95});
      hits.push_back({3, 0.45f, 110});
      hits.push_back({3.5, 0.35f, 110});
    }
    if (bar >= 22) {
      for (int s = 0; s < 8; ++s) hits.push_back({2 + 0.25 * s, 0.25f + 0.06f * s + (bar == 23 ? 0.1f : 0), 120 - 5.0 * s});
    }
    for (const Hit& h : hits) Taiko(m.To(h.hz > 100 ? 0.25f : -0.1f, 0.35f, 0), g.At(b0 + h.beat), h.vel, h.hz, ++seed);
    if (bar >= 8) {
      Kick(m.To(0, 0.1f, 0), g.At(b0), 0.55f, 0.85);
      Kick(m.To(0, 0.1f, 0), g.At(b0 + 2), 0.45f, 0.85);
      Snare(m.To(0, 0.6f, 0), g.At(b0 + 2), 0.42f, ++seed);
      Clap(m.To(0, 0.6f, 0), g.At(b0 + 2), 0.25f, ++seed);
    }
    if (bar >= 16) {
      for (int e = 0; e < 8; ++e) Hat(m.To(0.35f, 0.1f, 0), g.At(b0 + 0.5 * e), e % 2 ? 0.06f : 0.035f, 0.04, ++seed);
    }
  }
  NoiseSwell(m.To(0, 0.4f, 0), g.Bar(22), g.Bar(2), 0.18f, 150, 3000, true, ++seed);

  // The brass line of the last section.
  const std::vector<Note> line{
      {0, 72, 2},  {2, 75, 1},  {3, 74, 1},  {4, 73, 3},  {7, 72, 1},   // Cm
      {8, 73, 2},  {10, 77, 2}, {12, 80, 3}, {15, 77, 1},               // Db
      {16, 75, 2}, {18, 72, 2}, {20, 68, 3}, {23, 67, 1},               // Ab
      {24, 67, 2}, {26, 68, 1}, {27, 66, 1}, {28, 67, 4},               // G
  };
  for (const Note& nt : line) {
    BrassNote(m.To(0.05f, 0.4f, 0), g.Bar(16) + g.At(nt.beat), g.Len(nt.beats * 0.92), MidiHz(nt.midi - 12), 0.2f,
              brass);
    BrassNote(m.To(-0.05f, 0.4f, 0), g.Bar(16) + g.At(nt.beat), g.Len(nt.beats * 0.92), MidiHz(nt.midi - 24), 0.12f,
              brass);
  }

  ReverbParams rp;
  rp.room = 0.9;
  rp.damp = 0.3;
  rp.gain = 0.32;
  DelayParams dp;
  dp.seconds = 0.625;
  dp.feedback = 0.3;
  dp.gain = 0.3;
  return m.Finish(rp, dp, 1.4, 0.8, -13);
}

}  // namespace vantrel::musicgen
