// Helpers of the matcher library's tests: the bundled templates' bytes, and
// handles and prepared templates that free themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/tqematcher.h"
#include "matcher_prints.h"

namespace tqe::test {

using Bytes = std::vector<unsigned char>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bundled template of a print, kind "384.tpl", "1024.tpl", "1024.iso" or
// "1024.ansi".
inline Bytes BundledTemplate(const MatcherPrint& print, const std::string& kind) {
  return ReadBytes(std::string(TQE_TEST_DATA_DIR "/matcher/") + print.name + "." + kind);
}

class Matcher {
 public:
  Matcher() { EXPECT_EQ(TQM_Create(&handle_), TQM_OK); }
  ~Matcher() { TQM_Delete(handle_); }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;
  TQM_HANDLE get() const { return handle_; }

 private:
  TQM_HANDLE handle_ = nullptr;
};

class Prepared {
 public:
  explicit Prepared(const Bytes& bytes, int view = 0) {
    status_ = TQM_PrepareTemplate(bytes.data(), static_cast<int>(bytes.size()), view, &prepared_);
  }
  ~Prepared() {
    if (prepared_) TQM_DeleteTemplate(prepared_);
  }
  Prepared(Prepared&& other) noexcept : prepared_(other.prepared_), status_(other.status_) {
    other.prepared_ = nullptr;
  }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  TQM_TEMPLATE get() const { return prepared_; }
  int status() const { return status_; }
  int minutiae() const {
    int count = -1;
    TQM_GetTemplateInfo(prepared_, nullptr, &count);
    return count;
  }

 private:
  TQM_TEMPLATE prepared_ = nullptr;
  int status_ = TQM_ERROR;
};

inline int Score(TQM_HANDLE handle, const Prepared& a, const Prepared& b) {
  int score = -1;
  EXPECT_EQ(TQM_Match(handle, a.get(), b.get(), &score), TQM_OK);
  return score;
}

}  // namespace tqe::test
