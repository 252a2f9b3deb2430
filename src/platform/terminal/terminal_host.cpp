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
#include "platform/terminal/connection.h"
#include "platform/terminal/frame_pacing.h"
#include "platform/terminal/half_block.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/kitty_picture.h"
#include "platform/terminal/session_limits.h"
#include "platform/terminal/sixel_picture.h"
#include "platform/terminal/telnet_connection.h"
#include "platform/terminal/terminal_choice.h"
#include "platform/terminal/words_screen.h"

namespace korvel {
namespace {

volatile sig_atomic_t gResized = 0;
// Set when the process goes on after a stop (Ctrl+Z, then fg).
volatile sig_atomic_t gContinued = 0;

extern "C" void onResize(int) {
  gResized = 1;
}

constexpr int64_t kQueryTimeoutMicros = 400000;
// A frame ends with a status query ("CSI 5 n"); the next frame goes out
// when its answer is back, or after this long for a terminal that has not
// answered one yet (it may never)...
constexpr int64_t kAnswerTimeoutMicros = 500000;
// ... and after this long for one that answers: over a slow link a whole
// picture takes seconds, and frames sent on top of it would only queue.
constexpr int64_t kAnsweringTimeoutMicros = 4000000;
// How long the way out waits for the answers still on their way.
constexpr int64_t kDrainTimeoutMicros = 1000000;
constexpr int64_t kMinFrameMicros = 1000000 / 60;
// A pause of the program this long shows its picture as a wait for a key
// does (the intro's after its fade).
constexpr int64_t kSettledPauseMicros = 400000;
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
volatile sig_atomic_t gOutputFd = 1;  // the caller's connection

termios gRawTermios{};
volatile sig_atomic_t gNonBlocking = 0;

void emergencyRestore() {
  if (gAlternateScreen) {
    // Cancel a frame cut short, end a synchronised update it began, then
    // leave the picture's screen. The terminal may still be taking in that
    // frame: wait for room a while.
    static const char leave[] = "\x18\x1b[?2026l\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";
    size_t sent = 0;
    for (int tries = 0; sent < sizeof leave - 1 && tries < 20; ++tries) {
      const ssize_t put = write(gOutputFd, leave + sent, sizeof leave - 1 - sent);
      if (put > 0) {
        sent += static_cast<size_t>(put);
        continue;
      }
      pollfd out{gOutputFd, POLLOUT, 0};
      if (poll(&out, 1, 100) < 0 && errno != EINTR) break;
    }
  }
  if (gRawMode) {
    fcntl(gOutputFd, F_SETFL, gSavedFlags);
    tcsetattr(0, TCSANOW, &gSavedTermios);
  }
}

// Ctrl+Z (SIGTSTP): the terminal is given back as at the end, then the
// process stops; when it goes on (SIGCONT) the terminal is taken again here
// and the host draws the whole picture anew (gContinued). Only
// async-signal-safe calls.
extern "C" void onTerminalStop(int) {
  const int savedErrno = errno;
  emergencyRestore();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Going on: in the foreground again (fg gives the terminal first).
  sigaction(SIGTSTP, &mine, nullptr);
  if (gRawMode) {
    tcsetattr(0, TCSANOW, &gRawTermios);
    if (gNonBlocking) fcntl(gOutputFd, F_SETFL, gSavedFlags | O_NONBLOCK);
  }
  gContinued = 1;
  errno = savedErrno;
}

class TerminalHost final : public HostCore {
 public:
  TerminalHost(const HostOptions& options, const std::filesystem::path& directory,
               std::unique_ptr<Connection> connection, std::unique_ptr<Clock> hostClock)
      : HostCore(directory, options.heapBytes, std::move(hostClock),
                 HostPace{kMinFrameMicros, kPollMicros, kIdleSlackMicros}),
        connection_(std::move(connection)) {
    gOutputFd = connection_->outputFd();
    requested_ = parseGraphics(options.graphics);
    colours_ = options.colours;
    charset_ = parseWordsCharset(options.charset);
    savedFlags_ = fcntl(connection_->outputFd(), F_GETFL);
    // --- A BBS's or a telnet caller: no terminal settings to change; the
    // caller's terminal is known from the connection and the drop file.
    if (!connection_->isTerminal()) {
      openCaller(options);
      queryTerminal();
      return;
    }
    // --- The terminal on standard input and output.
    env_ = TerminalEnvironment::fromProcess();
    if (const std::string refusal = refuseTerminal(env_); !refusal.empty())
      throw HostStop{kExitUsage, refusal};
    limits_ = SessionLimits(clock().now(), -1, std::max(0, options.idleMinutes));
    if (tcgetattr(0, &saved_) != 0) throw std::runtime_error("cannot read the terminal's settings");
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
    gRawTermios = raw;
    rawMode_ = true;
    gRawMode = 1;
    installStop();
    setEmergencyRestore(&emergencyRestore);
    // Asked now, so the answers are in by the time the program switches
    // to graphics, and its clock does not wait for the round trip.
    queryTerminal();
  }

