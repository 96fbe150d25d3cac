# Fails unless the objects among OBJECTS whose path matches MATCH (the AVX2
# copy of some loops) define exactly one function outside themselves, their
# entry point ENTRY (a qualified name). Any other (an inline function of a
# header, a template's instance) could be taken by the linker for the baseline
# copy of the same name and run on a processor without AVX2. Data (such as the
# type descriptors that the sanitizers' instrumentation emits) holds no code:
# only functions count (nm's T, W and i).
set(names)
set(found FALSE)
foreach(object IN LISTS OBJECTS)
  if(NOT object MATCHES "${MATCH}")
    continue()
  endif()
  set(found TRUE)
  execute_process(COMMAND nm -C --defined-only --extern-only ${object}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *([A-Za-z]) ([^(]*).*$" "\\1 \\2" entry "${line}")
    if(entry MATCHES "^[TWi] ")
      list(APPEND names "${entry}")
    endif()
  endforeach()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no object matches ${MATCH} in ${OBJECTS}")
endif()
if(NOT names STREQUAL "T ${ENTRY}")
  message(FATAL_ERROR "defined: ${names}\nexpected: T ${ENTRY}")
endif()
message(STATUS "defined: ${names}")
