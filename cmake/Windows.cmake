# tarnex.dll for Windows hosts (included by src/CMakeLists.txt when WIN32).
#  - exports MRQMIN, CASE and FUNCS by name, undecorated, with ordinals 1 to 3
#    (windows/tarnex.def); on 32-bit Windows the routines are __stdcall;
#  - carries a version resource whose file description is the module's;
#  - links the compiler's run-time statically, so that it needs nothing but
#    system DLLs (KERNEL32.dll, msvcrt.dll).
set(TARNEX_WINDOWS_DIR ${PROJECT_SOURCE_DIR}/windows)

enable_language(RC)
configure_file(${TARNEX_WINDOWS_DIR}/tarnex.rc.in ${CMAKE_CURRENT_BINARY_DIR}/tarnex.rc @ONLY)
target_sources(tarnex PRIVATE ${TARNEX_WINDOWS_DIR}/tarnex.def
                              ${CMAKE_CURRENT_BINARY_DIR}/tarnex.rc)

# tarnex.dll, not libtarnex.dll: the name that hosts load. The host program of
# the tests sits beside it, where LoadLibrary looks first.
set_target_properties(tarnex PROPERTIES PREFIX "" OUTPUT_NAME tarnex
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

if(MINGW)
  # --enable-stdcall-fixup binds the plain names of the .def to the decorated
  # __stdcall symbols (and says so silently); --kill-at drops the decorated
  # duplicates that the dllexport attributes would add to the export table.
  target_link_options(tarnex PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--enable-stdcall-fixup -Wl,--kill-at -Wl,--no-undefined)
endif()

if(TARNEX_BUILD_WINDOWS_HOST)
  add_subdirectory(${TARNEX_WINDOWS_DIR} ${PROJECT_BINARY_DIR}/windows)
  if(NOT TARNEX_TESTING)  # otherwise tests/CMakeLists.txt adds them
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${PROJECT_BINARY_DIR}/tests/windows)
  endif()
endif()
