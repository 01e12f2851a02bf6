// Counts the heap that the calling thread takes while a HeapPeak is alive,
// through the test program's own global operator new and delete, so that a
// test can bound what a call allocates. Other threads are not counted.
#pragma once

#include <cstdint>

namespace tqe::heap_test {

class HeapPeak {
 public:
  HeapPeak();
  ~HeapPeak();
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  // The most bytes held at once since construction, beyond what was held
  // before.
  std::int64_t Bytes() const;
};

}  // namespace tqe::heap_test
