// Feature extraction on every real fingerprint image at hand: the BMP files of
// the shared fingerprint folder beside the repository (or of the folder named
// by TQE_FINGERPRINT_DIR), else those of tests/data, through the engine's
// ExtractFeatures and through the TQE_ExtractEx export, and a plain print on
// large plain canvases and the slap cut to 1024 pixels. Reports the time per
// image, as s_per_MPix the time per million pixels, and the heap allocations
// and bytes allocated per extraction (this program counts every operator new).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/feature_extraction.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "module/bmp_codec.h"
#include "tqextractor.h"

namespace {
std::atomic<long long> allocations{0};
std::atomic<long long> allocatedBytes{0};
}  // namespace

// Counting replacements of the global allocation functions; the other forms
// (arrays, nothrow) call these. They pair malloc with free, which the
// compiler's check of new and delete pairs cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocatedBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

struct BenchImage {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

std::vector<fs::path> FindImages() {
  std::vector<fs::path> folders;
  if (const char* dir = std::getenv("TQE_FINGERPRINT_DIR")) folders.emplace_back(dir);
  folders.emplace_back(TQE_TEST_DATA_DIR "/../../../shared/data/fingerprints");
  folders.emplace_back(TQE_TEST_DATA_DIR);
  for (const fs::path& folder : folders) {
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    }
    if (!files.empty()) {
      std::sort(files.begin(), files.end());
      return files;
    }
  }
  return {};
}

// Times per image and per million pixels, and allocations per iteration since
// the counts first and bytes first.
void SetCounters(benchmark::State& state, const BenchImage& image, long long first,
                 long long bytesFirst) {
  const double megapixels = image.width * static_cast<double>(image.height) / 1e6;
  state.counters["s_per_MPix"] = benchmark::Counter(
      megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs"] = static_cast<double>(allocations.load() - first) / iterations;
  state.counters["alloc_MB"] =
      static_cast<double>(allocatedBytes.load() - bytesFirst) / iterations / 1e6;
  state.SetLabel(std::to_string(image.width) + "x" + std::to_string(image.height));
}

void BM_ExtractFeatures(benchmark::State& state, const BenchImage& image) {
  tqe::ExtractionSettings settings;
  tqe::SetDefaultSettings(&settings);
  tqe::MinutiaeSet* set = nullptr;
  tqe::ExtractionSummary* summary = nullptr;
  tqe::CreateMinutiaeSet(&set, &summary);
  tqe::RowImage rows = tqe::AllocRowImage(image.width, image.height);
  int result = 0;
  const long long first = allocations.load(), bytesFirst = allocatedBytes.load();
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < image.height; ++y) {
      std::copy_n(image.pixels.data() + static_cast<size_t>(y) * image.width, image.width,
                  rows[y]);
    }
    state.ResumeTiming();
    result = tqe::ExtractFeatures(&settings, image.width, image.height, rows, 100, set, summary,
                                  384, tqe::kQualityBlocks);
    benchmark::DoNotOptimize(result);
  }
  SetCounters(state, image, first, bytesFirst);
  state.counters["minutiae"] = set->count;
  state.counters["success"] = result;
  tqe::FreeRowImage(rows);
  tqe::DestroyMinutiaeSet(set, summary);
}

// The export as a caller uses it: one handle in the default mode, a native
// template, the image at 500 dpi.
void BM_TQE_ExtractEx(benchmark::State& state, const BenchImage& image) {
  TQE_HANDLE handle = nullptr;
  if (TQE_Create(&handle) != TQE_OK) {
    state.SkipWithError("TQE_Create failed");
    return;
  }
  std::vector<unsigned char> templ(2048);
  int size = 0, quality = 0, status = 0;
  const long long first = allocations.load(), bytesFirst = allocatedBytes.load();
  for (auto _ : state) {
    status = TQE_ExtractEx(handle, image.pixels.data(), image.width, image.height, 500,
                           templ.data(), &size, &quality);
    benchmark::DoNotOptimize(status);
  }
  SetCounters(state, image, first, bytesFirst);
  state.counters["status"] = status;
  TQE_Delete(handle);
}

const BenchImage* FindImage(const std::vector<BenchImage>& images, const std::string& name) {
  for (const BenchImage& image : images) {
    if (image.name == name) return &image;
  }
  return nullptr;
}

// The w by h part of source at (sx, sy) on a canvas of the given level, or a
// crop of it when the canvas is the part's own size.
BenchImage Cut(const BenchImage& source, std::string name, int sx, int sy, int w, int h,
               int canvasWidth, int canvasHeight, uint8_t level) {
  BenchImage image{std::move(name), canvasWidth, canvasHeight,
                   std::vector<uint8_t>(static_cast<size_t>(canvasWidth) * canvasHeight, level)};
  const int x = (canvasWidth - w) / 2, y = (canvasHeight - h) / 2;
  for (int row = 0; row < h; ++row) {
    std::copy_n(source.pixels.data() + static_cast<size_t>(sy + row) * source.width + sx, w,
                image.pixels.data() + static_cast<size_t>(y + row) * canvasWidth + x);
  }
  return image;
}

// A plain print centred on 800- and 1024-pixel canvases of grey 200, and the
// slap cut to the widest image the engine takes.
void AddDerivedImages(std::vector<BenchImage>& images) {
  std::vector<BenchImage> derived;
  if (const BenchImage* print = FindImage(images, "plain_right_little")) {
    for (int side : {800, 1024}) {
      derived.push_back(Cut(*print, print->name + "_on_grey200_" + std::to_string(side), 0, 0,
                            print->width, print->height, side, side, 200));
    }
  }
  if (const BenchImage* slap = FindImage(images, "right_four_plain_1600x976")) {
    const int w = std::min(slap->width, 1024), h = std::min(slap->height, 1024);
    derived.push_back(Cut(*slap, slap->name + "_cut1024", (slap->width - w) / 2,
                          (slap->height - h) / 2, w, h, w, h, 0));
  }
  images.insert(images.end(), derived.begin(), derived.end());
}

// Registers one benchmark per image before the benchmark main runs.
const bool kRegistered = [] {
  static std::vector<BenchImage> images;
  std::vector<uint8_t> buffer(static_cast<size_t>(tqe::kBmpFileMaxWidth) *
                              tqe::kBmpFileMaxHeight);
  for (const fs::path& path : FindImages()) {
    BenchImage image;
    if (tqe::ReadBmpFileToGray(path.c_str(), &image.width, &image.height, buffer.data()) != 1) {
      continue;
    }
    image.name = path.stem().string();
    image.pixels.assign(buffer.begin(),
                        buffer.begin() + static_cast<size_t>(image.width) * image.height);
    images.push_back(std::move(image));
  }
  AddDerivedImages(images);
  for (const BenchImage& image : images) {
    benchmark::RegisterBenchmark(("BM_ExtractFeatures/" + image.name).c_str(),
                                 [&image](benchmark::State& state) {
                                   BM_ExtractFeatures(state, image);
                                 })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_TQE_ExtractEx/" + image.name).c_str(),
                                 [&image](benchmark::State& state) {
                                   BM_TQE_ExtractEx(state, image);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
