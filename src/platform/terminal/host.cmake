# A terminal (libchafa for its pictures).
korvel_host(terminal OPTION "Build the terminal host (libchafa)" HEADER platform/live_host.h platform/terminal/terminal_host.h
            RUN runTerminalHost AUTO 2 terminalAvailable LIBRARIES PkgConfig::CHAFA ZLIB::ZLIB)
if(KORVEL_HOST_TERMINAL_BUILT)
  pkg_check_modules(CHAFA REQUIRED IMPORTED_TARGET chafa)
  find_package(ZLIB REQUIRED)
endif()
