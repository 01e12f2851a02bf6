// The binarisation, edge density and grey window filter stages one by one on
// the 800 by 800 rolled thumb, at each level (the argument: 0 scalar, 1 SSE2,
// 2 AVX2; levels this CPU lacks are skipped). The in-place stages time the
// copy of their input as well.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/binarization.h"
#include "engine/edge_density.h"
#include "engine/grey_filters.h"
#include "engine/orientation_field.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "bench/simd_level.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

constexpr int kSide = 800;

// A RowImage that frees itself.
struct OwnedImage {
  OwnedImage() : rows(AllocRowImage(kSide, kSide)) {}
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { FreeRowImage(rows); }
  RowImage rows;
};

// The thumb (a ramp when the file is missing), its pixel codes with a
// background frame, its two-means binarisation and edge density map.
struct Thumb {
  ExtractionSettings settings{};
  OwnedImage grey, codes, binary, density;

  Thumb() {
    std::ifstream in(std::string(TQE_TEST_DATA_DIR) + "/right_thumb_800.raw", std::ios::binary);
    std::vector<uint8_t> p{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    p.resize(static_cast<size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) std::memcpy(grey.rows[y], &p[size_t(y) * kSide], kSide);
    SetDefaultSettings(&settings);
    EstimatePixelOrientation(settings, kSide, kSide, grey.rows, codes.rows, 12, 5);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        if (x < 32 || y < 32 || x >= kSide - 32 || y >= kSide - 32) {
          codes.rows[y][x] |= kOrientationBackgroundBit;
        }
      }
    }
    BinarizeTwoMeans(settings, kSide, kSide, grey.rows, binary.rows);
    CopyRowImage(kSide, kSide, binary.rows, density.rows);
    EdgeDensityMap(kSide, kSide, density.rows, codes.rows, 16);
  }
};

const Thumb& TheThumb() {
  static const Thumb thumb;
  return thumb;
}

// Runs stage(thumb, work) at the level of the argument.
template <class Stage>
void RunAtLevel(benchmark::State& state, Stage stage) {
  if (!SetLevelOfArgument(state)) return;
  const Thumb& thumb = TheThumb();
  OwnedImage work;
  for (auto _ : state) {
    stage(thumb, work.rows);
    benchmark::DoNotOptimize(work.rows[kSide / 2][kSide / 2]);
  }
  SetSimdLevel(SupportedSimdLevel());
}

void BM_StageBinarizeTwoMeans(benchmark::State& state) {
  RunAtLevel(state, [](const Thumb& t, RowImage work) {
    BinarizeTwoMeans(t.settings, kSide, kSide, t.grey.rows, work);
  });
}

void BM_StageEdgeDensityMap(benchmark::State& state) {
  RunAtLevel(state, [](const Thumb& t, RowImage work) {
    CopyRowImage(kSide, kSide, t.binary.rows, work);
    EdgeDensityMap(kSide, kSide, work, t.codes.rows, 16);
  });
}

void BM_StageBinarizeMultiWindow(benchmark::State& state) {
  RunAtLevel(state, [](const Thumb& t, RowImage work) {
    CopyRowImage(kSide, kSide, t.grey.rows, work);
    BinarizeMultiWindow(t.settings, kSide, kSide, work, t.density.rows);
  });
}

void BM_StageComputeEdgeScore(benchmark::State& state) {
  RunAtLevel(state, [](const Thumb& t, RowImage work) {
    work[kSide / 2][kSide / 2] = ComputeEdgeScore(kSide, kSide, t.binary.rows, t.codes.rows);
  });
}

void BM_StageBoxMean16(benchmark::State& state) {
  RunAtLevel(state, [](const Thumb& t, RowImage work) {
    CopyRowImage(kSide, kSide, t.grey.rows, work);
    BoxMean(kSide, kSide, work, 16);
  });
}

void BM_StageMeanSmooth(benchmark::State& state) {
  RunAtLevel(state, [](const Thumb& t, RowImage work) {
    CopyRowImage(kSide, kSide, t.grey.rows, work);
    MeanSmooth(kSide, kSide, work);
  });
}

// The stretch of the grey image into its radius-16 box mean.
void BM_StageBoxMeanAndContrastStretch(benchmark::State& state) {
  RunAtLevel(state, [](const Thumb& t, RowImage work) {
    CopyRowImage(kSide, kSide, t.grey.rows, work);
    BoxMean(kSide, kSide, work, 16);
    LocalContrastStretch(kSide, kSide, t.grey.rows, work, 16);
  });
}

BENCHMARK(BM_StageBinarizeTwoMeans)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageEdgeDensityMap)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageBinarizeMultiWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageComputeEdgeScore)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageBoxMean16)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageMeanSmooth)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageBoxMeanAndContrastStretch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqe
