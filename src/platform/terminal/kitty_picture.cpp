#include "platform/terminal/kitty_picture.h"

#include <glib.h>
#include <zlib.h>

#include "platform/rgb_frame.h"

namespace korvel {
namespace {

std::vector<uint8_t> compress(const std::vector<uint8_t>& raw) {
  // Room for the worst case; compress2() then sets size to the bytes really written.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  packed.resize(size);
  return packed;
}

// The pixels of a rectangle as RGB bytes.
std::vector<uint8_t> rgbOf(const uint8_t* video, const uint8_t* registers, int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>((x1 - x0) * (y1 - y0) * 3));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint8_t* c = registers + video[y * kScreenWidth + x] * 3;
      raw.push_back(level8(c[0]));
      raw.push_back(level8(c[1]));
      raw.push_back(level8(c[2]));
    }
  }
  return raw;
}

}  // namespace

KittyPicture::KittyPicture(const PictureLayout& layout, bool tmuxPassthrough)
    : layout_(layout), passthrough_(tmuxPassthrough) {}

void KittyPicture::apc(std::string_view body, std::string& out) const {
  if (!passthrough_) {
    out += "\x1b_G";
    out += body;
    out += "\x1b\\";
    return;
  }
  // tmux hands on what is inside, its escapes doubled.
  out += "\x1bPtmux;\x1b\x1b_G";
  // The body needs no doubling: it holds only keys and base64, which contain no Esc.
  out += body;
  out += "\x1b\x1b\\\x1b\\";
}

void KittyPicture::command(const std::string& keys, const std::vector<uint8_t>& data,
                           std::string& out) const {
  gchar* text = g_base64_encode(data.data(), data.size());
  const std::string_view b64(text);
  size_t at = 0;
  bool first = true;
  // Text of 10000 characters goes out as 4096, 4096 and 1808, with m=1, m=1 and m=0. The test
  // comes last so that empty data still sends the keys once.
  do {
    const size_t n = std::min(kChunk, b64.size() - at);
    const bool more = at + n < b64.size();
    std::string body = first ? keys + "," : std::string("q=2,");
    body += more ? "m=1;" : "m=0;";
    body.append(b64.substr(at, n));
    apc(body, out);
    at += n;
    first = false;
  } while (at < b64.size());
  g_free(text);
}

bool KittyPicture::encode(const uint8_t* video, const uint8_t* registers, std::string& out) {
  if (!shown_.compare(video, registers, changed_)) return false;
  // The image whole, replaced under the same id and placement, over the
  // layout's cells; the cursor stays. (Kitty 0.26 shows the root frame's
  // in-place edits, `a=f`, as the edited rectangle blown up over the whole
  // placement.)
  out += "\x1b[" + std::to_string(layout_.originRow) + ";" + std::to_string(layout_.originColumn) + "H";
  command("a=T,q=2,i=1,p=1,f=24,o=z,s=320,v=200,C=1,c=" + std::to_string(layout_.columns) +
              ",r=" + std::to_string(layout_.rows),
          compress(rgbOf(video, registers, 0, 0, kScreenWidth, kScreenHeight)), out);
  shown_.shown(video, registers);
  return true;
}

// The shown copy stays valid here, so drawing again afterwards needs invalidate() first, or edits
// would go to a deleted image.
std::string KittyPicture::erase() const {
  std::string out;
  apc("a=d,d=I,i=1,q=2", out);  // the image and its data
  return out;
}

}  // namespace korvel
