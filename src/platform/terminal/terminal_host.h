// The terminal host: the program over SSH or on a console. The banner goes
// out as text; the graphics screen takes over the terminal's alternate
// screen as a sixel or kitty picture, as exact half blocks, or as fitted
// character art; the keys come from the terminal's escape sequences; the
// speaker rings the bell. The terminal is given back as it was on every way
// out, and after a normal end the exit screen is printed in its colours.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/host.h"
#include "platform/host_core.h"

namespace korvel {

// True when standard input and output are both a terminal.
bool terminalAvailable();

// Takes over the terminal. Throws std::runtime_error when there is none.
std::unique_ptr<HostCore> makeTerminalHost(const HostOptions& options,
                                           const std::filesystem::path& directory);

}  // namespace korvel
