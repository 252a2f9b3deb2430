// Recordings of headless runs: the GIF is read back with the GIF library,
// its frames laid one over the other as a viewer shows them, and compared
// with the run's snapshots and its clock.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "app/program.h"
#include "platform/headless/headless_host.h"
#include "platform/rgb_frame.h"
#include "platform/text_screen.h"
#include "support/fixtures.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// Sits inside the last frame's own delay and is not a frame of its own, so expected delays below
// read as run time plus this, such as 17 + 300.
constexpr int kHoldCs = 300;  // the last frame stays 3 s past the run's end

// A GIF as a viewer plays it: each frame's start and delay (hundredths of
// a second) and the whole picture once that frame is drawn.
struct Played {
  // The rectangle is the part this frame redraws, while the canvas is the whole picture after it,
  // with earlier frames still showing around it.
  struct Frame {
    int start = 0;
    int delay = 0;
    int left = 0, top = 0, width = 0, height = 0;
    bool local = false;
    int disposal = 0;
    std::vector<uint32_t> canvas;  // 0xRRGGBB
  };
  int width = 0, height = 0;
  std::vector<Frame> frames;

  // Starts are running sums of the delays, so the last start plus the last delay is the whole
  // playing time. An empty list gives 0 because back() needs an element.
  int total() const { return frames.empty() ? 0 : frames.back().start + frames.back().delay; }
  // What shows at `cs` after the start.
  const Frame& at(int cs) const {
    // Needs at least one frame, so callers check the count first. Frames are in start order and
    // the last one begun by cs wins: with starts 0, 10 and 14, cs 13 gives the second frame and cs
    // 14 the third. A time past the end stays on the last frame.
    const Frame* shown = &frames.front();
    for (const Frame& f : frames)
      if (f.start <= cs) shown = &f;
    return *shown;
  }
};

// Decodes the file into full pictures. On an unreadable file the test is marked failed and a
// Played without frames comes back, so a caller must check frames before it uses at() or back().
Played play(const fs::path& file) {
  Played p;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (!gif) {
    // ADD_FAILURE and not a fatal assertion: those return void, which a function returning a value
    // cannot do.
    ADD_FAILURE() << "cannot open " << file << ": " << GifErrorString(error);
    return p;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The error is read before the close, since DGifCloseFile frees the structure that holds it.
    ADD_FAILURE() << "cannot read " << file << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return p;
  }
  p.width = gif->SWidth;
  p.height = gif->SHeight;
  // One canvas is carried through all the frames, starting black. Nothing is erased between them,
  // which is right for frames whose disposal is DISPOSE_DO_NOT; the tour test checks that they
  // are.
  std::vector<uint32_t> canvas(static_cast<size_t>(p.width * p.height), 0);
  int clock = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    // Zero would mean that palette index 0 is transparent. If a frame has no control block, the
    // call below leaves this value alone and each of its pixels is painted.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const GifImageDesc& d = image.ImageDesc;
    // A frame's own colour map takes precedence over the one shared by the file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        // A transparent pixel leaves what the earlier frames drew there.
        if (index == gcb.TransparentColor) continue;
        EXPECT_LT(index, map->ColorCount);
        const GifColorType c = map->Colors[index];
        // Frame coordinates become screen coordinates: the first pixel of a frame at left 2, top 5
        // goes to 5 * 320 + 2 = 1602.
        canvas[static_cast<size_t>((d.Top + y) * p.width + d.Left + x)] =
            (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
      }
    }
    // The canvas is copied, so later frames do not alter this one's picture. The clock still holds
    // the sum of the earlier delays: delays 10, 4 and 17 give starts 0, 10 and 14.
    p.frames.push_back({clock, gcb.DelayTime, d.Left, d.Top, d.Width, d.Height, d.ColorMap != nullptr,
                        gcb.DisposalMode, canvas});
    clock += gcb.DelayTime;
  }
  DGifCloseFile(gif, &error);
  return p;
}

