// What every harness shares: the libFuzzer entry, the run guard and the
// checks of what a loader leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "pages/page_buffer.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace korvel::fuzz {

// A finding: a message on stderr, then the abort that the fuzzer (and the
// replay) reports with the input.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "korvel fuzz: %s\n", what);
  std::abort();
}

// Runs one piece of the program. The run-time error stop and the end of the
// keys are ways a run ends; a range check stop is a fault of the program
// (an index it let run out of its table) and so is anything else thrown.
template <typename Body>
void guarded(Body body) {
  try {
    body();
  } catch (const RunError& e) {
    if (e.code == ioerr::kRangeCheck) finding("run-time error 201 (range check)");
  } catch (const HostStop&) {
  }
}

// The page buffer's invariants after any loader.
inline void checkPage(const PageBuffer& page) {
  if (page.lineCount > kPageLines) finding("page holds more than 150 lines");
  for (int n = 1; n <= kPageLines; ++n)
    if (page.lines[static_cast<std::size_t>(n)].length() > kPageLineLength) finding("page line over 56");
}

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace korvel::fuzz
