// The headless host: virtual clock, key timing, snapshots, trace, console
// echo and how a run ends. Small programs stand in for the real one.
#include "platform/headless/headless_host.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

#include "platform/host.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

using test::HeadlessRun;
using test::RunOptions;
using test::TempDir;

// Each test hands a headless host a small lambda in place of the real program, then checks what
// the run left behind: exit code, error text, clock, snapshots, trace, console echo and memory.
// The options take the address of a plain function, which cannot carry captures, so the lambda is
// parked in gBody and bodyEntry forwards to it. Most tests go through runBody; those that need
// their own directory or host set gBody themselves before they start the run. One gBody serves
// every test, so it must be set afresh for each run, and it still holds the last lambda, with
// references to dead locals, once a test has returned.
std::function<int(Platform&)> gBody;
int bodyEntry(Platform& p) {
  return gBody(p);
}

// The directory is made on the first call and shared by all later ones, so a file that one body
// leaves there is visible to the next. Whatever program the caller put in the options is replaced.
HeadlessRun runBody(std::string_view keys, std::function<int(Platform&)> body, RunOptions options = {}) {
  static TempDir dir;
  gBody = std::move(body);
  options.program = &bodyEntry;
  return test::runHeadless(dir.path(), keys, options);
}

TEST(HeadlessClock, KeysEnterTheQueueAtTheirScriptTime) {
  std::vector<std::pair<uint64_t, int>> seen;  // clock, key
  bool typedAhead = false;
  bool beforeSecond = true;
  HeadlessRun run = runBody("\"ab\" wait:100 key:7 wait:50 Up", [&](Platform& p) {
    auto& host = static_cast<HeadlessHost&>(p);
    typedAhead = p.keyPressed();  // no delay yet: typed-ahead keys wait from the start
    auto read = [&] {
      const int k = p.readKey();
      seen.push_back({host.clockMs(), k});
    };
    read();
    read();
    // Key 7 is due at 100. This delay stops at 60 and the next one at 105, so the key is read at
    // 105, not at its script time.
    p.delay(60);
    beforeSecond = p.keyPressed();  // clock 60 < 100
    p.delay(45);                    // passes 100
    read();
    // Up is an extended key and arrives as two bytes, 0 and then 72. The first read moves the
    // clock from 105 to 150; the second finds its byte waiting and takes no time.
    read();  // blocks until 150
    read();
    p.delay(10);
    return 0;
  });
  EXPECT_TRUE(typedAhead);
  EXPECT_FALSE(beforeSecond);
  const std::vector<std::pair<uint64_t, int>> want = {{0, 'a'}, {0, 'b'}, {105, 7}, {150, 0}, {150, 72}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.host->clockMs(), 160u);
}

TEST(HeadlessClock, ScriptEndStopsTheRunWithCode3) {
  for (bool blocking : {false, true}) {
    SCOPED_TRACE(blocking);
    int reads = 0;
    HeadlessRun run = runBody("Enter wait:500", [&](Platform& p) {
      p.readKey();
      ++reads;
      // The loop has no exit of its own: the host has to end the run from inside readKey,
      // keyPressed or delay.
      for (;;) {
        if (blocking) {
          p.readKey();
        } else if (!p.keyPressed()) {
          p.delay(100);
        }
        ++reads;
      }
      return 0;
    });
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "key script ended\n");
    // The polling program may run past the last wait only by its own delays.
    EXPECT_EQ(reads, blocking ? 1 : 6);
  }
}

TEST(HeadlessRunEnd, RunErrorReportsItsNumber) {
  // The return type is spelled out because a lambda without a return statement would deduce void
  // and not fit the std::function.
  HeadlessRun run = runBody("", [](Platform&) -> int { runError(ioerr::kFileNotFound); });
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "Runtime error 2: file not found\n");
  EXPECT_EQ(runErrorReport(101), "Runtime error 101: disk write error");
  // A number without a known text is reported bare, with no colon after it.
  EXPECT_EQ(runErrorReport(77), "Runtime error 77");
}

