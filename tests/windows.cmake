# The tests of the Windows build, run under Wine by scripts/test-windows: the test programs of the
# layers below the window, leaving out the files named below with their reasons.
find_package(GTest REQUIRED CONFIG)

# Test files that do not run under Wine, each with its reason; the rest of each folder runs on both
# sides.
set(posix_only
  # The install-locations test watches the sandbox with inotify.
  application/install_locations_test.cpp
  # The seam's POSIX side itself: its registry files, process spawning through fork, file modes.
  platform/file_test.cpp platform/new_file_test.cpp platform/process_test.cpp platform/registry_test.cpp
  # The lower case's tables compared with GLib's, which only the Linux build has.
  support/unicode_case_reference_test.cpp
  # Users without rights through a forked child that drops to nobody, and pkexec stand-ins as shell
  # scripts: the elevated routes of the identifier file.
  common/unprivileged.cpp infrastructure/client_files/client_uuid_test.cpp
  # The elevated mode's copy checked against a named pipe (mkfifo).
  infrastructure/elevated_mode/elevated_mode_test.cpp
  # Elevation through pkexec, as nobody; the Windows prompt has its own round trip.
  infrastructure/elevation/elevation_test.cpp
  # A resources folder made unwritable for nobody by its mode, and expected folders written as POSIX paths.
  infrastructure/placing/destinations_test.cpp
  # Not yet in a Windows form: their expected values are POSIX paths and error texts ("/tmp/a b.zip",
  # "Is a directory (os error 21)"), the registry the POSIX hive files, and the ZIP writer of the
  # fixtures meets a null entry name in Windows' libarchive. The Windows detection, elevated round
  # trip and held file have tests of their own.
  infrastructure/detection/detection_test.cpp infrastructure/checking/path_rules_test.cpp
  infrastructure/installing/repository_test.cpp infrastructure/checking/read_ahead_test.cpp
  infrastructure/checking/integrity_test.cpp infrastructure/elevation/elevated_command_line_test.cpp
  infrastructure/placing/archives_test.cpp
  # The msiexec stand-in's leftovers of a killed run, laid under the process id a shell script's
  # exec hands on to it: Windows gives a new process a new id.
  infrastructure/installing/msiexec_stand_in_test.cpp
  # The powershell.exe stand-in's standard output is in text mode under Windows' C runtime: its CR LF
  # arrives as CR CR LF, which the launcher's reader takes but these exact comparisons do not.
  infrastructure/checking/powershell_stand_in_test.cpp)

file(GLOB_RECURSE common_sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/common/*.cpp)
list(REMOVE_ITEM common_sources ${posix_only})
add_library(talvoren_test_common STATIC ${common_sources})
target_include_directories(talvoren_test_common PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(talvoren_test_common PUBLIC talvoren_infrastructure talvoren_manifest_signing talvoren_fixtures
                      GTest::gtest GTest::gmock)
if("common/https_server.cpp" IN_LIST common_sources)
  if(NOT TARGET PkgConfig::HTTPLIB)
    message(FATAL_ERROR "The tests' HTTPS servers need cpp-httplib's single header: set TALVOREN_HTTPLIB_DIR")
  endif()
  target_link_libraries(talvoren_test_common PUBLIC PkgConfig::HTTPLIB)
endif()
target_compile_definitions(talvoren_test_common PUBLIC
  TALVOREN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TALVOREN_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures"
  TALVOREN_DEMO_BIN_DIR="${TALVOREN_DEMO_BIN_DIR}")
add_dependencies(talvoren_test_common demo_powershell demo_msiexec)
# The install step's tests download this program as their installer.
add_executable(recording_installer programs/recording_installer.cpp)
target_link_libraries(recording_installer PRIVATE talvoren_platform)
target_compile_definitions(talvoren_test_common PUBLIC TALVOREN_RECORDING_INSTALLER="$<TARGET_FILE:recording_installer>")
add_dependencies(talvoren_test_common recording_installer)

# Tests run by scripts/test-windows under Wine (ctest's own discovery would need Wine at build
# time); each program lists itself here. One program per folder, as on Linux; a folder with its own
# main.cpp links GoogleTest without its main.
set(programs "")
foreach(folder support platform model application infrastructure)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  list(REMOVE_ITEM sources ${posix_only})
  add_executable(talvoren_${folder}_tests ${sources})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/main.cpp)
    set(gtest_library GTest::gtest)
  else()
    set(gtest_library GTest::gtest_main)
  endif()
  target_link_libraries(talvoren_${folder}_tests PRIVATE talvoren_test_common talvoren_${folder} ${gtest_library})
  string(APPEND programs "$<TARGET_FILE:talvoren_${folder}_tests>\n")
endforeach()
# The elevated round trip starts the Windows launcher, which lies beside the test programs.
add_dependencies(talvoren_infrastructure_tests talvoren-launcher)

# The list scripts/test-windows runs.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/windows-tests.txt CONTENT "${programs}")

# Whole installations under Wine, which scripts/test-windows runs case by case against the demo
# server. In a folder of their own: msiexec.exe is Wine's there, and powershell.exe the stand-in
# beside the program, which is found before Wine's own.
set(whole_runs ${PROJECT_BINARY_DIR}/whole-runs)
add_executable(talvoren_whole_run_tests e2e/whole_run_windows_test.cpp e2e/installed_product.cpp)
target_link_libraries(talvoren_whole_run_tests PRIVATE talvoren_test_common talvoren_infrastructure GTest::gtest msi)
target_compile_definitions(talvoren_whole_run_tests PRIVATE
  TALVOREN_DEMO_VOICE_PRODUCT_CODE=L"${TALVOREN_DEMO_VOICE_PRODUCT_CODE}")
set_target_properties(talvoren_whole_run_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${whole_runs})
add_custom_command(TARGET talvoren_whole_run_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:demo_powershell> ${whole_runs}/
  VERBATIM)
add_dependencies(talvoren_whole_run_tests demo_powershell demo_mta_installer)
# What the demo server serves to these runs: the Windows build of the MTA:SA installer and the
# real Windows Installer package.
file(GENERATE OUTPUT ${whole_runs}/serve-arguments.txt
  CONTENT "--mta-installer\n$<TARGET_FILE:demo_mta_installer>\n--voice-msi\n${TALVOREN_DEMO_VOICE_MSI}\n")
add_dependencies(talvoren_whole_run_tests demo_voice_msi)
