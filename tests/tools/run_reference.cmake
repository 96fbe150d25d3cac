# Runs the tool on DATA and compares its report with REFERENCE (numbers within
# a relative tolerance). Invoked by CTest with -DTOOL -DCOMPARE -DDATA -DREFERENCE -DOUTPUT.
execute_process(COMMAND ${TOOL} fit ${DATA} --model line --start 1,1
                OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tarnex exited with ${status}")
endif()
# The first line names the data file by the path it was given; compare the rest.
file(STRINGS ${OUTPUT} lines)
list(REMOVE_AT lines 0)
list(JOIN lines "\n" body)
file(WRITE ${OUTPUT}.body "${body}\n")
execute_process(COMMAND ${COMPARE} ${OUTPUT}.body ${REFERENCE} 1e-6 RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "the output differs from the reference ${REFERENCE}")
endif()
