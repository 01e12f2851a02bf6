#include "engine/thinning.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/simd_dispatch.h"
#include "engine/skeleton_vocabulary.h"

namespace tqe {
namespace {

using CodeTable = std::array<uint8_t, 256>;

template <size_t N>
constexpr CodeTable TableOf(const int (&codes)[N]) {
  CodeTable table{};
  for (int code : codes) table[code] = 1;
  return table;
}

// Whether the first and the second sub-iteration delete a ridge pixel of the
// given neighbour code. For one transition and 2 to 6 neighbours this is the
// two-sub-iteration parallel thinning rule; it also takes two codes of 7
// neighbours and eight diagonal-step codes of two transitions in each table.
constexpr void ThinningRule(int code, bool& first, bool& second) {
  first = second = false;
  const int neighbours = CodeNeighbourCount(code);
  if (neighbours < 2 || neighbours > 7) return;
  const int transitions = CodeTransitionCount(code);
  if (transitions == 1) {
    first = (code & 84) != 84 && (code & 21) != 21;
    second = (code & 81) != 81 && (code & 69) != 69;
  } else if (transitions == 2) {
    first = (code & 117) == 5 || (code & 213) == 20;
    second = (code & 93) == 65 || (code & 87) == 80;
  }
}

struct ThinningTables {
  CodeTable first;
  CodeTable second;
  CodeTable singlePass;  // the second table's codes with at least three neighbours
};

constexpr ThinningTables MakeThinningTables() {
  ThinningTables tables{};
  for (int code = 0; code < 256; ++code) {
    bool first = false;
    bool second = false;
    ThinningRule(code, first, second);
    tables.first[code] = first;
    tables.second[code] = second;
    tables.singlePass[code] = second && CodeNeighbourCount(code) >= 3;
  }
  return tables;
}

constexpr ThinningTables kThinningTables = MakeThinningTables();

// Background pixels between two ridge pixels that the clean-up bridges, and
// ridge corner pixels of three orthogonal neighbours that it removes.
constexpr int kGapCodes[] = {9, 17, 33, 34, 66, 68, 72, 136};
constexpr int kCornerCodes[] = {21, 69, 81, 84};
constexpr CodeTable kGapTable = TableOf(kGapCodes);
constexpr CodeTable kCornerTable = TableOf(kCornerCodes);

void FillRidgeHoles(int width, int height, RowImage skeleton) {
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x)
      if (skeleton[y][x] == kBackgroundPixel && CountRidgeNeighbours(skeleton, x, y) > 5)
        skeleton[y][x] = kRidgePixel;
}

// The thinning loops slide a 3-by-3 window along each row: a column of it is
// 3 bits (top, middle, bottom row is ridge) and the window is the columns x-1,
// x and x+1 in bits 0-2, 3-5 and 6-8.
inline int WindowColumn(const uint8_t* up, const uint8_t* row, const uint8_t* down, int x) {
  return (up[x] == kRidgePixel) | (row[x] == kRidgePixel) << 1 | (down[x] == kRidgePixel) << 2;
}

constexpr int WindowNeighbourCode(int window) {
  const int left = window & 7;
  const int centre = (window >> 3) & 7;
  const int right = window >> 6;
  return (centre & 1) | (right & 1) << 1 | (right & 2) << 1 | (right & 4) << 1 |
         (centre & 4) << 2 | (left & 4) << 3 | (left & 2) << 5 | (left & 1) << 7;
}

using WindowTable = std::array<uint8_t, 512>;

// 1 for the windows whose centre is a ridge pixel that the code table deletes.
constexpr WindowTable DeletionWindows(const CodeTable& table) {
  WindowTable windows{};
  for (int window = 0; window < 512; ++window)
    windows[window] = ((window >> 3) & 2) && table[WindowNeighbourCode(window)];
  return windows;
}

// A deletion rule as the neighbour codes it deletes (for the vector path) and
// as the 3-by-3 windows it deletes (for the sliding scalar path).
struct DeletionRule {
  CodeTable codes;
  WindowTable windows;
};

constexpr DeletionRule RuleOf(const CodeTable& codes) { return {codes, DeletionWindows(codes)}; }

constexpr DeletionRule kFirstRule = RuleOf(kThinningTables.first);
constexpr DeletionRule kSecondRule = RuleOf(kThinningTables.second);
constexpr DeletionRule kSinglePassRule = RuleOf(kThinningTables.singlePass);

inline bool AllBackground8(const uint8_t* p) {
  static_assert(kBackgroundPixel == 0xFF);
  uint64_t eight;
  std::memcpy(&eight, p, sizeof eight);
  return eight == ~uint64_t{0};
}

// The scalar path of DeleteInRow from column `first` on.
template <typename Remove>
int DeleteInRowFrom(int first, int width, const uint8_t* up, const uint8_t* row,
                    const uint8_t* down, const WindowTable& windows, Remove remove) {
  int deleted = 0;
  int window = WindowColumn(up, row, down, first - 1) << 3 | WindowColumn(up, row, down, first) << 6;
  for (int x = first; x < width - 1; ++x) {
    // Background stretches: when the window left behind is all background and
    // so are the next 8 columns, the windows of x .. x + 7 delete nothing.
    while (window == 0 && x + 8 < width && AllBackground8(up + x + 1) &&
           AllBackground8(row + x + 1) && AllBackground8(down + x + 1)) {
      x += 8;
    }
    if (x >= width - 1) break;
    window = window >> 3 | WindowColumn(up, row, down, x + 1) << 6;
    if (windows[window]) {
      remove(x);
      ++deleted;
    }
  }
  return deleted;
}

#if defined(__SSE2__)
// The neighbour codes (bits as NeighbourCode gives them) of the 16 pixels at
// x .. x + 15 into codes; returns the bit mask of those that are ridge pixels.
inline int NeighbourCodes16(const uint8_t* up, const uint8_t* row, const uint8_t* down, int x,
                            uint8_t* codes) {
  const __m128i ridge = _mm_set1_epi8(static_cast<char>(kRidgePixel));
  auto bit = [&](const uint8_t* p, int value) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_and_si128(_mm_cmpeq_epi8(pixels, ridge), _mm_set1_epi8(static_cast<char>(value)));
  };
  const __m128i code = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(bit(up + x, 1), bit(up + x + 1, 2)),
                   _mm_or_si128(bit(row + x + 1, 4), bit(down + x + 1, 8))),
      _mm_or_si128(_mm_or_si128(bit(down + x, 16), bit(down + x - 1, 32)),
                   _mm_or_si128(bit(row + x - 1, 64), bit(up + x - 1, 128))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), code);
  return _mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), ridge));
}
#endif

