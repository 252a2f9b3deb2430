// MemoryFiles against HostFiles: one script of file operations through the
// drive interface, run on a real folder, on the same files in memory, in
// memory over a copy of the folder, and through a forms drive laid over a
// copy of the folder (the same folder as its forms folder), must give the
// same results, error numbers, bytes and names.
#include "platform/memory_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/forms_drive.h"
#include "support/fixtures.h"

namespace korvel {
namespace {

using test::TempDir;

const std::vector<std::pair<std::string, std::string>> kFiles = {{"KORVEL.DAT", "abcdef"},
                                                                 {"korvel.dat", "lower"},
                                                                 {".hidden", "h"},
                                                                 {"Form.app", "form"},
                                                                 {"b.APP", "b"}};

// Runs the script and says what each step gave, a line a step. Handles are
// named by the order of their opening ("#0" the first tried). A forms drive
// writes by a name's last part, so `byLastPart` leaves out the one create
// that only a missing folder refuses.
std::vector<std::string> runScript(Drive& files, bool byLastPart = false) {
  std::vector<std::string> out;
  std::vector<FileHandle> handles;
  auto open = [&](std::string_view name, OpenMode mode) {
    FileHandle h = -1;
    const int result = files.open(name, mode, h);
    handles.push_back(result == ioerr::kOk ? h : -1);
    out.push_back(std::string(mode == OpenMode::Read ? "read " : "create ") + std::string(name) + ": " +
                  std::to_string(result) + (result == ioerr::kOk ? " handle " + std::to_string(h) : ""));
  };
  auto read = [&](size_t slot, uint32_t count) {
    std::string buffer(count, '?');
    uint32_t got = 0;
    const int result = files.read(handles.at(slot), buffer.data(), count, got);
    out.push_back("read #" + std::to_string(slot) + ": " + std::to_string(result) + " \"" +
                  buffer.substr(0, got) + "\"");
  };
  auto write = [&](size_t slot, std::string_view bytes) {
    out.push_back(
        "write #" + std::to_string(slot) + ": " +
        std::to_string(files.write(handles.at(slot), bytes.data(), static_cast<uint32_t>(bytes.size()))));
  };
  auto seek = [&](size_t slot, uint32_t position) {
    out.push_back("seek #" + std::to_string(slot) + ": " +
                  std::to_string(files.seek(handles.at(slot), position)));
  };
  auto atEnd = [&](size_t slot) {
    bool end = false;
    const int result = files.atEnd(handles.at(slot), end);
    out.push_back("at end #" + std::to_string(slot) + ": " + std::to_string(result) + (end ? " yes" : " no"));
  };
  auto close = [&](size_t slot) {
    out.push_back("close #" + std::to_string(slot) + ": " + std::to_string(files.close(handles.at(slot))));
  };
  auto find = [&](std::string_view pattern, uint8_t attributes) {
    std::string line = "find " + std::string(pattern) + ":";
    std::string name;
    for (bool found = files.findFirst(pattern, attributes, name, {}); found;
         found = files.findFirst(pattern, attributes, name, std::string(name)))
      line += " " + name;
    out.push_back(line);
  };

  open("KORVEL.DAT", OpenMode::Read);  // #0: as written
  open("korvel.DAT", OpenMode::Read);  // #1: folded, the first match in bytes
  read(1, 4);
  read(0, 4);
  seek(0, 100);
  read(0, 4);  // past the end: short, no error
  atEnd(0);
  seek(0, 2);
  atEnd(0);
  read(0, 10);
  write(0, "x");  // a file opened for reading
  close(0);
  close(0);  // once only
  read(0, 1);
  close(1);
  open("MISSING", OpenMode::Read);     // #2
  open("NODIR/FILE", OpenMode::Read);  // #3
  if (byLastPart) {
    handles.push_back(-1);
    out.push_back("create NODIR\\FILE: 3");
  } else {
    open("NODIR\\FILE", OpenMode::Create);
  }
  open(".", OpenMode::Read);
  open(".", OpenMode::Create);
  open("", OpenMode::Read);
  open("KORVEL.DAT/", OpenMode::Read);
  open("NEW.TXT", OpenMode::Create);  // #9
  write(9, "hello");
  seek(9, 1);
  write(9, "EY");
  read(9, 10);  // a created file reads back from where the writing is
  atEnd(9);
  seek(9, 8);
  write(9, "!");                    // zeros fill the gap
  open("NEW.TXT", OpenMode::Read);  // #10: not there before the close
  find("NEW.*", attr::kArchive);
  close(9);
  open("new.txt", OpenMode::Read);  // #11
  read(11, 20);
  atEnd(11);
  open("korvel.dat", OpenMode::Create);  // #12: replaces that one only
  write(12, "replaced");
  open("korvel.dat", OpenMode::Read);  // #13: the old contents, until the close
  close(12);
  read(13, 20);
  open("korvel.dat", OpenMode::Read);  // #14
  read(14, 20);
  open("KORVEL.DAT", OpenMode::Read);  // #15
  read(15, 20);
  find("*.APP", attr::kArchive);
  find("*.*", attr::kArchive);
  find("*.*", attr::kArchive | attr::kHidden);
  find("K?RVEL.*", 0);
  find("NODIR/*.*", attr::kAnyFile);
  find("", attr::kAnyFile);
  for (size_t slot = 0; slot < handles.size(); ++slot)
    if (handles[slot] >= 0) files.close(handles[slot]);
  // The sixteenth file open at once is one too many.
  handles.clear();
  for (int i = 0; i < 16; ++i) open("b.app", OpenMode::Read);
  for (size_t slot = 0; slot < handles.size(); ++slot)
    if (handles[slot] >= 0) close(slot);
  return out;
}

// Both scripts' steps, the first that differs named.
void expectSameSteps(const std::vector<std::string>& got, const std::vector<std::string>& expected,
                     const char* what) {
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
    ASSERT_EQ(got[i], expected[i]) << what << ", step " << i;
  EXPECT_EQ(got.size(), expected.size()) << what;
}

TEST(MemoryFiles, GiveWhatHostFilesGiveStepForStep) {
  TempDir real;
  TempDir below;
  TempDir overlaid;
  MemoryFiles memory;
  for (const auto& [name, bytes] : kFiles) {
    real.write(name, bytes);
    below.write(name, bytes);
    overlaid.write(name, bytes);
    memory.put(name, bytes);
  }
  HostFiles host(real.path());
  HostFiles belowHost(below.path());
  MemoryFiles over(belowHost);
  HostFiles overlaidRun(overlaid.path());
  const int formsFd = ::open(overlaid.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(formsFd, 0);
  FormsDrive forms(overlaidRun, formsFd, overlaid.path());
  ::close(formsFd);

  const std::vector<std::string> expected = runScript(host);
  expectSameSteps(runScript(memory), expected, "in memory");
  expectSameSteps(runScript(over), expected, "in memory over a folder");
  expectSameSteps(runScript(forms, true), expected, "through a forms drive");
  EXPECT_EQ(overlaid.names(), real.names());
  for (const std::string& name : real.names()) EXPECT_EQ(overlaid.read(name), real.read(name)) << name;

  // What the script left: in the real folder, and in memory.
  for (const std::string& name : real.names()) {
    ASSERT_NE(memory.find(name), nullptr) << name;
    EXPECT_EQ(*memory.find(name), real.read(name)) << name;
  }
  EXPECT_EQ(memory.kept().size(), real.names().size());
  // Over the folder, only what was created is kept; the folder is as it was.
  ASSERT_EQ(over.kept().size(), 2u);
  EXPECT_EQ(*over.find("NEW.TXT"), real.read("NEW.TXT"));
  EXPECT_EQ(*over.find("korvel.dat"), "replaced");
  EXPECT_EQ(below.names().size(), kFiles.size());
  for (const auto& [name, bytes] : kFiles) EXPECT_EQ(below.read(name), bytes) << name;
}

TEST(MemoryFiles, OverAFolderCreatesUnderItsSpellingAndListsBoth) {
  TempDir dir;
  dir.write("Sub/Node.Lst", "nodes");
  dir.write("Sub/zeta.app", "z");
  HostFiles folder(dir.path());
  MemoryFiles files(folder);
  FileHandle h = -1;
  ASSERT_EQ(files.open("Sub\\NODE.LST", OpenMode::Create, h), ioerr::kOk);  // replaces Node.Lst
  ASSERT_EQ(files.write(h, "new", 3), ioerr::kOk);
  ASSERT_EQ(files.close(h), ioerr::kOk);
  ASSERT_EQ(files.open("Sub/alpha.app", OpenMode::Create, h), ioerr::kOk);
  ASSERT_EQ(files.close(h), ioerr::kOk);
  EXPECT_EQ(files.open("sub/X", OpenMode::Create, h), ioerr::kPathNotFound);  // folders do not fold
  ASSERT_EQ(files.open("BIG", OpenMode::Create, h), ioerr::kOk);
  ASSERT_EQ(files.seek(h, (64u << 20) - 1), ioerr::kOk);
  EXPECT_EQ(files.write(h, "ab", 2), ioerr::kDiskWrite);  // one byte past 64 MiB
  ASSERT_EQ(files.close(h), ioerr::kOk);
  ASSERT_NE(files.find("BIG"), nullptr);
  EXPECT_EQ(files.find("BIG")->size(), 0u);
  ASSERT_NE(files.find("Sub/Node.Lst"), nullptr);
  EXPECT_EQ(*files.find("Sub/Node.Lst"), "new");
  EXPECT_EQ(dir.read("Sub/Node.Lst"), "nodes");

  std::vector<std::string> listed;
  std::string name;
  for (bool found = files.findFirst("Sub/*.*", attr::kArchive, name); found;
       found = files.findFirst("Sub/*.*", attr::kArchive, name, std::string(name)))
    listed.push_back(name);
  EXPECT_EQ(listed, (std::vector<std::string>{"Node.Lst", "alpha.app", "zeta.app"}));
}

// On its memory drive the machine names a failed file as on its folder
// drive: over a folder, with the folder; without one, by its name alone.
TEST(MemoryMachine, NamesTheFileThatFailedAsTheFolderMachineDoes) {
  // A machine on its folder drive (and a memory drive over the same folder).
  struct DiskMachine : Machine {
    using Machine::Machine;
    bool keyPressed() override { return false; }
    uint8_t readKey() override { return 0; }
    void sound(unsigned) override {}
    void noSound() override {}
    void delay(unsigned) override {}
  };
  TempDir dir;
  DiskMachine disk(dir.path());
  MemoryMachine over(dir.path());
  MemoryMachine alone;
  FileHandle h = -1;
  ASSERT_EQ(disk.fileOpen("MISSING.DAT", OpenMode::Read, h), 2);
  ASSERT_EQ(over.fileOpen("MISSING.DAT", OpenMode::Read, h), 2);
  ASSERT_EQ(alone.fileOpen("MISSING.DAT", OpenMode::Read, h), 2);
  EXPECT_EQ(over.fileFailure(2), disk.fileFailure(2));
  EXPECT_NE(disk.fileFailure(2).find("MISSING.DAT in /"), std::string::npos) << disk.fileFailure(2);
  EXPECT_EQ(alone.fileFailure(2), "MISSING.DAT");
  EXPECT_EQ(over.fileFailure(2, false), "MISSING.DAT");
}

}  // namespace
}  // namespace korvel
