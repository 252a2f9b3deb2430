#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace korvel::test {

namespace fs = std::filesystem;

fs::path goldenDir() {
  return fs::path(KORVEL_SOURCE_DIR) / "tests" / "golden";
}

namespace {

bool updating() {
  const char* v = std::getenv("KORVEL_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

std::string_view asText(const std::vector<uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Compares one part; `where` describes the first differing byte.
void comparePart(std::string_view name, std::string_view ext, const std::vector<uint8_t>& actual,
                 std::string (*where)(size_t)) {
  const fs::path golden = goldenDir() / (std::string(name) + "." + std::string(ext));
  const fs::path actualPath = goldenDir() / (std::string(name) + ".actual." + std::string(ext));
  if (updating()) {
    writeFile(golden, asText(actual));
    std::error_code ec;
    fs::remove(actualPath, ec);
    return;
  }
  if (!fs::exists(golden)) {
    writeFile(actualPath, asText(actual));
    ADD_FAILURE() << "no golden file " << golden.string() << "; the actual one is " << actualPath.string()
                  << " (KORVEL_UPDATE_GOLDEN=1 accepts it)";
    return;
  }
  const std::string expected = readFile(golden);
  const std::string_view got = asText(actual);
  if (expected == got) {
    std::error_code ec;
    fs::remove(actualPath, ec);
    return;
  }
  writeFile(actualPath, got);
  size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  if (i >= expected.size() || i >= got.size()) {
    ADD_FAILURE() << golden.string() << ": " << got.size() << " bytes, the golden has " << expected.size()
                  << "; actual written to " << actualPath.string();
    return;
  }
  ADD_FAILURE() << golden.string() << " differs first at " << where(i) << ": golden "
                << int(static_cast<uint8_t>(expected[i])) << ", actual " << int(static_cast<uint8_t>(got[i]))
                << "; actual written to " << actualPath.string();
}

}  // namespace

void expectSnapshotMatchesGolden(std::string_view name, const Snapshot& snapshot) {
  if (snapshot.graphics()) {
    comparePart(name, "vram", snapshot.vram, [](size_t i) {
      return "pixel (" + std::to_string(i % 320) + ", " + std::to_string(i / 320) + ")";
    });
    comparePart(name, "pal", snapshot.pal, [](size_t i) {
      static const char* channel[] = {"red", "green", "blue"};
      return "register " + std::to_string(i / 3) + " " + channel[i % 3];
    });
  } else {
    comparePart(name, "screen", snapshot.screen, [](size_t i) {
      return std::string(i % 2 ? "attribute" : "character") + " of cell (column " +
             std::to_string(i / 2 % 80 + 1) + ", row " + std::to_string(i / 160 + 1) + ")";
    });
  }
}

void expectSnapshotMatchesGolden(std::string_view name, const Snapshot* snapshot) {
  if (snapshot) expectSnapshotMatchesGolden(name, *snapshot);
}

}  // namespace korvel::test
