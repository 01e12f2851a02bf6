// A WSQ stream is outside input: every malformed, truncated or mutated
// stream must fail cleanly (the sanitiser builds catch any overrun).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "include/tqextractor.h"

#include "module/wsq/wsq_block_coding.h"
#include "module/wsq/wsq_codec.h"
#include "module/wsq/wsq_format.h"
#include "module/wsq/wsq_huffman.h"
#include "tests/module/wsq_test_support.h"

namespace tqe::wsq {
namespace {

using wsq_test::Bytes;

Bytes RealFile() { return wsq_test::ReadFile(wsq_test::DataPath("left_little_card_512.wsq")); }

// Offset of the first segment with the marker code, or npos.
size_t FindMarker(const Bytes& b, uint8_t code) {
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == code) return i;
  }
  return std::string::npos;
}

void PutU16(Bytes& b, size_t at, int value) {
  b[at] = static_cast<uint8_t>(value >> 8);
  b[at + 1] = static_cast<uint8_t>(value);
}

bool Decodes(const Bytes& b) {
  GreyImage image;
  image.width = -7;
  const bool ok = DecodeWsq(b.data(), b.size(), image);
  if (!ok) {
    EXPECT_EQ(image.width, -7) << "a failed decode leaves the image untouched";
  }
  return ok;
}

TEST(WsqHostileInput, MalformedStreamsFail) {
  const Bytes real = RealFile();
  ASSERT_TRUE(Decodes(real));
  const size_t sof = FindMarker(real, 0xA2);
  const size_t dqt = FindMarker(real, 0xA5);
  const size_t dtt = FindMarker(real, 0xA4);
  const size_t dht = FindMarker(real, 0xA6);
  const size_t sob = FindMarker(real, 0xA3);
  ASSERT_NE(sob, std::string::npos);
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"no start marker", [](Bytes& b) { b[1] = 0xA1; }},
      {"only the start marker", [](Bytes& b) { b.resize(2); }},
      {"no end marker", [](Bytes& b) { b.erase(b.end() - 2, b.end()); }},
      {"zero width", [&](Bytes& b) { PutU16(b, sof + 8, 0); }},
      {"zero height", [&](Bytes& b) { PutU16(b, sof + 6, 0); }},
      {"absurd size", [&](Bytes& b) { PutU16(b, sof + 6, 65535); PutU16(b, sof + 8, 65535); }},
      {"zero rescale", [&](Bytes& b) { PutU16(b, sof + 14, 0); }},
      {"second frame header", [&](Bytes& b) {
         b.insert(b.begin() + sob, b.begin() + sof, b.begin() + sof + 19);
       }},
      {"frame header too short", [&](Bytes& b) { PutU16(b, sof + 2, 16); }},
      {"segment length past the end", [&](Bytes& b) { PutU16(b, dqt + 2, 65535); }},
      {"segment length below 2", [&](Bytes& b) { PutU16(b, dqt + 2, 1); }},
      {"quantisation table missing", [&](Bytes& b) { b[dqt + 1] = 0xA8; }},
      {"transform table missing", [&](Bytes& b) { b[dtt + 1] = 0xA8; }},
      {"even filter length", [&](Bytes& b) { b[dtt + 4] = 8; }},
      {"zero filters", [&](Bytes& b) {
         std::memset(b.data() + dtt + 6, 0, 54);
       }},
      {"Huffman table number out of range", [&](Bytes& b) { b[dht + 4] = 9; }},
      {"Huffman table of another number", [&](Bytes& b) { b[dht + 4] = 3; }},
      {"Huffman counts that overflow", [&](Bytes& b) { b[dht + 5] = 3; }},
      {"Huffman counts past the segment", [&](Bytes& b) { b[dht + 20] = 200; }},
      {"block of an undefined table", [&](Bytes& b) { b[sob + 4] = 5; }},
      {"unknown marker", [&](Bytes& b) { b[dqt + 1] = 0xAF; }},
      {"entropy data cut short", [&](Bytes& b) {
         b.erase(b.begin() + sob + 200, b.begin() + sob + 5000);
       }},
  };
  for (const auto& c : cases) {
    Bytes b = real;
    c.damage(b);
    EXPECT_FALSE(Decodes(b)) << c.what;
  }
}

