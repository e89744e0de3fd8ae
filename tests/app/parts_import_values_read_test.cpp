// When a file's values were read, end to end: a rest file that fails again,
// and the kept file opened again after its run's record went, are as old as
// the import that first read their values, so no road the guide gives puts
// older values back over a later file's.

#include <sys/stat.h>

#include "parts_import_fixture.h"
#include "qtxcommon/import_run_files.h"

namespace {

QStringList Confirmations(plat::RecordingDialogs& Dialogs)
{
    QStringList texts;
    for (const auto& box : Dialogs.CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        if (box.Box.Type == mtConfirmation)
            texts << box.Box.Text;
    return texts;
}

// The run records in Folder.
QStringList RecordsIn(const QString& Folder)
{
    return QDir(Folder).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden);
}

// Each record's last change set back Seconds, as if written that long ago.
void AgeRecords(const QString& Folder, qint64 Seconds)
{
    for (const QString& name : RecordsIn(Folder)) {
        const QByteArray path = QFile::encodeName(QDir(Folder).filePath(name));
        struct stat st{};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        const struct timespec times[2] = {{st.st_atim.tv_sec - Seconds, 0}, {st.st_mtim.tv_sec - Seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
}

} // namespace

// A rest file failing again, on one PC with no kill: rr2-a.csv (quantity 3333) and then
// rr2-b.csv (4444) leave their rows to rest files RA and RB (the order
// locked); RA imported fails again into R2, whose name carries that later
// run's time; R2 goes in (3333), then RB: the newer file's values hold,
// with no question, for R2's values were read when rr2-a.csv was (the fault
// "a rest file's values read when the run that wrote it began", its name's
// stamp, asks about R2's rows as newer and the default passes RB's over: the
// parts end at 3333).
TEST_F(PartsImportTest, ARestFileFailingAgainIsAsOldAsTheFileItsValuesCameFrom)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    const QString order = QStringLiteral("SZ0001");
    const QStringList parts = {QStringLiteral("A-100"), QStringLiteral("A-110")};
    const auto fileOf = [&](int Quantity) {
        QStringList lines{kTitle};
        for (const QString& p : parts)
            lines << QStringLiteral("%1,%2,品%3,%3,PT03").arg(order, p).arg(Quantity);
        return lines;
    };
    const auto lockFails = [&] {
        Fault(QStringLiteral(R"({"op":"lock","seizono":"%1","action":"status","status":500,"count":1})")
                  .arg(order)
                  .toUtf8());
    };
    const auto quantities = [&] {
        return Query(QStringLiteral("SELECT SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUBAN IN ('%2', '%3') "
                                    "ORDER BY BUBAN")
                         .arg(order, parts[0], parts[1]));
    };
    QString ra, rb;
    for (const int quantity : {3333, 4444}) {
        const QString name = quantity == 3333 ? QStringLiteral("rr2-a.csv") : QStringLiteral("rr2-b.csv");
        WriteCsv(fileOf(quantity), name);
        ImportFileNamed(name);
        lockFails();
        const TRunView run = Run();
        ASSERT_TRUE(run.Results.value(0).startsWith(QStringLiteral("LK:"))) << run.Results.value(0).toStdString();
        ASSERT_FALSE(run.RestFile.isEmpty());
        (quantity == 3333 ? ra : rb) = run.RestFile;
        NextSecond();
    }
    // RA fails again: R2, named with this run's time.
    ASSERT_TRUE(ImportCopyOf(ra));
    lockFails();
    const TRunView again = Run();
    ASSERT_TRUE(again.Results.value(0).startsWith(QStringLiteral("LK:"))) << again.Results.value(0).toStdString();
    const QString r2 = again.RestFile;
    ASSERT_FALSE(r2.isEmpty());
    ASSERT_NE(RunStampOfName(QFileInfo(r2).fileName()), RunStampOfName(QFileInfo(ra).fileName()));
    NextSecond();
    ASSERT_TRUE(ImportCopyOf(r2));
    EXPECT_EQ(Run().Results, QStringList({"OK:U", "OK:U"}));
    EXPECT_EQ(quantities(), QStringList({"3333", "3333"}));
    NextSecond();
    ASSERT_TRUE(ImportCopyOf(rb));
    Env->Dialogs().Clear();
    const TRunView newer = Run();
    EXPECT_TRUE(Confirmations(Env->Dialogs()).isEmpty()) << Confirmations(Env->Dialogs()).join(u'\n').toStdString();
    EXPECT_EQ(newer.Results, QStringList({"OK:U", "OK:U"}));
    EXPECT_EQ(quantities(), QStringList({"4444", "4444"}));
}

// PC 1's day1.csv leaves its row of a locked order to its rest file and
// stores its other row; PC 2 then imports day2.csv, a later value of that
// part; PC 1's rest file rightly keeps day 2's value. 20 minutes, and 3
// days, later the run's record goes (its rest file imported, its server
// session long over) and the kept day1.csv, still in the import folder,
// opens as a new import: its row of day 2's part is passed over as older
// (its values were read when day1.csv was first imported) and its stored row
// as this file's own, by the default answers: no update set back, nothing
// twice (the fault "the kept file's values read at this click" sets the
// part back to day 1's value).
TEST_F(PartsImportTest, TheKeptFileOpenedAfterItsRecordWentIsAsOldAsItsFirstImport)
{
    for (const qint64 after : {qint64(20) * 60, qint64(3) * 24 * 3600}) {
        SCOPED_TRACE(after == 20 * 60 ? "20 minutes later" : "3 days later");
        if (after != 20 * 60)
            StartAfresh();
        const QString logDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
        const QString locked = QStringLiteral("SZ0001,A-100,旧値,7,PT03");
        const QString stored = QStringLiteral("SZ0002,K-1,新規,1,PT01");
        WriteCsv({kTitle, locked, stored}, QStringLiteral("day1.csv"));
        ImportFileNamed(QStringLiteral("day1.csv"));
        Fault(R"({"op":"lock","seizono":"SZ0001","action":"status","status":500,"count":1})");
        const TRunView first = Run();
        ASSERT_EQ(first.Results.size(), 2);
        ASSERT_TRUE(first.Results[0].startsWith(QStringLiteral("LK:"))) << first.Results[0].toStdString();
        ASSERT_EQ(first.Results[1], QStringLiteral("OK:I"));
        ASSERT_FALSE(first.RestFile.isEmpty());
        ASSERT_TRUE(QFile::exists(ImportDir + QStringLiteral("/day1.csv")));
        NextSecond();
        {
            const TOtherPC pc2;
            WriteCsv({kTitle, QStringLiteral("SZ0001,A-100,新値,9,PT03")}, QStringLiteral("day2.csv"));
            ImportFileNamed(QStringLiteral("day2.csv"));
            ASSERT_EQ(Run().Results, QStringList({"OK:U"}));
        }
        NextSecond();
        ASSERT_TRUE(ImportCopyOf(first.RestFile));
        Env->Dialogs().Clear();
        const TRunView rest = Run();
        ASSERT_TRUE(rest.Results.value(0).startsWith(QStringLiteral("SP:"))) << rest.Results.value(0).toStdString();
        const auto part = [&] {
            return Query(QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND "
                                        "BUBAN = 'A-100'"));
        };
        ASSERT_EQ(part(), QStringList({"新値|9"}));
        // The record, kept while the kept file is, goes once it is old.
        ASSERT_FALSE(RecordsIn(logDir).isEmpty());
        AgeRecords(logDir, after);
        NextSecond();
        ImportFileNamed(QStringLiteral("day1.csv"));
        Env->Dialogs().Clear();
        const TRunView kept = Run();
        ASSERT_TRUE(kept.Ran) << kept.Progress.toStdString();
        ASSERT_EQ(kept.Results.size(), 2);
        for (const QString& r : kept.Results)
            EXPECT_TRUE(r.startsWith(QStringLiteral("SP:"))) << r.toStdString();
        EXPECT_EQ(part(), QStringList({"新値|9"}));
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUBAN = 'K-1'")),
                  QStringList({"1"}));
    }
}

