// The desk in words as a member meets it: the program in tmux (which passes
// no graphics) at 80 x 24 and 120 x 40, the demo tour played key by key,
// each screen's box read back with capture-pane against the tour's words
// goldens; the window resized and back; and a form typed there saved as
// the headless host saves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/golden.h"
#include "support/headless_run.h"
#include "support/host_fixtures.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Turns UTF-8 into one code point per element, so that an index in a decoded screen line can serve
// as a column. The lead byte gives the number of bytes that follow: for E2 94 8C, extra is 2, the
// mask 0x3F >> 2 keeps 2 from E2, and the two steps of six bits give 0x94, then 0x250C, the corner
// ┌.
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    // The bound on i + k keeps a sequence cut off at the end of the string from being read past
    // it.
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    out += c;
    i += 1 + extra;
  }
  return out;
}

// The way back from decode, for code points below U+10000: one byte below 0x80, two below 0x800,
// three from there on, as for the box lines.
std::string encode(const std::u32string& s) {
  std::string out;
  for (const char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A newline at the end of the text adds no empty last line, but empty lines between others are
// kept, so an index here is the screen row counted from 0.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The box on a captured screen.
struct Box {
  bool found = false;
  // Counted from 0, in code points and not bytes; width takes in both corners.
  int left = 0, top = 0, width = 0;
  std::string title;
  std::vector<std::string> rows;  // inside the frame, without its padding, trailing blanks dropped
  std::string bottom;             // the words on the bottom of the frame
};

// Takes the first line that holds both ┌ and ┐ as the top of the frame, then reads down between
// those two columns until └ stands in the left one. With no such line, found stays false and the
// other fields stay empty or 0.
Box findBox(const std::string& capture) {
  Box box;
  const std::vector<std::string> lines = linesOf(capture);
  for (size_t y = 0; y < lines.size() && !box.found; ++y) {
    const std::u32string line = decode(lines[y]);
    const size_t left = line.find(U'┌');
    const size_t right = line.find(U'┐');
    if (left == std::u32string::npos || right == std::u32string::npos) continue;
    box.found = true;
    box.left = static_cast<int>(left);
    box.top = static_cast<int>(y);
    box.width = static_cast<int>(right - left + 1);
    std::u32string title = line.substr(left + 1, right - left - 1);
    // The title stands in the line with a blank on each side. In "─ Menu ──" start is 1 and end is
    // 6, both blanks, so substr(2, 4) gives "Menu".
    const size_t start = title.find_first_not_of(U'─');
    const size_t end = title.find_last_not_of(U'─');
    if (start != std::u32string::npos) box.title = encode(title.substr(start + 1, end - start - 1));
    for (size_t r = y + 1; r < lines.size(); ++r) {
      const std::u32string row = decode(lines[r]);
      // A line that does not reach the right edge cannot be part of the box; stopping here also
      // keeps row[left] within the string.
      if (row.size() <= right) break;
      if (row[left] == U'└') {
        std::u32string words = row.substr(left + 1, right - left - 1);
        // With the line characters turned to blanks, only the words set into the frame are left
        // for differences to search.
        for (char32_t& c : words)
          if (c == U'─') c = U' ';
        box.bottom = encode(words);
        break;
      }
      // Starts after the frame and one blank of padding and stops before the right frame. The
      // padding on the right is still in it, and rtrim drops that with the other trailing blanks;
      // the golden's rows are trimmed the same way, so the two compare equal.
      box.rows.push_back(rtrim(encode(row.substr(left + 2, right - left - 2))));
    }
  }
  return box;
}

// What a screen's words golden says the box shows.
struct Expected {
  std::string title;
  std::vector<std::string> rows;
  std::string position;  // the map cursor's position text
  bool moreBelow = false, moreAbove = false;
  // Counted from 1, as the rows are on the page; 0 means that no row is selected.
  int selected = 0;
};

// The golden's first line has the title in quotes. After it, lines that begin with a bar are the
// rows, and "map cursor: " and "indicators: " lines give the rest; other lines are passed over.
Expected expectedFrom(const std::string& name) {
  Expected e;
  const std::string text = test::readFile(test::goldenDir() / (name + ".words.txt"));
  const std::vector<std::string> lines = linesOf(text);
  if (lines.empty()) return e;
  const size_t q = lines[0].find('"'), q2 = lines[0].rfind('"');
  e.title = lines[0].substr(q + 1, q2 - q - 1);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (!l.empty() && l[0] == '|') {
      // The last bar ends the row, so a row may hold bars of its own. The selection mark is looked
      // for only from there on, so the same words inside a row do not count.
      const size_t bar = l.rfind('|');
      e.rows.push_back(rtrim(l.substr(1, bar - 1)));
      if (l.find("<- selected", bar) != std::string::npos) e.selected = static_cast<int>(e.rows.size());
    } else if (l.rfind("map cursor: ", 0) == 0) {
      // The prefix is 12 characters long; the position is what follows up to the next blank, such
      // as "(0,0)".
      e.position = l.substr(12, l.find(' ', 12) - 12);
    } else if (l.rfind("indicators: ", 0) == 0) {
      e.moreBelow = l.find("more below lit") != std::string::npos;
      e.moreAbove = l.find("more above lit") != std::string::npos;
    }
  }
  return e;
}

// The differences between the box and the golden; empty when it shows it.
std::string differences(const Box& box, const Expected& e, const std::string& escapes) {
  if (!box.found) return "no box";
  std::string d;
  if (box.title != e.title) d += "title \"" + box.title + "\", not \"" + e.title + "\"\n";
  // A golden without rows is a map. Its picture is not compared, only the position text in the
  // box's last row.
  if (e.rows.empty()) {
    // The map: its picture, and its cursor's position under it.
    if (!e.position.empty() && (box.rows.empty() || box.rows.back().find(e.position) == std::string::npos))
      d += "no position " + e.position + "\n";
  } else if (box.rows != e.rows) {
    d += "rows differ\n";
    // Runs to the longer of the two lists, so a missing or an extra row is reported as "(none)" on
    // its side.
    for (size_t i = 0; i < std::max(box.rows.size(), e.rows.size()); ++i) {
      const std::string got = i < box.rows.size() ? box.rows[i] : "(none)";
      const std::string want = i < e.rows.size() ? e.rows[i] : "(none)";
      if (got != want) d += "  row " + std::to_string(i + 1) + ": \"" + got + "\", not \"" + want + "\"\n";
    }
  }
  // Compared both ways: a mark that is shown but not expected is a difference too.
  if ((box.bottom.find("more below") != std::string::npos) != e.moreBelow) d += "more below\n";
  if ((box.bottom.find("more above") != std::string::npos) != e.moreAbove) d += "more above\n";
  if (e.selected > 0) {
    // The chosen row in reverse video.
    const std::vector<std::string> lines = linesOf(escapes);
    const size_t y = static_cast<size_t>(box.top + e.selected);
    // The 7 must be a whole parameter: "0;7" and "7;30" match, while "37", a colour, does not.
    static const std::regex reverse("\x1b\\[([0-9;]*;)?7(;[0-9;]*)?m");
    if (y >= lines.size() || !std::regex_search(lines[y], reverse))
      d += "row " + std::to_string(e.selected) + " not in reverse video\n";
    // A highlight left behind on the old row after the selection moved would show up here.
    for (size_t r = 1; r <= e.rows.size(); ++r)
      if (static_cast<int>(r) != e.selected && box.top + r < lines.size() &&
          std::regex_search(lines[static_cast<size_t>(box.top) + r], reverse))
        d += "row " + std::to_string(r) + " in reverse video too\n";
  }
  return d;
}

// Waits for the screen to show the golden's box (centred in `columns`,
// when given); the differences otherwise.
std::string waitForScreen(const test::TmuxSession& tmux, const std::string& golden, int columns = 0) {
  const Expected e = expectedFrom(golden);
  std::string d, capture;
  test::waitFor(
      [&] {
        // The plain and the escaped capture are taken one after the other, so the screen may
        // change between them. A mismatch from that only leads to another try, as the wait ends
        // when both fit the golden.
        capture = tmux.capture(false);
        const Box box = findBox(capture);
        d = differences(box, e, tmux.capture(true));
        // Looked at only once the words are right. A box 60 wide on 200 columns must begin at
        // column 70.
        if (d.empty() && columns > 0 && box.left != (columns - box.width) / 2)
          d = "box at column " + std::to_string(box.left) + ", not centred\n";
        return d.empty();
      },
      test::kPatience);
  return d.empty() ? "" : golden + ":\n" + d + capture;
}

// For screens where the title is enough to go on. A screen without a box gives an empty title and
// so keeps the wait going.
std::string waitForTitle(const test::TmuxSession& tmux, const std::string& title) {
  std::string capture;
  const bool shown = test::waitFor(
      [&] {
        capture = tmux.capture(false);
        return findBox(capture).title == title;
      },
      test::kPatience);
  return shown ? "" : "no box titled " + title + ":\n" + capture;
}

// The program runs in this copy, so what it saves, such as KORVEL.APP, lands in the temporary
// directory. The directory must outlive the session that runs in it, so the tests declare it
// first.
fs::path demoCopy(const test::TempDir& dir) {
  for (const char* name : {"KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN"})
    fs::copy_file(fs::path(KORVEL_DEMO_DIR) / name, dir / name);
  return dir.path();
}

// The exit code is written to rc.tmp and then renamed, so a test that sees rc can read it whole.
// The sleep keeps the pane open after the program ends, for the exit screen to be captured.
std::string runScript(const fs::path& dir, const std::string& arguments = "") {
  return "cd " + test::shellQuote(dir.string()) + " && " + test::shellQuote(KORVEL_BINARY) +
         " --display terminal " + arguments + " 2>err; echo $? > rc.tmp; mv rc.tmp rc; sleep 600";
}

struct Size {
  const char* name;
  int columns, rows;
};

void PrintTo(const Size& s, std::ostream* os) {
  *os << s.name;
}

class WordsTour : public testing::TestWithParam<Size> {};

// The demo tour, key by key, with no graphics asked for: in tmux the
// terminal answers none, so the desk comes in words, and each screen is
// what the tour's words golden says.
TEST_P(WordsTour, EveryScreenReadsAsTheGoldenSays) {
  if (!test::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  test::TmuxSession tmux(GetParam().columns, GetParam().rows, runScript(demoCopy(dir)));
  ASSERT_TRUE(tmux.ok()) << "tmux did not start";
  const char* menu = "Korvel: Main menu";
  struct Step {
    const char* keys;
    const char* golden;  // or null: the menu, by its title
  };
  // The menu keeps its selection when a page closes, so Down counts from the item opened last:
  // "Down Enter" opens one page near the start and the map later on. The menu is then no longer as
  // in tour-01-menu, and those steps check its title alone.
  const Step steps[] = {
      {"", "tour-01-menu"},
      {"Enter", "tour-02-about"},
      {"Escape", "tour-01-menu"},
      {"Down Enter", "tour-03-how-to-join"},
      {"NPage", "tour-04-how-to-join-scrolled"},
      {"Escape", nullptr},
      {"Down Down Down Down Down Enter", "tour-05-board-list"},
      {"Escape", nullptr},
      {"Down Enter", "tour-06-node-map"},
      {"x Right Right Right Down Down", "tour-07-map-cursor"},
      {"Escape", nullptr},
      {"3", "tour-08-scheme-3"},
  };
  for (const Step& step : steps) {
    if (std::string(step.keys).rfind("x ", 0) == 0) {
      // The map drops the keys typed while its markers fade in: X again
      // until the cursor's position shows.
      std::string capture;
      // The outer wait types x again each time the inner, shorter one runs out. The arrows are
      // sent once, after the position shows, since a dropped or repeated one would end at another
      // position.
      ASSERT_TRUE(test::waitFor(
          [&] {
            tmux.sendKeys("x");
            return test::waitFor(
                [&] {
                  capture = tmux.capture(false);
                  return capture.find("(0,0)") != std::string::npos;
                },
                1.0);
          },
          test::kPatience))
          << capture;
      tmux.sendKeys(step.keys + 2);
    } else if (*step.keys) {
      tmux.sendKeys(step.keys);
    }
    const std::string d = step.golden ? waitForScreen(tmux, step.golden) : waitForTitle(tmux, menu);
    // Stops at the first wrong screen, as the later keys count on the earlier ones having worked.
    ASSERT_EQ(d, "") << "after " << step.keys;
  }
  tmux.sendKeys("Escape");
  // The file rc appears only after the program has ended, so this is also the wait for its exit.
  ASSERT_TRUE(test::waitForFile(dir / "rc", test::kPatience)) << tmux.capture(false);
  EXPECT_EQ(test::readText(dir / "rc"), "0\n") << test::readText(dir / "err");
  // The exit screen stays on the normal screen.
  std::string after;
  EXPECT_TRUE(test::waitFor(
      [&] {
        after = tmux.capture(false);
        return after.find("Korvel Member Desk 1.02 by Dana Whitcombe") != std::string::npos;
      },
      test::kPatience))
      << after;
}

INSTANTIATE_TEST_SUITE_P(Terminals, WordsTour,
                         testing::Values(Size{"At80x24", 80, 24}, Size{"At120x40", 120, 40}),
                         [](const testing::TestParamInfo<Size>& info) {
                           // The name becomes part of the test's name, where only letters, digits
                           // and underscores may stand; hence "At80x24" without a blank.
                           return std::string(info.param.name);
                         });

// From 80 x 24 to 200 x 60 and back: the page is the same, centred anew.
TEST(WordsResize, TheWordsStayRightAtEverySize) {
  if (!test::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  test::TmuxSession tmux(80, 24, runScript(demoCopy(dir), "--graphics words"));
  ASSERT_TRUE(tmux.ok()) << "tmux did not start";
  ASSERT_EQ(waitForScreen(tmux, "tour-01-menu"), "");
  tmux.sendKeys("Down Enter");
  ASSERT_EQ(waitForScreen(tmux, "tour-03-how-to-join"), "");
  for (const Size size : {Size{"big", 200, 60}, Size{"back", 80, 24}, Size{"again", 200, 60}}) {
    tmux.tmux("resize-window -t k -x " + std::to_string(size.columns) + " -y " + std::to_string(size.rows));
    // The words are the same at each size, so the old picture would pass by its words alone; the
    // centring shows that the box was drawn for the new width.
    ASSERT_EQ(waitForScreen(tmux, "tour-03-how-to-join", size.columns), "") << size.name;
  }
  tmux.sendKeys("Escape");
  ASSERT_EQ(waitForTitle(tmux, "Korvel: Main menu"), "");
  tmux.sendKeys("Escape");
  ASSERT_TRUE(test::waitForFile(dir / "rc", test::kPatience)) << tmux.capture(false);
  EXPECT_EQ(test::readText(dir / "rc"), "0\n");
}

// A form typed and saved in words is the form the headless host saves for
// the same keys.
TEST(WordsForm, SavesWhatTheHeadlessHostSaves) {
  if (!test::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  test::TmuxSession tmux(80, 24, runScript(demoCopy(dir), "--graphics words"));
  ASSERT_TRUE(tmux.ok()) << "tmux did not start";
  ASSERT_EQ(waitForTitle(tmux, "Korvel: Main menu"), "");
  tmux.sendKeys("Down Down Down Down Down Down Down Down Enter");
  ASSERT_EQ(waitForTitle(tmux, "Application Form"), "");
  // With -l tmux sends the text as characters and does not look it up as key names; the quotes
  // keep the blank in it.
  tmux.sendKeys("-l 'Lakeside BBS'");
  tmux.sendKeys("Enter");
  tmux.sendKeys("-l 'Winnipeg MB'");
  tmux.sendKeys("Escape");
  std::string capture;
  ASSERT_TRUE(test::waitFor(
      [&] {
        capture = tmux.capture(false);
        const Box box = findBox(capture);
        // A screen without a box has an empty title, which also differs from the form's, so found
        // is asked for as well: the wait is for the next box, not for a blank moment.
        return box.found && box.title != "Application Form";
      },
      test::kPatience))
      << capture;
  tmux.sendKeys("Escape");
  ASSERT_EQ(waitForTitle(tmux, "Korvel: Main menu"), "");
  tmux.sendKeys("Escape");
  ASSERT_TRUE(test::waitForFile(dir / "rc", test::kPatience)) << tmux.capture(false);
  EXPECT_EQ(test::readText(dir / "rc"), "0\n");

  // A directory of its own, so that each run writes its own KORVEL.APP and the two can be
  // compared.
  test::TempDir headless;
  demoCopy(headless);
  // The same keys in the same order as above; the wait entries stand where the tmux run waits for
  // a screen.
  const test::HeadlessRun run = test::runHeadless(
      headless.path(),
      "wait:8000 Down Down Down Down Down Down Down Down Enter wait:3000 \"Lakeside BBS\" Enter "
      "\"Winnipeg MB\" Esc wait:5000 Esc wait:3000 Esc wait:5000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(headless.exists("KORVEL.APP"));
  // Shows that the typed text did reach the file, so that two equally empty forms cannot pass the
  // comparison below.
  EXPECT_NE(headless.read("KORVEL.APP").find("Lakeside BBS"), std::string::npos);
  EXPECT_EQ(dir.read("KORVEL.APP"), headless.read("KORVEL.APP"));
}

}  // namespace
}  // namespace korvel
