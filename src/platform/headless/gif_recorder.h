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
// - Colours are the registers', spread from six to eight bits. Each frame
//   carries a colour table of just the colours it draws, its pixels
//   indices into that: a cursor's frame needs two entries, a fade's dark
//   steps a few, and the smaller codes pack better than the 256 registers
//   in one global table.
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
// - The GIF is made in memory as the run goes (a frame once the next one
//   starts, when its delay is known) and written whole at the end, through
//   a temporary file beside it and a rename: never half a file.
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
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // The display at `micros` on the run's clock (later calls never earlier).
  // `video` and `registers` are read in the graphics mode, `text` in the
  // text mode.
  void capture(int64_t micros, bool graphics, const uint8_t* video, const uint8_t* registers,
               const uint8_t* text, bool pin = false);

  // Ends the recording at `micros` and writes the file; false, with the
  // reason in `error`, when it cannot be written. Called once.
  bool finish(int64_t micros, std::string& error);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Picture {
    std::vector<uint8_t> pixels;          // kWidth * kHeight indices
    std::array<uint32_t, 256> colours{};  // each index's 0xRRGGBB
  };
  struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    // 0xRRGGBB; kKeep added where the pixel shows what it showed before.
    std::vector<uint32_t> colours;
    int64_t startMicros = 0;
  };
  static constexpr uint32_t kKeep = 0x1000000;
  struct Encoder;

  static bool sameColours(const Picture& a, const Picture& b);
  void commitPending();
  void write(const Frame& frame, int64_t endMicros);
  void putImage(const Frame& frame, int width, int height, int delay);

  std::filesystem::path file_;
  std::unique_ptr<Encoder> encoder_;
  std::string error_;  // the encoder failed: nothing more is recorded
  bool anyShown_ = false;
  Picture shown_;    // what the frames so far show
  Picture pending_;  // the open frame: what it shows, from pendingMicros_
  int64_t pendingMicros_ = 0;
  bool hasPending_ = false;
  bool pinned_ = false;          // the open frame shows a snapshot: nothing joins it
  int64_t holdUntil_ = 0;        // no new frame starts before (a snapshot's picture shows until then)
  std::unique_ptr<Frame> last_;  // made, and written once the next one starts
  bool finished_ = false;
};

}  // namespace korvel
