// Videos of replays: the file holds one picture per step of the range and the sound for just as
// long, its pictures are the frames render-frame draws for those steps (within what the codec
// loses), the sound is the game's music, the same on every run, and a bad range or output is
// refused with a clear message, leaving no file behind.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "proto/control.h"
#include "proto/encode.h"
#include "proto/snapshot.h"
#include "render_scene.h"
#include "replay_frames.h"
#include "video.h"
#include "video_encoder.h"

namespace vantrel::renderframe {
namespace {

namespace fs = std::filesystem;

std::string testAssets() { return (fs::path(VT_TEST_TMP).parent_path() / "assets").string(); }

std::string freshDir(const std::string& name) {
  const std::string dir = std::string(VT_TEST_TMP) + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A recording of `seconds` in zstd frames of a second each, as the recorder writes them: the
// welcome at 0.5 s, then 30 snapshots a second on floor 1 in which the local player walks right
// past three foes and is hit now and then. With `cutTail` the file ends in the middle of its last
// frame, as after a crash.
std::string writeRecording(const std::string& path, double seconds, bool cutTail = false) {
  proto::Welcome w;
  w.ID = "me";
  w.WorldW = 2560;
  w.WorldH = 1920;
  w.Cols = 40;
  w.Rows = 30;
  w.Cell = 64;
  w.Walk.assign(40 * 30, true);
  std::string file, lines = R"({"vantrel":"recording","v":1,"started":1700000000000,"addr":"test:1","player":"Ash"})"
                            "\n";
  auto endFrame = [&](bool cut) {
    std::string z(ZSTD_compressBound(lines.size()), '\0');
    z.resize(ZSTD_compress(z.data(), z.size(), lines.data(), lines.size(), 3));
    file += cut ? z.substr(0, z.size() / 2) : z;
    lines.clear();
  };
  auto add = [&](double at, char key, std::string json) {
    while (!json.empty() && json.back() == '\n') json.pop_back();
    lines += fmt::format(R"({{"at":{},"{}":{}}})", at, key, json) + "\n";
  };
  add(0.5, 'c', proto::EncodeEnvelope(proto::kMsgWelcome, w));
  int tick = 0;
  for (double t = 0.5; t < seconds; t += 1.0 / 30, ++tick) {
    proto::StateMsg s;
    s.Tick = static_cast<uint64_t>(tick);
    s.Dungeon = 1;
    proto::PlayerSnap me;
    me.ID = "me";
    me.Name = "Ash";
    me.X = 600 + 120 * t;
    me.Y = 500;
    me.HP = 80;
    me.MaxHP = 100;
    s.Players.push_back(me);
    for (int i = 0; i < 3; ++i) {
      proto::EnemySnap foe;
      foe.ID = "e" + std::to_string(i);
      foe.X = 700 + 40 * t + 90 * i;
      foe.Y = 420 + 80 * i;
      foe.HP = 30;
      foe.MaxHP = 40;
      s.Enemies.push_back(foe);
    }
    if (tick % 10 == 0) s.Hits.push_back(proto::HitFX{me.X, me.Y, 5, {}, true, "e1", "me"});
    add(t, 's', proto::EncodeJson(s));
    if (tick % 30 == 29) endFrame(false);
  }
  endFrame(cutTail);
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

// What a video file holds, decoded.
struct Decoded {
  std::string videoCodec, audioCodec;
  int width = 0, height = 0;
  int64_t frames = 0;
  double duration = 0;  // seconds, from the container
  std::vector<std::vector<uint8_t>> rgba;  // the pictures asked for, RGBA
  std::vector<float> left;                  // the sound's left channel
  int sampleRate = 0;
};

struct FormatClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// Decodes the whole file, keeping the pictures whose numbers are in `keep` (in that order).
Decoded decode(const std::string& path, const std::vector<int64_t>& keep) {
  Decoded d;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return d;
  }
  std::unique_ptr<AVFormatContext, FormatClose> fmt(raw);
  EXPECT_GE(avformat_find_stream_info(fmt.get(), nullptr), 0);
  d.duration = fmt->duration > 0 ? static_cast<double>(fmt->duration) / AV_TIME_BASE : 0;
  const int vi = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int ai = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  std::unique_ptr<AVCodecContext, CodecFree> vdec, adec;
  auto openDecoder = [&](int index, std::unique_ptr<AVCodecContext, CodecFree>& ctx, std::string& name) {
    if (index < 0) return;
    const AVCodecParameters* par = fmt->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    ASSERT_NE(codec, nullptr);
    name = avcodec_get_name(par->codec_id);
    ctx.reset(avcodec_alloc_context3(codec));
    ASSERT_GE(avcodec_parameters_to_context(ctx.get(), par), 0);
    ASSERT_GE(avcodec_open2(ctx.get(), codec, nullptr), 0);
  };
  openDecoder(vi, vdec, d.videoCodec);
  openDecoder(ai, adec, d.audioCodec);
  if (!vdec) return d;
  d.width = vdec->width;
  d.height = vdec->height;
  if (adec) d.sampleRate = adec->sample_rate;

  d.rgba.resize(keep.size());
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  auto takeFrames = [&](AVCodecContext* ctx, bool isVideo) {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      if (isVideo) {
        for (size_t k = 0; k < keep.size(); ++k) {
          if (keep[k] != d.frames) continue;
          SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_RGBA,
                                           SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                           nullptr);
          const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
          sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
          d.rgba[k].resize(static_cast<size_t>(frame->width) * frame->height * 4);
          uint8_t* dst[1] = {d.rgba[k].data()};
          const int dstStride[1] = {frame->width * 4};
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
          sws_freeContext(sws);
        }
        ++d.frames;
      } else {
        for (int i = 0; i < frame->nb_samples; ++i) {
          switch (frame->format) {
            case AV_SAMPLE_FMT_FLTP: d.left.push_back(reinterpret_cast<const float*>(frame->data[0])[i]); break;
            case AV_SAMPLE_FMT_FLT: d.left.push_back(reinterpret_cast<const float*>(frame->data[0])[2 * i]); break;
            case AV_SAMPLE_FMT_S16: d.left.push_back(reinterpret_cast<const int16_t*>(frame->data[0])[2 * i] / 32768.0f); break;
            default: ADD_FAILURE() << "sample format " << frame->format; return;
          }
        }
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fmt.get(), pkt) >= 0) {
    if (pkt->stream_index == vi) {
      avcodec_send_packet(vdec.get(), pkt);
      takeFrames(vdec.get(), true);
    } else if (adec && pkt->stream_index == ai) {
      avcodec_send_packet(adec.get(), pkt);
      takeFrames(adec.get(), false);
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(vdec.get(), nullptr);
  takeFrames(vdec.get(), true);
  if (adec) {
    avcodec_send_packet(adec.get(), nullptr);
    takeFrames(adec.get(), false);
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  return d;
}

// How far apart two 1280x720 RGBA pictures are, over 16x16 blocks (each block's average colour
// compared, channel by channel), leaving out the blocks the replay's bar covers in
// render-frame's pictures: the mean over the blocks and the largest.
struct BlockDiff {
  double mean = 0, max = 0;
};
BlockDiff blockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  constexpr int kW = 1280, kH = 720, kBlock = 16;
  BlockDiff d;
  int n = 0;
  for (int by = 0; by < kH / kBlock; ++by) {
    for (int bx = 0; bx < kW / kBlock; ++bx) {
      if (bx * kBlock < 460 && by * kBlock + kBlock > 636) continue;  // the bar
      for (int c = 0; c < 3; ++c) {
        double ma = 0, mb = 0;
        for (int y = by * kBlock; y < (by + 1) * kBlock; ++y) {
          for (int x = bx * kBlock; x < (bx + 1) * kBlock; ++x) {
            const size_t i = (static_cast<size_t>(y) * kW + x) * 4 + c;
            ma += a[i];
            mb += b[i];
          }
        }
        const double diff = std::abs(ma - mb) / (kBlock * kBlock);
        d.mean += diff;
        d.max = std::max(d.max, diff);
        ++n;
      }
    }
  }
  d.mean /= n;
  return d;
}

std::vector<uint8_t> renderFramePicture(const std::string& recording, double at) {
  auto img = RenderReplay(recording, at, testAssets(), false);
  EXPECT_TRUE(img) << (img ? "" : img.error().message);
  return img ? img->ReadPixels() : std::vector<uint8_t>(1280 * 720 * 4);
}

std::string failure(const Status& s) { return s ? s->message : ""; }

class VideoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(testAssets())) GTEST_SKIP() << "no generated assets at " << testAssets();
    dir = freshDir("video-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    recording = writeRecording(dir + "/session.vtrec", 6);
    auto opened = ReplayFrames::Open(recording, testAssets(), false);
    ASSERT_TRUE(opened) << opened.error().message;
    steps = std::move(opened).value();
    endText = fmt::format("{:.2f}", steps->SecondsAt(steps->LastStep()));
  }
  Status exportClip(const std::string& out, double from, double to) {
    VideoExportOptions o;
    o.replayPath = recording;
    o.outPath = out;
    o.assetsDir = testAssets();
    o.from = from;
    o.to = to;
    o.progress = [this](const VideoProgress& p) { lastProgress = p; };
    return ExportReplayVideo(o);
  }
  // Files in the folder other than the recording: what an export left.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path() != recording) names.push_back(e.path().filename().string());
    }
    return names;
  }
  // The frame drawn for step s is render-frame --at steps->SecondsAt(s).
  std::vector<uint8_t> renderFramePicture(int64_t step) {
    return vantrel::renderframe::renderFramePicture(recording, steps->SecondsAt(step));
  }
  std::string dir, recording;
  std::unique_ptr<ReplayFrames> steps;  // the recording's steps and times
  std::string endText;                   // the time of its last step, as errors show it
  VideoProgress lastProgress;
};

