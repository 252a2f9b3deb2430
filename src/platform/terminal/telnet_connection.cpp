/*
 * Runs the telnet protocol between the caller's wire bytes and the program's plain data, through
 * libtelnet. The library answers by calling event() from inside open(), receive() and send(), so
 * these first point wire_, and receive() also data_, at the strings to fill, and clear them before
 * returning. What the caller says of its window and terminal is stored by event() and read later
 * through size(), takeResize(), settled() and terminalType().
 */
#include "platform/terminal/telnet_connection.h"

// libtelnet's header uses size_t without including its definition.
#include <libtelnet.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace korvel {
namespace {

// What the desk does of each option: us (WILL: it does it), him (DO: it
// wants the caller to).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {-1, 0, 0},
};

}  // namespace

TelnetConnection::TelnetConnection(int in, int out) : Connection(Kind::Telnet, in, out) {
  // The library hands `this` back to onEvent(), so the object must stay at its address as long as
  // telnet_ lives.
  telnet_ = telnet_init(kOptions, &TelnetConnection::onEvent, 0, this);
}

TelnetConnection::~TelnetConnection() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetConnection::open(std::string& wire) {
  Connection::open(wire);
  // Each request below reaches the wire through the send event before its call returns; with wire_
  // still null its bytes would be dropped.
  wire_ = &wire;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  wire_ = nullptr;
}

bool TelnetConnection::size(int& columns, int& rows, int& pixelWidth, int& pixelHeight) const {
  columns = columns_;
  rows = rows_;
  pixelWidth = 0;
  pixelHeight = 0;
  return true;
}

// Reading the flag clears it, so several size changes between two calls are reported as one.
bool TelnetConnection::takeResize() {
  const bool was = resized_;
  resized_ = false;
  return was;
}

// A refusal counts as an answer, but a caller that stays silent on either question leaves this
// false.
bool TelnetConnection::settled() const {
  return sizeDone_ && typeDone_;
}

void TelnetConnection::receive(std::string_view wireBytes, std::string& data, std::string& wire) {
  data_ = &data;
  wire_ = &wire;
  // libtelnet says nothing of a refusal of what the desk asked for (WONT
  // after its DO): it is looked for here, so the wait for the answers ends.
  for (size_t i = 0; i + 2 < wireBytes.size(); ++i) {
    if (wireBytes[i] != '\xFF' || wireBytes[i + 1] != '\xFC') continue;
    if (wireBytes[i + 2] == TELNET_TELOPT_NAWS) sizeDone_ = true;
    if (wireBytes[i + 2] == TELNET_TELOPT_TTYPE) typeDone_ = true;
  }
  telnet_recv(telnet_, wireBytes.data(), wireBytes.size());
  data_ = nullptr;
  wire_ = nullptr;
}

void TelnetConnection::send(std::string_view data, std::string& wire) {
  wire_ = &wire;
  telnet_send(telnet_, data.data(), data.size());
  wire_ = nullptr;
}

void TelnetConnection::onEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetConnection*>(self)->event(*event);
}

void TelnetConnection::event(const telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_DATA:
      if (!swallowing_ && data_) data_->append(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_SEND:
      if (wire_) wire_->append(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_IAC:
      // After an overlong subnegotiation the library is back in its data state, so the closing IAC
      // SE arrives as a plain command and ends the dropping.
      if (ev.iac.cmd == TELNET_SE) swallowing_ = false;
      break;
    case TELNET_EV_WILL:
      // Agreeing to the option does not yet give the type: it must be asked for, and typeDone_
      // waits for the answer.
      if (ev.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = true;
      break;
    case TELNET_EV_WONT:
      if (ev.neg.telopt == TELNET_TELOPT_TTYPE) typeDone_ = true;
      if (ev.neg.telopt == TELNET_TELOPT_NAWS) sizeDone_ = true;
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = false;
      break;
    case TELNET_EV_DO:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = true;
      break;
    case TELNET_EV_DONT:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = false;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      // Each number is two bytes, high byte first, so 1 and 4 make 260; they are read as unsigned
      // because a plain char may be negative. A size with a 0 in it still settles the question but
      // leaves the old size whole. The limits are applied before the comparison, so a change
      // between two sizes beyond both limits is no resize.
      if (ev.sub.telopt == TELNET_TELOPT_NAWS && ev.sub.size == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(ev.sub.buffer);
        const int columns = b[0] << 8 | b[1];
        const int rows = b[2] << 8 | b[3];
        sizeDone_ = true;
        // 0 is "not known" for either.
        if (columns > 0 && rows > 0) {
          const int c = std::min(columns, kMaxCallerColumns);
          const int r = std::min(rows, kMaxCallerRows);
          if (c != columns_ || r != rows_) resized_ = true;
          columns_ = c;
          rows_ = r;
        }
      }
      break;
    case TELNET_EV_TTYPE:
      // Only the first answer is taken, and none after a refusal. Characters outside the kept set
      // are skipped and do not count towards the limit: "XTERM 256" becomes "xterm256".
      if (ev.ttype.cmd == TELNET_TTYPE_IS && !typeDone_) {
        typeDone_ = true;
        std::string type;
        for (const char* p = ev.ttype.name; p && *p && type.size() < kMaxTerminalType; ++p) {
          char c = *p;
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                            c == '.' || c == '+';
          if (keep) type.push_back(c);
        }
        terminalType_ = type;
      }
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      // libtelnet ends an overlong subnegotiation by going back to data:
      // the rest of it is no keys. (Its warnings' error code is not always
      // set: the message says which it is.)
      if (ev.error.msg && std::string_view(ev.error.msg).find("size limit") != std::string_view::npos)
        swallowing_ = true;
      break;
    default:
      break;
  }
}

}  // namespace korvel
