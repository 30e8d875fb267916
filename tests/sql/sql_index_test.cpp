// The planner and the file's indexes: constraints and ORDER BY on indexed fields walk the index
// (EXPLAIN QUERY PLAN names it), and give the rows a scan gives.
#include "sql_fixture.h"

using namespace tarn::test;

namespace {

using SqlIndexes = OrdersTable;

// qty = 5.5, qty < -1 and qty > 4294967296 match nothing, since a DWORD holds no fraction, no
// negative and nothing above 4294967295; delta > -50 AND delta < 8 keeps apple -3, carrot 0 and
// egg 7, records 1, 3 and 5.
TEST_F(SqlIndexes, ConstraintsOnIndexedFieldsUseTheIndexAndAgreeWithAScan) {
    // The scan form prefixes the column with +, which keeps SQLite from offering it to the table.
    const struct {
        // Each case pairs a WHERE clause with its scan form, a fragment the query plan must
        // contain, and the matching records in record order, empty when none match.
        const char* where;
        const char* scanned;
        const char* plan;
        const char* records;
    } cases[] = {
        {"name = 'carrot'", "+name = 'carrot'", "index NAME on name (equal)", "3"},
        {"name >= 'b' AND name < 'd'", "+name >= 'b' AND +name < 'd'", "index NAME on name (range)", "2,3"},
        {"name > 'dill'", "+name > 'dill'", "index NAME", "5"},
        {"name = 'carrots'", "+name = 'carrots'", "index NAME", ""},
        {"qty = 5", "+qty = 5", "index QTY on qty (equal)", "1,3"},
        {"qty > 4 AND qty <= 7", "+qty > 4 AND +qty <= 7", "index QTY", "1,2,3"},
        {"qty = 5.5", "+qty = 5.5", "index QTY", ""},
        {"qty < -1", "+qty < -1", "index QTY", ""},
        {"qty > 4294967296", "+qty > 4294967296", "index QTY", ""},
        {"price < 2.6", "+price < 2.6", "index PRICE", "1,2,3"},
        {"price >= 3", "+price >= 3", "index PRICE", "4,5"},
        {"delta = -100", "+delta = -100", "index DELTA on delta (equal)", "4"},
        {"delta < 0", "+delta < 0", "index DELTA", "1,4"},
        {"delta >= 0", "+delta >= 0", "index DELTA", "2,3,5"},
        {"delta > -50 AND delta < 8", "+delta > -50 AND +delta < 8", "index DELTA", "1,3,5"},
        {"record BETWEEN 2 AND 4", "+record BETWEEN 2 AND 4", "record range", "2,3,4"},
        {"record = 5", "+record = 5", "record equal", "5"},
        {"rowid > 3", "+rowid > 3", "record range", "4,5"},
    };
    for (const auto& c : cases) {
        // Three statements per case: the plan, the rows through whatever path the table chose, and
        // the rows of the scan form, each list sorted by record.
        ProgramRun run =
            query(std::string("EXPLAIN QUERY PLAN SELECT * FROM o WHERE ") + c.where + ";\n" +
                  "SELECT group_concat(record) FROM (SELECT record FROM o WHERE " + c.where + " ORDER BY record);\n" +
                  "SELECT group_concat(record) FROM (SELECT record FROM o WHERE " + c.scanned + " ORDER BY record);");
        EXPECT_NE(run.out.find(c.plan), std::string::npos) << c.where << ":\n" << run.out << run.err;
        const std::string rows = std::string(c.records) + "\n";
        // The expected list must appear twice in a row after a newline, once per SELECT; with no
        // match group_concat gives NULL, printed as an empty line, so an empty case looks for
        // three newlines.
        EXPECT_NE(run.out.find("\n" + rows + rows), std::string::npos) << c.where << ":\n" << run.out << run.err;
    }
}

TEST_F(SqlIndexes, OrderByAnIndexedFieldWalksTheIndexWithoutSorting) {
    const struct {
        const char* order;
        const char* rows;
    } cases[] = {
        {"price", "carrot,apple,bob,egg,dill"},
        {"price DESC", "dill,egg,bob,apple,carrot"},
        {"name DESC", "egg,dill,carrot,bob,apple"},
        {"record DESC", "egg,dill,carrot,bob,apple"},
    };
    for (const auto& c : cases) {
        ProgramRun run = query(std::string("EXPLAIN QUERY PLAN SELECT name FROM o ORDER BY ") + c.order + ";\n" +
                               "SELECT group_concat(name) FROM (SELECT name FROM o ORDER BY " + c.order + ");");
        // No TEMP B-TREE in the plan means SQLite did no sorting of its own; price ascending is
        // carrot 0.25, apple 1.5, bob 2.5, egg 3.0, dill 9.75.
        EXPECT_EQ(run.out.find("TEMP B-TREE"), std::string::npos) << c.order << ":\n" << run.out;
        EXPECT_NE(run.out.find(std::string(c.rows) + "\n"), std::string::npos) << c.order << ":\n" << run.out;
    }
    // Narrow signed numbers are stored without sign: their index cannot give the order.
    ProgramRun signedOrder = query("SELECT group_concat(delta) FROM (SELECT delta FROM o ORDER BY delta);");
    // -100 and -3 lead the list, so the order is numeric and not that of their unsigned bit
    // patterns, where both would follow 10.
    EXPECT_EQ(signedOrder.out, "-100,-3,0,7,10\n") << signedOrder.err;
}

TEST_F(SqlIndexes, AnIndexDroppedAfterPlanningFallsBackToReadingEveryRecord) {
    ProgramRun run = query(
        "SELECT group_concat(record) FROM o WHERE qty = 5;\n"
        ".system '" TARN_TOOL_PROGRAM
        "' index drop orders.kvr QTY\n"
        "SELECT group_concat(record) FROM o WHERE qty = 5;");
    // The statement after the drop still returns records 1 and 3, the two orders with qty 5, so
    // losing the index between queries changes no result.
    EXPECT_EQ(run.out, "1,3\n1,3\n") << run.err;
}

}  // namespace
