// Synthetic recordings of the busiest snapshot stream (busy_stream.h, integrated motion), written
// as the recorder writes them: a header frame, then 2-second frames of entries whose snapshots
// after the first are predicted, a block flushed every second. The welcome (the local player is
// "p1" of the stream, on a 56 × 56 grid of 64-unit cells) comes half a second in, the snapshots
// 30 a second from then on.
//
// One stream is made for the longest length asked for; the shorter recordings are its first
// frames, so every length holds the same play.
#pragma once

#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "busy_stream.h"
#include "client/session/number_predict.h"
#include "client/session/recording.h"
#include "client/session/recording_write.h"
#include "proto/control.h"
#include "proto/encode.h"

namespace vantrel::client::busy {

inline constexpr double kWelcomeAt = 0.5;

inline proto::Welcome BusyWelcome() {
  proto::Welcome w;
  w.ID = "p1";
  w.WorldW = 3584;
  w.WorldH = 3584;
  w.Cols = 56;
  w.Rows = 56;
  w.Cell = 64;
  w.Walk.assign(56 * 56, true);
  for (int i = 0; i < 56; ++i) {  // walls around the edge
    w.Walk[i] = w.Walk[55 * 56 + i] = w.Walk[i * 56] = w.Walk[i * 56 + 55] = false;
  }
  return w;
}

// Writes one recording per entry of `minutes` (ascending) into dir, named busy-<m>min.jsonl.zst;
// the paths, or an error text in `error`.
inline std::vector<std::string> WriteBusyRecordings(const std::filesystem::path& dir, const std::vector<int>& minutes,
                                                    std::string& error) {
  std::vector<std::string> paths;
  std::unique_ptr<World> world;
  if (error = LoadWorld(Motion::Integrated, world); !error.empty()) return {};
  std::filesystem::create_directories(dir);
  for (int m : minutes) paths.push_back((dir / ("busy-" + std::to_string(m) + "min.jsonl.zst")).string());
  const std::string longest = paths.back();
  std::ofstream out(longest, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + longest;
    return {};
  }
  CCtxPtr cctx = newCCtx(3, 7);
  std::vector<char> scratch;
  std::string bytes, line, minified, coded;
  SnapshotPredictor predictor;
  compressInto(cctx.get(), bytes, headerLine(RecordingHeader{1'700'000'000'000, "localhost:7777", "bench"}), ZSTD_e_end,
               scratch);
  std::string welcome = proto::EncodeEnvelope(proto::kMsgWelcome, BusyWelcome());
  while (!welcome.empty() && welcome.back() == '\n') welcome.pop_back();
  appendEntryLine(line, kWelcomeAt, RecordKind::Control, welcome);
  compressInto(cctx.get(), bytes, line, ZSTD_e_continue, scratch);

  std::vector<uint64_t> cuts;  // where each shorter recording ends
  uint64_t written = 0;
  const int64_t total = int64_t{minutes.back()} * 60 * kRate;
  for (int64_t i = 0; i < total; ++i) {
    const bool frameStart = i % (2 * kRate) == 0;
    if (frameStart && i > 0) {
      compressInto(cctx.get(), bytes, {}, ZSTD_e_end, scratch);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      written += bytes.size();
      bytes.clear();
      predictor.Reset();
      for (size_t k = cuts.size(); k + 1 < minutes.size() && i == int64_t{minutes[k]} * 60 * kRate; ++k) {
        cuts.push_back(written);
      }
    }
    const std::string snap = world->Next();
    minified.resize(snap.size());
    size_t n = 0;
    if (simdjson::minify(snap.data(), snap.size(), minified.data(), n) != simdjson::SUCCESS) {
      error = "the stream made a snapshot that is not JSON";
      return {};
    }
    minified.resize(n);
    const double at = std::round((kWelcomeAt + static_cast<double>(i) / kRate) * 1000) / 1000;
    line.clear();
    if (predictor.Encode(minified, coded)) {
      appendEntryLine(line, at, "sp", coded);
    } else {
      appendEntryLine(line, at, RecordKind::Snapshot, minified);
    }
    compressInto(cctx.get(), bytes, line, (i + 1) % kRate == 0 ? ZSTD_e_flush : ZSTD_e_continue, scratch);
  }
  compressInto(cctx.get(), bytes, {}, ZSTD_e_end, scratch);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write " + longest;
    return {};
  }
  for (size_t k = 0; k < cuts.size(); ++k) {
    std::ifstream in(longest, std::ios::binary);
    std::ofstream part(paths[k], std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    for (uint64_t left = cuts[k]; left > 0;) {
      const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, buf.size()));
      in.read(buf.data(), n);
      part.write(buf.data(), n);
      left -= static_cast<uint64_t>(n);
    }
    if (!part) {
      error = "cannot write " + paths[k];
      return {};
    }
  }
  return paths;
}

}  // namespace vantrel::client::busy
