#include "matcher/cached_matching.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "matcher/minutiae_matching.h"

namespace tqe {

namespace {

constexpr int kIsolationDistanceSquared = 100;  // no other minutia within 10 pixels
constexpr int kMarginBefore = 8;                // pixels kept above and left of the minutiae
constexpr int kMarginAfter = 23;                // and below and right, before the block cut

int64_t SquaredDistance(int dx, int dy) {
  return static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
}

// First and one-past-last block along one axis covering the values lo..hi
// with the margins, within a grid of blocks.
void CoveredBlocks(int lo, int hi, int blocks, int* first, int* end) {
  *first = std::max(0, lo - kMarginBefore) >> kBlockShift;
  *end = std::min((hi + kMarginAfter) & ~(kBlockSide - 1), kBlockSide * blocks) >> kBlockShift;
}

// Each operation's module-wide pair of work sets, allocated on its first
// call and freed when the library is unloaded.
CachedMatchSets g_cachedPair;
CachedMatchSets g_cachedPair2;

}  // namespace

void ReduceMinutiaeSet(const MinutiaeSet* source, MinutiaeSet* target, int k) {
  const int count = std::max<int>(source->count, 0);
  k = std::clamp(k, 0, static_cast<int>(target->capacity));
  if (count <= k) {
    CopyMinutiaeSet(target, source);
    return;
  }
  // Isolation and centre distance of every minutia.
  const int centreX = 8 * source->gridW;
  const int centreY = 8 * source->gridH;
  std::vector<uint8_t> isolated(count, 1);
  std::vector<int64_t> centreDistance(count);
  for (int i = 0; i < count; ++i) {
    centreDistance[i] = SquaredDistance(source->x[i] - centreX, source->y[i] - centreY);
    for (int j = i + 1; j < count; ++j) {
      if (SquaredDistance(source->x[j] - source->x[i], source->y[j] - source->y[i]) <=
          kIsolationDistanceSquared) {
        isolated[i] = isolated[j] = 0;
      }
    }
  }
  // Rank of each minutia: how many come before it in the keeping order.
  std::vector<int> rank(count, 0);
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      const bool jFirst = isolated[j] != isolated[i] ? isolated[j] > isolated[i]
                                                     : centreDistance[j] < centreDistance[i];
      ++rank[jFirst ? i : j];
    }
  }
  int kept = 0;
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < count; ++i) {
    if (rank[i] >= k) continue;
    const int x = source->x[i], y = source->y[i];
    minX = kept == 0 ? x : std::min(minX, x);
    maxX = kept == 0 ? x : std::max(maxX, x);
    minY = kept == 0 ? y : std::min(minY, y);
    maxY = kept == 0 ? y : std::max(maxY, y);
    target->x[kept] = source->x[i];
    target->y[kept] = source->y[i];
    target->angle[kept] = source->angle[i];
    target->quality[kept] = source->quality[i];
    target->type[kept] = source->type[i];
    ++kept;
  }
  target->count = kept;

  // The block map around the kept minutiae; the rest of the grid is empty.
  target->gridW = source->gridW;
  target->gridH = source->gridH;
  const int gridW = std::min<int>(source->gridW, kBlockMapSide);
  const int gridH = std::min<int>(source->gridH, kBlockMapSide);
  int firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  if (kept > 0) {
    CoveredBlocks(minY, maxY, gridH, &firstRow, &endRow);
    CoveredBlocks(minX, maxX, gridW, &firstColumn, &endColumn);
  }
  for (int r = 0; r < gridH; ++r) {
    for (int c = 0; c < gridW; ++c) {
      const bool covered = r >= firstRow && r < endRow && c >= firstColumn && c < endColumn;
      target->blockMap[r][c] = covered ? source->blockMap[r][c] : kNoBlockOrientation;
    }
  }
}

CachedMatchSets::~CachedMatchSets() {
  FreeMinutiaeArrays(&set1_);
  FreeMinutiaeArrays(&set2_);
}

bool CachedMatchSets::Ready() {
  if (ready_) return true;
  if (!InitMinutiaeSet(&set1_, kCachedSetCapacity)) return false;
  if (!InitMinutiaeSet(&set2_, kCachedSetCapacity)) {
    FreeMinutiaeArrays(&set1_);
    return false;
  }
  set1_.count = 0;
  set2_.count = 0;
  ready_ = true;
  return true;
}

int MatchMinutiaeCachedWith(CachedMatchSets* cache, const MinutiaeSet* set1,
                            const MinutiaeSet* set2, MatcherContext* context,
                            const MatchParams* params, MatchResult* result, int* state,
                            int reduced) {
  const int set1Changed = *state;
  if (!cache->Ready()) return 0;
  if (reduced == 0) {
    int score =
        MatchMinutiae(set1, set2, context, params, result, set1Changed, &kFirstMatchOptions);
    if (score >= kSecondMatchScore) {
      score = MatchMinutiae(set1, set2, context, params, result, 0, &kSecondMatchOptions);
    }
    *state = 0;
    return score;
  }
  if (set1Changed != 0) ReduceMinutiaeSet(set1, cache->set1(), kReducedMinutiae);
  ReduceMinutiaeSet(set2, cache->set2(), kReducedMinutiae);
  const int score = MatchMinutiae(cache->set1(), cache->set2(), context, params, result, set1Changed,
                                  &kReducedFirstMatchOptions);
  if (score < kReducedSecondMatchScore) {
    *state = 0;
    return score;
  }
  *state = 1;
  return MatchMinutiae(set1, set2, context, params, result, 1, &kSecondMatchOptions);
}


int MatchMinutiaeCached(const MinutiaeSet* set1, const MinutiaeSet* set2, MatcherContext* context,
                        const MatchParams* params, MatchResult* result, int* state, int reduced) {
  return MatchMinutiaeCachedWith(&g_cachedPair, set1, set2, context, params, result, state, reduced);
}

int MatchMinutiaeCached2(const MinutiaeSet* set1, const MinutiaeSet* set2, MatcherContext* context,
                         const MatchParams* params, MatchResult* result, int* state, int reduced) {
  return MatchMinutiaeCachedWith(&g_cachedPair2, set1, set2, context, params, result, state, reduced);
}

}  // namespace tqe
