#include "module/nfiq/nfiq_minutiae_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>

#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

// A pair of pixels across the scan line: (upper, lower) in the horizontal
// scan, (left, right) in the vertical one, as upper * 2 + lower.
constexpr int Pair(int a, int b) { return a * 2 + b; }
bool IsUniform(int pair) { return pair == 0 || pair == 3; }

struct Pattern {
  int first, second, third;
  int type;
  bool appearing;
};

constexpr Pattern kPatterns[] = {
    {Pair(0, 0), Pair(0, 1), Pair(0, 0), kRidgeEnding, true},
    {Pair(0, 0), Pair(1, 0), Pair(0, 0), kRidgeEnding, false},
    {Pair(1, 1), Pair(0, 1), Pair(1, 1), kBifurcation, false},
    {Pair(1, 1), Pair(1, 0), Pair(1, 1), kBifurcation, true},
    {Pair(1, 0), Pair(0, 1), Pair(1, 1), kBifurcation, false},
    {Pair(1, 1), Pair(0, 1), Pair(1, 0), kBifurcation, false},
    {Pair(1, 1), Pair(1, 0), Pair(0, 1), kBifurcation, true},
    {Pair(0, 1), Pair(1, 0), Pair(1, 1), kBifurcation, true},
    {Pair(1, 0), Pair(0, 1), Pair(1, 0), kBifurcation, false},
    {Pair(0, 1), Pair(1, 0), Pair(0, 1), kBifurcation, true},
};

bool AnySecond(int p1, int p2) {
  for (const Pattern& p : kPatterns) {
    if (p.first == p1 && p.second == p2) return true;
  }
  return false;
}

const Pattern* Matching(int p1, int p2, int p3) {
  for (const Pattern& p : kPatterns) {
    if (p.first == p1 && p.second == p2 && p.third == p3) return &p;
  }
  return nullptr;
}

class Detector {
 public:
  Detector(BinaryImage* b, const BlockMaps& maps)
      : b_(*b),
        maps_(maps),
        cellColumns_(b->width / kCellSide + 1),
        cells_(static_cast<size_t>(cellColumns_) * (b->height / kCellSide + 1)) {}

  // The minutiae kept, in the order they were found.
  void Collect(std::vector<Minutia>* minutiae) const {
    for (const Found& f : found_) {
      if (!f.removed) minutiae->push_back(f.minutia);
    }
  }

  void Scan(bool horizontal) {
    horizontal_ = horizontal;
    const int lines = horizontal ? b_.height : b_.width;
    const int length = horizontal ? b_.width : b_.height;
    for (int line = 0; line + 1 < lines; ++line) ScanLine(line, length);
  }

 private:
  int PairAt(int line, int pos) const {
    return horizontal_ ? Pair(b_.At(pos, line), b_.At(pos, line + 1))
                       : Pair(b_.At(line, pos), b_.At(line + 1, pos));
  }

  // Whether the pair at pos has two different pixels.
  bool Mixed(int line, int pos) const {
    return horizontal_ ? b_.At(pos, line) != b_.At(pos, line + 1)
                       : b_.At(line, pos) != b_.At(line + 1, pos);
  }

  // Every pair is some pattern's first pair and every second pair is mixed,
  // so the scan only stops before a mixed pair.
  void ScanLine(int line, int length) {
    int pos = 0;
    for (;;) {
      int next = pos + 1;
      while (next < length && !Mixed(line, next)) ++next;
      if (next >= length) return;
      const int p1 = PairAt(line, next - 1);
      const int p2 = PairAt(line, next);
      pos = next;
      if (!AnySecond(p1, p2)) continue;  // p2 is the next first pair
      while (pos < length && PairAt(line, pos) == p2) ++pos;
      if (pos >= length) return;
      const int p3 = PairAt(line, pos);
      if (const Pattern* pattern = Matching(p1, p2, p3)) Process(line, next, pos, *pattern);
      if (!IsUniform(p3)) --pos;  // the last second pair is the next first pair
    }
  }

  // The minutia of a pattern whose second pairs run from start to end - 1.
  void Process(int line, int start, int end, const Pattern& pattern) {
    const int mid = (start + end) >> 1;
    Minutia m;
    m.type = pattern.type;
    if (horizontal_) {
      m.pixel = {mid, pattern.appearing ? line + 1 : line};
      m.edge = {mid, pattern.appearing ? line : line + 1};
    } else {
      m.pixel = {pattern.appearing ? line + 1 : line, mid};
      m.edge = {pattern.appearing ? line : line + 1, mid};
    }
    const size_t block =
        maps_.Index(PixelBlock(m.pixel.x, b_.width), PixelBlock(m.pixel.y, b_.height));
    const int blockDirection = maps_.direction[block];
    if (blockDirection == kInvalidDirection) return;
    if (maps_.highCurvature[block]) {
      if (!AdjustForCurvature(&m)) return;
    } else {
      const bool reversed = horizontal_
                                ? (blockDirection <= kDirectionCount / 2) == pattern.appearing
                                : !pattern.appearing;
      m.direction = blockDirection + (reversed ? kMinutiaDirections / 2 : 0);
    }
    Add(m, blockDirection);
  }

