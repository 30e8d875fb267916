# ZLIB.DLL for the Windows build, placed beside tarn32.dll (the engine loads it at run time).
find_library(MINGW_LIBZ NAMES libz.a REQUIRED)
add_library(zlib_dll SHARED ${CMAKE_CURRENT_LIST_DIR}/zlib_dll.c)
target_link_libraries(zlib_dll PRIVATE -Wl,--whole-archive ${MINGW_LIBZ} -Wl,--no-whole-archive -Wl,--export-all-symbols)
set_target_properties(zlib_dll PROPERTIES PREFIX "" OUTPUT_NAME ZLIB SUFFIX ".DLL")
install(FILES $<TARGET_FILE:zlib_dll> DESTINATION ${TARN_INSTALL_BINDIR} COMPONENT runtime)
