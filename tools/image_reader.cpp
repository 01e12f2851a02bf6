#include "tools/image_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "tools/image_decoders.h"
#include "tools/output_file.h"
#include "tqextractor.h"

namespace tqe::tools {

namespace fs = std::filesystem;

namespace {

// The BMP file reader's size limits and the room it writes into.
constexpr int kBmpMaxWidth = 2560;
constexpr int kBmpMaxHeight = 2550;
constexpr int kBmpHeaderBytes = 54;  // the file header and a 40-byte info header

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The reason the library's BMP reader would refuse the file, or "" when its
// headers look readable.
std::string BmpRefusal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kBmpHeaderBytes) return "truncated BMP file: shorter than its headers";
  const std::uint32_t infoSize = Le32(&bytes[14]);
  const std::int64_t width = static_cast<std::int32_t>(Le32(&bytes[18]));
  const std::int64_t height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(&bytes[22]))));
  const int bits = Le16(&bytes[28]);
  const std::uint32_t compression = Le32(&bytes[30]);
  std::ostringstream why;
  if (infoSize != 40) {
    why << "BMP with a " << infoSize << "-byte info header: the reader takes the 40-byte one";
  } else if (compression != 0) {
    why << "compressed BMP: the reader takes uncompressed bitmaps only";
  } else if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    why << bits << "-bit BMP: the reader takes 1, 4, 8, 24 and 32 bits";
  } else if (width < 1 || height < 1) {
    why << "BMP of " << width << " x " << height << " pixels";
  } else if (width > kBmpMaxWidth || height > kBmpMaxHeight) {
    why << "image too large for the BMP reader: " << width << " x " << height << " (it takes up to "
        << kBmpMaxWidth << " x " << kBmpMaxHeight << ")";
  } else {
    const std::uint64_t stride = (static_cast<std::uint64_t>(bits) * width + 31) / 32 * 4;
    if (Le32(&bytes[10]) + stride * height > bytes.size()) why << "truncated BMP file";
  }
  return why.str();
}

bool LoadBmp(const fs::path& path, std::span<const std::uint8_t> bytes, GreyImage* image,
             std::string* error) {
  *error = BmpRefusal(bytes);
  if (!error->empty()) return false;
  std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[kBmpMaxWidth * kBmpMaxHeight]);
  int width = 0, height = 0;
  const int status = TQE_LoadImageFromBMPFile(path.c_str(), room.get(), &width, &height);
  if (status != TQE_OK) {
    *error = "corrupt BMP file";
    return false;
  }
  image->pixels.assign(room.get(), room.get() + static_cast<size_t>(width) * height);
  image->width = width;
  image->height = height;
  const std::uint32_t perMetre = Le32(&bytes[38]);
  image->storedDpi = DotsPerInchFromMetre(perMetre);
  return true;
}

// The resolution of a NIST comment ("NIST_COM" then KEY VALUE lines) with a
// PPI line; 0 when there is none or it is unknown (-1).
int NistCommentPpi(std::span<const std::uint8_t> text) {
  const std::string comment(text.begin(), text.end());
  if (comment.rfind("NIST_COM", 0) != 0) return 0;
  std::istringstream lines(comment);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("PPI ", 0) == 0) {
      const int ppi = std::atoi(line.c_str() + 4);
      return ppi > 0 ? ppi : 0;
    }
  }
  return 0;
}

// Walks the WSQ stream's segments up to its first block: the frame's size
// and the resolution of its NIST comment. false when the stream ends or
// breaks before a frame header.
bool ReadWsqHeader(std::span<const std::uint8_t> bytes, int* width, int* height, int* ppi) {
  constexpr std::uint8_t kSoi = 0xA0, kEoi = 0xA1, kSof = 0xA2, kSob = 0xA3, kCom = 0xA8;
  size_t at = 2;
  bool haveFrame = false;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return false;
    std::uint8_t code = bytes[++at];
    while (code == 0xFF && at + 1 < bytes.size()) code = bytes[++at];
    ++at;
    if (code == kEoi || code == kSob || code == kSoi) break;
    if (at + 2 > bytes.size()) return false;
    const size_t length = Be16(&bytes[at]);
    if (length < 2 || at + length > bytes.size()) return false;
    const std::span<const std::uint8_t> body = bytes.subspan(at + 2, length - 2);
    if (code == kSof && !haveFrame) {
      if (body.size() != 15) return false;
      *height = Be16(&body[2]);
      *width = Be16(&body[4]);
      haveFrame = true;
    } else if (code == kCom && *ppi == 0) {
      *ppi = NistCommentPpi(body);
    }
    at += length;
  }
  return haveFrame;
}

