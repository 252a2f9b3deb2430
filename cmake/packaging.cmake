# Installing and packaging: the programs, their manual pages, the demo
# network and the operator's guide; a Debian package through CPack; and the
# tests that keep the manual pages and the guide's pictures true to the
# program. Included once, at the end of the top CMakeLists.txt.

include(GNUInstallDirs)

# Two packages (components): "desk", the package korvel, holds everything but
# the window host, which is "window", the package korvel-window.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME desk)

if(NOT DEFINED KORVEL_DEMO_DIR)
  set(KORVEL_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
endif()

# Where the installed demo network lives, relative to the prefix. The
# korvel-demo starter finds it from its own place, so the tree can be
# installed under any prefix.
set(KORVEL_DEMO_INSTALL_SUBDIR ${CMAKE_INSTALL_DATADIR}/korvel/demo)
set(KORVEL_DEMO_INSTALL_DIR ${CMAKE_INSTALL_PREFIX}/${KORVEL_DEMO_INSTALL_SUBDIR})
if(TARGET korvel_hosts)
  # The installed demo network, for a "korvel --demo" in the host's entry.
  target_compile_definitions(korvel_hosts PRIVATE KORVEL_DEMO_INSTALL_DIR="${KORVEL_DEMO_INSTALL_DIR}")
endif()

# --- Manual pages -------------------------------------------------------------
# Written in scdoc, built to roff and compressed as Debian keeps them.

find_program(KORVEL_SCDOC scdoc)
find_program(KORVEL_GZIP gzip)
set(KORVEL_MAN_PAGES korvel korvel-vga)
set(KORVEL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
if(KORVEL_SCDOC AND KORVEL_GZIP)
  # The pages' date is that of their last commit, not of the build, so that
  # two builds of one source give the same pages.
  set(KORVEL_MAN_ENV)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct -- docs/man
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE KORVEL_MAN_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(KORVEL_MAN_EPOCH MATCHES "^[0-9]+$")
      set(KORVEL_MAN_ENV SOURCE_DATE_EPOCH=${KORVEL_MAN_EPOCH})
    endif()
  endif()
  set(KORVEL_MAN_OUTPUTS)
  foreach(page IN LISTS KORVEL_MAN_PAGES)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}.1.scd)
    set(roff ${KORVEL_MAN_DIR}/${page}.1)
    add_custom_command(
      OUTPUT ${roff} ${roff}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_MAN_DIR}
      COMMAND ${CMAKE_COMMAND} -E env ${KORVEL_MAN_ENV} sh -c "\"$1\" < \"$2\" > \"$3\" && \"$4\" -9nc \"$3\" > \"$3.gz\"" sh
              ${KORVEL_SCDOC} ${source} ${roff} ${KORVEL_GZIP}
      DEPENDS ${source}
      COMMENT "Building the manual page ${page}(1)"
      VERBATIM)
    list(APPEND KORVEL_MAN_OUTPUTS ${roff} ${roff}.gz)
    install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  # korvel-demo is described in korvel(1).
  set(demo_page ${KORVEL_MAN_DIR}/korvel-demo.1.gz)
  add_custom_command(
    OUTPUT ${demo_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_MAN_DIR}
    COMMAND sh -c "printf '.so man1/korvel.1\\n' | \"$1\" -9nc > \"$2\"" sh ${KORVEL_GZIP} ${demo_page}
    COMMENT "Building the manual page korvel-demo(1)"
    VERBATIM)
  install(FILES ${demo_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND KORVEL_MAN_OUTPUTS ${demo_page})
  add_custom_target(man ALL DEPENDS ${KORVEL_MAN_OUTPUTS})
else()
  message(STATUS "scdoc or gzip not found: no manual pages (scripts/setup.sh installs scdoc)")
endif()

# --- Installation ---------------------------------------------------------------

install(TARGETS korvel korvel-vga RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# korvel-demo runs the installed demo network from anywhere. The installed
# folder is read-only for users, and the application form is saved beside
# the data file, so the network is copied to a folder of the user's own first.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/korvel-demo @ONLY CONTENT [=[#!/bin/sh
# korvel-demo: Korvel Member Desk on its demo network.
#
# Copies the demo network installed with the program to
# ${XDG_DATA_HOME:-~/.local/share}/korvel/demo (each run, so that it follows
# the installed version; the application forms saved there stay), then runs
# korvel there. Every argument goes to korvel, for instance:
#   korvel-demo --display headless --keys @CMAKE_INSTALL_PREFIX@/@CMAKE_INSTALL_DATADIR@/korvel/tour.keys --snapshots shots
set -e
here=$(dirname "$(readlink -f "$0")")
demo="$here/../@KORVEL_DEMO_INSTALL_SUBDIR@"
folder="${XDG_DATA_HOME:-$HOME/.local/share}/korvel/demo"
if [ ! -f "$demo/KORVEL.DAT" ]; then
  echo "korvel-demo: the demo network is not installed in $demo" >&2
  exit 1
fi
mkdir -p "$folder"
cp -f "$demo/KORVEL.DAT" "$demo/NODELIST.KVN" "$demo/KORVEL.VGA" "$folder/"
exec "$here/korvel" -C "$folder" "$@"
]=])
install(PROGRAMS ${CMAKE_BINARY_DIR}/korvel-demo DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${KORVEL_DEMO_DIR}/KORVEL.DAT ${KORVEL_DEMO_DIR}/NODELIST.KVN ${KORVEL_DEMO_DIR}/KORVEL.VGA
        DESTINATION ${KORVEL_DEMO_INSTALL_SUBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/demo/tour.keys DESTINATION ${CMAKE_INSTALL_DATADIR}/korvel)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/docs/operators.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs/pictures DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.png")
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/docs/guide DESTINATION ${CMAKE_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.keys")

# The services' examples, where Debian keeps a package's examples: the
# sshd_config block and every file of docs/examples/ (the SSH account's
# wrapper, the units and configurations of the other services).
file(GLOB KORVEL_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/examples/*)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/sshd_config.example ${KORVEL_EXAMPLES}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The window host's module, in the program's own library folder, where the
# korvel command looks for it.
if(TARGET korvel-window)
  install(TARGETS korvel-window LIBRARY DESTINATION ${KORVEL_MODULE_SUBDIR} COMPONENT window
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# Each package's copyright and changelog (packaging/), the changelog
# compressed as Debian keeps it.
if(KORVEL_GZIP)
  set(KORVEL_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${KORVEL_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "\"$1\" -9nc < \"$2\" > \"$3\"" sh ${KORVEL_GZIP} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
            ${KORVEL_CHANGELOG}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${KORVEL_CHANGELOG})
  foreach(component IN ITEMS desk window)
    set(doc ${CMAKE_INSTALL_DOCDIR})
    if(component STREQUAL window)
      set(doc ${CMAKE_INSTALL_DATADIR}/doc/korvel-window)
    endif()
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${KORVEL_CHANGELOG} DESTINATION ${doc}
            COMPONENT ${component})
  endforeach()
endif()

# --- The Debian packages ---------------------------------------------------------------
# scripts/package.sh builds them: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr. korvel: the desk for servers and terminals;
# korvel-window: the window host, which needs korvel of the same version.
# The other dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps), so korvel's hold no window library.

set(KORVEL_PACKAGE_MAINTAINER "Korvel Member Desk developers <korvel-desk@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvel Member Desk")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desk)
if(TARGET korvel-window)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DESK_PACKAGE_NAME korvel)
set(CPACK_DEBIAN_DESK_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_DESK_DESCRIPTION
    "information and membership desk of a network of bulletin-board systems
Full-screen in 320 x 200 pixels and 256 colours, it shows a network's
information pages, lists its boards from the nodelist, finds them on a map
and lets a visitor fill in an application form, saved as a text file for
the coordinators. It runs in a terminal (over SSH too) or headless, and in a
window with the package korvel-window. korvel-vga builds its resource file
from PNG pictures and a bitmap font. A demo network is included: run
korvel-demo. Examples for serving it over SSH are in
/usr/share/doc/korvel/examples/.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME korvel-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "korvel (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "window host of the Korvel Member Desk (SDL2)
With it, korvel shows the desk in a window of its own (korvel --display sdl,
and by default where there is a display): the 4:3 shape of a VGA monitor at
any size, full screen, the speaker's tones and screenshots. Without it korvel
runs in a terminal or headless.")
include(CPack)

# --- Tests -------------------------------------------------------------------------

if(KORVEL_TESTS AND TARGET korvel_tests)
  # The guide's pictures are compared in the program's test binary, which
  # collects the test sources itself; make sure it has this one.
  set(KORVEL_GUIDE_TEST ${CMAKE_CURRENT_SOURCE_DIR}/tests/guide/guide_pictures_test.cpp)
  get_target_property(KORVEL_TEST_SOURCES_NOW korvel_tests SOURCES)
  if(NOT KORVEL_GUIDE_TEST IN_LIST KORVEL_TEST_SOURCES_NOW)
    target_sources(korvel_tests PRIVATE ${KORVEL_GUIDE_TEST})
  endif()
  target_link_libraries(korvel_tests PRIVATE PNG::PNG)

  if(KORVEL_SCDOC)
    find_program(KORVEL_GROFF groff)
    add_test(NAME ManPagesNameEveryOption
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/guide/man_pages.sh ${KORVEL_SCDOC} ${KORVEL_GROFF}
                     ${CMAKE_CURRENT_SOURCE_DIR}/docs/man $<TARGET_FILE:korvel> $<TARGET_FILE:korvel-vga>)
  endif()
endif()
