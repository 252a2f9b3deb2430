// The scrolling page viewer, which is also the form editor.
#pragma once

#include "font/text.h"
#include "pages/page_buffer.h"
#include "ui/window.h"

namespace korvel {

// Shows the page in a window sized to it, as the form editor when editable
// (and the page has 20 lines or more); returns with the window closed.
void showPage(Ui& ui, PageBuffer& page, bool editable);

}  // namespace korvel
