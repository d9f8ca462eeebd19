/*
 * Keeps one looping player running, fades the previous one out beneath it and layers one-shot
 * players on top. Create loads the loops, and the stingers if they can be read, into shared
 * buffers, so a later track change only opens a stream over bytes already in memory. A screen's
 * step function picks a track, SetTrack swaps the players with the new one at volume 0, and Update
 * then moves the fade and sets the volumes. The mute and volume setters only store values, which
 * reach the loops at the next Update.
 */
#include "client/shell/music.h"

#include <algorithm>
#include <array>
#include <utility>

#include "client/shell/log.h"
#include "engine/ogg.h"

// The built-in files, linked in by the music generator's build step.
extern "C" {
// Each _end symbol marks one past the last byte of its file, so the size comes from subtracting
// the two addresses.
extern const unsigned char vt_music_cold_storage[], vt_music_cold_storage_end[];
extern const unsigned char vt_music_resonance_cascade[], vt_music_resonance_cascade_end[];
extern const unsigned char vt_music_pre_cataclysm[], vt_music_pre_cataclysm_end[];
extern const unsigned char vt_music_calibration_room[], vt_music_calibration_room_end[];
extern const unsigned char vt_music_tuned_reaction[], vt_music_tuned_reaction_end[];
extern const unsigned char vt_music_fallo_de_fase[], vt_music_fallo_de_fase_end[];
}

namespace vantrel::client {
namespace {

struct EmbeddedFile {
  std::string_view name;
  const unsigned char* begin;
  const unsigned char* end;
};

const std::array<EmbeddedFile, 6> kEmbedded{{
    {"music/cold-storage.ogg", vt_music_cold_storage, vt_music_cold_storage_end},
    {"music/resonance-cascade.ogg", vt_music_resonance_cascade, vt_music_resonance_cascade_end},
    {"music/pre-cataclysm.ogg", vt_music_pre_cataclysm, vt_music_pre_cataclysm_end},
    {"music/calibration-room.ogg", vt_music_calibration_room, vt_music_calibration_room_end},
    {"music/tuned-reaction.ogg", vt_music_tuned_reaction, vt_music_tuned_reaction_end},
    {"music/fallo-de-fase.ogg", vt_music_fallo_de_fase, vt_music_fallo_de_fase_end},
}};

// Repeats the names in kEmbedded, in the same order; a file added to one table must be added to
// the other.
constexpr std::array<std::string_view, 6> kEmbeddedNames{
    "music/cold-storage.ogg",   "music/resonance-cascade.ogg", "music/pre-cataclysm.ogg",
    "music/calibration-room.ogg", "music/tuned-reaction.ogg",  "music/fallo-de-fase.ogg",
};

// The looping tracks, fixed at start-up.
constexpr std::array<std::pair<Track, std::string_view>, 4> kTrackTable{{
    {kTrackCamp, "music/cold-storage.ogg"},
    {kTrackCombat, "music/resonance-cascade.ogg"},
    {kTrackBoss, "music/pre-cataclysm.ogg"},
    {kTrackMenu, "music/calibration-room.ogg"},
}};

// The default readFile. It copies the built-in bytes because that interface returns an owned
// vector.
Expected<std::vector<uint8_t>> readEmbedded(std::string_view name) {
  auto data = EmbeddedMusicFile(name);
  if (!data) return Error{"file does not exist"};
  return std::vector<uint8_t>(data->begin(), data->end());
}

}  // namespace

std::string_view TrackFile(Track track) {
  for (const auto& [t, file] : kTrackTable) {
    if (t == track) return file;
  }
  return {};
}

std::optional<std::span<const uint8_t>> EmbeddedMusicFile(std::string_view name) {
  for (const auto& f : kEmbedded) {
    if (f.name == name) return std::span<const uint8_t>(f.begin, static_cast<size_t>(f.end - f.begin));
  }
  return std::nullopt;
}

std::span<const std::string_view> EmbeddedMusicNames() { return kEmbeddedNames; }

Music::Music(bool muted, double volume, MusicDeps deps)
    : readFile_(std::move(deps.readFile)), log_(std::move(deps.log)), ctx_(std::move(deps.ctx)) {
  // No other thread can see the object yet; the lock keeps the analysis exact.
  MutexLock lock(mu_);
  muted_ = muted;
  master_ = volume >= 0 ? std::min(volume, 1.0) : 0.0;  // NaN and negatives give 0
  fade_ = 0;
}

Music::~Music() {
  MutexLock lock(mu_);
  // Players go before the context and the bytes they decode.
  oneShots_.clear();
  prevPl_.reset();
  curPl_.reset();
}

Expected<std::unique_ptr<Music>> Music::Create(bool muted, double volume, MusicDeps deps) {
  if (!deps.readFile) deps.readFile = readEmbedded;
  if (!deps.log) deps.log = [](std::string_view line) { Log(line); };
  if (!deps.ctx) deps.ctx = engine::AudioContext::Open();
  // A silent device is logged, not treated as an error, so the client still gets a working Music
  // object. The log call has to come before deps is moved from below.
  if (deps.ctx->GetMode() == engine::AudioContext::Mode::Silent) {
    deps.log("audio: no usable output device, music plays silently: " + deps.ctx->FallbackReason());
  }
  // The constructor is private, which rules out std::make_unique. From here on deps is moved from,
  // so files are read through m->readFile_.
  std::unique_ptr<Music> m(new Music(muted, volume, std::move(deps)));
  for (const auto& [track, file] : kTrackTable) {
    auto bytes = m->readFile_(file);
    // A missing loop fails the whole creation, unlike a missing stinger.
    if (!bytes) return Error{"read music " + std::string(file) + ": " + bytes.error().message};
    m->loops_[track] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes.value()));
  }
  // The stingers are read now too, so starting one never copies a file; one that cannot be
  // read is tried again, and logged, when it is played.
  MutexLock lock(m->mu_);
  for (std::string_view file : {kStingerTriumph, kStingerFailure}) {
    if (auto bytes = m->readFile_(file)) {
      m->stingerBytes_.emplace(std::string(file), std::make_shared<const std::vector<uint8_t>>(std::move(bytes.value())));
    }
  }
  return m;
}

