// correction_outputs: loads a scanner calibration file into the image
// correction and corrects a raw scanner image with it, writing the maps and
// the corrected images, so that two builds of the library can be compared
// byte for byte.
//
//   correction_outputs CALIBRATION.json RAW WIDTH HEIGHT OUTDIR
//
// RAW holds WIDTH x HEIGHT grey pixels, top row first. The maps are built at
// the raw image's size, shifted by (3, -2); OUTDIR receives map_x.f32 and
// map_y.f32 (the map values' bytes, row by row) and bilinear.raw and
// lanczos.raw (the image corrected by each resampler). Exits with 1 when the
// calibration does not load or a file cannot be read or written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/correction/image_corrector.h"

namespace {

bool WriteBytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(file.flush());
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "correction_outputs: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: correction_outputs CALIBRATION.json RAW WIDTH HEIGHT OUTDIR\n");
    return 2;
  }
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  const std::string dir = argv[5];

  std::ifstream raw_file(argv[2], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(raw_file), {}};
  tqe::GrayImageBuffer raw(width, height);
  if (!raw.pixels || bytes.size() != static_cast<std::size_t>(raw.ByteSize()))
    return Fail(std::string("cannot read ") + argv[2] + " as " + argv[3] + " x " + argv[4]);
  std::copy(bytes.begin(), bytes.end(), raw.pixels);

  tqe::ImageCorrector corrector;
  if (!corrector.LoadCalibration(argv[1], width, height, 3, -2))
    return Fail(std::string("cannot load the calibration ") + argv[1]);
  const std::size_t map_bytes = sizeof(float) * corrector.MapWidth() * corrector.MapHeight();

  tqe::GrayImageBuffer bilinear;
  tqe::GrayImageBuffer lanczos;
  corrector.ApplyCorrectionBilinear(raw, bilinear);
  corrector.ApplyCorrectionLanczos(raw, lanczos);
  if (!bilinear.pixels || !lanczos.pixels) return Fail("the correction made no image");

  if (!WriteBytes(dir + "/map_x.f32", corrector.MapX(), map_bytes) ||
      !WriteBytes(dir + "/map_y.f32", corrector.MapY(), map_bytes) ||
      !WriteBytes(dir + "/bilinear.raw", bilinear.pixels, bilinear.ByteSize()) ||
      !WriteBytes(dir + "/lanczos.raw", lanczos.pixels, lanczos.ByteSize()))
    return Fail("cannot write into " + dir);
  std::printf("%d x %d maps, corrected images %d x %d\n", corrector.MapWidth(),
              corrector.MapHeight(), bilinear.width, bilinear.height);
  return 0;
}
