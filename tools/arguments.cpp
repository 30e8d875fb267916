// The command line of tarn, parsed with CLI11 into a Request: one subcommand per command,
// --help for the tool and for each of them.
#include <CLI/CLI.hpp>
#include <map>
#include <ostream>

#include "tarn_version.h"
#include "tool.h"
#include "tool_support.h"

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
        // This is checked before the value is read with ++i, so a trailing "--layout" cannot index
        // past the end of the arguments.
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
            // A --layout before any file has no slot to fill, and back() on the empty vectors
            // would be undefined. A second --layout after the same file overwrites the first.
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
    // At least one file plus the query is needed; a single positional would leave no file once the
    // query is taken off.
    if (positional.size() < 2) {
        err << "tarn sql: give at least one file and the query\n" << kSqlUsage;
        return kExitUsage;
    }
    // The last positional is the query, so it and its two unused slots are removed. That leaves
    // files, layouts and layoutNames the same length.
    r->query = positional.back();
    positional.pop_back();
    r->layouts.pop_back();
    r->layoutNames.pop_back();
    r->files = positional;
    for (size_t i = 0; i < r->files.size(); ++i) {
        // A layout name is only meaningful inside a layout file, so a name without a layout is
        // rejected, naming the file it was given for.
        if (!r->layoutNames[i].empty() && r->layouts[i].empty()) {
            err << "tarn sql: --layout-name needs --layout for " << r->files[i] << "\n";
            return kExitUsage;
        }
    }
    // -1 means the same as in parseArguments: parsing succeeded and the caller should run the
    // command.
    return -1;
}
#endif

}  // namespace

