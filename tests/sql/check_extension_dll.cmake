# The Windows extension DLL, read without running it: it exports the entry point SQLite looks up
# and nothing else, and imports no SQLite library (SQLite hands over its routines at load).
# Run with -DOBJDUMP=<objdump> -DDLL=<tarn_sqlite.dll>.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
# The export names: the lines of the name pointer table, up to the blank line after it.
string(REGEX MATCH "Ordinal/Name Pointer\\] Table[^\n]*\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" exports "${table}")
if(NOT exports MATCHES "sqlite3_tarnsqlite_init")
  message(FATAL_ERROR "${DLL} does not export sqlite3_tarnsqlite_init: ${exports}")
endif()
list(LENGTH exports count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${DLL} exports more than its entry point: ${exports}")
endif()
string(TOLOWER "${dump}" lowered)
if(lowered MATCHES "dll name: [^\n]*sqlite")
  message(FATAL_ERROR "${DLL} imports a SQLite library")
endif()
message(STATUS "${DLL}: exports sqlite3_tarnsqlite_init only, imports no SQLite")
