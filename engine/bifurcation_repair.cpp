#include "engine/bifurcation_repair.h"

#include <algorithm>

#include "engine/integer_math.h"
#include "engine/ridge_trace.h"
#include "engine/skeleton_scan.h"
#include "engine/skeleton_vocabulary.h"

namespace tqe {
namespace {

constexpr int kLongestErasedLoop = 19;
constexpr int kLongestStub = 5;
constexpr int kShortestStub = 3;
constexpr int kStubAlignment = 60;
constexpr int kRestoredBridgeEnds = 3;

// The three branches of a junction taken pairwise, as the angle differences are.
constexpr int kPairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
// The two other branches of each branch.
constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};

bool SameLastPixel(const JunctionBranch& a, const JunctionBranch& b) {
  return a.length > 0 && b.length > 0 && a.x[a.length - 1] == b.x[b.length - 1] &&
         a.y[a.length - 1] == b.y[b.length - 1];
}

bool HoldsPixel(const JunctionBranch& branch, int x, int y) {
  for (int j = 0; j < branch.length; ++j)
    if (branch.x[j] == x && branch.y[j] == y) return true;
  return false;
}

void SetPixels(RowImage skeleton, const JunctionBranch& branch, int from, int to, uint8_t value) {
  for (int j = from; j < to; ++j) skeleton[branch.y[j]][branch.x[j]] = value;
}

void SetBranch(RowImage skeleton, const JunctionBranch& branch, uint8_t value) {
  SetPixels(skeleton, branch, 0, branch.length, value);
}

void SetTrace(RowImage skeleton, const JunctionTrace& trace, uint8_t value) {
  for (const JunctionBranch& branch : trace.branches) SetBranch(skeleton, branch, value);
}

// True when (x, y) is a pixel, from the third on, of a branch before branch i.
bool OnEarlierBranch(const JunctionTrace& trace, int i, int x, int y) {
  for (int k = 0; k < i; ++k) {
    const JunctionBranch& earlier = trace.branches[k];
    for (int j = 2; j < earlier.length; ++j)
      if (earlier.x[j] == x && earlier.y[j] == y) return true;
  }
  return false;
}

// Side pixels of the junction hidden (set to 255) while a branch takes its
// first steps, so that a branch leaving along one of two touching orthogonal
// neighbours does not step straight onto the other. Each branch gives its own
// back after its second step; those of a branch that stopped earlier are given
// back once all three branches are traced, so that no pixel is lost.
struct HiddenSides {
  static constexpr int kCapacity = 12;  // four sides for each of three branches
  int count = 0;
  int x[kCapacity];
  int y[kCapacity];
  uint8_t value[kCapacity];

  void Hide(RowImage skeleton, int hx, int hy) {
    x[count] = hx;
    y[count] = hy;
    value[count] = skeleton[hy][hx];
    skeleton[hy][hx] = kBackgroundPixel;
    ++count;
  }
  // Writes back, latest first, the pixels hidden since entry `from`.
  void RestoreFrom(RowImage skeleton, int from) {
    while (count > from) {
      --count;
      skeleton[y[count]][x[count]] = value[count];
    }
  }
};

bool HasAdjacentOrthogonalRidges(RowImage skeleton, int x, int y) {
  const bool n = skeleton[y - 1][x] == kRidgePixel;
  const bool e = skeleton[y][x + 1] == kRidgePixel;
  const bool s = skeleton[y + 1][x] == kRidgePixel;
  const bool w = skeleton[y][x - 1] == kRidgePixel;
  return (n && e) || (e && s) || (s && w) || (w && n);
}

void TraceOneBranch(RowImage skeleton, int width, int height, JunctionTrace& trace, int i,
                    HiddenSides& hidden) {
  JunctionBranch& branch = trace.branches[i];
  branch.length = 0;
  branch.endType = kBranchOtherEnd;
  const int x0 = trace.junctionX;
  const int y0 = trace.junctionY;
  int x = x0;
  int y = y0;
  const int hiddenBefore = hidden.count;
  for (int j = 0; j < kBranchCapacity; ++j) {
    if (x <= 1 || x >= width - 2 || y <= 1 || y >= height - 2) break;
    const int transitions = TransitionCount(skeleton, x, y);
    if (transitions == 0 && j == 0) break;
    branch.x[j] = x;
    branch.y[j] = y;
    branch.length = j + 1;
    if (i > 0 && OnEarlierBranch(trace, i, x, y)) {
      skeleton[y][x] = kBackgroundPixel;
      branch.endType = kBranchReachedJunction;
      break;
    }
    if (j >= 2 && transitions != 1) {
      branch.endType = transitions == 0   ? kBranchRanIntoEnd
                       : transitions == 2 ? kBranchReachedJunction
                                          : kBranchOtherEnd;
      break;
    }
    const bool hideSides = j == 0 && HasAdjacentOrthogonalRidges(skeleton, x, y);
    skeleton[y][x] = kBackgroundPixel;
    StepAlongRidge(skeleton, x, y);
    if (hideSides && x == x0) {
      hidden.Hide(skeleton, x0 + 1, y0);
      hidden.Hide(skeleton, x0 - 1, y0);
    }
    if (hideSides && y == y0) {
      hidden.Hide(skeleton, x0, y0 - 1);
      hidden.Hide(skeleton, x0, y0 + 1);
    }
    if (j == 1) hidden.RestoreFrom(skeleton, hiddenBefore);
    if (j + 1 == kBranchCapacity) branch.endType = kBranchReachedLimit;
  }
}

}  // namespace

