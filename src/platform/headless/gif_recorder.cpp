// The recording's frames, and the GIF they become.
#include "platform/headless/gif_recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/rgb_frame.h"
#include "platform/text_screen.h"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr int kPixels = GifRecorder::kWidth * GifRecorder::kHeight;
// The longest delay one frame's field holds.
constexpr int kMaxDelay = 65535;

static_assert(kScreenWidth == GifRecorder::kWidth && kScreenHeight == GifRecorder::kHeight);
static_assert(kTextPixelWidth == 2 * GifRecorder::kWidth && kTextPixelHeight == 2 * GifRecorder::kHeight);

// The text screen at half size: each cell's glyph halved in both
// directions, a pixel lit when any of its four is, as text colour indices.
void halveTextScreen(const uint8_t* cells, uint8_t* out) {
  const TextFont& font = TextFont::standard();
  constexpr int kHalfWidth = kTextCellWidth / 2;
  constexpr int kHalfHeight = kTextCellHeight / 2;
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const uint8_t* cell = cells + (row * kTextColumns + col) * 2;
      const auto fg = static_cast<uint8_t>(cell[1] & 15);
      const auto bg = static_cast<uint8_t>((cell[1] >> 4) & 7);
      const uint8_t* glyph = font.glyph(cell[0]);
      for (int y = 0; y < kHalfHeight; ++y) {
        const unsigned bits = glyph[2 * y] | glyph[2 * y + 1];
        uint8_t* line = out + (row * kHalfHeight + y) * GifRecorder::kWidth + col * kHalfWidth;
        for (int x = 0; x < kHalfWidth; ++x) line[x] = (bits & (0xC0u >> (2 * x))) ? fg : bg;
      }
    }
  }
}

int64_t centiseconds(int64_t micros) {
  return micros / 10000;
}

int putBytes(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  return size;
}

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The GIF library's writer, into memory.
struct GifRecorder::Encoder {
  std::string bytes;
  GifFileType* gif = nullptr;

  Encoder() {
    int error = 0;
    gif = EGifOpen(&bytes, &putBytes, &error);
    if (!gif) throw std::runtime_error(GifErrorString(error));
    EGifSetGifVersion(gif, true);
    // No global colour table: every frame brings its own.
    check(EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr));
    // Played again and again.
    static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif, sizeof kLoopName, kLoopName));
    check(EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever));
    check(EGifPutExtensionTrailer(gif));
  }
  ~Encoder() {
    if (gif) EGifCloseFile(gif, nullptr);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void check(int result) const {
    if (result != GIF_OK) throw std::runtime_error(GifErrorString(gif->Error));
  }
  // Writes the trailer; the bytes are the whole GIF after it.
  void close() {
    int error = 0;
    GifFileType* g = gif;
    gif = nullptr;
    if (EGifCloseFile(g, &error) != GIF_OK) throw std::runtime_error(GifErrorString(error));
  }
};

GifRecorder::GifRecorder(fs::path file) : file_(fs::absolute(std::move(file))) {
  std::error_code ec;
  const fs::path folder = file_.parent_path();
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error("cannot write the recording " + file_.string() + ": there is no folder " +
                             folder.string());
  if (fs::is_directory(file_, ec))
    throw std::runtime_error("cannot write the recording " + file_.string() + ": it is a folder");
  try {
    encoder_ = std::make_unique<Encoder>();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot make the recording " + file_.string() + ": " + e.what());
  }
}

GifRecorder::~GifRecorder() = default;

bool GifRecorder::sameColours(const Picture& a, const Picture& b) {
  if (a.colours == b.colours) return a.pixels == b.pixels;
  for (int i = 0; i < kPixels; ++i)
    if (a.colours[a.pixels[static_cast<size_t>(i)]] != b.colours[b.pixels[static_cast<size_t>(i)]])
      return false;
  return true;
}

void GifRecorder::capture(int64_t micros, bool graphics, const uint8_t* video, const uint8_t* registers,
                          const uint8_t* text, bool pin) {
  if (finished_ || !error_.empty()) return;
  Picture now;
  now.pixels.resize(kPixels);
  if (graphics) {
    std::memcpy(now.pixels.data(), video, kPixels);
    now.colours = registerColours(registers);
  } else {
    halveTextScreen(text, now.pixels.data());
    for (int i = 0; i < 16; ++i) now.colours[static_cast<size_t>(i)] = textColour(i);
  }

  if (anyShown_ && sameColours(now, hasPending_ ? pending_ : shown_)) {
    if (pin) {
      // What shows now is a snapshot's: it stays past this moment.
      pinned_ = true;
      holdUntil_ = micros + kMinFrameMicros;
    }
    return;
  }
  if (hasPending_ && !pinned_ && micros - pendingMicros_ < kMinFrameMicros) {
    // Too soon for a frame of its own: the open frame shows this instead.
    pending_ = std::move(now);
  } else {
    // A new frame, no sooner than the spacing allows, nor while a
    // snapshot's picture is to be seen.
    int64_t start = std::max(micros, holdUntil_);
    if (hasPending_) {
      start = std::max(start, pendingMicros_ + kMinFrameMicros);
      commitPending();
    }
    pending_ = std::move(now);
    pendingMicros_ = start;
    hasPending_ = true;
    pinned_ = false;
  }
  anyShown_ = true;
  if (pin) {
    pinned_ = true;
    holdUntil_ = micros + kMinFrameMicros;
  }
}

