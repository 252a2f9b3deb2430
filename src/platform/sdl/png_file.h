// Writing an RGB picture as a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvel {

// Pixels as 0xRRGGBB, row by row from the top. False (with a reason) when
// the file cannot be written.
bool writeRgbPng(const std::filesystem::path& file, const uint32_t* pixels, int width, int height,
                 std::string& error);

// The first name "korvel-NNN.png" not yet taken in a directory.
std::filesystem::path nextScreenshotName(const std::filesystem::path& directory);

}  // namespace korvel