  ~TerminalHost() override {
    restore();
    setEmergencyRestore(nullptr);
    // The board's rules ended the session: the caller is told why.
    if (!farewell_.empty()) writeAll("\r\n" + farewell_ + "\r\n");
    // After a stop by signal the user wants the shell back, not the screen.
    if (pendingStopSignal() == 0) {
      // The size note of the drawing the run ended with (answers that came
      // late may have changed it), said once more where it stays.
      if (!sizeNote_.empty()) writeAll("korvel: " + sizeNote_ + "\r\n");
      // In colour unless NO_COLOR asks otherwise or TERM shows none.
      writeAll(inCharset(finalTextScreen(!env_.noColour && env_.terminfoColours != 0), charset_),
               charset_ == WordsCharset::Cp437);
    }
    std::signal(SIGWINCH, SIG_DFL);
    std::signal(SIGTSTP, SIG_DFL);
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
  void echo(const std::string& utf8) override {
    writeAll(inCharset(utf8, charset_), charset_ == WordsCharset::Cp437);
  }

  // Reads what the terminal sent and writes what is queued.
  void takeEvents(int64_t now) override {
    if (gContinued != 0) resume();
    readInput(now);
    if (decoder_.statusReports() > answered_) {
      answered_ = decoder_.statusReports();
      if (answered_ == framesSent_) pacer_.answered(now);
    }
    decoder_.flush(now);
    auto& decoded = decoder_.keys();
    if (!decoded.empty()) limits_.keyTyped(now);
    keys().insert(keys().end(), decoded.begin(), decoded.end());
    decoded.clear();
    writeSome();
    // The words' screen without a window, once it has lasted.
    if (wordsScreen_ && wordsScreen_->deadline() >= 0 && now >= wordsScreen_->deadline()) repaint();
    endSessionByRules(now);
    // Answers that came after the switch to graphics (a slow terminal or
    // link) choose the drawing again, as a new size does.
    const bool lateAnswers = !answersIn_ && answersComplete();
    const bool resized = connection_->takeResize() || gResized != 0;
    if ((resized || lateAnswers) && graphics_) {
      gResized = 0;
      synchronised_ = decoder_.synchronisedUpdateKnown();
      chooseDrawing();
      queue("\x1b[0m\x1b[2J");
      repaint();
    }
  }

  // Until `until`, or until input arrives, the output can take more, or a
  // signal comes.
  void waitForEvents(int64_t now, int64_t until) override {
    pollfd fds[2] = {{connection_->inputFd(), POLLIN, 0}, {connection_->outputFd(), POLLOUT, 0}};
    const nfds_t count = out_.empty() ? 1 : 2;
    const int64_t remaining = until - now;
    const timespec timeout{static_cast<time_t>(remaining / 1000000),
                           static_cast<long>(remaining % 1000000) * 1000};
    if (ppoll(fds, count, &timeout, nullptr) > 0 && (fds[0].revents & (POLLHUP | POLLERR)) &&
        !(fds[0].revents & POLLIN)) {
      throw HostStop{128 + SIGHUP, "korvel: the terminal hung up"};
    }
  }

  int64_t eventDeadline() const override {
    const int64_t keys = earliest(earliest(decoder_.deadline(), wordsScreen_ ? wordsScreen_->deadline() : -1),
                                  limits_.deadline());
    const int64_t answer = eventDeadlineFor();
    if (keys < 0) return answer;
    if (answer < 0) return keys;
    return std::min(keys, answer);
  }
  // At most one frame in flight: the last one is out and the terminal has
  // answered for it (or kept silent too long).
  bool readyForFrame() const override { return out_.empty() && !awaitingAnswer(); }

  bool awaitingAnswer() const {
    return decoder_.statusReports() < framesSent_ && clock().now() < frameSentAt_ + answerTimeout();
  }

  int64_t answerTimeout() const {
    return decoder_.statusReports() > 0 ? kAnsweringTimeoutMicros : kAnswerTimeoutMicros;
  }

  int64_t eventDeadlineFor() const { return awaitingAnswer() ? frameSentAt_ + answerTimeout() : -1; }

  // Whole-picture frames (a fade's steps) are paced by FramePacer; the
  // words pace themselves, and a frame asked for whole always goes.
  int64_t holdFrame(const Damage& damage, int64_t now) override {
    wholeFrame_ = false;
    if (!graphics_ || wordsScreen_ || damage.mode != kModeGraphics) return -1;
    if (damage.everything) {
      wholeFrame_ = true;
      return -1;
    }
    // Whole: the colour registers alone change most of the picture (a
    // fade's step); what was drawn into video memory goes at its pace.
    if (damage.registers.any()) {
      Damage registers;
      registers.mode = damage.mode;
      registers.registers = damage.registers;
      wholeFrame_ = FramePacer::wholePicture(registers.pictureRows(video_.data()).count(), kScreenHeight);
    }
    // Settled: at its key loop, or in a pause long enough to see.
    const bool settled = waitingForKey() || delayEnd() - now >= kSettledPauseMicros;
    return pacer_.holdUntil(wholeFrame_, settled, now);
  }

  bool present(const Damage& damage, int64_t now) override {
    if (!graphics_ || damage.mode != kModeGraphics) return false;
    if (wordsScreen_) return presentWords(damage, now);
    std::string out;
    out.reserve(64 * 1024);
    if (damage.everything) {
      halfBlocks_.invalidate();
      if (art_) art_->invalidate();
      if (sixel_) sixel_->invalidate();
      if (kitty_) kitty_->invalidate();
      if (!sizeNote_.empty()) {
        // In the last row, which the picture leaves free.
        out += "\x1b[0m\x1b[" + std::to_string(terminalRows_) + ";1H";
        out += sizeNote_.substr(0, static_cast<size_t>(std::max(0, terminalColumns_ - 1)));
      }
    }
    if (synchronised_) out += "\x1b[?2026h";
    switch (choice_.drawing) {
      case Drawing::Sixel:
        sixel_->encode(video_.data(), registers_.data(), out);
        break;
      case Drawing::Kitty:
        kitty_->encode(video_.data(), registers_.data(), out);
        break;
      case Drawing::HalfBlocks:
      case Drawing::Symbols: {
        // The picture's colours, again only where they changed.
        const auto rows = damage.pictureRows(video_.data());
        const auto colours = registerColours(registers_.data());
        std::bitset<HalfBlockEncoder::kRows> cellRows;
        for (int y = 0; y < kScreenHeight; ++y) {
          if (!rows.test(static_cast<size_t>(y))) continue;
          cellRows.set(static_cast<size_t>(y / 2));
          uint32_t* px = frame_.data() + y * kScreenWidth;
          const uint8_t* src = video_.data() + y * kScreenWidth;
          for (int x = 0; x < kScreenWidth; ++x) px[x] = colours[src[x]];
        }
        if (choice_.drawing == Drawing::HalfBlocks) {
          halfBlocks_.encode(frame_.data(), out, cellRows);
        } else if (art_) {
          art_->encode(frame_.data(), out);
        }
        break;
      }
      case Drawing::Words:  // presentWords()
        break;
    }
    if (synchronised_) out += "\x1b[?2026l";
    // Pacing: the answer to this comes back once the terminal has taken
    // the frame in.
    out += "\x1b[5n";
    queue(out);
    ++framesSent_;
    frameSentAt_ = now;
    pacer_.sent(wholeFrame_, out.size(), now);
    wholeFrame_ = false;
    return true;
  }

 private:
  static void installStop() {
    struct sigaction stop {};
    stop.sa_handler = onTerminalStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
  }

  static void installResize() {
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
  }

  void readInput(int64_t now) {
    std::string bytes;
    std::string answers;
    const Connection::Input input = connection_->read(bytes, answers);
    // The protocol's answers go out before anything queued after them.
    out_.append(answers);
    if (!bytes.empty()) {
      decoder_.feed(bytes, now);
      askKitty();
    }
    if (input == Connection::Input::HungUp) throw HostStop{128 + SIGHUP, "the terminal hung up"};
  }

  // `converted`: the bytes are in the caller's character set already.
  void queue(std::string_view bytes, bool converted = false) {
    connection_->encode(bytes, out_, converted);
    writeSome();
  }

  void writeSome() {
    while (outSent_ < out_.size()) {
      const ssize_t put = write(connection_->outputFd(), out_.data() + outSent_, out_.size() - outSent_);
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

  // Blocking write, for the text before and after the graphics: after what
  // is queued, in the connection's form.
  void writeAll(std::string_view text, bool converted = false) {
    std::string wire = out_.substr(outSent_);
    out_.clear();
    outSent_ = 0;
    connection_->encode(text, wire, converted);
    std::string_view bytes = wire;
    const int fd = connection_->outputFd();
    // A caller over the network may be slow to take it in.
    const int waitMillis = connection_->isTerminal() ? 200 : 5000;
    while (!bytes.empty()) {
      const ssize_t put = write(fd, bytes.data(), bytes.size());
      if (put > 0) {
        bytes.remove_prefix(static_cast<size_t>(put));
      } else if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, waitMillis) <= 0 && errno != EINTR) return;
      } else {
        return;
      }
    }
  }

