/*
 * Starts a private X server and a private tmux server for tests, with helpers for quoting,
 * waiting, temporary folders and reading PNG files. The server constructors do not throw when
 * their program is absent; they return early and leave ok() false. Xvfb is spawned directly and
 * reports its display through a pipe, after which the process environment is changed to point at
 * it. tmux is driven by shell command lines whose printed text is the only result looked at.
 */
#include "support/host_fixtures.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; it is passed on so that Xvfb inherits the
// environment.
extern char** environ;

// The sanitizers' leak check: what the system's D-Bus library keeps for the
// life of a process that opened a window is not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace korvel::test {

XvfbServer::XvfbServer() {
  if (!haveProgram("Xvfb")) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  // Xvfb picks a free display number itself and writes it to the pipe.
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                   "0",    "1600x1200x24", "-nolisten", "tcp"};
  // These pointers refer into the strings of args, which must stay unchanged until the spawn is
  // done.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child drops the read end but keeps the write end open under the number given to
  // -displayfd.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end, or a server that dies early would never show up as
  // end of file on the read end.
  close(fds[1]);
  if (rc != 0) {
    // The pid is unspecified after a failed spawn; -1 keeps ok() false and stops the destructor
    // from signalling a stray process.
    pid_ = -1;
    close(fds[0]);
    return;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kPatience));
  // Polls in 200 ms steps so the deadline is checked even when nothing arrives. The text "99" and
  // a newline become display ":99"; end of file or a read error ends the wait early.
  while (std::chrono::steady_clock::now() < until) {
    if (poll(&p, 1, 200) > 0) {
      char c;
      const ssize_t got = read(fds[0], &c, 1);
      if (got <= 0) break;
      if (c == '\n') break;
      number += c;
    }
  }
  close(fds[0]);
  // The pid stays set here, so ok() is false but the destructor still ends the server.
  if (number.empty()) return;
  display_ = ":" + number;
  // Copied into a string before setenv, which may invalidate the pointer from getenv.
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = old;
  }
  setenv("DISPLAY", display_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child, so no zombie is left and the server is gone before the test moves on.
    waitpid(pid_, nullptr, 0);
  }
  if (hadDisplay_) {
    setenv("DISPLAY", oldDisplay_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

namespace {
// Collects stdout until the command closes it. The exit status is dropped, so callers must judge
// by the text.
std::string runCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t got;
  while ((got = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), got);
  pclose(p);
  return out;
}
}  // namespace

TmuxSession::TmuxSession(int columns, int rows, const std::string& command) {
  if (!haveProgram("tmux")) return;
  // A socket of its own in a folder of its own, not in tmux's shared one;
  // both go when the session ends.
  folder_ = freshFolder("korvel-tmux");
  socket_ = (folder_ / "sock").string();
  // No status line, so the pane is the whole window; a pane that has ended
  // stays, so its last screen can be read.
  const std::string cmd = "tmux -S " + shellQuote(socket_) + " -f /dev/null new-session -d -s k -x " +
                          std::to_string(columns) + " -y " + std::to_string(rows) + " " +
                          shellQuote(command) + " \\; set -g status off \\;" +
                          " set -g remain-on-exit on \\; set -g default-terminal xterm-256color 2>&1";
  runCapture("TERM=xterm-256color " + cmd);
  // The shell prints "yes" only if has-session succeeds, which turns an exit status into text that
  // can be searched.
  ok_ = tmux("has-session -t k 2>/dev/null && echo yes").find("yes") != std::string::npos;
}

TmuxSession::~TmuxSession() {
  // An empty socket path means the constructor stopped before making a folder or server.
  if (socket_.empty()) return;
  runCapture("tmux -S " + shellQuote(socket_) + " kill-server 2>/dev/null");
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

// The arguments reach the shell unquoted, which lets the constructor use a redirection and "&&";
// callers quote their own values.
std::string TmuxSession::tmux(const std::string& arguments) const {
  return runCapture("tmux -S " + shellQuote(socket_) + " " + arguments);
}

std::string TmuxSession::capture(bool escapes) const {
  return tmux(std::string("capture-pane -p -N") + (escapes ? " -e" : "") + " -t k");
}

bool haveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string readText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Tested before the clock, so the condition runs at least once even with a limit of zero.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Shows that some bytes have arrived, not that the writer has finished.
bool waitForFile(const std::filesystem::path& p, double seconds) {
  return waitFor(
      [&] {
        std::error_code ec;
        return std::filesystem::exists(p, ec) && std::filesystem::file_size(p, ec) > 0;
      },
      seconds);
}

// Accepts a picture of any size. The outputs are set only after the whole file has been decoded,
// so a failure leaves them untouched.
bool readPng(const std::filesystem::path& file, std::vector<uint32_t>& pixels, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Bytes 18, 52 and 86 pack into 0x123456.
    pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  return true;
}

std::filesystem::path freshFolder(const std::string& stem) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(rd() % 1000000));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace korvel::test
