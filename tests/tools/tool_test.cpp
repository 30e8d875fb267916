// The tarn commands run as functions on real database files: round trips through dump and
// load, check on sound and damaged files, malformed input, missing, read-only and held files.
#include <gtest/gtest.h>

#include <boost/algorithm/hex.hpp>
#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "client/layout_file.h"
#include "journal.h"
#include "multiuser_support.h"
#include "platform.h"
#include "tarn_version.h"
#include "tool.h"
#include "tool_support.h"

using namespace tarn::test;
using tarn::tool::runTool;
namespace platform = tarn::platform;

namespace {

// Exit code of runTool and everything it wrote to standard output and standard error, kept as
// strings so each test can compare them whole or search them for a message.
struct Result {
    int code;
    std::string out, err;
};

// Runs a tarn command as a function in this process, with the input string as standard input. No
// program is started, so fault injection and write halts set by a test reach the command. With the
// default empty input, a command that reads standard input meets its end at once.
Result run(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int code = runTool(arguments, in, out, err);
    return {code, out.str(), err.str()};
}

// Deterministic bytes: byte i is (n * 31 + i * 7) mod 256. For example, n = 3 gives 93 and then
// 100 for the first two bytes. Since 7 is odd, any 256 bytes in a row hold each byte value exactly
// once.
std::string record(int n, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>((n * 31 + static_cast<int>(i) * 7) % 256);
    return text;
}

// Records of assorted lengths and bytes: empty, binary with CR LF and zeros, long runs (so
// RLE and zlib shrink them), and one longer than the tool's first read buffer.
std::vector<std::string> sampleRecords() {
    // The binary record is built with an explicit length of 6, so its zero byte and the "c" after
    // it stay in the string.
    std::vector<std::string> records{"", std::string("a\r\nb\0c", 6), std::string(300, 'x'), record(3, 70000)};
    // Twenty more records of lengths 0, 13, 26 … 247 (n * 13). n = 0 adds a second empty record,
    // so the sample holds 24 records in all.
    for (int n = 0; n < 20; ++n) records.push_back(record(n, static_cast<size_t>(n * 13)));
    return records;
}

// Reads every record from 1 to the engine's record count, decrypting with key when one is given;
// the result is the list dump and load are expected to preserve.
std::vector<std::string> readAll(const std::string& path, const char* key = nullptr) {
    std::vector<std::string> records;
    DBFHANDLE db = dbfOpenEx(path.c_str(), 1, 1, 0, 0, 0);
    EXPECT_NE(db, nullptr) << path;
    if (!db) return records;
    int64_t count = 0;
    dbfProperty(db, DBFPROP_RECORDS, &count);
    for (int64_t n = 1; n <= count; ++n) {
        int64_t length = 0;
        // The first call passes no buffer and only learns the record's length.
        dbfGetRecordEx(db, n, nullptr, &length, key, nullptr);
        // The buffer is one byte longer than the record, so even an empty record is read into a
        // buffer of nonzero size.
        std::string bytes(static_cast<size_t>(length) + 1, '\0');
        length = static_cast<int64_t>(bytes.size());
        // The engine returns 1 for a record with bytes, and the test expects 0 for an empty one.
        // The error state is cleared after every read so that a 0 does not carry over to the next
        // call.
        EXPECT_EQ(dbfGetRecordEx(db, n, bytes.data(), &length, key, nullptr), length > 0 ? 1 : 0);
        dbfClearError();
        // The call writes the record's real length back, so resize drops the spare byte.
        bytes.resize(static_cast<size_t>(length));
        records.push_back(bytes);
    }
    dbfClose(db);
    return records;
}

// Creates or opens the file and appends the records in order, each compressed with method (0 none,
// 1 RLE, 2 zlib, as the round-trip test maps them) and encrypted with key when one is given.
void writeRecords(const std::string& path, const std::vector<std::string>& records, int method = 0,
                  const char* key = nullptr) {
    DBFHANDLE db = dbfOpenEx(path.c_str(), 0, 0, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    for (const std::string& r : records)
        ASSERT_EQ(dbfSetRecordEx(db, 0, r.empty() ? "" : r.data(), static_cast<int64_t>(r.size()), 0, key, method, 0,
                                 nullptr, nullptr),
                  1);
    // The close has to succeed, so the file is complete on disk before any tool command opens it.
    ASSERT_EQ(dbfClose(db), 1);
}

TEST(TarnTool, DumpThenLoadGivesIdenticalRecords) {
    const std::vector<std::string> records = sampleRecords();
    // format is given to both dump and load, compress only to load, and key to both: dump needs it
    // to decrypt the source, load to encrypt the copy.
    struct Case {
        const char* format;
        const char* compress;
        const char* key;
    } cases[] = {
        {"jsonl", "none", nullptr}, {"csv", "none", nullptr},        {"jsonl", "rle", nullptr},
        {"csv", "zlib", nullptr},   {"jsonl", "zlib", "secret-key"}, {"csv", "rle", "k"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::string source = dir.file("source.kvr"), copy = dir.file("copy.kvr");
        // Maps the compression name to the engine's method number: "rle" to 1, "zlib" to 2,
        // anything else to 0.
        int method = std::string(c.compress) == "rle" ? 1 : std::string(c.compress) == "zlib" ? 2 : 0;
        writeRecords(source, records, method, c.key);
        std::vector<std::string> keyArgs;
        if (c.key) keyArgs = {"--key", c.key};
        std::vector<std::string> dumpArgs{"dump", source, "--format", c.format};
        dumpArgs.insert(dumpArgs.end(), keyArgs.begin(), keyArgs.end());
        Result dumped = run(dumpArgs);
        ASSERT_EQ(dumped.code, 0) << c.format << " " << dumped.err;
        std::vector<std::string> loadArgs{"load", copy, "--format", c.format, "--compress", c.compress};
        loadArgs.insert(loadArgs.end(), keyArgs.begin(), keyArgs.end());
        // The dump's standard output becomes the load's standard input, with nothing in between.
        Result loaded = run(loadArgs, dumped.out);
        ASSERT_EQ(loaded.code, 0) << c.format << " " << loaded.err;
        // The copy does not exist yet, so the first load takes the bulk path and reports that.
        EXPECT_EQ(loaded.out, std::to_string(records.size()) +
                                  " records loaded (bulk: a new file, written beside it and renamed into place)\n");
        EXPECT_EQ(readAll(copy, c.key), records) << c.format << " " << c.compress;
        // Loading the same dump again appends after the records already there, through the journal.
        Result again = run(loadArgs, dumped.out);
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(again.out, std::to_string(records.size()) +
                                 " records loaded (journaled, in batches of up to 1000 records or 4 MiB)\n");
        // 24 sample records loaded twice gives 48.
        EXPECT_EQ(readAll(copy, c.key).size(), 2 * records.size());
        EXPECT_EQ(run({"check", copy}).code, 0);
    }
}

TEST(TarnTool, DumpReadsRecordsInRunsAndNamesTheOneThatFails) {
    // 2,600 records of 1,000 bytes: several engine runs of records and several output blocks.
    ScratchDir dir;
    const std::string source = dir.file("runs.kvr"), copy = dir.file("runs-copy.kvr");
    std::vector<std::string> records;
    // The letter cycles a to z by i mod 26 and the number makes each record unique. Record 0 is
    // 1,000 "a" bytes then "0" (1,001 bytes); record 2599 is 1,000 "z" bytes (2599 mod 26 = 25)
    // then "2599".
    for (int i = 0; i < 2600; ++i)
        records.push_back(std::string(1000, static_cast<char>('a' + i % 26)) + std::to_string(i));
    writeRecords(source, records);
    for (const char* format : {"csv", "jsonl"}) {
        Result dumped = run({"dump", source, "--format", format});
        ASSERT_EQ(dumped.code, 0) << dumped.err;
        // The copy is removed before each format, so every load starts from a missing file instead
        // of appending to the last one.
        std::filesystem::remove(copy);
        ASSERT_EQ(run({"load", copy, "--format", format}, dumped.out).code, 0);
        EXPECT_EQ(readAll(copy), records) << format;
    }
    // A record the dump cannot read (encrypted, and no key given) ends it with its number.
    DBFHANDLE db = dbfOpenEx(source.c_str(), 1, 0, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbfSetRecordEx(db, 2345, "hidden", 6, 0, "k", 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(dbfClose(db), 1);
    Result failed = run({"dump", source, "--format", "jsonl"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("record 2345"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("(error " + std::to_string(DBFERR_ACCESS) + ")"), std::string::npos) << failed.err;
}

// The dump's lines as Boost's base64 and hex encoders and nlohmann::json framed them before the
// dump got encoders of its own: the output must not change by a byte.
std::string referenceBase64(const std::string& bytes) {
    namespace it = boost::archive::iterators;
    using Encoder = it::base64_from_binary<it::transform_width<std::string::const_iterator, 6, 8>>;
    // The Boost iterator turns each 6 bits into a digit and writes no padding, so the input is
    // padded with zero bytes to whole 3-byte groups first.
    std::string padded = bytes + std::string((3 - bytes.size() % 3) % 3, '\0');
    std::string text(Encoder(padded.begin()), Encoder(padded.end()));
    // Only the digits the real bytes need are kept, and "=" is added up to a multiple of 4.
    // Example: 4 bytes are padded to 6 and give 8 digits; (32 + 5) / 6 = 6 digits are kept, then
    // (4 - 6 % 4) % 4 = 2 "=" signs. Empty input gives no digits and no padding.
    size_t digits = (bytes.size() * 8 + 5) / 6;
    return text.substr(0, digits) + std::string((4 - digits % 4) % 4, '=');
}

TEST(TarnTool, DumpWritesWhatTheReferenceEncodersWrite) {
    std::vector<std::string> records = sampleRecords();
    // 3 << 20 is 3,145,728 bytes.
    records.push_back(record(5, 3 << 20));  // longer than the output block
    // Lengths run from 0 to 699 by n mod 700, so n = 0, 700, 1400, 2100 and 2800 add five more
    // empty records.
    for (int n = 0; n < 3000; ++n) records.push_back(record(n, static_cast<size_t>(n % 700)));
    ScratchDir dir;
    std::string path = dir.file("dump.kvr");
    writeRecords(path, records);
    // The CSV dump begins with its one-line header "data".
    std::string jsonl, csv = "data\n";
    for (size_t i = 0; i < records.size(); ++i) {
        nlohmann::ordered_json line;
        // Record numbers count from 1. ordered_json keeps members in insertion order, so "record"
        // comes before "data" as in the dump.
        line["record"] = i + 1;
        line["data"] = referenceBase64(records[i]);
        // dump() with no indent gives the compact form, with no blanks between members.
        jsonl += line.dump() + "\n";
        // Boost writes hex with uppercase digits.
        boost::algorithm::hex(records[i].begin(), records[i].end(), std::back_inserter(csv));
        csv += records[i].empty() ? "\"\"\n" : "\n";  // an empty record is a quoted empty field
    }
    // --records-only leaves out the description line that a JSONL dump otherwise writes first; the
    // CSV dump below has no such line.
    Result dumped = run({"dump", path, "--format", "jsonl", "--records-only"});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    // EXPECT_TRUE on == is used so that a mismatch does not print two strings of several
    // megabytes.
    EXPECT_TRUE(dumped.out == jsonl) << "the jsonl dump differs";
    dumped = run({"dump", path, "--format", "csv"});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_TRUE(dumped.out == csv) << "the csv dump differs";
}

TEST(TarnTool, DumpFollowsAnIndexAndWritesSingleRecordsRaw) {
    ScratchDir dir;
    std::string path = dir.file("keys.kvr");
    writeRecords(path, {"carrot", "apple", "banana", "Apple2"});
    // --text gives an index whose order does not tell case apart: apple (record 2) comes before
    // Apple2 (record 4), where plain byte order would put "A" (65) before "a" (97).
    ASSERT_EQ(run({"index", "create", path, "name", "--position", "1", "--length", "6", "--text"}).code, 0);
    // The index was created as "name" and is named here as "NAME"; the tool finds it either way.
    Result dumped = run({"dump", path, "--format", "jsonl", "--index", "NAME", "--records-only"});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    EXPECT_EQ(dumped.out,
              "{\"record\":2,\"data\":\"YXBwbGU=\"}\n{\"record\":4,\"data\":\"QXBwbGUy\"}\n"
              "{\"record\":3,\"data\":\"YmFuYW5h\"}\n{\"record\":1,\"data\":\"Y2Fycm90\"}\n");
    // The raw format writes the record's bytes alone, with no framing and no line end.
    EXPECT_EQ(run({"dump", path, "--format", "raw", "--record", "3"}).out, "banana");
    // Exit code 2 is a usage error, found before the file is read; 1 below is a failure found
    // while working, here an index the file does not have.
    EXPECT_EQ(run({"dump", path, "--format", "raw"}).code, 2);  // raw needs --record
    Result noIndex = run({"dump", path, "--format", "csv", "--index", "other"});
    EXPECT_EQ(noIndex.code, 1);
    EXPECT_NE(noIndex.err.find("no index"), std::string::npos);
    EXPECT_EQ(run({"dump", path, "--format", "xml"}).code, 2);
}

TEST(TarnTool, DumpWritesTheFieldsOfALayoutAsPlainValues) {
    auto writeText = [](const std::string& path, const std::string& text) {
        writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    ScratchDir dir;
    std::string path = dir.file("people.kvr");
    // A 10-byte name, then a little-endian LONG.
    auto person = [](std::string name, int32_t age) {
        name.resize(10, '\0');
        for (int i = 0; i < 4; ++i) name += static_cast<char>((static_cast<uint32_t>(age) >> (8 * i)) & 0xFF);
        return name;
    };
    // The last record is encrypted with the key the layout file keeps.
    writeRecords(path, {person("Ann", 31), person("Lee, Jo", 7)});
    // Appends record 3, encrypted with "Sesame", as a whole 14 bytes.
    DBFHANDLE h = dbfOpen(path.c_str());
    std::string q = person("\"Q\"", 1200);
    ASSERT_EQ(dbfSetRecordEx(h, 0, q.data(), 14, 0, "Sesame", 0, 0, nullptr, nullptr), 1);
    dbfClose(h);
    tarn::client::LayoutState state;
    // A second layout with one HEX field over all 14 bytes, used to show that --layout-name picks
    // a layout other than the active one.
    tarn::client::FieldLayout other{"Other", {{"HEX", "All", "", 1, 14, 100, 0}}};
    tarn::client::FieldLayout people{"People",
                                     {{"STRING", "Name", "", 1, 10, 100, 0}, {"LONG", "Age", "#,##0", 11, 4, 60, 0}}};
    state.layouts = {other, people};
    // activeLayout counts from 1, so 2 selects People; 0 is used further down for a file with no
    // active layout.
    state.activeLayout = 2;
    // The layout file keeps the key, so the dump can decrypt record 3 without --key.
    state.keys = "Sesame";
    std::string layoutPath = dir.file("people.lyt");
    writeText(layoutPath, tarn::client::encodeLayoutFile(state));

    Result active = run({"dump", path, "--format", "csv", "--layout", layoutPath});
    ASSERT_EQ(active.code, 0) << active.err;
    // Numbers as numbers: the display mask only when asked for.
    EXPECT_EQ(active.out, "Name,Age\nAnn,31\n\"Lee, Jo\",7\n\"\"\"Q\"\"\",1200\n");
    Result masked = run({"dump", path, "--format", "csv", "--layout", layoutPath, "--masks"});
    // With --masks, Age goes through "#,##0", so 1200 becomes 1,200; its comma makes the cell
    // quoted.
    EXPECT_EQ(masked.out, "Name,Age\nAnn,31\n\"Lee, Jo\",7\n\"\"\"Q\"\"\",\"1,200\"\n");
    // In JSONL each layout field becomes a member after the record number, with LONG written as a
    // JSON number.
    Result jsonl = run({"dump", path, "--format", "jsonl", "--layout", layoutPath});
    EXPECT_EQ(jsonl.out, R"({"record":1,"Name":"Ann","Age":31})"
                         "\n"
                         R"({"record":2,"Name":"Lee, Jo","Age":7})"
                         "\n"
                         R"({"record":3,"Name":"\"Q\"","Age":1200})"
                         "\n");
    // A key on the command line wins over the layout's.
    Result wrongKey = run({"dump", path, "--format", "csv", "--layout", layoutPath, "--key", "other"});
    // The wrong key fails on record 3 only, so records 1 and 2 have already been written when the
    // dump stops with exit code 1.
    EXPECT_EQ(wrongKey.code, 1);
    EXPECT_NE(wrongKey.err.find("record 3"), std::string::npos) << wrongKey.err;
    // "other" matches the layout named Other, and the CSV header is then its one field, All.
    Result named = run({"dump", path, "--format", "csv", "--layout", layoutPath, "--layout-name", "other"});
    ASSERT_EQ(named.code, 0) << named.err;
    EXPECT_EQ(named.out.substr(0, named.out.find('\n')), "All");

    // What the tool refuses before it reads a record.
    writeText(dir.file("not.lyt"), "plain text");
    // With activeLayout 0 the encoded file has no active layout.
    state.activeLayout = 0;
    writeText(dir.file("inactive.lyt"), tarn::client::encodeLayoutFile(state));
    // The encoded file is cut 10 bytes past its header, so it still begins like a layout file
    // while its body is short.
    std::string damaged = tarn::client::encodeLayoutFile(state).substr(0, tarn::client::kLayoutHeaderSize + 10);
    writeText(dir.file("damaged.lyt"), damaged);
    struct Case {
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {{"--layout", dir.file("missing.lyt")}, "cannot be read"},
        {{"--layout", dir.file("not.lyt")}, "is not a layout file"},
        {{"--layout", dir.file("damaged.lyt")}, "is damaged"},
        {{"--layout", dir.file("inactive.lyt")}, "no active field layout"},
        {{"--layout", layoutPath, "--layout-name", "nobody"}, "no field layout named nobody"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"dump", path, "--format", "csv"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        Result refused = run(arguments);
        // Every refusal here is a usage error (exit 2) raised before a record is read, so standard
        // output stays empty.
        EXPECT_EQ(refused.code, 2) << c.message;
        EXPECT_EQ(refused.out, "") << c.message;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
    // A layout has no meaning for the raw format, so the pair is refused.
    EXPECT_EQ(run({"dump", path, "--format", "raw", "--record", "1", "--layout", layoutPath}).code, 2);
}

// A spreadsheet's CSV export loads through the layout's fields: RFC 4180 quoting, CR LF, a
// byte-order mark, line ends inside quotes, empty cells; each refused row named by its line.
TEST(TarnTool, LoadBuildsRecordsFromASpreadsheetsNamedColumns) {
    ScratchDir dir;
    tarn::client::LayoutState state;
    // Fields of 12, 4, 8 and 2 bytes at positions 1, 13, 17 and 25 make 26-byte records.
    state.layouts = {{"People",
                      {{"STRING", "Name", "", 1, 12, 100, 0},
                       {"LONG", "Age", "#,##0", 13, 4, 60, 0},
                       {"CURRENCY", "Balance", "#,##0.00", 17, 8, 60, 0},
                       {"HEX", "Flags", "", 25, 2, 60, 0}}}};
    state.activeLayout = 1;
    std::string layoutPath = dir.file("people.lyt"), text = tarn::client::encodeLayoutFile(state);
    writeFile(layoutPath, std::vector<uint8_t>(text.begin(), text.end()));
    // Builds the expected 26 bytes: the name padded to 12, the age as 4 little-endian bytes, the
    // balance as 8 little-endian bytes counting ten-thousandths, and the flags padded to 2.
    auto record = [](std::string name, int32_t age, int64_t tenThousandths, std::string flags) {
        name.resize(12, '\0');
        for (int i = 0; i < 4; ++i) name += static_cast<char>((static_cast<uint32_t>(age) >> (8 * i)) & 0xFF);
        for (int i = 0; i < 8; ++i)
            name += static_cast<char>((static_cast<uint64_t>(tenThousandths) >> (8 * i)) & 0xFF);
        flags.resize(2, '\0');
        return name + flags;
    };
    // The header lists the columns in another order than the layout, so cells are placed by column
    // name. The input has a byte-order mark and CR LF line ends, a quoted field holding a line
    // end, and rows of empty cells.
    const std::string csv =
        "\xEF\xBB\xBF"
        "Balance,Name,Age,Flags\r\n"
        "12540.75,\"Smith, \"\"Jo\"\"\",31,0A0B\r\n"
        "-0.5,\"Two\r\nlines\",,\r\n"
        ",,,\r\n";
    std::string path = dir.file("people.kvr");
    Result loaded = run({"load", path, "--format", "csv", "--header", "--layout", layoutPath}, csv);
    ASSERT_EQ(loaded.code, 0) << loaded.err;
    // 12540.75 becomes 125407500 ten-thousandths and -0.5 becomes -5000. The doubled quotes reduce
    // to one, and the CR LF inside quotes stays in the name's bytes. An empty cell leaves its
    // field as zero bytes; 0A0B becomes bytes 0x0A 0x0B.
    EXPECT_EQ(readAll(path), (std::vector<std::string>{record("Smith, \"Jo\"", 31, 125407500, "\x0A\x0B"),
                                                       record("Two\r\nlines", 0, -5000, ""), record("", 0, 0, "")}));
    // What dump writes with the layout loads back to the same records.
    Result dumped = run({"dump", path, "--format", "csv", "--layout", layoutPath});
    // A CSV the dump writes with this layout, loaded back through the same layout, must give the
    // same records.
    ASSERT_EQ(
        run({"load", dir.file("again.kvr"), "--format", "csv", "--header", "--layout", layoutPath}, dumped.out).code,
        0);
    EXPECT_EQ(readAll(dir.file("again.kvr")), readAll(path));

    struct Case {
        std::string input;
        std::string message;
    } cases[] = {
        {"Name,Colour\nAnn,red\n", "line 1: the column \"Colour\" is no field of the layout People"},
        {"Name,Age\nAnn,31\nBob,thirty\n", "line 3: Age: \"thirty\" is not a whole number"},
        {"Name,Age\nAnn,31\n\"Bob\nJr\",3000000000\n", "line 3: Age: 3000000000 is outside LONG's range"},
        {"Name,Balance\nAnn,\"12,540.75\"\n", "line 2: Balance: \"12,540.75\" is not an amount"},
        {"Name,Age\nAnn,31\n\nBob,3\n", "line 3: a blank line"},
        {"Name,Age\nAnn\n", "line 2: 1 cells where the header names 2 columns"},
        {"Name\nAnnabel Smithson\n", "line 2: Name: 16 bytes do not fit the field's 12"},
        {"Name\n\"Ann\n", "line 2: a quoted field opened on line 2 is never closed"},
        {"Flags\n0G\n", "line 2: Flags: \"0G\" is not hex digits"},
    };
    for (const Case& c : cases) {
        std::string target = dir.file("refused.kvr");
        Result refused = run({"load", target, "--format", "csv", "--header", "--layout", layoutPath}, c.input);
        EXPECT_EQ(refused.code, 1) << c.message;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        // The target is deleted after each case, so the next one starts without it.
        platform::deleteFile(target);
    }
    // --layout with --format csv needs --header, so the call is a usage error.
    EXPECT_EQ(run({"load", path, "--format", "csv", "--layout", layoutPath}).code, 2);  // --header is needed
}

TEST(TarnTool, InfoReportsAJournalLeftByAWriterThatDied) {
    ScratchDir dir;
    std::string path = dir.file("hot.kvr");
    writeRecords(path, {"one", "two", "three", "four"});
    // A delete stopped part way, as a killed program leaves it: the journal holds the pages
    // the delete had begun to change.
    DBFHANDLE db = dbfOpen(path.c_str());
    ASSERT_NE(db, nullptr);
    // Write halts are set to 3 just for the one delete and turned off with 0 right after it. The
    // handle is then abandoned with no close, which leaves the journal behind.
    tarn::platform::haltAfterWrites(3);
    dbfDeleteRecord(db, 2);
    tarn::test::abandonHandle(db);
    tarn::platform::haltAfterWrites(0);
    dbfClearError();
    // The rest of the test depends on this: a journal file with content must exist before info
    // runs.
    ASSERT_GT(std::filesystem::file_size(tarn::journal::journalPathFor(path)), 0u);

    // info opens the file, which rolls the journal back. The delete is undone, so all four records
    // are counted.
    Result info = run({"info", path});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("rolled back when this command opened the file\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("records: 4\n"), std::string::npos) << info.out;
    EXPECT_EQ(run({"check", path}).code, 0);
    // After the rollback a second info finds no journal.
    EXPECT_NE(run({"info", path}).out.find("journal: none\n"), std::string::npos);
}

TEST(TarnTool, MalformedLoadInputStopsAtItsLine) {
    ScratchDir dir;
    std::string path = dir.file("load.kvr");
    // Two good lines, so in each case a plain load keeps records a and b and then stops.
    const std::string good = "{\"record\":1,\"data\":\"YQ==\"}\n{\"data\":\"Yg==\"}\n";
    struct Case {
        std::string format, input, line;
    } cases[] = {
        {"jsonl", good + "{\"data\":\"Yw\"}\n{\"data\":\"ZA==\"}\n", "line 3"},
        {"jsonl", good + "not json\n", "line 3"},
        {"csv", "data\n61\n62\nzz\n64\n", "line 4"},
        {"csv", "61\r\n62\r\n6\r\n", "line 3"},
    };
    for (const Case& c : cases) {
        // The file is deleted first, so the plain load creates it and its contents are only what
        // came before the bad line.
        platform::deleteFile(path);
        Result plain = run({"load", path, "--format", c.format}, c.input);
        EXPECT_EQ(plain.code, 1) << c.input;
        EXPECT_NE(plain.err.find(c.line), std::string::npos) << plain.err;
        EXPECT_EQ(readAll(path), (std::vector<std::string>{"a", "b"})) << c.input;

        // Atomic: an existing file keeps what it had, a missing one is not created.
        Result atomic = run({"load", path, "--format", c.format, "--atomic"}, c.input);
        EXPECT_EQ(atomic.code, 1);
        EXPECT_NE(atomic.err.find(c.line), std::string::npos) << atomic.err;
        EXPECT_EQ(readAll(path), (std::vector<std::string>{"a", "b"}));
        platform::deleteFile(path);
        EXPECT_EQ(run({"load", path, "--format", c.format, "--atomic"}, c.input).code, 1);
        EXPECT_FALSE(platform::fileInfo(path).exists);
    }
    EXPECT_EQ(run({"load", path, "--format", "csv", "--atomic"}, "61\n62\n").code, 0);
    EXPECT_EQ(readAll(path), (std::vector<std::string>{"a", "b"}));
    // A new file from a small load gets a capacity of 1000.
    EXPECT_NE(run({"info", path}).out.find("capacity: 1000\n"), std::string::npos);
    // A large atomic load sizes the table of the file it creates; --capacity does so for any load.
    std::string many;
    for (int i = 0; i < 1500; ++i) many += "61\n";
    platform::deleteFile(path);
    // 1,500 records in one atomic load give a table of 1500 rather than 1000.
    EXPECT_EQ(run({"load", path, "--format", "csv", "--atomic"}, many).code, 0);
    EXPECT_NE(run({"info", path}).out.find("capacity: 1500\n"), std::string::npos);
    platform::deleteFile(path);
    // --capacity sets the size for a plain load too; 5000 here is above the 1,500 records.
    EXPECT_EQ(run({"load", path, "--format", "csv", "--capacity", "5000"}, many).code, 0);
    EXPECT_NE(run({"info", path}).out.find("capacity: 5000\n"), std::string::npos);
    // Nothing but the database is left in the folder by the loads.
    int files = 0;
    // Only regular files are counted. One means the database alone: no journal or spool file is
    // left by any of the loads.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

// Files the loads left in a folder besides the named ones.
std::vector<std::string> filesBesides(const ScratchDir& dir, const std::vector<std::string>& names) {
    // Names every directory entry not in names; an empty result means the loads left nothing else.
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        if (std::find(names.begin(), names.end(), name) == names.end()) others.push_back(name);
    }
    return others;
}

TEST(TarnTool, BulkLoadIntoANewFileGivesTheFileTheJournaledLoadGives) {
    const std::vector<std::string> records = sampleRecords();
    ScratchDir dir;
    std::string source = dir.file("source.kvr"), bulk = dir.file("bulk.kvr"), journaled = dir.file("journaled.kvr");
    writeRecords(source, records);
    // An empty file is created first, so the load into journaled meets an existing file and takes
    // the journaled path, while bulk starts missing.
    writeRecords(journaled, {});
    for (const char* format : {"csv", "jsonl"}) {
        SCOPED_TRACE(format);
        // bulk is removed before each format, so each of the two loads creates it through the bulk
        // path.
        platform::deleteFile(bulk);
        Result dumped = run({"dump", source, "--format", format});
        ASSERT_EQ(dumped.code, 0) << dumped.err;
        Result viaBulk = run({"load", bulk, "--format", format, "--atomic"}, dumped.out);
        ASSERT_EQ(viaBulk.code, 0) << viaBulk.err;
        EXPECT_NE(viaBulk.out.find("(bulk: "), std::string::npos) << viaBulk.out;
        EXPECT_EQ(readAll(bulk), records);
        EXPECT_EQ(run({"check", bulk}).code, 0);
        Result info = run({"info", bulk});
        EXPECT_NE(info.out.find("journal: none\n"), std::string::npos) << info.out;
        // 24 records in a new file still get the capacity of 1000.
        EXPECT_NE(info.out.find("capacity: 1000\n"), std::string::npos) << info.out;
    }
    Result viaJournal = run({"load", journaled, "--format", "csv"}, run({"dump", source, "--format", "csv"}).out);
    ASSERT_EQ(viaJournal.code, 0) << viaJournal.err;
    EXPECT_NE(viaJournal.out.find("(journaled, in batches"), std::string::npos) << viaJournal.out;
    // Both paths leave the same records in the same kind of file: the same dump, the same size.
    EXPECT_EQ(run({"dump", bulk, "--format", "jsonl"}).out, run({"dump", journaled, "--format", "jsonl"}).out);
    EXPECT_EQ(std::filesystem::file_size(bulk), std::filesystem::file_size(journaled));
    EXPECT_EQ(filesBesides(dir, {"source.kvr", "bulk.kvr", "journaled.kvr"}), std::vector<std::string>{});
}

// A bulk load that fails part way, at a bad line, a failed write or a failed flush, leaves the
// target missing (or, without --atomic at a bad line, holding the records before it) and no
// temporary file behind.
TEST(TarnTool, BulkLoadThatFailsLeavesNoTemporaryFile) {
    ScratchDir dir;
    std::string path = dir.file("new.kvr");
    std::string input;
    for (int i = 0; i < 300; ++i) input += "616263\n";
    struct Case {
        const char* what;
        std::string input;
        bool atomic;
        platform::FaultKind fault;
        int64_t nth;
        // size_t(-1) is the largest size_t, used as a marker no real count can equal.
        size_t kept;  // records the target holds afterwards; -1: no target
        const char* said;
    } cases[] = {
        {"bad line, atomic", input + "zz\n", true, platform::FaultKind::Write, 0, size_t(-1), "line 301: "},
        {"bad line", input + "zz\n" + input, false, platform::FaultKind::Write, 0, 300, "line 301: "},
        // The fourth write: the spool, the new file's header and table, then the first change
        // kept in memory marks the file (the load keeps its changes in memory until the close).
        {"write fails", input, false, platform::FaultKind::Write, 4, size_t(-1), "records 1 to 300: "},
        {"flush fails", input, true, platform::FaultKind::Flush, 1, size_t(-1), "nothing was loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::deleteFile(path);
        std::vector<std::string> args{"load", path, "--format", "csv"};
        if (c.atomic) args.push_back("--atomic");
        // nth 0 means no fault is injected.
        if (c.nth) platform::injectFault(c.fault, c.nth);
        Result result = run(args, c.input);
        // Faults are cleared right after the run, so the checks that follow and the next case run
        // without them.
        platform::clearFaults();
        EXPECT_EQ(result.code, 1);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        if (c.kept == size_t(-1))
            EXPECT_FALSE(platform::fileInfo(path).exists);
        else
            EXPECT_EQ(readAll(path).size(), c.kept);
        // Whatever the failure, the folder holds at most the target itself.
        EXPECT_EQ(filesBesides(dir, {"new.kvr"}), std::vector<std::string>{});
    }
}

// Another user holds the file: the load joins it as a user and changes it through the journal.
TEST(TarnTool, LoadIntoASharedFileStaysJournaled) {
    ScratchDir dir;
    std::string path = dir.file("shared.kvr");
    writeRecords(path, {"one"});
    // DBFOPEN_MULTIUSER keeps the file open as shared, so the tool has to join it as a user and
    // cannot take it alone.
    DBFHANDLE user = dbfOpenEx(path.c_str(), 1, 0, DBFOPEN_MULTIUSER, 0, 0);
    ASSERT_NE(user, nullptr);
    for (bool atomic : {false, true}) {
        std::vector<std::string> args{"load", path, "--format", "csv"};
        if (atomic) args.push_back("--atomic");
        // The same one-line input, the record "two", is loaded once plain and once atomic; the
        // messages differ only in "as one change" against batches.
        Result loaded = run(args, "74776F\n");
        ASSERT_EQ(loaded.code, 0) << loaded.err;
        EXPECT_EQ(loaded.out, std::string("1 records loaded (journaled, ") +
                                  (atomic ? "as one change" : "in batches of up to 1000 records or 4 MiB") +
                                  ", as a user of a file other programs share)\n");
    }
    int64_t count = 0;
    EXPECT_EQ(dbfProperty(user, DBFPROP_RECORDS, &count), 1);
    // The held handle sees 1 + 1 + 1 = 3 records without reopening.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(dbfClose(user), 1);
    EXPECT_EQ(readAll(path), (std::vector<std::string>{"one", "two", "two"}));
}

// Many batches into a shared file with a unique index, held open by another user: that user sees
// every batch, the index takes every key, and a duplicate in a later batch stops a plain load at
// its line with the records before it kept, while an atomic load writes none of them.
TEST(TarnTool, LoadIntoASharedFileHeldOpenAppendsInBatches) {
    ScratchDir dir;
    std::string path = dir.file("batches.kvr");
    // A unique index, as no --duplicates is given, over bytes 1 to 5, which hold the whole key
    // "k0000".
    writeRecords(path, {"k0000"});
    ASSERT_EQ(run({"index", "create", path, "k", "--position", "1", "--length", "5"}).code, 0);
    DBFHANDLE user = dbfOpenEx(path.c_str(), 1, 0, DBFOPEN_MULTIUSER, 0, 0);
    ASSERT_NE(user, nullptr);
    // Writes keys "k" plus n padded to 4 digits, one per line, as uppercase hex of their bytes.
    // For example, n = 7 gives "k0007", which becomes 6B30303037.
    auto csvOf = [](int first, int last) {
        std::string csv;
        char hex[16];
        for (int n = first; n <= last; ++n) {
            std::string key = "k" + std::string(4 - std::to_string(n).size(), '0') + std::to_string(n);
            for (char c : key) {
                std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
                csv += hex;
            }
            csv += "\n";
        }
        return csv;
    };
    auto count = [&] {
        int64_t records = 0;
        EXPECT_EQ(dbfProperty(user, DBFPROP_RECORDS, &records), 1);
        return records;
    };
    // 2,500 records go in batches of up to 1,000: 1,000, 1,000 and 500.
    Result loaded = run({"load", path, "--format", "csv"}, csvOf(1, 2500));
    ASSERT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_EQ(loaded.out,
              "2500 records loaded (journaled, in batches of up to 1000 records or 4 MiB, as a user of a file other "
              "programs share)\n");
    EXPECT_EQ(count(), 2501);
    int64_t record = 0;
    // The last key, k2500, is at position 2501 of index K and points to record 2501, because k0000
    // is record 1 and the keys grow with the record numbers.
    EXPECT_EQ(dbfKeyToRecord(user, "K", 2501, &record), 1);
    EXPECT_EQ(record, 2501);

    // Line 1,300 repeats key 1: the second batch fails at it.
    std::string input = csvOf(2501, 3799) + csvOf(1, 1) + csvOf(3800, 4000);
    Result atomic = run({"load", path, "--format", "csv", "--atomic"}, input);
    EXPECT_EQ(atomic.code, 1);
    EXPECT_NE(atomic.err.find("error " + std::to_string(DBFERR_DUPLICATE)), std::string::npos) << atomic.err;
    EXPECT_NE(atomic.err.find("nothing was loaded"), std::string::npos) << atomic.err;
    // The atomic load takes back even its first, complete batch, so the count stays at 2501.
    EXPECT_EQ(count(), 2501);
    Result plain = run({"load", path, "--format", "csv"}, input);
    EXPECT_EQ(plain.code, 1);
    EXPECT_NE(plain.err.find("record 1300 (line 1300)"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("1299 records loaded before it"), std::string::npos) << plain.err;
    // The plain load keeps its first batch of 1,000 and the 299 records of the second batch before
    // the duplicate: 1,299 in all, making 3800.
    EXPECT_EQ(count(), 2501 + 1299);
    EXPECT_EQ(dbfClose(user), 1);
    EXPECT_EQ(run({"check", path}).code, 0);
}

TEST(TarnTool, AtomicLoadTakesBackRecordsTheEngineRefusedPartWay) {
    ScratchDir dir;
    std::string path = dir.file("unique.kvr");
    writeRecords(path, {"k1", "k2"});
    ASSERT_EQ(run({"index", "create", path, "k", "--position", "1", "--length", "2"}).code, 0);
    // The third record's key is already taken: the unique index refuses it.
    std::string input = "6B33\n6B34\n6B31\n6B35\n";
    Result atomic = run({"load", path, "--format", "csv", "--atomic"}, input);
    EXPECT_EQ(atomic.code, 1);
    EXPECT_NE(atomic.err.find("error " + std::to_string(DBFERR_DUPLICATE)), std::string::npos) << atomic.err;
    EXPECT_EQ(readAll(path), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(run({"check", path}).code, 0);

    Result plain = run({"load", path, "--format", "csv"}, input);
    EXPECT_EQ(plain.code, 1);
    EXPECT_NE(plain.err.find("line 3"), std::string::npos) << plain.err;
    EXPECT_EQ(readAll(path), (std::vector<std::string>{"k1", "k2", "k3", "k4"}));
}

TEST(TarnTool, CheckPassesSoundFilesAndNamesEachDamage) {
    ScratchDir dir;
    std::string path = dir.file("check.kvr");
    std::vector<std::string> records;
    for (char k : {'5', '3', '9', '1'}) records.push_back(std::string(1, k) + "-record");
    writeRecords(path, records);
    ASSERT_EQ(run({"index", "create", path, "first", "--position", "1", "--length", "1"}).code, 0);
    ASSERT_EQ(run({"put", path}, "x-spare").code, 0);
    // Record 2 ("3-record") is deleted, which leaves the records with first bytes 5, 1, 9 and x,
    // and a free block where the deleted one was.
    ASSERT_EQ(run({"delete", path, "2"}).code, 0);  // leaves a free block; keys 5 1 9 x
    const std::vector<uint8_t> sound = readFile(path);
    Result ok = run({"check", path});
    ASSERT_EQ(ok.code, 0) << ok.out;
    EXPECT_EQ(ok.out, path + ": consistent\n");

    // Byte offset of record n's entry in the record table of the sound file.
    auto tableEntry = [&sound](int64_t n) { return recordEntryOffset(sound, n); };
    int64_t index = headerField(sound, field::indexBlock(1));
    // Entry n of the index block is 9 bytes after entry n - 1: one key byte (the index is 1 byte
    // long) followed by the 8-byte record number that the cases write at offset + 1. The header's
    // block position is taken as counting from 1.
    auto indexEntry = [index](int n) { return static_cast<size_t>(index - 1 + 148 + 9 * (n - 1)); };
    int64_t freeBlock = headerField(sound, field::freeSpacePosition(1));
    ASSERT_NE(freeBlock, 0);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reported;
    } cases[] = {
        {"table entry past the count", [&](auto& b) { putLe64(b, tableEntry(6), 5000); }, "table entry 6 beyond"},
        {"record block over free space", [&](auto& b) { putLe64(b, tableEntry(2), freeBlock); }, "overlaps"},
        {"two records in one block", [&](auto& b) { putLe64(b, tableEntry(3), le64(b, tableEntry(1))); }, "overlaps"},
        {"index names a record past the count", [&](auto& b) { putLe64(b, indexEntry(2) + 1, 9); },
         "out of range or repeated"},
        {"index keys out of order", [&](auto& b) { b[indexEntry(1)] = 'z'; }, "out of order"},
        {"index key not the record's", [&](auto& b) { b[indexEntry(1)] = '0'; }, "does not have"},
        {"index count disagrees", [&](auto& b) { setHeaderField(b, field::indexCount, 2); }, "index count"},
        {"lock count disagrees", [&](auto& b) { setHeaderField(b, field::lockCount, 3); }, "lock count"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = sound;
        c.damage(bytes);
        writeFile(path, bytes);
        Result damaged = run({"check", path});
        EXPECT_EQ(damaged.code, 1) << c.what << ": " << damaged.out << damaged.err;
        EXPECT_NE(damaged.out.find(c.reported), std::string::npos) << c.what << ": " << damaged.out;
        // check only reads: the file must hold the damaged bytes unchanged afterwards.
        EXPECT_EQ(readFile(path), bytes) << c.what << ": check changed the file";
    }

    Result missing = run({"check", dir.file("missing.kvr")});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("(error " + std::to_string(DBFERR_NOTFOUND) + ")"), std::string::npos) << missing.err;
    // 4,000 "x" bytes are not a database of this format, so the engine reports that it is
    // unsupported and the exit code is 2, not a damage report.
    writeFile(path, std::vector<uint8_t>(4000, 'x'));
    Result foreign = run({"check", path});
    EXPECT_EQ(foreign.code, 2);
    EXPECT_NE(foreign.err.find("(error " + std::to_string(DBFERR_UNSUPPORTED) + ")"), std::string::npos) << foreign.err;
}

TEST(TarnTool, RecordIndexAndMaintenanceCommands) {
    ScratchDir dir;
    std::string path = dir.file("work.kvr");
    // Eight little-endian bytes of v, the integer key at the front of each record.
    auto le = [](int64_t v) { return std::string(reinterpret_cast<const char*>(le64Bytes(v).data()), 8); };
    writeRecords(path, {le(30) + "thirty", le(10) + "ten", le(20) + "twenty", le(10) + "ten again"});
    ASSERT_EQ(
        run({"index", "create", path, "num", "--position", "1", "--length", "8", "--type", "integer", "--duplicates"})
            .code,
        0);
    Result list = run({"index", "list", path});
    // The listing is tab-separated and shows the name uppercased, the integer type, bytes 1 to 8,
    // translation 0 and duplicates allowed.
    EXPECT_EQ(list.out, "name\ttype\tposition\tlength\ttranslation\tduplicates\nNUM\tinteger\t1\t8\t0\tyes\n");
    // A key with duplicates lists every record holding it, here records 2 and 4. A key with no
    // record (15) gives exit code 1, text that is not an integer gives 2, and an unknown index
    // gives 1.
    EXPECT_EQ(run({"seek", path, "num", "10"}).out, "2\n4\n");
    EXPECT_EQ(run({"seek", path, "NUM", "30"}).out, "1\n");
    EXPECT_EQ(run({"seek", path, "num", "15"}).code, 1);
    EXPECT_EQ(run({"seek", path, "num", "ten"}).code, 2);
    EXPECT_EQ(run({"seek", path, "none", "1"}).code, 1);
    // Each hit is printed as record number and 1-based byte position: "ten" starts at byte 9,
    // right after the 8-byte key.
    EXPECT_EQ(run({"search", path, "ten"}).out, "2 9\n4 9\n");
    EXPECT_EQ(run({"search", path, "7477656E7479", "--hex"}).out, "3 9\n");
    EXPECT_EQ(run({"search", path, "nothing"}).code, 1);
    // Position 1 in index order is the smallest key, 10, which is record 2.
    EXPECT_EQ(run({"get", path, "1", "--index", "num"}).out, le(10) + "ten");

    Result info = run({"info", path});
    ASSERT_EQ(info.code, 0) << info.err;
    for (const char* line :
         {"records: 4\n", "capacity: 1000\n", "indexes: 1\n", "NUM: integer, bytes 1..8, duplicates", "keys 10 .. 30",
          "users connected: 0\n", "being modified: no\n", "user data: 0 bytes\n", "journal: none\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;

    // Inserting before record 2 shifts the others down: 30, 5, 10, 20, 10. Replacing record 1 then
    // changes its key to 31, and deleting record 4 takes out the record with key 20.
    EXPECT_EQ(run({"put", path, "2", "--insert"}, le(5) + "five").out, "2\n");
    EXPECT_EQ(run({"put", path, "1"}, le(31) + "thirty-one").out, "1\n");
    // --insert needs a record number to insert before.
    EXPECT_EQ(run({"put", path, "--insert"}, "x").code, 2);
    // Record numbers start at 1: 0 is refused, not taken for "append" (the count is checked below).
    Result zero = run({"put", path, "0"}, "x");
    EXPECT_EQ(zero.code, 2);
    EXPECT_NE(zero.err.find("1 or more"), std::string::npos) << zero.err;
    EXPECT_EQ(run({"delete", path, "4"}).code, 0);
    Result bad = run({"delete", path, "40"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("(error " + std::to_string(DBFERR_BADNUMBER) + ")"), std::string::npos) << bad.err;
    EXPECT_EQ(readAll(path),
              (std::vector<std::string>{le(31) + "thirty-one", le(5) + "five", le(10) + "ten", le(10) + "ten again"}));
    // The index follows the insert: key 5 is now record 2.
    EXPECT_EQ(run({"seek", path, "num", "5"}).out, "2\n");

    std::string backup = dir.file("backup.kvr");
    Result packed = run({"pack", path, "--backup", backup});
    EXPECT_EQ(packed.code, 0) << packed.err;
    // The backup pack writes holds the same 4 records.
    EXPECT_EQ(readAll(backup).size(), 4u);
    EXPECT_EQ(run({"check", path}).code, 0);

    std::string text = dir.file("records.txt");
    Result repaired = run({"repair", path, text, "--text"});
    EXPECT_EQ(repaired.out, "4 records written to " + text + "\n");
    std::vector<uint8_t> lines = readFile(text);
    // The text repair writes the first record's 8 key bytes and then its text, so bytes 8 to 19
    // are the 10 letters of "thirty-one" followed by CR LF.
    EXPECT_EQ(std::string(lines.begin() + 8, lines.begin() + 20), "thirty-one\r\n");
    EXPECT_EQ(run({"repair", path, dir.file("copy.kvr")}).code, 0);
    EXPECT_EQ(readAll(dir.file("copy.kvr")).size(), 4u);
    EXPECT_EQ(run({"repair", dir.file("none.kvr"), dir.file("x.kvr")}).code, 2);
    // A repair whose target is the source, by the same path, is a usage error.
    EXPECT_EQ(run({"repair", path, path}).code, 2);
    // Another name of the source is the source: it is neither replaced nor deleted.
    std::string link = dir.file("link.kvr");
    // A hard link is a second name for the same file, so the repair must find it to be the source.
    std::filesystem::create_hard_link(path, link);
    Result linked = run({"repair", path, link});
    EXPECT_EQ(linked.code, 2);
    EXPECT_NE(linked.err.find("another file than the source"), std::string::npos) << linked.err;
    EXPECT_EQ(readFile(link), readFile(path));
    std::filesystem::remove(link);

    EXPECT_EQ(run({"index", "drop", path, "num"}).code, 0);
    // The index was just dropped, so the second drop has nothing to drop and fails with 1.
    EXPECT_EQ(run({"index", "drop", path, "num"}).code, 1);
    EXPECT_EQ(run({"reset", path}).code, 0);
    EXPECT_TRUE(readAll(path).empty());
}

TEST(TarnTool, PutRefusesAKeyWithASpaceAndStoresNothing) {
    ScratchDir dir;
    std::string path = dir.file("keys.kvr");
    writeRecords(path, {"one"});
    const std::vector<uint8_t> before = readFile(path);
    // Refused with a usage error before anything is written, so the file's bytes are compared
    // whole against the copy taken before.
    Result refused = run({"put", path, "--key", "two words"}, "secret");
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("tarn put: the --key holds a space"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(path), before);
    // One key per record, as reads take it: record 2's own key writes and reads back.
    ASSERT_EQ(run({"put", path, "--key", "two"}, "secret").code, 0);
    // A read takes the space-separated list "one two". That is why a single key with a space is
    // refused on put.
    EXPECT_EQ(run({"get", path, "2", "--key", "one two"}).out, "secret");
}

TEST(TarnTool, MissingReadOnlyAndHeldFiles) {
    ScratchDir dir;
    std::string missing = dir.file("missing.kvr");
    // Each command that opens an existing file fails with 2, gives the same message shape and the
    // engine's not-found error, and none of them creates the file.
    for (std::vector<std::string> args : {std::vector<std::string>{"info", missing},
                                          {"dump", missing, "--format", "jsonl"},
                                          {"get", missing, "1"},
                                          {"delete", missing, "1"},
                                          {"pack", missing}}) {
        Result r = run(args);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_NE(r.err.find("tarn " + args[0] + ": cannot open " + missing + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(error " + std::to_string(DBFERR_NOTFOUND) + ")"), std::string::npos) << r.err;
        EXPECT_FALSE(platform::fileInfo(missing).exists) << args[0];
    }

    std::string locked = dir.file("readonly.kvr");
    writeRecords(locked, {"one", "two"});
    // With the file marked read-only, put and load fail with 1, while dump and check, which only
    // read, succeed.
    ASSERT_EQ(platform::setReadOnly(locked, true), platform::FileError::None);
    Result put = run({"put", locked}, "three");
    EXPECT_EQ(put.code, 1);
    EXPECT_NE(put.err.find("(error " + std::to_string(DBFERR_READONLY) + ")"), std::string::npos) << put.err;
    EXPECT_EQ(run({"load", locked, "--format", "csv"}, "6162\n").code, 1);
    EXPECT_EQ(run({"dump", locked, "--format", "csv"}).out, "data\n6F6E65\n74776F\n");
    EXPECT_EQ(run({"check", locked}).code, 0);
    // The read-only mark is cleared again before the test goes on to other files in the folder.
    ASSERT_EQ(platform::setReadOnly(locked, false), platform::FileError::None);

    // A file this process holds alone cannot be opened a second time.
    std::string held = dir.file("held.kvr");
    writeRecords(held, {"one"});
    // The fourth argument, 0, opens the file without sharing, so the tool's own open is refused
    // with error 3 and the cause named after the engine text.
    DBFHANDLE owner = dbfOpenEx(held.c_str(), 1, 0, 0, 0, 0);
    ASSERT_NE(owner, nullptr);
    Result busy = run({"dump", held, "--format", "jsonl"});
    EXPECT_EQ(busy.code, 2);
    EXPECT_NE(busy.err.find("cannot open"), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("(error 3): the file is held open by another program"), std::string::npos) << busy.err;
    EXPECT_EQ(dbfClose(owner), 1);
}

TEST(TarnTool, WorksBesideAnotherProcessSharingTheFile) {
    ScratchDir dir;
    std::string path = dir.file("shared.kvr");
    writeRecords(path, {"one", "two"});
    // A helper program joins the file as a user and edits it. The test waits until the header
    // counts that user and the users command lists its row.
    ChildProcess peer = startProcess(helperProgram("mu_peer"), {path, "edit", "6000"});
    ASSERT_TRUE(waitFor([&] { return headerField(path, field::userCount) == 1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return run({"users", path}).out.find("\tpeer\tpeerbox\t") != std::string::npos; }));

    // The peer's presence changes nothing about the results: dump, put, get, info and check all
    // work as on a file nobody else holds.
    EXPECT_EQ(run({"dump", path, "--format", "csv"}).out, "data\n6F6E65\n74776F\n");
    Result put = run({"put", path}, "three");
    EXPECT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(run({"get", path, "3"}).out, "three");
    Result info = run({"info", path});
    EXPECT_NE(info.out.find("records: 3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("users connected: 1"), std::string::npos) << info.out;
    Result check = run({"check", path});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    // Still one user: each tool command ended its own connection before returning.
    EXPECT_EQ(headerField(path, field::userCount), 1);  // the tool's own connections have ended
    EXPECT_EQ(waitProcess(peer), 0);
}

TEST(TarnTool, ProgressBarDrawsOnlyWhenAsked) {
    std::ostringstream err;
    {
        tarn::tool::Progress bar(err, true, "dump", 1000);
        for (int i = 1; i <= 1000; ++i) bar.update(i);
    }
    // A bar drawn to the stream starts each redraw with a carriage return and ends at 1000 of
    // 1000.
    EXPECT_NE(err.str().find("\rdump ["), std::string::npos);
    EXPECT_NE(err.str().find("100% 1000/1000"), std::string::npos);
    EXPECT_LT(err.str().size(), 300u * 60u);  // redrawn about 200 times, not 1000
    std::ostringstream quiet;
    {
        // With drawing turned off, the same updates write nothing at all.
        tarn::tool::Progress bar(quiet, false, "dump", 1000);
        for (int i = 1; i <= 1000; ++i) bar.update(i);
    }
    EXPECT_EQ(quiet.str(), "");
}

TEST(TarnTool, HelpAndUsageErrors) {
    Result help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("dump"), std::string::npos);
    for (const char* command : {"info", "check", "dump", "load", "get", "put", "delete", "seek", "search", "users",
                                "pack", "repair", "reset"}) {
        Result r = run({command, "--help"});
        EXPECT_EQ(r.code, 0) << command;
        // Each command's help names it after "tarn".
        EXPECT_NE(r.out.find(std::string("tarn ") + command), std::string::npos) << command << r.out;
    }
    EXPECT_EQ(run({"index", "create", "--help"}).code, 0);
    Result version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    // The version text is the one the build puts in TARN_VERSION_TEXT.
    EXPECT_EQ(version.out, "tarn " TARN_VERSION_TEXT "\n");
    // All of these are usage errors (exit 2): no command, an unknown one, dump with no format, a
    // record number that is not a number, an unknown compression, index with no subcommand, and
    // index create with no position or length.
    for (std::vector<std::string> args : {std::vector<std::string>{},
                                          {"frobnicate"},
                                          {"dump", "x.kvr"},
                                          {"get", "x.kvr", "one"},
                                          {"load", "x.kvr", "--format", "jsonl", "--compress", "lzma"},
                                          {"index"},
                                          {"index", "create", "x.kvr", "n"}})
        EXPECT_EQ(run(args).code, 2) << (args.empty() ? "" : args[0]);
}

}  // namespace

namespace {

// A jsonl dump's first line into existing files: what they lack is added after the records, a
// conflicting index or user data is refused before any record is written.
TEST(TarnTool, LoadMergesADumpsDescriptionIntoAnExistingFileOrRefusesIt) {
    ScratchDir dir;
    std::string source = dir.file("source.kvr");
    writeRecords(source, {"carrot", "apple", "banana"});
    ASSERT_EQ(run({"index", "create", source, "name", "--position", "1", "--length", "6", "--text"}).code, 0);
    DBFHANDLE db = dbfOpen(source.c_str());
    ASSERT_EQ(dbfSetUserData(db, "note", 4), 1);
    dbfClose(db);
    Result dumped = run({"dump", source, "--format", "jsonl"});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    // The first line of a JSONL dump describes the file: its capacity, each index's definition,
    // and the user data in base64. The --text index appears as binary with mode 1.
    ASSERT_EQ(dumped.out.substr(0, dumped.out.find('\n')),
              R"({"tarn":"database","version":1,"capacity":1000,"indexes":[{"name":"NAME","type":"binary",)"
              R"("mode":1,"duplicates":false,"position":1,"length":6}],"userData":"bm90ZQ=="})");

    struct Case {
        const char* name;
        std::function<void(DBFHANDLE)> prepare;
        const char* refusal;  // nullptr: merged
    } cases[] = {
        {"lacks both", [](DBFHANDLE) {}, nullptr},
        {"same index and data",
         [](DBFHANDLE h) {
             // Same index under a name differing only in case, and the same user data: nothing
             // conflicts, so the load goes ahead.
             dbfIndexCreate(h, "Name", 1, 6, DBFIDX_BINARY, 1, 0, nullptr);
             dbfSetUserData(h, "note", 4);
         },
         nullptr},
        {"index defined otherwise", [](DBFHANDLE h) { dbfIndexCreate(h, "NAME", 2, 6, DBFIDX_BINARY, 1, 0, nullptr); },
         "its index NAME is binary at 2, length 6, mode 1, unique, the dump's is binary at 1, length 6, mode 1, "
         "unique"},
        {"other user data", [](DBFHANDLE h) { dbfSetUserData(h, "other!", 6); },
         "its user data (6 bytes) differs from the dump's (4 bytes)"},
    };
    for (const Case& c : cases) {
        for (bool atomic : {false, true}) {
            std::string target = dir.file(std::string(c.name) + (atomic ? "-atomic" : "") + ".kvr");
            // Each target starts with one record, "zebra", so a merged load puts the three records
            // after it.
            writeRecords(target, {"zebra"});
            DBFHANDLE h = dbfOpen(target.c_str());
            c.prepare(h);
            dbfClose(h);
            std::vector<std::string> arguments{"load", target, "--format", "jsonl"};
            if (atomic) arguments.push_back("--atomic");
            Result loaded = run(arguments, dumped.out);
            if (c.refusal) {
                EXPECT_EQ(loaded.code, 1) << c.name;
                EXPECT_NE(loaded.err.find(c.refusal), std::string::npos) << c.name << ": " << loaded.err;
                // A refusal happens before any record is written, with or without --atomic.
                EXPECT_EQ(readAll(target), std::vector<std::string>{"zebra"}) << c.name;
                continue;
            }
            ASSERT_EQ(loaded.code, 0) << c.name << ": " << loaded.err;
            EXPECT_EQ(readAll(target), (std::vector<std::string>{"zebra", "carrot", "apple", "banana"})) << c.name;
            // The added index covers zebra and the loaded records alike; the text index finds
            // "APPLE" at record 3 (zebra, carrot, apple).
            EXPECT_EQ(run({"seek", target, "NAME", "APPLE"}).out, "3\n") << c.name;
            h = dbfOpenEx(target.c_str(), 1, 1, 0, 0, 0);
            // An 8-byte buffer is enough for "note"; the call writes back 4 as the length.
            char data[8] = {};
            int64_t length = sizeof data;
            EXPECT_EQ(dbfGetUserData(h, data, &length), 1);
            EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "note") << c.name;
            dbfClose(h);
        }
    }

    // A description anywhere but first, or one this tool cannot read, is named by its line.
    std::string firstLine = dumped.out.substr(0, dumped.out.find('\n') + 1);
    Result late = run({"load", dir.file("late.kvr"), "--format", "jsonl"}, R"({"record":1,"data":"YQ=="})"
                                                                           "\n" +
                                                                               firstLine);
    EXPECT_NE(late.err.find("line 2: a database description comes only on the first line"), std::string::npos)
        << late.err;
    Result future = run({"load", dir.file("future.kvr"), "--format", "jsonl"},
                        R"({"tarn":"database","version":2,"capacity":10,"indexes":[]})"
                        "\n");
    EXPECT_NE(future.err.find("line 1: the database description: a database of format version 2"), std::string::npos)
        << future.err;
    // The records alone, as before.
    EXPECT_EQ(run({"dump", source, "--format", "jsonl", "--records-only"}).out.substr(0, 10), R"({"record":)");
}

}  // namespace

namespace {

// Error 3's engine text stays; the tool names which of its causes it was.
TEST(TarnTool, PermissionErrorsNameTheirCause) {
    ScratchDir dir;
    std::string path = dir.file("causes.kvr");
    writeRecords(path, {"one"});
    DBFHANDLE h = dbfOpen(path.c_str());
    // Record 2 is encrypted with "Sesame", so reading it with no key or with the wrong key gives
    // error 3, each with its own cause.
    ASSERT_EQ(dbfSetRecordEx(h, 0, "two", 3, 0, "Sesame", 0, 0, nullptr, nullptr), 1);
    dbfClose(h);
    const std::string denied = "No permission to access the specified database (error 3): ";
    Result missingKey = run({"get", path, "2"});
    EXPECT_NE(missingKey.err.find("record 2: " + denied + "record 2 is encrypted and no key was given"),
              std::string::npos)
        << missingKey.err;
    Result wrongKey = run({"dump", path, "--format", "csv", "--key", "other"});
    EXPECT_NE(wrongKey.err.find("record 2: " + denied + "the key does not decrypt record 2"), std::string::npos)
        << wrongKey.err;
    EXPECT_EQ(run({"get", path, "2", "--key", "Sesame"}).out, "two");

    // Another user holds record 1's lock.
    ChildProcess peer = startProcess(helperProgram("mu_peer"), {path, "lock", "1", "4000"});
    ASSERT_TRUE(waitFor([&] { return run({"users", path}).out.find("\t") != std::string::npos; }, 10000));
    // The peer's slot depends on who joined the file first.
    int32_t holder = 0;
    // Polls with a shared reader until dbfLockInfo reports record 1 locked and fills in the
    // holder's user number. The reader is closed on every try, so it does not remain a user of the
    // file.
    ASSERT_TRUE(waitFor(
        [&] {
            DBFHANDLE reader = dbfOpenEx(path.c_str(), 1, 0, 1, 0, 0);
            bool locked = reader && dbfLockInfo(reader, 1, &holder) == 1;
            dbfClearError();
            if (reader) dbfClose(reader);
            return locked;
        },
        10000));
    // The expected message names the holder found above, not a fixed user number.
    const std::string lockedBy = "record 1 is locked by user " + std::to_string(holder);
    Result put = run({"put", path, "1"}, "uno");
    EXPECT_EQ(put.code, 1);
    EXPECT_NE(put.err.find("record 1: " + denied + lockedBy), std::string::npos) << put.err;
    // delete is refused for the same lock, and its message names the same holder.
    Result del = run({"delete", path, "1"});
    EXPECT_NE(del.err.find(lockedBy), std::string::npos) << del.err;
    // The helper exits 0 after its wait, and only then is the test done with the file.
    EXPECT_EQ(waitProcess(peer), 0);
}

}  // namespace
