# morvane_link_beside(<target> <folder> <library target>...)
# After <target> is linked, <folder> of the build tree holds a link to each
# shared library under its soname: where a RUNPATH relative to $ORIGIN, the
# same as installed, finds them.
function(morvane_link_beside target folder)
  if(NOT BUILD_SHARED_LIBS)
    return()
  endif()
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${folder})
  foreach(library IN LISTS ARGN)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_SONAME_FILE:${library}>
         ${folder}/$<TARGET_SONAME_FILE_NAME:${library}>)
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
endfunction()
