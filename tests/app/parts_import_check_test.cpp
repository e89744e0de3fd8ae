// Check files, end to end: the rows of a save whose outcome is not known
// decided by what the save made (import_sent_saves), the kept file and
// other copies waiting for them, and rows no save can decide.

#include <chrono>
#include <thread>

#include "parts_import_fixture.h"

// A check file's rows are decided by what the save that carried them made,
// not by parts of equal values, with "Update the same part number": a row
// without part number whose order already held an equal part, an update a
// colleague changed since, an update not stored. Its run's rest file waits
// for it. The save's answer was lost and its read-back failed; the check
// file is imported through the program, as the guide says.
TEST_F(PartsImportTest, ACheckFilesRowsAreDecidedByWhatTheirSaveMade)
{
    const QStringList rows = {QStringLiteral("SZ0001,A-100,シャフト改,5,"), QStringLiteral("SZ0001,A-110,フランジ改,3,"),
                              QStringLiteral("SZ0001,,新規,7,"), QStringLiteral("SZ0002,B-900,新規,2,")};
    const auto newParts = [&] {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = '新規'"))
            .value(0)
            .toInt();
    };
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "the save was stored" : "the save was not stored");
        StartAfresh();
        DefaultSettings();
        // The order holds a part equal to the row without part number,
        // stored by an earlier import of a one-row file: the planner needs
        // it a second time and answers No (another file's row, stored) to
        // the question about rows whose imports cannot be told.
        WriteCsv({kTitle, QStringLiteral("SZ0001,,新規,7,")}, QStringLiteral("before.csv"));
        ImportFileNamed(QStringLiteral("before.csv"));
        ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
        ASSERT_EQ(newParts(), 1);

        WriteCsv(QStringList{kTitle} + rows);
        ImportFileNamed(QStringLiteral("parts.csv"));
        Env->Dialogs().PushAnswer(plat::mr::No);
        const TRunView first = Run([&](TFrmQtx4410&) {
            // The order's first read goes through; the save's answer is lost
            // and no read-back answers. SZ0002's save is refused: its row is
            // the rest.
            Fault(LostSaveFaults({QStringLiteral("SZ0001")}, stored,
                                 R"({"op":"save","seizono":"SZ0002","action":"status","status":500})"));
        });
        ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
        ASSERT_EQ(StoredWithValues(rows[0]), stored ? 1 : 0);
        // A colleague changes a part the save updates.
        ASSERT_TRUE(Server->RunSql(
            QStringLiteral("UPDATE BUHINKOMST SET BUNM = '同僚' WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-110';")));

        // The rest file first: refused, naming the check file.
        const QString restName = QFileInfo(first.RestFile).fileName();
        const QString checkName = QFileInfo(first.CheckFile).fileName();
        ASSERT_TRUE(QFile::copy(first.RestFile, ImportDir + u'/' + restName));
        ASSERT_TRUE(QFile::copy(first.CheckFile, ImportDir + u'/' + checkName));
        Env->Dialogs().Clear();
        ImportFileNamed(restName);
        const TRunView refused = Run();
        EXPECT_FALSE(refused.Opened);
        EXPECT_TRUE(BoxTexts().contains(first.CheckFile)) << BoxTexts().toStdString();
        EXPECT_EQ(StoredCount(rows[3]), 0);

        ImportFileNamed(checkName);
        const TRunView check = Run();
        ASSERT_EQ(check.Results.size(), 3) << check.ErrLogAll.toStdString();
        const QString changed = check.Text(QStringLiteral("MES_CHECKROWCHANGED"));
        const QString passed = check.Text(QStringLiteral("MES_CHECKROWSTORED"));
        if (stored) {
            EXPECT_EQ(check.Message, QStringList({passed, passed, passed}));
        } else {
            // The update not stored goes in; the colleague's part is left
            // and named; the new part is added though an equal one was there.
            EXPECT_EQ(check.Results[0], QStringLiteral("OK:U"));
            EXPECT_TRUE(check.Message[1].startsWith(changed.left(changed.indexOf(u'<'))))
                << check.Message[1].toStdString();
            EXPECT_TRUE(check.ErrLogAll.contains(check.Message[1].left(40))) << check.ErrLogAll.toStdString();
            EXPECT_EQ(check.Results[2], QStringLiteral("OK:I"));
        }
        EXPECT_EQ(StoredWithValues(rows[0]), 1);
        EXPECT_EQ(Query(QStringLiteral("SELECT BUNM FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-110'")),
                  QStringList({QStringLiteral("同僚")}));
        EXPECT_EQ(newParts(), 2);
        EXPECT_TRUE(check.RestFile.isEmpty() && check.CheckFile.isEmpty()) << check.ErrLogAll.toStdString();

        // Then the rest file goes in.
        ImportFileNamed(restName);
        EXPECT_EQ(Run().Results, QStringList({"OK:I"}));
        EXPECT_EQ(StoredCount(rows[3]), 1);
    }
}

