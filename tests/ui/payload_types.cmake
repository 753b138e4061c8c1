# The payloads the page receives, written by the launcher (WRITER) and type-checked against the
# page's types with the page's own TypeScript compiler, which the page's build installed.
cmake_minimum_required(VERSION 3.25)
set(tsc ${SOURCE_DIR}/ui/node_modules/typescript/bin/tsc)
if(NOT EXISTS ${tsc})
  message(FATAL_ERROR "${tsc} is missing: the page's build (scripts/build-ui) installs it")
endif()
find_program(NODE node)
if(NOT NODE)
  message(FATAL_ERROR "checking the payloads against the page's types needs Node.js")
endif()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(RELATIVE_PATH types ${OUT} ${SOURCE_DIR}/ui/src/installer/types)
execute_process(COMMAND ${WRITER} ${OUT}/payloads.ts ${types} RESULT_VARIABLE written)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "${WRITER} failed: ${written}")
endif()
# The page's strictness, on these two files alone.
file(WRITE ${OUT}/tsconfig.json [=[
{
  "compilerOptions": {
    "target": "ES2022",
    "module": "ESNext",
    "moduleResolution": "Bundler",
    "lib": ["ES2022"],
    "strict": true,
    "noEmit": true,
    "skipLibCheck": true,
    "types": []
  },
  "files": ["payloads.ts"]
}
]=])
execute_process(COMMAND ${NODE} ${tsc} -p ${OUT}/tsconfig.json RESULT_VARIABLE checked)
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "The payloads in ${OUT}/payloads.ts do not fit the page's types (above)")
endif()
