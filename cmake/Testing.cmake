# Test registration helpers: every test gets a private runtime folder and the offscreen Qt platform.

set(Q8_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${Q8_TEST_RUNTIME_DIR})
file(CHMOD ${Q8_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# An empty port folder by default, so that no test ever probes the machine's real serial ports;
# tests that need a line publish their own simulator in a private folder.
set(Q8_TEST_PORT_DIR ${CMAKE_BINARY_DIR}/test-ports)
file(MAKE_DIRECTORY ${Q8_TEST_PORT_DIR})

# Data the programs keep (update journals, update records, remembered links) goes to folders of
# the build tree, never the user's.
set(Q8_TEST_DATA_DIR ${CMAKE_BINARY_DIR}/test-data)
file(MAKE_DIRECTORY ${Q8_TEST_DATA_DIR})
set(Q8_TEST_STATE_DIR ${CMAKE_BINARY_DIR}/test-state)
file(MAKE_DIRECTORY ${Q8_TEST_STATE_DIR})

set(Q8_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "XDG_RUNTIME_DIR=${Q8_TEST_RUNTIME_DIR}"
    "Q8_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "Q8_PORT_DIR=${Q8_TEST_PORT_DIR}"
    "XDG_DATA_HOME=${Q8_TEST_DATA_DIR}"
    "XDG_STATE_HOME=${Q8_TEST_STATE_DIR}"
    "Q8_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# The headers every test program parses, precompiled once per build tree: GoogleTest's, and Qt
# Test's in two kinds, since Qt Test's headers take in more when a program links Qt Widgets. Qt
# Test's are precompiled once per test folder: its headers name the folder (QFINDTESTDATA).
set(Q8_TEST_STD_HEADERS <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <memory>
    <optional> <string> <thread> <vector>)
set(Q8_QTTEST_HEADERS <QByteArray> <QCoreApplication> <QDir> <QFile> <QObject> <QSignalSpy>
    <QString> <QStringList> <QTemporaryDir> <QTest>)
q8_shared_precompiled_headers(q8_gtest_pch LIBS GTest::gtest GTest::gtest_main
    HEADERS ${Q8_TEST_STD_HEADERS} <gtest/gtest.h>)

# The Qt Test headers' holder for this folder and kind (core or widgets), made when first needed.
function(q8_qttest_pch out kind)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "${folder}" folder)
    set(holder q8_qttest_${kind}_pch_${folder})
    set(libs Qt6::Test)
    set(headers ${Q8_TEST_STD_HEADERS} ${Q8_QTTEST_HEADERS})
    if(kind STREQUAL "widgets")
        list(APPEND libs Qt6::Widgets)
        list(APPEND headers <QApplication> <QWidget>)
    endif()
    q8_shared_precompiled_headers(${holder} LIBS ${libs} HEADERS ${headers})
    set(${out} ${holder} PARENT_SCOPE)
endfunction()

# Which of Qt's GUI modules LIBS bring along (Widgets, Gui), through the libraries' public links.
function(q8_qt_gui_modules_of out)
    set(found "")
    set(seen "")
    set(pending ${ARGN})
    while(pending)
        list(POP_FRONT pending lib)
        if(NOT TARGET "${lib}" OR lib IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${lib})
        if(lib MATCHES "^Qt6?::(Widgets|Gui)$")
            list(APPEND found ${CMAKE_MATCH_1})
        endif()
        get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
        if(next)
            list(APPEND pending ${next})
        endif()
    endwhile()
    list(REMOVE_DUPLICATES found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# q8_add_gtest(name SOURCES a.cpp b.cpp LIBS x y): one CTest entry per test case.
function(q8_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBS})
    q8_warnings(${name})
    q8_reuse_precompiled_headers(${name} q8_gtest_pch)
    # The test command gives every test a time limit (ctest --timeout).
    # gtest_discover_tests flattens list-valued PROPERTIES (ENVIRONMENT would keep only its first
    # entry), so the discovered tests run through env with the whole environment instead.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${Q8_TEST_ENVIRONMENT}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()

# q8_add_qttest(name SOURCES a.cpp LIBS x y [SHARDS n] [COST seconds]): one Qt Test executable,
# one CTest entry; with SHARDS, n entries (name_1of3, ...) that each run every n-th of its test
# cases, side by side. COST: about how long the program runs, so that ctest starts the long ones
# first and a parallel run does not end with one of them running alone.
function(q8_add_qttest name)
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS;COST" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    # A test's moc output is included by its own source: the file that gathers the rest is empty,
    # and loading the precompiled headers into it would cost about a second per program.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    q8_warnings(${name})
    # A program with Qt Gui but not Qt Widgets parses its headers itself: no kind fits it.
    q8_qt_gui_modules_of(gui_modules ${ARG_LIBS})
    if(NOT gui_modules)
        q8_qttest_pch(holder core)
        q8_reuse_precompiled_headers(${name} ${holder})
    elseif("Widgets" IN_LIST gui_modules)
        q8_qttest_pch(holder widgets)
        q8_reuse_precompiled_headers(${name} ${holder})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(NOT ARG_COST)
        set(ARG_COST 0)
    endif()
    if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${Q8_TEST_ENVIRONMENT}"
                                                TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST})
        return()
    endif()
    math(EXPR shard_cost "${ARG_COST} / ${ARG_SHARDS}")
    foreach(shard RANGE 1 ${ARG_SHARDS})
        set(test ${name}_${shard}of${ARG_SHARDS})
        add_test(NAME ${test} COMMAND ${PROJECT_SOURCE_DIR}/tests/run_qttest_shard
                                      $<TARGET_FILE:${name}> ${shard} ${ARG_SHARDS})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${Q8_TEST_ENVIRONMENT}"
                                                TIMEOUT ${ARG_TIMEOUT} COST ${shard_cost})
    endforeach()
endfunction()
