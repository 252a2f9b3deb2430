# A window (SDL2). The korvel command loads it from the module
# korvel-window.so (the top CMakeLists.txt); the tests link it in.
korvel_host(sdl OPTION "Build the window host (SDL2)" MODULE HEADER platform/live_host.h RUN runSdlHost
            AUTO 1 windowChosenByAuto EXCLUDE window_module.cpp LIBRARIES PkgConfig::SDL2)
if(KORVEL_HOST_SDL_BUILT)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  # On X11 the window's pixels go to the server through shared memory of
  # the host's own (without it, through SDL's window surface).
  pkg_check_modules(XSHM IMPORTED_TARGET x11 xext)
  if(XSHM_FOUND)
    target_link_libraries(korvel_host_sdl PRIVATE PkgConfig::XSHM)
    target_compile_definitions(korvel_host_sdl PRIVATE KORVEL_HAVE_XSHM=1)
  endif()
  # Its code goes into the window's module too.
  set_target_properties(korvel_host_sdl PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
