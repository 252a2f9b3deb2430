# The web build (emscripten) and the native helpers it needs.
#
# Included twice from the top CMakeLists.txt: under emscripten right after the
# program's layers, in place of the native platform; in a native build at the
# end, for the glyph table tool and the key table's tests.

if(NOT EMSCRIPTEN)
  # The browser's keys and taps, tested natively.
  if(KORVEL_TESTS)
    add_library(korvel_web_keys STATIC ${CMAKE_SOURCE_DIR}/src/platform/web/web_keys.cpp
                                       ${CMAKE_SOURCE_DIR}/src/platform/web/web_touch.cpp
                                       ${CMAKE_SOURCE_DIR}/src/platform/web/web_words.cpp)
    target_link_libraries(korvel_web_keys PUBLIC korvel_platform)
    target_link_libraries(korvel_tests PRIVATE korvel_web_keys)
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

add_library(korvel_charset STATIC src/platform/cp437.cpp src/platform/utf8.cpp)
korvel_include_root(korvel_charset PUBLIC charset platform/cp437.h platform/utf8.h)

# The host core without the PNG writer and the served desk's forms folders
# (the page keeps its one form in the browser's storage), with the text
# screen's glyph table the native build drew (korvel-text-glyphs), compiled
# in as in every build.
file(GLOB KORVEL_PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
list(REMOVE_ITEM KORVEL_PLATFORM_SOURCES
     ${CMAKE_SOURCE_DIR}/src/platform/cp437.cpp ${CMAKE_SOURCE_DIR}/src/platform/utf8.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/png.cpp ${CMAKE_SOURCE_DIR}/src/platform/host_main.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/live_host.cpp ${CMAKE_SOURCE_DIR}/src/platform/forms_folder.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/window_linked.cpp ${CMAKE_SOURCE_DIR}/src/platform/window_loader.cpp)
set(KORVEL_TEXT_GLYPHS_SOURCE ${CMAKE_BINARY_DIR}/text_glyphs.cpp)
add_custom_command(
  OUTPUT ${KORVEL_TEXT_GLYPHS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DIN=${KORVEL_WEB_GLYPHS} -DOUT=${KORVEL_TEXT_GLYPHS_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/glyph_table.cmake
  DEPENDS ${KORVEL_WEB_GLYPHS} ${CMAKE_SOURCE_DIR}/cmake/glyph_table.cmake)
add_library(korvel_platform STATIC ${KORVEL_PLATFORM_SOURCES} ${KORVEL_TEXT_GLYPHS_SOURCE})
korvel_include_root(korvel_platform PUBLIC platform platform)
target_link_libraries(korvel_platform PUBLIC korvel_platform_api korvel_charset)

add_library(korvel_host_web STATIC src/platform/web/web_host.cpp src/platform/web/web_keys.cpp
                                   src/platform/web/web_touch.cpp src/platform/web/web_words.cpp)
target_link_libraries(korvel_host_web PUBLIC korvel_platform)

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
