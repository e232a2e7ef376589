# MORVANE_PYTHON: an interpreter that has pytest, for the binding's tests and
# its API pages (the binding's pytest plugin imports it).  The first python3 on
# PATH may lack it; Debian's /usr/bin/python3 has it with python3-pytest.
set(MORVANE_PYTHON "" CACHE FILEPATH "Python interpreter with pytest for the binding's tests (found when empty)")
if(NOT MORVANE_PYTHON)
  find_program(MORVANE_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(MORVANE_PATH_PYTHON python3)
  foreach(candidate IN ITEMS ${MORVANE_SYSTEM_PYTHON} ${MORVANE_PATH_PYTHON})
    execute_process(COMMAND ${candidate} -c "import pytest"
                    RESULT_VARIABLE lacks_pytest OUTPUT_QUIET ERROR_QUIET)
    if(lacks_pytest EQUAL 0)
      set(MORVANE_PYTHON ${candidate} CACHE FILEPATH "Python interpreter with pytest for the binding's tests" FORCE)
      break()
    endif()
  endforeach()
endif()

