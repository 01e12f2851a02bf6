// The WSQ scalar quantiser: bin widths for a target bit rate from the
// subband variances, quantisation of the coefficients of a block into bin
// numbers and their reconstruction.
#ifndef TQE_MODULE_WSQ_WSQ_QUANTISER_H
#define TQE_MODULE_WSQ_WSQ_QUANTISER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/wsq/wsq_format.h"
#include "module/wsq/wsq_subbands.h"
#include "module/wsq/wsq_wavelet.h"

namespace tqe::wsq {

// Number of coefficients a block transmits: the sizes of its subbands with a
// nonzero bin width.
size_t BlockCoefficientCount(const QuantTable& table, const SubbandLayout& layout, int block);

// Bin numbers of the block's coded subbands, subband by subband, each in
// rows from the top.
std::vector<int32_t> QuantiseBlock(const QuantTable& table, const SubbandLayout& layout,
                                   int block, Plane& plane);

// Writes the reconstructed coefficients of the block into the plane.
void DequantiseBlock(const QuantTable& table, const SubbandLayout& layout, int block,
                     const std::vector<int32_t>& bins, Plane& plane);

// Variances of the 60 coded subbands of the transformed image, over their
// central parts or, for images of little contrast there, whole; not a number
// where a subband holds fewer than two values.
std::array<float, kCodedSubbandCount> SubbandVariances(const SubbandLayout& layout,
                                                       Plane& plane);

// Bin widths for the transformed image so that the coded coefficients take
// about bitRate bits per pixel. A subband is coded when its variance is at
// least 1.01.
QuantTable BinWidthsForBitRate(const SubbandLayout& layout, Plane& plane, float bitRate);

}  // namespace tqe::wsq

#endif
