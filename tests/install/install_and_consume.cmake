# Installs the build into a fresh prefix and builds applications against
# that install alone, as a user would:
#   - the README's first C program, with `pkg-config --cflags --libs morvane-1.0`;
#   - a C++ program using Fx3Device, through find_package(morvane 1.0 CONFIG);
#   - a C program with a global.h of its own, through pkg-config and through
#     the CMake package on a machine without Boost.
# They then run under the launcher against two virtual boards.
#
# cmake -D BUILD_DIR=... -D WORK_DIR=... -D SOURCE_DIR=<repository> -D LAUNCHER=...
#       -D C_COMPILER=... -D CXX_COMPILER=... -D LIBDIR=<lib folder under the prefix>
#       -D UDEV_RULES_DIR=... -D VERSION=<project version> -D WARNING_FLAGS="..."
#       -P install_and_consume.cmake
cmake_minimum_required(VERSION 3.22)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

install_into_fresh_prefix(${BUILD_DIR})
if(IS_ABSOLUTE "${UDEV_RULES_DIR}")
  set(rules ${UDEV_RULES_DIR}/60-morvane.rules)
else()
  set(rules ${prefix}/${UDEV_RULES_DIR}/60-morvane.rules)
endif()
foreach(file ${LIBDIR}/libmorvane-1.0.so ${LIBDIR}/libmorvane-1.0.so.0 include/morvane.h
             include/morvane-1.0/fx3device.h ${LIBDIR}/pkgconfig/morvane-1.0.pc ${LIBDIR}/pkgconfig/morvane-sim-model.pc
             include/morvane-sim/fpga_model.h include/morvane-sim/fpga_bus.h include/morvane-sim/fpga_bus/axi4.h
             ${LIBDIR}/pkgconfig/morvane-sim-fpga-bus.pc
             ${LIBDIR}/cmake/morvane/morvaneConfig.cmake ${LIBDIR}/cmake/morvane/morvaneConfigVersion.cmake
             ${LIBDIR}/libmorvane-util-1.0.so include/morvane-util.h ${LIBDIR}/pkgconfig/morvane-util-1.0.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${rules} rules_text)
