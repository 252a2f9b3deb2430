// The application form file: found or created, loaded into the page buffer,
// written back.
#pragma once

#include "common/short_string.h"
#include "common/text_file.h"
#include "font/text.h"
#include "pages/page_buffer.h"
#include "ui/window.h"

namespace korvel {

struct FormState {
  ShortString<15> applicationFileName;
  bool errorPage = false;  // the last preparation ended with the error page
};

void prepareApplicationForm(Platform& platform, FormState& form, PageBuffer& page, TextFile& dataFile);
void saveApplicationForm(Gfx& gfx, WindowFrame& frame, FormState& form, PageBuffer& page,
                         TextFile& dataFile);

}  // namespace korvel
