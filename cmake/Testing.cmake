# Test registration helpers: every test gets a private runtime folder and the offscreen Qt platform.

set(Q8_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${Q8_TEST_RUNTIME_DIR})
file(CHMOD ${Q8_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# An empty port folder by default, so that no test ever probes the machine's real serial ports;
# tests that need a line publish their own simulator in a private folder.
set(Q8_TEST_PORT_DIR ${CMAKE_BINARY_DIR}/test-ports)
file(MAKE_DIRECTORY ${Q8_TEST_PORT_DIR})

# Data the programs keep (update journals) goes to a folder of the build tree, never the user's.
set(Q8_TEST_DATA_DIR ${CMAKE_BINARY_DIR}/test-data)
file(MAKE_DIRECTORY ${Q8_TEST_DATA_DIR})

set(Q8_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "XDG_RUNTIME_DIR=${Q8_TEST_RUNTIME_DIR}"
    "Q8_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "Q8_PORT_DIR=${Q8_TEST_PORT_DIR}"
    "XDG_DATA_HOME=${Q8_TEST_DATA_DIR}"
    "Q8_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# q8_add_gtest(name SOURCES a.cpp b.cpp LIBS x y): one CTest entry per test case.
function(q8_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBS})
    q8_warnings(${name})
    # The test command gives every test a time limit (ctest --timeout).
    # gtest_discover_tests flattens list-valued PROPERTIES (ENVIRONMENT would keep only its first
    # entry), so the discovered tests run through env with the whole environment instead.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${Q8_TEST_ENVIRONMENT}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()

# q8_add_qttest(name SOURCES a.cpp LIBS x y): one Qt Test executable, one CTest entry.
function(q8_add_qttest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    q8_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${Q8_TEST_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
