// The host core's rules on a clock of the test's: the delay chain keeps its
// total when every sleep wakes late, restarts after a stall and owes
// nothing to a key wait; the display is compared at most once per frame
// however often the program polls; a key wait sleeps until the key; a stop
// signal ends the run at the next yield.
#include "platform/host_core.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <utility>
#include <vector>

#include "platform/runner.h"
#include "support/fake_clock.h"

namespace korvel {
namespace {

constexpr int64_t kFrame = 16667;  // a 60 Hz display

// Keys that arrive at set times; every frame's damage is kept.
class ScriptedHost final : public HostCore {
 public:
  explicit ScriptedHost(int64_t lateMicros = 0, int64_t idleSlackMicros = 0)
      : ScriptedHost(std::make_unique<test::FakeClock>(), lateMicros, idleSlackMicros) {}

  struct Arrival {
    int64_t at;
    uint8_t key;
  };
  std::deque<Arrival> arrivals;
  std::vector<Damage> frames;
  std::vector<int64_t> frameTimes;
  int takes = 0;
  int waits = 0;
  int lateWaits = 0;  // waits that were told they may wake late
  test::FakeClock& fake;

  void sound(unsigned) override {}
  void noSound() override {}

 protected:
  void takeEvents(int64_t now) override {
    ++takes;
    while (!arrivals.empty() && arrivals.front().at <= now) {
      keys().push_back(arrivals.front().key);
      arrivals.pop_front();
    }
  }
  void waitForEvents(int64_t, int64_t until) override {
    ++waits;
    if (waitMayRunLate()) ++lateWaits;
    // A key ends the wait when it comes; the sleep itself wakes late.
    if (!arrivals.empty() && arrivals.front().at < until) until = arrivals.front().at;
    fake.sleepUntil(until);
  }
  bool present(const Damage& damage, int64_t now) override {
    frames.push_back(damage);
    frameTimes.push_back(now);
    return true;
  }

 private:
  ScriptedHost(std::unique_ptr<test::FakeClock> clock, int64_t lateMicros, int64_t idleSlackMicros)
      : HostCore(".", kHeapBytes, std::move(clock), HostPace{kFrame, 1000, idleSlackMicros}),
        fake(static_cast<test::FakeClock&>(clockForWaits())) {
    fake.lateMicros = lateMicros;
  }
};

TEST(HostCoreClock, DelaysKeepTheirTotalWhenEverySleepWakesLate) {
  ScriptedHost host(300);
  host.setVideoMode(kModeGraphics);
  host.delay(20);
  const int64_t start = host.fake.now();
  for (int i = 0; i < 300; ++i) {
    host.videoMemory()[i] = static_cast<uint8_t>(i + 1);  // a change to present at every step
    host.delay(1);
  }
  // 300 ms: the lateness of the wake before the start is carried, not
  // added again at every step; a delay counted from its own start would
  // come out 390 ms.
  EXPECT_EQ(host.fake.now() - start, 300000);
  // Frames at the display's pace, not at every delay; the last shows the
  // latest state.
  EXPECT_GE(host.frames.size(), 300000u / kFrame);
  EXPECT_LE(host.frames.size(), 300000u / kFrame + 3);
}

TEST(HostCoreClock, AStallRestartsTheChainAndAKeyWaitIsNotOwed) {
  ScriptedHost host;
  host.delay(10);
  host.fake.advance(100000);  // the machine stalled
  int64_t before = host.fake.now();
  host.delay(10);
  EXPECT_EQ(host.fake.now() - before, 10000) << "no rush to catch up after a stall";

  // A key 30 ms away: less than the chain's lag, but a key wait still
  // restarts it, so the next delay is whole.
  host.arrivals.push_back({host.fake.now() + 30000, 'k'});
  EXPECT_EQ(host.readKey(), 'k');
  before = host.fake.now();
  host.delay(10);
  EXPECT_EQ(host.fake.now() - before, 10000);
}

// The viewer's idle loop with the live hosts' slack: far fewer sleeps, the
// same time in all, a key seen when it comes, and frames only of a program
// that has caught up with its chain.
TEST(HostCoreClock, IdlePollsSleepPastShortDeadlinesAndKeepTheTotal) {
  ScriptedHost host(0, 10000);
  host.setVideoMode(kModeGraphics);
  host.delay(20);
  const int64_t start = host.fake.now();
  const int wakesBefore = host.waits;
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(host.keyPressed());
    host.delay(1);
  }
  EXPECT_GE(host.fake.now() - start, 1000000);
  EXPECT_LE(host.fake.now() - start, 1000000 + 10000) << "at most one slack behind its chain";
  EXPECT_LE(host.waits - wakesBefore, 1000000 / 10000 + 1000000 / kFrame + 2) << "not a sleep a millisecond";
  // Those waits may wake late; no other wait is told so.
  EXPECT_EQ(host.lateWaits, host.waits - wakesBefore);
  const int lateBefore = host.lateWaits;
  // Delays without a poll between them (an animation) keep their own
  // deadlines, as do long ones: the slack is for polls only.
  int64_t before = host.fake.now();
  for (int i = 1; i <= 50; ++i) {
    host.delay(1);
    EXPECT_LE(host.fake.now() - before, i * 1000 + 1000) << "step " << i;
  }
  before = host.fake.now();
  host.delay(100);
  host.delay(100);
  EXPECT_LE(host.fake.now() - before, 200000 + 10000);
  EXPECT_GE(host.fake.now() - before, 200000 - 10000);
  EXPECT_EQ(host.lateWaits, lateBefore) << "an animation's or a long delay's wait must wake on time";

  // A key in the middle of a slack sleep ends it: the program sees the key
  // at its next poll, not a slack later.
  const int64_t keyAt = host.fake.now() + 3500;
  host.arrivals.push_back({keyAt, 'k'});
  while (!host.keyPressed()) host.delay(1);
  EXPECT_EQ(host.fake.now(), keyAt);

  // Every frame shows a program level with its chain: each delay writes
  // its number, and a frame never shows a number behind the time.
  host.frames.clear();
  host.readKey();
  const int64_t t0 = host.fake.now();
  std::vector<std::pair<int64_t, uint8_t>> shown;
  for (int i = 1; i <= 200; ++i) {
    host.videoMemory()[0] = static_cast<uint8_t>(i);
    const size_t framesBefore = host.frames.size();
    host.delay(1);
    if (host.frames.size() > framesBefore)
      shown.emplace_back(host.frameTimes.back() - t0, host.videoMemory()[0]);
  }
  ASSERT_FALSE(shown.empty());
  for (const auto& [at, value] : shown) EXPECT_GE(value * 1000, at - 1000) << "a frame at " << at << " us";
}

TEST(HostCoreFrames, TheDisplayIsComparedOncePerFrameHoweverOftenTheProgramPolls) {
  ScriptedHost host;
  host.setVideoMode(kModeGraphics);
  host.videoMemory()[5] = 3;
  host.keyPressed();
  ASSERT_EQ(host.frames.size(), 1u);
  EXPECT_TRUE(host.frames[0].everything);

  // The viewer's idle loop for two seconds: nothing changes.
  const uint64_t looksBefore = host.displayLooks();
  const int takesBefore = host.takes;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_FALSE(host.keyPressed());
    host.delay(1);
  }
  EXPECT_EQ(host.frames.size(), 1u) << "nothing changed: nothing presented";
  EXPECT_LE(host.displayLooks() - looksBefore, 2000000u / kFrame + 2);
  // Events once per millisecond of polling (and once at each frame's look),
  // not at every yield.
  EXPECT_LE(host.takes - takesBefore, 2000 + 2000000 / kFrame + 2);

  // Polling with no time passing takes the events once.
  const int takesThen = host.takes;
  for (int i = 0; i < 1000; ++i) host.keyPressed();
  EXPECT_LE(host.takes - takesThen, 1);
}

