// Rest files, end to end: the lines a run did not store, written as read
// after any stop, and the settings a rest file travels with.

#include "parts_import_fixture.h"

namespace {

// Stops the program once, as the Nth request of a method and path starts:
// with a signal (at once, or after a while with the request under way) or
// with Close answered Yes.
class TStopAtRequest
{
public:
    // Fault: no stop, but the rule FaultRule is set on the stand-in at BaseURL.
    enum TKind { Sigterm, Sigint, CloseYes, Fault };
    TStopAtRequest(TKind Kind, const char* Method, const QString& Path, int Nth, int AfterMs,
                   const char* FaultRule = nullptr, const QString& BaseURL = QString())
        : FKind(Kind), FMethod(Method), FPath(Path), FNth(Nth), FAfterMs(AfterMs), FFaultRule(FaultRule),
          FBaseURL(BaseURL)
    {
        if (Method)
            plat::SetHttpRequestObserver([this](const char* M, const QString& Url) { Seen(M, Url); });
    }
    ~TStopAtRequest()
    {
        plat::SetHttpRequestObserver(nullptr);
        for (std::thread& t : FThreads)
            t.join();
    }
    bool Fired() const { return FFired; }

private:
    void Seen(const char* Method, const QString& Url)
    {
        const QString path = QUrl(Url).path();
        if (FFired || FMethod != Method || path.startsWith(QStringLiteral("/api/test/")) ||
            !(FPath.endsWith(u'/') ? path.startsWith(FPath) : path == FPath) || ++FSeen < FNth)
            return;
        FFired = true;
        if (FKind == Fault) {
            plat::THttpClient http;
            http.SetCaFile(TestCaFile());
            http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
            EXPECT_EQ(http.Post(FBaseURL + QStringLiteral("/api/test/faults"), QByteArray(FFaultRule)).StatusCode, 200);
            return;
        }
        if (FKind == CloseYes) {
            TFrmQtx4410* w = FrmQtx4410;
            QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::BlockingQueuedConnection);
            return;
        }
        const int signal = FKind == Sigterm ? SIGTERM : SIGINT;
        if (FAfterMs < 0) {
            std::raise(signal);
            return;
        }
        FThreads.emplace_back([this, signal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(FAfterMs));
            ::kill(::getpid(), signal);
        });
    }

    TKind FKind;
    QByteArray FMethod;
    QString FPath;
    int FNth;
    int FAfterMs;
    const char* FFaultRule;
    QString FBaseURL;
    std::atomic<int> FSeen{0};
    std::atomic<bool> FFired{false};
    std::vector<std::thread> FThreads;
};

} // namespace

