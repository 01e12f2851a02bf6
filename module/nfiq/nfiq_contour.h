// Contour tracing on the binary image: following the border between a
// feature pixel's colour and the other colour, clockwise or counter-clockwise,
// and the shapes built from contours (closed loops, their orientation and
// filling), with the straight-line helpers the minutia tests use.
#pragma once

#include <array>
#include <vector>

#include "module/nfiq/nfiq_block_grid.h"

namespace tqe::nfiq {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A feature pixel of a contour and a 4-adjacent pixel of the other colour.
struct ContourPoint {
  Point pixel;
  Point edge;
};

enum class TraceEnd { kOpen, kLoop, kIgnore };

inline constexpr int kMaxTraceSteps = 32;

// The pixels visited by a trace, its start excluded.
struct Trace {
  TraceEnd end = TraceEnd::kOpen;
  int count = 0;
  std::array<ContourPoint, kMaxTraceSteps> points;
  const ContourPoint& Last() const { return points[count - 1]; }
};

// Follows the contour from start for up to steps pixels (at most
// kMaxTraceSteps). Reaching stop ends it as a loop, stop not included; a start
// whose pixel and edge have the same colour gives kIgnore; a trace that runs
// out of contour or off the image ends open with the pixels so far.
Trace TraceContour(const BinaryImage& b, ContourPoint start, int steps, Point stop, bool clockwise);

// Whether stop lies within steps contour pixels of start, either way round.
// kIgnore when start's pixel and edge have the same colour.
TraceEnd SearchContour(const BinaryImage& b, ContourPoint start, int steps, Point stop);

enum class CentredContourEnd { kComplete, kLoop, kIgnore, kIncomplete };

// The contour of half pixels on either side of start: the clockwise half
// reversed, start, the counter-clockwise half.
CentredContourEnd CentredContour(const BinaryImage& b, ContourPoint start, int half,
                                 std::vector<ContourPoint>* contour);

// Whether a closed contour runs clockwise on the image (y downward);
// contours of three points or fewer, and undecided ones, count as clockwise.
bool IsClockwise(const std::vector<Point>& contour);

// Paints the pixels inside a closed contour, contour included, row by row
// with the given colour.
void FillLoop(BinaryImage* b, const std::vector<Point>& contour, uint8_t colour);

// Direction 0..31 from one point toward another: 0 north, clockwise.
int LineDirection(Point from, Point to);

// The pixels of the straight line from a to b, both included.
std::vector<Point> LinePixels(Point a, Point b);

// The number of colour changes along the straight line from a to b.
int ColourChangesAlong(const BinaryImage& b, Point from, Point to);

}  // namespace tqe::nfiq
