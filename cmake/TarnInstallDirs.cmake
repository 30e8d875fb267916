# Where `cmake --install` puts each kind of file. Natively the usual Unix layout (with Debian's
# multiarch library folder when the prefix is /usr). On Windows one program folder: the
# programs, tarn32.dll, ZLIB.DLL, the help files and the texts side by side (the explorer finds
# its help file and its settings beside itself), and the developer files in include\ and lib\.
#
# Components: runtime (ZLIB.DLL, texts, help), explorer, tool, development (the library with its
# header, import library, .def, pkg-config file and CMake package files).
if(WIN32)
  set(TARN_INSTALL_BINDIR .)
  set(TARN_INSTALL_LIBDIR lib)
  set(TARN_INSTALL_INCLUDEDIR include)
  set(TARN_INSTALL_DOCDIR .)
  set(TARN_INSTALL_HELPDIR .)
else()
  include(GNUInstallDirs)
  set(TARN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(TARN_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(TARN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(TARN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarndb)
  set(TARN_INSTALL_HELPDIR ${TARN_INSTALL_DOCDIR})
endif()
set(TARN_INSTALL_CMAKEDIR ${TARN_INSTALL_LIBDIR}/cmake/TarnDB)

# Help files are built elsewhere in the tree: each builder appends its outputs to the global
# property TARN_HELP_FILES, installed at the end of the top-level CMakeLists.txt beside the
# explorer (Windows) or with the documentation.
