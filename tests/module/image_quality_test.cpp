#include "module/image_quality.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

using Image = std::vector<std::uint8_t>;

TEST(TentClampTest, FlatTopBetweenTwoSlopes) {
    EXPECT_FLOAT_EQ(TentClamp(0, 0.8f, 0.0004f, 1.7f, -0.0005f, 1, 0.1f), 0.8f);
    EXPECT_FLOAT_EQ(TentClamp(1000, 0.8f, 0.0004f, 1.7f, -0.0005f, 1, 0.1f), 1.0f);
    EXPECT_NEAR(TentClamp(3000, 0.8f, 0.0004f, 1.7f, -0.0005f, 1, 0.1f), 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(TentClamp(5000, 0.8f, 0.0004f, 1.7f, -0.0005f, 1, 0.1f), 0.1f);
}

// The integral image of width by height pixels, made row by row.
std::vector<std::uint32_t> IntegralImage(const Image& pixels, int width, int height) {
    std::vector<std::uint32_t> integral((width + 1) * (height + 1), 77);
    std::fill_n(integral.begin(), width + 1, 0u);
    for (int y = 0; y < height; ++y) {
        AddIntegralRow(&pixels[y * width], &integral[y * (width + 1)], &integral[(y + 1) * (width + 1)], width);
    }
    return integral;
}

// Runs the body at one level and restores the supported level afterwards.
class AtSimdLevel {
public:
    explicit AtSimdLevel(SimdLevel level) { SetSimdLevel(level); }
    ~AtSimdLevel() { SetSimdLevel(SupportedSimdLevel()); }
};

constexpr SimdLevel kLevels[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2};

TEST(AddIntegralRowTest, EveryLevelGivesTheDirectSums) {
    // Widths around the vector widths, random pixels and all 255.
    std::mt19937 rng(5);
    for (int w : {1, 3, 15, 16, 17, 33, 70}) {
        for (bool white : {false, true}) {
            constexpr int h = 5;
            Image pixels(w * h);
            for (auto& p : pixels) p = white ? 255 : static_cast<std::uint8_t>(rng());
            for (SimdLevel level : kLevels) {
                AtSimdLevel at(level);
                const std::vector<std::uint32_t> integral = IntegralImage(pixels, w, h);
                for (int y = 0; y <= h; ++y) {
                    for (int x = 0; x <= w; ++x) {
                        std::uint32_t sum = 0;
                        for (int v = 0; v < y; ++v)
                            for (int u = 0; u < x; ++u) sum += pixels[v * w + u];
                        ASSERT_EQ(integral[y * (w + 1) + x], sum) << static_cast<int>(level) << ": " << w;
                    }
                }
            }
        }
    }
}

TEST(AddIntegralRowTest, EntriesSumThePixelsAboveAndLeft) {
    constexpr int w = 10, h = 10;
    Image pixels(w * h);
    for (int i = 0; i < w * h; ++i) pixels[i] = static_cast<std::uint8_t>(10 * (i % w) + i / w);
    const std::vector<std::uint32_t> integral = IntegralImage(pixels, w, h);
    EXPECT_EQ(integral[(h) * (w + 1) + w], 4500u + 450u);  // sum of all pixels
    for (int y = 0; y <= h; ++y) EXPECT_EQ(integral[y * (w + 1)], 0u);
    // Rows 0 and 1, columns 0 to 2: 0 + 10 + 20 and 1 + 11 + 21.
    EXPECT_EQ(integral[2 * (w + 1) + 3], 63u);
}

// The truncated mean of the side by side window at (x, y), summed directly.
int WindowMean(const Image& pixels, int width, int x, int y, int side) {
    int sum = 0;
    for (int v = y - side / 2; v < y + side / 2; ++v)
        for (int u = x - side / 2; u < x + side / 2; ++u) sum += pixels[v * width + u];
    return sum / (side * side);
}

TEST(MarkRidgeRowTest, FlagsPixelsWhoseSmallMeanIsMoreThanSixBelowTheLargeOne) {
    // Random pixels, random pixels in a narrow band around the contrast
    // threshold's edge, and the extremes (the largest window sums).
    constexpr int w = 70, h = 60;
    std::mt19937 rng(7);
    for (int kind = 0; kind < 4; ++kind) {
        Image pixels(w * h);
        for (auto& p : pixels) {
            const unsigned r = rng();
            p = static_cast<std::uint8_t>(kind == 0 ? r : kind == 1 ? 120 + r % 16 : kind == 2 ? 255 : r % 2 * 255);
        }
        const std::vector<std::uint32_t> integral = IntegralImage(pixels, w, h);
        auto row = [&](int r) { return &integral[r * (w + 1)]; };
        for (SimdLevel level : kLevels) {
            AtSimdLevel at(level);
            for (int y = 16; y <= h - 16; ++y) {
                Image ridge(w - 32, 9);
                MarkRidgeRow({row(y - 16), row(y - 2), row(y + 2), row(y + 16)}, 16, w - 32, ridge.data());
                for (int x = 16; x < w - 16; ++x) {
                    const bool expected =
                        WindowMean(pixels, w, x, y, 32) - WindowMean(pixels, w, x, y, 4) > 6;
                    ASSERT_EQ(ridge[x - 16], expected)
                        << static_cast<int>(level) << " " << kind << ": " << x << "," << y;
                }
            }
        }
    }
}

TEST(EstimateImageQualityTest, NoScoredBlockGivesTheFloor) {
    struct Case {
        int width, height, grey;
    } cases[] = {{1, 1, 128}, {47, 200, 0}, {200, 47, 255}, {48, 48, 90}, {300, 400, 128}};
    for (const Case& c : cases) {
        Image pixels(static_cast<std::size_t>(c.width) * c.height, static_cast<std::uint8_t>(c.grey));
        EXPECT_EQ(EstimateImageQuality(pixels.data(), c.width, c.height), 21) << c.width << "x" << c.height;
    }
}

// Vertical stripes of period 8, five dark columns and three light ones: half
// of every block is ridge, and the valleys are one dark and three light
// pixels. The top half and the bottom half differ in both levels, so the
// valley brightness and the contrast vary across the blocks by amounts in
// the flat parts of both factors.
Image TwoToneStripes(int width, int height) {
    Image pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const bool top = y < height / 2;
        const std::uint8_t dark = top ? 20 : 40, light = top ? 120 : 200;
        for (int x = 0; x < width; ++x) pixels[y * width + x] = x % 8 < 5 ? dark : light;
    }
    return pixels;
}

