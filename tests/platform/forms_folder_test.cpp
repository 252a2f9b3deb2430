// The folders of a desk served to many members: a member's name as a folder
// name, the name from a BBS drop file, and the spool's folders made safely.
#include "platform/forms_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct NameCase {
  std::string name;
  std::string folder;  // empty: refused
};

TEST(MemberFolderName, MapsOutsideNamesToSafeDistinctFolders) {
  // The hash part is the first 16 hex digits of the SHA-256 of the name
  // without the blanks around it.
  const std::vector<NameCase> cases = {
      {"Jane Doe", "jane-doe-01332c876518a793"},
      {"  Jane Doe\r\n", "jane-doe-01332c876518a793"},  // as a drop file's line may carry it
      {"jane doe", "jane-doe-ed37d99b1445238a"},        // another name, another folder
      {"Jane_Doe", "jane-doe-38abacb26310b04f"},
      {"../../etc/passwd", "etc-passwd-3754d6cb3a38e118"},  // no slash, no dots
      {".profile", "profile-ba67a16499c753f7"},             // no leading dot
      {"\xC3\x9Cn\xC3\xAF"
       "code N\xC3\xA4me",
       "n-code-n-me-93cffd05fa36beb8"},  // non-ASCII bytes
      {"Tab\x01"
       "Ctl",
       "tab-ctl-1902526d7008a521"},                                         // control bytes
      {std::string(100, 'a'), std::string(40, 'a') + "-2816597888e4a0d3"},  // capped at 40
      {"", ""},
      {"   ", ""},
      {"!!! ...", ""},
      {"\xC3\xA9\xC3\xA9", ""},
  };
  for (const NameCase& c : cases) {
    if (c.folder.empty()) {
      EXPECT_THROW(memberFolderName(c.name), FormsFolderError) << c.name;
      continue;
    }
    std::string got;
    EXPECT_NO_THROW(got = memberFolderName(c.name)) << c.name;
    EXPECT_EQ(got, c.folder) << c.name;
  }
  // A cut at 40 never leaves a "-" before the hash's own.
  EXPECT_EQ(memberFolderName(std::string(39, 'b') + " c").substr(0, 40), std::string(39, 'b') + "-");
  EXPECT_EQ(memberFolderName(std::string(39, 'b') + "  ").size(), 39u + 1 + 16);
}

TEST(MemberFolderName, RefusalSaysWhy) {
  try {
    memberFolderName("***");
    FAIL() << "no refusal";
  } catch (const FormsFolderError& e) {
    EXPECT_NE(std::string(e.what()).find("no letter or digit"), std::string::npos) << e.what();
  }
}

std::string lines(const std::vector<std::string>& ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\r\n";
  return s;
}

// DOOR32.SYS: comm type, comm handle, baud rate, BBS software, user record,
// the user's real name (line 6), their handle (line 7), ...; DOOR.SYS: port,
// baud rate, ..., the user's full name on line 10.
TEST(DropFile, TakesTheUsersNameFromItsLine) {
  TempDir dir;
  const std::string door32 =
      lines({"2", "1234", "38400", "Korvel BBS 1.0", "12", "Jane Q. Doe", "jqd", "100", "60", "1", "1"});
  dir.write("DOOR32.SYS", door32);
  EXPECT_EQ(memberFromDropFile(dir / "DOOR32.SYS"), "Jane Q. Doe");
  dir.write("door32.sys", door32);  // as Linux BBS packages write it
  EXPECT_EQ(memberFromDropFile(dir / "door32.sys"), "Jane Q. Doe");

  std::vector<std::string> door = {
      "COM1:",        "38400",        "8",       "1", "N", "Y", "Y", "Y", "Korvel BBS",
      "Dana Smith  ", "Lakeside, ON", "555-0100"};
  dir.write("DOOR.SYS", lines(door));
  EXPECT_EQ(memberFromDropFile(dir / "DOOR.SYS"), "Dana Smith");
  // Other names: told apart by the first line. Unix line ends too.
  std::string unixDoor;
  for (const std::string& l : door) unixDoor += l + "\n";
  dir.write("dropfile.1", unixDoor);
  EXPECT_EQ(memberFromDropFile(dir / "dropfile.1"), "Dana Smith");
  dir.write("dropfile.2", door32);
  EXPECT_EQ(memberFromDropFile(dir / "dropfile.2"), "Jane Q. Doe");
}

TEST(DropFile, RefusesWhatHoldsNoName) {
  TempDir dir;
  dir.write("DOOR32.SYS", lines({"2", "1234", "38400"}));                                  // too short
  dir.write("DOOR.SYS", lines({"COM1:", "1", "2", "3", "4", "5", "6", "7", "8", "   "}));  // blank name
  dir.write("NOTES.TXT", lines({"hello", "world"}));                                       // neither kind
  ASSERT_EQ(::mkfifo((dir / "PIPE.SYS").c_str(), 0600), 0);                                // never waited on
  fs::create_directory(dir / "FOLDER.SYS");
  for (const char* name : {"DOOR32.SYS", "DOOR.SYS", "NOTES.TXT", "PIPE.SYS", "FOLDER.SYS", "MISSING.SYS"})
    EXPECT_THROW(memberFromDropFile(dir / name), FormsFolderError) << name;
}

