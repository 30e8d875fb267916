// The TarnDB module for SQLite: .kvr files as virtual tables. Loaded into a SQLite (the
// sqlite3 shell's .load, sqlite3_load_extension) it registers the table-valued function and
// module "tarn" and the function tarn_key; a program that links it statically registers it
// with sqlite3_auto_extension and may add files as tables of their own.
#pragma once

#include <string>

struct sqlite3;
struct sqlite3_api_routines;

extern "C" {
// The entry point SQLite looks up for libtarn_sqlite.so / tarn_sqlite.dll.
#ifdef _WIN32
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    int sqlite3_tarnsqlite_init(sqlite3* db, char** errorOut, const sqlite3_api_routines* api);
}

namespace tarn::sql {

// Makes a database file a table named tableName in the connection (which has the module
// registered): an eponymous table, so no SQL text is built from the names. layoutPath may be
// empty (columns record and data only); layoutName empty takes the layout file's active layout.
// False with *problem set when the name is taken or the layout cannot be used.
bool addFileTable(sqlite3* db, const std::string& tableName, const std::string& file, const std::string& layoutPath,
                  const std::string& layoutName, std::string* problem);

}  // namespace tarn::sql
