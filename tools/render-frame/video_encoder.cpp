#include "video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/audio_stream.h"

namespace vantrel::renderframe {

namespace {

std::string avError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

struct CodecCtxFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using CodecCtxPtr = std::unique_ptr<AVCodecContext, CodecCtxFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

// Processors this process may run on (its affinity, as taskset sets it).
int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One encoder and the stream its packets go to.
struct Track {
  CodecCtxPtr ctx;
  AVStream* stream = nullptr;  // owned by the format context
  FramePtr frame;
};

}  // namespace

Expected<VideoContainer> VideoContainerFor(std::string_view path) {
  const std::string ext = lowerCase(std::filesystem::path(path).extension().string());
  if (ext == ".webm") return VideoContainer::WebM;
  if (ext == ".mp4") return VideoContainer::Mp4;
  return Error{"video " + std::string(path) + ": the file name must end in .webm (VP9 and Opus) or .mp4 (H.264 and AAC)"};
}

struct VideoEncoder::Impl {
  VideoEncoderOptions opt;
  VideoContainer container = VideoContainer::WebM;
  std::string tmpPath;
  AVFormatContext* fmt = nullptr;
  bool opened = false;     // fmt->pb is open: the temporary file exists
  bool headerDone = false;
  bool finished = false;
  Track video, audio;
  SwsPtr sws;
  PacketPtr pkt;
  int64_t framesAdded = 0;
  int64_t audioAdded = 0;
  int64_t audioSent = 0;          // samples handed to the audio encoder
  std::vector<float> audioPending;  // interleaved samples not yet a whole encoder frame

  ~Impl() {
    if (fmt) {
      if (opened) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
    }
    if (opened && !finished) {
      std::error_code ec;
      std::filesystem::remove(tmpPath, ec);
    }
  }

  Error fail(const std::string& what, int code) const {
    return Error{"video " + opt.path + ": " + what + ": " + avError(code)};
  }

