// Netpbm grey maps: P5 (binary samples, one or two bytes, most significant
// first) and P2 (decimal samples), any maximum value up to 65535, scaled to
// 8 bits.
#include <cctype>
#include <cstdint>

#include "tools/image_decoders.h"

namespace tqe::tools {

namespace {

class PgmScanner {
 public:
  explicit PgmScanner(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next decimal number, skipping white space and # comments; false
  // when there is none or it exceeds limit.
  bool Number(std::uint32_t limit, std::uint32_t* value) {
    SkipSpace();
    if (at_ >= bytes_.size() || !std::isdigit(bytes_[at_])) return false;
    std::uint64_t v = 0;
    while (at_ < bytes_.size() && std::isdigit(bytes_[at_])) {
      v = v * 10 + (bytes_[at_++] - '0');
      if (v > limit) return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
  }
  // After the header's last number: exactly one white-space byte.
  bool SingleSpace() {
    if (at_ >= bytes_.size() || !std::isspace(bytes_[at_])) return false;
    ++at_;
    return true;
  }
  std::span<const std::uint8_t> Rest() const { return bytes_.subspan(at_); }

 private:
  void SkipSpace() {
    while (at_ < bytes_.size()) {
      if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
      } else if (std::isspace(bytes_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
  }

  std::span<const std::uint8_t> bytes_;
  size_t at_ = 2;  // after the magic number
};

}  // namespace

bool DecodePgm(std::span<const std::uint8_t> bytes, GreyImage* image, std::string* error) {
  const bool binary = bytes[1] == '5';
  PgmScanner scan(bytes);
  std::uint32_t width = 0, height = 0, maxValue = 0;
  if (!scan.Number(UINT32_MAX, &width) || !scan.Number(UINT32_MAX, &height) ||
      !scan.Number(65535, &maxValue) || maxValue == 0 || !scan.SingleSpace()) {
    *error = "corrupt PGM header";
    return false;
  }
  if (!IsAcceptedSize(width, height, error)) return false;
  const size_t count = static_cast<size_t>(width) * height;
  image->pixels.resize(count);
  if (binary) {
    const size_t sampleBytes = maxValue > 255 ? 2 : 1;
    const std::span<const std::uint8_t> data = scan.Rest();
    if (data.size() < count * sampleBytes) {
      *error = "truncated PGM file";
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      const unsigned v = sampleBytes == 2 ? data[2 * i] << 8 | data[2 * i + 1] : data[i];
      if (v > maxValue) {
        *error = "corrupt PGM data: a sample above the maximum value";
        return false;
      }
      image->pixels[i] = static_cast<std::uint8_t>(ScaleToByte(v, maxValue));
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      std::uint32_t v = 0;
      if (!scan.Number(maxValue, &v)) {
        *error = "truncated or corrupt PGM data";
        return false;
      }
      image->pixels[i] = static_cast<std::uint8_t>(ScaleToByte(v, maxValue));
    }
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  return true;
}

}  // namespace tqe::tools
