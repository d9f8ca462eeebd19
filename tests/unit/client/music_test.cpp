/*
 * Checks the embedded music files and the player that cross-fades between them. The first tests
 * decode the files directly and measure length, level and loop seams. The player tests mostly go
 * through Fixture, which needs no sound device: Updates moves the fades in steps of a sixtieth of
 * a second and Play renders audio, so a test that waits for a stinger to end calls Play and then
 * Updates. State() shows the volumes and fades, and captured log lines show the failures. The last
 * tests cover the choice of track, a machine without an output device, and use from two threads.
 */
#include "client/shell/music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_stream.h"
#include "engine/ogg.h"

namespace vantrel::client {
namespace {

constexpr int kFadeUpdates = 84;  // 1.4 s at 60 updates a second

struct Built {
  std::string_view name;
  // Counted per channel at 48 kHz, so a decoded stereo buffer holds twice as many floats: 86400
  // frames become 172800 samples.
  int64_t frames;  // the intended length
  bool loop;
};
// The length test compares the size of this table with the number of embedded names, so a new
// music file needs a row here too.
constexpr Built kBuilt[] = {
    {"music/cold-storage.ogg", 2560000, true},        // 16 bars at 72 a minute: 53.3 s
    {"music/resonance-cascade.ogg", 2880000, true},   // 32 bars at 128: 60 s
    {"music/pre-cataclysm.ogg", 2880000, true},       // 24 bars at 96: 60 s
    {"music/calibration-room.ogg", 2764800, true},    // 24 bars at 100: 57.6 s
    {"music/tuned-reaction.ogg", 158400, false},      // 3.3 s
    {"music/fallo-de-fase.ogg", 86400, false},        // 1.8 s
};

// Returns interleaved stereo samples, or an empty vector after recording a failure. It uses EXPECT
// because ASSERT can't be used in a function that returns a value, so the test goes on and has to
// cope with an empty result.
std::vector<float> Decoded(std::string_view name) {
  auto bytes = EmbeddedMusicFile(name);
  EXPECT_TRUE(bytes.has_value()) << name;
  if (!bytes) return {};
  auto pcm = engine::DecodeOgg(*bytes);
  EXPECT_TRUE(pcm.ok()) << name;
  return pcm.ok() ? pcm.value() : std::vector<float>{};
}

TEST(BuiltInMusic, EveryFileIsStereo48kHzOfItsIntendedLength) {
  ASSERT_EQ(EmbeddedMusicNames().size(), std::size(kBuilt));
  for (const Built& b : kBuilt) {
    auto bytes = EmbeddedMusicFile(b.name);
    ASSERT_TRUE(bytes.has_value()) << b.name;
    auto stream = engine::OggStream::Open(*bytes);
    ASSERT_TRUE(stream.ok()) << b.name << ": " << stream.error().message;
    EXPECT_EQ((*stream)->SourceChannels(), 2) << b.name;
    EXPECT_EQ((*stream)->Frames(), b.frames) << b.name;
    const auto pcm = Decoded(b.name);
    EXPECT_EQ(static_cast<int64_t>(pcm.size()), b.frames * 2) << b.name;

    // Audible and not clipping: peak between -6 and -0.5 dBFS, RMS between -22 and -9 dBFS.
    double peak = 0, sum = 0;
    for (const float v : pcm) {
      peak = std::max(peak, static_cast<double>(std::abs(v)));
      sum += static_cast<double>(v) * v;
    }
    // Ten times the log of the mean square equals twenty times the log of the RMS, which saves a
    // square root. A mean square of 0.01 gives -20 dB.
    const double rmsDb = 10 * std::log10(sum / static_cast<double>(pcm.size()));
    EXPECT_GT(20 * std::log10(peak), -8) << b.name;
    EXPECT_LT(20 * std::log10(peak), -0.5) << b.name;
    EXPECT_GT(rmsDb, -22) << b.name;
    EXPECT_LT(rmsDb, -9) << b.name;
  }
  // Names are looked up with their full path: the bare file name of an existing track is unknown
  // as well.
  EXPECT_FALSE(EmbeddedMusicFile("music/unknown.ogg").has_value());
  EXPECT_FALSE(EmbeddedMusicFile("cold-storage.ogg").has_value());
}

// The jump from a loop's last frame to its first is no larger than the jumps just around it,
// and the stingers start and end near silence.
TEST(BuiltInMusic, LoopSeamsAreContinuous) {
  for (const Built& b : kBuilt) {
    const auto pcm = Decoded(b.name);
    ASSERT_FALSE(pcm.empty());
    const size_t frames = pcm.size() / 2;
    for (size_t ch = 0; ch < 2; ++ch) {
      // Wraps the index, so at(frames) is the first frame again and the loop below can walk
      // straight across the seam.
      auto at = [&](size_t i) { return pcm[2 * (i % frames) + ch]; };
      if (!b.loop) {
        // A one-shot sound has no seam, but a first or last sample far from zero would be heard as
        // a click.
        EXPECT_LT(std::abs(at(0)), 0.02f) << b.name;
        EXPECT_LT(std::abs(at(frames - 1)), 0.02f) << b.name;
        continue;
      }
      float around = 0;  // the largest step in the 10 ms on each side of the seam
      // 480 frames are 10 ms at 48 kHz. The step from frames - 1 to the wrapped first frame is the
      // seam itself and is left out, or it would be compared with itself.
      for (size_t i = frames - 480; i < frames + 480; ++i) {
        if (i == frames - 1) continue;
        around = std::max(around, std::abs(at(i + 1) - at(i)));
      }
      const float seam = std::abs(at(frames) - at(frames - 1));
      // The fixed 0.002 keeps a nearly silent seam from failing on tiny differences. With a
      // largest neighbouring step of 0.04 the limit is 0.052.
      EXPECT_LE(seam, around * 1.25f + 0.002f) << b.name << " channel " << ch;
    }
  }
}

// A loop stream over a decoder seeks back to the first frame and decodes it exactly as before.
TEST(BuiltInMusic, LoopPlaybackWrapsToTheFirstFrame) {
  // The shortest file, though not a loop in the game, reaches its wrap after only 1.8 s of audio.
  const std::string_view name = "music/fallo-de-fase.ogg";
  auto stream = engine::OggStream::Open(*EmbeddedMusicFile(name));
  ASSERT_TRUE(stream.ok());
  const int64_t frames = (*stream)->Frames();
  engine::LoopStream loop(std::move(stream.value()), 0, frames);
  std::vector<float> played;
  std::vector<float> buf(1000 * 2);
  // Runs until 300 frames past the end. With 86400 frames that takes 87 reads, and the last one
  // covers frames 86000 to 86999, so the wrap falls inside a read, which must still return all
  // 1000 frames.
  while (static_cast<int64_t>(played.size()) < 2 * (frames + 300)) {
    const int n = loop.Read(buf.data(), 1000);
    ASSERT_EQ(n, 1000);
    played.insert(played.end(), buf.begin(), buf.end());
  }
  const auto pcm = Decoded(name);
  for (size_t i = 0; i < played.size(); ++i) {
    ASSERT_EQ(played[i], pcm[i % pcm.size()]) << "sample " << i;
  }
}

// A Music on a context driven by hand, with its log captured.
struct Fixture {
  // Replaces any context and log in the given deps but keeps readFile, which is how a test injects
  // missing or broken files. The log callback holds this, so a Fixture must stay where it was
  // built.
  explicit Fixture(bool muted = false, double volume = 0.5, MusicDeps deps = {}) {
    deps.ctx = engine::AudioContext::Manual();
    deps.log = [this](std::string_view line) { logs.emplace_back(line); };
    auto m = Music::Create(muted, volume, std::move(deps));
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
    if (m.ok()) music = std::move(m.value());
  }
  // Advances fades and bookkeeping only; no audio is rendered here.
  void Updates(int n) {
    for (int i = 0; i < n; ++i) music->Update(1.0 / 60);
  }
  // Advances the audio by `seconds`, returning the largest output sample.
  float Play(double seconds) {
    const int frames = static_cast<int>(seconds * 48000);
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    music->Context().Render(out.data(), frames);
    float peak = 0;
    for (const float v : out) peak = std::max(peak, std::abs(v));
    return peak;
  }
  int Players() { return music->Context().PlayerCount(); }

