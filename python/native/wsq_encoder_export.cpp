// TQW_EncodeWsq: the library's WSQ encoder as one C function, for the Python
// package, which reaches the libraries only through C functions; no export
// of the extraction library encodes WSQ. The stream carries the codec's own
// comment describing the image and no other.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "module/wsq_images.h"
#include "tqextractor.h"

// Encodes width * height grey pixels (rows from the top) at rate bits per
// pixel into out, which holds capacity bytes, and stores the stream's length
// in *size. TQE_ERR_INVALID_PARAMETERS for a null pointer; TQE_ERROR, with
// nothing written, when the encoder refuses the image or the rate or the
// stream does not fit capacity.
extern "C" __attribute__((visibility("default"))) int TQW_EncodeWsq(
    const unsigned char* image, int width, int height, double rate, unsigned char* out,
    int capacity, int* size) {
  if (!image || !out || !size) return TQE_ERR_INVALID_PARAMETERS;
  if (!(rate > 0.0 && rate <= std::numeric_limits<float>::max())) return TQE_ERROR;
  try {
    std::vector<std::uint8_t> encoded;
    if (!tqe::EncodeWsqLocked(image, width, height, static_cast<float>(rate), "", encoded))
      return TQE_ERROR;
    if (capacity < 0 || encoded.size() > static_cast<std::size_t>(capacity)) return TQE_ERROR;
    std::copy(encoded.begin(), encoded.end(), out);
    *size = static_cast<int>(encoded.size());
    return TQE_OK;
  } catch (const std::bad_alloc&) {
    return TQE_ERROR;
  }
}
