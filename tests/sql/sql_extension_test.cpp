// The SQLite extension in the real sqlite3 shell: tables over .kvr files, typed layout columns,
// joins, keys, changes made by other processes, and bad arguments answered as SQL errors.
#include <filesystem>
#include <set>

#include "sql_fixture.h"

using namespace tarn::test;

namespace {

class SqlExtension : public ::testing::Test {
protected:
    void SetUp() override { makeSqlFixtures(dir); }
    ScratchDir dir;
};

// Created in the temp schema so no database file keeps its definition; the third argument picks
// the layout named Orders from orders.lyt, which adds the columns name, qty, price and delta to
// record and data.
constexpr const char* kOrdersTable = "CREATE VIRTUAL TABLE temp.o USING tarn('orders.kvr', 'orders.lyt', 'Orders');\n";

TEST_F(SqlExtension, CountsRecordsAndTypesTheLayoutsFields) {
    ProgramRun run = sqlite(dir, std::string(kOrdersTable) +
                                     "SELECT count(*) FROM tarn('orders.kvr');\n"
                                     "SELECT count(*) FROM o;\n"
                                     "SELECT typeof(record), typeof(data), typeof(name), typeof(qty), typeof(price), "
                                     "typeof(delta) FROM o WHERE record = 4;\n"
                                     "SELECT record, name, qty, price, delta, length(data) FROM o WHERE record = 4;\n"
                                     "SELECT sum(qty), min(delta) FROM o;");
    // Record 4 is dill (qty 12, price 9.75, delta -100) in a 26-byte record; sum(qty) is
    // 5+7+5+12+1 = 30, and the DWORD and LONG fields come out as integer, DOUBLE as real and
    // STRING as text.
    EXPECT_EQ(run.out, "5\n5\ninteger|blob|text|integer|real|integer\n4|dill|12|9.75|-100|26\n30|-100\n") << run.err;
    EXPECT_EQ(run.code, 0);
}

TEST_F(SqlExtension, TableValuedFunctionGivesTheFieldsAsJson) {
    ProgramRun run = sqlite(dir,
                            "SELECT record, fields FROM tarn('orders.kvr', 'orders.lyt') WHERE record = 2;\n"
                            "SELECT json_extract(fields, '$.price') FROM tarn('orders.kvr', 'orders.lyt', 'orders') "
                            "WHERE json_extract(fields, '$.qty') = 12;\n"
                            "SELECT fields IS NULL, hex(data) FROM tarn('enc.kvr') LIMIT 0;");
    // The lowercase 'orders' in the second query still finds the layout named Orders; the LIMIT 0
    // query returns no rows, so only the first two queries add lines.
    EXPECT_EQ(run.out, "2|{\"name\":\"bob\",\"qty\":7,\"price\":2.5,\"delta\":10}\n9.75\n") << run.err;
}

TEST_F(SqlExtension, JoinsTwoFiles) {
    ProgramRun run = sqlite(dir, std::string(kOrdersTable) +
                                     "CREATE VIRTUAL TABLE temp.c USING tarn('customers.kvr', 'customers.lyt');\n"
                                     "SELECT o.name, c.city, o.qty FROM o JOIN c ON c.name = o.name ORDER BY o.qty;");
    // bob and carrot have no customer row, so the inner join keeps three orders, sorted by qty 1,
    // 5 and 12.
    EXPECT_EQ(run.out, "egg|Bath|1\napple|Leeds|5\ndill|York|12\n") << run.err;
}

TEST_F(SqlExtension, EncryptedRecordsNeedTheirKey) {
    ProgramRun without = sqlite(dir, "SELECT count(*) FROM tarn('enc.kvr');\nSELECT data FROM tarn('enc.kvr');");
    // Without a key the count still reads 2, but reading data fails with a message naming
    // tarn_key; a code other than -1 shows the shell exited rather than died of a signal.
    EXPECT_EQ(without.out, "2\n");
    EXPECT_NE(without.err.find("tarn_key"), std::string::npos) << without.err;
    EXPECT_NE(without.code, -1);

    ProgramRun keyed = sqlite(dir,
                              "SELECT tarn_key('enc.kvr', 'secret');\n"
                              "SELECT CAST(data AS TEXT) FROM tarn('enc.kvr');\n"
                              "SELECT tarn_key('enc.kvr', NULL);\n"
                              "SELECT CAST(data AS TEXT) FROM tarn('enc.kvr');");
    // Each tarn_key call prints an empty line, and the last SELECT prints nothing because the NULL
    // key has made the records unreadable again.
    EXPECT_EQ(keyed.out, "\nhello\nworld\n\n");
    EXPECT_NE(keyed.err.find("tarn_key"), std::string::npos) << "the key was forgotten";

    ProgramRun fromEnvironment =
        sqlite(dir, "SELECT CAST(data AS TEXT) FROM tarn('enc.kvr') WHERE record = 2;", ":memory:", "TARN_KEY=secret");
    EXPECT_EQ(fromEnvironment.out, "world\n") << fromEnvironment.err;
}

TEST_F(SqlExtension, KeyInAPersistentSchemaIsRefused) {
    // A table in the main schema of stored.db would keep its CREATE statement, key included, in
    // that file; the file's bytes are checked for the key as well as the error text.
    ProgramRun refused = sqlite(dir, "CREATE VIRTUAL TABLE e USING tarn('enc.kvr', key='secret');", "stored.db");
    EXPECT_NE(refused.err.find("would be stored in the clear"), std::string::npos) << refused.err;
    EXPECT_EQ(readText(dir.file("stored.db")).find("secret"), std::string::npos);

    // The same key in a temp table is accepted and reads record 1, while stored.db still holds no
    // copy of it.
    ProgramRun temporary = sqlite(dir,
                                  "CREATE VIRTUAL TABLE temp.e USING tarn('enc.kvr', key='secret');\n"
                                  "SELECT CAST(data AS TEXT) FROM e WHERE record = 1;",
                                  "stored.db");
    EXPECT_EQ(temporary.out, "hello\n") << temporary.err;
    EXPECT_EQ(readText(dir.file("stored.db")).find("secret"), std::string::npos);
}

// A database file from elsewhere whose schema names a .kvr file: SQLite refuses a view over the
// table, and the module must not have touched the file by then (no open at all, whether or not
// another process holds it). Opens are counted with strace where it runs; the file's bytes and
// the folder's names (no journal) are checked everywhere.
TEST_F(SqlExtension, ASchemaFromElsewhereOpensNoFileBeforeSqliteAllowsTheStatement) {
    const std::string victim = dir.file("orders.kvr");
    // The absolute paths written into sent.db make its schema point at this folder's files, as a
    // database received from elsewhere might.
    ProgramRun made = sqlite(dir,
                             "CREATE VIRTUAL TABLE t USING tarn('" + victim + "', '" + dir.file("orders.lyt") +
                                 "');\nCREATE VIEW v AS SELECT * FROM t;",
                             "sent.db");
    ASSERT_EQ(made.code, 0) << made.err;
    // strace exits 0 here only when it is installed and permitted to trace, so the open calls are
    // checked only then.
    const bool straceRuns = std::system("strace -f -qq -o /dev/null true > /dev/null 2>&1") == 0;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "another process holds the file" : "no one holds the file");
        // In the held case this test process keeps its own handle on the file while the shell
        // runs.
        DBFHANDLE other = held ? dbfOpenEx(victim.c_str(), 1, 0, 1, 0, 0) : nullptr;
        ASSERT_TRUE(!held || other);
        auto folder = [&] {
            std::set<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                names.insert(entry.path().filename().string());
            // opens.txt is strace's own output, so it is left out of the names compared before and
            // after.
            names.erase("opens.txt");
            return names;
        };
        // Removing the previous round's trace keeps its lines from being read as this round's.
        std::filesystem::remove(dir.file("opens.txt"));
        const std::vector<uint8_t> before = readFile(victim);
        const std::set<std::string> namesBefore = folder();
        // -f follows the shell started by system into sqlite3, and only open and openat calls are
        // recorded.
        const std::string tracing = straceRuns ? "strace -f -qq -e trace=openat,open -o opens.txt" : "";
        ProgramRun refused = sqlite(dir, "SELECT count(*) FROM v;", "sent.db", tracing);
        EXPECT_NE(refused.err.find("unsafe use of virtual table"), std::string::npos) << refused.err;
        EXPECT_EQ(readFile(victim), before) << "the file was written";
        EXPECT_EQ(folder(), namesBefore) << "a file appeared or went beside the database";
        if (straceRuns) {
            const std::string opens = readText(dir.file("opens.txt"));
            // sent.db must appear, proving the trace saw the shell's opens, before the absence of
            // orders.kvr counts for anything.
            EXPECT_NE(opens.find("sent.db"), std::string::npos) << "strace saw no opens";
            EXPECT_EQ(opens.find("orders.kvr"), std::string::npos) << opens;
        }
        if (other) {
            EXPECT_TRUE(dbfClose(other));
        }
    }
    // Used directly, the table opens its file when the statement runs.
    ProgramRun direct = sqlite(dir, "SELECT count(*), max(name) FROM t;", "sent.db");
    EXPECT_EQ(direct.out, "5|egg\n") << direct.err;
}