// A spreadsheet cell holding a line break: the line that opens it and the
// line that closes it each fail naming the cell, nothing of the part is
// stored (neither "Bolt" with quantity 0 nor the rest), the other rows are,
// and the rest file holds both lines exactly as read.
TEST_F(PartsImportTest, ALineBreakInsideACellFailsEveryLineOfTheCellAndTheRestFileHoldsThem)
{
    DefaultSettings();
    const QStringList cell = {QStringLiteral("SZ0001,A-910,\"Bolt"), QStringLiteral("M6, zinc\",2,PT03")};
    WriteCsv({kTitle, cell[0], cell[1], QStringLiteral("SZ0003,C-911,Nut,1,PT03")});
    const TRunView v = Run();
    const QString cause = v.Text("MES_CSVLINEBREAKINCELL").replace(QStringLiteral("<0>"), QStringLiteral("2"))
                              .replace(QStringLiteral("<1>"), QStringLiteral("3"));
    ASSERT_EQ(v.Results.size(), 3) << v.ErrLog.toStdString();
    EXPECT_EQ(v.Results[0], "NG:" + cause);
    EXPECT_EQ(v.Results[1], "NG:" + cause);
    EXPECT_EQ(v.Results[2], "OK:I");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN = 'A-910' OR BUNM LIKE 'Bolt%' OR BUNM LIKE 'M6%'"),
              QStringList({"0"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN = 'C-911'"),
              QStringList({"1"}));
    const TErrLogRead log = ReadErrLog(v.ErrLog);
    EXPECT_EQ(log.Named.count(2), 1u) << v.ErrLog.toStdString();
    EXPECT_EQ(log.Named.count(3), 1u) << v.ErrLog.toStdString();
    EXPECT_EQ(v.ErrLog.count(cause), 2) << v.ErrLog.toStdString();
    QFile rest(v.RestFile);
    ASSERT_TRUE(rest.open(QIODevice::ReadOnly)) << v.RestFile.toStdString();
    EXPECT_EQ(rest.readAll(), plat::ToSystemCodePageLossy((QStringList{kTitle} + cell).join(QStringLiteral("\r\n")) +
                                                         QStringLiteral("\r\n")));
}

// Whatever stops an import or keeps an order from being saved, the run
// hands over the rest: the error log names every line not stored, and the
// rest file holds exactly those lines as read, but for the rows whose save
// has an outcome that is not known, which are in the check file alone.
// Imported as it stands (with or without the part-number options), the rest
// file stores every row of the file that was not stored, once; the rows of
// the check file that the order lacks complete it (a save whose answer was
// lost and whose read-back could not decide, stored or not).
TEST_F(PartsImportTest, TheRestFileStoresWhatIsMissingAfterAnyStop)
{
    using K = TStopAtRequest;
    struct TCase
    {
        const char* Name;
        K::TKind Kind;
        const char* Method; // null: no stop
        const char* Path;
        int Nth;
        int AfterMs;
        const char* Rule;      // a fault set with the file open
        const char* LateRule;  // Kind Fault: set at the request named
        int BlankAfter = 0;    // a blank line after this many rows
        int ReadBackMs = 0;    // the read-back's ceiling (0: as set)
    };
    const TCase cases[] = {
        {"SIGTERM at the second order's lock", K::Sigterm, "POST", "/api/lock/seizomst/", 2, -1, nullptr, nullptr},
        {"SIGTERM at the second order's read", K::Sigterm, "GET", "/api/processeditor/v2/", 2, -1, nullptr, nullptr},
        {"SIGTERM at the second order's number draw", K::Sigterm, "GET", "/api/function/sequence/", 2, -1, nullptr,
         nullptr},
        {"SIGTERM during the first save", K::Sigterm, "POST", "/api/processeditor", 1, 300,
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":1500})", nullptr},
        {"SIGTERM during a save without answer", K::Sigterm, "POST", "/api/processeditor", 2, 300,
         R"({"op":"save","seizono":"SZ0002","action":"delay","delayMs":9000})", nullptr},
        {"SIGINT at the third order's lock", K::Sigint, "POST", "/api/lock/seizomst/", 3, -1, nullptr, nullptr},
        {"Close Yes at the first number draw", K::CloseYes, "GET", "/api/function/sequence/", 1, -1, nullptr, nullptr},
        {"Close Yes at the second order's lock", K::CloseYes, "POST", "/api/lock/seizomst/", 2, -1, nullptr, nullptr},
        {"Close Yes during the second save", K::CloseYes, "POST", "/api/processeditor", 2, -1, nullptr, nullptr},
        {"a refused save", K::Sigterm, nullptr, "", 0, 0,
         R"({"op":"save","seizono":"SZ0002","action":"status","status":500})", nullptr},
        {"a save whose answer is lost", K::Sigterm, nullptr, "", 0, 0,
         R"({"op":"save","seizono":"SZ0002","action":"drop-before"})", nullptr},
        {"a save whose answer is lost after it was stored", K::Sigterm, nullptr, "", 0, 0,
         R"({"op":"save","seizono":"SZ0002","action":"drop-after"})", nullptr},
        {"a blank line", K::Sigterm, nullptr, "", 0, 0, nullptr, nullptr, 4},
        // The save's answer lost and the read-back ended at its ceiling: the
        // outcome is not known, whether the save was stored or not.
        {"an unknown outcome of a save that was stored", K::Fault, "POST", "/api/processeditor", 2, -1,
         R"({"op":"save","seizono":"SZ0002","action":"drop-after"})",
         R"({"op":"read","seizono":"SZ0002","action":"delay","delayMs":1500,"count":3})", 0, 300},
        {"an unknown outcome of a save that was not stored", K::Fault, "POST", "/api/processeditor", 2, -1,
         R"({"op":"save","seizono":"SZ0002","action":"drop-before"})",
         R"({"op":"read","seizono":"SZ0002","action":"delay","delayMs":1500,"count":3})", 0, 300},
    };
    const QStringList rows = {
        QStringLiteral("SZ0001,R-01,新規,1,PT01"), QStringLiteral("SZ0001,R-02,新規,2,"),
        QStringLiteral("SZ0001,R-03,新規,3,PT02"), QStringLiteral("SZ0002,R-04,新規,4,PT01"),
        QStringLiteral("SZ0002,R-05,新規,5,"),     QStringLiteral("SZ0003,R-06,新規,6,PT01"),
        QStringLiteral("SZ0003,R-07,新規,7,"),
    };
    const auto readFile = [](const QString& Path) {
        QFile f(Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    int checked = 0;
    // Over every case, once the rest file and the rows of the check file
    // found missing are imported: rows stored once, more than once, never.
    int once = 0, twice = 0, lost = 0;
    std::set<bool> unknownStored;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        StartAfresh();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        // The file's lines (line n at n - 1) and the row each data line holds.
        QStringList fileLines{kTitle};
        std::map<int, QString> rowAt;
        for (int r = 0; r < rows.size(); ++r) {
            if (c.BlankAfter > 0 && r == c.BlankAfter)
                fileLines << QString();
            fileLines << rows[r];
            rowAt[static_cast<int>(fileLines.size())] = rows[r];
        }
        const QString path = WriteCsv(fileLines);
        ClearHatubanBlocksForTest();
        TRunView first;
        {
            const int ceiling = TFrmQtx4410::ReadBackCeilingMs;
            struct TRestore
            {
                int Ms;
                ~TRestore() { TFrmQtx4410::ReadBackCeilingMs = Ms; }
            } restore{ceiling};
            if (c.ReadBackMs > 0)
                TFrmQtx4410::ReadBackCeilingMs = c.ReadBackMs;
            const TStopAtRequest stop(c.Kind, c.Method, QString::fromLatin1(c.Path), c.Nth, c.AfterMs, c.LateRule,
                                      Server->BaseURL);
            first = Run([&](TFrmQtx4410&) {
                if (c.Rule)
                    Fault(c.Rule);
            });
            if (c.Method) {
                ASSERT_TRUE(stop.Fired());
            }
        }
        plat::ResetHttpCancelForTest();
        ClearFaults();
        std::map<int, bool> storedFirst;
        for (const auto& [line, row] : rowAt)
            storedFirst[line] = StoredCount(row) == 1;
        // The check file: the title and the rows whose save is not known.
        QStringList checkRows;
        for (const QString& l : plat::FromSystemCodePageLossy(readFile(first.CheckFile)).split(QStringLiteral("\r\n")))
            if (!l.isEmpty() && l != kTitle)
                checkRows << l;
        if (c.LateRule) {
            EXPECT_EQ(checkRows, QStringList({rows[3], rows[4]})) << first.ErrLog.toStdString();
        } else {
            EXPECT_TRUE(first.CheckFile.isEmpty()) << first.CheckFile.toStdString();
        }
        const TErrLogRead log = ReadErrLog(first.ErrLog);
        // Each line named quotes its own line; no stored line is named but
        // those whose save is not known, and every line not stored is named
        // or lies after the stop.
        for (const auto& [line, quoted] : log.Named) {
            EXPECT_EQ(quoted, rowAt[line]) << "line " << line;
            EXPECT_EQ(log.TimesNamed.at(line), 1) << "line " << line;
            if (!checkRows.contains(quoted)) {
                EXPECT_FALSE(storedFirst[line]) << "line " << line;
            }
            if (log.RestFrom > 0) {
                EXPECT_LT(line, log.RestFrom);
            }
        }
        // The rest file: the title, then exactly the data lines not stored
        // and not in the check file, as they were written.
        QStringList expectRest;
        for (const auto& [line, row] : rowAt) {
            const bool named = log.Named.count(line) > 0 || (log.RestFrom > 0 && line >= log.RestFrom);
            if (!checkRows.contains(row)) {
                EXPECT_NE(storedFirst[line], named) << "line " << line << "\n" << first.ErrLog.toStdString();
            }
            if (!storedFirst[line] && !checkRows.contains(row))
                expectRest << row;
        }
        if (c.Method && c.Kind != K::Fault) {
            EXPECT_GT(log.RestFrom, 0) << first.ErrLog.toStdString();
        }
        if (expectRest.isEmpty()) {
            EXPECT_TRUE(first.RestFile.isEmpty()) << first.RestFile.toStdString();
        } else {
            ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLog.toStdString();
            EXPECT_EQ(QFileInfo(first.RestFile).fileName().left(10), QStringLiteral("parts-rest"));
            EXPECT_EQ(QFileInfo(first.RestFile).absolutePath(), QFileInfo(first.ErrLogPath).absolutePath());
            EXPECT_EQ(readFile(first.RestFile),
                      plat::ToSystemCodePageLossy((QStringList{kTitle} + expectRest).join(QStringLiteral("\r\n")) +
                                                  QStringLiteral("\r\n")));
            EXPECT_TRUE(first.ErrLogAll.contains(first.RestFile)) << first.ErrLogAll.toStdString();
            EXPECT_TRUE(first.ProgressAll.contains(first.RestFile)) << first.ProgressAll.toStdString();
        }
        // The file stays unless every line was stored.
        EXPECT_EQ(QFile::exists(path), !log.Named.empty() || log.RestFrom > 0);

        // The rest file imported as it stands, every other case with the
        // part-number options.
        if (!first.RestFile.isEmpty()) {
            Settings(kColumns, i % 2 == 0, false);
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(first.RestFile, path));
            const TRunView second = Run();
            EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), expectRest.size())
                << second.Results.join(u' ').toStdString();
            EXPECT_TRUE(second.RestFile.isEmpty() && second.CheckFile.isEmpty());
        }
        std::vector<QString> missing;
        for (const auto& [line, row] : rowAt) {
            // A row of the check file is stored at most once: as the first
            // run left it.
            EXPECT_EQ(StoredCount(row), checkRows.contains(row) ? int(storedFirst[line]) : 1) << row.toStdString();
            if (checkRows.contains(row)) {
                unknownStored.insert(storedFirst[line]);
                if (!storedFirst[line])
                    missing.push_back(row);
            }
        }
        // The check file imported as it stands, under its own name: the rows
        // its orders hold are passed over, the missing ones imported.
        if (!first.CheckFile.isEmpty()) {
            ASSERT_TRUE(ImportCopyOf(first.CheckFile));
            const TRunView third = Run();
            // Passed over: OK with the note, not a new or updated part.
            EXPECT_EQ(third.Results.filter(QRegularExpression(QStringLiteral("^OK:[IU]$"))).size(), missing.size())
                << third.Results.join(u' ').toStdString();
            EXPECT_EQ(third.Results.filter(QRegularExpression(QStringLiteral("^OK:.*already holds"))).size(),
                      checkRows.size() - static_cast<qsizetype>(missing.size()))
                << third.Results.join(u' ').toStdString();
            EXPECT_TRUE(third.RestFile.isEmpty() && third.CheckFile.isEmpty());
        }
        for (const auto& [line, row] : rowAt) {
            const int n = StoredCount(row);
            EXPECT_EQ(n, 1) << row.toStdString();
            (n == 1 ? once : n == 0 ? lost : twice) += 1;
        }
        for (const char* order : {"SZ0001", "SZ0002", "SZ0003"})
            EXPECT_TRUE(Lockable(QString::fromLatin1(order))) << order;
        ++checked;
    }
    // Both unknown outcomes were met: a save stored and one not stored.
    EXPECT_EQ(unknownStored, std::set<bool>({false, true}));
    RecordProperty("StopMomentsChecked", checked);
    std::printf("rebuild over %d stop moments: rows stored once %d, twice or more %d, lost %d\n", checked, once,
                twice, lost);
}

// An error that ends the run after rows of the order in hand went into it:
// those rows are not stored, and the error log and the rest file name them
// with the rows not reached.
TEST_F(PartsImportTest, AnErrorEndingTheRunNamesTheRowsOfTheOrderInHand)
{
    DefaultSettings();
    const QStringList rows = {QStringLiteral("SZ0001,E-01,新規,1,"), QStringLiteral("SZ0001,E-02,新規,2,"),
                              QStringLiteral("SZ0002,E-03,新規,3,"), QStringLiteral("SZ0002,E-04,新規,4,")};
    WriteCsv(QStringList{kTitle} + rows);
    // The first request of the third row's check (line 4) fails with what
    // is no error of the program's family, so nothing on the way takes it.
    std::atomic<bool> thrown{false};
    plat::SetHttpRequestObserver([&](const char*, const QString&) {
        TFrmQtx4410* w = FrmQtx4410;
        if (!thrown && w && w->Running() && w->CsvFile() && w->CsvFile()->LineNo() == 4) {
            thrown = true;
            throw 42;
        }
    });
    const TRunView v = Run();
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_TRUE(thrown.load());
    EXPECT_TRUE(v.ErrLog.contains("Exception: ")) << v.ErrLog.toStdString();
    const TErrLogRead log = ReadErrLog(v.ErrLog);
    EXPECT_EQ(log.Named.count(2), 1u) << v.ErrLog.toStdString();
    EXPECT_EQ(log.Named.count(3), 1u) << v.ErrLog.toStdString();
    EXPECT_EQ(log.RestFrom, 4) << v.ErrLog.toStdString();
    QFile rest(v.RestFile);
    ASSERT_TRUE(rest.open(QIODevice::ReadOnly)) << v.RestFile.toStdString();
    EXPECT_EQ(rest.readAll(), plat::ToSystemCodePageLossy((QStringList{kTitle} + rows).join(QStringLiteral("\r\n")) +
                                                         QStringLiteral("\r\n")));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN LIKE 'E-%'"), QStringList({"0"}));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

// The error log cannot be written (a folder holds its name) while its folder
// can: the rest file is written there all the same, and the summary names
// it beside the mark of incomplete logs.
TEST_F(PartsImportTest, TheRestFileIsWrittenWhenTheErrorLogCannotBe)
{
    DefaultSettings();
    const QStringList rows = {kTitle, QStringLiteral("SZ9999,X-900,新規,1,"), QStringLiteral("SZ0001,A-900,新規,1,PT03")};
    const QString path = WriteCsv(rows);
    const TRunView first = Run();
    ASSERT_FALSE(first.ErrLogPath.isEmpty());
    ASSERT_FALSE(first.RestFile.isEmpty());
    ASSERT_TRUE(QFile::remove(first.ErrLogPath));
    ASSERT_TRUE(QFile::remove(first.RestFile));
    ASSERT_TRUE(QDir().mkpath(first.ErrLogPath));
    ASSERT_TRUE(QFile::exists(path));
    // The unchanged file is not imported again as a whole: another one.
    WriteCsv({kTitle, QStringLiteral("SZ9999,X-900,新規,1,"), QStringLiteral("SZ0001,A-901,新規,1,PT03")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_TRUE(v.ProgressAll.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_LOGINCOMPLETE"))))
        << v.ProgressAll.toStdString();
    ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
    EXPECT_EQ(QFileInfo(v.RestFile).absolutePath(), QFileInfo(first.ErrLogPath).absolutePath());
    EXPECT_TRUE(v.ProgressAll.contains(gloOrvelLib_GetMessage(QStringLiteral("MES_RESTFILE"), v.RestFile)))
        << v.ProgressAll.toStdString();
    QFile rest(v.RestFile);
    ASSERT_TRUE(rest.open(QIODevice::ReadOnly));
    EXPECT_EQ(rest.readAll(), plat::ToSystemCodePageLossy(kTitle + QStringLiteral("\r\nSZ9999,X-900,新規,1,\r\n")));
}

// Update the same part number travels with the rest file: after the import
// that left update rows to it, the option unticked (the next start read it
// so), Open refuses the rest file naming the option and nothing is stored;
// ticked again, as its import had it, the row updates its part and adds none.
TEST_F(PartsImportTest, ARestFileOfUpdateRowsOpensOnlyWithTheOptionItsImportHad)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-100,更新,7,PT03")});
    const TRunView first =
        Run([&](TFrmQtx4410&) { Fault(R"({"op":"lock","seizono":"SZ0001","action":"status","status":500,"count":1})"); });
    ASSERT_EQ(first.Results.size(), 1);
    EXPECT_TRUE(first.Results[0].startsWith(QStringLiteral("LK:"))) << first.Results[0].toStdString();
    ASSERT_FALSE(first.RestFile.isEmpty());
    const QString name = QFileInfo(first.RestFile).fileName();
    ASSERT_TRUE(ImportCopyOf(first.RestFile));
    const auto option = [](bool Ticked, const char* Key = "UNIQUE_BUBAN") {
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QString::fromLatin1(Key), Ticked);
        grid.UpdateFile();
    };
    // Open refuses the rest file, naming the one setting of another value.
    const auto refusedNaming = [&](const QString& Setting) {
        Env->Dialogs().Clear();
        const TRunView refused = Run();
        EXPECT_FALSE(refused.Opened);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].Box.Text.startsWith(name) && boxes[0].Box.Text.endsWith(Setting))
            << boxes[0].Box.Text.toStdString();
        EXPECT_EQ(Query("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"),
                  QStringList({"シャフト|10"}));
    };
    option(false);
    refusedNaming(QStringLiteral(": Update the same part number: ticked (now: not ticked)."));
    // The other part-number option, alone of another value, is named too.
    option(true);
    option(true, "SAME_BUBAN_NG");
    refusedNaming(QStringLiteral(": Refuse a repeated part number: not ticked (now: ticked)."));
    option(false, "SAME_BUBAN_NG");
    const TRunView rest = Run();
    EXPECT_EQ(rest.Results, QStringList({"OK:U"}));
    EXPECT_EQ(Query("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"),
              QStringList({"更新|7"}));
}