// Calls remove(x) for every interior pixel x of row y whose window over the
// rows up, row and down the rule deletes, in order. Returns the number of
// calls.
template <typename Remove>
int DeleteInRow(int width, const uint8_t* up, const uint8_t* row, const uint8_t* down,
                const DeletionRule& rule, Remove remove) {
  int x = 1;
  int deleted = 0;
#if defined(__SSE2__)
  // Sixteen pixels at a time: their codes at once, the table for the ridge
  // pixels among them.
  if (ActiveSimdLevel() != SimdLevel::kScalar) {
    uint8_t codes[16];
    for (; x + 16 < width; x += 16) {
      for (int ridge = NeighbourCodes16(up, row, down, x, codes); ridge != 0; ridge &= ridge - 1) {
        const int i = __builtin_ctz(ridge);
        if (rule.codes[codes[i]]) {
          remove(x + i);
          ++deleted;
        }
      }
    }
  }
#endif
  return deleted + DeleteInRowFrom(x, width, up, row, down, rule.windows, remove);
}

// Rows with deletions in the last two sub-iterations. The images alternate
// between the sub-iterations and only lose ridge pixels, so a row whose own
// rows and neighbour rows lost none in the last two sub-iterations sees the
// same pixels as two sub-iterations ago under the same table: it deleted
// nothing then, deletes nothing now, and its target row already holds it.
class ChangedRows {
 public:
  explicit ChangedRows(int height) : last_(height, 1), beforeLast_(height, 1), now_(height, 0) {}

  bool MayChange(int y) const {
    return last_[y - 1] | last_[y] | last_[y + 1] | beforeLast_[y - 1] | beforeLast_[y] |
           beforeLast_[y + 1];
  }
  void MarkDeletion(int y) { now_[y] = 1; }

  // Ends a sub-iteration.
  void Advance() {
    std::swap(beforeLast_, last_);
    std::swap(last_, now_);
    std::fill(now_.begin(), now_.end(), 0);
  }

 private:
  std::vector<uint8_t> last_, beforeLast_, now_;
};

// One sub-iteration: to = from, less the ridge pixels whose code in from the
// table deletes. Rows that cannot change are skipped (to holds them already).
// Returns the number of deletions.
int ThinningSubIteration(int width, int height, RowImage from, RowImage to,
                         const DeletionRule& rule, int iteration, RowImage labels,
                         ChangedRows& changed) {
  int deleted = 0;
  for (int y = 1; y < height - 1; ++y) {
    if (!changed.MayChange(y)) continue;
    uint8_t* target = to[y];
    uint8_t* labelRow = labels ? labels[y] : nullptr;
    std::copy(from[y] + 1, from[y] + width - 1, target + 1);
    const int inRow =
        DeleteInRow(width, from[y - 1], from[y], from[y + 1], rule, [&](int x) {
          target[x] = kBackgroundPixel;
          if (labelRow) labelRow[x] = static_cast<uint8_t>(iteration);
        });
    if (inRow > 0) changed.MarkDeletion(y);
    deleted += inRow;
  }
  changed.Advance();
  return deleted;
}

