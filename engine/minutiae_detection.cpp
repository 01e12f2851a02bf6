#include "engine/minutiae_detection.h"

#include <algorithm>
#include <cstdlib>

#include "engine/integer_math.h"
#include "engine/orientation_from_sums.h"
#include "engine/ridge_trace.h"
#include "engine/skeleton_scan.h"
#include "engine/skeleton_vocabulary.h"
#include "engine/thinning.h"

namespace tqe {

namespace {

// Branch angle of a branch shorter than the minimum, inside the branch trace.
constexpr int32_t kShortBranch = -10;
// Two closest branches that both end at another junction within this many
// recorded pixels make the bifurcation untrustworthy.
constexpr int32_t kNearJunctionLength = 20;
// Minutiae closer than this to an image edge are not stored by DetectMinutiae.
constexpr int kEdgeMargin = 6;

int ClampSteps(int steps) { return std::clamp(steps, 0, kMaxTraceSteps); }

// Bisector of two directions, taken on the side of their smaller angle.
int Bisector(int r, int s) {
  const int d = std::abs(r - s);
  if (d <= 180) return (r + s) / 2;
  int bisector = std::max(r, s) + (360 - d) / 2;
  if (bisector >= 360) bisector -= 360;
  return bisector;
}

// The three branches of one junction: their recorded pixels lie one after the
// other in points, the junction first in each branch.
struct BranchTrace {
  int32_t angles[3];
  int32_t endTransitions[3];
  int32_t lengths[3];
  int32_t branchEnd[3];  // index in points just past the branch's last pixel
  int recorded;
  RidgePoint points[3 * kMaxTraceSteps];
};

// Traces the branches of the junction (x0, y0) one after the other, pixels of
// earlier branches still erased, and restores the skeleton at the end.
void TraceBranches(int width, int height, RowImage skeleton, int y0, int x0, int maxSteps,
                   int minSteps, BranchTrace& trace) {
  maxSteps = ClampSteps(maxSteps);
  for (int k = 0; k < 3; ++k) {
    trace.angles[k] = kShortBranch;
    trace.endTransitions[k] = 0;
    trace.lengths[k] = 0;
    trace.branchEnd[k] = 0;
  }
  trace.recorded = 0;
  // A junction on the image edge has no branch to follow (nor neighbours that
  // could be read).
  if (!InsideTraceBounds(width, height, x0, y0)) return;

  uint8_t& north = skeleton[y0 - 1][x0];
  uint8_t& east = skeleton[y0][x0 + 1];
  uint8_t& south = skeleton[y0 + 1][x0];
  uint8_t& west = skeleton[y0][x0 - 1];

  // After a first step straight up, down or sideways, the junction's side
  // neighbours are hidden for the second step, so that the branch does not
  // cut the corner into a neighbouring branch. A branch that stops before the
  // end of its second step leaves them hidden while the later branches are
  // traced; they are shown again before the recorded pixels are restored, as
  // they are not recorded and would otherwise stay erased.
  struct Hidden {
    uint8_t saved[4];  // N, E, S, W when the branch started
    bool ns = false;
    bool we = false;
  } hidden[3];
  auto unhide = [&](Hidden& h) {
    if (h.ns) {
      north = h.saved[0];
      south = h.saved[2];
    }
    if (h.we) {
      east = h.saved[1];
      west = h.saved[3];
    }
    h.ns = h.we = false;
  };

  for (int k = 0; k < 3; ++k) {
    Hidden& h = hidden[k];
    h = {{north, east, south, west}};
    int x = x0;
    int y = y0;
    int length = 0;
    int t = 0;
    for (int step = 0; step < maxSteps; ++step) {
      if (!InsideTraceBounds(width, height, x, y)) break;
      t = TransitionCount(skeleton, x, y);
      if (step >= 3 && t != 1) break;
      trace.points[trace.recorded++] = {x, y};
      ++length;
      skeleton[y][x] = kBackgroundPixel;
      const int fromX = x;
      const int fromY = y;
      StepAlongRidge(skeleton, x, y);
      if (step == 0) {
        if (x == fromX) {
          east = west = kBackgroundPixel;
          h.we = true;
        }
        if (y == fromY) {
          north = south = kBackgroundPixel;
          h.ns = true;
        }
      } else if (step == 1) {
        unhide(h);
      }
    }

    trace.lengths[k] = length;
    trace.endTransitions[k] = t;
    for (int later = k; later < 3; ++later) trace.branchEnd[later] = trace.recorded;
    if (length < minSteps) break;  // its angle stays kShortBranch
    trace.angles[k] = SegmentDirection(x0, y0, x, y);
  }
  for (int k = 2; k >= 0; --k) unhide(hidden[k]);
  RestoreRidgePixels(skeleton, trace.points, trace.recorded);
}

void CopyBranchResults(const BranchTrace& trace, int32_t angles[3], int32_t endTransitions[3],
                       int32_t lengths[3]) {
  std::copy_n(trace.angles, 3, angles);
  std::copy_n(trace.endTransitions, 3, endTransitions);
  std::copy_n(trace.lengths, 3, lengths);
}

// Applies the branch tests shared by both bifurcation rules. Returns 0 and the
// closest pair (first is the higher-numbered branch) when the direction can
// be trusted, else the reject code.
int CheckBranches(const BranchTrace& trace, int& first, int& second) {
  const int32_t* a = trace.angles;
  if (a[0] < 0 || a[1] < 0 || a[2] < 0) return kRejectShortBranch;
  const int d21 = AngleDifference(a[2], a[1]);
  const int d10 = AngleDifference(a[1], a[0]);
  const int d20 = AngleDifference(a[2], a[0]);
  first = 2;
  second = 1;
  int closest = d21;
  if (d10 < closest) {
    first = 1;
    second = 0;
    closest = d10;
  }
  if (d20 < closest) {
    first = 2;
    second = 0;
  }
  if (std::max({d21, d10, d20}) < 90) return kRejectNarrowBranches;
  if (trace.endTransitions[first] == 2 && trace.endTransitions[second] == 2 &&
      trace.lengths[first] < kNearJunctionLength && trace.lengths[second] < kNearJunctionLength)
    return kRejectNearJunctions;
  return 0;
}

// Pixel number n of branch k (the junction being 0), n clamped to the branch.
RidgePoint BranchPixel(const BranchTrace& trace, int k, int n) {
  const int start = k == 0 ? 0 : trace.branchEnd[k - 1];
  return trace.points[start + std::clamp(n, 0, trace.lengths[k] - 1)];
}

int SquaredDistance(RidgePoint a, RidgePoint b) {
  const int dx = a.x - b.x;
  const int dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// What the four detectors differ in.
struct ScanRule {
  bool endings;         // detect endings too (and reset the set first)
  bool edgeMargin;      // drop minutiae within kEdgeMargin of an image edge
  RowImage labels;      // thinning labels for the width tests, or null
  int bifurcationType;  // type value written for bifurcations
  int endingSteps;
  int minEndingSteps;
  int branchSteps;
  int minBranchSteps;
  int qualityRadius;
};

void ScanSkeleton(int width, int height, RowImage skeleton, RowImage orientation,
                  FeatureSet& set, const ScanRule& rule) {
  if (rule.endings) set.count = 0;
  const int wanted = (rule.endings ? TransitionBit(1) : 0) | TransitionBit(3);
  const bool sixteen = SixteenPixelScanActive();
  for (int y = 2; y <= height - 3; ++y) {
    ScanRidgePixels(width, skeleton, orientation[y], y, 2, width - 3, wanted, sixteen, [&](int x) {
      const int t = TransitionCount(skeleton, x, y);
      int angle;
      int type;
      if (t == 1) {
        angle = TraceRidgeEnding(width, height, skeleton, y, x, rule.endingSteps,
                                 rule.minEndingSteps);
        type = 0;
      } else {
        angle = rule.labels ? BifurcationDirectionWithWidths(width, height, skeleton,
                                                             rule.labels, y, x,
                                                             rule.branchSteps,
                                                             rule.minBranchSteps)
                            : BifurcationDirection(width, height, skeleton, y, x,
                                                   rule.branchSteps, rule.minBranchSteps);
        type = rule.bifurcationType;
      }
      if (set.count < 0 || set.count >= kMaxFeatureMinutiae) return false;
      if (rule.edgeMargin && !(x > kEdgeMargin && x < width - kEdgeMargin &&
                               y > kEdgeMargin && y < height - kEdgeMargin))
        return false;
      const int i = set.count++;
      set.x[i] = static_cast<int16_t>(x);
      set.y[i] = static_cast<int16_t>(y);
      set.angle[i] = static_cast<int16_t>(angle);
      set.type[i] = static_cast<uint8_t>(type);
      set.quality[i] = static_cast<uint8_t>(
          OrientationConsistency(width, height, orientation, y, x, rule.qualityRadius));
      return false;
    });
  }
}

// Endings and bifurcations (type 1); bifurcations trace as far as endings.
ScanRule MinutiaeRule(RowImage labels, bool edgeMargin, int endingSteps, int minEndingSteps,
                      int minBranchSteps, int qualityRadius) {
  return ScanRule{.endings = true,
                  .edgeMargin = edgeMargin,
                  .labels = labels,
                  .bifurcationType = 1,
                  .endingSteps = endingSteps,
                  .minEndingSteps = minEndingSteps,
                  .branchSteps = endingSteps,
                  .minBranchSteps = minBranchSteps,
                  .qualityRadius = qualityRadius};
}

// Bifurcations only, appended with the given type value.
ScanRule BifurcationRule(RowImage labels, int maxSteps, int minSteps, int qualityRadius,
                         int typeValue) {
  return ScanRule{.endings = false,
                  .edgeMargin = false,
                  .labels = labels,
                  .bifurcationType = typeValue,
                  .endingSteps = 0,
                  .minEndingSteps = 0,
                  .branchSteps = maxSteps,
                  .minBranchSteps = minSteps,
                  .qualityRadius = qualityRadius};
}

}  // namespace

int TraceRidgeEnding(int width, int height, RowImage skeleton, int y, int x, int maxSteps,
                     int minSteps) {
  RidgePoint points[kMaxTraceSteps];
  const RidgeTrace trace =
      TraceRidgeFromEnding(width, height, skeleton, x, y, ClampSteps(maxSteps), points);
  RestoreRidgePixels(skeleton, points, trace.length);
  if (trace.length < minSteps) return kRejectShortRidge;
  return SegmentDirection(x, y, trace.endX, trace.endY);
}

void TraceBifurcationBranches(int width, int height, RowImage skeleton, int y, int x,
                              int maxSteps, int minSteps, int32_t angles[3],
                              int32_t endTransitions[3], int32_t lengths[3]) {
  BranchTrace trace;
  TraceBranches(width, height, skeleton, y, x, maxSteps, minSteps, trace);
  CopyBranchResults(trace, angles, endTransitions, lengths);
}

void TraceBifurcationPaths(int width, int height, RowImage skeleton, int y, int x,
                           int maxSteps, int minSteps, int32_t angles[3],
                           int32_t endTransitions[3], int32_t lengths[3], int32_t* pathY,
                           int32_t* pathX, int32_t branchEnd[3]) {
  BranchTrace trace;
  TraceBranches(width, height, skeleton, y, x, maxSteps, minSteps, trace);
  CopyBranchResults(trace, angles, endTransitions, lengths);
  std::copy_n(trace.branchEnd, 3, branchEnd);
  for (int i = 0; i < trace.recorded; ++i) {
    pathY[i] = trace.points[i].y;
    pathX[i] = trace.points[i].x;
  }
}

int BifurcationDirection(int width, int height, RowImage skeleton, int y, int x, int maxSteps,
                         int minSteps) {
  BranchTrace trace;
  TraceBranches(width, height, skeleton, y, x, maxSteps, minSteps, trace);
  int first = 0;
  int second = 0;
  if (const int code = CheckBranches(trace, first, second); code < 0) return code;
  return Bisector(trace.angles[first], trace.angles[second]);
}

int BifurcationDirectionWithWidths(int width, int height, RowImage skeleton, RowImage labels,
                                   int y, int x, int maxSteps, int minSteps) {
  BranchTrace trace;
  TraceBranches(width, height, skeleton, y, x, maxSteps, minSteps, trace);
  int a = 0;  // the higher-numbered branch of the closest pair
  int b = 0;  // the lower-numbered one
  if (const int code = CheckBranches(trace, a, b); code < 0) return code;
  const int s = 3 - a - b;  // the stem
  const int32_t* lengths = trace.lengths;
  // Widths are read on recorded pixels only; an empty branch has none.
  if (lengths[a] == 0 || lengths[b] == 0 || lengths[s] == 0) return kRejectShortBranch;

  // PA on tine A, PB the pixel of tine B nearest to it, PS on the stem.
  const int l = std::min({15, lengths[a], lengths[b]});
  const RidgePoint pa = BranchPixel(trace, a, l - 2);
  RidgePoint pb = BranchPixel(trace, b, l - 2);
  int nearest = -1;
  const int last = std::min(lengths[b], l + 5) - 3;
  for (int n = std::max(3, l - 5) - 2; n <= last; ++n) {
    const RidgePoint p = BranchPixel(trace, b, n);
    const int d = SquaredDistance(pa, p);
    if (nearest < 0 || d < nearest) {
      nearest = d;
      pb = p;
    }
  }
  const int gap = IntSqrt(SquaredDistance(pa, pb));
  const RidgePoint ps = BranchPixel(trace, s, std::min(10, lengths[s]) - 2);

  const int wa = RidgeWidthAt(skeleton, labels, pa.y, pa.x);
  const int wb = RidgeWidthAt(skeleton, labels, pb.y, pb.x);
  const int ws = RidgeWidthAt(skeleton, labels, ps.y, ps.x);
  if (std::abs(wa - wb) > std::min(wa, wb)) return kRejectUnevenTines;
  if (ws > 7 && std::abs(ws - (wa + wb) / 2 - gap) <= 2) return kRejectWideStem;
  return Bisector(trace.angles[a], trace.angles[b]);
}

int OrientationConsistency(int width, int height, RowImage orientation, int y, int x,
                           int radius) {
  const int centre = orientation[y][x] & kOrientationValueMask;
  if (centre == kNoOrientation) return 0;
  int n = 0;
  int sum = 0;
  const int top = std::max(0, y - radius);
  const int bottom = std::min(height - 1, y + radius);
  const int left = std::max(0, x - radius);
  const int right = std::min(width - 1, x + radius);
  for (int v = top; v <= bottom; ++v) {
    const uint8_t* row = orientation[v];
    // Branch-free, so that the row vectorises.
    for (int u = left; u <= right; ++u) {
      const int code = row[u] & kOrientationValueMask;
      const int counted = code != kNoOrientation;
      sum += OrientationCodeDistance(code, centre) & -counted;
      n += counted;
    }
  }
  return n == 0 ? 0 : sum * 255 / (n * 60);
}

void DetectMinutiae(int width, int height, RowImage skeleton, RowImage orientation,
                    FeatureSet& set, int endingSteps, int minEndingSteps, int minBranchSteps,
                    int qualityRadius) {
  ScanSkeleton(width, height, skeleton, orientation, set,
               MinutiaeRule(nullptr, true, endingSteps, minEndingSteps, minBranchSteps,
                            qualityRadius));
}

void DetectMinutiaeWithWidths(int width, int height, RowImage skeleton, RowImage labels,
                              RowImage orientation, FeatureSet& set, int endingSteps,
                              int minEndingSteps, int minBranchSteps, int qualityRadius) {
  ScanSkeleton(width, height, skeleton, orientation, set,
               MinutiaeRule(labels, false, endingSteps, minEndingSteps, minBranchSteps,
                            qualityRadius));
}

void DetectBifurcations(int width, int height, RowImage skeleton, RowImage orientation,
                        FeatureSet& set, int maxSteps, int minSteps, int qualityRadius,
                        int typeValue) {
  ScanSkeleton(width, height, skeleton, orientation, set,
               BifurcationRule(nullptr, maxSteps, minSteps, qualityRadius, typeValue));
}

void DetectBifurcationsWithWidths(int width, int height, RowImage skeleton, RowImage labels,
                                  RowImage orientation, FeatureSet& set, int maxSteps,
                                  int minSteps, int qualityRadius, int typeValue) {
  ScanSkeleton(width, height, skeleton, orientation, set,
               BifurcationRule(labels, maxSteps, minSteps, qualityRadius, typeValue));
}

}  // namespace tqe