// A save whose answer was lost and whose order could not be read back,
// stored all the same; a colleague then changes the quantity of every part
// it set. The parts it added carry the step ids it drew: its own, whatever
// their values now. The check file's import stores nothing again: no part
// is written back to the file's values, none added a second time.
TEST_F(PartsImportTest, APartTheSaveAddedIsKnownByItsStepIdsWhateverItsValuesNow)
{
    DefaultSettings();
    const QStringList rows = {QStringLiteral("SZ0001,A-100,シャフト改,5,"), QStringLiteral("SZ0001,A-930,新規,4,PT01"),
                              QStringLiteral("SZ0001,,無番,6,PT02")};
    WriteCsv(QStringList{kTitle} + rows);
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(LostSaveFaults({QStringLiteral("SZ0001")}, true));
    });
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    ClearFaults();
    ASSERT_EQ(StoredWithValues(rows[1]), 1);
    ASSERT_TRUE(Server->RunSql(QStringLiteral("UPDATE BUHINKOMST SET SURYO = SURYO + 100 WHERE SEIZONO = 'SZ0001' "
                                              "AND (BUBAN IN ('A-100', 'A-930') OR BUNM = '無番');")));
    const auto parts = [this] {
        return Query(QStringLiteral("SELECT COALESCE(BUBAN, ''), SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND "
                                    "(BUBAN IN ('A-100', 'A-930') OR BUNM = '無番') ORDER BY BUNO"));
    };
    const QStringList changed = parts();
    ASSERT_EQ(changed, QStringList({"A-100|105", "A-930|104", "|106"}));

    ASSERT_TRUE(ImportCopyOf(first.CheckFile));
    const TRunView check = Run();
    ASSERT_EQ(check.Results.size(), 3) << check.ErrLogAll.toStdString();
    // The parts it added named as changed since.
    EXPECT_EQ(check.Message.value(0), check.Text(QStringLiteral("MES_CHECKROWSTORED")));
    for (int r = 1; r < 3; ++r)
        EXPECT_TRUE(check.Message.value(r).contains(QStringLiteral("changed since by someone")) &&
                    check.Results.value(r).startsWith(QStringLiteral("OK:")))
            << check.Message.value(r).toStdString();
    EXPECT_EQ(parts(), changed);
    EXPECT_TRUE(check.RestFile.isEmpty() && check.CheckFile.isEmpty()) << check.ErrLogAll.toStdString();
}