TEST(HeadlessRunEnd, RunErrorNamesTheFileOperationThatFailed) {
  TempDir dir;
  const std::string folder = std::filesystem::absolute(dir.path()).lexically_normal().string();
  struct Case {
    const char* name;
    int failWrite;
    std::function<int(Platform&)> body;
    std::string err;
  };
  auto stopOn = [](int result) {
    if (result != ioerr::kOk) runError(result);
  };
  const Case cases[] = {
      {"missing file", 0,
       [&](Platform& p) {
         FileHandle f;
         stopOn(p.fileOpen("KORVEL.VGA", OpenMode::Read, f));
         return 0;
       },
       "Runtime error 2: file not found (KORVEL.VGA in " + folder + ")\n"},
      {"missing folder", 0,
       [&](Platform& p) {
         FileHandle f;
         stopOn(p.fileOpen("NODES/LIST.TXT", OpenMode::Read, f));
         return 0;
       },
       "Runtime error 3: path not found (NODES/LIST.TXT in " + folder + ")\n"},
      // A name from the data file holds an escape sequence (a title), a C1
      // control and a byte that is no UTF-8: none reaches the terminal as such.
      {"control bytes in the name", 0,
       [&](Platform& p) {
         FileHandle f;
         // Controls and stray bytes come out as visible hex escapes, byte by byte: the C1 control
         // as \xc2\x9b, the lone \xe9 as itself. The valid pair \xc3\xa9 passes through as one
         // letter.
         stopOn(p.fileOpen("N\x1b]0;owned\x07\xc2\x9b\xe9\xc3\xa9.TXT", OpenMode::Read, f));
         return 0;
       },
       "Runtime error 2: file not found (N\\x1b]0;owned\\x07\\xc2\\x9b\\xe9\u00e9.TXT in " + folder + ")\n"},
      {"failed write", 2,
       [&](Platform& p) {
         FileHandle f;
         stopOn(p.fileOpen("KORVEL.APP", OpenMode::Create, f));
         stopOn(p.fileWrite(f, "x", 1));
         return 0;
       },
       "Runtime error 101: disk write error (writing KORVEL.APP in " + folder + ")\n"},
      {"a failure handled, then another error", 0,
       [&](Platform& p) -> int {
         FileHandle f;
         // The open fails with 2 but the run ends with 203, so the message must not blame
         // KORVEL.VGA.
         if (p.fileOpen("KORVEL.VGA", OpenMode::Read, f) != ioerr::kOk) runError(ioerr::kHeapOverflow);
         return 0;
       },
       "Runtime error 203: heap overflow error\n"},
      {"a failure followed by a success", 0,
       [&](Platform& p) -> int {
         FileHandle f;
         // The temporary stream closes at the end of this statement, so the file is complete
         // before the host opens it.
         std::ofstream(dir / "THERE.TXT") << "x";
         if (p.fileOpen("KORVEL.VGA", OpenMode::Read, f) == ioerr::kOk) return 1;
         // This success must make the host forget the failed open before it. Otherwise the bare
         // error 2 below, the same number, would be reported with KORVEL.VGA.
         stopOn(p.fileOpen("THERE.TXT", OpenMode::Read, f));
         runError(ioerr::kFileNotFound);
       },
       "Runtime error 2: file not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set here and not through runBody, because the run must use this test's own directory, the
    // one the expected messages name.
    gBody = c.body;
    RunOptions options;
    options.program = &bodyEntry;
    options.failWrite = c.failWrite;
    const HeadlessRun run = test::runHeadless(dir.path(), "", options);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(HeadlessRunEnd, AnyOtherExceptionIsAnInternalErrorAfterTheRunIsFinished) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    const char* err;
  };
  const Case cases[] = {
      {"length_error", [] { throw std::length_error("basic_string::_M_create"); },
       "korvel: internal error: basic_string::_M_create\n"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "korvel: internal error: std::bad_alloc\n"},
      {"not an exception class", [] { throw 42; }, "korvel: internal error: an exception of unknown type\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessRun run = runBody("wait:10 snap:after", [&](Platform& p) -> int {
      p.setVideoMode(kModeGraphics);
      p.videoMemory()[0] = 9;
      // The fault comes at clock 0 while the snapshot is due at 10, so "after" exists only if
      // ending the run also takes what is still pending.
      c.fault();
      return 0;
    });
    // 70 keeps an internal fault apart from a run error (2) and a key script that ran out (3).
    EXPECT_EQ(run.exitCode, 70);
    EXPECT_EQ(run.err, c.err);
    // The run was finished as on every other way out: the pending snapshot
    // shows the state the fault left.
    const Snapshot* after = run.snapshot("after");
    ASSERT_TRUE(after && after->graphics());
    EXPECT_EQ(after->vram[0], 9);
  }
}

