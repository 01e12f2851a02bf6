// Template decryption with the handle's key: an input that is not a whole
// number of blocks, or an output too small for it, is refused with nothing
// written; a decryption writes exactly the input's length, in place as into
// another buffer, and encrypting the result gives the input back.
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace tqe::fuzz;

namespace {
constexpr std::size_t kBlock = 32;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 24)) return 0;
  const TQE_HANDLE handle = ProcessHandle();
  const int length = static_cast<int>(size);
  const std::size_t padded = (size + kBlock - 1) / kBlock * kBlock;
  CanaryBuffer plain(padded);
  int plainSize = static_cast<int>(padded);
  const int status = TQE_DecryptTemplate(handle, data, length, plain.data(), &plainSize);
  if (size % kBlock != 0) {
    TQE_FUZZ_CHECK(status == TQE_ERROR && plainSize == static_cast<int>(padded));
    TQE_FUZZ_CHECK(plain.UntouchedFrom(0));
    return 0;
  }
  TQE_FUZZ_CHECK(status == TQE_OK && plainSize == length);
  TQE_FUZZ_CHECK(plain.UntouchedFrom(size));

  if (size > 0) {
    CanaryBuffer small(size - 1);
    int smallSize = length - 1;
    TQE_FUZZ_CHECK(TQE_DecryptTemplate(handle, data, length, small.data(), &smallSize) == TQE_ERROR);
    TQE_FUZZ_CHECK(smallSize == length - 1 && small.UntouchedFrom(0));

    std::vector<std::uint8_t> inPlace(data, data + size);
    int inPlaceSize = length;
    TQE_FUZZ_CHECK(TQE_DecryptTemplate(handle, inPlace.data(), length, inPlace.data(),
                                       &inPlaceSize) == TQE_OK);
    TQE_FUZZ_CHECK(inPlaceSize == length && std::memcmp(inPlace.data(), plain.data(), size) == 0);
  }

  CanaryBuffer again(size);
  int againSize = length;
  TQE_FUZZ_CHECK(TQE_EncryptTemplate(handle, plain.data(), length, again.data(), &againSize) ==
                 TQE_OK);
  TQE_FUZZ_CHECK(againSize == length && again.UntouchedFrom(size));
  TQE_FUZZ_CHECK(std::memcmp(again.data(), data, size) == 0);
  return 0;
}
