#include "engine/thinning.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// A deletion rule of the thinning. A ridge pixel with minNeighbours to 7
// ridge neighbours is deleted when its code has one transition and holds
// neither keep mask in full, or has two transitions and makes one of the two
// diagonal steps (code & stepMask == stepValue). For one transition and 2 to
// 6 neighbours the first two rules are the two-sub-iteration parallel
// thinning rule; they also take two codes of 7 neighbours, and the steps add
// eight codes of two transitions to each.
struct RuleShape {
  int minNeighbours;
  int keep[2];
  int stepMask[2];
  int stepValue[2];
};

constexpr RuleShape kFirstShape{2, {84, 21}, {117, 213}, {5, 20}};
constexpr RuleShape kSecondShape{2, {81, 69}, {93, 87}, {65, 80}};
// The second rule for codes of at least three neighbours.
constexpr RuleShape kSinglePassShape{3, {81, 69}, {93, 87}, {65, 80}};

constexpr bool RuleDeletes(const RuleShape& rule, int code) {
  const int neighbours = CodeNeighbourCount(code);
  if (neighbours < rule.minNeighbours || neighbours > 7) return false;
  switch (CodeTransitionCount(code)) {
    case 1:
      return (code & rule.keep[0]) != rule.keep[0] && (code & rule.keep[1]) != rule.keep[1];
    case 2:
      return (code & rule.stepMask[0]) == rule.stepValue[0] ||
             (code & rule.stepMask[1]) == rule.stepValue[1];
    default:
      return false;
  }
}

// Background pixels between two ridge pixels that the clean-up bridges, and
// ridge corner pixels of three orthogonal neighbours that it removes.
constexpr int kGapCodes[] = {9, 17, 33, 34, 66, 68, 72, 136};
constexpr int kCornerCodes[] = {21, 69, 81, 84};
constexpr CodeTable kGapTable = TableOf(kGapCodes);
constexpr CodeTable kCornerTable = TableOf(kCornerCodes);
// The bit of the left (west) neighbour in a neighbour code.
constexpr int kWestBit = 1 << 6;

