// The spell effects that stay on the ground: element pools, icy slicks, spike fields and ward
// circles (zones), placed structures, deployed walls of earth pillars, and summoned minions.
//
// All of these draw from records the caller copied from the world view under Game's lock; none
// of them takes a lock. Positions are world units projected with the frame's camera; `now` is
// wall-clock time (pulses run on its seconds since the epoch, a spike field's age on now − born).
// Records whose drawing would lie wholly off the destination image draw nothing, and each call
// draws at most a bounded number of records and canvases of area (see the constants below), so a
// frame's cost follows the screen, not what a snapshot holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/draw/camera.h"
#include "client/draw/primitives.h"
#include "client/shell/clock.h"
#include "client/world/world_view.h"
#include "engine/image.h"
#include "game/elements.h"

namespace vantrel::client {

// The most zones, structures and minions one call draws, and how much canvas the records of one
// call may cover together (in whole canvases, each counted by the part of its bounding box on
// the image). Only records on the image count, from the last drawn back: past either bound the
// ones drawn first are skipped, since that much of the image is covered again over them.
inline constexpr std::size_t kMaxDrawnGroundRecords = 512;
inline constexpr double kGroundAreaCanvases = 8;

// Copies, under the caller's lock, the records of `view` that could show on a canvasW × canvasH
// image into `out` (cleared first, capacity kept), sorted by id so overlapping records keep
// their drawing order from frame to frame, within the bounds above (the last in id order kept). Structures: only
// those that are neither permanent nor walls (the others are scenery or drawn in depth order).
void collectZones(const WorldView& view, const CameraView& cam, int canvasW, int canvasH,
                  std::vector<viewZone>& out);
void collectStructures(const WorldView& view, const CameraView& cam, int canvasW, int canvasH,
                       std::vector<viewStructure>& out);
void collectMinions(const WorldView& view, const CameraView& cam, int canvasW, int canvasH,
                    std::vector<viewMinion>& out);

// The rows of an image that are read after drawing on it: every `step`-th row from `first`
// (all of them by default). A zone's ground patch that covers the whole image is laid only on
// those rows: the effect layer is read back only on the rows its composite samples, so a huge
// pool costs a quarter of the canvas there, and the rows read are what drawing it whole gives.
struct ReadRows {
  int first = 0, step = 1;
};

// Zones in list order: a zone with spikes is a spike field; else a slick one is an icy slick
// with drifting glints; else an element pool pulsing in its elements' colour, with a turning
// ward circle when it reflects. Zones with a radius that is negative or not finite are skipped.
// The rows of dst outside `read` are left as they are, or hold what drawing gives, or less.
void drawZones(engine::Image& dst, const CameraView& cam, const std::vector<viewZone>& zones,
               TimePoint now, ReadRows read = {});

// One spike of a spike field: base (bx, by) and height h, half-width w, canvas pixels.
struct spk {
  double bx = 0, by = 0, h = 0, w = 0;
};
// The spikes of a field `age` seconds old fitted to the ground ellipse (cx, cy, rx, ry), at
// `zoom` pixels per world unit: the ones already out (of sixteen, the same for every field),
// back to front (base y ascending; equal bases keep their index order).
struct spikeSet {
  std::array<spk, 16> s{};
  int n = 0;
};
spikeSet spikeFieldSpikes(double age, double cx, double cy, double rx, double ry, double zoom);

// A spike field on the ground ellipse (cx, cy, rx, ry): a patch of earth, then its spikes
// rising one by one, sinking and leaning over the zone's last 0.45 s.
void drawSpikeField(engine::Image& dst, const CameraView& cam, const viewZone& zone, double cx,
                    double cy, double rx, double ry, TimePoint now, ReadRows read = {});

// Placed structures (the caller passes only those neither permanent nor walls; others are
// skipped here too): a disc in their elements' colour with a white core and a pulsing ring.
void drawStructures(engine::Image& dst, const CameraView& cam,
                    const std::vector<viewStructure>& structures, TimePoint now);

// One pillar of a deployed wall: world position, world radius r and height factor hv.
struct pil {
  double x = 0, y = 0, r = 0, hv = 0;
};
// The most pillars one wall has; a longer wall spreads this many further apart. No floor is
// anywhere near that long (about 250 000 units).
inline constexpr int64_t kMaxWallPillars = int64_t{1} << 24;
// Pillars of a wall `length` units long: max(3, floor(length / 15) + 1), at most
// kMaxWallPillars; 0 when the length is 0 or not finite.
int64_t wallPillarCount(double length);
// The pillar colour of an element: 30 % of its colour, 70 % earth brown, opaque.
Color wallPillarColor(game::Element element);
// Pillars first … last (inclusive, clamped to the wall's) of the wall from (x1, y1) to (x2, y2)
// bowed towards the viewer, appended to `out` in index order. Nothing for a wall of no length.
void wallPillars(double x1, double y1, double x2, double y2, double viewerX, double viewerY,
                 int64_t first, int64_t last, std::vector<pil>& out);

// A deployed wall from (x1, y1) to (x2, y2), world units, as a row of earth pillars tinted by
// `element` and bowed towards the viewer (the local player's position, or (0, 0)), back to
// front. Only the pillars that can show on the image are made; nothing for coincident ends or a
// camera zoom that is not positive.
void drawDeployedWall(engine::Image& dst, const CameraView& cam, game::Element element, double x1,
                      double y1, double x2, double y2, double viewerX, double viewerY);

// One earth pillar standing at world (x, y) of world radius r, hv times 3.2r tall: a contact
// shadow, a dark backing, the body in `colour` with a shaded right side, a lit top band and cap.
void drawEarthPillar(engine::Image& dst, const CameraView& cam, Color colour, double x, double y,
                     double r, double hv);

// Summoned minions: a shadow, a disc in their elements' colour with a white core and a ring, and
// an eye towards where they face (none when they face nowhere). Radii that are negative or not
// finite are skipped.
void drawMinions(engine::Image& dst, const CameraView& cam, const std::vector<viewMinion>& minions);

}  // namespace vantrel::client
