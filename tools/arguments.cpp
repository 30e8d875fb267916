// The command line of tarn, parsed with CLI11 into a Request: one subcommand per command,
// --help for the tool and for each of them.
#include <CLI/CLI.hpp>
#include <ostream>

#include "tarn_version.h"
#include "tool.h"

namespace tarn::tool {

namespace {

void addKey(CLI::App* command, Request* r, const char* what) { command->add_option("--key", r->key, what); }

void addCompress(CLI::App* command, Request* r) {
    command->add_option("--compress", r->compress, "Stored form of the records: none, rle or zlib")
        ->check(CLI::IsMember({"none", "rle", "zlib"}));
}

#ifdef TARN_TOOL_SQL
constexpr const char* kSqlUsage =
    "Usage: tarn sql [--format table|csv|jsonl] FILE [--layout LYT [--layout-name NAME]]... QUERY\n"
    "Each FILE is a table named after it (without folder and extension), with the typed columns\n"
    "of the field layout that --layout after it gives. QUERY is one or more SQL statements.\n"
    "TARN_KEY or SELECT tarn_key(file, key) give decryption keys.\n";

int parseSqlArguments(const std::vector<std::string>& arguments, Request* r, std::ostream& out, std::ostream& err) {
    r->command = "sql";
    r->format = "table";
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            out << kSqlUsage;
            return kExitOk;
        }
        const bool takesValue = a == "--format" || a == "--layout" || a == "--layout-name";
        if (takesValue && i + 1 == arguments.size()) {
            err << "tarn sql: " << a << " needs a value\n" << kSqlUsage;
            return kExitUsage;
        }
        if (a == "--format") {
            r->format = arguments[++i];
            if (r->format != "table" && r->format != "csv" && r->format != "jsonl") {
                err << "tarn sql: --format is table, csv or jsonl\n";
                return kExitUsage;
            }
        } else if (a == "--layout" || a == "--layout-name") {
            if (positional.empty()) {
                err << "tarn sql: " << a << " follows the file it belongs to\n" << kSqlUsage;
                return kExitUsage;
            }
            (a == "--layout" ? r->layouts : r->layoutNames).back() = arguments[++i];
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            err << "tarn sql: unknown option " << a << "\n" << kSqlUsage;
            return kExitUsage;
        } else {
            positional.push_back(a);
            r->layouts.emplace_back();
            r->layoutNames.emplace_back();
        }
    }
    if (positional.size() < 2) {
        err << "tarn sql: give at least one file and the query\n" << kSqlUsage;
        return kExitUsage;
    }
    r->query = positional.back();
    positional.pop_back();
    r->layouts.pop_back();
    r->layoutNames.pop_back();
    r->files = positional;
    for (size_t i = 0; i < r->files.size(); ++i) {
        if (!r->layoutNames[i].empty() && r->layouts[i].empty()) {
            err << "tarn sql: --layout-name needs --layout for " << r->files[i] << "\n";
            return kExitUsage;
        }
    }
    return -1;
}
#endif

}  // namespace

