// tqe-match: scores of fingerprint templates against each other, 0 to 9999.
//
//   tqe-match A B                                   prints the score of A against B
//   tqe-match -p PROBES -g GALLERY [-j N] [--top K] prints SCORE PROBE GALLERY lines
//
// PROBES and GALLERY are files naming one template a line. Each probe is
// scored against every gallery template, in gallery order, or with --top
// against the K best, highest first. Templates may be in any format the
// matcher library reads.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/batch.h"
#include "tools/matcher_support.h"
#include "tools/tool_cli.h"
#include "tqematcher.h"

namespace tqe::tools {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "tqe-match";

struct MatchOptions {
  std::vector<std::string> pair;
  std::string probes, gallery;
  int jobs = 0;
  int top = 0;  // 0: every pair
};

// Prepared templates of the files, in order; a file that fails is reported
// and left null.
struct TemplateList {
  std::vector<std::string> paths;
  std::vector<TQM_TEMPLATE> prepared;
  bool allRead = true;

  ~TemplateList() {
    for (TQM_TEMPLATE t : prepared)
      if (t) TQM_DeleteTemplate(t);
  }
  void Add(const std::string& path) {
    std::string error;
    paths.push_back(path);
    prepared.push_back(PrepareTemplateFile(path, &error));
    if (!prepared.back()) {
      PrintError(kProgram, path, error);
      allRead = false;
    }
  }
  // The lines of a list file; false when it cannot be read.
  bool AddList(const std::string& listFile) {
    std::ifstream list(listFile);
    if (!list) return false;
    std::string line;
    while (std::getline(list, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) Add(line);
    }
    return true;
  }
};

int MatchPair(const MatchOptions& o) {
  TemplateList list;
  for (const std::string& path : o.pair) list.Add(path);
  if (!list.allRead) return kExitInputFailed;
  TQM_HANDLE handle = nullptr;
  int score = 0;
  if (TQM_Create(&handle) != TQM_OK) {
    PrintError(kProgram, "", "cannot create a matcher");
    return kExitInputFailed;
  }
  const int status = TQM_Match(handle, list.prepared[0], list.prepared[1], &score);
  TQM_Delete(handle);
  if (status != TQM_OK) {
    PrintError(kProgram, "", MatcherStatusText(status));
    return kExitInputFailed;
  }
  std::printf("%d\n", score);
  return kExitOk;
}

// The output lines of one probe against the usable gallery entries.
std::string ProbeLines(TQM_HANDLE handle, const TemplateList& probes, size_t p,
                       const TemplateList& gallery, const std::vector<size_t>& usable,
                       const std::vector<TQM_TEMPLATE>& entries, int top) {
  std::string lines;
  auto add = [&](int score, size_t g) {
    lines += std::to_string(score) + " " + probes.paths[p] + " " + gallery.paths[g] + "\n";
  };
  if (top == 0) {
    for (size_t i = 0; i < entries.size(); ++i) {
      int score = 0;
      TQM_Match(handle, probes.prepared[p], entries[i], &score);
      add(score, usable[i]);
    }
    return lines;
  }
  std::vector<int> indices(static_cast<size_t>(top)), scores(static_cast<size_t>(top));
  int found = 0;
  TQM_Search(handle, probes.prepared[p], entries.data(), static_cast<int>(entries.size()), top,
             indices.data(), scores.data(), &found);
  for (int r = 0; r < found; ++r) add(scores[r], usable[static_cast<size_t>(indices[r])]);
  return lines;
}

int MatchLists(const MatchOptions& o) {
  TemplateList probes, gallery;
  for (const auto& [list, file] : {std::pair{&probes, &o.probes}, std::pair{&gallery, &o.gallery}}) {
    if (!list->AddList(*file)) {
      PrintError(kProgram, *file, "cannot read the list");
      return kExitInputFailed;
    }
  }
  std::vector<size_t> usable;
  std::vector<TQM_TEMPLATE> entries;
  for (size_t g = 0; g < gallery.prepared.size(); ++g) {
    if (!gallery.prepared[g]) continue;
    usable.push_back(g);
    entries.push_back(gallery.prepared[g]);
  }
  // Each thread takes the next probe with a handle of its own; the lines go
  // out in probe order.
  std::vector<std::string> lines(probes.paths.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    TQM_HANDLE handle = nullptr;
    if (TQM_Create(&handle) != TQM_OK) {
      failed = true;
      return;
    }
    for (size_t p = next++; p < probes.paths.size(); p = next++) {
      if (probes.prepared[p] && !entries.empty())
        lines[p] = ProbeLines(handle, probes, p, gallery, usable, entries, o.top);
    }
    TQM_Delete(handle);
  };
  const int jobs = std::max(1, std::min<int>(o.jobs > 0 ? o.jobs : DefaultJobs(),
                                             static_cast<int>(probes.paths.size())));
  std::vector<std::thread> threads;
  for (int t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  for (const std::string& text : lines) std::fputs(text.c_str(), stdout);
  if (failed) PrintError(kProgram, "", "cannot create a matcher");
  return failed || !probes.allRead || !gallery.allRead ? kExitInputFailed : kExitOk;
}

int Main(int argc, char** argv) {
  CLI::App app{"Scores fingerprint templates against each other, 0 (different fingers) to 9999.\n"
               "With two templates prints the score; with -p and -g prints SCORE PROBE GALLERY\n"
               "lines, for every pair or the best K gallery templates of each probe."};
  SetUpApp(app, kProgram);
  MatchOptions o;
  auto* pair = app.add_option("templates", o.pair, "two template files: A B")->expected(2);
  auto* probes = app.add_option("-p,--probes", o.probes, "a file naming one probe template a line");
  auto* gallery =
      app.add_option("-g,--gallery", o.gallery, "a file naming one gallery template a line");
  probes->needs(gallery);
  gallery->needs(probes);
  pair->excludes(probes)->excludes(gallery);
  app.add_option("-j,--jobs", o.jobs, "threads (default: the number of cores)")
      ->check(CLI::Range(1, 1024))
      ->needs(probes);
  app.add_option("--top", o.top, "only the K best gallery templates of each probe")
      ->check(CLI::Range(1, 1 << 20))
      ->needs(probes);
  return RunApp(app, argc, argv, [&]() -> int {
    if (o.pair.empty() && o.probes.empty()) {
      std::fputs((app.help() + "\n").c_str(), stderr);
      PrintError(kProgram, "", "give two templates, or -p and -g");
      return kExitUsage;
    }
    return o.pair.empty() ? MatchLists(o) : MatchPair(o);
  });
}

}  // namespace
}  // namespace tqe::tools

int main(int argc, char** argv) { return tqe::tools::Main(argc, argv); }
