// WSQ decoding: the marker-segment parser, the three entropy-coded blocks,
// dequantisation, the inverse transform and the conversion back to pixels.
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

// Largest file the file decoder reads.
constexpr size_t kMaxFileBytes = size_t{512} << 20;

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : in_(data, size) {}

  // Reads the segments up to and including the frame header.
  bool ReadFrame() {
    int code = 0;
    if (!ReadMarker(code) || code != kMarkerSoi) return false;
    while (!frame_) {
      if (!ReadMarker(code) || code == kMarkerEoi || !Segment(code)) return false;
    }
    return true;
  }

  bool Run(GreyImage& image) {
    if (!ReadFrame()) return false;
    for (;;) {
      int code = 0;
      if (!ReadMarker(code)) return false;
      if (code == kMarkerEoi) return Finish(image);
      if (!Segment(code)) return false;
    }
  }

  const FrameHeader& Frame() const { return *frame_; }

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

  // The coefficient plane, set up by the first block that codes any
  // coefficient, once its data has decoded: a stream pays for the plane only
  // with the data that fills it.
  void AllocatePlane() {
    if (!plane_.values.empty()) return;
    plane_.width = frame_->width;
    plane_.height = frame_->height;
    plane_.values.assign(static_cast<size_t>(plane_.width) * plane_.height, 0.0f);
  }

  bool Block(ByteReader body) {
    int tableId = 0;
    if (!Ready() || nextBlock_ >= kBlockCount || !ReadBlockHeader(body, tableId) ||
        !huffman_[tableId]) {
      return false;
    }
    if (nextBlock_ == 0) layout_ = BuildSubbandLayout(frame_->width, frame_->height);
    HuffmanDecoder decoder;
    if (!decoder.Build(*huffman_[tableId])) return false;
    std::vector<int32_t> bins(BlockCoefficientCount(*quant_, layout_, nextBlock_));
    BitReader bits(in_.Current(), in_.Remaining());
    if (!DecodeBlock(bits, decoder, bins)) return false;
    in_.Skip(bits.EndOffset());
    if (!bins.empty()) {
      AllocatePlane();
      DequantiseBlock(*quant_, layout_, nextBlock_, bins, plane_);
    }
    ++nextBlock_;
    return true;
  }

  // A stream without any block carries no image, only its size, and is
  // refused. Blocks left out after the first must be ones that code nothing.
  // When no block codes a coefficient the plane is all zeros, and so is its
  // inverse transform: the image is flat at the frame's mean.
  bool Finish(GreyImage& image) {
    if (!Ready() || nextBlock_ == 0) return false;
    for (int b = nextBlock_; b < kBlockCount; ++b) {
      if (BlockCoefficientCount(*quant_, layout_, b) != 0) return false;
    }
    const float mean = static_cast<float>(frame_->mean);
    const float rescale = static_cast<float>(frame_->rescale);
    auto toPixel = [mean, rescale](float coefficient) -> uint8_t {
      const float v = coefficient * rescale + mean;
      return v > 0 ? (v < 255 ? static_cast<uint8_t>(v + 0.5f) : 255) : 0;
    };
    image.width = frame_->width;
    image.height = frame_->height;
    if (plane_.values.empty()) {
      image.pixels.assign(static_cast<size_t>(image.width) * image.height, toPixel(0.0f));
      return true;
    }
    InverseTransform(*transform_, layout_, plane_);
    image.pixels.resize(plane_.values.size());
    std::transform(plane_.values.begin(), plane_.values.end(), image.pixels.begin(), toPixel);
    return true;
  }

  ByteReader in_;
  std::optional<FrameHeader> frame_;
  std::optional<TransformTable> transform_;
  std::optional<QuantTable> quant_;
  HuffmanTableSet huffman_;
  SubbandLayout layout_;
  Plane plane_;
  int nextBlock_ = 0;
};

}  // namespace

bool DecodeWsq(const uint8_t* data, size_t size, GreyImage& image) {
  if (data == nullptr) return false;
  GreyImage decoded;
  if (!Decoder(data, size).Run(decoded)) return false;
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

bool ReadWsqStream(std::FILE* file, std::vector<uint8_t>& bytes) {
  if (file == nullptr) return false;
  std::vector<uint8_t> read;
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (read.size() + got > kMaxFileBytes) return false;
    read.insert(read.end(), chunk, chunk + got);
  }
  if (std::ferror(file)) return false;
  bytes = std::move(read);
  return true;
}

bool DecodeWsqFile(std::FILE* file, GreyImage& image) {
  std::vector<uint8_t> bytes;
  return ReadWsqStream(file, bytes) && DecodeWsq(bytes.data(), bytes.size(), image);
}

}  // namespace tqe::wsq
