# The versions are set in the top-level CMakeLists.txt only: the project's
# (project(TarnDB VERSION ...)) for the DLL's version resource, dbfVersion, its about box,
# `tarn --version` and the package names, and the explorer's (TARN_EXPLORER_VERSION) for its
# about box and the update check. Both are written into tarn_version.h in the build tree;
# targets that need them link tarn_version.
set(TARN_VERSION_TEXT ${PROJECT_VERSION})
# "1.05": the minor number keeps its two digits in the text; the resource takes plain numbers.
math(EXPR TARN_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
math(EXPR TARN_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarn_version.h.in ${CMAKE_BINARY_DIR}/generated/tarn_version.h @ONLY)
add_library(tarn_version INTERFACE)
target_include_directories(tarn_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
