# Helpers of the install tests (install_and_consume.cmake, static_consumer.cmake,
# fpga_model_out_of_tree.cmake).

# Installs the build at build_dir into WORK_DIR/prefix, a fresh one, and
# sets prefix to it.
macro(install_into_fresh_prefix build_dir)
  set(prefix ${WORK_DIR}/prefix)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  run("cmake --install" out ${CMAKE_COMMAND} --install ${build_dir} --prefix ${prefix})
endmacro()

# Runs a command; a failure ends the test with the command's output.
function(run what output_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected /${pattern}/ in:\n${text}")
  endif()
endfunction()

# Writes the ```c block under "## A first program" of README.md to file.
function(write_readme_program source_dir file)
  file(READ ${source_dir}/README.md readme)
  if(NOT readme MATCHES "\n## A first program[^\n]*\n([^`]|`[^`])*```c\n(([^`]|`[^`]|``[^`])*)```")
    message(FATAL_ERROR "README.md: no ```c block under \"## A first program\"")
  endif()
  file(WRITE ${file} "${CMAKE_MATCH_2}")
endfunction()
