#include "engine/binarization.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "engine/grey_filters.h"
#include "engine/running_window.h"
#include "engine/saved_rows.h"
#include "engine/window_sums.h"

namespace tqe {
namespace {

constexpr uint8_t kRidge = 0;
constexpr uint8_t kValley = 255;
// The window-mean row routines write 255 and 0.
static_assert(kValley == 255 && kRidge == 0);

// Column sums of the pixel values of the band of rows y - r .. y + r, moved
// down the image one output row at a time, and the window sums and pixel
// counts of the current row.
class PixelBand {
 public:
  PixelBand(int width, int height, int r)
      : width_(width), height_(height), r_(std::max(r, 0)), columnSums_(width),
        prefix_(width + 1), sums_(width), columns_(width), counts_(width) {
    for (int x = 0; x < width; ++x) {
      columns_[x] = std::min(width - 1, x + r_) - std::max(0, x - r_) + 1;
    }
  }

  // Moves the band to output row y; rows(j) gives row j as it was before any
  // output was written. Then Sums() and Counts() hold the windows of row y.
  template <class Rows>
  void MoveTo(int y, const Rows& rows) {
    auto update = [&](int j, int sign) {
      const uint8_t* row = rows(j);
      for (int x = 0; x < width_; ++x) columnSums_[x] += sign * row[x];
    };
    const int rowsInBand = MoveBand(
        y, r_, 0, height_ - 1, [&](int j) { update(j, 1); }, [&](int j) { update(j, -1); });
    RowWindowSums(width_, r_, columnSums_.data(), prefix_.data(), sums_.data());
    if (rowsInBand != countedRows_) {  // away from the top and bottom the counts stay
      for (int x = 0; x < width_; ++x) counts_[x] = rowsInBand * columns_[x];
      countedRows_ = rowsInBand;
    }
  }

  const int32_t* Sums() const { return sums_.data(); }
  const int32_t* Counts() const { return counts_.data(); }
  int Radius() const { return r_; }

 private:
  int width_;
  int height_;
  int r_;
  int countedRows_ = 0;  // band rows counts_ was last made for
  std::vector<int32_t> columnSums_, prefix_, sums_, columns_, counts_;
};

// The bands of several radii over the same image rows, each a PixelBand.
class WideBands {
 public:
  WideBands(int width, int height, std::initializer_list<int> radii) : width_(width) {
    for (int r : radii) bands_.emplace_back(width, height, r);
  }

  template <class Rows>
  void MoveTo(int y, const Rows& rows) {
    for (PixelBand& band : bands_) band.MoveTo(y, rows);
  }

  int Reach() const {
    int reach = 0;
    for (const PixelBand& band : bands_) reach = std::max(reach, band.Radius());
    return reach;
  }

  // decisions[x] for the pixels against the means of band i's windows.
  void Decide(int i, const uint8_t* pixels, uint8_t* decisions) const {
    AtOrAboveWindowMeanRow(width_, pixels, bands_[i].Sums(), bands_[i].Counts(), decisions);
  }

  void Means(int i, uint8_t* means) const {
    WindowMeanRow(width_, bands_[i].Sums(), bands_[i].Counts(), means);
  }

 private:
  int width_;
  std::vector<PixelBand> bands_;
};

// SmallWindowBands with the WideBands decisions and means.
class SmallBands {
 public:
  SmallBands(int width, int height, std::initializer_list<int> radii)
      : width_(width), bands_(width, height, radii) {}

  template <class Rows>
  void MoveTo(int y, const Rows& rows) {
    bands_.MoveTo(y, rows);
  }

  int Reach() const { return bands_.Reach(); }

  void Decide(int i, const uint8_t* pixels, uint8_t* decisions) const {
    AtOrAboveWindowMeanRow(width_, pixels, bands_.Sums(i), bands_.Counts(i), decisions);
  }

