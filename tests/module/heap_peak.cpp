#include "tests/module/heap_peak.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tqe::heap_test {
namespace {

// Constant-initialised, so that the first allocation of a thread may use it.
struct Counter {
  bool on = false;
  std::int64_t live = 0;
  std::int64_t peak = 0;
};
thread_local Counter counter;

}  // namespace

HeapPeak::HeapPeak() { counter = {true, 0, 0}; }
HeapPeak::~HeapPeak() { counter.on = false; }
std::int64_t HeapPeak::Bytes() const { return counter.peak; }

}  // namespace tqe::heap_test

using tqe::heap_test::counter;

namespace {

void* Allocate(std::size_t size) noexcept {
  void* p = std::malloc(size > 0 ? size : 1);
  if (p != nullptr && counter.on) {
    counter.live += static_cast<std::int64_t>(malloc_usable_size(p));
    counter.peak = std::max(counter.peak, counter.live);
  }
  return p;
}

void Release(void* p) noexcept {
  if (p != nullptr && counter.on) counter.live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every form that pairs with the plain delete is replaced, so that no block
// passes between this allocator and another.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