// The changes of a chunk of a pass that rewrites a row from left to right,
// the chunk's first pixel having seen its left neighbour rewritten already.
// Bit i of asLoaded tells whether pixel i changes with its left neighbour as
// loaded, of ifLeftChanged whether it changes if that neighbour changed (a
// change flips a pixel as its right neighbour sees it). Only the pixels where
// the two differ are settled one by one, left to right.
inline uint32_t ChangesInOrder(uint32_t asLoaded, uint32_t ifLeftChanged) {
  uint32_t changes = asLoaded;
  for (uint32_t depends = (asLoaded ^ ifLeftChanged) & ~1u; depends != 0; depends &= depends - 1) {
    const int i = __builtin_ctz(depends);
    const uint32_t source = (changes >> (i - 1)) & 1 ? ifLeftChanged : asLoaded;
    changes = (changes & ~(1u << i)) | (source & (1u << i));
  }
  return changes;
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

// 1 for the windows whose centre is a ridge pixel that the rule deletes.
constexpr WindowTable DeletionWindows(const RuleShape& rule) {
  WindowTable windows{};
  for (int window = 0; window < 512; ++window)
    windows[window] = ((window >> 3) & 2) && RuleDeletes(rule, WindowNeighbourCode(window));
  return windows;
}

// A deletion rule as its shape (for the vector paths) and as the 3-by-3
// windows it deletes (for the sliding scalar path).
struct DeletionRule {
  RuleShape shape;
  WindowTable windows;
};

constexpr DeletionRule RuleOf(const RuleShape& shape) { return {shape, DeletionWindows(shape)}; }

constexpr DeletionRule kFirstRule = RuleOf(kFirstShape);
constexpr DeletionRule kSecondRule = RuleOf(kSecondShape);
constexpr DeletionRule kSinglePassRule = RuleOf(kSinglePassShape);

// The thinning tracks its changes by column blocks: block b holds the
// columns 1 + 16b .. 16 + 16b (column 0 falls in block 0).
constexpr int kBlockWidth = 16;

constexpr int BlockOf(int x) { return (x - 1) / kBlockWidth; }

// Sets, in a bit set of blocks, those whose pixels a deletion of the columns
// first .. last can change: the blocks of the columns first - 1 .. last + 1.
inline void MarkDeletedColumns(uint64_t* blocks, int first, int last) {
  for (int b = BlockOf(first - 1); b <= BlockOf(last + 1); ++b) {
    blocks[b >> 6] |= uint64_t{1} << (b & 63);
  }
}

// Where the deletions of a row go: row receives the row less its deletions,
// labels (if given) the label at each deletion, and changed (if given) the
// blocks that the deletions can change.
struct DeletionTarget {
  uint8_t* row;
  uint8_t* labels;
  uint8_t label;
  uint64_t* changed;
};

inline bool AllBackground8(const uint8_t* p) {
  static_assert(kBackgroundPixel == 0xFF);
  uint64_t eight;
  std::memcpy(&eight, p, sizeof eight);
  return eight == ~uint64_t{0};
}

// The scalar path of DeleteInRow on the columns first .. end - 1.
bool DeleteInRowFrom(int first, int end, const uint8_t* up, const uint8_t* row, const uint8_t* down,
                     const WindowTable& windows, const DeletionTarget& target) {
  std::copy(row + first, row + end, target.row + first);
  bool deleted = false;
  int window = WindowColumn(up, row, down, first - 1) << 3 | WindowColumn(up, row, down, first) << 6;
  for (int x = first; x < end; ++x) {
    // Background stretches: when the window left behind is all background and
    // so are the next 8 columns, the windows of x .. x + 7 delete nothing.
    while (window == 0 && x + 8 <= end && AllBackground8(up + x + 1) &&
           AllBackground8(row + x + 1) && AllBackground8(down + x + 1)) {
      x += 8;
    }
    if (x >= end) break;
    window = window >> 3 | WindowColumn(up, row, down, x + 1) << 6;
    if (windows[window]) {
      target.row[x] = kBackgroundPixel;
      if (target.labels) target.labels[x] = target.label;
      if (target.changed) MarkDeletedColumns(target.changed, x, x);
      deleted = true;
    }
  }
  return deleted;
}

#if defined(__SSE2__)
inline __m128i Sse2Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The neighbour codes (bits as NeighbourCode gives them) of the 16 pixels at
// x .. x + 15.
inline __m128i Sse2NeighbourCodes(const uint8_t* up, const uint8_t* row, const uint8_t* down,
                                  int x) {
  const __m128i ridge = _mm_set1_epi8(static_cast<char>(kRidgePixel));
  auto bit = [&](const uint8_t* p, int value) {
    return _mm_and_si128(_mm_cmpeq_epi8(Sse2Load(p), ridge),
                         _mm_set1_epi8(static_cast<char>(value)));
  };
  return _mm_or_si128(_mm_or_si128(_mm_or_si128(bit(up + x, 1), bit(up + x + 1, 2)),
                                   _mm_or_si128(bit(row + x + 1, 4), bit(down + x + 1, 8))),
                      _mm_or_si128(_mm_or_si128(bit(down + x, 16), bit(down + x - 1, 32)),
                                   _mm_or_si128(bit(row + x - 1, 64), bit(up + x - 1, 128))));
}

// Stores the pixels x .. x + 15 of the row less the ridge pixels that the
// rule deletes into target; returns the deletions (bit i for pixel x + i).
inline uint32_t Sse2Deletions(const uint8_t* up, const uint8_t* row, const uint8_t* down, int x,
                              const RuleShape& rule, uint8_t* target) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i all = _mm_cmpeq_epi8(zero, zero);
  const __m128i pixels = Sse2Load(row + x);
  const __m128i centre = _mm_cmpeq_epi8(pixels, _mm_set1_epi8(static_cast<char>(kRidgePixel)));
  auto store = [&](__m128i deletions) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), _mm_or_si128(pixels, deletions));
    return static_cast<uint32_t>(_mm_movemask_epi8(deletions));
  };
  if (_mm_movemask_epi8(centre) == 0) return store(zero);
  const __m128i code = Sse2NeighbourCodes(up, row, down, x);
  auto byte = [](int value) { return _mm_set1_epi8(static_cast<char>(value)); };
  auto isZero = [&](__m128i v) { return _mm_cmpeq_epi8(v, zero); };
  auto withoutLowest = [&](__m128i v) { return _mm_and_si128(v, _mm_add_epi8(v, all)); };
  auto matches = [&](int mask, int value) {
    return _mm_cmpeq_epi8(_mm_and_si128(code, byte(mask)), byte(value));
  };
  // Bit k of the transitions: neighbour k background, neighbour k + 1 ridge.
  const __m128i next = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(code, 1), byte(0x7F)),
                                    _mm_and_si128(_mm_slli_epi16(code, 7), byte(0x80)));
  const __m128i transitions = _mm_andnot_si128(code, next);
  const __m128i moreThanOne = withoutLowest(transitions);
  const __m128i oneZero = isZero(moreThanOne);
  const __m128i one = _mm_andnot_si128(
      _mm_or_si128(isZero(transitions), _mm_or_si128(matches(rule.keep[0], rule.keep[0]),
                                                     matches(rule.keep[1], rule.keep[1]))),
      oneZero);
  const __m128i two = _mm_andnot_si128(
      oneZero, _mm_and_si128(isZero(withoutLowest(moreThanOne)),
                             _mm_or_si128(matches(rule.stepMask[0], rule.stepValue[0]),
                                          matches(rule.stepMask[1], rule.stepValue[1]))));
  // Too few neighbours (fewer than two, or than three), or all eight.
  const __m128i beyondFirst = withoutLowest(code);
  __m128i excluded = _mm_or_si128(isZero(beyondFirst), _mm_cmpeq_epi8(code, all));
  if (rule.minNeighbours > 2) excluded = _mm_or_si128(excluded, isZero(withoutLowest(beyondFirst)));
  return store(_mm_and_si128(centre, _mm_andnot_si128(excluded, _mm_or_si128(one, two))));
}

