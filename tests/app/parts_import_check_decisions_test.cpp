// A check file's rows decided end to end: the part a save added is known by
// the part serial the save gave it, whatever a colleague did to it since;
// the planner's answers to the question about rows no save can decide each
// end the rows' road.

#include <cstdio>

#include "parts_import_fixture.h"

namespace {

class CheckDecisionsTest : public PartsImportTest
{
};

// A save of 55 added parts, stored, its answer lost and its orders not
// readable back. A colleague then applies the process pattern of the 25
// parts of one order again (the same steps under new step ids) and changes
// the quantity of the 30 parts without pattern of the other (5 of them
// without part number). The check file's import, with "Update the same part
// number" unticked or ticked: every row passed over and named as changed
// since; no part added again, none written back, the new steps kept.
TEST_F(CheckDecisionsTest, APartTheSaveAddedIsKnownByItsSerialWhateverWasDoneToItSince)
{
    for (const bool unique : {false, true}) {
        SCOPED_TRACE(unique ? "Update the same part number ticked" : "unticked");
        StartAfresh();
        Settings(kColumns, unique, false);
        AddEmptyOrder(QStringLiteral("PA0001"));
        AddEmptyOrder(QStringLiteral("PB0001"));
        QStringList rows;
        for (int i = 1; i <= 25; ++i)
            rows << QStringLiteral("PA0001,PA-%1,新規,%2,PT01").arg(i, 2, 10, QLatin1Char('0')).arg(i);
        for (int i = 1; i <= 25; ++i)
            rows << QStringLiteral("PB0001,PB-%1,購入品,%2,").arg(i, 2, 10, QLatin1Char('0')).arg(i);
        for (int i = 1; i <= 5; ++i)
            rows << QStringLiteral("PB0001,,標準品%1,%2,").arg(i).arg(i + 30);
        WriteCsv(QStringList{kTitle} + rows);
        const TRunView first =
            Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("PA0001"), QStringLiteral("PB0001")}, true)); });
        ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_EQ(DataLinesOf(first.CheckFile), rows);
        ClearFaults();
        const auto count = [this](const QString& Sql) { return Query(Sql).value(0).toInt(); };
        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'PA0001'")), 25);
        ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'PB0001'")), 30);
        const int steps = count(QStringLiteral("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'PA0001'"));
        ASSERT_GE(steps, 25);

        // The colleague's work.
        ASSERT_TRUE(Server->RunSql(
            QStringLiteral("UPDATE KEIKAKUOPT SET KMSEQNO = KMSEQNO + 500000 WHERE KMSEQNO IN "
                           "(SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = 'PA0001');"
                           "UPDATE KEIKAKUMST SET KMSEQNO = KMSEQNO + 500000 WHERE SEIZONO = 'PA0001';"
                           "UPDATE BUHINKOMST SET SURYO = SURYO + 100 WHERE SEIZONO = 'PB0001';")));
        const auto parts = [this](const QString& Order) {
            return Query(QStringLiteral("SELECT BUNO, COALESCE(BUBAN, ''), BUNM, SURYO FROM BUHINKOMST WHERE "
                                        "SEIZONO = '%1' ORDER BY BUNO")
                             .arg(Order));
        };
        const QStringList patterned = parts(QStringLiteral("PA0001")), bought = parts(QStringLiteral("PB0001"));
        const QStringList newSteps = Query(QStringLiteral("SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = 'PA0001'"));

        const TRunView check = ImportCheckCopy(first.CheckFile);
        ASSERT_EQ(check.Results.size(), rows.size()) << check.ErrLogAll.toStdString();
        const int addedAgain = count(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO IN ('PA0001', "
                                                    "'PB0001')")) -
                               55;
        // Of the parts the save added, those holding the file's quantity again.
        const int writtenBack = count(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'PB0001' AND "
                                                     "SURYO < 100 AND BUNO <= %1")
                                          .arg(bought.last().section(u'|', 0, 0)));
        std::printf("%s: added again %d, written back %d, passed over %d of %d\n", unique ? "ticked" : "unticked",
                    addedAgain, writtenBack,
                    static_cast<int>(check.Message.filter(QStringLiteral("is passed over")).size()),
                    static_cast<int>(check.Results.size()));
        EXPECT_EQ(addedAgain, 0);
        EXPECT_EQ(writtenBack, 0);
        EXPECT_EQ(parts(QStringLiteral("PA0001")), patterned);
        EXPECT_EQ(parts(QStringLiteral("PB0001")), bought);
        EXPECT_EQ(Query(QStringLiteral("SELECT KMSEQNO FROM KEIKAKUMST WHERE SEIZONO = 'PA0001'")), newSteps);
        // Each row passed over, named as changed since.
        for (int r = 0; r < check.Results.size(); ++r) {
            EXPECT_EQ(check.Results[r].left(3), QStringLiteral("OK:")) << check.Results[r].toStdString();
            EXPECT_TRUE(check.Message[r].contains(QStringLiteral("changed since by someone")) &&
                        check.Message[r].contains(QStringLiteral("passed over")))
                << rows[r].toStdString() << ": " << check.Message[r].toStdString();
        }
        EXPECT_TRUE(check.CheckFile.isEmpty() && check.RestFile.isEmpty()) << check.ErrLogAll.toStdString();
    }
}

