# The Unicode lower case of support/unicode_case.cpp reads its tables from a header generated on
# the build machine from Debian's unicode-data, the same for the Linux and the Windows build.
set(TALVOREN_UNICODE_DIR /usr/share/unicode CACHE PATH "Unicode's data files (Debian: unicode-data)")
set(TALVOREN_UNICODE_CASE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make-unicode-case-data.cmake)

# Gives the target the generated support/unicode_case_data.hpp in its generated-header folder (the
# layer's name leads, as in every include of src/).
function(talvoren_unicode_case_data target generated_dir)
  set(inputs "")
  foreach(name UnicodeData SpecialCasing DerivedCoreProperties)
    set(input ${TALVOREN_UNICODE_DIR}/${name}.txt)
    if(NOT EXISTS ${input})
      message(FATAL_ERROR "${input} is missing: the Unicode lower case is built from Debian's unicode-data "
              "(scripts/setup installs it), or point TALVOREN_UNICODE_DIR at its files")
    endif()
    list(APPEND inputs ${input})
  endforeach()
  set(output ${generated_dir}/support/unicode_case_data.hpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DUNICODE_DIR=${TALVOREN_UNICODE_DIR} -DOUTPUT=${output}
            -P ${TALVOREN_UNICODE_CASE_SCRIPT}
    DEPENDS ${inputs} ${TALVOREN_UNICODE_CASE_SCRIPT}
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