TEST_F(VideoExport, PicturesAndSoundCoverTheRangeAsTheReplayShowsIt) {
  struct Case {
    const char* file;
    const char* videoCodec;
    const char* audioCodec;
    double from, to;
    double soundSlack;  // samples: Opus marks its padding for the decoder to drop, AAC pads a frame
  };
  for (const Case& c : {Case{"clip.webm", "vp9", "opus", 1.5, 2.5, 0}, Case{"clip.mp4", "h264", "aac", 2.0, 2.5, 1024}}) {
    SCOPED_TRACE(c.file);
    const std::string out = dir + "/" + c.file;
    ASSERT_EQ(failure(exportClip(out, c.from, c.to)), "");
    EXPECT_EQ(lastProgress.phase, VideoProgress::Done);
    const int64_t first = steps->StepAt(c.from), frames = steps->StepAt(c.to) - first;
    ASSERT_EQ(frames, std::llround((c.to - c.from) * 60));
    const int64_t probe = frames / 2;
    const Decoded d = decode(out, {0, probe, frames - 1});
    EXPECT_EQ(d.videoCodec, c.videoCodec);
    EXPECT_EQ(d.audioCodec, c.audioCodec);
    EXPECT_EQ(d.width, 1280);
    EXPECT_EQ(d.height, 720);
    EXPECT_EQ(d.frames, frames);
    EXPECT_NEAR(d.duration, c.to - c.from, 0.05);
    // The sound lasts as long as the pictures, and the music plays.
    ASSERT_EQ(d.sampleRate, 48000);
    EXPECT_GE(static_cast<double>(d.left.size()), frames * 800.0);
    EXPECT_LE(static_cast<double>(d.left.size()), frames * 800.0 + c.soundSlack);
    double energy = 0;
    for (float s : d.left) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / std::max<size_t>(1, d.left.size())), 0.005);

    // Each probed picture is render-frame's frame of its step, and nearer to it than to the
    // frames a quarter of a second either side: the pictures are neither early nor late.
    for (int64_t k : {int64_t{0}, probe, frames - 1}) {
      SCOPED_TRACE(k);
      const std::vector<uint8_t>& got = d.rgba[k == 0 ? 0 : k == probe ? 1 : 2];
      ASSERT_FALSE(got.empty());
      const BlockDiff same = blockDifference(got, renderFramePicture(first + k));
      EXPECT_LT(same.mean, 2.0);
      EXPECT_LT(same.max, 12.0);  // no text or sprite more or less than render-frame draws
      for (int64_t off : {-15, 15}) {
        EXPECT_GT(blockDifference(got, renderFramePicture(first + k + off)).mean, 2 * same.mean);
      }
    }
  }
  EXPECT_TRUE(leftovers() == (std::vector<std::string>{"clip.mp4", "clip.webm"}) ||
              leftovers() == (std::vector<std::string>{"clip.webm", "clip.mp4"}));
}

double rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, std::min(to, s.size()) - from)));
}

TEST_F(VideoExport, TheSoundIsTheSameOnEveryRunAndPlaysFromTheFirstFrame) {
  // 5 s in, long past the music's fade-in at the start, which the sound's lead-in plays.
  ASSERT_EQ(failure(exportClip(dir + "/a.webm", 5, 5.5)), "");
  ASSERT_EQ(failure(exportClip(dir + "/b.webm", 5, 5.5)), "");
  const Decoded a = decode(dir + "/a.webm", {}), b = decode(dir + "/b.webm", {});
  ASSERT_EQ(a.left.size(), 24000u);
  EXPECT_EQ(a.left, b.left);
  EXPECT_GT(rms(a.left, 0, 4800), 0.5 * rms(a.left, 4800, 24000));

  // From the start the music fades in, as the replay plays it.
  const double start = steps->SecondsAt(steps->FirstStep());
  ASSERT_EQ(failure(exportClip(dir + "/start.webm", start, start + 0.5)), "");
  const Decoded fromStart = decode(dir + "/start.webm", {});
  EXPECT_LT(rms(fromStart.left, 0, 4800), 0.5 * rms(fromStart.left, 19200, 24000));
}

TEST_F(VideoExport, ABadRangeOrOutputIsRefusedAndLeavesNothing) {
  fs::create_directories(dir + "/out/folder.webm");
  std::ofstream(dir + "/out/keep.webm") << "an older video";
  struct Case {
    std::string out;
    double from, to;
    std::string message;
  };
  const double end = steps->SecondsAt(steps->LastStep());
  const std::vector<Case> cases = {
      {dir + "/out/a.webm", 2, 1, "--from (2) must come before --to (1)"},
      {dir + "/out/a.webm", 1, 1, "--from (1) must come before --to (1)"},
      {dir + "/out/a.webm", 1, 1.005, "--from 1 and --to 1.005 are less than a frame apart"},
      {dir + "/out/a.webm", 1, 30, "--to 30 is past the end of the recording at " + endText + " s"},
      {dir + "/out/a.webm", end - 0.5, end + 0.1, fmt::format("--to {} is past the end", end + 0.1)},
      {dir + "/out/a.webm", 1e300, 2e300, "--to 2e+300 is past the end of the recording at " + endText + " s"},
      {dir + "/none/a.webm", 1, 2, "write " + dir + "/none/a.webm: No such file or directory"},
      {dir + "/out/keep.webm/a.webm", 1, 2, "write " + dir + "/out/keep.webm/a.webm: Not a directory"},
      {dir + "/out/folder.webm", 1, 2, "write " + dir + "/out/folder.webm: is a folder"},
      {dir + "/out/a.avi", 1, 2, "the file name must end in .webm (VP9 and Opus) or .mp4 (H.264 and AAC)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Status err = exportClip(c.out, c.from, c.to);
    ASSERT_NE(err, std::nullopt);
    EXPECT_NE(err->message.find(c.message), std::string::npos) << err->message;
  }
  std::vector<std::string> outFiles;
  for (const auto& e : fs::directory_iterator(dir + "/out")) outFiles.push_back(e.path().filename().string());
  std::sort(outFiles.begin(), outFiles.end());
  EXPECT_EQ(outFiles, (std::vector<std::string>{"folder.webm", "keep.webm"}));
  std::ifstream keep(dir + "/out/keep.webm");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keep), {}), "an older video");

  // A recording named like a video is not replaced by its own video.
  const auto size = fs::file_size(recording);
  fs::rename(recording, dir + "/session.webm");
  recording = dir + "/session.webm";
  Status err = exportClip(recording, 1, 2);
  ASSERT_NE(err, std::nullopt);
  EXPECT_NE(err->message.find("would replace the recording"), std::string::npos) << err->message;
  EXPECT_EQ(fs::file_size(recording), size);
}

