/*
 * Turns a stereo Bus of float samples into Ogg Vorbis or WAV bytes in memory, and writes such
 * bytes to disk. The Vorbis path sends its header packets out first, then feeds the samples in
 * chunks and drains the encoder after each, so pages gather in the caller's vector in stream
 * order. The WAV path lays down a fixed header and converts the samples one by one. The disk is
 * touched only by WriteFileAtomic, which reports failure through `err` as EncodeVorbis does.
 */
#include "encode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vantrel::musicgen {
namespace {

void appendPage(const ogg_page& page, std::vector<uint8_t>* out) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

// The libvorbis and libogg encoder state, released in reverse order of set-up.
struct Encoder {
  vorbis_info vi{};
  vorbis_comment vc{};
  vorbis_dsp_state vd{};
  vorbis_block vb{};
  ogg_stream_state os{};
  // Each flag is set only after its init call, so an early return from EncodeVorbis clears just
  // the parts that were set up.
  bool dsp = false, block = false, stream = false;

  Encoder() {
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
  }
  ~Encoder() {
    if (stream) ogg_stream_clear(&os);
    if (block) vorbis_block_clear(&vb);
    if (dsp) vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
  }
  // The library structs point at one another (vd keeps &vi, vb keeps &vd), so a copy would free
  // the same memory twice.
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Moves finished blocks through the encoder into pages.
  void drain(std::vector<uint8_t>* out) {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        // A page comes out only once enough data has gathered, so a packet may add nothing to
        // `out` until a later one arrives.
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) appendPage(page, out);
      }
    }
  }
};

void putLE(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Appends to `out` without clearing it; both failure returns come before the first byte is added.
bool EncodeVorbis(const Bus& bus, double quality, uint32_t serial, const std::string& title,
                  std::vector<uint8_t>* out, std::string* err) {
  Encoder e;
  if (vorbis_encode_init_vbr(&e.vi, 2, kRate, static_cast<float>(quality)) != 0) {
    *err = "vorbis encoder set-up failed";
    return false;
  }
  vorbis_comment_add_tag(&e.vc, "TITLE", title.c_str());
  if (vorbis_analysis_init(&e.vd, &e.vi) != 0) {
    *err = "vorbis analysis set-up failed";
    return false;
  }
  e.dsp = true;
  vorbis_block_init(&e.vd, &e.vb);
  e.block = true;
  ogg_stream_init(&e.os, static_cast<int>(serial));
  e.stream = true;

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&e.vd, &e.vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&e.os, &header);
  ogg_stream_packetin(&e.os, &comments);
  ogg_stream_packetin(&e.os, &codebooks);
  // Flushing forces out a part-filled page, so the audio packets start on a fresh page, as Vorbis
  // in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&e.os, &page)) appendPage(page, out);

  constexpr int64_t kChunk = 4096;
  const int64_t n = bus.Frames();
  for (int64_t at = 0; at < n; at += kChunk) {
    // The last chunk may be shorter: 10000 frames go in as 4096, 4096 and 1808.
    const int count = static_cast<int>(std::min(kChunk, n - at));
    float** buf = vorbis_analysis_buffer(&e.vd, count);
    std::memcpy(buf[0], bus.l.data() + at, sizeof(float) * static_cast<size_t>(count));
    std::memcpy(buf[1], bus.r.data() + at, sizeof(float) * static_cast<size_t>(count));
    vorbis_analysis_wrote(&e.vd, count);
    e.drain(out);
  }
  // A count of 0 marks the end of the input, which lets the encoder release its last blocks and
  // flag the final packet.
  vorbis_analysis_wrote(&e.vd, 0);
  e.drain(out);
  while (ogg_stream_flush(&e.os, &page)) appendPage(page, out);
  return true;
}

std::vector<uint8_t> EncodeWav(const Bus& bus) {
  const auto frames = static_cast<uint32_t>(bus.Frames());
  const uint32_t dataBytes = frames * 4;
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own eight leading bytes: 44 + dataBytes - 8.
  putLE(&out, 36 + dataBytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLE(&out, 16, 4);
  putLE(&out, 1, 2);  // PCM
  putLE(&out, 2, 2);
  putLE(&out, kRate, 4);
  putLE(&out, kRate * 4, 4);
  putLE(&out, 4, 2);
  putLE(&out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLE(&out, dataBytes, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    for (const float v : {bus.l[i], bus.r[i]}) {
      // The clamp keeps the rounded value within -32767 to 32767, so it fits 16 bits: 1.5 gives
      // 32767 and -0.5 gives -16384.
      const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
      putLE(&out, static_cast<uint16_t>(s), 2);
    }
  }
  return out;
}

bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* err) {
  const std::string tmp = path + ".tmp";
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(tmp.c_str(), "wb"), &std::fclose);
  if (!f) {
    *err = "create " + tmp + ": " + std::strerror(errno);
    return false;
  }
  // A full disk may show up only at the flush, which is checked here because the deleter discards
  // what fclose returns.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0) {
    *err = "write " + tmp + ": " + std::strerror(errno);
    // Closed before the remove, as some platforms refuse to delete an open file; the message is
    // built first, while errno still holds the cause.
    f.reset();
    std::remove(tmp.c_str());
    return false;
  }
  f.reset();
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *err = "rename " + tmp + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace vantrel::musicgen
