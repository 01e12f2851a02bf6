#include "engine/orientation_field.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/directional_sums.h"
#include "engine/integer_math.h"
#include "engine/orientation_from_sums.h"
#include "engine/saved_rows.h"
#include "engine/singular_points.h"
#include "engine/window_sums.h"

namespace tqe {
namespace {

// Window values of the estimators: the diagonal sums weighted.
struct WindowValues {
  int32_t s0, s30, s60, s90;
};

// ---------------------------------------------------------------------------
// Block estimators

struct BlockSums {
  DirectionalSums sums;
  int32_t pixels = 0;

  void Add(const BlockSums& o) { sums += o.sums; pixels += o.pixels; }
};

// Sums and pixel counts of every block of the grid, over the block's pixels
// that have all eight neighbours inside the image. The column accumulators
// gather one row of blocks at a time; each block then sums its columns.
std::vector<BlockSums> ComputeBlockSums(int width, int height, uint8_t* const* grey,
                                        int gridWidth, int gridHeight, int side) {
  std::vector<BlockSums> blocks(static_cast<size_t>(gridWidth) * gridHeight);
  const int xEnd = std::min(width - 1, gridWidth * side);
  const int yEnd = std::min(height - 1, gridHeight * side);
  DirectionalColumns columns(width);
  for (int by = 0; by < gridHeight; ++by) {
    const int top = std::max(1, by * side);
    const int bottom = std::min(yEnd, (by + 1) * side);  // rows top .. bottom - 1
    if (top >= bottom) continue;
    columns.Clear();
    for (int y = top; y < bottom; ++y) {
      AccumulateDifferences<1>(width, grey[y - 1], grey[y], grey[y + 1], columns);
    }
    BlockSums* blockRow = &blocks[static_cast<size_t>(by) * gridWidth];
    for (int bx = 0; bx < gridWidth; ++bx) {
      const int left = std::max(1, bx * side);
      const int right = std::min(xEnd, (bx + 1) * side);  // columns left .. right - 1
      if (left >= right) continue;
      BlockSums& b = blockRow[bx];
      for (int x = left; x < right; ++x) b.sums += columns(x);
      b.pixels = (right - left) * (bottom - top);
    }
  }
  return blocks;
}

// Sums of the 3-by-3 window of cells around (cx, cy), cut at the grid border;
// `cells` receives the number of cells in the window.
BlockSums WindowOfCells(const std::vector<BlockSums>& grid, int gridWidth, int gridHeight, int cx,
                        int cy, int* cells) {
  BlockSums total;
  *cells = 0;
  for (int y = std::max(0, cy - 1); y <= std::min(gridHeight - 1, cy + 1); ++y) {
    for (int x = std::max(0, cx - 1); x <= std::min(gridWidth - 1, cx + 1); ++x) {
      total.Add(grid[static_cast<size_t>(y) * gridWidth + x]);
      ++*cells;
    }
  }
  return total;
}

// Window values normalised to one block: divided by the number of whole
// blocks' worth of pixels in the window (all 0 when not even one).
WindowValues ValuesPerBlockOfPixels(const BlockSums& window, int side) {
  const int32_t blocks = window.pixels / (side * side);
  if (blocks < 1) return {0, 0, 0, 0};
  const DirectionalSums& s = window.sums;
  return {s.s0 / blocks, static_cast<int32_t>(int64_t{s.s30} * 71 / (blocks * 100)), s.s60 / blocks,
          static_cast<int32_t>(int64_t{s.s90} * 71 / (blocks * 100))};
}

void CleanBlocks(const ExtractionSettings& settings, int gridWidth, int gridHeight,
                 uint8_t* const* codes, uint8_t* const* reliability, int clearAtMost) {
  for (int by = 0; by < gridHeight; ++by) {
    for (int bx = 0; bx < gridWidth; ++bx) {
      int reliable = 0;
      for (int y = std::max(0, by - 1); y <= std::min(gridHeight - 1, by + 1); ++y) {
        for (int x = std::max(0, bx - 1); x <= std::min(gridWidth - 1, bx + 1); ++x) {
          if (reliability[y][x] < settings.blockReliabilityThreshold) ++reliable;
        }
      }
      if (reliable <= clearAtMost) codes[by][bx] = kNoBlockOrientation;
    }
  }
}

// ---------------------------------------------------------------------------
// Pixel estimators

struct PixelEstimatorOutputs {
  uint8_t* const* codes;
  uint8_t* const* reliability;  // may be the grey image itself
  uint8_t* const* contrast;     // null when not wanted
};

// Scales the sums of windows cut by the border to the pixel count of a full
// window, value * full / pixels truncated. Each of the four sums is at most
// 510 per counted pixel, so value * full <= 510 * full^2; while that stays
// below 2^31 (radius 22 and below, 12 in use) the quotients are reciprocal
// multiplications, one per pixel count. Larger windows divide in double,
// which truncates exactly as the integer division: the quotient lies at
// least 1 / pixels from the next integer when not whole.
class CutWindowScaling {
 public:
  explicit CutWindowScaling(int32_t fullWindow) : full_(fullWindow) {
    if (int64_t{510} * fullWindow * fullWindow >= (int64_t{1} << 31)) return;
    reciprocals_.resize(static_cast<size_t>(fullWindow) + 1);
    for (int32_t pixels = 1; pixels <= fullWindow; ++pixels) {
      reciprocals_[pixels] = ExactReciprocal(static_cast<uint32_t>(pixels));
    }
  }

