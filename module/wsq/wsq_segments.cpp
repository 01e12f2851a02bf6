#include "module/wsq/wsq_segments.h"

#include <cmath>

namespace tqe::wsq {
namespace {

// Sign byte, exponent byte and a 32-bit value.
bool ReadSignedScaled32(ByteReader& in, double& value) {
  int sign = 0;
  int exponent = 0;
  uint32_t integer = 0;
  if (!in.ReadU8(sign) || !in.ReadU8(exponent) || !in.ReadU32(integer) || sign > 1) {
    return false;
  }
  value = integer / std::pow(10.0, exponent);
  if (sign) value = -value;
  return true;
}

void WriteSignedScaled32(ByteWriter& out, double value) {
  int exponent = 0;
  uint32_t integer = 0;
  ToScaled(static_cast<float>(std::fabs(value)), 4294967295.0, exponent, integer);
  out.U8(value < 0 ? 1 : 0);
  out.U8(exponent);
  out.U32(integer);
}

bool ReadFilterHalf(ByteReader& in, int length, std::vector<double>& half) {
  half.resize((length + 1) / 2);
  for (double& v : half) {
    if (!ReadSignedScaled32(in, v)) return false;
  }
  return true;
}

}  // namespace

bool ReadFrameHeader(ByteReader body, FrameHeader& frame) {
  int meanExp = 0, mean = 0, rescaleExp = 0, rescale = 0;
  if (body.Remaining() != 15 || !body.ReadU8(frame.black) || !body.ReadU8(frame.white) ||
      !body.ReadU16(frame.height) || !body.ReadU16(frame.width) || !body.ReadU8(meanExp) ||
      !body.ReadU16(mean) || !body.ReadU8(rescaleExp) || !body.ReadU16(rescale) ||
      !body.ReadU8(frame.encoderVersion) || !body.ReadU16(frame.softwareId)) {
    return false;
  }
  frame.mean = mean / std::pow(10.0, meanExp);
  frame.rescale = rescale / std::pow(10.0, rescaleExp);
  return frame.width > 0 && frame.height > 0 && frame.rescale > 0 &&
         static_cast<int64_t>(frame.width) * frame.height <= kMaxPixelCount;
}

bool ReadTransformTable(ByteReader body, TransformTable& table) {
  int lowLength = 0, highLength = 0;
  if (!body.ReadU8(lowLength) || !body.ReadU8(highLength) || lowLength % 2 == 0 ||
      highLength % 2 == 0 || !ReadFilterHalf(body, lowLength, table.lowpass) ||
      !ReadFilterHalf(body, highLength, table.highpass)) {
    return false;
  }
  return body.Remaining() == 0;
}

bool ReadQuantTable(ByteReader body, QuantTable& table) {
  if (body.Remaining() != 3 + 6 * kSubbandCount || !body.ReadScaled16(table.binCentre)) {
    return false;
  }
  for (int k = 0; k < kSubbandCount; ++k) {
    if (!body.ReadScaled16(table.binWidth[k]) || !body.ReadScaled16(table.zeroBinWidth[k])) {
      return false;
    }
  }
  return true;
}

bool ReadHuffmanTables(ByteReader body, HuffmanTableSet& tables) {
  if (body.Remaining() == 0) return false;
  while (body.Remaining() > 0) {
    int id = 0;
    if (!body.ReadU8(id) || id >= kHuffmanTableCount) return false;
    HuffmanTable table;
    size_t total = 0;
    for (uint8_t& count : table.counts) {
      int c = 0;
      if (!body.ReadU8(c)) return false;
      count = static_cast<uint8_t>(c);
      total += c;
    }
    if (total == 0 || total > 256 || body.Remaining() < total) return false;
    table.symbols.assign(body.Current(), body.Current() + total);
    body.Skip(total);
    tables[id] = std::move(table);
  }
  return true;
}

bool ReadBlockHeader(ByteReader body, int& tableId) {
  return body.Remaining() == 1 && body.ReadU8(tableId) && tableId < kHuffmanTableCount;
}

void WriteFrameHeader(ByteWriter& out, const FrameHeader& frame) {
  const size_t start = out.BeginSegment(kMarkerSof);
  out.U8(frame.black);
  out.U8(frame.white);
  out.U16(frame.height);
  out.U16(frame.width);
  out.Scaled16(static_cast<float>(frame.mean));
  out.Scaled16(static_cast<float>(frame.rescale));
  out.U8(frame.encoderVersion);
  out.U16(frame.softwareId);
  out.EndSegment(start);
}

void WriteTransformTable(ByteWriter& out, const TransformTable& table) {
  const size_t start = out.BeginSegment(kMarkerDtt);
  out.U8(static_cast<int>(2 * table.lowpass.size() - 1));
  out.U8(static_cast<int>(2 * table.highpass.size() - 1));
  for (double v : table.lowpass) WriteSignedScaled32(out, v);
  for (double v : table.highpass) WriteSignedScaled32(out, v);
  out.EndSegment(start);
}

void WriteQuantTable(ByteWriter& out, const QuantTable& table) {
  const size_t start = out.BeginSegment(kMarkerDqt);
  // The bin centre is written with two decimals.
  out.U8(2);
  out.U16(static_cast<int>(std::lround(table.binCentre * 100)));
  for (int k = 0; k < kSubbandCount; ++k) {
    out.Scaled16(static_cast<float>(table.binWidth[k]));
    out.Scaled16(static_cast<float>(table.zeroBinWidth[k]));
  }
  out.EndSegment(start);
}

void WriteHuffmanTable(ByteWriter& out, int tableId, const HuffmanTable& table) {
  const size_t start = out.BeginSegment(kMarkerDht);
  out.U8(tableId);
  for (uint8_t c : table.counts) out.U8(c);
  for (uint8_t s : table.symbols) out.U8(s);
  out.EndSegment(start);
}

void WriteBlockHeader(ByteWriter& out, int tableId) {
  const size_t start = out.BeginSegment(kMarkerSob);
  out.U8(tableId);
  out.EndSegment(start);
}

void WriteComment(ByteWriter& out, std::string_view text) {
  const size_t start = out.BeginSegment(kMarkerCom);
  for (char c : text) out.U8(static_cast<unsigned char>(c));
  out.EndSegment(start);
}

}  // namespace tqe::wsq