void TraceBranch(RowImage skeleton, int width, int height, int x, int y, JunctionTrace& trace,
                 int restoreFlag) {
  trace.junctionX = x;
  trace.junctionY = y;
  trace.branchCount = 3;
  HiddenSides hidden;
  for (int i = 0; i < 3; ++i) TraceOneBranch(skeleton, width, height, trace, i, hidden);
  hidden.RestoreFrom(skeleton, 0);
  SetTrace(skeleton, trace, restoreFlag == 0 ? kBackgroundPixel : kRidgePixel);
  // An empty branch has the junction as its far end.
  for (JunctionBranch& branch : trace.branches) {
    const int last = branch.length - 1;
    branch.angle = last < 0 ? SegmentDirection(x, y, x, y)
                            : SegmentDirection(x, y, branch.x[last], branch.y[last]);
  }
  for (int k = 0; k < 3; ++k)
    trace.differences[k] = AngleDifference(trace.branches[kPairs[k][0]].angle,
                                           trace.branches[kPairs[k][1]].angle);
}

int ClassifyBranchAngles(const JunctionTrace& trace) {
  int largest = 0;
  for (int k = 1; k < 3; ++k)
    if (trace.differences[k] > trace.differences[largest]) largest = k;
  const int widest = trace.differences[largest];
  const int other1 = trace.differences[largest == 0 ? 1 : 0];
  const int other2 = trace.differences[largest == 2 ? 1 : 2];
  const auto within = [](int d, int low, int high) { return d > low && d < high; };
  if (widest > 165 && within(other1, 75, 105) && within(other2, 75, 105)) return 1;
  if (widest > 140 && within(other1, 45, 140) && within(other2, 45, 140)) return 2;
  return -1;
}

namespace {

// Two branches of one junction that end on the same pixel close a loop: its
// longer side, when short, is erased but for the junction and that pixel.
// Returns false when no loop is found (R1 is then still erased).
bool RepairLoop(RowImage skeleton, const JunctionTrace& r1) {
  constexpr int kLoopPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  int loop = -1;
  for (int k = 0; k < 3; ++k)
    if (SameLastPixel(r1.branches[kLoopPairs[k][0]], r1.branches[kLoopPairs[k][1]])) loop = k;
  if (loop < 0) return false;
  const int first = kLoopPairs[loop][0];
  const int second = kLoopPairs[loop][1];
  const int longer = r1.branches[second].length > r1.branches[first].length ? second : first;
  const int erased = r1.branches[longer].length <= kLongestErasedLoop ? longer : -1;
  for (int i = 0; i < 3; ++i)
    if (i != erased) SetBranch(skeleton, r1.branches[i], kRidgePixel);
  return true;
}

// Three junctions pairwise joined by short branches become one junction at
// their centroid. Returns true when it merged.
bool MergeTriangle(RowImage skeleton, const JunctionTrace& r1, int i, const JunctionTrace& r2) {
  const JunctionBranch& toA = r1.branches[i];
  const int ax = toA.x[toA.length - 1];
  const int ay = toA.y[toA.length - 1];
  for (int p : kOthers[i]) {
    const JunctionBranch& toB = r1.branches[p];
    for (const JunctionBranch& fromA : r2.branches) {
      if (!SameLastPixel(toB, fromA)) continue;
      SetBranch(skeleton, toA, kBackgroundPixel);
      SetBranch(skeleton, toB, kBackgroundPixel);
      SetBranch(skeleton, fromA, kBackgroundPixel);
      const int bx = toB.x[toB.length - 1];
      const int by = toB.y[toB.length - 1];
      const int cx = (ax + bx + r1.junctionX) / 3;
      const int cy = (ay + by + r1.junctionY) / 3;
      DrawRidgeLine(cx, cy, ax, ay, skeleton);
      DrawRidgeLine(cx, cy, bx, by, skeleton);
      DrawRidgeLine(cx, cy, r1.junctionX, r1.junctionY, skeleton);
      return true;
    }
  }
  return false;
}

}  // namespace

