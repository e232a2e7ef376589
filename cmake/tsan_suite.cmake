# The target tsan_suite builds what the tests labelled tsan run, so that the
# ThreadSanitizer run (make check-tsan) compiles that and not the whole tree.
add_custom_target(tsan_suite)

# morvane_tsan_needs(<target>...): tsan_suite builds them (and what they
# depend on).
function(morvane_tsan_needs)
  add_dependencies(tsan_suite ${ARGN})
endfunction()

# morvane_tsan_needs_if_labelled(<target> <test properties>...): the test
# helpers' hook, so that a label tsan and the build of its test cannot part.
function(morvane_tsan_needs_if_labelled target)
  if("tsan" IN_LIST ARGN)
    morvane_tsan_needs(${target})
  endif()
endfunction()
