// The record behind a matcher handle: the matching parameters, the search
// mode and the work memory of one thread's matches.
#pragma once

#include "include/tqematcher.h"
#include "matcher/cached_matching.h"
#include "matcher/matcher_records.h"

struct TQM_Matcher {
  tqe::MatchParams params{};
  int searchMode = TQM_SEARCH_PLAIN;
  // Pair tables and work arrays for sets of up to 250 minutiae on grids of up
  // to 64 by 64 blocks, the largest the matcher uses.
  tqe::MatcherContext context{};
  // The same for templates without block maps, which the matcher without
  // block maps compares (it weighs no qualities).
  tqe::MatcherContext noMapContext{};
  // The reduced copies of the cached search, the handle's own so that
  // handles on different threads never share them.
  tqe::CachedMatchSets cachedSets;
};

namespace tqe {

// The parameters of a new handle.
MatchParams DefaultMatchParams();

// The handle's parameter id, or nullptr for an unknown id; the range of
// accepted values goes to *least and *most.
int* MatcherParameter(TQM_Matcher* matcher, int id, int* least, int* most);

}  // namespace tqe
