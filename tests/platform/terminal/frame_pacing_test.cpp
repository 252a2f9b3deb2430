// The pace of a terminal's pictures by what they cost, on a clock of the
// test's own (microseconds).
#include "platform/terminal/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

constexpr int64_t kMs = 1000;

// Plays a program that wants a frame every 16 ms until `end` (each of
// `bytes`, whole or not), the terminal answering each `trip` after it went;
// returns when frames went out.
std::vector<int64_t> play(FramePacer& pacer, int64_t from, int64_t end, bool whole, size_t bytes,
                          int64_t trip) {
  std::vector<int64_t> sent;
  int64_t answerAt = -1;
  for (int64_t now = from; now < end; now += 16 * kMs) {
    if (answerAt >= 0 && now >= answerAt) {
      pacer.answered(answerAt);
      answerAt = -1;
    }
    if (answerAt >= 0) continue;  // one frame in flight
    if (pacer.holdUntil(whole, false, now) >= 0) continue;
    pacer.sent(whole, bytes, now);
    sent.push_back(now);
    answerAt = now + trip;
  }
  return sent;
}

TEST(FramePacing, AFadeOnAFastLinkGoesAFewFramesASecondAndItsEndAtOnce) {
  EXPECT_TRUE(FramePacer::wholePicture(100, 200));
  EXPECT_FALSE(FramePacer::wholePicture(99, 200));
  FramePacer pacer;
  // A fade of 2 s, each step a whole sixel picture of 110 kB, answered 1 ms
  // after it went: at most every quarter second, and at least each
  // budget's worth of time (1.375 s for 110 kB at 80 kB a second).
  const std::vector<int64_t> sent = play(pacer, 0, 2000 * kMs, true, 110000, kMs);
  ASSERT_GE(sent.size(), 2u);
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 1375 * kMs) << "frame " << i;
  // The link carries far more than the budget: the budget holds.
  EXPECT_DOUBLE_EQ(pacer.budget(), 80000);
  // The program waits for its key: its last picture goes at once.
  const int64_t after = sent.back() + 16 * kMs;
  EXPECT_EQ(pacer.holdUntil(true, false, after), sent.back() + 1375 * kMs);
  EXPECT_EQ(pacer.holdUntil(true, true, after), -1);

  // Small whole pictures (kitty's grey intro, a kilobyte and a half) keep
  // to four a second.
  FramePacer kitty;
  const std::vector<int64_t> small = play(kitty, 0, 1000 * kMs, true, 1500, kMs);
  ASSERT_EQ(small.size(), 4u);
  for (size_t i = 1; i < small.size(); ++i) EXPECT_GE(small[i] - small[i - 1], 250 * kMs);
}

TEST(FramePacing, ASlowLinkSkipsTheFadeButNeverHoldsAKeysChangeLong) {
  FramePacer pacer;
  // 64 kB a second and 150 ms each way: a 250 kB picture is answered
  // 4.2 s after it went.
  pacer.sent(true, 250000, 0);
  pacer.answered(4200 * kMs);
  EXPECT_NEAR(pacer.bytesPerSecond(), 250000 / 4.2, 1);
  // A quarter of the link: the next whole picture only after 250 kB at
  // about 15 kB a second (16.8 s), unless the program settles first; but
  // no change waits more than 3 s after it came due.
  EXPECT_EQ(pacer.holdUntil(true, false, 4216 * kMs), 7216 * kMs);
  EXPECT_EQ(pacer.holdUntil(true, true, 4216 * kMs), -1);
  pacer.sent(true, 250000, 4216 * kMs);
  // A key's change (the menu's bar sliding, a few kilobytes a step) waits
  // for the program to settle, at most 200 ms after it came due however
  // large the last frame was, so it goes as one frame.
  EXPECT_EQ(pacer.holdUntil(false, false, 6000 * kMs), 6200 * kMs);
  EXPECT_EQ(pacer.holdUntil(false, false, 6100 * kMs), 6200 * kMs);
  EXPECT_EQ(pacer.holdUntil(false, false, 6200 * kMs), -1);
  pacer.sent(false, 3000, 6200 * kMs);
  EXPECT_EQ(pacer.holdUntil(false, false, 7000 * kMs), 7200 * kMs);
  EXPECT_EQ(pacer.holdUntil(false, true, 7016 * kMs), -1);
  pacer.sent(false, 3000, 7016 * kMs);
  // Its answer, mostly the link's delay, reads slower than the link but
  // does not lower what the large picture measured.
  pacer.answered(7016 * kMs + 350 * kMs);
  EXPECT_NEAR(pacer.bytesPerSecond(), 250000 / 4.2, 1);
  // A large picture measures the link again: faster now.
  pacer.sent(true, 200000, 10000 * kMs);
  pacer.answered(10500 * kMs);
  EXPECT_DOUBLE_EQ(pacer.bytesPerSecond(), 400000);
  EXPECT_DOUBLE_EQ(pacer.budget(), 80000);
}

TEST(FramePacing, BeforeALargeFrameAFarLinkGetsNoFadeUntilTheProgramSettles) {
  // The first frame, small, answered 320 ms after it went: the link may
  // be slow. A fade's steps wait for the program to settle, at most 3 s
  // after that frame.
  FramePacer far;
  far.sent(true, 4000, 0);
  far.answered(320 * kMs);
  EXPECT_EQ(far.holdUntil(true, false, 400 * kMs), 3000 * kMs);
  EXPECT_EQ(far.holdUntil(true, true, 400 * kMs), -1);
  // Near (a local terminal): the steps go at the usual pace.
  FramePacer near;
  near.sent(true, 4000, 0);
  near.answered(2 * kMs);
  EXPECT_EQ(near.holdUntil(true, false, 400 * kMs), -1);
}

}  // namespace
}  // namespace korvel
