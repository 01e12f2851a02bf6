// Thinning of a binary ridge image (ridge 0, background 255) into a skeleton
// one pixel wide, in place.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/settings.h"

namespace tqe {

// Two-sub-iteration parallel thinning: fills background pixels with more
// than five ridge neighbours, thins until an iteration deletes nothing, then
// removes the few 2-pixel gaps and corner pixels the tables leave. The image
// border is never changed. Returns the number of iterations run (at least 1),
// or 0 when the work image cannot be allocated (the image is then only filled).
int ThinRidges(int width, int height, RowImage skeleton);
// ThinRidges with a width by height work image of the caller's, whose content
// does not matter: the first two sub-iterations write every pixel of both.
int ThinRidges(int width, int height, RowImage skeleton, RowImage work);

// ThinRidges that also writes into labels, for every pixel it removes, the
// number (from 1) of the iteration that removed it.
int ThinRidgesLabelled(int width, int height, RowImage skeleton, RowImage labels);

// One-table thinning of at most settings->thinningIterationLimit passes, each
// reading the image as it stood before the pass; rows in which a pass deletes
// nothing are not visited again.
void ThinRidgesSinglePass(const ExtractionSettings* settings, int width, int height,
                          RowImage skeleton);

// Width of the ridge at a skeleton pixel with exactly two ridge neighbours,
// from the thinning labels of the two pixels across the ridge; else 0.
// (x, y) must lie in 1..width-2 by 1..height-2.
int RidgeWidthAt(RowImage skeleton, RowImage labels, int y, int x);

// Computes the two thinning tables (255 deletes, 0 keeps), indexed by
// NeighbourCode, for the first and the second sub-iteration.
void BuildThinningTables(uint8_t* first, uint8_t* second);

}  // namespace tqe
