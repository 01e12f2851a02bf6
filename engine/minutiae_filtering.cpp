#include "engine/minutiae_filtering.h"

#include <algorithm>
#include <cstdlib>

#include "engine/integer_math.h"

namespace tqe {

namespace {

constexpr std::array<int8_t, 360> kSin100 = {
    0, 2, 3, 5, 7, 9, 10, 12, 14, 16, 17, 19, 21, 22, 24,
    26, 28, 29, 31, 33, 34, 36, 37, 39, 41, 42, 44, 45, 47, 48,
    50, 52, 53, 54, 56, 57, 59, 60, 62, 63, 64, 66, 67, 68, 69,
    71, 72, 73, 74, 75, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86,
    87, 87, 88, 89, 90, 91, 91, 92, 93, 93, 94, 95, 95, 96, 96,
    97, 97, 97, 98, 98, 98, 99, 99, 99, 99, 100, 100, 100, 100, 100,
    100, 100, 100, 100, 100, 100, 99, 99, 99, 99, 98, 98, 98, 97, 97,
    97, 96, 96, 95, 95, 94, 93, 93, 92, 91, 91, 90, 89, 88, 87,
    87, 86, 85, 84, 83, 82, 81, 80, 79, 78, 77, 75, 74, 73, 72,
    71, 69, 68, 67, 66, 64, 63, 62, 60, 59, 57, 56, 54, 53, 52,
    50, 48, 47, 45, 44, 42, 41, 39, 37, 36, 34, 33, 31, 29, 28,
    26, 24, 22, 21, 19, 17, 16, 14, 12, 10, 9, 7, 5, 3, 2,
    0, -2, -3, -5, -7, -9, -10, -12, -14, -16, -17, -19, -21, -22, -24,
    -26, -28, -29, -31, -33, -34, -36, -37, -39, -41, -42, -44, -45, -47, -48,
    -50, -52, -53, -54, -56, -57, -59, -60, -62, -63, -64, -66, -67, -68, -69,
    -71, -72, -73, -74, -75, -77, -78, -79, -80, -81, -82, -83, -84, -85, -86,
    -87, -87, -88, -89, -90, -91, -91, -92, -93, -93, -94, -95, -95, -96, -96,
    -97, -97, -97, -98, -98, -98, -99, -99, -99, -99, -100, -100, -100, -100, -100,
    -100, -100, -100, -100, -100, -100, -99, -99, -99, -99, -98, -98, -98, -97, -97,
    -97, -96, -96, -95, -95, -94, -93, -93, -92, -91, -91, -90, -89, -88, -87,
    -87, -86, -85, -84, -83, -82, -81, -80, -79, -78, -77, -75, -74, -73, -72,
    -71, -69, -68, -67, -66, -64, -63, -62, -60, -59, -57, -56, -54, -53, -52,
    -50, -48, -47, -45, -44, -42, -41, -39, -37, -36, -34, -33, -31, -29, -28,
    -26, -24, -22, -21, -19, -17, -16, -14, -12, -10, -9, -7, -5, -3, -2,
};

// cos a = sin(a + 90): the cosine table is the sine table turned by 90 degrees.
constexpr std::array<int8_t, 360> TurnBy90(const std::array<int8_t, 360>& sine) {
  std::array<int8_t, 360> table{};
  for (int a = 0; a < 360; ++a) table[a] = sine[(a + 90) % 360];
  return table;
}

}  // namespace

const std::array<int8_t, 360> SinTable100 = kSin100;
const std::array<int8_t, 360> CosTable100 = TurnBy90(kSin100);

namespace {

// Cluster rule: squared distance below 15 * 15, more than 5 such neighbours.
constexpr int kClusterBand = 15;
constexpr int kClusterRadiusSquared = 15 * 15;
constexpr int kClusterMaxNeighbours = 5;
// Opposite pairs: within the band, closer than 6 pixels for two bifurcations
// or 3 pixels for any two, directions opposite within 27 degrees.
constexpr int kPairBand = 10;
constexpr int kPairBifurcationDistance = 6;
constexpr int kPairAnyDistance = 3;
constexpr int kPairAngleTolerance = 28;
// Border rule: distance from the edges, and the radius (squared) of the disc
// around a minutia that must hold no background.
constexpr int kBorderNear = 5;
constexpr int kBorderFar = 7;
constexpr int kBifurcationDiscSquared = 9;
constexpr int kEndingDiscSquared = 25;
// The texture test runs only on images whose mean foreground reliability is
// at most this.
constexpr int kTextureReliabilityLimit = 95;

// Index of the first minutia from start on whose y is at least y (the set is
// in y order).
int BandStart(const FeatureSet& set, int start, int y) {
  while (start < set.count && set.y[start] < y) ++start;
  return start;
}

int SquaredDistance(const FeatureSet& set, int i, int j) {
  const int dx = set.x[i] - set.x[j];
  const int dy = set.y[i] - set.y[j];
  return dx * dx + dy * dy;
}

void RejectClusters(FeatureSet& set) {
  int start = 0;
  for (int i = 0; i < set.count; ++i) {
    const int yi = set.y[i];
    start = BandStart(set, start, yi - kClusterBand);
    int neighbours = 0;
    for (int j = start; j < set.count && set.y[j] <= yi + kClusterBand; ++j)
      if (j != i && SquaredDistance(set, i, j) < kClusterRadiusSquared) ++neighbours;
    if (neighbours > kClusterMaxNeighbours) set.angle[i] = kRejectCluster;
  }
}

bool FacingEachOther(int a, int b) {
  const int d = ((a - b) % 360 + 360) % 360;
  return std::abs(d - 180) < kPairAngleTolerance;
}

void RejectOppositePairs(FeatureSet& set) {
  int start = 0;
  for (int i = 0; i < set.count; ++i) {
    const int yi = set.y[i];
    start = BandStart(set, start, yi - kPairBand);
    if (set.angle[i] < 0) continue;
    for (int j = start; j < set.count && set.y[j] <= yi + kPairBand; ++j) {
      if (j == i || set.angle[j] < 0) continue;
      const int dist = IntSqrt(SquaredDistance(set, i, j));
      const bool close = dist < kPairAnyDistance ||
                         (dist < kPairBifurcationDistance && set.type[i] == 1 && set.type[j] == 1);
      if (close && FacingEachOther(set.angle[i], set.angle[j])) {
        set.angle[i] = kRejectOppositePair;
        set.angle[j] = kRejectOppositePair;
        break;  // i takes part in no further pair
      }
    }
  }
}

bool NearBorderOrBackground(int width, int height, RowImage orientation, int x, int y,
                            int type) {
  if (x < kBorderNear || x > width - kBorderFar || y < kBorderNear || y > height - kBorderFar)
    return true;
  const int radiusSquared = type == 1 ? kBifurcationDiscSquared : kEndingDiscSquared;
  const int r = type == 1 ? 3 : 5;
  for (int v = y - r; v <= y + r; ++v)
    for (int u = x - r; u <= x + r; ++u)
      if ((u - x) * (u - x) + (v - y) * (v - y) <= radiusSquared &&
          (orientation[v][u] & kOrientationBackgroundBit))
        return true;
  return false;
}

void RejectBorderAndBackground(int width, int height, RowImage orientation, FeatureSet& set) {
  for (int i = 0; i < set.count; ++i)
    if (set.angle[i] >= 0 &&
        NearBorderOrBackground(width, height, orientation, set.x[i], set.y[i], set.type[i]))
      set.angle[i] = kRejectBorder;
}

// Samples the grey copy on a patch turned to the minutia's direction: along
// a patch row the sampling point moves in the direction, down a column across
// it; patch pixel (15, 15) is the minutia. Positions outside the image read
// 255.
void SampleRotatedPatch(int width, int height, RowImage grey, int x, int y, int angle,
                        RowImage patch) {
  constexpr int n = kTexturePatchSize;
  constexpr int c = n / 2;
  const int f = SinTable100[angle];
  const int g = CosTable100[angle];
  // Every sampling point lies within 2 * c pixels of the minutia (|f|, |g|
  // <= 100), so a minutia that far from the edges needs no bounds test.
  const bool inside = x >= 2 * c && x < width - 2 * c && y >= 2 * c && y < height - 2 * c;
  int rowColumnTerm = -g * c - f * c;  // g * (k - c) + f * (j - c) at j = k = 0
  int rowRowTerm = -g * c + f * c;     // g * (j - c) - f * (k - c) at j = k = 0
  for (int j = 0; j < n; ++j) {
    int columnTerm = rowColumnTerm;
    int rowTerm = rowRowTerm;
    uint8_t* out = patch[j];
    for (int k = 0; k < n; ++k) {
      const int u = x + columnTerm / 100;
      const int v = y + rowTerm / 100;
      out[k] = (inside || (u >= 0 && u < width && v >= 0 && v < height)) ? grey[v][u] : 255;
      columnTerm += g;
      rowTerm -= f;
    }
    rowColumnTerm += f;
    rowRowTerm += g;
  }
}

void RejectFlatTexture(int width, int height, RowImage grey, RowImage orientation,
                       FeatureSet& set) {
  RowImage patch = AllocRowImage(kTexturePatchSize, kTexturePatchSize);
  RowImage work = AllocRowImage(kTexturePatchSize, kTexturePatchSize);
  if (patch && work) {
    for (int i = 0; i < set.count; ++i) {
      const int angle = set.angle[i];
      if (angle < 0 || angle >= 360) continue;
      SampleRotatedPatch(width, height, grey, set.x[i], set.y[i], angle, patch);
      MeanFilter3x3(patch, work, kTexturePatchSize, kTexturePatchSize);
      if (IsFlatPatch(width, height, orientation, patch, work, kTexturePatchSize) == 1)
        set.angle[i] = kRejectFlatTexture;
    }
  }
  FreeRowImage(work);
  FreeRowImage(patch);
}

}  // namespace

void FilterMinutiae(const ExtractionSettings& settings, int width, int height, RowImage grey,
                    RowImage orientation, FeatureSet& set, int reliability) {
  RejectClusters(set);
  if (settings.rejectOppositePairs) RejectOppositePairs(set);
  RejectBorderAndBackground(width, height, orientation, set);
  // Without a grey copy there is no texture to test.
  if (settings.textureTest && reliability <= kTextureReliabilityLimit && grey)
    RejectFlatTexture(width, height, grey, orientation, set);
}

void CompactMinutiae(FeatureSet& set) {
  int kept = 0;
  for (int i = 0; i < set.count; ++i) {
    if (set.angle[i] < 0) continue;
    set.x[kept] = set.x[i];
    set.y[kept] = set.y[i];
    set.angle[kept] = set.angle[i];
    set.type[kept] = set.type[i];
    set.quality[kept] = set.quality[i];
    ++kept;
  }
  set.count = kept;
}

void MeanFilter3x3(RowImage image, RowImage work, int width, int height) {
  if (width < 3 || height < 3) return;
  // Each column's sum of three rows is added into three windows.
  for (int y = 1; y <= height - 2; ++y) {
    const uint8_t* above = image[y - 1];
    const uint8_t* row = image[y];
    const uint8_t* below = image[y + 1];
    int left = above[0] + row[0] + below[0];
    int middle = above[1] + row[1] + below[1];
    for (int x = 1; x <= width - 2; ++x) {
      const int right = above[x + 1] + row[x + 1] + below[x + 1];
      work[y][x] = static_cast<uint8_t>((left + middle + right) / 9);
      left = middle;
      middle = right;
    }
  }
  std::copy_n(work[1] + 1, width - 1, work[0] + 1);
  std::copy_n(work[height - 2] + 1, width - 1, work[height - 1] + 1);
  for (int y = 0; y < height; ++y) {
    work[y][0] = work[y][1];
    work[y][width - 1] = work[y][width - 2];
  }
  for (int y = 0; y < height; ++y) {
    std::copy_n(work[y], width, image[y]);
    std::fill_n(work[y], width, 0);
  }
}

int IsFlatPatch(int /*width*/, int /*height*/, RowImage /*orientation*/, RowImage patch,
                RowImage work, int n) {
  if (n < 2) return 1;
  // Vertical grey differences, capped at twice their mean.
  int sum = 0;
  for (int y = 0; y < n - 1; ++y) {
    for (int x = 0; x < n; ++x) {
      const int d = std::abs(patch[y][x] - patch[y + 1][x]);
      work[y][x] = static_cast<uint8_t>(d);
      sum += d;
    }
  }
  std::fill_n(work[n - 1], n, 0);
  const int cap = 2 * (sum / (n * (n - 1)));
  int top = 0, bottom = 0, left = 0, right = 0;
  const int half = n / 2;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int d = std::min<int>(work[y][x], cap);
      work[y][x] = static_cast<uint8_t>(d);
      (y < half ? top : bottom) += d;
      (x < half ? left : right) += d;
    }
  }
  const int topMean = top * 100 / (half * n);
  const int bottomMean = bottom * 100 / ((n - half) * n);
  const int leftMean = left * 100 / (n * half);
  const int rightMean = right * 100 / (n * (n - half));
  const bool textured = topMean >= 130 && bottomMean >= 130 && leftMean >= 130 &&
                        rightMean >= 130 && topMean + bottomMean + leftMean + rightMean >= 760;
  return textured ? 0 : 1;
}

