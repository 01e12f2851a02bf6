// The row forms of the orientation rule give the scalar rule's code and
// reliability at every level, for the sums of real prints and for sums
// chosen where a float shortcut could go wrong: whole quotients and their
// neighbours at large magnitudes, ties, zero divisors, and chunks on both
// sides of the magnitude bound of the whole-number lanes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/directional_sums.h"
#include "engine/extraction_pipeline.h"
#include "engine/orientation_from_sums.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

struct SumRows {
  std::vector<int32_t> s0, s30, s60, s90;
  void Add(int32_t a, int32_t b, int32_t c, int32_t d) {
    s0.push_back(a), s30.push_back(b), s60.push_back(c), s90.push_back(d);
  }
  int Count() const { return static_cast<int>(s0.size()); }
};

// The (threshold, area) pairs: no contrast test, the estimators' own, a
// limit beyond every sum and a negative one.
constexpr std::pair<int32_t, int32_t> kContrastTests[] = {
    {0, 625}, {3, 625}, {INT32_MAX, INT32_MAX}, {-5, 625}};

// Both row forms at every level against OrientationFromSums, element by
// element; returns the number of wrong outputs and reports the first.
int WrongOutputs(const SumRows& s, const std::string& what) {
  const int count = s.Count();
  int wrong = 0;
  for (const auto& [threshold, area] : kContrastTests) {
    std::vector<OrientationEstimate> expected(count);
    for (int i = 0; i < count; ++i) {
      expected[i] = OrientationFromSums(s.s0[i], s.s30[i], s.s60[i], s.s90[i], threshold, area);
    }
    for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2}) {
      if (level > SupportedSimdLevel()) continue;
      SetSimdLevel(level);
      std::vector<uint8_t> codes(count), reliabilities(count), codesOnly(count);
      OrientationEstimatesFromSums(count, s.s0.data(), s.s30.data(), s.s60.data(), s.s90.data(),
                                   threshold, area, codes.data(), reliabilities.data());
      OrientationCodesFromSums(count, s.s0.data(), s.s30.data(), s.s60.data(), s.s90.data(),
                               codesOnly.data());
      for (int i = 0; i < count; ++i) {
        const bool right = codes[i] == expected[i].code && codesOnly[i] == expected[i].code &&
                           reliabilities[i] == expected[i].reliability;
        if (!right && wrong++ == 0) {
          ADD_FAILURE() << what << ", level " << static_cast<int>(level) << ", threshold "
                        << threshold << ", sums " << s.s0[i] << " " << s.s30[i] << " "
                        << s.s60[i] << " " << s.s90[i] << ": code " << int{codes[i]} << "/"
                        << int{codesOnly[i]} << " reliability " << int{reliabilities[i]}
                        << ", expected " << int{expected[i].code} << " "
                        << int{expected[i].reliability};
        }
      }
    }
  }
  SetSimdLevel(SupportedSimdLevel());
  return wrong;
}

