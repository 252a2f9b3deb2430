// A telnet caller's connection, fed what callers and broken clients send:
// what reaches the keys, what goes back, the size and terminal type taken,
// and the BBS caller's keys and character set.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>

#include "platform/host.h"
#include "platform/runner.h"
#include "platform/terminal/telnet_connection.h"
#include "platform/terminal/terminal_host.h"
#include "support/fake_clock.h"

namespace korvel {
namespace {

constexpr char IAC = '\xFF';
constexpr char SB = '\xFA';
constexpr char SE = '\xF0';
constexpr char WILL = '\xFB';
constexpr char WONT = '\xFC';
constexpr char DO = '\xFD';
constexpr char NAWS = 31;
constexpr char TTYPE = 24;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// The desk's end of a socket pair with a telnet connection on it; the test
// is the caller on the other end.
struct Line {
  int fds[2] = {-1, -1};
  std::unique_ptr<TelnetConnection> telnet;
  std::string opening;
  Line() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    telnet = std::make_unique<TelnetConnection>(fds[0], fds[0]);
    telnet->open(opening);
  }
  ~Line() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Sends as the caller, then gives what the desk reads as keys; `answers`
  // gets what the desk sends back.
  std::string feed(const std::string& wire, std::string* answers = nullptr) {
    for (size_t sent = 0; sent < wire.size();) {
      const ssize_t n = write(fds[1], wire.data() + sent, wire.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
      // The socket's buffer is small: the desk reads as it goes.
      if (sent < wire.size()) drain();
    }
    drain();
    std::string out = keys_;
    keys_.clear();
    if (answers) *answers = answers_;
    answers_.clear();
    return out;
  }
  Connection::Input drain() {
    const Connection::Input in = telnet->read(keys_, answers_);
    if (in == Connection::Input::HungUp) hungUp = true;
    return in;
  }
  bool hungUp = false;

 private:
  std::string keys_;
  std::string answers_;
};

TEST(TelnetConnection, OpensWithTheDesksOptions) {
  Line line;
  // WILL ECHO, WILL SGA, DO SGA, DO NAWS, DO TERMINAL-TYPE, WILL and DO BINARY.
  for (const std::string& offer : {bytes({255, 251, 1}), bytes({255, 251, 3}), bytes({255, 253, 31}),
                                   bytes({255, 253, 24}), bytes({255, 251, 0}), bytes({255, 253, 0})})
    EXPECT_NE(line.opening.find(offer), std::string::npos) << testing::PrintToString(offer);
  EXPECT_FALSE(line.telnet->settled());

  // The caller agrees: the desk asks for the terminal type, and takes the
  // size and the type; nothing of it is a key.
  std::string answers;
  const std::string keys = line.feed(bytes({255, 251, 31, 255, 251, 24, 255, 253, 0, 255, 251, 0}), &answers);
  EXPECT_EQ(keys, "");
  EXPECT_NE(answers.find(bytes({255, 250, 24, 1, 255, 240})), std::string::npos);  // TTYPE SEND
  EXPECT_TRUE(line.telnet->binaryIn());
  EXPECT_TRUE(line.telnet->binaryOut());
  EXPECT_EQ(line.feed(bytes({255, 250, 31, 0, 132, 0, 43, 255, 240}) + std::string(1, IAC) + SB + TTYPE +
                      '\0' + "SyncTERM" + IAC + SE),
            "");
  EXPECT_TRUE(line.telnet->settled());
  EXPECT_EQ(line.telnet->terminalType(), "syncterm");
  int columns = 0, rows = 0, pw = 0, ph = 0;
  line.telnet->size(columns, rows, pw, ph);
  EXPECT_EQ(columns, 132);
  EXPECT_EQ(rows, 43);
  EXPECT_TRUE(line.telnet->takeResize());
  EXPECT_FALSE(line.telnet->takeResize());
}

TEST(TelnetConnection, SizesFromNaws) {
  struct Case {
    int columns, rows;      // sent
    int wantCol, wantRows;  // taken
  };
  const Case cases[] = {
      {100, 30, 100, 30},   {0, 0, 80, 25},  // not known: the BBS default stays
      {0, 40, 80, 25},      {65535, 65535, kMaxCallerColumns, kMaxCallerRows},
      {255, 255, 255, 200},  // 0xFF in the size, doubled on the wire
  };
  for (const Case& c : cases) {
    Line line;
    std::string sb = bytes({255, 250, 31});
    for (int v : {c.columns >> 8, c.columns & 255, c.rows >> 8, c.rows & 255}) {
      sb.push_back(static_cast<char>(v));
      if (v == 255) sb.push_back(IAC);
    }
    sb += bytes({255, 240});
    EXPECT_EQ(line.feed(sb + "k"), "k");
    int columns = 0, rows = 0, pw = 0, ph = 0;
    line.telnet->size(columns, rows, pw, ph);
    EXPECT_EQ(columns, c.wantCol) << c.columns << "x" << c.rows;
    EXPECT_EQ(rows, c.wantRows) << c.columns << "x" << c.rows;
  }
}

TEST(TelnetConnection, HostileInputNeverBecomesKeys) {
  {
    // A terminal type of 10 kB: cut, and only its printable part kept.
    Line line;
    std::string type(10240, 'X');
    type[5] = '\x1b';
    EXPECT_EQ(line.feed(std::string(1, IAC) + SB + TTYPE + '\0' + type + IAC + SE + "a"), "a");
    EXPECT_EQ(line.telnet->terminalType(), std::string(TelnetConnection::kMaxTerminalType, 'x'));
  }
  {
    // A subnegotiation that never ends: nothing after it is a key until
    // its IAC SE, however long it runs past libtelnet's buffer.
    Line line;
    EXPECT_EQ(line.feed(std::string(1, IAC) + SB + NAWS + std::string(40000, 'q')), "");
    EXPECT_EQ(line.feed(std::string(3000, 'r')), "");
    EXPECT_EQ(line.feed(std::string(1, IAC) + SE + "ok"), "ok");
    EXPECT_FALSE(line.hungUp);
  }
  {
    // A flood of commands and random bytes: the commands are answered or
    // dropped, and the keys hold no telnet command.
    Line line;
    std::mt19937 random(24);
    std::string flood;
    for (int i = 0; i < 20000; ++i) {
      switch (random() % 4) {
        case 0:
          flood += std::string(1, IAC) + static_cast<char>(WILL + random() % 4) +
                   static_cast<char>(random() % 256);
          break;
        case 1:
          flood += std::string(1, IAC) + static_cast<char>(0xF0 + random() % 16);
          break;
        default:
          flood.push_back(static_cast<char>(random() % 256));
      }
    }
    std::string answers;
    line.feed(flood, &answers);
    // After the flood the connection still works: a size, then a key.
    EXPECT_EQ(line.feed(std::string(1, IAC) + SE + std::string(1, IAC) + SB + NAWS +
                        bytes({0, 90, 0, 30, 255, 240}) + "z"),
              "z");
    int columns = 0, rows = 0, pw = 0, ph = 0;
    line.telnet->size(columns, rows, pw, ph);
    EXPECT_EQ(columns, 90);
    EXPECT_FALSE(line.hungUp);
  }
  {
    // WONT for both: the negotiation is over.
    Line line;
    EXPECT_EQ(line.feed(std::string(1, IAC) + WONT + NAWS + IAC + WONT + TTYPE), "");
    EXPECT_TRUE(line.telnet->settled());
  }
  {
    // The caller hangs up in the middle of a negotiation.
    Line line;
    line.feed(std::string(1, IAC) + SB + TTYPE + '\0' + "ans");
    close(line.fds[1]);
    line.fds[1] = -1;
    EXPECT_EQ(line.drain(), Connection::Input::HungUp);
  }
  {
    Line line;
    line.feed(std::string(1, IAC) + DO);
    close(line.fds[1]);
    line.fds[1] = -1;
    EXPECT_EQ(line.drain(), Connection::Input::HungUp);
  }
}

TEST(TelnetConnection, BbsKeysAndCodePage437) {
  Line line;
  // A BBS terminal is asked to show blink as a bright background.
  EXPECT_EQ(line.telnet->setCharset(Charset::Cp437), "\x1b[?33h");
  // Enter as CR NUL, CR LF and CR; Backspace as DEL and BS pass to the
  // decoder, which takes both for Backspace.
  EXPECT_EQ(line.feed(std::string("a\r\0b\r\nc\rd\x7f\x08", 11)), "a\rb\rc\rd\x7f\x08");
  // CR at the end of one read, NUL at the start of the next.
  EXPECT_EQ(line.feed("e\r"), "e\r");
  EXPECT_EQ(line.feed(std::string("\0f", 2)), "f");
  // Typed 0xFF (IAC IAC on the wire) and other code page 437 bytes come in
  // as UTF-8 for the decoder: 0xFF is the PC's no-break space, 0x82 é.
  EXPECT_EQ(line.feed(bytes({255, 255, 0x82})), "\xC2\xA0\xC3\xA9");

  // Out: UTF-8 becomes code page 437, 0xFF goes out doubled, LF as CR LF.
  std::string wire;
  line.telnet->encode("\xE2\x96\x80\xE2\x96\x88 \xC2\xA0\xC3\xA9\n\r\n", wire);
  EXPECT_EQ(wire, bytes({0xDF, 0xDB, ' ', 255, 255, 0x82, '\r', '\n', '\r', '\n'}));
  // Character art's blocks the code page lacks: the nearest it has.
  wire.clear();
  line.telnet->encode("\xE2\x96\x86\xE2\x96\x82\xE2\x96\x98\xE2\x9C\x93", wire);
  EXPECT_EQ(wire, bytes({0xDC, ' ', 0xDF, '?'}));
  // Colours as BBS terminals take them: bright foregrounds bold, bright
  // backgrounds blink; only what changes, the whole attribute when
  // something is turned off, nothing when it is there already; other
  // sequences as they are, also when split between writes.
  wire.clear();
  line.telnet->encode("\x1b[91;104mA\x1b[0m\x1b[32mB\x1b[38;5;9mC\x1b[2J\x1b[9", wire);
  line.telnet->encode("7mD\x1b[49m\x1b[0;7m\x1b[34mE\x1b[27m", wire);
  EXPECT_EQ(wire,
            "\x1b[0;1;5;31;44mA\x1b[0m\x1b[32mB\x1b[38;5;9mC\x1b[2J\x1b[0;1mD\x1b[0;7m\x1b[34mE\x1b[0;34m");
}

TEST(CallerEnvironment, ColoursByTheTerminalsKindAndTheEmulation) {
  struct Case {
    const char* type;
    int emulation;
    const char* term;
    bool colour;
  };
  const Case cases[] = {
      {"", -1, "ansi", true},
      {"syncterm", -1, "syncterm", true},
      {"xterm-256color", 1, "xterm-256color", true},
      {"ansi", 0, "ansi", false},
      {"vt100", -1, "vt100", false},
      {"dumb", 1, "dumb", false},
  };
  for (const Case& c : cases) {
    const TerminalEnvironment e = callerEnvironment(c.type, c.emulation);
    EXPECT_EQ(e.term, c.term);
    EXPECT_EQ(!e.noColour, c.colour) << c.type << " " << c.emulation;
    EXPECT_FALSE(e.multiplexer);
  }
}

TEST(StreamConnection, ADoorsStandardInputAndOutput) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Connection stream(Connection::Kind::Stream, fds[0], fds[0]);
  std::string wire;
  stream.open(wire);
  EXPECT_EQ(wire, "");
  int columns = 0, rows = 0, pw = 0, ph = 0;
  ASSERT_TRUE(stream.size(columns, rows, pw, ph));
  EXPECT_EQ(columns, 80);
  EXPECT_EQ(rows, 25);
  ASSERT_EQ(write(fds[1], "x\r\n\xFF", 4), 4);
  std::string keys;
  EXPECT_EQ(stream.read(keys, wire), Connection::Input::Open);  // nothing more yet: no wait
  EXPECT_EQ(keys, "x\r\xFF");                                   // no protocol: 0xFF is a byte like any
  close(fds[1]);
  EXPECT_EQ(stream.read(keys, wire), Connection::Input::HungUp);
  close(fds[0]);
}

// The board's rules on the host's own clock: a program that polls for keys
// while the test's clock moves 30 s at each poll, and types (through the
// caller's end of the line) where the case says.
struct RulesRun {
  test::FakeClock* clock = nullptr;
  int callerFd = -1;
  int rounds = 0;
  int typeUntil = 0;  // the caller types a key at each round before this one
  int typeAt = -1;    // and at this one
  std::string keys;
};
RulesRun gRules;

int rulesProgram(Platform& p) {
  for (;;) {
    while (p.keyPressed()) gRules.keys.push_back(static_cast<char>(p.readKey()));
    if (gRules.rounds < gRules.typeUntil || gRules.rounds == gRules.typeAt) {
      EXPECT_EQ(write(gRules.callerFd, "k", 1), 1);
    }
    ++gRules.rounds;
    gRules.clock->advance(30 * 1000000LL);
  }
}

TEST(CallerSession, TheBoardsRulesEndASessionOnTheHostsClock) {
  struct Case {
    const char* name;
    int minutesLeft;
    int idleMinutes;  // -1: the default for a caller
    int typeUntil;
    int typeAt;
    int rounds;  // of 30 s, when the session ends
    const char* note;
  };
  const Case cases[] = {
      // Ten minutes without a key by default; a key starts them again.
      {"idle", -1, -1, 0, -1, 20, "No key for 10 minutes: the session ends. Goodbye!"},
      {"idle after a key", -1, -1, 0, 10, 31, "No key for 10 minutes: the session ends. Goodbye!"},
      {"idle of its own", -1, 1, 0, -1, 2, "No key for 1 minute: the session ends. Goodbye!"},
      // The board's time ends a session however busy the caller is.
      {"time left", 12, -1, 1000, -1, 24, "Your time on the board is up. Goodbye!"},
      {"no idle limit", 30, 0, 0, -1, 60, "Your time on the board is up. Goodbye!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The caller refuses the size and the type: the host need not wait.
    const std::string refusals = bytes({255, 252, 31, 255, 252, 24});
    ASSERT_EQ(write(fds[1], refusals.data(), refusals.size()), 6);
    HostOptions options;
    options.minutesLeft = c.minutesLeft;
    options.idleMinutes = c.idleMinutes;
    auto clock = std::make_unique<test::FakeClock>();
    gRules = {};
    gRules.clock = clock.get();
    gRules.callerFd = fds[1];
    gRules.typeUntil = c.typeUntil;
    gRules.typeAt = c.typeAt;
    RunEnd end;
    {
      auto host = makeTerminalHost(options, KORVEL_DEMO_DIR,
                                   std::make_unique<TelnetConnection>(fds[0], fds[0]), std::move(clock));
      end = runGuarded(*host, &rulesProgram);
    }
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_FALSE(end.failed);
    EXPECT_EQ(end.report, std::string("korvel: ") + c.note);
    EXPECT_EQ(gRules.rounds, c.rounds);
    // The caller is told, on a line of its own.
    std::string seen;
    char buffer[65536];
    for (ssize_t n; (n = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      seen.append(buffer, static_cast<size_t>(n));
    EXPECT_NE(seen.find(std::string("\r\n") + c.note + "\r\n"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
}  // namespace korvel