bool LoadWsq(std::span<const std::uint8_t> bytes, GreyImage* image, std::string* error) {
  int width = 0, height = 0, ppi = 0;
  if (!ReadWsqHeader(bytes, &width, &height, &ppi)) {
    *error = "truncated or corrupt WSQ file: no readable frame header";
    return false;
  }
  if (!IsAcceptedSize(width, height, error)) return false;
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    *error = "WSQ file too large";
    return false;
  }
  image->pixels.resize(static_cast<size_t>(width) * height);
  int decodedWidth = 0, decodedHeight = 0;
  const int status = TQE_LoadImageFromWSQBuffer(bytes.data(), static_cast<int>(bytes.size()),
                                                image->pixels.data(), &decodedWidth, &decodedHeight);
  if (status != TQE_OK || decodedWidth != width || decodedHeight != height) {
    *error = "corrupt or truncated WSQ data";
    return false;
  }
  image->width = width;
  image->height = height;
  image->storedDpi = ppi;
  return true;
}

}  // namespace

ImageFormat DetectImageFormat(std::span<const std::uint8_t> b) {
  const auto starts = [&](std::initializer_list<int> signature) {
    if (b.size() < signature.size()) return false;
    size_t i = 0;
    for (const int s : signature) {
      if (b[i++] != s) return false;
    }
    return true;
  };
  if (starts({'B', 'M'})) return ImageFormat::kBmp;
  if (starts({0xFF, 0xA0})) return ImageFormat::kWsq;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::kJpeg;
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return ImageFormat::kPng;
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return ImageFormat::kTiff;
  if (b.size() >= 3 && b[0] == 'P' && (b[1] == '2' || b[1] == '5') && std::isspace(b[2])) {
    return ImageFormat::kPgm;
  }
  return ImageFormat::kUnknown;
}

const char* FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kBmp: return "BMP";
    case ImageFormat::kWsq: return "WSQ";
    case ImageFormat::kPgm: return "PGM";
    case ImageFormat::kPng: return "PNG";
    case ImageFormat::kJpeg: return "JPEG";
    case ImageFormat::kTiff: return "TIFF";
    case ImageFormat::kUnknown: break;
  }
  return "unknown";
}

bool HasImageExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* known : {".bmp", ".wsq", ".pgm", ".png", ".jpg", ".jpeg", ".tif", ".tiff"}) {
    if (ext == known) return true;
  }
  return false;
}

bool IsAcceptedSize(std::int64_t width, std::int64_t height, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  if (width * height > kMaxImagePixels) {
    *error = "image too large: " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels (the readers take up to " + std::to_string(kMaxImagePixels) + ")";
    return false;
  }
  return true;
}

bool LoadGreyImage(const fs::path& path, GreyImage* image, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  if (bytes.empty()) {
    *error = "empty file";
    return false;
  }
  *image = GreyImage{};
  image->format = DetectImageFormat(bytes);
  try {
    switch (image->format) {
      case ImageFormat::kBmp: return LoadBmp(path, bytes, image, error);
      case ImageFormat::kWsq: return LoadWsq(bytes, image, error);
      case ImageFormat::kPgm: return DecodePgm(bytes, image, error);
      case ImageFormat::kPng: return DecodePng(bytes, image, error);
      case ImageFormat::kJpeg: return DecodeJpeg(bytes, image, error);
      case ImageFormat::kTiff: return DecodeTiff(path, image, error);
      case ImageFormat::kUnknown: break;
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  *error = "not an image format the tools read (BMP, WSQ, PGM, PNG, JPEG or TIFF)";
  return false;
}

Resolution ChooseResolution(int storedDpi, int optionDpi) {
  constexpr int kLowest = 250, kHighest = 1000, kDefault = 500;
  if (optionDpi > 0) return {optionDpi, "option"};
  if (storedDpi >= kLowest && storedDpi <= kHighest) return {storedDpi, "file"};
  return {kDefault, "default"};
}

int DotsPerInchFromMetre(double perMetre) {
  const double dpi = perMetre * 0.0254;
  return dpi > 0 && dpi < 1e6 ? static_cast<int>(std::lround(dpi)) : 0;
}

}  // namespace tqe::tools
