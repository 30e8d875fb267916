// Small .kvr files with field layouts for the SQL tests, and the real sqlite3 shell (with the
// extension loaded) and tarn run as programs on them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/layout_file.h"
#include "include/tarn32.h"
#include "test_support.h"

namespace tarn::test {

struct Order {
    const char* name;
    uint32_t qty;
    double price;
    int32_t delta;
};

// orders.kvr: name STRING 1..10, qty DWORD 11..14, price DOUBLE 15..22, delta LONG 23..26, with
// an index on each; customers.kvr: name 1..10, city 11..20, no index; enc.kvr: two records
// encrypted with the key "secret". Each with its layout file.
inline const Order kOrders[] = {
    {"apple", 5, 1.5, -3}, {"bob", 7, 2.5, 10}, {"carrot", 5, 0.25, 0}, {"dill", 12, 9.75, -100}, {"egg", 1, 3.0, 7},
};

inline std::string orderRecord(const Order& o) {
    std::string record(26, '\0');
    std::memcpy(&record[0], o.name, std::strlen(o.name));
    std::memcpy(&record[10], &o.qty, 4);
    std::memcpy(&record[14], &o.price, 8);
    std::memcpy(&record[22], &o.delta, 4);
    return record;
}

inline tarn::client::FieldDefinition field(const char* type, const char* name, int64_t position, int64_t length) {
    tarn::client::FieldDefinition f;
    f.typeName = type;
    f.name = name;
    f.position = position;
    f.length = length;
    return f;
}

inline void writeLayout(const std::string& path, const char* name, std::vector<tarn::client::FieldDefinition> fields) {
    tarn::client::LayoutState state;
    state.layouts.push_back({name, std::move(fields)});
    state.activeLayout = 1;
    std::ofstream(path, std::ios::binary) << tarn::client::encodeLayoutFile(state);
}

inline void appendRecord(DBFHANDLE h, const std::string& record, const char* key = nullptr) {
    int64_t written = 0;
    ASSERT_TRUE(
        dbfSetRecordEx(h, 0, record.data(), static_cast<int64_t>(record.size()), 0, key, 0, 0, nullptr, &written));
}

inline void makeSqlFixtures(const ScratchDir& dir) {
    dbfClearError();
    DBFHANDLE h = dbfOpen(dir.file("orders.kvr").c_str());
    ASSERT_NE(h, nullptr);
    for (const Order& o : kOrders) appendRecord(h, orderRecord(o));
    ASSERT_TRUE(dbfIndexCreate(h, "NAME", 1, 10, DBFIDX_BINARY, 0, 0, nullptr));
    ASSERT_TRUE(dbfIndexCreate(h, "QTY", 11, 4, DBFIDX_INTEGER, 0, 1, nullptr));
    ASSERT_TRUE(dbfIndexCreate(h, "PRICE", 15, 8, DBFIDX_FLOAT, 0, 1, nullptr));
    ASSERT_TRUE(dbfIndexCreate(h, "DELTA", 23, 4, DBFIDX_INTEGER, 0, 1, nullptr));
    ASSERT_TRUE(dbfClose(h));
    writeLayout(dir.file("orders.lyt"), "Orders",
                {field("STRING", "name", 1, 10), field("DWORD", "qty", 11, 4), field("DOUBLE", "price", 15, 8),
                 field("LONG", "delta", 23, 4)});

    h = dbfOpen(dir.file("customers.kvr").c_str());
    ASSERT_NE(h, nullptr);
    const char* customers[][2] = {{"apple", "Leeds"}, {"dill", "York"}, {"egg", "Bath"}};
    for (const auto& c : customers) {
        std::string record(20, '\0');
        std::memcpy(&record[0], c[0], std::strlen(c[0]));
        std::memcpy(&record[10], c[1], std::strlen(c[1]));
        appendRecord(h, record);
    }
    ASSERT_TRUE(dbfClose(h));
    writeLayout(dir.file("customers.lyt"), "Customers",
                {field("STRING", "name", 1, 10), field("STRING", "city", 11, 10)});

    h = dbfOpen(dir.file("enc.kvr").c_str());
    ASSERT_NE(h, nullptr);
    appendRecord(h, "hello", "secret");
    appendRecord(h, "world", "secret");
    ASSERT_TRUE(dbfClose(h));
}

struct ProgramRun {
    int code = -1;  // exit code; -1 when the program died of a signal
    std::string out, err;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command line in the folder with standard input from the text.
inline ProgramRun runIn(const ScratchDir& dir, const std::string& commandLine, const std::string& input) {
    std::ofstream(dir.file("input.txt"), std::ios::binary) << input;
    const std::string command = "cd '" + dir.path() + "' && " + commandLine + " < input.txt > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readText(dir.file("out.txt"));
    run.err = readText(dir.file("err.txt"));
    return run;
}

// The sqlite3 shell on database (":memory:" or a file) with the extension loaded first.
inline ProgramRun sqlite(const ScratchDir& dir, const std::string& script,
                         const std::string& database = ":memory:", const std::string& environment = "") {
    return runIn(dir, environment + " '" TARN_SQLITE3_SHELL "' -batch '" + database + "'",
                 ".load '" TARN_SQLITE_EXTENSION "'\n" + script + "\n");
}

// The sample files in a scratch folder, and the shell with the orders table as temp.o before the
// statements.
class OrdersTable : public ::testing::Test {
protected:
    void SetUp() override { makeSqlFixtures(dir); }
    ProgramRun query(const std::string& statements) {
        return sqlite(dir,
                      "CREATE VIRTUAL TABLE temp.o USING tarn('orders.kvr', 'orders.lyt', 'Orders');\n" + statements);
    }
    ScratchDir dir;
};

}  // namespace tarn::test
