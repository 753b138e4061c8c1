# Cross-compiling for Windows with Debian's mingw-w64 compilers (posix threads). The target is
# x86_64-w64-mingw32 unless TALVOREN_WINDOWS_TRIPLET names i686-w64-mingw32.
set(TALVOREN_WINDOWS_TRIPLET "x86_64-w64-mingw32" CACHE STRING "mingw-w64 target triplet")
set(CMAKE_SYSTEM_NAME Windows)
if(TALVOREN_WINDOWS_TRIPLET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

set(CMAKE_C_COMPILER ${TALVOREN_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVOREN_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALVOREN_WINDOWS_TRIPLET}-windres)
set(CMAKE_AR ${TALVOREN_WINDOWS_TRIPLET}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${TALVOREN_WINDOWS_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

# The cross-built libraries (TALVOREN_WINDOWS_PREFIX) and the compiler's own sysroot; programs
# such as the code generators run on this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TALVOREN_WINDOWS_TRIPLET} ${TALVOREN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALVOREN_WINDOWS_TRIPLET TALVOREN_WINDOWS_PREFIX)

# No DLLs of the compiler to ship or to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
