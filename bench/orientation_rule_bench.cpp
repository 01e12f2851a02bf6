// The orientation rule on rows of window sums of a real print (the 800 x 800
// thumb, windows of the pixel estimators), at each level: the argument is the
// level (0 scalar, 1 SSE2, 2 AVX2); levels this CPU lacks are skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/directional_sums.h"
#include "engine/extraction_pipeline.h"
#include "engine/orientation_from_sums.h"
#include "bench/simd_level.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

constexpr int kSide = 800;
constexpr int kRowsKept = 25;  // rows spread over the print, together in the L2 cache

// Window sums of every 32nd row of the thumb.
struct ThumbSums {
  std::vector<DirectionalRow> rows;

  ThumbSums() {
    std::ifstream in(std::string(TQE_TEST_DATA_DIR) + "/right_thumb_800.raw", std::ios::binary);
    const std::vector<uint8_t> pixels{std::istreambuf_iterator<char>(in), {}};
    if (pixels.size() != size_t{kSide} * kSide) {
      std::fprintf(stderr, "cannot read right_thumb_800.raw\n");
      std::exit(1);
    }
    DirectionalWindows windows(kSide, kSide, kPixelOrientationRadius);
    DirectionalRow sums(kSide);
    for (int y = 0; y < kSide; ++y) {
      windows.SumRow(y, [&](int j) { return &pixels[size_t(j) * kSide]; }, sums);
      if (y % (kSide / kRowsKept) == kSide / kRowsKept / 2) rows.push_back(sums);
    }
  }
};

template <bool WithReliability>
void RunRule(benchmark::State& state) {
  if (!SetLevelOfArgument(state)) return;
  static const ThumbSums thumb;
  std::vector<uint8_t> codes(kSide), reliabilities(kSide);
  for (auto _ : state) {
    for (const DirectionalRow& s : thumb.rows) {
      if constexpr (WithReliability) {
        OrientationEstimatesFromSums(kSide, s.s0.data(), s.s30.data(), s.s60.data(),
                                     s.s90.data(), 5, 625, codes.data(), reliabilities.data());
      } else {
        OrientationCodesFromSums(kSide, s.s0.data(), s.s30.data(), s.s60.data(), s.s90.data(),
                                 codes.data());
      }
      benchmark::DoNotOptimize(codes.data());
      benchmark::DoNotOptimize(reliabilities.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSide * kRowsKept);
  SetSimdLevel(SupportedSimdLevel());
}

void BM_OrientationEstimatesFromSums(benchmark::State& state) { RunRule<true>(state); }
void BM_OrientationCodesFromSums(benchmark::State& state) { RunRule<false>(state); }

BENCHMARK(BM_OrientationEstimatesFromSums)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrientationCodesFromSums)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tqe
