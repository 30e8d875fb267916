// The line formats of dump and load: base64 and hex framing, and what a malformed line is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "record_text.h"
#include "tests/fuzz/jsonl_line_workload.h"

using namespace tarn::tool;

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(RecordText, Base64FollowsTheStandardVectorsBothWays) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [plain, encoded] : vectors) {
        std::vector<uint8_t> in = bytes(plain);
        EXPECT_EQ(encodeBase64(in.data(), in.size()), encoded);
        std::vector<uint8_t> out{1, 2, 3};
        ASSERT_TRUE(decodeBase64(encoded, &out)) << encoded;
        EXPECT_EQ(out, in) << encoded;
    }
    std::vector<uint8_t> out;
    for (const char* bad : {"Zg=", "Zg===", "Z===", "Zm9v!A==", "Zm=v", "Zm9v\n"})
        EXPECT_FALSE(decodeBase64(bad, &out)) << bad;
}

TEST(RecordText, LinesDecodeOrSayWhatIsWrong) {
    std::vector<uint8_t> out;
    EXPECT_EQ(parseJsonlLine(jsonlLine(7, bytes("ab\r\n").data(), 4), &out), "");
    EXPECT_EQ(out, bytes("ab\r\n"));
    EXPECT_EQ(parseJsonlLine(R"({"data": "YQ==", "record": "ignored"})", &out), "");
    EXPECT_EQ(out, bytes("a"));
    // Lines in the dump's own shape are decoded without the full parse, which must still see
    // escapes and members that only look like the end of the text.
    EXPECT_EQ(parseJsonlLine(R"({"record":3,"data":"YQ=="})", &out), "");
    EXPECT_EQ(out, bytes("a"));
    EXPECT_EQ(parseJsonlLine(R"({"record":3,"data":"YQ==","data":"Yg=="})", &out), "");
    EXPECT_EQ(out, bytes("b"));
    EXPECT_EQ(parseJsonlLine(R"({"record":3,"data":""})", &out), "");
    EXPECT_TRUE(out.empty());
    struct Case {
        const char* line;
        const char* problem;
    } cases[] = {
        {R"({"record": 1, "data": "YQ==")", "not a JSON value"},
        {R"([1, 2])", "not a JSON object"},
        {R"({"record": 1})", "no \"data\" member"},
        {R"({"data": 12})", "\"data\" is not a string"},
        {R"({"data": "Y Q=="})", "\"data\" is not base64"},
        {R"({"record":3,"data":"YQ="})", "\"data\" is not base64"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseJsonlLine(c.line, &out), c.problem) << c.line;

    bool isRecord = false;
    EXPECT_EQ(parseCsvLine("data", true, &out, &isRecord), "");
    EXPECT_FALSE(isRecord);
    EXPECT_EQ(parseCsvLine("00fF41", false, &out, &isRecord), "");
    EXPECT_TRUE(isRecord);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 255, 'A'}));
    EXPECT_EQ(parseCsvLine("\"\"", false, &out, &isRecord), "");  // the empty record, as dump writes it
    EXPECT_TRUE(isRecord);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(parseCsvLine("\"4142\"", false, &out, &isRecord), "");
    EXPECT_EQ(out, bytes("AB"));
    EXPECT_EQ(parseCsvLine("\xEF\xBB\xBF"
                           "data",
                           true, &out, &isRecord),
              "");
    EXPECT_FALSE(isRecord);
    // Each malformed line with its own reason (all of these were once "not an even number of hex digits").
    struct CsvCase {
        const char* line;
        bool first;
        const char* problem;
    } csvCases[] = {
        {"", false, "a blank line (an empty record is written \"\")"},
        {"abc", false, "an odd number of hex digits (3)"},
        {"41 42 43", false, "hex digits with blanks between them (write them together: 414243)"},
        {"41x2", false, "'x' at column 3 is not a hex digit"},
        {"data", false, "'t' at column 3 is not a hex digit"},  // only the first line is a header
        {"Name", true,
         "'N' at column 1 is not a hex digit (the header of a hex CSV is \"data\"; named columns load with --layout "
         "and --header)"},
        {"00,11", false, "more than one column (a hex column is expected)"},
        {"\"00\",11", false, "more than one column (a hex column is expected)"},
        {"\"00", false, "a quoted field without its closing quote"},
        {"\"00\"x", false, "text after the closing quote of the field"},
    };
    for (const CsvCase& c : csvCases) EXPECT_EQ(parseCsvLine(c.line, c.first, &out, &isRecord), c.problem) << c.line;
    EXPECT_EQ(encodeHex(out.data(), 0), "");
}

