// The matcher library through its C interface: one-to-one scores of the
// bundled templates of the shared prints, and searches of one probe in a
// gallery of 1008 templates (each bundled native template turned and moved
// 56 ways), plain and with the cached matching, on 1 to 8 threads, each with
// its own handle over the one shared gallery. items_per_second counts
// matches (gallery entries scored).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "include/tqematcher.h"
#include "templates/native_template.h"
#include "tests/matcher/synthetic_sets.h"

namespace tqe {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> PrintNames() {
  std::ifstream list(TQE_TEST_DATA_DIR "/matcher/prints.txt");
  std::vector<std::string> names;
  std::string name;
  int finger = 0;
  while (list >> name >> finger) names.push_back(name);
  return names;
}

TQM_TEMPLATE Prepare(const Bytes& bytes) {
  TQM_TEMPLATE t = nullptr;
  if (TQM_PrepareTemplate(bytes.data(), static_cast<int>(bytes.size()), 0, &t) != TQM_OK)
    std::abort();
  return t;
}

// The gallery: every bundled native template (limit 1024) turned by -10 to
// +10 degrees and moved by 48 to 72 pixels, written as native templates and
// prepared. Entry 0 is the first print as it is.
struct Gallery {
  std::vector<TQM_TEMPLATE> entries;
  Gallery() {
    ExtractionSettings settings{};
    SetDefaultSettings(&settings);
    for (const std::string& name : PrintNames()) {
      const Bytes bytes = ReadBytes(std::string(TQE_TEST_DATA_DIR "/matcher/") + name + ".1024.tpl");
      entries.push_back(Prepare(bytes));
      test::OwnedSet source(kMaxFeatureMinutiae), moved(kMaxFeatureMinutiae);
      uint8_t edge = 0;
      if (ReadNativeTemplate(&source.set, &edge, std::span<const uint8_t>(bytes)) != 0) std::abort();
      for (int v = 1; v < 56; ++v) {
        const int rotation = (360 + (v * 7) % 21 - 10) % 360;
        const int gridW = std::min(64, source.set.gridW + 6);
        const int gridH = std::min(64, source.set.gridH + 6);
        test::FillTransformedSet(&moved, source.set, rotation, 48 + (v * 5) % 25,
                                 48 + (v * 11) % 25, gridW, gridH);
        CompactMinutiaeSet(&moved.set);  // drops what the turn carried off the grid
        Bytes out(1024);
        WriteNativeTemplate(&settings, &moved.set, edge, std::span<uint8_t>(out));
        out.resize(static_cast<size_t>(NativeTemplateSize(std::span<const uint8_t>(out))));
        entries.push_back(Prepare(out));
      }
    }
  }
  ~Gallery() {
    for (TQM_TEMPLATE t : entries) TQM_DeleteTemplate(t);
  }
};

const Gallery& SharedGallery() {
  static const Gallery gallery;
  return gallery;
}

// One score of two bundled templates of one finger (range 1) or of two
// fingers (range 0).
void BM_MatchOneToOne(benchmark::State& state) {
  const auto& g = SharedGallery().entries;
  TQM_HANDLE handle = nullptr;
  TQM_Create(&handle);
  // Entry 56 is the second print as it is, of the first print's finger.
  const TQM_TEMPLATE other = state.range(0) ? g[56] : g[56 * 8];
  int score = 0;
  for (auto _ : state) {
    TQM_Match(handle, g[0], other, &score);
    benchmark::DoNotOptimize(score);
  }
  state.counters["score"] = score;
  state.SetItemsProcessed(state.iterations());
  TQM_Delete(handle);
}
BENCHMARK(BM_MatchOneToOne)->ArgName("genuine")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A search of the first print (probe, on every thread) in the whole gallery for the best 10
// in the search mode of range 0.
void BM_Search(benchmark::State& state) {
  const auto& g = SharedGallery().entries;
  TQM_HANDLE handle = nullptr;
  TQM_Create(&handle);
  TQM_SetParameter(handle, TQM_PARAM_SEARCH_MODE, static_cast<int>(state.range(0)));
  int indices[10], scores[10], found = 0;
  const TQM_TEMPLATE probe = g[0];
  for (auto _ : state) {
    TQM_Search(handle, probe, g.data(), static_cast<int>(g.size()), 10, indices, scores, &found);
    benchmark::DoNotOptimize(scores[0]);
  }
  // Of the best 10, how many are copies of the probe's print (the first 56).
  const int copies =
      static_cast<int>(std::count_if(indices, indices + found, [](int i) { return i < 56; }));
  state.counters["copies_in_best10"] = benchmark::Counter(copies, benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.size()));
  TQM_Delete(handle);
}
BENCHMARK(BM_Search)
    ->ArgName("mode")
    ->DenseRange(TQM_SEARCH_PLAIN, TQM_SEARCH_CACHED_REDUCED)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tqe
