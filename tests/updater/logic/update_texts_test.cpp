// The update check's rules: description entries, version comparison, the texts the wizard
// shows, the install script and its trailer, and the digests and key it trusts.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "updater/logic/publisher_key.h"
#include "updater/logic/update_texts.h"

namespace updater {
namespace {

const char* const kDigestA = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

struct FakeProfile {
    std::map<std::pair<std::string, std::string>, std::string> entries;
    ProfileReader reader() const {
        return [this](const std::string& section, const std::string& key) {
            const auto found = entries.find({section, key});
            return found == entries.end() ? std::string() : found->second;
        };
    }
};

FakeProfile completeDescription() {
    FakeProfile p;
    p.entries = {{{"Settings", "Stub"}, "http://h/vsetup.exe"},
                 {{"Settings", "Serial"}, "2026120500"},
                 {{"Settings", "StubSHA256"}, kDigestA},
                 {{"TarnDB Explorer", "Version"}, "1.1"},
                 {{"TarnDB Explorer", "Modified"}, "20261205"},
                 {{"TarnDB Explorer", "Location"}, "http://h/update.zip"},
                 {{"TarnDB Explorer", "LocationSHA256"}, kDigestA},
                 {{"TarnDB Explorer", "Size"}, "150000"},
                 {{"TarnDB Explorer", "Update1"}, "COPY {TEMP}\\a {APPDIR}\\a"},
                 {{"TarnDB Explorer", "Update2"}, "DELETE {APPDIR}\\old"},
                 {{"TarnDB Explorer", "Update4"}, "NEVER READ"}};
    return p;
}

TEST(UpdateDescription, ReadsEntriesAndStopsUpdateLinesAtTheFirstGap) {
    const FakeProfile p = completeDescription();
    UpdateDescription d;
    ASSERT_EQ(readDescription(p.reader(), "TarnDB Explorer", &d), DescriptionProblem::None);
    EXPECT_EQ(d.stub, "http://h/vsetup.exe");
    EXPECT_EQ(d.size, 150000);
    EXPECT_EQ(d.critical, 0);
    EXPECT_EQ(d.updateLines, (std::vector<std::string>{"COPY {TEMP}\\a {APPDIR}\\a", "DELETE {APPDIR}\\old"}));
    EXPECT_EQ(d.stubDigest[0], 0x00);
    EXPECT_EQ(d.stubDigest[31], 0xFF);
}

TEST(UpdateDescription, ReadsTheDescriptionFromItsBytesAsTheProfileFunctionsWould) {
    const ProfileReader read = profileReaderOf(
        "; comment\r\nStray=before any section\r\n[Settings]\r\n  Stub = http://h/vsetup.exe  \r\n"
        "[tarndb explorer]\r\nVERSION=1.1\r\nVersion=2.0\r\nQuoted=\"a b\"\r\nNoEquals\r\n[Broken\r\n"
        "Hidden=1\r\n[Other]\nLast=no line end");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    for (const Case& c :
         {Case{"Settings", "Stub", "http://h/vsetup.exe"}, Case{"SETTINGS", "stub", "http://h/vsetup.exe"},
          Case{"TarnDB Explorer", "Version", "1.1"}, Case{"TarnDB Explorer", "Quoted", "a b"},
          Case{"TarnDB Explorer", "NoEquals", ""}, Case{"Settings", "Stray", ""}, Case{"TarnDB Explorer", "Hidden", ""},
          Case{"Other", "Last", "no line end"}, Case{"Missing", "Stub", ""}})
        EXPECT_EQ(read(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(UpdateDescription, MissingEntriesGiveTheirMessages) {
    struct Case {
        const char* section;
        const char* key;
        std::string value;
        DescriptionProblem problem;
    };
    const Case cases[] = {
        {"Settings", "Stub", "", DescriptionProblem::NoStub},
        {"TarnDB Explorer", "Version", "", DescriptionProblem::NoProductInfo},
        {"TarnDB Explorer", "Modified", "", DescriptionProblem::NoProductInfo},
        {"TarnDB Explorer", "Location", "", DescriptionProblem::NoProductInfo},
        {"Settings", "StubSHA256", "", DescriptionProblem::NoDigests},
        {"TarnDB Explorer", "LocationSHA256", std::string(63, 'a'), DescriptionProblem::NoDigests},
        {"TarnDB Explorer", "LocationSHA256", std::string(63, 'a') + "g", DescriptionProblem::NoDigests},
        {"Settings", "Serial", "", DescriptionProblem::NoFreshness},
        {"Settings", "Serial", "-3", DescriptionProblem::NoFreshness},
        {"Settings", "Serial", "12x", DescriptionProblem::NoFreshness},
        {"Settings", "Serial", std::string(19, '9'), DescriptionProblem::NoFreshness},
        {"Settings", "Expires", "2026121", DescriptionProblem::NoFreshness},
        {"Settings", "Expires", "2026-12-31", DescriptionProblem::NoFreshness},
    };
    for (const Case& c : cases) {
        FakeProfile p = completeDescription();
        p.entries[{c.section, c.key}] = c.value;
        UpdateDescription d;
        EXPECT_EQ(readDescription(p.reader(), "TarnDB Explorer", &d), c.problem) << c.key;
    }
    EXPECT_EQ(descriptionProblemText(DescriptionProblem::NoStub),
              "Could not locate 'vsetup.exe' on server. Try again later.");
    EXPECT_EQ(descriptionProblemText(DescriptionProblem::NoProductInfo),
              "Could not find any update information on this product. It may be unsupported.");
}

TEST(UpdateDescription, OlderSerialsAndMissingOrPassedExpiryDatesAreNotFresh) {
    FakeProfile p = completeDescription();
    p.entries[{"Settings", "Expires"}] = "20261231";
    UpdateDescription d;
    ASSERT_EQ(readDescription(p.reader(), "TarnDB Explorer", &d), DescriptionProblem::None);
    EXPECT_EQ(d.serial, 2026120500u);
    EXPECT_EQ(d.expires, "20261231");
    struct Case {
        uint64_t highestAccepted;
        const char* today;
        Freshness freshness;
    };
    for (const Case& c : {Case{0, "20261213", Freshness::Fresh}, Case{2026120500, "20261213", Freshness::Fresh},
                          Case{2026120501, "20261213", Freshness::Older}, Case{0, "20261231", Freshness::Fresh},
                          Case{0, "20270101", Freshness::Expired}}) {
        EXPECT_EQ(descriptionFreshness(d, c.highestAccepted, c.today), c.freshness)
            << c.highestAccepted << " " << c.today;
    }
    // A description without an expiry date could be replayed for ever: it is never fresh.
    p.entries.erase({"Settings", "Expires"});
    ASSERT_EQ(readDescription(p.reader(), "TarnDB Explorer", &d), DescriptionProblem::None);
    EXPECT_EQ(descriptionFreshness(d, 0, "20000101"), Freshness::Expired);
}

TEST(UpdateDescription, StoredSerialsAreReadStrictlyAndCorruptedOnesAreUnusable) {
    const auto qword = [](uint64_t v) {
        std::string bytes;
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xFF);
        return bytes;
    };
    struct Case {
        uint32_t type;
        std::string bytes;
        std::optional<uint64_t> serial;
    };
    const Case cases[] = {
        {kRegistryQword, qword(20261214000000ull), 20261214000000ull},
        {kRegistryQword, qword(0), 0},
        {kRegistryString, std::string("2026120500\0", 11), 2026120500u},
        {kRegistryString, std::string(18, '9'), kMaxDescriptionSerial},
        {kRegistryQword, qword(~0ull), std::nullopt},  // -1
        {kRegistryQword, qword(kMaxDescriptionSerial + 1), std::nullopt},
        {kRegistryQword, qword(5).substr(0, 4), std::nullopt},  // a DWORD's size
        {kRegistryString, "-1", std::nullopt},
        {kRegistryString, std::string(20, '9'), std::nullopt},
        {kRegistryString, std::string(200, '1'), std::nullopt},  // over-long
        {kRegistryString, "12 ", std::nullopt},
        {kRegistryString, "", std::nullopt},
        {4 /* REG_DWORD */, qword(5).substr(0, 4), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(storedSerial(c.type, c.bytes), c.serial) << c.bytes.size();
    EXPECT_GT(kBuildSerialFloor, 0u);
    EXPECT_LE(kBuildSerialFloor, kMaxDescriptionSerial);
}

TEST(UpdateTexts, VersionsCompareAsDecimalNumbers) {
    struct Case {
        const char* remote;
        const char* running;
        int order;  // remote against running
    };
    const Case cases[] = {
        {"1.1", "1.03", 1},
        {"1.03", "1.03", 0},  // on i686 a floating-point comparison called this newer
        {"1.02", "1.03", -1},
        {" 2beta", "1.9", 1},
        {"abc", "0", 0},
        {"1.2.3", "1.2", 0},    // the number ends at the second point
        {"001.30", "1.3", 0},   // leading and trailing zeros do not count
        {"10", "9.99", 1},      // more whole digits is larger
        {"0.1", "0.09", 1},     // digits compare from the left, not by length
        {"-1.5", "-1.25", -1},  // a sign reverses the order
        {"-0", "0", 0},
        {"1.0000000000000000001", "1", 1},  // beyond a double's precision
        {"12345678901234567890", "12345678901234567891", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareDecimalText(c.remote, c.running), c.order) << c.remote << " vs " << c.running;
        EXPECT_EQ(compareDecimalText(c.running, c.remote), -c.order) << c.running << " vs " << c.remote;
        EXPECT_EQ(isNewerVersion(c.remote, c.running), c.order > 0) << c.remote << " vs " << c.running;
    }
}

TEST(UpdateTexts, DateSizeAndVersionLine) {
    EXPECT_EQ(dateText("20261205"), "05 Dec 2026");
    EXPECT_EQ(dateText("20261305"), "05  2026");
    EXPECT_EQ(dateText("20260101"), "01 Jan 2026");
    EXPECT_EQ(sizeText(150000), ", 146 kb.");
    EXPECT_EQ(sizeText(0), "");
    EXPECT_EQ(versionLine("TarnDB Explorer", "1.1", "05 Dec 2026", 150000),
              "TarnDB Explorer version 1.1 (05 Dec 2026), 146 kb.");
}

TEST(UpdateTexts, WelcomeTextForEachCase) {
    const std::string intro =
        "Welcome to the automatic software update server. From here you can download the latest updates "
        "automatically without the hassle of locating updates as with other software.\r\n\r\n";
    EXPECT_EQ(welcomeText("P", false, true),
              intro + "Currently there are no new updates for P, please try again another time.");
    EXPECT_EQ(
        welcomeText("P", true, false),
        intro + "There is a new update package available for P!\r\nPlease click 'Next' to continue with the update...");
    EXPECT_EQ(welcomeText("P", true, true),
              intro +
                  "There is a new update package available for P! This is a critical update and it is "
                  "recommended that you download it.\r\nPlease click 'Next' to continue with the update...");
    EXPECT_EQ(progressText("http://h/dir\\setup.exe", 150000, 300000), "Downloading, setup.exe, 146 kb (of 292 kb)");
}

TEST(UpdateTexts, InstallScriptAndTrailer) {
    EXPECT_EQ(installScript({"COPY {TEMP}\\a {APPDIR}\\a {TEMP}"}, "C:\\app\\STP1", "C:\\app", true,
                            "C:\\app\\kvrexplore.exe"),
              "SLEEP 3\r\nCOPY C:\\app\\STP1\\a C:\\app\\a C:\\app\\STP1\r\nRUN \"C:\\app\\kvrexplore.exe\"\r\n"
              "REMOVESETUP");
    const std::string minimal = installScript({}, "t", "a", false, "p");
    EXPECT_EQ(minimal, "SLEEP 3\r\nREMOVESETUP");
    EXPECT_EQ(scriptTrailer(minimal),
              "534C45455020330D0A52454D4F56455345545550"
              "00000028");
    EXPECT_EQ(scriptTrailer(std::string("\xff", 1)), "FF00000002");
}

TEST(UpdateTexts, FileNamesFromUrlsMustBeStorable) {
    EXPECT_EQ(fileNameOfUrl("http://h/a/b\\setup.exe"), "setup.exe");
    EXPECT_EQ(fileNameOfUrl("setup.exe"), "setup.exe");
    EXPECT_TRUE(isStorableFileName("setup.exe"));
    for (const char* bad : {"", ".", "..", "c:setup.exe", "a?b", "x\x01"}) EXPECT_FALSE(isStorableFileName(bad)) << bad;
}

TEST(UpdateTexts, KeyAndSizesAreParsedStrictly) {
    const auto key = parseModulus(kPublisherKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 384u);
    EXPECT_TRUE(parseModulus(std::string("Modulus=") + kPublisherKey + "\n"));
    EXPECT_FALSE(parseModulus("ABCD"));
    EXPECT_FALSE(parseModulus(std::string(kPublisherKey) + "Z"));
    EXPECT_EQ(announcedSize("150000"), 150000u);
    for (const char* bad : {"", "-1", "12x", "99999999999999"}) EXPECT_EQ(announcedSize(bad), 0u) << bad;
}

}  // namespace
}  // namespace updater
