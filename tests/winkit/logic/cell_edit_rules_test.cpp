// Tests of the in-place cell editor's buffer, width and row rules.
#include <gtest/gtest.h>

#include <cstring>

#include "logic/cell_edit_rules.h"

using namespace celledit;

namespace {

TEST(CellEditRules, TakesBufferTextUpToNulOrLength) {
    char buffer[8] = {'a', 'b', 'c', 0, 'x', 'y', 'z', 'w'};
    EXPECT_EQ(textFromBuffer(buffer, 8), "abc");
    EXPECT_EQ(textFromBuffer(buffer + 4, 4), "xyzw");  // no NUL: at most the length
    EXPECT_EQ(textFromBuffer(buffer, 2), "ab");
    EXPECT_EQ(textFromBuffer(buffer, 0), "");
    EXPECT_EQ(textFromBuffer(nullptr, 5), "");
}

TEST(CellEditRules, WritesAtMostLengthMinusOneAndANul) {
    char buffer[6];
    std::memset(buffer, '#', sizeof buffer);
    writeToBuffer("hello world", buffer, 5);
    EXPECT_STREQ(buffer, "hell");
    EXPECT_EQ(buffer[5], '#');  // nothing beyond the length
    writeToBuffer("hi", buffer, 5);
    EXPECT_STREQ(buffer, "hi");
    writeToBuffer("z", buffer, 1);
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, '#', sizeof buffer);
    writeToBuffer("z", buffer, 0);
    EXPECT_EQ(buffer[0], '#');
}

TEST(CellEditRules, BoxWidthAndRowMoves) {
    EXPECT_EQ(editBoxWidth(100, 40, false), 40);
    EXPECT_EQ(editBoxWidth(100, 140, false), 100);
    EXPECT_EQ(editBoxWidth(100, 40, true), 100);
    EXPECT_EQ(movedRow(4, 1, 5), 4);  // Down on the last row stays there
    EXPECT_EQ(movedRow(0, -1, 5), 0);
    EXPECT_EQ(movedRow(1, 10, 5), 4);
    EXPECT_EQ(movedRow(3, -10, 5), 0);
    EXPECT_EQ(movedRow(2, 1, 5), 3);
    EXPECT_EQ(movedRow(0, 1, 0), -1);
}

}  // namespace
