# Helpers shared by the area folders. Sources are globbed per folder so that
# adding a file needs no edit here; CONFIGURE_DEPENDS re-globs on build.

# Tests, benchmarks and replays carry line tables only: full debug info
# made about a third of their compile time, and a failing test is read from
# its message and a line number.
function(velmar_line_tables target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endfunction()

# velmar_library(<target> DIRS <dir>... [DEPS <target>...])
function(velmar_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# velmar_test(<area> DEPS <target>...): one GoogleTest binary per area,
# test_<area> with "/" spelled "_", built from every .cpp below tests/<area>/
# except the sub-folders that are areas of their own (with a CMakeLists.txt).
function(velmar_test area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(base ${PROJECT_SOURCE_DIR}/tests/${area})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${base}/*.cpp)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${base}/*/CMakeLists.txt)
  foreach(list_file IN LISTS nested)
    get_filename_component(own ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${own}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name ${area})
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  velmar_line_tables(test_${name})
  target_compile_definitions(test_${name} PRIVATE
    VELMAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELMAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# velmar_fuzz(<name> SOURCE <file> DEPS <target>...): a libFuzzer target when
# VELMAR_FUZZ is on; always a replay test over fuzz/corpus/<name>/.
function(velmar_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  if(VELMAR_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    # All targets side by side in <build>/fuzz/, as the README runs them.
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  endif()
  if(VELMAR_TESTS)
    add_executable(replay_${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(replay_${name} PRIVATE ${ARG_DEPS})
    velmar_line_tables(replay_${name})
    add_test(NAME fuzz_replay.${name}
      COMMAND replay_${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
endfunction()

# velmar_bench(<name> DEPS <target>...): a Google Benchmark binary built from
# every .cpp of the calling folder.
function(velmar_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(bench_${name} ${sources})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  velmar_line_tables(bench_${name})
  target_compile_definitions(bench_${name} PRIVATE VELMAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# velmar_counter(<name> DEPS <target>...): an instruction counter, a plain
# program built from <name>.cpp of the calling folder and run under
# callgrind by the folder's count.sh; with valgrind's header, COUNT_START and
# COUNT_STOP (bench/support/callgrind.h) bound what callgrind counts.
function(velmar_counter name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  velmar_line_tables(${name})
  if(EXISTS /usr/include/valgrind/callgrind.h)
    target_compile_definitions(${name} PRIVATE VELMAR_HAVE_CALLGRIND=1)
  endif()
endfunction()
