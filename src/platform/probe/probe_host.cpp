/*
 * Runs a program unattended on a virtual clock, then prints its exit code and final text screen to
 * stdout. When events are taken and no key is queued, a 'Q' is queued, so the queue is not left
 * empty; sound does nothing.
 */
#include "platform/probe/probe_host.h"

#include <cstdio>
#include <memory>

#include "platform/forms_folder.h"
#include "platform/host_core.h"
#include "platform/runner.h"

namespace korvel {
namespace {

class ProbeHost : public HostCore {
 public:
  ProbeHost(const HostOptions& options)
      : HostCore(options.directory.empty() ? "." : options.directory, options.heapBytes,
                 std::make_unique<VirtualClock>(), HostPace{}) {}

 protected:
  void takeEvents(int64_t) override {
    if (keys().empty()) keys().push_back('Q');
  }
  void waitForEvents(int64_t, int64_t until) override { clockForWaits().sleepUntil(until); }

 public:
  void sound(unsigned) override {}
  void noSound() override {}
};

}  // namespace

int runProbeHost(const HostOptions& options, ProgramEntry program) {
  ProbeHost host(options);
  // Kept in a variable so that it lasts through the run; declared after the host, it is destroyed
  // before it.
  const auto forms = giveFormsFolder(host, options);
  const RunEnd end = runGuarded(host, program);
  std::printf("probe: exit %d\n%s", end.exitCode, host.finalTextScreen(false).c_str());
  return end.exitCode;
}

}  // namespace korvel
