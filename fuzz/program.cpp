// The whole program on a stream of keys, with the demo network's data file
// and nodelist and a resource file whose map is 200 x 150.
//
// Input: the keys, one byte each (0 and a scan code for an extended key),
// each typed 50 ms of the program's clock after the one before was read.
// The run ends with the program or when the keys are used up.
#include "app/program.h"

#include <algorithm>

#include "fuzz_machine.h"
#include "harness.h"
#include "screen/resource_layout.h"

using namespace korvel;
using namespace korvel::fuzz;

namespace {
constexpr size_t kMaxKeys = 256;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto resourceFile = std::make_shared<const Bytes>(syntheticResourceFile(200, 150));
  FuzzMachine machine;
  machine.memory().put("KORVEL.DAT", sourceFile("demo/network/KORVEL.DAT"));
  machine.memory().put("NODELIST.KVN", sourceFile("demo/network/NODELIST.KVN"));
  machine.memory().put(resource::kFileName, resourceFile);
  machine.setKeys(asText(data, std::min(size, kMaxKeys)), 50);
  guarded([&] { runProgram(machine); });
  return 0;
}
