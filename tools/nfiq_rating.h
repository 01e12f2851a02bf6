// The NFIQ rating of an image through TQE_GetQualityScoreEx: the class 1
// (best) to 5, its score and the custom score.
#pragma once

#include "tools/image_reader.h"
#include "tqextractor.h"

namespace tqe::tools {

struct NfiqRating {
  int nfiqClass = 0;
  int score = 0;
  int custom = 0;
};

// false when the library refuses the image.
inline bool RateNfiq(TQE_HANDLE handle, const GreyImage& image, NfiqRating* rating) {
  if (TQE_GetQualityScoreEx(handle, image.pixels.data(), image.width, image.height,
                            &rating->score, &rating->custom) != TQE_OK) {
    return false;
  }
  // Scores 100, 80, 60, 40, 20 stand for classes 1 to 5.
  rating->nfiqClass = (120 - rating->score) / 20;
  return true;
}

}  // namespace tqe::tools
