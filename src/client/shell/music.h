// Music: one looping track at a time, chosen from the game situation, cross-faded over 1.4 s,
// and one-shot stingers on top. Every file is built into the executable under "music/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/thread_annotations.h"
#include "engine/audio.h"

namespace vantrel::client {

// A looping track; 0 is silence.
using Track = int;

inline constexpr Track kTrackCamp = 1;     // "music/cold-storage.ogg": the camp at rest
inline constexpr Track kTrackCombat = 2;   // "music/resonance-cascade.ogg"
inline constexpr Track kTrackBoss = 3;     // "music/pre-cataclysm.ogg": boss floors
inline constexpr Track kTrackMenu = 4;     // "music/calibration-room.ogg": menus, cleared floors

inline constexpr std::string_view kStingerTriumph = "music/tuned-reaction.ogg";
inline constexpr std::string_view kStingerFailure = "music/fallo-de-fase.ogg";

inline constexpr double kMusicFadeSeconds = 1.4;

// The file of a looping track; empty for silence and for tracks not in the table.
std::string_view TrackFile(Track track);

// The bytes of a built-in "music/..." file; none for other names.
std::optional<std::span<const uint8_t>> EmbeddedMusicFile(std::string_view name);

// The names of every built-in music file: the four tracks, then the two stingers.
std::span<const std::string_view> EmbeddedMusicNames();

// Where Music reads its files and writes its log lines; the defaults are the built-in files,
// the client log and the system's audio device.
struct MusicDeps {
  std::function<Expected<std::vector<uint8_t>>(std::string_view name)> readFile;
  std::function<void(std::string_view line)> log;
  std::unique_ptr<engine::AudioContext> ctx;
};

// What a test or a diagnostic sees of the player at one moment.
struct MusicState {
  Track cur = 0;
  double fade = 1;
  bool hasCur = false, hasPrev = false;
  double curVolume = 0, prevVolume = 0;  // the players' volumes, 0 when absent
  size_t stingers = 0;                   // stinger players not yet released
  std::string lastStinger;               // the file of the last stinger started
};

// The music and stinger player. Thread-safe: every operation holds a mutex private to Music
// for its whole run, so callers may hold the Game mutex or not; Music never takes it.
class Music {
 public:
  // Opens the audio context (deps.ctx, else the system device) and reads every track file. A
  // missing file fails with "read music <name>: <cause>". The volume is kept within [0, 1].
  static Expected<std::unique_ptr<Music>> Create(bool muted, double volume, MusicDeps deps = {});
  ~Music();
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;

  // Selects the looping track and starts a cross-fade to it from the current one. The same track
  // again does nothing; a change during a fade drops the track being faded out at once.
  void SetTrack(Track track) EXCLUDES(mu_);
  // Plays a built-in one-shot file at the master volume on top of the music; not while muted.
  void PlayStinger(std::string_view file) EXCLUDES(mu_);
  // Advances the cross-fade by dt seconds, applies the volumes and releases finished stingers.
  void Update(double dt) EXCLUDES(mu_);

  void ToggleMute() EXCLUDES(mu_);
  void SetMuted(bool muted) EXCLUDES(mu_);
  bool Muted() const EXCLUDES(mu_);
  // Stores the master volume clamped to [0, 1]; the loops follow at the next Update.
  void SetVolume(double v) EXCLUDES(mu_);
  double Volume() const EXCLUDES(mu_);

  MusicState State() const EXCLUDES(mu_);
  engine::AudioContext& Context() { return *ctx_; }

 private:
  Music(bool muted, double volume, MusicDeps deps);
  Expected<std::unique_ptr<engine::AudioPlayer>> newLoopPlayer(Track track) REQUIRES(mu_);

  mutable Mutex mu_;
  std::function<Expected<std::vector<uint8_t>>(std::string_view)> readFile_;
  std::function<void(std::string_view)> log_;
  std::unique_ptr<engine::AudioContext> ctx_;
  std::map<Track, std::shared_ptr<const std::vector<uint8_t>>> loops_;  // filled at creation
  double master_ GUARDED_BY(mu_) = 0;
  bool muted_ GUARDED_BY(mu_) = false;
  Track cur_ GUARDED_BY(mu_) = 0;
  std::unique_ptr<engine::AudioPlayer> curPl_ GUARDED_BY(mu_);
  std::unique_ptr<engine::AudioPlayer> prevPl_ GUARDED_BY(mu_);
  double fade_ GUARDED_BY(mu_) = 1;
  std::vector<std::unique_ptr<engine::AudioPlayer>> oneShots_ GUARDED_BY(mu_);
  // The bytes of every stinger read so far, the built-in ones from creation on.
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>, std::less<>> stingerBytes_ GUARDED_BY(mu_);
  std::string lastStinger_ GUARDED_BY(mu_);
};

// NewMusic with the built-in files, the client log and the system's audio device.
Expected<std::unique_ptr<Music>> NewMusic(bool muted, double volume);

// What the track choice of the game screen reads from the world view.
struct MusicSituation {
  int dungeon = 0;     // floor number, 0 in the camp
  int phase = 0;       // non-zero once the floor is cleared
  size_t enemies = 0;  // enemies in view
};

// The track for the game screen: a cleared floor plays the menu track, no enemies the camp
// track, a boss floor (every fifth) the boss track, anything else the combat track.
Track ChooseTrack(const MusicSituation& s);

// The game screen's music step: selects ChooseTrack(s) and advances by dt. Call it without
// holding the Game mutex, after copying the situation under it. `music` may be null.
void UpdateGameMusic(Music* music, const MusicSituation& s, double dt);

// The menu screens' music step: the menu track, advanced by one update. `music` may be null.
void UpdateMenuMusic(Music* music);

}  // namespace vantrel::client