// Bit i set when the filling of holes, going from left to right, fills the
// pixel x + i (a background pixel with more than five neighbours that are not
// background), the pixels before x being filled already.
inline uint32_t Sse2HolesToFill(const uint8_t* up, const uint8_t* row, const uint8_t* down, int x) {
  const __m128i background = _mm_set1_epi8(static_cast<char>(kBackgroundPixel));
  auto isBackground = [&](const uint8_t* p) { return _mm_cmpeq_epi8(Sse2Load(p), background); };
  const __m128i centre = isBackground(row + x);
  if (_mm_movemask_epi8(centre) == 0) return 0;
  // Minus the number of background neighbours: more than five others is at most two.
  const __m128i minusCount =
      _mm_add_epi8(_mm_add_epi8(_mm_add_epi8(isBackground(up + x - 1), isBackground(up + x)),
                                _mm_add_epi8(isBackground(up + x + 1), isBackground(row + x - 1))),
                   _mm_add_epi8(_mm_add_epi8(isBackground(row + x + 1), isBackground(down + x - 1)),
                                _mm_add_epi8(isBackground(down + x), isBackground(down + x + 1))));
  const auto many = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_and_si128(centre, _mm_cmpgt_epi8(minusCount, _mm_set1_epi8(-3)))));
  const auto five = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_and_si128(centre, _mm_cmpeq_epi8(minusCount, _mm_set1_epi8(-3)))));
  return ChangesInOrder(many, many | five);
}

template <size_t N>
inline __m128i Sse2IsAnyOf(__m128i code, const int (&values)[N], int flip) {
  __m128i any = _mm_setzero_si128();
  for (int value : values) {
    any = _mm_or_si128(any, _mm_cmpeq_epi8(code, _mm_set1_epi8(static_cast<char>(value ^ flip))));
  }
  return any;
}

