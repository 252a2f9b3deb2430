// The korvel command's window host: loaded from its module the first time
// it is wanted. The module leaves the platform to the command, which exports
// it (a module of the same version, checked when it is loaded).
#include <dlfcn.h>

#include <system_error>

#include "platform/window_host.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "unknown"
#endif
#ifndef KORVEL_MODULE_SUBDIR
#define KORVEL_MODULE_SUBDIR "lib/korvel"
#endif

namespace korvel {
namespace {

struct Loaded {
  const WindowHost* host = nullptr;
  std::string why;
};

Loaded load() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, "cannot tell where korvel is installed (/proc/self/exe: " + ec.message() + ")"};
  const std::filesystem::path bin = self.parent_path();
  const std::filesystem::path candidates[] = {
      bin.parent_path() / KORVEL_MODULE_SUBDIR / kWindowModuleName,
      bin / kWindowModuleName,
  };
  for (const std::filesystem::path& path : candidates) {
    if (!std::filesystem::exists(path, ec)) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return {nullptr, std::string("cannot load the window host: ") + dlerror()};
    auto entry = reinterpret_cast<WindowModuleEntry>(dlsym(module, kWindowModuleEntry));
    const WindowHost* host = entry ? entry(KORVEL_VERSION) : nullptr;
    if (!host) {
      dlclose(module);
      return {nullptr, "the window host " + path.string() + " is not the one of korvel " KORVEL_VERSION};
    }
    // Kept loaded for the rest of the process: the host's code runs until
    // the end.
    return {host, ""};
  }
  return {nullptr, "the window host is not installed (the package korvel-window has it)"};
}

}  // namespace

const WindowHost* findWindowHost(std::string& why) {
  static const Loaded loaded = load();
  why = loaded.why;
  return loaded.host;
}

}  // namespace korvel
