// The recorder: Add queues, a compressor thread packs JSON lines into zstd frames for the
// last-minute memory and the file, a writer thread hands the file's bytes to the sink.
//
// Layout of a recording file: a first frame holding only the header line, then frames of
// entries. Each entry frame spans less than kFrameSeconds of receive time; while a file is
// written, each frame is also flushed (a zstd block boundary) every kFlushSeconds of entries
// and after kIdleFlush without entries, and those flushed blocks go to the file at once, so a
// crash loses at most the last fraction of a second. The last-minute memory keeps whole entry
// frames only; it never holds the header frame, so LastMinute can put a fresh header in front.
//
// Level and frame length were measured with bench/session/recording_bench.cpp on the busiest
// snapshot stream (30 varied 45 KB snapshots a second): see kLevel below. The numbers of
// snapshots are coded by a SnapshotPredictor that starts afresh with every frame, so each
// frame still decodes on its own. The lines themselves and their compression are made by
// recording_write.h.
#include "client/session/recording.h"

#include <simdjson.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/session/number_predict.h"
#include "client/session/recording_write.h"
#include "client/shell/log.h"
#include "core/thread_annotations.h"

namespace vantrel::client {
namespace {

// zstd level 3 with a minimum match of 7 bytes, and 2-second frames. A frame's snapshots after
// its first are written with their numbers predicted from the ones before (the "sp" lines of
// recording.h): what is left of a steadily moving world is mostly residuals of a few ulps and
// the structure repeated, where whole snapshots leave the changing digits of every position,
// which no level predicts. On the busiest stream, a world moved on as a server integrates it,
// that is 2.2 MB a minute against 9.2 with whole snapshots; on a random walk 3.4 against 7.6.
// The prediction costs about a quarter of a per cent of a core. The minimum match of 7 still
// pays (2.2 MB against 2.4 at the level's own); levels 6 and 9 save 14-18 % more for a third
// more CPU. Longer frames now save more (2.7 MB a minute at 1 s, 2.0 at 4 s, 1.9 at 8 s), but
// frames stay short: the last-minute memory holds at most one frame more than the minute, and
// a damaged frame loses at most 2 s.
constexpr int kLevel = 3;
constexpr int kMinMatch = 7;
constexpr double kFrameSeconds = 2;
// Blocks of the open frame reach the file at least this often (seconds of entries), and after
// kIdleFlush of real time without entries.
constexpr double kFlushSeconds = 1;
constexpr auto kIdleFlush = std::chrono::milliseconds(1000);
// The last-minute memory's bound in compressed bytes: the oldest frames go when it is passed,
// even when they hold less than keepSeconds. A frame is closed early once it reaches an eighth
// of it, so the memory stays within the bound plus one frame.
constexpr size_t kMemoryMaxBytes = size_t{24} << 20;
constexpr size_t kFrameMaxBytes = kMemoryMaxBytes / 8;
// Raw entries waiting for the compressor past which Add drops entries (the compressor cannot
// keep up). Each entry counts its text plus kEntryOverhead.
constexpr size_t kPendingMaxBytes = size_t{64} << 20;
constexpr size_t kEntryOverhead = 64;
// A JSON parser that grew past this for one huge text is replaced by a fresh one.
constexpr size_t kKeptParserCapacity = size_t{1} << 20;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string byteAmount(size_t n) {
  if (n >= (size_t{1} << 20)) return fmt::format("{} MiB", n >> 20);
  if (n >= (size_t{1} << 10)) return fmt::format("{} KiB", n >> 10);
  return fmt::format("{} bytes", n);
}

}  // namespace

struct SessionRecorder::Impl {
  // An entry waiting for the compressor.
  struct Pending {
    RecordKind kind;
    std::shared_ptr<const std::string> text;
    double at;
  };
  // A closed frame of the last-minute memory.
  struct Frame {
    double firstAt = 0;  // the time of its first entry
    double lastAt = 0;   // of its last
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const std::string> welcome;  // the last welcome envelope in it, minified
  };