// Label a pixel removed by the clean-up takes: that of its first 4-neighbour
// (N, S, W, E) that is background.
void LabelRemovedCorner(RowImage skeleton, RowImage labels, int x, int y) {
  const int order[4] = {0, 4, 6, 2};
  for (int k : order) {
    const int nx = x + kNeighbourDx[k];
    const int ny = y + kNeighbourDy[k];
    if (skeleton[ny][nx] == kBackgroundPixel) {
      labels[y][x] = labels[ny][nx];
      return;
    }
  }
}

void FinalCleanUp(int width, int height, RowImage skeleton, RowImage labels) {
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      const int code = NeighbourCode(skeleton, y, x);
      if (skeleton[y][x] != kRidgePixel) {
        if (kGapTable[code]) {
          skeleton[y][x] = kRidgePixel;
          if (labels) labels[y][x] = 0;
        }
      } else if (kCornerTable[code]) {
        skeleton[y][x] = kBackgroundPixel;
        if (labels) LabelRemovedCorner(skeleton, labels, x, y);
      }
    }
  }
}

int Thin(int width, int height, RowImage skeleton, RowImage labels) {
  FillRidgeHoles(width, height, skeleton);
  RowImage work = AllocRowImage(width, height);
  if (!work) return 0;
  for (int x = 0; x < width; ++x) {
    work[0][x] = skeleton[0][x];
    work[height - 1][x] = skeleton[height - 1][x];
  }
  for (int y = 0; y < height; ++y) {
    work[y][0] = skeleton[y][0];
    work[y][width - 1] = skeleton[y][width - 1];
  }
  int iterations = 0;
  int deleted = 0;
  ChangedRows changed(height);
  do {
    ++iterations;
    deleted = ThinningSubIteration(width, height, skeleton, work, kFirstRule, iterations,
                                   labels, changed);
    deleted += ThinningSubIteration(width, height, work, skeleton, kSecondRule, iterations,
                                    labels, changed);
  } while (deleted > 0);
  FinalCleanUp(width, height, skeleton, labels);
  FreeRowImage(work);
  return iterations;
}

}  // namespace

int ThinRidges(int width, int height, RowImage skeleton) {
  return Thin(width, height, skeleton, nullptr);
}

int ThinRidgesLabelled(int width, int height, RowImage skeleton, RowImage labels) {
  return Thin(width, height, skeleton, labels);
}

void ThinRidgesSinglePass(const ExtractionSettings* settings, int width, int height,
                          RowImage skeleton) {
  if (!settings || width < 3 || height < 3) return;
  // Copies of the rows above, at and below the current row, taken before the
  // pass changes them.
  std::vector<uint8_t> buffers(static_cast<size_t>(width) * 3);
  uint8_t* rows[3] = {buffers.data(), buffers.data() + width, buffers.data() + 2 * width};
  std::vector<uint8_t> rowDone(height, 0);
  for (int pass = 0; pass < settings->thinningIterationLimit; ++pass) {
    int deletedInPass = 0;
    std::copy(skeleton[0], skeleton[0] + width, rows[0]);
    std::copy(skeleton[1], skeleton[1] + width, rows[1]);
    for (int y = 1; y < height - 1; ++y) {
      std::copy(skeleton[y + 1], skeleton[y + 1] + width, rows[2]);
      if (!rowDone[y]) {
        const int deleted = DeleteInRow(width, rows[0], rows[1], rows[2], kSinglePassRule,
                                        [&](int x) { skeleton[y][x] = kBackgroundPixel; });
        rowDone[y] = deleted == 0;
        deletedInPass += deleted;
      }
      uint8_t* oldest = rows[0];
      rows[0] = rows[1];
      rows[1] = rows[2];
      rows[2] = oldest;
    }
    if (deletedInPass == 0) break;
  }
}

int RidgeWidthAt(RowImage skeleton, RowImage labels, int y, int x) {
  int directions[2];
  int count = 0;
  for (int k = 0; k < 8; ++k) {
    if (skeleton[y + kNeighbourDy[k]][x + kNeighbourDx[k]] != kRidgePixel) continue;
    if (count == 2) return 0;
    directions[count++] = k;
  }
  if (count != 2) return 0;
  const int sum = directions[0] + directions[1];
  const int across1 = sum / 2;
  int across2 = (sum + 8) / 2;
  if (across2 >= 8) across2 -= 8;
  return 1 + labels[y + kNeighbourDy[across1]][x + kNeighbourDx[across1]] +
         labels[y + kNeighbourDy[across2]][x + kNeighbourDx[across2]];
}

void BuildThinningTables(uint8_t* first, uint8_t* second) {
  for (int code = 0; code < 256; ++code) {
    bool deleteFirst = false;
    bool deleteSecond = false;
    ThinningRule(code, deleteFirst, deleteSecond);
    first[code] = deleteFirst ? 255 : 0;
    second[code] = deleteSecond ? 255 : 0;
  }
}

}  // namespace tqe
