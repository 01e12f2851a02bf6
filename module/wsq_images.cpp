// The exported WSQ loaders and the WSQ encoder into memory, each call into
// the codec under WsqCodecLock.
#include "module/wsq_images.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "module/ole_string.h"
#include "module/wsq/wsq_codec.h"

namespace tqe {

std::mutex WsqCodecLock;

namespace {

// Largest image the file loader accepts, each way.
constexpr int kMaxFileImageSide = 1024;
// Longest narrow path, in bytes, that the wide-string loader passes on.
constexpr std::size_t kMaxNarrowPathBytes = 255;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool EncodeWsqLocked(const unsigned char* image, int width, int height, float bitRate,
                     const char* comment, std::vector<std::uint8_t>& out) {
  std::lock_guard<std::mutex> lock(WsqCodecLock);
  return wsq::EncodeWsq(image, width, height, bitRate, comment, out);
}

int EncodeWsqBuffer(TQE_HANDLE handle, const unsigned char* image, int width, int height,
                    float bitRate, unsigned char* output, int* size) {
  if (!handle || !image || !output || !size) return TQE_ERR_INVALID_PARAMETERS;
  try {
    std::vector<uint8_t> encoded;
    if (!EncodeWsqLocked(image, width, height, bitRate, kWsqComment, encoded) ||
        encoded.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
      return TQE_ERROR;
    }
    std::copy(encoded.begin(), encoded.end(), output);
    *size = static_cast<int>(encoded.size());
    return TQE_OK;
  } catch (const std::bad_alloc&) {
    return TQE_ERROR;
  }
}

}  // namespace tqe

extern "C" {

TQE_API(int) TQE_LoadImageFromWSQBuffer(const unsigned char* wsq, int size, unsigned char* image,
                                        int* width, int* height) {
  if (!wsq || !image || !width || !height) return TQE_ERR_INVALID_PARAMETERS;
  if (size < 0) return TQE_ERROR;
  try {
    tqe::wsq::GreyImage decoded;
    bool ok = false;
    {
      std::lock_guard<std::mutex> lock(tqe::WsqCodecLock);
      ok = tqe::wsq::DecodeWsq(wsq, static_cast<size_t>(size), decoded);
    }
    if (!ok) return TQE_ERROR;
    std::copy(decoded.pixels.begin(), decoded.pixels.end(), image);
    *width = decoded.width;
    *height = decoded.height;
    return TQE_OK;
  } catch (const std::bad_alloc&) {
    return TQE_ERROR;
  }
}

TQE_API(int) TQE_LoadImageFromWSQFile(const char* path, unsigned char* image, int* width,
                                      int* height) {
  if (!path || !image || !width || !height) return TQE_ERR_INVALID_PARAMETERS;
  const std::unique_ptr<std::FILE, tqe::FileCloser> file(std::fopen(path, "rb"));
  if (!file) return TQE_ERR_INVALID_PARAMETERS;
  try {
    // The file is read before the lock is taken: a slow file keeps no other
    // thread's decode waiting. The size is checked on the headers alone, so
    // that a stream promising a huge image costs no more than its headers,
    // and the rest is read only as far as a stream of that size can reach.
    std::vector<uint8_t> bytes;
    int frameWidth = 0, frameHeight = 0;
    bool ok = tqe::wsq::ReadWsqHeaders(file.get(), bytes, frameWidth, frameHeight);
    if (ok && (frameWidth > tqe::kMaxFileImageSide || frameHeight > tqe::kMaxFileImageSide)) {
      return TQE_ERROR;
    }
    ok = ok && tqe::wsq::ReadWsqRest(file.get(), frameWidth, frameHeight, bytes);
    tqe::wsq::GreyImage decoded;
    if (ok) {
      std::lock_guard<std::mutex> lock(tqe::WsqCodecLock);
      ok = tqe::wsq::DecodeWsq(bytes.data(), bytes.size(), decoded);
    }
    if (!ok) {
      *width = 0;
      *height = 0;
      return TQE_ERROR;
    }
    std::copy(decoded.pixels.begin(), decoded.pixels.end(), image);
    *width = decoded.width;
    *height = decoded.height;
    return TQE_OK;
  } catch (const std::bad_alloc&) {
    *width = 0;
    *height = 0;
    return TQE_ERROR;
  }
}

TQE_API(int) TQE_LoadImageFromWSQFile_B(TQE_BSTR path, unsigned char* image, int* width,
                                        int* height) {
  if (!path) return TQE_LoadImageFromWSQFile(nullptr, image, width, height);
  try {
    const std::string narrow = tqe::OleStringToAnsi(path);
    // Cutting the path short, or at a zero character inside it, would open
    // another file than the one named: such paths are refused.
    if (narrow.size() > tqe::kMaxNarrowPathBytes || narrow.find('\0') != std::string::npos) {
      return TQE_ERR_INVALID_PARAMETERS;
    }
    return TQE_LoadImageFromWSQFile(narrow.c_str(), image, width, height);
  } catch (const std::bad_alloc&) {
    return TQE_ERROR;
  }
}

}  // extern "C"
