# Warning flags and the sanitizers, carried by one interface target that everything links; Qt's safety macros
# by a second one that the program's own libraries use (tests may build their tables from plain literals).
add_library(morvello_qtsafety INTERFACE)
target_compile_definitions(morvello_qtsafety INTERFACE QT_NO_CAST_FROM_ASCII)
add_library(morvello_options INTERFACE)
target_compile_options(morvello_options INTERFACE -Wall -Wextra -Wpedantic -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual>)
target_compile_definitions(morvello_options INTERFACE
    QT_USE_QSTRINGBUILDER
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS)
if(MORVELLO_SANITIZE)
    target_compile_options(morvello_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(morvello_options INTERFACE -fsanitize=address,undefined)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# One QtTest executable per unit; every test runs offscreen with a UTF-8 locale.
function(morvello_add_test name)
    cmake_parse_arguments(ARG "BROWSER" "" "SOURCES;LIBS" ${ARGN})
    # The browser engine trips ASan's new/delete type check inside its own code; browser tests turn off
    # that one check.
    set(ndtm 1)
    if(ARG_BROWSER)
        set(ndtm 0)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} morvello_testsupport Qt6::Test morvello_options)
    add_test(NAME ${name} COMMAND ${name})
    set(env
        QT_QPA_PLATFORM=offscreen
        LANG=C.UTF-8
        LC_ALL=C.UTF-8
        "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking --disable-component-update"
        QTWEBENGINE_DISABLE_SANDBOX=1
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
        "ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=${ndtm}"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        MORVELLO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
