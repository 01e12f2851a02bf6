// Helpers shared by the fuzz targets: a check that stops the run, canary
// buffers that tell which bytes a call wrote, a reader of the leading
// parameter bytes of an input, a temporary file for the file readers and a
// minutiae set whose every byte can be compared.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/records.h"
#include "include/tqextractor.h"

namespace tqe::fuzz {

// A broken promise of the code under test: trap so that libFuzzer reports
// the input and keeps it.
#define TQE_FUZZ_CHECK(condition)                                                   \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                             \
    }                                                                               \
  } while (0)

inline constexpr std::uint8_t kCanary = 0xA5;
inline constexpr int kCanaryInt = 0x5A5A5A5A;

// True when bytes [from, to) of data all hold kCanary.
inline bool Untouched(const std::uint8_t* data, std::size_t from, std::size_t to) {
  if (from >= to) return true;
  return data[from] == kCanary && std::memcmp(data + from, data + from + 1, to - from - 1) == 0;
}

// A byte buffer filled with kCanary; the bytes a call may write are followed
// by guard bytes that it must not.
class CanaryBuffer {
 public:
  explicit CanaryBuffer(std::size_t size, std::size_t guard = 64)
      : bytes_(size + guard, kCanary), size_(size) {}
  std::uint8_t* data() { return bytes_.data(); }
  std::size_t size() const { return size_; }
  // No byte at or beyond offset was written, guard bytes included.
  bool UntouchedFrom(std::size_t offset) const {
    return Untouched(bytes_.data(), offset, bytes_.size());
  }
  // Puts the canary back into the first count bytes.
  void Reset(std::size_t count) { std::memset(bytes_.data(), kCanary, count); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t size_;
};

// The outcome of an image loader into a canary buffer whose width and height
// outputs started as kCanaryInt: a failure (TQE_ERROR) writes nothing, a
// success a size within the limits and exactly that many pixels. Returns the
// pixel count written.
inline std::size_t CheckLoadedImage(int status, int width, int height, const CanaryBuffer& image,
                                    int maxWidth, int maxHeight) {
  if (status != TQE_OK) {
    TQE_FUZZ_CHECK(status == TQE_ERROR);
    TQE_FUZZ_CHECK(width == kCanaryInt && height == kCanaryInt);
    TQE_FUZZ_CHECK(image.UntouchedFrom(0));
    return 0;
  }
  TQE_FUZZ_CHECK(width >= 1 && width <= maxWidth && height >= 1 && height <= maxHeight);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  TQE_FUZZ_CHECK(image.UntouchedFrom(pixels));
  return pixels;
}

// Takes parameter bytes from the front of an input; the rest is the payload.
// Past the end every byte reads as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() {
    const int high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  const std::uint8_t* rest() const { return data_ + at_; }
  std::size_t rest_size() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A file of this process in the temporary folder, rewritten for each input.
class TempFile {
 public:
  explicit TempFile(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/tqe_fuzz_" + std::to_string(getpid()) +
            suffix;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* Write(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    TQE_FUZZ_CHECK(file != nullptr);
    TQE_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
    return path_.c_str();
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A minutiae set of full capacity whose arrays and block map start as canary
// bytes, so that a reader's writes into it can be seen.
class CanarySet {
 public:
  CanarySet() {
    TQE_FUZZ_CHECK(InitMinutiaeSet(&set, kMaxFeatureMinutiae));
    Fill();
  }
  ~CanarySet() { FreeMinutiaeArrays(&set); }
  CanarySet(const CanarySet&) = delete;
  CanarySet& operator=(const CanarySet&) = delete;

  void Fill() {
    set.count = kCanaryInt;
    set.gridW = set.gridH = kCanary;
    FillBlockOrientationMap(&set.blockMap, kCanary);
    for (const auto& array : Arrays()) std::memset(array.first, kCanary, array.second);
  }
  bool Untouched() const {
    if (set.count != kCanaryInt || set.gridW != kCanary || set.gridH != kCanary ||
        !fuzz::Untouched(&set.blockMap.codes[0][0], 0, sizeof set.blockMap.codes)) {
      return false;
    }
    for (const auto& array : Arrays()) {
      if (!fuzz::Untouched(static_cast<const std::uint8_t*>(array.first), 0, array.second)) {
        return false;
      }
    }
    return true;
  }

  MinutiaeSet set{};

 private:
  std::vector<std::pair<void*, std::size_t>> Arrays() const {
    const std::size_t n = static_cast<std::size_t>(set.capacity);
    return {{set.x, 2 * n}, {set.y, 2 * n}, {set.angle, 2 * n}, {set.quality, n}, {set.type, n}};
  }
};

// A handle for the life of the process.
inline TQE_HANDLE ProcessHandle() {
  static TQE_HANDLE handle = [] {
    TQE_HANDLE h = nullptr;
    TQE_FUZZ_CHECK(TQE_Create(&h) == TQE_OK);
    return h;
  }();
  return handle;
}

}  // namespace tqe::fuzz