TEST(HeadlessSnapshots, TakenWhenTheClockReachesTheirTime) {
  HeadlessRun run =
      runBody("snap:start wait:60 snap:mid wait:40 snap:at100 wait:1000 snap:late", [](Platform& p) {
        p.setVideoMode(kModeGraphics);
        uint8_t* v = p.videoMemory();
        v[0] = 1;
        p.delay(50);
        v[1] = 2;
        p.delay(50);  // mid (60) and at100 are taken here, before the next write
        v[2] = 3;
        // Masked to six bits, 70 becomes 6, 128 becomes 0 and 63 stays. Register 3 starts at byte
        // 9 of the palette.
        p.setColourRegister(3, 70, 128, 63);
        return 0;
      });
  ASSERT_EQ(run.snapshots().size(), 4u);
  const Snapshot* start = run.snapshot("start");
  const Snapshot* mid = run.snapshot("mid");
  const Snapshot* at100 = run.snapshot("at100");
  const Snapshot* late = run.snapshot("late");  // pending at the end: the final state
  ASSERT_TRUE(start && mid && at100 && late);
  EXPECT_FALSE(start->graphics());  // before the program ran
  // One delay runs from 50 to 100, yet the snapshot carries its own due time and not the end of
  // the delay.
  EXPECT_EQ(mid->timeMs, 60u);
  EXPECT_EQ(std::vector<uint8_t>(mid->vram.begin(), mid->vram.begin() + 3), (std::vector<uint8_t>{1, 2, 0}));
  EXPECT_EQ(at100->vram[2], 0);
  EXPECT_EQ(late->vram[2], 3);
  // The script puts this one at 1100, but the program returns at 100 and the snapshot is stamped
  // with that.
  EXPECT_EQ(late->timeMs, 100u);
  // The registers keep the low six bits.
  EXPECT_EQ(std::vector<uint8_t>(late->pal.begin() + 9, late->pal.begin() + 12),
            (std::vector<uint8_t>{6, 0, 63}));
}

TEST(HeadlessSnapshots, FilesInBothModes) {
  TempDir out;
  RunOptions options;
  options.snapshotDir = out.path() / "shots";
  HeadlessRun run = runBody(
      "wait:10 snap:g wait:10 snap:t",
      [](Platform& p) {
        p.setVideoMode(kModeGraphics);
        p.videoMemory()[321] = 5;  // pixel (1, 1)
        p.setColourRegister(5, 63, 32, 1);
        // Passes 10 while still in graphics mode, so g is a graphics snapshot. The later delay
        // runs from 15 to 25 and takes t at 20, in text mode.
        p.delay(15);
        p.setVideoMode(kModeText);
        p.consoleSetColour(14);
        p.consoleWrite("Hi \xdb");
        p.delay(10);
        return 0;
      },
      options);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(out.read("shots/g.vram").size(), 64000u);
  EXPECT_EQ(static_cast<uint8_t>(out.read("shots/g.vram")[321]), 5);
  const std::string pal = out.read("shots/g.pal");
  ASSERT_EQ(pal.size(), 768u);
  // Register 5 starts at byte 15, and the file keeps the raw six-bit values.
  EXPECT_EQ(pal.substr(15, 3), std::string("\x3f\x20\x01", 3));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const std::string png = out.read("shots/g.png");
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  // libpng's simplified reader wants the format set between the begin and finish calls, and
  // PNG_IMAGE_SIZE depends on it, so the buffer can be sized only after this line.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  const size_t px = 321 * 3;
  // The PNG holds eight-bit colour: each value moves up two bits and its top two bits fill the
  // gap, so 32 gives 128 + 2 = 130, 1 gives 4 and 63 gives 255.
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + px, rgb.begin() + px + 3),
            (std::vector<uint8_t>{255, 130, 4}));

  const std::string screen = out.read("shots/t.screen");
  ASSERT_EQ(screen.size(), 4000u);
  // Each cell is a character and its attribute, here 0x0e for colour 14 on background 0; 80 x 25
  // cells of two bytes make the 4000.
  EXPECT_EQ(screen.substr(0, 8), std::string("H\x0ei\x0e \x0e\xdb\x0e", 8));
  const std::string txt = out.read("shots/t.txt");
  EXPECT_EQ(txt.substr(0, 81 + 2), "Hi \u2588" + std::string(76, ' ') + "\n");
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 25);
  EXPECT_EQ(txt.size(), 25u * 81 + 2);  // the block is three bytes in UTF-8
  EXPECT_EQ(out.exists("shots/t.vram"), false);
}

