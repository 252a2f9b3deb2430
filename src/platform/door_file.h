// A BBS door's drop file, DOOR32.SYS: how the board hands a caller to the
// desk. Its lines, counted from 1:
//   1  the connection: 0 local (the console), 1 serial, 2 telnet
//   2  the connection's handle: for telnet, the socket's descriptor, which
//      the desk inherits
//   6  the caller's real name, 7 their handle
//   9  the caller's time left on the board, in minutes
//   10 the caller's emulation: 0 ASCII, 1 ANSI (2 and up: richer kinds of
//      ANSI terminal)
// Everything is checked before the run makes anything: a drop file the
// desk cannot serve ends the run at once with a message.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A drop file the desk cannot serve; what() is the message for the operator.
struct DoorFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class DoorConnection { Local = 0, Serial = 1, Telnet = 2 };

struct DoorFile {
  DoorConnection connection = DoorConnection::Local;
  int handle = -1;       // the socket's descriptor (telnet)
  int minutesLeft = -1;  // -1: not given
  int emulation = 1;     // 0 ASCII, 1 ANSI (the default when not given)
  std::string realName;  // may be empty
};

// True when `name` is `lower` but for the case of its ASCII letters.
bool equalsIgnoringCase(std::string_view name, std::string_view lower);

// A drop file's lines (CR LF, LF or CR ends one), read only from a regular
// file and never more than its first 64 kB. Throws DoorFileError when it
// cannot be read or is no regular file.
std::vector<std::string> readDropFileLines(const std::filesystem::path& path);

// True when the file is a DOOR32.SYS by its name ("door32.sys" in any case)
// or, under another name, by its first line, a single digit. A DOOR.SYS
// (first line "COMn:") is not: it names no connection of its own, and its
// caller is on standard input and output.
bool isDoor32File(const std::filesystem::path& path);

// Reads a DOOR32.SYS. Throws DoorFileError when the file cannot be read,
// line 1 or 2 is missing or no number, or line 9 or 10 is given and no
// number.
DoorFile readDoor32File(const std::filesystem::path& path);

// Checks that the desk serves the drop file's connection: local, or telnet
// on a descriptor that is an open socket. Throws DoorFileError naming what
// is wrong.
void checkDoorConnection(const DoorFile& door, const std::filesystem::path& shown);

}  // namespace korvel
