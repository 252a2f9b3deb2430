// Key script parsing: each token's bytes and script time.
#include "platform/key_script.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using Kind = ScriptEvent::Kind;

// Runs script texts through parseKeyScript and compares the events with lists built by hand. A key
// event carries bytes and no name, a snapshot a name and no bytes; both carry the script time, the
// sum of the waits before them. Bad scripts must throw a KeyScriptError whose text names the line.
ScriptEvent key(uint64_t t, std::string bytes) {
  return {Kind::Key, t, std::move(bytes), {}};
}
ScriptEvent snap(uint64_t t, std::string name) {
  return {Kind::Snapshot, t, {}, std::move(name)};
}
// Built from a character list because a literal starting with a zero byte would give an empty
// string.
std::string ext(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

struct ParseCase {
  const char* script;
  std::vector<ScriptEvent> events;
};

TEST(KeyScript, ParsesTokens) {
  // Waits add up, so after wait:100, wait:50 and wait:5 the Esc falls at 155. A # starts a comment
  // even right behind a token, but not inside quotes.
  const ParseCase cases[] = {
      {"", {}},
      {"Esc Enter Space Tab Backspace LF",
       {key(0, "\x1b"), key(0, "\r"), key(0, " "), key(0, "\t"), key(0, "\b"), key(0, "\n")}},
      {"Home Up PgUp Left Right End Down PgDn Ins Del",
       {key(0, ext(71)), key(0, ext(72)), key(0, ext(73)), key(0, ext(75)), key(0, ext(77)), key(0, ext(79)),
        key(0, ext(80)), key(0, ext(81)), key(0, ext(82)), key(0, ext(83))}},
      {"F1 F10", {key(0, ext(59)), key(0, ext(68))}},
      {"key:0 key:255 ext:45", {key(0, std::string(1, '\0')), key(0, "\xff"), key(0, ext(45))}},
      {"\"ab\"", {key(0, "a"), key(0, "b")}},
      {R"("a\"b\\" "# not a comment")",
       {key(0, "a"), key(0, "\""), key(0, "b"), key(0, "\\"), key(0, "#"), key(0, " "), key(0, "n"),
        key(0, "o"), key(0, "t"), key(0, " "), key(0, "a"), key(0, " "), key(0, "c"), key(0, "o"),
        key(0, "m"), key(0, "m"), key(0, "e"), key(0, "n"), key(0, "t")}},
      {"Enter wait:100 snap:one wait:50 wait:5 Esc snap:two",
       {key(0, "\r"), snap(100, "one"), key(155, "\x1b"), snap(155, "two")}},
      {"# comment Enter\nUp # Down\n  Esc#Tab", {key(0, ext(72)), key(0, "\x1b")}},
      {"snap:a.b-c_1", {snap(0, "a.b-c_1")}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(parseKeyScript(c.script).events, c.events);
  }
  // A wait after the last key still counts towards the end, 100 + 20; the one in the comment does
  // not.
  EXPECT_EQ(parseKeyScript("Enter wait:100 Esc wait:20 # wait:5").endMs, 120u);
}

TEST(KeyScript, RejectsBadTokensNamingTheLine) {
  // Names are case-sensitive, and the last number does not fit in 64 bits.
  const std::pair<const char*, const char*> cases[] = {
      {"Enter\nBogus", "line 2"},
      {"key:256", "line 1"},
      {"key:-1", "line 1"},
      {"ext:x", "line 1"},
      {"wait:", "line 1"},
      {"wait:1.5", "line 1"},
      {"\n\n\"open", "line 3"},
      {"\"bad \\n\"", "line 1"},
      {"snap:", "line 1"},
      {"snap:../x", "line 1"},
      {"snap:.x", "line 1"},
      {"snap:a/b", "line 1"},
      {"enter", "line 1"},
      {"wait:99999999999999999999", "line 1"},
  };
  for (const auto& [script, where] : cases) {
    SCOPED_TRACE(script);
    try {
      parseKeyScript(script);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining scripts
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const KeyScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace korvel
