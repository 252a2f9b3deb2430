// The terminal's key sequences, in the forms terminals send them, as the
// PC keyboard's codes.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {
namespace {

// Plays the bytes as one read at time 0, then flushes at `settle` microseconds so that input still
// held back is decided. The LoneEsc case depends on this: its 27 comes out only if `settle` is no
// earlier than the Esc timeout. The codes are copied because the decoder dies with the call.
std::vector<uint8_t> decode(const std::string& bytes, int64_t settle = 1000000) {
  KeyDecoder d;
  d.feed(bytes, 0);
  d.flush(settle);
  return {d.keys().begin(), d.keys().end()};
}

// An extended key is two codes, a 0 and then the scan code, so Up is {0, 72}.
std::vector<uint8_t> ext(uint8_t scan) {
  return {0, scan};
}

// `bytes` is a std::string because a case may hold a NUL. `name` also becomes the test's name
// suffix, so it must be unique and made of letters and digits.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<uint8_t> codes;
};

class KeyDecoderTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTable, GivesThePcCode) {
  EXPECT_EQ(decode(GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Several spellings map to one key, and a modifier is dropped: "1;5A" gives the same 72 as plain
// Up. Characters outside ASCII come out as single code page 437 bytes, so é is 130. Input with no
// code vanishes whole, without swallowing the key after it. Literals are split before an "a"
// because the hex escape would otherwise take it in as another digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTable,
    testing::Values(KeyCase{"Up", "\x1b[A", ext(72)}, KeyCase{"Down", "\x1b[B", ext(80)},
                    KeyCase{"Right", "\x1b[C", ext(77)}, KeyCase{"Left", "\x1b[D", ext(75)},
                    KeyCase{"UpSs3", "\x1bOA", ext(72)}, KeyCase{"LeftSs3", "\x1bOD", ext(75)},
                    KeyCase{"UpWithCtrl", "\x1b[1;5A", ext(72)}, KeyCase{"HomeCsi", "\x1b[H", ext(71)},
                    KeyCase{"HomeSs3", "\x1bOH", ext(71)}, KeyCase{"HomeVt", "\x1b[1~", ext(71)},
                    KeyCase{"HomeRxvt", "\x1b[7~", ext(71)}, KeyCase{"EndCsi", "\x1b[F", ext(79)},
                    KeyCase{"EndSs3", "\x1bOF", ext(79)}, KeyCase{"EndVt", "\x1b[4~", ext(79)},
                    KeyCase{"EndRxvt", "\x1b[8~", ext(79)}, KeyCase{"PgUp", "\x1b[5~", ext(73)},
                    KeyCase{"PgDn", "\x1b[6~", ext(81)}, KeyCase{"Ins", "\x1b[2~", ext(82)},
                    KeyCase{"Del", "\x1b[3~", ext(83)}, KeyCase{"F1", "\x1bOP", ext(59)},
                    KeyCase{"F2", "\x1bOQ", ext(60)}, KeyCase{"F3", "\x1bOR", ext(61)},
                    KeyCase{"F4", "\x1bOS", ext(62)}, KeyCase{"F1Vt", "\x1b[11~", ext(59)},
                    KeyCase{"F4Vt", "\x1b[14~", ext(62)}, KeyCase{"F1Linux", "\x1b[[A", ext(59)},
                    KeyCase{"F5Linux", "\x1b[[E", ext(63)}, KeyCase{"F5", "\x1b[15~", ext(63)},
                    KeyCase{"F6", "\x1b[17~", ext(64)}, KeyCase{"F7", "\x1b[18~", ext(65)},
                    KeyCase{"F8", "\x1b[19~", ext(66)}, KeyCase{"F9", "\x1b[20~", ext(67)},
                    KeyCase{"F10", "\x1b[21~", ext(68)}, KeyCase{"Enter", "\r", {13}},
                    KeyCase{"EnterLf", "\n", {13}}, KeyCase{"KeypadEnter", "\x1bOM", {13}},
                    KeyCase{"Backspace", "\x7f", {8}}, KeyCase{"CtrlH", "\x08", {8}},
                    KeyCase{"Tab", "\t", {9}}, KeyCase{"CtrlAtIsExtended", std::string(1, '\0'), ext(3)},
                    KeyCase{"LoneEsc", "\x1b", {27}}, KeyCase{"AltX", "\x1bx", {27, 'x'}},
                    KeyCase{"Text", "aZ 1", {'a', 'Z', ' ', '1'}},
                    KeyCase{"Accented", "\xC3\xA9\xC3\x9C", {130, 154}},             // é Ü
                    KeyCase{"BoxAndBlock", "\xE2\x95\x94\xE2\x96\x88", {201, 219}},  // ╔ █
                    KeyCase{"NotInTheSet",
                            "\xE2\x82\xAC"
                            "a\xF0\x9F\x98\x80",
                            {'a'}},  // € dropped, emoji dropped
                    KeyCase{"BrokenUtf8",
                            "\xC3"
                            "a",
                            {'a'}},
                    KeyCase{"UnknownSequence", "\x1b[200~x", {'x'}},
                    KeyCase{"MouseReportIgnored", "\x1b[<0;10;5Mq", {'q'}},
                    KeyCase{"TwoKeysInOneRead", "\x1b[A\x1b[B", {0, 72, 0, 80}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The deadline is absolute, counted from the time given to feed(). One microsecond earlier flush()
// must yield nothing; at the deadline itself the Esc is released, and -1 then means nothing is
// pending.
TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
  KeyDecoder d;
  d.feed("\x1b", 1000);
  d.flush(1000 + KeyDecoder::kEscTimeoutMicros - 1);
  EXPECT_TRUE(d.keys().empty()) << "a sequence may still follow";
  EXPECT_EQ(d.deadline(), 1000 + KeyDecoder::kEscTimeoutMicros);
  d.flush(1000 + KeyDecoder::kEscTimeoutMicros);
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), std::vector<uint8_t>{27});
  EXPECT_EQ(d.deadline(), -1);
}

// The unfinished sequence has to survive between feed() calls. The late flush shows that no stray
// 27 was left behind.
TEST(KeyDecoder, SequenceSplitOverReadsStaysOneKey) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("[", 10);
  d.feed("6~", 20);
  d.flush(1000000);
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), ext(81));
}

