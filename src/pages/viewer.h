// The scrolling page viewer, which is also the form editor.
#pragma once

#include "font/text.h"
#include "pages/page_buffer.h"
#include "ui/window.h"

namespace korvel {

void showPage(Gfx& gfx, WindowFrame& frame, PageBuffer& page, bool editable);

}  // namespace korvel
