// HostFiles: DOS-like lookup, the directory search, and the safe create.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host.h"
#include "support/drive_io.h"
#include "support/fixtures.h"
#include "support/headless_run.h"
#include "support/test_machine.h"

namespace korvel {
namespace {

using test::readAll;
using test::TempDir;
using test::writeFileThrough;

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
  // Steps: 1 the create, 2 and 3 the writes, 4 the file's flush, 5 the
  // folder's flush, after the new file has taken the old one's place.
  const std::string old("old\0form\r\n", 10);
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE(step);
    TempDir dir;
    dir.write("KORVEL.APP", old);
    HostFiles files(dir.path());
    files.failWriteOperation(step);
    const int result = createFile(files, "KORVEL.APP", {"new ", "form"});
    EXPECT_EQ(result, step <= 5 ? ioerr::kDiskWrite : 0);
    EXPECT_EQ(dir.read("KORVEL.APP"), step <= 4 ? old : "new form");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"KORVEL.APP"});  // no temporary file left
  }
}

// The temporary file is created exclusively: a link planted at its name is
// never followed; the create takes the next free name, and with every name
// it tries taken it is access denied.
TEST(HostFiles, CreateNeverFollowsALinkAtTheTemporaryName) {
  TempDir dir;
  TempDir outside;
  outside.write("TARGET", "not yours");
  dir.write("FORM.APP", "old");
  HostFiles files(dir.path());
  // The temporary names are numbered; an open create shows the number.
  FileHandle h = 0;
  ASSERT_EQ(files.open("FORM.APP", OpenMode::Create, h), 0);
  std::string temp;
  for (const std::string& n : dir.names())
    if (n != "FORM.APP") temp = n;
  ASSERT_EQ(files.close(h), 0);
  const size_t dot = temp.rfind('.', temp.size() - 5);  // ".FORM.APP.<pid>.<n>.tmp"
  ASSERT_NE(dot, std::string::npos) << temp;
  const std::string stem = temp.substr(0, dot + 1);
  const int serial = std::stoi(temp.substr(dot + 1));
  auto plant = [&](int from, int count) {
    for (int k = from; k < from + count; ++k)
      std::filesystem::create_symlink(outside / "TARGET", dir / (stem + std::to_string(k) + ".tmp"));
  };

  plant(serial + 1, 1);
  EXPECT_EQ(createFile(files, "FORM.APP", {"next name"}), 0);
  EXPECT_EQ(dir.read("FORM.APP"), "next name");
  EXPECT_EQ(outside.read("TARGET"), "not yours");
  EXPECT_EQ(dir.names().size(), 2u);  // the form and the planted link, left alone

  plant(serial + 3, 100);
  EXPECT_EQ(createFile(files, "FORM.APP", {"no name left"}), ioerr::kAccessDenied);
  EXPECT_EQ(dir.read("FORM.APP"), "next name");
  EXPECT_EQ(outside.read("TARGET"), "not yours");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(outside / "TARGET")));
}

// Only a regular file is opened for reading, at once and whatever name
// leads to it: a named pipe without a writer, an endless device, a socket
// and a folder are access denied; a link to a regular file reads it.
TEST(HostFiles, ReadingRefusesWhatIsNotARegularFile) {
  TempDir dir;
  dir.write("PLAIN", "text");
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "PIPE", dir / "PIPELINK");
  std::filesystem::create_symlink(dir / "PLAIN", dir / "PLAINLINK");
  std::filesystem::create_directory(dir / "FOLDER");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = (dir / "SOCK").string();
  const bool haveSocket = sockPath.size() < sizeof addr.sun_path;
  if (haveSocket) {
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  HostFiles files(dir.path());
  std::vector<std::string> refused = {"PIPE", "pipe", "PIPELINK", "/dev/zero", "/dev/null", "FOLDER"};
  if (haveSocket) refused.push_back("SOCK");
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    FileHandle h = 0;
    EXPECT_EQ(files.open(name, OpenMode::Read, h), ioerr::kAccessDenied);
  }
  EXPECT_EQ(readAll(files, "PLAINLINK"), "text");
  ::close(sock);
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

// A nodelist path that names a named pipe: the board list finds no ordinary
// file and shows its not-found page; the map, which opens the nodelist
// unasked, stops with the run-time error 5 (access denied) instead of
// waiting for a writer. Neither run waits on the pipe.
TEST(HostFiles, ANamedPipeAsTheNodelistNeverBlocksTheProgram) {
  TempDir dir;
  test::writeVgaFile(dir.path());
  test::writeDatFile(dir.path(), {"NODES.PIP", "Pipe test desk", "@ Boards", "& Map", "Q Quit", "##EOF"});
  ASSERT_EQ(mkfifo((dir / "NODES.PIP").c_str(), 0600), 0);
  // The menu is up 5.4 s after the start, the first item selected.
  const test::HeadlessRun list =
      test::runHeadless(dir.path(), "wait:8000 Enter wait:5000 Esc wait:3000 \"Q\" wait:9000");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  const test::HeadlessRun map = test::runHeadless(dir.path(), "wait:8000 Down wait:1000 Enter wait:9000");
  EXPECT_EQ(map.exitCode, ioerr::kAccessDenied);
  EXPECT_NE(map.err.find(runErrorReport(ioerr::kAccessDenied)), std::string::npos) << map.err;
  EXPECT_EQ(map.host->videoMode(), kModeGraphics);  // stopped in the map, display as it was
}