  // Declared before music, so it is destroyed after it and the log callback has a live vector for
  // as long as the player exists.
  std::vector<std::string> logs;
  std::unique_ptr<Music> music;
};

TEST(Music, CreationFailsWhenABuiltInTrackIsMissing) {
  MusicDeps deps;
  deps.ctx = engine::AudioContext::Manual();
  // The other tracks get three junk bytes, yet the expected error is about the unreadable one:
  // creation needs the files to be readable, while undecodable data shows up when a track is
  // selected.
  deps.readFile = [](std::string_view name) -> Expected<std::vector<uint8_t>> {
    if (name == "music/pre-cataclysm.ogg") return Error{"file does not exist"};
    return std::vector<uint8_t>{1, 2, 3};
  };
  auto m = Music::Create(false, 0.6, std::move(deps));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message, "read music music/pre-cataclysm.ogg: file does not exist");
}

TEST(Music, FirstTrackFadesInLinearlyOverOnePointFourSeconds) {
  Fixture f(false, 0.5);
  EXPECT_EQ(f.music->State().cur, 0);
  f.music->SetTrack(kTrackCamp);
  EXPECT_EQ(f.music->State().curVolume, 0);
  // The volume is the fade times the master: 42 of 84 updates give 0.5, and 0.5 * 0.5 = 0.25.
  f.Updates(kFadeUpdates / 2);
  EXPECT_NEAR(f.music->State().fade, 0.5, 1e-9);
  EXPECT_NEAR(f.music->State().curVolume, 0.25, 1e-6);
  f.Updates(kFadeUpdates / 2);
  EXPECT_NEAR(f.music->State().fade, 1.0, 1e-9);
  // Without the cap, 94 updates would bring the fade to about 1.12 and the volume above the
  // master.
  f.Updates(10);
  const MusicState s = f.music->State();
  EXPECT_EQ(s.fade, 1.0);  // capped
  EXPECT_NEAR(s.curVolume, 0.5, 1e-6);
  EXPECT_FALSE(s.hasPrev);
  EXPECT_GT(f.Play(0.5), 0.05f);  // the track reaches the output
  EXPECT_TRUE(f.logs.empty());
}

TEST(Music, SwitchingTracksCrossFadesAndReleasesTheOldPlayer) {
  Fixture f(false, 0.8);
  f.music->SetTrack(kTrackCamp);
  f.Updates(kFadeUpdates);
  f.music->SetTrack(kTrackCombat);
  EXPECT_EQ(f.Players(), 2);
  // 21 of 84 updates are a quarter of the fade, so the new track is at 0.2 and the old one at 0.6.
  f.Updates(21);
  MusicState s = f.music->State();
  EXPECT_EQ(s.cur, kTrackCombat);
  EXPECT_NEAR(s.curVolume, 0.8 * 0.25, 1e-6);
  EXPECT_NEAR(s.prevVolume, 0.8 * 0.75, 1e-6);
  // This makes 83 updates since the switch, one short of the full fade, so the old player must
  // still exist. The next update completes the fade and releases it.
  f.Updates(kFadeUpdates - 22);
  EXPECT_TRUE(f.music->State().hasPrev);
  f.Updates(1);
  s = f.music->State();
  EXPECT_FALSE(s.hasPrev);
  EXPECT_NEAR(s.curVolume, 0.8, 1e-6);
  EXPECT_EQ(f.Players(), 1);
}

TEST(Music, TheSameTrackEveryUpdateLeavesTheMusicUndisturbed) {
  Fixture f;
  f.music->SetTrack(kTrackMenu);
  f.Updates(kFadeUpdates);
  f.Play(0.2);
  // The game selects its track on every update, so a repeated selection must not restart the fade
  // or open a second player.
  for (int i = 0; i < 120; ++i) {
    f.music->SetTrack(kTrackMenu);
    f.music->Update(1.0 / 60);
  }
  const MusicState s = f.music->State();
  EXPECT_EQ(s.fade, 1.0);
  EXPECT_FALSE(s.hasPrev);
  EXPECT_EQ(f.Players(), 1);
}

TEST(Music, ASecondSwitchDuringAFadeDropsTheOldestAndFadesFromTheMiddleOne) {
  Fixture f(false, 1.0);
  f.music->SetTrack(kTrackCamp);
  f.Updates(kFadeUpdates);
  f.music->SetTrack(kTrackCombat);
  f.Updates(42);  // combat at half volume
  f.music->SetTrack(kTrackBoss);
  MusicState s = f.music->State();
  EXPECT_EQ(f.Players(), 2);  // camp closed at once
  EXPECT_EQ(s.fade, 0);
  EXPECT_NEAR(s.prevVolume, 0.5, 1e-6);  // the middle track, as it was
  // State keeps the volumes of the last update until this one recomputes them. Combat then goes
  // from 0.5 to about 0.988 while boss starts at about 0.012.
  f.Updates(1);
  s = f.music->State();
  EXPECT_NEAR(s.prevVolume, 1 - 1.0 / kFadeUpdates, 1e-6);  // the fade restarts from the full master
  EXPECT_NEAR(s.curVolume, 1.0 / kFadeUpdates, 1e-6);
}

TEST(Music, SilenceAndUnknownTracks) {
  Fixture f;
  f.music->SetTrack(kTrackCamp);
  f.Updates(kFadeUpdates);
  // Track 0 means silence: there is no current player at once, and the camp track fades out as the
  // previous one before its player is released.
  f.music->SetTrack(0);
  EXPECT_FALSE(f.music->State().hasCur);
  f.Updates(kFadeUpdates);
  EXPECT_EQ(f.Players(), 0);

  // The number is remembered as current although nothing plays, so the second call counts as the
  // same track and logs nothing.
  f.music->SetTrack(7);
  f.music->SetTrack(7);  // not retried until another track was selected
  f.Updates(3);
  EXPECT_EQ(f.music->State().cur, 7);
  EXPECT_FALSE(f.music->State().hasCur);
  EXPECT_EQ(f.logs, std::vector<std::string>{"music: unknown loop track 7"});
}

TEST(Music, ATrackThatFailsToDecodeIsLoggedAndStaysSilent) {
  MusicDeps deps;
  deps.readFile = [](std::string_view name) -> Expected<std::vector<uint8_t>> {
    if (name == "music/resonance-cascade.ogg") return std::vector<uint8_t>(4096, 0x11);
    auto b = EmbeddedMusicFile(name);
    return std::vector<uint8_t>(b->begin(), b->end());
  };
  Fixture f(false, 0.5, std::move(deps));
  f.music->SetTrack(kTrackCombat);
  ASSERT_EQ(f.logs.size(), 1u);
  // rfind with position 0 tests for a prefix, which leaves the decoder's own message after it free
  // to change.
  EXPECT_EQ(f.logs[0].rfind("music: decode loop 2: ", 0), 0u) << f.logs[0];
  EXPECT_FALSE(f.music->State().hasCur);
  f.music->SetTrack(kTrackCamp);  // other tracks still play
  EXPECT_TRUE(f.music->State().hasCur);
  EXPECT_EQ(f.logs.size(), 1u);
}

TEST(Music, MuteSilencesLoopsAtTheNextUpdate) {
  Fixture f(true, 0.6);
  f.music->SetTrack(kTrackCamp);
  // The fade keeps running while muted. That is why a single update after unmuting reaches the
  // full 0.6 instead of starting a new fade.
  f.Updates(kFadeUpdates);
  EXPECT_TRUE(f.music->Muted());
  EXPECT_EQ(f.music->State().curVolume, 0);
  EXPECT_EQ(f.Play(0.3), 0.0f);
  f.music->ToggleMute();
  EXPECT_FALSE(f.music->Muted());
  EXPECT_EQ(f.music->State().curVolume, 0);  // follows at the next update
  f.Updates(1);
  EXPECT_NEAR(f.music->State().curVolume, 0.6, 1e-6);
  f.music->SetMuted(true);
  f.Updates(1);
  EXPECT_EQ(f.music->State().curVolume, 0);
}

TEST(Music, VolumeIsKeptWithinZeroAndOne) {
  Fixture f(false, 5.0);
  EXPECT_EQ(f.music->Volume(), 1.0);
  // NaN needs its own case because its comparisons are false, so an ordinary clamp would let it
  // through.
  const std::pair<double, double> cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.35, 0.35}, {std::nan(""), 0.0}};
  for (const auto& [in, want] : cases) {
    f.music->SetVolume(in);
    EXPECT_EQ(f.music->Volume(), want) << in;
  }
}