// day1.csv stores X-1 wrongly (1 for 10) and fails on order SZ0002 (X-3
// of an unknown pattern, the order's lock refused: X-2..X-4 not stored,
// their rows left to a rest file that is never imported); day2.csv
// then sets X-2 to 20 and X-4 to 40; the kept day1.csv is corrected as the
// guide's "Correcting rows that went in" says (X-1 and X-3 corrected, every
// column kept; and with the empty column deleted) and imported with the
// default answers: X-2 and X-4, as day1.csv's import read them, are as old
// as that import and pass day 2's values over; the corrected rows go in
// (the fault "every row of the corrected file read at this click" sets X-4
// back to 4 and X-2 to 2; "no read line for the rows not stored" likewise).
TEST_F(PartsImportTest, TheKeptFileCorrectedAfterALaterFileKeepsTheLaterValues)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "ZAISITU"};
    const QString wideTitle = kTitle + QStringLiteral(",材質");
    const QStringList day1 = {QStringLiteral("SZ0001,K-1,軸,1,PT01,"),  QStringLiteral("SZ0001,K-2,軸,2,PT01,"),
                              QStringLiteral("SZ0001,X-1,軸,1,PT01,"),  QStringLiteral("SZ0002,X-2,軸,2,PT01,"),
                              QStringLiteral("SZ0002,X-3,軸,3,PT99,"),  QStringLiteral("SZ0002,X-4,軸,4,PT01,")};
    for (const bool withoutColumn : {false, true}) {
        SCOPED_TRACE(withoutColumn ? "the empty column deleted" : "every column kept");
        if (withoutColumn)
            StartAfresh();
        DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
        Settings(wide, true, false);
        WriteCsv(QStringList{wideTitle} + day1, QStringLiteral("day1.csv"));
        ImportFileNamed(QStringLiteral("day1.csv"));
        // The order's save does not go (its lock refused): none of its rows stored.
        Fault(R"({"op":"lock","seizono":"SZ0002","action":"status","status":500,"count":1})");
        const TRunView first = Run();
        ASSERT_EQ(first.Results.size(), 6);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(first.Results[i].startsWith(QStringLiteral("OK"))) << first.Results[i].toStdString();
        for (int i = 3; i < 6; ++i)
            ASSERT_FALSE(first.Results[i].startsWith(QStringLiteral("OK"))) << first.Results[i].toStdString();
        ASSERT_TRUE(QFile::exists(ImportDir + QStringLiteral("/day1.csv")));
        NextSecond();
        WriteCsv({wideTitle, QStringLiteral("SZ0002,X-2,軸,20,PT01,"), QStringLiteral("SZ0002,X-4,軸,40,PT01,")},
                 QStringLiteral("day2.csv"));
        ImportFileNamed(QStringLiteral("day2.csv"));
        const TRunView second = Run();
        ASSERT_EQ(second.Results.size(), 2);
        for (const QString& r : second.Results)
            ASSERT_TRUE(r.startsWith(QStringLiteral("OK"))) << r.toStdString();
        NextSecond();
        QStringList corrected = day1;
        corrected[2] = QStringLiteral("SZ0001,X-1,軸,10,PT01,");
        corrected[4] = QStringLiteral("SZ0002,X-3,軸,3,PT01,");
        if (withoutColumn) {
            Settings(kColumns, true, false);
            for (QString& row : corrected)
                row.chop(1);
            WriteCsv(QStringList{kTitle} + corrected, QStringLiteral("day1.csv"));
        } else {
            WriteCsv(QStringList{wideTitle} + corrected, QStringLiteral("day1.csv"));
        }
        ImportFileNamed(QStringLiteral("day1.csv"));
        Env->Dialogs().Clear();
        const TRunView kept = Run();
        ASSERT_TRUE(kept.Ran) << kept.Progress.toStdString();
        ASSERT_EQ(kept.Results.size(), 6);
        const auto quantities = [&](const QString& Order, const QString& Part) {
            return Query(QStringLiteral("SELECT SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUBAN = '%2'")
                             .arg(Order, Part));
        };
        EXPECT_EQ(quantities(QStringLiteral("SZ0002"), QStringLiteral("X-2")), QStringList({"20"}));
        EXPECT_EQ(quantities(QStringLiteral("SZ0002"), QStringLiteral("X-4")), QStringList({"40"}));
        EXPECT_EQ(quantities(QStringLiteral("SZ0001"), QStringLiteral("X-1")), QStringList({"10"}));
        EXPECT_EQ(quantities(QStringLiteral("SZ0002"), QStringLiteral("X-3")), QStringList({"3"}));
        EXPECT_EQ(quantities(QStringLiteral("SZ0001"), QStringLiteral("K-1")), QStringList({"1"}));
        EXPECT_EQ(quantities(QStringLiteral("SZ0001"), QStringLiteral("K-2")), QStringList({"2"}));
        for (const int i : {3, 5})
            EXPECT_TRUE(kept.Results[i].startsWith(QStringLiteral("SP:"))) << kept.Results[i].toStdString();
    }
}