// A save whose answer was lost and that stored nothing: another part takes
// the serial it drew, and the part it would have added and the part it
// would have updated are then set by the other PC's later file (the new
// part added by it). The check file imported after
// that, every question at its default, puts no older value back: its save
// not stored, its rows are read as the import that first read them did,
// and the later file's values hold. Answered Yes, the row is still not
// written over the part another file added since at another serial: left
// for the planner to compare. (Fault: a check file's rows of a save left out of the newer-values
// look-up; the added part went back to the check file's values.)
TEST_F(PartsImportTest, ACheckFilePutsNoOlderValueOverALaterFilesPart)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    const auto part = [&](const QString& Buban) {
        return Query(QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = '%1'")
                         .arg(Buban))
            .join(u';');
    };
    for (const int answer : {int(plat::mr::None), int(plat::mr::Yes)}) {
        SCOPED_TRACE(answer == plat::mr::Yes ? "answered Yes" : "the default answers");
        StartAfresh();
        DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-930,旧値,4,PT01"), QStringLiteral("SZ0001,A-100,旧値,5,")},
                 QStringLiteral("day1.csv"));
        ImportFileNamed(QStringLiteral("day1.csv"));
        const TRunView first = Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("SZ0001")}, false)); });
        ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
        ASSERT_EQ(part(QStringLiteral("A-930")), QString());
        NextSecond();
        {
            // Another part goes in first and takes the serial the save drew:
            // the save's part is then known as not stored.
            const TOtherPC pc2;
            WriteCsv({kTitle, QStringLiteral("SZ0001,A-940,別部品,1,PT01")}, QStringLiteral("other.csv"));
            ImportFileNamed(QStringLiteral("other.csv"));
            ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
            NextSecond();
            WriteCsv({kTitle, QStringLiteral("SZ0001,A-930,新値,9,PT01"), QStringLiteral("SZ0001,A-100,新値,6,")},
                     QStringLiteral("day2.csv"));
            ImportFileNamed(QStringLiteral("day2.csv"));
            ASSERT_EQ(Run().Results, QStringList({"OK:I", "OK:U"}));
        }
        NextSecond();
        ASSERT_TRUE(ImportCopyOf(first.CheckFile));
        Env->Dialogs().Clear();
        if (answer != plat::mr::None)
            Env->Dialogs().PushAnswer(answer);
        const TRunView check = Run();
        ASSERT_EQ(check.Results.size(), 2) << check.ErrLogAll.toStdString();
        if (answer == plat::mr::Yes) {
            // Its part added since by another file at another serial: left as
            // it is for the planner to compare, never written over.
            EXPECT_EQ(part(QStringLiteral("A-930")), QStringLiteral("新値|9")) << check.ErrLogAll.toStdString();
            EXPECT_TRUE(check.Message.value(0).contains(QStringLiteral("changed since by someone")))
                << check.Results.value(0).toStdString() << " / " << check.Message.value(0).toStdString();
        } else {
            EXPECT_EQ(part(QStringLiteral("A-930")), QStringLiteral("新値|9")) << check.ErrLogAll.toStdString();
            EXPECT_TRUE(check.Results[0].startsWith(QStringLiteral("SP:Passed over: its part was set by the import of "
                                                                  "day2.csv (its line 2) at ")))
                << check.Results[0].toStdString();
        }
        // The part the save would have updated, changed since, is left.
        EXPECT_EQ(part(QStringLiteral("A-100")), QStringLiteral("新値|6"));
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-930'"))
                      .value(0),
                  QStringLiteral("1"));
        EXPECT_TRUE(check.RestFile.isEmpty() && check.CheckFile.isEmpty()) << check.ErrLogAll.toStdString();
    }
}

// A save whose answer was lost and that stored nothing: a bolt without part
// number and a new part A-930. Another part goes in first and takes the
// bolt's serial; the other PC's later file then holds A-930 at newer values
// (the planner's update row of a part it takes for stored), which adds it
// at the very serial the save gave it. The check file's import, every
// question at its default, stores the bolt and passes A-930 over (the later
// file's values hold). (Fault put back: the part number at the save's
// serial taken as the save's own whatever its values, the save judged
// stored and the bolt passed over as in its order already, lost.)
TEST_F(PartsImportTest, APartOfTheSavesNumberAtItsSerialAddedByAnotherFileDoesNotMakeTheSaveStored)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    const QString bolt = QStringLiteral("SZ0001,,ボルト,4,");
    const auto query = [&](const QString& Where) {
        return Query(QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND %1").arg(Where));
    };
    WriteCsv({kTitle, bolt, QStringLiteral("SZ0001,A-930,旧値,4,")}, QStringLiteral("day1.csv"));
    ImportFileNamed(QStringLiteral("day1.csv"));
    const TRunView first = Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("SZ0001")}, false)); });
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    ASSERT_NO_FATAL_FAILURE(ClearFaults());
    ASSERT_EQ(query(QStringLiteral("BUNM = 'ボルト'")), QStringList());
    NextSecond();
    {
        const TOtherPC pc2;
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-940,別部品,1,")}, QStringLiteral("other.csv"));
        ImportFileNamed(QStringLiteral("other.csv"));
        ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
        NextSecond();
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-930,新値,9,")}, QStringLiteral("day2.csv"));
        ImportFileNamed(QStringLiteral("day2.csv"));
        ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
    }
    // The serials as the road needs them: A-930 where the save put it.
    const QStringList serials = Query(QStringLiteral(
        "SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO DESC LIMIT 2"));
    ASSERT_EQ(serials, QStringList({"A-930", "A-940"}));
    NextSecond();
    ASSERT_TRUE(ImportCopyOf(first.CheckFile));
    const TRunView check = Run();
    ASSERT_EQ(check.Results.size(), 2) << check.ErrLogAll.toStdString();
    EXPECT_EQ(check.Results[0], QStringLiteral("OK:I")) << check.ErrLogAll.toStdString();
    EXPECT_TRUE(check.Results[1].startsWith(QStringLiteral("SP:Passed over: its part was set by the import of "
                                                          "day2.csv (its line 2) at ")))
        << check.Results[1].toStdString();
    EXPECT_EQ(query(QStringLiteral("BUNM = 'ボルト'")), QStringList({"ボルト|4"}));
    EXPECT_EQ(query(QStringLiteral("BUBAN = 'A-930'")), QStringList({"新値|9"}));
    EXPECT_TRUE(check.RestFile.isEmpty() && check.CheckFile.isEmpty()) << check.ErrLogAll.toStdString();
}

