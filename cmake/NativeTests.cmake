# Native tests of the portable code, under the address and undefined-behaviour
# sanitizers.

# add_native_gtest(<target> SOURCES <files...> LIBS <libraries...>): a
# GoogleTest program whose cases are the tests native.<target>.<Suite>.<Test>.
function(add_native_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  target_compile_options(${target} PRIVATE -fsanitize=address,undefined)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  gtest_discover_tests(${target} TEST_PREFIX "native.${target}.")
endfunction()

# add_native_fuzz(<target> TEST <test name> SOURCES <files...> ARGS <arguments...>):
# a libFuzzer program run as one test with `ARGS`; only with clang.
function(add_native_fuzz target)
  cmake_parse_arguments(ARG "" "TEST" "SOURCES;ARGS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES Clang)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_test(NAME ${ARG_TEST} COMMAND ${target} ${ARG_ARGS})
  set_tests_properties(${ARG_TEST} PROPERTIES TIMEOUT 120)
endfunction()
