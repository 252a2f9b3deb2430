// Key scripts: the keys a scripted run types, and when (the headless host,
// and the web page's test mode).
//
// Tokens separated by white space; "#" starts a comment. Named keys (Esc,
// Enter, Up, F1...), "text" in quotes (its bytes), key:N (byte N), ext:N
// (an extended key: 0 and scan code N), wait:MS (script time moves on) and
// snap:NAME (a snapshot at that time).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// One step of a key script, at its script time.
struct ScriptEvent {
  enum class Kind { Key, Snapshot };
  Kind kind = Kind::Key;
  uint64_t timeMs = 0;
  std::string bytes;  // Key: what enters the queue (extended keys: 0 and the scan code)
  std::string name;   // Snapshot: its name
  bool operator==(const ScriptEvent&) const = default;
};

struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct KeyScript {
  std::vector<ScriptEvent> events;
  uint64_t endMs = 0;  // the script time after its last token: it runs until then
};

// Parses a key script; throws KeyScriptError naming the line of a bad token.
KeyScript parseKeyScript(std::string_view text);

// Plays the events of `script` from `next` on that are due at script time
// `ms`: keys go into `keys`, snapshots to `snapshot(name)`. `next` moves past
// them.
template <typename Keys, typename Snapshot>
void playDueEvents(const std::vector<ScriptEvent>& script, size_t& next, uint64_t ms, Keys& keys,
                   Snapshot&& snapshot) {
  while (next < script.size() && script[next].timeMs <= ms) {
    const ScriptEvent& e = script[next++];
    if (e.kind == ScriptEvent::Kind::Key) {
      for (char b : e.bytes) keys.push_back(static_cast<uint8_t>(b));
    } else {
      snapshot(e.name);
    }
  }
}

}  // namespace korvel