  // After a stop: what was on its way is gone (the stop cut it off); the
  // picture's screen is taken again and drawn whole.
  void resume() {
    gContinued = 0;
    out_.clear();
    outSent_ = 0;
    if (!graphics_) return;
    gAlternateScreen = 1;
    queue("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J\x1b[H");
    chooseDrawing();
    repaint();
  }

  void enterGraphics() {
    awaitAnswers();
    chooseDrawing();
    graphics_ = true;
    gAlternateScreen = 1;
    writeAll("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J\x1b[H");
    fcntl(connection_->outputFd(), F_SETFL, savedFlags_ | O_NONBLOCK);
    nonBlocking_ = true;
    gNonBlocking = 1;
    repaint();
  }

  void leaveGraphics() {
    if (!graphics_) return;
    finishOutput();
    if (kitty_) writeAll(kitty_->erase());
    writeAll("\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l");
    graphics_ = false;
    gAlternateScreen = 0;
  }

  // Asks the terminal for its version, the synchronised update mode, its
  // cell size, the largest sixel image it shows (XTSMGRAPHICS), its
  // secondary and its device attributes (sixel is attribute 4); the
  // attributes come last, and
  // every terminal answers them. The kitty query follows their answer (see
  // askKitty).
  void queryTerminal() {
    writeAll("\x1b[>0q\x1b[?2026$p\x1b[16t\x1b[?2;1S\x1b[>c\x1b[c");
    queriedAt_ = clock().now();
  }

