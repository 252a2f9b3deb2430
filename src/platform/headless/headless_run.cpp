// The headless host's runner: --display headless.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/forms_folder.h"
#include "platform/headless/headless_host.h"
#include "platform/runner.h"

namespace korvel {

// Turns the command line's options into a host and runs the program on it. Failures before the
// program starts end here with a message and an exit code of their own.
int runHeadlessHost(const HostOptions& options, ProgramEntry program) {
  HeadlessOptions h;
  h.directory = options.directory.empty() ? "." : options.directory;
  if (!options.keysFile.empty()) {
    std::ifstream f(options.keysFile, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    // The test is on f, not on text: inserting an empty file's buffer sets the fail state of text,
    // yet an empty key script is accepted.
    if (!f) {
      std::cerr << "korvel: cannot read the key script " << options.keysFile << "\n";
      return kExitUsage;
    }
    h.keyScript = text.str();
  }
  h.snapshotDir = options.snapshotsDir;
  // Any value other than "real" selects the virtual clock.
  h.realClock = options.clock == "real";
  h.traceFile = options.traceFile;
  h.failWrite = options.failWrite;
  h.heapBytes = options.heapBytes;
  h.ansi = ::isatty(STDOUT_FILENO) != 0;
  h.recordFile = options.recordFile;
  h.recordFps = options.recordFps;
  // Declared outside the try block so that both live until the program has ended.
  std::unique_ptr<HeadlessHost> host;
  std::shared_ptr<Drive> forms;
  try {
    host = std::make_unique<HeadlessHost>(std::move(h));
    forms = giveFormsFolder(*host, options);
    if (forms) forms->failWriteOperation(options.failWrite);  // where the writes go now
  } catch (const FormsFolderError& e) {
    std::cerr << "korvel: " << e.what() << "\n";
    return kExitUsage;
  } catch (const KeyScriptError& e) {
    std::cerr << "korvel: " << options.keysFile << ": " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "korvel: " << e.what() << "\n";
    return kExitHostFailure;
  }
  return runOnHeadless(*host, program, std::cerr, options.formsSpoolPlace != nullptr);
}

}  // namespace korvel
