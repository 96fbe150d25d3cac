# Fails unless the objects OBJECTS (the AVX2 copy of the expression evaluator's
# loops) define exactly one symbol outside themselves, its entry point
# tarnex::expr::RunBlockAvx2. Any other (an inline function of a header, a
# template's instance) could be taken by the linker for the baseline copy of
# the same name and run on a processor without AVX2.
set(names)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND nm -C --defined-only --extern-only ${object}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *([A-Za-z]) ([^(]*).*$" "\\1 \\2" entry "${line}")
    list(APPEND names "${entry}")
  endforeach()
endforeach()
set(expected "T tarnex::expr::RunBlockAvx2")
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "defined: ${names}\nexpected: ${expected}")
endif()
message(STATUS "defined: ${names}")
