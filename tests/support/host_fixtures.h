// What the live-host tests run against: a private X server (Xvfb) and a
// private tmux server, each started for the test and stopped after it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvel::test {

// An X server on a free display number; DISPLAY points at it while it
// lives. ok() is false when Xvfb is not installed or did not start.
class XvfbServer {
 public:
  XvfbServer();
  ~XvfbServer();
  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string oldDisplay_;
  bool hadDisplay_ = false;
};

// A tmux server of its own (its own socket, in a temporary folder removed
// with it), with one window of the given size running a shell command.
class TmuxSession {
 public:
  TmuxSession(int columns, int rows, const std::string& command);
  ~TmuxSession();
  bool ok() const { return ok_; }
  std::string tmux(const std::string& arguments) const;  // runs tmux with our socket, gives its stdout
  void sendKeys(const std::string& keys) const { tmux("send-keys -t k " + keys); }
  std::string capture(bool escapes) const;  // the visible pane
  std::string format(const std::string& f) const { return tmux("display-message -p -t k '" + f + "'"); }

 private:
  std::filesystem::path folder_;
  std::string socket_;
  bool ok_ = false;
};

bool haveProgram(const char* name);
std::string shellQuote(const std::string& s);
std::string readText(const std::filesystem::path& p);
// Waits for a condition, looking again every 20 ms; false when `seconds`
// pass first. The time limit is only a guard against a hang: tests give
// it generously and never assert how long anything took.
bool waitFor(const std::function<bool()>& condition, double seconds);
// Waits for a file to exist and be non-empty.
bool waitForFile(const std::filesystem::path& p, double seconds);

// A generous limit for a condition a live host is expected to reach.
inline constexpr double kPatience = 60;

// A PNG file's pixels as 0xRRGGBB.
bool readPng(const std::filesystem::path& file, std::vector<uint32_t>& pixels, int& width, int& height);

// A fresh empty folder under the system's temporary folder.
std::filesystem::path freshFolder(const std::string& stem);

}  // namespace korvel::test
