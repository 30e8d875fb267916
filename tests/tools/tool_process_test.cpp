// tarn started as a program, with its standard streams on files: exit codes, bytes through
// standard input and output unchanged (no line-end translation), and no progress bar when
// standard error is not a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "multiuser_support.h"

using namespace tarn::test;

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Runs tarn with the arguments (each quoted), standard streams from and to the named files
// (empty: none); returns the exit code.
int runTarn(const std::string& arguments, const std::string& in, const std::string& out, const std::string& err) {
    std::string command = inQuotes(helperProgram("tarn")) + " " + arguments;
    if (!in.empty()) command += " < " + inQuotes(in);
    if (!out.empty()) command += " > " + inQuotes(out);
    if (!err.empty()) command += " 2> " + inQuotes(err);
#ifdef _WIN32
    // cmd drops the outer quotes of a line that starts with one.
    return std::system(("\"" + command + "\"").c_str());
#else
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(TarnProgram, BytesPassUnchangedAndExitCodesAreKept) {
    ScratchDir dir;
    std::string db = dir.file("p.kvr"), in = dir.file("in.bin"), out = dir.file("out.bin"), err = dir.file("err.txt");
    const std::string record("line\r\nnext\nzero\0ctrl-z\x1a end\r", 27);
    writeFile(in, std::vector<uint8_t>(record.begin(), record.end()));
    ASSERT_EQ(runTarn("put " + inQuotes(db), in, out, err), 0) << text(readFile(err));
    EXPECT_EQ(text(readFile(out)), "1\n");
    ASSERT_EQ(runTarn("get " + inQuotes(db) + " 1", "", out, err), 0);
    EXPECT_EQ(text(readFile(out)), record);

    std::string dump = dir.file("dump.jsonl");
    ASSERT_EQ(runTarn("dump " + inQuotes(db) + " --format jsonl", "", dump, err), 0);
    EXPECT_EQ(readFile(err).size(), 0u);  // no progress bar on a file
    ASSERT_EQ(runTarn("load " + inQuotes(dir.file("copy.kvr")) + " --format jsonl", dump, out, err), 0);
    ASSERT_EQ(runTarn("get " + inQuotes(dir.file("copy.kvr")) + " 1", "", out, err), 0);
    EXPECT_EQ(text(readFile(out)), record);
    EXPECT_EQ(runTarn("check " + inQuotes(db), "", out, err), 0);

    EXPECT_EQ(runTarn("--help", "", out, err), 0);
    EXPECT_NE(text(readFile(out)).find("Subcommands:"), std::string::npos);
    EXPECT_EQ(runTarn("frobnicate", "", out, err), 2);
    EXPECT_EQ(runTarn("get " + inQuotes(db) + " 9", "", out, err), 1);
    EXPECT_NE(text(readFile(err)).find("(error " + std::to_string(DBFERR_BADNUMBER) + ")"), std::string::npos)
        << text(readFile(err));
    EXPECT_EQ(runTarn("check " + inQuotes(dir.file("none.kvr")), "", out, err), 2);
    EXPECT_NE(text(readFile(err)).find("(error " + std::to_string(DBFERR_NOTFOUND) + ")"), std::string::npos)
        << text(readFile(err));
}

}  // namespace