TEST_F(SqlExtension, SeesWhatAnotherProcessChangedBetweenQueries) {
    // .system runs the tarn tool while the shell stays open, deleting record 2 (bob); the later
    // queries must see four records without the table being recreated.
    ProgramRun run = sqlite(dir, std::string(kOrdersTable) +
                                     "SELECT count(*), max(name) FROM o;\n"
                                     ".system '" TARN_TOOL_PROGRAM
                                     "' delete orders.kvr 2\n"
                                     "SELECT count(*), max(name) FROM o;\n"
                                     "SELECT group_concat(name) FROM o WHERE name > 'a';");
    EXPECT_EQ(run.out, "5|egg\n4|egg\napple,carrot,dill,egg\n") << run.err;
}

TEST_F(SqlExtension, BadArgumentsAreSqlErrors) {
    // 5000 bytes of 'x' make a file that exists but is not a database.
    std::ofstream(dir.file("junk.kvr"), std::ios::binary) << std::string(5000, 'x');
    const struct {
        const char* statement;
        const char* error;
    } cases[] = {
        {"SELECT * FROM tarn();", "name the database file"},
        {"SELECT * FROM tarn(1);", "as text"},
        {"SELECT * FROM tarn('missing.kvr');", "missing.kvr"},
        {"SELECT * FROM tarn('junk.kvr');", "error 16"},
        {"SELECT * FROM tarn('orders.kvr', 'missing.lyt');", "cannot be read"},
        {"SELECT * FROM tarn('orders.kvr', 'orders.kvr');", "is not a layout file"},
        {"SELECT * FROM tarn('orders.kvr', 'orders.lyt', 'Nope');", "no field layout named Nope"},
        {"CREATE VIRTUAL TABLE temp.x USING tarn; SELECT * FROM x;", "name the database file"},
        {"CREATE VIRTUAL TABLE temp.x USING tarn('orders.kvr', 'orders.lyt', 'Orders', 'more');", "too many"},
        {"CREATE VIRTUAL TABLE temp.x USING tarn('orders.kvr', colour='red');", "unknown argument colour"},
        {"CREATE VIRTUAL TABLE temp.x USING tarn('missing.kvr');", "missing.kvr"},
        {"SELECT tarn_key(NULL, 'k');", "first argument"},
        {"SELECT tarn_key('orders.kvr', zeroblob(4));", "at most 128"},
        {"INSERT INTO tarn VALUES (1, 2, 3);", ""},
    };
    // Each case runs in its own shell; the INSERT case's empty fragment is found in any text, so
    // that case checks only the exit code.
    for (const auto& c : cases) {
        ProgramRun run = sqlite(dir, c.statement);
        // -1 would mean the shell died of a signal instead of reporting an SQL error.
        EXPECT_NE(run.code, -1) << c.statement;
        EXPECT_NE(run.code, 0) << c.statement << " was accepted";
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.statement << ": " << run.err;
    }
}

}  // namespace
