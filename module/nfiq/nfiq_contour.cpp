#include "module/nfiq/nfiq_contour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <numbers>

#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

// Neighbours clockwise from the north: N, NE, E, SE, S, SW, W, NW.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Index of a 4-adjacent neighbour, -1 for any other pixel.
int SideIndex(Point p, Point n) {
  const int dx = n.x - p.x, dy = n.y - p.y;
  if (dx == 0 && (dy == -1 || dy == 1)) return dy < 0 ? 0 : 4;
  if (dy == 0 && (dx == -1 || dx == 1)) return dx > 0 ? 2 : 6;
  return -1;
}

// Reads the neighbours of the pixels of one image.
class Neighbours {
 public:
  explicit Neighbours(const BinaryImage& b) : b_(b) {
    for (int i = 0; i < 8; ++i) offset_[i] = kDy[i] * b.width + kDx[i];
  }

  // The next contour pixel after p with edge e, turning around p from e.
  bool NextContourPixel(ContourPoint current, bool clockwise, ContourPoint* next) const {
    const Point p = current.pixel;
    const uint8_t* centre = &b_.pixels[static_cast<size_t>(p.y) * b_.width + p.x];
    const bool interior = p.x > 0 && p.y > 0 && p.x < b_.width - 1 && p.y < b_.height - 1;
    const auto inside = [&](int i) { return interior || b_.Inside(p.x + kDx[i], p.y + kDy[i]); };
    const uint8_t feature = *centre;
    const int turn = clockwise ? 1 : 7;
    int i = SideIndex(p, current.edge);
    if (i < 0) i = clockwise ? -1 : 7;  // the first turn lands on N or W
    Point previous = current.edge;
    uint8_t previousColour = b_.At(previous.x, previous.y);
    for (int step = 0; step < 8; ++step) {
      i = (i + turn) % 8;
      if (!inside(i)) return false;
      const Point n{p.x + kDx[i], p.y + kDy[i]};
      const uint8_t colour = centre[offset_[i]];
      if (colour == feature && previousColour != feature) {
        if (i % 2 == 0) {
          *next = {n, previous};
          return true;
        }
        const int j = (i + turn) % 8;
        if (!inside(j)) return false;
        if (centre[offset_[j]] == feature) {
          *next = {n, previous};
          return true;
        }
        i = j;
        ++step;
        previous = {p.x + kDx[j], p.y + kDy[j]};
        previousColour = centre[offset_[j]];
        continue;
      }
      previous = n;
      previousColour = colour;
    }
    return false;
  }

 private:
  const BinaryImage& b_;
  std::ptrdiff_t offset_[8];
};

// Chain code of a step: E 0, NE 1, N 2, NW 3, W 4, SW 5, S 6, SE 7.
int ChainCode(Point from, Point to) {
  static constexpr int kCode[3][3] = {{3, 2, 1}, {4, -1, 0}, {5, 6, 7}};
  return kCode[std::clamp(to.y - from.y, -1, 1) + 1][std::clamp(to.x - from.x, -1, 1) + 1];
}

}  // namespace

Trace TraceContour(const BinaryImage& b, ContourPoint start, int steps, Point stop,
                   bool clockwise) {
  Trace trace;
  if (b.At(start.pixel.x, start.pixel.y) == b.At(start.edge.x, start.edge.y)) {
    trace.end = TraceEnd::kIgnore;
    return trace;
  }
  const Neighbours neighbours(b);
  ContourPoint current = start;
  for (int i = 0; i < std::min(steps, kMaxTraceSteps); ++i) {
    ContourPoint next;
    if (!neighbours.NextContourPixel(current, clockwise, &next)) break;
    if (next.pixel == stop) {
      trace.end = TraceEnd::kLoop;
      break;
    }
    trace.points[trace.count++] = next;
    current = next;
  }
  return trace;
}

