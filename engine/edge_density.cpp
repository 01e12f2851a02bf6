#include "engine/edge_density.h"

#include <algorithm>
#include <vector>

#include "engine/running_window.h"
#include "engine/saved_rows.h"
#include "engine/window_sums.h"

namespace tqe {

const uint8_t EdgeDensityWeightTable[128] = {
    100, 100, 100, 99, 99, 99, 98, 97, 96,  95,   // 0-9
    95,  93,  92,  91, 90, 89, 88, 87, 86,  85,   // 10-19
    84,  83,  82,  81, 80, 79, 79, 79, 78,  78,   // 20-29
    78,  78,  78,  79, 79, 79, 80, 81, 82,  83,   // 30-39
    84,  85,  86,  87, 88, 89, 90, 91, 92,  93,   // 40-49
    95,  95,  96,  97, 98, 99, 99, 99, 100, 100,  // 50-59
    100, 100, 100, 99, 99, 99, 98, 97, 96,  95,   // 60-69
    95,  93,  92,  91, 90, 89, 88, 87, 86,  85,   // 70-79
    84,  83,  82,  81, 80, 79, 79, 79, 78,  78,   // 80-89
    78,  78,  78,  79, 79, 79, 80, 81, 82,  83,   // 90-99
    84,  85,  86,  87, 88, 89, 90, 91, 92,  93,   // 100-109
    95,  95,  96,  97, 98, 99, 99, 99, 100, 100,  // 110-119
    0,   0,   0,   0,  0,  0,  0,  0,             // 120-127
};

namespace {

// A 3-by-3 sum between 9 and 2286: at least one 255 and one 0 among nine
// binary pixels.
bool IsMixed(int sum) { return sum >= 9 && sum <= 2286; }

// The largest radius whose window counts fit in 16-bit words.
constexpr int kLargest16BitCountRadius = 127;

// foreground[x] = 1 for a tested foreground pixel of row j, else 0 (as
// throughout the first and last rows and columns).
void ForegroundFlags(int width, int height, int j, const uint8_t* code, bool masked,
                     uint8_t* foreground) {
  std::fill_n(foreground, width, 0);
  if (j < 1 || j > height - 2) return;
  for (int x = 1; x + 1 < width; ++x) {
    foreground[x] = !masked || (code[x] & kOrientationBackgroundBit) == 0;
  }
}

// edge[x] = 1 for the foreground pixels of a row (given with the rows above
// and below it) on an edge (both values in their 3-by-3 neighbourhood), else
// 0; in loops without dependences between the columns.
void EdgeFlags(int width, const uint8_t* __restrict above, const uint8_t* __restrict row,
               const uint8_t* __restrict below, const uint8_t* __restrict foreground,
               int32_t* __restrict columnSums, uint8_t* __restrict edge) {
  std::fill_n(edge, width, 0);
  for (int x = 0; x < width; ++x) columnSums[x] = above[x] + row[x] + below[x];
  for (int x = 1; x + 1 < width; ++x) {
    edge[x] = static_cast<uint8_t>(
        foreground[x] & IsMixed(columnSums[x - 1] + columnSums[x] + columnSums[x + 1]));
  }
}

// The density of output row y from the window counts of edge and foreground
// pixels (the counts are overwritten): the edge share 255 * edges /
// foreground, truncated, 0 without foreground (where there are no edges
// either: a divisor of 1 gives that share), weighted by the pixel's code.
template <class Count>
void WriteDensityRow(int width, const Count* edgeCounts, const Count* foregroundCounts,
                     const uint8_t* code, int32_t* edges, int32_t* foreground, uint8_t* shares,
                     uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    edges[x] = 255 * edgeCounts[x];
    foreground[x] = std::max<int32_t>(foregroundCounts[x], 1);
  }
  WindowMeanRow(width, edges, foreground, shares);
  for (int x = 0; x < width; ++x) {
    const int weight = EdgeDensityWeightTable[code[x] & kOrientationValueMask];
    out[x] = static_cast<uint8_t>(shares[x] * weight / 100);
  }
}

void DensityMap(int width, int height, RowImage binary, RowImage codes, int r, bool masked) {
  if (width <= 0 || height <= 0) return;
  r = std::max(r, 0);
  // Rows kept: the band's entering row with the row below it and the band's
  // leaving row with the row above it.
  SavedRows saved(width, 2 * r + 4);
  std::vector<int32_t> columnSums(width), edges(width), foreground(width);
  std::vector<uint8_t> foregroundFlags(width), edgeFlags(width), shares(width);
  auto edgeRow = [&](int j) {
    ForegroundFlags(width, height, j, codes[j], masked, foregroundFlags.data());
    if (j >= 1 && j <= height - 2) {
      EdgeFlags(width, saved.Row(j - 1), saved.Row(j), saved.Row(j + 1), foregroundFlags.data(),
                columnSums.data(), edgeFlags.data());
    } else {
      std::fill(edgeFlags.begin(), edgeFlags.end(), 0);
    }
    return edgeFlags.data();
  };
  auto foregroundRow = [&](int j) {
    ForegroundFlags(width, height, j, codes[j], masked, foregroundFlags.data());
    return foregroundFlags.data();
  };
  if (r <= kLargest16BitCountRadius) {
    SmallWindowBands edgeBand(width, height, {r}), foregroundBand(width, height, {r});
    for (int y = 0; y < height; ++y) {
      saved.SaveThrough(std::min(height - 1, y + r + 1), binary);
      edgeBand.MoveTo(y, edgeRow);
      foregroundBand.MoveTo(y, foregroundRow);
      WriteDensityRow(width, edgeBand.Sums(0), foregroundBand.Sums(0), codes[y], edges.data(),
                      foreground.data(), shares.data(), binary[y]);
    }
    return;
  }
  // Column counts of edge and foreground pixels, and their window sums.
  std::vector<int32_t> edgeColumns(width), foregroundColumns(width), prefix(width + 1);
  std::vector<int32_t> edgeCounts(width), foregroundCounts(width);
  auto accumulate = [&](int j, int sign) {
    edgeRow(j);
    for (int x = 0; x < width; ++x) {
      foregroundColumns[x] += sign * foregroundFlags[x];
      edgeColumns[x] += sign * edgeFlags[x];
    }
  };
  for (int y = 0; y < height; ++y) {
    saved.SaveThrough(std::min(height - 1, y + r + 1), binary);
    MoveBand(
        y, r, 1, height - 2, [&](int j) { accumulate(j, 1); }, [&](int j) { accumulate(j, -1); });
    RowWindowSums(width, r, edgeColumns.data(), prefix.data(), edgeCounts.data());
    RowWindowSums(width, r, foregroundColumns.data(), prefix.data(), foregroundCounts.data());
    WriteDensityRow(width, edgeCounts.data(), foregroundCounts.data(), codes[y], edges.data(),
                    foreground.data(), shares.data(), binary[y]);
  }
}

}  // namespace

