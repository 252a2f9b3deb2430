#include "platform/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/realtime.h"
#include "platform/rgb_frame.h"
#include "platform/runner.h"
#include "platform/terminal/chafa_picture.h"
#include "platform/terminal/half_block.h"
#include "platform/terminal/key_decoder.h"

namespace korvel {
namespace {

volatile sig_atomic_t gResized = 0;

extern "C" void onResize(int) {
  gResized = 1;
}

constexpr int64_t kQueryTimeoutMicros = 400000;
constexpr int64_t kMinFrameMicros = 1000000 / 60;
// Keys are looked for at most this often while the program polls.
constexpr int64_t kPollMicros = 1000;
// How far past its deadline an idle short delay may sleep (see HostPace).
constexpr int64_t kIdleSlackMicros = 16000;

// What a fatal signal needs to give the terminal back: only
// async-signal-safe calls, on settings saved beforehand.
termios gSavedTermios{};
int gSavedFlags = 0;
volatile sig_atomic_t gRawMode = 0;
volatile sig_atomic_t gAlternateScreen = 0;

void emergencyRestore() {
  if (gAlternateScreen) {
    // Cancel a frame cut short, then leave the picture's screen. The
    // terminal may still be taking in that frame: wait for room a while.
    static const char leave[] = "\x18\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";
    size_t sent = 0;
    for (int tries = 0; sent < sizeof leave - 1 && tries < 20; ++tries) {
      const ssize_t put = write(1, leave + sent, sizeof leave - 1 - sent);
      if (put > 0) {
        sent += static_cast<size_t>(put);
        continue;
      }
      pollfd out{1, POLLOUT, 0};
      if (poll(&out, 1, 100) < 0 && errno != EINTR) break;
    }
  }
  if (gRawMode) {
    fcntl(1, F_SETFL, gSavedFlags);
    tcsetattr(0, TCSANOW, &gSavedTermios);
  }
}

enum class Drawing { HalfBlocks, Sixel, Kitty, Symbols };

class TerminalHost final : public HostCore {
 public:
  TerminalHost(const HostOptions& options, const std::filesystem::path& directory)
      : HostCore(directory, options.heapBytes, std::make_unique<MonotonicClock>(),
                 HostPace{kMinFrameMicros, kPollMicros, kIdleSlackMicros}) {
    if (!terminalAvailable()) throw std::runtime_error("standard input and output are not a terminal");
    if (tcgetattr(0, &saved_) != 0) throw std::runtime_error("cannot read the terminal's settings");
    savedFlags_ = fcntl(1, F_GETFL);
    gSavedTermios = saved_;
    gSavedFlags = savedFlags_;
    installResize();
    termios raw = saved_;
    // Keys one by one without echo; Ctrl-C still interrupts, and output
    // keeps its line ends so the banner prints as text.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    rawMode_ = true;
    gRawMode = 1;
    setEmergencyRestore(&emergencyRestore);
  }

  ~TerminalHost() override {
    restore();
    setEmergencyRestore(nullptr);
    // After a stop by signal the user wants the shell back, not the screen.
    if (pendingStopSignal() == 0) writeAll(finalTextScreen(true));
    std::signal(SIGWINCH, SIG_DFL);
  }

  void setVideoMode(uint8_t mode) override {
    const uint8_t before = mode_;
    HostCore::setVideoMode(mode);
    if (mode_ == kModeGraphics && !graphics_) enterGraphics();
    if (before == kModeGraphics && mode_ == kModeText) leaveGraphics();
  }

  void sound(unsigned hertz) override {
    if (hertz != 0 && !sounding_) queue("\a");
    sounding_ = hertz != 0;
  }
  void noSound() override { sounding_ = false; }

 protected:
  // The banner is printed as it is written.
  void echo(const std::string& utf8) override { writeAll(utf8); }

  // Reads what the terminal sent and writes what is queued.
  void takeEvents(int64_t now) override {
    readInput(now);
    decoder_.flush(now);
    auto& decoded = decoder_.keys();
    keys().insert(keys().end(), decoded.begin(), decoded.end());
    decoded.clear();
    writeSome();
    if (gResized != 0 && graphics_) {
      gResized = 0;
      chooseDrawing(false);
      queue("\x1b[0m\x1b[2J");
      repaint();
    }
  }

