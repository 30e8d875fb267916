// The SQL tables as SQLite users meet them in the shell: NULL is a field's empty value in INSERT
// and UPDATE alike, data is hidden behind a layout's fields, a table kept in a database file
// finds its files from that file's folder, HEX fields read the same in the columns and in the
// JSON, and error 3 comes with its cause.
#include <filesystem>

#include "sql_fixture.h"

using namespace tarn::test;

namespace {

using SqlUserEdges = OrdersTable;

TEST_F(SqlUserEdges, NullIsTheFieldsEmptyValueInInsertAndUpdate) {
    ProgramRun run = query(
        "UPDATE o SET name = NULL, qty = NULL WHERE record = 2;\n"
        "SELECT quote(name), qty, price, delta FROM o WHERE record = 2;\n"
        "INSERT INTO o(name, qty, price, delta) VALUES ('fig', NULL, NULL, NULL);\n"
        "SELECT quote(name), qty, price, delta, length(data) FROM o WHERE record = 6;\n"
        // Given with data, a NULL field keeps data's bytes (the fields an INSERT leaves out arrive
        // as NULL too).
        "INSERT INTO o(data, name) VALUES (CAST('kiwi' AS BLOB), NULL);\n"
        "UPDATE o SET data = CAST('lime' AS BLOB), qty = NULL WHERE record = 1;\n"
        "SELECT group_concat(name) FROM o WHERE record IN (1, 7);");
    EXPECT_EQ(run.out, "''|0|2.5|10\n'fig'|0|0.0|0|26\nlime,kiwi\n") << run.err;
}

TEST_F(SqlUserEdges, DataIsHiddenBehindTheFieldsButSelectableByName) {
    ProgramRun run = query(
        "SELECT * FROM o WHERE record = 1;\n"
        "SELECT length(data) FROM o WHERE record = 1;");
    EXPECT_EQ(run.out, "1|apple|5|1.5|-3\n26\n") << run.err;
    // Without a layout data is the table's one column beside record.
    ProgramRun plain = sqlite(dir,
                              "CREATE VIRTUAL TABLE temp.c USING tarn('customers.kvr');\n"
                              "SELECT record, length(data) FROM c WHERE record = 1;\nSELECT * FROM c LIMIT 0;\n"
                              ".headers on\nSELECT * FROM c LIMIT 1;");
    EXPECT_EQ(plain.out.substr(0, 5), "1|20\n") << plain.err;
    EXPECT_NE(plain.out.find("record|data"), std::string::npos) << plain.out;
}

TEST_F(SqlUserEdges, ATableKeptInADatabaseFileFindsItsFilesFromThatFilesFolder) {
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("elsewhere"));
    for (const char* name : {"orders.kvr", "orders.lyt"})
        std::filesystem::copy_file(dir.file(name), dir.file(std::string("sub/") + name));
    ProgramRun made =
        runIn(dir, "(cd sub && '" TARN_SQLITE3_SHELL "' -batch kept.db)",
              ".load '" TARN_SQLITE_EXTENSION "'\nCREATE VIRTUAL TABLE o USING tarn('orders.kvr', 'orders.lyt');\n");
    ASSERT_EQ(made.code, 0) << made.err;
    ProgramRun fromElsewhere = runIn(dir, "(cd elsewhere && '" TARN_SQLITE3_SHELL "' -batch ../sub/kept.db)",
                                     ".load '" TARN_SQLITE_EXTENSION "'\nSELECT count(*), max(name) FROM o;\n");
    EXPECT_EQ(fromElsewhere.out, "5|egg\n") << fromElsewhere.err;

    // A file that is not there is named by the path tried.
    std::filesystem::remove(dir.file("sub/orders.lyt"));
    ProgramRun missing = runIn(dir, "(cd elsewhere && '" TARN_SQLITE3_SHELL "' -batch ../sub/kept.db)",
                               ".load '" TARN_SQLITE_EXTENSION "'\nSELECT count(*) FROM o;\n");
    EXPECT_NE(missing.err.find("sub/orders.lyt cannot be read"), std::string::npos) << missing.err;
}

TEST_F(SqlUserEdges, HexFieldsAreBlobsAndTheirJsonIsTheHexOfTheSameBytes) {
    writeLayout(dir.file("hex.lyt"), "Hex", {field("HEX", "h", 1, 4)});
    ProgramRun run = sqlite(dir,
                            "CREATE VIRTUAL TABLE temp.h USING tarn('orders.kvr', 'hex.lyt');\n"
                            "SELECT typeof(h), hex(h) FROM h WHERE record = 1;\n"
                            "SELECT json_extract(fields, '$.h') FROM tarn('orders.kvr', 'hex.lyt') WHERE record = 1;\n"
                            "SELECT count(*) FROM h JOIN tarn('orders.kvr', 'hex.lyt') AS f USING (record)\n"
                            "  WHERE json_extract(f.fields, '$.h') <> hex(h.h);");
    EXPECT_EQ(run.out, "blob|6170706C\n6170706C\n0\n") << run.err;
}

TEST_F(SqlUserEdges, ErrorThreeSaysWhichOfItsCausesItWas) {
    ProgramRun missingKey = sqlite(dir, "SELECT data FROM tarn('enc.kvr') WHERE record = 2;");
    EXPECT_NE(missingKey.err.find("(error 3); record 2 is encrypted and no key was given"), std::string::npos)
        << missingKey.err;
    ProgramRun wrongKey =
        sqlite(dir, "SELECT tarn_key('enc.kvr', 'nope');\nSELECT data FROM tarn('enc.kvr') WHERE record = 1;");
    EXPECT_NE(wrongKey.err.find("(error 3); the key for record 1 is wrong"), std::string::npos) << wrongKey.err;

    // This process shares the file and locks record 2; the shell is another user.
    DBFHANDLE shared = dbfOpenEx(dir.file("orders.kvr").c_str(), 1, 0, 1, 0, 0);
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(dbfLock(shared, 2));
    ProgramRun locked = query("UPDATE o SET qty = 1 WHERE record = 2;\nDELETE FROM o WHERE record = 2;");
    EXPECT_NE(locked.err.find("record 2: No permission"), std::string::npos) << locked.err;
    EXPECT_NE(locked.err.find("(error 3); record 2 is locked by user "), std::string::npos) << locked.err;
    EXPECT_TRUE(dbfClose(shared));

    // Held by a program that shares it with no one.
    DBFHANDLE alone = dbfOpenEx(dir.file("orders.kvr").c_str(), 1, 0, 0, 0, 0);
    ASSERT_NE(alone, nullptr);
    ProgramRun held = query("SELECT count(*) FROM o;");
    EXPECT_NE(held.err.find("(error 3): the file is held open by another program"), std::string::npos) << held.err;
    EXPECT_TRUE(dbfClose(alone));
}

}  // namespace