TEST(HostCoreFrames, WhatAKeyChangesShowsAtTheNextYield) {
  ScriptedHost host;
  host.setVideoMode(kModeGraphics);
  host.delay(100);
  // The viewer polls; a key comes in the middle of a frame's interval.
  const int64_t keyAt = host.fake.now() + 500000 + kFrame / 2;
  host.arrivals.push_back({keyAt, 'x'});
  while (!host.keyPressed()) host.delay(1);
  const size_t framesBefore = host.frames.size();
  EXPECT_EQ(host.readKey(), 'x');
  host.videoMemory()[0] = 1;
  host.delay(1);
  ASSERT_EQ(host.frames.size(), framesBefore + 1) << "the change waited for the next look";
  EXPECT_LE(host.fake.now() - keyAt, 2000);
}

TEST(HostCoreFrames, AKeyWaitPresentsOnceThenSleepsUntilTheKey) {
  ScriptedHost host;
  host.setVideoMode(kModeGraphics);
  host.delay(20);
  const size_t framesBefore = host.frames.size();
  host.videoMemory()[321] = 7;
  host.arrivals.push_back({host.fake.now() + 5000000, 27});
  const int waitsBefore = host.waits;
  EXPECT_EQ(host.readKey(), 27);
  ASSERT_EQ(host.frames.size(), framesBefore + 1);
  const std::vector<ScreenRect> want = {{1, 2, 1, 2}};
  EXPECT_EQ(host.frames.back().video, want);
  // Woken only for the frame, then in slices of a second for the signals.
  EXPECT_LE(host.waits - waitsBefore, 7);
}

// A flood of keys while the program is busy: the queue keeps 512 keys, an
// extended key (0 and its scan code) counting as one and never cut in two,
// drops the rest, and takes keys again once the program has read them.
TEST(HostCoreKeys, TheQueueHolds512KeysAndDropsWhatComesWhileItIsFull) {
  ScriptedHost host;
  const auto flood = [&](std::initializer_list<std::pair<int, std::vector<uint8_t>>> runs) {
    const int64_t at = host.fake.now() + 1;
    for (const auto& [count, key] : runs)
      for (int i = 0; i < count; ++i)
        for (uint8_t b : key) host.arrivals.push_back({at, b});
    host.fake.advance(5000);
    host.keyPressed();  // the host takes them all at once
  };
  const auto readAll = [&] {
    std::vector<uint8_t> read;
    while (host.keyPressed()) read.push_back(host.readKey());
    return read;
  };
  const std::vector<uint8_t> down{0, 80};

  // 511 letters, then Down (the 512th key), then more of both.
  flood({{511, {'a'}}, {1, down}, {100, {'b'}}, {100, down}});
  std::vector<uint8_t> want(513, 'a');
  want[511] = 0;
  want[512] = 80;
  EXPECT_EQ(readAll(), want);

  // 512 letters: the Down after them is dropped whole.
  flood({{512, {'a'}}, {1, down}, {1, {'c'}}});
  EXPECT_EQ(readAll(), std::vector<uint8_t>(512, 'a'));

  // The program has read the 0 of Up when the flood comes: the scan code
  // still follows, then 512 keys.
  flood({{1, {0, 72}}});
  ASSERT_EQ(host.readKey(), 0);
  flood({{600, down}});
  EXPECT_EQ(host.readKey(), 72);
  const auto rest = readAll();
  EXPECT_EQ(rest.size(), 2u * 512);
  for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], down[i % 2]) << i;

  // Read, the queue takes keys again.
  flood({{1, {'k'}}});
  EXPECT_EQ(readAll(), std::vector<uint8_t>{'k'});
}

TEST(HostCoreStop, AStopSignalEndsTheRunAtTheNextYield) {
  ScriptedHost host;
  StopSignals signals;
  std::raise(SIGTERM);
  try {
    host.keyPressed();
    ADD_FAILURE() << "no stop";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.exitCode, 128 + SIGTERM);
  }
}

}  // namespace
}  // namespace korvel
