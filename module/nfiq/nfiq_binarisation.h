// Binarisation of the padded six-bit image along the block directions, and
// the filling of one-pixel holes and gaps.
#pragma once

#include "module/nfiq/nfiq_block_grid.h"

namespace tqe::nfiq {

// A pixel is black when the row of its 7-by-9 grid turned to the block's
// ridge direction is darker than the grid's mean row; blocks without a
// direction are white. One-pixel holes are then filled.
BinaryImage Binarise(const PaddedImage& image, const BlockMaps& maps);

}  // namespace tqe::nfiq
