// Images out: a grey image as PGM, BMP or PNG chosen by the file name, and a
// colour picture as PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tqe::tools {

// Whether the grey writer takes the file name's extension (.pgm, .bmp, .png).
bool IsGreyOutputName(const std::filesystem::path& path);

// Encodes a grey image for path's extension: PGM (P5), or BMP and PNG
// through the library's encoders. false with the reason in *error.
bool EncodeGreyImage(const std::filesystem::path& path, std::span<const std::uint8_t> pixels,
                     int width, int height, std::vector<std::uint8_t>* out, std::string* error);

// Encodes 0x00RRGGBB pixels, rows top to bottom without padding, as an
// 8-bit RGB PNG.
bool EncodeColourPng(std::span<const std::uint32_t> pixels, int width, int height,
                     std::vector<std::uint8_t>* out, std::string* error);

}  // namespace tqe::tools
