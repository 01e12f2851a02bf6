// The quality map: 0 (background) to 4 (best) per 8-by-8 block, from the
// block maps.
#pragma once

#include <cstdint>
#include <vector>

#include "module/nfiq/nfiq_block_grid.h"

namespace tqe::nfiq {

inline constexpr int kBestQuality = 4;

// A block without a direction, or of low contrast, is background (0); a block
// within two blocks of the map edge is 1. Any other block starts from 4, or 3
// when it is low-flow or high-curvature itself, and loses 2 when its 5-by-5
// neighbourhood holds a background block, else 1 when it holds a flagged one.
std::vector<int32_t> DeriveQualityMap(const BlockMaps& maps);

}  // namespace tqe::nfiq
