# The self-update test runs a build of the program whose configuration address points at the test's local server
# (morvello_updatetest: the program with its own build settings). Its port is fixed per build folder, so that the
# plain and the sanitizer build do not meet.
string(MD5 updatetest_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${updatetest_hash}" 0 4 updatetest_hex)
math(EXPR updatetest_port "0x${updatetest_hex} % 20000 + 30000")
set(updatetest_settings ${CMAKE_CURRENT_BINARY_DIR}/updatetest_settings.cpp)
add_custom_command(OUTPUT ${updatetest_settings}
    COMMAND ${CMAKE_COMMAND}
        -DTOOL=$<TARGET_FILE:morvello_encipher>
        -DKEY=u5R
        -DADDRESS=https://127.0.0.1:${updatetest_port}/config.ini
        -DPUBLIC_KEY_FILE=${CMAKE_CURRENT_SOURCE_DIR}/data/update/test_ed25519.pub
        -DCA_FILE=${CMAKE_CURRENT_SOURCE_DIR}/data/tls/ca.pem
        -DIN=${CMAKE_CURRENT_SOURCE_DIR}/remote/ui/updatetest_settings.cpp.in
        -DOUT=${updatetest_settings}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/remote/ui/updatetest_settings.cmake
    DEPENDS morvello_encipher
        ${CMAKE_CURRENT_SOURCE_DIR}/remote/ui/updatetest_settings.cpp.in
        ${CMAKE_CURRENT_SOURCE_DIR}/remote/ui/updatetest_settings.cmake
        ${CMAKE_CURRENT_SOURCE_DIR}/data/update/test_ed25519.pub
    VERBATIM)
# The program with the test's settings, which it puts in place as the application starts.
add_executable(morvello_updatetest ${PROJECT_SOURCE_DIR}/src/app/main.cpp ${updatetest_settings})
target_link_libraries(morvello_updatetest PRIVATE morvello_ui morvello_options)

# The test itself is made further on, with the others.
function(morvello_link_selfupdate_test)
    target_compile_definitions(tst_selfupdate PRIVATE
        MORVELLO_UPDATETEST_PROGRAM="$<TARGET_FILE:morvello_updatetest>"
        MORVELLO_UPDATETEST_PORT=${updatetest_port})
    add_dependencies(tst_selfupdate morvello_updatetest)
    # It runs real copies of the program, as other tests do: one at a time.
    set_tests_properties(tst_selfupdate PROPERTIES RESOURCE_LOCK single_instance_name TIMEOUT 300)
endfunction()
cmake_language(DEFER CALL morvello_link_selfupdate_test)
