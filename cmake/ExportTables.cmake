# The .def files of tarn32.dll for the tree's word size. The 32-bit files in engine/exports map
# the published names onto stdcall-decorated symbols ("dbfOpen@4"); 64-bit Windows has one
# calling convention and no decoration, so the 64-bit files are the same tables with the "@n"
# suffixes dropped, written into the build tree.
function(tarn_export_tables export_def_var import_def_var)
  set(source ${PROJECT_SOURCE_DIR}/engine/exports)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(${export_def_var} ${source}/tarn32.def PARENT_SCOPE)
    set(${import_def_var} ${source}/tarn32_import.def PARENT_SCOPE)
    return()
  endif()
  foreach(name tarn32 tarn32_import)
    file(READ ${source}/${name}.def text)
    string(REGEX REPLACE "@[0-9]+" "" text "${text}")
    string(REPLACE "stdcall-decorated operations. Argument bytes follow the '@'."
                   "operations (64-bit: undecorated names)." text "${text}")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/exports/${name}.def CONTENT "${text}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}/${name}.def)
  endforeach()
  set(${export_def_var} ${CMAKE_BINARY_DIR}/exports/tarn32.def PARENT_SCOPE)
  set(${import_def_var} ${CMAKE_BINARY_DIR}/exports/tarn32_import.def PARENT_SCOPE)
endfunction()
