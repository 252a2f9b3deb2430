// What the terminal description (terminfo) of a TERM name says about colour.
#pragma once

#include <string>

namespace korvel {

// The colours the terminfo entry of `term` gives (its `colors`), 0 when it
// gives none, -1 when there is no entry for that name.
int terminfoColours(const std::string& term);

}  // namespace korvel