  // Until `until`, or until input arrives, the output can take more, or a
  // signal comes.
  void waitForEvents(int64_t now, int64_t until) override {
    pollfd fds[2] = {{0, POLLIN, 0}, {1, POLLOUT, 0}};
    const nfds_t count = out_.empty() ? 1 : 2;
    const int64_t remaining = until - now;
    const timespec timeout{static_cast<time_t>(remaining / 1000000),
                           static_cast<long>(remaining % 1000000) * 1000};
    if (ppoll(fds, count, &timeout, nullptr) > 0 && (fds[0].revents & (POLLHUP | POLLERR)) &&
        !(fds[0].revents & POLLIN)) {
      throw HostStop{128 + SIGHUP, "korvel: the terminal hung up"};
    }
  }

  int64_t eventDeadline() const override { return decoder_.deadline(); }
  bool readyForFrame() const override { return out_.empty(); }

  bool present(const Damage& damage, int64_t) override {
    if (!graphics_ || damage.mode != kModeGraphics) return false;
    if (damage.everything) {
      halfBlocks_.invalidate();
      if (picture_) picture_->invalidate();
    }
    // The picture's colours, again only where they changed.
    const auto rows = damage.pictureRows(video_.data());
    const auto colours = registerColours(registers_.data());
    std::bitset<HalfBlockEncoder::kRows> cellRows;
    for (int y = 0; y < kScreenHeight; ++y) {
      if (!rows.test(static_cast<size_t>(y))) continue;
      cellRows.set(static_cast<size_t>(y / 2));
      uint32_t* out = frame_.data() + y * kScreenWidth;
      const uint8_t* src = video_.data() + y * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) out[x] = colours[src[x]];
    }
    std::string out;
    out.reserve(64 * 1024);
    out += "\x1b[?2026h";  // synchronised update where the terminal knows it
    if (drawing_ == Drawing::HalfBlocks) {
      halfBlocks_.encode(frame_.data(), out, cellRows);
    } else if (picture_) {
      picture_->encode(frame_.data(), out);
    }
    out += "\x1b[?2026l";
    queue(out);
    return true;
  }

 private:
  static void installResize() {
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
  }

  void readInput(int64_t now) {
    char buffer[256];
    for (;;) {
      const ssize_t got = read(0, buffer, sizeof buffer);
      if (got > 0) {
        decoder_.feed(std::string_view(buffer, static_cast<size_t>(got)), now);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EIO) throw HostStop{128 + SIGHUP, "the terminal hung up"};
      return;
    }
  }

  void queue(std::string_view bytes) {
    out_.append(bytes);
    writeSome();
  }

  void writeSome() {
    while (outSent_ < out_.size()) {
      const ssize_t put = write(1, out_.data() + outSent_, out_.size() - outSent_);
      if (put > 0) {
        outSent_ += static_cast<size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          out_.clear();  // the terminal is gone
          outSent_ = 0;
        }
        return;
      }
    }
    out_.clear();
    outSent_ = 0;
  }

  // Blocking write, for the text before and after the graphics.
  static void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = write(1, bytes.data(), bytes.size());
      if (put > 0) {
        bytes.remove_prefix(static_cast<size_t>(put));
      } else if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd fd{1, POLLOUT, 0};
        if (poll(&fd, 1, 200) <= 0 && errno != EINTR) return;
      } else {
        return;
      }
    }
  }

  void enterGraphics() {
    queryTerminal();
    chooseDrawing(true);
    // Said once, on the normal screen, where it stays after the run.
    if (!sizeNote_.empty()) writeAll(sizeNote_);
    graphics_ = true;
    gAlternateScreen = 1;
    writeAll("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J\x1b[H");
    fcntl(1, F_SETFL, savedFlags_ | O_NONBLOCK);
    nonBlocking_ = true;
    repaint();
  }

  void leaveGraphics() {
    if (!graphics_) return;
    finishOutput();
    writeAll("\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l");
    graphics_ = false;
    gAlternateScreen = 0;
  }

  // Asks the terminal for kitty graphics, its device attributes (sixel is
  // attribute 4) and its cell size, and waits for the attributes, which
  // every terminal answers, or a short timeout.
  void queryTerminal() {
    // The query's reply is read on the normal screen; a terminal that does
    // not know the picture query ignores it.
    writeAll("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c");
    const int64_t until = clock().now() + kQueryTimeoutMicros;
    for (;;) {
      const int64_t now = clock().now();
      readInput(now);
      if (decoder_.deviceAttributesSeen() || now >= until || pendingStopSignal() != 0) break;
      pollfd fd{0, POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::max<int64_t>(1, (until - now) / 1000)));
    }
  }

  // Picks how to draw for the terminal's size and abilities.
  void chooseDrawing(bool announce) {
    winsize ws{};
    int columns = 80;
    int rows = 24;
    int cellW = 0;
    int cellH = 0;
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns = ws.ws_col;
      rows = ws.ws_row;
      if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        cellW = ws.ws_xpixel / columns;
        cellH = ws.ws_ypixel / rows;
      }
    }
    if (cellW == 0 || cellH == 0) {
      cellW = decoder_.cellWidth() > 0 ? decoder_.cellWidth() : 10;
      cellH = decoder_.cellHeight() > 0 ? decoder_.cellHeight() : 20;
    }
    bool sixel = false;
    const std::string& da = decoder_.deviceAttributes();
    for (size_t start = 0; start <= da.size();) {
      const size_t end = std::min(da.find(';', start), da.size());
      if (da.compare(start, end - start, "4") == 0) sixel = true;
      start = end + 1;
    }
    picture_.reset();
    if (decoder_.kittyGraphicsOk()) {
      drawing_ = Drawing::Kitty;
      picture_ = std::make_unique<ChafaPicture>(ChafaKind::Kitty, columns, rows, cellW, cellH);
    } else if (sixel) {
      drawing_ = Drawing::Sixel;
      picture_ = std::make_unique<ChafaPicture>(ChafaKind::Sixel, columns, rows, cellW, cellH);
    } else if (columns >= HalfBlockEncoder::kColumns && rows >= HalfBlockEncoder::kRows) {
      drawing_ = Drawing::HalfBlocks;
      halfBlocks_.setOrigin(1 + (rows - HalfBlockEncoder::kRows) / 2,
                            1 + (columns - HalfBlockEncoder::kColumns) / 2);
    } else {
      drawing_ = Drawing::Symbols;
      picture_ = std::make_unique<ChafaPicture>(ChafaKind::Symbols, columns, rows, cellW, cellH);
      if (announce && !sizeAnnounced_) {
        sizeAnnounced_ = true;
        sizeNote_ = "korvel: this terminal has " + std::to_string(columns) + " x " + std::to_string(rows) +
                    " cells, so the screen is drawn as character art; at least " +
                    std::to_string(HalfBlockEncoder::kColumns) + " x " +
                    std::to_string(HalfBlockEncoder::kRows) +
                    " cells, or a terminal with sixel or kitty graphics, shows it exactly.\n";
      }
    }
  }

  // Sends what is left of a frame, so no sequence is cut in half.
  void finishOutput() {
    const int64_t until = clock().now() + 300000;
    while (!out_.empty() && clock().now() < until) {
      writeSome();
      if (out_.empty()) break;
      pollfd fd{1, POLLOUT, 0};
      if (poll(&fd, 1, 50) < 0 && errno != EINTR) break;
    }
    if (!out_.empty()) writeAll("\x18");  // cancel a sequence cut short
    out_.clear();
    outSent_ = 0;
  }

  void restore() {
    if (graphics_) leaveGraphics();
    if (nonBlocking_) {
      fcntl(1, F_SETFL, savedFlags_);
      nonBlocking_ = false;
    }
    if (rawMode_) {
      tcsetattr(0, TCSANOW, &saved_);
      rawMode_ = false;
      gRawMode = 0;
    }
  }

  termios saved_{};
  int savedFlags_ = 0;
  bool rawMode_ = false;
  bool nonBlocking_ = false;
  bool graphics_ = false;
  bool sounding_ = false;
  bool sizeAnnounced_ = false;
  std::string sizeNote_;

  KeyDecoder decoder_;
  Drawing drawing_ = Drawing::HalfBlocks;
  HalfBlockEncoder halfBlocks_;
  std::unique_ptr<ChafaPicture> picture_;
  std::string out_;
  size_t outSent_ = 0;
  std::array<uint32_t, kScreenBytes> frame_{};  // the picture as last presented
};

}  // namespace

bool terminalAvailable() {
  return isatty(0) != 0 && isatty(1) != 0;
}

std::unique_ptr<HostCore> makeTerminalHost(const HostOptions& options,
                                           const std::filesystem::path& directory) {
  return std::make_unique<TerminalHost>(options, directory);
}

}  // namespace korvel
