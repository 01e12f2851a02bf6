// The images a batch works on: files named on the command line or in a list
// file (one path a line), and the image files inside named folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tqe::tools {

// Expands paths (and the lines of listFile, when not empty) in order: a
// file stays as it is, even when it does not exist (its load reports that);
// a folder gives its image files (by extension or by their first bytes),
// sorted by name, and with recursive those of its subfolders too. false,
// with the reason in *error, when the list file cannot be read.
bool CollectInputs(const std::vector<std::string>& paths, const std::string& listFile,
                   bool recursive, std::vector<std::filesystem::path>* inputs,
                   std::string* error);

// Output paths in folder, one per input, named after the input's file name
// without its extension plus extension. false, with the reason in *error,
// when two inputs share a name or an output would overwrite an input.
bool OutputPaths(const std::vector<std::filesystem::path>& inputs,
                 const std::filesystem::path& folder, const std::string& extension,
                 std::vector<std::filesystem::path>* outputs, std::string* error);

}  // namespace tqe::tools
