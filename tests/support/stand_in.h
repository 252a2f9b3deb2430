// A stand-in program for the host tests: it draws a test card with a
// palette of its own, reads keys until Esc, and goes back to the text mode
// with a coloured line, as the real program's start and end do.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"
#include "support/headless_run.h"

namespace korvel::test {

// Video memory and registers of the test card: every register a different
// colour, the pixels in bands and diagonals so that a shifted row or column,
// or a swapped channel, shows.
void drawTestCard(Platform& p);

struct StandIn {
  std::vector<uint8_t> keys;              // what readKey gave, Esc included
  std::function<void(Platform&)> atCard;  // runs once the card is drawn and shown
  int runErrorAfterCard = 0;              // stop with this run-time error instead of reading keys
  bool faultAfterCard = false;            // throw std::length_error instead of reading keys
  bool abortAfterCard = false;            // die of SIGABRT instead of reading keys
};

// The stand-in's state for the next run (one program at a time).
StandIn& standIn();
int standInProgram(Platform& p);

// The stand-in on the headless host with a key script, from a fresh state.
HeadlessRun runStandInHeadless(std::string_view keys);

}  // namespace korvel::test
