#include "pages/viewer.h"

#include <algorithm>

#include "platform/keys.h"
#include "screen/screen.h"

namespace korvel {

namespace {

constexpr int kMostRows = 20;
constexpr int kMostColumns = 55;
constexpr int kScrollMargin = 5;
constexpr uint8_t kCursorColour = 242;
constexpr int kBlinkBound = 250;
constexpr unsigned kToneHertz = 70;
constexpr unsigned kToneMilliseconds = 100;
constexpr int kHomeFieldLimit = 90;
constexpr uint16_t kBandUnits = kScreenWidth * 8 / 4;  // one 8-pixel band of the screen
constexpr uint16_t kScreenUnits = kScreenBytes / 4;

// One call of the viewer: the page, the view over it and the cursor.
class PageView {
 public:
  PageView(Ui& ui, PageBuffer& page, bool editable)
      : ui_(ui), gfx_(ui.gfx), page_(page), editable_(editable) {}

  void run();

 private:
  // --- the page ----------------------------------------------------------
  uint8_t fieldOf(int n) const {
    return n >= 1 && n <= kPageLines ? page_.fieldStart[static_cast<std::size_t>(n)] : 0;
  }
  int cursorLine() const { return top_ + cursorRow_ - 1; }
  // Some page line from n to the last has a field.
  bool fieldFrom(int n) const {
    for (; n <= lineCount_; ++n)
      if (fieldOf(n) != 0) return true;
    return false;
  }
  // Character k of page line n as a text of one character, or an empty text
  // where the line has none.
  std::string_view characterOf(int n, int k) const {
    const PageLine& line = page_.lineOrEmpty(n);
    if (k < 1 || static_cast<std::size_t>(k) > line.length()) return {};
    return line.view().substr(static_cast<std::size_t>(k) - 1, 1);
  }

  // --- steps ---------------------------------------------------------------
  void startEditor();
  void redraw();
  void redrawDirect();
  void redrawBuffered();
  void waitForKey();
  void blinkWait();
  void drawCursorBar();
  void eraseCursorBar();
  void stepDown();
  void goHome();
  void extendedKey(uint8_t scan);
  void ordinaryKey(uint8_t key);
  void typeCharacter(uint8_t key);
  void rejectTone();
  void clampTop() {
    if (top_ > maxTop_) top_ = maxTop_;
    if (top_ < 1) top_ = 1;
  }

  int16_t cellX() const { return static_cast<int16_t>(gfx_.origin.x + 5 * (cursorCol_ - 1)); }
  int16_t cellY() const { return static_cast<int16_t>(gfx_.origin.y + 8 * (cursorRow_ - 1)); }

  Ui& ui_;
  Gfx& gfx_;
  PageBuffer& page_;
  bool editable_;

  int16_t lineCount_ = 0;
  uint8_t visibleRows_ = 0;
  int16_t maxTop_ = 1;
  // The columns the editor's cursor can reach run to editWidth_ + 1. The
  // editor keeps that column inside the 56 characters a line holds: a page
  // wider than the window edits only its first 55 columns and the one after.
  uint8_t editWidth_ = 0;
  int16_t top_ = 1;
  int16_t drawnTop_ = 0;
  int16_t cursorRow_ = 1;
  uint8_t cursorCol_ = 0;
  bool done_ = false;
};

void PageView::run() {
  // A loader never leaves more than 150 lines; should one ever do, the view
  // stays inside the buffer all the same.
  lineCount_ = static_cast<int16_t>(std::min<int>(page_.lineCount, kPageLines));
  visibleRows_ = static_cast<uint8_t>(std::min<int>(lineCount_, kMostRows));
  maxTop_ = static_cast<int16_t>(lineCount_ - visibleRows_ + 2);
  editWidth_ = static_cast<uint8_t>(std::min<int>(page_.width, kPageLineLength - 1));

  // A page without width (no body lines, or empty ones only) still gets a
  // window of one column.
  const auto columns = static_cast<uint8_t>(std::clamp<int>(page_.width, 1, kMostColumns));
  openWindow(ui_, visibleRows_, columns, page_.title.view());
  copyBlock32(gfx_.screen.workScreen->data(), gfx_.screen.scratchScreen->data(), kScreenUnits);
  drawScrollIndicators(gfx_, 0, 0);

  if (visibleRows_ < kMostRows) editable_ = false;
  if (editable_) startEditor();

  while (!done_) {
    if (top_ != drawnTop_) redraw();
    waitForKey();
    const uint8_t key = gfx_.platform.readKey();
    if (key == kKeyExtended)
      extendedKey(gfx_.platform.readKey());
    else
      ordinaryKey(key);
  }
  closeWindow(ui_);
}

void PageView::startEditor() {
  // Blanks up to one column past the width, on every line the cursor can
  // reach and on the one after the page (when the buffer has it).
  const std::size_t filled = std::size_t{editWidth_} + 1;
  const int lastFilled = std::min<int>(lineCount_ + 1, kPageLines);
  for (int n = 1; n <= lastFilled; ++n) {
    PageLine& line = page_.lines[static_cast<std::size_t>(n)];
    while (line.length() < filled && line.length() < kPageLineLength) line.push(' ');
  }
  // A page without any field keeps the cursor on row 1.
  for (int n = 1; n <= lineCount_; ++n) {
    if (fieldOf(n) != 0) {
      cursorRow_ = static_cast<int16_t>(std::min<int>(n, visibleRows_));
      break;
    }
  }
}

void PageView::redraw() {
  if (editable_ && cursorCol_ == 0) goHome();
  if (visibleRows_ >= kMostRows && gfx_.fastRedraw)
    redrawDirect();
  else
    redrawBuffered();
  if (visibleRows_ < kMostRows)
    drawScrollIndicators(gfx_, 0, 0);
  else if (top_ == 1)
    drawScrollIndicators(gfx_, 1, 0);
  else if (top_ == maxTop_)
    drawScrollIndicators(gfx_, 0, 1);
  else
    drawScrollIndicators(gfx_, 1, 1);
  drawnTop_ = top_;
}

// Band by band on the display: each window row's 8 pixel rows come back from
// workScreen and its line is drawn at once. A shadow that reaches into the
// next band is wiped when that band is restored, and the one below the last
// band is never wiped: the price of skipping the two full-screen copies.
void PageView::redrawDirect() {
  uint8_t* video = gfx_.video();
  const uint8_t* work = gfx_.screen.workScreen->data();
  for (int i = 1; i <= visibleRows_; ++i) {
    const int offset = (gfx_.origin.y + 8 * (i - 1)) * kScreenWidth;
    copyBlock32(work + offset, video + offset, kBandUnits);
    gfx_.platform.screenWords().textCleared(static_cast<uint16_t>(i), static_cast<uint16_t>(i));
    drawCellTextShadowed(gfx_, 1, static_cast<uint16_t>(i), page_.lineOrEmpty(top_ + i - 1).view());
  }
}

void PageView::redrawBuffered() {
  uint8_t* scratch = gfx_.screen.scratchScreen->data();
  copyBlock32(gfx_.screen.workScreen->data(), scratch, kScreenUnits);
  gfx_.platform.screenWords().textCleared(1, visibleRows_);
  for (int i = 1; i <= visibleRows_; ++i)
    drawCellTextToScratch(gfx_, 1, static_cast<uint16_t>(i), page_.lineOrEmpty(top_ + i - 1).view());
  copyBlock32(scratch, gfx_.video(), kScreenUnits);
}

void PageView::waitForKey() {
  Platform& platform = gfx_.platform;
  if (editable_) {
    platform.screenWords().cursorAt(cursorCol_, static_cast<uint16_t>(cursorRow_));
    platform.screenWords().cursorField(fieldOf(cursorLine()));
  }
  do {
    if (editable_) {
      drawCursorBar();
      blinkWait();
      eraseCursorBar();
      blinkWait();
    } else {
      platform.delay(1);
    }
  } while (!platform.keyPressed());
}

void PageView::blinkWait() {
  for (int counter = 1; !gfx_.platform.keyPressed() && counter < kBlinkBound; ++counter)
    gfx_.platform.delay(1);
}

void PageView::drawCursorBar() {
  uint8_t* video = gfx_.video();
  const int32_t x = cellX() - 1;
  for (int32_t y = cellY() - 1; y <= cellY() + 7; ++y) writePixel(video, x, y, kCursorColour);
}

void PageView::eraseCursorBar() {
  uint8_t* video = gfx_.video();
  uint8_t* work = gfx_.screen.workScreen->data();
  const int32_t x = cellX() - 1;
  for (int32_t y = cellY() - 1; y <= cellY() + 7; ++y) writePixel(video, x, y, readPixel(work, x, y));

  // The copy took the text pixels under the bar with it; the characters
  // whose ink or shadow can reach that column are drawn again.
  const int col = cursorCol_;
  const int row = cursorRow_;
  const int line = cursorLine();
  const auto cell = [](int v) { return static_cast<uint16_t>(v); };
  if (col > 2) drawCellTextShadowed(gfx_, cell(col - 2), cell(row), characterOf(line, col - 2));
  if (col > 1) {
    if (row > 1) drawCellTextShadowed(gfx_, cell(col - 1), cell(row - 1), characterOf(line - 1, col - 1));
    drawCellTextShadowed(gfx_, cell(col - 1), cell(row), characterOf(line, col - 1));
  }
  if (row > 1) drawCellTextFlat(gfx_, cell(col), cell(row - 1), characterOf(line - 1, col));
  drawCellTextFlat(gfx_, cell(col), cell(row), characterOf(line, col));
}

void PageView::stepDown() {
  if (editable_) {
    const int margin = visibleRows_ - kScrollMargin;
    ++cursorRow_;
    if (cursorRow_ <= margin) return;
    // With the view at its end the lines below the margin row would be out
    // of reach, and with them any field there: the cursor goes on down
    // while a field lies ahead, and rests on the last one. Only a form with
    // a field in its last four lines (those below the margin row here)
    // keeps a cursor down there; on any other it comes back to the margin
    // row, as it always did.
    if (top_ == maxTop_) {
      if (fieldFrom(cursorLine())) return;
      if (cursorRow_ - 1 > margin && fieldFrom(maxTop_ + margin)) {
        --cursorRow_;
        return;
      }
    }
    cursorRow_ = static_cast<int16_t>(margin);
    ++top_;
    if (top_ > maxTop_) top_ = maxTop_;
  } else if (visibleRows_ >= kMostRows) {
    ++top_;
    if (top_ > maxTop_) top_ = maxTop_;
  }
}

void PageView::goHome() {
  if (!editable_) {
    top_ = 1;
    return;
  }
  const uint8_t v = fieldOf(cursorLine());
  cursorCol_ = v >= 1 && v <= kHomeFieldLimit ? v : 1;
  // A field that starts past the last column the cursor can reach puts the
  // cursor on that column; typing there is left of the field and refused.
  if (cursorCol_ > editWidth_ + 1) cursorCol_ = static_cast<uint8_t>(editWidth_ + 1);
}

void PageView::extendedKey(uint8_t scan) {
  const bool scrolls = visibleRows_ >= kMostRows;
  const auto page = static_cast<int16_t>(editable_ ? visibleRows_ - kScrollMargin : visibleRows_);
  switch (scan) {
    case kScanDown:
      stepDown();
      break;
    case kScanUp:
      if (editable_) {
        if (--cursorRow_ < 1) {
          cursorRow_ = 1;
          if (top_ > 1) --top_;
        }
      } else if (scrolls && top_ > 1) {
        --top_;
      }
      break;
    case kScanPageDown:
      if (editable_ && cursorRow_ < page) {
        cursorRow_ = page;
      } else if (editable_ || scrolls) {
        top_ = static_cast<int16_t>(std::min<int>(top_ + page, maxTop_));
      }
      break;
    case kScanPageUp:
      if (editable_ && cursorRow_ > 1) {
        cursorRow_ = 1;
      } else if (editable_ || scrolls) {
        top_ = static_cast<int16_t>(std::max(top_ - page, 1));
      }
      break;
    case kScanRight:
      if (editable_ && cursorCol_ <= editWidth_) ++cursorCol_;
      break;
    case kScanLeft:
      if (editable_ && cursorCol_ > 1) --cursorCol_;
      break;
    case kScanHome:
      goHome();
      break;
    case kScanEnd:
      if (editable_)
        cursorCol_ = static_cast<uint8_t>(editWidth_ + 1);
      else if (scrolls)
        top_ = maxTop_;
      break;
    default:
      break;
  }
}

void PageView::ordinaryKey(uint8_t key) {
  if (key == kKeyEscape) {
    done_ = true;
    return;
  }
  if (!editable_) {
    if (key == kKeyEnter || key == kKeyLineFeed || key == kKeySpace) done_ = true;
    return;
  }
  switch (key) {
    case kKeyBackspace:
      if (cursorCol_ > 1) --cursorCol_;
      break;
    case kKeyEnter:
    case kKeyLineFeed:
      do {
        stepDown();
      } while (top_ < maxTop_ && fieldOf(cursorLine()) == 0);
      goHome();
      break;
    default:
      typeCharacter(key);
      break;
  }
}

void PageView::typeCharacter(uint8_t key) {
  const int n = cursorLine();
  const uint8_t field = fieldOf(n);
  const bool inLine =
      n >= 1 && n <= kPageLines && cursorCol_ <= page_.lines[static_cast<std::size_t>(n)].length();
  if (key >= 32 && key <= 126 && field != 0 && cursorCol_ >= field && inLine) {
    page_.lines[static_cast<std::size_t>(n)].set(cursorCol_, key);
    uint8_t* video = gfx_.video();
    uint8_t* work = gfx_.screen.workScreen->data();
    for (int32_t y = cellY(); y <= cellY() + 7; ++y)
      for (int32_t x = cellX(); x <= cellX() + 5; ++x) writePixel(video, x, y, readPixel(work, x, y));
    const char text[1] = {static_cast<char>(key)};
    drawCellTextShadowed(gfx_, cursorCol_, static_cast<uint16_t>(cursorRow_), {text, 1});
  } else {
    rejectTone();
  }
  if (cursorCol_ <= editWidth_) ++cursorCol_;
}

void PageView::rejectTone() {
  Platform& platform = gfx_.platform;
  platform.sound(kToneHertz);
  platform.delay(kToneMilliseconds);
  platform.noSound();
}

}  // namespace

void showPage(Ui& ui, PageBuffer& page, bool editable) {
  PageView view(ui, page, editable);
  view.run();
}

}  // namespace korvel
