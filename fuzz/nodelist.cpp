// The nodelist: its records, their sort and the board-list page, and the
// map's markers with the coordinate cursor.
//
// Input: NODELIST.KVN, named by the demo's KORVEL.DAT, with a resource file
// whose map is 200 x 150.
#include "fuzz_machine.h"
#include "harness.h"
#include "nodelist/board_list.h"
#include "nodelist/node_map.h"
#include "screen/resource_layout.h"

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto resourceFile = std::make_shared<const Bytes>(syntheticResourceFile(200, 150));
  FuzzMachine machine;
  machine.memory().put("KORVEL.DAT", sourceFile("demo/network/KORVEL.DAT"));
  machine.memory().put(resource::kFileName, resourceFile);
  machine.memory().put("NODELIST.KVN", Bytes(asText(data, size)));
  guarded([&] {
    GfxRig rig(machine);
    TextFile dataFile(machine);
    dataFile.openRead("KORVEL.DAT");
    PageBuffer page;
    buildBoardList(machine, page, dataFile);
    checkPage(page);
    // The map: a key dropped after the fade-in, X for the cursor, a step
    // right and down, Esc, and one key more that the leaving drops.
    machine.setKeys(std::string_view("-x\0M\0P\x1b\x1b", 8), 50);
    showNodeMap(rig.gfx, rig.frame, dataFile);
  });
  return 0;
}
