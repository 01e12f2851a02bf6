#include "module/nfiq/nfiq_false_minutiae.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "module/nfiq/nfiq_map_cleanup.h"
#include "module/nfiq/nfiq_rounding.h"

namespace tqe::nfiq {

namespace {

using Minutiae = std::vector<Minutia>;

double Angle(const Minutia& m) { return m.direction * std::numbers::pi / (kMinutiaDirections / 2); }

int SquaredDistance(Point a, Point b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

double Distance(Point a, Point b) { return std::sqrt(static_cast<double>(SquaredDistance(a, b))); }

bool Opposed(const Minutia& a, const Minutia& b) {
  return CircularDistance(a.direction, b.direction, kMinutiaDirections) > kOpposedDirectionGap;
}

bool OnFeature(const BinaryImage& b, const Minutia& m) {
  return b.At(m.pixel.x, m.pixel.y) == m.type;
}

// The block of a pixel, by plain division.
size_t BlockOf(const BlockMaps& maps, Point p) {
  return maps.Index(p.x / kBlockSide, p.y / kBlockSide);
}

void EraseFlagged(Minutiae* minutiae, const std::vector<bool>& flagged) {
  size_t kept = 0;
  for (size_t i = 0; i < minutiae->size(); ++i) {
    if (!flagged[i]) (*minutiae)[kept++] = (*minutiae)[i];
  }
  minutiae->resize(kept);
}

void SortByPosition(Minutiae* minutiae, bool columnsFirst, int width) {
  std::stable_sort(minutiae->begin(), minutiae->end(), [&](const Minutia& a, const Minutia& b) {
    const auto key = [&](const Minutia& m) {
      return columnsFirst ? m.pixel.x * width + m.pixel.y : m.pixel.y * width + m.pixel.x;
    };
    return key(a) < key(b);
  });
}

enum class PairOutcome { kNone, kBoth, kIgnore };

// The pair loop of the islands, hooks and overlaps: each minutia f not yet
// flagged against the later ones s up to maxDy rows below; test decides on
// each pair, and f goes on pairing after it has been flagged with an s.
template <typename Test>
void RemovePairs(const BinaryImage& b, Minutiae* minutiae, int maxDy, bool sameTypeOnly,
                 Test test) {
  Minutiae& m = *minutiae;
  std::vector<bool> flagged(m.size(), false);
  for (size_t f = 0; f < m.size(); ++f) {
    if (flagged[f]) continue;
    for (size_t s = f + 1; s < m.size(); ++s) {
      if (sameTypeOnly && m[s].type != m[f].type) continue;
      if (!OnFeature(b, m[f])) break;
      if (!OnFeature(b, m[s])) flagged[s] = true;
      if (flagged[s]) continue;
      if (m[s].pixel.y - m[f].pixel.y > maxDy) break;
      const PairOutcome outcome = test(m[f], m[s]);
      if (outcome == PairOutcome::kIgnore) {
        flagged[f] = true;
        break;
      }
      if (outcome == PairOutcome::kBoth) flagged[f] = flagged[s] = true;
    }
  }
  EraseFlagged(minutiae, flagged);
}

// Two opposed minutiae of the same type joined by a short contour both ways
// round enclose an island or a lake: it is filled and both go.
void RemoveIslandsAndLakes(BinaryImage* b, Minutiae* minutiae) {
  RemovePairs(*b, minutiae, kIslandDistance, true, [&](const Minutia& f, const Minutia& s) {
    if (SquaredDistance(f.pixel, s.pixel) > kIslandDistance * kIslandDistance || !Opposed(f, s)) {
      return PairOutcome::kNone;
    }
    const Trace there = TraceContour(*b, f.Contour(), kIslandTraceSteps, s.pixel, true);
    if (there.end == TraceEnd::kIgnore) return PairOutcome::kIgnore;
    if (there.end != TraceEnd::kLoop) return PairOutcome::kNone;
    const Trace back = TraceContour(*b, s.Contour(), kIslandTraceSteps, f.pixel, true);
    if (back.end == TraceEnd::kIgnore) return PairOutcome::kIgnore;
    if (back.end != TraceEnd::kLoop) return PairOutcome::kNone;
    std::vector<Point> loop{f.pixel};
    for (int i = 0; i < there.count; ++i) loop.push_back(there.points[i].pixel);
    loop.push_back(s.pixel);
    for (int i = 0; i < back.count; ++i) loop.push_back(back.points[i].pixel);
    FillLoop(b, loop, b->At(f.edge.x, f.edge.y));
    return PairOutcome::kBoth;
  });
}

// A bifurcation on a contour that closes within a few pixels sits on a hole.
void RemoveHoles(const BinaryImage& b, Minutiae* minutiae) {
  std::erase_if(*minutiae, [&](const Minutia& m) {
    return m.type == kBifurcation &&
           TraceContour(b, m.Contour(), kHoleTraceSteps, m.pixel, true).end != TraceEnd::kOpen;
  });
}

void RemovePointingToInvalidBlock(const BlockMaps& maps, Minutiae* minutiae) {
  std::erase_if(*minutiae, [&](const Minutia& m) {
    const double a = Angle(m);
    const int x = m.pixel.x - RoundTruncated(kPointingReach * std::sin(a));
    const int y = m.pixel.y + RoundTruncated(kPointingReach * std::cos(a));
    const int bx = std::clamp(x / kBlockSide, 0, maps.width - 1);
    const int by = std::clamp(y / kBlockSide, 0, maps.height - 1);
    return maps.Direction(bx, by) == kInvalidDirection;
  });
}

// The three blocks next to the quadrant of its block that a minutia lies in
// must be inside the map and have a direction, or nearly all neighbours with
// one.
void RemoveNearInvalidBlock(const BlockMaps& maps, Minutiae* minutiae) {
  std::erase_if(*minutiae, [&](const Minutia& m) {
    const int bx = m.pixel.x / kBlockSide, by = m.pixel.y / kBlockSide;
    const int sx = m.pixel.x % kBlockSide < kNearInvalidMargin ? -1 : 1;
    const int sy = m.pixel.y % kBlockSide < kNearInvalidMargin ? -1 : 1;
    const Point neighbours[3] = {{bx + sx, by}, {bx + sx, by + sy}, {bx, by + sy}};
    for (const Point& n : neighbours) {
      if (!maps.Inside(n.x, n.y)) return true;
      if (maps.Direction(n.x, n.y) == kInvalidDirection &&
          ValidNeighbourCount(maps, n.x, n.y) < kFillNeighbours) {
        return true;
      }
    }
    return false;
  });
}

struct Extremum {
  int index;
  bool minimum;
};

// The turning points of a sequence, plateaus counted at their middle.
std::vector<Extremum> Extrema(const std::vector<int>& r) {
  std::vector<Extremum> extrema;
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  int state = sign(r[1] - r[0]);
  int start = 0;
  for (int i = 1; i + 1 < static_cast<int>(r.size()); ++i) {
    const int delta = sign(r[i + 1] - r[i]);
    if (delta == 0) continue;
    if (state == -delta || (state == 0 && i - start > 1)) {
      extrema.push_back({(start + i) / 2, delta > 0});
    }
    state = delta;
    start = i;
  }
  return extrema;
}

// A minutia on the side of a ridge moves to the tip its contour runs around,
// or goes when it has none.
bool AdjustSideMinutia(const BinaryImage& b, const BlockMaps& maps, Minutia* m) {
  std::vector<ContourPoint> contour;
  if (CentredContour(b, m->Contour(), kSideHalfContour, &contour) != CentredContourEnd::kComplete) {
    return false;
  }
  const double a = Angle(*m);
  const double s = std::sin(a), c = std::cos(a);
  std::vector<int> r(contour.size());
  for (size_t j = 0; j < contour.size(); ++j) {
    r[j] = RoundTruncated(contour[j].pixel.x * s - contour[j].pixel.y * c);
  }
  const std::vector<Extremum> extrema = Extrema(r);
  int tip = -1;
  if (extrema.size() == 1 && extrema[0].minimum) {
    tip = extrema[0].index;
  } else if (extrema.size() == 3 && extrema[0].minimum) {
    tip = r[extrema[0].index] < r[extrema[2].index] ? extrema[0].index : extrema[2].index;
  }
  if (tip < 0) return false;
  m->pixel = contour[static_cast<size_t>(tip)].pixel;
  m->edge = contour[static_cast<size_t>(tip)].edge;
  return maps.direction[BlockOf(maps, m->pixel)] != kInvalidDirection;
}

void RemoveSideMinutiae(const BinaryImage& b, const BlockMaps& maps, Minutiae* minutiae) {
  Minutiae kept;
  for (Minutia m : *minutiae) {
    if (AdjustSideMinutia(b, maps, &m)) kept.push_back(m);
  }
  *minutiae = std::move(kept);
}

// An ending and a bifurcation close together on one contour form a hook.
void RemoveHooks(const BinaryImage& b, Minutiae* minutiae) {
  RemovePairs(b, minutiae, kHookDistance, false, [&](const Minutia& f, const Minutia& s) {
    if (f.type == s.type || SquaredDistance(f.pixel, s.pixel) > kHookDistance * kHookDistance ||
        !Opposed(f, s)) {
      return PairOutcome::kNone;
    }
    switch (SearchContour(b, {f.edge, f.pixel}, kHookTraceSteps, s.pixel)) {
      case TraceEnd::kIgnore:
        return PairOutcome::kIgnore;
      case TraceEnd::kLoop:
        return PairOutcome::kBoth;
      case TraceEnd::kOpen:
        break;
    }
    return PairOutcome::kNone;
  });
}

// Two opposed minutiae of one type facing each other across a short free
// path are the two ends of a break in one ridge or valley.
void RemoveOverlaps(const BinaryImage& b, Minutiae* minutiae) {
  RemovePairs(b, minutiae, kOverlapDistance, false, [&](const Minutia& f, const Minutia& s) {
    const int d2 = SquaredDistance(f.pixel, s.pixel);
    if (f.type != s.type || d2 > kOverlapDistance * kOverlapDistance || !Opposed(f, s)) {
      return PairOutcome::kNone;
    }
    const int joining = LineDirection(f.pixel, s.pixel);
    const int facing = (f.direction + kMinutiaDirections / 2) % kMinutiaDirections;
    const bool aligned =
        CircularDistance(facing, joining, kMinutiaDirections) <= kOverlapDirectionGap ||
        d2 <= kOverlapNearDistance * kOverlapNearDistance;
    return aligned && ColourChangesAlong(b, f.pixel, s.pixel) <= kMaxFreePathChanges
               ? PairOutcome::kBoth
               : PairOutcome::kNone;
  });
}

// The contour points 10 and 20 steps away from a minutia either way round.
struct ContourArms {
  Point near[2];
  Point far[2];
};

bool MalformationArms(const BinaryImage& b, const Minutia& m, ContourArms* arms) {
  for (int side = 0; side < 2; ++side) {
    const Trace t = TraceContour(b, m.Contour(), kMalformationSteps, m.pixel, side == 1);
    if (t.end != TraceEnd::kOpen || t.count < kMalformationSteps) return false;
    arms->near[side] = t.points[kMalformationMidStep - 1].pixel;
    arms->far[side] = t.points[kMalformationSteps - 1].pixel;
  }
  return true;
}

bool IsMalformed(const BinaryImage& b, const BlockMaps& maps, const Minutia& m) {
  ContourArms arms;
  if (!MalformationArms(b, m, &arms)) return true;
  const double nearWidth = Distance(arms.near[0], arms.near[1]);
  const double farWidth = Distance(arms.far[0], arms.far[1]);
  if (nearWidth == 0.0 || farWidth == 0.0) return true;
  if (maps.lowFlow[BlockOf(maps, m.pixel)] && farWidth > kMalformationMaxLength) return true;
  const std::vector<Point> line = LinePixels(arms.far[0], arms.far[1]);
  const bool crossesOther = std::any_of(line.begin(), line.end(),
                                        [&](const Point& p) { return b.At(p.x, p.y) != m.type; });
  return crossesOther && Truncated(farWidth / nearWidth) > kMalformationMaxRatio;
}

void RemoveMalformations(const BinaryImage& b, const BlockMaps& maps, Minutiae* minutiae) {
  std::erase_if(*minutiae, [&](const Minutia& m) { return IsMalformed(b, maps, m); });
}

// The first pixel of the feature colour from `from` along (dx, dy), within
// kPoreSearchSteps steps, with a 4-adjacent edge pixel of the other colour.
bool SearchAlong(const BinaryImage& b, Point from, double dx, double dy, uint8_t feature,
                 ContourPoint* found) {
  double x = from.x, y = from.y;
  Point previous = from;
  for (int i = 0; i < kPoreSearchSteps; ++i) {
    x += dx;
    y += dy;
    const Point p{RoundHalfAway(x), RoundHalfAway(y)};
    if (!b.Inside(p.x, p.y)) return false;
    if (b.At(p.x, p.y) == feature) {
      ContourPoint cp{p, previous};
      const int ex = previous.x - p.x, ey = previous.y - p.y;
      if (ex != 0 && ey != 0) {
        if (b.At(previous.x - ex, previous.y) != feature) {
          cp.edge = {previous.x - ex, previous.y};
        } else if (b.At(previous.x, previous.y - ey) != feature) {
          cp.edge = {previous.x, previous.y - ey};
        } else {
          cp.pixel = {p.x, p.y + ey};
        }
      }
      *found = cp;
      return true;
    }
    previous = p;
  }
  return false;
}

// The last points of the traces steps long either way round from start.
bool TraceEnds(const BinaryImage& b, ContourPoint start, int firstSteps, bool firstClockwise,
               int secondSteps, Point* first, Point* second) {
  const Trace a = TraceContour(b, start, firstSteps, start.pixel, firstClockwise);
  const Trace c = TraceContour(b, start, secondSteps, start.pixel, !firstClockwise);
  if (a.end != TraceEnd::kOpen || c.end != TraceEnd::kOpen || a.count < firstSteps ||
      c.count < secondSteps) {
    return false;
  }
  *first = a.Last().pixel;
  *second = c.Last().pixel;
  return true;
}

// A minutia in a low-flow or high-curvature block whose neighbourhood across
// its direction is of the other colour, with walls that do not widen, sits
// on a pore.
bool IsPore(const BinaryImage& b, const BlockMaps& maps, const Minutia& m) {
  const size_t block = BlockOf(maps, m.pixel);
  if (!(maps.lowFlow[block] || maps.highCurvature[block]) ||
      maps.direction[block] == kInvalidDirection) {
    return false;
  }
  const double a = Angle(m);
  const double s = std::sin(a), c = std::cos(a);
  const Point r{RoundTruncated(m.pixel.x - kPoreReach * s),
                RoundTruncated(m.pixel.y + kPoreReach * c)};
  const uint8_t feature = static_cast<uint8_t>(m.type);
  if (!b.Inside(r.x, r.y) || b.At(r.x, r.y) == feature) return false;
  ContourPoint p, q;
  Point pa, pc, pb, pd;
  if (!SearchAlong(b, r, -c, -s, feature, &p)) return true;
  if (!TraceEnds(b, p, kPoreLongTrace, false, kPoreShortTrace, &pb, &pd)) return true;
  if (!SearchAlong(b, r, c, s, feature, &q)) return true;
  if (!TraceEnds(b, q, kPoreLongTrace, true, kPoreShortTrace, &pa, &pc)) return true;
  const double cd = SquaredDistance(pc, pd);
  return cd > kPoreMinSquaredWidth && SquaredDistance(pa, pb) / cd <= kPoreMaxRatio;
}

void RemovePores(const BinaryImage& b, const BlockMaps& maps, Minutiae* minutiae) {
  std::erase_if(*minutiae, [&](const Minutia& m) { return IsPore(b, maps, m); });
}

void RemoveDuplicates(int width, Minutiae* minutiae) {
  SortByPosition(minutiae, true, width);
  Minutiae& m = *minutiae;
  for (size_t i = m.size(); i-- > 1;) {
    if (m[i].pixel == m[i - 1].pixel) m.erase(m.begin() + static_cast<ptrdiff_t>(i - 1));
  }
}

}  // namespace

void RemoveFalseMinutiae(BinaryImage* b, const BlockMaps& maps, Minutiae* minutiae,
                         const RemovalObserver& afterStep) {
  const auto done = [&] {
    if (afterStep) afterStep(*minutiae);
  };
  SortByPosition(minutiae, false, b->width);
  done();
  RemoveIslandsAndLakes(b, minutiae);
  done();
  RemoveHoles(*b, minutiae);
  done();
  RemovePointingToInvalidBlock(maps, minutiae);
  done();
  RemoveNearInvalidBlock(maps, minutiae);
  done();
  RemoveSideMinutiae(*b, maps, minutiae);
  done();
  RemoveHooks(*b, minutiae);
  done();
  RemoveOverlaps(*b, minutiae);
  done();
  RemoveMalformations(*b, maps, minutiae);
  done();
  RemovePores(*b, maps, minutiae);
  done();
  RemoveDuplicates(b->width, minutiae);
  done();
}

}  // namespace tqe::nfiq
