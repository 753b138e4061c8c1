# Rules of the source tree that the compiler cannot check:
# - format strings are checked at compile time, so fmt::runtime is never used;
# - no code of the product (src/ outside src/platform/, tools/, demo/) includes an OS header;
#   tests and benchmarks drive this machine directly and may;
# - no source refers to numbered steps or parts of another document: the code says what it does.
file(GLOB_RECURSE sources
     ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.hpp
     ${SOURCE_DIR}/demo/*.cpp ${SOURCE_DIR}/demo/*.hpp ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.hpp
     ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.hpp ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.hpp)
set(os_header_pattern
    "#[ \t]*include[ \t]*<(unistd|fcntl|pwd|grp|spawn|poll|dirent|dlfcn|pthread|signal|locale|windows)\\.h>|#[ \t]*include[ \t]*<sys/")
set(document_reference_pattern "(^|[^A-Za-z])([Ss]teps? [0-9]|Part [0-9]+\\.[0-9])")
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
endforeach()
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
