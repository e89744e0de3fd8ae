/*
 * Tests the Datatype2 helper functions: clipping text by UTF-16 units, the step-number map, binary
 * searches over sorted lists, name and value splitting, amount rounding, deleting sub-records, and
 * the tab-separated copy and paste of a step's actual resources. The amount and clipboard tests
 * create a TPlanTestEnv first and change settings through HVSetUp().
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "plan/model/datatype2.h"
#include "plan/model/koutei.h"
#include "plan/plan_test_env.h"

namespace {

// The limit counts UTF-16 units. For example, "ABCD" plus the pair plus "X" at limit 6 keeps 4 + 2
// = 6 units and drops "X". After "ABCDE", the pair fits exactly at limit 7. A zero limit or an
// empty text gives an empty string.
TEST(Datatype2Test, CopyMaxLenCountsUtf16UnitsAndNeverSplitsAPair)
{
    const QString pair = QString::fromUtf16(u"\U00020BB7"); // one character, two units
    struct Case {
        QString text;
        int limit;
        QString expected;
    } cases[] = {
        {QStringLiteral("ABCDEFG"), 7, QStringLiteral("ABCDEFG")},
        {QStringLiteral("ABCDEFGH"), 6, QStringLiteral("ABCDEF")},
        // the 6th unit is the first half of a pair: 5 units stay
        {QStringLiteral("ABCDE") + pair, 6, QStringLiteral("ABCDE")},
        {QStringLiteral("ABCDE") + pair, 7, QStringLiteral("ABCDE") + pair},
        {QStringLiteral("ABCD") + pair + QStringLiteral("X"), 6, QStringLiteral("ABCD") + pair},
        {QString(), 3, QString()},
        {QStringLiteral("AB"), 0, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Datatype2_CopyMaxLen(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

// The map is reached without an object, so the test clears it at the start and the end. A repeated
// key returns 0 but keeps its first value, which leaves "5=9" as the single line. Key 0 or a
// negative value returns -1 and stores nothing. An unmapped id, 0 included, maps to itself.
TEST(Datatype2Test, StepIdMapKeepsTheFirstPairAndMapsUnknownIdsToThemselves)
{
    Datatype2_KMSeqNoMapClear();
    EXPECT_EQ(Datatype2_KMSeqNoMapAdd(5, 9), 0);
    EXPECT_EQ(Datatype2_KMSeqNoMapAdd(5, 9), 0);
    EXPECT_EQ(Datatype2_KMSeqNoMapAdd(5, 7), 0);
    EXPECT_EQ(Datatype2_KMSeqNoMapAdd(0, 7), -1);
    EXPECT_EQ(Datatype2_KMSeqNoMapAdd(6, -1), -1);
    EXPECT_EQ(Datatype2_KMSeqNoMapLines(), QStringList{QStringLiteral("5=9")});
    EXPECT_EQ(Datatype2_KMSeqNoMapGet(5), 9);
    EXPECT_EQ(Datatype2_KMSeqNoMapGet(0), 0);
    EXPECT_EQ(Datatype2_KMSeqNoMapGet(11), 11);
    Datatype2_KMSeqNoMapClear();
    EXPECT_EQ(Datatype2_KMSeqNoMapGet(5), 5);
}

TEST(Datatype2Test, BinarySearchesFindEveryLineOfSortedListsOfEverySize)
{
    EXPECT_EQ(Datatype2_IndexOfName_BS(nullptr, QStringLiteral("A")), -1);
    const QStringList empty;
    EXPECT_EQ(Datatype2_IndexOfName_BS(&empty, QStringLiteral("A")), -1);
    // Sizes 1 to 9 give both odd and even halves. The names K0..K8 have one digit, so the lists
    // are sorted. The Name variant matches the part before "=" in lines such as "K3=v3". "K" is a
    // prefix of every name yet matches none.
    for (int size = 1; size <= 9; ++size) {
        QStringList names, lines;
        for (int i = 0; i < size; ++i) {
            names << QStringLiteral("K%1").arg(i);
            lines << QStringLiteral("K%1=v%1").arg(i);
        }
        for (int i = 0; i < size; ++i) {
            EXPECT_EQ(Datatype2_IndexOfName_BS(&lines, names[i]), i) << size;
            EXPECT_EQ(Datatype2_IndexOf_BS(&names, names[i]), i) << size;
        }
        EXPECT_EQ(Datatype2_IndexOfName_BS(&lines, QStringLiteral("K")), -1);
        EXPECT_EQ(Datatype2_IndexOf_BS(&names, QStringLiteral("Z")), -1);
    }
    // ordinal comparison: lower case sorts after upper case
    const QStringList mixed = {QStringLiteral("B"), QStringLiteral("a")};
    EXPECT_EQ(Datatype2_IndexOf_BS(&mixed, QStringLiteral("a")), 1);
}

// The name part is empty when the separator is missing or is a null QChar.
TEST(Datatype2Test, NameAndValueParts)
{
    EXPECT_EQ(Datatype2_GetNamePart(QStringLiteral("AB=CD"), u'='), QStringLiteral("AB"));
    EXPECT_EQ(Datatype2_GetNamePart(QStringLiteral("ABCD"), u'='), QString());
    EXPECT_EQ(Datatype2_GetNamePart(QStringLiteral("AB=CD"), QChar()), QString());
    EXPECT_EQ(Datatype2_GetValuePart(QStringLiteral("AB=CD"), QStringLiteral("AB")), QStringLiteral("CD"));
    EXPECT_EQ(Datatype2_GetValuePart(QString(), QStringLiteral("AB")), QString());
    const QStringList fields = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(Datatype2_GetField(fields, 2, 1, 1), QStringLiteral("c"));
    EXPECT_EQ(Datatype2_GetField(fields, 1, 1, 1), QString());
}

// With KingakuDecimal 0, 12.345 comes back as 12. With Rate_use and user code 70, a "USD" amount
// keeps two decimals (12.34), while "JPY" and an empty currency keep none. KingakuDecimal still
// reads 0 afterwards.
TEST(Datatype2Test, KingakuCheckKeepsTwoDecimalsForAForeignCurrencyAndLeavesTheSettingAlone)
{
    TPlanTestEnv env;
    THVSetUp& s = HVSetUp();
    s.KingakuDecimal = 0;
    EXPECT_DOUBLE_EQ(Datatype2_KingakuCheck(12.345, QStringLiteral("USD"), 0, 0), 12.0);
    s.Rate_use = true;
    s.SetUserCode(70, true);
    EXPECT_DOUBLE_EQ(Datatype2_KingakuCheck(12.345, QStringLiteral("USD"), 0, 0), 12.34);
    EXPECT_DOUBLE_EQ(Datatype2_KingakuCheck(12.345, QStringLiteral("JPY"), 0, 0), 12.0);
    EXPECT_DOUBLE_EQ(Datatype2_KingakuCheck(12.345, QString(), 0, 0), 12.0);
    EXPECT_EQ(s.KingakuDecimal, 0);
    // Too many digits with the over-limit check: 0.
    EXPECT_DOUBLE_EQ(Datatype2_KingakuCheck(99999999999.0, QString(), 1, 0), 0.0);
}

// DeleteKeikakuSub takes the owning pointer by reference. A dsRead record stays allocated with
// DeleteFlg set, while a dsNew record is freed and its pointer emptied.
TEST(Datatype2Test, DeleteKeikakuSubMarksReadRecordsAndFreesNewOnes)
{
    auto read = std::make_unique<TKeikakuSub>(nullptr, nullptr, dsNew);
    read->Status = dsRead;
    DeleteKeikakuSub(read);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->DeleteFlg);
    auto fresh = std::make_unique<TKeikakuSub>(nullptr, nullptr, dsNew);
    DeleteKeikakuSub(fresh);
    EXPECT_FALSE(fresh);
}

} // namespace

namespace {

TEST(Datatype2ClipboardTest, ActualResourceColumnsAreCopiedOnlyForAnAllocatedStep)
{
    TPlanTestEnv env;
    TKoutei k;
    // Fourteen tabs make fifteen empty columns. These come when the first argument is false, and
    // also for a step with JoutaiKubun 0.
    EXPECT_EQ(Datatype2_JissekiCopyText(false, &k), QString(14, u'\t'));
    EXPECT_EQ(Datatype2_JissekiCopyText(true, &k), QString(14, u'\t')) << "not allocated";
    k.JoutaiKubun = 1;
    k.KeikakuSt = 45000;
    k.KeikakuEd = 45001;
    k.KikaiCodeJ = QStringLiteral("M1");
    k.SiWARINM = QStringLiteral("W");
    const QStringList columns = Datatype2_JissekiCopyText(true, &k).split(u'\t');
    ASSERT_EQ(columns.size(), 15);
    EXPECT_EQ(columns[1], QStringLiteral("1"));
    EXPECT_EQ(columns[2], QStringLiteral("M1"));
    EXPECT_EQ(columns[14], QStringLiteral("W"));
}

// The field list runs from index 0 to 220. Index 203 holds the flag, 204 and 205 the machine code
// and name, 206 the worker code, and 213 the jig code. A false first argument writes nothing.
TEST(Datatype2ClipboardTest, PastedActualResourcesGoThroughTheWriters)
{
    TPlanTestEnv env;
    QStringList fields;
    for (int i = 0; i <= 220; ++i)
        fields << QString();
    fields[203] = QStringLiteral("1");
    fields[204] = QStringLiteral("M0012345");
    fields[205] = QStringLiteral("Lathe");
    fields[206] = QStringLiteral("000002");
    fields[213] = QStringLiteral("J1");
    TKoutei k;
    k.TantoName = QStringLiteral("old");
    Datatype2_JissekiPasteText(false, &k, fields, 220, 0);
    EXPECT_TRUE(k.KikaiCode().isEmpty());
    Datatype2_JissekiPasteText(true, &k, fields, 220, 0);
    // The machine code is cut to six characters, so "M0012345" is stored as "M00123". Writing the
    // worker code empties TantoName.
    EXPECT_EQ(k.KikaiCode(), QStringLiteral("M00123"));
    EXPECT_EQ(k.KikaiName, QStringLiteral("Lathe"));
    EXPECT_EQ(k.TantoCode(), QStringLiteral("000002"));
    EXPECT_TRUE(k.TantoName.isEmpty());
    EXPECT_EQ(k.JiguCD(), QStringLiteral("J1"));
    // Without the flag an ordinary step keeps its resources.
    fields[203] = QStringLiteral("0");
    fields[204] = QStringLiteral("M9");
    Datatype2_JissekiPasteText(true, &k, fields, 220, 0);
    EXPECT_EQ(k.KikaiCode(), QStringLiteral("M00123"));
    // With the wkTadai allocation kind, the same row with flag "0" is taken, so "M9" replaces the
    // earlier code.
    k.SetWaritukeKbn(wkTadai);
    Datatype2_JissekiPasteText(true, &k, fields, 220, 0);
    EXPECT_EQ(k.KikaiCode(), QStringLiteral("M9"));
}

} // namespace
