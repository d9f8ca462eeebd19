// The network panel's meter and its drawing.
#include "client/hud/net_panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "client/hud/spell_colors.h"

namespace vantrel::client {

using engine::Color;

namespace {

// Stands for the interval of the very first snapshot, which has no predecessor. Readers test
// isfinite before using a value, so the sample counts as an arrival but never enters a mean or a
// graph.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The weight of a new frame in the smoothed frame times.
constexpr double kFrameSmoothing = 0.1;
// The shortest span the byte rates are measured over.
constexpr double kByteRateSpan = 0.5;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Zero passes; negatives, infinities and NaN do not. A single NaN blended into the smoothed frame
// times would stay in them for good.
bool usable(double v) { return std::isfinite(v) && v >= 0; }

// Keeps a history within its reach and its cap.
void trim(std::deque<NetSample>& d, double now, double reach) {
  while (!d.empty() && (d.front().t <= now - reach || d.size() > kNetHistoryCap)) d.pop_front();
}

// Copies the samples in the window (now - 10 s, now], in order. The filter is needed although trim
// exists, because pruning runs only when something is recorded: an idle deque still holds old
// samples. Samples later than now can occur because callers read the clock before they take the
// lock.
std::vector<NetSample> recent(const std::deque<NetSample>& d, double now) {
  std::vector<NetSample> out;
  out.reserve(d.size());
  for (const NetSample& s : d) {
    if (s.t > now - kNetHistorySeconds && s.t <= now) out.push_back(s);
  }
  return out;
}

// "412 KB/s": bytes per second in B/s below a kilobyte, KB/s below ten megabytes, else MB/s.
std::string byteRateText(double bytesPerSecond) {
  // The unit is picked before rounding, so 999.6 prints as "1000 B/s". Units are decimal: 412000
  // gives "412 KB/s".
  if (bytesPerSecond < 1000) return fmt::format("{:.0f} B/s", bytesPerSecond);
  if (bytesPerSecond < 10e6) return fmt::format("{:.0f} KB/s", bytesPerSecond / 1000);
  return fmt::format("{:.1f} MB/s", bytesPerSecond / 1e6);
}

// The smallest of 1, 2 and 5 times a power of ten that is at least v (v > 0).
double niceCeil(double v) {
  // The power of ten at or below v. For v = 37, p is 10; 10 and 20 are too small, so the result is
  // 50. For v = 70 the multiplier 10 is needed and gives 100.
  const double p = std::pow(10.0, std::floor(std::log10(v)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    // The small tolerance absorbs rounding in log10 and pow, so a v that is already a round step
    // is not pushed up to the next one.
    if (m * p >= v * (1 - 1e-9)) return m * p;
  }
  return 10 * p;
}

// Source-over of one colour on the column x from row y0 to y1 (exclusive), inside img.
void blendColumn(engine::Image& img, int x, int y0, int y1, Color c) {
  if (x < 0 || x >= img.Width()) return;
  y0 = std::max(y0, 0);
  y1 = std::min(y1, img.Height());
  // The colour's channels are added as given, not scaled by its alpha; only the pixel underneath
  // is scaled, by 255 - alpha. Adding 127 before the division rounds to nearest.
  const unsigned keep = 255u - c.a;
  const uint8_t src[4] = {c.r, c.g, c.b, c.a};
  for (int y = y0; y < y1; ++y) {
    uint8_t* p = img.Row(y) + static_cast<ptrdiff_t>(x) * 4;
    for (int k = 0; k < 4; ++k) {
      const unsigned v = src[k] + (p[k] * keep + 127) / 255;
      // A channel may exceed the colour's alpha, so the sum can pass 255: 255 at alpha 220 over
      // 200 gives 255 + 27 = 282. Without the cap the cast would wrap to a dark value.
      p[k] = static_cast<uint8_t>(std::min(v, 255u));
    }
  }
}

struct GraphLook {
  const char* label;
  double minScale;  // ms: the scale never goes below it, so a quiet graph stays low
  Color bar;
};

// One graph: its label and scale on a line of their own, then the last ten seconds in columns
// one pixel wide, each as tall as the largest sample that fell in it, against a scale rounded up
// from the largest sample. x, y is the top left of the label line.
void drawGraph(engine::Image& img, engine::Font& font, const std::vector<NetSample>& samples,
               double now, double x, double y, const GraphLook& look) {
  constexpr int kW = 210, kH = 24;
  double top = 0;
  for (const NetSample& s : samples) {
    if (std::isfinite(s.value)) top = std::max(top, s.value);
  }
  // minScale also keeps the argument above zero when there are no samples, which niceCeil
  // requires. With a minimum of 20, a largest sample of 37 gives a scale of 50, and an empty
  // history gives 20.
  const double scale = niceCeil(std::max(top, look.minScale));
  textAt(font, img, look.label, 9, x, y, {170, 178, 196, 255});
  textRight(font, img, fmt::format("{:g} ms", scale), 9, x + kW, y, {170, 178, 196, 255});

  const double boxY = y + 12;
  fillRect(img, x, boxY, kW, kH, {28, 34, 50, 210});
  // -1 marks a column without a sample. It stays blank, whereas a sample of 0 still gets a bar one
  // pixel high.
  std::vector<double> cols(kW, -1);
  const double from = now - kNetHistorySeconds;
  for (const NetSample& s : samples) {
    if (!std::isfinite(s.value) || s.value < 0) continue;
    // Time runs left to right: a sample 3 s old lands at 7 / 10 * 210 = column 147.
    const double c = (s.t - from) / kNetHistorySeconds * kW;
    // Tested before the cast, which would truncate -0.5 to column 0. The negated form also drops
    // NaN.
    if (!(c >= 0)) continue;
    // A sample taken exactly at now gives 210, one past the last column. Slightly later ones occur
    // too, because the caller reads now before it fetches the histories.
    const int col = std::min(static_cast<int>(c), kW - 1);
    cols[static_cast<std::size_t>(col)] = std::max(cols[static_cast<std::size_t>(col)], s.value);
  }
  const int x0 = static_cast<int>(x), bottom = static_cast<int>(boxY) + kH;
  for (int c = 0; c < kW; ++c) {
    const double v = cols[static_cast<std::size_t>(c)];
    if (v < 0) continue;
    // The tallest bar is 23 rows, which leaves the top row of the box free. A value of 30 on a
    // scale of 50 gives 0.6 * 23 = 13.8, so 14 rows. The cap at 1 matters because niceCeil's
    // tolerance may return a scale a hair below v.
    const int h = std::max(1, static_cast<int>(std::lround(std::min(1.0, v / scale) * (kH - 1))));
    blendColumn(img, x0 + c, bottom - h, bottom, look.bar);
  }
}

}  // namespace

NetMeter::NetMeter(NowFn now) : now_(now ? std::move(now) : NowFn(steadySeconds)) {}

// Each recording method that appends a sample calls this afterwards, and it prunes all four
// deques, so a quiet one shrinks as long as another is fed. Only front entries are dropped, which
// relies on appends being in roughly ascending time.
void NetMeter::pruneLocked(double now) {
  trim(snapshots_, now, kNetHistorySeconds);
  trim(rtt_, now, kNetHistorySeconds);
  trim(frames_, now, kNetHistorySeconds);
  while (!inputs_.empty() && (inputs_.front() <= now - kNetRateWindow || inputs_.size() > kNetHistoryCap)) {
    inputs_.pop_front();
  }
}

void NetMeter::SnapshotArrived() {
  // The clock is read before the lock here and in the other methods, so an injected clock never
  // runs under mu_.
  const double now = now_();
  MutexLock lock(mu_);
  // The interval must be taken before lastSnapshot_ is overwritten. Arrivals at 1.00 s and 1.05 s
  // record 50 ms.
  snapshots_.push_back({now, anySnapshot_ ? (now - lastSnapshot_) * 1000 : kNaN});
  lastSnapshot_ = now;
  anySnapshot_ = true;
  pruneLocked(now);
}

void NetMeter::InputSent() {
  const double now = now_();
  MutexLock lock(mu_);
  inputs_.push_back(now);
  pruneLocked(now);
}

void NetMeter::Correction(double distance) {
  // A rejected distance leaves the previous one on show; the stored value does not fade with time.
  if (!usable(distance)) return;
  MutexLock lock(mu_);
  correction_ = distance;
}

void NetMeter::FrameTimes(double updateSeconds, double drawSeconds) {
  // One bad value drops the whole frame, so both averages and the history keep covering the same
  // frames.
  if (!usable(updateSeconds) || !usable(drawSeconds)) return;
  const double now = now_();
  const double u = updateSeconds * 1000, d = drawSeconds * 1000;
  MutexLock lock(mu_);
  // The first frame seeds the averages directly; starting from 0 they would take dozens of frames
  // to climb. Later frames move them a tenth of the way: 4 ms followed by a frame of 14 ms gives 5
  // ms.
  if (anyFrame_) {
    updateMs_ += kFrameSmoothing * (u - updateMs_);
    drawMs_ += kFrameSmoothing * (d - drawMs_);
  } else {
    updateMs_ = u;
    drawMs_ = d;
    anyFrame_ = true;
  }
  // The history gets the unsmoothed total, so a single slow frame stays visible in the graph.
  frames_.push_back({now, u + d});
  pruneLocked(now);
}

void NetMeter::Transport(const net::ConnectionStats& stats) {
  const double now = now_();
  MutexLock lock(mu_);
  // Any of these makes the old baseline useless. The counters are unsigned, so subtracting a
  // larger baseline would wrap to a huge rate.
  const bool restart = !haveTransport_ || stats.bytesReceived < rateFromIn_ ||
                       stats.bytesSent < rateFromOut_ || now < rateFromT_;
  if (restart) {
    rateFromT_ = now;
    rateFromIn_ = stats.bytesReceived;
    rateFromOut_ = stats.bytesSent;
    bytesIn_ = bytesOut_ = 0;
  } else if (now - rateFromT_ >= kByteRateSpan) {
    // Samples closer than half a second leave both rates and baseline alone, so frequent calls add
    // up to one long span. 206000 bytes over 0.5 s gives 412000 B/s. The baseline then moves to
    // this sample.
    const double dt = now - rateFromT_;
    bytesIn_ = static_cast<double>(stats.bytesReceived - rateFromIn_) / dt;
    bytesOut_ = static_cast<double>(stats.bytesSent - rateFromOut_) / dt;
    rateFromT_ = now;
    rateFromIn_ = stats.bytesReceived;
    rateFromOut_ = stats.bytesSent;
  }
  stats_ = stats;
  haveTransport_ = true;
  // A latest RTT of zero adds no point, so the graph shows a gap there and not a low bar.
  if (std::isfinite(stats.latestRtt) && stats.latestRtt > 0) rtt_.push_back({now, stats.latestRtt * 1000});
  pruneLocked(now);
}

void NetMeter::ResetTransport() {
  MutexLock lock(mu_);
  // Clearing this also makes the next Transport call take a fresh baseline, even if the new
  // counters are higher than the old ones. The histories are kept and age out of the graphs.
  haveTransport_ = false;
  bytesIn_ = bytesOut_ = 0;
}

NetPanelFigures NetMeter::Figures() const {
  const double now = now_();
  NetPanelFigures f;
  MutexLock lock(mu_);
  f.noConnection = !haveTransport_;
  if (haveTransport_) {
    f.rttMs = stats_.smoothedRtt * 1000;
    f.rttVariationMs = stats_.rttVariation * 1000;
    f.latestRttMs = stats_.latestRtt * 1000;
    f.packetsLost = stats_.packetsLost;
    f.bytesInPerSecond = bytesIn_;
    f.bytesOutPerSecond = bytesOut_;
  }

  // Snapshots of the rate window, and the intervals that ended in it.
  std::size_t count = 0, intervals = 0;
  double sum = 0;
  for (const NetSample& s : snapshots_) {
    if (s.t <= now - kNetRateWindow || s.t > now) continue;
    ++count;
    if (std::isfinite(s.value)) {
      sum += s.value;
      ++intervals;
    }
  }
  // Divided by the full window even right after the start, so the rate climbs during the first two
  // seconds. 40 arrivals give 20.0/s.
  f.snapshotsPerSecond = static_cast<double>(count) / kNetRateWindow;
  // With no interval in the window the jitter stays 0 and the division is avoided. Intervals of
  // 40, 50 and 60 ms have mean 50 and deviations 10, 0 and 10, so the jitter is 6.7 ms.
  if (intervals > 0) {
    const double mean = sum / static_cast<double>(intervals);
    double dev = 0;
    for (const NetSample& s : snapshots_) {
      if (s.t <= now - kNetRateWindow || s.t > now || !std::isfinite(s.value)) continue;
      dev += std::abs(s.value - mean);
    }
    f.snapshotJitterMs = dev / static_cast<double>(intervals);
  }

  f.inputsPerSecond = static_cast<double>(std::count_if(inputs_.begin(), inputs_.end(), [&](double t) {
                        return t > now - kNetRateWindow && t <= now;
                      })) /
                      kNetRateWindow;
  f.correction = correction_;
  f.updateMs = updateMs_;
  f.drawMs = drawMs_;
  return f;
}

NetHistories NetMeter::Histories() const {
  const double now = now_();
  MutexLock lock(mu_);
  NetHistories h;
  h.rttMs = recent(rtt_, now);
  h.snapshotIntervalMs = recent(snapshots_, now);
  std::erase_if(h.snapshotIntervalMs, [](const NetSample& s) { return !std::isfinite(s.value); });
  h.frameMs = recent(frames_, now);
  return h;
}

std::vector<std::string> netPanelLines(const NetPanelFigures& f) {
  std::vector<std::string> lines;
  if (f.noConnection) {
    lines.emplace_back("RTT \xe2\x80\x94  no connection");
    lines.emplace_back("lost \xe2\x80\x94");
  } else {
    lines.push_back(fmt::format("RTT {:.1f} ms \xc2\xb1 {:.1f}", f.rttMs, f.rttVariationMs));
    lines.push_back(fmt::format("lost {}", f.packetsLost));
  }
  lines.push_back(fmt::format("snapshots {:.1f}/s  jitter {:.1f} ms", f.snapshotsPerSecond, f.snapshotJitterMs));
  lines.push_back(fmt::format("inputs {:.0f}/s", f.inputsPerSecond));
  if (f.noConnection) {
    lines.emplace_back("in \xe2\x80\x94  out \xe2\x80\x94");
  } else {
    lines.push_back(fmt::format("in {}  out {}", byteRateText(f.bytesInPerSecond), byteRateText(f.bytesOutPerSecond)));
  }
  lines.push_back(fmt::format("correction {:.1f}", f.correction));
  lines.push_back(fmt::format("update {:.2f} ms  draw {:.2f} ms", f.updateMs, f.drawMs));
  return lines;
}

void drawNetPanelImage(engine::Image& out, engine::Font& font, const NetMeter& meter) {
  if (out.Width() != kNetPanelW || out.Height() != kNetPanelH) out = engine::Image(kNetPanelW, kNetPanelH);
  // The panel's fill is translucent, so without clearing, the previous picture would show through.
  out.Clear();
  const double now = meter.Now();
  // Each call takes the lock separately, so a sample arriving in between may appear in the graphs
  // but not in the figures.
  const NetPanelFigures f = meter.Figures();
  const NetHistories h = meter.Histories();

  chamferPanel(out, 0.75, 0.75, kNetPanelW - 1.5, kNetPanelH - 1.5, 6, {8, 10, 18, 196}, 1.5,
               {74, 82, 104, 220});
  const std::vector<std::string> lines = netPanelLines(f);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool dim = f.noConnection && (i == 0 || i == 1 || i == 4);
    textAt(font, out, lines[i], 11, 10, 8 + 14 * static_cast<double>(i),
           dim ? Color{150, 120, 120, 255} : Color{208, 214, 230, 255});
  }
  // Graphs are 38 pixels apart: 12 for the label line, 24 for the box and 2 of space. The last
  // ends at 186 + 36 = 222, inside the panel's 226.
  drawGraph(out, font, h.rttMs, now, 10, 110, {"RTT", 20, {108, 231, 255, 220}});
  drawGraph(out, font, h.snapshotIntervalMs, now, 10, 148, {"snapshot interval", 50, {255, 204, 102, 220}});
  drawGraph(out, font, h.frameMs, now, 10, 186, {"frame", 10, {136, 232, 138, 220}});
}

void drawNetPanel(engine::Image& dst, engine::Font& font, const NetMeter& meter, NetPanelCache& cache) {
  const double now = meter.Now();
  // Without the last test, a clock that went back would freeze the picture until it caught up with
  // builtAt.
  if (!cache.built || now - cache.builtAt >= kNetPanelRefresh || now < cache.builtAt) {
    drawNetPanelImage(cache.image, font, meter);
    cache.builtAt = now;
    cache.built = true;
    ++cache.rebuilds;
  }
  engine::DrawImageOptions opts;
  opts.geom.Translate(kNetPanelX, kNetPanelY);
  engine::DrawImage(dst, cache.image, opts);
}

}  // namespace vantrel::client
