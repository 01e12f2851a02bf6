// Thinning of binarised prints at each level (0 scalar, 1 SSE2, 2 AVX2; levels
// this CPU lacks are skipped): the print is smoothed along its pixel
// orientation and binarised by its local mean, as the extraction binarises.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/binarization.h"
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

struct BinaryPrint {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // ridge 0, background 255
};

// The shared print of that name if it is there, else the one in the test data.
BinaryPrint LoadBinaryPrint(const std::string& name) {
  BinaryPrint print;
  std::string path =
      std::string(TQE_TEST_DATA_DIR) + "/../../../shared/data/fingerprints/" + name + ".bmp";
  if (!std::filesystem::exists(path)) path = std::string(TQE_TEST_DATA_DIR) + "/" + name + ".bmp";
  std::vector<uint8_t> buffer(static_cast<size_t>(kBmpFileMaxWidth) * kBmpFileMaxHeight);
  if (!ReadBmpFileToGray(path.c_str(), &print.width, &print.height, buffer.data())) return print;
  ExtractionSettings settings{};
  SetDefaultSettings(&settings);
  const int w = print.width, h = print.height;
  RowImage image = AllocRowImage(w, h), codes = AllocRowImage(w, h);
  for (int y = 0; y < h; ++y) {
    std::copy_n(&buffer[size_t(y) * w], w, image[y]);
    std::copy_n(&buffer[size_t(y) * w], w, codes[y]);
  }
  EstimatePixelOrientation(settings, w, h, codes, codes, 12, 5);
  SmoothAlongRidges(w, h, image, codes);
  BinarizeLocalMean(w, h, image, 5);
  print.pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y) std::copy_n(image[y], w, &print.pixels[size_t(y) * w]);
  FreeRowImage(image);
  FreeRowImage(codes);
  return print;
}

const BinaryPrint& Print(const std::string& name) {
  static std::map<std::string, BinaryPrint> prints;
  auto found = prints.find(name);
  if (found == prints.end()) found = prints.emplace(name, LoadBinaryPrint(name)).first;
  return found->second;
}

// Runs thin(width, height, image, labels) on fresh copies of the print at the
// level of the argument.
template <class Thin>
void RunThinning(benchmark::State& state, const std::string& name, Thin thin) {
  if (!SetLevelOfArgument(state)) return;
  const BinaryPrint& print = Print(name);
  if (print.pixels.empty()) {
    state.SkipWithError("print not found");
    return;
  }
  RowImage image = AllocRowImage(print.width, print.height);
  RowImage labels = AllocRowImage(print.width, print.height);
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < print.height; ++y) {
      std::copy_n(&print.pixels[size_t(y) * print.width], print.width, image[y]);
    }
    state.ResumeTiming();
    thin(print.width, print.height, image, labels);
  }
  FreeRowImage(image);
  FreeRowImage(labels);
  SetSimdLevel(SupportedSimdLevel());
}

void BM_ThinRidgesThumb(benchmark::State& state) {
  RunThinning(state, "right_thumb_800",
              [](int w, int h, RowImage image, RowImage) { ThinRidges(w, h, image); });
}

void BM_ThinRidgesLittle(benchmark::State& state) {
  RunThinning(state, "plain_right_little",
              [](int w, int h, RowImage image, RowImage) { ThinRidges(w, h, image); });
}

void BM_ThinRidgesLabelledThumb(benchmark::State& state) {
  RunThinning(state, "right_thumb_800", [](int w, int h, RowImage image, RowImage labels) {
    ThinRidgesLabelled(w, h, image, labels);
  });
}

BENCHMARK(BM_ThinRidgesThumb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinRidgesLittle)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinRidgesLabelledThumb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqe
