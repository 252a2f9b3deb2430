// The machine the unit tests run the program's parts on: the shared PC of
// every host (its video memory, colour registers, text console, heap budget
// and DOS-like files with their case-blind lookup), in a temporary folder of
// its own, with a keyboard that the test feeds, a silent speaker and a
// virtual clock. It records what the program did so a test can look at it.
//
// The clock moves only when the program waits: by each delay(), and when
// readKey() blocks for a key the test made due at a later time. A key is in
// the keyboard once every condition the test gave it holds.
//
// Runs end on their own: reading a key with none left, or letting the clock
// run idleLimitMs with no key left to type, or past clockLimitMs, stops with
// a HostStop, so a program that never leaves fails its test instead of
// hanging it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "screen/screen.h"
#include "support/fixtures.h"

namespace korvel::test {

using Frame = std::array<uint8_t, kScreenBytes>;

struct TestKey {
  uint8_t code = 0;
  uint64_t atMs = 0;         // not there before this clock time
  uint64_t afterReadMs = 0;  // nor sooner than this after the key before it was read
  int colourRegister = -1;   // nor before this colour register (when one is named)
  int colourWrites = 0;      // has been written this often since the record was cleared
};

// One thing the program did, at the clock time it did it.
struct MachineEvent {
  enum class Kind { Delay, Tone, ToneOff, Colour, KeyRead, Mode, Console };
  Kind kind = Kind::Delay;
  uint64_t timeMs = 0;
  unsigned value = 0;  // Delay: ms; Tone: hertz; Colour: register; KeyRead: code; Mode: mode
  uint8_t red = 0, green = 0, blue = 0;  // Colour
  std::string text;                      // Console
};

namespace detail {
// Holds the folder so that it is there before the machine and gone after it.
struct OwnFolder {
  TempDir dir;
};
}  // namespace detail

class TestMachine : private detail::OwnFolder, public Machine {
 public:
  explicit TestMachine(uint32_t heapBytes = kHeapBytes);

  // --- Files: the machine's current folder -----------------------------------
  const TempDir& folder() const { return dir; }
  // Writes a file into the folder, making the folders on its path.
  void addFile(std::string_view name, std::string_view bytes) const { folder().write(name, bytes); }
  // Handles the program holds open.
  int openFiles() const { return openFiles_; }

  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int fileClose(FileHandle handle) override;

  // --- Keyboard --------------------------------------------------------------
  std::deque<TestKey> keys;  // in the order the program reads them
  // Queues plain codes (an extended key is 0 and its scan code), there from
  // the clock time atMs on.
  void type(std::initializer_list<int> codes, uint64_t atMs = 0);

  bool keyPressed() override;
  uint8_t readKey() override;

  // --- Speaker, clock, display ----------------------------------------------
  void sound(unsigned hertz) override;
  void noSound() override;
  void delay(unsigned milliseconds) override;
  void setVideoMode(uint8_t mode) override;
  void setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) override;

  uint64_t clockMs() const { return clock_; }
  uint64_t idleLimitMs = 20000;
  uint64_t clockLimitMs = 3'600'000;

  // Fills video memory from a screen buffer, as a test's starting picture.
  void showScreen(const Frame& screen);
  Frame screen() const { return video_; }

  // --- The record ------------------------------------------------------------
  std::vector<MachineEvent> log;  // every delay, tone, colour write, key read, mode and console write
  // The screen each time the program began to wait for a key: its first
  // keyPressed() or readKey() after the key before was read whole (an
  // extended key's two codes are one key).
  std::vector<Frame> frames;
  // One pixel kept at every delay: (the delay's milliseconds, the pixel).
  int probe = -1;
  std::vector<std::pair<unsigned, uint8_t>> probed;
  // The screen kept whenever a delay ends on one of these clock times.
  std::set<uint64_t> screenTimes;
  std::map<uint64_t, Frame> screensAt;

  // Empties the record (the log, frames, probed pixels, kept screens and
  // the colour write counts); the clock, the keys and the screen stay. The
  // next poll for a key begins a wait.
  void clearRecord();

  unsigned long delayTotal() const;
  // (clock time, hertz) of each tone, 0 where it stops.
  std::vector<std::pair<uint64_t, unsigned>> tones() const;
  std::vector<MachineEvent> eventsOf(MachineEvent::Kind kind) const;
  // Everything written to the console, as it was written.
  std::string consoleText() const;
  int colourWrites(uint8_t index) const { return colourWrites_[index]; }

 protected:
  void onConsoleWrite(std::string_view text) override;

 private:
  bool due(const TestKey& key) const;
  void startWaiting();
  void record(MachineEvent::Kind kind, unsigned value);
  [[noreturn]] void stop(const std::string& why) const;

  uint64_t clock_ = 0;
  uint64_t lastRead_ = 0;
  uint64_t idleSince_ = 0;  // when the queue was last seen holding a key
  bool waiting_ = true;     // the next poll begins a wait
  bool extendedHalf_ = false;
  std::array<int, 256> colourWrites_{};
  int openFiles_ = 0;
};

// Gives the program's three screen buffers (background, work, scratch),
// all black, outside the machine's heap budget.
void giveScreens(ScreenState& screen);

}  // namespace korvel::test
