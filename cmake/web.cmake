# The web build (emscripten) and the native helpers it needs.
#
# Included twice from the top CMakeLists.txt: under emscripten right after the
# program's layers, in place of the native platform; in a native build at the
# end, for the glyph table tool and the key table's tests.

if(NOT EMSCRIPTEN)
  # The browser's keys and taps, tested natively (src/platform/web/host.cmake).
  if(KORVEL_TESTS)
    target_link_libraries(korvel_tests PRIVATE korvel_host_web)
  endif()
  return()
endif()

# What the page bundles: the network's folder and the glyph table (scripts/web.sh
# makes both).
set(KORVEL_WEB_BUNDLE "" CACHE PATH "The network folder the page bundles")
set(KORVEL_WEB_GLYPHS "" CACHE FILEPATH "The text screen's glyph table (korvel-text-glyphs)")
if(NOT IS_DIRECTORY "${KORVEL_WEB_BUNDLE}" OR NOT EXISTS "${KORVEL_WEB_GLYPHS}")
  message(FATAL_ERROR "the web build needs -DKORVEL_WEB_BUNDLE=<network folder> and -DKORVEL_WEB_GLYPHS=<table>")
endif()

set(KORVEL_TEXT_GLYPHS_SOURCE ${CMAKE_BINARY_DIR}/text_glyphs.cpp)
add_custom_command(
  OUTPUT ${KORVEL_TEXT_GLYPHS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DIN=${KORVEL_WEB_GLYPHS} -DOUT=${KORVEL_TEXT_GLYPHS_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/glyph_table.cmake
  DEPENDS ${KORVEL_WEB_GLYPHS} ${CMAKE_SOURCE_DIR}/cmake/glyph_table.cmake)
# The host core and the web host (cmake/hosts.cmake), with the text screen's
# glyph table the native build drew (korvel-text-glyphs), compiled in as in
# every build.
include(${CMAKE_SOURCE_DIR}/cmake/hosts.cmake)

add_executable(korvel web/main.cpp)
target_link_libraries(korvel PRIVATE korvel_core korvel_host_web)
set_target_properties(korvel PROPERTIES SUFFIX ".js")
target_link_options(korvel PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sENVIRONMENT=web -sINITIAL_MEMORY=16777216
  -lidbfs.js --pre-js ${CMAKE_SOURCE_DIR}/web/korvel.js
  "SHELL:--preload-file ${KORVEL_WEB_BUNDLE}@/bundle")
set_property(TARGET korvel APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/korvel.js)
# Debian's emscripten finds its JavaScript optimiser's parser (node-acorn) there.
set_property(TARGET korvel PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
