// WSQ decoding and encoding of real 500 dpi fingerprint images.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/wsq/wsq_codec.h"

namespace {

std::vector<uint8_t> ReadData(const std::string& name) {
  std::ifstream in(std::string(TQE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void DecodeFile(benchmark::State& state, const char* name) {
  const std::vector<uint8_t> wsq = ReadData(name);
  tqe::wsq::GreyImage image;
  for (auto _ : state) {
    if (!tqe::wsq::DecodeWsq(wsq.data(), wsq.size(), image)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

void EncodeFile(benchmark::State& state, const char* name, int width, int height) {
  const std::vector<uint8_t> pixels = ReadData(name);
  std::vector<uint8_t> wsq;
  for (auto _ : state) {
    if (!tqe::wsq::EncodeWsq(pixels.data(), width, height, 0.75f, "", wsq)) {
      state.SkipWithError("encode failed");
    }
    benchmark::DoNotOptimize(wsq.data());
  }
}

BENCHMARK_CAPTURE(DecodeFile, card_512x512, "left_little_card_512.wsq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeFile, thumb_800x800, "right_thumb_800.wsq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFile, card_512x512, "left_little_card_512.raw", 512, 512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeFile, thumb_800x800, "right_thumb_800.raw", 800, 800)
    ->Unit(benchmark::kMillisecond);

}  // namespace
