// The SQLite virtual-table module over .kvr files: the table-valued function tarn(file[, layout
// [, layout name]]), CREATE VIRTUAL TABLE ... USING tarn(...), files added as tables by a program
// (tarn sql), and the key function tarn_key. Relies on the engine's public API, the tool's way of
// opening files (tools/tool_support.h) and the layout columns of field_columns.h. Compiled
// against sqlite3ext.h alone: every SQLite call goes through the routines SQLite hands over.
#include "tarn_sqlite.h"

#include <sqlite3ext.h>

#include <cctype>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "field_columns.h"
#include "include/tarn32.h"
#include "index_plans.h"
#include "tool_support.h"

SQLITE_EXTENSION_INIT1

namespace tarn::sql {

namespace {

// ---- Files held open for the statements of one connection ----

struct OpenFile {
    std::unique_ptr<tool::Database> db;
    bool writable = false;
    int users = 0;
};

// What a connection keeps: keys given with tarn_key (in memory only), the files its running
// statements hold, the deletions its transactions have collected, the names of added tables.
struct Session {
    sqlite3* db = nullptr;
    std::map<std::string, std::string> keys;
    std::map<std::string, OpenFile> files;
    std::map<std::string, std::set<int64_t>> pendingDeletes;
    std::set<std::string> tableNames;
    ~Session();
};

std::mutex sessionsLock;
std::map<sqlite3*, std::weak_ptr<Session>>& sessions() {
    static auto* all = new std::map<sqlite3*, std::weak_ptr<Session>>();
    return *all;
}

Session::~Session() {
    std::lock_guard<std::mutex> hold(sessionsLock);
    auto found = sessions().find(db);
    if (found != sessions().end() && found->second.expired()) sessions().erase(found);
}

std::string fullPath(const std::string& file) {
    std::error_code failed;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(file), failed);
    if (failed) return file;
    return path.lexically_normal().string();
}

// The key of a file's records: tarn_key's, else TARN_KEY, else the keys of the layout file in use.
tool::Request requestFor(const Session& session, const std::string& path, const std::string& layoutKeys = {}) {
    tool::Request r;
    r.command = "sql";
    r.file = path;
    auto key = session.keys.find(path);
    const char* fromEnvironment = std::getenv("TARN_KEY");
    if (key != session.keys.end())
        r.key = key->second;
    else if (fromEnvironment && *fromEnvironment)
        r.key = fromEnvironment;
    else
        r.key = layoutKeys;
    return r;
}

// The message of a failed open or engine call, without the tool's own prefix.
std::string withoutToolPrefix(std::string text) {
    const std::string prefix = "tarn sql: ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Opens the file as the tool does (read-only, or for writing; as a user of a file that other
// processes share), or takes the handle a running statement already holds.
DBFHANDLE acquireFile(Session& session, const std::string& path, bool forWriting, std::string* problem) {
    auto found = session.files.find(path);
    if (found != session.files.end()) {
        if (forWriting && !found->second.writable) {
            *problem = path + " is being read by a statement that has not finished; finish it before changing the file";
            return nullptr;
        }
        ++found->second.users;
        return found->second.db->handle;
    }
    OpenFile file;
    file.db = std::make_unique<tool::Database>();
    std::ostringstream err;
    tool::Request r = requestFor(session, path);
    if (!tool::openDatabase(r, forWriting ? tool::Access::Write : tool::Access::Read, file.db.get(), err)) {
        // The tool's open names the cause of an error 3 (a program holds the file and shares it
        // with no one).
        *problem = withoutToolPrefix(err.str());
        return nullptr;
    }
    // A shared handle (another process holds the file) writes as well as it reads.
    file.writable = forWriting || file.db->shared;
    file.users = 1;
    DBFHANDLE handle = file.db->handle;
    session.files.emplace(path, std::move(file));
    return handle;
}

// Gives a hold back; the last one closes the file, so the next statement sees what other
// processes wrote meanwhile.
void releaseFile(Session& session, const std::string& path) {
    auto found = session.files.find(path);
    if (found == session.files.end() || --found->second.users > 0) return;
    std::ostringstream err;
    tool::Request r;
    r.command = "sql";
    r.file = path;
    found->second.db->close(err, r);
    session.files.erase(found);
}

DBFHANDLE heldHandle(Session& session, const std::string& path) {
    auto found = session.files.find(path);
    return found == session.files.end() ? nullptr : found->second.db->handle;
}

// Runs an engine call again while another process is inside an operation on a shared file.
template <typename Call>
bool retryingBusy(Call call) {
    for (int attempt = 0;; ++attempt) {
        dbfClearError();
        if (call()) return true;
        if (dbfGetError() != DBFERR_BUSY || attempt == 150) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- Tables ----

enum Op { kOpNone = 0, kOpEq = 1, kOpGt = 2, kOpGe = 3, kOpLt = 4, kOpLe = 5 };

// idxNum: which arguments xFilter gets (in this order) and how it walks.
constexpr int kArgFile = 1, kArgLayout = 2, kArgLayoutName = 4;
constexpr int kRecordLoShift = 3, kRecordHiShift = 6, kKeyLoShift = 9, kKeyHiShift = 12;
constexpr int kDescending = 1 << 15;
constexpr int kPlanShift = 16;

// Column numbers of the function form.
constexpr int kColumnRecord = 0, kColumnData = 1, kFunctionFields = 2, kFunctionFile = 3, kFunctionLayout = 4,
              kFunctionLayoutName = 5;
constexpr int kFirstFieldColumn = 2;

struct ModuleAux {
    std::shared_ptr<Session> session;
    bool fixed = false;  // a file added as a table: its own eponymous module
    std::string file, layoutPath, layoutName;
};

struct Table {
    sqlite3_vtab base{};
    std::shared_ptr<Session> session;
    bool functionForm = false;
    std::string file;  // full path (declared tables)
    std::vector<Column> columns;
    std::string layoutKeys;
    std::vector<IndexPlan> plans;
    int64_t rowEstimate = 100000;
    bool factsRead = false;  // rowEstimate and plans come from the file at the first planning
    bool holdingForWrite = false;
};

struct Cursor {
    sqlite3_vtab_cursor base{};
    Table* table = nullptr;
    std::string file;            // held while not empty
    DBFHANDLE handle = nullptr;  // the held file's handle
    tool::Request request;
    std::vector<Column> functionColumns;
    std::string functionKeys;
    std::string layoutArgument, layoutNameArgument;
    const std::vector<Column>* columns = nullptr;

    bool byPositions = false;
    std::string indexName;
    bool descending = false;
    int64_t first = 1, last = 0, current = 0;
    int64_t record = 0;
    bool eof = true;
    std::vector<uint8_t> buffer;
    int64_t length = 0;
    bool loaded = false;
};

void setError(sqlite3_vtab* vtab, const std::string& text) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", text.c_str());
}

std::string engineProblem(const std::string& what) { return what + ": " + tool::takeEngineError(); }

// Error 3 has several causes that the engine's one text does not tell apart; the module knows
// which one it met. A read: the record's key was missing or wrong. A write or delete: another
// user's lock on the record or on the whole database.
std::string accessCause(DBFHANDLE handle, int64_t record, bool writing, bool keyGiven) {
    if (!writing) {
        return keyGiven ? "the key for record " + std::to_string(record) + " is wrong"
                        : "record " + std::to_string(record) +
                              " is encrypted and no key was given: SELECT tarn_key(file, key), or TARN_KEY";
    }
    int32_t slot = 0;
    if (record > 0 && dbfLockInfo(handle, record, &slot) == 1)
        return "record " + std::to_string(record) + " is locked by user " + std::to_string(slot);
    if (dbfLockInfo(handle, 0, &slot) == 1) return "the whole database is locked by user " + std::to_string(slot);
    dbfClearError();
    return "another user holds a lock on it";
}

// engineProblem, with the cause of an error 3 after the engine's text.
std::string recordProblem(DBFHANDLE handle, const std::string& what, int64_t record, bool writing, bool keyGiven) {
    const bool access = dbfGetError() == DBFERR_ACCESS;
    std::string problem = engineProblem(what);
    if (access && handle) problem += "; " + accessCause(handle, record, writing, keyGiven);
    return problem;
}

// CREATE VIRTUAL TABLE arguments arrive as SQL text: 'a' and "a" lose their quotes.
std::string unquoted(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
        const char quote = text.front();
        std::string out;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            out += text[i];
            if (text[i] == quote && i + 2 < text.size() && text[i + 1] == quote) ++i;
        }
        return out;
    }
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

thread_local std::vector<IndexInfo>* collectedIndexes = nullptr;

int32_t DBFAPI collectIndex(DBFHANDLE, const void* definition, int32_t) {
    collectedIndexes->push_back(indexInfoFromDefinition(static_cast<const uint8_t*>(definition)));
    return 1;
}

// Reads the index definitions and the record count of a declared table's file.
bool readFileFacts(Table* table, std::string* problem) {
    DBFHANDLE handle = acquireFile(*table->session, table->file, false, problem);
    if (!handle) return false;
    int64_t count = 0;
    std::vector<IndexInfo> indexes;
    bool ok = retryingBusy([&] { return dbfProperty(handle, DBFPROP_RECORDS, &count) != 0; });
    ok = ok && retryingBusy([&] {
             indexes.clear();
             collectedIndexes = &indexes;
             dbfIndexEnum(handle, collectIndex, 0);
             collectedIndexes = nullptr;
             return dbfGetError() == DBFERR_NONE;
         });
    if (!ok) *problem = engineProblem("reading " + table->file);
    releaseFile(*table->session, table->file);
    if (!ok) return false;
    table->rowEstimate = std::max<int64_t>(count, 1);
    table->plans = indexPlans(table->columns, indexes);
    table->factsRead = true;
    return true;
}

// The schema: record, data and one typed column per field, names made unique (a field may be
// named like another or like record or data). Names are quoted by SQLite's own %w.
// With fields, data is hidden: SELECT * gives the fields, and data is still there by name.
std::string declaredSchema(const std::vector<Column>& columns) {
    std::set<std::string> taken{"record", "data"};
    std::string schema = columns.empty() ? "CREATE TABLE x(record INTEGER, data BLOB"
                                         : "CREATE TABLE x(record INTEGER, data BLOB HIDDEN";
    for (const Column& column : columns) {
        std::string name = column.name.empty() ? std::string("field") : column.name;
        std::string unique = name;
        for (int n = 2; taken.count(lowerCase(unique)); ++n) unique = name + "_" + std::to_string(n);
        taken.insert(lowerCase(unique));
        char* part = sqlite3_mprintf(", \"%w\" %s", unique.c_str(), declaredType(column));
        schema += part;
        sqlite3_free(part);
    }
    return schema + ")";
}

// Declares a table from its arguments and its layout file. A schema read from a database file
// connects its tables before SQLite has checked where they are used (a view or trigger in a file
// from elsewhere is refused afterwards), so connecting touches no database file: the file is
// first opened when a statement SQLite has allowed plans or changes the table. Only a CREATE
// VIRTUAL TABLE the user typed (creating) reads the file at once, to report a wrong path there.
int declareTable(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error,
                 bool creating) {
    auto* moduleAux = static_cast<ModuleAux*>(aux);
    auto table = std::make_unique<Table>();
    table->session = moduleAux->session;
    std::string file = moduleAux->file, layoutPath = moduleAux->layoutPath, layoutName = moduleAux->layoutName;
    if (!moduleAux->fixed) {
        table->functionForm = argc <= 3;
        std::vector<std::string> positional;
        std::string key;
        bool keyGiven = false;
        for (int i = 3; i < argc; ++i) {
            std::string argument = argv[i];
            const size_t equals = argument.find('=');
            const std::string name =
                equals == std::string::npos ? std::string() : lowerCase(unquoted(argument.substr(0, equals)));
            const std::string value =
                equals == std::string::npos ? unquoted(argument) : unquoted(argument.substr(equals + 1));
            if (name.empty()) {
                positional.push_back(value);
            } else if (name == "file") {
                file = value;
            } else if (name == "layout") {
                layoutPath = value;
            } else if (name == "layout_name") {
                layoutName = value;
            } else if (name == "key") {
                // A persistent schema keeps its CREATE statement, arguments and all, in the
                // database file: a key there would lie on disk in the clear.
                const char* dbFile = sqlite3_db_filename(db, argv[1]);
                if (dbFile && *dbFile) {
                    *error = sqlite3_mprintf(
                        "tarn: a key given to CREATE VIRTUAL TABLE would be stored in the clear with the schema "
                        "in the database file %s; give it with SELECT tarn_key(file, key) or the TARN_KEY "
                        "environment variable, or create the table in temp",
                        dbFile);
                    return SQLITE_ERROR;
                }
                key = value;
                keyGiven = true;
            } else {
                *error = sqlite3_mprintf("tarn: unknown argument %s (file, layout, layout_name, key)", name.c_str());
                return SQLITE_ERROR;
            }
        }
        if (!positional.empty() && file.empty()) file = positional[0];
        if (positional.size() > 1 && layoutPath.empty()) layoutPath = positional[1];
        if (positional.size() > 2 && layoutName.empty()) layoutName = positional[2];
        if (positional.size() > 3) {
            *error = sqlite3_mprintf("tarn: too many arguments: tarn(file[, layout[, layout name]][, key=...])");
            return SQLITE_ERROR;
        }
        if (!table->functionForm && file.empty()) {
            *error =
                sqlite3_mprintf("tarn: name the database file: USING tarn('orders.kvr'[, 'orders.lyt'[, 'name']])");
            return SQLITE_ERROR;
        }
        // A table kept in a database file names its files from that file's folder, so that
        // the database works from wherever it is opened; temp and in-memory schemas from the
        // current folder.
        const char* dbFile = sqlite3_db_filename(db, argv[1]);
        if (dbFile && *dbFile) {
            const std::filesystem::path folder = std::filesystem::path(dbFile).parent_path();
            if (!file.empty() && std::filesystem::path(file).is_relative()) file = (folder / file).string();
            if (!layoutPath.empty() && std::filesystem::path(layoutPath).is_relative())
                layoutPath = (folder / layoutPath).string();
        }
        if (keyGiven) table->session->keys[fullPath(file)] = key;
    }
    std::string schema;
    if (table->functionForm) {
        schema =
            "CREATE TABLE x(record INTEGER, data BLOB, fields TEXT, file HIDDEN, layout HIDDEN, layout_name HIDDEN)";
    } else {
        table->file = fullPath(file);
        std::string problem;
        if (!layoutPath.empty() &&
            !loadColumns(layoutPath, layoutName, &table->columns, &table->layoutKeys, &problem)) {
            *error = sqlite3_mprintf("tarn: %s", problem.c_str());
            return SQLITE_ERROR;
        }
        if (creating && !readFileFacts(table.get(), &problem)) {
            *error = sqlite3_mprintf("tarn: %s", problem.c_str());
            return SQLITE_ERROR;
        }
        schema = declaredSchema(table->columns);
    }
    int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK) {
        *error = sqlite3_mprintf("tarn: the table's columns cannot be declared: %s", sqlite3_errmsg(db));
        return rc;
    }
    // Tables that read and write files are not for views and triggers, which a database file
    // from elsewhere could bring along.
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    *out = &table.release()->base;
    return SQLITE_OK;
}

// Whether the connection is running a CREATE VIRTUAL TABLE statement, which only the user can
// have typed (views and triggers create nothing). SQLite calls one function for creating and for
// connecting (the function form needs them to be the same), so this tells the two apart.
bool creatingTable(sqlite3* db) {
    static const char* const words[] = {"create", "virtual", "table"};
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        if (!sqlite3_stmt_busy(statement) || !sqlite3_sql(statement)) continue;
        const char* text = sqlite3_sql(statement);
        bool matches = true;
        for (const char* word : words) {
            while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
            const size_t length = std::strlen(word);
            if (sqlite3_strnicmp(text, word, static_cast<int>(length)) != 0 ||
                std::isalnum(static_cast<unsigned char>(text[length]))) {
                matches = false;
                break;
            }
            text += length;
        }
        if (matches) return true;
    }
    return false;
}

