// The faults users reported of the rows stored, at the users' sizes.
//
// Each fault the memory of stored rows had, run again at the size the users
// reported it, counted from the stand-in's database: how many rows are
// stored once, twice (or more) and not at all, where each row of the file is
// meant to be stored once (a row a file holds twice: twice). Opt-in
// (QTX_FINDINGS=1): together they take about a minute.

#include "parts_import_fixture.h"

namespace {

// Rows meant to be stored Needed times and stored Stored times, summed.
struct TRowTally
{
    int Rows = 0, Once = 0, Twice = 0, Lost = 0;

    void Add(int Stored, int Needed = 1)
    {
        Rows += Needed;
        Once += std::min(Stored, Needed);
        Twice += std::max(0, Stored - Needed);
        Lost += Needed - std::min(Stored, Needed);
    }
    void Print(int Finding, const QString& More) const
    {
        std::printf("finding %d: %d rows, once %d, twice %d, lost %d%s\n", Finding, Rows, Once, Twice, Lost,
                    More.isEmpty() ? "" : (QStringLiteral(" (") + More + u')').toUtf8().constData());
        std::fflush(stdout);
    }
};

// How many results start with Prefix ("OK:", "SP:", "NG:", ...).
int ResultsStarting(const QStringList& Results, const char* Prefix)
{
    return static_cast<int>(Results.filter(QRegularExpression(u'^' + QRegularExpression::escape(QLatin1String(Prefix))))
                                .size());
}

// Each row's result without its message ("OK:I SP NG ..."), for a line of figures.
QString RowResultCodes(const QStringList& Results)
{
    QStringList codes;
    for (const QString& r : Results)
        codes << (r.startsWith(QStringLiteral("OK:")) ? r : r.section(u':', 0, 0));
    return codes.join(u' ');
}

class PartsImportFindingsTest : public PartsImportTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QTX_FINDINGS") != QStringLiteral("1"))
            GTEST_SKIP() << "set QTX_FINDINGS=1 to measure the reported faults at the users' sizes";
        PartsImportTest::SetUp();
    }

    // Orders without parts named Prefix0001, Prefix0002, ...
    QStringList AddEmptyOrders(const QString& Prefix, int Count) const
    {
        QStringList orders;
        for (int i = 1; i <= Count; ++i) {
            orders << Prefix + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
            AddEmptyOrder(orders.back());
        }
        return orders;
    }

    // The number of parts of each part number of the orders that start so.
    std::map<QString, int> PartsByNumber(const QString& OrderPrefix) const
    {
        std::map<QString, int> parts;
        for (const QString& row :
             Query(QStringLiteral("SELECT BUBAN, COUNT(*) FROM BUHINKOMST WHERE SEIZONO LIKE '%1%' GROUP BY BUBAN")
                       .arg(OrderPrefix)))
            parts[row.section(u'|', 0, 0)] = row.section(u'|', 1, 1).toInt();
        return parts;
    }

    // Copies a rest or check file the run wrote into the import folder and
    // imports it, as the user's guide says.
    TRunView ImportRunFile(const QString& Path)
    {
        EXPECT_TRUE(ImportCopyOf(Path)) << Path.toStdString();
        return Run();
    }
};

} // namespace

