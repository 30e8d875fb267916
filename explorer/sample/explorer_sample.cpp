// Writes a realistic sample for the explorer into a folder: "customers.kvr" (fixed-width
// customer records, two indexes, some records compressed and some encrypted) with its
// "customers.lyt" (two field layouts, the decryption key and an access log), and "orders.kvr"
// without a layout file. Usage: explorer_sample FOLDER
#include <cstdio>
#include <cstring>
#include <string>

#include "explorer/logic/client_names.h"
#include "include/tarn32.h"

namespace {

// The same key encrypts the last four customer records, protects both indexes and is stored in the
// layout file's keys, so the explorer can read those records back.
constexpr const char* kKey = "Sesame";

// joined holds exactly eight characters; they are copied without a terminator.
struct Customer {
    int32_t id;
    const char* name;
    const char* city;
    int64_t balanceCents;
    int16_t orders;
    const char* joined;  // yyyymmdd
};

// Eighteen customers, written in this order. With n = 0..17, n % 5 == 1 (n = 1, 6, 11, 16) uses
// RLE, n % 5 == 3 (n = 3, 8, 13) uses LZW, and n >= 14 (ids 1015 to 1018) is encrypted.
const Customer kCustomers[] = {
    {1001, "Abernathy Hardware Ltd", "Leeds", 1254075, 14, "20190412"},
    {1002, "Baxter & Sons", "Bristol", 98000, 3, "20200103"},
    {1003, "Carrow Fisheries", "Aberdeen", 4410050, 41, "20171120"},
    {1004, "Delacroix Bakery", "Lyon", 23599, 7, "20210715"},
    {1005, "Eastgate Pharmacy", "Norwich", 775420, 22, "20180301"},
    {1006, "Fenwick Timber Co", "Inverness", 12000000, 58, "20150609"},
    {1007, "Greaves Optical", "York", 0, 0, "20240828"},
    {1008, "Hollis Garden Centre", "Exeter", 310575, 9, "20220517"},
    {1009, "Ironbridge Cycles", "Telford", 1988000, 31, "20160930"},
    {1010, "Juniper Florists", "Bath", 45050, 5, "20230214"},
    {1011, "Kessler Engineering GmbH", "Stuttgart", 8754300, 47, "20140122"},
    {1012, "Lowther Books", "Carlisle", 12099, 2, "20250105"},
    {1013, "Marchetti Imports", "Genoa", 3321000, 19, "20191008"},
    {1014, "Northwind Traders", "Seattle", 6650025, 36, "20130411"},
    {1015, "Okafor Textiles", "Lagos", 905500, 12, "20200922"},
    {1016, "Penrose Surgical Supplies", "Truro", 15420000, 63, "20120607"},
    {1017, "Quayside Chandlery", "Whitby", 218850, 8, "20211130"},
    {1018, "Rosen Audio", "Malmo", 4499900, 27, "20180819"},
};

// Copies raw bytes at a zero-based offset. Every name in the table fits its 32-byte slot (the
// longest has 25 characters) and every city fits its 20, so the zero fill behind them ends each
// text.
void put(std::string& record, size_t offset, const void* data, size_t length) {
    std::memcpy(&record[offset], data, length);
}

// Customer record, 80 bytes: id LONG at 1, name at 5 (32), city at 37 (20), balance CURRENCY at
// 57, orders INTEGER at 65, joined date text at 67 (8), status byte at 75, 5 spare bytes.
std::string customerRecord(const Customer& c) {
    // Zero-filled first, so short texts are padded with zeros and the five spare bytes stay zero.
    std::string record(80, '\0');
    // Offsets are zero-based, one less than the one-based positions in the comment above and in
    // the layout fields: the id at offset 0 is position 1.
    put(record, 0, &c.id, 4);
    put(record, 4, c.name, std::strlen(c.name));
    put(record, 36, c.city, std::strlen(c.city));
    // Cents times 100 gives ten-thousandths. For example, 1254075 cents becomes 125407500, which
    // shows as 12,540.75 under the Balance mask.
    const int64_t currency = c.balanceCents * 100;  // ten-thousandths
    put(record, 56, &currency, 8);
    put(record, 64, &c.orders, 2);
    put(record, 66, c.joined, 8);
    // The status is 'A' when orders exceed 20, otherwise 'S'. For example, 1003 with 41 orders
    // gets 'A' and 1001 with 14 gets 'S'.
    record[74] = static_cast<char>(c.orders > 20 ? 'A' : 'S');
    return record;
}

// Prints the pending engine error's text with the step name and returns false, or returns true
// when no error is pending. It does not clear the error.
bool check(const char* what) {
    if (dbfGetError() == 0) return true;
    char text[256] = {};
    dbfErrorText(dbfGetError(), text);
    std::fprintf(stderr, "explorer_sample: %s failed: %s\n", what, text);
    return false;
}

// Builds the definition in member order; display defaults to 0.
explorer::FieldDefinition field(const char* type, const char* name, const char* mask, int64_t position, int64_t length,
                                int width, int display = 0) {
    return explorer::FieldDefinition{type, name, mask, position, length, width, display};
}

// The file is always closed. The result is true only if every byte was written and the close
// succeeded.
bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

// The program exits with 2 on wrong usage, 1 on any failed step, and 0 after printing both
// database paths.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: explorer_sample FOLDER\n");
        return 2;
    }