// The serial alone is not the save's: a save of parts without steps and
// without part number never stored (its answer lost, its order not
// readable back); another file then adds parts to the order, which take the
// same serials. The check file's import finds other parts there and stores
// its rows, each once.
TEST_F(CheckDecisionsTest, APartAddedSinceUnderTheSerialOfASaveNeverStoredIsNotTheSaves)
{
    Settings(kColumns, false, false);
    AddEmptyOrder(QStringLiteral("PC0001"));
    const QStringList rows = {QStringLiteral("PC0001,,標準品1,1,"), QStringLiteral("PC0001,,標準品2,2,")};
    WriteCsv(QStringList{kTitle} + rows);
    const TRunView first = Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("PC0001")}, false)); });
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    ClearFaults();
    const auto serials = [this](const QString& Where) {
        return Query(QStringLiteral("SELECT BUNO FROM BUHINKOMST WHERE SEIZONO = 'PC0001' AND %1 ORDER BY BUNO")
                         .arg(Where));
    };
    ASSERT_TRUE(serials(QStringLiteral("1 = 1")).isEmpty());

    WriteCsv({kTitle, QStringLiteral("PC0001,,別品1,5,"), QStringLiteral("PC0001,,別品2,6,")},
             QStringLiteral("other.csv"));
    ImportFileNamed(QStringLiteral("other.csv"));
    ASSERT_EQ(Run().Results, QStringList({"OK:I", "OK:I"}));
    const QStringList taken = serials(QStringLiteral("BUNM LIKE '別品%'"));
    ASSERT_EQ(taken.size(), 2);

    const TRunView check = ImportCheckCopy(first.CheckFile);
    EXPECT_EQ(check.Results, QStringList({"OK:I", "OK:I"})) << check.ErrLogAll.toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(StoredByNameAndQuantity(row), 1) << row.toStdString();
    // The save's serials were the ones the other file's parts took.
    EXPECT_EQ(serials(QStringLiteral("BUNM LIKE '別品%'")), taken);
    EXPECT_TRUE(check.CheckFile.isEmpty() && check.RestFile.isEmpty()) << check.ErrLogAll.toStdString();
}

