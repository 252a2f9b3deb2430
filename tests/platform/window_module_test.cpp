// The korvel command and its window module: without the module (a server's
// install) --display sdl stops at once with a message naming the package,
// and auto goes on without a window; with it, the command opens the window
// from it; and the module needs nothing of the platform that the command
// does not export.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "support/fixtures.h"
#include "support/host_fixtures.h"

namespace korvel {
namespace {

using test::TempDir;

struct Result {
  int exitCode;
  std::string err;
};

// Runs `binary` in `cwd` with the environment settings and arguments given
// (already shell-quoted), no input.
Result run(const TempDir& cwd, const std::string& binary, const std::string& env, const std::string& args) {
  const std::string cmd = "cd '" + cwd.path().string() + "' && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                          env + " timeout 60 '" + binary + "' " + args + " </dev/null >/dev/null 2>'" +
                          (cwd / "stderr").string() + "'";
  const int status = std::system(cmd.c_str());
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, cwd.read("stderr")};
  std::filesystem::remove(cwd / "stderr");
  return r;
}

TEST(WindowModule, WithoutItTheWindowStopsAtOnceAndAutoGoesOnWithout) {
  // A copy of the command alone: no module beside it or in its library folder.
  TempDir cwd;
  std::filesystem::create_directories(cwd / "bin");
  std::filesystem::copy_file(KORVEL_BINARY, cwd / "bin/korvel");
  const std::string korvel = (cwd / "bin/korvel").string();

  const Result sdl = run(cwd, korvel, "DISPLAY=:0", "-C '" KORVEL_DEMO_DIR "' --display sdl");
  EXPECT_EQ(sdl.exitCode, 64);
  EXPECT_EQ(
      sdl.err,
      "korvel: no window can be opened: the window host is not installed (the package korvel-window has "
      "it)\n");
  // A display is named, but there is no window host: headless (no terminal
  // here), whose key script, none, runs out at the first key wait.
  const Result automatic = run(cwd, korvel, "DISPLAY=:0", "-C '" KORVEL_DEMO_DIR "'");
  EXPECT_EQ(automatic.exitCode, 3) << automatic.err;
  EXPECT_EQ(automatic.err.find("window"), std::string::npos) << automatic.err;
}

#ifdef KORVEL_WINDOW_MODULE
TEST(WindowModule, TheCommandOpensTheWindowFromIt) {
  if (!test::haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  test::XvfbServer server;
  if (!server.ok()) GTEST_SKIP() << "Xvfb did not start";
  // A folder without its resource file: the window opens, the program stops
  // on run-time error 2 and the window shows the report (for no time here).
  TempDir cwd;
  TempDir net;
  std::filesystem::copy_file(KORVEL_DEMO_DIR "/KORVEL.DAT", net / "KORVEL.DAT");
  const Result r = run(cwd, KORVEL_BINARY, "DISPLAY=" + server.display(),
                       "-C '" + net.path().string() + "' --display sdl --report-wait 0");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("Runtime error 2: file not found (KORVEL.VGA in "), std::string::npos) << r.err;
}

// The module's names that it leaves to the command.
std::set<std::string> dynamicSymbols(const std::string& file, bool defined) {
  const std::string cmd = std::string("nm -D ") + (defined ? "--defined-only" : "--undefined-only") + " '" +
                          file + "' 2>/dev/null";
  std::set<std::string> names;
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::istringstream fields(line);
      std::string a;
      std::string b;
      std::string c;
      fields >> a >> b >> c;
      names.insert(c.empty() ? b : c);  // "U name" or "address T name"
    }
    pclose(p);
  }
  return names;
}

TEST(WindowModule, NeedsNothingOfThePlatformThatTheCommandLacks) {
  if (!test::haveProgram("nm")) GTEST_SKIP() << "nm is not installed";
  const auto needed = dynamicSymbols(KORVEL_WINDOW_MODULE, false);
  const auto exported = dynamicSymbols(KORVEL_BINARY, true);
  ASSERT_FALSE(exported.empty()) << "korvel exports nothing";
  int ours = 0;
  for (const std::string& name : needed) {
    if (name.find("6korvel") == std::string::npos) continue;  // the system's libraries
    ++ours;
    EXPECT_TRUE(exported.count(name)) << name << " is not in korvel";
  }
  EXPECT_GT(ours, 0) << "the module has its own copy of the platform";
}
#endif

}  // namespace
}  // namespace korvel