// Coefficient data that does not resolve into the block: codes matching no
// table entry, undefined symbols, zero runs past the end, data ending early.
TEST(WsqHostileInput, BadBlockDataFails) {
  // One code of length 1 ("0") for the symbol under test.
  auto decodes = [](uint8_t symbol, const Bytes& data, size_t count) {
    HuffmanTable table;
    table.counts[0] = 1;
    table.symbols = {symbol};
    HuffmanDecoder decoder;
    EXPECT_TRUE(decoder.Build(table));
    BitReader bits(data.data(), data.size());
    std::vector<int32_t> values(count);
    return DecodeBlock(bits, decoder, values);
  };
  const Bytes zeros(4, 0x00);
  EXPECT_TRUE(decodes(kSymbolMaxZeroRun, zeros, 100));
  EXPECT_FALSE(decodes(kSymbolMaxZeroRun, zeros, 99)) << "run past the block";
  EXPECT_FALSE(decodes(kSymbolZeroRun8, zeros, 1)) << "escape bits run out";
  EXPECT_FALSE(decodes(5, zeros, 32 * 5 + 1)) << "data ends first";
  EXPECT_FALSE(decodes(5, {0xFF, 0xFF, 0xFF}, 5)) << "a code that matches nothing";
  EXPECT_FALSE(decodes(5, {0x00, 0xFF, 0xA1}, 100)) << "a marker ends the data";
  for (uint8_t undefined : {0, 180, 255}) {
    EXPECT_FALSE(decodes(undefined, zeros, 1)) << int(undefined);
  }
  HuffmanTable overfull;
  overfull.counts[1] = 5;  // five codes of two bits
  overfull.symbols.assign(5, 1);
  EXPECT_FALSE(HuffmanDecoder().Build(overfull));
}

// Every cut of the stream before its end marker fails.
TEST(WsqHostileInput, TruncatedStreamsFail) {
  const Bytes real = RealFile();
  for (size_t length = 0; length + 2 < real.size(); length += 97) {
    const Bytes cut(real.begin(), real.begin() + length);
    EXPECT_FALSE(Decodes(cut)) << length;
  }
}

// Deterministic mutations of a real file (bytes overwritten, bits flipped,
// ranges duplicated or dropped) decode or fail, never crash or overrun; a
// stream that decodes gives an image of the size it declares.
TEST(WsqHostileInput, MutatedRealFilesNeverCrash) {
  const Bytes real = RealFile();
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes b = real;
    // Headers are the interesting part: aim half of the edits at them.
    const size_t span = round % 2 ? b.size() : 700;
    const int edits = 1 + static_cast<int>(next(4));
    for (int e = 0; e < edits; ++e) {
      const size_t at = next(span);
      switch (next(4)) {
        case 0: b[at] = static_cast<uint8_t>(next(256)); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << next(8)); break;
        case 2: {
          const size_t n = std::min<size_t>(next(64), b.size() - at);
          b.insert(b.begin() + at, b.begin() + at, b.begin() + at + n);
          break;
        }
        default: b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + next(64)));
      }
      if (b.empty()) break;
    }
    GreyImage image;
    if (DecodeWsq(b.data(), b.size(), image)) {
      ++decoded;
      EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height);
    }
  }
  EXPECT_GT(decoded, 0);  // some mutations of the entropy data still decode
}