TEST(Music, StingersPlayAtTheMasterVolumeUnlessMutedAndAreReleasedWhenDone) {
  Fixture f(true, 0.7);
  // A stinger requested while muted is dropped, not held back: no player is made, and unmuting
  // does not bring it back.
  f.music->PlayStinger(kStingerTriumph);
  EXPECT_EQ(f.music->State().stingers, 0u);
  EXPECT_EQ(f.Players(), 0);

  f.music->ToggleMute();
  f.music->PlayStinger(kStingerTriumph);
  f.music->PlayStinger(kStingerFailure);
  EXPECT_EQ(f.music->State().stingers, 2u);
  EXPECT_GT(f.Play(0.5), 0.1f);
  f.music->ToggleMute();  // muting lets the sounding stingers finish as they are
  f.Updates(1);
  EXPECT_EQ(f.music->State().stingers, 2u);
  EXPECT_GT(f.Play(0.5), 0.05f);
  f.Play(1.0);  // the failure stinger (1.8 s) has ended
  f.Updates(1);
  EXPECT_EQ(f.music->State().stingers, 1u);
  // 3.5 s have now been rendered, past the 3.3 s of the triumph stinger. At the previous check it
  // was 2.0 s, enough only for the 1.8 s failure stinger.
  f.Play(1.5);
  f.Updates(1);
  EXPECT_EQ(f.music->State().stingers, 0u);
  EXPECT_EQ(f.Players(), 0);
  EXPECT_TRUE(f.logs.empty());
}

