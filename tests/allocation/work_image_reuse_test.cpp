// A stream of extractions on one handle allocates its work images once. This
// program counts heap allocations (it replaces the global allocation
// functions), so it is a test executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/extraction_test_images.h"
#include "tqextractor.h"

namespace {
// Allocations of at least `imageBytes` while `counting` is set.
std::atomic<bool> counting{false};
std::atomic<size_t> imageBytes{0};
std::atomic<long> imageAllocations{0};

void* CountedAllocation(std::size_t size) {
  if (counting.load(std::memory_order_relaxed) && size >= imageBytes.load()) {
    imageAllocations.fetch_add(1);
  }
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every form is replaced, so that all of them pair malloc with free also where
// a sanitizer brings forms of its own. The compiler's check of new and delete
// pairs cannot see through that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* p = CountedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocation(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The print in the middle of an 800 by 800 canvas of grey 200, where the
// ridge stages run in their window.
tqe::test_images::GreyPixels OnCanvas(const tqe::test_images::GreyPixels& print) {
  tqe::test_images::GreyPixels canvas{800, 800, std::vector<uint8_t>(800 * 800, 200)};
  for (int y = 0; y < print.height; ++y) {
    for (int x = 0; x < print.width; ++x) {
      canvas.pixels[(184 + y) * 800 + 240 + x] = print.pixels[y * print.width + x];
    }
  }
  return canvas;
}

// Work images are as large as the working image, or as the window of the
// ridge stages: after the first extraction no allocation of that size is
// made (at 500 dpi, with the texture test's grey copy, at 550 dpi with the
// equalisation, and on a canvas with the window's two copies).
TEST(WorkImageReuse, AStreamOnOneHandleAllocatesNoWorkImageAfterTheFirst) {
  const auto print = tqe::test_images::LoadBmp(TQE_TEST_DATA_DIR "/plain_right_little.bmp");
  ASSERT_FALSE(print.empty());
  const auto canvas = OnCanvas(print);
  const struct {
    const tqe::test_images::GreyPixels& image;
    int mode;
    size_t workingBytes;  // the smallest work image
  } cases[] = {{print, TQE_MODE_1007, size_t{320} * 432},
               {print, TQE_MODE_1001, size_t{352} * 475},
               // The window's images (about 630 by 730) are the smallest;
               // row buffers of the canvas's width stay below 210,000 bytes.
               {canvas, TQE_MODE_1007, size_t{400000}}};
  for (const auto& c : cases) {
    TQE_HANDLE handle = nullptr;
    ASSERT_EQ(TQE_Create(&handle), TQE_OK);
    ASSERT_EQ(TQE_SetMode(handle, c.mode), TQE_OK);
    std::vector<unsigned char> templ(1024);
    imageBytes = c.workingBytes;
    for (int run = 0; run < 3; ++run) {
      imageAllocations = 0;
      int size = 0, quality = 0;
      counting = true;
      const int status = TQE_ExtractEx(handle, c.image.pixels.data(), c.image.width,
                                       c.image.height, 500, templ.data(), &size, &quality);
      counting = false;
      EXPECT_EQ(status, TQE_OK) << c.mode;
      if (run == 0) {
        EXPECT_GE(imageAllocations.load(), 1) << c.mode;  // the count sees them
      } else {
        EXPECT_EQ(imageAllocations.load(), 0) << c.mode << " run " << run;
      }
    }
    TQE_Delete(handle);
  }
}

}  // namespace