TraceEnd SearchContour(const BinaryImage& b, ContourPoint start, int steps, Point stop) {
  const TraceEnd clockwise = TraceContour(b, start, steps, stop, true).end;
  if (clockwise != TraceEnd::kOpen) return clockwise;
  return TraceContour(b, start, steps, stop, false).end;
}

CentredContourEnd CentredContour(const BinaryImage& b, ContourPoint start, int half,
                                 std::vector<ContourPoint>* contour) {
  const Trace first = TraceContour(b, start, half, start.pixel, true);
  if (first.end == TraceEnd::kIgnore) return CentredContourEnd::kIgnore;
  if (first.end == TraceEnd::kLoop) return CentredContourEnd::kLoop;
  if (first.count < half) return CentredContourEnd::kIncomplete;
  const Trace second = TraceContour(b, start, half, first.Last().pixel, false);
  if (second.end == TraceEnd::kLoop) return CentredContourEnd::kLoop;
  if (second.count < half) return CentredContourEnd::kIncomplete;
  contour->clear();
  for (int i = first.count - 1; i >= 0; --i) contour->push_back(first.points[i]);
  contour->push_back(start);
  contour->insert(contour->end(), second.points.begin(), second.points.begin() + second.count);
  return CentredContourEnd::kComplete;
}

bool IsClockwise(const std::vector<Point>& contour) {
  const size_t n = contour.size();
  if (n <= 3) return true;
  std::vector<int> codes(n);
  for (size_t i = 0; i < n; ++i) codes[i] = ChainCode(contour[i], contour[(i + 1) % n]);
  int sum = 0;
  for (size_t i = 0; i < n; ++i) {
    int d = codes[(i + 1) % n] - codes[i];
    if (d >= 4) {
      d -= 8;
    } else if (d <= -4) {
      d += 8;
    }
    sum += d;
  }
  return sum <= 0;
}

void FillLoop(BinaryImage* b, const std::vector<Point>& contour, uint8_t colour) {
  std::map<int, std::vector<int>> rows;
  for (const Point& p : contour) rows[p.y].push_back(p.x);
  for (auto& [y, xs] : rows) {
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    int x = xs[0];
    b->Set(x, y, colour);
    for (size_t next = 1; next < xs.size(); ++next) {
      if (b->At(x + 1, y) == colour) {
        x = xs[next];
        b->Set(x, y, colour);
      } else {
        for (int i = x + 1; i <= xs[next]; ++i) b->Set(i, y, colour);
        x = x + 1;
      }
    }
  }
}

int LineDirection(Point from, Point to) {
  double angle = std::atan2(static_cast<double>(to.x - from.x), static_cast<double>(from.y - to.y));
  if (angle < 0.0) angle += 2.0 * std::numbers::pi;
  return RoundTruncated(angle * kMinutiaDirections / (2.0 * std::numbers::pi)) % kMinutiaDirections;
}

std::vector<Point> LinePixels(Point a, Point b) {
  const int dx = b.x - a.x, dy = b.y - a.y;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  std::vector<Point> line;
  line.reserve(static_cast<size_t>(steps) + 1);
  line.push_back(a);
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const int unit = alongX ? (dx < 0 ? -1 : 1) : (dy < 0 ? -1 : 1);
  const double slope = alongX ? static_cast<double>(dy) / std::max(1, std::abs(dx))
                              : static_cast<double>(dx) / std::max(1, std::abs(dy));
  double other = alongX ? a.y : a.x;
  Point p = a;
  for (int i = 0; i < steps; ++i) {
    other = Truncated(other + slope);
    if (alongX) {
      p.x += unit;
      p.y = static_cast<int>(other + 0.5);
    } else {
      p.y += unit;
      p.x = static_cast<int>(other + 0.5);
    }
    line.push_back(p);
  }
  return line;
}

int ColourChangesAlong(const BinaryImage& b, Point from, Point to) {
  const std::vector<Point> line = LinePixels(from, to);
  int changes = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    changes += b.At(line[i].x, line[i].y) != b.At(line[i - 1].x, line[i - 1].y);
  }
  return changes;
}

}  // namespace tqe::nfiq
