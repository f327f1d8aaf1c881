# Small helpers shared by every CMakeLists of the tree.

# Adds each named subdirectory that has a CMakeLists.txt. Lets a subsystem land on its own
# without touching the lists above it.
function(zephor_add_present_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every immediate subdirectory (in name order) that has a CMakeLists.txt.
function(zephor_add_all_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# zephor_add_gtest(NAME <target> SOURCES ... LIBS ... [GUI] [TIMEOUT <s>] [LABELS ...]
#                  [SCREEN_CASES <filter>])
# One GoogleTest program, its cases discovered into CTest. GUI tests run with Qt's offscreen
# platform; every test has a timeout so that an unanswered dialog fails instead of hanging.
# SCREEN_CASES names the cases that need a real X server: they are left to the program's run under
# zephor_add_screen_test, not registered a second time to be skipped here. The *.Screenshot* cases
# only draw the pictures of docs/screenshots, where QVWRUN_SCREENSHOTS or ZEPHOR_SCREENSHOTS
# names a folder; they are run by hand (--gtest_filter='*.Screenshot*'), not by CTest.
function(zephor_add_gtest)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT;SCREEN_CASES" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zephor_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  # The tests' own code is compiled without optimisation: it is large and runs once, so optimising
  # it costs more compile time than it saves; the libraries under test are built as configured.
  target_compile_options(${T_NAME} PRIVATE -O0)
  # Paths go in as definitions: a list in ENVIRONMENT does not survive test discovery.
  target_compile_definitions(${T_NAME} PRIVATE
    ZEPHOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZEPHOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(env "")
  if(T_GUI)
    set(env "QT_QPA_PLATFORM=offscreen")
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    # One QApplication for the whole program, made before the first test; compiled once for all
    # the GUI test programs.
    if(NOT TARGET zephor_test_qt_app)
      add_library(zephor_test_qt_app OBJECT ${PROJECT_SOURCE_DIR}/tests/support/qt_app_environment.cpp)
      target_link_libraries(zephor_test_qt_app PRIVATE Qt6::Widgets GTest::gtest)
    endif()
    target_link_libraries(${T_NAME} PRIVATE zephor_test_qt_app Qt6::Widgets)
  endif()
  set(filter "-*.Screenshot*")
  if(T_SCREEN_CASES)
    string(APPEND filter ":${T_SCREEN_CASES}")
  endif()
  gtest_discover_tests(${T_NAME} TEST_FILTER "${filter}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" LABELS "${T_LABELS}")
endfunction()

# zephor_add_screen_test(NAME <test> PROGRAM <target> SCREEN <width>x<height> [FILTER <filter>]
#                        [TIMEOUT <s>] [XCB])
# A test program run on an X server of its own (xvfb-run) with a window manager (openbox), so that
# windows are placed, stacked and given keys (xdotool) as a user's are; XCB makes Qt draw on that
# server. Left out where those programs are missing.
function(zephor_add_screen_test)
  cmake_parse_arguments(S "XCB" "NAME;PROGRAM;SCREEN;FILTER;TIMEOUT" "" ${ARGN})
  find_program(XVFB_RUN xvfb-run)
  find_program(OPENBOX openbox)
  find_program(XDOTOOL xdotool)
  if(NOT (XVFB_RUN AND OPENBOX AND XDOTOOL))
    return()
  endif()
  set(filter "")
  if(S_FILTER)
    set(filter " --gtest_filter=${S_FILTER}")
  endif()
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 120)
  endif()
  add_test(NAME ${S_NAME}
    COMMAND ${XVFB_RUN} -a -s "-screen 0 ${S_SCREEN}x24"
      sh -c "${OPENBOX} & sleep 1; exec $<TARGET_FILE:${S_PROGRAM}>${filter}")
  set_tests_properties(${S_NAME} PROPERTIES TIMEOUT ${S_TIMEOUT})
  if(S_XCB)
    set_tests_properties(${S_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endif()
endfunction()

# zephor_add_fuzzer(NAME <target> SOURCES ... LIBS ... [CORPUS <dir>])
# Targets are named <program>_<input>_fuzzer, built from <input>_fuzz.cpp, with their seeds in
# tests/fuzz/corpus/<target>.
# With ZEPHOR_FUZZ (clang) a real libFuzzer program; otherwise the same entry point is linked to a
# small driver that replays the seed corpus, and that replay runs as a test.
function(zephor_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(ZEPHOR_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    if(NOT TARGET zephor_fuzz_replay_main)
      add_library(zephor_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    endif()
    target_link_libraries(${F_NAME} PRIVATE zephor_fuzz_replay_main)
  endif()
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${F_NAME})
  set_property(GLOBAL APPEND PROPERTY ZEPHOR_FUZZERS ${F_NAME})
  if(F_CORPUS AND ZEPHOR_TESTS AND NOT ZEPHOR_FUZZ)
    add_test(NAME ${F_NAME}.replay COMMAND ${F_NAME} ${F_CORPUS})
    set_tests_properties(${F_NAME}.replay PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# zephor_add_bench(NAME <target> SOURCES ... LIBS ...)
function(zephor_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${B_NAME})
endfunction()
