#include "module/wsq/wsq_huffman.h"

#include <algorithm>

namespace tqe::wsq {

bool BitReader::Fill() {
  while (position_ < size_) {
    const uint8_t byte = data_[position_];
    if (byte != 0xFF) {
      ++position_;
      bits_ = (bits_ << 8) | byte;
      bitCount_ += 8;
      return true;
    }
    if (position_ + 1 >= size_) return false;
    const uint8_t next = data_[position_ + 1];
    if (next != 0x00) return false;  // a marker ends the data
    position_ += 2;
    bits_ = (bits_ << 8) | 0xFF;
    bitCount_ += 8;
    return true;
  }
  return false;
}

bool BitReader::Peek(int count, int& value) {
  while (bitCount_ < count) {
    if (!Fill()) return false;
  }
  value = static_cast<int>((bits_ >> (bitCount_ - count)) & ((1u << count) - 1));
  return true;
}

bool BitReader::Read(int count, int& value) {
  if (!Peek(count, value)) return false;
  Drop(count);
  return true;
}

size_t BitReader::EndOffset() {
  while (position_ < size_) {
    if (data_[position_] == 0xFF && position_ + 1 < size_) {
      if (data_[position_ + 1] != 0x00) break;
      position_ += 2;
    } else {
      ++position_;
    }
  }
  return position_;
}

void BitWriter::PutByte(uint8_t byte) {
  out_.push_back(byte);
  if (byte == 0xFF) out_.push_back(0x00);
}

void BitWriter::Write(uint32_t value, int count) {
  bits_ = (bits_ << count) | (value & ((1u << count) - 1));
  bitCount_ += count;
  while (bitCount_ >= 8) {
    bitCount_ -= 8;
    PutByte(static_cast<uint8_t>(bits_ >> bitCount_));
  }
  bits_ &= (1u << bitCount_) - 1;
}

void BitWriter::Flush() {
  if (bitCount_ > 0) Write((1u << (8 - bitCount_)) - 1, 8 - bitCount_);
}

bool HuffmanDecoder::Build(const HuffmanTable& table) {
  symbols_ = table.symbols;
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    const int count = table.counts[length - 1];
    valueOffset_[length] = index - code;
    code += count;
    index += count;
    maxCode_[length] = count > 0 ? code - 1 : -1;
    if (code > (1 << length)) return false;
    code <<= 1;
  }
  if (index != static_cast<int>(symbols_.size())) return false;
  // Every code of up to kLookupBits bits fills the entries it prefixes.
  short_.fill({});
  for (int length = 1; length <= kLookupBits; ++length) {
    const int count = table.counts[length - 1];
    for (int c = maxCode_[length] - count + 1; c <= maxCode_[length]; ++c) {
      const int shift = kLookupBits - length;
      const ShortCode entry{static_cast<uint8_t>(length), symbols_[c + valueOffset_[length]]};
      std::fill_n(short_.begin() + (c << shift), 1 << shift, entry);
    }
  }
  return true;
}

int HuffmanDecoder::Decode(BitReader& bits) const {
  // With a whole code's worth of bits at hand the code is found from them at
  // once, a short one by table lookup; near the end of the data bit by bit,
  // so that a short last code still decodes.
  int next = 0;
  if (bits.Peek(kMaxCodeLength, next)) {
    const ShortCode entry = short_[next >> (kMaxCodeLength - kLookupBits)];
    if (entry.length > 0) {
      bits.Drop(entry.length);
      return entry.symbol;
    }
    for (int length = kLookupBits + 1; length <= kMaxCodeLength; ++length) {
      const int32_t code = next >> (kMaxCodeLength - length);
      if (code <= maxCode_[length]) {
        bits.Drop(length);
        const size_t index = static_cast<size_t>(code + valueOffset_[length]);
        return index < symbols_.size() ? symbols_[index] : -1;
      }
    }
    return -1;
  }
  int32_t code = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    int bit = 0;
    if (!bits.Read(1, bit)) return -1;
    code = (code << 1) | bit;
    if (code <= maxCode_[length]) {
      const size_t index = static_cast<size_t>(code + valueOffset_[length]);
      return index < symbols_.size() ? symbols_[index] : -1;
    }
  }
  return -1;
}

HuffmanEncoder BuildHuffmanEncoder(const HuffmanTable& table) {
  HuffmanEncoder encoder{};
  uint32_t code = 0;
  size_t index = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (int i = 0; i < table.counts[length - 1]; ++i) {
      encoder[table.symbols[index++]] = {static_cast<uint16_t>(code), static_cast<uint8_t>(length)};
      ++code;
    }
    code <<= 1;
  }
  return encoder;
}

namespace {

// The symbol with the smallest nonzero count other than skip, the larger
// symbol on equal counts; -1 when there is none.
int LeastFrequent(const std::array<uint64_t, 257>& freq, int skip) {
  int best = -1;
  for (int s = 0; s < static_cast<int>(freq.size()); ++s) {
    if (freq[s] != 0 && s != skip && (best < 0 || freq[s] <= freq[best])) best = s;
  }
  return best;
}

}  // namespace

HuffmanTable BuildOptimalHuffmanTable(const std::array<uint32_t, 256>& counts) {
  // Code sizes by repeatedly merging the two least frequent groups into the
  // group of the less frequent one; a reserved symbol 256 with count 1 keeps
  // the all-ones code unused.
  constexpr int kSymbols = 257;
  std::array<uint64_t, kSymbols> freq{};
  std::array<int, kSymbols> size{};
  std::array<int, kSymbols> next{};
  for (int s = 0; s < 256; ++s) freq[s] = counts[s];
  freq[256] = 1;
  next.fill(-1);
  for (;;) {
    const int a = LeastFrequent(freq, -1);
    const int b = LeastFrequent(freq, a);
    if (b < 0) break;
    freq[a] += freq[b];
    freq[b] = 0;
    for (int s = a;; s = next[s]) {
      ++size[s];
      if (next[s] < 0) {
        next[s] = b;
        break;
      }
    }
    for (int s = b; s >= 0; s = next[s]) ++size[s];
  }

  // Codes per length, the reserved symbol left out.
  std::array<int, 33> bits{};
  for (int s = 0; s < 256; ++s) {
    if (size[s] > 0) ++bits[std::min(size[s], 32)];
  }
  // Limit the lengths to 16 bits by moving pairs of long codes up the tree,
  // then give up one code of the longest length for the reserved symbol.
  if (std::any_of(bits.begin() + kMaxCodeLength + 1, bits.end(), [](int n) { return n > 0; })) {
    for (int i = 32; i > kMaxCodeLength; --i) {
      while (bits[i] > 0) {
        int j = i - 2;
        while (j > 0 && bits[j] <= 0) --j;
        bits[i] -= 2;
        ++bits[i - 1];
        bits[j + 1] += 2;
        --bits[j];
      }
      bits[i] = 0;
    }
    int longest = kMaxCodeLength;
    while (longest > 0 && bits[longest] == 0) --longest;
    if (longest > 0) --bits[longest];
  }

  HuffmanTable table;
  size_t total = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    table.counts[length - 1] = static_cast<uint8_t>(bits[length]);
    total += bits[length];
  }
  // The symbols in order of their unlimited lengths, then of their numbers.
  for (int length = 1; length < kSymbols && table.symbols.size() < total; ++length) {
    for (int s = 0; s < 256; ++s) {
      if (size[s] == length && table.symbols.size() < total) {
        table.symbols.push_back(static_cast<uint8_t>(s));
      }
    }
  }
  return table;
}

}  // namespace tqe::wsq
