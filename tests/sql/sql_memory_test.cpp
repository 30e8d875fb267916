// The extension in this process, with every allocation of C++ code failing from the n-th on:
// each callback SQLite makes into the module must answer with an error (never let an exception
// through the C boundary, which would end the process), and the connection stays usable.
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "sql_fixture.h"
#include "tarn_sqlite.h"

namespace {

// Allocations left before operator new fails; negative: never fails.
std::atomic<long> allocationsLeft{-1};

void* allocate(std::size_t size) {
    if (allocationsLeft.load(std::memory_order_relaxed) >= 0 &&
        allocationsLeft.fetch_sub(1, std::memory_order_relaxed) <= 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tarn::test;

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

// Runs the query to its end; the SQLite result code and, on success, the rows as "a|b\n" lines.
int query(sqlite3* db, const std::string& sql, std::string* rows) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    rows->clear();
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            if (c) *rows += '|';
            *rows += text ? text : "";
        }
        *rows += '\n';
        rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

TEST(SqlMemory, RunningOutOfMemoryInTheModuleIsAnErrorOfTheStatement) {
    ScratchDir dir;
    makeSqlFixtures(dir);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_tarnsqlite_init));
    Connection connection;
    ASSERT_EQ(sqlite3_open(":memory:", &connection.db), SQLITE_OK);
    const std::string kvr = dir.file("orders.kvr"), layout = dir.file("orders.lyt");
    std::string rows;
    // Creating the table, planning with an index, reading every column, a key and a change.
    const std::string statements[] = {
        "CREATE VIRTUAL TABLE temp.o USING tarn('" + kvr + "', '" + layout + "', 'Orders')",
        "SELECT name, qty, price FROM o WHERE qty = 5 ORDER BY name",
        "SELECT tarn_key('" + kvr + "', 'secret')",
        "UPDATE o SET qty = qty + 1 WHERE name = 'egg'",
        "DROP TABLE o",
    };
    for (const std::string& sql : statements) {
        bool succeeded = false;
        for (long n = 0; n < 5000 && !succeeded; ++n) {
            allocationsLeft = n;
            const int rc = query(connection.db, sql, &rows);
            allocationsLeft = -1;
            succeeded = rc == SQLITE_OK;
            if (!succeeded) {
                ASSERT_TRUE(rc == SQLITE_NOMEM || rc == SQLITE_ERROR) << sql << ": " << rc;
            }
        }
        ASSERT_TRUE(succeeded) << sql;
        if (sql.rfind("SELECT name", 0) == 0) {
            EXPECT_EQ(rows, "apple|5|1.5\ncarrot|5|0.25\n");
        }
    }
    // The file reads as before: every record there, and egg's quantity changed (once, or more
    // often when a failure came after the record was written: each record change is atomic, a
    // statement is not).
    ASSERT_EQ(query(connection.db, "SELECT count(*) FROM tarn('" + kvr + "')", &rows), SQLITE_OK);
    EXPECT_EQ(rows, "5\n");
    ASSERT_EQ(query(connection.db,
                    "SELECT json_extract(fields, '$.qty') > 1 FROM tarn('" + kvr + "', '" + layout +
                        "') WHERE json_extract(fields, '$.name') = 'egg'",
                    &rows),
              SQLITE_OK);
    EXPECT_EQ(rows, "1\n");
}

}  // namespace
