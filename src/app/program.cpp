/*
 * Runs one session from the text banner to the exit: it switches to graphics, loads font and
 * background, then alternates between the main menu and the service chosen there. A single Program
 * value carries the screens, font, form and open data file through all of these steps. Choosing Q
 * sets quitRequested, which ends the loop and leads on to the closing and freeing steps.
 */
#include "app/program.h"

#include "nodelist/board_list.h"
#include "nodelist/node_map.h"
#include "pages/viewer.h"
#include "screen/resource_layout.h"
#include "ui/menu.h"

namespace korvel {

const char* const kBannerLine2 =
    "By Dana Whitcombe for the Korvel Net coordinators and the Lakeside BBS Guild";

namespace {

constexpr const char* kDataFileName = "KORVEL.DAT";

void printBanner(Platform& platform) {
  platform.delay(200);
  platform.consoleSetColour(7);
  ioCheck(platform.consoleWrite(kBannerLine1));
  ioCheck(platform.consoleWrite("\r\n"));
  ioCheck(platform.consoleWrite(kBannerLine2));
  ioCheck(platform.consoleWrite("\r\n"));
  platform.delay(800);
}

void startGraphics(Program& program) {
  Platform& platform = program.platform;
  buildDefaultPalette(program.screen.palette);
  // The result is not looked at: a missing file leaves the glyph table empty
  // and the program stops at the resource file's open below.
  loadFont(platform, program.font, resource::kFileName, static_cast<int32_t>(resource::kFontOffset));
  setVideoMode(platform, kModeGraphics);
  // The resource file must be open while the background is read, so the load sits between this
  // open and the close.
  openResourceFile(platform, program.screen);
  blackenPalette(platform);
  loadBackground(platform, program.screen);
  closeResourceFile(platform, program.screen);
  program.screen.workScreen = allocateScreen(platform);
  program.screen.scratchScreen = allocateScreen(platform);
}

void serve(Program& program, uint8_t choice) {
  Ui& ui = program.ui;
  switch (choice) {
    case 'Q':
      exitToTextMode(program.platform);
      program.quitRequested = true;
      break;
    case '@':
      buildBoardList(program.platform, program.page, program.dataFile);
      showPage(ui, program.page, false);
      break;
    case '!':
      // Prepare, edit, save; then the confirmation page, for a form that
      // was saved.
      prepareApplicationForm(program.platform, program.form, program.page, program.dataFile);
      showPage(ui, program.page, true);
      // False after an error or in-use page, where nothing was written, so no confirmation
      // appears.
      if (saveApplicationForm(program.platform, program.form, program.page)) {
        loadPageSection(program.page, program.dataFile, kConfirmationKey, program.form.applicationFileName);
        showPage(ui, program.page, false);
      }
      break;
    case '&':
      showNodeMap(ui, program.dataFile);
      break;
    default:
      // Any other choice is itself the key of the section to show.
      loadPageSection(program.page, program.dataFile, choice, program.form.applicationFileName);
      showPage(ui, program.page, false);
      break;
  }
}

}  // namespace

int runProgram(Platform& platform) {
  Program program(platform);
  clearFont(program.font);
  printBanner(platform);
  program.ui.gfx.fastRedraw = false;
  startGraphics(program);
  introFade(platform, program.screen.palette);
  // Stays open for the whole session; every service reads through this one handle and its
  // position.
  program.dataFile.openRead(kDataFileName);

  program.quitRequested = false;
  // No earlier choice exists yet, hence 0; later calls pass the last one.
  program.menuChoice = runMainMenu(program.ui, program.dataFile, 0);
  while (!program.quitRequested) {
    serve(program, program.menuChoice);
    // After Q the display has already left graphics, so the menu must not run again.
    if (!program.quitRequested)
      program.menuChoice = runMainMenu(program.ui, program.dataFile, program.menuChoice);
  }

  // Closed explicitly so that a failure is reported; the destructor would ignore it.
  program.dataFile.close();
  freeScreen(platform, program.screen.backgroundImage);
  freeScreen(platform, program.screen.workScreen);
  freeScreen(platform, program.screen.scratchScreen);
  return 0;
}

}  // namespace korvel
