#include "module/nfiq/nfiq_high_curvature.h"

#include <algorithm>

#include "module/nfiq/nfiq_map_cleanup.h"
#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

// The 8 neighbours clockwise from the north-west.
constexpr int kRingX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kRingY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

int NeighbourDirection(const BlockMaps& maps, int bx, int by, int n) {
  const int x = bx + kRingX[n], y = by + kRingY[n];
  return maps.Inside(x, y) ? maps.Direction(x, y) : kInvalidDirection;
}

// How far the directions turn going once around the block: +1 for each
// clockwise step between neighbours, -1 for each counter-clockwise one.
int Vorticity(const BlockMaps& maps, int bx, int by) {
  int vorticity = 0;
  for (int n = 0; n < 8; ++n) {
    const int a = NeighbourDirection(maps, bx, by, n);
    const int b = NeighbourDirection(maps, bx, by, (n + 1) % 8);
    if (a == kInvalidDirection || b == kInvalidDirection || a == b) continue;
    const int turn = ((b - a) % kDirectionCount + kDirectionCount) % kDirectionCount;
    vorticity += turn <= kDirectionCount / 2 ? 1 : -1;
  }
  return vorticity;
}

// The largest difference between the block's direction and a neighbour's.
int Curvature(const BlockMaps& maps, int bx, int by) {
  const int d = maps.Direction(bx, by);
  int curvature = 0;
  for (int n = 0; n < 8; ++n) {
    const int e = NeighbourDirection(maps, bx, by, n);
    if (e != kInvalidDirection) {
      curvature = std::max(curvature, CircularDistance(d, e, kDirectionCount));
    }
  }
  return curvature;
}

}  // namespace

void MarkHighCurvature(BlockMaps* maps) {
  for (int by = 0; by < maps->height; ++by) {
    for (int bx = 0; bx < maps->width; ++bx) {
      const int valid = ValidNeighbourCount(*maps, bx, by);
      if (valid == 0) continue;
      bool high = false;
      if (maps->Direction(bx, by) == kInvalidDirection) {
        high = valid >= kFillNeighbours && Vorticity(*maps, bx, by) >= kMinVorticity;
      } else {
        high = Curvature(*maps, bx, by) >= kMinCurvature;
      }
      maps->highCurvature[maps->Index(bx, by)] = high;
    }
  }
}

}  // namespace tqe::nfiq