int connectTable(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    return declareTable(db, aux, argc, argv, out, error, creatingTable(db));
}

int disconnectTable(sqlite3_vtab* vtab) {
    auto* table = reinterpret_cast<Table*>(vtab);
    if (table->holdingForWrite) releaseFile(*table->session, table->file);
    delete table;
    return SQLITE_OK;
}

// ---- Planning ----

int opFor(unsigned char sqliteOp) {
    switch (sqliteOp) {
        case SQLITE_INDEX_CONSTRAINT_EQ:
            return kOpEq;
        case SQLITE_INDEX_CONSTRAINT_GT:
            return kOpGt;
        case SQLITE_INDEX_CONSTRAINT_GE:
            return kOpGe;
        case SQLITE_INDEX_CONSTRAINT_LT:
            return kOpLt;
        case SQLITE_INDEX_CONSTRAINT_LE:
            return kOpLe;
        default:
            return kOpNone;
    }
}

// The constraints of one column that a walk can use: an equality, or a lower and an upper end.
struct Ends {
    int lo = -1, hi = -1;  // constraint numbers
    int loOp = kOpNone, hiOp = kOpNone;
    bool any() const { return lo >= 0 || hi >= 0; }
};

Ends endsFor(sqlite3_index_info* info, bool (*matches)(int column, int wanted), int wanted, bool binaryOnly) {
    Ends ends;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || !matches(c.iColumn, wanted)) continue;
        const int op = opFor(c.op);
        if (op == kOpNone) continue;
        if (binaryOnly) {
            const char* collation = sqlite3_vtab_collation(info, i);
            if (collation && sqlite3_stricmp(collation, "BINARY") != 0) continue;
        }
        if (op == kOpEq) {
            ends = Ends{};
            ends.lo = i;
            ends.loOp = kOpEq;
            return ends;
        }
        if ((op == kOpGt || op == kOpGe) && ends.lo < 0) {
            ends.lo = i;
            ends.loOp = op;
        }
        if ((op == kOpLt || op == kOpLe) && ends.hi < 0) {
            ends.hi = i;
            ends.hiOp = op;
        }
    }
    return ends;
}

bool isRecordColumn(int column, int) { return column == -1 || column == kColumnRecord; }
bool isColumn(int column, int wanted) { return column == wanted; }

double rowsFor(const Ends& ends, double n, bool unique) {
    if (ends.loOp == kOpEq) return unique ? 1 : std::max(1.0, n / 20);
    if (ends.lo >= 0 && ends.hi >= 0) return std::max(1.0, n / 8);
    if (ends.any()) return std::max(1.0, n / 3);
    return n;
}

int bestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    auto* table = reinterpret_cast<Table*>(vtab);
    if (!table->functionForm && !table->factsRead) {
        std::string problem;
        if (!readFileFacts(table, &problem)) {
            setError(vtab, problem);
            return SQLITE_ERROR;
        }
    }
    int idxNum = 0;
    int nextArgument = 1;
    if (table->functionForm) {
        // The function's arguments are equality constraints on its hidden columns.
        const int hidden[] = {kFunctionFile, kFunctionLayout, kFunctionLayoutName};
        const int bits[] = {kArgFile, kArgLayout, kArgLayoutName};
        bool fileSeen = false;
        for (int h = 0; h < 3; ++h) {
            for (int i = 0; i < info->nConstraint; ++i) {
                const auto& c = info->aConstraint[i];
                if (c.iColumn != hidden[h]) continue;
                if (h == 0) fileSeen = true;
                if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) return SQLITE_CONSTRAINT;
                info->aConstraintUsage[i].argvIndex = nextArgument++;
                info->aConstraintUsage[i].omit = 1;
                idxNum |= bits[h];
                break;
            }
        }
        if (!fileSeen) {
            setError(vtab,
                     "tarn(): name the database file: SELECT * FROM tarn('orders.kvr'[, 'orders.lyt'[, 'name']])");
            return SQLITE_ERROR;
        }
    }
    const double n = static_cast<double>(table->rowEstimate);
    const bool wantsOrder = info->nOrderBy == 1;
    const int orderColumn = wantsOrder ? info->aOrderBy[0].iColumn : -2;
    const bool orderDescending = wantsOrder && info->aOrderBy[0].desc;

    // Candidates: the records by number (with or without a range), or one index walk.
    // Reading a record costs about four key reads; a walk by key adds a key-to-record step per
    // row and a few key reads to find its ends.
    const Ends recordEnds = endsFor(info, isRecordColumn, 0, false);
    double bestRows = rowsFor(recordEnds, n, true);
    double bestCost = bestRows * 4;
    int bestPlan = -1;
    Ends bestEnds = recordEnds;
    bool bestOrders = wantsOrder && (orderColumn == -1 || orderColumn == kColumnRecord);
    if (wantsOrder && !bestOrders) bestCost += bestRows * std::log2(bestRows + 1);
    for (size_t p = 0; p < table->plans.size(); ++p) {
        const IndexPlan& plan = table->plans[p];
        const int column = kFirstFieldColumn + static_cast<int>(plan.column);
        Ends ends = endsFor(info, isColumn, column, plan.order == KeyOrder::Bytes);
        if (plan.equalityOnly && ends.loOp != kOpEq) ends = Ends{};
        const bool orders = wantsOrder && orderColumn == column && plan.followsOrder;
        if (!ends.any() && !orders) continue;
        const double rows = rowsFor(ends, n, !plan.index.duplicates);
        double cost = rows * 5 + std::log2(n + 1);
        if (wantsOrder && !orders) cost += rows * std::log2(rows + 1);
        if (cost < bestCost) {
            bestCost = cost;
            bestRows = rows;
            bestPlan = static_cast<int>(p);
            bestEnds = ends;
            bestOrders = orders;
        }
    }

    const int loShift = bestPlan < 0 ? kRecordLoShift : kKeyLoShift;
    const int hiShift = bestPlan < 0 ? kRecordHiShift : kKeyHiShift;
    if (bestEnds.lo >= 0) {
        info->aConstraintUsage[bestEnds.lo].argvIndex = nextArgument++;
        idxNum |= bestEnds.loOp << loShift;
    }
    if (bestEnds.hi >= 0) {
        info->aConstraintUsage[bestEnds.hi].argvIndex = nextArgument++;
        idxNum |= bestEnds.hiOp << hiShift;
    }
    if (bestOrders) {
        info->orderByConsumed = 1;
        if (orderDescending) idxNum |= kDescending;
    }
    if (bestPlan >= 0) {
        idxNum |= (bestPlan + 1) << kPlanShift;
        const IndexPlan& plan = table->plans[static_cast<size_t>(bestPlan)];
        const char* how = bestEnds.loOp == kOpEq ? "equal" : (bestEnds.any() ? "range" : "order");
        info->idxStr = sqlite3_mprintf("index %s on %s (%s)", plan.index.name.c_str(),
                                       table->columns[plan.column].name.c_str(), how);
        info->needToFreeIdxStr = 1;
    } else if (recordEnds.any()) {
        info->idxStr = sqlite3_mprintf("record %s", recordEnds.loOp == kOpEq ? "equal" : "range");
        info->needToFreeIdxStr = 1;
    }
    if ((bestPlan < 0 && bestEnds.loOp == kOpEq) ||
        (bestPlan >= 0 && bestEnds.loOp == kOpEq && !table->plans[static_cast<size_t>(bestPlan)].index.duplicates))
        info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
    info->idxNum = idxNum;
    info->estimatedCost = bestCost;
    info->estimatedRows = static_cast<sqlite3_int64>(bestRows);
    return SQLITE_OK;
}

// ---- Cursors ----

int openCursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* cursor = new Cursor();
    cursor->table = reinterpret_cast<Table*>(vtab);
    cursor->columns = &cursor->table->columns;
    *out = &cursor->base;
    return SQLITE_OK;
}

void letGo(Cursor* cursor) {
    if (!cursor->file.empty()) releaseFile(*cursor->table->session, cursor->file);
    cursor->file.clear();
    cursor->handle = nullptr;
}

int closeCursor(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    letGo(cursor);
    delete cursor;
    return SQLITE_OK;
}

DBFHANDLE cursorHandle(Cursor* cursor) { return cursor->handle; }

bool pendingDelete(Cursor* cursor, int64_t record) {
    auto& pending = cursor->table->session->pendingDeletes;
    auto found = pending.find(cursor->file);
    return found != pending.end() && found->second.count(record) > 0;
}

// Moves to the row at `current` (or past it over rows deleted by this transaction).
int settle(Cursor* cursor) {
    cursor->loaded = false;
    DBFHANDLE handle = cursorHandle(cursor);
    for (;;) {
        if (cursor->current < cursor->first || cursor->current > cursor->last) {
            cursor->eof = true;
            return SQLITE_OK;
        }
        if (cursor->byPositions) {
            if (!retryingBusy([&] {
                    return dbfKeyToRecord(handle, cursor->indexName.c_str(), cursor->current, &cursor->record) != 0;
                })) {
                setError(&cursor->table->base,
                         engineProblem(cursor->file + ": key position " + std::to_string(cursor->current)));
                return SQLITE_ERROR;
            }
        } else {
            cursor->record = cursor->current;
        }
        if (!pendingDelete(cursor, cursor->record)) {
            cursor->eof = false;
            return SQLITE_OK;
        }
        cursor->current += cursor->descending ? -1 : 1;
    }
}

int nextRow(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    cursor->current += cursor->descending ? -1 : 1;
    return settle(cursor);
}

int atEnd(sqlite3_vtab_cursor* base) { return reinterpret_cast<Cursor*>(base)->eof ? 1 : 0; }

Value valueOf(sqlite3_value* value) {
    Value v;
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            v.type = ValueType::Integer;
            v.integer = sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT:
            v.type = ValueType::Real;
            v.real = sqlite3_value_double(value);
            break;
        case SQLITE_TEXT:
            v.type = ValueType::Text;
            v.bytes.assign(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                           static_cast<size_t>(sqlite3_value_bytes(value)));
            break;
        case SQLITE_BLOB: {
            v.type = ValueType::Blob;
            const int length = sqlite3_value_bytes(value);
            const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
            if (bytes && length > 0) v.bytes.assign(bytes, static_cast<size_t>(length));
            break;
        }
        default:
            break;
    }
    return v;
}

// A record-number bound from a constraint value; false when the value gives none.
bool recordBound(sqlite3_value* value, bool lower, int64_t* bound) {
    const int type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_INTEGER) {
        *bound = sqlite3_value_int64(value);
        return true;
    }
    if (type != SQLITE_FLOAT) return false;
    const double real = lower ? std::ceil(sqlite3_value_double(value)) : std::floor(sqlite3_value_double(value));
    if (std::isnan(real)) return false;
    *bound = real >= 9.2e18 ? INT64_MAX : (real <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(real));
    return true;
}

// First key position whose key is above (after: or equal to) the key, by binary search.
bool keyPosition(DBFHANDLE handle, const IndexPlan& plan, const std::string& key, bool after, int64_t count,
                 std::vector<uint8_t>* buffer, int64_t* position) {
    int64_t lo = 1, hi = count + 1;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (!retryingBusy([&] { return dbfKeyValue(handle, plan.index.name.c_str(), mid, buffer->data()) != 0; }))
            return false;
        const int order =
            compareKeys(plan.order, buffer->data(), reinterpret_cast<const uint8_t*>(key.data()), plan.keyWidth);
        if (order < 0 || (after && order == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    *position = lo;
    return true;
}

// Whether the file still has the index the plan was made for.
bool indexUnchanged(DBFHANDLE handle, const IndexPlan& plan) {
    const struct {
        int32_t property;
        int64_t expected;
    } checks[] = {{DBFIDXPROP_TYPE, plan.index.type},
                  {DBFIDXPROP_POSITION, plan.index.position},
                  {DBFIDXPROP_LENGTH, plan.index.length},
                  {DBFIDXPROP_TRANSLATE, plan.index.mode}};
    for (const auto& check : checks) {
        int64_t value = 0;
        if (!retryingBusy(
                [&] { return dbfIndexProperty(handle, plan.index.name.c_str(), check.property, &value) != 0; }) ||
            value != check.expected) {
            dbfClearError();
            return false;
        }
    }
    return true;
}

int filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    Table* table = cursor->table;
    Session& session = *table->session;
    int argument = 0;
    auto take = [&]() -> sqlite3_value* { return argument < argc ? argv[argument++] : nullptr; };

    std::string path = table->file;
    if (table->functionForm) {
        sqlite3_value* file = (idxNum & kArgFile) ? take() : nullptr;
        sqlite3_value* layout = (idxNum & kArgLayout) ? take() : nullptr;
        sqlite3_value* layoutName = (idxNum & kArgLayoutName) ? take() : nullptr;
        if (!file || sqlite3_value_type(file) != SQLITE_TEXT || sqlite3_value_bytes(file) == 0) {
            setError(&table->base, "tarn(): the first argument is the database file, as text");
            return SQLITE_ERROR;
        }
        path = fullPath(reinterpret_cast<const char*>(sqlite3_value_text(file)));
        cursor->layoutArgument = layout && sqlite3_value_type(layout) == SQLITE_TEXT
                                     ? reinterpret_cast<const char*>(sqlite3_value_text(layout))
                                     : "";
        cursor->layoutNameArgument = layoutName && sqlite3_value_type(layoutName) == SQLITE_TEXT
                                         ? reinterpret_cast<const char*>(sqlite3_value_text(layoutName))
                                         : "";
        cursor->functionColumns.clear();
        cursor->functionKeys.clear();
        std::string problem;
        if (!cursor->layoutArgument.empty() &&
            !loadColumns(cursor->layoutArgument, cursor->layoutNameArgument, &cursor->functionColumns,
                         &cursor->functionKeys, &problem)) {
            setError(&table->base, "tarn(): " + problem);
            return SQLITE_ERROR;
        }
        cursor->columns = &cursor->functionColumns;
    }
    if (cursor->file != path) {
        letGo(cursor);
        std::string problem;
        cursor->handle = acquireFile(session, path, false, &problem);
        if (!cursor->handle) {
            setError(&table->base, problem);
            return SQLITE_ERROR;
        }
        cursor->file = path;
    }
    cursor->request = requestFor(session, path, table->functionForm ? cursor->functionKeys : table->layoutKeys);
    DBFHANDLE handle = cursorHandle(cursor);
    int64_t count = 0;
    if (!retryingBusy([&] { return dbfProperty(handle, DBFPROP_RECORDS, &count) != 0; })) {
        setError(&table->base, engineProblem("counting the records of " + path));
        return SQLITE_ERROR;
    }

    const int loOp = (idxNum >> kRecordLoShift) & 7, hiOp = (idxNum >> kRecordHiShift) & 7;
    const int keyLoOp = (idxNum >> kKeyLoShift) & 7, keyHiOp = (idxNum >> kKeyHiShift) & 7;
    const int plan = (idxNum >> kPlanShift) & 0xFF;
    cursor->descending = (idxNum & kDescending) != 0;
    cursor->byPositions = false;
    cursor->first = 1;
    cursor->last = count;
    if (loOp != kOpNone || hiOp != kOpNone) {
        sqlite3_value* lo = loOp != kOpNone ? take() : nullptr;
        sqlite3_value* hi = hiOp != kOpNone ? take() : nullptr;
        if (loOp == kOpEq) hi = lo;
        int64_t bound = 0;
        if (lo && recordBound(lo, true, &bound)) cursor->first = std::max<int64_t>(cursor->first, bound);
        if (hi && recordBound(hi, false, &bound)) cursor->last = std::min<int64_t>(cursor->last, bound);
    }
    if (plan > 0 && static_cast<size_t>(plan) <= table->plans.size()) {
        const IndexPlan& chosen = table->plans[static_cast<size_t>(plan - 1)];
        sqlite3_value* lo = keyLoOp != kOpNone ? take() : nullptr;
        sqlite3_value* hi = keyHiOp != kOpNone ? take() : nullptr;
        if (keyLoOp == kOpEq) hi = lo;
        // An index dropped or changed since the statement was prepared: read every record
        // (SQLite checks the constraints itself).
        if (indexUnchanged(handle, chosen)) {
            const Column& column = table->columns[chosen.column];
            cursor->byPositions = true;
            cursor->indexName = chosen.index.name;
            cursor->buffer.resize(std::max<size_t>(cursor->buffer.size(), DBF_MAX_KEY_SIZE));
            // Each constraint narrows the walk to the keys its rows can have.
            const struct {
                sqlite3_value* value;
                Side side;
            } constraints[] = {{lo, keyLoOp == kOpEq ? Side::Equal : Side::Lower},
                               {keyLoOp == kOpEq ? nullptr : hi, Side::Upper}};
            for (const auto& constraint : constraints) {
                if (!constraint.value) continue;
                const KeyLimits limits = keyLimits(chosen, column, valueOf(constraint.value), constraint.side);
                if (limits.low == Bound::Nothing || limits.high == Bound::Nothing) {
                    cursor->first = 1;
                    cursor->last = 0;
                    break;
                }
                int64_t position = 0;
                if (limits.low == Bound::At) {
                    if (!keyPosition(handle, chosen, limits.lowKey, false, count, &cursor->buffer, &position)) {
                        setError(&table->base, engineProblem(path + ": index " + chosen.index.name));
                        return SQLITE_ERROR;
                    }
                    cursor->first = std::max(cursor->first, position);
                }
                if (limits.high == Bound::At) {
                    if (!keyPosition(handle, chosen, limits.highKey, true, count, &cursor->buffer, &position)) {
                        setError(&table->base, engineProblem(path + ": index " + chosen.index.name));
                        return SQLITE_ERROR;
                    }
                    cursor->last = std::min(cursor->last, position - 1);
                }
            }
        }
    }
    cursor->current = cursor->descending ? cursor->last : cursor->first;
    return settle(cursor);
}

// Reads the current record's bytes once per row.
int loadRecord(Cursor* cursor) {
    if (cursor->loaded) return SQLITE_OK;
    DBFHANDLE handle = cursorHandle(cursor);
    if (!retryingBusy([&] {
            return tool::readRecordBytes(handle, cursor->record, cursor->request, nullptr, &cursor->buffer,
                                         &cursor->length);
        })) {
        setError(&cursor->table->base,
                 recordProblem(handle, cursor->file + ": record " + std::to_string(cursor->record), cursor->record,
                               false, !cursor->request.key.empty()));
        return SQLITE_ERROR;
    }
    cursor->loaded = true;
    return SQLITE_OK;
}

void resultValue(sqlite3_context* context, const Value& value) {
    switch (value.type) {
        case ValueType::Integer:
            sqlite3_result_int64(context, value.integer);
            break;
        case ValueType::Real:
            sqlite3_result_double(context, value.real);
            break;
        case ValueType::Text:
            sqlite3_result_text64(context, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case ValueType::Blob:
            sqlite3_result_blob64(context, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
            break;
        case ValueType::Null:
            sqlite3_result_null(context);
            break;
    }
}

void appendJsonString(std::string* out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    *out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
        } else if (c < 0x20) {
            *out += "\\u00";
            *out += hex[c >> 4];
            *out += hex[c & 15];
        } else {
            *out += static_cast<char>(c);
        }
    }
    *out += '"';
}

// The field values of the function form as one JSON object (its columns vary with the layout).
std::string fieldsJson(const std::vector<Column>& columns, std::string_view record) {
    std::string out = "{";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ',';
        appendJsonString(&out, columns[i].name);
        out += ':';
        const Value value = columnValue(columns[i], record);
        switch (value.type) {
            case ValueType::Integer:
                out += std::to_string(value.integer);
                break;
            case ValueType::Real:
                if (std::isfinite(value.real)) {
                    char number[40];
                    snprintf(number, sizeof number, "%.17g", value.real);
                    out += number;
                } else {
                    out += "null";
                }
                break;
            case ValueType::Text:
                appendJsonString(&out, value.bytes);
                break;
            case ValueType::Blob: {
                std::string hexText;
                for (unsigned char c : value.bytes) {
                    hexText += "0123456789ABCDEF"[c >> 4];
                    hexText += "0123456789ABCDEF"[c & 15];
                }
                appendJsonString(&out, hexText);
                break;
            }
            case ValueType::Null:
                out += "null";
                break;
        }
    }
    return out + "}";
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int n) {
    auto* cursor = reinterpret_cast<Cursor*>(base);
    if (n == kColumnRecord) {
        sqlite3_result_int64(context, cursor->record);
        return SQLITE_OK;
    }
    if (cursor->table->functionForm) {
        if (n == kFunctionFile) {
            sqlite3_result_text64(context, cursor->file.data(), cursor->file.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return SQLITE_OK;
        }
        if (n == kFunctionLayout || n == kFunctionLayoutName) {
            const std::string& text = n == kFunctionLayout ? cursor->layoutArgument : cursor->layoutNameArgument;
            sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            return SQLITE_OK;
        }
    }
    // An UPDATE asks for the columns it does not set this way: they stay unread, and xUpdate
    // knows them by sqlite3_value_nochange.
    if (!cursor->table->functionForm && sqlite3_vtab_nochange(context)) return SQLITE_OK;
    if (int rc = loadRecord(cursor); rc != SQLITE_OK) return rc;
    std::string_view record(reinterpret_cast<const char*>(cursor->buffer.data()), static_cast<size_t>(cursor->length));
    if (n == kColumnData) {
        sqlite3_result_blob64(context, record.data(), record.size(), SQLITE_TRANSIENT);
    } else if (cursor->table->functionForm) {
        if (cursor->columns->empty()) {
            sqlite3_result_null(context);
        } else {
            const std::string json = fieldsJson(*cursor->columns, record);
            sqlite3_result_text64(context, json.data(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    } else {
        const auto field = static_cast<size_t>(n - kFirstFieldColumn);
        if (field < cursor->columns->size()) resultValue(context, columnValue((*cursor->columns)[field], record));
    }
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* out) {
    *out = reinterpret_cast<Cursor*>(base)->record;
    return SQLITE_OK;
}

// ---- Writes ----

int beginTransaction(sqlite3_vtab* vtab) {
    auto* table = reinterpret_cast<Table*>(vtab);
    if (table->functionForm || table->holdingForWrite) return SQLITE_OK;
    std::string problem;
    if (!acquireFile(*table->session, table->file, true, &problem)) {
        setError(vtab, problem);
        return SQLITE_ERROR;
    }
    table->holdingForWrite = true;
    return SQLITE_OK;
}

// Deletions wait for the end of the transaction: record numbers move down behind a deleted
// record, so the collected numbers are deleted from the highest down, when they all still
// name the records the statements saw.
int syncTransaction(sqlite3_vtab* vtab) {
    auto* table = reinterpret_cast<Table*>(vtab);
    if (table->functionForm) return SQLITE_OK;
    auto& pending = table->session->pendingDeletes;
    auto found = pending.find(table->file);
    if (found == pending.end()) return SQLITE_OK;
    std::set<int64_t> numbers = std::move(found->second);
    pending.erase(found);
    DBFHANDLE handle = heldHandle(*table->session, table->file);
    size_t done = 0;
    for (auto n = numbers.rbegin(); n != numbers.rend(); ++n, ++done) {
        if (handle && retryingBusy([&] { return dbfDeleteRecord(handle, *n) != 0; })) continue;
        setError(vtab, recordProblem(handle, table->file + ": deleting record " + std::to_string(*n), *n, true, false) +
                           "; " + std::to_string(done) + " of the " + std::to_string(numbers.size()) +
                           " records to delete were deleted (the highest numbers)");
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int endTransaction(sqlite3_vtab* vtab) {
    auto* table = reinterpret_cast<Table*>(vtab);
    if (table->holdingForWrite) releaseFile(*table->session, table->file);
    table->holdingForWrite = false;
    return SQLITE_OK;
}

int rollbackTransaction(sqlite3_vtab* vtab) {
    auto* table = reinterpret_cast<Table*>(vtab);
    if (!table->functionForm) table->session->pendingDeletes.erase(table->file);
    return endTransaction(vtab);
}

// The key a write of record n uses: the one a read of record n with the same key text takes
// (a text with spaces holds one key per record, the n-th for record n). False when the text has
// spaces and no key for record n: the engine refuses a key with a space, and writing the record
// unencrypted would surprise whoever gave the keys.
bool keyForWriting(const std::string& keyText, int64_t n, std::string* key) {
    if (keyText.find(' ') == std::string::npos) {
        *key = keyText;
        return true;
    }
    size_t start = 0;
    for (int64_t piece = 1; piece < n; ++piece) {
        const size_t space = keyText.find(' ', start);
        if (space == std::string::npos) return false;
        start = space + 1;
    }
    *key = keyText.substr(start, keyText.find(' ', start) - start);
    return !key->empty();
}

int update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowidOut) {
    auto* table = reinterpret_cast<Table*>(vtab);
    if (table->functionForm) {
        setError(vtab, "tarn(): the table-valued function only reads; CREATE VIRTUAL TABLE ... USING tarn(...) writes");
        return SQLITE_READONLY;
    }
    Session& session = *table->session;
    DBFHANDLE handle = heldHandle(session, table->file);
    if (!handle || !table->holdingForWrite) {
        setError(vtab, table->file + " is not open for writing");
        return SQLITE_ERROR;
    }
    int64_t count = 0;
    if (!retryingBusy([&] { return dbfProperty(handle, DBFPROP_RECORDS, &count) != 0; })) {
        setError(vtab, engineProblem("counting the records of " + table->file));
        return SQLITE_ERROR;
    }
    if (argc == 1) {
        const int64_t n = sqlite3_value_int64(argv[0]);
        if (n < 1 || n > count) {
            setError(vtab, table->file + " has no record " + std::to_string(n));
            return SQLITE_ERROR;
        }
        session.pendingDeletes[table->file].insert(n);
        return SQLITE_OK;
    }
    const bool inserting = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    int64_t target = 0;
    if (inserting) {
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL || sqlite3_value_type(argv[2]) != SQLITE_NULL) {
            setError(vtab, "INSERT appends a record: its number comes from the file; leave record out");
            return SQLITE_CONSTRAINT;
        }
    } else {
        target = sqlite3_value_int64(argv[0]);
        const bool moved = sqlite3_value_int64(argv[1]) != target ||
                           (sqlite3_value_type(argv[2]) != SQLITE_NULL && sqlite3_value_int64(argv[2]) != target);
        if (moved) {
            setError(vtab, "UPDATE cannot change a record's number: it is its place in the file");
            return SQLITE_CONSTRAINT;
        }
    }
    // The record: the data column's bytes (an UPDATE that does not set data: the record as it
    // is), then every field value given (an UPDATE: every field it sets).
    const tool::Request r = requestFor(session, table->file, table->layoutKeys);
    std::string record;
    if (!inserting && sqlite3_value_nochange(argv[3])) {
        std::vector<uint8_t> bytes;
        int64_t length = 0;
        if (!retryingBusy([&] { return tool::readRecordBytes(handle, target, r, nullptr, &bytes, &length); })) {
            setError(vtab, recordProblem(handle, table->file + ": record " + std::to_string(target), target, false,
                                         !r.key.empty()));
            return SQLITE_ERROR;
        }
        record.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length));
    } else {
        record = valueOf(argv[3]).bytes;
    }
    // NULL is a field's empty value (zero bytes), in INSERT and UPDATE alike, except where the
    // statement gives data as well: then data's bytes stand (every field an INSERT leaves out
    // arrives as NULL).
    const bool dataGiven =
        (inserting || !sqlite3_value_nochange(argv[3])) && sqlite3_value_type(argv[3]) != SQLITE_NULL;
    std::string problem;
    for (size_t i = 0; i < table->columns.size(); ++i) {
        if (!inserting && sqlite3_value_nochange(argv[4 + i])) continue;
        if (dataGiven && sqlite3_value_type(argv[4 + i]) == SQLITE_NULL) continue;
        if (!storeColumnValue(table->columns[i], valueOf(argv[4 + i]), &record, &problem)) {
            setError(vtab, problem);
            return SQLITE_CONSTRAINT;
        }
    }
    // A record built through a layout covers all its fields, as the record editor writes it.
    if (!table->columns.empty() && static_cast<int64_t>(record.size()) < columnsEnd(table->columns) &&
        columnsEnd(table->columns) <= kLargestBuiltRecord)
        record.resize(static_cast<size_t>(columnsEnd(table->columns)), '\0');
    const int64_t writtenNumber = inserting ? count + 1 : target;
    std::string key;
    if (!keyForWriting(r.key, writtenNumber, &key)) {
        setError(vtab, table->file + ": record " + std::to_string(writtenNumber) +
                           ": the key text in use holds spaces (one key per record) and gives this record no key "
                           "of its own, and a key with a space cannot encrypt a record (no read could give it "
                           "back); give the record's key without spaces: SELECT tarn_key(file, key)");
        return SQLITE_CONSTRAINT;
    }
    static const char empty = 0;
    int64_t written = 0;
    if (!retryingBusy([&] {
            return dbfSetRecordEx(handle, target, record.empty() ? &empty : record.data(),
                                  static_cast<int64_t>(record.size()), 0, key.empty() ? nullptr : key.c_str(),
                                  DBF_COMPRESS_NONE, 0, nullptr, &written) != 0;
        })) {
        const int32_t failure = dbfGetError();
        setError(vtab,
                 recordProblem(
                     handle, table->file + (inserting ? ": appending a record" : ": record " + std::to_string(target)),
                     target, true, !key.empty()));
        // A key that a unique index holds already is what SQLite calls a UNIQUE constraint.
        return failure == DBFERR_DUPLICATE ? SQLITE_CONSTRAINT_UNIQUE : SQLITE_ERROR;
    }
    if (inserting) *rowidOut = written;
    return SQLITE_OK;
}

// ---- Registration ----

// SQLite calls in through C: no exception may cross back. Running out of memory becomes
// SQLITE_NOMEM (SQLite reports it and the statement ends), anything else SQLITE_ERROR.
template <auto F>
struct Guarded;
template <typename... A, int (*F)(A...)>
struct Guarded<F> {
    static int call(A... arguments) noexcept {
        try {
            return F(arguments...);
        } catch (const std::bad_alloc&) {
            return SQLITE_NOMEM;
        } catch (...) {
            return SQLITE_ERROR;
        }
    }
};
template <auto F>
constexpr auto guarded = &Guarded<F>::call;

sqlite3_module makeModule(bool eponymousOnly) {
    sqlite3_module module{};
    module.iVersion = 1;
    module.xCreate = eponymousOnly ? nullptr : guarded<connectTable>;
    module.xConnect = guarded<connectTable>;
    module.xBestIndex = guarded<bestIndex>;
    module.xDisconnect = guarded<disconnectTable>;
    module.xDestroy = guarded<disconnectTable>;
    module.xOpen = guarded<openCursor>;
    module.xClose = guarded<closeCursor>;
    module.xFilter = guarded<filter>;
    module.xNext = guarded<nextRow>;
    module.xEof = atEnd;
    module.xColumn = guarded<column>;
    module.xRowid = rowid;
    module.xUpdate = guarded<update>;
    module.xBegin = guarded<beginTransaction>;
    module.xSync = guarded<syncTransaction>;
    module.xCommit = guarded<endTransaction>;
    module.xRollback = guarded<rollbackTransaction>;
    return module;
}

const sqlite3_module tarnModule = makeModule(false);
const sqlite3_module fileTableModule = makeModule(true);

void freeModuleAux(void* aux) { delete static_cast<ModuleAux*>(aux); }

void keyFunctionBody(sqlite3_context* context, sqlite3_value** argv) {
    auto* session = static_cast<Session*>(sqlite3_user_data(context));
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_bytes(argv[0]) == 0) {
        sqlite3_result_error(context, "tarn_key(file, key): the first argument is the database file, as text", -1);
        return;
    }
    const std::string path = fullPath(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const Value key = valueOf(argv[1]);
    if (key.type == ValueType::Null || key.bytes.empty())
        session->keys.erase(path);
    else if (key.type != ValueType::Text || key.bytes.size() > 128 || key.bytes.find('\0') != std::string::npos)
        sqlite3_result_error(context, "tarn_key(file, key): a key is text of at most 128 characters", -1);
    else
        session->keys[path] = key.bytes;
}

void keyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    try {
        keyFunctionBody(context, argv);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (...) {
        sqlite3_result_error(context, "tarn_key: the key could not be kept", -1);
    }
}

std::shared_ptr<Session> sessionOf(sqlite3* db) {
    std::lock_guard<std::mutex> hold(sessionsLock);
    auto found = sessions().find(db);
    return found == sessions().end() ? nullptr : found->second.lock();
}

}  // namespace

bool addFileTable(sqlite3* db, const std::string& tableName, const std::string& file, const std::string& layoutPath,
                  const std::string& layoutName, std::string* problem) {
    std::shared_ptr<Session> session = sessionOf(db);
    if (!session) {
        *problem = "the tarn module is not registered in this connection";
        return false;
    }
    if (tableName.empty() || session->tableNames.count(lowerCase(tableName)) || lowerCase(tableName) == "tarn") {
        *problem = "the table name " + tableName + " is taken (name the files differently)";
        return false;
    }
    std::vector<Column> columns;
    std::string keys;
    if (!layoutPath.empty() && !loadColumns(layoutPath, layoutName, &columns, &keys, problem)) return false;
    auto* aux = new ModuleAux{session, true, file, layoutPath, layoutName};
    if (sqlite3_create_module_v2(db, tableName.c_str(), &fileTableModule, aux, freeModuleAux) != SQLITE_OK) {
        *problem = sqlite3_errmsg(db);
        return false;
    }
    session->tableNames.insert(lowerCase(tableName));
    return true;
}

namespace {

// The key function and the module in a new connection.
int registerAll(sqlite3* db, char** errorOut) {
    auto session = std::make_shared<Session>();
    session->db = db;
    {
        std::lock_guard<std::mutex> hold(sessionsLock);
        sessions()[db] = session;
    }
    int rc = sqlite3_create_function_v2(db, "tarn_key", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, session.get(), keyFunction,
                                        nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc =
            sqlite3_create_module_v2(db, "tarn", &tarnModule, new ModuleAux{session, false, {}, {}, {}}, freeModuleAux);
    if (rc != SQLITE_OK && errorOut) *errorOut = sqlite3_mprintf("tarn: %s", sqlite3_errmsg(db));
    return rc;
}

}  // namespace

}  // namespace tarn::sql

extern "C" int sqlite3_tarnsqlite_init(sqlite3* db, char** errorOut, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    try {
        return tarn::sql::registerAll(db, errorOut);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}