  // Once the device attributes are in: the kitty graphics query, and the
  // attributes again to mark its end, for a terminal that may understand
  // it. A terminal that does not know APC strings shows them as text
  // (PuTTY: "Gi=31,s=1,..." before the banner); those that know them say
  // they are a VT220 or later (62 and up; PuTTY says 6, a VT102). Not
  // through tmux or screen, which would take it for a title.
  void askKitty() {
    if (kittyAsked_ || !decoder_.deviceAttributesSeen()) return;
    kittyAsked_ = true;
    const long level = std::strtol(decoder_.deviceAttributes().c_str(), nullptr, 10);
    // (A BBS caller's terminal is asked only when kitty is asked for: BBS
    // terminals show an unknown APC string as text.)
    const bool wanted =
        requested_ == Graphics::Kitty || (requested_ == Graphics::Auto && connection_->isTerminal());
    if (env_.multiplexer || level < 62 || !wanted) return;
    kittyAnswersAt_ = decoder_.deviceAttributesAnswers() + 1;
    queue("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c");
  }

  // Every answer to the opening queries is in.
  bool answersComplete() const {
    return decoder_.deviceAttributesSeen() && kittyAsked_ &&
           decoder_.deviceAttributesAnswers() >= kittyAnswersAt_;
  }

  // Waits for the answers, or until a short while after the query.
  void awaitAnswers() {
    const int64_t until = queriedAt_ + kQueryTimeoutMicros;
    for (;;) {
      const int64_t now = clock().now();
      readInput(now);
      if (answersComplete() || now >= until || pendingStopSignal() != 0) break;
      pollfd fd{connection_->inputFd(), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::max<int64_t>(1, (until - now) / 1000)));
    }
    synchronised_ = decoder_.synchronisedUpdateKnown();
  }

