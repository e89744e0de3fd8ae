// The simulator's oracle on hand-made cases whose counts are known: alone,
// and on orders the real program stored, then changed through the stand-in
// (a row stored twice, one dropped, an older value put back).

#include "site_sim.h"

namespace {

using namespace sim;

TRow Std(const char* Name, int Qty, const char* Order = "SZ0950")
{
    return {QString::fromLatin1(Order), QString(), QString::fromUtf8(Name), QString::number(Qty), QString()};
}

TRow Part(const char* Part, const char* Name, int Qty, const char* Order = "SZ0950")
{
    return {QString::fromLatin1(Order), QString::fromLatin1(Part), QString::fromUtf8(Name), QString::number(Qty),
            QString()};
}

TStoredPart Stored(const TRow& Row)
{
    return {Row.Order, Row.Part, Row.Name, Row.Qty};
}

struct TCountCase
{
    const char* Name;
    std::function<void(TOracle&)> Files;
    std::vector<TRow> StoredRows;
    int Lost, Doubled, SetBack, ByTable, ByDefault;
};

} // namespace

// Each case: the files the oracle is told of, the parts found at the end,
// and the counts it must give.
TEST(SiteSimOracle, CountsEachCaseExactly)
{
    const TRow bolt = Std("ボルト", 4), washer = Std("ワッシャ", 4), nut = Std("ナット", 2);
    const TRow p1 = Part("P1", "部品1", 1), p1b = Part("P1", "部品1改", 10), p2 = Part("P2", "部品2", 2),
               p3 = Part("P3", "部品3", 3), p4 = Part("P4", "部品4", 4), p5 = Part("P5", "部品5", 5),
               p6 = Part("P6", "部品6", 6), p7 = Part("P7", "部品7", 7);
    const auto twoDays = [&](TOracle& O) {
        O.NewFile("day 1", {bolt, p1}, {bolt, p1}, 1);
        O.NewFile("day 2", {bolt, p2}, {bolt, p2}, 2);
    };
    const auto updated = [&](TOracle& O) {
        O.NewFile("day 1", {p1}, {p1}, 1);
        O.NewFile("day 2", {p1b}, {p1b}, 2);
    };
    const auto smallAfterDay = [&](TOracle& O) {
        O.NewFile("day", {bolt, washer, nut, p1, p2, p3}, {bolt, washer, nut, p1, p2, p3}, 1);
        O.NewFile("small", {bolt, washer, p4}, {bolt, washer, p4}, 2);
    };
    const auto dayAfterSmall = [&](TOracle& O) {
        O.NewFile("small", {bolt, washer, nut, p1}, {bolt, washer, nut, p1}, 1);
        const std::vector<TRow> day = {bolt, washer, nut, p2, p3, p4, p5, p6, p7};
        O.NewFile("day", day, day, 2);
    };
    const TCountCase cases[] = {
        {"a standard part of two new files, stored twice", twoDays, {bolt, bolt, p1, p2}, 0, 0, 0, 0, 0},
        {"a standard part of two new files, stored once", twoDays, {bolt, p1, p2}, 1, 0, 0, 0, 0},
        {"a standard part of two new files, stored three times", twoDays, {bolt, bolt, bolt, p1, p2}, 0, 1, 0, 0, 0},
        {"a part updated by a later file, with its values", updated, {p1b}, 0, 0, 0, 0, 0},
        {"a part updated by a later file, set back", updated, {p1}, 0, 0, 1, 0, 0},
        {"a part updated by a later file, twice", updated, {p1b, p1b}, 0, 1, 0, 0, 0},
        {"a part updated by a later file, lost", updated, {}, 1, 0, 0, 0, 0},
        {"a file imported again counts nothing more",
         [&](TOracle& O) { O.NewFile("day 1", {bolt, p1}, {bolt, p1}, 1); },
         {bolt, p1},
         0, 0, 0, 0, 0},
        {"yesterday's file and today's rows",
         [&](TOracle& O) {
             O.NewFile("day 1", {bolt, p1}, {bolt, p1}, 1);
             O.NewFile("day 2", {p2, p1b}, {bolt, p1, p2, p1b}, 2);
         },
         {bolt, p1b, p2},
         0, 0, 0, 0, 0},
        // Its two standard parts are more than half of it, not of the day
        // file: another file's, and not excused by the table.
        {"a small file after a day file: its standard parts stored once are lost", smallAfterDay,
         {bolt, washer, nut, p1, p2, p3, p4}, 2, 0, 0, 0, 0},
        {"a small file whose standard parts were stored all the same", smallAfterDay,
         {bolt, bolt, washer, washer, nut, p1, p2, p3, p4}, 0, 0, 0, 0, 0},
        {"a day file after a small file: its standard parts are its own", dayAfterSmall,
         {bolt, washer, nut, p1, p2, p3, p4, p5, p6, p7}, 3, 0, 0, 0, 0},
        {"a repair file of a standard part a day file stored: another file, its row lost when stored once",
         [&](TOracle& O) {
             O.NewFile("day", {bolt, p1, p2}, {bolt, p1, p2}, 1);
             O.NewFile("repair", {bolt}, {bolt}, 2);
         },
         {bolt, p1, p2},
         1, 0, 0, 0, 0},
        {"a copy of a repair file: not to be told",
         [&](TOracle& O) {
             O.NewFile("repair", {bolt}, {bolt}, 1);
             O.NewFile("repair copy", {bolt}, {bolt}, 2);
         },
         {bolt},
         0, 0, 0, 1, 0},
        {"an update counts in none of N: a standard part beside it is its file's own",
         [&](TOracle& O) {
             O.NewFile("day 1", {bolt, p1, p2}, {bolt, p1, p2}, 1);
             O.NewFile("day 2", {p1b, bolt}, {p1b, bolt}, 2);
         },
         {bolt, bolt, p1b, p2},
         0, 0, 0, 0, 0},
        {"a check file's rows cancelled by its default",
         [&](TOracle& O) {
             O.NewFile("day", {bolt, p1}, {bolt, p1}, 1);
             O.LossByDefault({bolt, p1});
         },
         {},
         0, 0, 0, 0, 2},
        {"parts no file meant", [&](TOracle& O) { O.NewFile("day", {p1}, {p1}, 1); }, {p1, p2, bolt}, 0, 2, 0, 0, 0},
    };
    for (const TCountCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOracle oracle;
        c.Files(oracle);
        std::vector<TStoredPart> stored;
        for (const TRow& row : c.StoredRows)
            stored.push_back(Stored(row));
        const TOracleCount count = oracle.Count(stored);
        EXPECT_EQ(count.Lost, c.Lost) << count.Findings.join(u'\n').toStdString();
        EXPECT_EQ(count.Doubled, c.Doubled) << count.Findings.join(u'\n').toStdString();
        EXPECT_EQ(count.SetBack, c.SetBack) << count.Findings.join(u'\n').toStdString();
        EXPECT_EQ(count.LostByTable, c.ByTable);
        EXPECT_EQ(count.LostByDefault, c.ByDefault);
        EXPECT_EQ(count.Findings.isEmpty(), c.Lost + c.Doubled + c.SetBack == 0);
    }
}

