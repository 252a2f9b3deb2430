#include "platform/terminal/terminfo_colours.h"

// Last: term.h defines names such as `columns` and `lines` as macros.
#include <curses.h>
#include <term.h>

namespace korvel {

int terminfoColours(const std::string& term) {
  if (term.empty()) return -1;
  TERMINAL* saved = cur_term;
  int error = 0;
  // The entry alone: no output is set up on the descriptor (-1).
  if (setupterm(term.c_str(), -1, &error) != OK) {
    if (saved) set_curterm(saved);
    return -1;
  }
  const int colours = tigetnum(const_cast<char*>("colors"));
  TERMINAL* loaded = set_curterm(saved);
  if (loaded) del_curterm(loaded);
  return colours > 0 ? colours : 0;
}

}  // namespace korvel
