// The korvel executable's command line, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/fixtures.h"

namespace korvel {
namespace {

using test::TempDir;

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs the binary from `cwd` with the arguments (already shell-quoted).
Result runKorvel(const TempDir& cwd, const std::string& args) {
  const std::string cmd = "cd '" + cwd.path().string() + "' && '" KORVEL_BINARY "' " + args +
                          " </dev/null >'" + (cwd / "stdout").string() + "' 2>'" + (cwd / "stderr").string() +
                          "'";
  const int status = std::system(cmd.c_str());
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, cwd.read("stdout"), cwd.read("stderr")};
  std::filesystem::remove(cwd / "stdout");
  std::filesystem::remove(cwd / "stderr");
  return r;
}

bool contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

TEST(Cli, HelpVersionAndUsageErrors) {
  TempDir cwd;
  Result help = runKorvel(cwd, "--help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--display", "--keys", "--snapshots", "--clock", "--directory", "--trace"})
    EXPECT_TRUE(contains(help.out, option)) << option;
  EXPECT_TRUE(contains(help.out, "70 internal error")) << help.out;
  Result version = runKorvel(cwd, "--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(contains(version.out, "korvel 1.02")) << version.out;
  EXPECT_EQ(runKorvel(cwd, "--bogus").exitCode, 64);
  EXPECT_EQ(runKorvel(cwd, "--clock sometimes").exitCode, 64);
  cwd.write("bad.keys", "Enter\nwait:soon\n");
  Result bad = runKorvel(cwd, "--display headless --keys bad.keys");
  EXPECT_EQ(bad.exitCode, 64);
  EXPECT_TRUE(contains(bad.err, "line 2")) << bad.err;
}

TEST(Cli, MissingFilesStopWithRuntimeError2) {
  TempDir cwd;
  std::filesystem::create_directory(cwd / "empty");
  Result r = runKorvel(cwd, "--display headless -C empty");
  EXPECT_EQ(r.exitCode, 2);
  // The report names the file and the folder the program looked in.
  const std::string folder = std::filesystem::absolute(cwd / "empty").lexically_normal().string();
  EXPECT_EQ(r.err, "Runtime error 2: file not found (KORVEL.VGA in " + folder + ")\n");
  EXPECT_TRUE(contains(r.out, "Korvel Member Desk  Version 1.02 (07/29/95)\n")) << r.out;
}

TEST(Cli, HeadlessRunOnTheDemoNetwork) {
  // Paths on the command line are taken from where korvel was started;
  // -C only sets the folder the program itself works in.
  TempDir cwd;
  cwd.write("menu.keys", "wait:7000 snap:menu\n");
  Result atMenu = runKorvel(cwd, "--display headless -C '" KORVEL_DEMO_DIR
                                 "' --keys menu.keys --snapshots shots --trace trace.txt");
  EXPECT_EQ(atMenu.exitCode, 3);
  EXPECT_EQ(atMenu.err, "key script ended\n");
  EXPECT_EQ(cwd.read("shots/menu.vram").size(), 64000u);
  EXPECT_EQ(cwd.read("shots/menu.pal").size(), 768u);
  EXPECT_TRUE(cwd.exists("shots/menu.png"));
  EXPECT_EQ(cwd.read("trace.txt"), "t=1000 mode 0x13\n");

  cwd.write("quit.keys", "\"Q\"\n");
  Result quit = runKorvel(cwd, "-C '" KORVEL_DEMO_DIR "' --display headless --keys quit.keys");
  EXPECT_EQ(quit.exitCode, 0) << quit.err;
  EXPECT_TRUE(contains(quit.out, "1.02")) << quit.out;  // the exit screen, as plain text
  EXPECT_FALSE(contains(quit.out, "\x1b[")) << "colours only to a terminal";
}

}  // namespace
}  // namespace korvel