// A save whose answer was lost leaves its rows undecided for every other
// import until its check file is imported: the kept file, corrected, or
// copied to another PC sharing the error-log folder, imported before the
// check file, passes them over naming that check file (they may be stored
// already); the check file then stores what the save did not. Whether the
// save stored its rows or not, each row ends stored once.
TEST_F(PartsImportTest, AKeptFileImportedBeforeItsCheckFileStoresNoRowOfTheUncertainSave)
{
    for (const bool otherPC : {false, true})
        for (const bool stored : {true, false}) {
            const std::string variant = std::string(otherPC ? "another PC" : "the same PC") +
                                        (stored ? ", the save stored its rows" : ", the save stored nothing");
            SCOPED_TRACE(variant);
            StartAfresh();
            DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
            // Rows add parts: a row stored twice is a part twice.
            Settings(kColumns, false, false);
            const QString a1 = QStringLiteral("SZ0001,U-1,新規,1,PT01"), a2 = QStringLiteral("SZ0001,U-2,新規,2,"),
                          b = QStringLiteral("SZ0002,U-3,新規,3,"), c = QStringLiteral("SZ0003,U-4,新規,4,PT99"),
                          cFixed = QStringLiteral("SZ0003,U-4,新規,4,PT01");
            // SZ0001's save: its answer lost, no read-back answers; c's
            // pattern is unknown, so the file is kept.
            WriteCsv({kTitle, a1, a2, b, c});
            const TRunView first = Run([&](TFrmQtx4410&) {
                Fault(LostSaveFaults({QStringLiteral("SZ0001")}, stored));
            });
            ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
            ASSERT_EQ(DataLinesOf(first.CheckFile), (QStringList{a1, a2}));
            ASSERT_NO_FATAL_FAILURE(ClearFaults());
            ASSERT_EQ(StoredCount(a1), stored ? 1 : 0);

            // The planner corrects c in the kept file and imports it before
            // the check file, here or on the other PC.
            std::unique_ptr<plat::IMachineIdentity> pc1;
            if (otherPC) {
                const QString otherDir = App->Path() + QStringLiteral("/pc2");
                ASSERT_TRUE(QDir().mkpath(otherDir));
                TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
                setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), otherDir);
                setup.UpdateFile();
                auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
                pc2->FHostName = QStringLiteral("pc-two");
                pc1 = plat::SetMachineIdentity(std::move(pc2));
                ImportDir = otherDir;
            }
            WriteCsv({kTitle, a1, a2, b, cFixed});
            Env->Dialogs().Clear();
            const TRunView kept = Run();
            ASSERT_TRUE(kept.Ran) << BoxTexts().toStdString();
            for (int row : {1, 2}) {
                const QString r = kept.Results.value(row - 1);
                EXPECT_TRUE(r.startsWith(QStringLiteral("SP:")) && r.contains(first.CheckFile) &&
                            r.contains(QStringLiteral("(its line %1)").arg(row + 1)))
                    << "row " << row << ": " << r.toStdString();
            }
            EXPECT_TRUE(kept.Results.value(2).startsWith(QStringLiteral("SP:"))) << kept.Results.value(2).toStdString();
            EXPECT_EQ(kept.Results.value(3), QStringLiteral("OK:I"));
            EXPECT_EQ(StoredCount(a1), stored ? 1 : 0);
            EXPECT_EQ(StoredCount(a2), stored ? 1 : 0);
            if (otherPC) {
                plat::SetMachineIdentity(std::move(pc1));
                ImportDir = App->Path() + QStringLiteral("/in");
                TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
                setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), ImportDir);
                setup.UpdateFile();
            }

            // Then the check file, as the rows named it: what the save did
            // not store goes in.
            ASSERT_TRUE(ImportCopyOf(first.CheckFile));
            const TRunView check = Run();
            ASSERT_TRUE(check.Ran) << BoxTexts().toStdString();
            EXPECT_EQ(check.Results, stored ? QStringList({"OK:" + check.Text("MES_CHECKROWSTORED"),
                                                           "OK:" + check.Text("MES_CHECKROWSTORED")})
                                            : QStringList({"OK:I", "OK:I"}));

            // A file holding those rows once more passes them over as stored.
            WriteCsv({kTitle, a1, a2}, QStringLiteral("again.csv"));
            ImportFileNamed(QStringLiteral("again.csv"));
            const TRunView again = Run();
            ASSERT_TRUE(again.Ran);
            for (const QString& r : again.Results)
                EXPECT_TRUE(r.startsWith(QStringLiteral("SP:")) && !r.contains(first.CheckFile)) << r.toStdString();

            int doubled = 0, lost = 0;
            for (const QString& row : {a1, a2, b, cFixed}) {
                const int n = StoredWithValues(row);
                EXPECT_EQ(n, 1) << row.toStdString();
                doubled += n > 1;
                lost += n == 0;
            }
            std::printf("the kept file before the check file (%s): 4 rows, %d stored once, %d doubled, %d lost\n",
                        variant.c_str(), 4 - doubled - lost, doubled, lost);
        }
}

