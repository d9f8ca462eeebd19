// musicgen: renders one of the game's built-in music files.
//
//   musicgen <file> <out.ogg> [--wav <out.wav>]   e.g. musicgen cold-storage.ogg build/music/cold-storage.ogg
//   musicgen --list
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "encode.h"
#include "tracks.h"

namespace vantrel::musicgen {
namespace {

constexpr double kQuality = 0.3;  // about 110 kbit/s

// Hashes the file name, so a piece keeps the same stream serial on every run and its bytes stay
// repeatable.
uint32_t serialOf(std::string_view name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  // Clearing the top bit keeps the serial non-negative when EncodeVorbis casts it to int.
  return h & 0x7FFFFFFF;
}

// Returns 2 for bad arguments or an unknown piece, 1 when encoding or writing fails, and 0
// otherwise.
int run(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--list") {
    int count = 0;
    const Piece* pieces = Pieces(&count);
    // The precision bounds the print by size(), so no terminating null is needed.
    for (int i = 0; i < count; ++i) std::printf("%.*s\n", static_cast<int>(pieces[i].file.size()), pieces[i].file.data());
    return 0;
  }
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--wav")) {
    std::fprintf(stderr, "usage: musicgen <file> <out.ogg> [--wav <out.wav>] | musicgen --list\n");
    return 2;
  }
  const Piece* piece = FindPiece(args[0]);
  if (!piece) {
    std::fprintf(stderr, "musicgen: unknown music file %s (see --list)\n", args[0].c_str());
    return 2;
  }
  const Bus bus = piece->render();
  std::vector<uint8_t> ogg;
  std::string err;
  // The chain stops at the first failure, so the WAV is encoded and written only once the Ogg file
  // is in place.
  if (!EncodeVorbis(bus, kQuality, serialOf(piece->file), std::string(piece->file), &ogg, &err) ||
      !WriteFileAtomic(args[1], ogg, &err) || (args.size() == 4 && !WriteFileAtomic(args[3], EncodeWav(bus), &err))) {
    std::fprintf(stderr, "musicgen: %s: %s\n", args[0].c_str(), err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

namespace {

// Both --list and FindPiece read this table, so a new row is enough to make a piece known to them.
constexpr Piece kPieces[] = {
    {"cold-storage.ogg", true, &ColdStorage},
    {"resonance-cascade.ogg", true, &ResonanceCascade},
    {"pre-cataclysm.ogg", true, &PreCataclysm},
    {"calibration-room.ogg", true, &CalibrationRoom},
    {"tuned-reaction.ogg", false, &TunedReaction},
    {"fallo-de-fase.ogg", false, &FalloDeFase},
};

}  // namespace

const Piece* Pieces(int* count) {
  *count = static_cast<int>(std::size(kPieces));
  return kPieces;
}

// The match is exact, extension included; null means no such piece.
const Piece* FindPiece(std::string_view file) {
  int count = 0;
  const Piece* pieces = Pieces(&count);
  for (int i = 0; i < count; ++i) {
    if (pieces[i].file == file) return &pieces[i];
  }
  return nullptr;
}

}  // namespace vantrel::musicgen

int main(int argc, char** argv) {
  // Skips the program name, so args[0] is the first real argument.
  return vantrel::musicgen::run(std::vector<std::string>(argv + 1, argv + argc));
}
