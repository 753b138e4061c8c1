# Reads the compiled resources back (windres decompiles them) and checks what the executable carries:
# the version block, the icon group 32512 with its six sizes, the window's 32 x 32 icon and the
# application manifest.
execute_process(COMMAND ${WINDRES} --input-format=coff --output-format=rc -i ${OBJECT}
                OUTPUT_VARIABLE rc RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "windres cannot read ${OBJECT}")
endif()
set(expected
    "FILEVERSION 1, 1, 0, 0"
    "PRODUCTVERSION 1, 1, 0, 0"
    "BLOCK \"000004B0\""
    "VALUE \"CompanyName\", \"talvoren\""
    "VALUE \"FileDescription\", \"Talvoren Launcher\""
    "VALUE \"FileVersion\", \"1.1.0\""
    "VALUE \"ProductName\", \"Talvoren Launcher\""
    "VALUE \"ProductVersion\", \"1.1.0\""
    "VALUE \"Translation\", 0x0, 1200"
    "32512 14 /\\* RT_GROUP_ICON \\*/\nBEGIN\n   0, 1, 6,"
    "\"\\\\020\\\\020\\\\000\\\\000\", 1, 32,"
    "\"\\\\030\\\\030\\\\000\\\\000\", 1, 32,"
    "\"\\\\060\\\\060\\\\000\\\\000\", 1, 32,"
    "\"\\\\100\\\\100\\\\000\\\\000\", 1, 32,"
    "\"\\\\000\\\\000\\\\000\\\\000\", 1, 32,"
    "\"WINDOW_ICON\" 14 /\\* RT_GROUP_ICON \\*/\nBEGIN\n   0, 1, 1,[^\n]*\n[^\n]*\n    \"\\\\040\\\\040\\\\000\\\\000\", 1, 32,"
    "1 24 /\\* RT_MANIFEST \\*/"
    "name=\"\"Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0\"\"")
foreach(pattern IN LISTS expected)
  if(NOT rc MATCHES "${pattern}")
    message(FATAL_ERROR "the resources lack: ${pattern}")
  endif()
endforeach()
if(rc MATCHES "requestedExecutionLevel")
  message(FATAL_ERROR "the manifest must not ask for an execution level")
endif()
