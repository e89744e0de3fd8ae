/*
 * Checks, without a server, the SQL texts that the plan builders produce against the dataset
 * catalogue and against each other. The helpers depend on the builders writing one item per line.
 * OutputNames reads the names of a SELECT list, InsertLists splits an INSERT into its column and
 * value lists, and SetColumns collects the assigned columns of an UPDATE. Each test runs a builder
 * with default switches and with AllOn, or with single switches. It checks that KeikakuA yields
 * the declared fields plus the dynamic ones, that optional joins appear only under their switches,
 * and that insert and update columns keep their counts, order and bound parameters.
 */
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

#include "component/hv_query.h"
#include "plan/module/lqp_catalogue.h"
#include "plan/module/lqp_statements.h"

// Readable failure output for the Qt texts these tests compare.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& Text, std::ostream* Os)
{
    *Os << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QStringList& List, std::ostream* Os)
{
    *Os << '{' << List.join(QStringLiteral(", ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace {

// The output names of a SELECT written one item per line: the last word of
// each item between SELECT and FROM.
QStringList OutputNames(const QStringList& Lines)
{
    QStringList names;
    bool inList = false;
    for (const QString& line : Lines) {
        // SELECT must stand alone on its line. Lines before it are skipped, and the first FROM
        // line ends the list.
        if (line == u"SELECT") {
            inList = true;
            continue;
        }
        if (line == u"FROM" || line.startsWith(QStringLiteral("FROM ")))
            break;
        if (!inList)
            continue;
        // Drops a leading comma and keeps the last word, cutting any table prefix at the dot. For
        // example, ,SM.SEIZONO gives SEIZONO and ,NULL QD_SAGYONM gives QD_SAGYONM.
        QString item = line.startsWith(u',') ? line.mid(1) : line;
        QString name = item.split(u' ', Qt::SkipEmptyParts).last();
        if (name.contains(u'.'))
            name = name.section(u'.', -1);
        names << name.toUpper();
    }
    return names;
}

QStringList DeclaredKeikakuA()
{
    for (const TLqpDataSetDecl& d : LqpDataSetCatalogue())
        if (d.Name == u"KeikakuA") {
            QStringList names;
            for (const TLqpFieldDecl& f : d.Fields)
                names << f.FieldName;
            return names;
        }
    // With no catalogue entry of that name the result is empty, which the later size check of 410
    // then reports.
    return {};
}

TLqpSwitches AllOn()
{
    // Sets all the switches listed here at once, giving the configuration with every optional
    // column and join these tests expect.
    TLqpSwitches s;
    s.Rate_use = s.UserCode03 = s.UserCode12 = s.UserCode29 = s.UserCode37 = s.UserCode56 = s.UserCode78 = true;
    s.UserCode85 = s.UserCode90 = s.UserCode100 = s.BuhinLevelKanri = s.SectoralMode = true;
    s.LQP_KNaiyou = s.LQP_KoteiBikou = s.LQP_Memo = s.LQP_BuhinBikou = true;
    s.ReqSYONINZUMI = s.ReqBUHINMEMO = s.ReqTANTOCD = s.ReqBUSEQNOS = true;
    return s;
}

// The column and value lists of an INSERT written by the builders.
void InsertLists(const QStringList& Lines, QStringList& Columns, QStringList& Values)
{
    const QString text = Lines.join(u'\n');
    // The first '(' opens the column list and ') VALUES (' closes it. Values start 10 characters
    // later (the length of that marker) and run to the last ')'. For example, INSERT INTO T (A, B)
    // VALUES (:A, SYSDATE) gives columns A, B and values :A, SYSDATE.
    const qsizetype open = text.indexOf(u'(');
    const qsizetype values = text.indexOf(QStringLiteral(") VALUES ("));
    // Splitting on every comma assumes that no column or value expression contains a comma of its
    // own.
    const auto split = [](const QString& s) {
        QStringList out;
        for (const QString& part : s.split(u','))
            out << part.trimmed();
        return out;
    };
    Columns = split(text.mid(open + 1, values - open - 1));
    QString rest = text.mid(values + 10);
    // Cuts off the last ')' and everything after it.
    rest.chop(rest.size() - rest.lastIndexOf(u')'));
    Values = split(rest);
}

void CheckInsertInStep(const QStringList& Lines)
{
    QStringList columns, values;
    InsertLists(Lines, columns, values);
    ASSERT_EQ(columns.size(), values.size()) << Lines.join(u'\n').toStdString();
    for (int i = 0; i < columns.size(); ++i) {
        // Each column must be bound to a parameter of its own name in the same position, and only
        // INPYMD takes SYSDATE. A list shifted by one would pair a column with its neighbour's
        // parameter and fail here.
        const QString expected = columns[i] == u"INPYMD" ? QStringLiteral("SYSDATE") : u':' + columns[i];
        EXPECT_EQ(values[i], expected) << columns[i].toStdString();
    }
    // removeDuplicates returns how many entries it removed, so 0 means no column is written twice.
    EXPECT_EQ(columns.removeDuplicates(), 0);
}

// The SET columns of an UPDATE, in order.
QStringList SetColumns(const QStringList& Lines)
{
    QStringList columns;
    // Skips the UPDATE ... SET line and stops at the WHERE line. Each line holds one assignment
    // whose left side is the column, so ,UPDYMD = SYSDATE gives UPDYMD.
    for (const QString& line : Lines.mid(1)) {
        if (line.startsWith(QStringLiteral("WHERE")))
            break;
        columns << (line.startsWith(u',') ? line.mid(1) : line).section(u'=', 0, 0).trimmed();
    }
    return columns;
}

} // namespace

TEST(LqpStatements, KeikakuADeliversTheDeclaredFieldsInEveryConfiguration)
{
    const QStringList declared = DeclaredKeikakuA();
    ASSERT_EQ(declared.size(), 410);
    const TLqpSwitches off;
    QStringList offNames = OutputNames(BuildKeikakuASelect(off));
    QStringList sortedDeclared = declared;
    std::sort(offNames.begin(), offNames.end());
    std::sort(sortedDeclared.begin(), sortedDeclared.end());
    // Both lists are sorted, so only the set of names is compared, not their order.
    EXPECT_EQ(offNames, sortedDeclared);

    const QStringList dynamic = {"RATECD", "CONVRATE", "RATECALCKBN1", "RATECALCKBN2", "RATECALCKBN3",
                                 "FCHACYUTANKA", "FCHACYUKIN", "MEMO_2", "MEMO_3", "GKOTEICD", "GHIMOKUCD",
                                 "MYUJINTANKA", "MMUJINTANKA", "GKOTEINM", "GHIMOKUNM", "MITUTANKA"};
    // With every switch on the select gives 426 names: the 410 declared fields plus the 16 dynamic
    // names listed above.
    QStringList on = OutputNames(BuildKeikakuASelect(AllOn()));
    EXPECT_EQ(on.size(), 426);
    QStringList expected = declared + dynamic;
    std::sort(on.begin(), on.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(on, expected);
}

TEST(LqpStatements, KeikakuAOptionalTablesOnlyUnderTheirSwitches)
{
    const TLqpSwitches off;
    const QString offText = BuildKeikakuASelect(off).join(u'\n');
    for (const char* absent : {"SZBUMON.", "BZFC.", "QDS.", "KM.RATECD", "KM.MEMO_2", "Kouteigmst.MTANKA"})
        EXPECT_FALSE(offText.contains(QString::fromLatin1(absent))) << absent;
    // With the switches off, optional columns are still selected as constants under the same names
    // (NULL or 0). This keeps the off list equal to the declared fields.
    EXPECT_TRUE(offText.contains(QStringLiteral("NULL QD_SAGYONM")));
    EXPECT_TRUE(offText.contains(QStringLiteral("0 BUSEQNO1")));
    EXPECT_TRUE(offText.endsWith(QStringLiteral("ORDER BY SM.SEIZONO, BM.BUSEQNO, BM.BUNO, KM.KOTEISEQNO, KM.KOTEINO")));

    TLqpSwitches uc03;
    uc03.UserCode03 = true;
    const QString t = BuildKeikakuASelect(uc03).join(u'\n');
    EXPECT_TRUE(t.contains(QStringLiteral(",SAGYOMST QDS")));
    // The (+) makes this an outer join, so an order without a matching work row is kept.
    EXPECT_TRUE(t.contains(QStringLiteral("AND TO_CHAR(NVL(SM.SEIZOKBN, 0)) = QDS.SAGYOCD (+)")));
    EXPECT_TRUE(t.contains(QStringLiteral("KBBSM.BWWARIFLG QD_BWWARIFLG")));
    EXPECT_FALSE(t.contains(QStringLiteral("SZBUMON")));

    TLqpSwitches dept;
    dept.SectoralMode = true;
    const QString d = BuildKeikakuASelect(dept).join(u'\n');
    EXPECT_TRUE(d.contains(QStringLiteral("SZBUMON.BUMONNM SZ_BUMONNM")));
    EXPECT_TRUE(d.contains(QStringLiteral("AND SM.BUMONCD = SZBUMON.BUMONCD (+)")));
    // The department join adds no parameter, so the statement still binds only SEIZONO and MID.
    const QStringList params = HVParseParamNames(d);
    EXPECT_EQ(params, (QStringList{"SEIZONO", "MID"}));
}

TEST(LqpStatements, SaveStatementsKeepColumnsAndValuesInStep)
{
    for (const TLqpSwitches& s : {TLqpSwitches(), AllOn()}) {
        const TLqpSaveStatements t = BuildSaveStatements(s);
        CheckInsertInStep(t.queInsKeikakumst);
        CheckInsertInStep(t.queInsBuhinkomst);
        CheckInsertInStep(t.queInsSeizoMst);
        for (const QStringList* upd : {&t.UpdKeikakuMst, &t.UpdBuhinKoMst, &t.UpdSeizo}) {
            const QString text = upd->join(u'\n');
            // Every update stamps UPDYMD with SYSDATE and never rewrites INPYMD or INPTANTOCD,
            // which the inserts fill.
            EXPECT_TRUE(text.contains(QStringLiteral("UPDYMD = SYSDATE")));
            QStringList set = SetColumns(*upd);
            EXPECT_FALSE(set.contains(QStringLiteral("INPYMD")));
            EXPECT_FALSE(set.contains(QStringLiteral("INPTANTOCD")));
            EXPECT_EQ(set.removeDuplicates(), 0);
        }
    }
    const TLqpSaveStatements off = BuildSaveStatements(TLqpSwitches());
    QStringList columns, values;
    InsertLists(off.queInsKeikakumst, columns, values);
    // With default switches the step, part and order inserts have 107, 127 and 90 columns.
    EXPECT_EQ(columns.size(), 107);
    InsertLists(off.queInsBuhinkomst, columns, values);
    EXPECT_EQ(columns.size(), 127);
    InsertLists(off.queInsSeizoMst, columns, values);
    EXPECT_EQ(columns.size(), 90);
    EXPECT_EQ(SetColumns(off.UpdSeizo).size(), 90);
    // The part update's 125 columns plus BIKOU while LQP_BuhinBikou is off.
    EXPECT_EQ(SetColumns(off.UpdBuhinKoMst).size(), 126);
    EXPECT_EQ(off.UpdBuhinKoMst.last(), QStringLiteral("WHERE SEIZONO = :READSEIZONO AND BUNO = :BUNO"));
    EXPECT_EQ(off.UpdSeizo.last(), QStringLiteral("WHERE SEIZONO = :READSEIZONO"));
    EXPECT_EQ(off.UpdKeikakuMst.last(), QStringLiteral("WHERE KMSEQNO = :KMSEQNO"));
    const QString upd = off.UpdKeikakuMst.join(u'\n');
    // DECODE binds the parameter only while the stored INITIALYMDS is NULL, so a date already
    // stored is kept.
    EXPECT_TRUE(upd.contains(QStringLiteral("INITIALYMDS = DECODE(INITIALYMDS, NULL, :INITIALYMDS, INITIALYMDS)")));
    EXPECT_TRUE(upd.contains(QStringLiteral("INITIALYMDE = DECODE(INITIALYMDE, NULL, :INITIALYMDE, INITIALYMDE)")));
}

TEST(LqpStatements, StepUpdateLeavesOutTheTextsTheSiteKeepsElsewhere)
{
    TLqpSwitches lqp;
    lqp.LQP_KNaiyou = lqp.LQP_KoteiBikou = lqp.LQP_Memo = true;
    const TLqpSaveStatements on = BuildSaveStatements(lqp);
    const QStringList updOn = SetColumns(on.UpdKeikakuMst);
    // With these switches on, the step update does not set the three texts, HACYUNO or KMSEQNO.
    // KMSEQNO is the WHERE key.
    for (const char* c : {"KNAIYOU", "BIKOU", "MEMO", "HACYUNO", "KMSEQNO"})
        EXPECT_FALSE(updOn.contains(QString::fromLatin1(c))) << c;
    QStringList columns, values;
    InsertLists(on.queInsKeikakumst, columns, values);
    for (const char* c : {"KNAIYOU", "BIKOU", "MEMO"})
        EXPECT_TRUE(columns.contains(QString::fromLatin1(c))) << c;

    const QStringList updOff = SetColumns(BuildSaveStatements(TLqpSwitches()).UpdKeikakuMst);
    // With the switches off, the three texts are the last SET columns, which makes the list three
    // longer than with the switches on.
    EXPECT_EQ(updOff.mid(updOff.size() - 3), (QStringList{"KNAIYOU", "BIKOU", "MEMO"}));
    EXPECT_EQ(updOff.size(), updOn.size() + 3);
}

TEST(LqpStatements, OptionalColumnsFollowTheirSwitchesInOrder)
{
    const TLqpSaveStatements on = BuildSaveStatements(AllOn());
    QStringList columns, values;
    InsertLists(on.queInsKeikakumst, columns, values);
    // The optional columns follow the 107 base columns in a fixed order. The same holds after the
    // part insert's 127 and the order insert's 90 base columns.
    EXPECT_EQ(columns.mid(107), (QStringList{"RATECD", "CONVRATE", "RATECALCKBN1", "RATECALCKBN2", "RATECALCKBN3",
                                             "FCHACYUTANKA", "FCHACYUKIN", "MEMO_2", "MEMO_3", "GKOTEICD",
                                             "CAMKMSEQNO", "OPTIONFILE4"}));
    InsertLists(on.queInsBuhinkomst, columns, values);
    EXPECT_EQ(columns.mid(127), (QStringList{"SYONINZUMI", "BUHINMEMO", "TANTOCD", "BUSEQNO1", "BUSEQNO2",
                                             "BUSEQNO3", "BUSEQNO4", "BUSEQNO5", "BUHINLEVEL", "OYABUNO"}));
    InsertLists(on.queInsSeizoMst, columns, values);
    EXPECT_EQ(columns.mid(90), (QStringList{"USERCO6", "LONGMEMO00", "BUMONCD", "OPTIONDATE4", "OPTIONDATE5",
                                            "OPTIONDATE6"}));
    // The order update's optional tail matches its insert's, column for column.
    EXPECT_EQ(SetColumns(on.UpdSeizo).mid(90), columns.mid(90));
    // With LQP_BuhinBikou on the part update does not write BIKOU.
    EXPECT_FALSE(SetColumns(on.UpdBuhinKoMst).contains(QStringLiteral("BIKOU")));
    // The 125 base columns plus the ten optional part columns, without BIKOU.
    EXPECT_EQ(SetColumns(on.UpdBuhinKoMst).size(), 125 + 10);
}

TEST(LqpStatements, SeizoOptInsertCountsWithAndWithoutImages)
{
    const auto count = [](const QStringList& lines) {
        QStringList columns, values;
        InsertLists(lines, columns, values);
        EXPECT_EQ(columns.size(), values.size());
        return std::make_pair(columns, values);
    };
    const auto off = count(BuildInsSeizoOpt(false));
    EXPECT_EQ(off.first, (QStringList{"SEIZONO", "KEIZANH", "KANRYOFLG", "COLOR", "INPYMD", "INPTANTOCD", "INPPCNAME",
                                      "INPMACADDRESS", "INPUSERNAME", "INPEXENAME", "INPVERSION"}));
    // INPYMD, the fifth column, takes SYSDATE as in the other inserts.
    EXPECT_EQ(off.second[4], QStringLiteral("SYSDATE"));
    const auto on = count(BuildInsSeizoOpt(true));
    EXPECT_EQ(on.first.size(), 13);
    // With images on, two columns are appended after the first eleven, each bound to a parameter
    // of the same name.
    EXPECT_EQ(on.first.mid(11), (QStringList{"IMAGEFILE", "IMAGEFILENAME"}));
    EXPECT_EQ(on.second.mid(11), (QStringList{":IMAGEFILE", ":IMAGEFILENAME"}));

    EXPECT_EQ(BuildUpdSeizoOpt(false).last(), QStringLiteral("WHERE SEIZONO = :READSEIZONO"));
    // Without images the part update is four lines. With images it is six: two image assignments
    // are added, and WHERE stands on a line of its own.
    EXPECT_EQ(BuildUpdSeizoOpt(true).size(), 4);
    const QStringList opt = BuildUpdBuhinkoOpt(true);
    EXPECT_EQ(opt.mid(1), (QStringList{",IMAGEFILE = :IMAGEFILE", ",IMAGEFILENAME = :IMAGEFILENAME", " WHERE",
                                       "SEIZONO = :READSEIZONO AND", "BUNO = :BUNO"}));
    EXPECT_EQ(BuildUpdBuhinkoOpt(false).size(), 4);
}

TEST(LqpStatements, ProcessMasterSelectItems)
{
    EXPECT_EQ(OutputNames(BuildKOUTEIKMST(false, false)).size(), 34);
    const QStringList both = OutputNames(BuildKOUTEIKMST(true, true));
    ASSERT_EQ(both.size(), 38);
    // UNYOKBN is the 34th item, and the four columns added by the two switches follow it.
    EXPECT_EQ(both.mid(33), (QStringList{"UNYOKBN", "BUMONCD", "BUMONNM", "BIZCD", "BIZNM"}));
    EXPECT_EQ(BuildKOUTEIKMST(true, true).last(), QStringLiteral("WHERE KK.KEIKOTEICD = :KEIKOTEICD"));
}

TEST(LqpStatements, ExpandNames)
{
    // A range suffix expands to one name per number and keeps the digit width of its start. Names
    // may be separated by spaces or commas.
    EXPECT_EQ(LqpExpandNames(QStringLiteral("A OPTION1..3, MEMO00..02")),
              (QStringList{"A", "OPTION1", "OPTION2", "OPTION3", "MEMO00", "MEMO01", "MEMO02"}));
}
