// The window host: the screen in an SDL window, the keyboard from its
// events, the speaker as a square wave, the clock on the monotonic clock.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/host.h"
#include "platform/host_core.h"

namespace korvel {

// True when a window can be opened here: a display is named in the
// environment and SDL's video starts on it.
bool sdlDisplayAvailable();

// Opens the window. Throws HostStop with exit code 64 and a message when no
// window can be opened here.
std::unique_ptr<HostCore> makeSdlHost(const HostOptions& options, const std::filesystem::path& directory);

}  // namespace korvel
