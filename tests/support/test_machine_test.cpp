// The unit tests' machine: what the tests rely on when they feed it keys and
// read its record.
#include "support/test_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::test {
namespace {

using Kind = MachineEvent::Kind;

TEST(TestMachine, IsTheSharedMachine) {
  TestMachine m(100);
  m.addFile("KORVEL.DAT", "x\r\n");
  FileHandle h = 0;
  EXPECT_EQ(m.fileOpen("korvel.dat", OpenMode::Read, h), ioerr::kOk);  // case-blind
  EXPECT_EQ(m.openFiles(), 1);
  EXPECT_EQ(m.fileClose(h), ioerr::kOk);
  EXPECT_EQ(m.openFiles(), 0);
  EXPECT_EQ(m.fileClose(h), ioerr::kInvalidHandle);
  EXPECT_EQ(m.openFiles(), 0);
  EXPECT_TRUE(m.allocate(60));
  EXPECT_FALSE(m.allocate(41));  // the budget holds
  m.setColourRegister(9, 70, 1, 255);
  EXPECT_EQ(m.colourRegisters()[27], 70 & 63);
  EXPECT_EQ(m.colourRegisters()[29], 63);
  EXPECT_EQ(m.colourWrites(9), 1);
}

TEST(TestMachine, KeysComeWhenTheirConditionsHoldAndTimeMovesOnlyWhenWaiting) {
  TestMachine m;
  m.type({'a'}, 50);
  m.keys.push_back(TestKey{'b', 0, 30});
  m.keys.push_back(TestKey{'c', 0, 0, 2, 2});
  EXPECT_FALSE(m.keyPressed());
  m.delay(49);
  EXPECT_FALSE(m.keyPressed());
  m.delay(1);
  EXPECT_TRUE(m.keyPressed());
  EXPECT_EQ(m.readKey(), 'a');
  EXPECT_EQ(m.clockMs(), 50u);
  // A read that blocks waits for its key: the clock moves to it.
  EXPECT_EQ(m.readKey(), 'b');
  EXPECT_EQ(m.clockMs(), 80u);
  m.setColourRegister(2, 0, 0, 0);
  EXPECT_FALSE(m.keyPressed());
  EXPECT_THROW(m.readKey(), HostStop);  // colour writes cannot come while it blocks
  m.setColourRegister(2, 0, 0, 0);
  EXPECT_TRUE(m.keyPressed());
  EXPECT_EQ(m.readKey(), 'c');
  EXPECT_THROW(m.readKey(), HostStop);  // none left
  EXPECT_EQ(m.clockMs(), 80u);
}

TEST(TestMachine, AWaitWithNoKeyLeftStops) {
  TestMachine m;
  m.idleLimitMs = 100;
  m.type({'k'});
  m.delay(1000);  // a key still to read: no limit
  m.readKey();
  m.delay(100);
  EXPECT_THROW(m.delay(1), HostStop);
}

// One screen per wait for a key, an extended key's two codes being one key.
TEST(TestMachine, KeepsTheScreenAtEachWaitForAKey) {
  TestMachine m;
  m.setVideoMode(kModeGraphics);
  m.type({'a', 0, 72, 'b'});
  m.videoMemory()[0] = 1;
  EXPECT_TRUE(m.keyPressed());
  m.videoMemory()[0] = 2;
  EXPECT_TRUE(m.keyPressed());  // the same wait
  m.readKey();
  m.videoMemory()[0] = 3;
  m.readKey();  // a wait begun by a read
  m.videoMemory()[0] = 4;
  m.readKey();  // the extended key's second code
  m.videoMemory()[0] = 5;
  EXPECT_TRUE(m.keyPressed());
  std::vector<int> firstPixels;
  for (const Frame& f : m.frames) firstPixels.push_back(f[0]);
  EXPECT_EQ(firstPixels, (std::vector<int>{1, 3, 5}));
}

TEST(TestMachine, RecordsWhatTheProgramDid) {
  TestMachine m;
  m.screenTimes = {15};
  m.probe = 7;
  m.setVideoMode(kModeGraphics);
  m.sound(440);
  m.videoMemory()[7] = 9;
  m.delay(15);
  m.noSound();
  m.delay(5);
  m.setVideoMode(kModeText);
  m.consoleWrite("Bye");
  m.consoleWrite("\r\n");
  EXPECT_EQ(m.delayTotal(), 20u);
  EXPECT_EQ(m.tones(), (std::vector<std::pair<uint64_t, unsigned>>{{0, 440}, {15, 0}}));
  EXPECT_EQ(m.probed, (std::vector<std::pair<unsigned, uint8_t>>{{15, 9}, {5, 9}}));
  ASSERT_EQ(m.screensAt.count(15), 1u);
  EXPECT_EQ(m.screensAt[15][7], 9);
  std::vector<unsigned> modes;
  for (const MachineEvent& e : m.eventsOf(Kind::Mode)) modes.push_back(e.value);
  EXPECT_EQ(modes, (std::vector<unsigned>{kModeGraphics, kModeText}));
  EXPECT_EQ(m.consoleText(), "Bye\r\n");
  EXPECT_EQ(m.textMemory()[0], 'B');  // the console is the machine's own
  m.clearRecord();
  EXPECT_TRUE(m.log.empty());
  EXPECT_EQ(m.clockMs(), 20u);
}

}  // namespace
}  // namespace korvel::test
