// Recordings of a run: an animated GIF of what the display showed.
//
// The host hands the recorder the display at every frame it presents (and
// at every snapshot): the 64000 palette indices and the 256 colour
// registers in the graphics mode, the 80 x 25 cells in the text mode. Each
// change becomes a frame that lasts until the next one, timed on the run's
// own clock, so the GIF plays the run at its pace.
//
// - A frame is cut to the rectangle whose colours changed (a changed
//   register counts for every pixel that shows it), drawn over the frame
//   before ("do not dispose"); inside it the pixels that stay as they were
//   are transparent (when a colour table has room for that), which packs
//   far better.
// - Colours are the registers', spread from six to eight bits. The
//   registers most frames show are the GIF's global colour table, in their
//   own order, and a frame whose colours are all in it uses it; any other
//   frame carries a table of just the colours it draws (a fade's dark steps
//   need a few), so its pixels are indices into that.
// - The text mode is drawn with the text screen's font, each 8 x 16 cell
//   halved to 4 x 8 so it fits the GIF's one screen of 320 x 200, in the
//   16 text colours.
// - Frames are at least kMinFrameMicros apart: a change sooner than that
//   after the frame before joins it, except that a pinned picture (a
//   snapshot's) is kept: the next change starts kMinFrameMicros after the
//   pin, so the GIF shows at the snapshot's moment what the snapshot holds.
// - Delays are in hundredths of a second, each frame's start rounded down
//   from the run's time, so the delays add up to the run's length; the last
//   frame stays kHoldCentiseconds longer, then the GIF plays again.
// - The file is made in memory and written whole at the end, through a
//   temporary file beside it and a rename: never half a file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// The process exit code of a run whose recording could not be written
// (EX_IOERR), when the run itself ended well.
inline constexpr int kExitRecordingFailed = 74;

class GifRecorder {
 public:
  static constexpr int64_t kMinFrameMicros = 20000;
  static constexpr int kHoldCentiseconds = 300;
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;

  // Throws std::runtime_error naming the file when its folder is missing or
  // the file's name is a folder's.
  explicit GifRecorder(std::filesystem::path file);
  ~GifRecorder();

  // The display at `micros` on the run's clock (later calls never earlier).
  // `video` and `registers` are read in the graphics mode, `text` in the
  // text mode.
  void capture(int64_t micros, bool graphics, const uint8_t* video, const uint8_t* registers,
               const uint8_t* text, bool pin = false);

  // Ends the recording at `micros` and writes the file; false, with the
  // reason in `error`, when it cannot be written. Called once.
  bool finish(int64_t micros, std::string& error);

  // Frames so far (the one still open included).
  size_t frameCount() const;
  const std::filesystem::path& file() const { return file_; }

 private:
  struct Palette {
    int count = 256;
    std::array<uint32_t, 256> colours{};
    bool operator==(const Palette&) const = default;
  };
  struct Picture {
    std::vector<uint8_t> pixels;  // kWidth * kHeight
    int palette = -1;
  };
  struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    // 0xRRGGBB; kKeep added where the pixel shows what it showed before.
    std::vector<uint32_t> colours;
    int palette = 0;  // the registers of the frame's moment
    int64_t startMicros = 0;
  };
  static constexpr uint32_t kKeep = 0x1000000;

  int paletteId(const Palette& palette);
  bool sameColours(const Picture& a, const Picture& b) const;
  void commitPending();
  std::string encode(int64_t endMicros) const;

  std::filesystem::path file_;
  std::vector<Palette> palettes_;
  std::vector<Frame> frames_;
  Picture shown_;  // what the frames written so far show
  Picture pending_;
  int64_t pendingMicros_ = 0;
  bool hasPending_ = false;
  bool pinned_ = false;    // the open frame shows a snapshot: nothing joins it
  int64_t holdUntil_ = 0;  // no new frame starts before (a snapshot's picture shows until then)
  bool finished_ = false;
};

}  // namespace korvel
