// The reliability of a minutia, 0 to 1: the quality of its block joined with
// the grey-level spread and mean of the original image around it.
#pragma once

#include <cstdint>
#include <vector>

namespace tqe::nfiq {

// The reliability in a block of the given quality (0..4) whose neighbourhood
// has the given grey-level mean and standard deviation: the grey factor is
// the smaller of deviation / 64 (at most 1) and how close the mean is to
// mid-grey; qualities 4, 3, 2 and 1 map it to 0.50 + 0.49 g, 0.25 + 0.24 g,
// 0.10 + 0.14 g and 0.05 + 0.04 g, background gives 0.01.
double MinutiaReliability(int quality, double mean, double deviation);

// The reliability of a minutia at (x, y) of the 8-bit image (width * height
// bytes) scanned at pixelsPerMm, rated against the quality map of the image.
double ReliabilityAt(const uint8_t* image, int width, int height, double pixelsPerMm,
                     const std::vector<int32_t>& qualityMap, int x, int y);

}  // namespace tqe::nfiq