// Turns the snapshot's screen memory and colour registers into the 0xRRGGBB form of a played
// canvas, so the two compare directly whatever palette the GIF uses.
std::vector<uint32_t> snapshotColours(const Snapshot& s) {
  std::vector<uint32_t> rgb(kScreenBytes);
  frameToRgb(s.vram.data(), s.pal.data(), rgb.data());
  return rgb;
}

// The host is kept after the run so that tests can ask it for snapshots, clock, trace and final
// screen memory.
struct RecordedRun {
  int exitCode = 0;
  std::string err;
  std::unique_ptr<HeadlessHost> host;
};

// Callers play the GIF while the returned host is still alive, so the recording has to be complete
// when runOnHeadless returns and must not wait for the host's destructor.
RecordedRun runRecorded(const fs::path& dir, std::string_view keys, const fs::path& gif,
                        int (*program)(Platform&) = &runProgram, int fps = kRecordFps) {
  std::ostringstream out;
  std::ostringstream err;
  HeadlessOptions h;
  h.directory = dir;
  h.keyScript = std::string(keys);
  h.out = &out;
  h.err = &err;
  h.recordFile = gif;
  h.recordFps = fps;
  RecordedRun run;
  run.host = std::make_unique<HeadlessHost>(std::move(h));
  run.exitCode = runOnHeadless(*run.host, program, err);
  // The stream ends with this function, so its text is copied out.
  run.err = err.str();
  return run;
}

// Wants a folder without these files: copy_file throws if the target is already there.
void copyDemo(const TempDir& dir) {
  for (const char* name : {"KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN"})
    fs::copy_file(fs::path(KORVEL_DEMO_DIR) / name, dir / name);
}

// The runner takes a plain function pointer, which a lambda with captures cannot become. A test
// therefore puts its body here and passes bodyEntry. It must be set before the run, and whatever
// it captures by reference must outlive that run.
std::function<int(Platform&)> gBody;
int bodyEntry(Platform& p) {
  return gBody(p);
}

// --- The program's tour ----------------------------------------------------

TEST(Recording, TheTourShowsEachSnapshotAtItsMomentAndLastsAsLongAsTheRun) {
  TempDir dir;
  copyDemo(dir);
  const std::string keys = test::readFile(fs::path(KORVEL_SOURCE_DIR) / "demo" / "tour.keys");
  const RecordedRun run = runRecorded(dir.path(), keys, dir / "tour.gif");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(dir / "tour.gif.part"));
  const Played gif = play(dir / "tour.gif");
  ASSERT_GT(gif.frames.size(), 1u);
  EXPECT_EQ(gif.width, kWidth);
  EXPECT_EQ(gif.height, kHeight);

  int graphics = 0;
  for (const Snapshot& s : run.host->snapshots()) {
    // snapshotColours reads graphics memory, which is not what a text-mode moment shows.
    if (!s.graphics()) continue;
    SCOPED_TRACE(s.name);
    ++graphics;
    // Milliseconds are cut down to the GIF's hundredths: a snapshot at 118 ms is looked up at 11.
    const Played::Frame& shown = gif.at(static_cast<int>(s.timeMs / 10));
    EXPECT_TRUE(shown.canvas == snapshotColours(s));
  }
  // Pins the number compared, so the loop cannot pass by skipping everything.
  EXPECT_EQ(graphics, 8);

  // The run ends in the text mode: the last frame is the exit screen, in
  // the text colours.
  std::set<uint32_t> textColours;
  for (int i = 0; i < 16; ++i) textColours.insert(textColour(i));
  const Played::Frame& last = gif.frames.back();
  std::set<uint32_t> seen(last.canvas.begin(), last.canvas.end());
  // A blank screen would pass the colour check below with black alone; more than two colours show
  // that something was drawn.
  EXPECT_GT(seen.size(), 2u);
  for (uint32_t c : seen) EXPECT_TRUE(textColours.count(c)) << std::hex << c;

  // The frames add up to the run, to the hundredth; browsers stretch
  // delays under 2 hundredths, so there are none.
  const int runCs = static_cast<int>(run.host->clockMs() / 10);
  // Both times are whole hundredths, and clockMs() / 10 drops up to 9 ms, hence the tolerance of
  // 1.
  EXPECT_NEAR(gif.total() - kHoldCs, runCs, 1);
  EXPECT_EQ(last.delay >= kHoldCs, true);
  for (const Played::Frame& f : gif.frames) {
    EXPECT_GE(f.delay, 2) << "at " << f.start;
    EXPECT_EQ(f.disposal, DISPOSE_DO_NOT);
  }
}

