# The Windows build (cmake/mingw-w64.cmake): every layer below the window, linked into a
# talvoren-launcher.exe that has the elevated mode, the powershell.exe stand-in, and the tests of
# these layers, run under Wine. Left out: the Authenticode judgement (its Unicode lower case builds
# here, the judgement itself is not listed yet), and, each waiting for its library, the URL parser
# (libidn2), the HTTPS client, the manifest fetch, the item download and the install step built on
# them, the desktop shortcut (libcurl, libidn2) and the window (WebView2).
if(NOT TALVOREN_WINDOWS_PREFIX OR NOT EXISTS ${TALVOREN_WINDOWS_PREFIX}/.complete)
  message(FATAL_ERROR "TALVOREN_WINDOWS_PREFIX names no folder made by scripts/windows-libraries")
endif()
set(prefix ${TALVOREN_WINDOWS_PREFIX})
# An object-only build (the 32-bit one) compiles the layers that meet the system (support and the
# platform, where handle sizes and calling conventions differ) and links nothing; its prefix may be
# the 64-bit one, as it reads only fmt's headers.
option(TALVOREN_WINDOWS_OBJECTS_ONLY "Compile the support and platform objects only; link nothing" OFF)

# The wide-character calls throughout, and the system's header without its min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

# The libraries of scripts/windows-libraries, static.
add_library(windows_fmt STATIC IMPORTED)
set_target_properties(windows_fmt PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libfmt.a
                      INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
add_library(windows_zlib STATIC IMPORTED)
set_target_properties(windows_zlib PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libz.a)
add_library(windows_crypto STATIC IMPORTED)
set_target_properties(windows_crypto PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libcrypto.a
                      INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;user32;advapi32")
add_library(windows_archive STATIC IMPORTED)
set_target_properties(windows_archive PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libarchive.a
                      INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC INTERFACE_LINK_LIBRARIES windows_zlib)

function(talvoren_windows_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${name}/)
  add_library(talvoren_${name} STATIC ${ARG_SOURCES})
  target_include_directories(talvoren_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(talvoren_${name} PUBLIC ${ARG_DEPS})
endfunction()
function(sources_of folder out)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src/${folder}
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

sources_of(support support_sources)
list(REMOVE_ITEM support_sources url.cpp)
talvoren_windows_library(support SOURCES ${support_sources} DEPS windows_fmt)
configure_file(${PROJECT_SOURCE_DIR}/src/build_settings.hpp.in
               ${PROJECT_BINARY_DIR}/src/generated/build_settings.hpp @ONLY)
target_include_directories(talvoren_support PUBLIC ${PROJECT_BINARY_DIR}/src/generated)
include(${PROJECT_SOURCE_DIR}/cmake/unicode-case-data.cmake)
talvoren_unicode_case_data(talvoren_support ${PROJECT_BINARY_DIR}/src/generated)

sources_of(platform platform_sources)
list(FILTER platform_sources EXCLUDE REGEX "^posix/")
talvoren_windows_library(platform SOURCES ${platform_sources} DEPS talvoren_support shell32 advapi32)
if(TALVOREN_WINDOWS_OBJECTS_ONLY)
  return()
endif()
sources_of(model model_sources)
talvoren_windows_library(model SOURCES ${model_sources} DEPS talvoren_support)
sources_of(application application_sources)
talvoren_windows_library(application SOURCES ${application_sources} DEPS talvoren_model talvoren_platform)
talvoren_windows_library(infrastructure
  SOURCES detection/detection.cpp
          elevation/elevated_command_line.cpp elevation/elevation.cpp elevation/launcher_path.cpp
          elevated_mode/elevated_mode.cpp
          checking/integrity.cpp checking/path_rules.cpp checking/read_ahead.cpp installing/repository.cpp
          placing/archive_bytes.cpp placing/archive_reader.cpp placing/archives.cpp
          placing/destinations.cpp placing/rar_headers.cpp placing/zip_directory.cpp
          client_files/client_uuid.cpp
  DEPS talvoren_application windows_crypto windows_archive)

add_executable(talvoren-launcher ${PROJECT_SOURCE_DIR}/src/presentation/windowless/main.cpp)
target_link_libraries(talvoren-launcher PRIVATE talvoren_infrastructure)

# The stand-in lies beside the launcher and the test programs: a bare name is looked for in the
# launcher's own folder before the system's folders, where Wine has a PowerShell of its own.
set(TALVOREN_DEMO_BIN_DIR ${PROJECT_BINARY_DIR} CACHE INTERNAL "Folder of the stand-in programs")
add_executable(demo_powershell ${PROJECT_SOURCE_DIR}/demo/bin/powershell.cpp)
target_link_libraries(demo_powershell PRIVATE talvoren_infrastructure)
set_target_properties(demo_powershell PROPERTIES OUTPUT_NAME powershell)

if(TALVOREN_BUILD_TESTS)
  enable_testing()
  include(${PROJECT_SOURCE_DIR}/tests/windows.cmake)
endif()