namespace {

using Setup = void (*)(CLI::App*, Request*);

// Adapts a handler that never reads standard input to the run slot's signature by dropping the
// input stream. load and put are stored directly because they do read it.
template <int (*Body)(const Request&, std::ostream&, std::ostream&)>
int withoutInput(const Request& r, std::istream&, std::ostream& out, std::ostream& err) {
    return Body(r, out, err);
}

// Shared setup for commands whose only argument is the required database file.
void fileArgument(CLI::App* c, Request* r) { c->add_option("FILE", r->file, "Database file")->required(); }

// Every subcommand in one place: its name ("index create" is create under index), what it does,
// its arguments and the function that runs it. sql reads its own arguments (each --layout
// belongs to the file before it) and its handler lives beside SQLite, in the tarn program.
const struct Command {
    // Full command name; a space splits it into group and subcommand when parseArguments builds
    // the parsers.
    const char* name;
    const char* summary;
    // Binds this command's options straight to fields of the Request passed to parseArguments.
    Setup setup;
    // Null only for sql, whose handler comes from sqlHandler at parse time.
    CommandHandler run;
} kCommands[] = {
    {"info", "Counts, sizes, indexes, users and the state of the file", fileArgument, withoutInput<commandInfo>},
    {"check", "Whole-file consistency check, read-only", fileArgument, withoutInput<commandCheck>},
    {"dump", "Write every record to standard output",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         // raw also needs --record, and must not come with --layout; both rules are checked after
         // parsing in parseArguments.
         c->add_option("--format", r->format,
                       "jsonl (the database: a first line describing it, with its indexes and user data, then "
                       "the records in base64), csv (records only, a hex column) or raw (one record)")
             ->required()
             ->check(CLI::IsMember({"jsonl", "csv", "raw"}));
         c->add_option("--index", r->index, "Write in the key order of this index");
         addKey(c, r, "Decryption key of the records");
         // The option pointer is kept so needs() can make --layout-name and --masks errors without
         // --layout.
         auto* layout = c->add_option(
             "--layout", r->layout,
             "Layout file (.lyt): its field layout gives the CSV columns or jsonl members (plain values), its keys "
             "decrypt the records (--key wins)");
         c->add_option("--layout-name", r->layoutName, "Field layout to use (default: the file's active layout)")
             ->needs(layout);
         c->add_flag("--masks", r->masks,
                     "With --layout: values through the fields' display masks, as the explorer shows them")
             ->needs(layout);
         c->add_option("--record", r->record, "Record number (raw format)");
         c->add_flag("--records-only", r->recordsOnly, "jsonl: the records alone, without the first line");
     },
     withoutInput<commandDump>},
    {"load", "Append records read from standard input",
     [](CLI::App* c, Request* r) {
         // Unlike fileArgument, the help text here says the file is created when missing.
         c->add_option("FILE", r->file, "Database file (created when missing)")->required();
         c->add_option("--format", r->format,
                       "jsonl or csv, as dump writes them (a jsonl dump's first line gives the new file its "
                       "indexes and user data)")
             ->required()
             ->check(CLI::IsMember({"jsonl", "csv"}));
         addCompress(c, r);
         addKey(c, r, "Encryption key for the records written");
         c->add_flag("--atomic", r->atomic, "Write nothing unless the whole input is good");
         auto* layout = c->add_option("--layout", r->layout,
                                      "Layout file (.lyt): with --header, a CSV's named columns are its fields");
         c->add_option("--layout-name", r->layoutName, "Field layout to use (default: the file's active layout)")
             ->needs(layout);
         c->add_flag("--header", r->header,
                     "The CSV's first row names its columns, each a field of --layout (a spreadsheet's export)")
             ->needs(layout);
         // The same capacity field is used by reset, with a different help text.
         c->add_option("--capacity", r->capacity,
                       "Record table capacity of a file the load creates (--atomic: at least the record count)");
     },
     commandLoad},
    {"get", "Write one record's bytes to standard output",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         // For get, N is required and bound to the same record field that dump's --record fills.
         c->add_option("N", r->record, "Record number (key position with --index)")->required();
         c->add_option("--index", r->index, "Take N as a key position of this index");
         addKey(c, r, "Decryption key");
     },
     withoutInput<commandGet>},
    {"put", "Write a record from standard input (appends without N)",
     [](CLI::App* c, Request* r) {
         c->add_option("FILE", r->file, "Database file (created when missing)")->required();
         // N is optional here. parseArguments sets recordGiven from whether it was given, which
         // tells append apart from replace or insert.
         c->add_option("N", r->record, "Record number to replace (or insert at)");
         c->add_flag("--insert", r->insert, "Insert at N, renumbering the records from N on");
         addCompress(c, r);
         addKey(c, r, "Encryption key");
     },
     commandPut},
    {"delete", "Delete a record; the records above move down",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         c->add_option("N", r->record, "Record number")->required();
     },
     withoutInput<commandDelete>},
    {"seek", "Find the records whose key equals VALUE",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         c->add_option("INDEX", r->index, "Index name")->required();
         c->add_option("VALUE", r->value, "Key: a number, a date (YYYY-MM-DD [hh:mm:ss]) or text")->required();
         c->add_flag("--hex", r->hex, "VALUE is the stored key in hex");
     },
     withoutInput<commandSeek>},
    {"search", "Find the records whose bytes contain PATTERN",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         c->add_option("PATTERN", r->value, "Bytes to look for")->required();
         c->add_flag("--hex", r->hex, "PATTERN is given in hex");
         c->add_option("--from", r->from, "First record to look at");
         addKey(c, r, "Decryption key");
     },
     withoutInput<commandSearch>},
    {"index list", "Every index with its definition and key count", fileArgument, withoutInput<commandIndexList>},
    {"index create", "Create (or rebuild) an index",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         c->add_option("NAME", r->index, "Index name")->required();
         // The position counts from 1, as the help text states.
         c->add_option("--position", r->position, "First byte of the key field (from 1)")->required();
         c->add_option("--length", r->length, "Length of the key field in bytes")->required();
         c->add_option("--type", r->type, "binary, integer, float, currency or date")
             ->check(CLI::IsMember({"binary", "integer", "float", "currency", "date"}));
         c->add_flag("--text", r->textKeys,
                     "Keys are text: upper-cased (binary) or number and date text (other types)");
         c->add_option("--date", r->dateFormat,
                       "Date field form: timestruct, systemtime, yyyymmdd, "
                       "mmddyyyy or ddmmyyyy")
             ->check(CLI::IsMember({"timestruct", "systemtime", "yyyymmdd", "mmddyyyy", "ddmmyyyy"}));
         c->add_flag("--duplicates", r->duplicates, "Allow equal keys");
         addKey(c, r, "Decryption key of the records");
     },
     withoutInput<commandIndexCreate>},
    {"index drop", "Delete an index",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         c->add_option("NAME", r->index, "Index name")->required();
     },
     withoutInput<commandIndexDrop>},
    {"users", "The users connected to a shared database", fileArgument, withoutInput<commandUsers>},
    {"pack", "Rewrite the database without free space",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         c->add_option("--backup", r->backup, "Write a copy of the database here first");
     },
     withoutInput<commandPack>},
    {"repair", "Copy every readable record into a new file",
     [](CLI::App* c, Request* r) {
         c->add_option("SOURCE", r->file, "Damaged database")->required();
         c->add_option("TARGET", r->target, "New database (replaced when it exists)")->required();
         c->add_flag("--text", r->text, "Write a text file, one record per line");
         addKey(c, r, "Decryption key of the records");
     },
     withoutInput<commandRepair>},
    {"reset", "Empty the database",
     [](CLI::App* c, Request* r) {
         fileArgument(c, r);
         c->add_option("--capacity", r->capacity, "Record table capacity (default 1000)");
     },
     withoutInput<commandReset>},
