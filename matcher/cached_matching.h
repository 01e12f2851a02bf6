// The cached two-stage match, for one set 1 compared with many sets 2: a
// first match with fixed voting options, optionally on copies of both sets
// reduced to their 18 most central, isolated minutiae, and a second, more
// tolerant match of the full sets only when the first one scores high enough.
//
// MatchMinutiaeCachedWith keeps its work sets where the caller says, so that
// callers with work sets of their own may run it on several threads at once.
// Not reentrant: MatchMinutiaeCached keeps a module-wide pair of work sets
// (capacity 300 each, set up on its first call, released when the library is
// unloaded) that hold the last reduced copies of set 1 and set 2, and no lock
// guards them. MatchMinutiaeCached must not run on two threads at the same
// time, nor MatchMinutiaeCached2; the two may run at the same time, since
// each has its own pair. Each thread also needs a MatcherContext of its own.
#pragma once

#include "engine/records.h"
#include "matcher/matcher_records.h"

namespace tqe {

// Minutiae per set in the reduced first match.
inline constexpr int kReducedMinutiae = 18;
// Capacity of each module-wide work set of the cached matches.
inline constexpr int kCachedSetCapacity = 300;
// First scores from which the full second match runs.
inline constexpr int kSecondMatchScore = 60;         // normal mode
inline constexpr int kReducedSecondMatchScore = 50;  // reduced mode

// Voting options of the cached matches' first and second matches.
inline constexpr MatchOptions kFirstMatchOptions{15, 4, 1, 125000, 70};
inline constexpr MatchOptions kReducedFirstMatchOptions{20, 7, 1, 125000, 70};
inline constexpr MatchOptions kSecondMatchOptions{20, 7, 0, 125000, 70};

// Copies source into target keeping at most k minutiae: a source of at most k
// (and at most the target's capacity) is copied whole; otherwise the k first
// in the order isolated (no other minutia within 10 pixels) before crowded,
// nearer the grid centre first, lower index first, kept in source order. The
// target gets the source's grid with the block map cut to the blocks around
// the kept minutiae (an 8-pixel margin above and left, 23 below and right,
// at block precision); the other blocks of the grid become 255.
void ReduceMinutiaeSet(const MinutiaeSet* source, MinutiaeSet* target, int k);

// A pair of work sets of the cached match: the last reduced copies of set 1
// and set 2, capacity 300 each, allocated on first use.
class CachedMatchSets {
 public:
  CachedMatchSets() = default;
  ~CachedMatchSets();
  CachedMatchSets(const CachedMatchSets&) = delete;
  CachedMatchSets& operator=(const CachedMatchSets&) = delete;

  // Allocates the sets on first use; false when that fails.
  bool Ready();
  MinutiaeSet* set1() { return &set1_; }
  MinutiaeSet* set2() { return &set2_; }

 private:
  MinutiaeSet set1_{};
  MinutiaeSet set2_{};
  bool ready_ = false;
};

// The cached match of set 1 with set 2. *state is the caller's: nonzero on
// entry says set 1 is new since the last call on this context (its tables,
// and in reduced mode its reduced copy, are rebuilt); on return it is 1 when
// the context's set-1 tables were left built from the full set 1 in reduced
// mode, else 0. Pass it back unchanged while set 1 stays the same, set it to 1
// when set 1 changes, and keep one mode (reduced or not) for one set 1.
// Normal mode: the first match with kFirstMatchOptions; from a score of 60 the
// second match's score. Reduced mode: the first match of the reduced copies
// with kReducedFirstMatchOptions; from a score of 50 the second match of the
// full sets. Returns the score, 0 when the work sets cannot be allocated. The
// context must come from CreateMatcherContext; result may be null.
int MatchMinutiaeCached(const MinutiaeSet* set1, const MinutiaeSet* set2, MatcherContext* context,
                        const MatchParams* params, MatchResult* result, int* state, int reduced);
// The same operation over a work pair of its own.
int MatchMinutiaeCached2(const MinutiaeSet* set1, const MinutiaeSet* set2, MatcherContext* context,
                         const MatchParams* params, MatchResult* result, int* state, int reduced);

// The same operation over the caller's work sets, which one caller uses with
// one context: the state refers to both.
int MatchMinutiaeCachedWith(CachedMatchSets* cache, const MinutiaeSet* set1,
                            const MinutiaeSet* set2, MatcherContext* context,
                            const MatchParams* params, MatchResult* result, int* state,
                            int reduced);

}  // namespace tqe
