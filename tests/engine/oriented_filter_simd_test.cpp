// The vector builds of the oriented line filter give the scalar build's
// output for every layout of codes along a row that picks a different path:
// codes within one window of 8 codes (also across code 0), one window per
// 128-bit lane, several windows per lane, "no direction" among them, and
// pixels left out by a mask; on random and extreme pixels, at the image border
// too.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/oriented_filter_table.h"
#include "engine/oriented_line_filter.h"
#include "engine/oriented_smoothing.h"
#include "engine/simd_dispatch.h"
#include "tests/engine/random_image_fixture.h"
#include "tests/engine/simd_level_fixture.h"

namespace tqe {
namespace {

using test_images::Image;
using test_images::RandomImage;

// A code for pixel (x, y).
using CodeRule = std::function<int(int x, int y)>;

struct CodeLayout {
  const char* name;
  CodeRule code;
};

uint32_t Hash(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
  h ^= h >> 13;
  return h * 2246822519u;
}

const std::vector<CodeLayout>& Layouts() {
  static const std::vector<CodeLayout> layouts = {
      {"one code per row", [](int, int y) { return (y * 7) % 120; }},
      {"8 codes", [](int x, int y) { return 40 + (x + y) % 8; }},
      {"8 codes across code 0", [](int x, int y) { return (116 + (x + y) % 8) % 120; }},
      {"9 codes", [](int x, int y) { return 50 + (x * 5 + y) % 9; }},
      {"9 codes across code 0", [](int x, int y) { return (115 + (x * 5 + y) % 9) % 120; }},
      {"a window per lane",
       [](int x, int y) { return (x / 8) % 2 == 0 ? 10 + (x + y) % 8 : 100 + (x + y) % 6; }},
      {"lanes across code 0", [](int x, int) { return (x / 8) % 2 == 0 ? 119 : 0; }},
      {"a lane across code 0",
       [](int x, int y) { return (x / 8) % 2 == 0 ? (118 + (x + y) % 4) % 120 : 50 + (x + y) % 4; }},
      {"windows far apart", [](int x, int y) { return static_cast<int>(Hash(x, y) % 4) * 30 + 3; }},
      {"random codes", [](int x, int y) { return static_cast<int>(Hash(x, y) % 120); }},
      {"no direction among them",
       [](int x, int y) { return Hash(x, y) % 3 == 0 ? 127 : 60 + static_cast<int>(Hash(x, y) % 5); }},
      {"unused codes and background bit",
       [](int x, int y) {
         const uint32_t h = Hash(x, y);
         return static_cast<int>((h % 5 == 0 ? 120 + h % 8 : 20 + h % 12) | (h & 0x80));
       }},
      {"no direction only", [](int, int) { return 127; }},
  };
  return layouts;
}

Image CodesOf(int width, int height, const CodeRule& rule) {
  Image codes(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) codes.at(x, y) = static_cast<uint8_t>(rule(x, y));
  }
  return codes;
}

struct Pixels {
  const char* name;
  std::function<Image(int, int)> make;
};

const std::vector<Pixels>& PixelKinds() {
  static const std::vector<Pixels> kinds = {
      {"random", [](int w, int h) { return RandomImage(w, h, 77); }},
      {"all 255", [](int w, int h) { return Image(w, h, 255); }},
      {"0 and 255",
       [](int w, int h) {
         Image image(w, h);
         for (int y = 0; y < h; ++y) {
           for (int x = 0; x < w; ++x) image.at(x, y) = Hash(x, y) % 2 == 0 ? 0 : 255;
         }
         return image;
       }},
  };
  return kinds;
}

// Runs one filter routine at every level and expects the scalar output.
void ExpectLevelsAgree(const std::string& what, const Image& input,
                       const std::function<void(Image&)>& routine) {
  Image scalar = input;
  {
    AtSimdLevel level(SimdLevel::kScalar);
    routine(scalar);
  }
  for (SimdLevel vectorLevel : {SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (vectorLevel > SupportedSimdLevel()) continue;
    Image vector = input;
    AtSimdLevel level(vectorLevel);
    routine(vector);
    EXPECT_TRUE(vector == scalar) << what << " at level " << static_cast<int>(vectorLevel);
  }
}

TEST(OrientedFilterSimd, EveryCodeLayoutAtEveryLevel) {
  // Widths below one chunk, of one chunk with its border, and wide rows
  // ending in every remainder.
  const std::pair<int, int> sizes[] = {{9, 14}, {15, 13}, {28, 19}, {61, 22}, {100, 31}};
  for (const auto& size : sizes) {
    const int w = size.first, h = size.second;
    for (const CodeLayout& layout : Layouts()) {
      const Image codes = CodesOf(w, h, layout.code);
      Image mask(w, h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) mask.at(x, y) = Hash(y, x) % 3 == 0 ? 0 : 1;
      }
      for (const Pixels& pixels : PixelKinds()) {
        const std::string what = std::string(layout.name) + ", " + pixels.name + ", " +
                                 std::to_string(w) + "x" + std::to_string(h);
        const Image input = pixels.make(w, h);
        ExpectLevelsAgree(what + ", every pixel", input, [&](Image& image) {
          SmoothAlongRidges(w, h, image.rows(), codes.rows());
        });
        ExpectLevelsAgree(what + ", masked", input, [&](Image& image) {
          SmoothAlongRidgesMasked(w, h, image.rows(), codes.rows(), mask.rows(), 2);
        });
      }
    }
  }
}

// The vector build keeps one bit per distinct tap offset of all codes.
TEST(OrientedFilterSimd, TapOffsetsFitTheOffsetBits) {
  std::set<std::pair<int, int>> offsets;
  for (int c = 0; c < kOrientationCodeCount; ++c) {
    for (int k = 0; k < OrientedFilterTable.tapCount[c]; ++k) {
      offsets.insert({OrientedFilterTable.tapRow[c][k], OrientedFilterTable.tapColumn[c][k]});
    }
  }
  EXPECT_LE(static_cast<int>(offsets.size()), OrientedLineFilter::kMaxTapOffsets);
}

}  // namespace
}  // namespace tqe
