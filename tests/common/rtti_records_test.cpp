/*
 * Checks the column lists and JSON output of three record types. Columns reads a record's field
 * list, leaves out FEXELOGID and drops the first character of each name; Keys collects a JSON
 * object's keys in iteration order. The first test pins column counts, positions and uniqueness.
 * The second sets fields out of column order and expects ToJson(true) to emit only the assigned
 * fields, as lowercase keys in column order, and to clear the marks so that a second call returns
 * an empty object.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "common/rtti_gaicyukouhodata.h"
#include "common/rtti_seizomst.h"
#include "common/rtti_seizoopt.h"
#include "platform/datetime.h"
#include "platform/json.h"

namespace {

// The record's own column names in field order (the base's fields left out).
QStringList Columns(const TRttiJson& Record)
{
    QStringList names;
    for (const TRttiField& f : Record.Fields())
        if (f.Name != QLatin1String("FEXELOGID"))
            names << f.Name.mid(1);
    return names;
}

QStringList Keys(const plat::Json& Object)
{
    QStringList keys;
    // The ordering test compares keys in the order this iterator yields them, so they are
    // collected exactly as visited.
    for (auto it = Object.begin(); it != Object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

TEST(RttiRecordsTest, ColumnCountsNamesAndOrder)
{
    TRttiSEIZOMST header;
    const QStringList h = Columns(header);
    EXPECT_EQ(h.size(), 116);
    EXPECT_EQ(h.first(), QStringLiteral("SEIZONO"));
    EXPECT_EQ(h.last(), QStringLiteral("COEF"));
    // indexOf counts from zero, so KENSYUYMD is the 27th column.
    EXPECT_EQ(h.indexOf(QStringLiteral("KENSYUYMD")), 26);
    EXPECT_EQ(h.indexOf(QStringLiteral("GKSEQNO")), 101);
    EXPECT_FALSE(h.contains(QStringLiteral("INPMACADDRESS")));
    EXPECT_FALSE(h.contains(QStringLiteral("UPDMACADDRESS")));

    TRttiSEIZOOPT options;
    const QStringList o = Columns(options);
    EXPECT_EQ(o.size(), 75);
    EXPECT_EQ(o.indexOf(QStringLiteral("SONOTAGAICHUKBN")), 40);
    EXPECT_EQ(o.indexOf(QStringLiteral("JCHECKYMD6")), 34);
    EXPECT_EQ(o.last(), QStringLiteral("UPDREMARKS"));
    EXPECT_TRUE(o.contains(QStringLiteral("INPMACADDRESS")));

    TRttiGAICYUKOUHODATA candidate;
    const QStringList c = Columns(candidate);
    EXPECT_EQ(c.size(), 38);
    EXPECT_EQ(c.indexOf(QStringLiteral("NYUKAYMD")), 17);
    EXPECT_EQ(c.last(), QStringLiteral("UPDREMARKS"));
    // Every column name exactly once.
    for (const QStringList& list : {h, o, c})
        EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size());
}

TEST(RttiRecordsTest, OnlyAssignedColumnsInColumnOrder)
{
    TRttiSEIZOMST header;
    // SEIZONO is set twice and the later value, S2, is the one expected. It still comes out as the
    // first key, because keys follow column order, not call order.
    header.SetCOEF(100);
    header.SetKEIH(30);
    header.SetSEIZONO(QStringLiteral("S1"));
    header.SetSEIZONO(QStringLiteral("S2"));
    // A zero date is expected to come out as JSON null, while the empty string below stays an
    // empty string.
    header.SetCYAKUYMD(0);
    header.SetJYUKIN(12.5);
    header.SetHINNM1(QString());
    header.SetKNOUKIYMD(plat::EncodeDate(2026, 1, 2));
    const plat::Json json = header.ToJson(true);
    EXPECT_EQ(Keys(json), (QStringList{"seizono", "hinnm1", "keih", "cyakuymd", "knoukiymd", "jyukin", "coef"}));
    EXPECT_EQ(json["seizono"], "S2");
    EXPECT_EQ(json["hinnm1"], "");
    EXPECT_TRUE(json["cyakuymd"].is_null());
    EXPECT_EQ(json["knoukiymd"], "2026-01-02 00:00:00");
    EXPECT_EQ(json["keih"], 30);
    // jyukin is checked through JsonDump, so the exact text 12.5 is compared rather than a double.
    EXPECT_EQ(plat::JsonDump(json["jyukin"]), "12.5");
    EXPECT_TRUE(header.ToJson(true).empty()) << "the conversion clears the marks";

    TRttiSEIZOOPT options;
    options.SetSONOTAGAICHUKBN(1);
    options.SetSEIZONO(QStringLiteral("S2"));
    // Keys again follow column order: SEIZONO precedes SONOTAGAICHUKBN in this record, though it
    // was set second.
    EXPECT_EQ(Keys(options.ToJson(true)), (QStringList{"seizono", "sonotagaichukbn"}));
}

} // namespace
