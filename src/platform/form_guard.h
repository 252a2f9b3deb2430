// The safety rules of form files, in one place, for the forms drive and the
// folder drive's saves and holds:
//
// - No name reaches past the forms folder: a name goes there by its last
//   part alone (formsFolderName), so no folder part, ".." or link on the way
//   is followed; the folder itself is opened without following a link
//   (forms_folder.h).
// - The lock: a run holds a form by an exclusive advisory lock (flock) on
//   the file itself, taken without waiting, which the kernel drops when the
//   holder's process ends however it ends (tryLock).
// - Never replacing a held form: a save takes a free name only while it is
//   still free (renameNoReplace), and replaces a file only while it holds
//   that file's lock for the moment of the move (lockForReplace).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvel {

// The name a file has in the forms folder: the last part of the program's.
std::string formsFolderName(std::string_view name);

// An exclusive hold on an open file, without waiting. 1: held; 0: another
// open of it holds it; -1: this file system keeps no such locks.
int tryLock(int fd);

// A move that fails with EEXIST instead of replacing a file that appeared at
// the name. Where the system has no such move, ENOSYS: the caller then moves
// plainly (a host of one user at a time).
int renameNoReplace(int dirfd, const char* from, const char* to);

// Before a move replaces the regular file at `target` (under `dirfd`): the
// descriptor that holds its lock for the moment of the move (the caller
// closes it after), -1 when there is nothing to hold (or no locks), or
// kHeldElsewhere when another run holds it and it must not be replaced.
inline constexpr int kHeldElsewhere = -2;
int lockForReplace(int dirfd, const std::filesystem::path& target);

}  // namespace korvel