Expected<std::unique_ptr<Music>> NewMusic(bool muted, double volume) { return Music::Create(muted, volume); }

// Opens a new stream and player on every call, so a track that is selected again starts from its
// beginning. Errors go back to SetTrack, which logs them.
Expected<std::unique_ptr<engine::AudioPlayer>> Music::newLoopPlayer(Track track) {
  const auto it = loops_.find(track);
  if (it == loops_.end()) return Error{"unknown loop track " + std::to_string(track)};
  const auto& bytes = it->second;
  auto stream = engine::OggStream::Open(*bytes, bytes);
  if (!stream) return Error{"decode loop " + std::to_string(track) + ": " + stream.error().message};
  // Loop the whole stream: its length in bytes down to whole stereo frames.
  const int64_t loopBytes = (*stream)->LengthBytes() / engine::kAudioBytesPerFrame * engine::kAudioBytesPerFrame;
  // The loop bounds are given in frames, hence the division of the byte length.
  auto loop = std::make_unique<engine::LoopStream>(std::move(stream.value()), 0,
                                                   loopBytes / engine::kAudioBytesPerFrame);
  auto player = ctx_->NewPlayer(std::move(loop));
  if (!player) return Error{"player loop " + std::to_string(track) + ": " + player.error().message};
  return player;
}

void Music::SetTrack(Track track) {
  MutexLock lock(mu_);
  // The step functions call this on every update; without this test each call would restart the
  // track and its fade.
  if (track == cur_) return;
  if (prevPl_) prevPl_->Close();
  prevPl_ = std::move(curPl_);
  curPl_.reset();
  fade_ = 0;
  // Stored before the player is opened, so a track that fails to open is logged once and not
  // retried until another track has been selected. Track 0 leaves no current player and lets the
  // previous one fade out.
  cur_ = track;
  if (track == 0) return;
  auto player = newLoopPlayer(track);
  if (!player) {
    log_("music: " + player.error().message);
    return;
  }
  (*player)->SetVolume(0);
  (*player)->Play();
  curPl_ = std::move(player.value());
}

