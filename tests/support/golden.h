// Snapshots against golden files kept in tests/golden/.
//
// A graphics snapshot NAME compares with NAME.vram and NAME.pal, a text one
// with NAME.screen. A missing golden fails; a mismatch writes the actual
// bytes beside the golden (NAME.actual.vram, ...) and names the first
// differing pixel (x, y), register or cell. With KORVEL_UPDATE_GOLDEN=1 in
// the environment the goldens are written instead (review them before
// committing).
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/headless/headless_host.h"

namespace korvel::test {

std::filesystem::path goldenDir();
void expectSnapshotMatchesGolden(std::string_view name, const Snapshot& snapshot);
// Null-safe form for HeadlessRun::snapshot(): a null snapshot has already failed.
void expectSnapshotMatchesGolden(std::string_view name, const Snapshot* snapshot);

}  // namespace korvel::test
