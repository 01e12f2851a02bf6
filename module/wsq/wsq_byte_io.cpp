#include "module/wsq/wsq_byte_io.h"

#include <cmath>

namespace tqe::wsq {

bool ByteReader::ReadU8(int& value) {
  if (Remaining() < 1) return false;
  value = data_[position_++];
  return true;
}

bool ByteReader::ReadU16(int& value) {
  if (Remaining() < 2) return false;
  value = (data_[position_] << 8) | data_[position_ + 1];
  position_ += 2;
  return true;
}

bool ByteReader::ReadU32(uint32_t& value) {
  if (Remaining() < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | data_[position_ + i];
  position_ += 4;
  return true;
}

bool ByteReader::Skip(size_t count) {
  if (Remaining() < count) return false;
  position_ += count;
  return true;
}

bool ByteReader::Take(size_t count, ByteReader& part) {
  if (Remaining() < count) return false;
  part = ByteReader(Current(), count);
  position_ += count;
  return true;
}

bool ByteReader::ReadScaled16(double& value) {
  int exponent = 0;
  int integer = 0;
  if (!ReadU8(exponent) || !ReadU16(integer)) return false;
  value = integer / std::pow(10.0, exponent);
  return true;
}

void ByteWriter::Scaled16(float value) {
  int exponent = 0;
  uint32_t integer = 0;
  ToScaled(value, 65535.0, exponent, integer);
  U8(exponent);
  U16(static_cast<int>(integer));
}

size_t ByteWriter::BeginSegment(int marker) {
  Marker(marker);
  const size_t start = out_.size();
  U16(0);
  return start;
}

void ByteWriter::EndSegment(size_t start) {
  const size_t length = out_.size() - start;
  out_[start] = static_cast<uint8_t>(length >> 8);
  out_[start + 1] = static_cast<uint8_t>(length);
}

bool ToScaled(float value, double limit, int& exponent, uint32_t& integer) {
  exponent = 0;
  integer = 0;
  if (value == 0) return true;
  if (!(value > 0 && value < limit)) {
    integer = static_cast<uint32_t>(limit);
    return false;
  }
  float scaled = value;
  while (scaled < limit) {
    scaled *= 10.0f;
    ++exponent;
  }
  --exponent;
  integer = static_cast<uint32_t>(std::floor(static_cast<double>(scaled) / 10 + 0.5));
  return true;
}

}  // namespace tqe::wsq