// Rows no save can decide (what decides their save was deleted), their
// parts stored by the save whose answer was lost: No at the question (the
// planner found the parts in the suite) notes them stored and passes them
// over; no new check file is written, and the results say so. The same
// check file again is refused as stored whole; saved again by an editor,
// and the file itself, pass them over without that question.
TEST_F(CheckDecisionsTest, NoAtTheQuestionAboutRowsNoSaveCanDecideNotesThemStored)
{
    const QString errLog = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    Settings(kColumns, false, false);
    const QStringList rows = {QStringLiteral("SZ0001,Z-1,新規,1,"), QStringLiteral("SZ0001,,新規,2,"),
                              QStringLiteral("SZ0001,Z-3,新規,3,PT01")};
    WriteCsv(QStringList{kTitle} + rows);
    const auto stored = [&](const QString& Row) { return StoredByNameAndQuantity(Row); };
    const TRunView first = Run([&](TFrmQtx4410&) { Fault(LostSaveFaults({QStringLiteral("SZ0001")}, true)); });
    ClearFaults();
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    for (const QString& row : rows)
        ASSERT_EQ(stored(row), 1) << row.toStdString();
    const QStringList sent = QDir(errLog).entryList({QStringLiteral(".qtxsent-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_TRUE(QFile::remove(QDir(errLog).filePath(sent.first())));

    const TRunView no = ImportCheckCopy(first.CheckFile, plat::mr::No);
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes.front().Box.Text.contains(QStringLiteral("line 2, order SZ0001, part number Z-1 (")))
        << boxes.front().Box.Text.toStdString();
    // The question gives each answer's end, and Cancel has the focus.
    EXPECT_TRUE(boxes.front().Box.Text.contains(QStringLiteral("No: their parts are there")))
        << boxes.front().Box.Text.toStdString();
    ASSERT_GE(boxes.front().Box.DefaultButton, 0);
    EXPECT_EQ(boxes.front().Box.Buttons[static_cast<std::size_t>(boxes.front().Box.DefaultButton)].ModalResult,
              plat::mr::Cancel);
    ASSERT_EQ(no.Results.size(), 3) << no.ErrLogAll.toStdString();
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(no.Results[r].startsWith(QStringLiteral("SP:"))) << no.Results[r].toStdString();
        EXPECT_TRUE(no.Message[r].contains(QStringLiteral("noted stored on that word"))) << no.Message[r].toStdString();
    }
    EXPECT_TRUE(no.CheckFile.isEmpty() && no.RestFile.isEmpty()) << no.ErrLogAll.toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(stored(row), 1) << row.toStdString();

    // The same check file again: refused at Open, every row of it stored.
    const TRunView same = ImportCheckCopy(first.CheckFile);
    EXPECT_FALSE(same.Ran);
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("stored every row of it"))) << BoxTexts().toStdString();
    // Saved again by an editor (other line ends), then the file itself:
    // every row passed over as stored, with no question about rows that
    // cannot be decided.
    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "the check file saved again by an editor" : "the file again");
        if (check) {
            QFile f(first.CheckFile);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString name = QFileInfo(first.CheckFile).fileName();
            QFile copy(ImportDir + u'/' + name);
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
            copy.write(f.readAll().replace("\r\n", "\n"));
            ImportFileNamed(name);
        } else {
            WriteCsv(QStringList{kTitle} + rows, QStringLiteral("again.csv"));
            ImportFileNamed(QStringLiteral("again.csv"));
        }
        Env->Dialogs().Clear();
        const TRunView again = Run();
        EXPECT_FALSE(BoxTexts().contains(QStringLiteral("cannot be decided"))) << BoxTexts().toStdString();
        ASSERT_EQ(again.Results.size(), 3) << BoxTexts().toStdString() << again.Results.join(u'\n').toStdString();
        for (const QString& r : again.Results)
            EXPECT_TRUE(r.startsWith(QStringLiteral("SP:"))) << r.toStdString();
        EXPECT_TRUE(again.CheckFile.isEmpty() && again.RestFile.isEmpty()) << again.ErrLogAll.toStdString();
        for (const QString& row : rows)
            EXPECT_EQ(stored(row), 1) << row.toStdString();
    }
}

} // namespace
