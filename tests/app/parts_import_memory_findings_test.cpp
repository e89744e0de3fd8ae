// The memory of stored rows where it decided otherwise than the planner
// meant, run again at the users' sizes and counted from the stand-in's
// database: rows stored once, twice and not at all (each row meant once
// unless said), and which values the parts keep. Opt-in (QTX_FINDINGS=1),
// as the other measurements at the users' sizes.

#include "parts_import_fixture.h"

#include "platform/clock.h"

namespace {

class MemoryFindingsTest : public PartsImportTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QTX_FINDINGS") != QStringLiteral("1"))
            GTEST_SKIP() << "set QTX_FINDINGS=1 to measure the memory's findings at the users' sizes";
        PartsImportTest::SetUp();
        ErrLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    }

    // Writes Lines (the title first) as Name in Folder and imports it with
    // the columns and option given; the questions it asked, answered with
    // their default buttons, counted into Questions.
    TRunView ImportLines(const QString& Folder, const QString& Name, const QStringList& Columns, bool Update,
                         const QString& Title, const QStringList& Lines)
    {
        Settings(Columns, Update, false);
        UseFolders(Folder, ErrLogDir);
        QFile f(Folder + u'/' + Name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy((QStringList{Title} + Lines).join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
        f.close();
        ImportFileNamed(Name);
        Env->Dialogs().Clear();
        const TRunView v = Run();
        Questions = 0;
        Asked.clear();
        for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            if (box.Box.Buttons.size() >= 2) {
                ++Questions;
                Asked << box.Box.Text;
            }
        return v;
    }

    // The parts of the order with this part number (empty: none) and name.
    int Parts(const QString& Row) const
    {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND COALESCE(BUBAN, '') = "
                                    "'%2' AND BUNM = '%3'")
                         .arg(Row.section(u',', 0, 0), Row.section(u',', 1, 1), Row.section(u',', 2, 2)))
            .value(0)
            .toInt();
    }

    static int Starting(const QStringList& Results, const QString& Prefix)
    {
        return static_cast<int>(std::count_if(Results.begin(), Results.end(),
                                              [&](const QString& r) { return r.startsWith(Prefix); }));
    }

    QString ErrLogDir;
    int Questions = 0;
    QStringList Asked;
};

void Print(const QString& Line)
{
    std::printf("[ memory finding ] %s\n", Line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

// The same 25 rows (20 with a part number, 5 standard parts without)
// imported again from a file without its two empty columns (Drawing
// number, Material), the Columns set to match; with and without "Update the
// same part number".
TEST_F(MemoryFindingsTest, AnEmptyColumnKeysNoRowApart)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "ZUBAN", "ZAISITU"};
    const QString wideTitle = kTitle.section(u',', 0, 3) + QStringLiteral(",図番,材質");
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update);
        const QString order = update ? QStringLiteral("FM0002") : QStringLiteral("FM0001");
        AddEmptyOrder(order);
        QStringList rows, withEmpty;
        for (int i = 1; i <= 25; ++i) {
            rows << (i % 5 == 0 ? QStringLiteral("%1,,標準%2,%3").arg(order).arg(i).arg(i)
                                : QStringLiteral("%1,E1-%2,部品%2,%3").arg(order).arg(i).arg(i));
            withEmpty << rows.back() + QStringLiteral(",,");
        }
        const TRunView first = ImportLines(ImportDir, QStringLiteral("template.csv"), wide, update, wideTitle, withEmpty);
        ASSERT_EQ(Starting(first.Results, QStringLiteral("OK")), 25) << first.ErrLogAll.toStdString();
        const TRunView again = ImportLines(ImportDir, QStringLiteral("tidied.csv"), wide.mid(0, 4), update,
                                           kTitle.section(u',', 0, 3), rows);
        TRowTally tally;
        for (const QString& row : rows)
            tally.Add(Parts(row));
        Print(QStringLiteral("empty columns left out%1: questions %2; the second import stored %3 (as updates %4), "
                             "passed over %5; %6")
                  .arg(update ? QStringLiteral(", Update the same part number") : QString())
                  .arg(Questions)
                  .arg(Starting(again.Results, QStringLiteral("OK")))
                  .arg(Starting(again.Results, QStringLiteral("OK:U")))
                  .arg(Starting(again.Results, QStringLiteral("SP:")))
                  .arg(tally.Text()));
        EXPECT_EQ(tally.Twice, 0);
        EXPECT_EQ(tally.Lost, 0);
    }
}

