// The line formats of dump and load: base64 and hex framing, and what a malformed line is.
#include <gtest/gtest.h>

#include "record_text.h"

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
    EXPECT_EQ(parseCsvLine("", false, &out, &isRecord), "");
    EXPECT_TRUE(out.empty());
    EXPECT_NE(parseCsvLine("abc", false, &out, &isRecord), "");
    EXPECT_NE(parseCsvLine("data", false, &out, &isRecord), "");  // only the first line is a header
    EXPECT_NE(parseCsvLine("00,11", false, &out, &isRecord), "");
    EXPECT_EQ(encodeHex(out.data(), 0), "");
}

}  // namespace