  explicit Impl(Options o) : opts(std::move(o)) {
    if (!opts.now) opts.now = steadySeconds;
    if (opts.header.startedUnixMs == 0) {
      opts.header.startedUnixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    }
    t0 = opts.now();
    sink = std::move(opts.sink);
    fileRunning = sink != nullptr;
  }

  // ---- Add's side ----

  void add(RecordKind kind, std::shared_ptr<const std::string> text) EXCLUDES(mu) {
    if (!text) return;
    double at = std::round((opts.now() - t0) * 1000) / 1000;
    const size_t cost = text->size() + kEntryOverhead;
    {
      MutexLock lock(mu);
      if (!(at >= lastAt)) at = lastAt;  // also catches a NaN from the clock
      lastAt = at;
      if (pendingBytes + cost > kPendingMaxBytes) {
        if (!droppedAny) {
          droppedAny = true;
          logQueue.push_back(fmt::format("recording: the compressor fell {} behind; entries are skipped",
                                         byteAmount(kPendingMaxBytes)));
        }
        if (fileRunning) stopFileLocked(fmt::format("the compressor fell {} behind", byteAmount(kPendingMaxBytes)));
      } else {
        pending.push_back(Pending{kind, std::move(text), at});
        pendingBytes += cost;
        checkFileBacklogLocked();
      }
    }
    workCv.notify_one();
  }

  // Stops the file when what waits for it passes the bound.
  void checkFileBacklogLocked() REQUIRES(mu) {
    if (fileRunning && pendingBytes + fileQueuedBytes > opts.maxQueuedBytes) {
      stopFileLocked(fmt::format("the disk fell {} behind", byteAmount(opts.maxQueuedBytes)));
    }
  }

  // Ends the file recording: drops what was queued for it and lets the writer close the sink.
  void stopFileLocked(std::string reason) REQUIRES(mu) {
    if (!fileRunning) return;
    fileRunning = false;
    logQueue.push_back(fmt::format("recording stopped: {}; the game goes on", reason));
    stopReason = std::move(reason);
    fileQueue.clear();
    fileQueuedBytes = fileInFlight;
    writerCv.notify_all();
    workCv.notify_all();  // the compressor logs
    doneCv.notify_all();  // a Flush waiting for the file returns
  }

  // Logs what was queued for the log (never from Add, which must not wait on anything).
  void drainLogs() EXCLUDES(mu) {
    std::deque<std::string> lines;
    {
      MutexLock lock(mu);
      lines.swap(logQueue);
    }
    for (const std::string& line : lines) Log(line);
  }

  // ---- The compressor thread ----

  void compressorLoop() EXCLUDES(mu) {
    cctx = newCCtx(kLevel, kMinMatch);
    if (sink) {
      std::string header;
      if (cctx && compressInto(cctx.get(), header, headerLine(opts.header), ZSTD_e_end, zbuf)) {
        sendToFile(header);
      } else {
        MutexLock lock(mu);
        stopFileLocked("the compressor could not start");
      }
    }
    for (;;) {
      std::deque<Pending> batch;
      uint64_t closeRequest = 0;
      bool exiting = false;
      bool idle = false;
      {
        MutexLock lock(mu);
        while (pending.empty() && closeRequests == closeDone && !stopping && logQueue.empty()) {
          if (dirty && fileRunning) {
            if (workCv.wait_for(mu, kIdleFlush) == std::cv_status::timeout) {
              idle = pending.empty();
              break;
            }
          } else {
            workCv.wait(mu);
          }
        }
        batch.swap(pending);
        closeRequest = closeRequests;
        exiting = stopping;
      }
      size_t batchBytes = 0;
      for (Pending& p : batch) {
        batchBytes += p.text->size() + kEntryOverhead;
        compressEntry(p);
      }
      if (idle) flushToFile();
      if (closeRequest != closeDoneLocal || exiting) endFrame();
      {
        MutexLock lock(mu);
        pendingBytes -= batchBytes;
        closeDone = closeRequest;
        closeDoneLocal = closeRequest;
      }
      doneCv.notify_all();
      drainLogs();
      if (exiting) break;
    }
  }

