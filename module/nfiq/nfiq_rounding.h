// The rounding rules of the quality detector. Values are cut to a multiple of
// 1/16384 before they are rounded or compared, so that the result does not
// hang on the last bits of a floating-point unit.
#pragma once

#include <cmath>

namespace tqe::nfiq {

inline constexpr double kPrecisionScale = 16384.0;

// Nearest integer, halves away from zero.
inline int RoundHalfAway(double v) { return static_cast<int>(v < 0.0 ? v - 0.5 : v + 0.5); }

// v cut to the nearest multiple of 1/16384, halves away from zero.
inline double Truncated(double v) {
  const double scaled = v * kPrecisionScale;
  return std::trunc(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5) / kPrecisionScale;
}

inline int RoundTruncated(double v) { return RoundHalfAway(Truncated(v)); }

// Distance of two directions on a circle of n steps.
inline int CircularDistance(int a, int b, int n) {
  const int d = a > b ? a - b : b - a;
  return d < n - d ? d : n - d;
}

}  // namespace tqe::nfiq
