// The one error type of the resource toolkit: a message for the user, shown
// by the command line and turned into a non-zero exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace korvel::vga {

struct VgaError : std::runtime_error {
  explicit VgaError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace korvel::vga
