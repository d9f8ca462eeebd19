/*
 * Decodes Ogg Vorbis bytes held in memory to interleaved stereo floats by giving vorbisfile
 * callbacks that read through a memory cursor instead of a file. Open checks the stream and keeps
 * decoder, cursor and keep-alive handle together in one Impl; Read then pulls planar blocks, folds
 * them with PlanarToStereo and follows format changes between chain links, while Seek repositions
 * the decoder. DecodeOgg runs that path to its end and gathers the chunks in a vector.
 */
#include "engine/ogg.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace vantrel::engine {
namespace {

std::string ovErrorText(long code) {
  switch (code) {
    case OV_EREAD: return "read error";
    case OV_EFAULT: return "internal decoder fault";
    case OV_EIMPL: return "unsupported stream feature";
    case OV_EINVAL: return "invalid argument";
    case OV_ENOTVORBIS: return "not Ogg Vorbis data";
    case OV_EBADHEADER: return "invalid Vorbis header";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_ENOTAUDIO: return "not audio data";
    case OV_EBADPACKET: return "invalid packet";
    case OV_EBADLINK: return "damaged stream link";
    case OV_ENOSEEK: return "stream not seekable";
    case OV_HOLE: return "interruption in the data";
    default: return "decoder error " + std::to_string(code);
  }
}

// The file's bytes as a vorbisfile data source.
struct MemorySource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;

  // Follows the fread contract: only whole items are copied and counted. With size 4, count 10 and
  // 22 bytes left, min(40, 22) / 4 gives 5 items, so 20 bytes are copied and 2 remain.
  static size_t read(void* dst, size_t size, size_t count, void* self) {
    auto* s = static_cast<MemorySource*>(self);
    if (size == 0) return 0;
    const size_t n = std::min(size * count, s->size - s->pos) / size;
    if (n == 0) return 0;
    std::memcpy(dst, s->data + s->pos, n * size);
    s->pos += n * size;
    return n;
  }
  // The end position itself is allowed. Since pos never passes size, the subtraction in read
  // cannot wrap; a refused seek leaves pos as it was.
  static int seek(void* self, ogg_int64_t offset, int whence) {
    auto* s = static_cast<MemorySource*>(self);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(s->pos);
    if (whence == SEEK_END) base = static_cast<ogg_int64_t>(s->size);
    const ogg_int64_t to = base + offset;
    if (to < 0 || to > static_cast<ogg_int64_t>(s->size)) return -1;
    s->pos = static_cast<size_t>(to);
    return 0;
  }
  static long tell(void* self) { return static_cast<long>(static_cast<MemorySource*>(self)->pos); }
};

}  // namespace

struct OggStream::Impl {
  OggVorbis_File vf{};
  // Set only once vorbisfile has opened the stream, so the destructor does not clear a decoder
  // that failed to open.
  bool open = false;
  // vorbisfile keeps this member's address as its data source, so an Impl must stay at one address
  // while open.
  MemorySource src;
  std::shared_ptr<const void> keepAlive;
  int64_t frames = 0;
  int channels = 0;
  // Starts at -1, which matches no real link, so the first Read loads the format.
  int link = -1;       // the chain link whose format `channels` describes
  bool failed = false; // a later link this decoder cannot play ends the stream

  ~Impl() {
    if (open) ov_clear(&vf);
  }
};

OggStream::OggStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OggStream::~OggStream() = default;

