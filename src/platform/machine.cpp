// The shared PC: display memory, colour registers, the text console, files
// and the heap budget.
#include "platform/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvel {

Machine::Machine(std::filesystem::path directory, uint32_t heapBytes)
    : files_(std::in_place, std::move(directory)), drive_(&*files_), heapBytes_(heapBytes) {
  // The program starts on the text screen the shell left: blank, light grey.
  console_.fill(7);
}

Machine::Machine(uint32_t heapBytes) : heapBytes_(heapBytes) {
  console_.fill(7);
}

void Machine::setVideoMode(uint8_t mode) {
  if (mode == kModeGraphics) {
    video_.fill(0);
    registers_ = defaultVgaPalette();
  } else if (mode == kModeText) {
    console_.fill(7);
  } else {
    return;  // a mode this machine does not have: nothing changes
  }
  mode_ = mode;
}

void Machine::setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  registers_[index * 3 + 0] = red & 63;
  registers_[index * 3 + 1] = green & 63;
  registers_[index * 3 + 2] = blue & 63;
}

int Machine::consoleWrite(std::string_view text) {
  console_.write(text);
  onConsoleWrite(text);
  return ioerr::kOk;
}

// Each file operation's result is noted with the system's error of the
// moment, so a run that stops on it can say what failed.
int Machine::note(int result, const char* action, std::string_view name, int error) {
  lastFailure_ = result == ioerr::kOk ? Failure{} : Failure{action, std::string(name), result, error};
  return result;
}

std::string_view Machine::nameOf(FileHandle handle) {
  const auto w = writing_.find(handle);
  failedWriting_ = w != writing_.end() && w->second;
  const auto it = names_.find(handle);
  return it == names_.end() ? std::string_view("a file") : std::string_view(it->second);
}

int Machine::fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) {
  errno = 0;
  const int result = drive_->open(name, mode, handle);
  const int error = errno;
  if (result == ioerr::kOk) {
    names_[handle] = std::string(name);
    writing_[handle] = mode == OpenMode::Create;
  }
  failedWriting_ = mode == OpenMode::Create;
  return note(result, mode == OpenMode::Read ? "opening" : "creating", name, error);
}
int Machine::fileSeek(FileHandle handle, uint32_t position) {
  errno = 0;
  const int result = drive_->seek(handle, position);
  return note(result, "seeking in", nameOf(handle), errno);
}
int Machine::fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  errno = 0;
  const int result = drive_->read(handle, buffer, count, got);
  return note(result, "reading", nameOf(handle), errno);
}
int Machine::fileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  errno = 0;
  const int result = drive_->write(handle, buffer, count);
  return note(result, "writing", nameOf(handle), errno);
}
int Machine::fileAtEnd(FileHandle handle, bool& atEnd) {
  errno = 0;
  const int result = drive_->atEnd(handle, atEnd);
  return note(result, "reading", nameOf(handle), errno);
}
int Machine::fileClose(FileHandle handle) {
  errno = 0;
  const int result = drive_->close(handle);
  const int error = errno;
  const std::string name(nameOf(handle));
  names_.erase(handle);
  writing_.erase(handle);
  // A close that succeeds keeps the failure noted before it: the files a
  // stopping program still has open are closed on its way out, after the
  // failure that stopped it.
  if (result == ioerr::kOk) return result;
  return note(result, "closing", name, error);
}
bool Machine::findFirst(std::string_view pattern, uint8_t attributes, std::string& name) {
  return drive_->findFirst(pattern, attributes, name, {});
}
bool Machine::findNext(std::string_view pattern, uint8_t attributes, std::string_view after,
                       std::string& name) {
  return drive_->findFirst(pattern, attributes, name, after);
}

std::string Machine::fileFailure(int code, bool withFolder) const {
  const Failure& f = lastFailure_;
  if (f.result == ioerr::kOk || f.result != code) return {};
  std::error_code ec;
  const std::filesystem::path where = drive_->folderOf(f.name, failedWriting_);
  std::filesystem::path folder =
      where.empty() ? where : std::filesystem::absolute(where, ec).lexically_normal();
  if (folder.has_parent_path() && folder.filename().empty()) folder = folder.parent_path();
  // A file that is not there needs no more words than its name and place.
  const bool opening = f.action == "opening";
  std::string s = (opening ? std::string() : f.action + " ") + f.name;
  if (withFolder && !folder.empty()) s += " in " + folder.string();
  if (f.error != 0 && !(opening && (f.error == ENOENT || f.error == ENOTDIR))) {
    s += ": ";
    s += std::strerror(f.error);
  }
  return s;
}

bool Machine::allocate(uint32_t size) {
  if (size > maxAvail()) return false;
  heapUsed_ += size;
  return true;
}

void Machine::release(uint32_t size) {
  heapUsed_ -= std::min(size, heapUsed_);
}

}  // namespace korvel