#ifdef TARN_TOOL_SQL
    {"sql", "Query files with SQL: FILE [--layout LYT [--layout-name NAME]]... QUERY",
     [](CLI::App* c, Request*) {
         // As a prefix command, sql keeps everything after its name unparsed in remaining().
         // Removing the help flag lets --help reach parseSqlArguments, which prints the sql usage.
         c->prefix_command();
         c->set_help_flag();
     },
     nullptr},
#endif
};

}  // namespace

// Copied into the Request when sql is parsed, so it must be set before parseArguments runs;
// otherwise the request carries a null run.
CommandHandler sqlHandler = nullptr;

// Fills *r through the option bindings and returns -1 when the command should run, or an exit code
// to return at once.
int parseArguments(int argc, const char* const* argv, Request* r, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "tarn: inspect, check, export, import and maintain TarnDB databases (.kvr files).\n"
        "Exit codes: 0 success, 1 problems found or failure, 2 cannot open or bad usage.",
        "tarn"};
    app.set_version_flag("--version", "tarn " TARN_VERSION_TEXT);
    // Exactly one top-level command must be given, so a bare "tarn" is a usage error.
    app.require_subcommand(1);
    // Options a subcommand does not know are not passed up to the main parser; they are reported
    // as errors.
    app.fallthrough(false);
    std::vector<CLI::App*> parsers;
    std::map<std::string, CLI::App*> groups;
    for (const Command& command : kCommands) {
        std::string name = command.name;
        CLI::App* parent = &app;
        if (size_t blank = name.find(' '); blank != std::string::npos) {
            // A two-word command is a subcommand of its first word's group.
            std::string group = name.substr(0, blank);
            // The map creates a null entry on first use, so each group parser is made only once.
            // index list, index create and index drop then share one "index" parser.
            CLI::App*& made = groups[group];
            if (!made) {
                made = app.add_subcommand(group, "List, create or drop indexes");
                // The group needs one of its own subcommands, so "tarn index" alone is a usage
                // error.
                made->require_subcommand(1);
            }
            parent = made;
            name = name.substr(blank + 1);
        }
        CLI::App* parser = parent->add_subcommand(name, command.summary);
        command.setup(parser, r);
        // parsers is filled in kCommands order, so parsers[i] belongs to kCommands[i]. Group
        // parsers are not added to it.
        parsers.push_back(parser);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error text. It returns 0 for help and version,
        // which map to kExitOk; every other code becomes kExitUsage.
        int code = app.exit(e, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }

    for (size_t i = 0; i < parsers.size(); ++i) {
        // Since each level requires exactly one subcommand, at most one leaf parser is marked
        // parsed.
        if (!parsers[i]->parsed()) continue;
        r->command = kCommands[i].name;
        r->run = kCommands[i].run;
#ifdef TARN_TOOL_SQL
        if (r->command == "sql") {
            r->run = sqlHandler;
            // sql returns straight from its own parser, skipping the dump and load checks below.
            return parseSqlArguments(parsers[i]->remaining(), r, out, err);
        }
#endif
        // get_option_no_throw returns null for commands without --record, so recordGiven is only
        // set where the option exists, such as dump.
        if (auto* n = parsers[i]->get_option_no_throw("--record")) r->recordGiven = n->count() > 0;
        // Only for put does the positional N decide recordGiven. Other commands with a required N
        // need no such flag.
        if (auto* n = parsers[i]->get_option_no_throw("N"); n && r->command == "put") r->recordGiven = n->count() > 0;
    }
    // The checks below span several options, so they run after parsing rather than as CLI11
    // checks. A raw dump writes a single record and needs to know which one.
    if (r->command == "dump" && r->format == "raw" && !r->recordGiven) {
        err << "tarn dump: --format raw writes one record: give it with --record N\n";
        return kExitUsage;
    }
    if (r->command == "dump" && !r->layout.empty() && r->format == "raw") {
        err << "tarn dump: --layout gives the columns of --format csv or the members of --format jsonl\n";
        return kExitUsage;
    }
    // A layout on load only maps named CSV columns to fields. It is accepted only with --format
    // csv and --header; jsonl, or csv without a header, is refused.
    if (r->command == "load" && !r->layout.empty() && (r->format != "csv" || !r->header)) {
        err << "tarn load: --layout reads a CSV with named columns: give --format csv --header\n";
        return kExitUsage;
    }
    // -1 tells the caller to run r->run with the filled Request.
    return -1;
}

}  // namespace tarn::tool
