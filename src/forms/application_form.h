// The application form file: found or created, loaded into the page buffer,
// written back.
#pragma once

#include <string>
#include <string_view>

#include "common/short_string.h"
#include "common/text_file.h"
#include "pages/page_buffer.h"
#include "platform/platform.h"

namespace korvel {

struct FormState {
  // The form file's name as the pages show it; set by each preparation that
  // found a file, kept otherwise.
  ShortString<15> applicationFileName;
  // The same name whole, as the directory search gave it: a host allows
  // names longer than 15 characters, and the file must still be reopened.
  std::string fileName;
  bool errorPage = false;  // the last preparation ended with the error page (or the in-use page)
  // The form file holds more form lines than the page's 150: the saver
  // copies the ones after the 150th from the file unchanged.
  bool linesBeyondPage = false;
};

inline constexpr const char* kFormFilePattern = "*.APP";
inline constexpr const char* kNewFormFileName = "KORVEL.APP";
inline constexpr const char* kFormTitle = "Application Form";
inline constexpr const char* kFormEndLine = "##EOF";
inline constexpr const char* kFormErrorText = "ERROR!  Creation error of the application file...";
// The page shown instead of a form that another run is editing.
inline constexpr const char* kFormInUseText = "Sorry - this form is in use at the moment.";
inline constexpr const char* kFormInUseHint = "Please come back to it a little later.";

// Finds the form file (creating KORVEL.APP from the data file's "#!"
// template when there is none), holds it for this run and loads it; or
// fills the error page, or the in-use page when another run holds it.
void prepareApplicationForm(Platform& platform, FormState& form, PageBuffer& page, TextFile& dataFile);
// Writes the form back; after the error page there is no form and nothing
// is written. True when the form was written: the driver then shows the
// confirmation page of key 0xAD. The hold on the form ends here.
bool saveApplicationForm(Platform& platform, const FormState& form, const PageBuffer& page);

// The steps, open to the tests.
// Copies the "#!" template to KORVEL.APP; creates nothing without one.
void extractFormTemplate(Platform& platform, TextFile& dataFile);
// Reads the form file form.fileName into the page.
void loadApplicationForm(Platform& platform, FormState& form, PageBuffer& page);
// The file side of the save: the page written to form.fileName, safely.
void writeApplicationForm(Platform& platform, const FormState& form, const PageBuffer& page);
// Whether the named file reads as a form file: after its title line, its
// form lines end at a line that begins with "#".
bool readsAsForm(Platform& platform, std::string_view name);
// Columns 1 and 2 of a form line as a decimal number: leading blanks
// skipped, a sign allowed; anything else that is not a number gives 0.
int readFieldNumber(std::string_view columns);
// n as two decimal digits, "00" to "99"; numbers outside are held there.
std::string twoDigits(int n);

}  // namespace korvel
