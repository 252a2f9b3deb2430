#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace korvel {
namespace {

// The scan code for a final letter shared by CSI and SS3 forms, or 0.
uint8_t letterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// The VT220 form: ESC [ n ~.
uint8_t tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(kScanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(kScanF1 + 5 + n - 17);
    default:
      return 0;
  }
}

// The PC's scan code for Alt with a letter (either case), or 0: the
// keyboard's rows from Q, A and Z.
uint8_t altLetterScan(uint8_t b) {
  if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
  static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr uint8_t firsts[] = {0x10, 0x1E, 0x2C};
  for (size_t r = 0; r < 3; ++r)
    if (const size_t at = rows[r].find(static_cast<char>(b)); at != std::string_view::npos)
      return static_cast<uint8_t>(firsts[r] + at);
  return 0;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, int64_t now) {
  ++reads_;
  for (char c : bytes) byte(static_cast<uint8_t>(c), now);
}

void KeyDecoder::escapeThen(uint8_t b, bool together) {
  if (uint8_t scan = altLetterScan(b); together && scan != 0) {
    extended(scan);
  } else {
    push({27, b});
  }
}

int64_t KeyDecoder::deadline() const {
  switch (state_) {
    case State::Ground:
      return -1;
    case State::Escape:
      return last_ + kEscTimeoutMicros;
    default:
      return last_ + kSequenceTimeoutMicros;
  }
}

void KeyDecoder::flush(int64_t now) {
  const int64_t due = deadline();
  if (due < 0 || now < due) return;
  const State was = state_;
  state_ = State::Ground;
  switch (was) {
    case State::Ground:
      break;
    case State::Escape:
      push({27});
      break;
    case State::Csi:
      // Alt with "[", or a sequence broken off, which is no key.
      if (sequence_.empty() && !overlong_) push({27, '['});
      break;
    case State::LinuxFunction:
      push({27, '[', '['});
      break;
    case State::Ss3:
      if (sequence_.empty() && !overlong_) escapeThen('O', introducerTogether_);
      break;
    case State::String:
      abandonString();
      break;
    case State::StringEscape:
      // The Esc key, pressed while a string was open.
      abandonString();
      push({27});
      break;
  }
  sequence_.clear();
}

void KeyDecoder::byte(uint8_t b, int64_t now) {
  if (state_ != State::Ground) last_ = now;
  switch (state_) {
    case State::Ground:
      ground(b, now);
      return;
    case State::Escape:
      introducerTogether_ = reads_ == escRead_;
      if (b == '[' || b == 'O') {
        state_ = b == '[' ? State::Csi : State::Ss3;
        sequence_.clear();
        overlong_ = false;
      } else if (b == '_' || b == 'P' || b == ']') {
        state_ = State::String;
        sequence_.assign(1, static_cast<char>(b));
        overlong_ = false;
      } else if (b == 27) {
        push({27});  // the first Esc was the key
        escRead_ = reads_;
      } else if (introducerTogether_ && altLetterScan(b) != 0) {
        // Alt with a letter, the pair in one read: the PC's extended key.
        state_ = State::Ground;
        extended(altLetterScan(b));
      } else {
        // Alt with another key, or the Esc key and then a key: the Esc,
        // then the key.
        state_ = State::Ground;
        push({27});
        ground(b, now);
      }
      return;
    case State::Csi:
      if (sequence_.empty() && !overlong_ && b == '[') {
        state_ = State::LinuxFunction;
      } else if (b >= 0x40 && b <= 0x7E) {
        state_ = State::Ground;
        if (!overlong_) finishCsi(b);
        sequence_.clear();
      } else if (b >= 0x20 && b <= 0x3F) {
        keep(b, kMaxParameterBytes);
      } else {
        // Not a sequence after all: Alt with "[" when nothing came between.
        state_ = State::Ground;
        if (sequence_.empty() && !overlong_) push({27, '['});
        sequence_.clear();
        ground(b, now);
      }
      return;
    case State::LinuxFunction:
      state_ = State::Ground;
      if (b >= 'A' && b <= 'E') {
        extended(static_cast<uint8_t>(kScanF1 + b - 'A'));
      } else if (b < 0x40 || b > 0x7E) {
        push({27, '[', '['});
        ground(b, now);
      }
      return;
    case State::Ss3:
      // Mostly a final alone; old terminals put a modifier before it.
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::Ground;
        if (!overlong_) finishSs3(b);
        sequence_.clear();
      } else if (b >= 0x20 && b <= 0x3F) {
        keep(b, kMaxParameterBytes);
      } else {
        state_ = State::Ground;
        if (sequence_.empty() && !overlong_) escapeThen('O', introducerTogether_);
        sequence_.clear();
        ground(b, now);
      }
      return;
    case State::String:
      if (b == 27) {
        state_ = State::StringEscape;
        escRead_ = reads_;
      } else if (b == 7) {
        state_ = State::Ground;
        finishString();
      } else {
        keep(b, kMaxStringBytes);
      }
      return;
    case State::StringEscape:
      if (b == '\\') {
        state_ = State::Ground;
        finishString();
        return;
      }
      // The string broken off: its Esc begins what follows.
      abandonString();
      state_ = State::Escape;
      byte(b, now);
      return;
  }
}