// Replies arrive in the same stream as typing, so each must set its own state and leave no codes
// among the keys.
TEST(KeyDecoder, TerminalRepliesAreTakenOutOfTheKeys) {
  KeyDecoder d;
  d.feed(
      "\x1b_Gi=31;OK\x1b\\"
      "\x1b[6;18;9t"
      "\x1b[?62;4;22c"
      "k",
      0);
  EXPECT_TRUE(d.kittyGraphicsOk());
  EXPECT_TRUE(d.deviceAttributesSeen());
  EXPECT_EQ(d.deviceAttributes(), "62;4;22");
  // The size report gives height before width: "6;18;9t" is 18 high and 9 wide.
  EXPECT_EQ(d.cellWidth(), 9);
  EXPECT_EQ(d.cellHeight(), 18);
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), std::vector<uint8_t>{'k'});

  // The pacing answer, the mode report and the version, amid typed keys.
  KeyDecoder more;
  more.feed(
      "a\x1b[0n"
      "\x1b[?2026;2$y"
      "\x1bP>|kitty(0.31.0)\x1b\\"
      "\x1b[0nb",
      0);
  more.flush(1000000);
  // Status reports are counted, not merely flagged, so two answers in one read give 2.
  EXPECT_EQ(more.statusReports(), 2u);
  EXPECT_TRUE(more.synchronisedUpdateKnown());
  EXPECT_EQ(more.terminalVersion(), "kitty(0.31.0)");
  EXPECT_EQ(std::vector<uint8_t>(more.keys().begin(), more.keys().end()), (std::vector<uint8_t>{'a', 'b'}));
  // A mode value of 0 means the terminal does not recognise the mode: it has replied, yet the mode
  // is not known. The value 2 above counts as known.
  KeyDecoder unknownMode;
  unknownMode.feed("\x1b[?2026;0$y", 0);
  EXPECT_TRUE(unknownMode.synchronisedUpdateReplied());
  EXPECT_FALSE(unknownMode.synchronisedUpdateKnown());

  // An error answer still counts as a reply, which keeps a refusal distinct from silence.
  KeyDecoder refused;
  refused.feed("\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\", 0);
  EXPECT_TRUE(refused.kittyGraphicsReplied());
  EXPECT_FALSE(refused.kittyGraphicsOk());
}

// Both oversized sequences must be consumed up to their terminators. If the decoder fell back to
// plain text partway, leftover 1s or x's would show up as keys before the z.
TEST(KeyDecoder, HostileStreamNeverGrowsWithoutBound) {
  KeyDecoder d;
  std::string junk = "\x1b[";
  junk += std::string(100000, '1');
  junk += "~";
  junk += "\x1b_" + std::string(100000, 'x') + "\x1b\\";
  d.feed(junk, 0);
  d.feed("z", 0);
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), std::vector<uint8_t>{'z'});
}

}  // namespace
}  // namespace korvel