// A check file's row that its import does not store (its order's save
// refused) goes into a check file again and stays undecided: the kept file,
// corrected and imported meanwhile (two of its three rows those of its
// first import: this file's), passes it over naming that next check file,
// whose import then stores it, once.
TEST_F(PartsImportTest, ACheckFilesRowNotStoredWaitsForTheNextCheckFile)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    Settings(kColumns, false, false);
    const QString a = QStringLiteral("SZ0001,V-1,新規,1,"), b = QStringLiteral("SZ0002,V-3,新規,3,"),
                  c = QStringLiteral("SZ0003,V-2,新規,2,PT99"), cFixed = QStringLiteral("SZ0003,V-2,新規,2,PT01");
    WriteCsv({kTitle, a, b, c});
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(LostSaveFaults({QStringLiteral("SZ0001")}, false));
    });
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    ASSERT_EQ(StoredWithValues(b), 1);
    ASSERT_NO_FATAL_FAILURE(ClearFaults());
    // The check file's import: the save found not stored, the row sent
    // again, and that save refused.
    ASSERT_TRUE(ImportCopyOf(first.CheckFile));
    const TRunView check = Run(
        [&](TFrmQtx4410&) { Fault(R"({"op":"save","seizono":"SZ0001","action":"status","status":500})"); });
    ASSERT_NO_FATAL_FAILURE(ClearFaults());
    ASSERT_EQ(StoredCount(a), 0);
    ASSERT_FALSE(check.CheckFile.isEmpty()) << check.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(check.CheckFile), QStringList{a});

    WriteCsv({kTitle, a, b, cFixed});
    ImportFileNamed(QStringLiteral("parts.csv"));
    const TRunView kept = Run();
    EXPECT_TRUE(kept.Results.value(0).startsWith(QStringLiteral("SP:")) &&
                kept.Results.value(0).contains(check.CheckFile))
        << kept.Results.value(0).toStdString() << "\n"
        << kept.ErrLogAll.toStdString() << BoxTexts().toStdString();
    EXPECT_TRUE(kept.Results.value(1).startsWith(QStringLiteral("SP:"))) << kept.Results.value(1).toStdString();
    EXPECT_EQ(kept.Results.value(2), QStringLiteral("OK:I"));
    EXPECT_EQ(StoredCount(a), 0);

    ASSERT_TRUE(ImportCopyOf(check.CheckFile));
    EXPECT_EQ(Run().Results, QStringList{"OK:I"});
    EXPECT_EQ(StoredWithValues(a), 1);
    EXPECT_EQ(StoredWithValues(b), 1);
    EXPECT_EQ(StoredWithValues(cFixed), 1);
}

// A lost save of 30 rows of one order (25 new parts, 5 updates), whose
// check file is then saved again by an editor or a spreadsheet, or loses
// its note: its import decides every row by the save that carried it, found
// by what the row stores, so each row ends stored once, each update keeps
// its values, and no new check file is written.
TEST_F(PartsImportTest, ACheckFileSavedAgainOrWithoutItsNoteIsDecidedByItsRows)
{
    const QStringList columns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "NOUKIYMD"};
    const QString title = QStringLiteral("order,part,name,qty,pattern,due");
    QStringList before, rows;
    for (int i = 1; i <= 5; ++i) {
        before << QStringLiteral("SZ0001,Y-U%1,旧,1,,2027/01/11").arg(i);
        rows << QStringLiteral("SZ0001,Y-U%1,更新,%2,,2027/01/11").arg(i).arg(i + 10);
    }
    // New parts without part number: a row stored twice is a part twice.
    for (int i = 1; i <= 25; ++i)
        rows << QStringLiteral("SZ0001,,新規%1,%1,,2027/01/11").arg(i);
    // How often a row's part is stored with its values (name and quantity
    // tell each apart).
    const auto stored = [&](const QString& Row) {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = '%1' AND "
                                    "SURYO = %2")
                         .arg(Row.section(u',', 2, 2), Row.section(u',', 3, 3)))
            .value(0)
            .toInt();
    };
    enum class TEdit { LineEnds, ShortDates, NoteGone };
    const struct
    {
        const char* What;
        TEdit Edit;
        bool Stored; // the save whose answer was lost stored its rows
    } cases[] = {
        {"re-saved with LF line ends, the save not stored", TEdit::LineEnds, false},
        {"re-saved with short dates, the save stored", TEdit::ShortDates, true},
        {"its note gone, the save not stored", TEdit::NoteGone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        StartAfresh();
        const QString errLog = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
        Settings(columns, true, false);
        WriteCsv(QStringList{title} + before, QStringLiteral("before.csv"));
        ImportFileNamed(QStringLiteral("before.csv"));
        ASSERT_EQ(Run().Results.size(), 5);
        ImportFileNamed(QStringLiteral("parts.csv"));
        WriteCsv(QStringList{title} + rows);
        const TRunView first = Run([&](TFrmQtx4410&) {
            Fault(LostSaveFaults({QStringLiteral("SZ0001")}, c.Stored));
        });
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
        ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_EQ(DataLinesOf(first.CheckFile).mid(1), rows);
        ASSERT_EQ(stored(rows[0]), c.Stored ? 1 : 0);
        ASSERT_EQ(stored(rows[5]), c.Stored ? 1 : 0);

        const QString checkName = QFileInfo(first.CheckFile).fileName();
        QByteArray bytes;
        {
            QFile f(first.CheckFile);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        switch (c.Edit) {
        case TEdit::LineEnds:
            bytes.replace("\r\n", "\n");
            break;
        case TEdit::ShortDates:
            bytes.replace("2027/01/11", "2027/1/11");
            break;
        case TEdit::NoteGone:
            ASSERT_TRUE(QFile::remove(RunSettingsNotePath(errLog, checkName)));
            break;
        }
        {
            QFile f(ImportDir + u'/' + checkName);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        ImportFileNamed(checkName);
        Env->Dialogs().Clear();
        const TRunView check = Run();
        ASSERT_TRUE(check.Ran) << BoxTexts().toStdString();
        EXPECT_EQ(check.Results.size(), 30);
        EXPECT_TRUE(check.CheckFile.isEmpty() && check.RestFile.isEmpty()) << check.ErrLogAll.toStdString();
        int once = 0;
        for (const QString& row : rows) {
            EXPECT_EQ(stored(row), 1) << row.toStdString();
            once += stored(row) == 1;
        }
        // The updates: each part once, with its values.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(StoredCount(rows[i]), 1) << rows[i].toStdString();
        std::printf("a check file %s: 30 rows, %d stored once with their values\n", c.What, once);
    }
}

// A check file whose rows no save can decide (what decides their save was
// deleted): its import asks, naming each row with its order and part number
// and why. The default answer, Cancel: nothing is imported, and the check
// file stays. Yes then: each is stored once and noted stored, so another
// file holding them passes them over.
TEST_F(PartsImportTest, RowsNoSaveCanDecideAreAskedAboutAndImportedOnThePlannersWord)
{
    const QString errLog = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    Settings(kColumns, false, false);
    const QStringList rows = {QStringLiteral("SZ0001,Z-1,新規,1,"), QStringLiteral("SZ0001,,新規,2,"),
                              QStringLiteral("SZ0001,Z-3,新規,3,")};
    WriteCsv(QStringList{kTitle} + rows);
    const auto stored = [&](const QString& Row) { return StoredByNameAndQuantity(Row); };
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(LostSaveFaults({QStringLiteral("SZ0001")}, false));
    });
    ASSERT_NO_FATAL_FAILURE(ClearFaults());
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    const QStringList sent = QDir(errLog).entryList({QStringLiteral(".qtxsent-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_TRUE(QFile::remove(QDir(errLog).filePath(sent.first())));

    const QString asked = QStringLiteral("line 2, order SZ0001, part number Z-1 (");
    const QString askedNoPart = QStringLiteral("line 3, order SZ0001, no part number (");
    const TRunView cancelled = ImportCheckCopy(first.CheckFile, 0);
    EXPECT_TRUE(BoxTexts().contains(asked) && BoxTexts().contains(askedNoPart)) << BoxTexts().toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(stored(row), 0) << row.toStdString();
    EXPECT_TRUE(cancelled.CheckFile.isEmpty()) << cancelled.ErrLogAll.toStdString();
    EXPECT_TRUE(QFile::exists(ImportDir + u'/' + QFileInfo(first.CheckFile).fileName()));

    const TRunView yes = ImportCheckCopy(first.CheckFile, plat::mr::Yes);
    EXPECT_TRUE(BoxTexts().contains(asked) && BoxTexts().contains(askedNoPart)) << BoxTexts().toStdString();
    EXPECT_EQ(yes.Results, QStringList({"OK:I", "OK:I", "OK:I"})) << yes.ErrLogAll.toStdString();
    EXPECT_TRUE(yes.CheckFile.isEmpty() && yes.RestFile.isEmpty()) << yes.ErrLogAll.toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(stored(row), 1) << row.toStdString();

    WriteCsv(QStringList{kTitle} + rows, QStringLiteral("again.csv"));
    ImportFileNamed(QStringLiteral("again.csv"));
    Env->Dialogs().Clear();
    const TRunView again = Run();
    ASSERT_EQ(again.Results.size(), 3);
    for (const QString& r : again.Results)
        EXPECT_TRUE(r.startsWith(QStringLiteral("SP:"))) << r.toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(stored(row), 1) << row.toStdString();
}

// A check file's rows equal to rows another file stored after its save was
// sent (the same standard part in today's file and in another planner's
// file, each meant once for its file) are rows of the save it decides all
// the same: its import decides them by that save and stores what it did
// not, never passing them over as waiting for itself. After it, a file of
// that save's own kin (its copy) finds them decided: stored by the check
// file's import, not "whose answer is not known yet". Faults: the save's
// rows taken only from the row's first standing (the other file's, stored
// after the save began: the check file passed its bolt over, naming
// itself); and a row judged by its earliest note of its file's kin, the
// lost save's undecided one (the copy passed its rows over as not known
// yet).
TEST_F(PartsImportTest, ACheckFileDecidesItsRowsThatAnotherFileStoredSince)
{
    DefaultSettings();
    const QString bolt = QStringLiteral("SZ0001,,ボルト,4,");
    const QStringList mine = {bolt, QStringLiteral("SZ0001,W-301,新規1,2,"), QStringLiteral("SZ0001,W-302,新規2,2,")};
    const QStringList other = {bolt, QStringLiteral("SZ0001,W-201,部品1,1,"), QStringLiteral("SZ0001,W-202,部品2,1,")};
    const auto bolts = [&] {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = 'ボルト'"))
            .value(0)
            .toInt();
    };
    // Today's file: the save's answer lost, nothing stored.
    WriteCsv(QStringList{kTitle} + mine, QStringLiteral("day2.csv"));
    ImportFileNamed(QStringLiteral("day2.csv"));
    const TRunView lost = Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("SZ0001")}, false)); });
    ASSERT_FALSE(lost.CheckFile.isEmpty()) << lost.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(lost.CheckFile), mine);
    ASSERT_NO_FATAL_FAILURE(ClearFaults());
    ASSERT_EQ(bolts(), 0);
    // Another planner's file, a second or more after that save: its bolt
    // is a part of its own beside that undecided save, stored. (A row
    // stored by the second the lost save's run began is found as sent
    // again by that save on purpose, another road.)
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    WriteCsv(QStringList{kTitle} + other, QStringLiteral("other.csv"));
    ImportFileNamed(QStringLiteral("other.csv"));
    ASSERT_EQ(Run().Results, QStringList({"OK:I", "OK:I", "OK:I"}));
    ASSERT_EQ(bolts(), 1);

    ASSERT_TRUE(ImportCopyOf(lost.CheckFile));
    const TRunView check = Run();
    ASSERT_TRUE(check.Ran) << BoxTexts().toStdString();
    EXPECT_EQ(check.Results, QStringList({"OK:I", "OK:I", "OK:I"})) << check.ErrLogAll.toStdString();
    EXPECT_EQ(bolts(), 2);
    for (const QString& row : mine.mid(1))
        EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
    EXPECT_TRUE(check.CheckFile.isEmpty() && check.RestFile.isEmpty()) << check.ErrLogAll.toStdString();

    // A copy of today's file: every row stored by its own kin, none waiting.
    WriteCsv(QStringList{kTitle} + mine, QStringLiteral("copy-day2.csv"));
    ImportFileNamed(QStringLiteral("copy-day2.csv"));
    const TRunView copy = Run({}, [](TFrmQtx4410&, TRunView& View) {
        View.Texts["MES_ROWSTOREDBEFORE"] = gloOrvelLib_GetCaption(QStringLiteral("MES_ROWSTOREDBEFORE"));
    });
    ASSERT_TRUE(copy.Ran) << BoxTexts().toStdString();
    const QString before = copy.Text(QStringLiteral("MES_ROWSTOREDBEFORE"));
    ASSERT_EQ(copy.Results.size(), 3);
    for (const QString& r : copy.Results)
        EXPECT_TRUE(r.startsWith(QStringLiteral("SP:") + before.left(before.indexOf(u'<'))) &&
                    r.contains(QFileInfo(lost.CheckFile).fileName()))
            << r.toStdString();
    EXPECT_EQ(bolts(), 2);
    for (const QString& row : mine.mid(1))
        EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
}

