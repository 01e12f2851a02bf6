// Removal of false minutiae: islands and lakes, holes, minutiae pointing into
// or lying next to blocks without a direction, side minutiae, hooks,
// overlaps, malformations, pores and duplicates, in that order. Islands,
// lakes and small loops are filled in the binary image on the way.
#pragma once

#include <functional>
#include <vector>

#include "module/nfiq/nfiq_minutia.h"

namespace tqe::nfiq {

// Called after each step with the minutiae left.
using RemovalObserver = std::function<void(const std::vector<Minutia>&)>;

void RemoveFalseMinutiae(BinaryImage* b, const BlockMaps& maps, std::vector<Minutia>* minutiae,
                         const RemovalObserver& afterStep = {});

}  // namespace tqe::nfiq
