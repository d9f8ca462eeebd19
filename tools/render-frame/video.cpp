#include "video.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "client/draw/assets.h"
#include "client/shell/game.h"
#include "client/shell/log.h"
#include "engine/audio_stream.h"
#include "replay_frames.h"
#include "video_encoder.h"

namespace vantrel::renderframe {

namespace {

constexpr int kStepsPerSecond = ReplayFrames::kStepsPerSecond;
constexpr int kSamplesPerStep = ReplayFrames::kSamplesPerStep;

using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// "m:ss.t"
std::string clockText(double seconds) {
  const auto tenths = static_cast<int64_t>(std::floor(std::max(0.0, seconds) * 10));
  return fmt::format("{}:{:02}.{}", tenths / 600, (tenths / 10) % 60, tenths % 10);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

Status ExportReplayVideo(const VideoExportOptions& o) {
  if (auto container = VideoContainerFor(o.outPath); !container) return container.error();
  if (!std::isfinite(o.from) || !std::isfinite(o.to) || o.from < 0) return Error{"--from wants seconds >= 0"};
  if (!(o.from < o.to)) return Error{fmt::format("--from ({}) must come before --to ({})", o.from, o.to)};
  if (sameFile(o.replayPath, o.outPath)) return Error{"the video " + o.outPath + " would replace the recording"};
  if (std::error_code ec; std::filesystem::is_directory(o.outPath, ec)) return Error{"write " + o.outPath + ": is a folder"};

  auto source = ReplayFrames::Open(o.replayPath, o.assetsDir, o.noLight);
  if (!source) return source.error();
  ReplayFrames& replay = **source;
  // `to` may reach the last step's time (give or take half a step); the video's last frame is
  // the step before `to`'s.
  const double endSeconds = replay.SecondsAt(replay.LastStep());
  if (o.to >= endSeconds + 0.5 / kStepsPerSecond) {
    return Error{fmt::format("--to {} is past the end of the recording at {:.2f} s", o.to, endSeconds)};
  }
  const int64_t first = replay.StepAt(o.from);  // a time before the first step starts there
  const int64_t end = replay.StepAt(o.to);
  if (end <= first) return Error{fmt::format("--from {} and --to {} are less than a frame apart", o.from, o.to)};

  VideoEncoderOptions eo;
  eo.path = o.outPath;
  eo.width = client::kCanvasW;
  eo.height = client::kCanvasH;
  eo.fps = kStepsPerSecond;
  eo.threads = o.threads;
  auto encoder = VideoEncoder::Create(eo);
  if (!encoder) return encoder.error();

  auto report = [&](VideoProgress::Phase phase, int64_t done, int64_t total, Steady::time_point since) {
    if (o.progress) o.progress(VideoProgress{phase, done, total, secondsSince(since)});
  };
  if (first > replay.FirstStep()) {
    const auto seekStart = Steady::now();
    const int64_t from = replay.FirstStep();
    replay.SeekTo(first, [&](int64_t step) { report(VideoProgress::Seeking, step - from, first - from, seekStart); });
    if (replay.Step() < first) {
      return Error{fmt::format("--from {} is past what can be read of the recording, up to {:.2f} s: {}", o.from,
                               replay.SecondsAt(replay.Step()), replay.Damage())};
    }
  }

  int64_t frames = end - first;
  const auto encodeStart = Steady::now();
  engine::Image canvas(client::kCanvasW, client::kCanvasH);
  std::vector<float> samples(static_cast<size_t>(kSamplesPerStep) * engine::kAudioChannels);
  for (int64_t i = 0; i < frames; ++i) {
    if (i > 0 && !replay.Next()) {
      // Damage found on the way: the video ends with the last frame that could be read.
      client::Logf("video: the recording can be read only up to {:.2f} s ({}); the video ends there",
                   replay.SecondsAt(replay.Step()), replay.Damage());
      frames = i;
      break;
    }
    replay.Draw(canvas);
    if (auto err = (*encoder)->AddFrame(canvas)) return err;
    replay.Mix(samples.data());
    if (auto err = (*encoder)->AddAudio(samples.data(), kSamplesPerStep)) return err;
    report(VideoProgress::Encoding, i + 1, frames, encodeStart);
  }
  if (auto err = (*encoder)->Finish()) return err;
  report(VideoProgress::Done, frames, frames, encodeStart);
  return std::nullopt;
}

std::string VideoProgressLine(const VideoProgress& p) {
  constexpr int kWidth = 30;
  const double part = p.total > 0 ? std::clamp(static_cast<double>(p.done) / static_cast<double>(p.total), 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(part * kWidth);
  std::string bar = std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kWidth - filled), '.');
  const double video = static_cast<double>(p.done) / kStepsPerSecond;
  if (p.phase == VideoProgress::Seeking) {
    return fmt::format("seeking  [{}] {:3.0f}%  {} of {}", bar, part * 100, clockText(video),
                       clockText(static_cast<double>(p.total) / kStepsPerSecond));
  }
  const double speed = p.elapsed > 0 ? video / p.elapsed : 0;
  return fmt::format("{} [{}] {:3.0f}%  {} of {}  {:.1f}x real time", p.phase == VideoProgress::Done ? "encoded " : "encoding",
                     bar, part * 100, clockText(video), clockText(static_cast<double>(p.total) / kStepsPerSecond), speed);
}

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "render-frame: %s\n"
               "usage: render-frame --replay RECORDING --from SECONDS --to SECONDS --video OUT.webm|OUT.mp4\n"
               "       [--assets DIR] [--nolight] [--threads N]\n",
               why);
  return 2;
}