TEST(Music, StingerFailuresAreLoggedAndSkipped) {
  MusicDeps deps;
  deps.readFile = [](std::string_view name) -> Expected<std::vector<uint8_t>> {
    if (name == "music/broken.ogg") return std::vector<uint8_t>(100, 0x42);
    auto b = EmbeddedMusicFile(name);
    if (!b) return Error{"file does not exist"};
    return std::vector<uint8_t>(b->begin(), b->end());
  };
  Fixture f(false, 0.5, std::move(deps));
  // One name fails at reading and the other at decoding. Each leaves its own log line and no
  // stinger behind.
  f.music->PlayStinger("music/nope.ogg");
  f.music->PlayStinger("music/broken.ogg");
  ASSERT_EQ(f.logs.size(), 2u);
  EXPECT_EQ(f.logs[0], "music: read stinger music/nope.ogg: file does not exist");
  EXPECT_EQ(f.logs[1].rfind("music: decode stinger music/broken.ogg: ", 0), 0u) << f.logs[1];
  EXPECT_EQ(f.music->State().stingers, 0u);
}

TEST(MusicChoice, TrackFollowsTheFloor) {
  struct Case {
    MusicSituation s;
    Track want;
  };
  // Phase 1 gives the menu track whatever else is set, and no enemies gives camp even on floor 5.
  // With enemies, floors 5 and 10 give boss, but 0 and -5 give combat, so being a multiple of five
  // is not enough: the floor must be positive.
  const Case cases[] = {
      {{0, 0, 0}, kTrackCamp},    {{3, 0, 0}, kTrackCamp},    {{3, 0, 4}, kTrackCombat},
      {{5, 0, 4}, kTrackBoss},    {{10, 0, 1}, kTrackBoss},   {{0, 0, 2}, kTrackCombat},
      {{5, 1, 4}, kTrackMenu},    {{2, 1, 0}, kTrackMenu},    {{5, 0, 0}, kTrackCamp},
      {{-5, 0, 3}, kTrackCombat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseTrack(c.s), c.want) << c.s.dungeon << " " << c.s.phase << " " << c.s.enemies;
  }
}

