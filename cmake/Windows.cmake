# Settings and helpers of the Windows cross build.

# Every binary links the runtime and zlib statically, so it needs only system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Tests run under Wine with a prefix inside the build tree.
set(WINE_TEST_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(WRITE ${WINE_RUN}
  "#!/bin/sh\nWINE_TEST_PREFIX='${WINE_TEST_PREFIX}' exec '${CMAKE_SOURCE_DIR}/tools/wine-run.sh' \"$@\"\n")
file(CHMOD ${WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN})

# GoogleTest from Debian's sources, built with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# A Windows path for a file of the build or source tree (Wine maps Z: to /).
function(to_wine_path out path)
  string(REPLACE "/" "\\" win "${path}")
  set(${out} "Z:${win}" PARENT_SCOPE)
endfunction()

# A test program that talks to the loopback servers: where it finds the
# misbehaving server's port file and the folders of nginx and the TLS nginx,
# as Windows paths with forward slashes (they need no escaping).
function(use_test_servers target)
  target_compile_definitions(${target} PRIVATE
    HTTP_FAULTS_PORT_FILE="Z:${HTTP_FAULTS_FOLDER}/port" NGINX_FOLDER="Z:${NGINX_FOLDER}"
    NGINX_TLS_FOLDER="Z:${NGINX_TLS_FOLDER}")
endfunction()

# add_wine_gtest(<target> SOURCES ... LIBS ... [LOCKS ...] [FIXTURES ...])
# A GoogleTest executable run under Wine; each test case becomes a ctest test
# that holds the LOCKS and requires the ctest FIXTURES.
function(add_wine_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LOCKS;FIXTURES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} testing_support GTest::gmock GTest::gtest)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${target}."
    TEST_LIST ${target}_TESTS
    PROPERTIES TIMEOUT 120)
  # NOTE: the discovery splits list values of PROPERTIES at their semicolons,
  # so locks and fixtures are set by a script that ctest runs after it.
  set(props "")
  if(ARG_LOCKS)
    string(APPEND props " RESOURCE_LOCK [==[${ARG_LOCKS}]==]")
  endif()
  if(ARG_FIXTURES)
    string(APPEND props " FIXTURES_REQUIRED [==[${ARG_FIXTURES}]==]")
  endif()
  if(props)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${script} "if(DEFINED ${target}_TESTS)\n"
                         "  set_tests_properties(\${${target}_TESTS} PROPERTIES${props})\n"
                         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# add_script_test(<name> <script.js> [LOCKS ...] [FIXTURES ...] [ARGS ...])