  // The windows begin .. end - 1 of a row.
  void Scale(int begin, int end, DirectionalRow& v) const {
    for (int x = begin; x < end; ++x) {
      const int32_t pixels = v.pixels[x];
      if (pixels == full_ || pixels <= 0) continue;
      for (std::vector<int32_t>* s : {&v.s0, &v.s30, &v.s60, &v.s90}) {
        int32_t& value = (*s)[x];
        if (!reciprocals_.empty()) {
          value = static_cast<int32_t>(
              reciprocals_[pixels].Divide(static_cast<uint32_t>(value * full_)));
        } else {
          value = static_cast<int32_t>(static_cast<double>(value) * full_ / pixels);
        }
      }
    }
  }

 private:
  int32_t full_;
  std::vector<ExactReciprocal> reciprocals_;  // by pixel count; empty: divide
};

// One estimator for all four pixel members. The grey rows are read from a
// ring of 2r + 4 saved copies (the rows the window band reads), so the
// reliabilities may overwrite the grey image.
void EstimatePixelField(int width, int height, uint8_t* const* grey, int r, bool scaleToFullWindow,
                        int threshold, const PixelEstimatorOutputs& out) {
  if (width <= 0 || height <= 0 || r < 0) return;
  const int side = 2 * r + 1;
  const int32_t fullWindow = side * side;
  SavedRows saved(width, 2 * r + 4);
  DirectionalWindows windows(width, height, r);
  DirectionalRow v(width);
  const CutWindowScaling scaling(scaleToFullWindow ? fullWindow : 0);
  for (int y = 0; y < height; ++y) {
    saved.SaveThrough(std::min(height - 1, y + r + 1), grey);
    windows.SumRow(y, [&](int j) { return saved.Row(j); }, v);
    if (scaleToFullWindow) {
      // Only the windows that reach past the pixels with all eight
      // neighbours are cut: all of them on the first and last r + 1 rows,
      // else those of the first and last r + 1 columns.
      if (y - r < 1 || y + r > height - 2) {
        scaling.Scale(0, width, v);
      } else {
        const int innerBegin = std::min(width, r + 1);
        scaling.Scale(0, innerBegin, v);
        scaling.Scale(std::max(innerBegin, width - 1 - r), width, v);
      }
    }
    OrientationEstimatesFromSums(width, v.s0.data(), v.s30.data(), v.s60.data(), v.s90.data(),
                                 threshold, fullWindow, out.codes[y], out.reliability[y]);
    if (out.contrast != nullptr) {
      for (int x = 0; x < width; ++x) {
        const int32_t largest = std::max(std::max(v.s0[x], v.s30[x]), std::max(v.s60[x], v.s90[x]));
        const int64_t contrast = int64_t{largest} * 255 / (80 * int64_t{fullWindow});
        out.contrast[y][x] = static_cast<uint8_t>(std::min<int64_t>(255, contrast));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Foreground segmentation

// Adds (Sign +1) or subtracts (Sign -1) one for every pixel of the row whose
// reliability is below the threshold (reliable) into its column count.
template <int Sign>
void CountReliable(int width, const uint8_t* __restrict reliability, uint8_t threshold,
                   int32_t* __restrict columns) {
  for (int x = 0; x < width; ++x) columns[x] += Sign * int32_t{reliability[x] < threshold};
}

struct RowForeground {
  int32_t sum;     // reliabilities of the foreground pixels
  int32_t pixels;  // foreground pixels
};

// A pixel is foreground when more than `needed` pixels of its window are
// reliable or a singular point is near; the others get the background bit.
RowForeground SegmentRow(int width, const int32_t* __restrict window, int32_t needed,
                         const uint8_t* __restrict nearPoint,
                         const uint8_t* __restrict reliability, uint8_t* __restrict codes) {
  int32_t sum = 0;
  int32_t pixels = 0;
  for (int x = 0; x < width; ++x) {
    const int32_t foreground = int32_t{window[x] > needed} | nearPoint[x];  // 0 or 1
    sum += reliability[x] & -foreground;
    pixels += foreground;
    codes[x] = static_cast<uint8_t>(codes[x] | (foreground ^ 1) << 7);
  }
  return {sum, pixels};
}

}  // namespace

void GetBlockGrid(int width, int height, int* gridWidth, int* gridHeight, int side) {
  *gridWidth = width / side;
  *gridHeight = height / side;
}

void GetBlockGridCeil(int width, int height, int* floorWidth, int* floorHeight, int* ceilWidth,
                      int* ceilHeight, int side) {
  GetBlockGrid(width, height, floorWidth, floorHeight, side);
  *ceilWidth = (width + side - 1) / side;
  *ceilHeight = (height + side - 1) / side;
}

void EstimateBlockOrientation(const ExtractionSettings& settings, int width, int height,
                              RowImage grey, int gridWidth, int gridHeight, int side,
                              RowImage codes, RowImage reliability) {
  if (gridWidth <= 0 || gridHeight <= 0 || side <= 0) return;
  const std::vector<BlockSums> blocks =
      ComputeBlockSums(width, height, grey, gridWidth, gridHeight, side);
  for (int by = 0; by < gridHeight; ++by) {
    for (int bx = 0; bx < gridWidth; ++bx) {
      int nb = 0;
      const DirectionalSums s = WindowOfCells(blocks, gridWidth, gridHeight, bx, by, &nb).sums;
      const OrientationEstimate e = OrientationFromSums(
          s.s0 / nb, static_cast<int32_t>(int64_t{s.s30} * 71 / (100 * nb)), s.s60 / nb,
          static_cast<int32_t>(int64_t{s.s90} * 71 / (100 * nb)),
          settings.blockOrientationThreshold, side * side);
      codes[by][bx] = e.code;
      reliability[by][bx] = e.reliability;
    }
  }
}

void EstimateBlockOrientationTwoScale(const ExtractionSettings& settings, int width, int height,
                                      RowImage grey, int gridWidth, int gridHeight,
                                      int side, RowImage fineCodes, RowImage combinedCodes,
                                      RowImage fineReliability) {
  if (gridWidth <= 0 || gridHeight <= 0 || side <= 0) return;
  const std::vector<BlockSums> blocks =
      ComputeBlockSums(width, height, grey, gridWidth, gridHeight, side);

  // Coarse cells of 2-by-2 blocks.
  const int coarseWidth = (gridWidth + 1) / 2;
  const int coarseHeight = (gridHeight + 1) / 2;
  std::vector<BlockSums> cells(static_cast<size_t>(coarseWidth) * coarseHeight);
  for (int by = 0; by < gridHeight; ++by) {
    for (int bx = 0; bx < gridWidth; ++bx) {
      cells[static_cast<size_t>(by / 2) * coarseWidth + bx / 2].Add(
          blocks[static_cast<size_t>(by) * gridWidth + bx]);
    }
  }
  std::vector<uint8_t> coarseCodes(cells.size());
  for (int cy = 0; cy < coarseHeight; ++cy) {
    for (int cx = 0; cx < coarseWidth; ++cx) {
      int unused = 0;
      const WindowValues v = ValuesPerBlockOfPixels(
          WindowOfCells(cells, coarseWidth, coarseHeight, cx, cy, &unused), side);
      coarseCodes[static_cast<size_t>(cy) * coarseWidth + cx] =
          OrientationCodeFromSums(v.s0, v.s30, v.s60, v.s90);
    }
  }

  for (int by = 0; by < gridHeight; ++by) {
    for (int bx = 0; bx < gridWidth; ++bx) {
      int unused = 0;
      const WindowValues v = ValuesPerBlockOfPixels(
          WindowOfCells(blocks, gridWidth, gridHeight, bx, by, &unused), side);
      const OrientationEstimate fine = OrientationFromSums(
          v.s0, v.s30, v.s60, v.s90, settings.blockOrientationThreshold, side * side);
      const uint8_t coarse = coarseCodes[static_cast<size_t>(by / 2) * coarseWidth + bx / 2];
      fineCodes[by][bx] = fine.code;
      fineReliability[by][bx] = fine.reliability;
      const bool strays = fine.code != kNoOrientation && coarse != kNoOrientation &&
                          OrientationCodeDistance(fine.code, coarse) > 15;
      combinedCodes[by][bx] = strays ? coarse : fine.code;
    }
  }
}

void CleanBlockMask(const ExtractionSettings& settings, int gridWidth, int gridHeight,
                    RowImage codes, RowImage reliability) {
  CleanBlocks(settings, gridWidth, gridHeight, codes, reliability, 4);
}

void CleanBlockMaskLoose(const ExtractionSettings& settings, int gridWidth, int gridHeight,
                         RowImage codes, RowImage reliability) {
  CleanBlocks(settings, gridWidth, gridHeight, codes, reliability, 2);
}

void CleanBlockMaskStrict(const ExtractionSettings& settings, int gridWidth, int gridHeight,
                          RowImage codes, RowImage reliability) {
  CleanBlocks(settings, gridWidth, gridHeight, codes, reliability, 6);
}

void EstimatePixelOrientation(const ExtractionSettings& /*settings*/, int width, int height,
                              RowImage grey, RowImage codes, int r, int threshold) {
  EstimatePixelField(width, height, grey, r, true, threshold,
                     {codes, grey, nullptr});
}

void EstimatePixelOrientationBasic(const ExtractionSettings& settings, int width, int height,
                                   RowImage grey, RowImage codes, int r) {
  EstimatePixelField(width, height, grey, r, false,
                     settings.pixelOrientationThresholdBasic, {codes, grey, nullptr});
}

void EstimatePixelOrientationContrast(const ExtractionSettings& /*settings*/, int width,
                                      int height, RowImage grey, RowImage codes,
                                      RowImage contrast, RowImage reliability, int r) {
  EstimatePixelField(width, height, grey, r, true, 0,
                     {codes, reliability, contrast});
}

void EstimatePixelOrientationContrastBasic(const ExtractionSettings& /*settings*/, int width,
                                           int height, RowImage grey, RowImage codes,
                                           RowImage contrast, RowImage reliability, int r) {
  EstimatePixelField(width, height, grey, r, false, 0,
                     {codes, reliability, contrast});
}

uint8_t SegmentForeground(const ExtractionSettings& settings, int width, int height,
                          RowImage codes, RowImage reliability,
                          const SingularPointList& points, int r) {
  if (width <= 0 || height <= 0 || r < 0) return kUnreliable;
  const uint8_t threshold = settings.foregroundReliabilityThreshold;
  const int32_t needed = (2 * r + 1) * (2 * r + 1) / 2;

  // Per column: reliable pixels among the rows y - r .. y + r; per pixel of
  // the row: reliable pixels in its window, and whether a singular point lies
  // within 16 pixels.
  std::vector<int32_t> counts(3 * static_cast<size_t>(width) + 1);
  int32_t* columns = counts.data();
  int32_t* window = columns + width;
  int32_t* prefix = window + width;  // width + 1 values
  std::vector<uint8_t> nearPoint(static_cast<size_t>(width));
  auto addRow = [&](int y) { CountReliable<1>(width, reliability[y], threshold, columns); };
  auto subtractRow = [&](int y) { CountReliable<-1>(width, reliability[y], threshold, columns); };

  int64_t foregroundSum = 0;
  int64_t foregroundPixels = 0;
  for (int y = 0; y < height; ++y) {
    MoveBand(y, r, 0, height - 1, addRow, subtractRow);
    RowWindowSums(width, r, columns, prefix, window);
    std::fill(nearPoint.begin(), nearPoint.end(), 0);
    MarkColumnsNearSingularPoints(points, y, 256, width, nearPoint.data());
    const RowForeground row =
        SegmentRow(width, window, needed, nearPoint.data(), reliability[y], codes[y]);
    foregroundSum += row.sum;
    foregroundPixels += row.pixels;
  }
  return foregroundPixels == 0 ? kUnreliable
                               : static_cast<uint8_t>(foregroundSum / foregroundPixels);
}

void ShiftedAbsoluteDifference(int width, int height, RowImage first,
                               RowImage second, RowImage output, int shift) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = std::abs(first[y][x] - second[y][x]);
      output[y][x] = static_cast<uint8_t>(d >> shift);
    }
  }
}

}  // namespace tqe
