// A quick quality score of a grey fingerprint image, 0 to 100, computed
// without extracting minutiae: ridge pixels are marked where a 4-by-4 mean is
// darker than the surrounding 32-by-32 mean, and 16-by-16 blocks are scored
// on how evenly bright their valleys are, how evenly contrasted they are and
// how much of them is ridge.
#pragma once

#include <cstdint>

namespace tqe {

// The score of width * height grey pixels (rows top to bottom, stride width).
// An image without a full block away from its borders scores 21; 0 when the
// work memory cannot be allocated.
int EstimateImageQuality(const std::uint8_t* pixels, int width, int height);

// One row of an integral image, whose entry (y, x) is the sum of the pixels
// above and left of (x, y) (row 0 and column 0 are 0): out (width + 1
// entries) is the row below above, which adds the width pixels of the image
// row between them. The sums are kept modulo 2^32, which keeps every window
// sum exact.
void AddIntegralRow(const std::uint8_t* pixels, const std::uint32_t* above, std::uint32_t* out, int width);

// The integral-image rows y - 16, y - 2, y + 2 and y + 16 around image row y.
struct RidgeWindowRows {
    const std::uint32_t* top32;
    const std::uint32_t* top4;
    const std::uint32_t* bottom4;
    const std::uint32_t* bottom32;
};

// Marks the ridge pixels of row y, columns x0 to x0 + count - 1, into ridge
// (count flags, 1 for ridge): those whose 4-by-4 mean is more than 6 below
// their 32-by-32 mean. The window of side a at pixel (x, y) covers columns
// x - a / 2 to x + a / 2 - 1 and the same rows; the means truncate. Both
// windows of every marked pixel must lie inside the image.
void MarkRidgeRow(const RidgeWindowRows& rows, int x0, int count, std::uint8_t* ridge);

// max(g, min(f, min(b + c * x, d + e * x))): a tent of two slopes cut at f
// from above and at g from below.
float TentClamp(float x, float b, float c, float d, float e, float f, float g);

}  // namespace tqe
