// The terminal's key sequences, in the forms terminals send them, as the
// PC keyboard's codes.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace korvel {
namespace {

std::vector<uint8_t> decode(const std::string& bytes, int64_t settle = 1000000) {
  KeyDecoder d;
  d.feed(bytes, 0);
  d.flush(settle);
  return {d.keys().begin(), d.keys().end()};
}

std::vector<uint8_t> ext(uint8_t scan) {
  return {0, scan};
}

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<uint8_t> codes;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyDecoderTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTable, GivesThePcCode) {
  EXPECT_EQ(decode(GetParam().bytes), GetParam().codes) << GetParam().name;
}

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
                    KeyCase{"LoneEsc", "\x1b", {27}}, KeyCase{"AltX", "\x1bx", ext(0x2D)},
                    KeyCase{"AltShiftX", "\x1bX", ext(0x2D)}, KeyCase{"AltQ", "\x1bq", ext(0x10)},
                    KeyCase{"AltA",
                            "\x1b"
                            "a",
                            ext(0x1E)},
                    KeyCase{"AltM", "\x1bm", ext(0x32)},
                    KeyCase{"AltDigitIsEscThenTheDigit",
                            "\x1b"
                            "1",
                            {27, '1'}},
                    KeyCase{"EscThenEnter", "\x1b\r", {27, 13}},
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

// Reads as a terminal's link brings them, each at its time in microseconds.
struct Read {
  int64_t at;
  std::string bytes;
};

// The host's loop on a virtual clock: it wakes at the decoder's deadline
// when no read comes first, takes each read, and at the end an hour passes.
std::vector<uint8_t> play(KeyDecoder& d, const std::vector<Read>& reads) {
  for (const Read& r : reads) {
    d.flush(r.at);
    d.feed(r.bytes, r.at);
    d.flush(r.at);
  }
  d.flush(reads.back().at + 3600LL * 1000000);
  EXPECT_EQ(d.deadline(), -1) << "a sequence still open after an hour";
  return {d.keys().begin(), d.keys().end()};
}

struct TimedCase {
  const char* name;
  std::vector<Read> reads;
  std::vector<uint8_t> codes;
};

void PrintTo(const TimedCase& c, std::ostream* os) {
  *os << c.name;
}

// Typing continues after an open string: reads of "q" every 300 ms for 3 s
// inside a DCS, then a pause of 600 ms and "z".
std::vector<Read> flowingString() {
  std::vector<Read> reads{{0, "\x1bP"}};
  for (int64_t t = 300000; t <= 3000000; t += 300000) reads.push_back({t, "qqqq"});
  reads.push_back({3600000, "z"});
  return reads;
}

class KeyDecoderTimed : public testing::TestWithParam<TimedCase> {};