  // Packs one entry into the open frame (opening one when needed).
  void compressEntry(const Pending& p) {
    if (!cctx) return;
    std::string_view value;
    std::string scratch;
    std::shared_ptr<const std::string> welcome;
    if (p.kind == RecordKind::Local) {
      appendJsonString(scratch, *p.text);
      value = scratch;
    } else {
      simdjson::dom::object object;
      if (parser.parse(p.text->data(), p.text->size()).get(object) != simdjson::SUCCESS) {
        skipInvalid(p.kind);
        shrinkParser();
        return;
      }
      std::string_view type;
      if (p.kind == RecordKind::Control && object["t"].get_string().get(type) == simdjson::SUCCESS &&
          type == "auth_ok") {
        scratch = redactToken(object);
      } else {
        scratch.resize(p.text->size());
        size_t length = 0;
        if (simdjson::minify(p.text->data(), p.text->size(), scratch.data(), length) != simdjson::SUCCESS) {
          skipInvalid(p.kind);
          shrinkParser();
          return;
        }
        scratch.resize(length);
        if (p.kind == RecordKind::Control && type == "welcome") welcome = std::make_shared<const std::string>(scratch);
      }
      shrinkParser();
      value = scratch;
    }

    if (frameOpen && p.at >= frameFirstAt + kFrameSeconds) endFrame();
    if (!frameOpen) {
      frameOpen = true;
      frameFirstAt = p.at;
      lastFlushAt = p.at;
      predictor.Reset();
    }
    line.clear();
    if (p.kind == RecordKind::Snapshot && predictor.Encode(value, predicted)) {
      appendEntryLine(line, p.at, "sp", predicted);
    } else {
      appendEntryLine(line, p.at, p.kind, value);
    }
    if (!compressInto(cctx.get(), frame, line, ZSTD_e_continue, zbuf)) {
      brokenCompressor();
      return;
    }
    frameLastAt = p.at;
    dirty = true;
    if (welcome) frameWelcome = std::move(welcome);
    if (p.at >= lastFlushAt + kFlushSeconds) {
      lastFlushAt = p.at;
      flushToFile();
    }
    if (frame.size() >= kFrameMaxBytes) endFrame();
  }

  void shrinkParser() {
    if (parser.capacity() > kKeptParserCapacity) parser = simdjson::dom::parser{};
  }

  void skipInvalid(RecordKind kind) EXCLUDES(mu) {
    MutexLock lock(mu);
    bool& logged = kind == RecordKind::Control ? skippedControl : skippedSnapshot;
    if (logged) return;
    logged = true;
    logQueue.push_back(fmt::format("recording: a {} that is not a JSON object was left out",
                                   kind == RecordKind::Control ? "control message" : "snapshot"));
  }

  void brokenCompressor() EXCLUDES(mu) {
    cctx.reset();
    frameOpen = false;
    frame.clear();
    MutexLock lock(mu);
    logQueue.push_back("recording: the compressor failed; recording ends");
    stopFileLocked("the compressor failed");
  }

  // Hands the open frame's blocks to the file (a block boundary, the frame stays open).
  void flushToFile() EXCLUDES(mu) {
    if (!frameOpen || !dirty || !fileOn()) return;
    if (!compressInto(cctx.get(), frame, {}, ZSTD_e_flush, zbuf)) {
      brokenCompressor();
      return;
    }
    dirty = false;
    sendToFile(std::string_view(frame).substr(frameSent));
    frameSent = frame.size();
  }

  // Closes the open frame: its rest goes to the file, the whole frame to the memory.
  void endFrame() EXCLUDES(mu) {
    if (!frameOpen) return;
    if (!compressInto(cctx.get(), frame, {}, ZSTD_e_end, zbuf)) {
      brokenCompressor();
      return;
    }
    sendToFile(std::string_view(frame).substr(frameSent));
    Frame f{frameFirstAt, frameLastAt, std::make_shared<const std::string>(std::move(frame)), std::move(frameWelcome)};
    frame = std::string();
    frameSent = 0;
    frameOpen = false;
    frameWelcome = nullptr;
    dirty = false;
    MutexLock lock(mu);
    keepFrameLocked(std::move(f));
  }

