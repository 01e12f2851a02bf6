// The directional window sums of every row of the 800 x 800 thumb, as the
// orientation estimates sweep them, at each level (0 scalar, 1 SSE2, 2 AVX2)
// and window radius; levels this CPU lacks are skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/directional_sums.h"
#include "bench/simd_level.h"
#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

constexpr int kSide = 800;

const std::vector<uint8_t>& Thumb() {
  static const std::vector<uint8_t> pixels = [] {
    const std::string path = std::string(TQE_TEST_DATA_DIR) + "/right_thumb_800.raw";
    std::vector<uint8_t> p(static_cast<size_t>(kSide) * kSide);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || std::fread(p.data(), 1, p.size(), f) != p.size()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(1);
    }
    std::fclose(f);
    return p;
  }();
  return pixels;
}

void BM_DirectionalWindowSums(benchmark::State& state) {
  if (!SetLevelOfArgument(state)) return;
  const int r = static_cast<int>(state.range(1));
  const uint8_t* pixels = Thumb().data();
  DirectionalRow out(kSide);
  for (auto _ : state) {
    DirectionalWindows windows(kSide, kSide, r);
    for (int y = 0; y < kSide; ++y) {
      windows.SumRow(y, [&](int j) { return pixels + static_cast<size_t>(j) * kSide; }, out);
      benchmark::DoNotOptimize(out.s90[kSide / 2]);
    }
  }
  SetSimdLevel(SupportedSimdLevel());
}
BENCHMARK(BM_DirectionalWindowSums)
    ->ArgsProduct({{0, 1, 2}, {12, 24, 70}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqe
