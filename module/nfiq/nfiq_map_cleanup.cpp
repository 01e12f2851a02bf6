#include "module/nfiq/nfiq_map_cleanup.h"

#include <array>
#include <cmath>
#include <numbers>

#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

constexpr int kNeighbourX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kNeighbourY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

struct UnitVectors {
  std::array<double, kDirectionCount> cosine, sine;
};

const UnitVectors& DirectionVectors() {
  static const UnitVectors vectors = [] {
    UnitVectors v{};
    for (int d = 0; d < kDirectionCount; ++d) {
      const double a = 2.0 * std::numbers::pi * d / kDirectionCount;
      v.cosine[d] = Truncated(std::cos(a));
      v.sine[d] = Truncated(std::sin(a));
    }
    return v;
  }();
  return vectors;
}

using Flags = std::vector<uint8_t>;

// One 4-neighbour dilation (grow = true) or erosion of a block flag map; an
// erosion counts blocks outside the map as set.
Flags MorphologyPass(const Flags& in, int mw, int mh, bool grow) {
  Flags out = in;
  constexpr int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
  for (int y = 0; y < mh; ++y) {
    for (int x = 0; x < mw; ++x) {
      const size_t b = static_cast<size_t>(y) * mw + x;
      if (in[b] == (grow ? 1 : 0)) continue;
      for (int n = 0; n < 4; ++n) {
        const int nx = x + dx[n], ny = y + dy[n];
        const bool inside = nx >= 0 && ny >= 0 && nx < mw && ny < mh;
        const uint8_t v = inside ? in[static_cast<size_t>(ny) * mw + nx] : (grow ? 0 : 1);
        if (v == (grow ? 1 : 0)) {
          out[b] = grow ? 1 : 0;
          break;
        }
      }
    }
  }
  return out;
}

void CloseLowFlow(BlockMaps* maps) {
  for (int i = 0; i < kLowFlowClosingPasses; ++i) {
    maps->lowFlow = MorphologyPass(maps->lowFlow, maps->width, maps->height, true);
  }
  for (int i = 0; i < kLowFlowClosingPasses; ++i) {
    maps->lowFlow = MorphologyPass(maps->lowFlow, maps->width, maps->height, false);
  }
}

// Clears a valid block whose direction its neighbours do not support.
// Returns whether it was cleared.
bool RemoveIfInconsistent(BlockMaps* maps, int bx, int by) {
  int& d = maps->direction[maps->Index(bx, by)];
  if (d == kInvalidDirection) return false;
  const NeighbourAverage avg = AverageNeighbourDirection(*maps, bx, by);
  if (avg.valid < kMinValidNeighbours ||
      (avg.strength >= kMinAverageStrength &&
       CircularDistance(d, avg.direction, kDirectionCount) > kMaxDirectionDeviation)) {
    d = kInvalidDirection;
    return true;
  }
  return false;
}

// One pass from the centre block outward in square rings. The bottom and
// left sides of each ring run one block past its corner.
int RemoveInconsistentPass(BlockMaps* maps) {
  const int mw = maps->width, mh = maps->height;
  const int cx = mw / 2, cy = mh / 2;
  int removed = RemoveIfInconsistent(maps, cx, cy);
  for (int r = 1; cy - r >= 0 || cx + r < mw || cy + r < mh || cx - r >= 0; ++r) {
    if (cy - r >= 0) {
      for (int x = std::max(cx - r, 0); x <= std::min(cx + r - 1, mw - 1); ++x) {
        removed += RemoveIfInconsistent(maps, x, cy - r);
      }
    }
    if (cx + r < mw) {
      for (int y = std::max(cy - r, 0); y <= std::min(cy + r - 1, mh - 1); ++y) {
        removed += RemoveIfInconsistent(maps, cx + r, y);
      }
    }
    if (cy + r < mh) {
      for (int x = std::min(cx + r, mw - 1); x >= std::max(cx - r - 1, 0); --x) {
        removed += RemoveIfInconsistent(maps, x, cy + r);
      }
    }
    if (cx - r >= 0) {
      for (int y = std::min(cy + r, mh - 1); y >= std::max(cy - r - 1, 0); --y) {
        removed += RemoveIfInconsistent(maps, cx - r, y);
      }
    }
  }
  return removed;
}

void RemoveInconsistentDirections(BlockMaps* maps) {
  while (RemoveInconsistentPass(maps) > 0) {
  }
}

