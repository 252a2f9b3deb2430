/*
 * Acts as a small, predictable program for host tests: it prints a banner, draws a card, runs the
 * hooks and failures set in one shared record, then logs keys until Escape and leaves a text
 * screen. Settings must be in that record before the card is done.
 */
#include "support/stand_in.h"

#include <cstdlib>
#include <stdexcept>

namespace korvel::test {

void drawTestCard(Platform& p) {
  p.setVideoMode(kModeGraphics);
  for (int i = 0; i < 256; ++i) {
    p.setColourRegister(static_cast<uint8_t>(i), static_cast<uint8_t>(i & 63),
                        static_cast<uint8_t>((i * 5 + 17) & 63), static_cast<uint8_t>((63 - i) & 63));
  }
  uint8_t* v = p.videoMemory();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      v[y * kScreenWidth + x] = static_cast<uint8_t>(y < 100 ? (x + y * 3) : (x / 4) ^ (y * 7));
    }
  }
}

StandIn& standIn() {
  static StandIn s;
  return s;
}

int standInProgram(Platform& p) {
  StandIn& s = standIn();
  p.consoleSetColour(7);
  p.consoleWrite("Stand-in banner\r\n");
  drawTestCard(p);
  p.delay(60);
  if (s.atCard) s.atCard(p);
  if (s.runErrorAfterCard != 0) runError(s.runErrorAfterCard);
  if (s.faultAfterCard) throw std::length_error("stand-in fault");
  if (s.abortAfterCard) std::abort();
  for (;;) {
    const uint8_t key = p.readKey();
    s.keys.push_back(key);
    // The key is already logged, so the one before it is at size - 2. A 27 after a 0 does not end
    // the loop.
    if (key == 27 && (s.keys.size() < 2 || s.keys[s.keys.size() - 2] != 0)) break;
  }
  p.setVideoMode(kModeText);
  p.consoleSetColour(14);
  p.consoleSetBackground(1);
  p.consoleGotoXY(3, 2);
  p.consoleWrite("Goodbye");
  p.consoleSetColour(7);
  p.consoleSetBackground(0);
  p.consoleGotoXY(1, 4);
  return 0;
}

HeadlessRun runStandInHeadless(std::string_view keys) {
  // Resets the shared record, so earlier keys and any hooks set beforehand are gone.
  standIn() = {};
  RunOptions options;
  options.program = &standInProgram;
  return runHeadless(".", keys, options);
}

}  // namespace korvel::test
