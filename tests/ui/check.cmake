# Every page module parses (node --check) and passes TypeScript's checker over
# plain JavaScript, so a misspelt field fails the tests, not the user.
file(GLOB_RECURSE _modules ${REPO}/Ambrel/ui/*.js)
list(FILTER _modules EXCLUDE REGEX "/ui/juce/")
foreach(_m ${_modules})
    execute_process(COMMAND ${NODE} --check ${_m} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "node --check failed: ${_m}")
    endif()
endforeach()
execute_process(
    COMMAND ${NODE} ${REPO}/node_modules/typescript/bin/tsc -p ${REPO}/tests/ui/tsconfig.json
    RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "the type check of the page failed")
endif()
