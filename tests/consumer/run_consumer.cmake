# Installs the build tree into a fresh prefix, fills registry hives in a
# fresh XDG tree from examples/setup.reg with the installed qzi18n, builds
# the consumer programs against the prefix with find_package(i18n) and with
# pkg-config, and runs them: the whole library (conversion, settings,
# comparison) and conversion alone.
# Variables: BUILD_DIR, SOURCE_DIR (the consumer project), SETUP_REG,
# WORK_DIR, CXX_COMPILER, SANITIZE (may be empty).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Every installed library and program finds what it links by its own run
# path ($ORIGIN), with nothing in LD_LIBRARY_PATH.
unset(ENV{LD_LIBRARY_PATH})
file(GLOB_RECURSE installed ${prefix}/*.so)
list(APPEND installed ${prefix}/bin/qzi18n)
foreach(object ${installed})
  execute_process(COMMAND ldd ${object} OUTPUT_VARIABLE deps RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR deps MATCHES "not found")
    message(FATAL_ERROR "${object} does not find its libraries:\n${deps}")
  endif()
endforeach()

set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/xdg/user)
set(ENV{XDG_CONFIG_DIRS} ${WORK_DIR}/xdg/machine)
run(${prefix}/bin/qzi18n registry import ${SETUP_REG})

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/i18n_consumer)
run(${WORK_DIR}/build/i18n_convert_consumer)

# The same programs through the pkg-config files.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_file ${prefix}/*/i18n.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
foreach(package i18n i18n-convert)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${package} OUTPUT_VARIABLE pc_flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${package}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir ${package} OUTPUT_VARIABLE libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(defines "")
  if(package STREQUAL "i18n")
    set(defines -DCONSUMER_SETTINGS)
  endif()
  run(${CXX_COMPILER} -std=c++11 ${flags} ${defines} ${SOURCE_DIR}/main.cpp -o ${WORK_DIR}/${package}_pc
      ${pc_flags} -Wl,-rpath,${libdir})
  run(${WORK_DIR}/${package}_pc)
endforeach()