  // Picks how to draw for the terminal's size and abilities.
  void chooseDrawing() {
    TerminalAnswers answers;
    if (int columns = 0, rows = 0, pixelWidth = 0, pixelHeight = 0;
        connection_->size(columns, rows, pixelWidth, pixelHeight)) {
      answers.columns = columns;
      answers.rows = rows;
      if (pixelWidth > 0 && pixelHeight > 0) {
        answers.cellWidth = pixelWidth / columns;
        answers.cellHeight = pixelHeight / rows;
      }
    }
    if (answers.cellWidth == 0 || answers.cellHeight == 0) {
      answers.cellWidth = decoder_.cellWidth();
      answers.cellHeight = decoder_.cellHeight();
    }
    answers.deviceAttributes = decoder_.deviceAttributes();
    answers.secondaryAttributes = decoder_.secondaryAttributes();
    answers.kittyGraphics = decoder_.kittyGraphicsOk();
    answers.version = decoder_.terminalVersion();
    answers.sixelMaxWidth = decoder_.sixelMaxWidth();
    answers.sixelMaxHeight = decoder_.sixelMaxHeight();
    answersIn_ = answersComplete();
    choice_ = chooseTerminalDrawing(env_, answers, requested_, colours_);
    terminalColumns_ = answers.columns;
    terminalRows_ = answers.rows;
    sizeNote_ = choice_.sizeNote;
    art_.reset();
    sixel_.reset();
    kitty_.reset();
    wordsScreen_.reset();
    switch (choice_.drawing) {
      case Drawing::Kitty:
        kitty_ = std::make_unique<KittyPicture>(choice_.layout, choice_.passthrough);
        break;
      case Drawing::Sixel:
        sixel_ = std::make_unique<SixelPicture>(choice_.layout, choice_.sixelOpaque, !choice_.sixelCells);
        break;
      case Drawing::HalfBlocks:
        halfBlocks_.setDepth(choice_.depth);
        halfBlocks_.setOrigin(1 + (answers.rows - HalfBlockEncoder::kRows) / 2,
                              1 + (answers.columns - HalfBlockEncoder::kColumns) / 2);
        break;
      case Drawing::Words:
        wordsScreen_ = std::make_unique<WordsScreen>(
            WordsStyle{charset_, choice_.depth, !env_.noColour && choice_.depth != ColourDepth::None});
        wordsScreen_->resize(answers.columns, answers.rows);
        sizeNote_ = wordsScreen_->sizeNote();
        break;
      case Drawing::Symbols:
        art_ = std::make_unique<ChafaPicture>(answers.columns, choice_.pictureRows, choice_.layout.cellWidth,
                                              choice_.layout.cellHeight, choice_.depth);
        break;
    }
  }

