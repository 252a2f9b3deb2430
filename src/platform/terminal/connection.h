// Where the terminal host's caller is: a terminal on standard input and
// output, a plain stream (a pipe or a socket, as a BBS runs a door on its
// standard input and output), or a telnet connection (telnet_connection.h).
// The host reads the caller's bytes and writes its own through this, so one
// host serves them all.
//
// What the host writes to a BBS caller (any connection but a terminal)
// goes out with CR LF line ends, as a terminal's own settings make them.
// A BBS caller types Enter as CR NUL or
// CR LF, and Backspace as DEL or BS: the connection hands on CR alone for
// the first two (the decoder makes BS and DEL one key already). A caller
// whose terminal speaks the PC's code page 437 gets every character in it:
// what the host writes as UTF-8 goes out in code page 437, and what such a
// caller types comes in as UTF-8. Such a caller's colours go out as BBS
// terminals take them: the bright foregrounds as bold (SGR 1), the bright
// backgrounds as blink (SGR 5) with the terminal asked to show blink as a
// bright background ("CSI ? 33 h"); each change sends only what changes,
// or the whole attribute from a reset ("CSI 0 ; ... m") when something is
// turned off, and nothing when the terminal has it already.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_choice.h"
#include "platform/utf8.h"

namespace korvel {

enum class Charset { Utf8, Cp437 };

class Connection {
 public:
  enum class Kind { Terminal, Stream, Telnet };
  enum class Input { Open, HungUp };

  // The caller on `in` and `out` (the same descriptor for a socket).
  Connection(Kind kind, int in, int out) : kind_(kind), in_(in), out_(out) {}
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Kind kind() const { return kind_; }
  bool isTerminal() const { return kind_ == Kind::Terminal; }
  int inputFd() const { return in_; }
  int outputFd() const { return out_; }

  // Takes the connection over for the session: a stream's input stops
  // blocking (a terminal's raw mode is the host's own). Sends what the
  // protocol opens with into `wire`.
  virtual void open(std::string& wire);

  // Reads what has arrived, without waiting: the caller's bytes (keys and
  // its terminal's answers) into `keys`, what must go back to the caller at
  // once (a protocol's answers, already in wire form) into `wire`. HungUp
  // once the caller has gone.
  Input read(std::string& keys, std::string& wire);

  // Appends `bytes` in the connection's form (its character set, its
  // protocol's escapes) to `wire`. `converted`: the bytes are in the
  // caller's character set already (not UTF-8).
  void encode(std::string_view bytes, std::string& wire, bool converted = false);

  // The caller's size in cells and its pixel size (0 when not known); false
  // when the connection does not know the size.
  virtual bool size(int& columns, int& rows, int& pixelWidth, int& pixelHeight) const;
  // True once after each change of size the connection learnt of.
  virtual bool takeResize() { return false; }
  // False while the protocol's opening is still under way: the host waits
  // for it (a short while at most) before it looks at the terminal's kind.
  virtual bool settled() const { return true; }
  // The terminal's kind as the caller named it (lower case), or empty.
  virtual std::string terminalType() const { return {}; }

  Charset charset() const { return charset_; }
  // Code page 437 makes the caller a BBS terminal; returns what the
  // terminal is to be sent for it.
  std::string setCharset(Charset charset);

 protected:
  // The protocol's part: the caller's bytes out of what came on the wire,
  // and the host's bytes onto the wire.
  virtual void receive(std::string_view wireBytes, std::string& data, std::string& wire);
  virtual void send(std::string_view data, std::string& wire) { wire.append(data); }

 private:
  // A BBS caller's line ends and the caller's character set, on the way in.
  void takeIn(std::string_view data, std::string& keys);

  Kind kind_;
  int in_;
  int out_;
  Charset charset_ = Charset::Utf8;
  bool afterCr_ = false;
  bool lastWasCr_ = false;
  Utf8Decoder outUtf8_;
  std::string staged_;
  // The colours as BBS terminals take them (see above).
  void bbsColours(std::string& wire);
  std::string sequence_;  // an SGR sequence not yet complete
  bool inSequence_ = false;
  int foreground_ = 7;
  int background_ = 0;
  bool bold_ = false;
  bool reverse_ = false;
  // What the terminal was last sent.
  struct Attribute {
    int foreground = 7;
    int background = 0;
    bool bright = false;
    bool blink = false;
    bool reverse = false;
    bool known = false;
    bool operator==(const Attribute&) const = default;
  };
  Attribute sent_;
  std::string coloured_;
};

// The connection on standard input and output: a terminal when both are
// one, a plain stream otherwise.
std::unique_ptr<Connection> standardConnection();

// A BBS's or telnet caller's terminal, from the kind it named (empty: not
// named; taken for "ansi", the BBS terminal) and the drop file's emulation
// (0: ASCII, shown without colour; -1: no drop file). A kind without colours
// ("dumb", "vt100" and the like) is shown without colour too.
TerminalEnvironment callerEnvironment(const std::string& terminalType, int emulation);

// The most columns and rows a caller's size is taken as.
inline constexpr int kMaxCallerColumns = 400;
inline constexpr int kMaxCallerRows = 200;

}  // namespace korvel