Expected<std::unique_ptr<OggStream>> OggStream::Open(std::span<const uint8_t> bytes,
                                                      std::shared_ptr<const void> keepAlive) {
  auto impl = std::make_unique<Impl>();
  impl->src = MemorySource{bytes.data(), bytes.size(), 0};
  impl->keepAlive = std::move(keepAlive);
  // No close callback: the bytes belong to the caller or to keepAlive, so ov_clear has nothing to
  // close.
  const ov_callbacks callbacks{&MemorySource::read, &MemorySource::seek, nullptr, &MemorySource::tell};
  // On failure vorbisfile releases what it allocated itself.
  if (const int r = ov_open_callbacks(&impl->src, &impl->vf, nullptr, 0, callbacks); r < 0) {
    return Error{ovErrorText(r)};
  }
  impl->open = true;
  const vorbis_info* vi = ov_info(&impl->vf, -1);
  if (!vi || vi->channels < 1) return Error{"stream has no audio channels"};
  if (vi->rate != kAudioSampleRate) {
    return Error{"sample rate " + std::to_string(vi->rate) + " Hz, want " + std::to_string(kAudioSampleRate)};
  }
  impl->frames = ov_pcm_total(&impl->vf, -1);
  if (impl->frames < 0) return Error{ovErrorText(impl->frames)};
  impl->channels = vi->channels;
  return std::unique_ptr<OggStream>(new OggStream(std::move(impl)));
}

int OggStream::Read(float* out, int frames) {
  Impl& s = *impl_;
  int total = 0;
  while (total < frames && !s.failed) {
    float** pcm = nullptr;
    int link = 0;
    // May give fewer frames than asked, hence the loop. The planes belong to vorbisfile, so they
    // are converted before the next call.
    const long n = ov_read_float(&s.vf, &pcm, frames - total, &link);
    if (n == OV_HOLE) continue;  // a damaged stretch: vorbisfile resynchronises on the next page
    if (n <= 0) break;
    // Each link of a chained stream may have its own rate and channel count. This must be settled
    // before the conversion, which picks planes by channel count; frames from earlier passes are
    // still returned.
    if (link != s.link) {
      const vorbis_info* vi = ov_info(&s.vf, link);
      if (!vi || vi->rate != kAudioSampleRate || vi->channels < 1) {
        s.failed = true;
        break;
      }
      s.channels = vi->channels;
      s.link = link;
    }
    PlanarToStereo(pcm, s.channels, static_cast<int>(n), out + static_cast<ptrdiff_t>(total) * kAudioChannels);
    total += static_cast<int>(n);
  }
  return total;
}

Status OggStream::Seek(int64_t frame) {
  if (frame < 0 || frame > impl_->frames) {
    return Error{"seek to frame " + std::to_string(frame) + " out of range"};
  }
  if (const int r = ov_pcm_seek(&impl_->vf, frame); r < 0) return Error{"seek: " + ovErrorText(r)};
  // The new position may lie in a playable link, so reading is allowed again. Read compares links
  // itself, so `link` needs no reset.
  impl_->failed = false;
  return std::nullopt;
}

int64_t OggStream::Frames() const { return impl_->frames; }

int OggStream::SourceChannels() const { return impl_->channels; }

void PlanarToStereo(const float* const* planar, int channels, int frames, float* out) {
  if (channels <= 0 || frames <= 0) return;
  // Vorbis channel order: mono; L R; L C R; FL FR RL RR; FL C FR RL RR (+ LFE) ...
  const float* left = planar[0];
  // The right channel is plane 2 where a centre channel sits at plane 1 (3, 5 or more channels),
  // and plane 1 for 2 or 4.
  const float* right = channels == 1 ? planar[0] : (channels == 3 || channels >= 5) ? planar[2] : planar[1];
  for (int i = 0; i < frames; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
}

Expected<std::vector<float>> DecodeOgg(std::span<const uint8_t> bytes) {
  auto stream = OggStream::Open(bytes);
  if (!stream) return stream.error();
  std::vector<float> pcm;
  pcm.reserve(static_cast<size_t>(std::max<int64_t>((*stream)->Frames(), 0)) * kAudioChannels);
  constexpr int kChunk = 4096;
  float buf[kChunk * kAudioChannels];
  while (const int n = (*stream)->Read(buf, kChunk)) {
    pcm.insert(pcm.end(), buf, buf + static_cast<ptrdiff_t>(n) * kAudioChannels);
  }
  return pcm;
}

}  // namespace vantrel::engine
