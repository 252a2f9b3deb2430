// The terminal's input: every byte a terminal sends (keys, escape sequences,
// answers to the host's queries, pastes) through the key decoder.
//
// Input: the first byte picks how far the clock moves between chunks (its
// low six bits in milliseconds, or with bit 6 set in steps of 20 ms), and
// each chunk's first byte its length, so the places where a read splits a
// sequence and both timeouts (a lone Esc's, a sequence begun's) are fuzzed
// with the bytes themselves.
#include <algorithm>
#include <cstring>

#include "harness.h"
#include "platform/terminal/key_decoder.h"

using namespace korvel;
using namespace korvel::fuzz;

namespace {

// The PC scan codes a terminal's keys can give: Ctrl-@, back-tab, Alt with
// a letter (the rows from Q, A and Z), F1 to F10, the cursor block.
bool isScanCode(uint8_t k) {
  return k == 3 || k == 15 || (k >= 0x10 && k <= 0x19) || (k >= 0x1E && k <= 0x26) ||
         (k >= 0x2C && k <= 0x32) || (k >= 59 && k <= 68) || (k >= 71 && k <= 73) || k == 75 || k == 77 ||
         (k >= 79 && k <= 83);
}

// The keys the decoder gave so far are whole PC codes: an extended key is
// 0 and one of those scan codes, never 0 and a character. `open` says
// whether a 0 was the last byte taken.
void takeKeys(KeyDecoder& decoder, bool& open, size_t& produced) {
  auto& keys = decoder.keys();
  produced += keys.size();
  for (uint8_t k : keys) {
    if (open && !isScanCode(k)) finding("0 followed by a byte that is no scan code");
    open = open ? false : k == 0;
  }
  keys.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  KeyDecoder decoder;
  // Steps of 0 to 63 ms (below and above the 40 ms Esc timeout) or of 0 to
  // 1.26 s (the 500 ms of a sequence begun).
  const int64_t step = (data[0] & 63) * ((data[0] & 64) ? 20000 : 1000);
  int64_t now = 1000000;
  size_t at = 1;
  size_t produced = 0;
  bool open = false;
  while (at < size) {
    const size_t length = std::min<size_t>(1 + data[at] % 32, size - at - 1);
    ++at;
    decoder.feed(asText(data + at, length), now);
    at += length;
    now += step;
    const int64_t due = decoder.deadline();
    if (due >= 0 && due < now - step) finding("deadline in the past before flush");
    decoder.flush(now);
    if (decoder.deadline() >= 0 && decoder.deadline() <= now)
      finding("deadline passed but flush kept the sequence");
    takeKeys(decoder, open, produced);
  }
  // Far in the future every sequence has ended: nothing is left open, and
  // no extended key is cut off after its 0.
  decoder.flush(now + 3600LL * 1000000);
  takeKeys(decoder, open, produced);
  if (decoder.deadline() >= 0) finding("a sequence still open after a final flush");
  if (open) finding("a lone 0 at the end of the keys");
  // Nothing the bytes did leaves the decoder deaf: a key typed now is
  // that key.
  decoder.feed("z", now + 7200LL * 1000000);
  if (decoder.keys().size() != 1 || decoder.keys().front() != 'z') finding("a key typed an hour on is lost");
  decoder.keys().clear();
  // Each byte gives at most two key bytes (0 and a scan code; Esc and its
  // introducer): what the decoder keeps back stays bounded.
  if (produced > 2 * size) finding("more than two key bytes per input byte");
  if (decoder.deviceAttributesSeen() && decoder.deviceAttributes().size() > 64) finding("DA1 answer over 64");
  if (decoder.cellWidth() < 0 || decoder.cellWidth() >= 1000 || decoder.cellHeight() < 0 ||
      decoder.cellHeight() >= 1000)
    finding("cell size out of range");
  if ((decoder.cellWidth() == 0) != (decoder.cellHeight() == 0)) finding("half a cell size");
  if (decoder.kittyGraphicsOk() && !decoder.kittyGraphicsReplied()) finding("kitty OK without a reply");
  return 0;
}
