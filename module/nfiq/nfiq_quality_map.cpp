#include "module/nfiq/nfiq_quality_map.h"

namespace tqe::nfiq {

namespace {

bool IsBackground(const BlockMaps& maps, size_t b) {
  return maps.lowContrast[b] || maps.direction[b] == kInvalidDirection;
}

bool IsFlagged(const BlockMaps& maps, size_t b) { return maps.lowFlow[b] || maps.highCurvature[b]; }

int BlockQuality(const BlockMaps& maps, int bx, int by) {
  const size_t b = maps.Index(bx, by);
  if (IsBackground(maps, b)) return 0;
  if (bx < kQualityEdgeBand || by < kQualityEdgeBand || bx >= maps.width - kQualityEdgeBand ||
      by >= maps.height - kQualityEdgeBand) {
    return 1;
  }
  const int base = IsFlagged(maps, b) ? kBestQuality - 1 : kBestQuality;
  bool flagged = false;
  for (int y = by - kQualityWindowRadius; y <= by + kQualityWindowRadius; ++y) {
    for (int x = bx - kQualityWindowRadius; x <= bx + kQualityWindowRadius; ++x) {
      const size_t n = maps.Index(x, y);
      if (IsBackground(maps, n)) return base - 2;
      flagged = flagged || IsFlagged(maps, n);
    }
  }
  return flagged ? base - 1 : base;
}

}  // namespace

std::vector<int32_t> DeriveQualityMap(const BlockMaps& maps) {
  std::vector<int32_t> quality(static_cast<size_t>(maps.width) * maps.height);
  for (int by = 0; by < maps.height; ++by) {
    for (int bx = 0; bx < maps.width; ++bx)
      quality[maps.Index(bx, by)] = BlockQuality(maps, bx, by);
  }
  return quality;
}

}  // namespace tqe::nfiq
