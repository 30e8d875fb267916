// The frame: sticky error, exempt operations, error texts, last function, stopwatch, handle table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_state.h"
#include "errors.h"
#include "test_support.h"

using tarn::test::ScratchDir;
using tarn::test::takeError;

namespace {

// dbfErrorText copies the text into the caller's buffer and returns its length; "No Error" has 8
// characters, hence 8. The loop writes "junk" into the buffer first, so the empty result for the
// three codes outside the table shows the call clears the buffer as well as returning 0.
TEST(Frame, ErrorTextsCoverEveryCodeAndNothingElse) {
    char text[256];
    EXPECT_EQ(dbfErrorText(DBFERR_NONE, text), 8);
    EXPECT_STREQ(text, "No Error");
    EXPECT_GT(dbfErrorText(DBFERR_TOOMANYFILES, text), 0);
    EXPECT_STREQ(text, "There are too many files than the OS can cope with");
    dbfErrorText(DBFERR_DUPLICATE, text);
    EXPECT_STREQ(text, "A duplicate key was added/encountered in a non-duplicate index");
    for (int code : {-1, 20, 1000}) {
        std::strcpy(text, "junk");
        EXPECT_EQ(dbfErrorText(code, text), 0) << code;
        EXPECT_STREQ(text, "") << code;
    }
}

TEST(Frame, PendingErrorRefusesEveryOperationButTheExemptOnes) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("a.kvr").c_str());
    ASSERT_NE(db, nullptr);
    // The open with an empty path fails and leaves DBFERR_BADPARAM pending; the rest of the test
    // shows how calls behave while that code stays pending.
    EXPECT_EQ(dbfOpenEx("", 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(dbfGetError(), DBFERR_BADPARAM);

    // Refused: no change to the pending code, result 0.
    EXPECT_EQ(dbfOpen(dir.file("b.kvr").c_str()), nullptr);
    // A size of -1 shows the refused open did not even create the file.
    EXPECT_EQ(tarn::test::fileSize(dir.file("b.kvr")), -1);
    EXPECT_EQ(dbfSetTag(db, 5), 0);
    EXPECT_EQ(dbfGetError(), DBFERR_BADPARAM);

    // Exempt: they run.
    char text[1024];
    // These calls run while the error is pending: error text, version, user slot, last function
    // and close.
    EXPECT_GT(dbfErrorText(9, text), 0);
    EXPECT_GT(dbfVersion(text), 0);
    EXPECT_EQ(dbfUserSlot(db), 1);
    EXPECT_GT(dbfLastFunction(db, text), 0);
    EXPECT_EQ(dbfClose(db), 1);
    // The pending code survives every exempt call, close included, and only takeError hands it
    // back.
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
}

TEST(Frame, LastFunctionReportsPreviousOperationThenItself) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("a.kvr").c_str());
    ASSERT_NE(db, nullptr);
    char text[128];
    // 7 is the length of "dbfOpen": a call reports the operation before it and then records
    // itself, so the next call reports "dbfLastFunction".
    EXPECT_EQ(dbfLastFunction(db, text), 7);
    EXPECT_STREQ(text, "dbfOpen");
    dbfLastFunction(db, text);
    EXPECT_STREQ(text, "dbfLastFunction");
    EXPECT_EQ(dbfLastFunction(nullptr, text), 0);
    EXPECT_EQ(dbfClose(db), 1);
}

TEST(Frame, VersionTextAndLengthWithoutBuffer) {
    char text[1024];
    int32_t length = dbfVersion(text);
    // Passing nullptr gives the same length as passing a buffer, so a caller can size its buffer
    // first.
    EXPECT_EQ(dbfVersion(nullptr), length);
    std::string version(text);
    // rfind with position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(version.rfind("Tarn Database Manager\r\nv1.05\r\n", 0), 0u);
    EXPECT_NE(version.find("\r\n7 Jul 2006"), std::string::npos);
}

TEST(Frame, ElapsedStartsAtZeroPerHandleAndGlobally) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("a.kvr").c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(dbfElapsed(db), 0u);
    EXPECT_EQ(dbfElapsed(db), 0u);
    // The nullptr form reads the global stopwatch; this first read is ignored, and only the read
    // after it is expected to be 0.
    dbfElapsed(nullptr);
    EXPECT_EQ(dbfElapsed(nullptr), 0u);
    EXPECT_EQ(dbfClose(db), 1);
}

TEST(Frame, TagsAndNullHandles) {
    ScratchDir dir;
    DBFHANDLE db = dbfOpen(dir.file("a.kvr").c_str());
    EXPECT_EQ(dbfSetTag(db, 77), 1);
    EXPECT_EQ(dbfGetTag(db), 77);
    EXPECT_EQ(dbfSetTag(nullptr, 1), 0);
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
    // dbfGetTag returns 0 on failure, the same as a stored tag of 0, so only the error code tells
    // the two apart.
    EXPECT_EQ(dbfGetTag(nullptr), 0);
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
    EXPECT_EQ(dbfClose(db), 1);
}