  void Means(int i, uint8_t* means) const {
    WindowMeanRow(width_, bands_.Sums(i), bands_.Counts(i), means);
  }

 private:
  int width_;
  SmallWindowBands bands_;
};

bool IsSmallWindow(int r) { return r <= kSmallWindowRadiusLimit; }

// The pixels whose value forces the result whatever the window mean: with
// envelope images, pixels at or above upper - 1 become 255 and pixels at or
// below lower + 1 (and not above) 0; with a bright level c, pixels at or above
// c - 1 become 255.
struct ForcedPixels {
  RowImage upper = nullptr;
  RowImage lower = nullptr;
  int brightLevel = -1;  // not used when negative
};

void ForceFixedPixels(int width, int y, const ForcedPixels* forced, const uint8_t* before,
                      uint8_t* out) {
  if (forced == nullptr) return;
  if (forced->brightLevel >= 0) {
    const int cut = forced->brightLevel - 1;
    for (int x = 0; x < width; ++x) {
      if (before[x] >= cut) out[x] = kValley;
    }
    return;
  }
  const uint8_t* upper = forced->upper[y];
  const uint8_t* lower = forced->lower[y];
  for (int x = 0; x < width; ++x) {
    if (before[x] >= upper[x] - 1) {
      out[x] = kValley;
    } else if (before[x] <= lower[x] + 1) {
      out[x] = kRidge;
    }
  }
}

template <class Bands>
void TwoMeansWith(const ExtractionSettings& settings, int width, int height, RowImage grey,
                  RowImage out, const ForcedPixels* forced) {
  Bands bands(width, height, {settings.binarizeRadiusSmall, settings.binarizeRadiusLarge});
  std::vector<uint8_t> smallMean(width), largeMean(width);
  auto rows = [&](int j) { return grey[j]; };
  for (int y = 0; y < height; ++y) {
    bands.MoveTo(y, rows);
    bands.Means(0, smallMean.data());
    bands.Means(1, largeMean.data());
    const uint8_t* g = grey[y];
    uint8_t* o = out[y];
    for (int x = 0; x < width; ++x) {
      o[x] = g[x] >= (smallMean[x] + largeMean[x]) / 2 ? kValley : kRidge;
    }
    ForceFixedPixels(width, y, forced, g, o);
  }
}

void TwoMeans(const ExtractionSettings& settings, int width, int height, RowImage grey,
              RowImage out, const ForcedPixels* forced) {
  if (width <= 0 || height <= 0) return;
  if (IsSmallWindow(settings.binarizeRadiusSmall) && IsSmallWindow(settings.binarizeRadiusLarge)) {
    TwoMeansWith<SmallBands>(settings, width, height, grey, out, forced);
  } else {
    TwoMeansWith<WideBands>(settings, width, height, grey, out, forced);
  }
}

template <class Bands>
void MultiWindowWith(const ExtractionSettings& settings, int width, int height, RowImage image,
                     RowImage density, const ForcedPixels* forced) {
  Bands bands(width, height,
              {settings.binarizeRadiusSmall, settings.binarizeRadiusMedium,
               settings.binarizeRadiusLarge});
  const int reach = bands.Reach();
  // Every band lags behind the newest saved row by its own radius; the ring
  // holds the rows of the largest window and the row leaving it.
  SavedRows saved(width, 2 * reach + 2);
  // The decisions of all three windows, row by row; each pixel then takes the
  // one its density selects.
  std::array<std::vector<uint8_t>, 3> decisions;
  for (std::vector<uint8_t>& d : decisions) d.resize(width);
  auto rows = [&](int j) { return saved.Row(j); };
  for (int y = 0; y < height; ++y) {
    saved.SaveThrough(std::min(height - 1, y + reach), image);
    const uint8_t* before = saved.Row(y);
    bands.MoveTo(y, rows);
    for (int i = 0; i < 3; ++i) bands.Decide(i, before, decisions[i].data());
    const uint8_t* __restrict d = density[y];
    uint8_t* __restrict out = image[y];
    const uint8_t* __restrict small = decisions[0].data();
    const uint8_t* __restrict medium = decisions[1].data();
    const uint8_t* __restrict large = decisions[2].data();
    const uint8_t high = settings.densityThresholdHigh;
    const uint8_t low = settings.densityThresholdLow;
    // Every decision read whatever the density, so the choice vectorises.
    for (int x = 0; x < width; ++x) {
      const uint8_t s = small[x], m = medium[x], l = large[x];
      out[x] = d[x] >= high ? s : d[x] >= low ? m : l;
    }
    ForceFixedPixels(width, y, forced, before, out);
  }
}

void MultiWindow(const ExtractionSettings& settings, int width, int height, RowImage image,
                 RowImage density, const ForcedPixels* forced) {
  if (width <= 0 || height <= 0) return;
  if (IsSmallWindow(settings.binarizeRadiusSmall) && IsSmallWindow(settings.binarizeRadiusMedium) &&
      IsSmallWindow(settings.binarizeRadiusLarge)) {
    MultiWindowWith<SmallBands>(settings, width, height, image, density, forced);
  } else {
    MultiWindowWith<WideBands>(settings, width, height, image, density, forced);
  }
}

template <class Bands>
void LocalMeanWith(int width, int height, RowImage image, int r) {
  Bands bands(width, height, {r});
  r = bands.Reach();
  SavedRows saved(width, 2 * r + 2);
  for (int y = 0; y < height; ++y) {
    saved.SaveThrough(std::min(height - 1, y + r), image);
    bands.MoveTo(y, [&](int j) { return saved.Row(j); });
    bands.Decide(0, saved.Row(y), image[y]);
  }
}

}  // namespace

void BinarizeLocalMean(int width, int height, RowImage image, int r) {
  if (width <= 0 || height <= 0) return;
  if (IsSmallWindow(r)) {
    LocalMeanWith<SmallBands>(width, height, image, r);
  } else {
    LocalMeanWith<WideBands>(width, height, image, r);
  }
}

void BinarizeTwoMeans(const ExtractionSettings& settings, int width, int height, RowImage grey,
                      RowImage out) {
  TwoMeans(settings, width, height, grey, out, nullptr);
}

void BinarizeTwoMeansBetweenEnvelopes(const ExtractionSettings& settings, int width, int height,
                                      RowImage grey, RowImage upper, RowImage lower, RowImage out) {
  const ForcedPixels envelopes{upper, lower};
  TwoMeans(settings, width, height, grey, out, &envelopes);
}

void BinarizeTwoMeansBelowBright(const ExtractionSettings& settings, int width, int height,
                                 RowImage grey, RowImage out) {
  if (width <= 0 || height <= 0) return;
  ForcedPixels bright;
  bright.brightLevel = BrightLevel(width, height, grey);
  TwoMeans(settings, width, height, grey, out, &bright);
}

void BinarizeMultiWindow(const ExtractionSettings& settings, int width, int height, RowImage image,
                         RowImage density) {
  MultiWindow(settings, width, height, image, density, nullptr);
}

void BinarizeMultiWindowBelowBright(const ExtractionSettings& settings, int width, int height,
                                    RowImage image, RowImage density) {
  if (width <= 0 || height <= 0) return;
  // Taken before the image is overwritten.
  ForcedPixels bright;
  bright.brightLevel = BrightLevel(width, height, image);
  MultiWindow(settings, width, height, image, density, &bright);
}

void BinarizeMultiWindowBetweenEnvelopes(const ExtractionSettings& settings, int width, int height,
                                         RowImage image, RowImage upper, RowImage lower,
                                         RowImage density) {
  const ForcedPixels envelopes{upper, lower};
  MultiWindow(settings, width, height, image, density, &envelopes);
}

}  // namespace tqe
