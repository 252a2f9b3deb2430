// Snapshots against golden files kept in tests/golden/.
//
// A graphics snapshot NAME compares with NAME.vram and NAME.pal, a text one
// with NAME.screen: the raw bytes are what counts. Beside each golden lies a
// picture to look at, NAME.png (every pixel through its colour register) or
// NAME.txt (the 25 text rows), which the GoldenPictures tests keep in step
// with the raw files.
//
// A missing golden fails; a mismatch names the first differing pixel
// (x, y), register or cell and writes the actual bytes and their picture to
// the build folder's golden-actual/. With KORVEL_UPDATE_GOLDEN=1 in the
// environment the goldens and their pictures are written instead (review
// them before committing); `KORVEL_UPDATE_GOLDEN=1 ctest -R GoldenPictures`
// rewrites the pictures alone from the raw goldens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless_host.h"

namespace korvel::test {

std::filesystem::path goldenDir();
// Where a mismatch leaves the actual files.
std::filesystem::path goldenActualDir();
// KORVEL_UPDATE_GOLDEN=1: tests write their goldens instead of comparing.
bool updatingGoldens();

void expectSnapshotMatchesGolden(std::string_view name, const Snapshot& snapshot);
// Null-safe form for HeadlessRun::snapshot(): a null snapshot has already failed.
void expectSnapshotMatchesGolden(std::string_view name, const Snapshot* snapshot);

// A graphics snapshot's words (NAME.words.txt, as the headless host writes
// them) against the golden NAME.words.txt; the same rules of updating and
// of the actual file left beside.
void expectWordsMatchGolden(std::string_view name, const Snapshot* snapshot);

// The screen as it shows: 320 x 200 pixels of red, green and blue bytes.
std::vector<uint8_t> pictureOf(const std::vector<uint8_t>& vram, const std::vector<uint8_t>& pal);
bool writePng(const std::filesystem::path& path, const std::vector<uint8_t>& rgb);
// The picture in a PNG file as 320 x 200 RGB; empty when it is no such picture.
std::vector<uint8_t> readPng(const std::filesystem::path& path);
// The text screen's rows, as the headless host's NAME.txt has them.
std::string rowsOf(const std::vector<uint8_t>& screen);

}  // namespace korvel::test
