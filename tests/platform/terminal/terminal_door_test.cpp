// The desk as a BBS door, with the test playing the board: it accepts a
// caller's connection on loopback, writes a DOOR32.SYS naming that socket's
// descriptor and the caller, and starts the desk with the socket left open,
// as board software does. The test is the caller too, a telnet client made
// with libtelnet that answers as a BBS terminal at 80 x 25. Drop files the
// desk cannot serve are refused before anything is made.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms_folder.h"
#include "support/fixtures.h"
#include "support/host_fixtures.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void copyNetwork(const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN"})
    fs::copy_file(fs::path(KORVEL_DEMO_DIR) / name, to / name);
}

std::string door32(const std::string& type, const std::string& handle, const std::string& name,
                   const std::string& minutes = "60") {
  return type + "\r\n" + handle + "\r\n38400\r\nTest BBS 1.0\r\n7\r\n" + name + "\r\njd\r\n100\r\n" +
         minutes + "\r\n1\r\n1\r\n";
}

// Starts the desk with `keep` (when >= 0) left open for it; its standard
// output and error go to files in `logs`.
pid_t startDesk(const std::vector<std::string>& args, int keep, const fs::path& logs) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  const int out = open((logs / "desk.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open((logs / "desk.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  dup2(err, 2);
  if (keep >= 0) fcntl(keep, F_SETFD, 0);
  std::vector<char*> argv;
  std::string binary = KORVEL_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// The exit code, or -1 when the desk did not end within `seconds` (it is
// then killed).
int finish(pid_t pid, double seconds) {
  int status = 0;
  const bool ended = test::waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A BBS terminal's telnet client: it agrees to what the desk offers, gives
// 80 x 25 and "ansi", and keeps every byte of data the desk sends.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {
    static const telnet_telopt_t options[] = {
        {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {-1, 0, 0}};
    telnet_ = telnet_init(options, &Caller::onEvent, 0, this);
  }
  ~Caller() {
    telnet_free(telnet_);
    if (fd_ >= 0) close(fd_);
  }
  // Takes what the desk sent, waiting up to `millis` for the first of it.
  bool pump(int millis) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, millis) <= 0) return fd_ >= 0;
    char buffer[65536];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    telnet_recv(telnet_, buffer, static_cast<size_t>(n));
    return true;
  }
  bool waitFor(const std::function<bool()>& condition, double seconds) {
    return test::waitFor(
        [&] {
          pump(10);
          return condition();
        },
        seconds);
  }
  void type(const std::string& keys) { telnet_send(telnet_, keys.data(), keys.size()); }
  void hangUp() {
    close(fd_);
    fd_ = -1;
  }
  const std::string& seen() const { return data_; }
  bool closed() const { return closed_; }

 private:
  static void onEvent(telnet_t* t, telnet_event_t* ev, void* self) {
    auto* c = static_cast<Caller*>(self);
    switch (ev->type) {
      case TELNET_EV_DATA:
        c->data_.append(ev->data.buffer, ev->data.size);
        break;
      case TELNET_EV_SEND:
        for (size_t sent = 0; sent < ev->data.size;) {
          const ssize_t n = write(c->fd_, ev->data.buffer + sent, ev->data.size - sent);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
          const unsigned char size[4] = {0, 80, 0, 25};
          telnet_subnegotiation(t, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(size), 4);
        }
        break;
      case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(t, "ANSI");
        break;
      default:
        break;
    }
  }
  int fd_;
  telnet_t* telnet_;
  std::string data_;
  bool closed_ = false;
};

// The board's listening socket on loopback, a caller connected to it, and
// the board's end of that connection.
struct Board {
  int listener = -1;
  int callerEnd = -1;
  int boardEnd = -1;
  Board() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener, 1);
    socklen_t size = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    callerEnd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(callerEnd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    boardEnd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ~Board() {
    for (int fd : {listener, boardEnd})
      if (fd >= 0) close(fd);
  }
  bool ok() const { return listener >= 0 && callerEnd >= 0 && boardEnd >= 0; }
};

// The keys of a caller who opens the form (the ninth item of the demo's
// menu), types the board's name and saves.
const std::string kDown = "\x1b[B";
std::string toFormAndType(const std::string& name) {
  std::string keys;
  for (int i = 0; i < 8; ++i) keys += kDown;
  return keys + "\r" + name;
}

