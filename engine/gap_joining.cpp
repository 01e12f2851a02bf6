#include "engine/gap_joining.h"

#include <algorithm>
#include <vector>

#include "engine/integer_math.h"
#include "engine/ridge_trace.h"
#include "engine/skeleton_scan.h"
#include "engine/skeleton_vocabulary.h"

namespace tqe {
namespace {

constexpr int kTraceSteps = 10;
constexpr int kMinimumTrace = 4;
constexpr int kMinimumOpposition = 165;  // 180 less the 15 degrees allowed

// Outward direction of the candidate ending at (x, y), from a trace of its
// ridge that is restored at once; -20 when that ridge has fewer than 4 pixels.
int CandidateDirection(int width, int height, RowImage skeleton, int x, int y) {
  RidgePoint points[kTraceSteps];
  const RidgeTrace trace = TraceRidgeFromEnding(width, height, skeleton, x, y, kTraceSteps, points);
  RestoreRidgePixels(skeleton, points, trace.length);
  return trace.length >= kMinimumTrace ? SegmentDirection(x, y, trace.endX, trace.endY) : -20;
}

// Appends to points the line from (x0, y0) toward a facing ending within the
// radius, when one is found. Returns the new count.
int FindPartnerLine(int width, int height, RowImage skeleton, int x0, int y0, int outward,
                    int radius, RidgePoint* points, int count) {
  const int top = std::max(1, y0 - radius);
  const int bottom = std::min(y0 + radius, height - 2);
  const int left = std::max(1, x0 - radius);
  const int right = std::min(x0 + radius, width - 2);
  const bool sixteen = SixteenPixelScanActive();
  for (int yc = top; yc <= bottom; ++yc) {
    bool found = false;
    ScanRidgePixels(width, skeleton, nullptr, yc, left, right, TransitionBit(1), sixteen, [&](int xc) {
      if (LineCrossesRidge(x0, y0, xc, yc, skeleton)) return false;
      const int towardEnding = SegmentDirection(x0, y0, xc, yc);
      if (AngleDifference(towardEnding, outward) < kMinimumOpposition) return false;
      const int candidate = CandidateDirection(width, height, skeleton, xc, yc);
      if (candidate < 0 ||
          AngleDifference(candidate, (towardEnding + 180) % 360) < kMinimumOpposition)
        return false;
      StepRidgeLine(x0, y0, xc, yc, [&](int x, int y) {
        points[count++] = {x, y};
        return true;
      });
      found = true;
      return true;
    });
    if (found) return count;
  }
  return count;
}

}  // namespace

void JoinRidgeGaps(int width, int height, RowImage skeleton, RowImage orientation,
                   int searchRadius) {
  // A radius beyond the image size finds nothing more.
  const int radius = std::clamp(searchRadius, 0, std::max(width, height));
  // The ending's traced pixels, then the line drawn from it (at most one
  // pixel per step along the major axis, so at most radius pixels).
  std::vector<RidgePoint> list(kTraceSteps + radius);
  RidgePoint* points = list.data();
  const bool sixteen = SixteenPixelScanActive();
  for (int y0 = 1; y0 < height - 1; ++y0) {
    ScanRidgePixels(width, skeleton, orientation[y0], y0, 1, width - 2, TransitionBit(1), sixteen,
                    [&](int x0) {
                      const RidgeTrace trace = TraceRidgeFromEnding(width, height, skeleton, x0,
                                                                    y0, kTraceSteps, points);
                      int count = trace.length;
                      if (count >= kMinimumTrace) {
                        const int outward = SegmentDirection(x0, y0, trace.endX, trace.endY);
                        count = FindPartnerLine(width, height, skeleton, x0, y0, outward, radius,
                                                points, count);
                      }
                      RestoreRidgePixels(skeleton, points, count);
                      return false;
                    });
  }
}

}  // namespace tqe