  // --- Words ------------------------------------------------------------
  static int64_t earliest(int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

  // The screen in words, when they have news; paced like the pictures.
  bool presentWords(const Damage& damage, int64_t now) {
    const bool pixels = !damage.empty() && !damage.everything;
    if (!wordsScreen_->due(words(), pixels, now)) return false;
    std::string cells;
    wordsScreen_->render(words(), video_.data(), registers_.data(), cells);
    if (cells.empty()) return false;  // the same words, or colours the terminal shows alike
    std::string out;
    if (synchronised_) out += "\x1b[?2026h";
    out += cells;
    if (synchronised_) out += "\x1b[?2026l";
    out += "\x1b[5n";
    queue(out, charset_ == WordsCharset::Cp437);
    ++framesSent_;
    frameSentAt_ = now;
    return true;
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

  // Takes in the answers still on their way (the last frame's status
  // report above all), so they do not land at the shell's prompt as text:
  // one more status query, whose answer comes after all of them, waited
  // for a bounded while where the terminal answers such queries.
  void drainAnswers() {
    // Not for a terminal known not to answer.
    if (framesSent_ > 0 ? decoder_.statusReports() == 0 : !decoder_.deviceAttributesSeen()) return;
    writeAll("\x1b[5n");
    const uint64_t expected = framesSent_ + 1;
    const int64_t until = clock().now() + kDrainTimeoutMicros;
    for (;;) {
      const int64_t now = clock().now();
      readInput(now);
      if (decoder_.statusReports() >= expected || now >= until) break;
      pollfd fd{connection_->inputFd(), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::max<int64_t>(1, (until - now) / 1000)));
    }
  }

  void restore() {
    if (graphics_) leaveGraphics();
    // A run that ended before the answers to the opening queries came back
    // still takes them in, so they do not land at the shell's prompt.
    if (rawMode_ && !answersComplete() && pendingStopSignal() == 0) awaitAnswers();
    if (rawMode_ && pendingStopSignal() != SIGHUP) drainAnswers();
    if (nonBlocking_) {
      fcntl(connection_->outputFd(), F_SETFL, savedFlags_);
      nonBlocking_ = false;
      gNonBlocking = 0;
    }
    if (rawMode_) {
      tcsetattr(0, TCSANOW, &saved_);
      rawMode_ = false;
      gRawMode = 0;
    }
  }

  // --- A BBS's or a telnet caller ------------------------------------------
  // Opens the connection, waits a short while for its negotiation, and
  // takes the caller's terminal from it and from the drop file.
  void openCaller(const HostOptions& options) {
    // A caller who hangs up makes writes fail (EPIPE), not the process die;
    // the end of the connection's input then ends the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::string opening;
    connection_->open(opening);
    out_.append(opening);
    writeSome();
    const int64_t until = clock().now() + kNegotiationMicros;
    for (;;) {
      const int64_t now = clock().now();
      readInput(now);
      writeSome();
      if (connection_->settled() || now >= until || pendingStopSignal() != 0) break;
      pollfd fd{connection_->inputFd(), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::max<int64_t>(1, (until - now) / 1000)));
    }
    env_ = callerEnvironment(connection_->terminalType(), options.emulation);
    // BBS terminals show the PC's 16 colours.
    if (colours_.empty()) colours_ = "16";
    // A BBS terminal shows the PC's characters (the command line may say
    // UTF-8 for a caller of another kind).
    out_ += connection_->setCharset(charset_ == WordsCharset::Cp437 ? Charset::Cp437 : Charset::Utf8);
    // Frames at most 15 a second: a caller over the network, often at a
    // modem's pace, needs no more, and the map's pulse costs far fewer bytes.
    setPace(HostPace{kCallerFrameMicros, kPollMicros, kIdleSlackMicros});
    const int idle = options.idleMinutes < 0 ? kDefaultIdleMinutes : options.idleMinutes;
    limits_ = SessionLimits(clock().now(), options.minutesLeft, idle);
  }

