/*
 * Finds which screen pixels may look different from the copy last sent, and groups marked grid
 * cells into rectangles. An encoder calls compare(), marks its own grid from the result, passes
 * that to gatherRects() and calls shown() once its output is built. Until the first shown(), and
 * after invalidate(), every pixel counts as changed.
 */
#include "platform/terminal/picture_damage.h"

#include <cstring>

namespace korvel {

std::vector<GridRect> gatherRects(const std::vector<uint8_t>& marked, int width, int height, int bridge) {
  std::vector<GridRect> rects;
  std::vector<GridRect> previous;  // the runs of the row above, still open
  for (int y = 0; y < height; ++y) {
    std::vector<GridRect> runs;
    const uint8_t* row = marked.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      // The run ends after its last marked cell with no other within reach.
      int end = x + 1;
      // With a bridge of 1, the row 1 0 1 0 0 1 gives the runs 0 to 3 and 5 to 6 (ends exclusive):
      // one empty cell is bridged, two are not.
      for (int next = end; next < width && next - end < bridge + 1; ++next) {
        if (row[next]) end = next + 1;
      }
      runs.push_back({x, y, end, y + 1});
      x = end;
    }
    std::vector<GridRect> open;
    for (GridRect& run : runs) {
      bool joined = false;
      for (GridRect& above : previous) {
        if (above.left == run.left && above.right == run.right && above.bottom == y) {
          above.bottom = y + 1;
          open.push_back(above);
          // The copy in open carries on; zero width keeps this one from also being pushed to rects
          // below.
          above.right = above.left;  // taken
          joined = true;
          break;
        }
      }
      if (!joined) open.push_back(run);
    }
    for (const GridRect& above : previous)
      if (above.right > above.left) rects.push_back(above);
    previous = std::move(open);
  }
  rects.insert(rects.end(), previous.begin(), previous.end());
  return rects;
}

bool ShownPicture::compare(const uint8_t* video, const uint8_t* registers,
                           std::vector<uint8_t>& changed) const {
  changed.assign(kScreenBytes, valid_ ? 0 : 1);
  if (!valid_) return true;
  std::array<uint8_t, 256> registerChanged{};
  for (int i = 0; i < 256; ++i)
    registerChanged[static_cast<size_t>(i)] =
        std::memcmp(registers + i * 3, registers_.data() + i * 3, 3) != 0;
  bool any = false;
  for (int i = 0; i < kScreenBytes; ++i) {
    const uint8_t now = video[i];
    // Only the register the pixel uses now matters: if the byte is unchanged, it is also the one
    // used before. A changed byte counts even when both registers hold the same colour.
    if (now != video_[static_cast<size_t>(i)] || registerChanged[now]) {
      changed[static_cast<size_t>(i)] = 1;
      any = true;
    }
  }
  return any;
}

void ShownPicture::shown(const uint8_t* video, const uint8_t* registers) {
  std::memcpy(video_.data(), video, video_.size());
  std::memcpy(registers_.data(), registers, registers_.size());
  valid_ = true;
}

}  // namespace korvel
