# The tests of the Windows build, run under Wine by scripts/test-windows: the seam's suite (shared
# with the POSIX side, plus its Windows-only cases) and the tests of every layer this build has
# that do not drive POSIX itself (shell-script programs, file modes, other users).
find_package(GTest REQUIRED CONFIG)
include(GoogleTest)

add_library(talvoren_test_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/common/temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/scoped_environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/integrity_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/manifest_builders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/recording_events.cpp)
target_include_directories(talvoren_test_common PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(talvoren_test_common PUBLIC talvoren_infrastructure GTest::gtest GTest::gmock)
target_compile_definitions(talvoren_test_common PUBLIC TALVOREN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                           TALVOREN_DEMO_BIN_DIR="${TALVOREN_DEMO_BIN_DIR}")
add_dependencies(talvoren_test_common demo_powershell)

# Tests run by scripts/test-windows under Wine (ctest's own discovery would need Wine at build
# time); each program lists itself here.
set(TALVOREN_WINDOWS_TEST_PROGRAMS "")
function(talvoren_windows_tests name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/)
  add_executable(talvoren_${name}_tests ${ARG_SOURCES})
  if(ARG_OWN_MAIN)
    set(gtest_library GTest::gtest)
  else()
    set(gtest_library GTest::gtest_main)
  endif()
  target_link_libraries(talvoren_${name}_tests PRIVATE talvoren_test_common ${ARG_DEPS} ${gtest_library})
  set(TALVOREN_WINDOWS_TEST_PROGRAMS ${TALVOREN_WINDOWS_TEST_PROGRAMS} talvoren_${name}_tests PARENT_SCOPE)
endfunction()

file(GLOB support_tests CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/support/*.cpp)
# (The lower case's comparison with GLib's tables is the Linux build's.)
list(REMOVE_ITEM support_tests support/url_test.cpp support/unicode_case_reference_test.cpp)
talvoren_windows_tests(support SOURCES ${support_tests})
talvoren_windows_tests(platform OWN_MAIN
  SOURCES platform/main.cpp platform/platform_child.cpp platform/seam_test.cpp platform/win32_test.cpp)
file(GLOB model_tests CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/model/*.cpp)
talvoren_windows_tests(model SOURCES ${model_tests})
file(GLOB application_tests CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
     ${CMAKE_CURRENT_LIST_DIR}/application/*.cpp)
# (The install-locations test watches the sandbox with inotify.)
list(REMOVE_ITEM application_tests application/install_locations_test.cpp)
talvoren_windows_tests(application SOURCES ${application_tests})

# The archive writers and the stand-in's signature catalogue of the POSIX tests.
add_library(talvoren_fixtures STATIC ${PROJECT_SOURCE_DIR}/tools/fixtures/archive_writers.cpp
            ${PROJECT_SOURCE_DIR}/tools/fixtures/signature_catalog.cpp)
target_include_directories(talvoren_fixtures PUBLIC ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(talvoren_fixtures PUBLIC talvoren_infrastructure windows_archive)
# The launcher's own executable in these tests is the test program: its main hands a command
# line with an elevated switch to the elevated mode first.
talvoren_windows_tests(infrastructure OWN_MAIN DEPS talvoren_fixtures
  SOURCES infrastructure/main.cpp infrastructure/elevated_mode/elevated_round_trip_windows_test.cpp
          infrastructure/detection/detection_windows_test.cpp infrastructure/checking/held_file_test.cpp)
# The elevated round trip starts the Windows launcher, which lies beside the test programs.
add_dependencies(talvoren_infrastructure_tests talvoren-launcher)

# The list scripts/test-windows runs.
set(programs "")
foreach(target IN LISTS TALVOREN_WINDOWS_TEST_PROGRAMS)
  string(APPEND programs "$<TARGET_FILE:${target}>\n")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/windows-tests.txt CONTENT "${programs}")