// Bit i set when the clean-up, going from left to right, changes the pixel
// x + i, the pixels before x being changed already.
inline uint32_t Sse2CleanUpChanges(const uint8_t* up, const uint8_t* row, const uint8_t* down,
                                   int x) {
  const __m128i code = Sse2NeighbourCodes(up, row, down, x);
  const __m128i ridge =
      _mm_cmpeq_epi8(Sse2Load(row + x), _mm_set1_epi8(static_cast<char>(kRidgePixel)));
  auto cases = [&](int flip) {
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_and_si128(ridge, Sse2IsAnyOf(code, kCornerCodes, flip)),
                     _mm_andnot_si128(ridge, Sse2IsAnyOf(code, kGapCodes, flip)))));
  };
  return ChangesInOrder(cases(0), cases(kWestBit));
}
#endif

#if TQE_HAVE_AVX2_BUILD
TQE_TARGET_AVX2 inline __m256i Avx2Byte(int value) {
  return _mm256_set1_epi8(static_cast<char>(value));
}

// value in the bytes where p[i] is a ridge pixel, else 0.
TQE_TARGET_AVX2 inline __m256i Avx2RidgeBit(const uint8_t* p, int value) {
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_and_si256(_mm256_cmpeq_epi8(pixels, Avx2Byte(kRidgePixel)), Avx2Byte(value));
}

TQE_TARGET_AVX2 inline __m256i Avx2IsZero(__m256i v) {
  return _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
}

// v with its lowest set bit cleared.
TQE_TARGET_AVX2 inline __m256i Avx2WithoutLowest(__m256i v) {
  return _mm256_and_si256(v, _mm256_add_epi8(v, Avx2Byte(-1)));
}

TQE_TARGET_AVX2 inline __m256i Avx2Matches(__m256i code, int mask, int value) {
  return _mm256_cmpeq_epi8(_mm256_and_si256(code, Avx2Byte(mask)), Avx2Byte(value));
}

// Sse2NeighbourCodes for the 32 pixels at x .. x + 31.
TQE_TARGET_AVX2 inline __m256i Avx2NeighbourCodes(const uint8_t* up, const uint8_t* row,
                                                  const uint8_t* down, int x) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_or_si256(Avx2RidgeBit(up + x, 1), Avx2RidgeBit(up + x + 1, 2)),
                      _mm256_or_si256(Avx2RidgeBit(row + x + 1, 4), Avx2RidgeBit(down + x + 1, 8))),
      _mm256_or_si256(
          _mm256_or_si256(Avx2RidgeBit(down + x, 16), Avx2RidgeBit(down + x - 1, 32)),
          _mm256_or_si256(Avx2RidgeBit(row + x - 1, 64), Avx2RidgeBit(up + x - 1, 128))));
}

TQE_TARGET_AVX2 inline uint32_t Avx2StoreDeletions(__m256i pixels, __m256i deletions,
                                                   uint8_t* target) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), _mm256_or_si256(pixels, deletions));
  return static_cast<uint32_t>(_mm256_movemask_epi8(deletions));
}

