# The host core and the table of hosts.
#
# One rule: every folder under src/platform/ is a host, and holds a host.cmake
# with its one entry, korvel_host(). A folder without one stops the
# configuration, so a new folder never compiles into another library. The
# entries make the host libraries, the build options and the C++ table the
# entry point reads (host_table.cpp in the build tree: the --display names,
# what auto picks, the runners).
#
# Included from the top CMakeLists.txt in both builds: natively for the
# command's hosts, under emscripten for the web host alone.

# korvel_host_core(): the libraries korvel_charset and korvel_platform, from
# every .cpp directly in src/platform/ but the shared libraries' own, the
# entry point's, and (on the web) the served desk's forms folders. The text
# screen's glyph table is KORVEL_TEXT_GLYPHS_SOURCE.
function(korvel_host_core)
  set(p ${CMAKE_SOURCE_DIR}/src/platform)
  add_library(korvel_charset STATIC ${p}/cp437.cpp ${p}/utf8.cpp)
  korvel_include_root(korvel_charset PUBLIC charset platform/cp437.h platform/utf8.h)
  file(GLOB sources CONFIGURE_DEPENDS ${p}/*.cpp)
  list(REMOVE_ITEM sources ${p}/cp437.cpp ${p}/utf8.cpp ${p}/png.cpp ${KORVEL_HOST_ENTRY_SOURCES}
       ${p}/window_linked.cpp ${p}/window_loader.cpp)
  if(EMSCRIPTEN)
    # The page keeps its one form in the browser's storage.
    list(REMOVE_ITEM sources ${p}/forms_folder.cpp)
  endif()
  add_library(korvel_platform STATIC ${sources} ${KORVEL_TEXT_GLYPHS_SOURCE})
  korvel_include_root(korvel_platform PUBLIC platform platform)
  target_link_libraries(korvel_platform PUBLIC korvel_platform_api korvel_charset)
endfunction()

# korvel_host(<name> [OPTION <help>] [WEB] [MODULE] [HEADER <header>...] [RUN <function>]
#             [AUTO <rank> [<function>]] [EXCLUDE <file>...] [LIBRARIES <library>...])
# The host of src/platform/<name>/, in its host.cmake.
#   OPTION   a build option KORVEL_WITH_<NAME> (on by default) leaves it out;
#            without, it is in every build. A built host's code sees
#            KORVEL_HAVE_<NAME>=1.
#   WEB      the web build's host: built there (and natively only for its
#            tests, without the EXCLUDE files); no --display name.
#   MODULE   linked into no executable but the tests' (korvel_link_window());
#            its runner, in the entry point, is in every build.
#   HEADER   the headers that declare the runner and the AUTO function.
#   RUN      int <function>(const HostOptions&, ProgramEntry): its --display
#            name's runner.
#   AUTO     --display auto tries the hosts by rank, lowest first, and takes
#            the first whose bool <function>() says yes; without a function,
#            always (the last resort).
#   LIBRARIES what its library links besides the host core.
# Sets KORVEL_HOST_<NAME>_BUILT and the host's library korvel_host_<name>.
function(korvel_host name)
  cmake_parse_arguments(H "WEB;MODULE" "OPTION;RUN" "HEADER;AUTO;EXCLUDE;LIBRARIES" ${ARGN})
  if(NOT name STREQUAL KORVEL_HOST_FOLDER)
    message(FATAL_ERROR "src/platform/${KORVEL_HOST_FOLDER}/host.cmake names the host \"${name}\"")
  endif()
  string(TOUPPER ${name} NAME)
  set(built ON)
  if(DEFINED H_OPTION)
    option(KORVEL_WITH_${NAME} "${H_OPTION}" ON)
    set(built ${KORVEL_WITH_${NAME}})
  endif()
  if(EMSCRIPTEN)
    set(built ${H_WEB})
  elseif(H_WEB AND NOT KORVEL_TESTS)
    set(built OFF)
  endif()
  set(KORVEL_HOST_${NAME}_BUILT ${built} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY KORVEL_HOST_NAMES ${name})
  if(built)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/${name}/*.cpp)
    if(NOT EMSCRIPTEN)
      foreach(file IN LISTS H_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/platform/${name}/${file})
      endforeach()
    endif()
    add_library(korvel_host_${name} STATIC ${sources})
    target_link_libraries(korvel_host_${name} PUBLIC korvel_platform ${H_LIBRARIES})
    target_compile_definitions(korvel_host_${name} PUBLIC KORVEL_HAVE_${NAME}=1)
    if(NOT H_WEB AND NOT H_MODULE)
      set_property(GLOBAL APPEND PROPERTY KORVEL_HOSTS korvel_host_${name})
    endif()
  endif()
  if(H_WEB OR EMSCRIPTEN)
    return()
  endif()
  # The C++ table's row.
  if(NOT DEFINED H_RUN OR NOT DEFINED H_AUTO OR NOT DEFINED H_HEADER)
    message(FATAL_ERROR "the host ${name} needs HEADER, RUN and AUTO in its host.cmake")
  endif()
  list(GET H_AUTO 0 rank)
  set(chooser nullptr)
  list(LENGTH H_AUTO n)
  if(n GREATER 1)
    list(GET H_AUTO 1 chooser)
    set(chooser "&${chooser}")
  endif()
  set(run nullptr)
  if(built OR H_MODULE)
    set(run "&${H_RUN}")
    set_property(GLOBAL APPEND PROPERTY KORVEL_HOST_HEADERS ${H_HEADER})
  else()
    set(chooser nullptr)
  endif()
  set_property(GLOBAL APPEND PROPERTY KORVEL_HOST_ROWS "    {\"${name}\", ${rank}, ${chooser}, ${run}},\n")
endfunction()

# Every folder under src/platform/ is a host with its host.cmake.
set(KORVEL_HOST_ENTRY_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/host_main.cpp
                              ${CMAKE_SOURCE_DIR}/src/platform/live_host.cpp)
korvel_host_core()
file(GLOB KORVEL_HOST_FOLDERS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/*)
foreach(folder IN LISTS KORVEL_HOST_FOLDERS)
  if(NOT IS_DIRECTORY ${folder})
    continue()
  endif()
  get_filename_component(KORVEL_HOST_FOLDER ${folder} NAME)
  if(NOT EXISTS ${folder}/host.cmake)
    message(FATAL_ERROR "src/platform/${KORVEL_HOST_FOLDER}/ is a host's folder but has no host.cmake "
                        "(docs/architecture.md, \"Adding a host\")")
  endif()
  include(${folder}/host.cmake)
endforeach()
get_property(KORVEL_HOSTS GLOBAL PROPERTY KORVEL_HOSTS)

# The table the entry point reads (platform/host_table.h).
if(NOT EMSCRIPTEN)
  get_property(headers GLOBAL PROPERTY KORVEL_HOST_HEADERS)
  get_property(rows GLOBAL PROPERTY KORVEL_HOST_ROWS)
  list(REMOVE_DUPLICATES headers)
  set(text "// Made by cmake/hosts.cmake from the hosts' host.cmake files.\n#include \"platform/host_table.h\"\n")
  foreach(header IN LISTS headers)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  string(APPEND text "\nnamespace korvel {\n\nconst std::vector<HostEntry>& hostTable() {\n"
                     "  static const std::vector<HostEntry> table{\n")
  foreach(row IN LISTS rows)
    string(APPEND text "${row}")
  endforeach()
  string(APPEND text "  };\n  return table;\n}\n\n}  // namespace korvel\n")
  set(KORVEL_HOST_TABLE_SOURCE ${CMAKE_BINARY_DIR}/host_table.cpp)
  file(CONFIGURE OUTPUT ${KORVEL_HOST_TABLE_SOURCE} CONTENT "${text}" @ONLY)
endif()
