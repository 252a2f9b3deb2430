// The program value: all state of one run, and its entry.
#pragma once

#include <array>
#include <cstdint>

#include "common/text_file.h"
#include "font/font.h"
#include "font/text.h"
#include "forms/application_form.h"
#include "pages/page_buffer.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "ui/window.h"

namespace korvel {

struct Program {
  explicit Program(Platform& p) : platform(p), ui(p, screen, font), dataFile(p) {}

  Platform& platform;
  ScreenState screen;
  FontState font;
  Ui ui;  // the drawing state and the one window
  PageBuffer page;
  FormState form;
  TextFile dataFile;
  uint8_t menuChoice = 0;
  bool quitRequested = false;
};

inline constexpr const char* kBannerLine1 = "Korvel Member Desk  Version 1.02 (07/29/95)";
extern const char* const kBannerLine2;

// Runs the whole program on a host; returns the exit code of the normal path
// (0). A run-time error leaves as RunError.
int runProgram(Platform& platform);

void introFade(Platform& platform, const PaletteTable& table);
void exitToTextMode(Platform& platform);
// The exit screen, 4000 bytes of text video memory.
const std::array<uint8_t, kTextBytes>& exitScreenImage();

}  // namespace korvel
