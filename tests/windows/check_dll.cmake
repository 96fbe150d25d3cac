# Fails unless the Windows DLL given as DLL
#  - exports exactly MRQMIN, CASE and FUNCS, by these names, with ordinals 1, 2, 3;
#  - imports only from system DLLs (the compiler's run-time is linked in), and
#  - carries a version resource whose file description is the module's.
# OBJDUMP is the target's objdump (i686-w64-mingw32-objdump, ...).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()
set(failures)

# The export table. objdump lists the names under "[Ordinal/Name Pointer]
# Table", each with its index into the address table: ordinal = index + base.
if(NOT headers MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "no export table in ${DLL}")
endif()
set(base ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)"
       table "${headers}")
string(REGEX MATCHALL "\\[[ 0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
set(exports)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *([0-9]+)\\] (.*)$" "\\1;\\2" parts "${entry}")
  list(GET parts 0 index)
  list(GET parts 1 name)
  math(EXPR ordinal "${index} + ${base}")
  list(APPEND exports "${name}@${ordinal}")
endforeach()
list(SORT exports)
list(JOIN exports ", " exports)
if(NOT exports STREQUAL "CASE@2, FUNCS@3, MRQMIN@1")
  list(APPEND failures "exports (name@ordinal): ${exports}; expected CASE@2, FUNCS@3, MRQMIN@1")
endif()

# The import table: system DLLs only; no libgcc, libstdc++ or winpthread.
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
set(imports)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
  string(TOLOWER "${name}" lower)
  list(APPEND imports "${name}")
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|user32|advapi32|ntdll|api-ms-win-[a-z0-9-]+)\\.dll$")
    list(APPEND failures "imports a DLL that Windows lacks: ${name}")
  endif()
endforeach()

# The version resource: "FileDescription" and its value, both UTF-16LE, the
# value following its key after zero padding.
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} ${hex} PARENT_SCOPE)
endfunction()
file(READ ${DLL} image HEX)
utf16_hex("FileDescription" key)
utf16_hex("DLL for NON LINEAR least squares FITTING" description)
if(NOT image MATCHES "${key}(0000)+${description}0000")
  list(APPEND failures "no version resource with the file description of the module")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
list(JOIN imports ", " imports)
message(STATUS "exports: ${exports}; imports: ${imports}")