TEST_P(KeyDecoderTimed, GivesThePcCode) {
  KeyDecoder d;
  EXPECT_EQ(play(d, GetParam().reads), GetParam().codes) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTimed,
    testing::Values(
        // Alt with P, _ or ]: a DCS, APC or OSC begun and nothing after it;
        // P, a letter, is the PC's Alt+P.
        TimedCase{"AltP", {{0, "\x1bP"}}, ext(0x19)}, TimedCase{"AltUnderscore", {{0, "\x1b_"}}, {27, '_'}},
        TimedCase{"AltBracket", {{0, "\x1b]"}}, {27, ']'}},
        TimedCase{"AltPThenTypingAfterAPause", {{0, "\x1bP"}, {600000, "hi"}}, {0, 0x19, 'h', 'i'}},
        TimedCase{"AltPThenAltX", {{0, "\x1bP\x1bx"}}, {0, 0x19, 0, 0x2D}},
        // The Esc key, then a letter in a read of its own (even within the
        // Esc's 40 ms): the two keys, so a quick Esc never becomes Alt.
        TimedCase{"EscThenALetterInTheNextRead", {{0, "\x1b"}, {10000, "x"}}, {27, 'x'}},
        TimedCase{"EscThenPInTheNextRead", {{0, "\x1b"}, {10000, "P"}}, {27, 'P'}},
        TimedCase{"EscThenOInTheNextRead", {{0, "\x1b"}, {10000, "O"}}, {27, 'O'}},
        TimedCase{"AltBracketThenEsc", {{0, "\x1b]"}, {100000, "\x1b"}}, {27, ']', 27}},
        // A string with text in it that never ends: dropped, and the keys
        // after it are keys.
        TimedCase{"OpenStringThenAKey", {{0, "\x1b]0;title"}, {600000, "x"}}, {'x'}},
        TimedCase{"OpenStringSwallowsOnlyWhileItFlows", flowingString(), {'z'}},
        TimedCase{"EscInsideAnOpenString", {{0, "\x1b]0;ti"}, {100000, "\x1b"}}, {27}},
        TimedCase{
            "EscInsideAnOpenStringThenAKey", {{0, "\x1b]0;ti"}, {100000, "\x1b"}, {700000, "k"}}, {27, 'k'}},
        TimedCase{"StringBrokenOffByACursorKey", {{0, "\x1b]0;ti\x1b[A"}}, ext(72)},
        TimedCase{"StringBrokenOffByAltX", {{0, "\x1b_Gab\x1bx"}}, ext(0x2D)},
        TimedCase{"OverlongStringIsSwallowedToItsEnd",
                  {{0, "\x1b_G" + std::string(300, 'q') + "\x1b\\"}, {10000, "z"}},
                  {'z'}},
        // A sequence begun, its tail late but within 500 ms: still the key.
        TimedCase{"CsiTailAfterTheEscTimeout", {{0, "\x1b["}, {200000, "A"}}, ext(72)},
        TimedCase{"CsiSplitInItsParameters", {{0, "\x1b[1;"}, {300000, "5A"}}, ext(72)},
        TimedCase{"PgDnInThreeSlowReads", {{0, "\x1b"}, {10000, "[6"}, {400000, "~"}}, ext(81)},
        TimedCase{"Ss3TailLate", {{0, "\x1bO"}, {200000, "P"}}, ext(59)},
        TimedCase{"Ss3WithAModifier", {{0, "\x1bO2P"}}, ext(59)},
        TimedCase{"LinuxFunctionTailLate", {{0, "\x1b[["}, {450000, "B"}}, ext(60)},
        // Only the introducer: Alt with "[", the Esc then the key; Alt+O.
        TimedCase{"AltOpenBracket", {{0, "\x1b["}}, {27, '['}}, TimedCase{"AltO", {{0, "\x1bO"}}, ext(0x18)},
        TimedCase{"AltOThenEnter", {{0, "\x1bO\r"}}, {0, 0x18, 13}},
        TimedCase{"AltOpenBracketTwice", {{0, "\x1b[["}}, {27, '[', '['}},
        TimedCase{"AltOpenBracketThenEnter", {{0, "\x1b[\r"}}, {27, '[', 13}},
        // Broken off for longer than 500 ms: the sequence is dropped, what
        // comes after is typed.
        TimedCase{"CsiBrokenOff", {{0, "\x1b[1;5"}, {700000, "A"}}, {'A'}},
        TimedCase{"OverlongCsiIsNoKey", {{0, "\x1b[" + std::string(70, '1') + "A"}, {1000, "b"}}, {'b'}},
        // A lone Esc stays quick: after 40 ms it is the key, whatever follows.
        TimedCase{"EscSplitFromItsSequence", {{0, "\x1b"}, {50000, "[A"}}, {27, '[', 'A'}},
        TimedCase{"EscTwiceThenAKey", {{0, "\x1b\x1b"}, {100000, "k"}}, {27, 27, 'k'}}),
    [](const testing::TestParamInfo<TimedCase>& info) { return std::string(info.param.name); });

// A sequence begun waits 500 ms for its next byte, a lone Esc 40 ms.
TEST(KeyDecoder, ASequenceBegunWaitsLongerThanALoneEsc) {
  KeyDecoder d;
  d.feed("\x1bP", 1000);
  EXPECT_EQ(d.deadline(), 1000 + 500000);
  d.flush(1000 + 499999);
  EXPECT_TRUE(d.keys().empty()) << "a reply's tail may still come";
  d.feed(">|", 300000);
  EXPECT_EQ(d.deadline(), 300000 + 500000) << "counted from the last byte";
  d.feed("x\x1b", 700000);
  EXPECT_EQ(d.deadline(), 700000 + 500000);
  d.flush(700000 + 500000);
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), std::vector<uint8_t>{27});
  EXPECT_EQ(d.terminalVersion(), "") << "a reply broken off is no reply";

  KeyDecoder esc;
  esc.feed("\x1b", 0);
  EXPECT_EQ(esc.deadline(), 40000);
}

