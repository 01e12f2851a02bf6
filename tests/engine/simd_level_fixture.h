// Runs a test body at one level of the engine's vector routines.
#pragma once

#include "engine/simd_dispatch.h"

namespace tqe {

// Sets a level for its lifetime and restores the supported level afterwards.
class AtSimdLevel {
 public:
  explicit AtSimdLevel(SimdLevel level) { SetSimdLevel(level); }
  ~AtSimdLevel() { SetSimdLevel(SupportedSimdLevel()); }
  AtSimdLevel(const AtSimdLevel&) = delete;
  AtSimdLevel& operator=(const AtSimdLevel&) = delete;
};

}  // namespace tqe