// PC 1 stores its day-3 file (400 rows, 5 % standard parts without part
// number); PC 2's day-6 file (400 new rows, 5 % standard parts) holds one
// standard part equal in every value to one of day 3: stored with the
// default answer. A copy of the day-3 file renamed, on PC 2: every row
// passed over.
TEST_F(MemoryFindingsTest, ARowThatOnlyEqualsAnotherFilesRow)
{
    const QStringList orders = {QStringLiteral("FM0011"), QStringLiteral("FM0012"), QStringLiteral("FM0013"),
                                QStringLiteral("FM0014")};
    for (const QString& order : orders)
        AddEmptyOrder(order);
    const auto day = [&](int Day) {
        QStringList rows;
        for (int i = 0; i < 400; ++i)
            rows << (i % 20 == 7 ? QStringLiteral("%1,,標準D%2-%3,4,").arg(orders[i / 100]).arg(Day).arg(i)
                                 : QStringLiteral("%1,D%2-%3,部品%3,%4,").arg(orders[i / 100]).arg(Day).arg(i).arg(i % 9 + 1));
        return rows;
    };
    const QStringList day3 = day(3);
    QStringList day6 = day(6);
    const QString equal = day3[107]; // a standard part of day 3
    day6[227] = equal;
    const TRunView first = ImportLines(ImportDir, QStringLiteral("day3.csv"), kColumns, false, kTitle, day3);
    ASSERT_EQ(Starting(first.Results, QStringLiteral("OK")), 400) << first.ErrLogAll.toStdString();
    NextSecond();
    const QString otherDir = App->Path() + QStringLiteral("/pc2");
    ASSERT_TRUE(QDir().mkpath(otherDir));
    const TOtherPC pc2;
    const TRunView six = ImportLines(otherDir, QStringLiteral("day6.csv"), kColumns, false, kTitle, day6);
    const int sixQuestions = Questions;
    const QString sixAsked = Asked.join(u'\n');
    TRowTally tally;
    for (const QString& row : day3)
        tally.Add(Parts(row), row == equal ? 2 : 1);
    for (const QString& row : day6)
        if (row != equal)
            tally.Add(Parts(row));
    Print(QStringLiteral("a day-6 file on PC 2 with one standard part equal to day 3's: questions %1, stored %2 of "
                         "400, the equal row %3; %4")
              .arg(sixQuestions)
              .arg(Starting(six.Results, QStringLiteral("OK")))
              .arg(six.Results.value(227).left(60))
              .arg(tally.Text()));
    Print(QStringLiteral("its question: ") + sixAsked);
    // A count of one reads "1 row".
    EXPECT_FALSE(sixAsked.contains(QStringLiteral(" 1 rows"))) << sixAsked.toStdString();
    EXPECT_EQ(tally.Twice, 0);
    EXPECT_EQ(tally.Lost, 0);

    NextSecond();
    const TRunView copy = ImportLines(otherDir, QStringLiteral("copy of day3.csv"), kColumns, false, kTitle, day3);
    TRowTally again;
    for (const QString& row : day3)
        again.Add(Parts(row), row == equal ? 2 : 1);
    Print(QStringLiteral("a renamed copy of the day-3 file on PC 2: questions %1, stored %2, passed over %3 of 400; %4")
              .arg(Questions)
              .arg(Starting(copy.Results, QStringLiteral("OK")))
              .arg(Starting(copy.Results, QStringLiteral("SP:")))
              .arg(again.Text()));
    EXPECT_EQ(again.Twice, 0);
    EXPECT_EQ(again.Lost, 0);
}

