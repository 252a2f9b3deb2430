// The desk in words on a terminal: the renderer's box, its characters in
// UTF-8 and in code page 437, the changed cells only; and the whole
// program on a pseudo-terminal of the test's own with files full of
// control bytes, whose stream holds no control but the host's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/words_screen.h"
#include "support/fixtures.h"
#include "support/host_fixtures.h"
#include "support/pty_child.h"
#include "terminal_screen.h"

namespace korvel {
namespace {

// The bytes a data file's line can hold: all but CR, LF and Ctrl-Z, which
// end lines and files.
std::string everyLineByte() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    if (b != 10 && b != 13 && b != 26) s += static_cast<char>(b);
  return s;
}

// The first control in a stream that is not one of the host's own
// sequences, with what surrounds it; empty when there is none. The host's
// own: CSI sequences (cursor, colours, modes, its queries), the kitty
// query, CR and LF. In UTF-8 no C1 control (U+0080..U+009F) either.
std::string strayControl(std::string_view s, bool utf8) {
  static const std::string kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  auto around = [&s](size_t i) {
    std::string bytes;
    for (size_t k = i >= 8 ? i - 8 : 0; k < std::min(s.size(), i + 8); ++k)
      bytes += std::to_string(static_cast<uint8_t>(s[k])) + " ";
    return "at " + std::to_string(i) + ": " + bytes;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b == 0x1b) {
      if (s.compare(i, kKittyQuery.size(), kKittyQuery) == 0) {
        i += kKittyQuery.size() - 1;
        continue;
      }
      if (i + 1 >= s.size() || s[i + 1] != '[') return around(i);
      size_t j = i + 2;
      while (j < s.size() && static_cast<uint8_t>(s[j]) >= 0x20 && static_cast<uint8_t>(s[j]) <= 0x3F) ++j;
      if (j >= s.size() || static_cast<uint8_t>(s[j]) < 0x40 || static_cast<uint8_t>(s[j]) > 0x7E)
        return around(i);
      i = j;
    } else if ((b < 0x20 && b != '\r' && b != '\n') || b == 0x7F) {
      return around(i);
    } else if (utf8 && b == 0xC2 && i + 1 < s.size() && static_cast<uint8_t>(s[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(s[i + 1]) <= 0x9F) {
      return around(i);
    }
  }
  return {};
}

// A stream of code page 437 bytes as UTF-8, its sequences kept.
std::string cp437Stream(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b == 0x1b) {
      const size_t end = s.find_first_of("HmJhlncqtp", i + 2);
      out.append(s.substr(i, end - i + 1));
      i = end;
    } else if (b >= 0x80) {
      cp437::appendUtf8(out, cp437::toUnicode(b));
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string rowOf(const test::TerminalScreen& screen, int row) {
  std::string s;
  for (int x = 0; x < screen.columns(); ++x) cp437::appendUtf8(s, screen.at(x, row).ch);
  return s;
}

WordsModel pageModel(const std::vector<std::string>& lines, const std::string& title) {
  WordsModel m;
  WindowWords w;
  w.rows = static_cast<uint8_t>(lines.size());
  w.columns = 56;
  w.title = title;
  m.windowOpened(w);
  for (size_t i = 0; i < lines.size(); ++i) m.textDrawn(1, static_cast<uint16_t>(i + 1), lines[i]);
  return m;
}

struct CharsetCase {
  const char* name;
  WordsCharset charset;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
  *os << c.name;
}

class WordsCharsets : public testing::TestWithParam<CharsetCase> {};

// Box lines and accented letters of the PC's set, and every other byte a
// line can hold, reach the terminal as the PC shows them: as Unicode in
// UTF-8, as the code page's own bytes in cp437, where the bytes below 32
// and 127 are a stand-in; never as a control.
TEST_P(WordsCharsets, EveryByteShowsAsThePcShowsItAndNoneIsAControl) {
  const bool utf8 = GetParam().charset == WordsCharset::Utf8;
  const std::string all = everyLineByte();
  const std::string box = "\xC9\xCD\xCD\xBB caf\x82 cr\x8Ame \x87\x61 \x9A\x62\x65r \xB3\xC4\xC5";
  std::vector<std::string> lines = {box};
  for (size_t at = 0; at < all.size(); at += 50) lines.push_back(all.substr(at, 50));
  const WordsModel m = pageModel(lines, "Title \x1b]0;pwned\x07");
  WordsScreen screen(WordsStyle{GetParam().charset, ColourDepth::Ansi16, true});
  screen.resize(80, 24);
  std::string out;
  screen.render(m, nullptr, nullptr, out);
  EXPECT_EQ(strayControl(out, utf8), "");

  test::TerminalScreen term(80, 24);
  term.feed(utf8 ? out : cp437Stream(out));
  // The box is 60 columns wide and 9 rows high (the box line and 6 rows of
  // bytes), centred: its top in row 7 (counted from 0).
  EXPECT_EQ(rowOf(term, 7).substr(0, 10 + 7), std::string(10, ' ') + "┌─ ");
  EXPECT_NE(rowOf(term, 8).find("│ ╔══╗ café crème ça Über │─┼"), std::string::npos) << rowOf(term, 8);
  if (utf8) {
    // Each byte as its glyph, in order.
    for (size_t i = 1; i < lines.size(); ++i) {
      std::string glyphs;
      for (const char c : lines[i]) cp437::appendUtf8(glyphs, cp437::toUnicode(static_cast<uint8_t>(c)));
      EXPECT_NE(rowOf(term, 8 + static_cast<int>(i)).find(glyphs), std::string::npos) << i;
    }
    EXPECT_NE(rowOf(term, 7).find("Title ←]0;pwned•"), std::string::npos) << rowOf(term, 7);
  } else {
    // The code page's bytes themselves, the stand-in for the controls.
    EXPECT_NE(out.find(box), std::string::npos);
    std::string sent;
    for (const char c : lines[1]) {
      const auto b = static_cast<uint8_t>(c);
      sent += static_cast<char>(b < 32 || b == 127 ? WordsScreen::kStandIn : b);
    }
    EXPECT_NE(out.find(sent), std::string::npos);
    EXPECT_NE(out.find("Title \xFE]0;pwned\xFE"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, WordsCharsets,
                         testing::Values(CharsetCase{"Utf8", WordsCharset::Utf8},
                                         CharsetCase{"Cp437", WordsCharset::Cp437}),
                         [](const testing::TestParamInfo<CharsetCase>& info) {
                           return std::string(info.param.name);
                         });

// Only what changed is sent: nothing for the same words, one cell for one
// character, the reverse video moving for a new selection; a new size sends
// everything again, and a small terminal gets the note.
TEST(WordsScreen, SendsOnlyWhatChanged) {
  WordsModel m = pageModel({"Heading", "", "          First", "          Second"}, "Menu");
  m.itemSelected(3);
  WordsScreen screen;
  screen.resize(80, 24);
  std::string first;
  screen.render(m, nullptr, nullptr, first);
  std::string again;
  screen.render(m, nullptr, nullptr, again);
  EXPECT_EQ(again, "");
  m.textDrawn(1, 1, "X");
  std::string one;
  screen.render(m, nullptr, nullptr, one);
  EXPECT_NE(one.find('X'), std::string::npos);
  EXPECT_EQ(one.find("eading"), std::string::npos) << "only the changed cell";
  m.itemSelected(4);
  std::string moved;
  screen.render(m, nullptr, nullptr, moved);
  EXPECT_NE(moved.find("\x1b[0;7;"), std::string::npos) << "the new row in reverse video";
  EXPECT_NE(moved.find("First"), std::string::npos) << "the old row back to normal";
  EXPECT_EQ(moved.find("Heading"), std::string::npos);

  screen.resize(200, 60);
  std::string big;
  screen.render(m, nullptr, nullptr, big);
  EXPECT_EQ(big.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(big.find("eading"), std::string::npos);
  EXPECT_EQ(screen.sizeNote(), "");
  screen.resize(60, 20);
  std::string small;
  screen.render(m, nullptr, nullptr, small);
  EXPECT_NE(screen.shownText().find("korvel: this terminal is 60x20; the desk needs 80x24"),
            std::string::npos)
      << screen.shownText();
}

// The editor's cursor is the terminal's cursor, at its field.
TEST(WordsScreen, TheEditorsCursorIsTheTerminalsCursor) {
  WordsModel m = pageModel({"Name: ", "Town: "}, "Form");
  m.cursorAt(7, 2);
  WordsScreen screen;
  screen.resize(80, 24);
  std::string out;
  screen.render(m, nullptr, nullptr, out);
  // Box of 60 columns from column 11 (from 1), 4 rows from row 11: cell
  // (7, 2) is terminal column 11 + 2 + 6, row 11 + 2.
  const std::string tail = "\x1b[?25h\x1b[13;19H";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  m.cursorAt(0, 0);
  std::string hidden;
  screen.render(m, nullptr, nullptr, hidden);
  EXPECT_EQ(hidden, "\x1b[?25l");
}

// Between one window closing and the next opening the screen holds no
// window: that moment is not sent; a screen left without one is, once it
// has lasted.
TEST(WordsScreen, TheGapBetweenTwoWindowsIsNotSent) {
  WordsModel m = pageModel({"Heading"}, "Menu");
  WordsScreen screen;
  screen.resize(80, 24);
  std::string out;
  ASSERT_TRUE(screen.due(m, false, 0));
  screen.render(m, nullptr, nullptr, out);
  m.windowClosed();
  EXPECT_FALSE(screen.due(m, true, 1000));
  EXPECT_EQ(screen.deadline(), 1000 + WordsScreen::kGapMicros);
  WindowWords next;
  next.rows = 1;
  next.columns = 10;
  next.title = "Page";
  m.windowOpened(next);
  EXPECT_TRUE(screen.due(m, false, 200000));
  EXPECT_EQ(screen.deadline(), -1);
  screen.render(m, nullptr, nullptr, out);
  m.windowClosed();
  EXPECT_FALSE(screen.due(m, false, 300000));
  EXPECT_FALSE(screen.due(m, false, 300000 + WordsScreen::kGapMicros - 1));
  EXPECT_TRUE(screen.due(m, false, 300000 + WordsScreen::kGapMicros));
  std::string blank;
  screen.render(m, nullptr, nullptr, blank);
  EXPECT_EQ(screen.shownText(), std::string(24, '\n'));
  // The same words again, with no map: nothing to send.
  EXPECT_FALSE(screen.due(m, true, 2000000));
}

// NO_COLOR: no colour code at all, the selection in reverse video, the map
// in shades; asked for 256 colours, the window has them.
TEST(WordsScreen, ColoursAsAskedAndNoneUnderNoColour) {
  WordsModel m = pageModel({"Heading", "", "          First"}, "Menu");
  m.itemSelected(3);
  std::vector<uint8_t> video(64000, 0);
  std::vector<uint8_t> registers(768, 0);
  for (int i = 0; i < 64; ++i)
    registers[static_cast<size_t>(i) * 3] = registers[i * 3 + 1] = registers[i * 3 + 2] =
        static_cast<uint8_t>(i);
  for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<uint8_t>(i / 320 % 64);
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (const bool colour : {false, true}) {
    WordsScreen screen(WordsStyle{WordsCharset::Utf8, ColourDepth::Palette256, colour});
    screen.resize(80, 24);
    std::string out;
    screen.render(m, nullptr, nullptr, out);
    WordsModel map = pageModel({}, "North America");
    map.mapShown(MapWords{50, 20, 200, 150});
    std::string mapOut;
    WordsScreen mapScreen(WordsStyle{WordsCharset::Utf8, ColourDepth::Palette256, colour});
    mapScreen.resize(80, 24);
    mapScreen.render(map, video.data(), registers.data(), mapOut);
    bool reverse = false, colours = false;
    for (const std::string& s : {out, mapOut})
      for (std::sregex_iterator it(s.begin(), s.end(), sgr), end; it != end; ++it) {
        const std::string params = (*it)[1];
        if (params.find("38;5;") != std::string::npos || params.find("48;5;") != std::string::npos)
          colours = true;
        if (params == "0;7") reverse = true;
      }
    EXPECT_EQ(colours, colour);
    EXPECT_TRUE(reverse || colour) << "the selection in reverse video";
    // The map's gradient: in half blocks with colours, in shades without.
    EXPECT_EQ(mapOut.find("\u2592") != std::string::npos, !colour);
    EXPECT_EQ(mapOut.find("\u2580") != std::string::npos, colour);
  }
}

// The host's own text (the banner, the exit screen) in code page 437: its
// letters and lines as the code page's bytes, the sequences kept, what the
// code page lacks or has only as a control byte as the stand-in.
TEST(WordsScreen, TheHostsOwnTextInTheTerminalsCharacters) {
  const std::string text = "\x1b[1;37m\u2554\u2550\u2557 caf\u00e9 \u263a \u20ac\x1b[0m\r\n";
  EXPECT_EQ(inCharset(text, WordsCharset::Utf8), text);
  EXPECT_EQ(inCharset(text, WordsCharset::Cp437), "\x1b[1;37m\xC9\xCD\xBB caf\x82 \xFE \xFE\x1b[0m\r\n");
}

// --- The whole program with hostile files ---------------------------------

// The korvel program on a pseudo-terminal of 80 x 24 that answers the
// terminal queries like a terminal without graphics.
class WordsPty : public test::PtyChild {
 public:
  WordsPty(const std::filesystem::path& dir, const char* charset) {
    winsize ws{24, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      unsetenv("TMUX");
      unsetenv("STY");
      unsetenv("COLORTERM");
      unsetenv("NO_COLOR");
      setenv("TERM", "xterm", 1);
      execl(KORVEL_BINARY, KORVEL_BINARY, "-C", dir.c_str(), "--display", "terminal", "--charset", charset,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  void pump() {
    readSome(all_);
    for (size_t at; (at = all_.find("\x1b[c", daFrom_)) != std::string::npos; daFrom_ = at + 3)
      send("\x1b[?62;22c");
    for (size_t at; (at = all_.find("\x1b[5n", statusFrom_)) != std::string::npos; statusFrom_ = at + 4)
      send("\x1b[0n");
  }
  // Waits until `text` comes after what the last wait found.
  bool waitFor(const std::string& text) {
    const bool found = test::waitFor(
        [&] {
          pump();
          return all_.find(text, from_) != std::string::npos;
        },
        test::kPatience);
    if (found) from_ = all_.find(text, from_) + text.size();
    return found;
  }
  int wait() {
    return waitExit([this] { pump(); }, all_);
  }
  const std::string& all() const { return all_; }

 private:
  std::string all_;
  size_t daFrom_ = 0, statusFrom_ = 0, from_ = 0;
};

class HostileFiles : public testing::TestWithParam<CharsetCase> {};

// Every byte a line can hold in a page, in the menu, in the board list's
// names and in the form; the member walks through them all. What reaches
// the terminal holds no control character but the host's own.
TEST_P(HostileFiles, NoByteOfTheFilesReachesTheTerminalAsAControl) {
  const bool utf8 = GetParam().charset == WordsCharset::Utf8;
  test::TempDir dir;
  std::filesystem::copy_file(std::filesystem::path(KORVEL_DEMO_DIR) / "KORVEL.VGA", dir / "KORVEL.VGA");
  const std::string all = everyLineByte();
  std::vector<std::string> dat = {"NODES.TXT",
                                  "Heading \x1b]0;PWNED\x07 end",
                                  "A Page \x1b[2J\x9b"
                                  "31m",
                                  "@ Boards",
                                  "! Form",
                                  "Q Quit",
                                  "#A",
                                  "Hostile page \x1b]52;c;cGF3bmVk\x07"};
  for (size_t at = 0; at < all.size(); at += 50) dat.push_back(all.substr(at, 50));
  dat.insert(dat.end(), {"#!", "Hostile form \x1b[?1049l", "00 \x01\x02\x1b[6n\x7f",
                         "16 Board name: ", "00 ------------------------------"});
  for (size_t at = 0; at < all.size(); at += 25) dat.push_back("00 " + all.substr(at, 25));
  for (int i = 1; i <= 6; ++i) dat.push_back("00 note " + std::to_string(i));
  dat.insert(dat.end(), {"#\xAD", "Saved it \x1b[5n", "done \x1b\\", "##EOF"});
  test::writeDatFile(dir.path(), dat);
  std::string nodes = ";A hostile list\r\nZone,77,Zone_Hub,Town,Sysop,1-416-555-0100,9600,CM\r\n";
  nodes +=
      ",1,Evil\x1b]0;T\x07"
      "Board,City\x1b[2J,Sysop\x9b\x07,1-416-555-0101,9600,CM\r\n";
  nodes += ",2," + std::string("Bytes") + all.substr(0, 40) + ",Town,Name,1-416-555-0102,9600,CM\r\n";
  dir.write("NODES.TXT", nodes + "\x1a");

  WordsPty pty(dir.path(), utf8 ? "utf-8" : "cp437");
  ASSERT_TRUE(pty.ok());
  const std::string enter = "\r", down = "\x1b[B", esc = "\x1b";
  ASSERT_TRUE(pty.waitFor("Heading")) << "the menu";
  pty.send(enter);
  ASSERT_TRUE(pty.waitFor("Hostile page")) << "the page";
  pty.send(esc);
  ASSERT_TRUE(pty.waitFor("Heading")) << "the menu again";
  pty.send(down + enter);
  ASSERT_TRUE(pty.waitFor("Evil")) << "the board list";
  pty.send(esc);
  ASSERT_TRUE(pty.waitFor("Heading")) << "the menu again";
  pty.send(down + enter);
  ASSERT_TRUE(pty.waitFor("Board name")) << "the form";
  pty.send("Zq9");
  pty.send(esc);
  ASSERT_TRUE(pty.waitFor("Saved it")) << "the confirmation";
  pty.send(esc);
  ASSERT_TRUE(pty.waitFor("Heading")) << "the menu again";
  pty.send(esc);
  EXPECT_EQ(pty.wait(), 0) << pty.all().substr(pty.all().size() > 2000 ? pty.all().size() - 2000 : 0);
  EXPECT_EQ(strayControl(pty.all(), utf8), "");
  EXPECT_NE(dir.read("KORVEL.APP").find("Board name: Zq9"), std::string::npos) << "the form was typed into";
  // The page's bytes went out as a row of glyphs (UTF-8) or of the code
  // page's bytes with stand-ins.
  std::string row;
  for (const char c : all.substr(50, 50)) {
    const auto b = static_cast<uint8_t>(c);
    if (utf8)
      cp437::appendUtf8(row, cp437::toUnicode(b));
    else
      row += static_cast<char>(b < 32 || b == 127 ? WordsScreen::kStandIn : b);
  }
  EXPECT_NE(pty.all().find(row), std::string::npos);
  // The banner and the exit screen in the same characters: its frame's
  // double lines as the code page's bytes, not as UTF-8.
  EXPECT_NE(pty.all().find(utf8 ? "\u2554\u2550\u2550" : "\xC9\xCD\xCD"), std::string::npos);
  if (!utf8) {
    EXPECT_EQ(pty.all().find("\xE2\x95"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, HostileFiles,
                         testing::Values(CharsetCase{"Utf8", WordsCharset::Utf8},
                                         CharsetCase{"Cp437", WordsCharset::Cp437}),
                         [](const testing::TestParamInfo<CharsetCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvel
