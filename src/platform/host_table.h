// The table of hosts the entry point chooses from. Each host's row comes
// from the host.cmake in its folder (cmake/hosts.cmake makes the table).
#pragma once

#include <vector>

#include "platform/host.h"

namespace korvel {

// A host runs the program to its end and gives the process exit code.
using HostRunner = int (*)(const HostOptions&, ProgramEntry);

struct HostEntry {
  const char* name;  // its --display name
  // --display auto tries the hosts by rank, lowest first, and takes the
  // first whose chosenByAuto() says yes (null: always).
  int autoRank;
  bool (*chosenByAuto)();
  HostRunner run;  // null: not part of this build
};

// Every host, by folder name.
const std::vector<HostEntry>& hostTable();

}  // namespace korvel
