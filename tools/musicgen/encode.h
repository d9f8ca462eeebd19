// Writing rendered music: Ogg Vorbis (libvorbisenc) for the game, WAV for listening.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth.h"

namespace vantrel::musicgen {

// Encodes the bus as a stereo 48 kHz Ogg Vorbis stream at a VBR quality in [-0.1, 1]. The
// stream's serial number is fixed so that the same input gives the same bytes. Returns false
// and sets `err` on failure.
bool EncodeVorbis(const Bus& bus, double quality, uint32_t serial, const std::string& title,
                  std::vector<uint8_t>* out, std::string* err);

// 16-bit PCM stereo WAV bytes of the bus.
std::vector<uint8_t> EncodeWav(const Bus& bus);

// Writes the bytes to a temporary file beside `path` and renames it over `path`.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* err);

}  // namespace vantrel::musicgen