void ReplaceNearestEndings(FeatureSet& target, const FeatureSet& source) {
  std::array<bool, kMaxFeatureMinutiae> taken{};
  for (int i = 0; i < target.count; ++i) taken[i] = target.type[i] == 1;
  for (int s = 0; s < source.count; ++s) {
    int nearest = -1;
    int nearestDistance = 0;
    for (int t = 0; t < target.count; ++t) {
      if (taken[t]) continue;
      const int dx = target.x[t] - source.x[s];
      const int dy = target.y[t] - source.y[s];
      const int d = dx * dx + dy * dy;
      if (nearest < 0 || d < nearestDistance) {
        nearest = t;
        nearestDistance = d;
      }
    }
    if (nearest < 0 || nearestDistance > 100) continue;
    target.x[nearest] = source.x[s];
    target.y[nearest] = source.y[s];
    target.angle[nearest] = source.angle[s];
    target.type[nearest] = source.type[s];
    target.quality[nearest] = source.quality[s];
    taken[nearest] = true;
  }
}

void ShiftEndingsForward(FeatureSet& set) {
  for (int i = 0; i < set.count; ++i) {
    if (set.type[i] != 0) continue;
    const int a = set.angle[i] >= 360 ? 0 : set.angle[i];
    const int turned = (360 - a) % 360;
    const int s = SinTable100[turned];
    const int c = CosTable100[turned];
    set.y[i] = static_cast<int16_t>(set.y[i] + (3 * s + 50) / 100);
    set.x[i] = static_cast<int16_t>(set.x[i] + (3 * c + 50) / 100);
  }
}

}  // namespace tqe
