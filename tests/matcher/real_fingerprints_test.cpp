// The matcher on minutiae extracted from real fingerprint images: genuine
// pairs (an impression against itself re-imaged: rotated and shifted, or cut
// differently) must score far above pairs of different fingers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/extraction_test_images.h"
#include "engine/feature_extraction.h"
#include "engine/settings.h"
#include "matcher/matching_variants.h"
#include "matcher/minutiae_matching.h"
#include "synthetic_sets.h"

namespace tqe {
namespace {

using test_images::Cropped;
using test_images::GreyPixels;
using test_images::Rotated;

struct Print {
  std::string name;
  int finger;  // prints of one finger share this number
  GreyPixels image;
};

class ExtractedSet {
 public:
  explicit ExtractedSet(const GreyPixels& image) {
    EXPECT_TRUE(CreateMinutiaeSet(&set_, &summary_));
    ExtractionSettings settings{};
    SetDefaultSettings(&settings);
    test_images::RowCopy rows(image);
    ExtractFeatures(&settings, image.width, image.height, rows.get(), 100, set_, summary_, 0,
                    kQualityBlocks);
  }
  ~ExtractedSet() { DestroyMinutiaeSet(set_, summary_); }
  ExtractedSet(const ExtractedSet&) = delete;
  ExtractedSet& operator=(const ExtractedSet&) = delete;
  const MinutiaeSet& set() const { return *set_; }

 private:
  MinutiaeSet* set_ = nullptr;
  ExtractionSummary* summary_ = nullptr;
};

TEST(RealFingerprints, GenuinePairsScoreFarAboveDifferentFingers) {
  const GreyPixels little = test_images::LoadBmp(TQE_TEST_DATA_DIR "/plain_right_little.bmp");
  const GreyPixels index = test_images::LoadBmp(TQE_TEST_DATA_DIR "/ink_right_index.bmp");
  const GreyPixels thumb = test_images::LoadBmp(TQE_TEST_DATA_DIR "/ink_right_thumb.bmp");
  const GreyPixels card =
      test_images::LoadRaw(TQE_TEST_DATA_DIR "/left_little_card_512.raw", 512, 512);
  const GreyPixels thumb800 =
      test_images::LoadRaw(TQE_TEST_DATA_DIR "/right_thumb_800.raw", 800, 800);
  for (const GreyPixels* image : {&little, &index, &thumb, &card, &thumb800})
    ASSERT_FALSE(image->empty());
  const std::vector<Print> prints = {
      {"plain_right_little", 0, little},
      {"plain_right_little rotated 12, moved", 0, Rotated(little, 12, 10, -6)},
      {"plain_right_little cut 24 left, 40 top", 0, Cropped(little, 24, 40)},
      {"ink_right_index", 1, index},
      {"ink_right_index rotated -10, moved", 1, Rotated(index, -10, -8, 5)},
      {"ink_right_thumb", 2, thumb},
      {"ink_right_thumb cut 30 left, 20 top", 2, Cropped(thumb, 30, 20)},
      {"left_little_card_512", 3, card},
      {"right_thumb_800", 4, thumb800},
  };
  std::vector<std::unique_ptr<ExtractedSet>> sets;
  for (const Print& p : prints) {
    sets.push_back(std::make_unique<ExtractedSet>(p.image));
    ASSERT_GE(sets.back()->set().count, 12) << p.name;
  }

  const MatchParams params = test::TestMatchParams();
  MatcherContext context, noWeights;
  ASSERT_TRUE(CreateMatcherContext(250, 64, 64, 250, 64, 64, &params, &context));
  ASSERT_TRUE(CreateMatcherContextNoWeights(250, 64, 64, 250, 64, 64, nullptr, &noWeights));
  int lowestGenuine[2] = {kMaxMatchScore, kMaxMatchScore};
  int highestImpostor[2] = {0, 0};
  for (size_t i = 0; i < prints.size(); ++i)
    for (size_t j = 0; j < prints.size(); ++j) {
      if (i == j) continue;
      const MinutiaeSet* s1 = &sets[i]->set();
      const MinutiaeSet* s2 = &sets[j]->set();
      const int scores[2] = {MatchMinutiae(s1, s2, &context, &params, nullptr, 1, nullptr),
                             MatchMinutiaeNoBlockMap(s1, s2, &noWeights, &params, nullptr, 1)};
      const bool genuine = prints[i].finger == prints[j].finger;
      for (int k = 0; k < 2; ++k) {
        if (genuine) lowestGenuine[k] = std::min(lowestGenuine[k], scores[k]);
        if (!genuine) highestImpostor[k] = std::max(highestImpostor[k], scores[k]);
      }
      std::printf("%-8s %5d %5d  %s (%d) / %s (%d)\n", genuine ? "genuine" : "other", scores[0],
                  scores[1], prints[i].name.c_str(), s1->count, prints[j].name.c_str(), s2->count);
    }
  std::printf("lowest genuine %d / %d, highest other %d / %d\n", lowestGenuine[0], lowestGenuine[1],
              highestImpostor[0], highestImpostor[1]);
  for (int k = 0; k < 2; ++k) EXPECT_GT(lowestGenuine[k], 3 * highestImpostor[k]) << k;
  DestroyMatcherContext(&context);
  DestroyMatcherContextNoWeights(&noWeights);
}

}  // namespace
}  // namespace tqe
