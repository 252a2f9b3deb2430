// The recording's frames, and the GIF they become.
#include "platform/headless/gif_recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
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

GifRecorder::GifRecorder(fs::path file) : file_(fs::absolute(std::move(file))) {
  std::error_code ec;
  const fs::path folder = file_.parent_path();
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error("cannot write the recording " + file_.string() + ": there is no folder " +
                             folder.string());
  if (fs::is_directory(file_, ec))
    throw std::runtime_error("cannot write the recording " + file_.string() + ": it is a folder");
}

GifRecorder::~GifRecorder() = default;

size_t GifRecorder::frameCount() const {
  return frames_.size() + (hasPending_ ? 1 : 0);
}

int GifRecorder::paletteId(const Palette& palette) {
  // The last few palettes come back most (a fade walks through new ones).
  for (size_t i = palettes_.size(); i-- > 0;)
    if (palettes_[i] == palette) return static_cast<int>(i);
  palettes_.push_back(palette);
  return static_cast<int>(palettes_.size() - 1);
}

bool GifRecorder::sameColours(const Picture& a, const Picture& b) const {
  if (a.palette < 0 || b.palette < 0) return a.palette == b.palette;
  if (a.palette == b.palette) return a.pixels == b.pixels;
  const auto& ca = palettes_[static_cast<size_t>(a.palette)].colours;
  const auto& cb = palettes_[static_cast<size_t>(b.palette)].colours;
  for (int i = 0; i < kPixels; ++i)
    if (ca[a.pixels[i]] != cb[b.pixels[i]]) return false;
  return true;
}

void GifRecorder::capture(int64_t micros, bool graphics, const uint8_t* video, const uint8_t* registers,
                          const uint8_t* text, bool pin) {
  if (finished_) return;
  Picture now;
  now.pixels.resize(kPixels);
  Palette palette;
  if (graphics) {
    std::memcpy(now.pixels.data(), video, kPixels);
    palette.colours = registerColours(registers);
  } else {
    halveTextScreen(text, now.pixels.data());
    palette.count = 16;
    for (int i = 0; i < 16; ++i) palette.colours[static_cast<size_t>(i)] = textColour(i);
  }
  now.palette = paletteId(palette);

  if (sameColours(now, hasPending_ ? pending_ : shown_)) {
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
    if (hasPending_) start = std::max(start, pendingMicros_ + kMinFrameMicros);
    if (hasPending_) commitPending();
    pending_ = std::move(now);
    pendingMicros_ = start;
    hasPending_ = true;
    pinned_ = false;
  }
  if (pin) {
    pinned_ = true;
    holdUntil_ = micros + kMinFrameMicros;
  }
}

void GifRecorder::commitPending() {
  hasPending_ = false;
  // The rectangle whose colours differ from what the frames so far show.
  int top = kHeight, bottom = 0, left = kWidth, right = 0;
  if (shown_.palette < 0) {
    top = 0, bottom = kHeight, left = 0, right = kWidth;
  } else {
    const auto& was = palettes_[static_cast<size_t>(shown_.palette)].colours;
    const auto& is = palettes_[static_cast<size_t>(pending_.palette)].colours;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* a = shown_.pixels.data() + y * kWidth;
      const uint8_t* b = pending_.pixels.data() + y * kWidth;
      int x = 0;
      while (x < kWidth && was[a[x]] == is[b[x]]) ++x;
      if (x == kWidth) continue;
      int last = kWidth - 1;
      while (was[a[last]] == is[b[last]]) --last;
      top = std::min(top, y);
      bottom = y + 1;
      left = std::min(left, x);
      right = std::max(right, last + 1);
    }
  }
  if (bottom > top) {
    Frame f;
    f.left = left;
    f.top = top;
    f.width = right - left;
    f.height = bottom - top;
    f.palette = pending_.palette;
    f.startMicros = pendingMicros_;
    f.colours.reserve(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
    const auto& is = palettes_[static_cast<size_t>(pending_.palette)].colours;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const uint32_t c = is[pending_.pixels[static_cast<size_t>(y * kWidth + x)]];
        const bool kept =
            shown_.palette >= 0 && palettes_[static_cast<size_t>(shown_.palette)]
                                           .colours[shown_.pixels[static_cast<size_t>(y * kWidth + x)]] == c;
        f.colours.push_back(kept ? c | kKeep : c);
      }
    }
    frames_.push_back(std::move(f));
  }
  // A change that came back to what was shown leaves the frame before on
  // the screen for longer.
  shown_ = std::move(pending_);
  pending_ = {};
}

std::string GifRecorder::encode(int64_t endMicros) const {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &putBytes, &error);
  if (!gif) throw std::runtime_error(GifErrorString(error));
  struct Closer {
    GifFileType* gif;
    ~Closer() {
      if (gif) EGifCloseFile(gif, nullptr);
    }
  } closer{gif};
  auto check = [&](int result) {
    if (result != GIF_OK) throw std::runtime_error(GifErrorString(gif->Error));
  };
  auto makeMap = [&](const std::vector<uint32_t>& table) {
    GifColorType colours[256]{};
    for (size_t i = 0; i < table.size(); ++i)
      colours[i] = {static_cast<GifByteType>(table[i] >> 16), static_cast<GifByteType>(table[i] >> 8),
                    static_cast<GifByteType>(table[i])};
    // A table's size is a power of two, two at least.
    int size = 2;
    while (size < static_cast<int>(table.size())) size *= 2;
    ColourMap map(GifMakeMapObject(size, colours));
    if (!map) throw std::runtime_error("out of memory");
    return map;
  };

  // The global table: the colours most frames show.
  std::map<int, size_t> uses;
  for (const Frame& f : frames_) ++uses[f.palette];
  int global = 0;
  size_t most = 0;
  for (const auto& [id, n] : uses) {
    if (n > most) {
      most = n;
      global = id;
    }
  }

  const Palette& globalPalette = palettes_[static_cast<size_t>(global)];
  const std::vector<uint32_t> globalTable(globalPalette.colours.begin(),
                                          globalPalette.colours.begin() + globalPalette.count);
  // Each colour of the global table at its first index.
  std::unordered_map<uint32_t, int> inGlobal;
  for (int i = globalPalette.count; i-- > 0;) inGlobal[globalTable[static_cast<size_t>(i)]] = i;

  EGifSetGifVersion(gif, true);
  {
    ColourMap map = makeMap(globalTable);
    check(EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map.get()));
  }
  // Played again and again.
  static const GifByteType kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
  check(EGifPutExtensionBlock(gif, sizeof kLoopName, kLoopName));
  check(EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever));
  check(EGifPutExtensionTrailer(gif));

  // The run starts with the first frame (the program's first yield).
  const int64_t origin = 0;
  // One image: its pixels as indices of its table (the global one or its
  // own), the kept ones in the transparent index when there is one.
  auto putImage = [&](const Frame& f, int width, int height, int64_t delay) {
    std::vector<uint32_t> drawn;  // the colours drawn, in the order they come
    bool keeps = false;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t c = f.colours[static_cast<size_t>(y * f.width + x)];
        if (c & kKeep) {
          keeps = true;
        } else if (std::find(drawn.begin(), drawn.end(), c) == drawn.end()) {
          drawn.push_back(c);
        }
      }
    }
    std::unordered_map<uint32_t, int> index;
    std::vector<uint32_t> table;  // empty: the global one
    int transparent = NO_TRANSPARENT_COLOR;
    bool global = true;
    std::array<bool, 256> used{};
    for (uint32_t c : drawn) {
      const auto it = inGlobal.find(c);
      if (it == inGlobal.end()) {
        global = false;
        break;
      }
      index[c] = it->second;
      used[static_cast<size_t>(it->second)] = true;
    }
    if (global && keeps) {
      for (int i = globalPalette.count; i-- > 0;) {
        if (!used[static_cast<size_t>(i)]) {
          transparent = i;
          break;
        }
      }
      if (transparent == NO_TRANSPARENT_COLOR) global = false;
    }
    if (!global) {
      index.clear();
      for (uint32_t c : drawn) {
        index[c] = static_cast<int>(table.size());
        table.push_back(c);
      }
      if (keeps && table.size() < 256) {
        transparent = static_cast<int>(table.size());
        table.push_back(0);
      }
    }
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(delay);
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext));
    ColourMap local;
    if (!global) local = makeMap(table);
    // The library keeps a copy of the last image's own table and, given
    // none, forgets it without freeing it.
    if (global && gif->Image.ColorMap) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    check(EGifPutImageDesc(gif, f.left, f.top, width, height, false, local.get()));
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t c = f.colours[static_cast<size_t>(y * f.width + x)];
        // Without a transparent index (a table of 256 drawn colours) a
        // kept pixel is drawn as it shows: its colour, one of the
        // registers', is in the table.
        const bool clear = (c & kKeep) && transparent != NO_TRANSPARENT_COLOR;
        line[static_cast<size_t>(x)] = static_cast<GifPixelType>(clear ? transparent : index.at(c & ~kKeep));
      }
      check(EGifPutLine(gif, line.data(), width));
    }
  };
  for (size_t i = 0; i < frames_.size(); ++i) {
    const Frame& f = frames_[i];
    const int64_t start = centiseconds(f.startMicros - origin);
    const bool last = i + 1 == frames_.size();
    const int64_t next = last ? centiseconds(endMicros - origin) + kHoldCentiseconds
                              : centiseconds(frames_[i + 1].startMicros - origin);
    int64_t delay = std::max<int64_t>(next - start, 0);
    putImage(f, f.width, f.height, std::min<int64_t>(delay, kMaxDelay));
    // A wait longer than one delay holds: the frame's first pixel again.
    for (delay -= kMaxDelay; delay > 0; delay -= kMaxDelay)
      putImage(f, 1, 1, std::min<int64_t>(delay, kMaxDelay));
  }
  closer.gif = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error(GifErrorString(error));
  return out;
}

bool GifRecorder::finish(int64_t micros, std::string& error) {
  if (finished_) return true;
  finished_ = true;
  if (hasPending_) commitPending();
  std::string bytes;
  if (frames_.empty()) {
    // Nothing was ever shown: one black frame.
    Frame f;
    f.width = kWidth;
    f.height = kHeight;
    f.colours.assign(kPixels, 0);
    f.palette = paletteId(Palette{});
    f.startMicros = micros;
    frames_.push_back(std::move(f));
  }
  try {
    bytes = encode(micros);
  } catch (const std::exception& e) {
    error = "cannot make the recording " + file_.string() + ": " + e.what();
    return false;
  }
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