  bool fileOn() EXCLUDES(mu) {
    MutexLock lock(mu);
    return fileRunning;
  }

  void sendToFile(std::string_view bytes) EXCLUDES(mu) {
    if (bytes.empty()) return;
    {
      MutexLock lock(mu);
      if (!fileRunning) return;
      fileQueue.emplace_back(bytes);
      fileQueuedBytes += bytes.size();
      fileQueuedTotal += bytes.size();
      checkFileBacklogLocked();
    }
    writerCv.notify_one();
  }

  // Adds a closed frame to the memory and drops the oldest ones that are not needed to cover
  // keepSeconds, or that take it past its bound in bytes.
  void keepFrameLocked(Frame f) REQUIRES(mu) {
    memoryBytes += f.bytes->size();
    frames.push_back(std::move(f));
    const double newest = frames.back().lastAt;
    while (frames.size() > 1 &&
           (frames[1].firstAt <= newest - opts.keepSeconds || memoryBytes > kMemoryMaxBytes)) {
      if (frames.front().welcome) pinnedWelcome = frames.front().welcome;
      memoryBytes -= frames.front().bytes->size();
      frames.pop_front();
    }
  }

  // ---- The writer thread ----

  void writerLoop() EXCLUDES(mu) {
    for (;;) {
      std::string chunk;
      {
        MutexLock lock(mu);
        while (fileRunning && fileQueue.empty() && !writerExit) writerCv.wait(mu);
        if (!fileRunning || fileQueue.empty()) break;  // stopped, or everything written at the end
        chunk = std::move(fileQueue.front());
        fileQueue.pop_front();
        fileInFlight = chunk.size();
      }
      const Status written = sink->Write(chunk);
      {
        MutexLock lock(mu);
        fileInFlight = 0;
        fileWrittenTotal += chunk.size();
        if (fileRunning) fileQueuedBytes -= chunk.size();
        if (written) stopFileLocked("writing the file failed: " + written->message);
      }
      doneCv.notify_all();
    }
    const Status closed = sink->Close();
    {
      MutexLock lock(mu);
      if (closed) {
        if (fileRunning) {
          stopFileLocked("closing the file failed: " + closed->message);
        } else {
          logQueue.push_back("recording: closing the file failed: " + closed->message);
        }
      }
      fileRunning = false;
      fileQueuedBytes = 0;
    }
    doneCv.notify_all();
    drainLogs();
  }

  // ---- Requests ----

  // Waits until the compressor packed everything added so far and closed its frame.
  void closeFrame() EXCLUDES(mu) {
    MutexLock lock(mu);
    const uint64_t request = ++closeRequests;
    workCv.notify_one();
    while (closeDone < request) doneCv.wait(mu);
  }

  void flush() EXCLUDES(mu) {
    closeFrame();
    MutexLock lock(mu);
    const uint64_t target = fileQueuedTotal;
    while (fileRunning && fileWrittenTotal < target) doneCv.wait(mu);
  }

  Expected<std::string> lastMinute() EXCLUDES(mu) {
    closeFrame();
    std::vector<std::shared_ptr<const std::string>> kept;
    std::shared_ptr<const std::string> welcome;
    double spanStart = 0;
    {
      MutexLock lock(mu);
      if (frames.empty()) return Error{"nothing has been received yet"};
      kept.reserve(frames.size());
      for (const Frame& f : frames) kept.push_back(f.bytes);
      welcome = pinnedWelcome;
      spanStart = frames.front().firstAt;
    }
    std::string head = headerLine(opts.header);
    if (welcome) appendEntryLine(head, spanStart, RecordKind::Control, *welcome);
    CCtxPtr c = newCCtx(kLevel, kMinMatch);
    std::string out;
    std::vector<char> scratch;
    if (!c || !compressInto(c.get(), out, head, ZSTD_e_end, scratch)) return Error{"the compressor failed"};
    size_t total = out.size();
    for (const auto& k : kept) total += k->size();
    out.reserve(total);
    for (const auto& k : kept) out += *k;
    return out;
  }

