// The resource file: the container, the background, the font section and
// the map section, as the program reads them, and the korvel-vga tool's
// inspection of the same file.
//
// Input, so that mutations land on the sections that are parsed rather
// than on the 64000 bytes of the background:
//   byte 0      flags: bit 0 ends the file right after the map part (no
//               padding, no font), bit 1 ends it inside the background
//   bytes 1, 2  the length of the map part, little-endian
//   then        the map part (the map section from its width), then the
//               font section.
// The file is the 7 bytes before the background, a gradient background,
// the map part padded with zeros to the font's position, the font part.
// The demo's data file names a nodelist of three boards: at the map's
// corner, inside it and far beyond.
#include <algorithm>

#include "fuzz_machine.h"
#include "harness.h"
#include "nodelist/node_map.h"
#include "screen/resource_layout.h"
#include "vga/container.h"

using namespace korvel;
using namespace korvel::fuzz;

namespace {

Bytes resourceFromInput(std::string_view in) {
  static const Bytes base = syntheticResourceFile(0, 0).substr(0, resource::kMapOffset);
  const uint8_t flags = in.empty() ? 0 : static_cast<uint8_t>(in[0]);
  in.remove_prefix(std::min<size_t>(in.size(), 1));
  size_t mapLength = in.size() >= 2 ? static_cast<uint8_t>(in[0]) | (static_cast<uint8_t>(in[1]) << 8) : 0;
  in.remove_prefix(std::min<size_t>(in.size(), 2));
  mapLength = std::min(mapLength, in.size());
  if (flags & 2) return base.substr(0, resource::kBackgroundOffset + mapLength);
  Bytes file = base;
  file.append(in.substr(0, std::min<size_t>(mapLength, resource::kMapSectionLimit)));
  if (flags & 1) return file;
  file.resize(resource::kFontOffset, '\0');
  file.append(in.substr(mapLength));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes file = resourceFromInput(asText(data, size));
  FuzzMachine machine;
  machine.memory().put("KORVEL.DAT", sourceFile("demo/network/KORVEL.DAT"));
  machine.memory().put("NODELIST.KVN", Bytes(",1,Corner,T,O,1,9600,000,000\r\n"
                                             ",2,Middle,T,O,2,9600,100,075\r\n"
                                             ",3,Beyond,T,O,3,9600,999,999\r\n##\r\n"));
  machine.memory().put(resource::kFileName, file);
  guarded([&] {
    GfxRig rig(machine);
    TextFile dataFile(machine);
    dataFile.openRead("KORVEL.DAT");
    // The map with its labels in the file's font, the cursor one step
    // right, and out.
    machine.setKeys(std::string_view("-x\0M\x1b\x1b", 6), 50);
    showNodeMap(rig.ui, dataFile);
  });
  const vga::Inspection report = vga::inspectContainer(std::vector<uint8_t>(file.begin(), file.end()));
  if (report.text.empty()) finding("an inspection without a report");
  return 0;
}
