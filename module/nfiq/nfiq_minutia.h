// A minutia as the quality detector finds and filters it.
#pragma once

#include "module/nfiq/nfiq_contour.h"

namespace tqe::nfiq {

// The type is the colour of the feature pixel: a ridge ending lies on black.
inline constexpr int kBifurcation = 0;
inline constexpr int kRidgeEnding = 1;

struct Minutia {
  Point pixel;        // on the feature's colour
  Point edge;         // 4-adjacent, of the other colour
  int direction = 0;  // 0..31, 0 north, clockwise
  int type = kRidgeEnding;
  ContourPoint Contour() const { return {pixel, edge}; }
};

}  // namespace tqe::nfiq
