// Vector paths: move-to / line-to / close contours in canvas pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::engine {

struct Pt {
  float x = 0, y = 0;
};

// A path is a list of contours. MoveTo starts a new contour (a MoveTo right after another one
// only moves the pen); LineTo without a preceding MoveTo starts one at the given point; Close
// marks the current contour closed (the closing edge runs from its last point back to its first)
// and the next LineTo or Arc starts a new contour at that first point, where the pen now is.
// Fills close every contour; strokes join the closing edge only of contours marked closed.
class Path {
 public:
  struct Contour {
    std::vector<Pt> pts;
    bool closed = false;
  };

  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void Close();
  // Appends an arc of the circle (cx, cy, r) from angle a0 to a1 (radians, y downward, so a
  // positive sweep turns clockwise on screen) as line segments fine enough for the radius
  // (within a tenth of a pixel). The arc's first point is joined to the pen by a LineTo, or
  // starts the contour when there is none. A sweep beyond one full turn is cut to one turn; a
  // negative radius adds nothing; a radius of 0 adds the centre. Non-finite arguments add a
  // non-finite point, so drawing the path draws nothing, like any other non-finite coordinate.
  void Arc(float cx, float cy, float r, float a0, float a1);

  bool Empty() const { return contours_.empty(); }
  const std::vector<Contour>& Contours() const { return contours_; }

 private:
  void StartContour(Pt first);

  std::vector<Contour> contours_;
  bool needNew_ = true;
};

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Bevel, Round };

struct StrokeOptions {
  float width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  // A miter join falls back to a bevel where the miter length over the width exceeds this
  // limit; 0 bevels every corner.
  float miterLimit = 10;
};

}  // namespace vantrel::engine
