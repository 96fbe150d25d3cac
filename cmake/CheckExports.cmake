# Fails unless the shared library LIBRARY defines exactly the functions
# CASE, FUNCS and MRQMIN in its dynamic symbol table, and no object.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *([A-Za-z]) (.*)$" "\\1 \\2" entry "${line}")
  list(APPEND names "${entry}")
endforeach()
list(SORT names)
set(expected "T CASE;T FUNCS;T MRQMIN")
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${names}")
