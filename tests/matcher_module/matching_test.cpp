// Scores of the matcher library on the bundled templates: the same as the
// internal matcher's for the same minutiae, genuine pairs far above pairs of
// different fingers in every format, and searches that rank as the
// one-to-one scores do, from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "engine/records.h"
#include "matcher/cached_matching.h"
#include "matcher/matching_variants.h"
#include "matcher/minutiae_matching.h"
#include "matcher_test_support.h"
#include "templates/converter/native_format.h"
#include "templates/converter/template_converter.h"
#include "templates/native_template.h"

namespace tqe::test {
namespace {

std::vector<Prepared> PrepareAll(const std::string& kind) {
  std::vector<Prepared> prepared;
  for (const MatcherPrint& print : MatcherPrints()) {
    prepared.emplace_back(BundledTemplate(print, kind));
    EXPECT_EQ(prepared.back().status(), TQM_OK) << print.name << "." << kind;
  }
  return prepared;
}

// The minutiae sets of the bundled native templates, read by the library's
// own template reader, and of the ISO/IEC 19794-2 records, read by the
// converter; contexts with the handle's parameters.
class InternalMatcher {
 public:
  explicit InternalMatcher(TQM_HANDLE handle)
      : sets_(MatcherPrints().size()), isoSets_(MatcherPrints().size()) {
    const int ids[] = {TQM_PARAM_MAX_ROTATION,         TQM_PARAM_DISTANCE_TOLERANCE,
                       TQM_PARAM_ANGLE_TOLERANCE,      TQM_PARAM_MIN_PAIR_DISTANCE,
                       TQM_PARAM_MIN_SEED_DISTANCE,    TQM_PARAM_MIN_MATCH_SHARE,
                       TQM_PARAM_TYPE_MISMATCH_WEIGHT, TQM_PARAM_TYPE_MISMATCH_FACTOR,
                       TQM_PARAM_QUALITY_RAMP,         TQM_PARAM_NEIGHBOUR_RADIUS};
    int32_t* fields[] = {&params_.maxRotation,        &params_.distanceTolerance,
                         &params_.angleTolerance,     &params_.minPairDistance,
                         &params_.minSeedDistance,    &params_.minMatchShare,
                         &params_.typeMismatchWeight, &params_.typeMismatchFactor,
                         &params_.qualityRampLength,  &params_.neighbourRadius};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(TQM_GetParameter(handle, ids[i], fields[i]), TQM_OK);
    EXPECT_TRUE(CreateMatcherContext(250, 64, 64, 250, 64, 64, &params_, &context_));
    EXPECT_TRUE(CreateMatcherContextNoWeights(250, 64, 64, 250, 64, 64, &params_, &noMaps_));
    for (size_t i = 0; i < sets_.size(); ++i) {
      const Bytes bytes = BundledTemplate(MatcherPrints()[i], "1024.tpl");
      EXPECT_TRUE(InitMinutiaeSet(&sets_[i], kMaxFeatureMinutiae));
      uint8_t edge = 0;
      EXPECT_EQ(ReadNativeTemplate(&sets_[i], &edge, std::span<const uint8_t>(bytes)), 0);
      const Bytes iso = BundledTemplate(MatcherPrints()[i], "1024.iso");
      const auto record = ImportTemplate(std::span<const uint8_t>(iso));
      EXPECT_TRUE(record && InitMinutiaeSet(&isoSets_[i], kMaxFeatureMinutiae));
      uint8_t twoBytes[2] = {};
      EXPECT_TRUE(record && MultiViewToMinutiaeSet(record.get(), &isoSets_[i], twoBytes));
    }
  }
  ~InternalMatcher() {
    DestroyMatcherContext(&context_);
    DestroyMatcherContextNoWeights(&noMaps_);
    for (MinutiaeSet& set : sets_) FreeMinutiaeArrays(&set);
    for (MinutiaeSet& set : isoSets_) FreeMinutiaeArrays(&set);
  }
  int Plain(int i, int j) {
    return MatchMinutiae(&sets_[i], &sets_[j], &context_, &params_, nullptr, 1, nullptr);
  }
  // Records carry no block maps: the matcher without them.
  int PlainIso(int i, int j) {
    return MatchMinutiaeNoBlockMap(&isoSets_[i], &isoSets_[j], &noMaps_, &params_, nullptr, 1);
  }
  int Cached(int i, int j, int* state, int reduced) {
    return MatchMinutiaeCached(&sets_[i], &sets_[j], &context_, &params_, nullptr, state, reduced);
  }