TEST(HeadlessTrace, ToneAndModeEventsOnTheVirtualClock) {
  TempDir out;
  RunOptions options;
  options.traceFile = out / "trace.txt";
  HeadlessRun run = runBody(
      "",
      [](Platform& p) {
        p.delay(200);
        p.setVideoMode(kModeGraphics);
        p.delay(30);
        p.sound(70);
        p.delay(100);
        p.noSound();
        p.setVideoMode(0x12);  // not a mode of this machine: ignored
        p.setVideoMode(kModeText);
        return 0;
      },
      options);
  // Delays of 200, 30 and 100 give the times 200, 230 and 330. The two events at 330 stay in the
  // order of the calls.
  const std::vector<TraceEvent> want = {
      {200, "mode 0x13"}, {230, "tone 70"}, {330, "tone off"}, {330, "mode 0x3"}};
  EXPECT_EQ(run.trace(), want);
  EXPECT_EQ(out.read("trace.txt"), "t=200 mode 0x13\nt=230 tone 70\nt=330 tone off\nt=330 mode 0x3\n");
}

TEST(HeadlessConsole, WritesLandInTextMemoryAtTheCursor) {
  HeadlessRun run = runBody("", [](Platform& p) {
    p.consoleSetColour(2);
    p.consoleSetBackground(1);
    p.consoleGotoXY(78, 1);
    // a, b and c fill columns 78 to 80 of row 1; d and e start row 2. The carriage return below
    // then puts X over d.
    p.consoleWrite("abcde");  // wraps after column 80
    p.consoleWrite("\rX\r\nY");
    p.consoleGotoXY(1, 25);
    p.consoleWrite("last\r\n");  // scrolls the screen up one row
    p.consoleWrite("z");
    p.consoleGotoXY(0, 5);  // off the screen: ignored
    return 0;
  });
  auto& host = *run.host;
  const uint8_t* t = host.textMemory();
  auto cell = [t](int column, int row) {
    // Rows and columns count from 1 and a cell takes two bytes, so column 1 of row 2 starts at
    // byte 160. The attribute 0x12 expected below is background 1 times 16 plus colour 2.
    return std::string(reinterpret_cast<const char*>(t) + ((row - 1) * 80 + column - 1) * 2, 2);
  };
  // After the scroll, what was row 1 is gone and row 2 ("Xe", then "Y") is row 1.
  EXPECT_EQ(cell(1, 1), "X\x12");
  EXPECT_EQ(cell(2, 1), "e\x12");
  EXPECT_EQ(cell(3, 1), " \x07");
  EXPECT_EQ(cell(1, 2), "Y\x12");
  EXPECT_EQ(cell(1, 24), "l\x12");
  EXPECT_EQ(cell(1, 25), "z\x12");
  EXPECT_EQ(cell(2, 25), " \x12");  // the new row is blank in the current colours
  EXPECT_EQ(host.cursorColumn(), 2);
  EXPECT_EQ(host.cursorRow(), 25);
}

TEST(HeadlessConsole, EchoesTheBannerAndTheFinalTextScreen) {
  HeadlessRun run = runBody("", [](Platform& p) {
    p.consoleSetColour(7);
    p.consoleWrite("Banner one\r\nBanner two\r\n");
    p.setVideoMode(kModeGraphics);
    p.setVideoMode(kModeText);
    p.consoleGotoXY(3, 2);
    p.consoleWrite("exit \xc9\xcd");
    p.consoleGotoXY(1, 4);
    p.consoleWrite("never shown");
    // The final echo stops above the cursor's row. Moving back to the start of row 4 is what keeps
    // the text just written there out of the output.
    p.consoleGotoXY(1, 4);
    return 0;
  });
  EXPECT_EQ(run.out, "Banner one\nBanner two\n\n  exit \u2554\u2550\n\n");
}