  Expected<Track> newTrack(const char* encoder, const char* kind) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec) return Error{"video " + opt.path + ": this system's FFmpeg has no " + encoder + " encoder for the " + kind};
    Track t;
    t.ctx.reset(avcodec_alloc_context3(codec));
    t.frame.reset(av_frame_alloc());
    t.stream = avformat_new_stream(fmt, nullptr);
    if (!t.ctx || !t.frame || !t.stream) return Error{"video " + opt.path + ": out of memory"};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) t.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return t;
  }

  Status setUpVideo() {
    const bool webm = container == VideoContainer::WebM;
    auto t = newTrack(webm ? "libvpx-vp9" : "libx264", "picture");
    if (!t) return t.error();
    video = std::move(t).value();
    AVCodecContext* c = video.ctx.get();
    c->width = opt.width;
    c->height = opt.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, opt.fps};
    c->framerate = AVRational{opt.fps, 1};
    c->gop_size = 2 * opt.fps;  // a key frame every two seconds, for players seeking in the file
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    const int threads = opt.threads > 0 ? opt.threads : std::min(4, usableProcessors());
    c->thread_count = threads;
    if (webm) {
      // Real-time settings: the fastest speed, no look-ahead, rows of a tile encoded in parallel
      // and four tile columns (the most a 1280-pixel-wide picture allows). 6 Mbit/s on average:
      // about what 720p at 60 frames a second is streamed at; a busy fight takes all of it, and
      // fewer bits are also less work for the encoder.
      c->bit_rate = 6'000'000;
      av_opt_set(c->priv_data, "deadline", "realtime", 0);
      av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
      av_opt_set_int(c->priv_data, "row-mt", 1, 0);
      av_opt_set_int(c->priv_data, "tile-columns", 2, 0);
      av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
    } else {
      // The fastest preset that keeps a busy fight above real time on one core.
      av_opt_set(c->priv_data, "preset", "superfast", 0);
      av_opt_set(c->priv_data, "crf", "23", 0);
      av_opt_set(c->priv_data, "profile", "high", 0);
    }
    if (int e = avcodec_open2(c, nullptr, nullptr); e < 0) return fail("open the picture encoder", e);
    if (int e = avcodec_parameters_from_context(video.stream->codecpar, c); e < 0) return fail("picture stream", e);
    video.stream->time_base = c->time_base;
    video.stream->avg_frame_rate = c->framerate;

    AVFrame* f = video.frame.get();
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    f->color_range = c->color_range;
    f->colorspace = c->colorspace;
    if (int e = av_frame_get_buffer(f, 0); e < 0) return fail("picture buffer", e);

    sws.reset(sws_getContext(opt.width, opt.height, AV_PIX_FMT_RGBA, opt.width, opt.height, AV_PIX_FMT_YUV420P,
                             SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws) return Error{"video " + opt.path + ": no colour conversion to YUV 4:2:0"};
    // Full-range RGB to limited-range BT.709, as the stream is tagged.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return std::nullopt;
  }

  Status setUpAudio() {
    const bool webm = container == VideoContainer::WebM;
    auto t = newTrack(webm ? "libopus" : "aac", "sound");
    if (!t) return t.error();
    audio = std::move(t).value();
    AVCodecContext* c = audio.ctx.get();
    c->sample_rate = engine::kAudioSampleRate;
    av_channel_layout_default(&c->ch_layout, engine::kAudioChannels);
    c->sample_fmt = webm ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = webm ? 128'000 : 160'000;
    c->time_base = AVRational{1, engine::kAudioSampleRate};
    if (int e = avcodec_open2(c, nullptr, nullptr); e < 0) return fail("open the sound encoder", e);
    if (int e = avcodec_parameters_from_context(audio.stream->codecpar, c); e < 0) return fail("sound stream", e);
    audio.stream->time_base = c->time_base;
    return std::nullopt;
  }

  // Hands what the encoder has ready to the muxer; with `frame` null, drains it to the end.
  Status send(Track& t, AVFrame* frame) {
    if (int e = avcodec_send_frame(t.ctx.get(), frame); e < 0) return fail("encode", e);
    for (;;) {
      const int e = avcodec_receive_packet(t.ctx.get(), pkt.get());
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return std::nullopt;
      if (e < 0) return fail("encode", e);
      av_packet_rescale_ts(pkt.get(), t.ctx->time_base, t.stream->time_base);
      pkt->stream_index = t.stream->index;
      if (int w = av_interleaved_write_frame(fmt, pkt.get()); w < 0) return fail("write", w);
    }
  }

  // Encodes `samples` frames of sound from the front of audioPending.
  Status sendAudio(int samples) {
    AVFrame* f = audio.frame.get();
    av_frame_unref(f);
    f->format = audio.ctx->sample_fmt;
    f->sample_rate = audio.ctx->sample_rate;
    f->nb_samples = samples;
    if (int e = av_channel_layout_copy(&f->ch_layout, &audio.ctx->ch_layout); e < 0) return fail("sound frame", e);
    if (int e = av_frame_get_buffer(f, 0); e < 0) return fail("sound frame", e);
    const float* src = audioPending.data();
    if (f->format == AV_SAMPLE_FMT_FLT) {
      std::copy(src, src + static_cast<ptrdiff_t>(samples) * engine::kAudioChannels, reinterpret_cast<float*>(f->data[0]));
    } else {  // planar
      auto* left = reinterpret_cast<float*>(f->data[0]);
      auto* right = reinterpret_cast<float*>(f->data[1]);
      for (int i = 0; i < samples; ++i) {
        left[i] = src[2 * i];
        right[i] = src[2 * i + 1];
      }
    }
    f->pts = audioSent;
    audioSent += samples;
    audioPending.erase(audioPending.begin(), audioPending.begin() + static_cast<ptrdiff_t>(samples) * engine::kAudioChannels);
    return send(audio, f);
  }
};

VideoEncoder::VideoEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoEncoder::~VideoEncoder() = default;

