# Runs the generator on the committed records and compares its output with
# the source the build generated. Needs GENERATOR, CODE_PAGE, DATA_DIR,
# BUILT and OUTPUT.
execute_process(COMMAND ${GENERATOR} ${CODE_PAGE} ${DATA_DIR} ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "qzcp_generate ${CODE_PAGE} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT} ${OUTPUT} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${OUTPUT} differs from ${BUILT}")
endif()
file(REMOVE ${OUTPUT})
