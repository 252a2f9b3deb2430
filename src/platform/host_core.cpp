#include "platform/host_core.h"

#include <algorithm>

#include "platform/realtime.h"
#include "platform/runner.h"
#include "platform/text_screen.h"

namespace korvel {
namespace {

// readKey() waits in slices, so a stop signal is seen within one.
constexpr int64_t kKeyWaitSliceMicros = 1000000;

// Delays up to this long count as a poll's pause and may take the idle slack.
constexpr int64_t kShortDelayMicros = 2000;

}  // namespace

HostCore::HostCore(std::filesystem::path directory, uint32_t heapBytes, std::unique_ptr<Clock> clock,
                   HostPace pace)
    : Machine(std::move(directory), heapBytes),
      clock_(std::move(clock)),
      pace_(pace),
      tracker_(video_.data(), registers_.data(), text_.data(), &mode_) {}

void HostCore::setVideoMode(uint8_t mode) {
  Machine::setVideoMode(mode);
  if (mode == kModeGraphics || mode == kModeText) {
    modeSwitched_ = true;
    words_.reset();
  }
}

void HostCore::onConsoleWrite(std::string_view text) {
  // The banner, as it is written. After a switch of modes the text screen
  // is left on the terminal whole at the end instead.
  if (!modeSwitched_) echo(consoleEcho(text));
}

std::string HostCore::finalTextScreen(bool colour) const {
  if (!modeSwitched_ || mode_ != kModeText) return {};
  return textScreenForTerminal(text_.data(), cursorRow() - 1, colour);
}

std::array<uint8_t, kTextBytes> HostCore::reportScreen(const std::string& text) const {
  std::array<uint8_t, kTextBytes> cells{};
  TextConsole console(cells.data());
  if (mode_ == kModeText) {
    cells = text_;
    console.gotoXY(cursorColumn(), cursorRow());
  } else {
    console.fill(7);
  }
  console.write(text);
  return cells;
}

void HostCore::repaint() {
  tracker_.invalidate();
  stale_ = true;
}

void HostCore::presentNow() {
  tracker_.invalidate();
  frame(clock_->now());
}

bool HostCore::keyPressed() {
  service(clock_->now(), false);
  if (keys_.empty()) noKeyWaiting();
  stale_ = true;
  polledIdle_ = keys_.empty();
  return !keys_.empty();
}

uint8_t HostCore::readKey() {
  for (;;) {
    const int64_t now = clock_->now();
    service(now, true);
    if (!keys_.empty()) {
      readWaiting_ = false;
      const uint8_t key = keys_.front();
      keys_.pop_front();
      scanCodeNext_ = !scanCodeNext_ && key == 0;
      // Time spent waiting for a key is not owed to the next delays.
      chain_.reset();
      // What the key does is shown as soon as the display's pace allows,
      // not at the next look of a program that polls.
      nextFrame_ = std::min(nextFrame_, lastPresent_ + pace_.frameMicros);
      stale_ = true;
      return key;
    }
    readWaiting_ = true;
    noKeyWaiting();
    waitUntil(now + kKeyWaitSliceMicros);
  }
}

void HostCore::delay(unsigned milliseconds) {
  int64_t now = clock_->now();
  const int64_t deadline = chain_.next(milliseconds, now);
  service(now, false);
  int64_t until = deadline;
  if (pace_.idleSlackMicros > 0 && polledIdle_ && now < deadline && deadline - now <= kShortDelayMicros &&
      keys_.empty())
    until = deadline + pace_.idleSlackMicros;
  polledIdle_ = false;
  slackWait_ = until != deadline;
  struct EndOfSlack {
    bool& slack;
    ~EndOfSlack() { slack = false; }
  } endOfSlack{slackWait_};
  for (;;) {
    now = clock_->now();
    if (now >= until) break;
    // Past its own deadline the delay only sleeps while nothing waits.
    if (now >= deadline && (!keys_.empty() || frameDue(now))) break;
    waitUntil(until);
    service(clock_->now(), true);
  }
  stale_ = true;
}

void HostCore::service(int64_t now, bool takeAlways) {
  if (const int sig = pendingStopSignal()) throw HostStop{128 + sig, ""};
  if (takeAlways || !taken_ || pace_.pollMicros == 0 || now - lastTaken_ >= pace_.pollMicros) {
    taken_ = true;
    lastTaken_ = now;
    takeEvents(now);
    limitKeys();
  }
  if (frameDue(now) && !catchingUp(now)) frame(now);
}

void HostCore::limitKeys() {
  if (keys_.size() <= kKeyQueueKeys) return;
  // The rest of a key the program has begun to read belongs to it.
  size_t at = scanCodeNext_ ? 1 : 0;
  for (size_t held = 0; at < keys_.size() && held < kKeyQueueKeys; ++held) at += keys_[at] == 0 ? 2 : 1;
  if (at < keys_.size()) keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at), keys_.end());
}

bool HostCore::frameDue(int64_t now) const {
  return pace_.frameMicros > 0 && stale_ && now >= nextFrame_ && readyForFrame();
}

bool HostCore::catchingUp(int64_t now) const {
  return pace_.idleSlackMicros > 0 && chain_.active() && now > chain_.deadline() &&
         now - chain_.deadline() <= pace_.idleSlackMicros;
}

void HostCore::waitUntil(int64_t until) {
  const int64_t now = clock_->now();
  int64_t wake = until;
  if (pace_.frameMicros > 0 && stale_ && readyForFrame()) wake = std::min(wake, std::max(now, nextFrame_));
  if (const int64_t due = eventDeadline(); due >= 0) wake = std::min(wake, due);
  if (wake > now) waitForEvents(now, wake);
}

void HostCore::frame(int64_t now) {
  stale_ = false;
  nextFrame_ = now + pace_.frameMicros;
  ++looks_;
  const Damage damage = tracker_.collect();
  if (damage.empty()) return;
  if (holdFrame(damage, now) > now) {
    stale_ = true;  // looked at again next frame, the program running or not
    return;
  }
  const bool sent = present(damage, now);
  tracker_.presented();
  lastPresent_ = now;
  if (sent) {
    const int64_t done = clock_->now();
    reportFrame(done, done - now);
  }
}

}  // namespace korvel
