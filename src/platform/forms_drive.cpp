// The forms folder laid over the run's drive.
#include "platform/forms_drive.h"

#include <utility>

#include "platform/form_guard.h"

namespace korvel {

namespace {

// DOS keeps 20 handles per program, five of them taken by the standard ones.
constexpr size_t kMaxOpenFiles = 15;

}  // namespace

// A write goes there whatever its name; a read is judged by its last four characters:
// "C:\DATA\a.app" is cut to "a.app", and ".app" matches. The length is tested first because substr
// would throw on a shorter leaf.
bool goesToFormsFolder(std::string_view name, bool forWrite) {
  if (forWrite) return true;
  const std::string leaf = formsFolderName(name);
  return leaf.size() >= 4 && sameDosName(std::string_view(leaf).substr(leaf.size() - 4), ".APP");
}

FormsDrive::FormsDrive(Drive& run, int formsFd, std::filesystem::path shown, std::shared_ptr<const void> keep)
    : run_(run), forms_(formsFd, std::move(shown)), keep_(std::move(keep)) {}

// The files still open stay with the drives that opened them, which close
// them when they go (a created file never takes its name then).
FormsDrive::~FormsDrive() = default;

const FormsDrive::Opened* FormsDrive::find(FileHandle handle) const {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

int FormsDrive::open(std::string_view name, OpenMode mode, FileHandle& handle) {
  // The limit counts the files of both drives together.
  if (open_.size() >= kMaxOpenFiles) return ioerr::kTooManyFiles;
  const bool forWrite = mode == OpenMode::Create;
  Drive& drive = goesToFormsFolder(name, forWrite) ? static_cast<Drive&>(forms_) : run_;
  const std::string there = &drive == &forms_ ? formsFolderName(name) : std::string(name);
  FileHandle inner = 0;
  const int result = drive.open(there, mode, inner);
  if (result != ioerr::kOk) return result;
  // Each drive numbers its own files, so the two can give the same number; the program gets one
  // from a single count instead, and only once the open has succeeded.
  handle = next_++;
  open_[handle] = Opened{&drive, inner};
  return ioerr::kOk;
}

int FormsDrive::seek(FileHandle handle, uint32_t position) {
  const Opened* o = find(handle);
  return o ? o->drive->seek(o->handle, position) : ioerr::kInvalidHandle;
}

int FormsDrive::read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  // Cleared first, so an unknown handle reports zero bytes too.
  got = 0;
  const Opened* o = find(handle);
  return o ? o->drive->read(o->handle, buffer, count, got) : ioerr::kInvalidHandle;
}

int FormsDrive::write(FileHandle handle, const void* buffer, uint32_t count) {
  const Opened* o = find(handle);
  return o ? o->drive->write(o->handle, buffer, count) : ioerr::kInvalidHandle;
}

int FormsDrive::atEnd(FileHandle handle, bool& atEnd) {
  const Opened* o = find(handle);
  return o ? o->drive->atEnd(o->handle, atEnd) : ioerr::kInvalidHandle;
}

int FormsDrive::close(FileHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  // Copied before the erase, which destroys the entry. The handle is gone even when the inner
  // close fails, so its place is free again and a second close is refused.
  const Opened o = it->second;
  open_.erase(it);
  return o.drive->close(o.handle);
}

bool FormsDrive::findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                           std::string_view after) {
  // "*.APP" searches the forms folder alone and "*.*" the run's drive alone; the two lists are not
  // merged.
  if (goesToFormsFolder(pattern, false))
    return forms_.findFirst(formsFolderName(pattern), attributes, name, after);
  return run_.findFirst(pattern, attributes, name, after);
}

int FormsDrive::hold(std::string_view name) {
  return goesToFormsFolder(name, false) ? forms_.hold(formsFolderName(name)) : run_.hold(name);
}

void FormsDrive::release(std::string_view name) {
  // The same test as in hold(), so the release reaches the drive that was asked to hold the form.
  if (goesToFormsFolder(name, false)) {
    forms_.release(formsFolderName(name));
  } else {
    run_.release(name);
  }
}

void FormsDrive::releaseAll() {
  forms_.releaseAll();
  run_.releaseAll();
}

std::filesystem::path FormsDrive::folderOf(std::string_view name, bool forWrite) const {
  // forWrite matters here: "LIST.TXT" is shown in the run's folder for a read and in the forms
  // folder for a write.
  return goesToFormsFolder(name, forWrite) ? forms_.folderOf(name, forWrite) : run_.folderOf(name, forWrite);
}

}  // namespace korvel