mode_t modeOf(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(SpoolFolder, EachSessionGetsANewPrivateFolder) {
  TempDir spool;
  std::vector<std::string> shown;
  std::vector<FormsFolder> open;
  for (int i = 0; i < 3; ++i) {
    const FormsFolder& f = open.emplace_back(openSpoolFolder(spool.path(), ""));
    shown.push_back(f.shown().string());
    EXPECT_EQ(f.shown().parent_path(), fs::absolute(spool.path()).lexically_normal());
    EXPECT_EQ(f.shown().filename().string().rfind("session.", 0), 0u) << f.shown();
    EXPECT_EQ(modeOf(f.shown()) & 07777, 0700u);
    EXPECT_TRUE(S_ISDIR(modeOf(f.shown())));
  }
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_NE(shown[1], shown[2]);
  EXPECT_EQ(spool.names().size(), 3u);
}

// A run's folder that it leaves empty goes with it; one with a file in it,
// or one another run still has open, stays. So a visit that failed, or
// saved nothing, leaves nothing in the spool.
TEST(SpoolFolder, AFolderLeftEmptyGoesWithItsRun) {
  TempDir spool;
  { const FormsFolder guest = openSpoolFolder(spool.path(), ""); }
  { const FormsFolder member = openSpoolFolder(spool.path(), "Jane Doe"); }
  EXPECT_EQ(spool.names(), std::vector<std::string>{});

  {
    const FormsFolder first = openSpoolFolder(spool.path(), "Jane Doe");
    {
      const FormsFolder second = openSpoolFolder(spool.path(), "Jane Doe");  // her other session
      EXPECT_EQ(second.shown(), first.shown());
    }
    EXPECT_TRUE(fs::is_directory(first.shown())) << "removed under a run that has it open";
    test::writeFile(first.shown() / "KORVEL.APP", "kept");
  }
  EXPECT_EQ(spool.names(), std::vector<std::string>{memberFolderName("Jane Doe")});
  EXPECT_EQ(spool.read(memberFolderName("Jane Doe") + "/KORVEL.APP"), "kept");
}

TEST(SpoolFolder, AMemberFindsTheirOwnFolderAgain) {
  TempDir spool;
  const FormsFolder firstRun = openSpoolFolder(spool.path(), "Jane Doe");
  const fs::path first = firstRun.shown();
  EXPECT_EQ(first.filename(), "jane-doe-01332c876518a793");
  test::writeFile(first / "KORVEL.APP", "kept");
  const FormsFolder again = openSpoolFolder(spool.path(), " Jane Doe ");
  EXPECT_EQ(again.shown(), first);
  // The name itself is kept there, for the sender of the netmail the form goes in.
  EXPECT_EQ(memberNameIn(again.fd()), "Jane Doe");
  EXPECT_EQ(test::readFile(first / kMemberNameFile), "Jane Doe\n");
  EXPECT_EQ(test::readFile(again.shown() / "KORVEL.APP"), "kept");
  EXPECT_NE(openSpoolFolder(spool.path(), "jane doe").shown(), first);
  EXPECT_THROW(openSpoolFolder(spool.path(), "???"), FormsFolderError);
}

// Links planted where the spool or a member's folder should be are refused,
// and nothing is made or changed where they point.
TEST(SpoolFolder, NeverFollowsAPlantedLink) {
  TempDir root;
  fs::create_directory(root / "spool");
  fs::create_directory(root / "elsewhere");
  fs::create_directory_symlink(root / "spool", root / "spool-link");
  EXPECT_THROW(openSpoolFolder(root / "spool-link", ""), FormsFolderError);
  EXPECT_THROW(openSpoolFolder(root / "missing", ""), FormsFolderError);
  test::writeFile(root / "plain-file", "x");
  EXPECT_THROW(openSpoolFolder(root / "plain-file", ""), FormsFolderError);

  const std::string member = memberFolderName("Jane Doe");
  fs::create_directory_symlink(root / "elsewhere", root / "spool" / member);
  try {
    openSpoolFolder(root / "spool", "Jane Doe");
    FAIL() << "a planted link was followed";
  } catch (const FormsFolderError& e) {
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  fs::remove(root / "spool" / member);
  test::writeFile(root / "spool" / member, "not a folder");
  EXPECT_THROW(openSpoolFolder(root / "spool", "Jane Doe"), FormsFolderError);
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST(SpoolFolder, AFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir spool;
  const std::string member = memberFolderName("Jane Doe");
  fs::create_directory(spool / member);
  ASSERT_EQ(::chown((spool / member).c_str(), 65534, 65534), 0);
  EXPECT_THROW(openSpoolFolder(spool.path(), "Jane Doe"), FormsFolderError);
}

}  // namespace
}  // namespace korvel