bool parseSeconds(std::string_view text, double& out) {
  const std::string s(text);
  if (s.empty()) return false;
  char* endp = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &endp);
  if (errno != 0 || endp != s.c_str() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Draws the bar in place on a terminal, a tenth of a second apart at most; elsewhere (a log) a
// line at every tenth of a phase.
class ProgressPrinter {
 public:
  ProgressPrinter() : tty_(isatty(STDERR_FILENO) == 1) {}
  void operator()(const VideoProgress& p) {
    const bool newPhase = !shown_ || *shown_ != p.phase;
    const int tenth = p.total > 0 ? static_cast<int>(p.done * 10 / p.total) : 10;
    const std::string line = VideoProgressLine(p);
    if (tty_) {
      const auto now = Steady::now();
      if (!newPhase && p.done < p.total && now - lastAt_ < std::chrono::milliseconds(100)) return;
      lastAt_ = now;
      // The encoded line replaces the encoding one; a new phase starts a line of its own.
      if (newPhase && shown_ && p.phase != VideoProgress::Done) std::fputc('\n', stderr);
      std::fprintf(stderr, "\r%s%s", line.c_str(), p.phase == VideoProgress::Done ? "\n" : "");
    } else {
      const bool encodedNext = p.phase == VideoProgress::Encoding && p.done == p.total;  // the Done line says it
      if ((newPhase || tenth != tenth_) && !encodedNext) std::fprintf(stderr, "%s\n", line.c_str());
    }
    shown_ = p.phase;
    tenth_ = tenth;
  }

 private:
  bool tty_;
  std::optional<VideoProgress::Phase> shown_;
  int tenth_ = -1;
  Steady::time_point lastAt_{};
};

}  // namespace

std::optional<int> RunVideoCommand(int argc, char** argv) {
  bool wanted = false;
  for (int i = 1; i < argc; ++i) wanted = wanted || std::string_view(argv[i]) == "--video";
  if (!wanted) return std::nullopt;

  VideoExportOptions o;
  bool haveFrom = false, haveTo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--nolight") {
      o.noLight = true;
      continue;
    }
    if (i + 1 >= argc) return usage(("missing value after " + std::string(a)).c_str());
    const std::string_view v = argv[++i];
    if (a == "--replay") {
      o.replayPath = v;
    } else if (a == "--video") {
      o.outPath = v;
    } else if (a == "--assets") {
      o.assetsDir = v;
    } else if (a == "--from") {
      if (!parseSeconds(v, o.from) || o.from < 0) return usage("--from wants seconds >= 0");
      haveFrom = true;
    } else if (a == "--to") {
      if (!parseSeconds(v, o.to) || o.to < 0) return usage("--to wants seconds >= 0");
      haveTo = true;
    } else if (a == "--threads") {
      double n = 0;
      if (!parseSeconds(v, n) || n < 1 || n > 64 || n != std::floor(n)) return usage("--threads wants a count from 1 to 64");
      o.threads = static_cast<int>(n);
    } else {
      return usage((std::string(a) + " does not go with --video").c_str());
    }
  }
  if (o.replayPath.empty()) return usage("--video needs --replay");
  if (o.outPath.empty()) return usage("--video wants a file name");
  if (!haveFrom || !haveTo) return usage("--video needs --from and --to");
  if (o.assetsDir.empty()) {
    auto root = client::findAssetRoot(client::assetSearch::ForProcess());
    if (!root) {
      std::fprintf(stderr, "render-frame: %s\n", root.error().message.c_str());
      return 1;
    }
    o.assetsDir = std::move(root).value();
  }
  ProgressPrinter printer;
  o.progress = [&printer](const VideoProgress& p) { printer(p); };
  if (auto err = ExportReplayVideo(o)) {
    std::fprintf(stderr, "render-frame: %s\n", err->message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vantrel::renderframe
