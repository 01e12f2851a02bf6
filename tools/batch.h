// Runs one piece of work per input on several threads, each thread with a
// handle of its own, and shows the progress on standard error when that is
// a terminal.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "tqextractor.h"

namespace tqe::tools {

// The default number of threads: the machine's cores.
int DefaultJobs();

class Batch {
 public:
  // work(index, handle) runs once for each index below count, on jobs
  // threads; a thread's calls share its handle, created with the library's
  // defaults. Returns false when a handle cannot be created.
  static bool Run(size_t count, int jobs, const std::function<void(size_t, TQE_HANDLE)>& work);

  // Prints a line on standard error from any thread, clearing the progress
  // line first.
  static void PrintLine(const std::string& line);
};

// Seconds since the process started, for timing.
double SecondsSinceStart();

}  // namespace tqe::tools
