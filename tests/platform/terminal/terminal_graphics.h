// Enough of a graphics terminal to read back what the terminal host sends:
// sixel images placed at the cursor's cell (into the terminal's pixels,
// with the colours as sent, in percent), and kitty graphics commands (the
// image's 320 x 200 pixels as transmitted and edited, its placement).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::test {

class SixelScreen {
 public:
  SixelScreen(int columns, int rows, int cellWidth, int cellHeight);
  // Interprets cursor positioning and sixel images; anything else is
  // skipped. Records every terminal pixel an image sets.
  void feed(std::string_view bytes);
  // The colour (r << 16 | g << 8 | b, each 0-100) of a terminal pixel, or -1.
  int64_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  bool written(int x, int y) const { return written_[static_cast<size_t>(y) * width_ + x] != 0; }
  void clearWritten() { written_.assign(written_.size(), 0); }
  int images() const { return images_; }
  bool malformed() const { return malformed_; }

 private:
  void sixel(std::string_view body, int x0, int y0);
  int width_;
  int height_;
  int cellWidth_;
  int cellHeight_;
  std::vector<int64_t> pixels_;
  std::vector<uint8_t> written_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int images_ = 0;
  bool malformed_ = false;
};

struct KittyCommand {
  std::string keys;     // the first chunk's keys
  std::string payload;  // base64, all chunks
  size_t largestChunk = 0;
};

class KittyScreen {
 public:
  // Interprets APC graphics commands (chunks joined); checks that each
  // chunk is a whole APC and that nothing else carries image data.
  void feed(std::string_view bytes);
  const std::vector<uint32_t>& image() const { return image_; }  // 0xRRGGBB, 320 x 200
  const std::vector<KittyCommand>& commands() const { return commands_; }
  std::string problem() const { return problem_; }
  int placementColumns = 0;
  int placementRows = 0;

 private:
  void apply(const KittyCommand& c);
  std::vector<uint32_t> image_ = std::vector<uint32_t>(320 * 200, 0xFF000000u);
  std::vector<KittyCommand> commands_;
  KittyCommand open_;
  bool chunking_ = false;
  std::string problem_;
};

// The value of key `k` in "a=T,i=1,...", or -1.
long kittyKey(const std::string& keys, const std::string& k);

}  // namespace korvel::test
