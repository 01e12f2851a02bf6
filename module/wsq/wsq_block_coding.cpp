#include "module/wsq/wsq_block_coding.h"

#include <algorithm>
#include <cstdlib>

#include "module/wsq/wsq_format.h"

namespace tqe::wsq {

bool DecodeBlock(BitReader& bits, const HuffmanDecoder& decoder, size_t count,
                 CoefficientSink& sink) {
  size_t n = 0;
  while (n < count) {
    const int symbol = decoder.Decode(bits);
    if (symbol < 0) return false;
    int extra = 0;
    if (symbol >= 1 && symbol <= kSymbolMaxZeroRun) {
      if (count - n < static_cast<size_t>(symbol)) return false;
      sink.Zeros(symbol);
      n += symbol;
    } else if (symbol == kSymbolZeroRun8 || symbol == kSymbolZeroRun16) {
      if (!bits.Read(symbol == kSymbolZeroRun8 ? 8 : 16, extra)) return false;
      if (count - n < static_cast<size_t>(extra)) return false;
      sink.Zeros(extra);
      n += extra;
    } else if (symbol >= kSymbolPositive8 && symbol <= kSymbolNegative16) {
      const bool wide = symbol >= kSymbolPositive16;
      if (!bits.Read(wide ? 16 : 8, extra)) return false;
      const bool negative = symbol == kSymbolNegative8 || symbol == kSymbolNegative16;
      sink.Value(negative ? -extra : extra);
      ++n;
    } else if (symbol > kSymbolZeroRun16 && symbol - kSymbolValueBias <= kMaxDirectValue &&
               symbol != kSymbolValueBias) {
      sink.Value(symbol - kSymbolValueBias);
      ++n;
    } else {
      return false;
    }
  }
  return true;
}

bool DecodeBlock(BitReader& bits, const HuffmanDecoder& decoder, std::vector<int32_t>& values) {
  class Collect final : public CoefficientSink {
   public:
    explicit Collect(std::vector<int32_t>& values) : next_(values.begin()) {}
    void Zeros(size_t count) override { next_ = std::fill_n(next_, count, 0); }
    void Value(int32_t value) override { *next_++ = value; }

   private:
    std::vector<int32_t>::iterator next_;
  } collect(values);
  return DecodeBlock(bits, decoder, values.size(), collect);
}

namespace {

void AddZeroRun(std::vector<CodedSymbol>& out, uint32_t run) {
  while (run > 0) {
    const uint32_t part = std::min<uint32_t>(run, 0xFFFF);
    if (part <= kSymbolMaxZeroRun) {
      out.push_back({static_cast<uint8_t>(part), 0, 0});
    } else if (part <= 0xFF) {
      out.push_back({kSymbolZeroRun8, 8, static_cast<uint16_t>(part)});
    } else {
      out.push_back({kSymbolZeroRun16, 16, static_cast<uint16_t>(part)});
    }
    run -= part;
  }
}

void AddValue(std::vector<CodedSymbol>& out, int32_t value) {
  if (value >= kMinDirectValue && value <= kMaxDirectValue) {
    out.push_back({static_cast<uint8_t>(value + kSymbolValueBias), 0, 0});
    return;
  }
  const uint32_t magnitude = std::min<uint32_t>(static_cast<uint32_t>(std::abs(value)), 0xFFFF);
  const bool negative = value < 0;
  if (magnitude <= 0xFF) {
    out.push_back({static_cast<uint8_t>(negative ? kSymbolNegative8 : kSymbolPositive8), 8,
                   static_cast<uint16_t>(magnitude)});
  } else {
    out.push_back({static_cast<uint8_t>(negative ? kSymbolNegative16 : kSymbolPositive16), 16,
                   static_cast<uint16_t>(magnitude)});
  }
}

}  // namespace

std::vector<CodedSymbol> BlockSymbols(const std::vector<int32_t>& values) {
  std::vector<CodedSymbol> out;
  uint32_t run = 0;
  for (int32_t v : values) {
    if (v == 0) {
      ++run;
      continue;
    }
    AddZeroRun(out, run);
    run = 0;
    AddValue(out, v);
  }
  AddZeroRun(out, run);
  return out;
}

void CountSymbols(const std::vector<CodedSymbol>& symbols, std::array<uint32_t, 256>& counts) {
  for (const CodedSymbol& s : symbols) ++counts[s.symbol];
}

void WriteBlock(BitWriter& bits, const HuffmanEncoder& encoder,
                const std::vector<CodedSymbol>& symbols) {
  for (const CodedSymbol& s : symbols) {
    const HuffmanCode& code = encoder[s.symbol];
    bits.Write(code.code, code.length);
    if (s.extraBits) bits.Write(s.extra, s.extraBits);
  }
}

}  // namespace tqe::wsq
