// The data file: the main menu read and drawn, every section through the
// page loader, the board list's heading and the form template.
//
// Input: KORVEL.DAT. The nodelist NODELIST.KVN (the demo's) and a resource
// file are beside it.
#include <algorithm>
#include <set>

#include "forms/application_form.h"
#include "fuzz_machine.h"
#include "harness.h"
#include "nodelist/board_list.h"
#include "screen/resource_layout.h"
#include "ui/menu.h"

using namespace korvel;
using namespace korvel::fuzz;

namespace {

void putFixedFiles(FuzzMachine& machine) {
  static const auto resourceFile = std::make_shared<const Bytes>(syntheticResourceFile(0, 0));
  machine.memory().put(resource::kFileName, resourceFile);
  machine.memory().put("NODELIST.KVN", sourceFile("demo/network/NODELIST.KVN"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The screens are started once, from fixed files; each run starts from
  // the background again with nothing open.
  static FuzzMachine machine;
  static GfxRig* rig = nullptr;
  if (!rig) {
    putFixedFiles(machine);
    rig = new GfxRig(machine);
  }
  machine.memory().clear();
  putFixedFiles(machine);
  machine.memory().put("KORVEL.DAT", Bytes(asText(data, size)));
  std::copy_n(rig->screen.backgroundImage->data(), kScreenBytes, machine.videoMemory());
  rig->gfx.origin = {};

  guarded([&] {
    TextFile dataFile(machine);
    dataFile.openRead("KORVEL.DAT");
    machine.setKeys("\x1b", 5);  // the menu opens, is drawn, and is left
    runMainMenu(rig->ui, dataFile, 0);

    // The keys of every header, the confirmation page's and one that no
    // section may have (a line of one "#" is no header).
    std::set<uint8_t> keys = {kConfirmationKey, 'A'};
    dataFile.rewind();
    for (;;) {
      const String255 line = dataFile.readLine();
      if (line.length() >= 2 && line.at(1) == '#') keys.insert(line.at(2));
      if (dataFile.eof()) break;
    }
    PageBuffer page;
    for (uint8_t key : keys) {
      loadPageSection(page, dataFile, key, "KORVEL.APP");
      checkPage(page);
    }
    buildBoardList(machine, page, dataFile);
    checkPage(page);
    FormState form;
    prepareApplicationForm(machine, form, page, dataFile);
    checkPage(page);
  });
  return 0;
}