#ifdef _WIN32
    const std::string folder = std::string(argv[1]) + "\\";
#else
    const std::string folder = std::string(argv[1]) + "/";
#endif
    const std::string customers = folder + "customers.kvr";
    const std::string orders = folder + "orders.kvr";
    // Old copies are removed first, including the access log the layout names. A missing file is
    // ignored here.
    std::remove(customers.c_str());
    std::remove(orders.c_str());
    std::remove((folder + "customers.log").c_str());

    // Cleared before the open so the check that follows sees only this open's error.
    dbfClearError();
    DBFHANDLE db = dbfOpenEx(customers.c_str(), 0, 0, 0, 0, 0);
    if (!check("creating customers.kvr")) return 1;
    int n = 0;
    for (const Customer& c : kCustomers) {
        const std::string record = customerRecord(c);
        // A few records compressed, the last four encrypted with the key kept in the layout file.
        const int method = n % 5 == 1 ? DBF_COMPRESS_RLE : (n % 5 == 3 ? DBF_COMPRESS_LZW : DBF_COMPRESS_NONE);
        const char* key = n >= 14 ? kKey : nullptr;
        dbfSetRecordEx(db, 0, record.data(), static_cast<int64_t>(record.size()), 0, key, method, 0, nullptr, nullptr);
        // Only error 16 gets a retry, with the same key. Any other error reaches the check below,
        // which stops the program.
        if (dbfGetError() == 16) {
            dbfClearError();  // no zlib beside the program: store this one uncompressed
            dbfSetRecordEx(db, 0, record.data(), static_cast<int64_t>(record.size()), 0, key, DBF_COMPRESS_NONE, 0,
                           nullptr, nullptr);
        }
        if (!check("writing a customer")) return 1;
        ++n;
    }
    // No check runs between these calls; the single check after the user data covers both index
    // builds and the user data.
    dbfIndexCreate(db, "CUSTOMER_ID", 1, 4, DBFIDX_INTEGER, 0, 0, kKey);
    dbfIndexCreate(db, "NAME", 5, 32, DBFIDX_BINARY, 1, 1, kKey);
    const char note[] = "Sample customer ledger for TarnDB Explorer";
    // Subtracting one leaves out the array's terminating zero.
    dbfSetUserData(db, note, static_cast<int64_t>(sizeof note - 1));
    if (!check("indexing customers")) return 1;
    dbfClose(db);

    explorer::LayoutState layout;
    explorer::FieldLayout ledger{"Customers", {}};
    // Positions and lengths repeat the record layout built in customerRecord, in one-based form.
    ledger.fields = {
        field("LONG", "Customer No.", "00000", 1, 4, 90),
        field("STRING", "Name", "", 5, 32, 190),
        field("STRING", "City", "", 37, 20, 100),
        field("CURRENCY", "Balance", "#,##0.00", 57, 8, 100),
        field("INTEGER", "Orders", "", 65, 2, 60),
        field("DOUBLE", "Joined", "", 67, 8, 80, 1),
        field("HEX", "Status", "", 75, 1, 60),
    };
    explorer::FieldLayout raw{"Raw bytes", {field("HEX", "First 16 bytes", "", 1, 16, 360, 1)}};
    layout.layouts = {ledger, raw};
    layout.activeLayout = 1;
    // Without this key the explorer cannot decrypt the four encrypted records.
    layout.keys = kKey;
    // The explorer keeps an access log of its own reads and writes beside the database.
    layout.logFile = folder + "customers.log";
    layout.logMode = DBFLOG_READWRITE;
    // The layout is encoded by encodeLayoutFile and written beside the database under the same
    // base name.
    if (!writeFile(folder + "customers.lyt", explorer::encodeLayoutFile(layout))) {
        std::fprintf(stderr, "explorer_sample: cannot write customers.lyt\n");
        return 1;
    }

    // A second database without a layout file: the explorer shows raw and hex columns.
    db = dbfOpenEx(orders.c_str(), 0, 0, 0, 0, 0);
    if (!check("creating orders.kvr")) return 1;
    // Six variable-length text records, stored uncompressed and without a key. Each field is
    // separated by a semicolon.
    const char* lines[] = {
        "ORD-24001;1003;2026-11-02;Smoked haddock x40", "ORD-24002;1011;2026-11-03;Bearings 6204 x500",
        "ORD-24003;1006;2026-11-03;Oak boards 2m x120", "ORD-24004;1014;2026-11-05;Tea chests x16",
        "ORD-24005;1016;2026-11-07;Sutures 4-0 x2000",  "ORD-24006;1009;2026-11-08;Chains 116L x60"};
    for (const char* line : lines) {
        dbfSetRecordEx(db, 0, line, static_cast<int64_t>(std::strlen(line)), 0, nullptr, DBF_COMPRESS_NONE, 0, nullptr,
                       nullptr);
    }
    // The index covers the first 9 bytes, which is exactly "ORD-24001" and the other order
    // numbers.
    dbfIndexCreate(db, "ORDER_NO", 1, 9, DBFIDX_BINARY, 0, 0, nullptr);
    if (!check("writing orders")) return 1;
    dbfClose(db);
    std::printf("%s\n%s\n", customers.c_str(), orders.c_str());
    return 0;
}
