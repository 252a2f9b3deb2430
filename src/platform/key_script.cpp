// Key scripts: the keys a scripted run types, and when.
#include "platform/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/keys.h"

namespace korvel {

namespace {

// When extended is set, the key goes out as two bytes, 0 and then code; otherwise code is the
// whole key.
struct NamedKey {
  const char* name;
  bool extended;
  uint8_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"Esc", false, kKeyEscape},
    {"Enter", false, kKeyEnter},
    {"Space", false, kKeySpace},
    {"Tab", false, 9},
    {"Backspace", false, kKeyBackspace},
    {"LF", false, kKeyLineFeed},
    {"Home", true, kScanHome},
    {"Up", true, kScanUp},
    {"PgUp", true, kScanPageUp},
    {"Left", true, kScanLeft},
    {"Right", true, kScanRight},
    {"End", true, kScanEnd},
    {"Down", true, kScanDown},
    {"PgDn", true, kScanPageDown},
    {"Ins", true, kScanInsert},
    {"Del", true, kScanDelete},
    {"F1", true, kScanF1},
    {"F2", true, kScanF1 + 1},
    {"F3", true, kScanF1 + 2},
    {"F4", true, kScanF1 + 3},
    {"F5", true, kScanF1 + 4},
    {"F6", true, kScanF1 + 5},
    {"F7", true, kScanF1 + 6},
    {"F8", true, kScanF1 + 7},
    {"F9", true, kScanF1 + 8},
    {"F10", true, kScanF1 + 9},
};

// A script's wait may not push the clock past this (about 31 years).
constexpr uint64_t kMaxScriptMs = uint64_t{1} << 40;

[[noreturn]] void scriptError(int line, const std::string& what) {
  throw KeyScriptError("key script line " + std::to_string(line) + ": " + what);
}

// Takes decimal digits only: from_chars accepts no sign or leading space for an unsigned type,
// reports a number too big for 64 bits, and the end check refuses leftovers as in "12x". On false,
// value may already have been overwritten.
bool parseNumber(std::string_view s, uint64_t limit, uint64_t& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value <= limit;
}

// Allows 1 to 100 ASCII characters. With no slash and no leading dot, a name can be neither a path
// nor "..".
bool validSnapshotName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

}  // namespace

KeyScript parseKeyScript(std::string_view text) {
  std::vector<ScriptEvent> events;
  uint64_t time = 0;
  int line = 1;
  size_t i = 0;
  // Holds time by reference, so each key gets the script time reached when its token is read.
  auto key = [&](std::string bytes) {
    events.push_back({ScriptEvent::Kind::Key, time, std::move(bytes), {}});
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    // Stops at the newline without taking it, so the main loop still counts the line.
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '"') {
      // A text may span lines; a missing quote is reported where the text began, not at the end of
      // the script.
      const int startLine = line;
      std::string typed;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char t = text[i++];
        if (t == '"') {
          closed = true;
          break;
        }
        if (t == '\\') {
          if (i >= text.size() || (text[i] != '"' && text[i] != '\\'))
            scriptError(line, "only \\\" and \\\\ may follow a backslash in a text");
          typed += text[i++];
          continue;
        }
        if (t == '\n') ++line;
        typed += t;
      }
      if (!closed) scriptError(startLine, "text without its closing quote");
      // One event for each byte, all at the same script time; only a wait token puts time between
      // keys.
      for (char b : typed) key(std::string(1, b));
      continue;
    }
    size_t end = i;
    // A "#" ends a token even without a space before it: "Esc#quit" is Esc and a comment. The cast
    // matters because isspace is undefined for negative char values.
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '#')
      ++end;
    const std::string_view token = text.substr(i, end - i);
    i = end;

    const NamedKey* named = nullptr;
    for (const NamedKey& k : kNamedKeys)
      if (token == k.name) named = &k;
    if (named) {
      key(named->extended ? std::string{'\0', static_cast<char>(named->code)}
                          : std::string(1, static_cast<char>(named->code)));
      continue;
    }
    const size_t colon = token.find(':');
    if (colon == std::string_view::npos) scriptError(line, "unknown key \"" + std::string(token) + "\"");
    const std::string_view word = token.substr(0, colon);
    const std::string_view arg = token.substr(colon + 1);
    uint64_t n = 0;
    if (word == "key" || word == "ext") {
      if (!parseNumber(arg, 255, n)) scriptError(line, "a key code is a number from 0 to 255");
      key(word == "ext" ? std::string{'\0', static_cast<char>(n)} : std::string(1, static_cast<char>(n)));
    } else if (word == "wait") {
      // n is checked first, so the sum adds two values of at most 2^40 and cannot wrap around.
      if (!parseNumber(arg, kMaxScriptMs, n) || time + n > kMaxScriptMs)
        scriptError(line, "wait takes milliseconds, a whole number");
      // A wait adds no event, it only dates the later ones: "wait:100 Up wait:50 Down" puts Up at
      // 100 and Down at 150. Time never goes back, so events stay in the time order playDueEvents
      // relies on.
      time += n;
    } else if (word == "snap") {
      if (!validSnapshotName(arg))
        scriptError(line, "a snapshot name is made of letters, digits, '_', '-' and '.' (not first)");
      events.push_back({ScriptEvent::Kind::Snapshot, time, {}, std::string(arg)});
    } else {
      scriptError(line, "unknown key \"" + std::string(token) + "\"");
    }
  }
  // The final time is returned separately because a wait after the last key leaves no event to
  // show it.
  return {std::move(events), time};
}

}  // namespace korvel
