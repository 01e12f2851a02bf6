// The scalar build of each vector routine against its SSE2 and AVX2 builds,
// on a real print: the argument is the level (0 scalar, 1 SSE2, 2 AVX2);
// levels this CPU lacks are skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/binarization.h"
#include "engine/edge_density.h"
#include "engine/grey_filters.h"
#include "engine/orientation_field.h"
#include "engine/oriented_smoothing.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "bench/simd_level.h"
#include "engine/simd_dispatch.h"
#include "engine/thinning.h"
#include "module/bmp_codec.h"

namespace tqe {
namespace {

// The print as loaded, and its pixel orientation codes.
struct Print {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> codes;
  ExtractionSettings settings{};

  Print() {
    const std::string path = std::string(TQE_TEST_DATA_DIR) + "/plain_right_little.bmp";
    pixels.resize(static_cast<size_t>(kBmpFileMaxWidth) * kBmpFileMaxHeight);
    if (!ReadBmpFileToGray(path.c_str(), &width, &height, pixels.data())) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(1);
    }
    pixels.resize(static_cast<size_t>(width) * height);
    SetDefaultSettings(&settings);
    RowImage grey = Rows(pixels), estimated = AllocRowImage(width, height);
    EstimatePixelOrientation(settings, width, height, grey, estimated, 12, 5);
    codes.resize(pixels.size());
    for (int y = 0; y < height; ++y) std::copy_n(estimated[y], width, &codes[size_t(y) * width]);
    FreeRowImage(grey);
    FreeRowImage(estimated);
  }

  RowImage Rows(const std::vector<uint8_t>& from) const {
    RowImage rows = AllocRowImage(width, height);
    for (int y = 0; y < height; ++y) std::copy_n(&from[size_t(y) * width], width, rows[y]);
    return rows;
  }
};

const Print& ThePrint() {
  static const Print print;
  return print;
}

// Runs routine(image, codes) on fresh copies at the level of the argument.
template <class Routine>
void RunAtLevel(benchmark::State& state, Routine routine) {
  if (!SetLevelOfArgument(state)) return;
  const Print& print = ThePrint();
  RowImage image = print.Rows(print.pixels), codes = print.Rows(print.codes);
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < print.height; ++y) {
      std::copy_n(&print.pixels[size_t(y) * print.width], print.width, image[y]);
      std::copy_n(&print.codes[size_t(y) * print.width], print.width, codes[y]);
    }
    state.ResumeTiming();
    routine(print, image, codes);
  }
  FreeRowImage(image);
  FreeRowImage(codes);
  SetSimdLevel(SupportedSimdLevel());
}

void BM_SimdSmoothAlongRidges(benchmark::State& state) {
  RunAtLevel(state, [](const Print& p, RowImage image, RowImage codes) {
    SmoothAlongRidges(p.width, p.height, image, codes);
  });
}

void BM_SimdSmoothAlongRidgesIterated(benchmark::State& state) {
  RunAtLevel(state, [](const Print& p, RowImage image, RowImage) {
    SmoothAlongRidgesIterated(p.settings, p.width, p.height, image, 12);
  });
}

void BM_SimdEstimatePixelOrientation(benchmark::State& state) {
  RunAtLevel(state, [](const Print& p, RowImage image, RowImage codes) {
    EstimatePixelOrientation(p.settings, p.width, p.height, image, codes, 12, 5);
  });
}

void BM_SimdBoxMean(benchmark::State& state) {
  RunAtLevel(state, [](const Print& p, RowImage image, RowImage) {
    BoxMean(p.width, p.height, image, 16);
  });
}

void BM_SimdThinRidges(benchmark::State& state) {
  RunAtLevel(state, [](const Print& p, RowImage image, RowImage) {
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) image[y][x] = image[y][x] < 128 ? 0 : 255;
    }
    ThinRidges(p.width, p.height, image);
  });
}

// The contrast stretch of the grey filters, after the box mean it reads.
void BM_SimdLocalContrastStretch(benchmark::State& state) {
  RunAtLevel(state, [&state](const Print& p, RowImage image, RowImage codes) {
    state.PauseTiming();
    for (int y = 0; y < p.height; ++y) std::copy_n(image[y], p.width, codes[y]);
    BoxMean(p.width, p.height, codes, 16);
    state.ResumeTiming();
    LocalContrastStretch(p.width, p.height, image, codes, 16);
  });
}

// The window-mean binarisation, and the density binarisation with its two
// means and edge density map.
void BM_SimdBinarizeLocalMean(benchmark::State& state) {
  RunAtLevel(state, [](const Print& p, RowImage image, RowImage) {
    BinarizeLocalMean(p.width, p.height, image, 7);
  });
}

void BM_SimdDensityBinarization(benchmark::State& state) {
  RunAtLevel(state, [](const Print& p, RowImage image, RowImage codes) {
    RowImage map = AllocRowImage(p.width, p.height);
    BinarizeTwoMeans(p.settings, p.width, p.height, image, map);
    EdgeDensityMap(p.width, p.height, map, codes, 16);
    BinarizeMultiWindow(p.settings, p.width, p.height, image, map);
    FreeRowImage(map);
  });
}

BENCHMARK(BM_SimdSmoothAlongRidges)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdSmoothAlongRidgesIterated)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdEstimatePixelOrientation)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdBoxMean)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdThinRidges)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdLocalContrastStretch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdBinarizeLocalMean)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdDensityBinarization)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqe
