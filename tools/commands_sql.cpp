// tarn sql: files as tables of an in-memory SQLite, a query over them, the rows as a table, CSV
// or JSON lines. The tables come from the SQL module (sql/tarn_sqlite.h), registered directly:
// no SQL text is built from file or table names.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "commands_sql.h"
#include "record_text.h"
#include "tarn_sqlite.h"
#include "tool_support.h"

namespace tarn::tool {

namespace {

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

struct Statement {
    sqlite3_stmt* statement = nullptr;
    ~Statement() { sqlite3_finalize(statement); }
};

// A cell of the table format and the text of a JSON value.
std::string columnText(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
            return encodeHex(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        }
    }
}

nlohmann::ordered_json columnJson(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return nullptr;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
            return encodeBase64(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        }
        default:
            return columnText(statement, column);
    }
}

// Appends one cell of a CSV row: NULL as nothing, a BLOB in hex, integers written here (no
// text copy inside SQLite), everything else as SQLite's text of it.
void appendCsvCell(std::string* out, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return;
        case SQLITE_INTEGER: {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(statement, column));
            out->append(digits, end.ptr);
            return;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
            appendHex(out, bytes, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            return;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const auto length = static_cast<size_t>(sqlite3_column_bytes(statement, column));
            appendCsvField(out, std::string_view(text ? text : "", text ? length : 0));
        }
    }
}

// Prints the rows of one statement; false with the SQL error on err. CSV and JSON lines gather
// in one block that goes out in large writes.
bool printRows(sqlite3* db, sqlite3_stmt* statement, const std::string& format, std::ostream& out, std::ostream& err) {
    const int columns = sqlite3_column_count(statement);
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(statement, c));
    std::vector<std::vector<std::string>> table;  // --format table: aligned once all rows are in
    constexpr size_t kBlock = 1 << 20;
    std::string block;
    auto writeBlock = [&] {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
    };
    if (format == "csv" && columns > 0) {
        for (int c = 0; c < columns; ++c) {
            if (c) block.push_back(',');
            appendCsvField(&block, names[static_cast<size_t>(c)]);
        }
        block.push_back('\n');
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (format == "csv") {
            for (int c = 0; c < columns; ++c) {
                if (c) block.push_back(',');
                appendCsvCell(&block, statement, c);
            }
            block.push_back('\n');
        } else if (format == "jsonl") {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            for (int c = 0; c < columns; ++c) row[names[static_cast<size_t>(c)]] = columnJson(statement, c);
            block.append(row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
            block.push_back('\n');
        } else {
            std::vector<std::string> row;
            for (int c = 0; c < columns; ++c) row.push_back(columnText(statement, c));
            table.push_back(std::move(row));
        }
        if (block.size() >= kBlock) writeBlock();
    }
    writeBlock();
    if (rc != SQLITE_DONE) {
        err << "tarn sql: " << sqlite3_errmsg(db) << "\n";
        return false;
    }
    if (format == "table" && columns > 0) {
        std::vector<size_t> widths;
        for (const std::string& name : names) widths.push_back(name.size());
        for (const auto& row : table)
            for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
        auto line = [&](const std::vector<std::string>& cells) {
            std::string text;
            for (size_t c = 0; c < cells.size(); ++c) {
                if (c) text += " | ";
                text += cells[c];
                if (c + 1 < cells.size()) text.append(widths[c] - cells[c].size(), ' ');
            }
            out << text << "\n";
        };
        line(names);
        std::string rule;
        for (size_t c = 0; c < widths.size(); ++c) rule += (c ? "-+-" : "") + std::string(widths[c], '-');
        out << rule << "\n";
        for (const auto& row : table) line(row);
    }
    return true;
}

}  // namespace

int commandSql(const Request& r, std::ostream& out, std::ostream& err) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_tarnsqlite_init));
    Connection connection;
    if (sqlite3_open(":memory:", &connection.db) != SQLITE_OK) {
        err << "tarn sql: cannot start SQLite: " << sqlite3_errmsg(connection.db) << "\n";
        return kExitFailed;
    }
    for (size_t i = 0; i < r.files.size(); ++i) {
        const std::string& file = r.files[i];
        // Opened once here so that a file that cannot be opened is a usage error, as for every
        // command; the table opens it again for each statement.
        {
            Request probe = r;
            probe.file = file;
            Database db;
            if (!openDatabase(probe, Access::Read, &db, err)) return kExitUsage;
        }
        const std::string name = std::filesystem::path(file).stem().string();
        std::string problem;
        if (!sql::addFileTable(connection.db, name, file, r.layouts[i], r.layoutNames[i], &problem)) {
            err << "tarn sql: " << file << ": " << problem << "\n";
            return kExitUsage;
        }
    }
    const char* rest = r.query.c_str();
    while (*rest) {
        Statement statement;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(connection.db, rest, -1, &statement.statement, &tail) != SQLITE_OK) {
            err << "tarn sql: " << sqlite3_errmsg(connection.db) << "\n";
            return kExitFailed;
        }
        rest = tail;
        if (!statement.statement) continue;  // blanks or a comment
        if (!printRows(connection.db, statement.statement, r.format, out, err)) return kExitFailed;
    }
    out.flush();
    return out ? kExitOk : kExitFailed;
}

}  // namespace tarn::tool