void GifRecorder::commitPending() {
  hasPending_ = false;
  const bool first = shown_.pixels.empty();
  // The rectangle whose colours differ from what the frames so far show.
  int top = kHeight, bottom = 0, left = kWidth, right = 0;
  auto same = [&](int i) {
    return !first && shown_.colours[shown_.pixels[static_cast<size_t>(i)]] ==
                         pending_.colours[pending_.pixels[static_cast<size_t>(i)]];
  };
  for (int y = 0; y < kHeight; ++y) {
    int x = 0;
    while (x < kWidth && same(y * kWidth + x)) ++x;
    if (x == kWidth) continue;
    int end = kWidth;
    while (same(y * kWidth + end - 1)) --end;
    top = std::min(top, y);
    bottom = y + 1;
    left = std::min(left, x);
    right = std::max(right, end);
  }
  if (bottom > top) {
    auto f = std::make_unique<Frame>();
    f->left = left;
    f->top = top;
    f->width = right - left;
    f->height = bottom - top;
    f->startMicros = pendingMicros_;
    f->colours.reserve(static_cast<size_t>(f->width) * static_cast<size_t>(f->height));
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const uint32_t c = pending_.colours[pending_.pixels[static_cast<size_t>(y * kWidth + x)]];
        f->colours.push_back(same(y * kWidth + x) ? c | kKeep : c);
      }
    }
    try {
      if (last_) write(*last_, f->startMicros);
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    last_ = std::move(f);
  }
  // A change that came back to what was shown leaves the frame before on
  // the screen for longer.
  shown_ = std::move(pending_);
  pending_ = {};
}

void GifRecorder::write(const Frame& f, int64_t endMicros) {
  // Each frame starts at its time rounded down, so the delays add up to
  // the run. The run's clock starts with the first frame (the program's
  // first yield).
  int64_t delay = std::max<int64_t>(centiseconds(endMicros) - centiseconds(f.startMicros), 0);
  putImage(f, f.width, f.height, static_cast<int>(std::min<int64_t>(delay, kMaxDelay)));
  // A wait longer than one delay holds: the frame's first pixel again.
  for (delay -= kMaxDelay; delay > 0; delay -= kMaxDelay)
    putImage(f, 1, 1, static_cast<int>(std::min<int64_t>(delay, kMaxDelay)));
}

void GifRecorder::putImage(const Frame& f, int width, int height, int delay) {
  GifFileType* gif = encoder_->gif;
  // The table: the colours drawn, in the order they come, then the
  // transparent entry for the kept pixels (when 256 colours are drawn there
  // is no room for it, and the kept pixels, whose colours are among them,
  // are drawn too).
  std::vector<uint32_t> table;
  std::unordered_map<uint32_t, int> index;
  bool keeps = false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = f.colours[static_cast<size_t>(y * f.width + x)];
      if (c & kKeep) {
        keeps = true;
      } else if (index.emplace(c, static_cast<int>(table.size())).second) {
        table.push_back(c);
      }
    }
  }
  int transparent = NO_TRANSPARENT_COLOR;
  if (keeps && table.size() < 256) {
    transparent = static_cast<int>(table.size());
    table.push_back(0);
  }
  // A table's size is a power of two, two at least.
  int size = 2;
  while (size < static_cast<int>(table.size())) size *= 2;
  GifColorType colours[256]{};
  for (size_t i = 0; i < table.size(); ++i)
    colours[i] = {static_cast<GifByteType>(table[i] >> 16), static_cast<GifByteType>(table[i] >> 8),
                  static_cast<GifByteType>(table[i])};
  ColourMap map(GifMakeMapObject(size, colours));
  if (!map) throw std::runtime_error("out of memory");

  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay;
  gcb.TransparentColor = transparent;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  encoder_->check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext));
  encoder_->check(EGifPutImageDesc(gif, f.left, f.top, width, height, false, map.get()));
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = f.colours[static_cast<size_t>(y * f.width + x)];
      const bool clear = (c & kKeep) && transparent != NO_TRANSPARENT_COLOR;
      line[static_cast<size_t>(x)] = static_cast<GifPixelType>(clear ? transparent : index.at(c & ~kKeep));
    }
    encoder_->check(EGifPutLine(gif, line.data(), width));
  }
}

bool GifRecorder::finish(int64_t micros, std::string& error) {
  if (finished_) return true;
  if (error_.empty() && hasPending_) commitPending();
  finished_ = true;
  if (error_.empty()) {
    try {
      if (!last_) {
        // Nothing was ever shown: one black frame.
        last_ = std::make_unique<Frame>();
        last_->width = kWidth;
        last_->height = kHeight;
        last_->colours.assign(kPixels, 0);
      }
      // The display as the run left it stays a while.
      const int64_t end = std::max(micros, last_->startMicros) + kHoldCentiseconds * 10000;
      write(*last_, end);
      encoder_->close();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }
  if (!error_.empty()) {
    error = "cannot make the recording " + file_.string() + ": " + error_;
    return false;
  }
  const std::string& bytes = encoder_->bytes;
  fs::path temp = file_;
  temp += ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = fd >= 0 && writeAll(fd, bytes);
  int saved = errno;
  auto failed = [&] {
    ok = false;
    saved = errno;
  };
  if (fd >= 0) {
    if (ok && ::fsync(fd) != 0) failed();
    if (::close(fd) != 0 && ok) failed();
  }
  if (ok && ::rename(temp.c_str(), file_.c_str()) != 0) failed();
  if (!ok) {
    if (fd >= 0) ::unlink(temp.c_str());
    error = "cannot write the recording " + file_.string() + ": " + std::strerror(saved);
    return false;
  }
  return true;
}

}  // namespace korvel
