// Permanent named objects of the world: props drawn from boxes, circles and ellipses (crates,
// signs, pipes, barrels, columns, rubble, vendors, beacons, the wardrobe, the expedition gate and
// the numbered dungeon portals), and the frequency stations with their pulsing glow.
//
// Every drawing here stands one object on its ground point (x, y) in world units, projected with
// the frame's camera; r is the object's world radius and R = r · zoom its canvas radius. The
// functions read only what they are handed: the caller copies the vendors, the local player's
// finished portals and the stations under Game's lock (copyPropInputs) and draws after releasing
// it. Pulses run on t, wall-clock seconds since the epoch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/draw/camera.h"
#include "client/draw/primitives.h"
#include "engine/image.h"
#include "engine/text.h"
#include "proto/control.h"

namespace vantrel::client {

struct Assets;

// The number after "portal_" in a portal's identifier; 0 when the prefix is missing, the rest
// holds anything but decimal digits (a sign included) or its number is too large for an int.
int portalIndexFromID(std::string_view id);

// Whether `index` is among the finished portals `done`.
bool portalIndexDone(std::span<const int64_t> done, int index);

// A vendor as the props see it: its identifier and its parsed tint.
struct PropVendor {
  std::string id;
  Color tint;
};

// What the prop drawing of one frame reads besides the canvas.
struct PropFrame {
  CameraView cam;
  double t = 0;                    // wall-clock seconds since the epoch
  engine::Font* font = nullptr;    // optional: without it portals carry no number
  const Assets* assets = nullptr;  // optional: without it stations are coloured discs
  std::vector<PropVendor> vendors;
  std::vector<int64_t> portalsDone;  // of the local player; empty without one
  std::vector<proto::StationInfo> stations;
};

// Fills the lists of `out` (capacity kept) from the welcome's vendors and stations and the local
// player's record (none: no finished portals). Called under the caller's lock.
void copyPropInputs(const std::vector<proto::VendorInfo>& vendors, const proto::PlayerSnap* me,
                    const std::vector<proto::StationInfo>& stations, PropFrame& out);

// The outline colour every prop is edged with.
inline constexpr Color kPropOutline{18, 20, 25, 255};

// The base tint of a prop by name; the default grey for names it does not know (also "column").
Color propTint(std::string_view name);

// A prop named "npc_<vendor id>" is a vendor, drawn in that vendor's tint, white when no vendor
// has the id. isVendor is false for every other name.
struct VendorTint {
  Color color;
  bool isVendor = false;
};
VendorTint vendorTintForProp(std::string_view name, std::span<const PropVendor> vendors);

// The most structures one frame draws in its depth-sorted pass (props, permanent walls, deployed
// walls), and how many canvases of area they may cover together, each counted by the part of
// its reach on the canvas. Past either, the ones drawn first are left out: they stand behind
// the others, which are drawn over them.
inline constexpr std::size_t kMaxDrawnStructures = 512;
inline constexpr double kStructureAreaCanvases = 8;
// The kind a sorted entry takes when a bound leaves it out: the pass draws nothing for it.
inline constexpr int kindSkipped = -1;

// The part of the canvas (w × h pixels) a prop of world radius r standing on (x, y) can draw
// on, in pixels; negative when it cannot reach the canvas.
double propCanvasArea(const CameraView& cam, double x, double y, double r, int w, int h);

// Applies the structure bounds to a depth-sorted list (`list`, as drawn: back to front): from
// the front, props and walls that reach the canvas are kept until kMaxDrawnStructures or
// kStructureAreaCanvases is spent; those past it become kindSkipped. Off-canvas entries cost
// nothing (they draw nothing). Returns how many were left out.
std::size_t budgetSortedStructures(std::vector<sortable>& list, const CameraView& cam, int w, int h);

// One permanent structure with a prop name, by that name: the beacon, a portal (numbered from its
// identifier, green once finished), the wardrobe, the gate, a vendor, or a shaded prop standing
// on a contact shadow. Props whose drawing cannot reach the canvas draw nothing.
void drawTopProp(engine::Image& dst, const PropFrame& f, std::string_view name, std::string_view id,
                 double x, double y, double r);

// The generic box: w × h world units standing on (x, y), outlined, its right 40 % shaded and its
// top fifth lit.
void drawShadedProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                    double w, double h);
// Two dark hoops across a box of the same arguments.
void drawBarrelHoops(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                     double w, double h);
// A column on a base: whole (3 r tall, with a capital) or broken (1.6 r tall, two notches).
void drawColumnProp(engine::Image& dst, const CameraView& cam, Color tint, bool broken, double x,
                    double y, double r);
void drawRubbleProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                    double r);
void drawSignProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                  double r);
void drawPipesProp(engine::Image& dst, const CameraView& cam, Color tint, double x, double y,
                   double r);
// A robed vendor of colour c in a faint ring of that colour.
void drawNPCFigure(engine::Image& dst, const CameraView& cam, Color c, double x, double y, double r);
void drawBeacon(engine::Image& dst, const CameraView& cam, double t, double x, double y, double r);
// The wardrobe with a swatch of each body colour.
void drawWardrobe(engine::Image& dst, const CameraView& cam, double x, double y, double r);
void drawExpeditionGate(engine::Image& dst, const CameraView& cam, double t, double x, double y,
                        double r);
// Portal `index` (its number over it when font is given), blue while open, green once done.
void drawPortal(engine::Image& dst, const CameraView& cam, engine::Font* font, double t, int index,
                bool done, double x, double y, double r);

// One station machine of element e: its image (the element's own for 1–4, the generic one
// otherwise) 60 world units wide standing on (x, y), or a disc of the element's colour when
// assets is null or lacks the image. Off-canvas stations draw nothing.
void drawStationMachine(engine::Image& dst, const CameraView& cam, const Assets* assets, int e,
                        double x, double y);
// The pulsing floor glow of every station, one disc each above its ground point.
void drawStationGlow(engine::Image& dst, const CameraView& cam, double t,
                     std::span<const proto::StationInfo> stations);

}  // namespace vantrel::client
