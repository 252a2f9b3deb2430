// Runs a harness over files: each argument is a file or a folder whose
// files are all run, in name order. Built with every compiler, with the
// sanitizers, as the ctest of the harness's seed corpus.
//
//   fuzz_replay_NAME [--repeat N] FILE-OR-FOLDER...
//
// --repeat runs every input N times, quietly: timed from outside, it is the
// harness's cost per run.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  long repeat = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--repeat" && i + 1 < argc) {
      repeat = std::stol(argv[++i]);
      continue;
    }
    const fs::path arg = argv[i];
    if (fs::is_directory(arg)) {
      for (const auto& e : fs::directory_iterator(arg))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else {
      inputs.push_back(arg);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...: no inputs\n", argv[0]);
    return 1;
  }
  for (const fs::path& p : inputs) {
    std::ifstream f(p, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", p.c_str());
      return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (repeat > 0) {
      for (long k = 0; k < repeat; ++k) LLVMFuzzerTestOneInput(data, bytes.size());
      continue;
    }
    std::printf("%s\n", p.filename().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(data, bytes.size());
  }
  std::printf("replayed %zu inputs%s\n", inputs.size(), repeat > 0 ? " repeatedly" : "");
  return 0;
}