// The table's rule at its boundaries: exactly half is not more than half;
// rows that recur count toward this file's half, toward that import's only
// with its numbered rows.
TEST(SiteSimOracle, TheTablesRuleAtItsBoundaries)
{
    struct TCase
    {
        int S, R, N;
        bool Numbered, Taken;
    };
    const TCase cases[] = {
        {2, 4, 4, false, false}, {2, 3, 4, false, false}, {2, 3, 4, true, true},   {2, 3, 3, false, true},
        {3, 4, 9, false, false}, {3, 4, 9, true, true},   {1, 1, 5, true, true},    {1, 5, 1, true, true},
        {1, 2, 2, false, false}, {0, 1, 1, false, false}, {5, 100, 10, false, false}, {6, 100, 10, true, true},
        {1, 1, 1, false, true},
        // Standard parts alone: more than half of this file but not of that
        // import (a day file of few new parts after yesterday's file of its
        // orders: 6 of 11 rows, 6 of 15), or the one row of a repair file
        // in a file of more rows, or a repair file after a day file.
        {2, 4, 3, false, false}, {6, 15, 11, false, false}, {6, 100, 10, false, false}, {1, 1, 5, false, false},
        {1, 5, 1, false, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TakenForThisFilesByDefault(c.S, c.R, c.N, c.Numbered), c.Taken)
            << "s " << c.S << ", r " << c.R << ", N " << c.N << (c.Numbered ? ", its numbered rows" : "");
}

// Two days' files through the real program (a new part, a part updated the
// next day, a standard part in both): nothing lost, doubled or set back.
// Then, through the stand-in's database directly, the standard part stored a
// third time, the new part removed and the updated part's older values put
// back: the oracle counts each once.
TEST_F(SiteSim, TheOracleCountsWhatTheStandInHolds)
{
    Settings(kColumns, true, false);
    for (const QString& order : TGenerator::Orders())
        AddEmptyOrder(order);
    const TRow bolt = Std("ボルト", 4), x = Part("SX-1", "部品X", 5), xb = Part("SX-1", "部品X改", 7),
               y = Part("SX-2", "部品Y", 3, "SZ0951"), z = Part("SX-3", "部品Z", 2);
    TOracle oracle;
    // Day 2's update counts in none of s, r and N: its bolt (s 1, N 2,
    // r 3) is another file's.
    const std::vector<TRow> day1 = {bolt, x, y}, day2 = {xb, bolt, z};
    oracle.NewFile("day1.csv", day1, day1, 1);
    oracle.NewFile("day2.csv", day2, day2, 2);
    for (const auto& [name, rows] : {std::pair{QStringLiteral("day1.csv"), day1}, std::pair{QStringLiteral("day2.csv"), day2}}) {
        const TRunView v = ImportDayFile(name, rows);
        ASSERT_EQ(v.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), static_cast<int>(rows.size()))
            << v.ErrLogAll.toStdString() << BoxTexts().toStdString();
    }
    TOracleCount c = oracle.Count(StoredParts());
    EXPECT_EQ(c.Intended, 5); // the bolt twice, three numbered parts
    EXPECT_EQ(c.Stored, 5);
    EXPECT_EQ(c.Lost + c.Doubled + c.SetBack + c.LostByTable + c.LostByDefault, 0) << c.Findings.join(u'\n').toStdString();
    QString error;
    ASSERT_TRUE(Server->RunSql(
        QStringLiteral("CREATE TEMP TABLE B AS SELECT * FROM BUHINKOMST WHERE SEIZONO = 'SZ0950' AND IFNULL(BUBAN, '') "
                       "= '' LIMIT 1;"
                       "UPDATE B SET BUNO = (SELECT MAX(BUNO) + 1 FROM BUHINKOMST WHERE SEIZONO = 'SZ0950');"
                       "INSERT INTO BUHINKOMST SELECT * FROM B;"
                       "DELETE FROM BUHINKOMST WHERE SEIZONO = 'SZ0951' AND BUBAN = 'SX-2';"
                       "UPDATE BUHINKOMST SET BUNM = '部品X', SURYO = 5 WHERE SEIZONO = 'SZ0950' AND BUBAN = 'SX-1';"),
        &error))
        << error.toStdString();
    c = oracle.Count(StoredParts());
    EXPECT_EQ(c.Doubled, 1) << c.Findings.join(u'\n').toStdString();
    EXPECT_EQ(c.Lost, 1) << c.Findings.join(u'\n').toStdString();
    EXPECT_EQ(c.SetBack, 1) << c.Findings.join(u'\n').toStdString();
    EXPECT_EQ(c.Findings.size(), 3);
}

