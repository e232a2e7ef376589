# Builds a GoogleTest test of an FPGA model outside the tree against an
# install alone (find_package(morvane) COMPONENTS model_board_test) and runs it.
#
# cmake -D BUILD_DIR=... -D WORK_DIR=... -D SOURCE_DIR=<repository>
#       -D CXX_COMPILER=... -D CXX_FLAGS=... -D LINKER_FLAGS=... -D MODEL=<a model library>
#       -P model_board_test_out_of_tree.cmake
# The fixture is a static library: a sanitizer build's objects need the
# build's own flags (CXX_FLAGS, LINKER_FLAGS) in the test that links them.
cmake_minimum_required(VERSION 3.22)

include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

install_into_fresh_prefix(${BUILD_DIR})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/model_board_test DESTINATION ${WORK_DIR})
run("configuring the test" out ${CMAKE_COMMAND} -S ${WORK_DIR}/model_board_test -B ${WORK_DIR}/build
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DMODEL=${MODEL} "-DCMAKE_BUILD_RPATH=${prefix}/lib")
run("building the test" out ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("the test" out ${WORK_DIR}/build/model_test)
expect("the test" "${out}" "\\[  PASSED  \\] 1 test")
