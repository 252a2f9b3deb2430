// HostFiles: DOS-like lookup, the directory search, and the safe create.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/test_machine.h"

namespace korvel {
namespace {

using test::TempDir;

std::string readAll(HostFiles& files, std::string_view name) {
  FileHandle h = 0;
  if (files.open(name, OpenMode::Read, h) != 0) return "<missing>";
  std::string s;
  char buf[7];
  uint32_t got = 0;
  do {
    EXPECT_EQ(files.read(h, buf, sizeof buf, got), 0);
    s.append(buf, got);
  } while (got == sizeof buf);
  EXPECT_EQ(files.close(h), 0);
  return s;
}

TEST(HostFiles, LooksNamesUpIgnoringCaseWhenMissing) {
  TempDir dir;
  dir.write("korvel.dat", "lower");
  dir.write("Korvel.dat", "mixed");
  dir.write("EXACT.TXT", "upper");
  dir.write("exact.txt", "lower exact");
  std::filesystem::create_directory(dir / "Sub");
  dir.write("Sub/Node.Lst", "nodes");
  HostFiles files(dir.path());
  EXPECT_EQ(readAll(files, "KORVEL.DAT"), "mixed");  // "Korvel.dat" < "korvel.dat" in bytes
  EXPECT_EQ(readAll(files, "exact.txt"), "lower exact");
  EXPECT_EQ(readAll(files, "EXACT.TXT"), "upper");
  EXPECT_EQ(readAll(files, "Sub\\NODE.LST"), "nodes");
  EXPECT_EQ(readAll(files, (dir / "sub" / "node.lst").string()), "<missing>");  // only the last part folds
  EXPECT_EQ(readAll(files, (dir / "Sub" / "node.lst").string()), "nodes");      // absolute names pass through
}

TEST(HostFiles, ErrorsAsDosNumbers) {
  TempDir dir;
  dir.write("A", "abc");
  HostFiles files(dir.path());
  FileHandle h = 0;
  EXPECT_EQ(files.open("MISSING", OpenMode::Read, h), ioerr::kFileNotFound);
  EXPECT_EQ(files.open("NODIR/FILE", OpenMode::Read, h), ioerr::kPathNotFound);
  EXPECT_EQ(files.open("NODIR/FILE", OpenMode::Create, h), ioerr::kPathNotFound);
  EXPECT_EQ(files.open(".", OpenMode::Read, h), ioerr::kAccessDenied);
  uint32_t got = 0;
  bool atEnd = false;
  char c;
  EXPECT_EQ(files.read(99, &c, 1, got), ioerr::kInvalidHandle);
  EXPECT_EQ(files.close(99), ioerr::kInvalidHandle);
  std::vector<FileHandle> handles;
  int result = 0;
  while ((result = files.open("A", OpenMode::Read, h)) == 0 && handles.size() < 100) handles.push_back(h);
  EXPECT_EQ(result, ioerr::kTooManyFiles);
  EXPECT_EQ(handles.size(), 15u);
  EXPECT_EQ(files.seek(handles[0], 2), 0);
  EXPECT_EQ(files.atEnd(handles[0], atEnd), 0);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(files.read(handles[0], &c, 1, got), 0);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(files.atEnd(handles[0], atEnd), 0);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(files.write(handles[0], "x", 1), ioerr::kAccessDenied);
  for (FileHandle k : handles) EXPECT_EQ(files.close(k), 0);
}

TEST(HostFiles, FindFirstMatchesPatternsAndAttributes) {
  TempDir dir;
  dir.write("b.app", "");
  dir.write("A.APP", "");
  dir.write("c.App", "");
  dir.write(".hidden.app", "");
  dir.write("README", "");
  std::filesystem::create_directory(dir / "Dir.APP");
  std::filesystem::create_directory(dir / "sub");
  dir.write("sub/Z.APP", "");
  ASSERT_EQ(mkfifo((dir / "0pipe.app").c_str(), 0600), 0);
  HostFiles files(dir.path());
  struct Case {
    const char* pattern;
    uint8_t attributes;
    const char* found;  // null: nothing
  };
  const Case cases[] = {
      {"*.APP", 0, "A.APP"},                  // normal files only; byte order
      {"*.app", attr::kArchive, "A.APP"},     // ignoring case; archive/read-only bits change nothing
      {"*.APP", attr::kSystem, "0pipe.app"},  // a fifo is a system entry
      {"*.APP", attr::kDirectory, "A.APP"},   // "Dir.APP" > "A.APP"
      {"D*", attr::kDirectory, "Dir.APP"},
      {"D*", 0, nullptr},
      {"*.APP", attr::kHidden, ".hidden.app"},
      {"?.APP", 0, "A.APP"},
      {"??.APP", 0, nullptr},
      {"b*", 0, "b.app"},
      {"readme", 0, "README"},
      {"*.*", 0, "A.APP"},
      {"*", attr::kAnyFile, ".hidden.app"},
      {"sub/*.app", 0, "Z.APP"},
      {"sub\\z.app", 0, "Z.APP"},
      {"nodir/*", attr::kAnyFile, nullptr},
      {"*.DAT", attr::kAnyFile, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string name = "unchanged";
    const bool found = files.findFirst(c.pattern, c.attributes, name);
    EXPECT_EQ(found, c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(name, c.found);
    }
  }
}

// findFirst, then findNext from each name found, lists every match once,
// in byte order (a high byte last), by findFirst's rules.
TEST(HostFiles, FindNextGoesOnInTheSameOrder) {
  test::TestMachine machine;
  const TempDir& dir = machine.folder();
  for (const char* name : {"c.App", "a.app", "B.APP", "\xE9.app", ".hidden.app", "notes.txt"})
    dir.write(name, "");
  std::filesystem::create_directory(dir / "Dir.APP");
  std::vector<std::string> seen;
  std::string name;
  for (bool found = machine.findFirst("*.APP", 0, name); found && seen.size() < 10;
       found = machine.findNext("*.APP", 0, std::string(name), name))
    seen.push_back(name);
  EXPECT_EQ(seen, (std::vector<std::string>{"B.APP", "a.app", "c.App", "\xE9.app"}));
}

TEST(HostFiles, FindFirstSeesSocketsAsSystemEntries) {
  TempDir dir;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir / "S.APP").string();
  if (path.size() >= sizeof addr.sun_path) GTEST_SKIP() << "temporary folder path too long for a socket";
  std::copy(path.begin(), path.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  HostFiles files(dir.path());
  std::string name;
  EXPECT_FALSE(files.findFirst("*.APP", 0, name));
  EXPECT_TRUE(files.findFirst("*.APP", attr::kSystem, name));
  ::close(fd);
}

// Creates NAME with the given chunks written; returns the first failing result.
int createFile(HostFiles& files, std::string_view name, const std::vector<std::string>& chunks) {
  FileHandle h = 0;
  if (int r = files.open(name, OpenMode::Create, h)) return r;
  for (const std::string& c : chunks) {
    if (int r = files.write(h, c.data(), static_cast<uint32_t>(c.size()))) {
      files.close(h);
      return r;
    }
  }
  return files.close(h);
}

TEST(HostFiles, CreateReplacesOnCloseKeepingPermissions) {
  TempDir dir;
  dir.write("FORM.APP", "old contents\r\n");
  ::chmod((dir / "FORM.APP").c_str(), 0640);
  HostFiles files(dir.path());
  FileHandle h = 0;
  ASSERT_EQ(files.open("form.app", OpenMode::Create, h), 0);  // replaces the file under its own name
  ASSERT_EQ(files.write(h, "new", 3), 0);
  EXPECT_EQ(dir.read("FORM.APP"), "old contents\r\n");  // untouched until the close
  ASSERT_EQ(files.close(h), 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FORM.APP"});
  EXPECT_EQ(dir.read("FORM.APP"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir / "FORM.APP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(createFile(files, "NEW.APP", {"a", "b"}), 0);
  EXPECT_EQ(dir.read("NEW.APP"), "ab");
}

TEST(HostFiles, AFailureAtAnyWriteStepKeepsTheOldFile) {
  // Steps: 1 the create, 2 and 3 the writes, 4 the closing commit.
  for (int step = 1; step <= 5; ++step) {
    SCOPED_TRACE(step);
    TempDir dir;
    dir.write("KORVEL.APP", std::string("old\0form\r\n", 10));
    HostFiles files(dir.path());
    files.failWriteOperation(step);
    const int result = createFile(files, "KORVEL.APP", {"new ", "form"});
    if (step <= 4) {
      EXPECT_EQ(result, ioerr::kDiskWrite);
      EXPECT_EQ(dir.read("KORVEL.APP"), std::string("old\0form\r\n", 10));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(dir.read("KORVEL.APP"), "new form");
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"KORVEL.APP"});  // no temporary file left
  }
}

TEST(HostFiles, AnUnclosedCreateLeavesNothingBehind) {
  TempDir dir;
  dir.write("KORVEL.APP", "old");
  {
    HostFiles files(dir.path());
    FileHandle h = 0;
    ASSERT_EQ(files.open("KORVEL.APP", OpenMode::Create, h), 0);
    ASSERT_EQ(files.write(h, "half", 4), 0);
    EXPECT_EQ(dir.names().size(), 2u);  // the temporary file, beside the old one
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"KORVEL.APP"});
  EXPECT_EQ(dir.read("KORVEL.APP"), "old");
}

}  // namespace
}  // namespace korvel