// The window sums of the 800 x 800 thumb, as the pixel estimators form them,
// and the same multiplied by 3 and 4 (which puts chunks on both sides of the
// lanes' bound of 2^18).
TEST(OrientationRuleSimd, RealPrintSumsMatchTheScalarRule) {
  constexpr int kSide = 800;
  std::ifstream in(std::string(TQE_TEST_DATA_DIR) + "/right_thumb_800.raw", std::ios::binary);
  const std::vector<uint8_t> pixels{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(pixels.size(), size_t{kSide} * kSide);
  DirectionalWindows windows(kSide, kSide, kPixelOrientationRadius);
  DirectionalRow row(kSide);
  SumRows thumb;
  for (int y = 0; y < kSide; ++y) {
    windows.SumRow(y, [&](int j) { return &pixels[size_t(j) * kSide]; }, row);
    for (int x = 0; x < kSide; ++x) thumb.Add(row.s0[x], row.s30[x], row.s60[x], row.s90[x]);
  }
  for (int32_t factor : {1, 3, 4}) {
    SumRows s;
    for (int i = 0; i < thumb.Count(); ++i) {
      s.Add(factor * thumb.s0[i], factor * thumb.s30[i], factor * thumb.s60[i],
            factor * thumb.s90[i]);
    }
    EXPECT_EQ(WrongOutputs(s, "thumb sums times " + std::to_string(factor)), 0);
  }
}

// Every tuple of four sums 0..9, scaled so that the largest reaches from 9
// to just below the lanes' bound of 2^18 (and beyond it, to 2^20 and 2^22)
// and then moved by -1 or +1 in one sum: ties and equal sums, zero divisors,
// and quotients that are whole at large magnitudes together with their
// nearest neighbours above and below.
TEST(OrientationRuleSimd, WholeQuotientsAndTheirNeighboursMatchTheScalarRule) {
  for (int32_t scale : {1, 7, 4099, 29127, 116508, 466033}) {  // 9 * 29127 < 2^18 - 118
    SumRows s;
    for (int tuple = 0; tuple < 10000; ++tuple) {
      const int32_t v[4] = {tuple % 10, tuple / 10 % 10, tuple / 100 % 10, tuple / 1000};
      for (int moved = -1; moved < 4; ++moved) {
        for (int32_t step : {-1, 1}) {
          int32_t w[4];
          for (int k = 0; k < 4; ++k) w[k] = v[k] * scale + (k == moved ? step : 0);
          if (w[0] < 0 || w[1] < 0 || w[2] < 0 || w[3] < 0) continue;
          s.Add(w[0], w[1], w[2], w[3]);
          if (moved < 0) break;
        }
      }
    }
    EXPECT_EQ(WrongOutputs(s, "tuples times " + std::to_string(scale)), 0);
  }
}

// Random sums of every magnitude up to 2^22, and chunks that mix sums
// just below the bound, at it and far beyond (up to the largest int32) with
// zeros and ties; the row length leaves a tail after the last chunk.
TEST(OrientationRuleSimd, RandomAndBoundarySumsMatchTheScalarRule) {
  constexpr int32_t kBound = 1 << 18;
  const int32_t edges[] = {0, 1, kBound - 2, kBound - 1, kBound, kBound + 1, INT32_MAX};
  uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
  };
  SumRows random, mixed;
  for (int i = 0; i < 200003; ++i) {
    int32_t w[4];
    for (int32_t& v : w) {
      const int bits = static_cast<int>(next() % 23);  // 0..22
      v = static_cast<int32_t>(next() % (uint64_t{1} << bits));
    }
    random.Add(w[0], w[1], w[2], w[3]);
    // Edge values in two of every three runs of eight, so that the chunks
    // between stay on the lanes.
    for (int32_t& v : w) {
      if (i / 8 % 3 != 0 && next() % 4 == 0) v = edges[next() % std::size(edges)];
    }
    mixed.Add(w[0], w[1], w[2], w[3]);
  }
  EXPECT_EQ(WrongOutputs(random, "random sums"), 0);
  EXPECT_EQ(WrongOutputs(mixed, "sums at the bound"), 0);
}

// Plain windows give four sums of 0, which the row forms settle without the
// rule. A row of zeros with one sum of one direction raised, at every place
// of a chunk of 8 (1, a mid value and one beyond the lanes' bound), must still
// take the rule there and in the chunk around it.
TEST(OrientationRuleSimd, ZeroSumsBesideOneRaisedSum) {
  SumRows rows;
  for (int32_t raised : {1, 5000, 1 << 20}) {
    for (int direction = 0; direction < 4; ++direction) {
      for (int place = 0; place < 16; ++place) {
        for (int i = 0; i < 16; ++i) {
          const int32_t v = i == place ? raised : 0;
          rows.Add(direction == 0 ? v : 0, direction == 1 ? v : 0, direction == 2 ? v : 0,
                   direction == 3 ? v : 0);
        }
      }
    }
  }
  for (int i = 0; i < 21; ++i) rows.Add(0, 0, 0, 0);  // whole chunks and a tail of zeros
  EXPECT_EQ(WrongOutputs(rows, "zeros beside one sum"), 0);
}

}  // namespace
}  // namespace tqe