void EdgeDensityMap(int width, int height, RowImage binary, RowImage codes, int r) {
  DensityMap(width, height, binary, codes, r, true);
}

void EdgeDensityMapUnmasked(int width, int height, RowImage binary, RowImage codes, int r) {
  DensityMap(width, height, binary, codes, r, false);
}

uint8_t ComputeEdgeScore(int width, int height, RowImage binary, RowImage codes) {
  if (width <= 0 || height <= 0) return 0;
  std::vector<uint8_t> foregroundFlags(width), edgeFlags(width);
  std::vector<int32_t> columnSums(width);
  int64_t foreground = 0;
  int64_t edges = 0;
  for (int y = 1; y + 1 < height; ++y) {
    ForegroundFlags(width, height, y, codes[y], true, foregroundFlags.data());
    EdgeFlags(width, binary[y - 1], binary[y], binary[y + 1], foregroundFlags.data(),
              columnSums.data(), edgeFlags.data());
    int32_t rowForeground = 0, rowEdges = 0;
    for (int x = 0; x < width; ++x) {
      rowForeground += foregroundFlags[x];
      rowEdges += edgeFlags[x];
    }
    foreground += rowForeground;
    edges += rowEdges;
  }
  return foreground == 0 ? 0 : static_cast<uint8_t>(edges * 255 / foreground);
}

}  // namespace tqe
