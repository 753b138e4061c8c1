# The libraries of the Windows build (cmake/mingw-w64.cmake), made from the prefix of
# scripts/windows-libraries as static imported targets of the same names as on Linux, so that the
# one description of CMakeLists.txt and src/ builds every layer below the window for Windows too.
# The window (WebView2) is left out.
if(NOT TALVOREN_WINDOWS_PREFIX OR NOT EXISTS ${TALVOREN_WINDOWS_PREFIX}/.complete)
  message(FATAL_ERROR "TALVOREN_WINDOWS_PREFIX names no folder made by scripts/windows-libraries")
endif()
set(prefix ${TALVOREN_WINDOWS_PREFIX})
# An object-only build (the 32-bit one) compiles every layer below the window and links nothing:
# its prefix may hold the headers alone.
option(TALVOREN_WINDOWS_OBJECTS_ONLY "Compile the layers below the window only; link nothing" OFF)

# The wide-character calls throughout, and the system's header without its min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

function(talvoren_windows_library name file)
  cmake_parse_arguments(ARG "" "" "DEFINITIONS;DEPS" ${ARGN})
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/${file}
                        INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
                        INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINITIONS}"
                        INTERFACE_LINK_LIBRARIES "${ARG_DEPS}")
endfunction()
talvoren_windows_library(fmt::fmt libfmt.a)
talvoren_windows_library(ZLIB::ZLIB libz.a)
talvoren_windows_library(OpenSSL::Crypto libcrypto.a DEPS ws2_32 crypt32 bcrypt user32 advapi32)
talvoren_windows_library(OpenSSL::SSL libssl.a DEPS OpenSSL::Crypto)
talvoren_windows_library(CURL::libcurl libcurl.a DEFINITIONS CURL_STATICLIB
                         DEPS OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32 bcrypt advapi32)
talvoren_windows_library(PkgConfig::LIBIDN2 libidn2.a)
talvoren_windows_library(talvoren_libarchive libarchive.a DEFINITIONS LIBARCHIVE_STATIC DEPS ZLIB::ZLIB)

# The calls of the seam's Win32 side beyond kernel32.
set(TALVOREN_SYSTEM_LIBRARIES shell32 advapi32)

# Every program in one folder: the launcher, the stand-ins and the test programs. A bare name is
# looked for in the launcher's own folder before the system's folders, where Wine has a PowerShell
# of its own, and the tests start the launcher beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# cpp-httplib for the tests' HTTPS servers: its single header (scripts/test-windows names its folder).
set(TALVOREN_HTTPLIB_DIR "" CACHE PATH "Folder of cpp-httplib's single header, for the tests")
if(TALVOREN_HTTPLIB_DIR)
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
  set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TALVOREN_HTTPLIB_DIR}
                        INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT
                        INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;ws2_32;crypt32")
endif()
