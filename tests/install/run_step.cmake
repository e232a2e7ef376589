# run(<what> <output variable> <command>...): runs a command; a failure ends
# the test with the command's output.
function(run what output_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()
