// The encoder against streams of the reference encoder for twelve real
// prints at 0.75 and 2.25 bits per pixel: the same bytes, without a comment
// and, apart from the one added comment segment, with the module's comment.
// A mismatch is reported by segment, so that it names the stage at fault:
// the quantisation table (variances and bin widths), the frame header
// (normalisation), a Huffman table or a block's coded data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "module/bmp_codec.h"
#include "module/wsq/wsq_byte_io.h"
#include "module/wsq/wsq_codec.h"
#include "module/wsq/wsq_format.h"
#include "module/wsq_images.h"
#include "tests/module/wsq_test_support.h"

namespace tqe::wsq {
namespace {

using wsq_test::Bytes;

struct Print {
  const char* name;
  int width;
  int height;
};

const Print kPrints[] = {
    {"ink_right_index", 400, 375},    {"ink_right_little", 400, 375},
    {"ink_right_middle", 400, 375},   {"ink_right_ring", 400, 375},
    {"ink_right_thumb", 400, 375},    {"left_little_card_512", 512, 512},
    {"plain_right_index", 368, 496},  {"plain_right_little", 320, 432},
    {"plain_right_middle", 384, 432}, {"plain_right_ring", 384, 672},
    {"right_four_plain_1600x976", 1600, 976}, {"right_thumb_800", 800, 800},
};

// The print's pixels, rows from the top: from its raw file where there is
// one, else from its BMP file.
Bytes Pixels(const Print& print) {
  Bytes pixels = wsq_test::ReadFile(wsq_test::DataPath(std::string(print.name) + ".raw"));
  if (!pixels.empty()) return pixels;
  pixels.resize(size_t(kBmpFileMaxWidth) * kBmpFileMaxHeight);
  int width = 0, height = 0;
  const std::string path = wsq_test::DataPath(std::string(print.name) + ".bmp");
  if (ReadBmpFileToGray(path.c_str(), &width, &height, pixels.data()) != 1 ||
      width != print.width || height != print.height) {
    return {};
  }
  pixels.resize(size_t(width) * height);
  return pixels;
}

Bytes Reference(const Print& print, const char* rate) {
  return wsq_test::ReadFile(wsq_test::DataPath(std::string("wsq-reference/rate-") + rate + "/" +
                                               print.name + ".wsq"));
}

// A stream cut into its parts: each marker segment with its marker, each
// block's coded data on its own.
struct Part {
  std::string what;
  Bytes bytes;
};

std::vector<Part> Parts(const Bytes& s) {
  std::vector<Part> parts;
  size_t i = 0;
  int blocks = 0;
  while (i + 1 < s.size()) {
    const int code = s[i + 1];
    if (code == kMarkerSoi || code == kMarkerEoi) {
      parts.push_back(
          {code == kMarkerSoi ? "start" : "end", Bytes(s.begin() + i, s.begin() + i + 2)});
      i += 2;
      continue;
    }
    if (i + 3 >= s.size()) break;
    const size_t length = size_t(s[i + 2]) << 8 | s[i + 3];
    const size_t end = std::min(s.size(), i + 2 + length);
    const char* names[] = {"frame", "block header", "transform table", "quantisation table",
                           "Huffman table", "restart", "comment"};
    const std::string name = code >= kMarkerSof && code <= kMarkerCom ? names[code - kMarkerSof]
                                                                      : "segment";
    parts.push_back({name, Bytes(s.begin() + i, s.begin() + end)});
    i = end;
    if (code == kMarkerSob) {  // the coded data runs to the next marker
      size_t j = i;
      while (j + 1 < s.size() && !(s[j] == 0xFF && s[j + 1] != 0x00)) j += s[j] == 0xFF ? 2 : 1;
      parts.push_back(
          {"data of block " + std::to_string(++blocks), Bytes(s.begin() + i, s.begin() + j)});
      i = j;
    }
  }
  return parts;
}

// The first part in which the streams differ, or "" when they are equal.
std::string FirstDifference(const Bytes& ours, const Bytes& reference) {
  if (ours == reference) return "";
  const std::vector<Part> a = Parts(ours), b = Parts(reference);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].what != b[i].what) {
      return "part " + std::to_string(i) + ": " + a[i].what + " for " + b[i].what;
    }
    if (a[i].bytes != b[i].bytes) {
      return a[i].what + " (part " + std::to_string(i) + "): " + std::to_string(a[i].bytes.size()) +
             " bytes for " + std::to_string(b[i].bytes.size());
    }
  }
  return "part counts " + std::to_string(a.size()) + " for " + std::to_string(b.size());
}