TEST(Recording, ChangesNothingInTheRun) {
  // A folder for each run, so that neither starts with files the other left behind.
  TempDir plain, recorded;
  copyDemo(plain);
  copyDemo(recorded);
  const std::string keys = test::readFile(fs::path(KORVEL_SOURCE_DIR) / "demo" / "tour.keys");
  HeadlessOptions h;
  h.directory = plain.path();
  h.keyScript = keys;
  std::ostringstream out, err;
  h.out = &out;
  h.err = &err;
  HeadlessHost host(std::move(h));
  const int code = runOnHeadless(host, &runProgram, err);
  const RecordedRun run = runRecorded(recorded.path(), keys, recorded / "tour.gif");
  EXPECT_EQ(run.exitCode, code);
  EXPECT_EQ(run.host->clockMs(), host.clockMs());
  EXPECT_EQ(run.host->trace(), host.trace());
  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(run.host->snapshots().size(), host.snapshots().size());
  for (size_t i = 0; i < host.snapshots().size(); ++i) {
    const Snapshot& a = host.snapshots()[i];
    const Snapshot& b = run.host->snapshots()[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.timeMs, b.timeMs);
    EXPECT_TRUE(a.vram == b.vram && a.pal == b.pal && a.screen == b.screen);
  }
}

TEST(Recording, AStillScreenAddsNoFrames) {
  // The menu after the intro, watched for 6.5 s or for a minute more.
  TempDir dir;
  copyDemo(dir);
  const RecordedRun shortRun = runRecorded(dir.path(), "wait:6500", dir / "short.gif");
  const RecordedRun longRun = runRecorded(dir.path(), "wait:6500 wait:60000", dir / "long.gif");
  // The script holds nothing but waits, so the keys run out with the menu still up. That ends the
  // run with 3, and the recording must be readable all the same.
  EXPECT_EQ(shortRun.exitCode, 3);
  EXPECT_EQ(longRun.exitCode, 3);
  const Played a = play(dir / "short.gif");
  const Played b = play(dir / "long.gif");
  ASSERT_FALSE(a.frames.empty());
  ASSERT_EQ(a.frames.size(), b.frames.size());
  // The extra 60000 ms are 6000 hundredths, and all of them must land in the last frame's delay.
  EXPECT_NEAR(b.frames.back().delay - a.frames.back().delay, 6000, 1);
  EXPECT_TRUE(a.frames.back().canvas == b.frames.back().canvas);
}

TEST(Recording, TheReadmesRecordingIsCurrent) {
  // docs/pictures/korvel-tour.gif is what scripts/make-recording.sh makes
  // of docs/recording.keys now: the same frames, times and pictures.
  TempDir dir;
  copyDemo(dir);
  const std::string keys = test::readFile(fs::path(KORVEL_SOURCE_DIR) / "docs" / "recording.keys");
  const RecordedRun run = runRecorded(dir.path(), keys, dir / "tour.gif");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Both files are decoded and compared as pictures and times, so a difference in how the bytes
  // are packed does not matter.
  const Played now = play(dir / "tour.gif");
  const Played committed = play(fs::path(KORVEL_SOURCE_DIR) / "docs" / "pictures" / "korvel-tour.gif");
  const char* remake = "the program draws the tour differently now: run scripts/make-recording.sh";
  ASSERT_EQ(now.frames.size(), committed.frames.size()) << remake;
  for (size_t i = 0; i < now.frames.size(); ++i) {
    // A start is the sum of the delays before it, so comparing starts covers the delay of each
    // frame but the last.
    ASSERT_EQ(now.frames[i].start, committed.frames[i].start) << remake << " (frame " << i << ")";
    ASSERT_TRUE(now.frames[i].canvas == committed.frames[i].canvas) << remake << " (frame " << i << ")";
  }
  EXPECT_LE(fs::file_size(fs::path(KORVEL_SOURCE_DIR) / "docs" / "pictures" / "korvel-tour.gif"),
            1536u * 1024);
}

