// Big-endian byte reading and writing for the WSQ header segments, with the
// scaled-integer number form the segments use (a value v with exponent e
// stands for v / 10^e).
#ifndef TQE_MODULE_WSQ_WSQ_BYTE_IO_H
#define TQE_MODULE_WSQ_WSQ_BYTE_IO_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tqe::wsq {

// Reads from a byte range; every read checks the bounds and a failed read
// leaves the position where it was.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Remaining() const { return size_ - position_; }
  const uint8_t* Current() const { return data_ + position_; }

  bool ReadU8(int& value);
  bool ReadU16(int& value);
  bool ReadU32(uint32_t& value);
  bool Skip(size_t count);
  // A sub-reader over the next count bytes, which this reader skips.
  bool Take(size_t count, ByteReader& part);
  // Exponent byte and a 16-bit value.
  bool ReadScaled16(double& value);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void U8(int value) { out_.push_back(static_cast<uint8_t>(value)); }
  void U16(int value) {
    U8(value >> 8);
    U8(value);
  }
  void U32(uint32_t value) {
    U16(static_cast<int>(value >> 16));
    U16(static_cast<int>(value & 0xFFFF));
  }
  void Marker(int code) {
    U8(0xFF);
    U8(code);
  }
  // Exponent byte and a 16-bit value (see ToScaled); value is below 65535.
  void Scaled16(float value);
  // Starts a segment: the marker and a placeholder for its length, which
  // EndSegment fills in.
  size_t BeginSegment(int marker);
  void EndSegment(size_t start);
  std::vector<uint8_t>& Bytes() { return out_; }

 private:
  std::vector<uint8_t>& out_;
};

// The scaled form of value >= 0: value is multiplied by 10 in single
// precision until it reaches limit; the exponent counts the products below
// limit, and the integer is the first product reaching it divided by 10 and
// rounded. False (with the integer held at limit) when value is not below
// limit or is not a number.
bool ToScaled(float value, double limit, int& exponent, uint32_t& integer);

}  // namespace tqe::wsq

#endif