// Sse2Deletions for the 32 pixels at x .. x + 31.
TQE_TARGET_AVX2 uint32_t Avx2Deletions(const uint8_t* up, const uint8_t* row, const uint8_t* down,
                                       int x, const RuleShape& rule, uint8_t* target) {
  const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
  const __m256i centre = _mm256_cmpeq_epi8(pixels, Avx2Byte(kRidgePixel));
  if (_mm256_movemask_epi8(centre) == 0) {
    return Avx2StoreDeletions(pixels, _mm256_setzero_si256(), target + x);
  }
  const __m256i code = Avx2NeighbourCodes(up, row, down, x);
  const __m256i next =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(code, 1), Avx2Byte(0x7F)),
                      _mm256_and_si256(_mm256_slli_epi16(code, 7), Avx2Byte(0x80)));
  const __m256i transitions = _mm256_andnot_si256(code, next);
  const __m256i moreThanOne = Avx2WithoutLowest(transitions);
  const __m256i oneZero = Avx2IsZero(moreThanOne);
  const __m256i one = _mm256_andnot_si256(
      _mm256_or_si256(Avx2IsZero(transitions),
                      _mm256_or_si256(Avx2Matches(code, rule.keep[0], rule.keep[0]),
                                      Avx2Matches(code, rule.keep[1], rule.keep[1]))),
      oneZero);
  const __m256i two = _mm256_andnot_si256(
      oneZero,
      _mm256_and_si256(Avx2IsZero(Avx2WithoutLowest(moreThanOne)),
                       _mm256_or_si256(Avx2Matches(code, rule.stepMask[0], rule.stepValue[0]),
                                       Avx2Matches(code, rule.stepMask[1], rule.stepValue[1]))));
  const __m256i beyondFirst = Avx2WithoutLowest(code);
  __m256i excluded = _mm256_or_si256(Avx2IsZero(beyondFirst), Avx2Matches(code, 0xFF, 0xFF));
  if (rule.minNeighbours > 2) {
    excluded = _mm256_or_si256(excluded, Avx2IsZero(Avx2WithoutLowest(beyondFirst)));
  }
  return Avx2StoreDeletions(
      pixels, _mm256_and_si256(centre, _mm256_andnot_si256(excluded, _mm256_or_si256(one, two))),
      target + x);
}

// Avx2HolesToFill and Avx2CleanUpChanges: Sse2HolesToFill and
// Sse2CleanUpChanges for the 32 pixels at x .. x + 31.
TQE_TARGET_AVX2 inline __m256i Avx2IsBackground(const uint8_t* p) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                           Avx2Byte(kBackgroundPixel));
}

TQE_TARGET_AVX2 uint32_t Avx2HolesToFill(const uint8_t* up, const uint8_t* row, const uint8_t* down,
                                         int x) {
  const __m256i centre = Avx2IsBackground(row + x);
  if (_mm256_movemask_epi8(centre) == 0) return 0;
  const __m256i minusCount = _mm256_add_epi8(
      _mm256_add_epi8(_mm256_add_epi8(Avx2IsBackground(up + x - 1), Avx2IsBackground(up + x)),
                      _mm256_add_epi8(Avx2IsBackground(up + x + 1), Avx2IsBackground(row + x - 1))),
      _mm256_add_epi8(
          _mm256_add_epi8(Avx2IsBackground(row + x + 1), Avx2IsBackground(down + x - 1)),
          _mm256_add_epi8(Avx2IsBackground(down + x), Avx2IsBackground(down + x + 1))));
  const auto many = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(centre, _mm256_cmpgt_epi8(minusCount, Avx2Byte(-3)))));
  const auto five = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(centre, _mm256_cmpeq_epi8(minusCount, Avx2Byte(-3)))));
  return ChangesInOrder(many, many | five);
}

template <size_t N>
TQE_TARGET_AVX2 inline __m256i Avx2IsAnyOf(__m256i code, const int (&values)[N], int flip) {
  __m256i any = _mm256_setzero_si256();
  for (int value : values)
    any = _mm256_or_si256(any, _mm256_cmpeq_epi8(code, Avx2Byte(value ^ flip)));
  return any;
}

TQE_TARGET_AVX2 inline uint32_t Avx2CleanUpCases(__m256i code, __m256i ridge, int flip) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(_mm256_and_si256(ridge, Avx2IsAnyOf(code, kCornerCodes, flip)),
                      _mm256_andnot_si256(ridge, Avx2IsAnyOf(code, kGapCodes, flip)))));
}

TQE_TARGET_AVX2 uint32_t Avx2CleanUpChanges(const uint8_t* up, const uint8_t* row,
                                            const uint8_t* down, int x) {
  const __m256i code = Avx2NeighbourCodes(up, row, down, x);
  const __m256i ridge = Avx2RidgeBit(row + x, 0xFF);
  return ChangesInOrder(Avx2CleanUpCases(code, ridge, 0), Avx2CleanUpCases(code, ridge, kWestBit));
}
#endif