# A JScript file run by Wine's cscript against the registered DLLs of bin/,
# with the bin folder, a scratch folder and the ARGS as arguments; it also
# requires the ctest FIXTURES.
# NOTE: Wine's cscript exits 0 after an uncaught exception and prints
# nothing, so a script passes only when it prints "SCRIPT PASSED" at its end.
function(add_script_test name script)
  cmake_parse_arguments(ARG "" "" "LOCKS;FIXTURES;ARGS" ${ARGN})
  to_wine_path(win_script ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  to_wine_path(win_bin ${CMAKE_BINARY_DIR}/bin)
  to_wine_path(win_tmp ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  add_test(NAME script.${name}
    COMMAND ${WINE_RUN} cscript //nologo ${win_script} ${win_bin} ${win_tmp} ${ARG_ARGS})
  set_tests_properties(script.${name} PROPERTIES
    TIMEOUT 120
    FIXTURES_REQUIRED "dlls_registered;${ARG_FIXTURES}"
    PASS_REGULAR_EXPRESSION "SCRIPT PASSED"
    FAIL_REGULAR_EXPRESSION "FAILED")
  if(ARG_LOCKS)
    set_tests_properties(script.${name} PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
endfunction()

# Registers a DLL of bin/ in the test prefix before the script tests and
# unregisters it after them.
function(add_registration_fixture target)
  to_wine_path(win_dll ${CMAKE_BINARY_DIR}/bin/${target}.dll)
  add_test(NAME fixture.register_${target} COMMAND ${WINE_RUN} regsvr32 /s ${win_dll})
  add_test(NAME fixture.unregister_${target} COMMAND ${WINE_RUN} regsvr32 /u /s ${win_dll})
  set_tests_properties(fixture.register_${target} PROPERTIES FIXTURES_SETUP dlls_registered)
  set_tests_properties(fixture.unregister_${target} PROPERTIES FIXTURES_CLEANUP dlls_registered)
endfunction()

# Type library from an IDL file: <name>.tlb, <name>.h and <name>_i.c in the
# current binary folder.
execute_process(COMMAND dpkg -L libwine-dev OUTPUT_VARIABLE _wine_dev_files)
string(REGEX MATCH "[^\n]*/oaidl\\.idl" _oaidl "${_wine_dev_files}")
get_filename_component(WINE_IDL_DIR "${_oaidl}" DIRECTORY)
find_file(WINE_STDOLE2_TLB stdole2.tlb
  PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
get_filename_component(WINE_TLB_DIR "${WINE_STDOLE2_TLB}" DIRECTORY)

#
# add_type_library(<target> <idl> [IMPORTS <idl file>...]): the IMPORTS are
# IDL files of other folders that <idl> imports.
function(add_type_library target idl)
  cmake_parse_arguments(ARG "" "" "IMPORTS" ${ARGN})
  get_filename_component(name ${idl} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(includes -I ${WINE_IDL_DIR} -I ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(import ${ARG_IMPORTS})
    get_filename_component(import_dir ${import} DIRECTORY)
    list(APPEND includes -I ${import_dir})
  endforeach()
  add_custom_command(
    OUTPUT ${out}/${name}.tlb ${out}/${name}.h ${out}/${name}_i.c
    COMMAND ${MINGW_WIDL} ${includes} -L ${WINE_TLB_DIR}
            -t -o ${out}/${name}.tlb ${CMAKE_CURRENT_SOURCE_DIR}/${idl}
    COMMAND ${MINGW_WIDL} ${includes} -h -o ${out}/${name}.h ${CMAKE_CURRENT_SOURCE_DIR}/${idl}
    COMMAND ${MINGW_WIDL} ${includes} -u -o ${out}/${name}_i.c ${CMAKE_CURRENT_SOURCE_DIR}/${idl}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${idl} ${ARG_IMPORTS}
    COMMENT "Type library ${name}")
  add_library(${target} STATIC ${out}/${name}_i.c)
  target_include_directories(${target} PUBLIC ${out})
  add_custom_target(${target}_tlb DEPENDS ${out}/${name}.tlb)
  add_dependencies(${target} ${target}_tlb)
endfunction()

# add_resource_module(<target> <file.rc>): a DLL with resources and no code,
# bin/<target>.dll.
function(add_resource_module target rc)
  add_library(${target} SHARED ${rc})
  set_target_properties(${target} PROPERTIES PREFIX "" LINKER_LANGUAGE C)
  target_link_options(${target} PRIVATE -nostdlib -Wl,-e,0 -Wl,--exclude-all-symbols)
endfunction()

# add_language_modules(<owner> <lang>...): <owner>.<lang>.nls resource-only
# DLLs built from resources/<owner>.<lang>.rc beside bin/<owner>.dll.
function(add_language_modules owner)
  foreach(lang ${ARGN})
    set(target ${owner}_${lang}_nls)
    add_resource_module(${target} ${CMAKE_CURRENT_SOURCE_DIR}/resources/${owner}.${lang}.rc)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${owner}.${lang}" SUFFIX ".nls")
    list(APPEND targets ${target})
  endforeach()
  add_custom_target(${owner}_language_modules ALL DEPENDS ${targets})
endfunction()
