#include "module/image_quality.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <cstring>
#include <new>

#include "engine/simd_dispatch.h"

namespace tqe {
namespace {

constexpr int kBlock = 16;
constexpr int kBlockPixels = kBlock * kBlock;
constexpr int kRidgeContrast = 6;     // M32 - M4 above this marks a ridge pixel
constexpr int kMinRidgePixels = 25;   // blocks with no more ridge pixels are skipped
constexpr float kInvBlockPixels = 1.0f / kBlockPixels;

template <typename T>
std::unique_ptr<T[]> Allocate(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// The integral row from column from on, rowSum the sum of the pixels before
// it.
void ScalarAddIntegralRow(int from, std::uint32_t rowSum, const std::uint8_t* pixels, const std::uint32_t* above,
                          std::uint32_t* out, int width) {
    for (int x = from; x < width; ++x) {
        rowSum += pixels[x];
        out[x + 1] = above[x + 1] + rowSum;
    }
}

#if defined(__SSE2__)
// The running sums of four 32-bit lanes, by two shifted adds.
inline __m128i Sse2RunningSums(__m128i v) {
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    return _mm_add_epi32(v, _mm_slli_si128(v, 8));
}

// The last lane in every lane.
inline __m128i Sse2LastLane(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)); }

// Sixteen pixels at a time: the running sums of each four, made running
// sums of the sixteen, plus the sum before them, kept in every lane of
// before. The sums wrap as the scalar ones do.
void Sse2AddIntegralRow(const std::uint8_t* pixels, const std::uint32_t* above, std::uint32_t* out, int width) {
    const __m128i zero = _mm_setzero_si128();
    __m128i before = zero;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        __m128i sums[4] = {Sse2RunningSums(_mm_unpacklo_epi16(low, zero)),
                           Sse2RunningSums(_mm_unpackhi_epi16(low, zero)),
                           Sse2RunningSums(_mm_unpacklo_epi16(high, zero)),
                           Sse2RunningSums(_mm_unpackhi_epi16(high, zero))};
        for (int k = 1; k < 4; ++k) sums[k] = _mm_add_epi32(sums[k], Sse2LastLane(sums[k - 1]));
        for (int k = 0; k < 4; ++k) {
            const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x + 4 * k + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k + 1),
                             _mm_add_epi32(up, _mm_add_epi32(sums[k], before)));
        }
        before = _mm_add_epi32(before, Sse2LastLane(sums[3]));
    }
    ScalarAddIntegralRow(x, static_cast<std::uint32_t>(_mm_cvtsi128_si32(before)), pixels, above, out, width);
}
#endif

// The ridge test of a row, compiled for the baseline and, on x86-64, for AVX2.
inline void MarkRidgePixels(const RidgeWindowRows& rows, int x0, int count, std::uint8_t* ridge) {
    const std::uint32_t* top32 = rows.top32 + x0;
    const std::uint32_t* top4 = rows.top4 + x0;
    const std::uint32_t* bottom4 = rows.bottom4 + x0;
    const std::uint32_t* bottom32 = rows.bottom32 + x0;
    for (int x = 0; x < count; ++x) {
        // Window sums are exact modulo 2^32 and below 2^32, and a mean of
        // bytes never exceeds 255.
        const std::uint32_t sum32 = bottom32[x + 16] - bottom32[x - 16] - top32[x + 16] + top32[x - 16];
        const std::uint32_t sum4 = bottom4[x + 2] - bottom4[x - 2] - top4[x + 2] + top4[x - 2];
        ridge[x] = static_cast<int>(sum32 / 1024) - static_cast<int>(sum4 / 16) > kRidgeContrast;
    }
}

#if TQE_HAVE_AVX2_BUILD
TQE_TARGET_AVX2 void Avx2MarkRidgeRow(const RidgeWindowRows& rows, int x0, int count, std::uint8_t* ridge) {
    MarkRidgePixels(rows, x0, count, ridge);
}
#endif

// The five running sums over the scored blocks.
struct BlockStatistics {
    float valley = 0, valleySquares = 0, deviation = 0, deviationSquares = 0, ridgeShare = 0;
    int blocks = 0;
};

