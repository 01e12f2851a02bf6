// Clean-up of the first direction map: closing of the low-flow map, removal
// of directions that disagree with their neighbours, smoothing, filling of
// missing directions from the nearest ones, and the cleared map margin.
#pragma once

#include "module/nfiq/nfiq_block_grid.h"

namespace tqe::nfiq {

// The mean direction of a block's valid 8-neighbours.
struct NeighbourAverage {
  int valid = 0;          // valid neighbours inside the map
  double strength = 0.0;  // squared length of the mean unit vector, 0 when too weak
  int direction = kInvalidDirection;
};

NeighbourAverage AverageNeighbourDirection(const BlockMaps& maps, int bx, int by);

// Valid 8-neighbours of a block inside the map.
int ValidNeighbourCount(const BlockMaps& maps, int bx, int by);

// Runs every clean-up step in order on maps.
void CleanUpDirectionMap(BlockMaps* maps);

}  // namespace tqe::nfiq