// A stream that promises a 8192 by 8192 image and codes nothing: the start
// marker, a transform table, a quantisation table with every bin width 0, the
// frame header and the end marker, 474 bytes. With emptyBlocks, three blocks
// that code no coefficient (as for a flat image) come before the end marker.
Bytes HugeFrameStream(bool emptyBlocks) {
  Bytes b;
  auto u8 = [&b](int v) { b.push_back(static_cast<uint8_t>(v)); };
  auto u16 = [&](int v) { u8(v >> 8); u8(v); };
  auto marker = [&](int code, int length) { u8(0xFF); u8(code); u16(length); };
  u8(0xFF);
  u8(0xA0);
  // The 9/7 filter pair, centre tap first, each tap in units of 10^-9.
  const int64_t lowpass[] = {852698679, 377402856, -110624404, -23849465, 37828455};
  const int64_t highpass[] = {788485616, -418092273, -40689418, 64538883};
  marker(0xA4, 2 + 2 + 6 * 9);
  u8(9);
  u8(7);
  auto tap = [&](int64_t v) {
    u8(v < 0);
    u8(9);
    u16(static_cast<int>(std::abs(v) >> 16));
    u16(static_cast<int>(std::abs(v) & 0xFFFF));
  };
  std::for_each(std::begin(lowpass), std::end(lowpass), tap);
  std::for_each(std::begin(highpass), std::end(highpass), tap);
  marker(0xA5, 2 + 3 + 6 * 64);
  u8(2);
  u16(44);  // bin centre 0.44
  for (int k = 0; k < 64; ++k) {
    for (int field = 0; field < 2; ++field) { u8(0); u16(0); }  // bin and zero-bin width 0
  }
  marker(0xA2, 17);
  u8(0);
  u8(255);
  u16(8192);  // height
  u16(8192);  // width
  u8(0);
  u16(128);  // mean
  u8(0);
  u16(1);  // rescale
  u8(2);
  u16(0);
  if (emptyBlocks) {
    marker(0xA6, 2 + 1 + 16 + 1);  // table 0: one code of one bit
    u8(0);
    u8(1);
    for (int length = 2; length <= 16; ++length) u8(0);
    u8(1);
    for (int block = 0; block < 3; ++block) {
      marker(0xA3, 3);
      u8(0);
    }
  }
  u8(0xFF);
  u8(0xA1);
  return b;
}

// The file loader refuses the huge frame before decoding anything: nothing
// is written, where a failed decode would set width and height to 0.
TEST(WsqHostileInput, FileLoaderRefusesAHugeFrameUnread) {
  for (bool emptyBlocks : {false, true}) {
    SCOPED_TRACE(emptyBlocks);
    const std::string path = std::string(TQE_TEST_OUTPUT_DIR) + "/wsq_huge_frame.wsq";
    wsq_test::WriteFile(path, HugeFrameStream(emptyBlocks));
    Bytes image(16, 0xAB);
    int width = 3, height = 4;
    EXPECT_EQ(TQE_LoadImageFromWSQFile(path.c_str(), image.data(), &width, &height), TQE_ERROR);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(image, Bytes(16, 0xAB));
  }
}

// From memory, a stream without any block is corrupt; one whose blocks code
// no coefficient is the flat image at the frame's mean, built without a
// coefficient plane.
TEST(WsqHostileInput, HugeFrameCodingNothingFromMemory) {
  const Bytes noBlocks = HugeFrameStream(false);
  ASSERT_EQ(noBlocks.size(), 474u);
  EXPECT_FALSE(Decodes(noBlocks));
  GreyImage image;
  const Bytes stream = HugeFrameStream(true);
  ASSERT_TRUE(DecodeWsq(stream.data(), stream.size(), image));
  EXPECT_EQ(image.width, 8192);
  EXPECT_EQ(image.height, 8192);
  ASSERT_EQ(image.pixels.size(), size_t{8192} * 8192);
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(),
                          [](uint8_t p) { return p == 128; }));
}

}  // namespace
}  // namespace tqe::wsq
