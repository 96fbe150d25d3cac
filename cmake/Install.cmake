# Installation (included by src/CMakeLists.txt when TARNEX_INSTALL is on):
#  - the shared library tarnex with its C header tarnex.h, and the static C++
#    API tarnex_api (which carries the library core) with include/tarnex/;
#  - the CMake package: find_package(tarnex) gives tarnex::tarnex and
#    tarnex::api (lib/cmake/tarnex/);
#  - tarnex.pc for C hosts: pkg-config --cflags --libs tarnex.
include(CMakePackageConfigHelpers)
set(TARNEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnex)

set(TARNEX_INSTALLED_TARGETS tarnex)
if(TARGET tarnex_api)  # not on a cross-build without the API's dependencies
  list(APPEND TARNEX_INSTALLED_TARGETS tarnex_api)
endif()
install(TARGETS ${TARNEX_INSTALLED_TARGETS} EXPORT tarnexTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tarnex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tarnex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT tarnexTargets NAMESPACE tarnex:: FILE tarnexTargets.cmake
        DESTINATION ${TARNEX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/tarnexConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/tarnexConfig.cmake
                              INSTALL_DESTINATION ${TARNEX_CMAKE_DIR})
# 0.x: a new minor version may break the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tarnexConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/tarnexConfig.cmake
              ${PROJECT_BINARY_DIR}/package/tarnexConfigVersion.cmake
        DESTINATION ${TARNEX_CMAKE_DIR})

# The .pc file finds the prefix from where it lies (${pcfiledir}), so that it
# holds for any `cmake --install --prefix`.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TARNEX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TARNEX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TARNEX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(TARNEX_PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/tarnex.pc.in
               ${PROJECT_BINARY_DIR}/package/tarnex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/tarnex.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
