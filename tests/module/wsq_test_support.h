// Shared helpers of the WSQ tests: the real sample files and simple image
// measures.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tqe::wsq_test {

using Bytes = std::vector<std::uint8_t>;

inline std::string DataPath(const std::string& name) {
  return std::string(TQE_TEST_DATA_DIR) + "/" + name;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A real WSQ file and the pixels an independent conforming decoder gave.
struct Sample {
  const char* name;
  int width;
  int height;
};

inline const Sample kSamples[] = {
    {"left_little_card_512", 512, 512},
    {"right_thumb_800", 800, 800},
    {"right_four_plain_1600x976", 1600, 976},
};

inline int MaxDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  }
  return worst;
}

inline double RootMeanSquareError(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  return std::sqrt(sum / a.size());
}

}  // namespace tqe::wsq_test
