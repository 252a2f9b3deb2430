/*
 * Plays back a byte stream meant for a graphics terminal and keeps the pixels it would show, so
 * that tests can compare them with a snapshot. The sixel side follows cursor moves, then paints
 * each image from the cursor's cell into one pixel buffer that lives across feeds. The kitty side
 * joins chunks into commands, records each finished one and unpacks its pixels into the stored
 * image. Faults in the stream don't stop a test here: they are kept in a flag or a text that the
 * test must read afterwards.
 */
#include "terminal_graphics.h"

#include <glib.h>
#include <zlib.h>

#include <cstdlib>

namespace korvel::test {

SixelScreen::SixelScreen(int columns, int rows, int cellWidth, int cellHeight)
    : width_(columns * cellWidth),
      height_(rows * cellHeight),
      cellWidth_(cellWidth),
      cellHeight_(cellHeight),
      pixels_(static_cast<size_t>(width_) * height_, -1),
      written_(pixels_.size(), 0) {}

void SixelScreen::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
      ++i;
      continue;
    }
    const char kind = bytes[i + 1];
    if (kind == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      if (j >= bytes.size()) return;
      if (bytes[j] == 'H') {
        const std::string p(bytes.substr(i + 2, j - i - 2));
        // strtol stops at the semicolon, and missing or zero numbers mean 1: "5;12" gives row 4
        // and column 11 counted from zero, and an empty "ESC [ H" gives 0 and 0.
        const long row = std::strtol(p.c_str(), nullptr, 10);
        const size_t semi = p.find(';');
        const long col = semi == std::string::npos ? 1 : std::strtol(p.c_str() + semi + 1, nullptr, 10);
        cursorRow_ = static_cast<int>(row > 0 ? row - 1 : 0);
        cursorColumn_ = static_cast<int>(col > 0 ? col - 1 : 0);
      }
      i = j + 1;
    } else if (kind == 'P' || kind == '_') {
      const size_t end = bytes.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) {
        malformed_ = true;
        return;
      }
      const std::string_view body = bytes.substr(i + 2, end - i - 2);
      const size_t q = body.find('q');
      // The parameters before 'q' are dropped. An APC string takes the same path only to be
      // skipped whole, so its payload is never read as escapes.
      if (kind == 'P' && q != std::string_view::npos)
        sixel(body.substr(q + 1), cursorColumn_ * cellWidth_, cursorRow_ * cellHeight_);
      i = end + 2;
    } else {
      i += 2;
    }
  }
}

void SixelScreen::sixel(std::string_view s, int x0, int y0) {
  ++images_;
  // Registers start undefined for each image. A pixel drawn before its register is defined becomes
  // -1, which equals no real colour and so shows up in a comparison.
  std::vector<int64_t> colours(256, -1);
  int colour = 0;
  int x = x0;
  int band = y0;
  size_t i = 0;
  auto number = [&](long& n) {
    n = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      n = n * 10 + (s[i++] - '0');
      any = true;
    }
    return any;
  };
  // Bit 0 is the top row of the band: bits 5 sets rows 0 and 2. Clear bits leave the earlier pixel
  // alone, so a later image can be laid over an older one.
  auto put = [&](int bits, long count) {
    for (long r = 0; r < count; ++r, ++x) {
      for (int k = 0; k < 6; ++k) {
        if (!(bits & (1 << k))) continue;
        const int y = band + k;
        if (x < 0 || x >= width_ || y < 0 || y >= height_) {
          malformed_ = true;  // drawn off the screen: the terminal would scroll
          continue;
        }
        pixels_[static_cast<size_t>(y) * width_ + x] = colours[static_cast<size_t>(colour)];
        written_[static_cast<size_t>(y) * width_ + x] = 1;
      }
    }
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {  // raster attributes
      ++i;
      while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
    } else if (c == '#') {
      ++i;
      long n = 0;
      number(n);
      // A definition leaves the selected register as it was, as xterm does.
      if (i >= s.size() || s[i] != ';') colour = static_cast<int>(n & 255);
      if (i < s.size() && s[i] == ';') {
        long v[4] = {};
        for (long& part : v) {
          if (i < s.size() && s[i] == ';') ++i;
          number(part);
        }
        // Only RGB definitions (type 2) are stored: "#5;2;100;0;0" makes register 5 100 << 16,
        // while a bare "#5" selects it.
        if (v[0] == 2) colours[static_cast<size_t>(n & 255)] = (v[1] << 16) | (v[2] << 8) | v[3];
      }
    } else if (c == '!') {
      ++i;
      long n = 0;
      number(n);
      if (i < s.size()) put(s[i++] - 63, n);
    } else if (c == '$') {
      x = x0;
      ++i;
    } else if (c == '-') {
      x = x0;
      band += 6;
      ++i;
    } else if (c >= 63 && c <= 126) {
      put(c - 63, 1);
      ++i;
    } else {
      ++i;
    }
  }
}

