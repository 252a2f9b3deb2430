// The web page's screen in words: the kind of screen, the JSON the page
// reads (text from code page 437 to UTF-8, escaped), and what taps see.
#include "platform/web/web_words.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace korvel {
namespace {

// One model and the words that fill it: a test calls words, then reads the result back through the
// model. The model stands first because members are built in the order they are declared, and
// words is given the model.
struct Screen {
  WordsModel model;
  WebWords words{model};

  void open(const char* title, uint8_t rows, uint8_t columns) {
    WindowWords w;
    w.rows = rows;
    w.columns = columns;
    w.title = title;
    w.originX = 87;
    w.originY = 22;
    words.windowOpened(w);
  }
  std::string json() const { return screenJson(model, words); }
};

// Looks for exact text, so a part that holds several members also fixes their order and spacing.
bool has(const std::string& json, const std::string& part) {
  return json.find(part) != std::string::npos;
}

TEST(WebWords, EachScreenIsNamedByWhatItShows) {
  Screen s;
  EXPECT_EQ(screenKind(s.model), "none");
  s.open("Korvel: Main menu", 5, 30);
  EXPECT_EQ(screenKind(s.model), "page");  // until the bar is drawn
  s.words.itemSelected(3);
  EXPECT_EQ(screenKind(s.model), "menu");
  s.words.windowClosed();
  s.open("Application Form", 20, 46);
  s.words.cursorAt(18, 7);
  EXPECT_EQ(screenKind(s.model), "editor");
  s.words.windowClosed();
  s.open("North America", 21, 40);
  s.words.mapShown(MapWords{56, 18, 212, 170});
  EXPECT_EQ(screenKind(s.model), "map");
}

TEST(WebWords, TheJsonCarriesTheLinesInUtf8AndEscapesWhatItMust) {
  Screen s;
  s.open("Caf\x82 \"Net\"", 4, 30);
  // Box lines, a backslash, a control byte from a file (shown as the PC's
  // picture symbol), trailing blanks cut.
  s.words.textDrawn(1, 1, "\xcd\xcd back\\slash \x1b[2J   ");
  // Rows 2 and 4 get no text, yet each of the window's four rows has its entry in "lines". Leading
  // blanks stay.
  s.words.textDrawn(1, 3, "  indented");
  const std::string json = s.json();
  EXPECT_TRUE(has(json, "\"kind\":\"page\"")) << json;
  EXPECT_TRUE(has(json, "\"title\":\"Caf\xc3\xa9 \\\"Net\\\"\"")) << json;
  EXPECT_TRUE(
      has(json,
          "\"lines\":[\"\xe2\x95\x90\xe2\x95\x90 back\\\\slash \xe2\x86\x90[2J\",\"\",\"  indented\",\"\"]"))
      << json;
  EXPECT_TRUE(has(json, "\"originX\":87,\"originY\":22")) << json;
  // The 0x1b has to be gone, since JSON allows no raw control character in a string. The cast
  // matters where char is signed: UTF-8 bytes from 0x80 up would count as negative and fail.
  for (char c : json) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << json;
}

TEST(WebWords, TheFormsFieldAndTheMapsBoardsGoWithTheirScreensOnly) {
  Screen s;
  s.open("Application Form", 20, 46);
  s.words.textDrawn(1, 7, "Board name     : ");
  s.words.cursorAt(18, 7);
  s.words.cursorField(18);
  EXPECT_TRUE(has(s.json(), "\"cursorColumn\":18,\"cursorRow\":7,\"field\":18")) << s.json();
  s.words.windowClosed();
  // Closing the window sets the field back to 0, so it does not carry over to the next screen.
  EXPECT_TRUE(has(s.json(), "\"field\":0")) << s.json();

  s.open("North America", 21, 40);
  // Boards are marked before mapShown and must survive it, in the order marked. The position stays
  // empty until mapCursorAt gives one.
  s.words.boardMarked(134, 79, "Capital Gazebo");
  s.words.boardMarked(45, 120, "Red \x84");
  s.words.mapShown(MapWords{56, 18, 212, 170});
  EXPECT_TRUE(has(s.json(),
                  "\"position\":\"\",\"boards\":[{\"name\":\"Capital Gazebo\",\"x\":134,\"y\":79},"
                  "{\"name\":\"Red \xc3\xa4\",\"x\":45,\"y\":120}]"))
      << s.json();
  s.words.mapCursorAt(58, 19, "(2,1)");
  EXPECT_TRUE(has(s.json(), "\"position\":\"(2,1)\"")) << s.json();
  // The next window starts with no boards.
  s.words.windowClosed();
  s.open("Korvel: Main menu", 5, 30);
  EXPECT_TRUE(has(s.json(), "\"boards\":[]")) << s.json();
}

TEST(WebWords, TapsSeeTheMenusItemsAndTheEditorsCursor) {
  Screen s;
  s.open("Korvel: Main menu", 13, 40);  // ten items
  s.words.itemSelected(4);
  TouchScreen t = touchScreenOf(s.model);
  EXPECT_EQ(t.kind, TouchScreen::Kind::Menu);
  // Three of the 13 rows hold no item. Items start on row 3, so itemSelected(4), which names a
  // row, means the second item.
  EXPECT_EQ(t.items, 10);
  EXPECT_EQ(t.selected, 2);
  EXPECT_EQ(t.originX, 87);
  EXPECT_EQ(t.originY, 22);
  s.words.windowClosed();
  s.open("Application Form", 20, 46);
  s.words.cursorAt(18, 7);
  t = touchScreenOf(s.model);
  EXPECT_EQ(t.kind, TouchScreen::Kind::Editor);
  EXPECT_EQ(t.cursorColumn, 18);
  EXPECT_EQ(t.cursorRow, 7);
  EXPECT_EQ(t.rows, 20);
}

TEST(WebWords, TheTextScreenIsItsRows) {
  uint8_t cells[kTextBytes];
  // A cell is two bytes, the character and then its attribute.
  for (int i = 0; i < kTextBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 7;
  }
  const std::string hello = "Korvel 1.02";
  // Cell 80 is the first of the second row, so the text starts at byte 160. The first row, 80
  // spaces, comes out as an empty line.
  for (size_t i = 0; i < hello.size(); ++i) cells[(80 + i) * 2] = static_cast<uint8_t>(hello[i]);
  const std::string json = textScreenJson(cells);
  EXPECT_TRUE(has(json, "\"kind\":\"text\",\"title\":\"\",\"lines\":[\"\",\"Korvel 1.02\",\"\"")) << json;
}

}  // namespace
}  // namespace korvel
