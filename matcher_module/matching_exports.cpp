// One-to-one scores and one-to-many searches of prepared templates.
#include <algorithm>
#include <utility>
#include <vector>

#include "include/tqematcher.h"
#include "matcher/cached_matching.h"
#include "matcher/minutiae_matching.h"
#include "matcher_module/export_guard.h"
#include "matcher_module/matcher_handle.h"
#include "matcher_module/prepared_template.h"

using namespace tqe;

namespace {

// The probe (set 1) against one gallery entry in the handle's search mode.
// state is that of the cached match: 1 for the first entry of a search.
int SearchScore(TQM_Matcher* matcher, const MinutiaeSet* probe, const MinutiaeSet* entry,
                int* state) {
  if (matcher->searchMode == TQM_SEARCH_PLAIN) {
    const int set1Changed = *state;
    *state = 0;
    return MatchMinutiae(probe, entry, &matcher->context, &matcher->params, nullptr, set1Changed,
                         nullptr);
  }
  return MatchMinutiaeCachedWith(&matcher->cachedSets, probe, entry, &matcher->context,
                                 &matcher->params, nullptr, state,
                                 matcher->searchMode == TQM_SEARCH_CACHED_REDUCED);
}

}  // namespace

TQM_API(int) TQM_Match(TQM_HANDLE handle, TQM_TEMPLATE probe, TQM_TEMPLATE candidate, int* score) {
  if (!handle || !probe || !candidate || !score) return TQM_ERR_INVALID_PARAMETERS;
  *score = MatchMinutiae(&probe->set, &candidate->set, &handle->context, &handle->params, nullptr,
                         1, nullptr);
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
    int state = 1;
    for (int i = 0; i < count; ++i)
      ranked[static_cast<size_t>(i)] = {SearchScore(handle, &probe->set, &gallery[i]->set, &state),
                                        i};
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