// In place, in raster order: a valid block takes its neighbours' mean
// direction when enough of them have one; a missing direction is filled when
// nearly all of them have one.
void SmoothDirections(BlockMaps* maps) {
  for (int by = 0; by < maps->height; ++by) {
    for (int bx = 0; bx < maps->width; ++bx) {
      const size_t b = maps->Index(bx, by);
      if (maps->lowContrast[b]) continue;
      const NeighbourAverage avg = AverageNeighbourDirection(*maps, bx, by);
      if (avg.strength < kMinAverageStrength) continue;
      const int needed =
          maps->direction[b] == kInvalidDirection ? kFillNeighbours : kMinValidNeighbours;
      if (avg.valid >= needed) maps->direction[b] = avg.direction;
    }
  }
}

// A missing direction becomes the distance-weighted mean of the nearest valid
// directions north, east, south and west, when at least two are found before
// a low-contrast block or the map edge.
void InterpolateDirections(BlockMaps* maps) {
  const std::vector<int> before = maps->direction;
  constexpr int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
  for (int by = 0; by < maps->height; ++by) {
    for (int bx = 0; bx < maps->width; ++bx) {
      const size_t b = maps->Index(bx, by);
      if (maps->lowContrast[b] || before[b] != kInvalidDirection) continue;
      int found = 0, distanceSum = 0;
      int direction[4], distance[4];
      for (int n = 0; n < 4; ++n) {
        for (int x = bx + dx[n], y = by + dy[n], steps = 1; maps->Inside(x, y);
             x += dx[n], y += dy[n], ++steps) {
          const size_t nb = maps->Index(x, y);
          if (maps->lowContrast[nb]) break;
          if (before[nb] != kInvalidDirection) {
            direction[found] = before[nb];
            distance[found] = steps;
            distanceSum += steps;
            ++found;
            break;
          }
        }
      }
      if (found < 2) continue;
      int weighted = 0, weights = 0;
      for (int i = 0; i < found; ++i) {
        const int weight = distanceSum - distance[i];
        weighted += direction[i] * weight;
        weights += weight;
      }
      maps->direction[b] = RoundTruncated(static_cast<double>(weighted) / weights);
    }
  }
}

void ClearMargin(BlockMaps* maps) {
  for (int by = 0; by < maps->height; ++by) {
    for (int bx = 0; bx < maps->width; ++bx) {
      if (bx == 0 || by == 0 || bx == maps->width - 1 || by == maps->height - 1) {
        maps->direction[maps->Index(bx, by)] = kInvalidDirection;
      }
    }
  }
}

}  // namespace

NeighbourAverage AverageNeighbourDirection(const BlockMaps& maps, int bx, int by) {
  const UnitVectors& unit = DirectionVectors();
  NeighbourAverage avg;
  double x = 0.0, y = 0.0;
  for (int n = 0; n < 8; ++n) {
    const int nx = bx + kNeighbourX[n], ny = by + kNeighbourY[n];
    if (!maps.Inside(nx, ny)) continue;
    const int d = maps.Direction(nx, ny);
    if (d == kInvalidDirection) continue;
    x += unit.cosine[d];
    y += unit.sine[d];
    ++avg.valid;
  }
  if (avg.valid == 0) return avg;
  x /= avg.valid;
  y /= avg.valid;
  const double strength = Truncated(x * x + y * y);
  if (strength < kMinAverageStrength) return avg;
  avg.strength = strength;
  double angle = std::atan2(y, x);
  if (angle < 0.0) angle += 2.0 * std::numbers::pi;
  avg.direction =
      RoundTruncated(angle / (2.0 * std::numbers::pi / kDirectionCount)) % kDirectionCount;
  return avg;
}

int ValidNeighbourCount(const BlockMaps& maps, int bx, int by) {
  int valid = 0;
  for (int n = 0; n < 8; ++n) {
    const int nx = bx + kNeighbourX[n], ny = by + kNeighbourY[n];
    valid += maps.Inside(nx, ny) && maps.Direction(nx, ny) != kInvalidDirection;
  }
  return valid;
}

void CleanUpDirectionMap(BlockMaps* maps) {
  CloseLowFlow(maps);
  RemoveInconsistentDirections(maps);
  SmoothDirections(maps);
  InterpolateDirections(maps);
  RemoveInconsistentDirections(maps);
  SmoothDirections(maps);
  ClearMargin(maps);
}

}  // namespace tqe::nfiq
