// WSQ decoding: the marker-segment parser, the three entropy-coded blocks,
// dequantisation, the inverse transform and the conversion back to pixels.
//
// A stream is read twice. The first pass walks every segment and decodes
// every block without keeping a coefficient, so that a malformed, truncated
// or unterminated stream is refused at the cost of reading its bytes, before
// any memory of the image's size is taken. When a block codes a value that is
// not zero, the second pass decodes the blocks into the coefficient plane;
// otherwise the plane would stay zero and the image is flat.
#include <algorithm>
#include <cmath>
#include <optional>

#include "module/wsq/wsq_block_coding.h"
#include "module/wsq/wsq_codec.h"
#include "module/wsq/wsq_quantiser.h"
#include "module/wsq/wsq_segments.h"
#include "module/wsq/wsq_subbands.h"
#include "module/wsq/wsq_wavelet.h"

namespace tqe::wsq {
namespace {

// Most bytes read from a file up to and including the frame header: the
// tables take a few kilobytes, the rest is room for comments.
constexpr size_t kMaxHeaderBytes = size_t{1} << 20;
// Most bytes read from a file after the frame header: per pixel of the
// frame, room for every coefficient coded as a 16-bit escape after a 16-bit
// code, and a fixed room for further tables and comments.
constexpr size_t kMaxBytesPerPixel = 4;
constexpr size_t kMaxTrailingTableBytes = size_t{1} << 20;

// Notes whether a block codes any value other than zero.
class ValueCheck final : public CoefficientSink {
 public:
  void Zeros(size_t) override {}
  void Value(int32_t value) override { codesValue_ = codesValue_ || value != 0; }
  bool CodesValue() const { return codesValue_; }

 private:
  bool codesValue_ = false;
};

class Decoder {
 public:
  // plane: where the blocks' coefficients go, of the frame's size and all
  // zero; null for the first pass, which keeps none.
  Decoder(const uint8_t* data, size_t size, Plane* plane = nullptr)
      : in_(data, size), plane_(plane) {}

  // Reads the segments up to and including the frame header.
  bool ReadFrame() {
    int code = 0;
    if (!ReadMarker(code) || code != kMarkerSoi) return false;
    while (!frame_) {
      if (!ReadMarker(code) || code == kMarkerEoi || !Segment(code)) return false;
    }
    return true;
  }

  // Reads the whole stream up to its end marker. A stream without any block
  // carries no image, only its size, and is refused. Blocks left out after
  // the first must be ones that code nothing.
  bool Run() {
    if (!ReadFrame()) return false;
    for (;;) {
      int code = 0;
      if (!ReadMarker(code)) return false;
      if (code == kMarkerEoi) break;
      if (!Segment(code)) return false;
    }
    if (!Ready() || nextBlock_ == 0) return false;
    for (int b = nextBlock_; b < kBlockCount; ++b) {
      if (BlockCoefficientCount(*quant_, layout_, b) != 0) return false;
    }
    return true;
  }

  const FrameHeader& Frame() const { return *frame_; }
  bool CodesValue() const { return codesValue_; }

  // The pixels of the decoded stream: the inverse transform of the plane,
  // shifted and scaled back, or without a plane the frame's mean everywhere
  // (the inverse transform of zeros is zero).
  void Finish(Plane* plane, GreyImage& image) const {
    const float mean = static_cast<float>(frame_->mean);
    const float rescale = static_cast<float>(frame_->rescale);
    auto toPixel = [mean, rescale](float coefficient) -> uint8_t {
      const float v = coefficient * rescale + mean;
      return v > 0 ? (v < 255 ? static_cast<uint8_t>(v + 0.5f) : 255) : 0;
    };
    image.width = frame_->width;
    image.height = frame_->height;
    if (plane == nullptr) {
      image.pixels.assign(static_cast<size_t>(image.width) * image.height, toPixel(0.0f));
      return;
    }
    InverseTransform(*transform_, layout_, *plane);
    image.pixels.resize(plane->values.size());
    std::transform(plane->values.begin(), plane->values.end(), image.pixels.begin(), toPixel);
  }

 private:
  bool ReadMarker(int& code) {
    int byte = 0;
    if (!in_.ReadU8(byte) || byte != 0xFF) return false;
    do {  // fill bytes of 0xFF may precede a marker
      if (!in_.ReadU8(code)) return false;
    } while (code == 0xFF);
    return true;
  }

  bool Segment(int code) {
    int length = 0;
    ByteReader body(nullptr, 0);
    if (!in_.ReadU16(length) || length < 2 || !in_.Take(length - 2, body)) return false;
    switch (code) {
      case kMarkerSof:
        if (frame_) return false;
        frame_.emplace();
        return ReadFrameHeader(body, *frame_);
      case kMarkerDtt:
        transform_.emplace();
        return ReadTransformTable(body, *transform_) && IsValidTransformTable(*transform_);
      case kMarkerDqt:
        quant_.emplace();
        return ReadQuantTable(body, *quant_);
      case kMarkerDht:
        return ReadHuffmanTables(body, huffman_);
      case kMarkerCom:
      case kMarkerDri:  // restart markers inside a block then end its data
        return true;
      case kMarkerSob:
        return Block(body);
      default:
        return false;
    }
  }

