// The nodelist: its records, their sort and the board-list page, and the
// map markers of the coordinate tails.
//
// Input: NODELIST.KVN, named by the demo's KORVEL.DAT. The markers are
// drawn as the map draws them, into video memory, placed for a map of
// 200 x 150; the map's window itself is the resource harness's.
#include "common/convert.h"
#include "fuzz_machine.h"
#include "harness.h"
#include "nodelist/board_list.h"
#include "nodelist/node_map.h"

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMachine machine;
  machine.memory().put("KORVEL.DAT", sourceFile("demo/network/KORVEL.DAT"));
  machine.memory().put("NODELIST.KVN", Bytes(asText(data, size)));
  guarded([&] {
    TextFile dataFile(machine);
    dataFile.openRead("KORVEL.DAT");
    PageBuffer page;
    buildBoardList(machine, page, dataFile);
    checkPage(page);

    const MapPlacement at = mapPlacement(200, 150);
    TextFile nodelist(machine);
    nodelist.openRead("NODELIST.KVN");
    for (;;) {
      const String255 line = nodelist.readLine();
      if (nodelist.eof()) break;
      if (!isNodeLine(line)) continue;
      const CoordinateTail tail = coordinateTail(line);
      if (!tail.present) continue;
      if (tail.x.size() != 3 || tail.y.size() != 3) finding("a tail field not of three characters");
      drawNodeMarker(machine.videoMemory(), at.left + strToInt(tail.x), at.top + strToInt(tail.y));
    }
    nodelist.close();
  });
  return 0;
}