long kittyKey(const std::string& keys, const std::string& k) {
  size_t at = 0;
  while (at < keys.size()) {
    const size_t end = std::min(keys.find(',', at), keys.size());
    const std::string part = keys.substr(at, end - at);
    if (part.rfind(k + "=", 0) == 0) {
      const std::string v = part.substr(k.size() + 1);
      // A letter comes back as its character code, so "a=T" compares equal to 'T' and "m=1" to 1.
      if (!v.empty() && (v[0] < '0' || v[0] > '9')) return v[0];
      return std::strtol(v.c_str(), nullptr, 10);
    }
    at = end + 1;
  }
  return -1;
}

void KittyScreen::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t start = bytes.find("\x1b_G", i);
    // Outside the commands no image data may appear as text.
    const std::string_view between =
        bytes.substr(i, start == std::string_view::npos ? bytes.npos : start - i);
    if (between.find("m=1;") != std::string_view::npos || between.find("_G") != std::string_view::npos)
      problem_ = "graphics text outside a command";
    if (start == std::string_view::npos) return;
    const size_t end = bytes.find("\x1b\\", start);
    if (end == std::string_view::npos) {
      problem_ = "an unfinished command";
      return;
    }
    const std::string body(bytes.substr(start + 3, end - start - 3));
    i = end + 2;
    const size_t semi = body.find(';');
    const std::string keys = body.substr(0, semi);
    const std::string data = semi == std::string::npos ? "" : body.substr(semi + 1);
    const bool more = kittyKey(keys, "m") == 1;
    // Only the first chunk's keys are kept; later chunks add payload and their own "m". A command
    // without "m" yields -1 and is complete at once.
    if (!chunking_) {
      open_ = KittyCommand{keys, "", 0};
    }
    open_.payload += data;
    open_.largestChunk = std::max(open_.largestChunk, data.size());
    chunking_ = more;
    if (!more) {
      commands_.push_back(open_);
      apply(open_);
    }
  }
}

void KittyScreen::apply(const KittyCommand& c) {
  const long action = kittyKey(c.keys, "a");
  if (action != 'T' && action != 'f') return;
  gsize rawSize = 0;
  guchar* packed = g_base64_decode(c.payload.c_str(), &rawSize);
  const long s = kittyKey(c.keys, "s");
  const long v = kittyKey(c.keys, "v");
  const long x0 = action == 'f' ? std::max(0L, kittyKey(c.keys, "x")) : 0;
  const long y0 = action == 'f' ? std::max(0L, kittyKey(c.keys, "y")) : 0;
  std::vector<uint8_t> raw(static_cast<size_t>(std::max(0L, s * v * 3)));
  uLongf size = raw.size();
  // uncompress takes the buffer's capacity in size and returns the real length there, so data too
  // long fails the call and data too short fails the last comparison.
  if (kittyKey(c.keys, "o") != 'z' || kittyKey(c.keys, "f") != 24 ||
      uncompress(raw.data(), &size, packed, static_cast<uLong>(rawSize)) != Z_OK || size != raw.size()) {
    problem_ = "an image that does not unpack: " + c.keys;
  } else {
    for (long y = 0; y < v; ++y)
      for (long x = 0; x < s; ++x) {
        const uint8_t* p = &raw[static_cast<size_t>((y * s + x) * 3)];
        // Pixels beyond 320 x 200 are dropped. Stored values have a zero top byte, unlike the
        // initial 0xFF000000, so a pixel never sent can't match a colour.
        if (x0 + x < 320 && y0 + y < 200)
          image_[static_cast<size_t>((y0 + y) * 320 + x0 + x)] =
              (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
  }
  if (action == 'T') {
    placementColumns = static_cast<int>(kittyKey(c.keys, "c"));
    placementRows = static_cast<int>(kittyKey(c.keys, "r"));
  }
  g_free(packed);
}

}  // namespace korvel::test
