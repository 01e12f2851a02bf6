// The JSON calibration file: any file gives a result, never a fault; a file
// that is refused leaves the corrector's maps and parameters as they were,
// and an accepted one gives maps of the requested size with finite values.
#include <cmath>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "imaging/correction/image_corrector.h"

using namespace tqe;
using namespace tqe::fuzz;

namespace {
constexpr int kMapSide = 12;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TempFile file(".json");
  InputReader in(data, size);
  const int outWidth = in.Byte() % 48 + 1;
  const int outHeight = in.Byte() % 48 + 1;
  const int addX = static_cast<std::int8_t>(in.Byte());
  const int addY = static_cast<std::int8_t>(in.Byte());
  const char* path = file.Write(in.rest(), in.rest_size());

  ImageCorrector corrector;
  corrector.SetCornerMap({0, 0}, {0, 20}, {20, 20}, {20, 0}, kMapSide, kMapSide);
  const std::vector<float> mapX(corrector.MapX(), corrector.MapX() + kMapSide * kMapSide);
  const std::vector<float> mapY(corrector.MapY(), corrector.MapY() + kMapSide * kMapSide);
  const CorrectionParams params = corrector.SavedParams();

  if (!corrector.LoadCalibration(path, outWidth, outHeight, addX, addY)) {
    TQE_FUZZ_CHECK(corrector.MapWidth() == kMapSide && corrector.MapHeight() == kMapSide);
    TQE_FUZZ_CHECK(std::memcmp(corrector.MapX(), mapX.data(), mapX.size() * sizeof(float)) == 0);
    TQE_FUZZ_CHECK(std::memcmp(corrector.MapY(), mapY.data(), mapY.size() * sizeof(float)) == 0);
    TQE_FUZZ_CHECK(std::memcmp(&corrector.SavedParams(), &params, sizeof params) == 0);
    return 0;
  }
  TQE_FUZZ_CHECK(corrector.MapWidth() == outWidth && corrector.MapHeight() == outHeight);
  for (int i = 0; i < outWidth * outHeight; ++i) {
    TQE_FUZZ_CHECK(std::isfinite(corrector.MapX()[i]) && std::isfinite(corrector.MapY()[i]));
  }
  return 0;
}
