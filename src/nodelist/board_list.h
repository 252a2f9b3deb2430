// The nodelist's line layout and the sorted board list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "common/text_file.h"
#include "pages/page_buffer.h"
#include "platform/platform.h"

namespace korvel {

// One board as the list keeps it: "," + area key + "," + board name + "," +
// phone number + "," + sysop name + "," + location, cut to 150 characters.
inline constexpr std::size_t kNodeRecordLength = 150;
using NodeRecord = ShortString<kNodeRecordLength>;

// The node table holds 50 records; a page of n boards takes 3n + 4 of the
// page's 150 lines, so at most 48 boards are shown.
inline constexpr int kNodeTableSize = 50;
inline constexpr int kBoardsShown = 48;
// The longest page line of a board.
inline constexpr std::size_t kBoardLineLength = 54;

inline constexpr const char* kBoardListTitle = "Boards Linked";
inline constexpr uint8_t kSeparatorDouble = 0xCD;
inline constexpr uint8_t kSeparatorSingle = 0xC4;

// The field of a node line that holds the board's name (from 0).
inline constexpr uint8_t kNodeNameField = 2;

// A line of at least two characters whose keyword field is empty.
bool isNodeLine(std::string_view line);

// The record of one node line.
NodeRecord makeNodeRecord(std::string_view line);

// Byte-by-byte order over the common length, the shorter first when equal.
bool recordLess(std::string_view a, std::string_view b);

// The map position a node line carries in its last two fields. `present` is
// false when the line has no tail; the texts are then empty.
struct CoordinateTail {
  bool present = false;
  std::string x;  // exactly three characters when present
  std::string y;
};
CoordinateTail coordinateTail(std::string_view line);

// Fills the page with the board list, or with the missing-nodelist page when
// the nodelist's path names no ordinary file.
void buildBoardList(Platform& platform, PageBuffer& page, TextFile& dataFile);

}  // namespace korvel
