# Install rules that belong to no single part (texts, help files, the library's pkg-config and
# CMake package files) and the packages made from an installed tree: natively a Debian package
# (CPack), on Windows an NSIS installer and a zip (target windows_packages). Included at the
# end of the top-level CMakeLists.txt, when every target and help file is known.

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/LICENSE.txt
          DESTINATION ${TARN_INSTALL_DOCDIR} COMPONENT runtime)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TARN_INSTALL_DOCDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/LICENSE.txt DESTINATION ${TARN_INSTALL_DOCDIR}
          RENAME copyright COMPONENT runtime)
endif()
get_property(TARN_HELP_FILES_TO_INSTALL GLOBAL PROPERTY TARN_HELP_FILES)
if(TARN_HELP_FILES_TO_INSTALL)
  install(FILES ${TARN_HELP_FILES_TO_INSTALL} DESTINATION ${TARN_INSTALL_HELPDIR} COMPONENT runtime)
endif()

if(WIN32)
  # Installs the tree's components into build/package/stage and makes the installer and the
  # zip from them (packaging/windows_packages.cmake).
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TARN_WINDOWS_FLAVOUR win64)
  else()
    set(TARN_WINDOWS_FLAVOUR win32)
  endif()
  find_program(TARN_MAKENSIS makensis)
  add_custom_target(windows_packages
    COMMAND ${CMAKE_COMMAND} -DTREE=${CMAKE_BINARY_DIR} -DOUT=${CMAKE_BINARY_DIR}/package
            -DFLAVOUR=${TARN_WINDOWS_FLAVOUR} -DVERSION=${PROJECT_VERSION}
            -DUPDATE_SERIAL=${TARN_UPDATE_SERIAL} -DMAKENSIS=${TARN_MAKENSIS}
            -DSCRIPT=${PROJECT_SOURCE_DIR}/packaging/tarndb.nsi
            -P ${PROJECT_SOURCE_DIR}/packaging/windows_packages.cmake
    COMMENT "Windows installer and zip in ${CMAKE_BINARY_DIR}/package" VERBATIM)
  foreach(target tarn32 tarn32_import zlib_dll tarn tarn_sqlite kvrexplore)
    if(TARGET ${target})
      add_dependencies(windows_packages ${target})
    endif()
  endforeach()
  return()
endif()

# pkg-config: the prefix is the one installed into (cmake --install --prefix, or /usr in the
# Debian package), so the file is completed at install time, straight into its destination
# (two installs of one tree at a time must not share a file).
set(TARN_PC_PREFIX "@TARN_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/packaging/tarn32.pc.in ${CMAKE_BINARY_DIR}/packaging/tarn32.pc.in @ONLY)
install(CODE "set(TARN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARN_INSTALL_LIBDIR}/pkgconfig/tarn32.pc\")
  message(STATUS \"Installing: \${pc}\")
  configure_file(\"${CMAKE_BINARY_DIR}/packaging/tarn32.pc.in\" \"\${pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")"
  COMPONENT development)

# find_package(TarnDB): TarnDB::tarn32.
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnDBConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/packaging/TarnDBConfig.cmake INSTALL_DESTINATION ${TARN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/TarnDBConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/TarnDBConfig.cmake ${CMAKE_BINARY_DIR}/packaging/TarnDBConfigVersion.cmake
        DESTINATION ${TARN_INSTALL_CMAKEDIR} COMPONENT development)
install(EXPORT TarnDBTargets NAMESPACE TarnDB:: DESTINATION ${TARN_INSTALL_CMAKEDIR} COMPONENT development)

# The Debian package (cpack -G DEB in a tree configured with -DCMAKE_INSTALL_PREFIX=/usr, which
# gives the multiarch library folder): library, header, pkg-config and CMake files, the tool.
set(CPACK_PACKAGE_NAME tarndb)
set(CPACK_PACKAGE_VENDOR "The TarnDB developers")
set(CPACK_PACKAGE_CONTACT "The TarnDB developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compact embedded database: the tarn32 library and the tarn tool")
set(CPACK_PACKAGE_DESCRIPTION
    "TarnDB stores numbered records in .kvr files, optionally compressed and encrypted, with up to 16 secondary indexes and shared access between processes. This package holds the library libtarn32.so, its header tarn32.h, pkg-config and CMake package files, and the command-line tool tarn.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# zlib is loaded at run time for the zlib record method, so no linker dependency names it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS zlib1g)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
