// tarn sql as a program: files as tables, the three output forms, exit codes, and files that
// another process holds open as a shared file.
#include "sql_fixture.h"

using namespace tarn::test;

namespace {

// Each test gets its own scratch folder with the SQL fixture files made in SetUp, and runs the
// tool inside it, so relative names such as orders.kvr resolve there.
class SqlTool : public ::testing::Test {
protected:
    void SetUp() override { makeSqlFixtures(dir); }
    ProgramRun tarnSql(const std::string& arguments) {
        // The program path is single-quoted for the shell, and the arguments follow it as given,
        // so each test quotes its own SQL; the tool gets an empty input.
        return runIn(dir, "'" TARN_TOOL_PROGRAM "' sql " + arguments, "");
    }
    ScratchDir dir;
};

TEST_F(SqlTool, PrintsTheRowsAsATableCsvOrJsonLines) {
    // The blob literal and the NULL column show how each form writes those values, and qty > 6
    // keeps bob (7) and dill (12).
    const std::string query = "\"SELECT name, qty, price, x'0102' AS b, NULL AS n FROM orders WHERE qty > 6\"";
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"",
         "name | qty | price | b    | n\n-----+-----+-------+------+-----\nbob  | 7   | 2.5   | 0102 | NULL\n"
         "dill | 12  | 9.75  | 0102 | NULL\n"},
        {"--format csv", "name,qty,price,b,n\nbob,7,2.5,0102,\ndill,12,9.75,0102,\n"},
        {"--format jsonl",
         "{\"name\":\"bob\",\"qty\":7,\"price\":2.5,\"b\":\"AQI=\",\"n\":null}\n"
         "{\"name\":\"dill\",\"qty\":12,\"price\":9.75,\"b\":\"AQI=\",\"n\":null}\n"},
    };
    // An empty format gives the default table form, and the layout supplies the name, qty and
    // price columns.
    for (const auto& c : cases) {
        ProgramRun run = tarnSql(std::string(c.format) + " orders.kvr --layout orders.lyt " + query);
        EXPECT_EQ(run.code, 0) << c.format << run.err;
        EXPECT_EQ(run.out, c.expected) << c.format;
    }
}

TEST_F(SqlTool, JoinsFilesNamedAfterThemselves) {
    // Each table is named after its file's stem, and the two statements run in turn.
    ProgramRun run = tarnSql(
        "--format csv orders.kvr --layout orders.lyt --layout-name Orders customers.kvr --layout customers.lyt "
        "\"SELECT count(*) AS n FROM customers; SELECT o.name, city FROM orders o JOIN customers c USING (name) "
        "WHERE o.qty >= 5 ORDER BY o.name\"");
    // In csv, each result set prints its own header line, one after the other.
    EXPECT_EQ(run.out, "n\n3\nname,city\napple,Leeds\ndill,York\n") << run.err;
    EXPECT_EQ(run.code, 0);
}

TEST_F(SqlTool, ExitCodesAsTheOtherCommands) {
    // 5000 bytes of 'x' make a file that the engine will not open as a database.
    std::ofstream(dir.file("junk.kvr"), std::ios::binary) << std::string(5000, 'x');
    const struct {
        const char* arguments;
        int code;
        const char* error;
    } cases[] = {
        {"orders.kvr \"SELEC 1\"", 1, "syntax error"},
        {"orders.kvr \"SELECT * FROM nosuch\"", 1, "no such table"},
        {"enc.kvr \"SELECT data FROM enc\"", 1, "tarn_key"},
        {"missing.kvr \"SELECT 1\"", 2, "missing.kvr"},
        {"junk.kvr \"SELECT 1\"", 2, "error 16"},
        {"orders.kvr", 2, "the query"},
        {"--layout orders.lyt orders.kvr \"SELECT 1\"", 2, "follows the file"},
        {"orders.kvr --layout missing.lyt \"SELECT 1\"", 2, "cannot be read"},
        {"orders.kvr --layout orders.lyt --layout-name Nope \"SELECT 1\"", 2, "Nope"},
        {"orders.kvr sub/orders.kvr \"SELECT 1\"", 2, "orders"},
        {"--format xml orders.kvr \"SELECT 1\"", 2, "table, csv or jsonl"},
    };
    // SQL errors raised while the query runs end with code 1, and bad files or arguments refused
    // before any query runs end with code 2. Only a part of each message is checked, and two files
    // both named orders clash on their table name.
    for (const auto& c : cases) {
        ProgramRun run = tarnSql(c.arguments);
        EXPECT_EQ(run.code, c.code) << c.arguments << ": " << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.arguments << ": " << run.err;
    }
}

TEST_F(SqlTool, JoinsAFileAnotherProcessHoldsAndSeesItsChanges) {
    // This test process is the other process: it holds the file as a shared file.
    DBFHANDLE shared = dbfOpenEx(dir.file("orders.kvr").c_str(), 1, 0, 1, 0, 0);
    ASSERT_NE(shared, nullptr);
    ProgramRun before = tarnSql("orders.kvr \"SELECT count(*) AS n FROM orders\"");
    // The record is appended between the two runs, so the second run counts six records and fig
    // becomes max(name).
    appendRecord(shared, orderRecord({"fig", 2, 1.0, 1}));
    ProgramRun after =
        tarnSql("--format csv orders.kvr --layout orders.lyt \"SELECT count(*), max(name) FROM orders\"");
    EXPECT_EQ(before.out, "n\n-\n5\n") << before.err;
    EXPECT_EQ(after.out, "count(*),max(name)\n6,fig\n") << after.err;

    // The extension in one connection, with a third process writing between two queries.
    std::ofstream(dir.file("record.bin"), std::ios::binary) << orderRecord({"zoe", 3, 1.0, 1});
    // One shell connection runs both SELECTs on the same virtual table, and .system starts the
    // tool as a third process that appends zoe between them, so the second SELECT must see that
    // record.
    ProgramRun shell = sqlite(dir,
                              "CREATE VIRTUAL TABLE temp.o USING tarn('orders.kvr', 'orders.lyt');\n"
                              "SELECT count(*), max(name) FROM o;\n"
                              ".system '" TARN_TOOL_PROGRAM
                              "' put orders.kvr < record.bin > /dev/null\n"
                              "SELECT count(*), max(name) FROM o;");
    EXPECT_EQ(shell.out, "6|fig\n7|zoe\n") << shell.err;
    // The file is closed only after all the runs, so each of them met the file while this process
    // still held it.
    EXPECT_TRUE(dbfClose(shared));
}

}  // namespace
