// Where a run keeps its form files when many members use one desk: a forms
// folder of the operator's (--forms), or a folder of the run's own inside a
// spool (--forms-spool): a new one for each run, or the member's own, found
// again on the next visit.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel {

class Drive;
class HostCore;

struct HostOptions;

// A forms folder that cannot be had, or a member's name that cannot name
// one; what() is the message for the user.
struct FormsFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An open folder: the descriptor the file layer works under, and its path
// for reports. A run's folder in a spool (`spoolFd`, `madeName`) is removed
// again when the run leaves it empty and no other run has it open, so a
// visit that failed, or saved nothing, leaves nothing behind.
class FormsFolder {
 public:
  FormsFolder(int fd, std::filesystem::path shown) : fd_(fd), shown_(std::move(shown)) {}
  FormsFolder(int fd, std::filesystem::path shown, int spoolFd, std::string madeName)
      : fd_(fd), shown_(std::move(shown)), spoolFd_(spoolFd), madeName_(std::move(madeName)) {}
  ~FormsFolder();
  FormsFolder(FormsFolder&& other) noexcept
      : fd_(other.fd_),
        shown_(std::move(other.shown_)),
        spoolFd_(other.spoolFd_),
        madeName_(std::move(other.madeName_)) {
    other.fd_ = -1;
    other.spoolFd_ = -1;
  }
  FormsFolder(const FormsFolder&) = delete;
  FormsFolder& operator=(const FormsFolder&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& shown() const { return shown_; }

 private:
  int fd_;
  std::filesystem::path shown_;
  int spoolFd_ = -1;
  std::string madeName_;
};

// --forms DIR: an existing folder, taken as it is.
FormsFolder openFormsFolder(const std::filesystem::path& dir);

// --forms-spool DIR: a folder of this run's own inside the spool, which must
// exist and must not be a symbolic link. Without a member, a new folder
// "session.<random>" (mode 0700, made here, never one that was there); with
// one, the member's folder (memberFolderName), made on the first visit.
// Either must be a real folder of this user, never a link planted in its
// place.
FormsFolder openSpoolFolder(const std::filesystem::path& spool, std::string_view member);

// A member's folder keeps the member's name, as given, in this file (one
// line), so that what is sent on from the spool can name its sender.
inline constexpr const char* kMemberNameFile = ".member";
// The name kept in a member's folder (open as `folderFd`), or "" when it
// keeps none.
std::string memberNameIn(int folderFd);

// The SHA-256 of the bytes in hex digits, its first `digits` of 64.
std::string sha256Hex(std::string_view bytes, size_t digits = 64);
// A name from outside as a safe part of a file name: ASCII letters (lower
// case) and digits kept, every run of other bytes one "-", none at either
// end, at most `max` characters; "" when no letter or digit is left.
std::string safeNamePart(std::string_view name, size_t max);

// The same in two steps, so that a run makes nothing before it is sure to
// start: the constructor opens the spool and checks the member's name (a
// refusal there makes nothing); take() makes or finds the run's folder.
// Every run holds a shared lock on its spool folder while it has it open,
// and only a run that holds it alone removes it (FormsFolder).
class FormsSpool {
 public:
  FormsSpool(const std::filesystem::path& spool, std::string_view member);
  ~FormsSpool();
  FormsSpool(const FormsSpool&) = delete;
  FormsSpool& operator=(const FormsSpool&) = delete;
  FormsFolder take();

 private:
  int fd_ = -1;
  std::filesystem::path spool_;
  std::string memberName_;  // the member's folder; empty: a new session folder
  std::string member_;      // the member's name as given, kept in the folder
};

// The forms folder of a run whose host has started: --forms's, the run's
// own in the spool (made now), or none. Throws FormsFolderError.
std::shared_ptr<const FormsFolder> formsFolderFor(const HostOptions& options);

// Every runner's one step once its host has started: the forms folder the
// options name, if any, made (for a spool), and the forms drive over it laid
// over the host's drive (forms_drive.h); null without one. The drive keeps
// the folder; it must outlive the host's file calls. Throws FormsFolderError.
std::shared_ptr<Drive> giveFormsFolder(HostCore& host, const HostOptions& options);

// The folder name of a member's name, which comes from outside: blanks
// around it are dropped; then ASCII letters (lower-cased) and digits are
// kept and every run of other bytes becomes one "-", with no "-" at either
// end, at most 40 characters; then "-" and 16 hex digits of the SHA-256 of
// the name's bytes, so that names alike in letters stay apart. So the result
// has no slash, no dot, no control or non-ASCII byte. Throws FormsFolderError
// when no letter or digit is left.
std::string memberFolderName(std::string_view name);

// The member's name from a BBS drop file: DOOR32.SYS (line 6, the user's
// real name; line 7 is their handle) or DOOR.SYS (line 10, the user's full
// name), told apart by the file's name, else by its first line ("COMn:"
// begins a DOOR.SYS, a single digit a DOOR32.SYS). Throws FormsFolderError
// when the file cannot be read, is of neither kind or lacks the name.
std::string memberFromDropFile(const std::filesystem::path& path);

}  // namespace korvel