// The option travels with the rest file whatever becomes of its note and its
// run's record: with both gone, Open still refuses the rest file of update
// rows under the option unticked and nothing is added; a note edited to the
// unticked option is refused naming it; the note deleted and the option
// ticked, the row updates its part.
TEST_F(PartsImportTest, ARestFileOfUpdateRowsKeepsItsOptionWithoutItsNoteAndRecord)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-100,更新,7,PT03")});
    const TRunView first =
        Run([&](TFrmQtx4410&) { Fault(R"({"op":"lock","seizono":"SZ0001","action":"status","status":500,"count":1})"); });
    ASSERT_FALSE(first.RestFile.isEmpty());
    const TRestWithoutItsHomes restFile = RestWithoutNoteAndRecords(first.RestFile);
    const QString& name = restFile.Name;
    const QString& note = restFile.Note;
    const auto refusedWith = [&](const std::function<bool(const QString&)>& Box) {
        Env->Dialogs().Clear();
        const TRunView refused = Run();
        EXPECT_FALSE(refused.Opened);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(Box(boxes[0].Box.Text)) << boxes[0].Box.Text.toStdString();
        EXPECT_EQ(Query("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"),
                  QStringList({"シャフト|10"}));
        EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"),
                  QStringList({"1"}));
    };
    TickUniqueBuban(false);
    refusedWith([&](const QString& Text) {
        return Text.startsWith(name) &&
               Text.endsWith(QStringLiteral(": Update the same part number: ticked (now: not ticked)."));
    });
    EditNoteToUnticked(restFile);
    refusedWith([&](const QString& Text) {
        return Text == gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTNOTEEDITED"), {name, note});
    });
    ASSERT_TRUE(QFile::remove(note));
    TickUniqueBuban(true);
    const TRunView rest = Run();
    EXPECT_EQ(rest.Results, QStringList({"OK:U"}));
    EXPECT_EQ(Query("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"),
              QStringList({"更新|7"}));
}
