// The throw-away host: one entry and its folder make a --display name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "support/fixtures.h"

namespace korvel {
namespace {

TEST(ProbeHost, RunsTheDemoToItsEnd) {
  test::TempDir cwd;
  const std::string cmd = "'" KORVEL_BINARY "' --display probe -C '" KORVEL_DEMO_DIR "' </dev/null >'" +
                          (cwd / "out").string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << cwd.read("out");
  const std::string out = cwd.read("out");
  EXPECT_EQ(out.rfind("probe: exit 0\n", 0), 0u) << out;
  EXPECT_NE(out.find("1.02"), std::string::npos) << out;  // the exit screen
}

}  // namespace
}  // namespace korvel
