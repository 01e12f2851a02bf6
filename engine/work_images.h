// Work images that outlive one extraction: each keeps its pixel block and row
// pointers from one call to the next and grows them only when a larger image
// is asked for, so that a stream of extractions on one handle allocates its
// work images once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/records.h"

namespace tqe {

class ReusableRowImage {
 public:
  // A width by height image laid out as AllocRowImage lays it out (rows
  // width bytes apart in one block), or nullptr when it cannot be had. The
  // pixels are what the last user left: the caller writes before it reads.
  RowImage Get(int width, int height);

 private:
  std::unique_ptr<uint8_t[]> pixels_;
  std::unique_ptr<uint8_t*[]> rows_;
  size_t pixelCapacity_ = 0;
  size_t rowCapacity_ = 0;
};

// The work images of RunPipeline and its result record.
struct PipelineWorkImages {
  ReusableRowImage stretched;  // A of the pipeline
  ReusableRowImage codes;      // B
  ReusableRowImage grey;       // G, for the texture test
  ReusableRowImage fine, combined, reliability, fineCopy;  // block maps O, D, M, E
  ReusableRowImage thinning;   // the other image of the thinning's alternation
  // The ridge stages' input in their window, kept to restore it, and the row
  // pointers of the window in the grey image, the codes and A.
  ReusableRowImage windowGrey, windowCodes;
  std::vector<uint8_t*> windowRows;
  std::unique_ptr<FeatureSet> features;
};

// The work images of one handle's extractions: the resampled image and the
// pipeline's.
struct ExtractionWorkImages {
  ReusableRowImage resampled;
  PipelineWorkImages pipeline;
};

}  // namespace tqe
