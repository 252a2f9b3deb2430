# A terminal (libchafa for its pictures, libtelnet for telnet callers, tinfo
# for what TERM says of colour).
korvel_host(terminal OPTION "Build the terminal host (libchafa)" HEADER platform/live_host.h platform/terminal/terminal_host.h
            RUN runTerminalHost AUTO 2 terminalAvailable
            LIBRARIES PkgConfig::CHAFA ZLIB::ZLIB PkgConfig::TELNET PkgConfig::TINFO)
if(KORVEL_HOST_TERMINAL_BUILT)
  pkg_check_modules(CHAFA REQUIRED IMPORTED_TARGET chafa)
  # Telnet callers (inetd, systemd sockets, a BBS's door).
  pkg_check_modules(TELNET REQUIRED IMPORTED_TARGET libtelnet)
  find_package(ZLIB REQUIRED)
  # The terminal descriptions, for what TERM says of colour.
  pkg_check_modules(TINFO REQUIRED IMPORTED_TARGET tinfo)
endif()
