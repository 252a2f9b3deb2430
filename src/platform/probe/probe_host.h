/*
 * Declares the unattended run, which returns the program's exit code.
 */
#pragma once

#include "platform/host.h"

namespace korvel {

int runProbeHost(const HostOptions& options, ProgramEntry program);

}  // namespace korvel