// --- Holding a form -------------------------------------------------------------

TEST(HostFiles, AHeldFormIsNeitherHeldNorReplacedByAnotherRun) {
  TempDir dir;
  dir.write("KORVEL.APP", "first");
  HostFiles a(dir.path()), b(dir.path());
  EXPECT_EQ(a.hold("KORVEL.APP"), ioerr::kOk);
  EXPECT_EQ(a.hold("korvel.app"), ioerr::kOk);  // already held: still fine
  EXPECT_EQ(b.hold("KORVEL.APP"), ioerr::kSharingViolation);
  EXPECT_EQ(b.hold("korvel.app"), ioerr::kSharingViolation);
  EXPECT_EQ(writeFileThrough(b, "KORVEL.APP", "b's save"), "close 32");
  EXPECT_EQ(dir.read("KORVEL.APP"), "first");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"KORVEL.APP"});  // b's temporary file is gone

  // The holder's own saves replace it, and it stays held across them.
  EXPECT_EQ(writeFileThrough(a, "KORVEL.APP", "a's save"), "ok");
  EXPECT_EQ(dir.read("KORVEL.APP"), "a's save");
  EXPECT_EQ(b.hold("KORVEL.APP"), ioerr::kSharingViolation);
  EXPECT_EQ(writeFileThrough(a, "KORVEL.APP", "a's second save"), "ok");
  EXPECT_EQ(b.hold("KORVEL.APP"), ioerr::kSharingViolation);

  a.release("KORVEL.APP");
  EXPECT_EQ(b.hold("KORVEL.APP"), ioerr::kOk);
  EXPECT_EQ(a.hold("KORVEL.APP"), ioerr::kSharingViolation);
  b.releaseAll();
  EXPECT_EQ(a.hold("KORVEL.APP"), ioerr::kOk);
  EXPECT_EQ(dir.read("KORVEL.APP"), "a's second save");
  // Nothing there: nothing to hold, and the open that follows says so.
  EXPECT_EQ(b.hold("NONE.APP"), ioerr::kOk);
}

// A create that began while the name was free, whose name another run has
// since made and holds: its close leaves that file alone.
TEST(HostFiles, ACreateNeverTakesTheNameOfAFormHeldMeanwhile) {
  TempDir dir;
  HostFiles a(dir.path()), b(dir.path());
  FileHandle h = 0;
  ASSERT_EQ(b.open("KORVEL.APP", OpenMode::Create, h), 0);
  ASSERT_EQ(b.write(h, "b's copy", 8), 0);
  EXPECT_EQ(writeFileThrough(a, "KORVEL.APP", "a's copy"), "ok");
  ASSERT_EQ(a.hold("KORVEL.APP"), ioerr::kOk);
  EXPECT_EQ(b.close(h), ioerr::kSharingViolation);
  EXPECT_EQ(dir.read("KORVEL.APP"), "a's copy");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"KORVEL.APP"});
  // Not held: the later close replaces it, as ever; a dangling link at the
  // name is replaced too.
  a.releaseAll();
  ASSERT_EQ(b.open("KORVEL.APP", OpenMode::Create, h), 0);
  ASSERT_EQ(b.write(h, "b's copy", 8), 0);
  EXPECT_EQ(b.close(h), 0);
  EXPECT_EQ(dir.read("KORVEL.APP"), "b's copy");
  std::filesystem::create_symlink(dir / "nowhere", dir / "LINK.APP");
  EXPECT_EQ(writeFileThrough(b, "LINK.APP", "over the link"), "ok");
  EXPECT_EQ(dir.read("LINK.APP"), "over the link");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "LINK.APP"));
}

// The hold ends with the holder's process, however it ends.
TEST(HostFiles, AHoldEndsWhenItsProcessIsKilled) {
  TempDir dir;
  dir.write("KORVEL.APP", "form");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HostFiles files(dir.path());
    const char answer = files.hold("KORVEL.APP") == ioerr::kOk ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, 'y');
  HostFiles files(dir.path());
  EXPECT_EQ(files.hold("KORVEL.APP"), ioerr::kSharingViolation);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(files.hold("KORVEL.APP"), ioerr::kOk);
}

}  // namespace
}  // namespace korvel