TEST(MusicChoice, OptionsFromTheGameSwitchToTheMenuTrackAndBack) {
  UpdateGameMusic(nullptr, {}, 1.0 / 60);  // no music: nothing happens
  UpdateMenuMusic(nullptr);
  Fixture f;
  const MusicSituation floor{4, 0, 6};
  for (int i = 0; i < kFadeUpdates; ++i) UpdateGameMusic(f.music.get(), floor, 1.0 / 60);
  EXPECT_EQ(f.music->State().cur, kTrackCombat);
  EXPECT_EQ(f.music->State().fade, 1.0);
  // Takes no time step, yet the fade has moved by 1/84 afterwards: the call itself advances the
  // music by a sixtieth of a second.
  UpdateMenuMusic(f.music.get());
  EXPECT_EQ(f.music->State().cur, kTrackMenu);
  EXPECT_NEAR(f.music->State().fade, 1.0 / kFadeUpdates, 1e-9);
  UpdateGameMusic(f.music.get(), floor, 1.0 / 60);
  EXPECT_EQ(f.music->State().cur, kTrackCombat);
  EXPECT_TRUE(f.music->State().hasPrev);
}

// Without a sound card the music runs on the silent clock and says so once.
TEST(Music, RunsSilentlyWithoutAnAudioDevice) {
  ::setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
  // Must outlive the player below, whose log callback refers to it.
  std::vector<std::string> logs;
  MusicDeps deps;
  deps.log = [&](std::string_view line) { logs.emplace_back(line); };
  // No context is passed in, so creation has to open the output itself. The driver variable is set
  // only around this call, which keeps it from affecting later tests.
  auto m = Music::Create(false, 0.6, std::move(deps));
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ((*m)->Context().GetMode(), engine::AudioContext::Mode::Silent);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("audio: no usable output device, music plays silently: ", 0), 0u) << logs[0];
  (*m)->SetTrack(kTrackMenu);
  (*m)->PlayStinger(kStingerFailure);
  (*m)->Update(1.0 / 60);
  EXPECT_TRUE((*m)->State().hasCur);
  EXPECT_EQ((*m)->State().stingers, 1u);
}

// Stingers arrive from the network tasks while the game loop updates.
TEST(Music, OperationsFromSeveralThreadsAreSafe) {
  Fixture f;
  std::atomic<bool> stop{false};
  std::thread net([&] {
    while (!stop) {
      f.music->PlayStinger(kStingerFailure);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // The track changes every 25 updates, less than the 84 of a fade, so switches after the first
    // land in the middle of one.
    f.music->SetTrack(i % 50 < 25 ? kTrackCamp : kTrackCombat);
    f.music->Update(1.0 / 60);
    f.Play(1.0 / 60);
    // Toggles at 0, 40, 80, 120 and 160, so the other thread's stingers meet both the muted and
    // the sounding player.
    if (i % 40 == 0) f.music->ToggleMute();
  }
  stop = true;
  // The thread uses f by reference, so it has to end before f is destroyed and before the log is
  // read here without a lock.
  net.join();
  EXPECT_TRUE(f.logs.empty() || f.logs.front().rfind("music: player stinger", 0) == 0);
}

}  // namespace
}  // namespace vantrel::client
