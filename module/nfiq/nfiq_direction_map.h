// The first direction map: for every block, the ridge direction found by the
// discrete Fourier powers of its window along 16 orientations, and the
// low-contrast and low-flow flags of the blocks where none is found.
#pragma once

#include "module/nfiq/nfiq_block_grid.h"

namespace tqe::nfiq {

// Fills the direction, low-contrast and low-flow maps of maps (sized to the
// image by MakeBlockMaps) from the padded image.
void FindBlockDirections(const PaddedImage& image, BlockMaps* maps);

}  // namespace tqe::nfiq
