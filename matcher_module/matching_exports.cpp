// One-to-one scores and one-to-many searches of prepared templates.
//
// Two templates that both carry block orientation maps are compared by the
// matcher that rescores by the maps; any other pair by the matcher without
// block maps, in which the minutiae's own directions stand in for the maps
// (a standard record carries none, and a map of undefined blocks would veto
// every alignment).
#include <algorithm>
#include <utility>
#include <vector>

#include "include/tqematcher.h"
#include "matcher/cached_matching.h"
#include "matcher/matching_variants.h"
#include "matcher/minutiae_matching.h"
#include "matcher_module/export_guard.h"
#include "matcher_module/matcher_handle.h"
#include "matcher_module/prepared_template.h"

using namespace tqe;

namespace {

bool BothHaveBlockMaps(const TQM_PreparedTemplate* a, const TQM_PreparedTemplate* b) {
  return a->hasBlockMap && b->hasBlockMap;
}

// The plain score of probe against candidate. set1Changed as for the
// matcher: 0 only when the context of that pair's kind last matched this
// probe.
int PlainScore(TQM_Matcher* m, const TQM_PreparedTemplate* probe,
               const TQM_PreparedTemplate* candidate, int set1Changed) {
  if (BothHaveBlockMaps(probe, candidate))
    return MatchMinutiae(&probe->set, &candidate->set, &m->context, &m->params, nullptr,
                         set1Changed, nullptr);
  return MatchMinutiaeNoBlockMap(&probe->set, &candidate->set, &m->noMapContext, &m->params,
                                 nullptr, set1Changed);
}

// One search's walk over the gallery: the probe's tables are built once per
// context, and the cached match keeps its state.
class SearchWalk {
 public:
  SearchWalk(TQM_Matcher* m, const TQM_PreparedTemplate* probe) : m_(m), probe_(probe) {}

  int Score(const TQM_PreparedTemplate* entry) {
    if (!BothHaveBlockMaps(probe_, entry)) {
      const int score = PlainScore(m_, probe_, entry, noMapFirst_);
      noMapFirst_ = 0;
      return score;
    }
    if (m_->searchMode == TQM_SEARCH_PLAIN) {
      const int score = PlainScore(m_, probe_, entry, cachedState_);
      cachedState_ = 0;
      return score;
    }
    return MatchMinutiaeCachedWith(&m_->cachedSets, &probe_->set, &entry->set, &m_->context,
                                   &m_->params, nullptr, &cachedState_,
                                   m_->searchMode == TQM_SEARCH_CACHED_REDUCED);
  }

 private:
  TQM_Matcher* m_;
  const TQM_PreparedTemplate* probe_;
  int cachedState_ = 1;  // set 1 is new to the context with block maps
  int noMapFirst_ = 1;   // and to the context without
};

}  // namespace

TQM_API(int) TQM_Match(TQM_HANDLE handle, TQM_TEMPLATE probe, TQM_TEMPLATE candidate, int* score) {
  if (!handle || !probe || !candidate || !score) return TQM_ERR_INVALID_PARAMETERS;
  *score = PlainScore(handle, probe, candidate, 1);
  return TQM_OK;
}

TQM_API(int) TQM_Search(TQM_HANDLE handle, TQM_TEMPLATE probe, const TQM_TEMPLATE* gallery,
                        int count, int k, int* indices, int* scores, int* found) {
  if (found) *found = 0;
  if (!handle || !probe || !gallery || !indices || !scores || !found || count < 1 || k < 1)
    return TQM_ERR_INVALID_PARAMETERS;
  if (std::find(gallery, gallery + count, nullptr) != gallery + count)
    return TQM_ERR_INVALID_PARAMETERS;
  return GuardExport([&] {
    // (score, index) of every entry; the best k first: higher scores, then
    // lower indices.
    std::vector<std::pair<int, int>> ranked(static_cast<size_t>(count));
    SearchWalk walk(handle, probe);
    for (int i = 0; i < count; ++i) ranked[static_cast<size_t>(i)] = {walk.Score(gallery[i]), i};
    const int kept = std::min(k, count);
    std::partial_sort(ranked.begin(), ranked.begin() + kept, ranked.end(),
                      [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
                        return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    for (int i = 0; i < kept; ++i) {
      scores[i] = ranked[static_cast<size_t>(i)].first;
      indices[i] = ranked[static_cast<size_t>(i)].second;
    }
    *found = kept;
    return TQM_OK;
  });
}
