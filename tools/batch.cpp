#include "tools/batch.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace tqe::tools {

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();

std::mutex printMutex;
bool progressShown = false;  // a progress line stands on the terminal

void ClearProgressLocked() {
  if (progressShown) std::fputs("\r\033[K", stderr);
  progressShown = false;
}

void ShowProgress(size_t done, size_t total, double seconds) {
  const double rate = seconds > 0 ? done / seconds : 0;
  const double left = rate > 0 ? (total - done) / rate : 0;
  std::lock_guard<std::mutex> lock(printMutex);
  std::fprintf(stderr, "\r\033[K%zu/%zu  %.1f images/s  %.0f s left", done, total, rate, left);
  std::fflush(stderr);
  progressShown = true;
}

}  // namespace

int DefaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

double SecondsSinceStart() {
  return std::chrono::duration<double>(Clock::now() - kStart).count();
}

void Batch::PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(printMutex);
  ClearProgressLocked();
  std::fputs((line + "\n").c_str(), stderr);
}

bool Batch::Run(size_t count, int jobs, const std::function<void(size_t, TQE_HANDLE)>& work) {
  const size_t threads = std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1,
                                            std::max<size_t>(count, 1));
  std::vector<TQE_HANDLE> handles(threads, nullptr);
  bool created = true;
  for (TQE_HANDLE& handle : handles) created = created && TQE_Create(&handle) == TQE_OK;

  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex doneMutex;
  std::condition_variable finished;
  const auto worker = [&](TQE_HANDLE handle) {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      work(i, handle);
      if (done.fetch_add(1) + 1 == count) {
        std::lock_guard<std::mutex> lock(doneMutex);
        finished.notify_all();
      }
    }
  };
  if (created) {
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker, handles[t]);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::thread progress;
    if (terminal) {
      progress = std::thread([&] {
        const double start = SecondsSinceStart();
        std::unique_lock<std::mutex> lock(doneMutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(250),
                                  [&] { return done.load() == count; })) {
          ShowProgress(done.load(), count, SecondsSinceStart() - start);
        }
      });
    }
    worker(handles[0]);
    for (std::thread& t : pool) t.join();
    if (progress.joinable()) progress.join();
    std::lock_guard<std::mutex> lock(printMutex);
    ClearProgressLocked();
  }
  for (TQE_HANDLE handle : handles) {
    if (handle) TQE_Delete(handle);
  }
  return created;
}

}  // namespace tqe::tools
