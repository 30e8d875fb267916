# Makes the Windows packages of one build tree (cmake -P, run by the target windows_packages):
#   OUT/TarnDB-VERSION-FLAVOUR-setup.exe   NSIS installer built from SCRIPT with MAKENSIS
#   OUT/TarnDB-VERSION-FLAVOUR.zip         the same files in one folder
#   OUT/files.txt                          every installed file, relative to the program folder
# Each install component goes into its own staging folder (OUT/stage/COMPONENT), so that the
# installer can offer them as sections; the uninstaller deletes exactly the files listed.
cmake_minimum_required(VERSION 3.20)
foreach(variable TREE OUT FLAVOUR VERSION UPDATE_SERIAL MAKENSIS SCRIPT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "windows_packages.cmake: ${variable} not given")
  endif()
endforeach()
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis not found: run scripts/setup.sh (Debian package nsis)")
endif()

set(components runtime explorer tool development)
set(base TarnDB-${VERSION}-${FLAVOUR})
file(REMOVE_RECURSE ${OUT}/stage ${OUT}/zip ${OUT}/nsis)
file(MAKE_DIRECTORY ${OUT}/nsis ${OUT}/zip/${base})

set(all_files "")
set(all_folders "")
foreach(component ${components})
  set(stage ${OUT}/stage/${component})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${TREE} --prefix ${stage} --component ${component} --strip
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "installing component ${component} of ${TREE} failed")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
  list(SORT files)
  # One SetOutPath per folder, then its files; source paths as makensis on this host reads them.
  set(nsh "")
  set(current_folder "-")
  foreach(file ${files})
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT "${folder}" STREQUAL "${current_folder}")
      string(REPLACE "/" "\\" windows_folder "${folder}")
      if(folder)
        string(APPEND nsh "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
        list(APPEND all_folders ${folder})
      else()
        string(APPEND nsh "SetOutPath \"$INSTDIR\"\n")
      endif()
      set(current_folder "${folder}")
    endif()
    string(APPEND nsh "File \"${stage}/${file}\"\n")
  endforeach()
  file(WRITE ${OUT}/nsis/install_${component}.nsh "${nsh}")
  list(APPEND all_files ${files})
  file(COPY ${stage}/ DESTINATION ${OUT}/zip/${base})
endforeach()

list(SORT all_files)
list(REMOVE_DUPLICATES all_files)
string(REPLACE ";" "\n" listing "${all_files}")
file(WRITE ${OUT}/files.txt "${listing}\n")

# The uninstaller deletes what was installed, then removes folders only when they are empty:
# files the user put there (databases, the explorer's settings and layout files) stay.
set(nsh "")
foreach(file ${all_files})
  string(REPLACE "/" "\\" windows_file "${file}")
  string(APPEND nsh "Delete \"$INSTDIR\\${windows_file}\"\n")
endforeach()
list(REMOVE_DUPLICATES all_folders)
list(SORT all_folders ORDER DESCENDING)  # a folder before the folder that holds it
foreach(folder ${all_folders})
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND nsh "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()
file(WRITE ${OUT}/nsis/uninstall_files.nsh "${nsh}")

# Help shortcuts only for the help files this tree has.
set(nsh "")
if("kvrexplore.chm" IN_LIST all_files)
  string(APPEND nsh "CreateShortcut \"$SMPROGRAMS\\TarnDB\\TarnDB Explorer Help.lnk\" \"$INSTDIR\\kvrexplore.chm\"\n")
endif()
if("tarn32.chm" IN_LIST all_files)
  string(APPEND nsh "CreateShortcut \"$SMPROGRAMS\\TarnDB\\TarnDB Library Help.lnk\" \"$INSTDIR\\tarn32.chm\"\n")
endif()
file(WRITE ${OUT}/nsis/help_shortcuts.nsh "${nsh}")

set(installer ${OUT}/${base}-setup.exe)
file(REMOVE ${installer} ${OUT}/${base}.zip)
if(FLAVOUR STREQUAL "win64")
  set(bits 64)
else()
  set(bits 32)
endif()
execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DUPDATE_SERIAL=${UPDATE_SERIAL} -DBITS=${bits} -DFILES=${OUT}/nsis
                        -DLICENSE=${OUT}/stage/runtime/LICENSE.txt -DOUTFILE=${installer} ${SCRIPT}
                RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${installer})
  message(FATAL_ERROR "makensis failed for ${SCRIPT}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${base}.zip --format=zip ${base}
                WORKING_DIRECTORY ${OUT}/zip RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "making ${OUT}/${base}.zip failed")
endif()
message(STATUS "Windows packages: ${installer}, ${OUT}/${base}.zip")
