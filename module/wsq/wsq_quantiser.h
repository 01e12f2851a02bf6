// The WSQ scalar quantiser: bin widths for a target bit rate from the
// subband variances, quantisation of the coefficients of a block into bin
// numbers and their reconstruction.
#ifndef TQE_MODULE_WSQ_WSQ_QUANTISER_H
#define TQE_MODULE_WSQ_WSQ_QUANTISER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/wsq/wsq_block_coding.h"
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

// Writes the reconstructed coefficients of a block into the plane as they
// are decoded, in the order QuantiseBlock gives them. Zero bins are skipped,
// so the plane must start at zero there.
class BlockDequantiser final : public CoefficientSink {
 public:
  BlockDequantiser(const QuantTable& table, const SubbandLayout& layout, int block,
                   Plane& plane);
  void Zeros(size_t count) override { Advance(count); }
  void Value(int32_t bin) override;

 private:
  // Moves on by count coefficients.
  void Advance(size_t count);
  // Moves to the first coded subband from k on that holds a coefficient.
  void SeekSubband(int k);

  const QuantTable& table_;
  const SubbandLayout& layout_;
  Plane& plane_;
  int end_;     // one past the block's last subband
  int k_ = 0;   // the subband, and the position within it
  int x_ = 0;
  int y_ = 0;
};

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