  bool Ready() const { return frame_ && transform_ && quant_; }

  bool Block(ByteReader body) {
    int tableId = 0;
    if (!Ready() || nextBlock_ >= kBlockCount || !ReadBlockHeader(body, tableId) ||
        !huffman_[tableId]) {
      return false;
    }
    if (nextBlock_ == 0) layout_ = BuildSubbandLayout(frame_->width, frame_->height);
    HuffmanDecoder decoder;
    if (!decoder.Build(*huffman_[tableId])) return false;
    const size_t count = BlockCoefficientCount(*quant_, layout_, nextBlock_);
    BitReader bits(in_.Current(), in_.Remaining());
    if (plane_ != nullptr) {
      BlockDequantiser dequantiser(*quant_, layout_, nextBlock_, *plane_);
      if (!DecodeBlock(bits, decoder, count, dequantiser)) return false;
    } else {
      ValueCheck check;
      if (!DecodeBlock(bits, decoder, count, check)) return false;
      codesValue_ = codesValue_ || check.CodesValue();
    }
    in_.Skip(bits.EndOffset());
    ++nextBlock_;
    return true;
  }

  ByteReader in_;
  Plane* plane_;
  std::optional<FrameHeader> frame_;
  std::optional<TransformTable> transform_;
  std::optional<QuantTable> quant_;
  HuffmanTableSet huffman_;
  SubbandLayout layout_;
  int nextBlock_ = 0;
  bool codesValue_ = false;
};

// Reads count more bytes of the file onto bytes; false when the file ends
// first, on a read error or past limit bytes in all.
bool ReadBytes(std::FILE* file, size_t count, size_t limit, std::vector<uint8_t>& bytes) {
  if (count > limit || bytes.size() > limit - count) return false;
  const size_t at = bytes.size();
  bytes.resize(at + count);
  return std::fread(bytes.data() + at, 1, count, file) == count;
}

// Reads a marker from the file as the decoder does: 0xFF, any fill bytes of
// 0xFF, and the code.
bool ReadFileMarker(std::FILE* file, std::vector<uint8_t>& bytes, int& code) {
  if (!ReadBytes(file, 1, kMaxHeaderBytes, bytes) || bytes.back() != 0xFF) return false;
  do {
    if (!ReadBytes(file, 1, kMaxHeaderBytes, bytes)) return false;
  } while (bytes.back() == 0xFF);
  code = bytes.back();
  return true;
}

}  // namespace

bool DecodeWsq(const uint8_t* data, size_t size, GreyImage& image) {
  if (data == nullptr) return false;
  Decoder check(data, size);
  if (!check.Run()) return false;
  GreyImage decoded;
  if (!check.CodesValue()) {
    check.Finish(nullptr, decoded);
  } else {
    Plane plane;
    plane.width = check.Frame().width;
    plane.height = check.Frame().height;
    plane.values.assign(static_cast<size_t>(plane.width) * plane.height, 0.0f);
    Decoder decoder(data, size, &plane);
    if (!decoder.Run()) return false;
    decoder.Finish(&plane, decoded);
  }
  image = std::move(decoded);
  return true;
}

bool ReadWsqFrameSize(const uint8_t* data, size_t size, int& width, int& height) {
  if (data == nullptr) return false;
  Decoder decoder(data, size);
  if (!decoder.ReadFrame()) return false;
  width = decoder.Frame().width;
  height = decoder.Frame().height;
  return true;
}

bool ReadWsqHeaders(std::FILE* file, std::vector<uint8_t>& bytes, int& width, int& height) {
  if (file == nullptr) return false;
  std::vector<uint8_t> read;
  int code = 0;
  if (!ReadFileMarker(file, read, code) || code != kMarkerSoi) return false;
  do {
    if (!ReadFileMarker(file, read, code) || code == kMarkerEoi ||
        !ReadBytes(file, 2, kMaxHeaderBytes, read)) {
      return false;
    }
    const int length = (read[read.size() - 2] << 8) | read.back();
    if (length < 2 || !ReadBytes(file, length - 2, kMaxHeaderBytes, read)) return false;
  } while (code != kMarkerSof);
  if (!ReadWsqFrameSize(read.data(), read.size(), width, height)) return false;
  bytes = std::move(read);
  return true;
}

bool ReadWsqRest(std::FILE* file, int width, int height, std::vector<uint8_t>& bytes) {
  if (file == nullptr || width <= 0 || height <= 0) return false;
  const size_t limit = bytes.size() + kMaxBytesPerPixel * static_cast<size_t>(width) * height +
                       kMaxTrailingTableBytes;
  constexpr size_t kChunk = size_t{1} << 16;
  while (bytes.size() < limit) {
    const size_t at = bytes.size();
    const size_t want = std::min(kChunk, limit - at);
    bytes.resize(at + want);
    const size_t got = std::fread(bytes.data() + at, 1, want, file);
    bytes.resize(at + got);
    if (got < want) break;
  }
  return !std::ferror(file);
}

bool DecodeWsqFile(std::FILE* file, GreyImage& image) {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  return ReadWsqHeaders(file, bytes, width, height) && ReadWsqRest(file, width, height, bytes) &&
         DecodeWsq(bytes.data(), bytes.size(), image);
}

}  // namespace tqe::wsq