// The form the headless host saves with the same keys.
std::string headlessForm(const TempDir& root, const std::string& name, const std::string& member) {
  fs::create_directories(root / "hspool");
  root.write("h.keys", "wait:6500 Down Down Down Down Down Down Down Down Enter wait:4000 \"" + name +
                           "\" Esc wait:5000 Esc wait:3000 Esc wait:20000\n");
  const pid_t pid = startDesk({"--display", "headless", "-C", root.file("net"), "--forms-spool",
                               root.file("hspool"), "--member", member, "--keys", root.file("h.keys")},
                              -1, root.path());
  EXPECT_EQ(finish(pid, 60), 0);
  return test::readFile(root / "hspool" / memberFolderName(member) / "KORVEL.APP");
}

// Text of three or more bytes that is UTF-8 (box drawing, blocks and the
// like): none may reach a BBS caller.
size_t utf8Sequences(const std::string& s) {
  size_t count = 0;
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    const auto a = static_cast<uint8_t>(s[i]), b = static_cast<uint8_t>(s[i + 1]),
               c = static_cast<uint8_t>(s[i + 2]);
    if ((a & 0xF0) == 0xE0 && (b & 0xC0) == 0x80 && (c & 0xC0) == 0x80) ++count;
  }
  return count;
}

// A board with its network and spool, a caller connected, and the desk
// started as its door for `member` with `minutes` left.
struct DoorRun {
  TempDir root;
  Board board;
  pid_t desk = -1;
  DoorRun(const std::string& member, const std::string& minutes = "60") {
    copyNetwork(root / "net");
    fs::create_directories(root / "spool");
    if (!board.ok()) return;
    root.write("DOOR32.SYS", door32("2", std::to_string(board.boardEnd), member, minutes));
    desk = startDesk(
        {"--dropfile", root.file("DOOR32.SYS"), "--forms-spool", root.file("spool"), "-C", root.file("net")},
        board.boardEnd, root.path());
    close(board.boardEnd);
    board.boardEnd = -1;
  }
  bool ok() const { return desk > 0; }
};

TEST(Door, ACallerOfTheBoardFillsInTheForm) {
  DoorRun run("Jane Doe");
  ASSERT_TRUE(run.ok());
  const TempDir& root = run.root;
  const pid_t desk = run.desk;
  Caller caller(run.board.callerEnd);
  auto shown = [&](const char* words) { return caller.seen().find(words) != std::string::npos; };
  // The menu in words, then the form; the page after the save, the menu
  // again, and the caller quits.
  ASSERT_TRUE(caller.waitFor([&] { return shown("About Korvel Net"); }, test::kPatience)) << caller.seen();
  caller.type(toFormAndType(""));
  ASSERT_TRUE(caller.waitFor([&] { return shown("Board name"); }, test::kPatience));
  caller.type("Lakeside BBS\x1b");
  ASSERT_TRUE(caller.waitFor([&] { return shown("Application saved"); }, test::kPatience));
  const size_t saved = caller.seen().size();
  caller.type("\x1b");
  ASSERT_TRUE(caller.waitFor([&] { return caller.seen().find("Main menu", saved) != std::string::npos; },
                             test::kPatience));
  caller.type("\x1b");
  ASSERT_TRUE(caller.waitFor([&] { return caller.closed(); }, test::kPatience)) << "the desk did not end";
  EXPECT_EQ(finish(desk, test::kPatience), 0) << test::readFile(root / "desk.err");

  const fs::path janes = root / "spool" / memberFolderName("Jane Doe");
  const std::string form = test::readFile(janes / "KORVEL.APP");
  EXPECT_NE(form.find("Board name     : Lakeside BBS"), std::string::npos) << form;
  EXPECT_EQ(form, headlessForm(root, "Lakeside BBS", "Jane Doe"));
  EXPECT_EQ(utf8Sequences(caller.seen()), 0u);
  // No APC string (the kitty graphics query), which BBS terminals would show.
  EXPECT_EQ(caller.seen().find("\x1b_"), std::string::npos);
  // The window's frame in the PC's box drawing: corner and line.
  EXPECT_NE(caller.seen().find("\xDA\xC4"), std::string::npos);
  EXPECT_NE(caller.seen().find("\r\n"), std::string::npos);
}