// Calls apply(x + i) for each bit i of chunk(x), for the chunks of Width
// pixels from column x while they end by column end; returns the column
// after the last chunk.
template <int Width, typename Chunk, typename Apply>
int InChunks(int x, int end, Chunk chunk, Apply& apply) {
  for (; x + Width <= end; x += Width) {
    for (uint32_t bits = chunk(x); bits != 0; bits &= bits - 1) apply(x + __builtin_ctz(bits));
  }
  return x;
}

// Writes into the target the row's columns first .. end - 1 (within
// 1 .. width - 2) less the pixels whose window over the rows up, row and down
// the rule deletes; the target row is none of those three. Returns whether it
// deleted any.
bool DeleteInRow(int first, int end, const uint8_t* up, const uint8_t* row, const uint8_t* down,
                 const DeletionRule& rule, const DeletionTarget& target) {
  bool deleted = false;
  int x = first;
  // Chunks of a width from x on, the last one ending at end (the columns it
  // does again get the same result, as the rows read are not the row written).
  auto inChunks = [&](int width, auto deletions) {
    if (end - first < width) return;
    while (x < end) {
      const int at = std::min(x, end - width);
      const uint32_t bits = deletions(at);
      x = at + width;
      if (bits == 0) continue;
      deleted = true;
      if (target.changed) {
        MarkDeletedColumns(target.changed, at + __builtin_ctz(bits), at + 31 - __builtin_clz(bits));
      }
      if (!target.labels) continue;
      for (uint32_t b = bits; b != 0; b &= b - 1)
        target.labels[at + __builtin_ctz(b)] = target.label;
    }
  };
  [[maybe_unused]] const SimdLevel level = ActiveSimdLevel();
#if TQE_HAVE_AVX2_BUILD
  if (level == SimdLevel::kAvx2) {
    inChunks(32, [&](int at) { return Avx2Deletions(up, row, down, at, rule.shape, target.row); });
  }
#endif
#if defined(__SSE2__)
  if (level != SimdLevel::kScalar) {
    inChunks(16, [&](int at) { return Sse2Deletions(up, row, down, at, rule.shape, target.row); });
  }
#endif
  if (x < end && DeleteInRowFrom(x, end, up, row, down, rule.windows, target)) deleted = true;
  return deleted;
}

// The chunk routines of a pass that rewrites the image as it scans it: the
// changes of the pixels x .. x + 31 and x .. x + 15 in order (null where
// there is no such build).
using ChunkChanges = uint32_t (*)(const uint8_t* up, const uint8_t* row, const uint8_t* down,
                                  int x);
struct InOrderChunks {
  ChunkChanges avx2;
  ChunkChanges sse2;
};

// Scans the interior row by row from left to right and calls change(x, y)
// where changes(x, y) holds at that moment, chunks at a time where it can.
template <typename Changes, typename Change>
void ScanInOrder(int width, int height, RowImage image, const InOrderChunks& chunks,
                 Changes changes, Change change) {
  const SimdLevel level = ActiveSimdLevel();
  for (int y = 1; y < height - 1; ++y) {
    const uint8_t* up = image[y - 1];
    const uint8_t* row = image[y];
    const uint8_t* down = image[y + 1];
    auto apply = [&](int x) { change(x, y); };
    int x = 1;
    if (chunks.avx2 && level == SimdLevel::kAvx2) {
      x = InChunks<32>(
          x, width - 1, [&](int at) { return chunks.avx2(up, row, down, at); }, apply);
    }
    if (chunks.sse2 && level != SimdLevel::kScalar) {
      x = InChunks<16>(
          x, width - 1, [&](int at) { return chunks.sse2(up, row, down, at); }, apply);
    }
    for (; x < width - 1; ++x) {
      if (changes(x, y)) change(x, y);
    }
  }
}