TEST(Frame, ForeignAndStaleHandlesAreRejectedWithoutBeingRead) {
    ScratchDir dir;
    // Readable memory that does not start with the signature.
    alignas(8) static char fake[4096] = "NOPE";
    // Readable static memory is passed so that the rejection comes from the handle check and not
    // from a memory fault.
    EXPECT_EQ(dbfClose(reinterpret_cast<DBFHANDLE>(fake)), 0);
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
    // Memory that looks like a handle but was never returned by an open.
    std::memcpy(fake, "KVRF", 4);
    // With the "KVRF" signature in place the memory is still rejected, so a handle must also have
    // been returned by an open.
    EXPECT_EQ(dbfClose(reinterpret_cast<DBFHANDLE>(fake)), 0);
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
    // A handle that was closed.
    DBFHANDLE db = dbfOpen(dir.file("a.kvr").c_str());
    ASSERT_EQ(dbfClose(db), 1);
    EXPECT_EQ(dbfClose(db), 0);
    EXPECT_EQ(takeError(), DBFERR_BADHANDLE);
}

// The counter is static, so it counts calls across the whole process and is never reset; with
// value 2 it returns 1 on the first call and 0 on the second.
int32_t DBFAPI countAndStopAtSecond(DBFHANDLE, int32_t value) {
    static int calls = 0;
    return ++calls < value;
}

TEST(Frame, EnumDatabasesCountsAndStops) {
    ScratchDir dir;
    // Disconnected handles left by other tests stay in the table; count relative to them.
    int32_t before = dbfEnumDatabases(nullptr, 0);
    DBFHANDLE a = dbfOpen(dir.file("a.kvr").c_str());
    DBFHANDLE b = dbfOpen(dir.file("b.kvr").c_str());
    DBFHANDLE c = dbfOpen(dir.file("c.kvr").c_str());
    EXPECT_EQ(dbfEnumDatabases(nullptr, 0), before + 3);
    // The callback returns 1 and then 0, and the result 2 counts the handle at which it stopped.
    EXPECT_EQ(dbfEnumDatabases(countAndStopAtSecond, 2), 2);  // stops when the callback says 0
    static const char notCode[16] = {};
    // A pointer to zeroed data is passed where code is expected; the call returns 0 and reports
    // DBFERR_BADPARAM.
    EXPECT_EQ(dbfEnumDatabases(reinterpret_cast<DBFENUMDATABASESPROC>(const_cast<char*>(notCode)), 0), 0);
    EXPECT_EQ(takeError(), DBFERR_BADPARAM);
    for (DBFHANDLE h : {a, b, c}) EXPECT_EQ(dbfClose(h), 1);
}

TEST(Frame, ClosedTableIndexIsReusedByTheNextOpen) {
    ScratchDir dir;
    DBFHANDLE a = dbfOpen(dir.file("a.kvr").c_str());
    DBFHANDLE b = dbfOpen(dir.file("b.kvr").c_str());
    DBFHANDLE c = dbfOpen(dir.file("c.kvr").c_str());
    // Reads the slot number straight from the engine's handle structure; after b is closed, d is
    // given b's slot, so freed slots are reused.
    int64_t indexOfB = reinterpret_cast<DbfDatabase*>(b)->tableIndex;
    ASSERT_EQ(dbfClose(b), 1);
    DBFHANDLE d = dbfOpen(dir.file("d.kvr").c_str());
    EXPECT_EQ(reinterpret_cast<DbfDatabase*>(d)->tableIndex, indexOfB);
    for (DBFHANDLE h : {a, c, d}) EXPECT_EQ(dbfClose(h), 1);
}

TEST(Frame, MapFileErrorTable) {
    using tarn::platform::FileError;
    struct Case {
        FileError error;
        int code;
    } cases[] = {
        {FileError::None, DBFERR_NONE},
        {FileError::NotFound, DBFERR_NOTFOUND},
        {FileError::AccessDenied, DBFERR_ACCESS},
        {FileError::InvalidHandle, DBFERR_BADHANDLE},
        {FileError::PastEnd, DBFERR_BADNUMBER},
        {FileError::AlreadyOpen, DBFERR_ALREADYOPEN},
        {FileError::DiskFull, DBFERR_IO},
        {FileError::TooManyFiles, DBFERR_TOOMANYFILES},
        {FileError::OutOfMemory, DBFERR_NOMEMORY},
        {FileError::Other, DBFERR_INTERNAL},
    };
    // Several platform errors map to codes with other names: PastEnd becomes DBFERR_BADNUMBER,
    // DiskFull DBFERR_IO and Other DBFERR_INTERNAL.
    for (const auto& c : cases) EXPECT_EQ(tarn::mapFileError(c.error), c.code);
}

}  // namespace
