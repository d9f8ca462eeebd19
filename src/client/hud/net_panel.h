// The network panel: what the connection and the frame are doing, as a few lines of figures and
// three small graphs over the last ten seconds, drawn on top of the HUD under the minimap.
//
// NetMeter collects the figures. Snapshot arrivals are reported from the snapshot reader thread,
// everything else from the game loop; every member takes the meter's own lock, so any of them may
// be called from any thread. Time comes from an injected monotonic clock, in seconds.
//
// The panel is drawn into an image of its own a few times a second and composited each frame, so
// its texts stay the same between refreshes (the glyph and shape caches keep working) and a frame
// pays one small image draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/thread_annotations.h"
#include "engine/image.h"
#include "engine/text.h"
#include "net/connection.h"

namespace vantrel::client {

// One point of a history: when (seconds on the meter's clock) and what (milliseconds).
struct NetSample {
  double t = 0;
  double value = 0;
};

// A copy of the meter's figures at one moment.
struct NetPanelFigures {
  bool noConnection = true;  // no transport statistics since the start or the last reset
  double rttMs = 0;           // smoothed round-trip time
  double rttVariationMs = 0;
  double latestRttMs = 0;
  uint64_t packetsLost = 0;
  double bytesInPerSecond = 0;  // UDP payload, over the last half second or more
  double bytesOutPerSecond = 0;
  double snapshotsPerSecond = 0;  // arrivals over the last two seconds
  double snapshotJitterMs = 0;    // mean absolute deviation of those arrivals' intervals
  double inputsPerSecond = 0;     // over the last two seconds
  double correction = 0;          // world units of the last correction of the prediction
  double updateMs = 0;            // per frame, smoothed
  double drawMs = 0;
};

// The last ten seconds of the three graphed figures, oldest first.
struct NetHistories {
  std::vector<NetSample> rttMs;               // latest round-trip time, at each transport sample
  std::vector<NetSample> snapshotIntervalMs;  // time since the previous snapshot, at each arrival
  std::vector<NetSample> frameMs;             // update + draw time of each frame
};

// How far back the histories reach, and the window of the per-second rates.
inline constexpr double kNetHistorySeconds = 10;
inline constexpr double kNetRateWindow = 2;
// The most samples a history keeps, whatever the rate they come at: a server that sends a
// flood of snapshots costs the meter no more than this.
inline constexpr std::size_t kNetHistoryCap = 4096;

class NetMeter {
 public:
  using NowFn = std::function<double()>;  // monotonic seconds; must be safe to call from any thread

  // The steady clock when now is empty.
  explicit NetMeter(NowFn now = {});

  // A snapshot arrived. Any thread.
  void SnapshotArrived() EXCLUDES(mu_);
  // An input message went out.
  void InputSent() EXCLUDES(mu_);
  // The server corrected the local prediction by this distance (world units). A distance that is
  // negative or not a number is ignored.
  void Correction(double distance) EXCLUDES(mu_);
  // The frame's update and draw times in seconds; smoothed over the last dozen frames or so.
  // Values that are negative or not numbers are ignored.
  void FrameTimes(double updateSeconds, double drawSeconds) EXCLUDES(mu_);
  // The connection's counters: every frame or a few times a second. Byte rates are measured
  // over at least half a second between samples; counters that went down (a new connection)
  // start the measurement again.
  void Transport(const net::ConnectionStats& stats) EXCLUDES(mu_);
  // The connection ended: the panel shows "no connection" until the next Transport call.
  void ResetTransport() EXCLUDES(mu_);

  // The figures now.
  NetPanelFigures Figures() const EXCLUDES(mu_);
  // The histories now, without samples older than kNetHistorySeconds.
  NetHistories Histories() const EXCLUDES(mu_);
  // The meter's clock.
  double Now() const { return now_(); }

 private:
  void pruneLocked(double now) REQUIRES(mu_);

  NowFn now_;
  mutable Mutex mu_;
  std::deque<NetSample> snapshots_ GUARDED_BY(mu_);  // arrivals: time and interval (ms, NaN first)
  std::deque<double> inputs_ GUARDED_BY(mu_);        // send times of the last rate window
  std::deque<NetSample> rtt_ GUARDED_BY(mu_);
  std::deque<NetSample> frames_ GUARDED_BY(mu_);
  double lastSnapshot_ GUARDED_BY(mu_) = 0;
  bool anySnapshot_ GUARDED_BY(mu_) = false;
  double correction_ GUARDED_BY(mu_) = 0;
  double updateMs_ GUARDED_BY(mu_) = 0, drawMs_ GUARDED_BY(mu_) = 0;
  bool anyFrame_ GUARDED_BY(mu_) = false;
  // Transport: the latest counters and the sample the byte rates are measured from.
  bool haveTransport_ GUARDED_BY(mu_) = false;
  net::ConnectionStats stats_ GUARDED_BY(mu_);
  double rateFromT_ GUARDED_BY(mu_) = 0;
  uint64_t rateFromIn_ GUARDED_BY(mu_) = 0, rateFromOut_ GUARDED_BY(mu_) = 0;
  double bytesIn_ GUARDED_BY(mu_) = 0, bytesOut_ GUARDED_BY(mu_) = 0;
};

// Where the panel sits on the 1280 × 720 canvas: under the minimap (and under the shop's gold
// chip, which sits just below the minimap in town), clear of the status bar and the spell HUD.
inline constexpr int kNetPanelX = 1036, kNetPanelY = 250, kNetPanelW = 230, kNetPanelH = 226;
// How often the shown figures and graphs are redrawn, in seconds.
inline constexpr double kNetPanelRefresh = 0.25;

// The panel's lines of figures, top to bottom.
std::vector<std::string> netPanelLines(const NetPanelFigures& f);

// What the panel keeps between frames: its picture, redrawn every kNetPanelRefresh seconds of
// the meter's clock.
struct NetPanelCache {
  engine::Image image;  // kNetPanelW × kNetPanelH, premultiplied, composited at the panel's place
  double builtAt = 0;
  bool built = false;
  int64_t rebuilds = 0;  // times the picture was drawn
};

// Draws the panel's picture from the meter's figures and histories now (no cache).
void drawNetPanelImage(engine::Image& out, engine::Font& font, const NetMeter& meter);

// The panel over dst, redrawn into the cache when it is older than the refresh period (or the
// meter's clock went back) and composited from it otherwise. Game loop only.
void drawNetPanel(engine::Image& dst, engine::Font& font, const NetMeter& meter, NetPanelCache& cache);

}  // namespace vantrel::client