TEST_F(VideoExport, TheCommandLineSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::string out = dir + "/cli.webm";
  const std::vector<Case> cases = {
      {{"--replay", recording, "--from", "1", "--video", out}, 2, "--video needs --from and --to"},
      {{"--from", "1", "--to", "2", "--video", out}, 2, "--video needs --replay"},
      {{"--replay", recording, "--from", "1", "--to", "2", "--at", "1", "--video", out}, 2, "--at does not go with --video"},
      {{"--replay", recording, "--from", "x", "--to", "2", "--video", out}, 2, "--from wants seconds >= 0"},
      {{"--replay", recording, "--from", "1", "--to", "2", "--threads", "0", "--video", out}, 2, "--threads wants a count"},
      {{"--replay", recording, "--from", "1", "--to", "30", "--assets", testAssets(), "--video", out}, 1,
       "render-frame: --to 30 is past the end of the recording at " + endText + " s"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"render-frame"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    ::testing::internal::CaptureStderr();
    const std::optional<int> rc = RunVideoCommand(static_cast<int>(argv.size()), argv.data());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.exitCode) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  EXPECT_FALSE(fs::exists(out));
  // Without --video the other commands take the arguments.
  std::string name = "render-frame", at = "--at", one = "1";
  char* plain[] = {name.data(), at.data(), one.data()};
  EXPECT_EQ(RunVideoCommand(3, plain), std::nullopt);
}

TEST_F(VideoExport, ADamagedRecordingGivesTheVideoOfWhatCanBeRead) {
  recording = writeRecording(dir + "/cut.vtrec", 4, true);
  auto cut = ReplayFrames::Open(recording, testAssets(), false);
  ASSERT_TRUE(cut) << cut.error().message;
  const double end = (*cut)->SecondsAt((*cut)->LastStep());
  EXPECT_FALSE((*cut)->Damage().empty());
  EXPECT_LT(end, 3.9);
  ASSERT_EQ(failure(exportClip(dir + "/cut.webm", end - 0.25, end)), "");
  EXPECT_EQ(decode(dir + "/cut.webm", {}).frames, 15);
  Status err = exportClip(dir + "/past.webm", end - 0.25, end + 0.5);
  ASSERT_NE(err, std::nullopt);
  EXPECT_NE(err->message.find("past the end of the recording"), std::string::npos) << err->message;
}

TEST(VideoEncoderFile, AnUnfinishedVideoLeavesNoFile) {
  const std::string dir = freshDir("video-unfinished");
  {
    VideoEncoderOptions o;
    o.path = dir + "/cut.webm";
    o.width = 64;
    o.height = 32;
    auto enc = VideoEncoder::Create(o);
    ASSERT_TRUE(enc) << enc.error().message;
    engine::Image frame(64, 32);
    frame.Fill({200, 40, 40, 255});
    EXPECT_EQ(failure((*enc)->AddFrame(frame)), "");
    engine::Image wrong(32, 32);
    ASSERT_NE((*enc)->AddFrame(wrong), std::nullopt);
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace vantrel::renderframe
