// WSQ encoding: normalisation of the pixels, the forward transform with the
// standard 9/7 filter pair, bin widths for the target bit rate, quantisation
// and the entropy-coded blocks with Huffman tables fitted to them. All
// arithmetic that decides the written bytes is single precision, with the
// few steps noted where it is double.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "module/wsq/wsq_block_coding.h"
#include "module/wsq/wsq_codec.h"
#include "module/wsq/wsq_quantiser.h"
#include "module/wsq/wsq_segments.h"
#include "module/wsq/wsq_subbands.h"
#include "module/wsq/wsq_wavelet.h"

namespace tqe::wsq {
namespace {

// The standard analysis filters (centre tap first): the 9-tap lowpass and
// 7-tap highpass filters of the biorthogonal 9/7 wavelet.
const TransformTable kStandardFilters = {
    {0.85269867900940344, 0.37740285561265380, -0.11062440441842342, -0.02384946501938000,
     0.03782845550699546},
    {0.78848561640566439, -0.41809227322221221, -0.04068941760955844, 0.06453888262893845}};

// Largest value a 16-bit scaled field holds.
constexpr float kMaxScaled16 = 65535;

// The mean shift M and scale R that bring the pixels into -128..128:
// pixel p becomes (p - M) / R.
FrameHeader MakeFrame(const uint8_t* pixels, int width, int height) {
  const size_t n = static_cast<size_t>(width) * height;
  uint64_t sum = 0;
  uint8_t lo = 255, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += pixels[i];
    lo = std::min(lo, pixels[i]);
    hi = std::max(hi, pixels[i]);
  }
  const float mean = static_cast<float>(sum) / static_cast<float>(n);
  const float below = mean - lo;
  const float above = hi - mean;
  const float rescale = (below >= above ? below : above) / 128;
  FrameHeader frame;
  frame.width = width;
  frame.height = height;
  frame.mean = mean;
  // A flat image has no spread; a scale of 1 keeps its coefficients zero.
  frame.rescale = rescale > 0 ? rescale : 1.0f;
  return frame;
}

Plane Normalise(const uint8_t* pixels, const FrameHeader& frame) {
  Plane plane;
  plane.width = frame.width;
  plane.height = frame.height;
  plane.values.resize(static_cast<size_t>(frame.width) * frame.height);
  const float mean = static_cast<float>(frame.mean);
  const float rescale = static_cast<float>(frame.rescale);
  for (size_t i = 0; i < plane.values.size(); ++i) {
    plane.values[i] = (static_cast<float>(pixels[i]) - mean) / rescale;
  }
  return plane;
}

// Whether every bin width fits the quantisation table's fields.
bool FitsQuantTable(const QuantTable& table) {
  for (int k = 0; k < kSubbandCount; ++k) {
    if (!(table.binWidth[k] < kMaxScaled16 && table.zeroBinWidth[k] < kMaxScaled16)) {
      return false;
    }
  }
  return true;
}

// The comment that describes the image as name/value lines (size, depth,
// resolution unknown, lossy WSQ at the bit rate), which WSQ readers use.
std::string AttributeComment(int width, int height, float bitRate) {
  char text[256];
  std::snprintf(text, sizeof text,
                "NIST_COM 9\nPIX_WIDTH %d\nPIX_HEIGHT %d\nPIX_DEPTH 8\nPPI -1\nLOSSY 1\n"
                "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE %f",
                width, height, static_cast<double>(bitRate));
  return text;
}

// A Huffman table for the blocks' symbols. Blocks without any symbol still
// get a table with one code, since a table without codes is not one that a
// decoder takes.
HuffmanTable TableFor(const std::vector<const std::vector<CodedSymbol>*>& blocks) {
  std::array<uint32_t, 256> counts{};
  for (const auto* symbols : blocks) CountSymbols(*symbols, counts);
  if (std::all_of(counts.begin(), counts.end(), [](uint32_t c) { return c == 0; })) {
    counts[1] = 1;
  }
  return BuildOptimalHuffmanTable(counts);
}

void WriteCodedBlock(ByteWriter& out, int tableId, const HuffmanTable& table,
                     const std::vector<CodedSymbol>& symbols) {
  WriteBlockHeader(out, tableId);
  BitWriter bits(out.Bytes());
  WriteBlock(bits, BuildHuffmanEncoder(table), symbols);
  bits.Flush();
}

}  // namespace

bool EncodeWsq(const uint8_t* pixels, int width, int height, float bitRate,
               std::string_view comment, std::vector<uint8_t>& out) {
  if (pixels == nullptr || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF ||
      static_cast<int64_t>(width) * height > kMaxPixelCount || !(bitRate > 0) ||
      !std::isfinite(bitRate) || comment.size() > 0xFFFF - 2) {
    return false;
  }
  const FrameHeader frame = MakeFrame(pixels, width, height);
  Plane plane = Normalise(pixels, frame);
  const SubbandLayout layout = BuildSubbandLayout(width, height);
  ForwardTransform(kStandardFilters, layout, plane);
  const QuantTable quant = BinWidthsForBitRate(layout, plane, bitRate);
  if (!FitsQuantTable(quant)) return false;

  std::vector<CodedSymbol> symbols[kBlockCount];
  for (int b = 0; b < kBlockCount; ++b) {
    symbols[b] = BlockSymbols(QuantiseBlock(quant, layout, b, plane));
  }
  // The lowest block has a table of its own; the two detail blocks share one.
  const HuffmanTable lowTable = TableFor({&symbols[0]});
  const HuffmanTable detailTable = TableFor({&symbols[1], &symbols[2]});

  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  w.Marker(kMarkerSoi);
  WriteComment(w, AttributeComment(width, height, bitRate));
  if (!comment.empty()) WriteComment(w, comment);
  WriteTransformTable(w, kStandardFilters);
  WriteQuantTable(w, quant);
  WriteFrameHeader(w, frame);
  WriteHuffmanTable(w, 0, lowTable);
  WriteCodedBlock(w, 0, lowTable, symbols[0]);
  WriteHuffmanTable(w, 1, detailTable);
  WriteCodedBlock(w, 1, detailTable, symbols[1]);
  WriteCodedBlock(w, 1, detailTable, symbols[2]);
  w.Marker(kMarkerEoi);
  // A stream larger than the pixels themselves is refused.
  if (bytes.size() > static_cast<size_t>(width) * height) return false;
  out = std::move(bytes);
  return true;
}

}  // namespace tqe::wsq
