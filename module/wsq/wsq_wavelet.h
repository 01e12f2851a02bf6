// The WSQ wavelet transform: the tree of 2-D splits of the subband layout,
// each a separable two-channel analysis with symmetric extension at the
// borders, and its exact inverse.
#ifndef TQE_MODULE_WSQ_WSQ_WAVELET_H
#define TQE_MODULE_WSQ_WSQ_WAVELET_H

#include <cstddef>
#include <vector>

#include "module/wsq/wsq_format.h"
#include "module/wsq/wsq_subbands.h"

namespace tqe::wsq {

// A coefficient plane: width * height floats, rows top to bottom.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<float> values;
  float* Row(int y) { return values.data() + static_cast<size_t>(y) * width; }
};

// True when the filter pair is usable: odd lengths, both present, and a
// nonzero reconstruction gain small enough that the synthesis weights stay
// finite in single precision.
bool IsValidTransformTable(const TransformTable& table);

// Splits the plane into the 64 subbands of the layout, in place.
void ForwardTransform(const TransformTable& table, const SubbandLayout& layout,
                      Plane& plane);

// Rebuilds the plane from its subbands, in place.
void InverseTransform(const TransformTable& table, const SubbandLayout& layout,
                      Plane& plane);

}  // namespace tqe::wsq

#endif
