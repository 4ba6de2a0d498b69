# Shared helpers: one way to add a library, one way to add a test.

set(MOSTREL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wformat=2 -Wno-missing-field-initializers)

# mostrel_add_library(<name> SOURCES ... [LINK ...])
function(mostrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_compile_options(${name} PRIVATE ${MOSTREL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# mostrel_add_program(<name> SOURCES ... [LINK ...])
function(mostrel_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MOSTREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
endfunction()

# mostrel_add_test(<name> LABEL <subsystem> [<label> ...] SOURCES ... [LINK ...] [DATABASE] [WINDOWS] [TIMEOUT s])
# A DATABASE test needs the private test servers; CTest starts them first
# (fixture "testdb") and stops them after the last test that needs them.
# A WINDOWS test shows windows: it runs on a private X server of its own
# (tests/support/xdisplay.sh), with a window manager, real window activation,
# focus and message boxes; every other test runs offscreen. PLACEMENT: a WINDOWS
# test of where windows place themselves, on the bare server (no window manager
# to move them).
function(mostrel_add_test name)
  cmake_parse_arguments(ARG "DATABASE;WINDOWS;PLACEMENT" "TIMEOUT" "SOURCES;LINK;LABEL" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MOSTREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} mostrel_testmain mostrel_testsupport GTest::gtest)
  set(env "MOSTREL_TEST_STATE=${MOSTREL_TESTDB_DIR}/state.env"
      "MOSTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "MOSTREL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_WINDOWS)
    set(display_options "")
    if(ARG_PLACEMENT)
      set(display_options --no-window-manager)
    endif()
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/xdisplay.sh ${display_options} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "${env}")
  if(ARG_DATABASE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED testdb)
  endif()
endfunction()