TEST(HeadlessDisplay, ModeSwitchAndDefaultPalette) {
  HeadlessRun run = runBody("", [](Platform& p) {
    p.videoMemory()[5] = 9;
    p.setVideoMode(kModeGraphics);
    // The byte becomes the exit code: 0 means the mode switch cleared video memory, 9 that the old
    // byte survived.
    return p.videoMemory()[5];
  });
  EXPECT_EQ(run.exitCode, 0);
  const uint8_t* pal = run.host->colourRegisters();
  auto rgb = [pal](int i) { return std::vector<int>{pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]}; };
  // Samples from the sixteen base colours, the grey ramp from 16 to 31, the colour runs after it
  // and the black tail. Levels go from 0 to 63.
  const std::pair<int, std::vector<int>> known[] = {
      {0, {0, 0, 0}},     {1, {0, 0, 42}},     {6, {42, 21, 0}},   {7, {42, 42, 42}},   {8, {21, 21, 21}},
      {15, {63, 63, 63}}, {16, {0, 0, 0}},     {23, {24, 24, 24}}, {31, {63, 63, 63}},  {32, {0, 0, 63}},
      {33, {16, 0, 63}},  {34, {31, 0, 63}},   {40, {63, 0, 0}},   {44, {63, 63, 0}},   {48, {0, 63, 0}},
      {52, {0, 63, 63}},  {55, {0, 16, 63}},   {56, {31, 31, 63}}, {80, {45, 45, 63}},  {81, {49, 45, 63}},
      {104, {0, 0, 28}},  {129, {17, 14, 28}}, {176, {0, 0, 16}},  {247, {11, 12, 16}}, {248, {0, 0, 0}},
      {255, {0, 0, 0}},
  };
  for (const auto& [i, want] : known) EXPECT_EQ(rgb(i), want) << "register " << i;
}

TEST(HeadlessConsole, FinalScreenToATerminalInColour) {
  TempDir dir;
  std::ostringstream out, err;
  HeadlessOptions h;
  h.directory = dir.path();
  h.out = &out;
  h.err = &err;
  h.ansi = true;
  HeadlessHost host(std::move(h));
  gBody = [](Platform& p) {
    p.setVideoMode(kModeText);
    p.consoleSetColour(8);
    p.consoleWrite("\xc9");
    p.consoleSetColour(14);
    p.consoleSetBackground(1);
    p.consoleWrite("A\r\n");
    return 0;
  };
  EXPECT_EQ(runOnHeadless(host, &bodyEntry, err), 0);
  // Colours 8 and up use the bright codes, 8 as 90 and 14 as 93, and background 1, blue, is 44.
  // The reset comes before the newline so that the background does not spill over.
  EXPECT_EQ(out.str(), "\x1b[0;90;40m\u2554\x1b[0;93;44mA\x1b[0m\n");
}

TEST(HeadlessClock, RealClockKeepsTheTotalOfManyDelays) {
  // --clock real's rule, on a monotonic clock of the test's whose every
  // sleep wakes 0.3 ms late.
  TempDir dir;
  std::ostringstream out, err;
  HeadlessOptions h;
  h.directory = dir.path();
  h.keyScript = "wait:30 Enter";
  auto clock = std::make_unique<test::FakeClock>(5000000);
  // Taken before the move below: the host then owns the clock, but the object stays where it is,
  // so the reference holds as long as the host lives.
  test::FakeClock& fake = *clock;
  fake.lateMicros = 300;
  h.clock = std::move(clock);
  h.out = &out;
  h.err = &err;
  HeadlessHost host(std::move(h));
  EXPECT_EQ(host.readKey(), 13);
  EXPECT_EQ(host.clockMs(), 30u);  // the key came when the script said, late by the last wake only
  const int64_t start = fake.now();
  // Counted from each late wake instead, the forty delays would take 40 x 2300 = 92000
  // microseconds.
  for (int i = 0; i < 40; ++i) host.delay(2);
  // Each delay ends 2 ms after the last one's deadline, so the lateness of
  // one sleep is not added to the next: 80 ms and one late wake, not forty.
  EXPECT_EQ(fake.now() - start, 80000 + 300);
  fake.advance(200000);  // a stall: the chain starts again from now
  const int64_t stalled = fake.now();
  host.delay(5);
  // A chain that still tried to make up the 200 ms would have returned from this delay at once.
  EXPECT_EQ(fake.now() - stalled, 5000 + 300);
}

TEST(HeadlessMemory, HeapBudget) {
  RunOptions options;
  options.heapBytes = 1000;
  HeadlessRun run = runBody(
      "",
      [](Platform& p) {
        // The order matters, as each call changes the budget: 600 of 1000 leaves 400, and the
        // refused 401 must take nothing. Exit code 1 or 2 tells which half failed.
        if (p.maxAvail() != 1000 || !p.allocate(600) || p.allocate(401) || p.maxAvail() != 400) return 1;
        p.release(600);
        return p.maxAvail() == 1000 && p.allocate(1000) ? 0 : 2;
      },
      options);
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace korvel