 private:
  MatchParams params_{};
  MatcherContext context_{};
  MatcherContext noMaps_{};
  std::vector<MinutiaeSet> sets_;
  std::vector<MinutiaeSet> isoSets_;
};

TEST(MatcherLibrary, ScoresAreThoseOfTheMatcherOnTheTemplatesMinutiae) {
  const Matcher matcher;
  InternalMatcher internal(matcher.get());
  const std::vector<Prepared> prepared = PrepareAll("1024.tpl");
  const std::vector<Prepared> iso = PrepareAll("1024.iso");
  const int n = static_cast<int>(prepared.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(Score(matcher.get(), prepared[i], prepared[j]), internal.Plain(i, j))
          << MatcherPrints()[i].name << " / " << MatcherPrints()[j].name;
      EXPECT_EQ(Score(matcher.get(), iso[i], iso[j]), internal.PlainIso(i, j))
          << MatcherPrints()[i].name << " / " << MatcherPrints()[j].name << " (ISO)";
    }
}

TEST(MatcherLibrary, GenuinePairsScoreFarAboveDifferentFingersInEveryFormat) {
  const Matcher matcher;
  const auto& prints = MatcherPrints();
  for (const char* kind : {"384.tpl", "1024.tpl", "1024.iso", "1024.ansi"}) {
    const std::vector<Prepared> prepared = PrepareAll(kind);
    int lowestGenuine = 9999, highestOther = 0;
    for (size_t i = 0; i < prints.size(); ++i)
      for (size_t j = 0; j < prints.size(); ++j) {
        if (i == j) continue;
        const int score = Score(matcher.get(), prepared[i], prepared[j]);
        if (prints[i].finger == prints[j].finger) lowestGenuine = std::min(lowestGenuine, score);
        else highestOther = std::max(highestOther, score);
      }
    std::printf("%-9s lowest genuine %4d, highest other %4d\n", kind, lowestGenuine, highestOther);
    EXPECT_GT(lowestGenuine, 3 * highestOther) << kind;
  }
}

// The best k of a search are the k best one-to-one scores in plain mode, and
// in the cached modes the scores of the cached match over the gallery in
// order; searches on several threads, each with its own handle, agree.
TEST(MatcherLibrary, SearchRanksAsTheMatchesDoAndRunsOnSeveralThreads) {
  const std::vector<Prepared> prepared = PrepareAll("1024.tpl");
  std::vector<TQM_TEMPLATE> gallery;
  for (const Prepared& p : prepared) gallery.push_back(p.get());
  const int n = static_cast<int>(gallery.size());
  const Matcher matcher;
  InternalMatcher internal(matcher.get());
  for (int mode : {TQM_SEARCH_PLAIN, TQM_SEARCH_CACHED, TQM_SEARCH_CACHED_REDUCED}) {
    ASSERT_EQ(TQM_SetParameter(matcher.get(), TQM_PARAM_SEARCH_MODE, mode), TQM_OK);
    for (int probe = 0; probe < n; probe += 5) {
      // The expected ranking, from one-to-one scores or the cached match.
      std::vector<std::pair<int, int>> expected;
      int state = 1;
      for (int i = 0; i < n; ++i) {
        const int score = mode == TQM_SEARCH_PLAIN
                              ? Score(matcher.get(), prepared[probe], prepared[i])
                              : internal.Cached(probe, i, &state, mode == TQM_SEARCH_CACHED_REDUCED);
        expected.push_back({-score, i});
      }
      std::sort(expected.begin(), expected.end());
      for (int k : {1, 3, n, n + 4}) {
        std::vector<int> indices(k, -1), scores(k, -1);
        int found = 0;
        ASSERT_EQ(TQM_Search(matcher.get(), gallery[probe], gallery.data(), n, k, indices.data(),
                             scores.data(), &found),
                  TQM_OK);
        ASSERT_EQ(found, std::min(k, n));
        for (int r = 0; r < found; ++r) {
          EXPECT_EQ(indices[r], expected[r].second) << mode << " " << probe << " " << r;
          EXPECT_EQ(scores[r], -expected[r].first) << mode << " " << probe << " " << r;
        }
        if (k > n) {
          EXPECT_EQ(indices[n], -1);
        }
      }
      if (mode == TQM_SEARCH_PLAIN) {
        EXPECT_EQ(expected[0].second, probe);
      }
    }

    // Every probe searched on four threads at once gives the single thread's
    // results.
    std::vector<std::vector<int>> single(n), threaded(n);
    auto searchAll = [&](TQM_HANDLE handle, int first, int step,
                         std::vector<std::vector<int>>* out) {
      for (int probe = first; probe < n; probe += step) {
        std::vector<int> indices(n), scores(n);
        int found = 0;
        TQM_Search(handle, gallery[probe], gallery.data(), n, n, indices.data(), scores.data(),
                   &found);
        indices.insert(indices.end(), scores.begin(), scores.end());
        (*out)[probe] = indices;
      }
    };
    searchAll(matcher.get(), 0, 1, &single);
    std::vector<Matcher> handles(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      TQM_SetParameter(handles[t].get(), TQM_PARAM_SEARCH_MODE, mode);
      threads.emplace_back(searchAll, handles[t].get(), t, 4, &threaded);
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(threaded, single) << mode;
  }
}

}  // namespace
}  // namespace tqe::test
