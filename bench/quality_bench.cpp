// The NFIQ-based quality score (TQE_GetQualityScoreEx) on the 500 dpi prints
// of the shared fingerprint folder beside the repository, or of tests/data
// for those not there. Reports the time per image and, as s_per_MPix, the
// time per million pixels.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "include/tqextractor.h"
#include "module/bmp_codec.h"

namespace {

const char* const kPrints[] = {
    "left_little_card_512",      "right_thumb_800",  "plain_right_index",
    "plain_right_middle",        "plain_right_ring", "plain_right_little",
    "right_four_plain_1600x976", "ink_right_thumb",  "ink_right_index",
    "ink_right_middle",          "ink_right_ring",   "ink_right_little",
};

struct Print {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

bool LoadPrint(const std::string& name, std::vector<uint8_t>* buffer, Print* print) {
  for (const std::string folder :
       {TQE_TEST_DATA_DIR "/../../../shared/data/fingerprints/", TQE_TEST_DATA_DIR "/"}) {
    const std::string path = folder + name + ".bmp";
    if (tqe::ReadBmpFileToGray(path.c_str(), &print->width, &print->height, buffer->data()) == 1) {
      print->name = name;
      print->pixels.assign(buffer->begin(),
                           buffer->begin() + static_cast<size_t>(print->width) * print->height);
      return true;
    }
  }
  return false;
}

void BM_QualityScore(benchmark::State& state, const Print& print) {
  TQE_HANDLE handle = nullptr;
  TQE_Create(&handle);
  int score = 0, custom = 0;
  for (auto _ : state) {
    TQE_GetQualityScoreEx(handle, print.pixels.data(), print.width, print.height, &score, &custom);
    benchmark::DoNotOptimize(score);
  }
  const double megapixels = print.width * static_cast<double>(print.height) / 1e6;
  state.counters["s_per_MPix"] = benchmark::Counter(
      megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["score"] = score;
  state.SetLabel(std::to_string(print.width) + "x" + std::to_string(print.height));
  TQE_Delete(handle);
}

// Registers one benchmark per print before the benchmark main runs.
const bool kRegistered = [] {
  static std::vector<Print> prints;
  std::vector<uint8_t> buffer(static_cast<size_t>(tqe::kBmpFileMaxWidth) * tqe::kBmpFileMaxHeight);
  for (const char* name : kPrints) {
    Print print;
    if (LoadPrint(name, &buffer, &print)) prints.push_back(std::move(print));
  }
  for (const Print& print : prints) {
    benchmark::RegisterBenchmark(
        ("BM_QualityScore/" + print.name).c_str(),
        [&print](benchmark::State& state) { BM_QualityScore(state, print); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
