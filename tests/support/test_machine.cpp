/*
 * Layers a scripted keyboard, a virtual clock and an event log over the shared machine. Overrides
 * that change machine state call the base first, then log the event at the current clock time.
 * Keys leave the queue front in order, and due() decides whether the front one has arrived. The
 * polls, keyPressed() and readKey(), also mark where a wait begins, and the screen is kept at that
 * moment. delay() and a blocking readKey() are what move the clock, and a limit overrun ends the
 * run by exception.
 */
#include "support/test_machine.h"

#include <algorithm>
#include <memory>

namespace korvel::test {

TestMachine::TestMachine(uint32_t heapBytes) : Machine(dir.path(), heapBytes) {}

int TestMachine::fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) {
  const int result = Machine::fileOpen(name, mode, handle);
  if (result == ioerr::kOk) ++openFiles_;
  return result;
}

int TestMachine::fileClose(FileHandle handle) {
  const int result = Machine::fileClose(handle);
  // A close that fails to commit a created file still gives the handle back.
  if (result != ioerr::kInvalidHandle) --openFiles_;
  return result;
}

void TestMachine::type(std::initializer_list<int> codes, uint64_t atMs) {
  for (int c : codes) keys.push_back(TestKey{static_cast<uint8_t>(c), atMs});
}

bool TestMachine::due(const TestKey& key) const {
  // Both time limits are inclusive: a key due at 50 is absent at 49 and there at 50. Before the
  // first read lastRead_ is 0, so afterReadMs then counts from the clock's start.
  if (clock_ < key.atMs || clock_ < lastRead_ + key.afterReadMs) return false;
  return key.colourRegister < 0 ||
         colourWrites_[static_cast<uint8_t>(key.colourRegister)] >= key.colourWrites;
}

void TestMachine::startWaiting() {
  if (!waiting_) return;
  frames.push_back(video_);
  waiting_ = false;
}

bool TestMachine::keyPressed() {
  startWaiting();
  return !keys.empty() && due(keys.front());
}

uint8_t TestMachine::readKey() {
  startWaiting();
  if (keys.empty()) stop("a key read with no key left");
  const TestKey key = keys.front();
  if (!due(key)) {
    // The program blocks until the key comes, which only time can bring.
    if (key.colourRegister >= 0 && colourWrites_[static_cast<uint8_t>(key.colourRegister)] < key.colourWrites)
      stop("a key read that waits for colour writes that never come");
    // Jumps to the latest of the key's times. With the last read at 50 and afterReadMs 30 the
    // clock goes to 80; it cannot go back, since its own value is among the candidates.
    clock_ = std::max({clock_, key.atMs, lastRead_ + key.afterReadMs});
  }
  keys.pop_front();
  lastRead_ = clock_;
  idleSince_ = clock_;
  record(MachineEvent::Kind::KeyRead, key.code);
  // The first code of an extended key leaves the key half read.
  extendedHalf_ = key.code == 0 && !extendedHalf_;
  // For the codes 0, 72 the first sets extendedHalf_ and starts no new wait; the 72 clears it and
  // does. A 0 read as the second half also clears it, so 0, 0 is one whole key.
  if (!extendedHalf_) waiting_ = true;
  return key.code;
}

void TestMachine::sound(unsigned hertz) {
  record(MachineEvent::Kind::Tone, hertz);
}

void TestMachine::noSound() {
  record(MachineEvent::Kind::ToneOff, 0);
}

void TestMachine::delay(unsigned milliseconds) {
  // Logged before the clock moves, so the event carries the delay's start, while screensAt is
  // keyed by its end.
  record(MachineEvent::Kind::Delay, milliseconds);
  clock_ += milliseconds;
  if (screenTimes.count(clock_)) screensAt[clock_] = video_;
  if (probe >= 0) probed.emplace_back(milliseconds, video_[static_cast<std::size_t>(probe)]);
  if (!keys.empty()) idleSince_ = clock_;
  // Idle time runs from the last moment a key was queued. With a limit of 100 and the last key
  // read at 1000, the clock may reach 1100 and stops the run at 1101.
  if (keys.empty() && clock_ - idleSince_ > idleLimitMs) stop("waiting with no key left");
  if (clock_ > clockLimitMs) stop("the clock ran past its limit");
}

void TestMachine::setVideoMode(uint8_t mode) {
  Machine::setVideoMode(mode);
  record(MachineEvent::Kind::Mode, mode);
}

void TestMachine::setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Machine::setColourRegister(index, red, green, blue);
  record(MachineEvent::Kind::Colour, index);
  log.back().red = red;
  log.back().green = green;
  log.back().blue = blue;
  ++colourWrites_[index];
}

void TestMachine::onConsoleWrite(std::string_view text) {
  record(MachineEvent::Kind::Console, 0);
  log.back().text = std::string(text);
}

void TestMachine::showScreen(const Frame& screen) {
  video_ = screen;
}

void TestMachine::record(MachineEvent::Kind kind, unsigned value) {
  MachineEvent& e = log.emplace_back();
  e.kind = kind;
  e.timeMs = clock_;
  e.value = value;
}

void TestMachine::stop(const std::string& why) const {
  throw HostStop{3, "test machine at " + std::to_string(clock_) + " ms: " + why};
}

void TestMachine::clearRecord() {
  log.clear();
  frames.clear();
  probed.clear();
  screensAt.clear();
  colourWrites_.fill(0);
  waiting_ = true;
}

unsigned long TestMachine::delayTotal() const {
  unsigned long total = 0;
  for (const MachineEvent& e : log)
    if (e.kind == MachineEvent::Kind::Delay) total += e.value;
  return total;
}

std::vector<std::pair<uint64_t, unsigned>> TestMachine::tones() const {
  std::vector<std::pair<uint64_t, unsigned>> out;
  for (const MachineEvent& e : log)
    if (e.kind == MachineEvent::Kind::Tone || e.kind == MachineEvent::Kind::ToneOff)
      out.emplace_back(e.timeMs, e.value);
  return out;
}

std::vector<MachineEvent> TestMachine::eventsOf(MachineEvent::Kind kind) const {
  std::vector<MachineEvent> out;
  std::copy_if(log.begin(), log.end(), std::back_inserter(out),
               [kind](const MachineEvent& e) { return e.kind == kind; });
  return out;
}

std::string TestMachine::consoleText() const {
  std::string out;
  for (const MachineEvent& e : log)
    if (e.kind == MachineEvent::Kind::Console) out += e.text;
  return out;
}

void giveScreens(ScreenState& screen) {
  screen.backgroundImage = std::make_unique<ScreenBuffer>();
  screen.workScreen = std::make_unique<ScreenBuffer>();
  screen.scratchScreen = std::make_unique<ScreenBuffer>();
}

}  // namespace korvel::test
