// WSQ images at the module boundary: the module-wide lock held around every
// call into the WSQ codec, and the encoder into a caller's buffer that the
// finger image record uses.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "include/tqextractor.h"

namespace tqe {

// Serialises every WSQ encode and decode in the process; it is the only lock
// the exported operations take.
extern std::mutex WsqCodecLock;

// Text of the comment segment of the WSQ data the module writes.
inline constexpr char kWsqComment[] = "Vostrik SDK";

// The WSQ encoder under WsqCodecLock: width * height grey pixels at bitRate
// bits per pixel into out, with the given comment segment ("" for none).
// False when the encoder refuses the image or the rate.
bool EncodeWsqLocked(const unsigned char* image, int width, int height, float bitRate,
                     const char* comment, std::vector<std::uint8_t>& out);

// Encodes width * height grey pixels as WSQ at bitRate bits per pixel into
// output and stores the byte count in *size. output must have room for the
// encoded data, whose size the routine is not told. Returns TQE_OK,
// TQE_ERR_INVALID_PARAMETERS for a null handle, image, output or size, or
// TQE_ERROR when encoding fails (output and *size are then untouched).
int EncodeWsqBuffer(TQE_HANDLE handle, const unsigned char* image, int width, int height,
                    float bitRate, unsigned char* output, int* size);

}  // namespace tqe