int parseArguments(int argc, const char* const* argv, Request* r, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "tarn: inspect, check, export, import and maintain TarnDB databases (.kvr files).\n"
        "Exit codes: 0 success, 1 problems found or failure, 2 cannot open or bad usage.",
        "tarn"};
    app.set_version_flag("--version", "tarn " TARN_VERSION_TEXT);
    app.require_subcommand(1);
    app.fallthrough(false);

    auto* info = app.add_subcommand("info", "Counts, sizes, indexes, users and the state of the file");
    info->add_option("FILE", r->file, "Database file")->required();

    auto* check = app.add_subcommand("check", "Whole-file consistency check, read-only");
    check->add_option("FILE", r->file, "Database file")->required();

    auto* dump = app.add_subcommand("dump", "Write every record to standard output");
    dump->add_option("FILE", r->file, "Database file")->required();
    dump->add_option("--format", r->format,
                     "jsonl (the database: a first line describing it, with its indexes and user data, then "
                     "the records in base64), csv (records only, a hex column) or raw (one record)")
        ->required()
        ->check(CLI::IsMember({"jsonl", "csv", "raw"}));
    dump->add_option("--index", r->index, "Write in the key order of this index");
    addKey(dump, r, "Decryption key of the records");
    auto* layout = dump->add_option(
        "--layout", r->layout,
        "Layout file (.lyt): its field layout gives the CSV columns or jsonl members (plain values), its keys "
        "decrypt the records (--key wins)");
    dump->add_option("--layout-name", r->layoutName, "Field layout to use (default: the file's active layout)")
        ->needs(layout);
    dump->add_flag("--masks", r->masks,
                   "With --layout: values through the fields' display masks, as the explorer "
                   "shows them")
        ->needs(layout);
    auto* dumpRecord = dump->add_option("--record", r->record, "Record number (raw format)");
    dump->add_flag("--records-only", r->recordsOnly, "jsonl: the records alone, without the first line");

    auto* load = app.add_subcommand("load", "Append records read from standard input");
    load->add_option("FILE", r->file, "Database file (created when missing)")->required();
    load->add_option("--format", r->format,
                     "jsonl or csv, as dump writes them (a jsonl dump's first line gives the new file its indexes "
                     "and user data)")
        ->required()
        ->check(CLI::IsMember({"jsonl", "csv"}));
    addCompress(load, r);
    addKey(load, r, "Encryption key for the records written");
    load->add_flag("--atomic", r->atomic, "Write nothing unless the whole input is good");
    auto* loadLayout = load->add_option("--layout", r->layout,
                                        "Layout file (.lyt): with --header, a CSV's named columns are its fields");
    load->add_option("--layout-name", r->layoutName, "Field layout to use (default: the file's active layout)")
        ->needs(loadLayout);
    load->add_flag("--header", r->header,
                   "The CSV's first row names its columns, each a field of --layout (a spreadsheet's export)")
        ->needs(loadLayout);
    load->add_option("--capacity", r->capacity,
                     "Record table capacity of a file the load creates (--atomic: at least the record count)");

    auto* get = app.add_subcommand("get", "Write one record's bytes to standard output");
    get->add_option("FILE", r->file, "Database file")->required();
    get->add_option("N", r->record, "Record number (key position with --index)")->required();
    get->add_option("--index", r->index, "Take N as a key position of this index");
    addKey(get, r, "Decryption key");

    auto* put = app.add_subcommand("put", "Write a record from standard input (appends without N)");
    put->add_option("FILE", r->file, "Database file (created when missing)")->required();
    auto* putRecord = put->add_option("N", r->record, "Record number to replace (or insert at)");
    put->add_flag("--insert", r->insert, "Insert at N, renumbering the records from N on");
    addCompress(put, r);
    addKey(put, r, "Encryption key");

    auto* del = app.add_subcommand("delete", "Delete a record; the records above move down");
    del->add_option("FILE", r->file, "Database file")->required();
    del->add_option("N", r->record, "Record number")->required();

    auto* seek = app.add_subcommand("seek", "Find the records whose key equals VALUE");
    seek->add_option("FILE", r->file, "Database file")->required();
    seek->add_option("INDEX", r->index, "Index name")->required();
    seek->add_option("VALUE", r->value, "Key: a number, a date (YYYY-MM-DD [hh:mm:ss]) or text")->required();
    seek->add_flag("--hex", r->hex, "VALUE is the stored key in hex");

    auto* search = app.add_subcommand("search", "Find the records whose bytes contain PATTERN");
    search->add_option("FILE", r->file, "Database file")->required();
    search->add_option("PATTERN", r->value, "Bytes to look for")->required();
    search->add_flag("--hex", r->hex, "PATTERN is given in hex");
    search->add_option("--from", r->from, "First record to look at");
    addKey(search, r, "Decryption key");

    auto* index = app.add_subcommand("index", "List, create or drop indexes");
    index->require_subcommand(1);
    auto* indexList = index->add_subcommand("list", "Every index with its definition and key count");
    indexList->add_option("FILE", r->file, "Database file")->required();
    auto* indexCreate = index->add_subcommand("create", "Create (or rebuild) an index");
    indexCreate->add_option("FILE", r->file, "Database file")->required();
    indexCreate->add_option("NAME", r->index, "Index name")->required();
    indexCreate->add_option("--position", r->position, "First byte of the key field (from 1)")->required();
    indexCreate->add_option("--length", r->length, "Length of the key field in bytes")->required();
    indexCreate->add_option("--type", r->type, "binary, integer, float, currency or date")
        ->check(CLI::IsMember({"binary", "integer", "float", "currency", "date"}));
    indexCreate->add_flag("--text", r->textKeys,
                          "Keys are text: upper-cased (binary) or number and date text (other types)");
    indexCreate
        ->add_option("--date", r->dateFormat,
                     "Date field form: timestruct, systemtime, yyyymmdd, "
                     "mmddyyyy or ddmmyyyy")
        ->check(CLI::IsMember({"timestruct", "systemtime", "yyyymmdd", "mmddyyyy", "ddmmyyyy"}));
    indexCreate->add_flag("--duplicates", r->duplicates, "Allow equal keys");
    addKey(indexCreate, r, "Decryption key of the records");
    auto* indexDrop = index->add_subcommand("drop", "Delete an index");
    indexDrop->add_option("FILE", r->file, "Database file")->required();
    indexDrop->add_option("NAME", r->index, "Index name")->required();

    auto* users = app.add_subcommand("users", "The users connected to a shared database");
    users->add_option("FILE", r->file, "Database file")->required();

    auto* pack = app.add_subcommand("pack", "Rewrite the database without free space");
    pack->add_option("FILE", r->file, "Database file")->required();
    pack->add_option("--backup", r->backup, "Write a copy of the database here first");

    auto* repair = app.add_subcommand("repair", "Copy every readable record into a new file");
    repair->add_option("SOURCE", r->file, "Damaged database")->required();
    repair->add_option("TARGET", r->target, "New database (replaced when it exists)")->required();
    repair->add_flag("--text", r->text, "Write a text file, one record per line");
    addKey(repair, r, "Decryption key of the records");

    auto* reset = app.add_subcommand("reset", "Empty the database");
    reset->add_option("FILE", r->file, "Database file")->required();
    reset->add_option("--capacity", r->capacity, "Record table capacity (default 1000)");

