// The rule that turns four window sums of directional grey differences into a
// ridge orientation and its reliability. Every orientation estimator of the
// engine (block and pixel estimators, oriented smoothing, binarisation) uses it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tqe {

// Code of "no orientation" and reliability of "unreliable or flat".
inline constexpr uint8_t kNoOrientation = 127;
inline constexpr uint8_t kUnreliable = 255;

struct OrientationEstimate {
  uint8_t code;         // OrientationCode 0..119, or 127
  uint8_t reliability;  // ReliabilityCode 0 (clear) .. 255 (none)
};

// s0, s30, s60, s90 are the (weighted, normalised) window sums of the
// differences along codes 0, 30, 60 and 90; all are >= 0. The reliability is
// forced to 255 when the largest sum does not exceed 2 * threshold * area
// (a window without enough contrast); threshold 0 skips that test.
inline OrientationEstimate OrientationFromSums(int32_t s0, int32_t s30, int32_t s60, int32_t s90,
                                               int32_t threshold, int32_t area);

// The code alone (no reliability, no contrast test); 127 only when the four
// sums are equal.
inline uint8_t OrientationCodeFromSums(int32_t s0, int32_t s30, int32_t s60, int32_t s90);

// Row forms of the two rules: element x of each output from element x of the
// four sum arrays, the same as the rules above give.
void OrientationCodesFromSums(int count, const int32_t* s0, const int32_t* s30,
                              const int32_t* s60, const int32_t* s90, uint8_t* codes);
void OrientationEstimatesFromSums(int count, const int32_t* s0, const int32_t* s30,
                                  const int32_t* s60, const int32_t* s90, int32_t threshold,
                                  int32_t area, uint8_t* codes, uint8_t* reliabilities);

// Defined here so that the estimators, which call them once per pixel, can
// inline them.
//
// The rule is evaluated on whole numbers held in doubles, without branches,
// so that a row of pixels vectorises. Every sum, product and difference stays
// far below 2^53 and is exact; each quotient is truncated toward zero, as an
// integer division would give it: a quotient that is not whole lies at least
// 1 / divisor from every integer, far beyond the rounding error of the double
// division at these magnitudes, and a whole one is exact.
namespace orientation_detail {

// q truncated toward zero; |q| < 2^31.
inline double Truncated(double q) { return static_cast<int32_t>(q); }

// The four sums named by their place around the start code: a at start - 45,
// b at start - 15, c at start + 15, d at start + 45 (codes modulo 120).
struct PlacedSums {
  double start;
  double a, b, c, d;
};

// The start code is the centre of the adjacent pair of sums with the least
// total; a later pair wins only when strictly smaller.
inline PlacedSums PlaceAroundStart(double s0, double s30, double s60, double s90) {
  PlacedSums p{45, s0, s30, s60, s90};
  double least = s30 + s60;
  auto take = [&](double pairSum, double start, double a, double b, double c, double d) {
    const bool smaller = pairSum < least;
    least = smaller ? pairSum : least;
    p.start = smaller ? start : p.start;
    p.a = smaller ? a : p.a;
    p.b = smaller ? b : p.b;
    p.c = smaller ? c : p.c;
    p.d = smaller ? d : p.d;
  };
  take(s60 + s90, 75, s30, s60, s90, s0);
  take(s90 + s0, 105, s60, s90, s0, s30);
  take(s0 + s30, 15, s90, s0, s30, s60);
  return p;
}

struct RefinedCode {
  bool defined;
  double code;        // 0..119 when defined
  double refinement;  // -15..15
};

// The start code refined by interpolation between the four sums.
inline RefinedCode RefineCode(const PlacedSums& p, double largest) {
  const double z = p.a + p.b + p.c + p.d - 4 * largest;  // <= 0
  const bool defined = z != 0;
  const double r = Truncated((3 * p.d + p.c - 3 * p.a - p.b) * 15 / (defined ? z : -1));
  const double code = p.start + r;
  return {defined, code == 120 ? 0 : code, r};
}

inline double Largest(double s0, double s30, double s60, double s90) {
  return std::max(std::max(s0, s30), std::max(s60, s90));
}

}  // namespace orientation_detail

inline OrientationEstimate OrientationFromSums(int32_t s0, int32_t s30, int32_t s60, int32_t s90,
                                               int32_t threshold, int32_t area) {
  using namespace orientation_detail;
  const double largest = Largest(s0, s30, s60, s90);
  const PlacedSums p = PlaceAroundStart(s0, s30, s60, s90);
  const RefinedCode refined = RefineCode(p, largest);

  // lo is the smaller of the two sums beside the start, hi the sum 60 codes
  // (90 degrees) away from it; the minimal pair guarantees hi >= lo >= 0.
  const bool cBelowB = p.c < p.b;
  const double lo = cBelowB ? p.c : p.b;
  const double hi = cBelowB ? p.a : p.d;
  const double t = Truncated((15 - std::abs(refined.refinement)) * (hi - lo) / 30);
  const double divisor = hi + t;
  const double quotient = Truncated(std::max(0.0, lo - t) * 255 / (divisor != 0 ? divisor : 1));
  const bool flat = divisor == 0 || 2 * static_cast<double>(threshold) * area >= largest ||
                    !refined.defined;
  return {static_cast<uint8_t>(refined.defined ? static_cast<int32_t>(refined.code)
                                               : kNoOrientation),
          static_cast<uint8_t>(flat ? kUnreliable : static_cast<int32_t>(quotient))};
}

inline uint8_t OrientationCodeFromSums(int32_t s0, int32_t s30, int32_t s60, int32_t s90) {
  using namespace orientation_detail;
  const RefinedCode refined =
      RefineCode(PlaceAroundStart(s0, s30, s60, s90), Largest(s0, s30, s60, s90));
  return static_cast<uint8_t>(refined.defined ? static_cast<int32_t>(refined.code)
                                              : kNoOrientation);
}

}  // namespace tqe
