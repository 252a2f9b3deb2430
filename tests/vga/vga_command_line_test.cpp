// korvel-vga's command line: usage errors exit with 64 and say what was
// wrong; asking for help or the version is no error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// The code stays -1 unless the tool ends by a normal exit, so a failed popen or a death by signal
// can't match an expected code of 0 or 64.
struct Outcome {
  int code = -1;
  std::string output;  // stdout and stderr together
};

// The quotes keep a tool path with spaces in one piece. The arguments go to the shell unquoted and
// split at spaces, so "" starts the tool with none.
Outcome runTool(const std::string& arguments) {
  Outcome r;
  FILE* pipe = ::popen(("'" KORVEL_VGA_BINARY "' " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) r.output += buffer;
  // pclose waits for the tool and returns a wait status, not the exit code, so it has to be
  // unpacked first.
  const int status = ::pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(VgaCommandLine, UsageErrorsExitWith64AndSayWhatIsWrong) {
  struct Case {
    const char* arguments;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"frobnicate", 64, "unknown command \"frobnicate\""},
      {"Build --font f.pcf", 64, "unknown command \"Build\""},
      {"", 64, "subcommand is required"},
      {"build -o out.vga", 64, "--background is required"},
      {"inspect", 64, "file is required"},
      {"extract KORVEL.VGA", 64, "extract needs --background or --map"},
      {"--version", 0, "korvel-vga 1.02"},
      {"--help", 0, "build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = runTool(c.arguments);
    EXPECT_EQ(r.code, c.code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

}  // namespace
