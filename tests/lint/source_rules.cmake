# Rules of the source tree that the compiler cannot check:
# - format strings are checked at compile time, so fmt::runtime is never used;
# - no code of the product (src/ outside src/platform/, tools/, demo/) includes an OS header;
#   tests and benchmarks drive this machine directly and may;
# - no include runs up a layer: support <- platform <- model <- application <- infrastructure <-
#   presentation, and src/ includes nothing of the folders above it (tools, demo, bench, fuzz,
#   tests); the libraries' include folders enforce it for what is compiled, this for every file;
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
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
