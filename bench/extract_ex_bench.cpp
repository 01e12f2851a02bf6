// The steps TQE_ExtractEx takes besides the engine's extraction, on the 800 by
// 800 rolled thumb (or the card scan of tests/data when the shared folder is
// missing): the resampling to the working resolution in the default mode
// (500 dpi, a copy) and in a 550 dpi mode, the resampling's scalar and vector
// builds, the contrast gate and the image quality estimate at each level.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/resampling.h"
#include "engine/simd_dispatch.h"
#include "module/bmp_codec.h"
#include "module/extraction_exports.h"
#include "module/extractor_handle.h"
#include "module/image_quality.h"
#include "tqextractor.h"

namespace {

struct Print {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

const Print& Thumb() {
  static const Print print = [] {
    Print p;
    std::vector<uint8_t> buffer(static_cast<size_t>(tqe::kBmpFileMaxWidth) *
                                tqe::kBmpFileMaxHeight);
    for (const std::string path :
         {TQE_TEST_DATA_DIR "/../../../shared/data/fingerprints/right_thumb_800.bmp",
          TQE_TEST_DATA_DIR "/left_little_card_512.bmp"}) {
      if (tqe::ReadBmpFileToGray(path.c_str(), &p.width, &p.height, buffer.data()) == 1) {
        p.pixels.assign(buffer.begin(), buffer.begin() + static_cast<size_t>(p.width) * p.height);
        break;
      }
    }
    return p;
  }();
  return print;
}

// The handle's settings in the given mode.
tqe::ExtractionSettings ModeSettings(int mode) {
  TQE_HANDLE handle = nullptr;
  TQE_Create(&handle);
  TQE_SetMode(handle, mode);
  const tqe::ExtractionSettings settings = tqe::FromHandle(handle)->settings;
  TQE_Delete(handle);
  return settings;
}

void BM_ResampleToWorkingResolution(benchmark::State& state) {
  const Print& print = Thumb();
  const int mode = static_cast<int>(state.range(0));
  const tqe::ExtractionSettings settings = ModeSettings(mode);
  for (auto _ : state) {
    tqe::RowImage working = nullptr;
    int w = 0, h = 0;
    tqe::ResampleToWorkingResolution(settings, mode, print.pixels.data(), print.width, print.height,
                                     500, &working, &w, &h);
    benchmark::DoNotOptimize(working[h - 1][w - 1]);
    tqe::FreeRowImage(working);
  }
}
BENCHMARK(BM_ResampleToWorkingResolution)
    ->Arg(TQE_MODE_1007)
    ->Arg(TQE_MODE_1001)
    ->Unit(benchmark::kMillisecond);

// 500 to 550 dpi at a SIMD level (0 scalar, 1 SSE2; the AVX2 level runs the
// SSE2 build).
void BM_ResampleBilinearAtLevel(benchmark::State& state) {
  const Print& print = Thumb();
  tqe::SetSimdLevel(static_cast<tqe::SimdLevel>(state.range(0)));
  const int w = print.width * 550 / 500, h = print.height * 550 / 500;
  tqe::RowImage out = tqe::AllocRowImage(w, h);
  for (auto _ : state) {
    tqe::ResampleBilinear(print.pixels.data(), print.width, print.height, 500, out, w, h, 550);
    benchmark::DoNotOptimize(out[h - 1][w - 1]);
  }
  tqe::FreeRowImage(out);
  tqe::SetSimdLevel(tqe::SupportedSimdLevel());
}
BENCHMARK(BM_ResampleBilinearAtLevel)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Rows of the thumb as the export's working image.
tqe::RowImage ThumbRows() {
  const Print& print = Thumb();
  tqe::RowImage rows = tqe::AllocRowImage(print.width, print.height);
  for (int y = 0; y < print.height; ++y) {
    std::copy_n(print.pixels.data() + static_cast<size_t>(y) * print.width, print.width, rows[y]);
  }
  return rows;
}

void BM_PassesContrastGate(benchmark::State& state) {
  const Print& print = Thumb();
  tqe::RowImage rows = ThumbRows();
  for (auto _ : state) {
    benchmark::DoNotOptimize(tqe::PassesContrastGate(rows, print.width, print.height));
  }
  tqe::FreeRowImage(rows);
}
BENCHMARK(BM_PassesContrastGate)->Unit(benchmark::kMillisecond);

// At a SIMD level: 0 scalar, 1 SSE2, 2 AVX2.
void BM_EstimateImageQuality(benchmark::State& state) {
  const Print& print = Thumb();
  tqe::SetSimdLevel(static_cast<tqe::SimdLevel>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tqe::EstimateImageQuality(print.pixels.data(), print.width, print.height));
  }
  tqe::SetSimdLevel(tqe::SupportedSimdLevel());
}
BENCHMARK(BM_EstimateImageQuality)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