// The replies to the host's queries, each split over reads hundreds of
// milliseconds apart (a slow link), amid typed keys: all taken out.
TEST(KeyDecoder, RepliesSplitOverSlowReadsAreStillTakenOut) {
  KeyDecoder d;
  const auto keys = play(d, {{0, "a\x1b_Gi=31;"},
                             {200000, "OK\x1b"},
                             {400000, "\\"},
                             {450000, "\x1bP>|kit"},
                             {800000, "ty(0.31.0)\x1b\\b"},
                             {900000, "\x1b[?62;"},
                             {1200000, "4;22c"},
                             {1300000, "\x1b[0"},
                             {1700000, "n"},
                             {1800000, "\x1b[?2026"},
                             {2000000, ";2$y"},
                             {2100000, "\x1b["},
                             {2400000, "6;18;9t"},
                             {2500000, "\x1b"},
                             {2510000, "[0n"},
                             {2600000, "c"}});
  EXPECT_EQ(keys, (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_TRUE(d.kittyGraphicsOk());
  EXPECT_EQ(d.terminalVersion(), "kitty(0.31.0)");
  EXPECT_EQ(d.deviceAttributes(), "62;4;22");
  EXPECT_EQ(d.statusReports(), 2u);
  EXPECT_TRUE(d.synchronisedUpdateKnown());
  EXPECT_EQ(d.cellWidth(), 9);
  EXPECT_EQ(d.cellHeight(), 18);
}

// The cell size answer (6 ; height ; width t) is taken when both lie from
// 1 to 999 pixels; any other leaves the size unknown.
TEST(KeyDecoder, CellSizeIsTakenOnlyWithinItsBounds) {
  struct Case {
    const char* answer;
    int width, height;  // 0: not taken
  };
  const Case cases[] = {
      {"6;18;9", 9, 18}, {"6;1;1", 1, 1},  {"6;999;999", 999, 999}, {"6;1000;9", 0, 0}, {"6;18;1000", 0, 0},
      {"6;0;9", 0, 0},   {"6;18;0", 0, 0}, {"6;-1;8", 0, 0},        {"6;18", 0, 0},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.feed(std::string("\x1b[") + c.answer + "t", 0);
    EXPECT_EQ(d.cellWidth(), c.width) << c.answer;
    EXPECT_EQ(d.cellHeight(), c.height) << c.answer;
    EXPECT_TRUE(d.keys().empty()) << c.answer;
  }
}

// Keys the host has not taken yet are bounded; a key that does not fit is
// dropped whole, never leaving a 0 without its scan code.
TEST(KeyDecoder, KeysBeyondItsBufferAreDroppedWhole) {
  KeyDecoder d;
  d.feed(std::string(KeyDecoder::kMaxKeyBytes - 1, 'a') + "\x1b[A" + std::string(1, '\0') + "b", 0);
  std::vector<uint8_t> want(KeyDecoder::kMaxKeyBytes - 1, 'a');
  want.push_back('b');
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), want);
  d.keys().clear();  // the host took them
  d.feed("\x1b[B", 0);
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), ext(80));
}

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

TEST(KeyDecoder, SequenceSplitOverReadsStaysOneKey) {
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("[", 10);
  d.feed("6~", 20);
  d.flush(1000000);
  EXPECT_EQ(std::vector<uint8_t>(d.keys().begin(), d.keys().end()), ext(81));
}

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
  EXPECT_EQ(more.statusReports(), 2u);
  EXPECT_TRUE(more.synchronisedUpdateKnown());
  EXPECT_EQ(more.terminalVersion(), "kitty(0.31.0)");
  EXPECT_EQ(std::vector<uint8_t>(more.keys().begin(), more.keys().end()), (std::vector<uint8_t>{'a', 'b'}));
  KeyDecoder unknownMode;
  unknownMode.feed("\x1b[?2026;0$y", 0);
  EXPECT_TRUE(unknownMode.synchronisedUpdateReplied());
  EXPECT_FALSE(unknownMode.synchronisedUpdateKnown());

  KeyDecoder refused;
  refused.feed("\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\", 0);
  EXPECT_TRUE(refused.kittyGraphicsReplied());
  EXPECT_FALSE(refused.kittyGraphicsOk());
}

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