Expected<std::unique_ptr<VideoEncoder>> VideoEncoder::Create(const VideoEncoderOptions& options) {
  auto container = VideoContainerFor(options.path);
  if (!container) return container.error();
  if (options.width <= 0 || options.height <= 0 || options.width % 2 || options.height % 2 || options.fps <= 0) {
    return Error{"video " + options.path + ": the picture size must be even and the frame rate positive"};
  }
  av_log_set_level(AV_LOG_ERROR);  // the encoders' informational lines are not for our users
  auto impl = std::make_unique<Impl>();
  impl->opt = options;
  impl->container = *container;
  // Beside the target, so that the rename at the end stays on one file system.
  impl->tmpPath = options.path + ".part-" + std::to_string(getpid());
  const char* muxer = *container == VideoContainer::WebM ? "webm" : "mp4";
  if (int e = avformat_alloc_output_context2(&impl->fmt, nullptr, muxer, nullptr); e < 0 || !impl->fmt) {
    return Error{"video " + options.path + ": no " + muxer + " writer: " + avError(e)};
  }
  impl->pkt.reset(av_packet_alloc());
  if (!impl->pkt) return Error{"video " + options.path + ": out of memory"};
  if (auto err = impl->setUpVideo()) return *err;
  if (options.audio) {
    if (auto err = impl->setUpAudio()) return *err;
  }
  // "file:" keeps the name a file name: FFmpeg would take "pipe:1" or "http://..." as a protocol.
  const std::string url = "file:" + impl->tmpPath;
  if (int e = avio_open(&impl->fmt->pb, url.c_str(), AVIO_FLAG_WRITE); e < 0) {
    return Error{"write " + options.path + ": " + avError(e)};
  }
  impl->opened = true;
  // The MP4 writer reads the file back by this name to move its index to the front.
  av_freep(&impl->fmt->url);
  impl->fmt->url = av_strdup(url.c_str());
  if (!impl->fmt->url) return Error{"video " + options.path + ": out of memory"};
  AVDictionary* muxOpts = nullptr;
  if (*container == VideoContainer::Mp4) av_dict_set(&muxOpts, "movflags", "+faststart", 0);
  const int e = avformat_write_header(impl->fmt, &muxOpts);
  av_dict_free(&muxOpts);
  if (e < 0) return impl->fail("write the header", e);
  impl->headerDone = true;
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(impl)));
}

Status VideoEncoder::AddFrame(const engine::Image& frame) {
  Impl& m = *impl_;
  if (m.finished) return Error{"video " + m.opt.path + ": already finished"};
  if (frame.Width() != m.opt.width || frame.Height() != m.opt.height) {
    return Error{"video " + m.opt.path + ": a frame of " + std::to_string(frame.Width()) + "x" +
                 std::to_string(frame.Height()) + " in a video of " + std::to_string(m.opt.width) + "x" +
                 std::to_string(m.opt.height)};
  }
  AVFrame* f = m.video.frame.get();
  if (int e = av_frame_make_writable(f); e < 0) return m.fail("picture buffer", e);
  const uint8_t* src[1] = {frame.Row(0)};
  const int srcStride[1] = {frame.Stride()};
  sws_scale(m.sws.get(), src, srcStride, 0, m.opt.height, f->data, f->linesize);
  f->pts = m.framesAdded++;
  return m.send(m.video, f);
}

Status VideoEncoder::AddAudio(const float* interleaved, int frames) {
  Impl& m = *impl_;
  if (!m.audio.ctx || frames <= 0) return std::nullopt;
  if (m.finished) return Error{"video " + m.opt.path + ": already finished"};
  m.audioPending.insert(m.audioPending.end(), interleaved, interleaved + static_cast<ptrdiff_t>(frames) * engine::kAudioChannels);
  m.audioAdded += frames;
  const int size = m.audio.ctx->frame_size;
  while (static_cast<int>(m.audioPending.size() / engine::kAudioChannels) >= size) {
    if (auto err = m.sendAudio(size)) return err;
  }
  return std::nullopt;
}

Status VideoEncoder::Finish() {
  Impl& m = *impl_;
  if (m.finished) return std::nullopt;
  if (m.audio.ctx) {
    // The encoders take a short last frame and mark its padding for the players to drop.
    if (const int rest = static_cast<int>(m.audioPending.size() / engine::kAudioChannels); rest > 0) {
      if (auto err = m.sendAudio(rest)) return err;
    }
    if (auto err = m.send(m.audio, nullptr)) return err;
  }
  if (auto err = m.send(m.video, nullptr)) return err;
  if (int e = av_write_trailer(m.fmt); e < 0) return m.fail("write the index", e);
  // Closing flushes the last bytes: a full disk shows here.
  if (int e = avio_closep(&m.fmt->pb); e < 0) return m.fail("close", e);
  m.opened = false;
  std::error_code ec;
  std::filesystem::rename(m.tmpPath, m.opt.path, ec);
  if (ec) {
    std::filesystem::remove(m.tmpPath, ec);
    return Error{"write " + m.opt.path + ": " + ec.message()};
  }
  m.finished = true;
  return std::nullopt;
}

int64_t VideoEncoder::FramesAdded() const { return impl_->framesAdded; }
int64_t VideoEncoder::AudioFramesAdded() const { return impl_->audioAdded; }

}  // namespace vantrel::renderframe
