// Writes through the SQL tables: INSERT appends a record built from the field values, UPDATE
// rewrites a record in place, DELETE removes the collected records from the highest number down
// when the transaction ends (ROLLBACK drops them), and values that do not fit are refused.
#include <filesystem>

#include "sql_fixture.h"

using namespace tarn::test;

namespace {

using SqlWrites = OrdersTable;

TEST_F(SqlWrites, InsertAppendsARecordBuiltFromTheFields) {
    ProgramRun run = query(
        "INSERT INTO o(name, qty, price, delta) VALUES ('fig', 3, 4.5, -7);\n"
        "SELECT last_insert_rowid();\n"
        "INSERT INTO o(data) VALUES (x'4142');\n"
        "SELECT record, name, qty, price, delta, length(data) FROM o WHERE record > 5;\n"
        "SELECT record FROM o WHERE qty = 3;");
    EXPECT_EQ(run.out, "6\n6|fig|3|4.5|-7|26\n7|AB|0|0.0|0|26\n6\n") << run.err;
    DBFHANDLE h = dbfOpenEx(dir.file("orders.kvr").c_str(), 1, 1, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    char record[64] = {};
    int64_t length = sizeof record;
    ASSERT_TRUE(dbfGetRecord(h, 6, record, &length));
    EXPECT_EQ(std::string(record, static_cast<size_t>(length)), orderRecord({"fig", 3, 4.5, -7}));
    dbfClose(h);
}

TEST_F(SqlWrites, UpdateRewritesTheRecordInPlace) {
    ProgramRun run = query(
        "UPDATE o SET qty = 99, name = 'bobby' WHERE name = 'bob';\n"
        "SELECT record, name, qty, price, delta FROM o WHERE qty = 99;\n"
        "UPDATE o SET data = x'00' WHERE record = 5;\n"
        "SELECT count(*), group_concat(name) FROM o;");
    EXPECT_EQ(run.out, "2|bobby|99|2.5|10\n5|apple,bobby,carrot,dill,\n") << run.err;
}

TEST_F(SqlWrites, DeleteRemovesTheRowsTheStatementChose) {
    ProgramRun run = query(
        "DELETE FROM o WHERE qty = 5 OR name = 'egg';\n"
        "SELECT group_concat(record || name) FROM o;");
    EXPECT_EQ(run.out, "1bob,2dill\n") << run.err;
}

TEST_F(SqlWrites, DeletionsWaitForTheEndOfTheTransaction) {
    ProgramRun run = query(
        "BEGIN; DELETE FROM o WHERE name = 'apple';\n"
        "SELECT count(*), min(record) FROM o;\n"
        "ROLLBACK;\n"
        "SELECT count(*) FROM o;\n"
        "BEGIN; DELETE FROM o WHERE record = 1; UPDATE o SET qty = 8 WHERE record = 2; COMMIT;\n"
        "SELECT group_concat(record || name || qty) FROM o;");
    EXPECT_EQ(run.out, "4|2\n5\n1bob8,2carrot5,3dill12,4egg1\n") << run.err;
}

TEST_F(SqlWrites, ValuesThatDoNotFitAreRefused) {
    const struct {
        const char* statement;
        const char* error;
    } cases[] = {
        {"INSERT INTO o(name) VALUES ('much too long');", "longer than its field"},
        {"INSERT INTO o(qty) VALUES (-1);", "does not fit"},
        {"INSERT INTO o(delta) VALUES (4294967296);", "does not fit"},
        {"INSERT INTO o(qty) VALUES (1.5);", "whole number"},
        {"INSERT INTO o(price) VALUES ('cheap');", "takes a number"},
        {"INSERT INTO o(record, name) VALUES (2, 'x');", "leave record out"},
        {"UPDATE o SET record = 9 WHERE record = 1;", "cannot change a record's number"},
        {"INSERT INTO tarn(data) VALUES (x'00');", ""},
    };
    for (const auto& c : cases) {
        ProgramRun run = query(std::string(c.statement) + "\nSELECT count(*), sum(qty) FROM o;");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.statement << ": " << run.err;
        EXPECT_EQ(run.out, "5|30\n") << c.statement << " changed the file";
    }
}

// The exact limits of every integer width, signed and unsigned, and a NUL-terminated string
// exactly as long as its field: the largest value that fits is stored and reads back, one more
// is refused and leaves the file as it was.
TEST_F(SqlWrites, EveryWidthTakesExactlyItsRange) {
    writeLayout(
        dir.file("limits.lyt"), "Limits",
        {field("BYTE", "b", 21, 1), field("INTEGER", "i", 22, 2), field("WORD", "w", 24, 2), field("LONG", "l", 26, 4),
         field("DWORD", "d", 30, 4), field("QUAD", "q", 34, 8), field("STRING", "s", 42, 10)});
    const struct {
        const char* column;
        const char* value;
        bool fits;
    } cases[] = {
        {"b", "255", true},
        {"b", "256", false},
        {"b", "0", true},
        {"b", "-1", false},
        {"i", "32767", true},
        {"i", "32768", false},
        {"i", "-32768", true},
        {"i", "-32769", false},
        {"w", "65535", true},
        {"w", "65536", false},
        {"w", "-1", false},
        {"l", "2147483647", true},
        {"l", "2147483648", false},
        {"l", "-2147483648", true},
        {"l", "-2147483649", false},
        {"d", "4294967295", true},
        {"d", "4294967296", false},
        {"d", "-1", false},
        {"q", "9223372036854775807", true},
        {"q", "-9223372036854775808", true},
        {"q", "9223372036854775808", false},  // past an int64: SQLite gives a real
        {"q", "-1e19", false},
        {"s", "'123456789'", true},
        {"s", "'1234567890'", false},  // ten characters leave no room for the NUL
    };
    for (const auto& c : cases) {
        // A fresh file each time: customers.kvr has no index that equal values would trouble.
        std::filesystem::copy_file(dir.file("customers.kvr"), dir.file("limits.kvr"),
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string value = c.value;
        ProgramRun run = sqlite(dir,
                                "CREATE VIRTUAL TABLE temp.t USING tarn('limits.kvr', 'limits.lyt');\n"
                                "INSERT INTO t(" +
                                    std::string(c.column) + ") VALUES (" + value +
                                    ");\n"
                                    "SELECT count(*) FROM t;\n"
                                    "SELECT quote(" +
                                    c.column + ") FROM t WHERE record = 4;");
        const std::string error = c.column == std::string("s") ? "longer than its field (9 bytes)" : "does not fit";
        if (c.fits) {
            EXPECT_EQ(run.out, "4\n" + value + "\n") << c.column << " = " << value << ": " << run.err;
        } else {
            EXPECT_NE(run.err.find(error), std::string::npos) << c.column << " = " << value << ": " << run.err;
            EXPECT_EQ(run.out, "3\n") << c.column << " = " << value << " was stored";
        }
    }
}

}  // namespace
