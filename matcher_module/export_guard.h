// Keeps C++ exceptions inside the exported functions: a failed allocation
// deep in the converter or the matcher becomes a status code.
#pragma once

#include <new>

#include "include/tqematcher.h"

namespace tqe {

template <typename Body>
int GuardExport(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return TQM_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return TQM_ERROR;
  }
}

}  // namespace tqe