// The board's time and the caller's line: the session ends with the form
// whole, saved or as it was.
TEST(Door, TheBoardsTimeAndAHangUpEndTheSessionCleanly) {
  {
    // No minutes left: the caller is told at once, and nothing is saved.
    DoorRun run("Jane Doe", "0");
    ASSERT_TRUE(run.ok());
    const TempDir& root = run.root;
    const pid_t desk = run.desk;
    Caller caller(run.board.callerEnd);
    caller.waitFor([&] { return caller.closed(); }, test::kPatience);
    EXPECT_EQ(finish(desk, test::kPatience), 0);
    EXPECT_NE(caller.seen().find("Your time on the board is up."), std::string::npos) << caller.seen();
    EXPECT_NE(test::readFile(root / "desk.err").find("time on the board is up"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "spool" / memberFolderName("Jane Doe") / "KORVEL.APP"));
  }
  for (const char* when : {"mid-negotiation", "mid-save"}) {
    SCOPED_TRACE(when);
    DoorRun run("John Roe");
    ASSERT_TRUE(run.ok());
    const TempDir& root = run.root;
    const pid_t desk = run.desk;
    Board& board = run.board;
    if (std::string(when) == "mid-negotiation") {
      // Half a terminal type, then the line drops.
      std::string half = "\xFF\xFA\x18";
      half += '\0';
      half += "ans";
      ASSERT_EQ(write(board.callerEnd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
      close(board.callerEnd);
    }
    std::string fresh;  // the form as the editor opened it
    const fs::path folder = root / "spool" / memberFolderName("John Roe");
    if (std::string(when) == "mid-save") {
      Caller caller(board.callerEnd);
      caller.waitFor([&] { return caller.seen().find("\x1b[?1049h") != std::string::npos; }, test::kPatience);
      caller.type(toFormAndType(""));
      // The form is made from the template as the editor opens it.
      ASSERT_TRUE(caller.waitFor([&] { return fs::exists(folder / "KORVEL.APP"); }, test::kPatience));
      fresh = test::readFile(folder / "KORVEL.APP");
      // The Esc that saves, and the line drops right after it.
      caller.type("Prairie Board\x1b");
      caller.pump(0);
      caller.hangUp();
      board.callerEnd = -1;
    }
    EXPECT_EQ(finish(desk, test::kPatience), 128 + SIGHUP) << test::readFile(root / "desk.err");
    // Only ever a whole form, saved or as it was; no file half written
    // beside it.
    const std::string saved = headlessForm(root, "Prairie Board", "John Roe");
    // A run that never started (the line dropped in the negotiation) leaves
    // no folder at all.
    if (!fs::exists(folder)) {
      EXPECT_EQ(std::string(when), "mid-negotiation");
      continue;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename() == ".member") continue;  // the member's name, for the netmail
      EXPECT_EQ(entry.path().filename(), "KORVEL.APP");
      const std::string form = test::readFile(entry.path());
      EXPECT_TRUE(form == saved || form == fresh) << form;
    }
    if (std::string(when) == "mid-save") {
      EXPECT_TRUE(fs::exists(folder / "KORVEL.APP"));
    }
  }
}

// A local door (connection type 0): the caller on the desk's standard input
// and output, a socket or a pair of pipes, without telnet. The emulation
// line decides the colours: 0 (ASCII) none, 1 (ANSI) the PC's 16.
TEST(Door, ALocalCallerOnStandardInputAndOutput) {
  struct Case {
    const char* name;
    bool pipes;
    const char* emulation;
    bool colours;
  };
  for (const Case& c : {Case{"socket, ASCII", false, "0", false}, Case{"pipes, ANSI", true, "1", true}}) {
    SCOPED_TRACE(c.name);
    TempDir root;
    copyNetwork(root / "net");
    fs::create_directories(root / "spool");
    root.write("DOOR32.SYS", std::string("0\r\n0\r\n0\r\nTest BBS\r\n1\r\nJane Doe\r\njd\r\n10\r\n60\r\n") +
                                 c.emulation + "\r\n1\r\n");
    int toDesk[2], fromDesk[2];
    if (c.pipes) {
      ASSERT_EQ(pipe2(toDesk, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(fromDesk, O_CLOEXEC), 0);
    } else {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toDesk), 0);
      fromDesk[0] = dup(toDesk[1]);
      fromDesk[1] = dup(toDesk[0]);
    }
    const pid_t desk = fork();
    if (desk == 0) {
      dup2(toDesk[0], 0);
      dup2(fromDesk[1], 1);
      const int err = open(root.file("desk.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      execl(KORVEL_BINARY, KORVEL_BINARY, "--dropfile", root.file("DOOR32.SYS").c_str(), "--forms-spool",
            root.file("spool").c_str(), "-C", root.file("net").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toDesk[0]);
    close(fromDesk[1]);
    std::string seen;
    auto shown = [&](const char* words) {
      pollfd p{fromDesk[0], POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buffer[65536];
        const ssize_t n = read(fromDesk[0], buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
      }
      return seen.find(words) != std::string::npos;
    };
    ASSERT_TRUE(test::waitFor([&] { return shown("About Korvel Net"); }, test::kPatience)) << seen;
    ASSERT_EQ(write(toDesk[1], "\x1b", 1), 1);  // Esc in the menu: quit
    test::waitFor([&] { return shown("\x1b[?1049l"); }, test::kPatience);
    EXPECT_EQ(finish(desk, test::kPatience), 0) << test::readFile(root / "desk.err");
    close(toDesk[1]);
    close(fromDesk[0]);
    // No telnet on a local line; code page 437 all the same.
    EXPECT_EQ(seen.find('\xFF'), std::string::npos);
    EXPECT_EQ(utf8Sequences(seen), 0u);
    // Colours in any SGR: a parameter 30-49 or 90-107.
    bool colour = false;
    for (size_t at = seen.find("\x1b["); at != std::string::npos; at = seen.find("\x1b[", at + 2)) {
      const size_t end = seen.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || seen[end] != 'm') continue;
      const std::string params = ";" + seen.substr(at + 2, end - at - 2) + ";";
      for (int n = 30; n <= 107; ++n)
        if ((n <= 49 || n >= 90) && params.find(";" + std::to_string(n) + ";") != std::string::npos)
          colour = true;
    }
    EXPECT_EQ(colour, c.colours);
  }
}

TEST(Door, DropFilesTheDeskCannotServeAreRefusedBeforeAnythingIsMade) {
  TempDir root;
  copyNetwork(root / "net");
  fs::create_directories(root / "spool");
  root.write("regular.txt", "not a socket");
  struct Case {
    const char* name;
    std::string dropFile;
    const char* says;
  };
  const int regular = open(root.file("regular.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(regular, 0);
  const std::vector<Case> cases = {
      {"a closed handle", door32("2", "77", "Jane"), "handle 77, which is not open"},
      {"a regular file's handle", door32("2", std::to_string(regular), "Jane"), "open but not a socket"},
      {"no line 2", "2\r\n", "line 2 (the connection's handle) is missing"},
      {"a handle that is no number", door32("2", "COM1", "Jane"),
       "line 2 (the connection's handle) is not a number"},
      {"a serial line", door32("1", "3", "Jane"), "serial line"},
      {"another type", door32("5", "3", "Jane"), "connection type 5 is none the desk serves"},
      {"minutes that are no number", door32("2", std::to_string(regular), "Jane", "lots"), "line 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.write("DOOR32.SYS", c.dropFile);
    const pid_t desk = startDesk(
        {"--dropfile", root.file("DOOR32.SYS"), "--forms-spool", root.file("spool"), "-C", root.file("net")},
        regular, root.path());
    EXPECT_EQ(finish(desk, test::kPatience), 64);
    const std::string err = test::readFile(root / "desk.err");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(root / "spool"));
  }
  close(regular);
  // A caller is served on the terminal display alone.
  root.write("DOOR32.SYS", door32("0", "0", "Jane"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--telnet", "--display", "headless"},
        std::vector<std::string>{"--telnet", "--display", "sdl"},
        std::vector<std::string>{"--dropfile", root.file("DOOR32.SYS"), "--display", "sdl"}}) {
    std::vector<std::string> all = args;
    for (const std::string& a : {std::string("--forms-spool"), root.file("spool")}) all.push_back(a);
    EXPECT_EQ(finish(startDesk(all, -1, root.path()), test::kPatience), 64) << args[0] << " " << args[2];
    EXPECT_NE(test::readFile(root / "desk.err").find("terminal display"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root / "spool"));
  }
}

}  // namespace
}  // namespace korvel
