// The forms drive alone: a forms folder over the run's folder drive.
#include "platform/forms_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/drive_io.h"
#include "support/fixtures.h"

namespace korvel {
namespace {

using test::readAll;
using test::TempDir;
using test::writeFileThrough;

// --- A forms folder beside the run's folder ----------------------------------

class FormsFolderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    run.write("KORVEL.DAT", "data");
    run.write("OLD.APP", "a form left in the run's folder");
    forms.write("MINE.APP", "my form");
    fd = ::open(forms.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    drive = std::make_unique<FormsDrive>(runFiles, fd, forms.path());
    ::close(fd);  // the drive keeps its own
  }
  TempDir run, forms;
  int fd = -1;
  HostFiles runFiles{run.path()};
  std::unique_ptr<FormsDrive> drive;
};

// The rule: form files (by a name's last part ending in ".APP", either case)
// and everything written go to the forms folder; everything else is read
// from the run's folder.
TEST_F(FormsFolderFiles, FormFilesAndWritesGoThereAndNothingElse) {
  FormsDrive& files = *drive;
  std::string name;
  EXPECT_TRUE(files.findFirst("*.APP", attr::kArchive, name));
  EXPECT_EQ(name, "MINE.APP");
  EXPECT_FALSE(files.findFirst("*.APP", attr::kArchive, name, "MINE.APP"));  // OLD.APP is not seen
  EXPECT_FALSE(files.findFirst("OLD.APP", attr::kAnyFile, name));
  EXPECT_TRUE(files.findFirst("mine.app", attr::kArchive, name));  // case-blind there too
  EXPECT_TRUE(files.findFirst("*.DAT", attr::kArchive, name));
  EXPECT_EQ(name, "KORVEL.DAT");

  EXPECT_EQ(readAll(files, "KORVEL.DAT"), "data");
  EXPECT_EQ(readAll(files, "mine.App"), "my form");
  EXPECT_EQ(readAll(files, "OLD.APP"), "<missing>");
  EXPECT_EQ(readAll(files, "SUB\\MINE.APP"), "my form");  // by its last part alone

  EXPECT_EQ(writeFileThrough(files, "KORVEL.APP", "new form"), "ok");
  EXPECT_EQ(writeFileThrough(files, "NOTES.TXT", "any write"), "ok");
  EXPECT_EQ(writeFileThrough(files, "KORVEL.DAT", "not over the data"), "ok");
  EXPECT_EQ(forms.read("KORVEL.APP"), "new form");
  EXPECT_EQ(forms.read("NOTES.TXT"), "any write");
  EXPECT_EQ(forms.read("KORVEL.DAT"), "not over the data");
  EXPECT_EQ(run.names(), (std::vector<std::string>{"KORVEL.DAT", "OLD.APP"}));
  EXPECT_EQ(run.read("KORVEL.DAT"), "data");

  EXPECT_EQ(files.folderOf("X.APP", false), forms.path());
  EXPECT_EQ(files.folderOf("X.TXT", true), forms.path());
  EXPECT_EQ(files.folderOf("KORVEL.DAT", false), run.path());
}

// The program sees one drive: one run of handles and DOS's fifteen open
// files across both folders, and a write by its last part whatever folders
// its name gives.
TEST_F(FormsFolderFiles, OneDriveOfHandlesAcrossBothFolders) {
  FormsDrive& files = *drive;
  std::vector<FileHandle> handles;
  for (int i = 0; i < 15; ++i) {
    FileHandle h = 0;
    ASSERT_EQ(files.open(i % 2 ? "MINE.APP" : "KORVEL.DAT", OpenMode::Read, h), 0) << i;
    handles.push_back(h);
  }
  for (size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(handles[i], static_cast<FileHandle>(5 + i));
  FileHandle h = 0;
  EXPECT_EQ(files.open("KORVEL.DAT", OpenMode::Read, h), 4);
  EXPECT_EQ(files.open("MINE.APP", OpenMode::Read, h), 4);
  EXPECT_EQ(files.open("NEW.TXT", OpenMode::Create, h), 4);
  char c = 0;
  uint32_t got = 0;
  EXPECT_EQ(files.read(handles[1], &c, 1, got), 0);
  EXPECT_EQ(c, 'm');
  EXPECT_EQ(files.read(handles[2], &c, 1, got), 0);
  EXPECT_EQ(c, 'd');
  EXPECT_EQ(files.close(handles[1]), 0);
  EXPECT_EQ(files.close(handles[1]), 6);  // once only
  EXPECT_EQ(files.read(handles[1], &c, 1, got), 6);
  EXPECT_EQ(files.seek(99, 0), 6);
  ASSERT_EQ(files.open("KORVEL.DAT", OpenMode::Read, h), 0);  // a place again
  EXPECT_EQ(h, 20);
  for (FileHandle open : handles) files.close(open);
  files.close(h);

  EXPECT_EQ(writeFileThrough(files, "NODIR\\SUB\\FILE.TXT", "by its last part"), "ok");
  EXPECT_EQ(forms.read("FILE.TXT"), "by its last part");
  EXPECT_EQ(writeFileThrough(files, "..", "not over a folder"), "open 5");
  EXPECT_EQ(writeFileThrough(files, "SUB\\", "no name to write"), "open 2");
  EXPECT_EQ(readAll(files, "..\\..\\MINE.APP"), "my form");
}

// Holds go where the form is: a second run on the same forms folder can
// neither hold nor replace the form the first holds, by any spelling; the
// run's end frees it.
TEST_F(FormsFolderFiles, HoldsReachTheFormsFolder) {
  HostFiles otherRun(run.path());
  const int again = ::open(forms.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  FormsDrive other(otherRun, again, forms.path());
  ::close(again);
  EXPECT_EQ(drive->hold("SUB\\MINE.APP"), 0);
  EXPECT_EQ(other.hold("mine.app"), 32);
  EXPECT_EQ(writeFileThrough(other, "MINE.APP", "the other's save"), "close 32");
  EXPECT_EQ(forms.read("MINE.APP"), "my form");
  EXPECT_EQ(writeFileThrough(*drive, "MINE.APP", "the holder's save"), "ok");
  EXPECT_EQ(other.hold("MINE.APP"), 32);
  drive->releaseAll();
  EXPECT_EQ(other.hold("MINE.APP"), 0);
  other.release("x\\MINE.APP");
  EXPECT_EQ(drive->hold("MINE.APP"), 0);
  EXPECT_EQ(forms.read("MINE.APP"), "the holder's save");
  EXPECT_EQ(run.read("OLD.APP"), "a form left in the run's folder");
}

// The test seam reaches the writes, which all go to the forms folder.
TEST_F(FormsFolderFiles, AFailedWriteFailsInTheFormsFolder) {
  drive->failWriteOperation(2);
  FileHandle h = 0;
  ASSERT_EQ(drive->open("MINE.APP", OpenMode::Create, h), 0);
  EXPECT_EQ(drive->write(h, "lost", 4), 101);
  EXPECT_EQ(drive->close(h), 101);
  EXPECT_EQ(forms.read("MINE.APP"), "my form");
  EXPECT_EQ(forms.names(), std::vector<std::string>{"MINE.APP"});
}

}  // namespace
}  // namespace korvel
