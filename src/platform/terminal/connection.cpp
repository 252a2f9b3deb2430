#include "platform/terminal/connection.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/cp437.h"

namespace korvel {
namespace {

// What one read() call takes in at most, so a flood from the caller still
// leaves the program its turn.
constexpr size_t kMaxReadBytes = 64 * 1024;

// Block characters code page 437 lacks (those character art uses), as the
// nearest it has: eighths become the half or nothing, quadrants the half
// they most cover.
uint8_t nearestBlock(char32_t c) {
  if (c >= 0x2581 && c <= 0x2587) return c - 0x2580 >= 4 ? 0xDC : ' ';  // lower eighths
  if (c >= 0x2589 && c <= 0x258F) return 0x2590 - c >= 4 ? 0xDD : ' ';  // left eighths
  switch (c) {
    case 0x2596:
    case 0x2597:
      return 0xDC;
    case 0x2598:
    case 0x259D:
      return 0xDF;
    case 0x259A:
    case 0x259E:
      return 0xB1;
    case 0x2599:
    case 0x259B:
    case 0x259C:
    case 0x259F:
      return 0xDB;
    case 0x2594:
    case 0x2595:
      return ' ';
    default:
      return '?';
  }
}

}  // namespace

void Connection::open(std::string&) {
  if (kind_ == Kind::Terminal) return;
  const int flags = ::fcntl(in_, F_GETFL);
  if (flags >= 0) ::fcntl(in_, F_SETFL, flags | O_NONBLOCK);
}

Connection::Input Connection::read(std::string& keys, std::string& wire) {
  char buffer[4096];
  std::string data;
  size_t taken = 0;
  while (taken < kMaxReadBytes) {
    const ssize_t got = ::read(in_, buffer, sizeof buffer);
    if (got > 0) {
      taken += static_cast<size_t>(got);
      data.clear();
      receive(std::string_view(buffer, static_cast<size_t>(got)), data, wire);
      takeIn(data, keys);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // A terminal in raw mode reads 0 bytes when none are waiting; a stream
    // only at its end.
    if (got == 0) return kind_ == Kind::Terminal ? Input::Open : Input::HungUp;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Input::Open;
    return Input::HungUp;  // EIO on a terminal that hung up, ECONNRESET, ...
  }
  return Input::Open;
}

void Connection::receive(std::string_view wireBytes, std::string& data, std::string&) {
  data.append(wireBytes);
}

void Connection::takeIn(std::string_view data, std::string& keys) {
  for (const char ch : data) {
    const auto b = static_cast<uint8_t>(ch);
    if (kind_ != Kind::Terminal) {
      // Enter as CR NUL or CR LF is one key.
      const bool after = afterCr_;
      afterCr_ = b == '\r';
      if (after && (b == 0 || b == '\n')) continue;
    }
    if (charset_ == Charset::Cp437 && b >= 0x80) {
      cp437::appendUtf8(keys, cp437::toUnicode(b));
    } else {
      keys.push_back(ch);
    }
  }
}

std::string Connection::setCharset(Charset charset) {
  charset_ = charset;
  return charset == Charset::Cp437 ? "\x1b[?33h" : "";
}

void Connection::encode(std::string_view bytes, std::string& wire, bool converted) {
  if (kind_ == Kind::Terminal) {
    send(bytes, wire);
    return;
  }
  staged_.clear();
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    char32_t c = 0;
    if (b < 0x80) {
      outUtf8_.reset();
      // A line end is CR LF, as a terminal's own output settings make it.
      if (ch == '\n' && !lastWasCr_) staged_.push_back('\r');
      lastWasCr_ = ch == '\r';
      staged_.push_back(ch);
    } else if (charset_ == Charset::Utf8 || converted) {
      lastWasCr_ = false;
      staged_.push_back(ch);
    } else if (outUtf8_.feed(b, c)) {
      lastWasCr_ = false;
      const auto pc = cp437::fromUnicode(c);
      staged_.push_back(static_cast<char>(pc && *pc >= 0x80 ? *pc : nearestBlock(c)));
    }
  }
  if (charset_ == Charset::Cp437) {
    bbsColours(staged_);
  }
  send(staged_, wire);
}

void Connection::bbsColours(std::string& bytes) {
  // The PC's colour numbers of the ANSI ones 0..7 (black, red, green,
  // yellow, blue, magenta, cyan, white) are the same order here: SGR 3x
  // and 4x take them as they are.
  coloured_.clear();
  auto flush = [&] {
    coloured_ += sequence_;
    sequence_.clear();
    inSequence_ = false;
  };
  for (const char ch : bytes) {
    if (!inSequence_) {
      if (ch == '\x1b') {
        inSequence_ = true;
        sequence_.assign(1, ch);
      } else {
        coloured_.push_back(ch);
      }
      continue;
    }
    sequence_.push_back(ch);
    if (sequence_.size() == 2) {
      if (ch != '[') {
        sent_.known = false;  // a reset or a restored cursor may change it
        flush();
      }
      continue;
    }
    if ((ch >= '0' && ch <= '9') || ch == ';') {
      if (sequence_.size() > 64) flush();
      continue;
    }
    if (ch != 'm') {
      flush();  // another sequence, as it is
      continue;
    }
    // SGR: the colours and the reset taken in, the whole attribute sent.
    const std::string_view params(sequence_.data() + 2, sequence_.size() - 3);
    bool plain = true;
    for (size_t start = 0; start <= params.size();) {
      const size_t end = std::min(params.find(';', start), params.size());
      int n = 0;
      for (size_t i = start; i < end; ++i) n = n * 10 + (params[i] - '0');
      if (n == 0) {
        foreground_ = 7;
        background_ = 0;
        bold_ = false;
        reverse_ = false;
      } else if (n == 1 || n == 22) {
        bold_ = n == 1;
      } else if (n == 7 || n == 27) {
        reverse_ = n == 7;
      } else if (n >= 30 && n <= 37) {
        foreground_ = n - 30;
      } else if (n >= 90 && n <= 97) {
        foreground_ = n - 90 + 8;
      } else if (n == 39) {
        foreground_ = 7;
      } else if (n >= 40 && n <= 47) {
        background_ = n - 40;
      } else if (n >= 100 && n <= 107) {
        background_ = n - 100 + 8;
      } else if (n == 49) {
        background_ = 0;
      } else {
        plain = false;  // something else (underline, 256 colours): as it is
      }
      start = end + 1;
    }
    if (!plain) {
      sent_.known = false;  // the terminal's attribute is no longer known here
      flush();
      continue;
    }
    const Attribute want{foreground_ & 7,  background_ & 7, foreground_ >= 8 || bold_,
                         background_ >= 8, reverse_,        true};
    if (sent_ == want) {
      // The terminal has it already.
      sequence_.clear();
      inSequence_ = false;
      continue;
    }
    // Only what changes, unless something is to be turned off: then the
    // whole attribute from a reset.
    const bool whole = !sent_.known || (sent_.bright && !want.bright) || (sent_.blink && !want.blink) ||
                       (sent_.reverse && !want.reverse);
    std::string sgr = whole ? "0" : "";
    auto add = [&](const std::string& p) { sgr += (sgr.empty() ? "" : ";") + p; };
    if (want.bright && (whole || !sent_.bright)) add("1");
    if (want.blink && (whole || !sent_.blink)) add("5");
    if (want.reverse && (whole || !sent_.reverse)) add("7");
    // A reset gives white on black, a BBS terminal's own colours.
    if (whole ? want.foreground != 7 : want.foreground != sent_.foreground)
      add("3" + std::to_string(want.foreground));
    if (whole ? want.background != 0 : want.background != sent_.background)
      add("4" + std::to_string(want.background));
    sequence_ = "\x1b[" + sgr + "m";
    sent_ = want;
    flush();
  }
  bytes.swap(coloured_);
}

bool Connection::size(int& columns, int& rows, int& pixelWidth, int& pixelHeight) const {
  winsize ws{};
  if (::ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns = std::min<int>(ws.ws_col, kMaxCallerColumns);
    rows = std::min<int>(ws.ws_row, kMaxCallerRows);
    pixelWidth = ws.ws_xpixel * columns / ws.ws_col;
    pixelHeight = ws.ws_ypixel * rows / ws.ws_row;
    return true;
  }
  if (kind_ == Kind::Terminal) return false;
  // A door's caller on a pipe or socket: a BBS terminal's screen.
  columns = 80;
  rows = 25;
  pixelWidth = 0;
  pixelHeight = 0;
  return true;
}

TerminalEnvironment callerEnvironment(const std::string& terminalType, int emulation) {
  TerminalEnvironment e;
  e.term = terminalType.empty() ? "ansi" : terminalType;
  // Terminals that show no colour by their kind.
  bool plain = false;
  for (const char* kind : {"dumb", "tty", "ascii", "vt52", "vt100", "vt102", "vt220", "vt320"})
    plain = plain || e.term == kind;
  e.noColour = emulation == 0 || plain;
  return e;
}

std::unique_ptr<Connection> standardConnection() {
  const bool terminal = ::isatty(0) != 0 && ::isatty(1) != 0;
  return std::make_unique<Connection>(terminal ? Connection::Kind::Terminal : Connection::Kind::Stream, 0, 1);
}

}  // namespace korvel