#if TQE_HAVE_AVX2_BUILD
#define TQE_AVX2_CHUNKS(routine) routine
#else
#define TQE_AVX2_CHUNKS(routine) nullptr
#endif
#if defined(__SSE2__)
#define TQE_SSE2_CHUNKS(routine) routine
#else
#define TQE_SSE2_CHUNKS(routine) nullptr
#endif

// Fills, row by row from left to right and in place, the background pixels
// with more than five neighbours that are not background (so a pixel filled
// counts for the pixels after it).
void FillRidgeHoles(int width, int height, RowImage skeleton) {
  ScanInOrder(
      width, height, skeleton, {TQE_AVX2_CHUNKS(Avx2HolesToFill), TQE_SSE2_CHUNKS(Sse2HolesToFill)},
      [skeleton](int x, int y) {
        return skeleton[y][x] == kBackgroundPixel && CountRidgeNeighbours(skeleton, x, y) > 5;
      },
      [skeleton](int x, int y) { skeleton[y][x] = kRidgePixel; });
}

// The first bit at or after from, below count, that is set (or clear); count
// if there is none.
int NextBit(const uint64_t* bits, int from, int count, bool set) {
  while (from < count) {
    const uint64_t word = (set ? bits[from >> 6] : ~bits[from >> 6]) >> (from & 63);
    if (word != 0) return std::min(from + __builtin_ctzll(word), count);
    from = (from | 63) + 1;
  }
  return count;
}

// Column blocks of each row with deletions in the last two sub-iterations.
// The images alternate between the sub-iterations and only lose ridge pixels,
// so a block none of whose pixels and neighbour pixels lost anything in the
// last two sub-iterations sees the same pixels as two sub-iterations ago under
// the same rule: it deleted nothing then, deletes nothing now, and its target
// pixels already hold it.
class ChangedBlocks {
 public:
  ChangedBlocks(int width, int height)
      : words_(BlockOf(std::max(width - 1, 0)) / 64 + 1),
        blocks_(BlockOf(std::max(width - 2, 1)) + 1),
        last_(static_cast<size_t>(words_) * height, ~uint64_t{0}),
        beforeLast_(last_),
        now_(last_.size(), 0),
        mayChange_(words_) {}

  int blocks() const { return blocks_; }

  // The blocks of row y (1 .. height - 2) that may change, or null if none.
  const uint64_t* MayChange(int y) {
    uint64_t any = 0;
    for (int w = 0; w < words_; ++w) {
      uint64_t blocks = 0;
      for (int row = y - 1; row <= y + 1; ++row) {
        blocks |= last_[At(row, w)] | beforeLast_[At(row, w)];
      }
      mayChange_[w] = blocks;
      any |= blocks;
    }
    return any != 0 ? mayChange_.data() : nullptr;
  }

  // Where the deletions of row y in this sub-iteration are marked.
  uint64_t* Deletions(int y) { return &now_[At(y, 0)]; }

  // Ends a sub-iteration.
  void Advance() {
    std::swap(beforeLast_, last_);
    std::swap(last_, now_);
    std::fill(now_.begin(), now_.end(), 0);
  }

 private:
  size_t At(int y, int word) const { return static_cast<size_t>(y) * words_ + word; }

  int words_;
  int blocks_;
  std::vector<uint64_t> last_, beforeLast_, now_;
  std::vector<uint64_t> mayChange_;
};

