# The release configuration builds what a user installs: optimised, unused
# functions and data dropped, stripped. The debug information of every linked
# binary stays beside it in the build tree as <binary>.debug, which the
# stripped binary names in its .gnu_debuglink section for debuggers.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-g -ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
  set(split_debug_info
    "${CMAKE_OBJCOPY} --only-keep-debug <TARGET> <TARGET>.debug"
    "${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=<TARGET>.debug <TARGET>")
  list(APPEND CMAKE_CXX_CREATE_SHARED_LIBRARY ${split_debug_info})
  list(APPEND CMAKE_CXX_LINK_EXECUTABLE ${split_debug_info})
endif()

# add_deliverables(<target>...): the `deliverables` target builds these and
# what they need, and nothing else (no tests).
function(add_deliverables)
  add_custom_target(deliverables)
  add_dependencies(deliverables ${ARGN})
endfunction()