// The sums of one block: its pixels, their squares, its ridge pixels and its
// valley pixels.
struct BlockSums {
    std::uint32_t sum = 0, squares = 0, ridge = 0, valley = 0;
};

// Adds a block unless it holds too few ridge pixels.
void AddBlock(const BlockSums& block, BlockStatistics* stats) {
    const int n = static_cast<int>(block.ridge);
    if (n <= kMinRidgePixels) return;
    // A block that is ridge throughout has no valley to measure: its valley
    // mean counts as 0 rather than 0 / 0.
    const float v = n < kBlockPixels ? static_cast<float>(block.valley) / static_cast<float>(kBlockPixels - n)
                                     : 0.0f;
    // Both terms are exact in single precision and the rounded square never
    // exceeds the mean of squares, so the difference is never negative.
    const float mean = static_cast<float>(block.sum) * kInvBlockPixels;
    const float variance = static_cast<float>(block.squares) * kInvBlockPixels - mean * mean;
    const float s = static_cast<float>(std::sqrt(static_cast<double>(variance)));
    stats->valley += v;
    stats->valleySquares += v * v;
    stats->deviation += s;
    stats->deviationSquares += s * s;
    stats->ridgeShare += static_cast<float>(n) * kInvBlockPixels;
    ++stats->blocks;
}

// Adds count pixels and their ridge flags to the four column sums of
// ColumnSums.
void AddToColumns(const std::uint8_t* pixels, const std::uint8_t* ridge, int count, std::uint32_t* sums) {
    std::uint32_t* sum = sums;
    std::uint32_t* squares = sum + count;
    std::uint32_t* ridgeCount = squares + count;
    std::uint32_t* valley = ridgeCount + count;
    for (int x = 0; x < count; ++x) {
        const std::uint32_t p = pixels[x], r = ridge[x];
        sum[x] += p;
        squares[x] += p * p;
        ridgeCount[x] += r;
        valley[x] += (r - 1) & p;
    }
}

// Per-column sums over the rows of one row of blocks, count columns each.
class ColumnSums {
public:
    explicit ColumnSums(int count)
        : count_(count), sums_(Allocate<std::uint32_t>(4 * static_cast<std::size_t>(count))) {}
    bool ok() const { return sums_ != nullptr; }

    void Clear() { std::fill_n(sums_.get(), 4 * static_cast<std::size_t>(count_), 0u); }

    // Adds a row of pixels and its ridge flags.
    void AddRow(const std::uint8_t* pixels, const std::uint8_t* ridge) {
        AddToColumns(pixels, ridge, count_, sums_.get());
    }

    // The sums of the kBlock columns from first on.
    BlockSums Block(int first) const {
        const std::uint32_t* sum = sums_.get();
        BlockSums block;
        for (int x = first; x < first + kBlock; ++x) {
            block.sum += sum[x];
            block.squares += sum[count_ + x];
            block.ridge += sum[2 * count_ + x];
            block.valley += sum[3 * count_ + x];
        }
        return block;
    }

private:
    int count_;
    std::unique_ptr<std::uint32_t[]> sums_;
};

// The rows of the image's integral image, made top to bottom as they are
// first asked for. The latest kKeptRows are kept: more than the 33 rows that
// the windows of one image row span.
class IntegralRows {
public:
    IntegralRows(const std::uint8_t* pixels, int width)
        : pixels_(pixels), width_(width), stride_(static_cast<std::size_t>(width) + 1),
          rows_(Allocate<std::uint32_t>(kKeptRows * stride_)) {
        if (rows_) std::fill_n(Slot(0), stride_, 0u);
    }
    bool ok() const { return rows_ != nullptr; }

    // Row r, which must be one of the latest kKeptRows made or a later one.
    const std::uint32_t* Row(int r) {
        for (; made_ < r; ++made_) {
            AddIntegralRow(pixels_ + static_cast<std::size_t>(made_) * width_, Slot(made_), Slot(made_ + 1),
                           width_);
        }
        return Slot(r);
    }

    // The window rows of image row y.
    RidgeWindowRows WindowRows(int y) {
        RidgeWindowRows rows;
        rows.bottom32 = Row(y + 16);
        rows.bottom4 = Row(y + 2);
        rows.top4 = Row(y - 2);
        rows.top32 = Row(y - 16);
        return rows;
    }

private:
    static constexpr int kKeptRows = 64;
    std::uint32_t* Slot(int r) { return rows_.get() + static_cast<std::size_t>(r % kKeptRows) * stride_; }

    const std::uint8_t* pixels_;
    int width_;
    std::size_t stride_;
    std::unique_ptr<std::uint32_t[]> rows_;
    int made_ = 0;  // the last row made
};

}  // namespace

void AddIntegralRow(const std::uint8_t* pixels, const std::uint32_t* above, std::uint32_t* out, int width) {
    out[0] = 0;
    switch (ActiveSimdLevel()) {
#if defined(__SSE2__)
        case SimdLevel::kAvx2:
        case SimdLevel::kSse2:
            Sse2AddIntegralRow(pixels, above, out, width);
            return;
#endif
        default:
            ScalarAddIntegralRow(0, 0, pixels, above, out, width);
    }
}

void MarkRidgeRow(const RidgeWindowRows& rows, int x0, int count, std::uint8_t* ridge) {
#if TQE_HAVE_AVX2_BUILD
    if (ActiveSimdLevel() == SimdLevel::kAvx2) {
        Avx2MarkRidgeRow(rows, x0, count, ridge);
        return;
    }
#endif
    MarkRidgePixels(rows, x0, count, ridge);
}

float TentClamp(float x, float b, float c, float d, float e, float f, float g) {
    return std::max(g, std::min(f, std::min(b + c * x, d + e * x)));
}

int EstimateImageQuality(const std::uint8_t* pixels, int width, int height) {
    // A centred grid of whole blocks with a margin of 16 to 23 pixels, which
    // keeps both windows of every pixel in it inside the image.
    const int blocksX = width / kBlock - 2;
    const int blocksY = height / kBlock - 2;
    BlockStatistics stats;
    if (blocksX > 0 && blocksY > 0) {
        const int ox = (width - kBlock * blocksX) / 2;
        const int oy = (height - kBlock * blocksY) / 2;
        const int count = kBlock * blocksX;
        IntegralRows integral(pixels, width);
        auto ridge = Allocate<std::uint8_t>(count);
        ColumnSums columns(count);
        if (!integral.ok() || !ridge || !columns.ok()) return 0;
        for (int by = 0; by < blocksY; ++by) {
            columns.Clear();
            for (int y = oy + kBlock * by; y < oy + kBlock * (by + 1); ++y) {
                MarkRidgeRow(integral.WindowRows(y), ox, count, ridge.get());
                columns.AddRow(pixels + static_cast<std::size_t>(y) * width + ox, ridge.get());
            }
            for (int bx = 0; bx < blocksX; ++bx) AddBlock(columns.Block(kBlock * bx), &stats);
        }
    }

    float meanV = 0, meanV2 = 0, meanS = 0, meanS2 = 0, ridgeShare = 0;
    if (stats.blocks > 0) {
        const float k = static_cast<float>(stats.blocks);
        meanV = stats.valley / k;
        meanV2 = stats.valleySquares / k;
        meanS = stats.deviation / k;
        meanS2 = stats.deviationSquares / k;
        ridgeShare = stats.ridgeShare / k;
    }
    const int varianceValley = static_cast<int>(meanV2 - meanV * meanV);
    const int varianceDeviation = static_cast<int>(meanS2 - meanS * meanS);

    const float f1 = TentClamp(static_cast<float>(varianceValley), 0.8f, 0.0004f, 1.7f, -0.0005f, 1.0f, 0.1f);
    const float f2 = TentClamp(static_cast<float>(varianceDeviation), 0.9f, 0.001f, 1.4f, -0.0015f, 1.0f, 0.1f);
    const float f3 = std::min(1.0f, std::max(0.3f, std::min(0.45f, ridgeShare) / 0.4f));
    return static_cast<int>(f2 * f1 * f3 * 100.0f);
}

}  // namespace tqe