// A row of the kept file corrected, left as day1.csv's import read it, is as
// old as that import wherever it goes: in its line of the memory once stored,
// and in the rest file the corrected file's own run leaves. day1.csv stores
// K-1, K-2 and X-1 (wrongly 1) and fails on order SZ0002 (X-2..X-4); day2.csv
// is read after it (X-2 = 20, X-4 = 40) but fails on the same order, leaving
// its rest file; the kept day1.csv is corrected (X-1 and X-3) and imported:
// - it stores X-2 and X-4 as day 1 read them; day2.csv's rest file, imported
//   then, holds values read after them and goes in (the fault "a stored row
//   carries only its run's moment", the row line's moment left out, passes
//   it over as older than the correction: X-2 = 2, X-4 = 4);
// - it fails on SZ0002 again: its rest file holds X-2..X-4; day2.csv's rest
//   file goes in, then the correction's rest file, whose X-2 and X-4 are as
//   old as day 1 and pass day 2's values over (the fault "the rest file
//   carries only the click's moment", the note's rowread lines left out,
//   sets them back: X-2 = 2, X-4 = 4); its corrected X-3 goes in.
TEST_F(PartsImportTest, ARowOfTheKeptFileCorrectedStaysAsOldAsItsFirstImportWhereverItGoes)
{
    const QStringList day1 = {QStringLiteral("SZ0001,K-1,軸,1,PT01"),  QStringLiteral("SZ0001,K-2,軸,2,PT01"),
                              QStringLiteral("SZ0001,X-1,軸,1,PT01"),  QStringLiteral("SZ0002,X-2,軸,2,PT01"),
                              QStringLiteral("SZ0002,X-3,軸,3,PT99"),  QStringLiteral("SZ0002,X-4,軸,4,PT01")};
    const auto lockRefused = [&] { Fault(R"({"op":"lock","seizono":"SZ0002","action":"status","status":500,"count":1})"); };
    const auto quantity = [&](const QString& Order, const QString& Part) {
        return Query(QStringLiteral("SELECT SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUBAN = '%2'")
                         .arg(Order, Part));
    };
    for (const bool correctedFails : {false, true}) {
        SCOPED_TRACE(correctedFails ? "the corrected file fails on SZ0002 again" : "the corrected file goes in");
        if (correctedFails)
            StartAfresh();
        DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
        Settings(kColumns, true, false);
        WriteCsv(QStringList{kTitle} + day1, QStringLiteral("day1.csv"));
        ImportFileNamed(QStringLiteral("day1.csv"));
        lockRefused();
        const TRunView first = Run();
        ASSERT_EQ(first.Results.size(), 6);
        for (int i = 3; i < 6; ++i)
            ASSERT_FALSE(first.Results[i].startsWith(QStringLiteral("OK"))) << first.Results[i].toStdString();
        NextSecond();
        WriteCsv({kTitle, QStringLiteral("SZ0002,X-2,軸,20,PT01"), QStringLiteral("SZ0002,X-4,軸,40,PT01")},
                 QStringLiteral("day2.csv"));
        ImportFileNamed(QStringLiteral("day2.csv"));
        lockRefused();
        const TRunView second = Run();
        ASSERT_EQ(second.Results.size(), 2);
        ASSERT_FALSE(second.RestFile.isEmpty());
        NextSecond();
        QStringList corrected = day1;
        corrected[2] = QStringLiteral("SZ0001,X-1,軸,10,PT01");
        corrected[4] = QStringLiteral("SZ0002,X-3,軸,3,PT01");
        WriteCsv(QStringList{kTitle} + corrected, QStringLiteral("day1.csv"));
        ImportFileNamed(QStringLiteral("day1.csv"));
        if (correctedFails)
            lockRefused();
        Env->Dialogs().Clear();
        const TRunView kept = Run();
        ASSERT_TRUE(kept.Ran) << kept.Progress.toStdString();
        ASSERT_EQ(kept.Results.size(), 6);
        for (const int i : {3, 5})
            ASSERT_EQ(kept.Results[i].startsWith(QStringLiteral("OK")), !correctedFails)
                << kept.Results[i].toStdString();
        NextSecond();
        ASSERT_TRUE(ImportCopyOf(second.RestFile));
        Env->Dialogs().Clear();
        const TRunView rest2 = Run();
        ASSERT_EQ(rest2.Results.size(), 2);
        for (const QString& r : rest2.Results)
            EXPECT_TRUE(r.startsWith(QStringLiteral("OK"))) << r.toStdString();
        if (correctedFails) {
            ASSERT_FALSE(kept.RestFile.isEmpty());
            NextSecond();
            ASSERT_TRUE(ImportCopyOf(kept.RestFile));
            Env->Dialogs().Clear();
            const TRunView rest1 = Run();
            ASSERT_TRUE(rest1.Ran) << rest1.Progress.toStdString();
        }
        EXPECT_EQ(quantity(QStringLiteral("SZ0002"), QStringLiteral("X-2")), QStringList({"20"}));
        EXPECT_EQ(quantity(QStringLiteral("SZ0002"), QStringLiteral("X-4")), QStringList({"40"}));
        EXPECT_EQ(quantity(QStringLiteral("SZ0002"), QStringLiteral("X-3")), QStringList({"3"}));
        EXPECT_EQ(quantity(QStringLiteral("SZ0001"), QStringLiteral("X-1")), QStringList({"10"}));
        EXPECT_EQ(quantity(QStringLiteral("SZ0001"), QStringLiteral("K-1")), QStringList({"1"}));
    }
}
