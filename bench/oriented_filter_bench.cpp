// The oriented line filter on the 800-by-800 rolled thumb, with the pixel
// orientation codes and pass counts that EstimateSmoothingPasses gives it: one
// pass over every pixel, and the adaptive passes. The argument is the level
// (0 scalar, 1 SSE2, 2 AVX2); levels this CPU lacks are skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/grey_filters.h"
#include "engine/oriented_smoothing.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "bench/simd_level.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

constexpr int kSide = 800;

// A RowImage that frees itself.
struct OwnedRows {
  OwnedRows() : rows(AllocRowImage(kSide, kSide)) {}
  OwnedRows(const OwnedRows&) = delete;
  OwnedRows& operator=(const OwnedRows&) = delete;
  ~OwnedRows() { FreeRowImage(rows); }
  void CopyFrom(const std::vector<uint8_t>& pixels) {
    for (int y = 0; y < kSide; ++y) std::copy_n(&pixels[size_t(y) * kSide], kSide, rows[y]);
  }
  RowImage rows;
};

struct Thumb {
  std::vector<uint8_t> pixels, codes, counts;

  Thumb() {
    const std::string path = std::string(TQE_TEST_DATA_DIR) + "/right_thumb_800.raw";
    pixels.resize(size_t{kSide} * kSide);
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()))) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(1);
    }
    ExtractionSettings settings;
    SetDefaultSettings(&settings);
    OwnedRows image, codeRows, countRows;
    image.CopyFrom(pixels);
    MeanSmooth(kSide, kSide, image.rows);
    for (int y = 0; y < kSide; ++y) {
      std::fill_n(codeRows.rows[y], kSide, 0);
      std::fill_n(countRows.rows[y], kSide, 0);
    }
    EstimateSmoothingPasses(settings, kSide, kSide, image.rows, codeRows.rows, countRows.rows,
                            SingularPointList{}, 12);
    codes.resize(pixels.size());
    counts.resize(pixels.size());
    for (int y = 0; y < kSide; ++y) {
      std::copy_n(image.rows[y], kSide, &pixels[size_t(y) * kSide]);
      std::copy_n(codeRows.rows[y], kSide, &codes[size_t(y) * kSide]);
      std::copy_n(countRows.rows[y], kSide, &counts[size_t(y) * kSide]);
    }
  }
};

const Thumb& TheThumb() {
  static const Thumb thumb;
  return thumb;
}

// Runs routine(image, codes, counts) on fresh copies at the level of the argument.
template <class Routine>
void RunAtLevel(benchmark::State& state, Routine routine) {
  if (!SetLevelOfArgument(state)) return;
  const Thumb& thumb = TheThumb();
  OwnedRows image, codes, counts;
  codes.CopyFrom(thumb.codes);
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyFrom(thumb.pixels);
    counts.CopyFrom(thumb.counts);
    state.ResumeTiming();
    routine(image.rows, codes.rows, counts.rows);
  }
  SetSimdLevel(SupportedSimdLevel());
}

void BM_OrientedFilterThumb(benchmark::State& state) {
  RunAtLevel(state, [](RowImage image, RowImage codes, RowImage) {
    SmoothAlongRidges(kSide, kSide, image, codes);
  });
}

void BM_AdaptiveSmoothingThumb(benchmark::State& state) {
  RunAtLevel(state, [](RowImage image, RowImage codes, RowImage counts) {
    SmoothAlongRidgesAdaptive(kSide, kSide, image, codes, counts);
  });
}

BENCHMARK(BM_OrientedFilterThumb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveSmoothingThumb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqe
