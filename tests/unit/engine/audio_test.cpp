/*
 * Drives the audio mixer by hand and checks the exact samples it produces. A manual context
 * advances only when Render is called, so streams with known content, either constant or counting
 * up, show which frames were mixed and at what gain. The loop and Ogg tests read or decode
 * directly, without a mixer. The last test opens a real context instead and waits on the wall
 * clock, since there the playback runs by itself.
 */
#include "engine/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_stream.h"
#include "engine/ogg.h"

namespace vantrel::engine {
namespace {

// A stream of `frames` frames holding (left, right) everywhere.
std::unique_ptr<PcmStream> Constant(int frames, float left, float right) {
  // Samples are interleaved, left then right, so a stream of n frames holds 2n floats.
  std::vector<float> s;
  for (int i = 0; i < frames; ++i) {
    s.push_back(left);
    s.push_back(right);
  }
  return std::make_unique<PcmStream>(std::move(s));
}

// A stream whose frame i holds (i, -i).
std::unique_ptr<PcmStream> Ramp(int frames) {
  // Every frame has its own value, so a sample names the frame it came from. The values go far
  // beyond 1, so only a direct Read shows them in full; the mixer clamps them.
  std::vector<float> s;
  for (int i = 0; i < frames; ++i) {
    s.push_back(static_cast<float>(i));
    s.push_back(-static_cast<float>(i));
  }
  return std::make_unique<PcmStream>(std::move(s));
}

// The volume is set before the first Render, and the sum test expects the full gain from frame 0
// on, with no ramp from an earlier value.
std::unique_ptr<AudioPlayer> Playing(AudioContext& ctx, std::unique_ptr<AudioStream> s, double volume) {
  auto p = ctx.NewPlayer(std::move(s));
  EXPECT_TRUE(p.ok());
  (*p)->SetVolume(volume);
  (*p)->Play();
  return std::move(p.value());
}

std::vector<float> Render(AudioContext& ctx, int frames) {
  // The buffer is filled with 99, which no clamped mix can produce, so a sample that Render fails
  // to write is noticed.
  std::vector<float> out(static_cast<size_t>(frames) * 2, 99.0f);
  ctx.Render(out.data(), frames);
  return out;
}

TEST(AudioMix, SumsPlayersTimesVolumeAndClampsToUnit) {
  struct Case {
    float a, b;
    double va, vb;
    float want;
  };
  const Case cases[] = {
      {0.5f, 0.25f, 1.0, 1.0, 0.75f},   // plain sum
      {0.5f, 0.5f, 0.4, 0.2, 0.3f},     // volumes scale each player
      {0.7f, 0.6f, 1.0, 1.0, 1.0f},     // clamped above
      {-0.8f, -0.5f, 1.0, 1.0, -1.0f},  // clamped below
      {0.9f, 0.9f, 2.0, 0.0, 1.0f},     // a gain above 1 clamps too; a silent player adds nothing
  };
  for (const Case& c : cases) {
    // The context is declared before its players, so it is destroyed after them.
    auto ctx = AudioContext::Manual();
    auto pa = Playing(*ctx, Constant(4000, c.a, -c.a), c.va);
    auto pb = Playing(*ctx, Constant(4000, c.b, -c.b), c.vb);
    // 3000 of the 4000 frames are rendered, so neither stream ends inside the check.
    const auto out = Render(*ctx, 3000);
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_FLOAT_EQ(out[i], c.want) << "frame " << i / 2;
      // The right channel carries the negated values, so one row checks the clamp at both ends and
      // would reveal swapped channels.
      ASSERT_FLOAT_EQ(out[i + 1], -c.want) << "frame " << i / 2;
    }
  }
}

TEST(AudioMix, VolumeChangesRampAcrossOneBlockWithoutSteps) {
  auto ctx = AudioContext::Manual();
  // Starting at volume 0 gives a block of silence, so the ramp after it begins at a known gain.
  auto p = Playing(*ctx, Constant(10000, 1.0f, 1.0f), 0.0);
  auto out = Render(*ctx, 1024);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[2 * 1023], 0.0f);
  p->SetVolume(0.5);
  out = Render(*ctx, 1024);
  for (int i = 1; i < 1024; ++i) ASSERT_GE(out[2 * i], out[2 * (i - 1)]);
  // Climbing from 0 to 0.5 over 1024 frames takes about 0.0005 per frame; a jump would put the
  // first frame at 0.5, which is heard as a click.
  EXPECT_LT(out[0], 0.01f);
  EXPECT_FLOAT_EQ(out[2 * 1023], 0.5f);
  out = Render(*ctx, 1024);
  // The ramp belongs to the block after the change only, so the next block starts at the target
  // and stays there.
  EXPECT_FLOAT_EQ(out[0], 0.5f);
}

TEST(AudioPlayer, AdvancesOnlyWhilePlayingAndStopsAtTheStreamEnd) {
  auto ctx = AudioContext::Manual();
  auto p = ctx->NewPlayer(Ramp(2500));
  ASSERT_TRUE(p.ok());
  AudioPlayer& pl = **p;
  EXPECT_FALSE(pl.IsPlaying());
  Render(*ctx, 500);
  EXPECT_EQ(pl.Position(), 0);  // paused players keep their place

  pl.Play();
  EXPECT_TRUE(pl.IsPlaying());
  // The paused Render consumed nothing, so output frame i is stream frame i.
  const auto out = Render(*ctx, 2000);
  EXPECT_EQ(pl.Position(), 2000);
  EXPECT_FLOAT_EQ(out[2 * 1], 1.0f);      // frame 1 holds (1, -1)
  EXPECT_FLOAT_EQ(out[2 * 1999], 1.0f);   // frame 1999 holds 1999, clamped
  EXPECT_FLOAT_EQ(out[2 * 1999 + 1], -1.0f);
  EXPECT_TRUE(pl.IsPlaying());
  // 2000 + 499 leaves a single frame, and the player still counts as playing.
  Render(*ctx, 499);
  EXPECT_TRUE(pl.IsPlaying());
  Render(*ctx, 1);
  // Consuming the last frame stops the player at once; no further Render that finds the stream
  // empty is needed.
  EXPECT_FALSE(pl.IsPlaying());
  EXPECT_EQ(pl.Position(), 2500);
  pl.Play();  // an ended stream stays stopped
  Render(*ctx, 10);
  EXPECT_FALSE(pl.IsPlaying());
}

TEST(AudioPlayer, CloseStopsAndRemovesThePlayer) {
  auto ctx = AudioContext::Manual();
  auto a = Playing(*ctx, Constant(100000, 0.25f, 0.25f), 1.0);
  auto b = Playing(*ctx, Constant(100000, 0.5f, 0.5f), 1.0);
  EXPECT_EQ(ctx->PlayerCount(), 2);
  EXPECT_FLOAT_EQ(Render(*ctx, 10)[0], 0.75f);
  b->Close();
  b->Close();  // idempotent
  EXPECT_FALSE(b->IsPlaying());
  // Close takes the player out of the mix immediately, although the object itself is still alive
  // and may be called.
  EXPECT_EQ(ctx->PlayerCount(), 1);
  EXPECT_FLOAT_EQ(Render(*ctx, 10)[0], 0.25f);
  b->Play();
  EXPECT_FALSE(b->IsPlaying());
  a.reset();  // the destructor closes
  EXPECT_EQ(ctx->PlayerCount(), 0);
  EXPECT_FLOAT_EQ(Render(*ctx, 10)[0], 0.0f);
}

TEST(AudioPlayer, NegativeAndNaNVolumesAreSilence) {
  auto ctx = AudioContext::Manual();
  auto p = Playing(*ctx, Constant(100, 1, 1), -0.5);
  EXPECT_EQ(p->Volume(), 0);
  // NaN compares false with everything, so a plain "less than zero" test would let it through into
  // the mix.
  p->SetVolume(std::nan(""));
  EXPECT_EQ(p->Volume(), 0);
  // A missing stream is reported as an error result rather than as a player that stays silent.
  EXPECT_FALSE(ctx->NewPlayer(nullptr).ok());
}

TEST(LoopStream, RepeatsTheLoopForeverAcrossAnyReadSizes) {
  struct Case {
    int sourceFrames;
    int64_t start, length;
    std::vector<int> expect;  // the left channel of the first frames read
  };
  const Case cases[] = {
      {5, 0, 5, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}},
      {10, 3, 4, {3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 5, 6}},
      {4, 0, 100, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},  // the source ends before the loop
      {6, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Chunks of 3, 7 and 12 frames cross the loop's seam at different places, and a chunk of 1
    // stops exactly on it.
    for (const int chunk : {1, 3, 7, 12}) {
      LoopStream loop(Ramp(c.sourceFrames), c.start, c.length);
      std::vector<float> got;
      while (got.size() < c.expect.size() * 2) {
        std::vector<float> buf(static_cast<size_t>(chunk) * 2);
        const int n = loop.Read(buf.data(), chunk);
        // A read must be filled completely even when the loop is a single frame long, because a
        // short count signals the end of a stream.
        ASSERT_EQ(n, chunk);
        got.insert(got.end(), buf.begin(), buf.end());
      }
      // The last chunk may run past the expected list; those extra frames are not compared.
      for (size_t i = 0; i < c.expect.size(); ++i) {
        ASSERT_EQ(got[2 * i], static_cast<float>(c.expect[i])) << "source " << c.sourceFrames << " chunk " << chunk;
        ASSERT_EQ(got[2 * i + 1], -static_cast<float>(c.expect[i]));
      }
    }
  }
}

