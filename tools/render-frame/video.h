// A video of a stretch of a replay: the frames the replay draws at 60 a second (without its bar)
// and the music and stingers it plays, mixed offline by the game's own music player on an audio
// context that no device drives, so the same recording and range always give the same sound.
//
//   render-frame --replay RECORDING --from SECONDS --to SECONDS --video OUT.webm|OUT.mp4
//                [--assets DIR] [--nolight]
//
// Frame i of the video is the replay at step round(from·60) + i, the frame `render-frame --replay
// --at` draws for that step, bar aside. The sound starts kVideoSoundLeadSeconds (replay_frames.h)
// before `from` (or at the replay's start), so a track fading in or a stinger that began just
// before is heard as it plays there; which bar of a looping track plays at `from` follows from
// that lead-in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/expected.h"

namespace vantrel::renderframe {

// What a long export is doing, for a progress bar.
struct VideoProgress {
  enum Phase { Seeking, Encoding, Done } phase = Seeking;
  int64_t done = 0, total = 0;  // steps sought, or frames encoded, out of total
  double elapsed = 0;           // seconds of wall clock since the phase began
};

struct VideoExportOptions {
  std::string replayPath;
  std::string outPath;  // .webm or .mp4
  std::string assetsDir;
  double from = 0, to = 0;  // seconds from the replay's start; from < to
  bool noLight = false;
  int threads = 0;  // the video encoder's threads; 0: its default (see VideoEncoderOptions)
  std::function<void(const VideoProgress&)> progress;  // may be empty
};

// Writes the video. Errors: a range outside the recording ("--to 30 is past the end of the
// recording at 12.35 s"), an unwritable file ("write OUT: Permission denied"), an output that
// would replace the recording, and whatever reading the recording or encoding reports. Nothing
// is left at outPath on failure.
Status ExportReplayVideo(const VideoExportOptions& options);

// The progress bar's line for standard error, e.g.
// "encoding [###############...............]  50%  0:05.0 of 0:10.0  1.8x real time".
std::string VideoProgressLine(const VideoProgress& p);

// render-frame's video command: runs it and returns the exit code when the arguments hold
// --video, nothing otherwise (the other commands handle them).
std::optional<int> RunVideoCommand(int argc, char** argv);

}  // namespace vantrel::renderframe