void RepairBifurcation(int width, int height, RowImage skeleton, int x, int y,
                       int shortBranchLimit, int bridgeLimit) {
  JunctionTrace r1;
  TraceBranch(skeleton, width, height, x, y, r1, 0);
  bool reachesJunction = false;
  for (const JunctionBranch& branch : r1.branches)
    reachesJunction |= branch.endType == kBranchReachedJunction;
  if (!reachesJunction) {
    SetTrace(skeleton, r1, kRidgePixel);
    return;
  }
  if (RepairLoop(skeleton, r1)) return;
  SetTrace(skeleton, r1, kRidgePixel);

  int shortBranches = 0;
  for (const JunctionBranch& branch : r1.branches) shortBranches += branch.length <= shortBranchLimit;

  JunctionTrace r2;
  for (int i = 0; i < 3; ++i) {
    const JunctionBranch& link = r1.branches[i];
    if (link.endType != kBranchReachedJunction) continue;
    TraceBranch(skeleton, width, height, link.x[link.length - 1], link.y[link.length - 1], r2, 1);
    if (shortBranches >= 2 && MergeTriangle(skeleton, r1, i, r2)) return;

    // The branch of the far junction that runs back along the link.
    const int middle = link.length / 2;
    int back = 0;
    for (int q = 2; q >= 0; --q)
      if (HoldsPixel(r2.branches[q], link.x[middle], link.y[middle])) back = q;
    const JunctionBranch& farSide1 = r2.branches[kOthers[back][0]];
    const JunctionBranch& farSide2 = r2.branches[kOthers[back][1]];

    if (link.length < bridgeLimit && ClassifyBranchAngles(r1) == 2 && ClassifyBranchAngles(r2) == 2) {
      // Remove the bridge; its two end junctions stay on their ridges.
      SetBranch(skeleton, link, kBackgroundPixel);
      for (int p : kOthers[i]) {
        const JunctionBranch& side = r1.branches[p];
        SetPixels(skeleton, side, 0, std::min(side.length, kRestoredBridgeEnds), kRidgePixel);
      }
      SetBranch(skeleton, farSide1, kRidgePixel);
      SetBranch(skeleton, farSide2, kRidgePixel);
      return;
    }
    if (link.length <= kLongestStub &&
        AngleDifference(r1.branches[kOthers[i][0]].angle, r1.branches[kOthers[i][1]].angle) <=
            kStubAlignment &&
        AngleDifference(farSide1.angle, farSide2.angle) <= kStubAlignment &&
        link.length >= kShortestStub) {
      SetPixels(skeleton, link, 1, link.length - 1, kBackgroundPixel);
    }
  }
}

void CleanBifurcations(int width, int height, RowImage skeleton, RowImage orientation,
                       int shortBranchLimit, int bridgeLimit) {
  const bool sixteen = SixteenPixelScanActive();
  for (int y = 1; y < height - 1; ++y) {
    ScanRidgePixels(width, skeleton, orientation[y], y, 1, width - 2, TransitionBit(3), sixteen,
                    [&](int x) {
                      RepairBifurcation(width, height, skeleton, x, y, shortBranchLimit,
                                        bridgeLimit);
                      return false;
                    });
  }
}

}  // namespace tqe