// The server's clock set 10 minutes back between two days' files (as a
// site's time service may): the later click's values still hold, and its
// standard part is its own. The oracle weighs files by the order of their
// clicks, never by the server's time they read, and the program must agree.
TEST_F(SiteSim, TheServersClockSteppedBackLeavesTheLaterClicksValues)
{
    ServerArgs << QStringLiteral("--clock-steps");
    StartAfresh();
    Settings(kColumns, true, false);
    for (const QString& order : TGenerator::Orders())
        AddEmptyOrder(order);
    const TRow bolt = Std("ボルト", 4), x = Part("SX-1", "部品X", 5), xb = Part("SX-1", "部品X改", 7),
               y = Part("SX-2", "部品Y", 3), z = Part("SX-3", "部品Z", 2);
    TOracle oracle;
    const std::vector<TRow> day1 = {bolt, x, y}, day2 = {xb, bolt, z};
    oracle.NewFile("day1.csv", day1, day1, 1);
    oracle.NewFile("day2.csv", day2, day2, 2);
    for (const auto& [name, rows] : {std::pair{QStringLiteral("day1.csv"), day1}, std::pair{QStringLiteral("day2.csv"), day2}}) {
        ImportDayFile(name, rows);
        StepServerClock(-600);
    }
    const TOracleCount c = oracle.Count(StoredParts());
    EXPECT_EQ(c.Lost + c.Doubled + c.SetBack + c.LostByTable, 0) << c.Findings.join(u'\n').toStdString();
}

