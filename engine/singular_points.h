// Singular points of the ridge flow (cores and deltas): candidate blocks from
// the Poincare index of the block orientations, then their placement on the
// pixel where the orientation is least consistent and their direction.
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace tqe {

// Total turn of a ring of n orientation codes in half turns (120 codes).
int PoincareIndex(int n, const uint8_t* ring);

// Candidate blocks whose inner (8-block) and outer (12-block) rings have a
// non-zero index of one sign, in block coordinates with direction -1 and the
// outer ring's index as type. Rings touching a 255 block are skipped.
void DetectSingularPoints(int gridWidth, int gridHeight, RowImage blockCodes,
                          SingularPointList& candidates);

// Merges touching candidates into groups, places each group of one type on
// its least consistent pixel and gives it a direction; consumes the
// candidates (their types become 0). The result is in pixel coordinates.
void LocateSingularPoints(int width, int height, int side, RowImage pixelCodes,
                          SingularPointList& candidates, SingularPointList& located);

// 1 when a listed point lies at squared distance below limit from (column, row).
int IsNearSingularPoint(const SingularPointList& list, int row, int column, int limit);

// Sets near[x] to 1 for the columns x (0 .. width - 1) of the row for which
// IsNearSingularPoint holds; the other entries are left as they are.
void MarkColumnsNearSingularPoints(const SingularPointList& list, int row, int limit, int width,
                                   uint8_t* near);

// Sum of the circular code differences between the pixel and its 5-by-5
// neighbourhood, 0..1440; the square must lie inside the image.
int OrientationInconsistency(RowImage pixelCodes, int row, int column);

// Direction in degrees (counter-clockwise, y up) of the ray toward the point,
// among those from a circle of radius 40, along which the flow runs best.
int SingularPointDirection(int width, int height, RowImage pixelCodes, int row, int column);

}  // namespace tqe
