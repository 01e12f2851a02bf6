#include "engine/singular_points.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/integer_math.h"
#include "engine/orientation_from_sums.h"

namespace tqe {
namespace {

constexpr int kInnerRing[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                  {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
constexpr int kOuterRing[12][2] = {{-1, -2}, {0, -2}, {1, -2}, {2, -1}, {2, 0},  {2, 1},
                                   {1, 2},   {0, 2},  {-1, 2}, {-2, 1}, {-2, 0}, {-2, -1}};

// A circular code difference folded to 0..60.
int FoldedDifference(int a, int b) {
  const int d = std::abs(a - b);
  return d <= 60 ? d : 120 - d;
}

bool AppendPoint(SingularPointList& list, int x, int y, int direction, int type) {
  if (list.count < 0 || list.count >= kMaxSingularPoints) return false;
  const int i = list.count++;
  list.x[i] = static_cast<int16_t>(x);
  list.y[i] = static_cast<int16_t>(y);
  list.direction[i] = static_cast<int16_t>(direction);
  list.type[i] = static_cast<int8_t>(type);
  return true;
}

// Gathers the ring's codes; false when one of them is "no block" (255).
template <size_t N>
bool ReadRing(uint8_t* const* codes, int x, int y, const int (&offsets)[N][2], uint8_t* out) {
  for (size_t i = 0; i < N; ++i) {
    out[i] = codes[y + offsets[i][1]][x + offsets[i][0]];
    if (out[i] == kNoBlockOrientation) return false;
  }
  return true;
}

struct BestPixel {
  int value = -1;
  int row = 0;
  int column = 0;
};

// Raises best to the largest inconsistency in the rectangle (rows and columns
// inclusive), row by row; only pixels whose 5-by-5 square is inside count.
void RaiseToLeastConsistent(int width, int height, RowImage codes, int top, int bottom,
                            int left, int right, BestPixel& best) {
  for (int y = std::max(top, 2); y <= std::min(bottom, height - 3); ++y) {
    for (int x = std::max(left, 2); x <= std::min(right, width - 3); ++x) {
      const int value = OrientationInconsistency(codes, y, x);
      if (value > best.value) best = {value, y, x};
    }
  }
}

// Mean folded difference between the codes along the ray from (x, y) to the
// point (x0, y0), point excluded, and the code t of the ray; 60 without codes.
int RayDeviation(int width, int height, uint8_t* const* codes, int x0, int y0, int x, int y,
                 int t) {
  const bool alongX = std::abs(x0 - x) > std::abs(y0 - y);
  int major = alongX ? x : y;
  int minor = alongX ? y : x;
  const int majorEnd = alongX ? x0 : y0;
  const int step = majorEnd > major ? 1 : -1;
  const int slope = alongX ? 100 * (y0 - y) / std::abs(x0 - x) : 100 * (x0 - x) / std::abs(y0 - y);
  int accumulator = 0;
  int sum = 0;
  int counted = 0;
  while (major != majorEnd) {
    const int px = alongX ? major : minor;
    const int py = alongX ? minor : major;
    if (px >= 0 && px < width && py >= 0 && py < height) {
      const int code = codes[py][px] & kOrientationValueMask;
      if (code != kNoOrientation) {
        sum += FoldedDifference(code, t);
        ++counted;
      }
    }
    accumulator += slope;
    if (accumulator >= 50) {
      ++minor;
      accumulator -= 100;
    }
    if (accumulator <= -50) {
      --minor;
      accumulator += 100;
    }
    major += step;
  }
  return counted == 0 ? 60 : sum / counted;
}

}  // namespace

int PoincareIndex(int n, const uint8_t* ring) {
  if (n <= 0) return 0;
  int previous = ring[n - 1];
  int turn = 0;
  for (int i = 0; i < n; ++i) {
    // Each code stands for itself or itself plus 120 on a circle of 240; take
    // the one nearer the previous lifted value.
    const int v = ring[i];
    const int w = v + 120;
    int a = std::abs(previous - v);
    if (a > 120) a = 240 - a;
    int b = std::abs(previous - w);
    if (b > 120) b = 240 - b;
    if (a == b) return 0;
    const int lifted = b < a ? w : v;
    int step = lifted - previous;
    if (step > 120) step -= 240;
    if (step < -120) step += 240;
    turn += step;
    previous = lifted;
  }
  return turn / 120;
}

void DetectSingularPoints(int gridWidth, int gridHeight, RowImage blockCodes,
                          SingularPointList& candidates) {
  candidates.count = 0;
  uint8_t* const* codes = blockCodes;
  uint8_t inner[8];
  uint8_t outer[12];
  for (int y = 2; y <= gridHeight - 3; ++y) {
    for (int x = 2; x <= gridWidth - 3; ++x) {
      if (!ReadRing(codes, x, y, kInnerRing, inner) || !ReadRing(codes, x, y, kOuterRing, outer)) {
        continue;
      }
      const int innerIndex = PoincareIndex(8, inner);
      const int outerIndex = PoincareIndex(12, outer);
      if (innerIndex * outerIndex > 0) AppendPoint(candidates, x, y, -1, outerIndex);
    }
  }
}

int IsNearSingularPoint(const SingularPointList& list, int row, int column, int limit) {
  const int count = std::clamp(list.count, 0, static_cast<int>(kMaxSingularPoints));
  for (int i = 0; i < count; ++i) {
    const int dy = list.y[i] - row;
    const int dx = list.x[i] - column;
    if (dy * dy + dx * dx < limit) return 1;
  }
  return 0;
}

void MarkColumnsNearSingularPoints(const SingularPointList& list, int row, int limit, int width,
                                   uint8_t* near) {
  const int count = std::clamp(list.count, 0, static_cast<int>(kMaxSingularPoints));
  for (int i = 0; i < count; ++i) {
    // dx * dx < limit - dy * dy, that is |dx| <= reach.
    const int64_t dy = list.y[i] - row;
    const int64_t rest = limit - dy * dy;
    if (rest <= 0) continue;
    const int reach = IntSqrt(static_cast<int32_t>(rest - 1));
    const int first = std::max(0, list.x[i] - reach);
    const int last = std::min(width - 1, list.x[i] + reach);
    for (int x = first; x <= last; ++x) near[x] = 1;
  }
}

int OrientationInconsistency(RowImage pixelCodes, int row, int column) {
  uint8_t* const* codes = pixelCodes;
  const int centre = codes[row][column];
  if (centre == kNoOrientation) return 0;
  int sum = 0;
  for (int y = row - 2; y <= row + 2; ++y) {
    for (int x = column - 2; x <= column + 2; ++x) {
      const int v = codes[y][x];
      if (v != kNoOrientation) sum += FoldedDifference(v, centre);
    }
  }
  return sum;
}

int SingularPointDirection(int width, int height, RowImage pixelCodes, int row, int column) {
  uint8_t* const* codes = pixelCodes;
  const int x0 = column;
  const int y0 = row;
  int bestDeviation = INT_MAX;
  int bestDirection = 0;
  for (int y = y0 - 40; y <= y0 + 40; ++y) {
    for (int x = x0 - 40; x <= x0 + 40; ++x) {
      if (std::abs((x - x0) * (x - x0) + (y - y0) * (y - y0) - 1600) >= 40) continue;
      const int m = SegmentDirection(x0, y0, x, y);  // from the candidate toward the point
      const int k = m * 120 / 180;
      const int t = 120 - k % 120;  // the code along the ray, 120 standing for 0
      const int deviation = RayDeviation(width, height, codes, x0, y0, x, y, t);
      if (deviation < bestDeviation) {
        bestDeviation = deviation;
        bestDirection = m;
      }
    }
  }
  return bestDirection;
}

void LocateSingularPoints(int width, int height, int side, RowImage pixelCodes,
                          SingularPointList& candidates, SingularPointList& located) {
  located.count = 0;
  const int count = std::clamp(candidates.count, 0, static_cast<int>(kMaxSingularPoints));
  int untaken = 0;
  for (int i = 0; i < count; ++i) untaken += candidates.type[i] != 0;

  while (untaken > 0) {
    // One group: a chain of candidates each touching another (squared block
    // distance below 4), gathered in passes over the list until none joins.
    SingularPointList group{};
    bool took = true;
    while (took) {
      took = false;
      for (int i = 0; i < count; ++i) {
        if (candidates.type[i] == 0) continue;
        if (group.count == 0 || IsNearSingularPoint(group, candidates.y[i], candidates.x[i], 4)) {
          AppendPoint(group, candidates.x[i], candidates.y[i], -1, candidates.type[i]);
          candidates.type[i] = 0;
          --untaken;
          took = true;
        }
      }
    }

    const int type = group.type[0];
    bool oneType = true;
    for (int i = 1; i < group.count; ++i) oneType = oneType && group.type[i] == type;
    if (!oneType) continue;

    // Stage one: the least consistent pixel of the members' blocks; stage
    // two: the least consistent pixel within 16 pixels of it.
    BestPixel best;
    for (int i = 0; i < group.count; ++i) {
      const int top = side * group.y[i];
      const int left = side * group.x[i];
      RaiseToLeastConsistent(width, height, pixelCodes, top, top + side - 1, left,
                             left + side - 1, best);
    }
    if (best.value < 0) continue;  // no member block lies inside the image
    const BestPixel first = best;
    RaiseToLeastConsistent(width, height, pixelCodes, first.row - 16, first.row + 16,
                           first.column - 16, first.column + 16, best);

    AppendPoint(located, best.column, best.row,
                SingularPointDirection(width, height, pixelCodes, best.row, best.column), type);
  }
}

}  // namespace tqe