  // Moves a minutia in a high-curvature block to the sharpest turn of its
  // contour, pointing into the turn. False drops it; a small
  // counter-clockwise loop met on the way is filled.
  bool AdjustForCurvature(Minutia* m) {
    const ContourPoint start = m->Contour();
    const Trace first = TraceContour(b_, start, kCurvatureHalfContour, start.pixel, true);
    if (first.end == TraceEnd::kIgnore) return false;
    if (first.end == TraceEnd::kLoop) {
      std::vector<Point> loop{start.pixel};
      for (int i = first.count - 1; i >= 0; --i) loop.push_back(first.points[i].pixel);
      if (!IsClockwise(loop)) FillLoop(&b_, loop, b_.At(start.edge.x, start.edge.y));
      return false;
    }
    if (first.count < kCurvatureHalfContour) return false;
    const Trace second = TraceContour(b_, start, kCurvatureHalfContour, first.Last().pixel, false);
    if (second.end == TraceEnd::kIgnore) return false;
    if (second.end != TraceEnd::kLoop && second.count < kCurvatureHalfContour) return false;
    std::vector<ContourPoint> contour;
    for (int i = first.count - 1; i >= 0; --i) contour.push_back(first.points[i]);
    contour.push_back(start);
    contour.insert(contour.end(), second.points.begin(), second.points.begin() + second.count);

    const int turn = SharpestTurn(contour);
    if (turn < 0) return false;
    const Point a = contour[turn - kCurvatureArm].pixel;
    const Point c = contour[turn + kCurvatureArm].pixel;
    const Point mid{(a.x + c.x) >> 1, (a.y + c.y) >> 1};
    if (b_.At(mid.x, mid.y) != b_.At(start.pixel.x, start.pixel.y)) return false;
    m->pixel = contour[turn].pixel;
    m->edge = contour[turn].edge;
    m->direction = LineDirection(m->pixel, mid);
    return true;
  }

  // Index of the contour point with the smallest angle between its arms,
  // or -1 when no angle is below the limit.
  static int SharpestTurn(const std::vector<ContourPoint>& contour) {
    const int n = static_cast<int>(contour.size());
    if (n < 2 * kCurvatureArm + 1) return -1;
    const double pi = std::numbers::pi;
    double smallest = Truncated(pi);
    int best = -1;
    for (int c = kCurvatureArm; c < n - kCurvatureArm; ++c) {
      const Point p = contour[c].pixel;
      double a = ArmAngle(p, contour[c - kCurvatureArm].pixel) -
                 ArmAngle(p, contour[c + kCurvatureArm].pixel);
      a = std::fabs(a);
      if (a > pi) a = 2.0 * pi - a;
      a = Truncated(a);
      if (a < smallest) {
        smallest = a;
        best = c;
      }
    }
    return smallest < pi / 3.0 ? best : -1;
  }

  static double ArmAngle(Point from, Point to) {
    if (from == to) return 0.0;
    return std::atan2(static_cast<double>(from.y - to.y), static_cast<double>(to.x - from.x));
  }

  // Adds a minutia unless one already found stands for it. A nearby one of
  // the same type and direction on the same contour gives way when this scan
  // suits the block direction better. The ones found are tried latest first.
  void Add(const Minutia& m, int blockDirection) {
    const bool preferHorizontal =
        blockDirection <= kDirectionCount / 4 || blockDirection > 3 * kDirectionCount / 4;
    for (const int id : NearbyLatestFirst(m.pixel)) {
      Found& e = found_[static_cast<size_t>(id)];
      if (std::abs(e.minutia.pixel.x - m.pixel.x) >= kMaxMinutiaDistance ||
          std::abs(e.minutia.pixel.y - m.pixel.y) >= kMaxMinutiaDistance ||
          e.minutia.type != m.type ||
          CircularDistance(e.minutia.direction, m.direction, kMinutiaDirections) >
              kMaxMinutiaDirectionGap) {
        continue;
      }
      if (e.minutia.pixel == m.pixel) return;
      if (SearchContour(b_, e.minutia.Contour(), kUpdateTraceSteps, m.pixel) != TraceEnd::kLoop) {
        continue;
      }
      if (horizontal_ != preferHorizontal) return;
      e.removed = true;
    }
    cells_[Cell(m.pixel.x / kCellSide, m.pixel.y / kCellSide)].push_back(
        static_cast<int>(found_.size()));
    found_.push_back({m, false});
  }

  size_t Cell(int cx, int cy) const { return static_cast<size_t>(cy) * cellColumns_ + cx; }

  // The minutiae kept in the cells around p, latest first.
  std::vector<int> NearbyLatestFirst(Point p) {
    std::vector<int> ids;
    const int cx = p.x / kCellSide, cy = p.y / kCellSide;
    const int rows = static_cast<int>(cells_.size()) / cellColumns_;
    for (int y = std::max(0, cy - 1); y <= std::min(rows - 1, cy + 1); ++y) {
      for (int x = std::max(0, cx - 1); x <= std::min(cellColumns_ - 1, cx + 1); ++x) {
        for (const int id : cells_[Cell(x, y)]) {
          if (!found_[static_cast<size_t>(id)].removed) ids.push_back(id);
        }
      }
    }
    std::sort(ids.begin(), ids.end(), std::greater<>());
    return ids;
  }

  // Cells wider than the nearness limit, so near minutiae lie in adjacent cells.
  static constexpr int kCellSide = 16;
  static_assert(kCellSide >= kMaxMinutiaDistance);

  struct Found {
    Minutia minutia;
    bool removed;
  };

  BinaryImage& b_;
  const BlockMaps& maps_;
  int cellColumns_;
  std::vector<std::vector<int>> cells_;  // ids into found_ by cell
  std::vector<Found> found_;
  bool horizontal_ = true;
};

}  // namespace

void DetectMinutiae(BinaryImage* b, const BlockMaps& maps, std::vector<Minutia>* minutiae) {
  Detector detector(b, maps);
  detector.Scan(true);
  detector.Scan(false);
  detector.Collect(minutiae);
}

}  // namespace tqe::nfiq