TEST(LoopStream, EmptyLoopsAndEmptySourcesEndInsteadOfSpinning) {
  // Sixteen floats hold the eight stereo frames requested below.
  float buf[16];
  LoopStream zeroLength(Ramp(8), 0, 0);
  EXPECT_EQ(zeroLength.Read(buf, 8), 0);
  LoopStream emptySource(Ramp(0), 0, 10);
  EXPECT_EQ(emptySource.Read(buf, 8), 0);
  LoopStream pastTheEnd(Ramp(4), 6, 3);  // the start cannot be reached
  EXPECT_EQ(pastTheEnd.Read(buf, 8), 0);
  // The second read checks that the stream stays ended and does not start over.
  EXPECT_EQ(pastTheEnd.Read(buf, 8), 0);
}

TEST(LoopStream, LoopingPlayerNeverEnds) {
  auto ctx = AudioContext::Manual();
  auto p = Playing(*ctx, std::make_unique<LoopStream>(Ramp(300), 0, 300), 1.0);
  Render(*ctx, 48000);
  EXPECT_TRUE(p->IsPlaying());
  // The position counts frames played, not the place within the loop: 48000 frames are 160 rounds
  // of 300.
  EXPECT_EQ(p->Position(), 48000);
}

TEST(OggStream, RejectsBytesThatAreNotOggVorbis) {
  const std::vector<uint8_t> garbage(5000, 0x5A);
  // The right first four bytes get this input past a mere signature check, so the rejection has to
  // come from parsing what follows.
  std::vector<uint8_t> fakeHeader(garbage);
  const char magic[] = "OggS";
  std::copy(magic, magic + 4, fakeHeader.begin());
  for (const auto& bytes : {std::vector<uint8_t>{}, garbage, fakeHeader}) {
    auto s = OggStream::Open(bytes);
    // The error is read on the next line, which is only valid for a failed result, hence ASSERT.
    ASSERT_FALSE(s.ok());
    EXPECT_FALSE(s.error().message.empty());
    EXPECT_FALSE(DecodeOgg(bytes).ok());
  }
}

TEST(OggStream, PlanarChannelsFoldToFrontLeftAndRight) {
  // One plane per channel with two frames each, all values distinct, so the output shows which
  // planes were used.
  const float l[] = {1, 2}, c[] = {3, 4}, r[] = {5, 6}, rl[] = {7, 8}, rr[] = {9, 10};
  struct Case {
    std::vector<const float*> planes;
    std::vector<float> want;
  };
  // Vorbis puts the centre second for three and five channels, so the right channel is plane 2
  // there and plane 1 otherwise. Centre and rear channels are left out, not mixed in: a blend
  // would show in the sums.
  const Case cases[] = {
      {{l}, {1, 1, 2, 2}},                    // mono to both sides
      {{l, r}, {1, 5, 2, 6}},                 // stereo as is
      {{l, c, r}, {1, 5, 2, 6}},              // L C R
      {{l, r, rl, rr}, {1, 5, 2, 6}},         // quadraphonic
      {{l, c, r, rl, rr}, {1, 5, 2, 6}},      // 5.0
  };
  for (const Case& cs : cases) {
    float out[4] = {};
    PlanarToStereo(cs.planes.data(), static_cast<int>(cs.planes.size()), 2, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), cs.want) << cs.planes.size() << " channels";
  }
}

// Without a usable device the context runs on its own clock; SDL's dummy driver is a device
// that plays nothing. Either way a short sound finishes in about its own length.
TEST(AudioContext, PlayersAdvanceInRealTimeWithoutASoundCard) {
  for (const char* driver : {"no-such-audio-driver", "dummy"}) {
    ::setenv("SDL_AUDIODRIVER", driver, 1);
    // SDL looks at the variable while audio is being opened, so it has to be set before this call.
    auto ctx = AudioContext::Open();
    ASSERT_NE(ctx, nullptr);
    if (std::string(driver) == "dummy") {
      EXPECT_EQ(ctx->GetMode(), AudioContext::Mode::Device);
    } else {
      EXPECT_EQ(ctx->GetMode(), AudioContext::Mode::Silent);
      EXPECT_FALSE(ctx->FallbackReason().empty());
    }
    auto p = Playing(*ctx, Constant(4800, 0.1f, 0.1f), 1.0);  // 0.1 s
    auto loop = Playing(*ctx, std::make_unique<LoopStream>(Ramp(480), 0, 480), 1.0);
    // The deadline turns a player that never advances into a failed check instead of a hanging
    // test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (p->IsPlaying() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(p->IsPlaying()) << driver;
    // The count stops at the stream's own length even if the mixer's last block was longer.
    EXPECT_EQ(p->Position(), 4800);
    EXPECT_TRUE(loop->IsPlaying());
    // The loop keeps going past the end of the one-shot, in blocks: wait for the next one.
    while (loop->Position() <= 4800 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(loop->Position(), 4800) << driver;
    // Players are closed first, then the context, so the next round opens its driver with nothing
    // left from this one.
    loop->Close();
    p.reset();
    ctx.reset();
  }
  ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace vantrel::engine
