// A caller speaking telnet, through libtelnet: on a socket from inetd or
// systemd (standard input and output), or the one a BBS hands its door.
//
// The desk offers ECHO (it echoes, so the caller's client does not) and
// SUPPRESS-GO-AHEAD, asks for the caller's window size (NAWS, kept up to
// date) and terminal type (TERMINAL-TYPE), and sends and takes BINARY where
// the caller agrees. Every 0xFF it sends is doubled. Negotiation and other
// commands never reach the keys. A subnegotiation that never ends is cut
// at libtelnet's buffer limit and what follows it is dropped up to its
// IAC SE. The size is 80 x 25 until the caller gives one; a size of 0 is
// none, and sizes are taken at kMaxCallerColumns x kMaxCallerRows at most.
// Terminal types are kept up to kMaxTerminalType printable characters, in
// lower case.
#pragma once

#include <string>

#include "platform/terminal/connection.h"

struct telnet_t;
union telnet_event_t;

namespace korvel {

class TelnetConnection final : public Connection {
 public:
  static constexpr size_t kMaxTerminalType = 40;

  TelnetConnection(int in, int out);
  ~TelnetConnection() override;

  void open(std::string& wire) override;
  bool size(int& columns, int& rows, int& pixelWidth, int& pixelHeight) const override;
  bool takeResize() override;
  bool settled() const override;
  std::string terminalType() const override { return terminalType_; }

  // What the caller agreed to.
  bool binaryIn() const { return binaryIn_; }
  bool binaryOut() const { return binaryOut_; }

 protected:
  void receive(std::string_view wireBytes, std::string& data, std::string& wire) override;
  void send(std::string_view data, std::string& wire) override;

 private:
  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void event(const telnet_event_t& event);

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;  // where the event handler puts what it gets
  std::string* wire_ = nullptr;
  int columns_ = 80;
  int rows_ = 25;
  bool resized_ = false;
  bool sizeDone_ = false;    // the caller gave its size or refused to
  bool typeDone_ = false;    // the same for its terminal type
  bool swallowing_ = false;  // inside an overlong subnegotiation
  bool binaryIn_ = false;
  bool binaryOut_ = false;
  std::string terminalType_;
};

}  // namespace korvel
