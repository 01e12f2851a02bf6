// Huffman coding of the WSQ coefficient symbols: canonical codes from the
// transmitted code-length counts, the bit streams of the entropy-coded
// blocks (with a zero byte stuffed after every 0xFF) and the building of
// length-limited optimal tables from symbol counts.
#ifndef TQE_MODULE_WSQ_WSQ_HUFFMAN_H
#define TQE_MODULE_WSQ_WSQ_HUFFMAN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/wsq/wsq_format.h"

namespace tqe::wsq {

// Reads the bits of one entropy-coded block. The data ends at the first
// marker (0xFF followed by anything but 0x00). Restart intervals are not
// supported: a restart marker ends the data like any other.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next count (1..16) bits, most significant first; false past the end.
  bool Read(int count, int& value);
  // The next count (1..16) bits without taking them; false past the end.
  bool Peek(int count, int& value);
  // Takes count bits that Peek has shown.
  void Drop(int count) { bitCount_ -= count; }
  // Offset of the marker that ends the data, valid once the caller is done:
  // the data's bytes up to it are skipped.
  size_t EndOffset();

 private:
  bool Fill();

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  uint32_t bits_ = 0;
  int bitCount_ = 0;
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Write(uint32_t value, int count);
  // Pads the last byte with one bits.
  void Flush();

 private:
  void PutByte(uint8_t byte);

  std::vector<uint8_t>& out_;
  uint32_t bits_ = 0;
  int bitCount_ = 0;
};

class HuffmanDecoder {
 public:
  // False when the counts describe more codes than fit in their lengths.
  bool Build(const HuffmanTable& table);
  // The next symbol, or -1 when the bits match no code or run out.
  int Decode(BitReader& bits) const;

 private:
  // The symbol and length of every code of up to kLookupBits bits, by the
  // kLookupBits bits that start with it; length 0 where a longer code starts.
  static constexpr int kLookupBits = 8;
  struct ShortCode {
    uint8_t length = 0;
    uint8_t symbol = 0;
  };

  std::array<ShortCode, 1 << kLookupBits> short_{};
  std::array<int32_t, kMaxCodeLength + 1> maxCode_{};
  std::array<int32_t, kMaxCodeLength + 1> valueOffset_{};
  std::vector<uint8_t> symbols_;
};

struct HuffmanCode {
  uint16_t code = 0;
  uint8_t length = 0;  // 0: the symbol has no code
};

using HuffmanEncoder = std::array<HuffmanCode, 256>;

HuffmanEncoder BuildHuffmanEncoder(const HuffmanTable& table);

// An optimal table for the counts, with codes of at most 16 bits and no code
// of all one bits. Symbols with a zero count get no code.
HuffmanTable BuildOptimalHuffmanTable(const std::array<uint32_t, 256>& counts);

}  // namespace tqe::wsq

#endif