// A save of standard parts alone (no part number, no steps), its answer
// lost; a second later another planner's file adds the same bolt and washer
// to that order. Not stored, the other file's parts take the serials the
// save gave its own, alike in all: the check file's import counts the parts
// the order holds from those serials on against the equal rows the memory
// says other files stored since the save, and stores the save's rows. Stored,
// the other file's parts come after the save's: passed over. Fault put back
// (the check file's judgement without the memory's counts): the save not
// stored was taken as stored, its bolt and washer lost (1 each, not 2).
TEST_F(PartsImportTest, ACheckFileOfStandardPartsCountsTheEqualPartsAnotherFileAddedSince)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "the lost save stored" : "the lost save not stored");
        StartAfresh();
        DefaultSettings();
        const QStringList mine = {QStringLiteral("SZ0001,,ボルト,4,"), QStringLiteral("SZ0001,,ワッシャ,4,")};
        // Two rows of five equal to the save's: another file (a file is
        // an earlier one's kin when more than half of it is).
        const QStringList other = {mine[0], mine[1], QStringLiteral("SZ0001,W-201,部品1,1,"),
                                   QStringLiteral("SZ0001,W-202,部品2,1,"), QStringLiteral("SZ0001,W-203,部品3,1,")};
        const auto count = [&](const char* Name) {
            return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = '%1'")
                             .arg(QString::fromUtf8(Name)))
                .value(0)
                .toInt();
        };
        WriteCsv(QStringList{kTitle} + mine, QStringLiteral("day2.csv"));
        ImportFileNamed(QStringLiteral("day2.csv"));
        const TRunView lost = Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("SZ0001")}, stored)); });
        ASSERT_FALSE(lost.CheckFile.isEmpty()) << lost.ErrLogAll.toStdString();
        ASSERT_EQ(DataLinesOf(lost.CheckFile), mine);
        ASSERT_NO_FATAL_FAILURE(ClearFaults());
        ASSERT_EQ(count("ボルト"), stored ? 1 : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        WriteCsv(QStringList{kTitle} + other, QStringLiteral("other.csv"));
        ImportFileNamed(QStringLiteral("other.csv"));
        ASSERT_EQ(Run().Results, QStringList({"OK:I", "OK:I", "OK:I", "OK:I", "OK:I"}));
        ASSERT_EQ(count("ボルト"), stored ? 2 : 1);

        ASSERT_TRUE(ImportCopyOf(lost.CheckFile));
        const TRunView check = Run();
        ASSERT_TRUE(check.Ran) << BoxTexts().toStdString();
        ASSERT_EQ(check.Results.size(), 2);
        for (const QString& r : check.Results)
            EXPECT_TRUE(r.startsWith(QStringLiteral("OK:"))) << r.toStdString() << check.ErrLogAll.toStdString();
        EXPECT_EQ(count("ボルト"), 2);
        EXPECT_EQ(count("ワッシャ"), 2);
        EXPECT_TRUE(check.CheckFile.isEmpty() && check.RestFile.isEmpty()) << check.ErrLogAll.toStdString();
    }
}