// A planner moved to another PC: PC 1's day file had the save of its order
// of standard parts refused (its rows in the rest file), and the rest file
// went in on PC 2, as the guide allows; then PC 2's day file, holding those
// standard parts and two of that order's numbered rows as they were, with new
// parts. The rest file counts nothing more; the day file's standard parts
// are its own (s 4, u 2, N 9, r the 10 rows PC 1's run read, not the 4 of
// the rest file).
TEST_F(SiteSim, ARestFileOnTheOtherPCThenThatPCsDayFile)
{
    Settings(kColumns, true, false);
    for (const QString& order : TGenerator::Orders())
        AddEmptyOrder(order);
    const TRow bolt = Std("ボルト", 4), washer = Std("ワッシャ", 4);
    std::vector<TRow> day1 = {bolt, washer, Part("SR-1", "部品1", 1), Part("SR-2", "部品2", 2)};
    for (int i = 0; i < 6; ++i)
        day1.push_back(Part(qPrintable(QStringLiteral("SQ-%1").arg(i)), "部品Q", 3, "SZ0951"));
    std::vector<TRow> day2 = {day1[0], day1[1], day1[2], day1[3]};
    std::vector<TRow> fresh2 = {bolt, washer};
    for (int i = 5; i <= 9; ++i)
        fresh2.push_back(Part(qPrintable(QStringLiteral("SR-%1").arg(i)), "部品R", i));
    day2.insert(day2.end(), fresh2.begin() + 2, fresh2.end());
    TOracle oracle;
    oracle.NewFile("day1.csv", day1, day1, 1);
    oracle.NewFile("day2.csv", fresh2, day2, 2);
    const auto write = [&](const QString& Name, const std::vector<TRow>& Rows) {
        QFile f(ImportDir + u'/' + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(FileBytes(Rows));
    };
    write(QStringLiteral("day1.csv"), day1);
    ImportFileNamed(QStringLiteral("day1.csv"));
    NextSecond();
    Fault(R"({"op":"save","seizono":"SZ0950","action":"status","status":500})");
    const TRunView first = Run();
    ClearFaults();
    ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(first.RestFile).size(), 4);
    {
        const TOtherPC pc2;
        NextSecond();
        ASSERT_TRUE(ImportCopyOf(first.RestFile));
        Env->Dialogs().Clear();
        const TRunView rest = Run();
        EXPECT_EQ(rest.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), 4)
            << rest.Results.join(u'\n').toStdString() << BoxTexts().toStdString();
        NextSecond();
        write(QStringLiteral("day2.csv"), day2);
        ImportFileNamed(QStringLiteral("day2.csv"));
        Env->Dialogs().Clear();
        const TRunView next = Run();
        EXPECT_TRUE(next.Ran) << BoxTexts().toStdString();
    }
    const TOracleCount c = oracle.Count(StoredParts());
    EXPECT_EQ(c.Lost + c.Doubled + c.SetBack + c.LostByTable, 0) << c.Findings.join(u'\n').toStdString();
}
