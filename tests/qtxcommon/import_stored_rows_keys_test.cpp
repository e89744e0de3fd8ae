// The keys of the rows a file holds, as the note of rows stored knows them.

#include <gtest/gtest.h>

#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"
#include "stored_rows_fixture.h"

// A row is what the reader makes of it, not its bytes: a re-save that
// writes the same fields otherwise keeps every key; a changed value does not.
TEST(StoredRowsTest, ARowIsItsFieldsAsReadAndItsRankAmongEqualRows)
{
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys.at(2).Digest, keys.at(3).Digest);
    EXPECT_EQ(keys.at(2).Rank, 1);
    EXPECT_EQ(keys.at(3).Rank, 2);
    EXPECT_NE(keys.at(4).Digest, keys.at(2).Digest);
    struct TCase
    {
        const char* What;
        QByteArray Line; // of the row "S-1,E-2,5"
        bool Same;
    };
    const TCase cases[] = {
        {"LF for CR LF", "S-1,E-2,5\n", true},
        {"a lone CR", "S-1,E-2,5\r", true},
        {"no line break at the end", "S-1,E-2,5", true},
        {"quoted fields", "\"S-1\",\"E-2\",\"5\"\r\n", true},
        {"blanks after the fields", "S-1 ,E-2  ,5 \r\n", true},
        {"blanks before the fields", " S-1, E-2, 5\r\n", true},
        {"empty fields after the last", "S-1,E-2,5,,\r\n", true},
        {"a value changed", "S-1,E-2,6\r\n", false},
        {"the part changed", "S-1,E-3,5\r\n", false},
        {"a field moved", "S-1,5,E-2\r\n", false},
        {"an empty field between", "S-1,,E-2,5\r\n", false},
    };
    for (const TCase& c : cases) {
        const auto other = FieldKeysOf("ORDER,PART,QTY\r\n" + c.Line, {2});
        ASSERT_EQ(other.size(), 1u) << c.What;
        EXPECT_EQ(other.at(2).Digest == keys.at(4).Digest, c.Same) << c.What;
        EXPECT_EQ(other.at(2).Rank, 1) << c.What;
    }
    // The same rows in another order, after a line deleted above them: each
    // keeps its rank among its equals.
    const auto moved = FieldKeysOf("ORDER,PART,QTY\nS-1,E-1,2\nS-1,E-2,5\nS-1,E-1,2\nS-2,K-1,1\n", {2, 3, 4, 5});
    EXPECT_EQ(moved.at(2).Digest, keys.at(2).Digest);
    EXPECT_EQ(moved.at(4).Rank, 2);
    EXPECT_EQ(moved.at(3).Digest, keys.at(4).Digest);
}

// A file made of some of a run's rows carries the ranks they had there
// where its own order would give others, and its keys are the run's again.
TEST(StoredRowsTest, RanksCarriedToARestFileKeepTheSecondOfEqualRowsTheSecond)
{
    // Three equal rows (lines 2, 3, 5) and another; the first was stored.
    const QByteArray run = "ORDER,PART\nS-1,E-1\nS-1,E-1\nS-2,K-1\nS-1,E-1\n";
    const auto keys = FieldKeysOf(run, {2, 3, 4, 5});
    EXPECT_EQ(keys.at(5).Rank, 3);
    const TRowRanks carried = RanksToCarry(keys, {3, 4, 5});
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried.at(keys.at(2).Digest), (std::vector<int>{2, 3}));
    // Lines whose own order is right carry nothing.
    EXPECT_TRUE(RanksToCarry(keys, {2, 4}).empty());
    EXPECT_TRUE(RanksToCarry(keys, {4}).empty());
    // The rest file: its rows keyed as in the run's file; one row more of
    // that text than the list names ranks after the last.
    const auto rest = FieldKeysOf("ORDER,PART\nS-1,E-1\nS-2,K-1\nS-1,E-1\nS-1,E-1\n", {2, 3, 4, 5}, carried);
    EXPECT_EQ(rest.at(2).Rank, 2);
    EXPECT_EQ(rest.at(3).Rank, 1);
    EXPECT_EQ(rest.at(4).Rank, 3);
    EXPECT_EQ(rest.at(5).Rank, 4);
    EXPECT_EQ(rest.at(2).Digest, keys.at(3).Digest);
}