void Music::PlayStinger(std::string_view file) {
  MutexLock lock(mu_);
  // While muted, a stinger is skipped entirely rather than played at volume 0, so unmuting does
  // not reveal one halfway through.
  if (muted_) return;
  const std::string name(file);
  // The map's transparent comparator lets the string_view be looked up directly.
  auto it = stingerBytes_.find(file);
  if (it == stingerBytes_.end()) {
    // Not one of the stingers read at creation: read once, then kept like them.
    auto bytes = readFile_(file);
    if (!bytes) {
      log_("music: read stinger " + name + ": " + bytes.error().message);
      return;
    }
    it = stingerBytes_.emplace(name, std::make_shared<const std::vector<uint8_t>>(std::move(bytes.value()))).first;
  }
  lastStinger_ = name;
  const auto& shared = it->second;
  auto stream = engine::OggStream::Open(*shared, shared);
  if (!stream) {
    log_("music: decode stinger " + name + ": " + stream.error().message);
    return;
  }
  auto player = ctx_->NewPlayer(std::move(stream.value()));
  if (!player) {
    log_("music: player stinger " + name + ": " + player.error().message);
    return;
  }
  (*player)->SetVolume(master_);
  (*player)->Play();
  oneShots_.push_back(std::move(player.value()));
}

void Music::Update(double dt) {
  MutexLock lock(mu_);
  // Muting only zeroes the factor. The fade still advances and the loops keep playing, so unmuting
  // returns to the right mix.
  const double m = muted_ ? 0 : master_;
  // A zero, negative or NaN dt leaves the fade where it is. With dt adding up to 0.7 s, fade_ is
  // 0.5 and both loops play at half the master volume.
  if (fade_ < 1 && dt > 0) {
    fade_ += dt / kMusicFadeSeconds;
    // 84 updates of 1/60 s make 1.4 s; the sum of their rounded steps falls short of 1 by ulps.
    if (fade_ > 1 - 1e-9) fade_ = 1;
  }
  if (curPl_) curPl_->SetVolume(fade_ * m);
  if (prevPl_) {
    prevPl_->SetVolume(m * (1 - fade_));
    // The old loop is released only once the fade is complete, after its volume has been set to 0.
    if (fade_ >= 1) {
      prevPl_->Close();
      prevPl_.reset();
    }
  }
  // Finished stingers are found by polling here, so without regular updates their players would
  // pile up in oneShots_.
  std::erase_if(oneShots_, [](const std::unique_ptr<engine::AudioPlayer>& p) {
    if (p->IsPlaying()) return false;
    p->Close();
    return true;
  });
}

void Music::ToggleMute() {
  MutexLock lock(mu_);
  muted_ = !muted_;
}

void Music::SetMuted(bool muted) {
  MutexLock lock(mu_);
  muted_ = muted;
}

bool Music::Muted() const {
  MutexLock lock(mu_);
  return muted_;
}

void Music::SetVolume(double v) {
  MutexLock lock(mu_);
  // NaN fails v >= 0 and so stores 0; std::min(v, 1.0) alone would let it through.
  master_ = v >= 0 ? std::min(v, 1.0) : 0.0;
}

double Music::Volume() const {
  MutexLock lock(mu_);
  return master_;
}

MusicState Music::State() const {
  MutexLock lock(mu_);
  MusicState s;
  s.cur = cur_;
  s.fade = fade_;
  s.hasCur = curPl_ != nullptr;
  s.hasPrev = prevPl_ != nullptr;
  // Read from the player, so after SetVolume or a mute it shows the old value until the next
  // Update.
  s.curVolume = curPl_ ? curPl_->Volume() : 0;
  s.prevVolume = prevPl_ ? prevPl_->Volume() : 0;
  s.stingers = oneShots_.size();
  s.lastStinger = lastStinger_;
  return s;
}

Track ChooseTrack(const MusicSituation& s) {
  // The order of the tests matters: a cleared floor wins even on floor 5 or with enemies in view.
  if (s.phase != 0) return kTrackMenu;
  if (s.enemies == 0) return kTrackCamp;
  // The dungeon > 0 test is needed because 0 % 5 is also 0: enemies in the camp give the combat
  // track, floor 10 the boss track.
  if (s.dungeon > 0 && s.dungeon % 5 == 0) return kTrackBoss;
  return kTrackCombat;
}

void UpdateGameMusic(Music* music, const MusicSituation& s, double dt) {
  if (!music) return;
  // Selecting before updating lets a new track take its first fade step in the same call: with dt
  // of 1/60 s it rises to 1/84 of the master volume.
  music->SetTrack(ChooseTrack(s));
  music->Update(dt);
}

void UpdateMenuMusic(Music* music) {
  if (!music) return;
  music->SetTrack(kTrackMenu);
  // A fixed step, so on menu screens a fade takes 84 calls whatever the real time between them.
  music->Update(1.0 / 60.0);
}

}  // namespace vantrel::client