#ifdef TARN_TOOL_SQL
    // Each --layout belongs to the file before it, so the arguments are read in order here.
    auto* sql = app.add_subcommand("sql", "Query files with SQL: FILE [--layout LYT [--layout-name NAME]]... QUERY");
    sql->prefix_command();
    sql->set_help_flag();
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }

    for (CLI::App* command : {info, check, dump, load, get, put, del, seek, search, users, pack, repair, reset})
        if (command->parsed()) r->command = command->get_name();
    for (CLI::App* command : {indexList, indexCreate, indexDrop})
        if (command->parsed()) r->command = "index " + command->get_name();
#ifdef TARN_TOOL_SQL
    if (sql->parsed()) return parseSqlArguments(sql->remaining(), r, out, err);
#endif
    r->recordGiven = dumpRecord->count() > 0 || putRecord->count() > 0;
    if (r->command == "dump" && r->format == "raw" && !r->recordGiven) {
        err << "tarn dump: --format raw writes one record: give it with --record N\n";
        return kExitUsage;
    }
    if (r->command == "dump" && !r->layout.empty() && r->format == "raw") {
        err << "tarn dump: --layout gives the columns of --format csv or the members of --format jsonl\n";
        return kExitUsage;
    }
    if (r->command == "load" && !r->layout.empty() && (r->format != "csv" || !r->header)) {
        err << "tarn load: --layout reads a CSV with named columns: give --format csv --header\n";
        return kExitUsage;
    }
    return -1;
}

}  // namespace tarn::tool
