# Rules of the source tree that the compiler cannot check:
# - format strings are checked at compile time, so fmt::runtime is never used;
# - no code of the product (src/ outside src/platform/, tools/, demo/) includes an OS header;
#   tests and benchmarks drive this machine directly and may;
# - no include runs up a layer: support <- platform <- model <- application <- infrastructure <-
#   presentation, and src/ includes nothing of the folders above it (tools, demo, bench, fuzz,
#   tests); the libraries' include folders enforce it for what is compiled, this for every file;
# - no files of src/ include each other in a circle, directly or through a chain of includes; a
#   header and the .cpp of the same name count as one, so a.cpp -> b.hpp with b.cpp -> a.hpp is one;
# - the build settings header is included only from .cpp files, so other settings recompile only those;
# - no source refers to numbered steps or parts of another document: the code says what it does.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE sources
     ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.hpp
     ${SOURCE_DIR}/demo/*.cpp ${SOURCE_DIR}/demo/*.hpp ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.hpp
     ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.hpp ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.hpp)
set(os_header_pattern
    "#[ \t]*include[ \t]*<(unistd|fcntl|pwd|grp|spawn|poll|dirent|dlfcn|pthread|signal|locale|windows)\\.h>|#[ \t]*include[ \t]*<sys/")
set(document_reference_pattern "(^|[^A-Za-z])([Ss]teps? [0-9]|Part [0-9]+\\.[0-9])")
set(layers support platform model application infrastructure presentation)
set(faults "")
set(units "")

# Depth-first walk of the include graph between units of src/ (a header with its .cpp); an include
# of a unit still on the walk's path closes a circle, named by the includes that make it.
function(walk_includes unit)
  set(path ${ARGN} ${unit})
  set_property(GLOBAL PROPERTY include_walk_${unit} open)
  foreach(next IN LISTS includes_of_${unit})
    get_property(state GLOBAL PROPERTY include_walk_${next})
    if(state STREQUAL "open")
      list(FIND path ${next} start)
      list(SUBLIST path ${start} -1 circle)
      list(APPEND circle ${next})
      set(steps "")
      set(from "")
      foreach(to IN LISTS circle)
        if(from)
          list(APPEND steps "${include_from_${from}_to_${to}}")
        endif()
        set(from ${to})
      endforeach()
      list(JOIN steps ", " text)
      set_property(GLOBAL APPEND_STRING PROPERTY include_circles "include circle: ${text}\n")
    elseif(NOT state)
      walk_includes(${next} ${path})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY include_walk_${unit} done)
endfunction()
foreach(source IN LISTS sources)
  file(READ ${source} text)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
  if(text MATCHES "fmt::runtime")
    string(APPEND faults "${name}: fmt::runtime (format strings must be checked at compile time)\n")
  endif()
  if(text MATCHES "${document_reference_pattern}")
    string(APPEND faults "${name}: refers to numbered steps or parts of another document\n")
  endif()
  if(name MATCHES "^(src|tools|demo)/" AND NOT name MATCHES "^src/platform/"
     AND text MATCHES "${os_header_pattern}")
    string(APPEND faults "${name}: includes an OS header outside src/platform/\n")
  endif()
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  list(TRANSFORM includes REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1")
  if("build_settings.hpp" IN_LIST includes AND NOT name MATCHES "\\.cpp$")
    string(APPEND faults "${name}: includes build_settings.hpp outside a .cpp file\n")
  endif()
  if(name MATCHES "^src/([^/]+)/")
    list(FIND layers ${CMAKE_MATCH_1} own)
    foreach(included IN LISTS includes)
      string(REGEX MATCH "^[^/]+" top "${included}")
      list(FIND layers "${top}" rank)
      if(rank GREATER own)
        string(APPEND faults "${name}: includes ${included}, a layer above its own\n")
      elseif(rank EQUAL -1 AND NOT included STREQUAL "build_settings.hpp")
        string(APPEND faults "${name}: includes ${included}, which is not in a layer of src/\n")
      endif()
    endforeach()
    string(REGEX REPLACE "\\.(cpp|hpp)$" "" unit ${name})
    list(APPEND units ${unit})
    foreach(included IN LISTS includes)
      string(REGEX REPLACE "\\.(cpp|hpp)$" "" target src/${included})
      if(EXISTS ${SOURCE_DIR}/src/${included} AND NOT target STREQUAL unit
         AND NOT DEFINED include_from_${unit}_to_${target})
        list(APPEND includes_of_${unit} ${target})
        set(include_from_${unit}_to_${target} "${name} includes ${included}")
      endif()
    endforeach()
  endif()
endforeach()
list(REMOVE_DUPLICATES units)
foreach(unit IN LISTS units)
  get_property(state GLOBAL PROPERTY include_walk_${unit})
  if(NOT state)
    walk_includes(${unit})
  endif()
endforeach()
get_property(circles GLOBAL PROPERTY include_circles)
string(APPEND faults "${circles}")
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