foreach(product 00f1 00f3)
  expect("udev rules" "${rules_text}"
         "ATTR{idVendor}==\"04b4\", ATTR{idProduct}==\"${product}\", TAG\\+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"\n")
endforeach()

# ---- the C program of the README, through pkg-config ---------------------------
write_readme_program(${SOURCE_DIR} ${WORK_DIR}/first_program.c)

set(pkg_config env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig pkg-config)
run("pkg-config --cflags --libs" flags ${CMAKE_COMMAND} -E ${pkg_config} --cflags --libs morvane-1.0)
expect("pkg-config" "${flags}" "^-I${prefix}/include .*-L${prefix}/${LIBDIR} -lmorvane-1.0")
if(flags MATCHES "include/morvane-1.0")
  message(FATAL_ERROR "pkg-config puts the class header folder on the include path: ${flags}")
endif()
run("pkg-config --variable=libdir" libdir ${CMAKE_COMMAND} -E ${pkg_config} --variable=libdir morvane-1.0)
string(STRIP "${flags}" flags)
string(STRIP "${libdir}" libdir)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(warnings UNIX_COMMAND "${WARNING_FLAGS}")
run("compiling the README's program" out ${C_COMPILER} ${warnings} ${WORK_DIR}/first_program.c ${flags}
    -Wl,-rpath,${libdir} -o ${WORK_DIR}/first_program)
# The library's flags first: the application's own global.h must still win.
run("compiling a program with its own global.h" out ${C_COMPILER} ${warnings} ${CMAKE_CURRENT_LIST_DIR}/app_headers/own_global.c
    ${flags} -I${CMAKE_CURRENT_LIST_DIR}/app_headers -Wl,-rpath,${libdir} -o ${WORK_DIR}/own_global)
# An FPGA model plug-in, with the flags of morvane-sim-model.pc alone.
run("pkg-config --cflags morvane-sim-model" model_flags ${CMAKE_COMMAND} -E ${pkg_config} --cflags morvane-sim-model)
expect("pkg-config morvane-sim-model" "${model_flags}" "^-I${prefix}/include")
string(STRIP "${model_flags}" model_flags)
run("compiling a model against the install" out ${C_COMPILER} ${warnings} -shared -fPIC ${model_flags}
    ${SOURCE_DIR}/tests/fpga_model/picky_model.c -o ${WORK_DIR}/picky_model.so)
run("the program with its own global.h" out ${WORK_DIR}/own_global)
expect("the program with its own global.h" "${out}" "^the application's global.h, library ${VERSION}\n$")

# ---- the companion library's listing, through its pkg-config file ----------------
run("pkg-config morvane-util-1.0" util_flags ${CMAKE_COMMAND} -E ${pkg_config} --cflags --libs morvane-util-1.0)
expect("pkg-config morvane-util-1.0" "${util_flags}" "-I${prefix}/include .*-L${prefix}/${LIBDIR} -lmorvane-util-1.0")
string(STRIP "${util_flags}" util_flags)
separate_arguments(util_flags UNIX_COMMAND "${util_flags}")
run("compiling the listing program" out ${C_COMPILER} ${warnings} ${CMAKE_CURRENT_LIST_DIR}/util_consumer.c
    ${util_flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/util_consumer)

# ---- the C++ program, through the CMake package -----------------------------------
run("configuring the C++ consumer" out ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/cxx -B ${WORK_DIR}/cxx
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${WARNING_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix}
    -DEXPECTED_PREFIX=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("building the C++ consumer" out ${CMAKE_COMMAND} --build ${WORK_DIR}/cxx)

# ---- a C program through the CMake package, Boost out of reach ----------------------
run("configuring the C consumer" out ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/c -B ${WORK_DIR}/c
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${WARNING_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("building the C consumer" out ${CMAKE_COMMAND} --build ${WORK_DIR}/c)
run("the C consumer" out ${WORK_DIR}/c/own_global)
expect("the C consumer" "${out}" "^the application's global.h, library ${VERSION}\n$")

# ---- both run from the install, under the launcher ---------------------------------
foreach(program first_program cxx/cxx_consumer util_consumer)
  run("ldd ${program}" linked ldd ${WORK_DIR}/${program})
  if(program STREQUAL "util_consumer")
    expect("${program} links" "${linked}" "libmorvane-util-1.0.so.0 => ${prefix}/${LIBDIR}/libmorvane-util-1.0.so.0")
  else()
    expect("${program} links" "${linked}" "libmorvane-1.0.so.0 => ${prefix}/${LIBDIR}/libmorvane-1.0.so.0")
  endif()
endforeach()
# The installed tool finds the library of its own prefix with no help:
# a RUNPATH relative to the executable.
if(EXISTS ${prefix}/bin/mvtool)
  run("readelf of the installed mvtool" dynamic readelf -d ${prefix}/bin/mvtool)
  expect("mvtool's RUNPATH" "${dynamic}" "RUNPATH[^\n]*\\[\\$ORIGIN/\\.\\./${LIBDIR}\\]")
  run("ldd of the installed mvtool" linked env -u LD_LIBRARY_PATH ldd ${prefix}/bin/mvtool)
  expect("the installed mvtool links" "${linked}" "libmorvane-1.0.so.0 => ${prefix}/bin/\\.\\./${LIBDIR}/libmorvane-1.0.so.0")
  run("the installed mvtool --version" out env -u LD_LIBRARY_PATH ${prefix}/bin/mvtool --version)
  expect("the installed mvtool --version" "${out}" "^mvtool ${VERSION}, libmorvane 1\\.0\\.0\n$")
endif()

run("the listing program" out ${LAUNCHER} --boards 2 -- ${WORK_DIR}/util_consumer)
expect("the listing program" "${out}" "^2 board\\(s\\)\n1-1 MV000001 5000M usable\n1-2 MV000002 5000M usable\n$")
run("the README's program" out ${LAUNCHER} --boards 2 -- ${WORK_DIR}/first_program)
expect("the README's program" "${out}" "^2 board\\(s\\), register 0x10 = 0xc0ffee\n$")
execute_process(COMMAND ${LAUNCHER} --boards 0 -- ${WORK_DIR}/first_program RESULT_VARIABLE status ERROR_VARIABLE out)
if(NOT status EQUAL 1 OR NOT out STREQUAL "morvane: no board with ids 04b4:00f1 found\n")
  message(FATAL_ERROR "the README's program without a board: status ${status}, said:\n${out}")
endif()
run("the C++ consumer" out ${LAUNCHER} --boards 2 -- ${WORK_DIR}/cxx/cxx_consumer)
string(REPLACE "." "\\." version "${VERSION}")
expect("the C++ consumer" "${out}" "^header ${version}, 2 board\\(s\\)\n")
foreach(serial MV000001 MV000002)
  expect("the C++ consumer" "${out}" "serial ${serial}: register 0x20 = 0x5eed000[01]\n")
endforeach()
