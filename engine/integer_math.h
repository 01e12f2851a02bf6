// Integer helpers of the engine: the direction of a segment, the integer
// square root and a table-driven arc tangent, with their lookup tables. They
// run for every minutia and candidate pair, so they avoid floating point.
#pragma once

#include <array>
#include <cstdint>

namespace tqe {

// AtanTable50x50[dy * 50 + dx] = round(atan(dy / dx) in degrees), 90 where
// dx = 0 (dx = dy = 0 included); dx, dy 0..49.
extern const std::array<uint8_t, 2500> AtanTable50x50;
// SquareTable[n] = n * n, n 0..1024.
extern const std::array<int32_t, 1025> SquareTable;
// IsqrtTable4096[i] = floor(sqrt(i)), i 0..4095.
extern const std::array<uint8_t, 4096> IsqrtTable4096;
// AtanTable1024[i] = round(atan(i / 1024) in degrees), 0..45, i 0..1024.
extern const std::array<uint8_t, 1025> AtanTable1024;

// Direction from (x2, y2) toward (x1, y1) in whole degrees 0..359,
// counter-clockwise with the y axis up. Equal points give 270.
int SegmentDirection(int x1, int y1, int x2, int y2);

// floor(sqrt(n)) for n >= 0; 0 for n < 0.
int32_t IntSqrt(int32_t n);

// Angle of the vector (dx, dy), counter-clockwise from the positive x axis
// toward the positive y axis, 0..360: 360 for vectors just below the positive
// x axis whose angle rounds to 0. (0, 0) gives 0.
int Atan2Degrees(int dx, int dy);

// floor(n / d) as a multiplication, for a divisor d >= 1 and every dividend
// n below 2^31. With l = ceil(log2 d), shift = 31 + l and multiplier =
// ceil(2^shift / d), write multiplier * d = 2^shift + e with 0 <= e < d <= 2^l.
// Then n * multiplier / 2^shift = n / d + n * e / (d * 2^shift), and the
// second term is below 2^31 * 2^l / (d * 2^(31 + l)) = 1 / d: it never reaches
// the next multiple of 1 / d above n / d, so both truncate to one integer. The
// multiplier is at most 2^32 (d > 2^(l - 1)), so the product stays below 2^63.
class ExactReciprocal {
 public:
  ExactReciprocal() = default;
  explicit ExactReciprocal(uint32_t d) {
    int l = 0;
    while ((uint64_t{1} << l) < d) ++l;
    shift_ = 31 + l;
    multiplier_ = ((uint64_t{1} << shift_) + d - 1) / d;
  }
  // n must lie below 2^31.
  uint32_t Divide(uint32_t n) const { return static_cast<uint32_t>(n * multiplier_ >> shift_); }

 private:
  uint64_t multiplier_ = 0;
  int shift_ = 0;
};

}  // namespace tqe
