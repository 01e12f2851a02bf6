// The high-curvature map: blocks where the ridge flow turns sharply, around
// cores and deltas.
#pragma once

#include "module/nfiq/nfiq_block_grid.h"

namespace tqe::nfiq {

// Fills maps->highCurvature from the final direction map.
void MarkHighCurvature(BlockMaps* maps);

}  // namespace tqe::nfiq
