// The tarn command-line tool as plain functions: the command line becomes a Request, and each
// command does its work on the database and writes to the streams it is given. main() only
// connects these to the process's streams.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tarn::tool {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // problems found, or the work failed
constexpr int kExitUsage = 2;   // bad arguments, or the database cannot be opened

struct Request;
// The function that runs a command: in is standard input, out standard output, err standard
// error. Returns the exit code.
using CommandHandler = int (*)(const Request&, std::istream&, std::ostream&, std::ostream&);
// tarn sql's handler, set by the tarn program, which links SQLite (null: no sql command).
extern CommandHandler sqlHandler;

struct Request {
    CommandHandler run = nullptr;   // the command's handler, from the command table
    std::string command;            // "info", "check", ..., "index list", "index create", "index drop"
    std::string file;               // the database (repair: the source)
    std::string target;             // repair: the database or text file written
    std::string format;             // dump, load: jsonl, csv, raw
    std::string index;              // dump --index, seek INDEX, index create/drop NAME
    std::string key;                // decryption or encryption key ("" = none)
    std::string layout;             // dump --layout (field layouts of a layout file)
    std::string layoutName;         // dump --layout-name (else the file's active layout)
    std::string compress = "none";  // load, put: none, rle, zlib
    std::string value;              // seek VALUE, search PATTERN
    std::string backup;             // pack --backup
    std::string type = "binary";    // index create --type
    std::string dateFormat;         // index create --date
    int64_t record = 0;             // get, put, delete, dump --record
    bool recordGiven = false;
    int64_t position = 0, length = 0;  // index create --position, --length
    int64_t capacity = 0;              // reset, load --capacity
    int64_t from = 1;                  // search --from
    bool insert = false, atomic = false, text = false, duplicates = false, textKeys = false, hex = false;
    bool header = false;       // load --header: a CSV with named columns, read through --layout
    bool masks = false;        // dump --masks: field values through their display masks
    bool recordsOnly = false;  // dump --records-only: jsonl without the database description
    bool progress = false;     // draw a progress bar on the error stream
    // sql: the files (each with its layout file and layout name, "" for none) and the query.
    std::vector<std::string> files, layouts, layoutNames;
    std::string query;
};

// Parses argv into *request. Returns -1 when the command is to be run, else the exit code to
// leave with (0 after --help, 2 after a usage error), the text written to out or err.
int parseArguments(int argc, const char* const* argv, Request* request, std::ostream& out, std::ostream& err);

// Runs a parsed request: in is standard input (load, put), out standard output, err standard
// error (messages and the progress bar). Returns the exit code.
int runRequest(const Request& request, std::istream& in, std::ostream& out, std::ostream& err);

// Both steps, for tests: argv without the program name.
int runTool(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tarn::tool
