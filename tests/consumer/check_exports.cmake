# Installs the build tree into a fresh prefix and compares the dynamic
# symbols each installed library defines (nm -D --defined-only, demangled)
# with the committed list exports/<file>.txt: a library exports its public
# API and nothing else. With -DUPDATE=ON the lists are rewritten instead
# (after a deliberate change of the API; review the diff).
# Variables: BUILD_DIR, LIST_DIR, WORK_DIR, NM, UPDATE.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install into ${WORK_DIR} failed")
endif()

# Every shared object of the install: libraries, the data libraries (one
# list for all, they are built alike) and the tool's module.
file(GLOB_RECURSE objects ${WORK_DIR}/*.so)
set(failed "")
foreach(object ${objects})
  get_filename_component(name ${object} NAME_WE)
  string(REGEX REPLACE "^QZCP_[0-9]+$" "QZCP_data" name ${name})
  execute_process(COMMAND ${NM} -D -C --defined-only ${object} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  # "address type name": the name alone, once (complete and base object
  # constructors demangle alike).
  string(REGEX REPLACE "(^|\n)[0-9a-f]+ [A-Za-z] " "\\1" out "${out}")
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" symbols "${out}")
  list(REMOVE_ITEM symbols "")
  list(REMOVE_DUPLICATES symbols)
  list(SORT symbols)
  list(JOIN symbols "\n" text)
  set(list_file ${LIST_DIR}/${name}.txt)
  if(UPDATE)
    file(WRITE ${list_file} "${text}\n")
    continue()
  endif()
  if(NOT EXISTS ${list_file})
    string(APPEND failed "${object}: no list ${list_file}\n")
    continue()
  endif()
  file(READ ${list_file} want)
  if(NOT "${text}\n" STREQUAL "${want}")
    file(WRITE ${WORK_DIR}/${name}.txt "${text}\n")
    execute_process(COMMAND diff -u ${list_file} ${WORK_DIR}/${name}.txt OUTPUT_VARIABLE diff)
    string(APPEND failed "${object} exports other symbols than ${list_file}:\n${diff}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}After a deliberate API change: cmake -DUPDATE=ON -DBUILD_DIR=... "
          "-DLIST_DIR=... -DWORK_DIR=... -DNM=nm -P check_exports.cmake")
endif()
