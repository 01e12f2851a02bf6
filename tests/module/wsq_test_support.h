// Shared helpers of the WSQ tests: the real sample files and simple image
// measures.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "module/wsq/wsq_block_coding.h"
#include "module/wsq/wsq_huffman.h"
#include "module/wsq/wsq_quantiser.h"
#include "module/wsq/wsq_segments.h"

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

// A stream of a width by height image whose three blocks code every
// coefficient of the 60 coded subbands (bin width 1) as zero runs of up to
// 65,535 each, about 17 bits a run: a few kilobytes for a huge image. With
// endMarker false the stream stops after its last block.
inline Bytes ZeroRunStream(int width, int height, bool endMarker) {
  using namespace tqe::wsq;
  Bytes bytes;
  ByteWriter w(bytes);
  w.Marker(kMarkerSoi);
  TransformTable filters;
  filters.lowpass = {0.852698679, 0.377402856, -0.110624404, -0.023849465, 0.037828455};
  filters.highpass = {0.788485616, -0.418092273, -0.040689418, 0.064538883};
  WriteTransformTable(w, filters);
  QuantTable quant;
  for (int k = 0; k < kCodedSubbandCount; ++k) {
    quant.binWidth[k] = 1;
    quant.zeroBinWidth[k] = 1.2;
  }
  WriteQuantTable(w, quant);
  FrameHeader frame;
  frame.width = width;
  frame.height = height;
  frame.mean = 128;
  WriteFrameHeader(w, frame);
  const SubbandLayout layout = BuildSubbandLayout(width, height);
  std::vector<CodedSymbol> blocks[kBlockCount];
  std::array<uint32_t, 256> counts{};
  for (int b = 0; b < kBlockCount; ++b) {
    for (size_t left = BlockCoefficientCount(quant, layout, b); left > 0;) {
      const auto run = static_cast<uint16_t>(std::min<size_t>(left, 0xFFFF));
      if (run <= kSymbolMaxZeroRun) {
        blocks[b].push_back({static_cast<uint8_t>(run), 0, 0});
      } else if (run <= 0xFF) {
        blocks[b].push_back({kSymbolZeroRun8, 8, run});
      } else {
        blocks[b].push_back({kSymbolZeroRun16, 16, run});
      }
      left -= run;
    }
    CountSymbols(blocks[b], counts);
  }
  const HuffmanTable table = BuildOptimalHuffmanTable(counts);
  WriteHuffmanTable(w, 0, table);
  for (const auto& symbols : blocks) {
    WriteBlockHeader(w, 0);
    BitWriter bits(bytes);
    WriteBlock(bits, BuildHuffmanEncoder(table), symbols);
    bits.Flush();
  }
  if (endMarker) w.Marker(kMarkerEoi);
  return bytes;
}

}  // namespace tqe::wsq_test
