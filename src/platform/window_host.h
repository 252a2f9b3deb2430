// The window host as the korvel command finds it. The command leaves it out
// and loads it from a module of its own (window_loader.cpp), so a server
// installs no window libraries and one korvel runs with or without them;
// the tests and benchmarks link it in (window_linked.cpp). Each executable
// links one of the two.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/host_core.h"

namespace korvel {

struct WindowHost {
  // True when a window can be opened here.
  bool (*available)();
  // Opens the window; throws HostStop (exit code 64) where none can be opened.
  std::unique_ptr<HostCore> (*open)(const HostOptions& options, const std::filesystem::path& directory);
};

// The window host, or null with the reason in `why` (its end of the line
// "korvel: no window can be opened: ...").
const WindowHost* findWindowHost(std::string& why);

// The file name of the window's module, and where an installed korvel
// looks for it: the library folder beside its own bin/, then its own folder
// (a build tree).
inline constexpr const char* kWindowModuleName = "korvel-window.so";

// The module's one entry: its host when the module was built with the
// program of `version`, null otherwise.
using WindowModuleEntry = const WindowHost* (*)(const char* version);
inline constexpr const char* kWindowModuleEntry = "korvel_window_host";

}  // namespace korvel