// PC 1's import of 262 update rows of two orders leaves them to its rest
// file (both orders locked); PC 2 then imports the next day's updates of
// 139 of those parts; PC 1's rest file goes in after it: the 139 parts
// keep PC 2's values, the other 123 take the rest file's.
TEST_F(MemoryFindingsTest, ARestFilePutsNoOlderValuesBack)
{
    const QStringList orders = {QStringLiteral("FM0021"), QStringLiteral("FM0022")};
    QStringList adds, older, newer;
    for (int i = 0; i < 262; ++i) {
        const QString head = QStringLiteral("%1,R3-%2,").arg(orders[i % 2]).arg(i, 3, 10, QLatin1Char('0'));
        adds << head + QStringLiteral("基,1,");
        older << head + QStringLiteral("旧,%1,").arg(i % 7 + 2);
        if (i < 139)
            newer << head + QStringLiteral("新,%1,").arg(i % 7 + 20);
    }
    for (const QString& order : orders)
        AddEmptyOrder(order);
    ASSERT_EQ(Starting(ImportLines(ImportDir, QStringLiteral("day0.csv"), kColumns, true, kTitle, adds).Results,
                       QStringLiteral("OK")),
              262);
    NextSecond();
    QByteArray locks = "[";
    for (const QString& order : orders)
        locks += (locks.size() > 1 ? "," : "") +
                 QStringLiteral(R"({"op":"lock","seizono":"%1","action":"status","status":500,"count":1})")
                     .arg(order)
                     .toUtf8();
    Fault(locks + "]");
    const TRunView first = ImportLines(ImportDir, QStringLiteral("day4.csv"), kColumns, true, kTitle, older);
    ClearFaults();
    ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(first.RestFile).size(), 262);
    NextSecond();
    {
        const TOtherPC pc2;
        const QString otherDir = App->Path() + QStringLiteral("/pc2");
        ASSERT_TRUE(QDir().mkpath(otherDir));
        ASSERT_EQ(Starting(ImportLines(otherDir, QStringLiteral("day5.csv"), kColumns, true, kTitle, newer).Results,
                           QStringLiteral("OK:U")),
                  139);
    }
    NextSecond();
    const QString name = QFileInfo(first.RestFile).fileName();
    Settings(kColumns, true, false);
    UseFolders(ImportDir, ErrLogDir);
    ASSERT_TRUE(QFile::copy(first.RestFile, ImportDir + u'/' + name));
    ImportFileNamed(name);
    Env->Dialogs().Clear();
    const TRunView rest = Run();
    int keptNewer = 0, setBack = 0, restValues = 0, parts = 0;
    for (int i = 0; i < 262; ++i) {
        const QString now = Query(QStringLiteral("SELECT BUNM || '|' || SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' "
                                                 "AND BUBAN = '%2'")
                                      .arg(older[i].section(u',', 0, 0), older[i].section(u',', 1, 1)))
                                .join(u' ');
        parts += now.isEmpty() ? 0 : static_cast<int>(now.split(u' ').size());
        const QString olderValues = older[i].section(u',', 2, 2) + u'|' + older[i].section(u',', 3, 3);
        if (i < 139) {
            const QString newerValues = newer[i].section(u',', 2, 2) + u'|' + newer[i].section(u',', 3, 3);
            keptNewer += now == newerValues;
            setBack += now == olderValues;
        } else {
            restValues += now == olderValues;
        }
    }
    Print(QStringLiteral("a rest file of 262 update rows after PC 2 updated 139 of its parts: the 139 keep the newer "
                         "values %1, set back %2; the other 123 take the rest file's %3; passed over %4 with the "
                         "default answer; %5 parts for 262 part numbers")
              .arg(keptNewer)
              .arg(setBack)
              .arg(restValues)
              .arg(Starting(rest.Results, QStringLiteral("SP:")))
              .arg(parts));
    EXPECT_EQ(keptNewer, 139);
    EXPECT_EQ(restValues, 123);
    EXPECT_EQ(parts, 262);
}

// PC 1 stores 25 rows; PC 2, whose clock runs 120 days ahead, imports a
// file of its own; then a copy of PC 1's file goes in on PC 1: each of its
// rows is passed over when the memory PC 1 wrote is still there.
TEST_F(MemoryFindingsTest, APCWhoseClockRunsAheadWipesNothing)
{
    AddEmptyOrder(QStringLiteral("FM0031"));
    QStringList rows, others;
    for (int i = 1; i <= 25; ++i)
        rows << QStringLiteral("FM0031,C6-%1,部品%1,%1,").arg(i);
    for (int i = 1; i <= 5; ++i)
        others << QStringLiteral("FM0031,C6-P2-%1,部品%1,%1,").arg(i);
    ASSERT_EQ(Starting(ImportLines(ImportDir, QStringLiteral("clock.csv"), kColumns, false, kTitle, rows).Results,
                       QStringLiteral("OK")),
              25);
    const auto memoryFiles = [&] {
        return QDir(ErrLogDir).entryList({QStringLiteral(".qtxstored*"), QStringLiteral(".qtxsent-*")},
                                         QDir::Files | QDir::Hidden);
    };
    const QStringList before = memoryFiles();
    {
        const TOtherPC pc2;
        const plat::FixedClock ahead(plat::Now() + 120);
        const QString otherDir = App->Path() + QStringLiteral("/pc2");
        ASSERT_TRUE(QDir().mkpath(otherDir));
        ImportLines(otherDir, QStringLiteral("ahead.csv"), kColumns, false, kTitle, others);
    }
    const QStringList after = memoryFiles();
    QStringList gone;
    for (const QString& f : before)
        if (!after.contains(f))
            gone << f;
    const TRunView copy = ImportLines(ImportDir, QStringLiteral("copy of clock.csv"), kColumns, false, kTitle, rows);
    TRowTally tally;
    for (const QString& row : rows)
        tally.Add(Parts(row));
    Print(QStringLiteral("a PC 120 days ahead imports once: memory files before %1 (%2), gone %3 (%4); a copy of PC "
                         "1's 25 rows then: questions %5, stored %6, passed over %7; %8")
              .arg(before.size())
              .arg(before.join(QStringLiteral(", ")))
              .arg(gone.size())
              .arg(gone.join(QStringLiteral(", ")))
              .arg(Questions)
              .arg(Starting(copy.Results, QStringLiteral("OK")))
              .arg(Starting(copy.Results, QStringLiteral("SP:")))
              .arg(tally.Text()));
    EXPECT_EQ(tally.Twice, 0);
    EXPECT_TRUE(gone.isEmpty());
}