void KeyDecoder::ground(uint8_t b, int64_t now) {
  if (b < 0x80) utf8_.reset();  // a sequence broken off
  if (b == 27) {
    state_ = State::Escape;
    last_ = now;
    escRead_ = reads_;
    sequence_.clear();
  } else if (b == 127 || b == 8) {
    push({8});
  } else if (b == '\r' || b == '\n') {
    push({13});
  } else if (b == 0) {
    // Ctrl-@ (Ctrl-Space in most terminals): the PC gives it as an extended
    // key, 0 and scan code 3. A bare 0 would make the next key a scan code.
    extended(3);
  } else if (b < 0x80) {
    push({b});
  } else if (char32_t c = 0; utf8_.feed(b, c)) {
    // Typed text in the PC character set; what it lacks is dropped.
    if (auto pc = cp437::fromUnicode(c); pc && *pc >= 128) push({*pc});
  }
  // Anything else is a stray byte and is dropped.
}

void KeyDecoder::finishSs3(uint8_t final) {
  if (final == 'M') {
    push({13});  // the keypad's Enter
  } else if (uint8_t scan = letterKey(final)) {
    extended(scan);
  }
}

void KeyDecoder::finishCsi(uint8_t final) {
  const std::string& p = sequence_;
  if (!p.empty() && p[0] == '?') {
    if (final == 'c') {
      da1Seen_ = true;
      ++da1Answers_;
      da1_ = p.substr(1);
    } else if (final == 'S' && p.rfind("?2;0;", 0) == 0) {
      // The sixel geometry: ? 2 ; 0 (success) ; width ; height S.
      char* end = nullptr;
      const long w = std::strtol(p.c_str() + 5, &end, 10);
      if (end && *end == ';') {
        const long h = std::strtol(end + 1, nullptr, 10);
        if (w > 0 && w <= 100000 && h > 0 && h <= 100000) {
          sixelMaxWidth_ = static_cast<int>(w);
          sixelMaxHeight_ = static_cast<int>(h);
        }
      }
    } else if (final == 'y' && p.rfind("?2026;", 0) == 0) {
      // The mode report: ? 2026 ; n $ y, n 1 (set) or 2 (reset) when known.
      syncReplied_ = true;
      const long n = std::strtol(p.c_str() + 6, nullptr, 10);
      syncKnown_ = n == 1 || n == 2;
    }
    return;
  }
  if (!p.empty() && p[0] == '>' && final == 'c') da2_ = p.substr(1);
  if (!p.empty() && (p[0] == '>' || p[0] == '=')) return;  // secondary and other attributes
  if (final == 'n') {
    if (p == "0") ++statusReports_;
    return;
  }
  if (final == 't') {
    // The cell size report: 6 ; height ; width t.
    if (p.rfind("6;", 0) == 0) {
      char* end = nullptr;
      const long h = std::strtol(p.c_str() + 2, &end, 10);
      if (end && *end == ';') {
        const long w = std::strtol(end + 1, nullptr, 10);
        if (h > 0 && h < 1000 && w > 0 && w < 1000) {
          cellHeight_ = static_cast<int>(h);
          cellWidth_ = static_cast<int>(w);
        }
      }
    }
    return;
  }
  if (final == '~') {
    const long n = std::strtol(p.c_str(), nullptr, 10);  // saturates on a runaway number
    if (uint8_t scan = tildeKey(static_cast<int>(std::clamp(n, 0L, 1000L)))) extended(scan);
    return;
  }
  if (final == 'Z') {
    extended(15);  // back-tab
    return;
  }
  if (uint8_t scan = letterKey(final)) extended(scan);
  // Other sequences (reports, mouse, focus) are not keys.
}

void KeyDecoder::abandonString() {
  if (sequence_.size() == 1 && !overlong_)
    escapeThen(static_cast<uint8_t>(sequence_[0]), introducerTogether_);
  sequence_.clear();
}

void KeyDecoder::finishString() {
  if (overlong_) {
    sequence_.clear();
    return;  // longer than any reply
  }
  // The kitty graphics reply: _Gi=31;OK or _Gi=31;ENOTSUPPORTED:...
  if (sequence_.size() >= 2 && sequence_[0] == '_' && sequence_[1] == 'G') {
    kittyReplied_ = true;
    const auto semi = sequence_.find(';');
    kittyOk_ = semi != std::string::npos && sequence_.compare(semi + 1, 2, "OK") == 0;
  }
  // The version report: P > | name(version).
  if (sequence_.rfind("P>|", 0) == 0) version_ = sequence_.substr(3);
  sequence_.clear();
}

}  // namespace korvel
