// The one core of every host.
//
// HostCore is the machine plus what all hosts do the same way: the keyboard
// queue, the program's yields (keyPressed, readKey, delay) with the delay
// rule on the host's Clock, the presenting of frames by damage at the
// display's pace, the console echo, the text screen left at the end, and
// the stop signals. A host adds only what is its own: where events come
// from and how it waits for them, how it draws a frame, its sound.
//
// At every yield the core takes the host's events (at most once per
// pollMicros while the program polls), and when a frame is due by the
// pace and the program has run since the last look, it compares the display
// with what was presented - once per frame, however often the program
// yields - and hands the damage to the host. A key handed to the program
// makes the next look due as soon as the pace allows a frame, so what the
// key changes shows at once. Waits end at the earliest of
// the delay's deadline, the next frame (when one may be needed), the host's
// own next event and an event arriving.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/change_tracker.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/words_model.h"

namespace korvel {

struct HostPace {
  int64_t frameMicros = 0;  // the shortest time between frames; 0: the host presents nothing
  int64_t pollMicros = 0;   // keyPressed() takes events at most this often; 0: every time
  // A short delay right after keyPressed() found no key (a program polling
  // between 1 ms delays) may sleep up to this much past its deadline; the
  // delays after it, already due, then return at once, so the chain keeps
  // every total and the program wakes a few times a frame instead of every
  // millisecond. A key or a frame due ends the sleep; delays without a poll
  // between them (the animations) keep their own deadlines. 0: none.
  int64_t idleSlackMicros = 0;
};

class HostCore : public Machine {
 public:
  // The keyboard queue holds at most this many keys (an extended key, 0
  // and its scan code, is one); keys that come while it is full are
  // dropped, as by a full keyboard buffer. Room for a pasted paragraph;
  // a flood from a busy program's terminal costs no more memory than this.
  static constexpr size_t kKeyQueueKeys = 512;

  bool keyPressed() final;
  uint8_t readKey() final;
  void delay(unsigned milliseconds) final;
  void setVideoMode(uint8_t mode) override;

  // The program's reports of what it draws land in the host's words.
  ScreenWords& screenWords() override { return words_; }
  // The words of the screen now (words_model.h); forgotten at every switch
  // of video modes.
  const WordsModel& words() const { return words_; }

  const Clock& clock() const { return *clock_; }
  // How many times the display has been compared with the presented frame.
  uint64_t displayLooks() const { return looks_; }
  // The program has switched modes at least once.
  bool modeSwitched() const { return modeSwitched_; }
  // The text screen to leave on the terminal once the run is over: the
  // rows above the cursor, when the run ends in the text mode after a
  // switch of modes; empty otherwise.
  std::string finalTextScreen(bool colour) const;

  // The end of a run that failed: a host whose user sees no terminal shows
  // the report itself before it closes.
  virtual void showReport(const std::string& /*report*/) {}
  // The end of a run that went well: a host whose user sees no terminal
  // shows the screen the program left before it closes.
  virtual void showExitScreen() {}

 protected:
  // The text screen with `text` written as the PC's console would have:
  // below the cursor of the text mode, or on a blank screen when the run
  // stopped in the graphics mode.
  std::array<uint8_t, kTextBytes> reportScreen(const std::string& text) const;
  HostCore(std::filesystem::path directory, uint32_t heapBytes, std::unique_ptr<Clock> clock, HostPace pace);

  // --- What a host adds -----------------------------------------------------
  // Takes what has arrived, without waiting: keys into keys(), and the
  // host's own events. May throw HostStop.
  virtual void takeEvents(int64_t now) = 0;
  // Waits until `until` at most, to the clock's precision; returns early
  // when an event arrives or a signal comes.
  virtual void waitForEvents(int64_t now, int64_t until) = 0;
  // True while the wait is an idle poll's delay, stretched by the slack of
  // HostPace: waking a millisecond after `until` costs the program nothing,
  // so a host need not finish with an exact sleep.
  bool waitMayRunLate() const { return slackWait_; }
  // True while readKey() waits for a key with none in the queue: the
  // program has done all it had to and stands at its key loop.
  bool waitingForKey() const { return readWaiting_; }
  // When the program's delay under way ends, or -1 outside a delay.
  int64_t delayEnd() const { return chain_.active() ? chain_.deadline() : -1; }
  // Draws what changed; true when a frame went out.
  virtual bool present(const Damage& /*damage*/, int64_t /*now*/) { return false; }
  // A frame with `damage` is due: -1 to present it, or the time until which
  // the host holds it back (what changed stays to be presented; the display
  // is looked at again each frame).
  virtual int64_t holdFrame(const Damage& /*damage*/, int64_t /*now*/) { return -1; }
  // False while the host cannot take a frame (its output still busy).
  virtual bool readyForFrame() const { return true; }
  // When takeEvents() next has something to do on its own, or -1.
  virtual int64_t eventDeadline() const { return -1; }
  // No key is waiting: keyPressed() is about to say so, or readKey() to wait.
  virtual void noKeyWaiting() {}
  // Writes the console's echo (the text written before the first mode switch).
  virtual void echo(const std::string& /*utf8*/) {}

  // The keyboard queue: a host adds whole keys; what is beyond
  // kKeyQueueKeys after takeEvents() is dropped.
  std::deque<uint8_t>& keys() { return keys_; }
  Clock& clockForWaits() { return *clock_; }
  // The words, for a host that adds to them (the tone).
  WordsModel& wordsModel() { return words_; }
  // For a host that learns its display's refresh only once it is open.
  void setPace(HostPace pace) { pace_ = pace; }
  // The next frame shows everything (a new window size, an exposed window).
  void repaint();
  // A whole frame now, whatever the pace.
  void presentNow();

  void onConsoleWrite(std::string_view text) override;

 private:
  void service(int64_t now, bool takeAlways);
  // Drops the keys beyond kKeyQueueKeys, whole keys from the back.
  void limitKeys();
  void waitUntil(int64_t until);
  // The program is behind its delay chain only by an idle sleep's slack:
  // it is catching up, and a frame now would show it behind.
  bool catchingUp(int64_t now) const;
  bool frameDue(int64_t now) const;
  void frame(int64_t now);

  std::unique_ptr<Clock> clock_;
  HostPace pace_;
  WordsModel words_;
  ChangeTracker tracker_;
  DelayChain chain_;
  std::deque<uint8_t> keys_;
  bool scanCodeNext_ = false;  // the program has read the 0 of an extended key
  int64_t lastTaken_ = 0;
  bool taken_ = false;
  int64_t nextFrame_ = 0;    // the display is looked at again no sooner
  int64_t lastPresent_ = 0;  // when the last frame with a change went out
  bool stale_ = true;        // the program ran since the display was last compared
  bool polledIdle_ = false;  // keyPressed() found no key since the last delay
  bool slackWait_ = false;   // the delay under way sleeps past its deadline (idle slack)
  uint64_t looks_ = 0;
  bool modeSwitched_ = false;
  // readKey() found the queue empty and waits.
  bool readWaiting_ = false;
};

}  // namespace korvel
