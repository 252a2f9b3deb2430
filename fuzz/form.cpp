// The application form: the template copied from the data file or a form
// file found, loaded into the page, saved; and the round trip: the saved
// form loaded and saved again gives the same bytes.
//
// Input: byte 0 even, the rest is KORVEL.DAT and no form file exists, so
// its "#!" template is copied; byte 0 odd, the rest is the form file
// BOARD.APP, beside the demo's KORVEL.DAT.
#include "forms/application_form.h"
#include "fuzz_machine.h"
#include "harness.h"

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = asText(data + 1, size - 1);
  FuzzMachine machine;
  if (data[0] & 1) {
    machine.memory().put("KORVEL.DAT", sourceFile("demo/network/KORVEL.DAT"));
    machine.memory().put("BOARD.APP", Bytes(rest));
  } else {
    machine.memory().put("KORVEL.DAT", Bytes(rest));
  }
  guarded([&] {
    TextFile dataFile(machine);
    dataFile.openRead("KORVEL.DAT");
    FormState form;
    PageBuffer page;
    prepareApplicationForm(machine, form, page, dataFile);
    checkPage(page);
    if (form.errorPage) return;
    writeApplicationForm(machine, form, page);
    const Bytes first = *machine.memory().find(form.fileName);
    loadApplicationForm(machine, form, page);
    checkPage(page);
    writeApplicationForm(machine, form, page);
    if (*machine.memory().find(form.fileName) != first) finding("a saved form saved again changed");
  });
  return 0;
}