  // The board's time for the caller, or the idle time, has run out: the
  // session ends as a hang-up does, at a yield, so a form is either saved
  // whole or not at all.
  void endSessionByRules(int64_t now) {
    const std::string note = limits_.over(now);
    if (note.empty()) return;
    farewell_ = note;
    throw HostStop{0, "korvel: " + note};
  }

  static constexpr int64_t kNegotiationMicros = 2000000;
  static constexpr int64_t kCallerFrameMicros = 1000000 / 15;
  std::unique_ptr<Connection> connection_;
  SessionLimits limits_;
  std::string farewell_;
  // --- The terminal ---------------------------------------------------------
  termios saved_{};
  int savedFlags_ = 0;
  bool rawMode_ = false;
  bool nonBlocking_ = false;
  bool graphics_ = false;
  bool sounding_ = false;
  bool synchronised_ = false;
  bool answersIn_ = false;  // the drawing was chosen with the terminal's answers
  std::string sizeNote_;
  TerminalEnvironment env_;
  Graphics requested_ = Graphics::Auto;
  std::string colours_;
  TerminalChoice choice_;
  int terminalColumns_ = 80;
  int terminalRows_ = 24;
  int64_t queriedAt_ = 0;
  bool kittyAsked_ = false;  // askKitty() has decided
  int kittyAnswersAt_ = 0;   // the device attributes answer that ends the kitty query's
  uint64_t framesSent_ = 0;
  int64_t frameSentAt_ = 0;
  uint64_t answered_ = 0;    // status reports taken in so far
  bool wholeFrame_ = false;  // the frame about to be presented changes the whole picture
  FramePacer pacer_;

  KeyDecoder decoder_;
  HalfBlockEncoder halfBlocks_;
  std::unique_ptr<ChafaPicture> art_;
  std::unique_ptr<SixelPicture> sixel_;
  std::unique_ptr<KittyPicture> kitty_;
  std::unique_ptr<WordsScreen> wordsScreen_;
  WordsCharset charset_ = WordsCharset::Utf8;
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
  return makeTerminalHost(options, directory, callerConnection(options), std::make_unique<MonotonicClock>());
}

std::unique_ptr<HostCore> makeTerminalHost(const HostOptions& options, const std::filesystem::path& directory,
                                           std::unique_ptr<Connection> connection,
                                           std::unique_ptr<Clock> clock) {
  return std::make_unique<TerminalHost>(options, directory, std::move(connection), std::move(clock));
}

std::unique_ptr<Connection> callerConnection(const HostOptions& options) {
  if (options.callerSocket >= 0)
    return std::make_unique<TelnetConnection>(options.callerSocket, options.callerSocket);
  if (options.telnet) return std::make_unique<TelnetConnection>(0, 1);
  return standardConnection();
}

}  // namespace korvel
