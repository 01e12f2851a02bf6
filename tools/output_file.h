// Output files that never exist half-written: the bytes go to a temporary
// file in the same folder, which is renamed over the target only once it is
// complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tqe::tools {

// Writes bytes to path through a temporary name beside it. false, with the
// reason in *error and no file left behind, when any step fails.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string* error);

// Whether a and b name the same file (after resolving links, . and ..),
// also when b does not exist yet.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The whole content of a file; false with the reason in *error ("no such
// file", "is a folder", the system's error text).
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes,
                   std::string* error);

}  // namespace tqe::tools
