// Run-length and Huffman coding of the quantised coefficients of one block:
// zero runs and values become symbols, large ones through escape symbols
// followed by 8 or 16 raw bits.
#ifndef TQE_MODULE_WSQ_WSQ_BLOCK_CODING_H
#define TQE_MODULE_WSQ_WSQ_BLOCK_CODING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/wsq/wsq_huffman.h"

namespace tqe::wsq {

// Takes the coefficients of a block in coding order as they are decoded:
// runs of zeros and single values (an escaped value may be 0).
class CoefficientSink {
 public:
  virtual void Zeros(size_t count) = 0;
  virtual void Value(int32_t value) = 0;

 protected:
  ~CoefficientSink() = default;
};

// Decodes exactly count coefficients into the sink; false when a code does
// not resolve, a symbol is undefined, a zero run passes the end of the block
// or the data ends first (the sink may then have taken part of the block).
bool DecodeBlock(BitReader& bits, const HuffmanDecoder& decoder, size_t count,
                 CoefficientSink& sink);

// The same into values, exactly values.size() coefficients.
bool DecodeBlock(BitReader& bits, const HuffmanDecoder& decoder, std::vector<int32_t>& values);

// One symbol of the coefficient stream and the raw bits that follow it.
struct CodedSymbol {
  uint8_t symbol = 0;
  uint8_t extraBits = 0;
  uint16_t extra = 0;
};

// The symbols of a block. Values beyond 16 bits of magnitude are clamped.
std::vector<CodedSymbol> BlockSymbols(const std::vector<int32_t>& values);

void CountSymbols(const std::vector<CodedSymbol>& symbols, std::array<uint32_t, 256>& counts);

void WriteBlock(BitWriter& bits, const HuffmanEncoder& encoder,
                const std::vector<CodedSymbol>& symbols);

}  // namespace tqe::wsq

#endif
