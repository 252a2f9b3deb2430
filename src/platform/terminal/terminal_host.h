// The terminal host: the program over SSH or on a console. The banner goes
// out as text; the graphics screen takes over the terminal's alternate
// screen as a sixel or kitty picture, as exact half blocks, or as fitted
// character art; the keys come from the terminal's escape sequences; the
// speaker rings the bell. The terminal is given back as it was on every way
// out, and after a normal end the exit screen is printed in its colours.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/host_core.h"

namespace korvel {

class Connection;

// True when standard input and output are both a terminal.
bool terminalAvailable();

// Takes over the terminal. Throws std::runtime_error when there is none.
std::unique_ptr<HostCore> makeTerminalHost(const HostOptions& options,
                                           const std::filesystem::path& directory);

// The same for the caller on `connection`, on `clock` (tests give their own).
std::unique_ptr<HostCore> makeTerminalHost(const HostOptions& options, const std::filesystem::path& directory,
                                           std::unique_ptr<Connection> connection,
                                           std::unique_ptr<Clock> clock);

// The caller's connection the options name: the drop file's telnet socket,
// telnet on standard input and output (--telnet), or standard input and
// output as they are (a terminal, or a door's pipe or socket).
std::unique_ptr<Connection> callerConnection(const HostOptions& options);

}  // namespace korvel