  Options opts;
  double t0 = 0;
  std::unique_ptr<RecordSink> sink;  // used by the writer thread only once it runs

  Mutex mu;
  std::condition_variable_any workCv;    // entries, a request, the end, lines to log
  std::condition_variable_any writerCv;  // bytes for the file, a stop, the end
  std::condition_variable_any doneCv;    // a frame closed, bytes written, the file stopped

  // Entries for the compressor.
  std::deque<Pending> pending GUARDED_BY(mu);
  size_t pendingBytes GUARDED_BY(mu) = 0;  // counted until the compressor is done with them
  double lastAt GUARDED_BY(mu) = 0;
  bool droppedAny GUARDED_BY(mu) = false;
  bool skippedControl GUARDED_BY(mu) = false;
  bool skippedSnapshot GUARDED_BY(mu) = false;
  bool stopping GUARDED_BY(mu) = false;
  uint64_t closeRequests GUARDED_BY(mu) = 0;
  uint64_t closeDone GUARDED_BY(mu) = 0;
  std::deque<std::string> logQueue GUARDED_BY(mu);

  // The file.
  bool fileRunning GUARDED_BY(mu) = false;
  std::string stopReason GUARDED_BY(mu);
  std::deque<std::string> fileQueue GUARDED_BY(mu);
  size_t fileQueuedBytes GUARDED_BY(mu) = 0;  // queued plus in the writer's hands
  size_t fileInFlight GUARDED_BY(mu) = 0;
  uint64_t fileQueuedTotal GUARDED_BY(mu) = 0;
  uint64_t fileWrittenTotal GUARDED_BY(mu) = 0;
  bool writerExit GUARDED_BY(mu) = false;

  // The last-minute memory.
  std::deque<Frame> frames GUARDED_BY(mu);
  size_t memoryBytes GUARDED_BY(mu) = 0;
  std::shared_ptr<const std::string> pinnedWelcome GUARDED_BY(mu);

  // The compressor thread's own state.
  CCtxPtr cctx;
  simdjson::dom::parser parser;
  std::string line;
  SnapshotPredictor predictor;  // over the open frame's snapshots
  std::string predicted;        // a snapshot's numbers coded by the predictor
  std::vector<char> zbuf;  // zstd's output before it is appended
  std::string frame;  // the open frame's compressed bytes so far
  size_t frameSent = 0;  // of them, handed to the file
  bool frameOpen = false;
  bool dirty = false;  // entries packed since the last block went to the file
  double frameFirstAt = 0;
  double frameLastAt = 0;
  double lastFlushAt = 0;
  std::shared_ptr<const std::string> frameWelcome;
  uint64_t closeDoneLocal = 0;

  std::thread compressor;
  std::thread writer;
};

SessionRecorder::SessionRecorder(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl* impl = impl_.get();
  impl->compressor = std::thread([impl] { impl->compressorLoop(); });
  if (impl->sink) impl->writer = std::thread([impl] { impl->writerLoop(); });
}

SessionRecorder::~SessionRecorder() {
  Impl& impl = *impl_;
  {
    MutexLock lock(impl.mu);
    impl.stopping = true;
  }
  impl.workCv.notify_all();
  impl.compressor.join();
  if (impl.writer.joinable()) {
    {
      MutexLock lock(impl.mu);
      impl.writerExit = true;
    }
    impl.writerCv.notify_all();
    impl.writer.join();
  }
  impl.drainLogs();
}

void SessionRecorder::Add(RecordKind kind, std::shared_ptr<const std::string> text) {
  impl_->add(kind, std::move(text));
}

bool SessionRecorder::Recording() const {
  MutexLock lock(impl_->mu);
  return impl_->fileRunning;
}

std::string SessionRecorder::StopReason() const {
  MutexLock lock(impl_->mu);
  return impl_->stopReason;
}

Expected<std::string> SessionRecorder::LastMinute() { return impl_->lastMinute(); }

void SessionRecorder::Flush() { impl_->flush(); }

}  // namespace vantrel::client