// --- The rules, on small programs ------------------------------------------

TEST(Recording, FramesFollowTheRunsClock) {
  // Times in hundredths of a second, then the smallest rectangle that holds the changed pixels.
  struct Expect {
    int start, delay, left, top, width, height;
  };
  struct Case {
    const char* name;
    const char* keys;
    std::function<int(Platform&)> body;
    std::vector<Expect> frames;
  };
  // Clears the memory so that a case starts from known pixels, and its first frame is the whole
  // screen.
  auto graphics = [](Platform& p) {
    p.setVideoMode(kModeGraphics);
    std::fill_n(p.videoMemory(), kScreenBytes, 0);
  };
  const Case cases[] = {
      {"changes 10 ms apart join the next frame, 40 ms on",
       "",
       [&](Platform& p) {
         graphics(p);
         p.videoMemory()[0] = 1;
         p.delay(100);
         p.videoMemory()[1] = 2;
         p.delay(10);
         // Set at 110, too soon after the frame at 100 for one of its own. It waits for 140, so
         // the middle frame lasts 4 hundredths; row 5, column 2 gives the box at left 2, top 5.
         p.videoMemory()[kScreenWidth * 5 + 2] = 3;
         p.delay(200);
         return 0;
       },
       // 0: the first frame is the whole screen; 100: pixel 1; 140: the
       // change made at 110 ends 310 ms in, plus the hold.
       {{0, 10, 0, 0, 320, 200}, {10, 4, 1, 0, 1, 1}, {14, 17 + kHoldCs, 2, 5, 1, 1}}},
      {"a snapshot's frame keeps what it shows; the next change waits 20 ms",
       "wait:118 snap:s",
       [&](Platform& p) {
         graphics(p);
         p.delay(90);
         p.videoMemory()[10] = 1;  // a frame at 90
         p.delay(25);
         // Set at 115. The next look would be at 130, but the snapshot falls inside the following
         // delay and brings a frame forward to 11 hundredths.
         p.videoMemory()[20] = 2;  // taken by the snapshot at 118
         p.delay(10);
         // Set at 125. The snapshot's frame began at 11 and keeps its 2 hundredths, so this one
         // starts at 13. The run ends at 225 ms, which leaves 22 - 13 = 9 plus the hold.
         p.videoMemory()[30] = 3;  // the look at 130 comes only 12 ms on
         p.delay(100);
         return 0;
       },
       {{0, 9, 0, 0, 320, 200}, {9, 2, 10, 0, 1, 1}, {11, 2, 20, 0, 1, 1}, {13, 9 + kHoldCs, 30, 0, 1, 1}}},
      {"a colour register's change redraws the pixels that show it",
       "",
       [&](Platform& p) {
         graphics(p);
         for (int y = 50; y < 55; ++y) std::fill_n(p.videoMemory() + y * kScreenWidth + 100, 10, 7);
         p.delay(100);
         // No byte of screen memory changes here, so a recorder comparing memory alone would miss
         // it. The box is the 10 by 5 block of index 7 drawn above.
         p.setColourRegister(7, 63, 0, 0);
         p.delay(100);
         return 0;
       },
       {{0, 10, 0, 0, 320, 200}, {10, 10 + kHoldCs, 100, 50, 10, 5}}},
      {"a wait longer than one delay holds goes on in more frames",
       "",
       [&](Platform& p) {
         graphics(p);
         p.videoMemory()[0] = 9;
         // A GIF delay is a 16-bit number, at most 65535. These 70000 hundredths leave 4465, which
         // go with the hold into a second frame of one unchanged pixel.
         p.delay(700000);
         return 0;
       },
       {{0, 65535, 0, 0, 320, 200}, {65535, 70000 + kHoldCs - 65535, 0, 0, 1, 1}}},
      {"a change undone before the next look shows nothing",
       "",
       [&](Platform& p) {
         graphics(p);
         p.delay(100);
         p.delay(10);  // a look at 100, the next due at 140
         // Lives from 110 to 120, between two looks, so the one frame spans the whole 220 ms.
         p.videoMemory()[0] = 4;
         p.delay(10);
         p.videoMemory()[0] = 0;
         p.delay(100);
         return 0;
       },
       {{0, 22 + kHoldCs, 0, 0, 320, 200}}},
      {"a snapshot of a picture shown for a while holds it past its moment",
       "wait:100 snap:s Enter",
       [&](Platform& p) {
         graphics(p);
         p.readKey();             // the key comes at 100, with the snapshot
         // Drawn at once, this would replace the snapshot's picture at 10 hundredths, the very
         // moment it is looked up. It starts at 12 instead, and the run's end at 200 ms leaves 8
         // plus the hold.
         p.videoMemory()[5] = 6;  // at 100 too, shown from 120
         p.delay(100);
         return 0;
       },
       {{0, 12, 0, 0, 320, 200}, {12, 8 + kHoldCs, 5, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    gBody = c.body;
    const RecordedRun run = runRecorded(dir.path(), c.keys, dir / "run.gif", &bodyEntry);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Played gif = play(dir / "run.gif");
    ASSERT_EQ(gif.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const Played::Frame& f = gif.frames[i];
      const Expect& e = c.frames[i];
      EXPECT_EQ(f.start, e.start);
      EXPECT_EQ(f.delay, e.delay);
      EXPECT_EQ(f.left, e.left);
      EXPECT_EQ(f.top, e.top);
      EXPECT_EQ(f.width, e.width);
      EXPECT_EQ(f.height, e.height);
    }
    for (const Snapshot& s : run.host->snapshots())
      EXPECT_TRUE(gif.at(static_cast<int>(s.timeMs / 10)).canvas == snapshotColours(s)) << s.name;
    // Every frame's picture is what the machine showed then: the last one
    // is the end's.
    std::vector<uint32_t> end(kScreenBytes);
    // Each body above ends in graphics mode, so the host's memory and registers still hold the
    // final picture.
    frameToRgb(run.host->videoMemory(), run.host->colourRegisters(), end.data());
    EXPECT_TRUE(gif.frames.back().canvas == end);
  }
}

TEST(Recording, TheTextScreenIsDrawnAtHalfSizeInTheTextColours) {
  TempDir dir;
  gBody = [](Platform& p) {
    // Written before any mode is set, so the first frame shows the text screen the machine starts
    // with.
    p.consoleWrite("Korvel");
    p.delay(100);
    p.setVideoMode(kModeGraphics);
    p.delay(100);
    return 0;
  };
  const RecordedRun run = runRecorded(dir.path(), "", dir / "run.gif", &bodyEntry);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Played gif = play(dir / "run.gif");
  ASSERT_EQ(gif.frames.size(), 2u);
  // Six letters in light grey on black, in the first six cells of 4 x 8;
  // the rest of the screen black.
  const std::vector<uint32_t>& text = gif.frames[0].canvas;
  const uint32_t grey = textColour(7), black = textColour(0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t c = text[static_cast<size_t>(y * kWidth + x)];
      // Six cells of 4 pixels end at x = 24, so anything from there on, or below the first 8 rows,
      // must be black.
      if (y >= 8 || x >= 6 * 4) {
        ASSERT_EQ(c, black) << x << "," << y;
      } else {
        // Exactly one of the two colours: halving the size must not blend them into shades.
        ASSERT_TRUE(c == black || c == grey) << x << "," << y;
      }
    }
  }
  for (int cell = 0; cell < 6; ++cell) {
    int lit = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 4; ++x) lit += text[static_cast<size_t>(y * kWidth + cell * 4 + x)] == grey;
    // Asks for more than 3 of a cell's 32 pixels, enough to tell a letter from a blank without
    // fixing its shape.
    EXPECT_GT(lit, 3) << "cell " << cell;
  }
}

// --- Files -----------------------------------------------------------------

TEST(Recording, AFileThatCannotBeWrittenIsReportedAndTheRunKeepsItsResult) {
  TempDir dir;
  // Named with a folder that is not there: refused before the run starts.
  HeadlessOptions h;
  h.directory = dir.path();
  h.recordFile = dir / "missing" / "run.gif";
  try {
    HeadlessHost host(std::move(h));
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing/run.gif"), std::string::npos) << e.what();
  }

  // The folder goes during the run: the program's result stands, a good
  // end becomes 74, and the report names the file.
  struct Case {
    int result;  // the program's: 0, or a run-time error's number
    int exitCode;
  };
  // A failed recording changes the exit code of a good run, but an error number from the program
  // itself is kept.
  for (const Case c : {Case{0, kExitRecordingFailed}, Case{2, 2}}) {
    SCOPED_TRACE(c.result);
    const fs::path folder = dir / "shots";
    fs::create_directory(folder);
    gBody = [&](Platform& p) -> int {
      // A file saved by the program before the recording fails, to show below that it survives.
      FileHandle f;
      EXPECT_EQ(p.fileOpen("KEPT.TXT", OpenMode::Create, f), ioerr::kOk);
      EXPECT_EQ(p.fileWrite(f, "x", 1), ioerr::kOk);
      EXPECT_EQ(p.fileClose(f), ioerr::kOk);
      p.delay(50);
      // The recording is under way by now, so the failure comes after the check made at the start.
      fs::remove_all(folder);
      if (c.result) runError(c.result);
      return 0;
    };
    const RecordedRun run = runRecorded(dir.path(), "", folder / "run.gif", &bodyEntry);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find("korvel: cannot write the recording " + (folder / "run.gif").string() + ": "),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(dir.exists("KEPT.TXT"));
    // Cleared so that the next round's check cannot be met by this round's file.
    fs::remove(dir / "KEPT.TXT");
  }
}

// --- The command line ------------------------------------------------------

TEST(Recording, FromTheCommandLine) {
  TempDir cwd;
  copyDemo(cwd);
  cwd.write("menu.keys", "wait:6500\n");
  // Runs the real binary through the shell in the test's folder. Each call overwrites the stderr
  // file, so a read of it belongs to the latest call. Death by a signal gives -1, which matches no
  // expected code.
  auto korvel = [&](const std::string& args) {
    const std::string cmd = "cd '" + cwd.path().string() + "' && '" KORVEL_BINARY "' " + args +
                            " </dev/null >/dev/null 2>'" + (cwd / "stderr").string() + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // --display auto records headless, wherever it runs.
  EXPECT_EQ(korvel("--keys menu.keys --record menu.gif"), 3) << cwd.read("stderr");
  const Played gif = play(cwd / "menu.gif");
  EXPECT_FALSE(gif.frames.empty());
  // A wrong combination of options gives 64, while a recording that cannot be created, as in the
  // next call, gives 1.
  EXPECT_EQ(korvel("--display terminal --record menu.gif"), 64);
  EXPECT_NE(cwd.read("stderr").find("--record needs the headless display"), std::string::npos);
  EXPECT_EQ(korvel("--display headless --keys menu.keys --record none/menu.gif"), 1);
  EXPECT_NE(cwd.read("stderr").find("cannot write the recording"), std::string::npos) << cwd.read("stderr");
  EXPECT_EQ(korvel("--display headless --record menu.gif --record-fps 0"), 64);
}

}  // namespace
}  // namespace korvel