// The second program of finding 1: opens the file of its settings at once,
// clicks Import at the moment QTX_SECOND_PROGRAM_CLICK_AT (SteadyMs(); the
// clock is the machine's, shared by both processes), answers the question
// about rows stored before with its default button (No), and writes what it
// saw to QTX_SECOND_PROGRAM_REPORT; skipped in a normal run.
TEST(PartsImportSecondProgram, ImportsAtTheMomentGiven)
{
    const QString appDir = qEnvironmentVariable("QTX_SECOND_PROGRAM_APP");
    if (appDir.isEmpty())
        GTEST_SKIP() << "started only by PartsImportFindingsTest.Finding1TwoProgramsImportOneFileAtOnce";
    const long long clickAt = qEnvironmentVariable("QTX_SECOND_PROGRAM_CLICK_AT").toLongLong();
    TProgramRunEnv env(appDir);
    plat::SetHttpCaFile(TestCaFile());
    QStringList report;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        w.meiOpenClick();
        if (w.CsvFile()) {
            report << QStringLiteral("opened\t%1").arg(SteadyMs());
            while (SteadyMs() < clickAt) {
                QCoreApplication::processEvents();
                QThread::msleep(2);
            }
            report << QStringLiteral("click\t%1").arg(SteadyMs());
            w.meiImportClick();
            w.WaitForRun();
            report << QStringLiteral("ended\t%1").arg(SteadyMs());
            QStringList results;
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                QString r;
                results << (w.ImpManager()->Results().TryGetValue(row, r) ? r : QStringLiteral("<none>"));
            }
            report << QStringLiteral("stored\t%1").arg(ResultsStarting(results, "OK:"));
            report << QStringLiteral("passed\t%1").arg(ResultsStarting(results, "SP:"));
            report << QStringLiteral("rest\t") + w.LastRestFile();
            report << QStringLiteral("check\t") + w.LastCheckFile();
            const QString ask = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ROWSSTOREDBEFOREASK"),
                                                           {QStringLiteral("#"), QString(), QString(), QString(),
                                                            QString()})
                                    .section(u'#', 0, 0);
            for (const auto& box : env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
                if (box.Box.Text.startsWith(ask))
                    report << QStringLiteral("asked\t%1\t%2").arg(box.Result).arg(box.Box.Text.simplified());
        }
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    QFile f(qEnvironmentVariable("QTX_SECOND_PROGRAM_REPORT"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(report.join(u'\n').toUtf8() + '\n');
}

// Finding 1: two PCs import the same 2,500-row file of ~50 orders that add
// parts (a part number names no part to update: a row stored twice is a
// part added twice); the second clicks Import 2-4 s after the first, while
// the first still imports, and answers No to the question about rows stored
// before. Then the rest files both left are imported, as the guide says.
TEST_F(PartsImportFindingsTest, Finding1TwoProgramsImportOneFileAtOnce)
{
    for (const int delayMs : {2000, 3000, 4000}) {
        SCOPED_TRACE(delayMs);
        StartAfresh();
        const QString errLogDir = App->Path() + QStringLiteral("/sharedlog");
        const QString otherDir = App->Path() + QStringLiteral("/in2");
        ASSERT_TRUE(QDir().mkpath(errLogDir) && QDir().mkpath(otherDir));
        Settings(kColumns, false, false);
        UseFolders(ImportDir, errLogDir);
        const QStringList orders = AddEmptyOrders(QStringLiteral("FA"), 50);
        QStringList rows;
        for (int r = 0; r < 2500; ++r)
            rows << QStringLiteral("%1,F1-%2,新規,%3,")
                        .arg(orders[r / 50])
                        .arg(r + 1, 4, 10, QLatin1Char('0'))
                        .arg(r % 9 + 1);
        WriteCsv(QStringList{kTitle} + rows);
        {
            QFile f(otherDir + QStringLiteral("/parts.csv"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(plat::ToSystemCodePageLossy((QStringList{kTitle} + rows).join(QStringLiteral("\r\n")) +
                                                QStringLiteral("\r\n")));
        }
        const QString reportPath = App->Path() + QStringLiteral("/second.txt");
        std::atomic<bool> fired{false};
        pid_t child = 0;
        long long clickedMs = 0, endedMs = 0;
        // A server as busy as the users': each order's save takes 150 ms
        // more (both programs'), so that the first still imports when the
        // second clicks (on a quiet stand-in the whole file takes ~2.5 s).
        QByteArray slowSaves = "[";
        for (const QString& order : orders)
            slowSaves += (slowSaves.size() > 1 ? "," : "") +
                         QStringLiteral(R"({"op":"save","seizono":"%1","action":"delay","delayMs":150,"count":2})")
                             .arg(order)
                             .toUtf8();
        const TRunView first = Run(
            [&](TFrmQtx4410&) {
                Fault(slowSaves + "]");
                clickedMs = SteadyMs();
                // The second PC starts at the first's first request (its
                // settings name the other folder from then on) and clicks
                // Import delayMs after the first's click.
                plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
                    if (QUrl(Url).path().startsWith(QStringLiteral("/api/test/")) || fired.exchange(true))
                        return;
                    UseFolders(otherDir, errLogDir);
                    qputenv("QTX_SECOND_PROGRAM_APP", App->Path().toUtf8());
                    qputenv("QTX_SECOND_PROGRAM_CLICK_AT", QByteArray::number(clickedMs + delayMs));
                    qputenv("QTX_SECOND_PROGRAM_REPORT", reportPath.toUtf8());
                    qputenv("QT_QPA_PLATFORM", "offscreen");
                    child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportSecondProgram.ImportsAtTheMomentGiven"});
                    qunsetenv("QTX_SECOND_PROGRAM_APP");
                });
            },
            [&](TFrmQtx4410&, TRunView&) { endedMs = SteadyMs(); });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(fired);
        ASSERT_GT(child, 0);
        int status = -1;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
        std::map<QString, QString> second;
        {
            QFile f(reportPath);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
                second[line.section(u'\t', 0, 0)] = line.section(u'\t', 1);
        }
        ASSERT_TRUE(second.count(QStringLiteral("click"))) << "the second program did not open its file";
        const long long secondClick = second[QStringLiteral("click")].toLongLong();
        // The second click came while the first was importing.
        EXPECT_GE(secondClick - clickedMs, delayMs);
        EXPECT_LT(secondClick, endedMs) << "the first import had ended before the second click";
        const QString asked = second[QStringLiteral("asked")];
        EXPECT_EQ(asked.section(u'\t', 0, 0).toInt(), plat::mr::No) << asked.toStdString();

        UseFolders(ImportDir, errLogDir);
        int restStored = 0, restRows = 0;
        for (const QString& rest : {first.RestFile, second[QStringLiteral("rest")]}) {
            if (rest.isEmpty())
                continue;
            restRows += static_cast<int>(DataLinesOf(rest).size());
            restStored += ResultsStarting(ImportRunFile(rest).Results, "OK:");
        }
        EXPECT_TRUE(first.CheckFile.isEmpty() && second[QStringLiteral("check")].isEmpty());
        const std::map<QString, int> parts = PartsByNumber(QStringLiteral("FA"));
        TRowTally tally;
        for (const QString& row : rows) {
            const auto it = parts.find(row.section(u',', 1, 1));
            tally.Add(it == parts.end() ? 0 : it->second);
        }
        tally.Print(1, QStringLiteral("second click %1 ms after the first's, %2 ms before the first ended; asked: %3 "
                                      "(answer %4); stored by the first %5, by the second %6 (passed over %7), by "
                                      "their rest files %8 of %9 rows")
                           .arg(secondClick - clickedMs)
                           .arg(endedMs - secondClick)
                           .arg(asked.isEmpty() ? QStringLiteral("no")
                                                : QStringLiteral("at least %1 rows stored before")
                                                      .arg(QRegularExpression(QStringLiteral("\\d+"))
                                                               .match(asked.section(u'\t', 1))
                                                               .captured()))
                           .arg(asked.section(u'\t', 0, 0).toInt() == plat::mr::No ? QStringLiteral("No")
                                                                                  : asked.section(u'\t', 0, 0))
                           .arg(ResultsStarting(first.Results, "OK:"))
                           .arg(second[QStringLiteral("stored")])
                           .arg(second[QStringLiteral("passed")])
                           .arg(restStored)
                           .arg(restRows));
        EXPECT_EQ(tally.Twice, 0);
        EXPECT_EQ(tally.Lost, 0);
    }
}

// Finding 2: a kept file of 25 rows, one failed (its pattern code not
// found), opened in a spreadsheet, the failed row corrected and saved again
// with the dates written 2027/1/5 for 2027/01/05: imported again, only the
// corrected row goes in; the question about rows stored before is answered
// No.
TEST_F(PartsImportFindingsTest, Finding2TheKeptFileResavedBySpreadsheet)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    // Rows add parts: a row stored twice is a part twice.
    Settings({"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "CYAKUYMD"}, false, false);
    const QString title = kTitle + QStringLiteral(",着手日");
    // 24 rows of SZ0001 and SZ0003; the failed row alone in SZ0002.
    const int failedRow = 12;
    QStringList rows, resaved;
    for (int r = 0; r < 25; ++r) {
        const QString order = r == failedRow ? QStringLiteral("SZ0002")
                                             : (r < failedRow ? QStringLiteral("SZ0001") : QStringLiteral("SZ0003"));
        const QString line = QStringLiteral("%1,R2-%2,新規,%3,%4,2027/%5/%6")
                                 .arg(order)
                                 .arg(r + 1, 2, 10, QLatin1Char('0'))
                                 .arg(r % 7 + 1);
        const int day = r % 28 + 1;
        rows << line.arg(r == failedRow ? QStringLiteral("PT99") : (r % 2 ? QStringLiteral("PT01") : QString()),
                         QStringLiteral("01"), QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0')));
        resaved << line.arg(r % 2 || r == failedRow ? QStringLiteral("PT01") : QString(), QStringLiteral("1"),
                            QString::number(day));
    }
    WriteCsv(QStringList{title} + rows);
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_TRUE(first.Results.value(failedRow).startsWith(QStringLiteral("NG:")))
        << first.Results.value(failedRow).toStdString();
    ASSERT_EQ(ResultsStarting(first.Results, "OK:"), 24) << first.ErrLogAll.toStdString();
    ASSERT_EQ(first.After.Outcome, TAfterImportOutcome::Kept);

    WriteCsv(QStringList{title} + resaved);
    Env->Dialogs().Clear();
    const TRunView kept = Run();
    ASSERT_TRUE(kept.Ran);
    const auto asked = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    TRowTally tally;
    for (const QString& row : rows)
        tally.Add(StoredCount(row));
    tally.Print(2, QStringLiteral("the resaved file: passed over %1, stored %2 (the corrected row: %3); question "
                                  "answered: %4")
                       .arg(ResultsStarting(kept.Results, "SP:"))
                       .arg(ResultsStarting(kept.Results, "OK:"))
                       .arg(kept.Results.value(failedRow))
                       .arg(asked.empty() ? QStringLiteral("none")
                            : asked.front().Result == plat::mr::No ? QStringLiteral("No")
                                                                   : QString::number(asked.front().Result)));
    EXPECT_EQ(tally.Twice, 0);
    EXPECT_EQ(tally.Lost, 0);
}

// Finding 3: a file holds the same line twice (a part without part number
// needed twice); a blank line between them ends the import, the second
// reaches the rest file, and the rest file's import stores it.
TEST_F(PartsImportFindingsTest, Finding3EqualLinesKeepTheirRank)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    Settings(kColumns, false, false);
    const QString twice = QStringLiteral("SZ0001,,二度要る,1,");
    const QString other = QStringLiteral("SZ0002,E3-2,新規,2,");
    WriteCsv({kTitle, twice, QString(), twice, other});
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
    const int restRows = static_cast<int>(DataLinesOf(first.RestFile).size());
    Env->Dialogs().Clear();
    const TRunView rest = ImportRunFile(first.RestFile);
    const int equal =
        Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = '二度要る'"))
            .value(0)
            .toInt();
    TRowTally tally;
    tally.Add(equal, 2);
    tally.Add(StoredCount(other));
    tally.Print(3, QStringLiteral("the part needed twice stored %1 times; the rest file of %2 rows: %3")
                       .arg(equal)
                       .arg(restRows)
                       .arg(RowResultCodes(rest.Results)));
    EXPECT_EQ(tally.Twice, 0);
    EXPECT_EQ(tally.Lost, 0);
}

// Finding 4: a save of 30 parts (22 numbered adds, 3 adds without part
// number, 5 updates) stored, its answer lost and its order not readable
// back; a colleague then changes the quantity of each of the 30 parts, and
// the check file is imported: nothing is written back to the file's values
// and nothing is added a second time.
TEST_F(PartsImportFindingsTest, Finding4AnAddedPartIsJudgedByWhatTheSaveMade)
{
    DefaultSettings();
    // The 5 parts the file updates, stored by an earlier import.
    QStringList earlier;
    for (int i = 1; i <= 5; ++i)
        earlier << QStringLiteral("SZ0001,G-U%1,旧,1,").arg(i);
    WriteCsv(QStringList{kTitle} + earlier, QStringLiteral("before.csv"));
    ImportFileNamed(QStringLiteral("before.csv"));
    ASSERT_EQ(ResultsStarting(Run().Results, "OK:"), 5);
    ImportFileNamed(QStringLiteral("parts.csv"));

    struct TRow
    {
        QString Line, Number, Name;
        int Quantity;
    };
    std::vector<TRow> rows;
    for (int i = 1; i <= 22; ++i)
        rows.push_back({QStringLiteral("SZ0001,G-A%1,新規,%2,%3")
                            .arg(i, 2, 10, QLatin1Char('0'))
                            .arg(i)
                            .arg(i % 2 ? QStringLiteral("PT01") : QString()),
                        QStringLiteral("G-A%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("新規"), i});
    for (int i = 1; i <= 3; ++i)
        rows.push_back({QStringLiteral("SZ0001,,無番%1,%2,PT02").arg(i).arg(i + 30), QString(),
                        QStringLiteral("無番%1").arg(i), i + 30});
    for (int i = 1; i <= 5; ++i)
        rows.push_back({QStringLiteral("SZ0001,G-U%1,更新,%2,").arg(i).arg(i + 40), QStringLiteral("G-U%1").arg(i),
                        QStringLiteral("更新"), i + 40});
    QStringList lines;
    for (const TRow& r : rows)
        lines << r.Line;
    WriteCsv(QStringList{kTitle} + lines);
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(LostSaveFaults({QStringLiteral("SZ0001")}, true));
    });
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    ClearFaults();
    const auto partsOf = [this](const TRow& R) {
        return Query(QStringLiteral("SELECT SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND COALESCE(BUBAN, '') = "
                                    "'%1' AND (BUBAN <> '' OR BUNM = '%2')")
                         .arg(R.Number, R.Name));
    };
    for (const TRow& r : rows)
        ASSERT_EQ(partsOf(r), QStringList{QString::number(r.Quantity)}) << r.Line.toStdString();
    ASSERT_TRUE(Server->RunSql(QStringLiteral("UPDATE BUHINKOMST SET SURYO = SURYO + 100 WHERE SEIZONO = 'SZ0001' "
                                              "AND (BUBAN LIKE 'G-%' OR BUNM LIKE '無番%');")));

    const TRunView check = ImportRunFile(first.CheckFile);
    TRowTally tally;
    int writtenBack = 0;
    for (const TRow& r : rows) {
        const QStringList parts = partsOf(r);
        tally.Add(static_cast<int>(parts.size()));
        // Its one part holding the file's quantity again, not the colleague's.
        writtenBack += parts == QStringList{QString::number(r.Quantity)} ? 1 : 0;
    }
    tally.Print(4, QStringLiteral("written back %1, added a second time %2; the check file: passed over %3 of %4")
                       .arg(writtenBack)
                       .arg(tally.Twice)
                       .arg(check.Message.filter(QStringLiteral("is passed over")).size())
                       .arg(check.Results.size()));
    EXPECT_EQ(tally.Twice, 0);
    EXPECT_EQ(tally.Lost, 0);
    EXPECT_EQ(writtenBack, 0);
}

// Finding 5: a rest file of update rows ("Update the same part number"
// ticked) whose settings note is gone and whose run record went with the
// kept file, opened with the option unticked (205 rows); another whose note
// was edited to the option unticked (210 rows). Open refuses both and adds
// nothing; the note deleted and the option ticked again, each row updates
// its part.
TEST_F(PartsImportFindingsTest, Finding5ARestFileKeepsItsOptionWithoutItsNoteAndRecord)
{
    struct TCase
    {
        int Rows;
        bool NoteEdited;
    };
    for (const TCase& c : {TCase{205, false}, TCase{210, true}}) {
        SCOPED_TRACE(c.Rows);
        StartAfresh();
        DefaultSettings();
        const QStringList orders = AddEmptyOrders(QStringLiteral("FE"), 5);
        QStringList adds, updates;
        for (int r = 0; r < c.Rows; ++r) {
            const QString head = QStringLiteral("%1,U5-%2,").arg(orders[r % 5]).arg(r + 1, 3, 10, QLatin1Char('0'));
            adds << head + QStringLiteral("旧,1,");
            updates << head + QStringLiteral("更新,%1,").arg(r % 9 + 2);
        }
        WriteCsv(QStringList{kTitle} + adds, QStringLiteral("before.csv"));
        ImportFileNamed(QStringLiteral("before.csv"));
        ASSERT_EQ(ResultsStarting(Run().Results, "OK:"), c.Rows);
        ImportFileNamed(QStringLiteral("parts.csv"));
        WriteCsv(QStringList{kTitle} + updates);
        QByteArray locks = "[";
        for (const QString& order : orders)
            locks += (locks.size() > 1 ? "," : "") + QStringLiteral(R"({"op":"lock","seizono":"%1","action":"status",)"
                                                                    R"("status":500,"count":1})")
                                                          .arg(order)
                                                          .toUtf8();
        const TRunView first = Run([&](TFrmQtx4410&) { Fault(locks + "]"); });
        ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_EQ(DataLinesOf(first.RestFile).size(), c.Rows);
        const TRestWithoutItsHomes restFile = RestWithoutNoteAndRecords(first.RestFile);
        const QString& name = restFile.Name;
        const QString& note = restFile.Note;
        if (c.NoteEdited)
            EditNoteToUnticked(restFile);
        const auto addedParts = [this, &c] {
            return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN LIKE 'U5-%'")).value(0).toInt() -
                   c.Rows;
        };
        TickUniqueBuban(false);
        Env->Dialogs().Clear();
        // Which refusal Open showed: the one naming the setting, or the
        // one naming the edited note.
        QString refusal = QStringLiteral("no refusal");
        const TRunView unticked = Run({}, [&](TFrmQtx4410&, TRunView&) {
            const QString shown = BoxTexts().trimmed();
            const QString settings =
                gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTSETTINGS"), {name, QStringLiteral("#")});
            if (shown.startsWith(settings.section(u'#', 0, 0)))
                refusal = QStringLiteral("refusal naming the setting: ") + shown.mid(settings.indexOf(u'#'));
            else if (shown == gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTNOTEEDITED"), {name, note}))
                refusal = QStringLiteral("refusal naming the edited note");
            else if (!shown.isEmpty())
                refusal = shown;
        });
        const int addedUnticked = addedParts();
        QFile::remove(note);
        TickUniqueBuban(true);
        const TRunView ticked = Run();
        TRowTally tally;
        for (const QString& row : updates) {
            const int count = StoredCount(row);
            tally.Add(StoredWithValues(row) > 0 ? count : count - 1);
        }
        tally.Print(5, QStringLiteral("%1; unticked: %2, %3 parts added; %4; then ticked: updated %5")
                           .arg(c.NoteEdited ? QStringLiteral("the settings note edited (UNIQUE_BUBAN 1 to 0), the run "
                                                              "record gone")
                                             : QStringLiteral("the settings note and the run record gone"))
                           .arg(unticked.Opened ? QStringLiteral("opened") : QStringLiteral("refused"))
                           .arg(addedUnticked)
                           .arg(refusal)
                           .arg(ResultsStarting(ticked.Results, "OK:U")));
        EXPECT_FALSE(unticked.Opened);
        EXPECT_EQ(addedUnticked, 0);
        EXPECT_EQ(tally.Twice, 0);
        EXPECT_EQ(tally.Lost, 0);
    }
}

// Finding 6: order A fails early (a line break in a cell), then order B's
// first visit of 10 valid rows, then a later row of A, then B again with a
// failing row: B's first visit is saved, the failing rows reach the rest
// file and nothing of them is stored.
TEST_F(PartsImportFindingsTest, Finding6ARowOfAnotherOrderEndsTheVisit)
{
    DefaultSettings();
    const QStringList failedA = {QStringLiteral("SZ0002,V6-20,\"Bolt"), QStringLiteral("M6, zinc\",2,")};
    QStringList firstB;
    for (int i = 1; i <= 10; ++i)
        firstB << QStringLiteral("SZ0001,V6-1%1,first,%2,%3").arg(i - 1).arg(i).arg(i % 3 ? QString() : QStringLiteral("PT01"));
    const QStringList laterA = {QStringLiteral("SZ0002,V6-21,mid,1,")};
    const QStringList secondB = {QStringLiteral("SZ0001,V6-30,second,1,"), QStringLiteral("SZ0001,V6-31,bad,1,PTXX")};
    const QStringList last = {QStringLiteral("SZ0003,V6-40,last,1,")};
    WriteCsv(QStringList{kTitle} + failedA + firstB + laterA + secondB + last);
    const TRunView v = Run();
    ASSERT_TRUE(v.Ran);
    TRowTally tally;
    int firstVisit = 0;
    for (const QString& row : firstB) {
        tally.Add(StoredWithValues(row));
        firstVisit += StoredWithValues(row) > 0 ? 1 : 0;
    }
    tally.Add(StoredWithValues(last[0]));
    int failingStored = 0;
    for (const char* part : {"V6-20", "V6-21", "V6-30", "V6-31"})
        failingStored += Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN = '%1'")
                                   .arg(QLatin1String(part)))
                             .value(0)
                             .toInt();
    const QStringList failing = failedA + laterA + secondB;
    const QStringList rest = DataLinesOf(v.RestFile);
    tally.Print(6, QStringLiteral("B's first visit saved %1 of 10; the %2 failing lines: stored %3, in the rest file "
                                  "%4, the rest file as they are: %5")
                       .arg(firstVisit)
                       .arg(failing.size())
                       .arg(failingStored)
                       .arg(rest.size())
                       .arg(rest == failing ? QStringLiteral("yes") : QStringLiteral("no")));
    EXPECT_EQ(tally.Twice, 0);
    EXPECT_EQ(tally.Lost, 0);
    EXPECT_EQ(failingStored, 0);
    EXPECT_EQ(rest, failing);
}
