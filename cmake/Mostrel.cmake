# Shared helpers: one way to add a library, a program, a test or a benchmark.
# Every helper refuses keywords it does not know, so a mistyped one stops the
# configure step instead of being dropped silently.

set(MOSTREL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wformat=2 -Wno-missing-field-initializers)

option(MOSTREL_PCH "Precompile the Qt headers of each library" ON)

# The Qt headers nearly every file of a library includes; the windows' libraries
# add the widget kit.
set(MOSTREL_PCH_CORE <QDate> <QDateTime> <QHash> <QList> <QSqlDatabase> <QSqlQuery> <QString> <QStringList> <QVariant>)
set(MOSTREL_PCH_WIDGETS <QDialog> <QLabel> <QLineEdit> <QPushButton> <QTableView> <QVBoxLayout> <QWidget>)

# Stops the configure step on a keyword the calling helper does not know or a
# keyword given without values.
macro(_mostrel_check_arguments helper name)
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${helper}(${name}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${helper}(${name}): no values after: ${ARG_KEYWORDS_MISSING_VALUES}")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "${helper}(${name}): SOURCES missing")
  endif()
endmacro()

# The one include root of the folder being configured: src/, tests/ or bench/,
# so every header is included by one path, "pos/SaleRules.h" style.
function(_mostrel_include_root out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set(${out} ${PROJECT_SOURCE_DIR}/${top} PARENT_SCOPE)
endfunction()

# Compiler warnings for C++ sources (a target may hold a C file too).
function(_mostrel_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${MOSTREL_WARNINGS}>)
endfunction()

# mostrel_add_library(<name> SOURCES ... [LINK ...] [WIDGETS])
# WIDGETS: the library holds windows; its precompiled header takes the widget kit.
function(mostrel_add_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LINK" ${ARGN})
  _mostrel_check_arguments(mostrel_add_library ${name})
  add_library(${name} STATIC ${ARG_SOURCES})
  _mostrel_include_root(root)
  target_include_directories(${name} PUBLIC ${root})
  _mostrel_warnings(${name})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  if(MOSTREL_PCH)
    set(headers ${MOSTREL_PCH_CORE})
    if(ARG_WIDGETS)
      list(APPEND headers ${MOSTREL_PCH_WIDGETS})
    endif()
    target_precompile_headers(${name} PRIVATE ${headers})
  endif()
endfunction()

# mostrel_add_program(<name> SOURCES ... [LINK ...])
function(mostrel_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  _mostrel_check_arguments(mostrel_add_program ${name})
  add_executable(${name} ${ARG_SOURCES})
  _mostrel_include_root(root)
  target_include_directories(${name} PRIVATE ${root})
  _mostrel_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
endfunction()

# mostrel_add_bench(<name> SOURCES ... [LINK ...] [GOOGLE])
# A benchmark program; GOOGLE: it is written with Google Benchmark. The target
# "benchmarks" builds them all, and scripts/bench.sh runs every program it lists.
function(mostrel_add_bench name)
  cmake_parse_arguments(ARG "GOOGLE" "" "SOURCES;LINK" ${ARGN})
  _mostrel_check_arguments(mostrel_add_bench ${name})
  if(NOT name MATCHES "^bench_")
    message(FATAL_ERROR "mostrel_add_bench(${name}): benchmark programs are named bench_*")
  endif()
  if(ARG_GOOGLE)
    find_package(benchmark REQUIRED)
    list(APPEND ARG_LINK benchmark::benchmark)
  endif()
  mostrel_add_program(${name} SOURCES ${ARG_SOURCES} LINK ${ARG_LINK})
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
  set_property(GLOBAL APPEND PROPERTY MOSTREL_BENCHMARKS $<TARGET_FILE:${name}>)
endfunction()

# mostrel_add_test(<name> LABEL <subsystem> [<label> ...] SOURCES ... [LINK ...] [DATABASE] [CLUSTER] [WINDOWS] [PLACEMENT] [TIMEOUT s])
# A DATABASE test needs the private test servers; CTest starts them first
# (fixture "testdb") and stops them after the last test that needs them.
# A CLUSTER test needs them and the three-node cluster (fixture "cluster"); it
# carries the label "cluster", and cluster tests run one at a time (they stop
# and start nodes).
# A WINDOWS test shows windows: it runs on a private X server of its own
# (tests/support/xdisplay.sh), with a window manager, real window activation,
# focus and message boxes; every other test runs offscreen. PLACEMENT: a WINDOWS
# test of where windows place themselves, on the bare server (no window manager
# to move them).
function(mostrel_add_test name)
  cmake_parse_arguments(ARG "DATABASE;CLUSTER;WINDOWS;PLACEMENT" "TIMEOUT" "SOURCES;LINK;LABEL" ${ARGN})
  _mostrel_check_arguments(mostrel_add_test ${name})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "mostrel_add_test(${name}): LABEL missing")
  endif()
  if(ARG_PLACEMENT AND NOT ARG_WINDOWS)
    message(FATAL_ERROR "mostrel_add_test(${name}): PLACEMENT needs WINDOWS")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  mostrel_add_program(${name} SOURCES ${ARG_SOURCES}
    LINK ${ARG_LINK} mostrel_testmain mostrel_testsupport GTest::gtest)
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
  if(ARG_CLUSTER)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "testdb;cluster" RESOURCE_LOCK cluster
                         LABELS "${ARG_LABEL};cluster")
  elseif(ARG_DATABASE)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED testdb)
  endif()
endfunction()