TEST(EstimateImageQualityTest, EvenRidgesWithModerateVariationScoreFull) {
    const Image pixels = TwoToneStripes(256, 256);
    EXPECT_EQ(EstimateImageQuality(pixels.data(), 256, 256), 100);
}

TEST(EstimateImageQualityTest, ABlockThatIsAllRidgeHasValleyMeanZero) {
    // A black square of 17 pixels on a white page, over the block at (64, 64)
    // and one pixel to its left and top: that block is ridge throughout, has
    // no valley pixel and no spread, and is the only block scored (its
    // neighbours hold fewer than 26 ridge pixels). Valley mean 0, both
    // variances 0 and a ridge share of 1 give 0.9 * 0.8 * 1 * 100.
    constexpr int w = 160, h = 160;
    Image pixels(w * h, 255);
    for (int y = 63; y <= 79; ++y)
        for (int x = 63; x <= 79; ++x) pixels[y * w + x] = 0;
    EXPECT_EQ(EstimateImageQuality(pixels.data(), w, h), 72);
}

TEST(EstimateImageQualityTest, RealFingerprintScoresAboveTheFloor) {
    std::ifstream in(TQE_TEST_DATA_DIR "/left_little_card_512.raw", std::ios::binary);
    ASSERT_TRUE(in);
    const Image pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pixels.size(), 512u * 512u);
    const int q = EstimateImageQuality(pixels.data(), 512, 512);
    EXPECT_GT(q, 21);
    EXPECT_LE(q, 100);
    for (SimdLevel level : kLevels) {
        AtSimdLevel at(level);
        EXPECT_EQ(EstimateImageQuality(pixels.data(), 512, 512), q) << static_cast<int>(level);
    }
}

}  // namespace
}  // namespace tqe
