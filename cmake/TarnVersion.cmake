# The one version of every deliverable is the project's (project(TarnDB VERSION ...)): it is
# written into tarn_version.h in the build tree, which the DLL's version resource, dbfVersion,
# the about boxes, the update check and `tarn --version` include, and the packages are named
# with it. Targets that need it link tarn_version.
set(TARN_VERSION_TEXT ${PROJECT_VERSION})
# "1.05": the minor number keeps its two digits in the text; the resource takes plain numbers.
math(EXPR TARN_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
math(EXPR TARN_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarn_version.h.in ${CMAKE_BINARY_DIR}/generated/tarn_version.h @ONLY)
add_library(tarn_version INTERFACE)
target_include_directories(tarn_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
