// Minutia detection: horizontal and vertical scans of the binary image for
// ten patterns of pixel pairs, with the adjustment of minutiae in
// high-curvature blocks and the merging of nearby finds of the same minutia.
#pragma once

#include <vector>

#include "module/nfiq/nfiq_minutia.h"

namespace tqe::nfiq {

// Appends the minutiae of b to minutiae. Small loops met in high-curvature
// blocks are filled in b.
void DetectMinutiae(BinaryImage* b, const BlockMaps& maps, std::vector<Minutia>* minutiae);

}  // namespace tqe::nfiq
