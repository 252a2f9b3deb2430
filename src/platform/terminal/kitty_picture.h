// The screen as a kitty graphics image, by damage. One image (id 1) of the
// program's own 320 x 200 pixels, zlib-compressed, which the terminal
// scales into the layout's cells; a frame with a change replaces the image
// under the same id and placement. Every command goes
// out in chunks of at most 4096 base64 bytes, each a complete APC; in tmux
// each is wrapped for passthrough.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/picture_damage.h"
#include "platform/terminal/picture_layout.h"

namespace korvel {

class KittyPicture {
 public:
  static constexpr size_t kChunk = 4096;

  KittyPicture(const PictureLayout& layout, bool tmuxPassthrough);

  void invalidate() { shown_.invalidate(); }
  bool encode(const uint8_t* video, const uint8_t* registers, std::string& out);
  // What lets the image go at the end.
  std::string erase() const;
  const PictureLayout& layout() const { return layout_; }

 private:
  void command(const std::string& keys, const std::vector<uint8_t>& data, std::string& out) const;
  void apc(std::string_view body, std::string& out) const;

  PictureLayout layout_;
  bool passthrough_;
  ShownPicture shown_;
  std::vector<uint8_t> changed_;
};

}  // namespace korvel
