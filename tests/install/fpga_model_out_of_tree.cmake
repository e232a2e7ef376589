# Builds the example FPGA model outside the tree, against an install alone
# (find_package(morvane), target morvane::fpga_model), as a user copies it,
# and runs it behind the installed launcher.
#
# cmake -D BUILD_DIR=... -D WORK_DIR=... -D SOURCE_DIR=<repository>
#       -D CXX_COMPILER=... -D ACCESS=<register_access> -P fpga_model_out_of_tree.cmake
cmake_minimum_required(VERSION 3.22)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

install_into_fresh_prefix(${BUILD_DIR})
# A copy of the example folder, so nothing of the tree is near it.
file(COPY ${SOURCE_DIR}/examples/fpga-model DESTINATION ${WORK_DIR})
run("configuring the example" out ${CMAKE_COMMAND} -S ${WORK_DIR}/fpga-model -B ${WORK_DIR}/build
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("building the example" out ${CMAKE_COMMAND} --build ${WORK_DIR}/build --target morvane-fpga-example)
file(GLOB launcher ${prefix}/bin/morvane-sim)
run("the example behind the installed launcher" out ${launcher}
    --fpga-model ${WORK_DIR}/build/libmorvane-fpga-example.so -- ${ACCESS} read 0x0)
if(NOT out STREQUAL "0x4d565201\n")
  message(FATAL_ERROR "the example's ID register read: ${out}")
endif()