TEST(WsqEncoderReference, WritesTheReferenceStreams) {
  for (const Print& print : kPrints) {
    const Bytes pixels = Pixels(print);
    ASSERT_EQ(pixels.size(), size_t(print.width) * print.height) << print.name;
    for (const char* rate : {"0.75", "2.25"}) {
      SCOPED_TRACE(std::string(print.name) + " at " + rate);
      const Bytes reference = Reference(print, rate);
      ASSERT_FALSE(reference.empty());
      Bytes ours;
      ASSERT_TRUE(EncodeWsq(pixels.data(), print.width, print.height, std::stof(rate), "", ours));
      EXPECT_EQ(FirstDifference(ours, reference), "");

      // With the module's comment: one comment segment more, right after the
      // first.
      Bytes commented;
      ASSERT_TRUE(EncodeWsq(pixels.data(), print.width, print.height, std::stof(rate), kWsqComment,
                            commented));
      std::vector<Part> parts = Parts(commented);
      ASSERT_GE(parts.size(), 3u);
      EXPECT_EQ(parts[2].what, "comment");
      EXPECT_EQ(std::string(parts[2].bytes.begin() + 4, parts[2].bytes.end()), kWsqComment);
      parts.erase(parts.begin() + 2);
      Bytes rest;
      for (const Part& p : parts) rest.insert(rest.end(), p.bytes.begin(), p.bytes.end());
      EXPECT_EQ(rest, ours);
    }
  }
}

// The blank top left corner of a print varies too little over the central
// parts of its lowest subbands: every subband is then measured whole, which
// keeps 57 subbands coded that the central parts would drop. The reference
// encoder writes 2209 bytes for it.
TEST(WsqEncoderReference, MeasuresWholeSubbandsOfALowContrastImage) {
  const Bytes thumb = wsq_test::ReadFile(wsq_test::DataPath("right_thumb_800.raw"));
  ASSERT_EQ(thumb.size(), 800u * 800u);
  const int width = 257, height = 263;
  Bytes corner;
  for (int y = 0; y < height; ++y) {
    corner.insert(corner.end(), thumb.begin() + y * 800, thumb.begin() + y * 800 + width);
  }
  Bytes wsq;
  ASSERT_TRUE(EncodeWsq(corner.data(), width, height, 0.75f, "", wsq));
  EXPECT_EQ(wsq.size(), 2209u);
}

// Scaled fields: the value is multiplied by ten in single precision until it
// reaches the field's limit, which is not always the largest exponent whose
// rounded product fits.
TEST(WsqScaledFields, ScaleInSinglePrecision) {
  const struct { float value; double limit; int exponent; uint32_t integer; } cases[] = {
      {23.6982365f, 65535, 3, 23698},
      {6.55352f, 65535, 3, 6554},  // 65535.2 at exponent 4 rounds to a fitting 65535
      {0.85269867900940344f, 4294967295.0, 9, 852698573},
      {0.02384946501938f, 4294967295.0, 11, 2384946381},
      {0, 65535, 0, 0},
  };
  for (const auto& c : cases) {
    int exponent = -1;
    uint32_t integer = 0;
    EXPECT_TRUE(ToScaled(c.value, c.limit, exponent, integer)) << c.value;
    EXPECT_EQ(exponent, c.exponent) << c.value;
    EXPECT_EQ(integer, c.integer) << c.value;
  }
  int exponent = 0;
  uint32_t integer = 0;
  EXPECT_FALSE(ToScaled(65535, 65535, exponent, integer));
  EXPECT_FALSE(ToScaled(std::nanf(""), 65535, exponent, integer));
}

}  // namespace
}  // namespace tqe::wsq