// One sub-iteration: to = from, less the ridge pixels whose code in from the
// rule deletes. Blocks that cannot change are skipped (to holds them
// already). Returns whether it deleted any.
bool ThinningSubIteration(int width, int height, RowImage from, RowImage to,
                          const DeletionRule& rule, int iteration, RowImage labels,
                          ChangedBlocks& changed) {
  bool deleted = false;
  const int blocks = changed.blocks();
  for (int y = 1; y < height - 1; ++y) {
    const uint64_t* mayChange = changed.MayChange(y);
    if (!mayChange) continue;
    const DeletionTarget target{to[y], labels ? labels[y] : nullptr,
                                static_cast<uint8_t>(iteration), changed.Deletions(y)};
    for (int b = NextBit(mayChange, 0, blocks, true); b < blocks;) {
      const int e = NextBit(mayChange, b, blocks, false);
      const int first = 1 + b * kBlockWidth;
      const int end = std::min(1 + e * kBlockWidth, width - 1);
      if (first < end && DeleteInRow(first, end, from[y - 1], from[y], from[y + 1], rule, target)) {
        deleted = true;
      }
      b = NextBit(mayChange, e, blocks, true);
    }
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

// Bridges the gap at (x, y) or removes the corner there.
void CleanUpPixel(RowImage skeleton, RowImage labels, int x, int y) {
  if (skeleton[y][x] != kRidgePixel) {
    skeleton[y][x] = kRidgePixel;
    if (labels) labels[y][x] = 0;
  } else {
    skeleton[y][x] = kBackgroundPixel;
    if (labels) LabelRemovedCorner(skeleton, labels, x, y);
  }
}

// Row by row from left to right and in place, so that a change counts for
// the pixels after it.
void FinalCleanUp(int width, int height, RowImage skeleton, RowImage labels) {
  ScanInOrder(
      width, height, skeleton,
      {TQE_AVX2_CHUNKS(Avx2CleanUpChanges), TQE_SSE2_CHUNKS(Sse2CleanUpChanges)},
      [skeleton](int x, int y) {
        const int code = NeighbourCode(skeleton, y, x);
        return skeleton[y][x] != kRidgePixel ? kGapTable[code] : kCornerTable[code];
      },
      [skeleton, labels](int x, int y) { CleanUpPixel(skeleton, labels, x, y); });
}

int Thin(int width, int height, RowImage skeleton, RowImage labels, RowImage work) {
  FillRidgeHoles(width, height, skeleton);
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
  bool deleted = false;
  ChangedBlocks changed(width, height);
  do {
    ++iterations;
    deleted = ThinningSubIteration(width, height, skeleton, work, kFirstRule, iterations, labels,
                                   changed);
    deleted |= ThinningSubIteration(width, height, work, skeleton, kSecondRule, iterations, labels,
                                    changed);
  } while (deleted);
  FinalCleanUp(width, height, skeleton, labels);
  return iterations;
}

int ThinInNewWorkImage(int width, int height, RowImage skeleton, RowImage labels) {
  RowImage work = AllocRowImage(width, height);
  const int iterations = Thin(width, height, skeleton, labels, work);
  FreeRowImage(work);
  return iterations;
}

}  // namespace

int ThinRidges(int width, int height, RowImage skeleton) {
  return ThinInNewWorkImage(width, height, skeleton, nullptr);
}

int ThinRidges(int width, int height, RowImage skeleton, RowImage work) {
  return Thin(width, height, skeleton, nullptr, work);
}

int ThinRidgesLabelled(int width, int height, RowImage skeleton, RowImage labels) {
  return ThinInNewWorkImage(width, height, skeleton, labels);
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
    bool deletedInPass = false;
    std::copy(skeleton[0], skeleton[0] + width, rows[0]);
    std::copy(skeleton[1], skeleton[1] + width, rows[1]);
    for (int y = 1; y < height - 1; ++y) {
      std::copy(skeleton[y + 1], skeleton[y + 1] + width, rows[2]);
      if (!rowDone[y]) {
        const bool deleted = DeleteInRow(1, width - 1, rows[0], rows[1], rows[2], kSinglePassRule,
                                         {skeleton[y], nullptr, 0, nullptr});
        rowDone[y] = !deleted;
        deletedInPass |= deleted;
      }
      uint8_t* oldest = rows[0];
      rows[0] = rows[1];
      rows[1] = rows[2];
      rows[2] = oldest;
    }
    if (!deletedInPass) break;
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
    first[code] = RuleDeletes(kFirstShape, code) ? 255 : 0;
    second[code] = RuleDeletes(kSecondShape, code) ? 255 : 0;
  }
}

}  // namespace tqe
