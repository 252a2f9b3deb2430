// The terminal's input bytes as the PC keyboard's codes.
//
// Terminals send cursor and function keys as escape sequences, in more than
// one dialect; the decoder knows the common forms (xterm's CSI and SS3, the
// VT220 "~" keys, the Linux console's function keys) and turns each into 0
// and the key's scan code. A lone Esc is told from the start of a sequence
// by time: when nothing follows it within kEscTimeoutMicros. A sequence
// once begun (ESC [, ESC O, a DCS, APC or OSC string) waits longer for its
// next byte, kSequenceTimeoutMicros: a terminal sends a sequence whole, and
// one split by a slow link is still a key (or a reply), not an Esc and
// letters. A sequence that ends by time was typed when it is no more than
// its introducer (Alt with "[", "O", "P", "_" or "]"), and is dropped when
// it has more in it. An Esc and a letter that come in one read are Alt with
// the letter, the PC's extended key (0 and its scan code); an Esc and a key
// in reads of their own, or Esc with anything but a letter, are the Esc and
// then the key. UTF-8 text becomes the PC
// character set; characters it lacks are dropped. Replies to the host's
// queries (device attributes, kitty graphics, cell size, the status report
// that paces frames, modes, the version) are taken out of the stream and
// kept here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace korvel {

class KeyDecoder {
 public:
  static constexpr int64_t kEscTimeoutMicros = 40000;
  // How long a sequence begun waits for its next byte: longer than a lost
  // packet's resending takes (200 ms at the least), well short of a pause
  // in typing that a user would notice.
  static constexpr int64_t kSequenceTimeoutMicros = 500000;
  // keys() holds at most this many bytes; a key that does not fit is
  // dropped whole, as by a full keyboard buffer.
  static constexpr size_t kMaxKeyBytes = 1024;
  // What a sequence keeps of its parameters, a string of its text; a longer
  // one is no key and no reply, and is swallowed to its end.
  static constexpr size_t kMaxParameterBytes = 64;
  static constexpr size_t kMaxStringBytes = 256;

  void feed(std::string_view bytes, int64_t now);
  // Ends a sequence whose next byte has not come within its timeout.
  void flush(int64_t now);
  // When flush() next has something to do, or -1.
  int64_t deadline() const;

  std::deque<uint8_t>& keys() { return keys_; }

  // Replies seen so far.
  bool deviceAttributesSeen() const { return da1Seen_; }
  int deviceAttributesAnswers() const { return da1Answers_; }
  const std::string& deviceAttributes() const { return da1_; }     // e.g. "62;4;22"
  const std::string& secondaryAttributes() const { return da2_; }  // e.g. "24;279;0" (mlterm)
  bool kittyGraphicsReplied() const { return kittyReplied_; }
  bool kittyGraphicsOk() const { return kittyOk_; }
  int cellWidth() const { return cellWidth_; }  // 0 until the terminal said
  int cellHeight() const { return cellHeight_; }
  // The answers to "are you there" (DSR 5, "CSI 0 n") so far: the frames the
  // terminal has taken in. Never keys.
  uint64_t statusReports() const { return statusReports_; }
  // The answer to the query of the synchronised update mode (2026).
  bool synchronisedUpdateReplied() const { return syncReplied_; }
  bool synchronisedUpdateKnown() const { return syncKnown_; }
  // The largest sixel image the terminal shows (XTSMGRAPHICS), 0 x 0 until
  // it said.
  int sixelMaxWidth() const { return sixelMaxWidth_; }
  int sixelMaxHeight() const { return sixelMaxHeight_; }
  // The terminal's name and version (XTVERSION), e.g. "kitty(0.31.0)".
  const std::string& terminalVersion() const { return version_; }

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, String, StringEscape };
  void byte(uint8_t b, int64_t now);
  void ground(uint8_t b, int64_t now);
  void finishCsi(uint8_t final);
  void finishSs3(uint8_t final);
  void finishString();
  // A string ended by time or broken off: its introducer alone was typed.
  void abandonString();
  // One key, all of its bytes or none.
  void push(std::initializer_list<uint8_t> key) {
    if (keys_.size() + key.size() <= kMaxKeyBytes) keys_.insert(keys_.end(), key);
  }
  void extended(uint8_t scan) { push({0, scan}); }
  // An Esc and the byte after it that make no sequence: Alt with a letter
  // when they came `together` (in one read), else the two keys.
  void escapeThen(uint8_t b, bool together);
  // Keeps a byte of the open sequence, up to `limit`.
  void keep(uint8_t b, size_t limit) {
    if (sequence_.size() < limit) {
      sequence_ += static_cast<char>(b);
    } else {
      overlong_ = true;
    }
  }

  State state_ = State::Ground;
  std::string sequence_;  // parameters; a string's introducer and text
  bool overlong_ = false;
  int64_t last_ = 0;                 // when the open sequence's last byte came
  uint64_t reads_ = 0;               // feed() calls so far
  uint64_t escRead_ = 0;             // the read the last Esc came in
  bool introducerTogether_ = false;  // the open sequence's introducer came in its Esc's read
  Utf8Decoder utf8_;
  std::deque<uint8_t> keys_;
  bool da1Seen_ = false;
  int da1Answers_ = 0;
  std::string da2_;
  int sixelMaxWidth_ = 0;
  int sixelMaxHeight_ = 0;
  std::string da1_;
  bool kittyReplied_ = false;
  bool kittyOk_ = false;
  int cellWidth_ = 0;
  int cellHeight_ = 0;
  uint64_t statusReports_ = 0;
  bool syncReplied_ = false;
  bool syncKnown_ = false;
  std::string version_;
};

}  // namespace korvel
