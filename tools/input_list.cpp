/*
 * Expands the paths and the lines of a list file into one flat list of inputs, then derives an
 * output path for each. Both sources go through AddPath, so the paths come first, the list's lines
 * follow, and repeats are kept. OutputPaths writes nothing: it computes the names, index for index
 * with the inputs, and refuses the batch on a clash, which includes the same file given twice.
 */
#include "tools/input_list.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "tools/image_reader.h"

namespace tqe::tools {

namespace fs = std::filesystem;

namespace {

// Whether a file in a folder is taken as an image: by its name, or else by
// its first bytes.
bool LooksLikeImage(const fs::path& path) {
  if (HasImageExtension(path)) return true;
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // gcount is below 8 for a short file and 0 for one that did not open, so only bytes really read
  // are judged.
  return DetectImageFormat({head, static_cast<size_t>(in.gcount())}) != ImageFormat::kUnknown;
}

void AddFolder(const fs::path& folder, bool recursive, std::vector<fs::path>* inputs) {
  std::vector<fs::path> found;
  std::error_code ec;
  const auto take = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file(ec) && LooksLikeImage(entry.path())) found.push_back(entry.path());
  };
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) take(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(folder, ec)) take(entry);
  }
  // Directory iteration has no fixed order, so sorting makes runs repeatable. Only this folder's
  // files are sorted; earlier inputs keep their places.
  std::sort(found.begin(), found.end());
  inputs->insert(inputs->end(), found.begin(), found.end());
}

void AddPath(const fs::path& path, bool recursive, std::vector<fs::path>* inputs) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    AddFolder(path, recursive, inputs);
  } else {
    inputs->push_back(path);
  }
}

}  // namespace

bool CollectInputs(const std::vector<std::string>& paths, const std::string& listFile,
                   bool recursive, std::vector<fs::path>* inputs, std::string* error) {
  for (const std::string& path : paths) AddPath(path, recursive, inputs);
  if (listFile.empty()) return true;
  std::ifstream list(listFile);
  if (!list) {
    *error = listFile + ": cannot read the list";
    return false;
  }
  std::string line;
  while (std::getline(list, line)) {
    // getline leaves the '\r' of a CRLF line. Once it is removed, a blank line is empty and is
    // skipped below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) AddPath(line, recursive, inputs);
  }
  return true;
}

bool OutputPaths(const std::vector<fs::path>& inputs, const fs::path& folder,
                 const std::string& extension, std::vector<fs::path>* outputs,
                 std::string* error) {
  std::map<std::string, const fs::path*> byName;
  outputs->clear();
  for (const fs::path& input : inputs) {
    const std::string name = input.stem().string() + extension;
    // emplace leaves an existing entry alone. For a/x.bmp and b/x.png with extension ".pgm", the
    // second x.pgm is not added and it->second still points to a/x.bmp, so the message can name
    // both.
    const auto [it, added] = byName.emplace(name, &input);
    if (!added) {
      *error = input.string() + " and " + it->second->string() + " would both write " + name;
      return false;
    }
    outputs->push_back(folder / name);
  }
  std::set<fs::path> inputFiles;
  std::error_code ec;
  // weakly_canonical also resolves paths whose last parts do not exist, so an output not yet
  // created compares equal to an input spelled another way.
  for (const fs::path& input : inputs) inputFiles.insert(fs::weakly_canonical(input, ec));
  for (const fs::path& output : *outputs) {
    if (inputFiles.count(fs::weakly_canonical(output, ec)) != 0) {
      *error = output.string() + ": the output would overwrite an input";
      return false;
    }
  }
  return true;
}

}  // namespace tqe::tools