// Lines near the dump's own shape, each read by the load (which takes a shortcut for that shape)
// and by the full JSON parse: both must give the same record or the same refusal.
TEST(RecordText, JsonlShortcutAgreesWithTheFullParseOnOddLines) {
    const std::string lines[] = {
        R"({"record":1,"data":"YQ=="})",
        R"({"record":0,"data":"YQ=="})",
        R"({"record":007,"data":"YQ=="})",
        R"({"record":00,"data":"YQ=="})",
        R"({"record":,"data":"YQ=="})",
        R"({"record":-1,"data":"YQ=="})",
        R"({"record":1.5,"data":"YQ=="})",
        R"({"record":1e3,"data":"YQ=="})",
        R"({"record":99999999999999999999999,"data":"YQ=="})",
        R"({"record":1,"data":""})",
        R"({"record":1,"data":"YQ="})",
        R"({"record":1,"data":"YQ==\"})",
        R"({"record":1,"data":"Y\u0051=="})",
        R"({"record":1,"data":"YQ==","data":"Yg=="})",
        R"({"record":1,"data":"YQ=="}})",
        R"({"record":1,"data":"YQ=="} )",
        R"( {"record":1,"data":"YQ=="})",
        R"({"record":1,"data":"YQ=="}x)",
        R"({"record":1 ,"data":"YQ=="})",
        R"({"record":1,"data":"Y"Q=="})",
        R"({"record":1,"data":"YQ==)",
        R"({"record":1,"data":"YQ=="}\n)",
        "{\"record\":1,\"data\":\"YQ==\"}\r",
        std::string("{\"record\":1\0,\"data\":\"YQ==\"}", 27),
        R"({"record":1,"data":"YWJj"})",
        R"({"record":1,"data":"=YWJ"})",
        R"({"record":1,"data":"YW=j"})",
    };
    for (const std::string& line : lines) {
        std::string problem;
        EXPECT_TRUE(
            tarn::fuzz::compareJsonlReadings(reinterpret_cast<const uint8_t*>(line.data()), line.size(), &problem))
            << line << ": " << problem;
    }
    // The two the shortcut once took on its own, refused as the full parse refuses them.
    std::vector<uint8_t> out;
    EXPECT_EQ(parseJsonlLine(R"({"record":007,"data":"YQ=="})", &out), "not a JSON value");
    EXPECT_EQ(parseJsonlLine(R"({"record":,"data":"YQ=="})", &out), "not a JSON value");
}

long environmentNumber(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value ? std::strtol(value, nullptr, 10) : fallback;
}

// Seeded mutations of dump lines through both readings (the workload of the jsonl_line_fuzz
// libFuzzer target). Short by default; TARN_JSONL_ROUNDS=1000000 TARN_JSONL_SEED=7 runs longer.
TEST(RecordText, JsonlShortcutAgreesWithTheFullParseOnMutatedLines) {
    const std::vector<std::string> seeds = {
        R"({"record":1,"data":"YQ=="})",
        R"({"record":12345,"data":"AAECAwQFBgc="})",
        R"({"record":0,"data":""})",
        R"({"record":9,"data":"Zm9vYmFy"})",
    };
    const long rounds = environmentNumber("TARN_JSONL_ROUNDS", 20000);
    std::mt19937 random(static_cast<unsigned>(environmentNumber("TARN_JSONL_SEED", 1)));
    const std::string alphabet = "0123456789-+.eE\"{}:,= \\AQYgZ=/u";
    for (long round = 0; round < rounds; ++round) {
        std::string line = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits && !line.empty(); ++e) {
            const size_t at = random() % line.size();
            switch (random() % 4) {
                case 0:
                    line[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    line.erase(at, 1 + random() % 3);
                    break;
                case 2:
                    line.insert(at, std::string(1 + random() % 3, alphabet[random() % alphabet.size()]));
                    break;
                case 3:
                    line[at] = static_cast<char>(random());
                    break;
            }
        }
        std::string problem;
        ASSERT_TRUE(
            tarn::fuzz::compareJsonlReadings(reinterpret_cast<const uint8_t*>(line.data()), line.size(), &problem))
            << line << ": " << problem << " in round " << round;
    }
}

}  // namespace
