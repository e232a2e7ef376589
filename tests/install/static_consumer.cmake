# Builds the library alone as libmorvane-1.0.a (-DBUILD_SHARED_LIBS=OFF),
# installs it into a fresh prefix, links the README's first C program with
# `pkg-config --static` alone and through the CMake package, and runs both
# under the launcher.
#
# cmake -D SOURCE_DIR=<repository> -D WORK_DIR=... -D LAUNCHER=... -D C_COMPILER=...
#       -D CXX_COMPILER=... -D BUILD_TYPE=... -D WARNING_FLAGS="..." -P static_consumer.cmake
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("configuring the static library" out ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
    -DBUILD_SHARED_LIBS=OFF -DMORVANE_BUILD_TOOLS=OFF -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_INSTALL_PREFIX=${prefix}
    -DCMAKE_INSTALL_LIBDIR=lib)
run("building the static library" out ${CMAKE_COMMAND} --build ${WORK_DIR}/build --parallel 4)
run("installing the static library" out ${CMAKE_COMMAND} --install ${WORK_DIR}/build)
file(GLOB shared ${prefix}/lib/libmorvane-1.0.so*)
if(shared OR NOT EXISTS ${prefix}/lib/libmorvane-1.0.a)
  message(FATAL_ERROR "expected libmorvane-1.0.a alone, found: ${shared}")
endif()

write_readme_program(${SOURCE_DIR} ${WORK_DIR}/first_program.c)
run("pkg-config --static" flags ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
    pkg-config --cflags --libs --static morvane-1.0)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(warnings UNIX_COMMAND "${WARNING_FLAGS}")
run("linking the README's program statically" out ${C_COMPILER} ${warnings} ${WORK_DIR}/first_program.c ${flags}
    -o ${WORK_DIR}/first_program)
run("configuring the CMake consumer" out ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/static -B ${WORK_DIR}/cmake
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DPROGRAM=${WORK_DIR}/first_program.c -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("building the CMake consumer" out ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)

foreach(program first_program cmake/first_program)
  run("ldd ${program}" linked ldd ${WORK_DIR}/${program})
  if(linked MATCHES "libmorvane")
    message(FATAL_ERROR "${program} loads a shared libmorvane:\n${linked}")
  endif()
  run("${program}" out ${LAUNCHER} --boards 2 -- ${WORK_DIR}/${program})
  expect("${program}" "${out}" "^2 board\\(s\\), register 0x10 = 0xc0ffee\n$")
endforeach()
