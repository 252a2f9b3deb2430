// The safety rules of form files.
#include "platform/form_guard.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace korvel {

// Cuts a program's name to a bare file name and guards the last step of a save: renameNoReplace
// fills a free name, lockForReplace holds the old file's lock while a move replaces it.
// "a/b\C.APP" gives "C.APP".
std::string formsFolderName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

int tryLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? 0 : -1;
  }
}

int renameNoReplace(int dirfd, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE);
#else
  (void)dirfd;
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

int lockForReplace(int dirfd, const std::filesystem::path& target) {
  const int fd = ::openat(dirfd, target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only 0 refuses the move: on -1 the descriptor is returned unlocked, so a save goes on where
  // flock does not work.
  if (tryLock(fd) == 0) {
    ::close(fd);
    return kHeldElsewhere;
  }
  return fd;
}

}  // namespace korvel
