# Reads the compiled resources back (windres decompiles them) and checks what the executable carries:
# the version block, the one icon group 32512 with its six sizes, the window's 32 x 32 RGBA pixels and
# the application manifest.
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
    "\"\\\\040\\\\040\\\\000\\\\000\", 1, 32,"
    "\"\\\\060\\\\060\\\\000\\\\000\", 1, 32,"
    "\"\\\\100\\\\100\\\\000\\\\000\", 1, 32,"
    "\"\\\\000\\\\000\\\\000\\\\000\", 1, 32,"
    "1 24 /\\* RT_MANIFEST \\*/"
    "name=\"\"Microsoft.Windows.Common-Controls\"\" version=\"\"6.0.0.0\"\"")
foreach(pattern IN LISTS expected)
  if(NOT rc MATCHES "${pattern}")
    message(FATAL_ERROR "the resources lack: ${pattern}")
  endif()
endforeach()
# Explorer shows the first icon group of the file, and a named one would come before 32512.
string(REGEX MATCHALL "RT_GROUP_ICON" groups "${rc}")
list(LENGTH groups group_count)
if(NOT group_count EQUAL 1)
  message(FATAL_ERROR "the resources hold ${group_count} icon groups, not the one 32512")
endif()
# The window's icon: 32 x 32 RGBA pixels (4096 bytes of RCDATA named WINDOW_ICON).
execute_process(COMMAND ${WINDRES} --input-format=coff --output-format=res -i ${OBJECT} -o ${RES}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "windres cannot convert ${OBJECT}")
endif()
file(READ ${RES} res HEX)
# Resource header: data size, header size, type RT_RCDATA (0xFFFF 0x000A), the name in UTF-16LE.
if(NOT res MATCHES "00100000........ffff0a00570049004e0044004f0057005f00490043004f004e000000")
  message(FATAL_ERROR "the resources lack the window's 32 x 32 RGBA icon")
endif()
if(rc MATCHES "requestedExecutionLevel")
  message(FATAL_ERROR "the manifest must not ask for an execution level")
endif()
