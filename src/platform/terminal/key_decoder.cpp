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

}  // namespace

void KeyDecoder::feed(std::string_view bytes, int64_t now) {
  for (char c : bytes) byte(static_cast<uint8_t>(c), now);
}

int64_t KeyDecoder::deadline() const {
  switch (state_) {
    case State::Escape:
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction:
      return started_ + kEscTimeoutMicros;
    default:
      return -1;
  }
}

void KeyDecoder::flush(int64_t now) {
  const int64_t due = deadline();
  if (due < 0 || now < due) return;
  // The Esc key, and whatever was typed right after it as plain keys.
  const std::string rest = sequence_;
  const State was = state_;
  state_ = State::Ground;
  sequence_.clear();
  keys_.push_back(27);
  if (was == State::Csi || was == State::LinuxFunction) keys_.push_back('[');
  if (was == State::Ss3) keys_.push_back('O');
  for (char c : rest) ground(static_cast<uint8_t>(c), now);
}

void KeyDecoder::byte(uint8_t b, int64_t now) {
  switch (state_) {
    case State::Ground:
      ground(b, now);
      return;
    case State::Escape:
      if (b == '[') {
        state_ = State::Csi;
      } else if (b == 'O') {
        state_ = State::Ss3;
      } else if (b == '_' || b == 'P' || b == ']') {
        state_ = State::String;
        sequence_.clear();
        sequence_ += static_cast<char>(b);
      } else if (b == 27) {
        keys_.push_back(27);
        started_ = now;
      } else {
        // Alt with a key: the Esc, then the key.
        state_ = State::Ground;
        keys_.push_back(27);
        ground(b, now);
      }
      return;
    case State::Csi:
      if (sequence_.empty() && b == '[') {
        state_ = State::LinuxFunction;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::Ground;
        finishCsi(b);
        sequence_.clear();
      } else if (b >= 0x20 && b <= 0x3F) {
        if (sequence_.size() < 64) sequence_ += static_cast<char>(b);
      } else {
        state_ = State::Ground;  // not a sequence after all
        sequence_.clear();
        ground(b, now);
      }
      return;
    case State::LinuxFunction:
      state_ = State::Ground;
      if (b >= 'A' && b <= 'E') extended(static_cast<uint8_t>(kScanF1 + b - 'A'));
      return;
    case State::Ss3:
      state_ = State::Ground;
      if (b == 'M') {
        keys_.push_back(13);
      } else if (uint8_t scan = letterKey(b)) {
        extended(scan);
      }
      return;
    case State::String:
      if (b == 27) {
        state_ = State::StringEscape;
      } else if (b == 7) {
        state_ = State::Ground;
        finishString();
      } else if (sequence_.size() < 256) {
        sequence_ += static_cast<char>(b);
      }
      return;
    case State::StringEscape:
      state_ = State::Ground;
      finishString();
      if (b != '\\') byte(b, now);
      return;
  }
}

void KeyDecoder::ground(uint8_t b, int64_t now) {
  if (b < 0x80) utf8_.reset();  // a sequence broken off
  if (b == 27) {
    state_ = State::Escape;
    started_ = now;
    sequence_.clear();
  } else if (b == 127 || b == 8) {
    keys_.push_back(8);
  } else if (b == '\r' || b == '\n') {
    keys_.push_back(13);
  } else if (b == 0) {
    // Ctrl-@ (Ctrl-Space in most terminals): the PC gives it as an extended
    // key, 0 and scan code 3. A bare 0 would make the next key a scan code.
    keys_.push_back(0);
    keys_.push_back(3);
  } else if (b < 0x80) {
    keys_.push_back(b);
  } else if (char32_t c = 0; utf8_.feed(b, c)) {
    // Typed text in the PC character set; what it lacks is dropped.
    if (auto pc = cp437::fromUnicode(c); pc && *pc >= 128) keys_.push_back(*pc);
  }
  // Anything else is a stray byte and is dropped.
}

void KeyDecoder::finishCsi(uint8_t final) {
  const std::string& p = sequence_;
  if (!p.empty() && p[0] == '?') {
    if (final == 'c') {
      da1Seen_ = true;
      da1_ = p.substr(1);
    } else if (final == 'y' && p.rfind("?2026;", 0) == 0) {
      // The mode report: ? 2026 ; n $ y, n 1 (set) or 2 (reset) when known.
      syncReplied_ = true;
      const long n = std::strtol(p.c_str() + 6, nullptr, 10);
      syncKnown_ = n == 1 || n == 2;
    }
    return;
  }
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

void KeyDecoder::finishString() {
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
