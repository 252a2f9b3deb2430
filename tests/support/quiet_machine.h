// A machine for unit tests that need the display, files or heap but no
// keyboard: no key is ever waiting, a key read stops the run, the speaker is
// silent and delays only add up their milliseconds.
#pragma once

#include <filesystem>

#include "platform/machine.h"

namespace korvel::test {

class QuietMachine : public Machine {
 public:
  explicit QuietMachine(std::filesystem::path dir = std::filesystem::temp_directory_path(),
                        uint32_t heapBytes = kHeapBytes)
      : Machine(std::move(dir), heapBytes) {}
  bool keyPressed() override { return false; }
  uint8_t readKey() override { throw HostStop{3, "no keys"}; }
  void sound(unsigned) override {}
  void noSound() override {}
  void delay(unsigned milliseconds) override { elapsed += milliseconds; }

  unsigned long elapsed = 0;
};

}  // namespace korvel::test
