// The forms drive: a forms folder laid over the run's drive, so that the
// run's folder is only ever read and the form files live apart from it
// (--forms, --forms-spool, the member's folder).
//
// The rule, by the name the program gives: every file opened for writing,
// every name whose last part ends in ".APP" (either case) and every
// directory search whose pattern's last part ends in ".APP" go to the forms
// folder, by that last part alone (form_guard.h); everything
// else goes to the run's drive as it is. The two share one space of handles
// and DOS's limit of open files, so the program sees one drive; holds and
// the folders that reports show pass through to the drive a name goes to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/drive.h"
#include "platform/files.h"

namespace korvel {

// Whether a name goes to the forms folder (by formsFolderName, form_guard.h).
bool goesToFormsFolder(std::string_view name, bool forWrite);

class FormsDrive final : public Drive {
 public:
  // Over `run` (which must outlive it), the forms folder open as `formsFd`
  // (duplicated: the caller keeps its own), shown in reports as `shown`.
  // `keep` stays alive as long as the drive (the folder's owner).
  FormsDrive(Drive& run, int formsFd, std::filesystem::path shown, std::shared_ptr<const void> keep = {});
  ~FormsDrive() override;
  FormsDrive(const FormsDrive&) = delete;
  FormsDrive& operator=(const FormsDrive&) = delete;

  int open(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int seek(FileHandle handle, uint32_t position) override;
  int read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;
  int write(FileHandle handle, const void* buffer, uint32_t count) override;
  int atEnd(FileHandle handle, bool& atEnd) override;
  int close(FileHandle handle) override;
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                 std::string_view after = {}) override;

  int hold(std::string_view name) override;
  void release(std::string_view name) override;
  void releaseAll() override;
  std::filesystem::path folderOf(std::string_view name, bool forWrite) const override;
  // Every write-side operation goes to the forms folder: so does the seam.
  void failWriteOperation(int n) override { forms_.failWriteOperation(n); }

 private:
  struct Opened {
    Drive* drive;
    FileHandle handle;
  };
  const Opened* find(FileHandle handle) const;

  Drive& run_;
  HostFiles forms_;
  std::shared_ptr<const void> keep_;
  std::map<FileHandle, Opened> open_;
  FileHandle next_ = 5;
};

}  // namespace korvel
