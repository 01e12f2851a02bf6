// The stages after the pixel orientation on the 800 by 800 rolled thumb: the
// block field, the foreground segmentation, and the skeleton repair with the
// minutiae detection and filtering. The skeleton stage runs at every level
// (0 scalar, 1 SSE2, 2 AVX2; levels this CPU lacks are skipped), as its rows
// are classified sixteen pixels at once from SSE2 on.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/binary_cleanup.h"
#include "engine/extraction_pipeline.h"
#include "engine/orientation_field.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "bench/simd_level.h"
#include "engine/simd_dispatch.h"
#include "engine/thinning.h"

namespace tqe {
namespace {

constexpr int kSide = 800;

// A work image that frees itself, filled from another.
struct Rows {
  Rows() : rows(AllocRowImage(kSide, kSide)) {}
  ~Rows() { FreeRowImage(rows); }
  void CopyFrom(RowImage from) { CopyRowImage(kSide, kSide, from, rows); }
  RowImage rows;
};

// The thumb and what the pipeline makes of it: the stretched image, its pixel
// codes with the background bit, its reliabilities, the masked skeleton and
// the pipeline's singular points and mean reliability.
struct Thumb {
  ExtractionSettings settings{};
  Rows grey, stretched, codes, reliability, skeleton;
  FeatureSet features{};
  uint8_t meanReliability = 255;

  Thumb() {
    std::ifstream in(std::string(TQE_TEST_DATA_DIR) + "/right_thumb_800.raw", std::ios::binary);
    const std::vector<uint8_t> raw{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
    if (raw.size() != static_cast<size_t>(kSide) * kSide) {
      std::fprintf(stderr, "cannot read right_thumb_800.raw\n");
      std::exit(1);
    }
    for (int y = 0; y < kSide; ++y) std::memcpy(grey.rows[y], &raw[size_t(y) * kSide], kSide);
    SetDefaultSettings(&settings);

    Rows image, mask, work;
    image.CopyFrom(grey.rows);
    settings.maskOutputEnabled = 1;
    settings.maskOutputRows = mask.rows;
    meanReliability = RunPipeline(settings, kSide, kSide, image.rows, features);
    settings.maskOutputEnabled = 0;
    settings.maskOutputRows = nullptr;

    work.CopyFrom(grey.rows);
    StretchLocalContrast(kSide, kSide, work.rows, stretched.rows);
    reliability.CopyFrom(work.rows);
    EstimatePixelOrientation(settings, kSide, kSide, reliability.rows, codes.rows,
                             kPixelOrientationRadius, settings.pixelOrientationThreshold);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) codes.rows[y][x] |= mask.rows[y][x] & 0x80;
    }
    skeleton.CopyFrom(image.rows);
    ThinRidges(kSide, kSide, skeleton.rows);
    ApplyBackgroundMask(kSide, kSide, skeleton.rows, codes.rows);
  }
};

const Thumb& TheThumb() {
  static const Thumb thumb;
  return thumb;
}

void BM_BlockOrientationTwoScale(benchmark::State& state) {
  const Thumb& thumb = TheThumb();
  int floorW = 0, floorH = 0, ceilW = 0, ceilH = 0;
  GetBlockGridCeil(kSide, kSide, &floorW, &floorH, &ceilW, &ceilH, kBlockSide);
  Rows fine, combined, reliability;
  for (auto _ : state) {
    EstimateBlockOrientationTwoScale(thumb.settings, kSide, kSide, thumb.stretched.rows, ceilW,
                                     ceilH, kBlockSide, fine.rows, combined.rows,
                                     reliability.rows);
    benchmark::DoNotOptimize(fine.rows[0][0]);
  }
}
BENCHMARK(BM_BlockOrientationTwoScale)->Unit(benchmark::kMillisecond);

void BM_SegmentForegroundThumb(benchmark::State& state) {
  const Thumb& thumb = TheThumb();
  Rows codes;
  for (auto _ : state) {
    state.PauseTiming();
    codes.CopyFrom(thumb.codes.rows);
    state.ResumeTiming();
    benchmark::DoNotOptimize(SegmentForeground(thumb.settings, kSide, kSide, codes.rows,
                                               thumb.reliability.rows,
                                               thumb.features.singularPoints, kFilterRadius));
  }
}
BENCHMARK(BM_SegmentForegroundThumb)->Unit(benchmark::kMillisecond);

// Gap joining, bifurcation repair, detection, filtering with the texture test
// and compaction, as the pipeline runs them.
void BM_SkeletonMinutiae(benchmark::State& state) {
  if (!SetLevelOfArgument(state)) return;
  const Thumb& thumb = TheThumb();
  Rows skeleton;
  FeatureSet result{};
  for (auto _ : state) {
    state.PauseTiming();
    skeleton.CopyFrom(thumb.skeleton.rows);
    state.ResumeTiming();
    FindSkeletonMinutiae(thumb.settings, kSide, kSide, skeleton.rows, thumb.codes.rows, nullptr,
                         thumb.grey.rows, kMinEndingSteps, thumb.meanReliability, result);
    benchmark::DoNotOptimize(result.count);
  }
  state.counters["minutiae"] = result.count;
  SetSimdLevel(SupportedSimdLevel());
}
BENCHMARK(BM_SkeletonMinutiae)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqe
