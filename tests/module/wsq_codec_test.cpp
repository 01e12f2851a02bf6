#include "module/wsq/wsq_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "module/wsq/wsq_block_coding.h"
#include "module/wsq/wsq_huffman.h"
#include "module/wsq/wsq_wavelet.h"
#include "tests/module/wsq_test_support.h"

namespace tqe::wsq {
namespace {

using wsq_test::Bytes;

// The real files decode to their header's size and to the pixels of an
// independent conforming decoder within one grey level. Their sizes give odd
// subband sides at the deeper levels and unequal width and height.
TEST(WsqDecoder, RealFilesMatchAConformingDecoder) {
  for (const auto& sample : wsq_test::kSamples) {
    SCOPED_TRACE(sample.name);
    const Bytes wsq = wsq_test::ReadFile(wsq_test::DataPath(std::string(sample.name) + ".wsq"));
    const Bytes raw = wsq_test::ReadFile(wsq_test::DataPath(std::string(sample.name) + ".raw"));
    GreyImage image;
    ASSERT_TRUE(DecodeWsq(wsq.data(), wsq.size(), image));
    EXPECT_EQ(image.width, sample.width);
    EXPECT_EQ(image.height, sample.height);
    ASSERT_EQ(image.pixels.size(), raw.size());
    EXPECT_LE(wsq_test::MaxDifference(image.pixels, raw), 1);
  }
}

TEST(WsqDecoder, ReadsFromTheFilePosition) {
  const Bytes wsq = wsq_test::ReadFile(wsq_test::DataPath("left_little_card_512.wsq"));
  Bytes prefixed = {'j', 'u', 'n', 'k'};
  prefixed.insert(prefixed.end(), wsq.begin(), wsq.end());
  const std::string path = std::string(TQE_TEST_OUTPUT_DIR) + "/wsq_prefixed.bin";
  wsq_test::WriteFile(path, prefixed);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, 4, SEEK_SET), 0);
  GreyImage image;
  EXPECT_TRUE(DecodeWsqFile(file, image));
  std::fclose(file);
  EXPECT_EQ(image.width, 512);
}

// Encode then decode: about 20:1 at 0.75 bits per pixel with a small error,
// a smaller error at a higher rate.
TEST(WsqEncoder, RoundTripAtStandardRates) {
  const Bytes raw = wsq_test::ReadFile(wsq_test::DataPath("right_thumb_800.raw"));
  double previousError = 1e9;
  for (double rate : {0.75, 2.25}) {
    SCOPED_TRACE(rate);
    Bytes wsq;
    ASSERT_TRUE(EncodeWsq(raw.data(), 800, 800, rate, "comment", wsq));
    GreyImage image;
    ASSERT_TRUE(DecodeWsq(wsq.data(), wsq.size(), image));
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 800);
    const double error = wsq_test::RootMeanSquareError(raw, image.pixels);
    const double ratio = double(raw.size()) / wsq.size();
    if (rate == 0.75) {
      EXPECT_GT(ratio, 10);
      EXPECT_LT(ratio, 25);
      EXPECT_LT(error, 8);
    }
    EXPECT_LT(error, previousError);
    previousError = error;
  }
}

// Odd, thin and one-pixel-wide sizes go through every level of the subband
// tree with empty and one-sample bands; a flat image comes back flat.
TEST(WsqEncoder, OddAndThinSizesRoundTrip) {
  const struct { int width, height; } sizes[] = {
      {1, 2000}, {700, 3}, {3, 700}, {33, 65}, {65, 130}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Bytes flat(size_t(size.width) * size.height, 140);
    Bytes ramp(flat.size());
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i % size.width * 5);
    for (const Bytes* pixels : {&flat, &ramp}) {
      Bytes wsq;
      ASSERT_TRUE(EncodeWsq(pixels->data(), size.width, size.height, 2.25, "", wsq));
      GreyImage image;
      ASSERT_TRUE(DecodeWsq(wsq.data(), wsq.size(), image));
      EXPECT_EQ(image.width, size.width);
      EXPECT_EQ(image.height, size.height);
      if (pixels == &flat) {
        EXPECT_LE(wsq_test::MaxDifference(image.pixels, flat), 1);
      }
    }
  }
}

// A stream may not be larger than the pixels it holds: tiny images, whose
// header segments alone are larger, and noise at a high rate are refused,
// with the output untouched; the noise fits at a lower rate.
TEST(WsqEncoder, RefusesStreamsLargerThanThePixels) {
  Bytes noise(256 * 256);
  uint32_t state = 12345;
  for (uint8_t& p : noise) {
    state = state * 1103515245u + 12345u;
    p = static_cast<uint8_t>(state >> 24);
  }
  const struct { int width, height; float rate; } refused[] = {
      {1, 1, 2.25f}, {7, 1, 2.25f}, {3, 2, 2.25f}, {33, 17, 2.25f}, {256, 256, 7.5f}};
  for (const auto& c : refused) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Bytes wsq = {1, 2, 3};
    EXPECT_FALSE(EncodeWsq(noise.data(), c.width, c.height, c.rate, "", wsq));
    EXPECT_EQ(wsq, (Bytes{1, 2, 3}));
  }
  Bytes wsq;
  ASSERT_TRUE(EncodeWsq(noise.data(), 256, 256, 3.75f, "", wsq));
  EXPECT_LE(wsq.size(), noise.size());
}

// Small and thin images still get their subbands coded: the variances fall
// back to whole subbands when the central parts are too small.
TEST(WsqEncoder, SmallImagesKeepTheirDetail) {
  for (const auto& [w, h] : {std::pair{65, 130}, std::pair{2000, 3}, std::pair{3, 2000}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Bytes pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        pixels[size_t(y) * w + x] =
            static_cast<uint8_t>(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
      }
    }
    Bytes wsq;
    ASSERT_TRUE(EncodeWsq(pixels.data(), w, h, 2.25, "", wsq));
    GreyImage image;
    ASSERT_TRUE(DecodeWsq(wsq.data(), wsq.size(), image));
    EXPECT_LT(wsq_test::RootMeanSquareError(pixels, image.pixels), 3);
  }
}

// Very high rates would need bin numbers beyond 16 bits without the floor on
// the bin widths; the result must stay close to the input.
TEST(WsqEncoder, HighRatesKeepBinNumbersCodable) {
  const Bytes raw = wsq_test::ReadFile(wsq_test::DataPath("left_little_card_512.raw"));
  Bytes wsq;
  ASSERT_TRUE(EncodeWsq(raw.data(), 512, 512, 50.0, "", wsq));
  GreyImage image;
  ASSERT_TRUE(DecodeWsq(wsq.data(), wsq.size(), image));
  EXPECT_LT(wsq_test::RootMeanSquareError(raw, image.pixels), 2);
}

TEST(WsqEncoder, RejectsBadArguments) {
  const Bytes pixels(64, 0);
  Bytes wsq;
  EXPECT_FALSE(EncodeWsq(nullptr, 8, 8, 0.75, "", wsq));
  EXPECT_FALSE(EncodeWsq(pixels.data(), 0, 8, 0.75, "", wsq));
  EXPECT_FALSE(EncodeWsq(pixels.data(), 8, -1, 0.75, "", wsq));
  EXPECT_FALSE(EncodeWsq(pixels.data(), 70000, 1, 0.75, "", wsq));
  EXPECT_FALSE(EncodeWsq(pixels.data(), 8, 8, 0, "", wsq));
  EXPECT_FALSE(EncodeWsq(pixels.data(), 8, 8, std::nan(""), "", wsq));
  EXPECT_FALSE(EncodeWsq(pixels.data(), 8, 8, std::numeric_limits<double>::infinity(), "", wsq));
  EXPECT_TRUE(wsq.empty());
}

// The 64 subbands cover the plane exactly once, whatever the parity of the
// sides at each level.
TEST(WsqSubbands, SubbandsTileThePlane) {
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{37, 61},
                             std::pair{800, 800}, std::pair{1600, 976}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const SubbandLayout layout = BuildSubbandLayout(w, h);
    std::vector<int> covered(size_t(w) * h, 0);
    for (const Rect& r : layout.subbands) {
      ASSERT_GE(r.width, 0);
      ASSERT_GE(r.height, 0);
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) ++covered[size_t(y) * w + x];
      }
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), w * h);
  }
}

// The forward and inverse transforms reconstruct exactly, for the sizes whose
// halves differ in length.
TEST(WsqWavelet, InverseUndoesForward) {
  const TransformTable filters = {
      {0.852698679009404, 0.377402855612654, -0.110624404418420, -0.023849465019380,
       0.037828455506995},
      {0.788485616405665, -0.418092273222212, -0.040689417609558, 0.064538882628938}};
  for (const auto& [w, h] : {std::pair{37, 61}, std::pair{64, 64}, std::pair{2, 3}}) {
    Plane plane;
    plane.width = w;
    plane.height = h;
    for (int i = 0; i < w * h; ++i) plane.values.push_back(static_cast<float>((i * 37) % 255) - 128);
    const std::vector<float> original = plane.values;
    const SubbandLayout layout = BuildSubbandLayout(w, h);
    ForwardTransform(filters, layout, plane);
    InverseTransform(filters, layout, plane);
    for (size_t i = 0; i < original.size(); ++i) ASSERT_NEAR(plane.values[i], original[i], 1e-2);
  }
}

// Skewed counts whose optimal codes would pass 16 bits are limited, the
// all-ones code stays free, and the symbols decode back.
TEST(WsqHuffman, LimitedLengthTablesRoundTrip) {
  std::array<uint32_t, 256> counts{};
  uint32_t a = 1, b = 1;
  for (int s = 1; s <= 30; ++s) {
    counts[s] = a;
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  const HuffmanTable table = BuildOptimalHuffmanTable(counts);
  ASSERT_EQ(table.symbols.size(), 30u);
  const HuffmanEncoder encoder = BuildHuffmanEncoder(table);
  for (int s = 1; s <= 30; ++s) {
    ASSERT_GE(encoder[s].length, 1);
    ASSERT_LE(encoder[s].length, 16);
    EXPECT_NE(encoder[s].code, (1u << encoder[s].length) - 1);
  }
  std::vector<CodedSymbol> symbols;  // zero runs of 1 to 30
  for (int s = 1; s <= 30; ++s) symbols.push_back({static_cast<uint8_t>(s), 0, 0});
  Bytes data;
  BitWriter bits(data);
  WriteBlock(bits, encoder, symbols);
  bits.Flush();
  HuffmanDecoder decoder;
  ASSERT_TRUE(decoder.Build(table));
  BitReader reader(data.data(), data.size());
  for (int s = 1; s <= 30; ++s) EXPECT_EQ(decoder.Decode(reader), s);
}

// Values and runs beyond the direct symbols go through the 8- and 16-bit
// escapes and come back unchanged.
TEST(WsqBlockCoding, EscapedValuesAndRunsRoundTrip) {
  std::vector<int32_t> values = {1, -1, 74, -73, 75, -74, 255, -255, 256, -40000, 65535};
  values.insert(values.end(), 100, 0);
  values.push_back(3);
  values.insert(values.end(), 101, 0);
  values.push_back(-3);
  values.insert(values.end(), 70000, 0);
  values.push_back(9);
  const std::vector<CodedSymbol> symbols = BlockSymbols(values);
  std::array<uint32_t, 256> counts{};
  CountSymbols(symbols, counts);
  const HuffmanTable table = BuildOptimalHuffmanTable(counts);
  Bytes data;
  BitWriter bits(data);
  WriteBlock(bits, BuildHuffmanEncoder(table), symbols);
  bits.Flush();
  HuffmanDecoder decoder;
  ASSERT_TRUE(decoder.Build(table));
  BitReader reader(data.data(), data.size());
  std::vector<int32_t> decoded(values.size());
  ASSERT_TRUE(DecodeBlock(reader, decoder, decoded));
  EXPECT_EQ(decoded, values);
}

}  // namespace
}  // namespace tqe::wsq
