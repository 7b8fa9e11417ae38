# Writes the self-update test program's build settings: the address enciphered by the encipher tool, as a build of
# the program gets it. Run with cmake -P and TOOL, KEY, ADDRESS, PUBLIC_KEY_FILE, CA_FILE, IN and OUT set.
execute_process(COMMAND ${TOOL} ${KEY} ${ADDRESS}
    OUTPUT_VARIABLE ENCIPHERED OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR ENCIPHERED STREQUAL "")
    message(FATAL_ERROR "cannot encipher ${ADDRESS}: ${result}")
endif()
file(STRINGS ${PUBLIC_KEY_FILE} lines)
set(PUBLIC_KEY "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^-----")
        string(APPEND PUBLIC_KEY "${line}")
    endif()
endforeach()
configure_file(${IN} ${OUT} @ONLY)
