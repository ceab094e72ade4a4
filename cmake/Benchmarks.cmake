# Benchmarks give figures, not verdicts: `all` never builds them; the target
# `benchmarks` (what `make bench` builds) builds every one.
add_custom_target(benchmarks)

# Marks each target as a benchmark.
function(add_to_benchmarks)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    add_dependencies(benchmarks ${target})
  endforeach()
endfunction()
