// Whole files through a drive, for the drives' tests.
#pragma once

#include <string>
#include <string_view>

#include "platform/drive.h"

namespace korvel::test {

// The file's bytes, read in small steps; "<missing>" when it cannot be opened.
std::string readAll(Drive& files, std::string_view name);
// Creates the file with these bytes: "ok", or the step that failed and its
// result ("close 32").
std::string writeFileThrough(Drive& files, std::string_view name, std::string_view bytes);

}  // namespace korvel::test
