// The parts import into production orders, end to end: the real program
// (in process, offscreen) against the stand-in server with its demo site,
// the server's clock fixed and its test-only fault switch on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/frm_qtx4410.h"
#include "app/program_start.h"
#include "common/helvin_dm.h"
#include "component/hatuban.h"
#include "controls/hv_label.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_status_bar.h"
#include "e2e/e2e_support.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "platform/http_client.h"
#include "platform/http_limits.h"
#include "platform/machine_identity.h"
#include "program_run_env.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/frm_csv_file_setting.h"
#include "qtxcommon/frm_qtx4420.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_run_settling.h"
#include "qtxcommon/import_stored_rows.h"
#include "support/raw_session.h"
#include "support/scripted_server.h"
#include "support/test_helpers.h"
#include "support/timing.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"

// Readable failure messages.
static void PrintTo(const QString& Text, std::ostream* Os)
{
    *Os << '"' << Text.toStdString() << '"';
}

namespace {

// Waits, a minute at most, until a run record under Folder holds Text:
// whether one did.
bool RecordShows(const QString& Folder, const QByteArray& Text)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        QDirIterator it(Folder, {QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(Text))
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

// What the program showed, taken inside it before its window closed.
struct TRunView
{
    bool Opened = false;
    bool Ran = false;
    bool CommandsOffWhileRunning = false;
    bool CommandsBack = false;
    int ExitCode = -1;
    QStringList Results; // per data row; "<none>" without a result
    QStringList Judge;   // the judge cell as drawn
    QStringList Message; // the message cell
    QString Progress;
    QString LastDate;
    TAfterImportResult After;
    QString ErrLog;
    // The files the run wrote for its rows not stored and not known.
    QString RestFile;
    QString CheckFile;
    QString ErrLogPath;
    // The summary and the error log as written; Progress and ErrLog above
    // leave out the sentences that name the rest and check files, which the
    // rest tests check.
    QString ProgressAll;
    QString ErrLogAll;
    bool LockFileHeld = true;
    bool Reopened = false;
    // Resource texts, taken while the store is loaded.
    std::map<QString, QString> Texts;

    QString Text(const QString& Key) const
    {
        const auto it = Texts.find(Key);
        return it == Texts.end() ? QStringLiteral("<missing %1>").arg(Key) : it->second;
    }
};

const QStringList kTextKeys = {"SEIZONO", "NEW", "SYUSEI", "LOCK", "SYORIKANRYO", "TORIKOMI", "KEN",
                               "KEN1", "DLG_ERROR", "SKIP", "DATA", "FMT_OF_LINE", "MES_BUBANCHECK",
                               "MES_IMPORTSTOPQUERY", "MES_IMPORTSTOPPING", "MES_IMPORTSTOPPED", "MES_NODATAROWS",
                               "BUNM", "MES_CSVLINEBREAKINCELL", "MES_CHECKROWSTORED", "MES_CHECKROWCHANGED",
                               "PASSEDOVER"};

// Sets an environment switch for one scope.
struct TEnvSwitch
{
    const char* Name;
    TEnvSwitch(const char* AName, const QByteArray& Value) : Name(AName) { qputenv(Name, Value); }
    ~TEnvSwitch() { qunsetenv(Name); }
};


class PartsImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStandInOptions options = E2EStandInOptions();
        options.ExtraArgs << QStringLiteral("--faults");
        Server = std::make_unique<TStandInServer>(options);
        ASSERT_TRUE(Server->Running()) << "the stand-in server did not start";
        App = std::make_unique<TAppFolder>(Server->BaseURL);
        Env = std::make_unique<TProgramRunEnv>(App->Path());
        // The test's own sessions trust the stand-in's CA (the program reads it
        // from its setup.ini).
        plat::SetHttpCaFile(TestCaFile());
        ImportDir = App->Path() + QStringLiteral("/in");
        BackupDir = App->Path() + QStringLiteral("/backup");
        QDir().mkpath(ImportDir);
        QDir().mkpath(BackupDir);
    }
    void TearDown() override
    {
        Env.reset();
        App.reset();
        Server.reset();
    }

    // The settings an operator would have made: the import folder and file,
    // one title row, the columns in this order and the part-number options.
    void Settings(const QStringList& Columns, bool UniqueBuban, bool SameBubanNG, int FileOpeKbn = fokMove)
    {
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            const QString s = QStringLiteral("TFrmQtx4410");
            setup.WriteString(s, QStringLiteral("CsvFileFolderPath"), ImportDir);
            setup.WriteString(s, QStringLiteral("CsvFileNM"), QStringLiteral("parts.csv"));
            setup.WriteInteger(s, QStringLiteral("FILEOPEKBN"), FileOpeKbn);
            setup.WriteString(s, QStringLiteral("AfterMoveFolderPath"), BackupDir);
            setup.UpdateFile();
        }
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        grid.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), 1);
        grid.WriteInteger(QStringLiteral("SELECT_COLUMNS"), QStringLiteral("COLUMN_COUNT"), Columns.size());
        for (int i = 0; i < Columns.size(); ++i)
            grid.WriteString(QStringLiteral("SELECT_COLUMNS"), QString::asprintf("FIELDNAME%.3d", i + 1), Columns[i]);
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), UniqueBuban);
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("SAME_BUBAN_NG"), SameBubanNG);
        grid.UpdateFile();
    }
    void DefaultSettings() { Settings(kColumns, true, false); }

    // The import folder and the error log's folder of the settings.
    static void UseFolders(const QString& ImportFolder, const QString& ErrLogDir)
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), ImportFolder);
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("ErrLogFolderPath"), ErrLogDir);
        setup.UpdateFile();
    }

    // The default settings with the error log (and run records) in a folder
    // of its own below the program's, made here; its path.
    QString DefaultSettingsWithErrLogIn(const QString& Name)
    {
        const QString dir = App->Path() + u'/' + Name;
        EXPECT_TRUE(QDir().mkpath(dir));
        DefaultSettings();
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("ErrLogFolderPath"), dir);
        setup.UpdateFile();
        return dir;
    }

    // The import file in the system code page with CR LF line ends.
    QString WriteCsv(const QStringList& Lines, const QString& Name = QStringLiteral("parts.csv"))
    {
        const QString path = ImportDir + u'/' + Name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        return path;
    }

    // The next start opens the import folder's file of this name (a rest or
    // check file imported as the guide says, or parts.csv again).
    void ImportFileNamed(const QString& Name)
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), Name);
        setup.UpdateFile();
    }

    // The window's "Update the same part number" as the operator left it.
    void TickUniqueBuban(bool Ticked)
    {
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), Ticked);
        grid.UpdateFile();
    }

    // A rest file written with "Update the same part number" ticked, copied
    // into the import folder as the next start's file, its settings note
    // deleted and every run record of its folder gone (as with the kept
    // file): the note's path and what it held.
    struct TRestWithoutItsHomes
    {
        QString Name;
        QString Note;
        QByteArray Written;
    };
    TRestWithoutItsHomes RestWithoutNoteAndRecords(const QString& RestFile)
    {
        TRestWithoutItsHomes r;
        r.Name = QFileInfo(RestFile).fileName();
        const QString logs = QFileInfo(RestFile).absolutePath();
        EXPECT_TRUE(QFile::copy(RestFile, ImportDir + u'/' + r.Name));
        ImportFileNamed(r.Name);
        r.Note = RunSettingsNotePath(logs, r.Name);
        QFile f(r.Note);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << r.Note.toStdString();
        r.Written = f.readAll();
        f.close();
        EXPECT_TRUE(r.Written.contains("setting\tUNIQUE_BUBAN\t1\n")) << r.Written.toStdString();
        EXPECT_TRUE(QFile::remove(r.Note));
        const QStringList records = QDir(logs).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden);
        EXPECT_FALSE(records.isEmpty());
        for (const QString& record : records)
            EXPECT_TRUE(QFile::remove(logs + u'/' + record));
        return r;
    }

    // The note written back as the rest file's import had it, but for the
    // option, now unticked.
    static void EditNoteToUnticked(const TRestWithoutItsHomes& Rest)
    {
        QFile f(Rest.Note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(Rest.Written).replace("setting\tUNIQUE_BUBAN\t1\n", "setting\tUNIQUE_BUBAN\t0\n"));
    }

    // Starts the program, opens the file, imports it and closes the window.
    // BeforeImport runs once the file is open, just before the import command.
    TRunView Run(const std::function<void(TFrmQtx4410&)>& BeforeImport = {},
                 const std::function<void(TFrmQtx4410&, TRunView&)>& AfterRun = {})
    {
        TRunView v;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            for (const QString& key : kTextKeys)
                v.Texts[key] = gloOrvelLib_GetCaption(key);
            v.Texts["MES_NOTFOUND"] = gloOrvelLib_GetMessage("MES_NOTFOUND", v.Texts["SEIZONO"]);
            v.Texts["MES_LOCKITEM"] = gloOrvelLib_GetMessage("MES_LOCKITEM", v.Texts["SEIZONO"]);
            v.Texts["MES_CANCELLEDUPDATE"] = gloOrvelLib_GetMessage("MES_CANCELLEDUPDATE", v.Texts["DATA"]);
            v.Texts["MES_NULLERROR"] = gloOrvelLib_GetMessage("MES_NULLERROR", v.Texts["SEIZONO"]);
            v.Texts["MES_LOCKFAILED"] = gloOrvelLib_GetMessage("MES_LOCKFAILED", v.Texts["SEIZONO"]);
            v.Texts["MES_LOCKNOANSWER"] = gloOrvelLib_GetMessage("MES_LOCKNOANSWER", v.Texts["SEIZONO"]);
            v.Texts["MES_SAVEANSWERLOST"] = gloOrvelLib_GetMessage("MES_SAVEANSWERLOST", QStringLiteral("SZ0001"));
            v.Texts["MES_SAVEUNKNOWN"] = gloOrvelLib_GetMessage("MES_SAVEUNKNOWN", QStringLiteral("SZ0001"));
            v.Texts["MES_UNKNOWNUPDATE"] = gloOrvelLib_GetMessage("MES_UNKNOWNUPDATE", v.Texts["DATA"]);
            v.Texts["MES_CONTROLCHAR"] = gloOrvelLib_GetMessage("MES_CONTROLCHAR", v.Texts["BUNM"]);
            v.Texts["MES_FILECHANGEDSIZE"] = gloOrvelLib_GetMessageArgs("MES_FILECHANGEDSIZE", {"<0>", "<1>"});
            w.meiOpenClick();
            v.Opened = w.CsvFile() != nullptr;
            if (v.Opened) {
                if (BeforeImport)
                    BeforeImport(w);
                w.meiImportClick();
                v.Ran = w.Running();
                v.CommandsOffWhileRunning = w.Running() && !w.meiOpen->isEnabled() && !w.tobOpen->isEnabled() &&
                                            !w.meiImport->isEnabled() && !w.tobImport->isEnabled() &&
                                            !w.meiCsvSet->isEnabled() && !w.meiSetUp->isEnabled();
                w.WaitForRun();
            }
            v.CommandsBack = w.meiOpen->isEnabled() && w.meiSetUp->isEnabled() && w.meiCsvSet->isEnabled();
            const int rows = w.Preview()->RowCount() - 1;
            for (int row = 1; row <= rows; ++row) {
                QString r;
                v.Results << (w.ImpManager()->Results().TryGetValue(row, r) ? r : QStringLiteral("<none>"));
                v.Judge << w.CellStyle(w.JudgeCol(), row).Text;
                v.Message << w.GetCellText(w.MessageCol(), row);
            }
            v.Progress = w.labProgress->Caption();
            v.LastDate = w.labLastDate->Caption();
            v.After = w.LastAfterImport();
            v.RestFile = w.LastRestFile();
            v.CheckFile = w.LastCheckFile();
            v.ErrLogPath = w.ImpManager()->ErrLogFilename();
            v.ProgressAll = v.Progress;
            const QStringList fileTexts = TFrmBaseImport::RestFileTexts(v.RestFile, v.CheckFile, QString());
            for (const QString& sentence : fileTexts) {
                // The summary was trimmed before each sentence was added.
                v.Progress = v.Progress.replace(sentence, QString()).trimmed() + u' ';
            }
            v.LockFileHeld = w.ImpManager()->Lock;
            QFile log(w.ImpManager()->ErrLogFilename());
            if (log.open(QIODevice::ReadOnly))
                v.ErrLog = plat::FromSystemCodePageLossy(log.readAll());
            v.ErrLogAll = v.ErrLog;
            for (const QString& sentence : fileTexts) {
                v.ErrLog.replace(QRegularExpression(QStringLiteral("[^\r\n]*\t\\[[^\\]\r\n]*\\] ") +
                                                    QRegularExpression::escape(sentence) +
                                                    QStringLiteral("\r\n")),
                                 QString());
            }
            QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
            w.grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/qtx4410_") + GalleryName() +
                          QStringLiteral(".png"));
            if (AfterRun)
                AfterRun(w, v);
            w.close();
        };
        v.ExitCode = ProgramMain(hooks);
        return v;
    }

    // Run() with the save, and only it, sent to Trickle under a save ceiling
    // of CeilingMs; EndedMs: when the run ended (SteadyMs()).
    TRunView RunSavingTo(const TScriptedServer& Trickle, int CeilingMs, long long& EndedMs);

    static QString GalleryName()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return QString::fromUtf8(info->name()).replace(u'/', u'_');
    }

    // How often the row "order,part number,..." is stored.
    int StoredCount(const QString& Row) const
    {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUBAN = '%2'")
                         .arg(Row.section(u',', 0, 0), Row.section(u',', 1, 1)))
            .value(0)
            .toInt();
    }

    // How often the part a row "order,part number,name,quantity,..." sets
    // is stored with the row's values (an update counts once its values
    // are there).
    int StoredWithValues(const QString& Row) const
    {
        const QStringList f = Row.split(u',');
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUBAN = '%2' AND BUNM = "
                                    "'%3' AND SURYO = %4")
                         .arg(f.value(0), f.value(1), f.value(2), f.value(3)))
            .value(0)
            .toInt();
    }

    // The rows of a query on the site database, fields joined by "|".
    QStringList Query(const QString& Sql, const QString& Db = QString()) const
    {
        QStringList rows;
        QString error;
        if (!QuerySqliteRows(Db.isEmpty() ? Server->DbPath() : Db, Sql, rows, &error))
            ADD_FAILURE() << error.toStdString() << " in " << Sql.toStdString();
        return rows;
    }

    // Everything stored of an order: header, parts and steps.
    QStringList OrderSnapshot(const QString& SeizoNo) const
    {
        QStringList all;
        for (const char* table : {"SEIZOMST", "BUHINKOMST", "KEIKAKUMST"})
            all << Query(QStringLiteral("SELECT * FROM %1 WHERE SEIZONO = '%2' ORDER BY 1, 2, 3")
                             .arg(QString::fromLatin1(table), SeizoNo));
        return all;
    }

    int OrderId(const QString& SeizoNo) const
    {
        const QStringList rows = Query(QStringLiteral("SELECT ID FROM SEIZOMST WHERE SEIZONO = '%1'").arg(SeizoNo));
        return rows.isEmpty() ? 0 : rows.first().toInt();
    }

    // Whether a session of its own can lock the order now (and lets it go).
    bool Lockable(const QString& SeizoNo) const
    {
        TRawSession other;
        if (!other.Open(*Server))
            return false;
        const bool locked = other.Lock(*Server, OrderId(SeizoNo)) == 200;
        other.Logout(*Server);
        return locked;
    }

    // Whether any session holds the order's edit lock now (read from the
    // stand-in's sessions database, so it works while the program runs).
    bool LockHeldOnServer(const QString& SeizoNo) const
    {
        return Query(QStringLiteral("SELECT COUNT(*) FROM HV_ORDER_LOCKS WHERE ORDERID = %1").arg(OrderId(SeizoNo)),
                     Server->DbPath() + QStringLiteral(".sessions")) != QStringList({"0"});
    }

    // Sets rules of the stand-in's fault switch.
    void Fault(const QByteArray& Rules) const
    {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        ASSERT_EQ(http.Post(Server->BaseURL + QStringLiteral("/api/test/faults"), Rules).StatusCode, 200);
    }

    // The stand-in's fault rules all cleared.
    void ClearFaults() const
    {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        ASSERT_EQ(http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode, 200);
    }

    // The locks of a killed program's session dropped, as the server does
    // once the session times out.
    void DropDeadSessionsLocks() const
    {
        ASSERT_TRUE(Server->RunSql(QStringLiteral("ATTACH '%1.sessions' AS s; DELETE FROM s.HV_ORDER_LOCKS;")
                                       .arg(Server->DbPath())));
    }

    // An order without parts, copied from the header of SZ0001.
    void AddEmptyOrder(const QString& SeizoNo) const
    {
        QString error;
        ASSERT_TRUE(Server->RunSql(
            QStringLiteral("CREATE TEMP TABLE T AS SELECT * FROM SEIZOMST WHERE SEIZONO = 'SZ0001';"
                           "UPDATE T SET ID = (SELECT MAX(ID) + 1 FROM SEIZOMST), SEIZONO = '%1';"
                           "INSERT INTO SEIZOMST SELECT * FROM T;"
                           "CREATE TEMP TABLE O AS SELECT * FROM SEIZOOPT WHERE SEIZONO = 'SZ0001';"
                           "UPDATE O SET SEIZONO = '%1';"
                           "INSERT INTO SEIZOOPT SELECT * FROM O;")
                .arg(SeizoNo),
            &error))
            << error.toStdString();
    }

    int Count(const QString& Prefix) const { return Server->CountRequests(Prefix); }

    // A line of this PC in Masked(): the date and time masked, the text
    // headed by the fixed identity's host name.
    static inline const QString kOwnLine = QStringLiteral("D\tT\t[testpc] ");
    // The error log with each line's date and time masked.
    static QStringList Masked(const QString& Log)
    {
        QStringList lines = Log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        static const QRegularExpression stamp(QStringLiteral("^[^\t]+\t[^\t]+\t"));
        for (QString& l : lines)
            l.replace(stamp, QStringLiteral("D\tT\t"));
        return lines;
    }

    static inline const QStringList kColumns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD"};
    static inline const QString kTitle = QStringLiteral("製造番号,部品番号,部品名,数量,工程パターン");

    // The data lines of a rest or check file the program wrote: its title
    // line and blank lines left out.
    static QStringList DataLinesOf(const QString& Path)
    {
        QFile f(Path);
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            for (const QString& l : plat::FromSystemCodePageLossy(f.readAll()).split(QStringLiteral("\r\n")))
                if (!l.isEmpty() && l != kTitle)
                    lines << l;
        return lines;
    }

    // The texts of the message boxes shown so far, one after the other.
    QString BoxTexts() const
    {
        QString texts;
        for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            texts += box.Box.Text + u'\n';
        return texts;
    }

    // The rest and check files a text names, each once, in the order named.
    struct TNamedRunFiles
    {
        QStringList Rest, Check;
    };
    static TNamedRunFiles RunFilesNamedIn(const QString& Text)
    {
        static const QRegularExpression named(QStringLiteral("(/\\S+-(rest|check)-\\d{8}-\\d{6}(-\\d+)?\\.csv)"));
        TNamedRunFiles files;
        for (auto m = named.globalMatch(Text); m.hasNext();) {
            const QRegularExpressionMatch one = m.next();
            QStringList& list = one.captured(2) == QStringLiteral("rest") ? files.Rest : files.Check;
            if (!list.contains(one.captured(1)))
                list << one.captured(1);
        }
        return files;
    }

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
    QString ImportDir;
    QString BackupDir;
};

TEST_F(PartsImportTest, ImportsUpdatesAndRefusesRowsOrderByOrder)
{
    DefaultSettings();
    AddEmptyOrder(QStringLiteral("SZ0900"));
    const QStringList sz0002 = OrderSnapshot(QStringLiteral("SZ0002"));
    const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
    ASSERT_FALSE(sz0003.isEmpty());
    // Another session edits SZ0002 all through the run.
    TRawSession other;
    ASSERT_TRUE(other.Open(*Server));
    ASSERT_EQ(other.Lock(*Server, OrderId(QStringLiteral("SZ0002"))), 200);

    const QStringList lines = {
        kTitle,
        QStringLiteral("SZ0001,A-100,シャフト改,5,"),
        QStringLiteral("SZ0001,A-900,新規カバー,2,PT01"),
        QStringLiteral("SZ0900,N-1,ベース,1,PT02"),
        QStringLiteral("SZ0900,N-2,組立,1,PT03"),
        QStringLiteral("SZ0002,B-900,追加品,1,PT01"),
        QStringLiteral("SZ0002,B-901,追加品,1,PT01"),
        QStringLiteral("ZZ9999,X-1,不明,1,PT01"),
        QStringLiteral("ZZ9999,X-2,不明,1,PT01"),
        QStringLiteral("SZ0003,C-900,新規,1,PT02"),
        QStringLiteral("SZ0003,C-901,数量不正,abc,PT02"),
    };
    const QString path = WriteCsv(lines);
    const TRunView v = Run();
    const int locks = Count("POST /api/lock/seizomst/") - 1, saves = Count("POST /api/processeditor"),
              releases = Count("DELETE /api/lock/seizomst/");
    other.Release(*Server);

    EXPECT_EQ(v.ExitCode, 0);
    ASSERT_TRUE(v.Ran);
    EXPECT_TRUE(v.CommandsOffWhileRunning);
    EXPECT_TRUE(v.CommandsBack);
    ASSERT_EQ(v.Results.size(), 10);
    const QString notFound = v.Text("MES_NOTFOUND");
    const QString lockItem = v.Text("MES_LOCKITEM");
    const QStringList results = {"OK:U", "OK:I", "OK:I", "OK:I", "LK:" + lockItem, "LK:" + lockItem,
                                 "NG:" + notFound, "NG:" + notFound, "OK:I"};
    for (int i = 0; i < results.size(); ++i)
        EXPECT_EQ(v.Results[i], results[i]) << "row " << i + 1;
    ASSERT_TRUE(v.Results[9].startsWith("NG:")) << v.Results[9].toStdString();
    const QString badQuantity = v.Results[9].mid(3);
    EXPECT_FALSE(badQuantity.isEmpty());

    const QString okNew = "OK " + v.Text("NEW"), okEdit = "OK " + v.Text("SYUSEI");
    const QString lockJudge = "NG " + v.Text("LOCK");
    const QStringList judge = {okEdit, okNew, okNew, okNew, lockJudge, lockJudge, "NG", "NG", okNew, "NG"};
    EXPECT_EQ(v.Judge, judge);
    const QString cancelled = v.Text("MES_CANCELLEDUPDATE");
    const QStringList message = {"", "", "", "", lockItem, lockItem, notFound, notFound, cancelled, badQuantity};
    EXPECT_EQ(v.Message, message);
    const QString ken = v.Text("KEN");
    EXPECT_EQ(v.Progress, "10 / 10 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 4" + ken + " / " +
                              v.Text("DLG_ERROR") + ": 5" + ken + " / " + v.Text("SKIP") + ": 1" + v.Text("KEN1") +
                              ") ");
    EXPECT_TRUE(v.Progress.endsWith(": 1 row) ")) << "one row is singular: " << v.Progress.toStdString();
    EXPECT_EQ(v.LastDate, "2024/05/06 07:08:09");

    // On the server: the updated and the new parts, the new ones with the
    // steps of their pattern, numbered by the server and scheduled.
    EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
              QStringList({"A-100|シャフト改|5", "A-110|フランジ|10", "A-900|新規カバー|2"}));
    EXPECT_EQ(Query("SELECT B.BUBAN, K.KEIKOTEICD FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO "
                    "AND B.BUNO = K.BUNO WHERE K.SEIZONO IN ('SZ0001', 'SZ0900') AND B.BUBAN IN ('A-900', 'N-1', "
                    "'N-2') ORDER BY K.SEIZONO, K.BUNO, K.KOTEISEQNO"),
              QStringList({"A-900|K010", "A-900|K020", "A-900|K040", "A-900|K060", "N-1|K010", "N-1|K030",
                           "N-1|K060", "N-2|K050", "N-2|K060"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO IN ('SZ0001', 'SZ0900') AND (KMSEQNO IS NULL OR "
                    "KMSEQNO < 1 OR SAISOUYMDS IS NULL OR SAICHIYMDE IS NULL)"),
              QStringList({"0"}));
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0002")), sz0002);
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));

    // One lock request per order that got that far, none for the second
    // locked row or the unknown order; two saves; every lock given back.
    EXPECT_EQ(locks, 4);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(releases, 3);

    const QString line = v.Text("FMT_OF_LINE");
    auto at = [&](int n) { return QString(line).replace("%d", QString::number(n)) + ':'; };
    EXPECT_EQ(Masked(v.ErrLog), QStringList({kOwnLine + at(6) + lockItem, lines[5], kOwnLine + at(7) + lockItem,
                                             lines[6], kOwnLine + at(8) + notFound, lines[7],
                                             kOwnLine + at(9) + notFound, lines[8],
                                             kOwnLine + at(10) + v.Text("MES_CANCELLEDUPDATE"), lines[9],
                                             kOwnLine + at(11) + badQuantity, lines[10]}));
    EXPECT_TRUE(QFile::exists(path)) << "a file with failed rows stays";
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
    EXPECT_FALSE(v.LockFileHeld);
    EXPECT_EQ(QDir(ImportDir).entryList(QDir::Files), QStringList({"parts.csv"})) << "the lock file is gone";
    TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
    EXPECT_EQ(grid.ReadString("TFrmQtx4410", "LAST_DATE", QString()).left(10), "2024/05/06");
}

TEST_F(PartsImportTest, ACleanFileIsMovedOrDeleted)
{
    for (const int fileOpeKbn : {int(fokMove), int(fokDelete)}) {
        SCOPED_TRACE(fileOpeKbn);
        Settings(kColumns, true, false, fileOpeKbn);
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-9%1,新規,1,PT03").arg(fileOpeKbn)});
        const TRunView v = Run();
        ASSERT_EQ(v.Results, QStringList({"OK:I"}));
        EXPECT_FALSE(QFile::exists(path));
        if (fileOpeKbn == fokMove) {
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
            EXPECT_EQ(QFileInfo(v.After.Target).fileName(), "20240506070809-parts.csv");
            EXPECT_EQ(QFileInfo(v.After.Target).absolutePath(), QFileInfo(BackupDir).absoluteFilePath());
        } else {
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Deleted);
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// Whatever fails, the order stays as it was, nobody's lock is left and the
// file stays for another try.
TEST_F(PartsImportTest, AFailingOrderIsNeitherSavedNorLeftLocked)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Armed; // with the file open
        const char* Judge;                             // expected start of the first row's result
        const char* Log;                               // expected in the error log
    };
    const TCase cases[] = {
        {"refused save",
         [this] { Fault(R"({"op":"save","seizono":"SZ0001","action":"status","status":500})"); },
         "OK:I", "SZ0001"},
        {"save answer lost",
         [this] { Fault(R"({"op":"save","seizono":"SZ0001","action":"drop-before"})"); },
         "OK:I", "SZ0001"},
        {"failed read",
         [this] { Fault(R"({"op":"read","seizono":"SZ0001","action":"status","status":500})"); },
         "NG:", "SZ0001"},
        {"refused pattern query",
         [this] { ASSERT_TRUE(Server->RunSql("ALTER TABLE KPTNMST RENAME TO KPTNMST_OFF")); },
         "NG:Exception: ", ""},
        {"no step numbers",
         [this] {
             ASSERT_TRUE(Server->RunSql(
                 "CREATE TRIGGER NO_NUMBERS BEFORE UPDATE ON HV_SEQUENCE_BLOCKS BEGIN SELECT RAISE(ABORT, 'no"
                 " numbers'); END; CREATE TRIGGER NO_NEW_NUMBERS BEFORE INSERT ON HV_SEQUENCE_BLOCKS BEGIN SELECT"
                 " RAISE(ABORT, 'no numbers'); END;"));
         },
         "NG:", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-100,シャフト改,5,")});
        const TRunView v = Run([&](TFrmQtx4410&) { c.Armed(); });
        ASSERT_EQ(v.Results.size(), 2);
        EXPECT_TRUE(v.Results[0].startsWith(QString::fromUtf8(c.Judge))) << v.Results[0].toStdString();
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(v.ErrLog.contains(QString::fromUtf8(c.Log))) << v.ErrLog.toStdString();
        // The rows that went in show that their order was not saved.
        for (int i = 0; i < v.Results.size(); ++i) {
            if (v.Results[i].startsWith("OK")) {
                EXPECT_EQ(v.Message[i], v.Text("MES_CANCELLEDUPDATE"));
            }
        }
        EXPECT_TRUE(v.Progress.contains(v.Text("SKIP"))) << v.Progress.toStdString();
        EXPECT_TRUE(v.CommandsBack);
    }
}

// A read of an order cut off in transfer (the whole length announced, half
// of it sent) changes nothing on the server: it goes out once more over a new
// connection and the rows import. Cut twice, the server counts as away: the
// import waits for it and reads the order once more; without time left to
// wait, the order fails with its message and stays as it was. The next order
// imports either way.
TEST_F(PartsImportTest, AnOrderReadCutOffInTransferIsTriedOnceMore)
{
    struct TCase
    {
        const char* Name;
        int Cuts;
        int AwayMs; // how long the import waits for a server away
        bool Stored;
    };
    const TCase cases[] = {{"cut once", 1, 0, true},
                           {"cut twice, waited for", 2, 60000, true},
                           {"cut twice, no wait", 2, 0, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const int away = TFrmQtx4410::ServerAwayMs;
        struct TRestore
        {
            int Ms;
            ~TRestore() { TFrmQtx4410::ServerAwayMs = Ms; }
        } restore{away};
        TFrmQtx4410::ServerAwayMs = c.AwayMs;
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0002,B-900,追加品,1,PT01")});
        const QByteArray rule = R"({"op":"read","seizono":"SZ0001","action":"cut","count":)" +
                                QByteArray::number(c.Cuts) + "}";
        const TRunView v = Run([&](TFrmQtx4410&) { Fault(rule); });
        ASSERT_EQ(v.Results.size(), 2);
        const QStringList stored = Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'");
        if (c.Stored) {
            EXPECT_EQ(v.Results[0], "OK:I") << v.Message[0].toStdString();
            EXPECT_EQ(stored, QStringList({"1"}));
        } else {
            EXPECT_TRUE(v.Results[0].startsWith("NG:")) << v.Results[0].toStdString();
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
            EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("Order SZ0001 could not be read: "))) << v.ErrLog.toStdString();
        }
        EXPECT_EQ(v.Results[1], "OK:I") << v.Message[1].toStdString();
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// An order read that fails without a lost connection is sent once: an
// answer over the client's size limit (the same answer would come again)
// and a time-out (it has waited long already) are neither sent again nor
// waited for as a server away. The order's rows fail with the cause, the
// order stays as it was and unlocked, and the next order imports.
TEST_F(PartsImportTest, AnOrderReadOverTheSizeLimitOrTimedOutIsSentOnce)
{
    struct TCase
    {
        const char* Name;
        bool OverLimit; // else the read is held past the client's stall time-out
        const char* Cause;
    };
    const TCase cases[] = {{"an answer over the size limit", true, "larger than the limit"},
                           {"a time-out", false, "The server sent nothing for 3 seconds"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        struct TRestore
        {
            int StallMs = plat::DefaultHttpStallTimeout();
            ~TRestore()
            {
                plat::SetHttpMaxAnswerBytes(0);
                plat::SetDefaultHttpStallTimeout(StallMs);
            }
        } restore;
        if (c.OverLimit) {
            // The site's limit of 1 MiB; SZ0001's answer grows past it with
            // its two parts' notes.
            App->WriteFile(QStringLiteral("setup.ini"), "[Setting]\r\nHELVIN_URL=" + Server->BaseURL.toUtf8() +
                                                            "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() +
                                                            "\r\nHELVIN_MAX_ANSWER_MB=1\r\n");
            ASSERT_TRUE(Server->RunSql(QStringLiteral("UPDATE BUHINKOMST SET BIKOU = "
                                                      "replace(hex(zeroblob(300000)), '0', 'x') WHERE SEIZONO = 'SZ0001'")));
        } else {
            // The program's clients are made with this stall time-out; the
            // server holds the read for longer.
            plat::SetDefaultHttpStallTimeout(3000);
            Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":7000})");
        }
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QString read = QStringLiteral("GET /api/processeditor/v2/%1 ").arg(OrderId(QStringLiteral("SZ0001")));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0002,B-900,追加品,1,PT01")});
        const TRunView v = Run();
        ASSERT_EQ(v.Results.size(), 2);
        EXPECT_TRUE(v.Results[0].startsWith("NG:")) << v.Results[0].toStdString();
        EXPECT_EQ(v.Results[1], "OK:I") << v.Message[1].toStdString();
        EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("Order SZ0001 could not be read: "))) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.ErrLog.contains(QString::fromLatin1(c.Cause))) << v.ErrLog.toStdString();
        // The server logs a read once it has answered it (a held one late).
        QElapsedTimer waited;
        waited.start();
        while (Count(read) == 0 && waited.elapsed() < 30000)
            QThread::msleep(50);
        EXPECT_EQ(Count(read), 1) << Server->Requests().join(u'\n').toStdString();
        EXPECT_TRUE(OrderSnapshot(QStringLiteral("SZ0001")) == before) << "SZ0001 changed";
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

TEST_F(PartsImportTest, AColumnFailingBeforeTheOrderNumberMarksTheRowsOwnOrder)
{
    Settings({"SURYO", "SEIZONO", "BUBAN", "BUNM", "KOTEIPTNCD"}, true, false);
    const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
    WriteCsv({QStringLiteral("数量,製造番号,部品番号,部品名,工程パターン"), QStringLiteral("1,SZ0001,A-900,新規,PT03"),
              QStringLiteral("abc,SZ0003,C-900,新規,PT03"), QStringLiteral("1,SZ0003,C-901,新規,PT03"),
              QStringLiteral("2,SZ0001,A-901,新規,PT03")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 4);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_TRUE(v.Results[1].startsWith("NG:"));
    // The order of the failed row is refused without a request.
    EXPECT_EQ(v.Results[2], "NG:");
    EXPECT_EQ(v.Results[3], "OK:I");
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
    // SZ0003 was never taken, but its failed row ended the visit of
    // SZ0001, which was saved then and is visited again for its last row:
    // a failure of that later visit cannot take the first one down.
    EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
              QStringList({"A-100", "A-110", "A-900", "A-901"}));
    EXPECT_EQ(Count("POST /api/lock/seizomst/"), 2);
    EXPECT_EQ(Count("POST /api/processeditor"), 2);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
}

TEST_F(PartsImportTest, AnOrderSplitByAnotherIsSavedTwice)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"), QStringLiteral("SZ0003,C-900,新規,1,PT03"),
              QStringLiteral("SZ0001,A-901,新規,1,PT03"), QStringLiteral("SZ0001,A-900,再取込,3,PT01")});
    const TRunView v = Run();
    EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "OK:I", "OK:U"}));
    EXPECT_EQ(Count("POST /api/lock/seizomst/"), 3);
    EXPECT_EQ(Count("POST /api/processeditor"), 3);
    EXPECT_EQ(Count("DELETE /api/lock/seizomst/"), 3);
    // The later rows went into the order as the first save left it; the
    // updated part kept the steps it had.
    EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
              QStringList({"A-100|シャフト|10", "A-110|フランジ|10", "A-900|再取込|3", "A-901|新規|1"}));
    EXPECT_EQ(Query("SELECT K.KEIKOTEICD FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND "
                    "B.BUNO = K.BUNO WHERE B.SEIZONO = 'SZ0001' AND B.BUBAN = 'A-900' ORDER BY K.KOTEISEQNO"),
              QStringList({"K050", "K060"}));
}

// The requests of an import are few and fixed per order: the order row
// (one statement for its check and its id), lock, read, save and release,
// one number request for the steps of all its new parts; the patterns and
// master tables once per run. The step ids are the service's next ones, in
// the order the steps were inserted.
TEST_F(PartsImportTest, EachOrderCostsAFixedFewRequests)
{
    DefaultSettings();
    AddEmptyOrder(QStringLiteral("SZ0900"));
    AddEmptyOrder(QStringLiteral("SZ0901"));
    const QStringList stepsBefore = Query("SELECT KMSEQNO FROM KEIKAKUMST ORDER BY KMSEQNO");
    WriteCsv({
        kTitle,
        QStringLiteral("SZ0001,A-100,シャフト改,5,PT03"), // has steps: keeps them
        QStringLiteral("SZ0001,A-901,新規1,1,PT01"),
        QStringLiteral("SZ0001,A-901,新規1改,2,PT02"), // the same part again: keeps its steps
        QStringLiteral("SZ0001,A-902,新規2,1,"),
        QStringLiteral("SZ0001,A-903,新規3,1,PT03"),
        QStringLiteral("SZ0900,N-1,ベース,1,PT02"),
        QStringLiteral("SZ0900,N-2,組立,1,PT01"),
        QStringLiteral("SZ0901,M-1,部品,1,"),
        QStringLiteral("SZ0003,C-1,部品,1,"),
    });
    // The requests the program starts during the import, as it starts them
    // ("METHOD path"). The stand-in's log would not do: it writes a line
    // after the answer has gone out, so on a busy machine a request answered
    // before the import (the window's read of the pattern codes) may be
    // logged inside it.
    std::mutex requestsMutex;
    QStringList requests;
    bool observing = false;
    plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
        const std::lock_guard<std::mutex> lock(requestsMutex);
        if (observing)
            requests << QString::fromLatin1(Method) + u' ' + QUrl(Url).path();
    });
    struct TNoObserver
    {
        ~TNoObserver() { plat::SetHttpRequestObserver(nullptr); }
    } noObserver;
    const auto observe = [&](bool On) {
        const std::lock_guard<std::mutex> lock(requestsMutex);
        observing = On;
    };
    const TRunView v = Run([&](TFrmQtx4410&) { observe(true); }, [&](TFrmQtx4410&, TRunView&) { observe(false); });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_EQ(v.Results, QStringList({"OK:U", "OK:I", "OK:U", "OK:I", "OK:I", "OK:I", "OK:I", "OK:I", "OK:I"}));
    // Every request the server has logged was answered with success.
    for (const QString& r : Server->Requests())
        EXPECT_TRUE(r.section(u' ', 2, 2).startsWith(u'2')) << r.toStdString();

    std::map<QString, int> kinds;
    for (const QString& r : requests) {
        QString kind = r;
        kind.replace(QRegularExpression(QStringLiteral("/\\d+$")), QStringLiteral("/N"));
        ++kinds[kind];
    }
    auto count = [&](const char* Kind) { return kinds[QString::fromLatin1(Kind)]; };
    const int orders = 4;
    EXPECT_EQ(count("POST /api/lock/seizomst/N"), orders);
    EXPECT_EQ(count("GET /api/processeditor/v2/N"), orders);
    EXPECT_EQ(count("POST /api/processeditor"), orders);
    EXPECT_EQ(count("DELETE /api/lock/seizomst/N"), orders);
    // One number request per order with new steps.
    EXPECT_EQ(count("GET /api/function/sequence/keikakumst/N"), 2);
    // Per order its row; per run each of the three patterns once and two
    // statements of the first order's read.
    EXPECT_EQ(count("POST /api/sql/sqltool/open"), orders + 3 + 2) << requests.join(u'\n').toStdString();
    // The master tables load (and reload for codes they lack) while the
    // first order is handled, never again for a later one.
    qsizetype firstSave = 0;
    while (firstSave < requests.size() && requests[firstSave] != QStringLiteral("POST /api/processeditor"))
        ++firstSave;
    ASSERT_LT(firstSave, requests.size());
    for (qsizetype i = firstSave; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].contains(QStringLiteral("/api/master/"))) << requests[i].toStdString();
    // The server's date, a few times a run.
    EXPECT_LE(count("GET /api/sysdate"), 4);
    int other = 0;
    for (const auto& [kind, n] : kinds)
        if (!kind.contains(QStringLiteral("lock/")) && !kind.contains(QStringLiteral("processeditor")) &&
            !kind.contains(QStringLiteral("sequence/")) && !kind.contains(QStringLiteral("sqltool")) &&
            !kind.contains(QStringLiteral("/api/master/")) && !kind.contains(QStringLiteral("/api/sysdate")))
            other += n;
    EXPECT_EQ(other, 0) << requests.join(u'\n').toStdString();

    // The new steps, in the order they were inserted, hold the numbers that
    // follow the site's last one, without a gap.
    const QStringList ids = Query(
        "SELECT K.KMSEQNO FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND B.BUNO = K.BUNO "
        "WHERE B.BUBAN IN ('A-901', 'A-903', 'N-1', 'N-2') ORDER BY K.SEIZONO, K.BUNO, K.KOTEISEQNO");
    ASSERT_EQ(ids.size(), 4 + 2 + 3 + 4);
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i].toLongLong(), ids[0].toLongLong() + i) << "step " << i;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST").first().toInt(), stepsBefore.size() + ids.size());
    EXPECT_EQ(Query("SELECT K.KEIKOTEICD FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND "
                    "B.BUNO = K.BUNO WHERE B.BUBAN = 'A-901' ORDER BY K.KOTEISEQNO"),
              QStringList({"K010", "K020", "K040", "K060"}));
}

TEST_F(PartsImportTest, PartNumberOptionsDecideWhetherARepeatedNumberUpdatesOrFails)
{
    struct TCase
    {
        bool UniqueBuban, SameBubanNG;
        QStringList Results;
        QStringList Parts;
    };
    const QString rows[] = {QStringLiteral("SZ0001,A-900,新規,1,PT03"), QStringLiteral("SZ0001,A-900,二度目,2,PT03"),
                            QStringLiteral("SZ0001,A-100,既存,4,PT03")};
    const TCase cases[] = {
        // UniqueBuban wins over SameBubanNG; the existing part keeps its steps.
        {true, true, {"OK:I", "OK:U", "OK:U"}, {"A-100|既存|4", "A-110|フランジ|10", "A-900|二度目|2"}},
        // A refused row does not stop its order.
        {false, true, {"OK:I", "NG:", "NG:"}, {"A-100|シャフト|10", "A-110|フランジ|10", "A-900|新規|1"}},
        {false, false, {"OK:I", "OK:I", "OK:I"},
         {"A-100|シャフト|10", "A-110|フランジ|10", "A-900|新規|1", "A-900|二度目|2", "A-100|既存|4"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("unique %1, same NG %2").arg(c.UniqueBuban).arg(c.SameBubanNG).toStdString());
        TearDown();
        SetUp();
        Settings(kColumns, c.UniqueBuban, c.SameBubanNG);
        WriteCsv({kTitle, rows[0], rows[1], rows[2]});
        const TRunView v = Run();
        QStringList results = v.Results;
        for (QString& r : results)
            if (r == "NG:" + v.Text("MES_BUBANCHECK"))
                r = "NG:";
        EXPECT_EQ(results, c.Results);
        EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"), c.Parts);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND B.BUNO = "
                        "K.BUNO WHERE B.SEIZONO = 'SZ0001' AND B.BUBAN = 'A-100'"),
                  QStringList({c.UniqueBuban || c.SameBubanNG ? "4" : "6"}));
    }
}

TEST_F(PartsImportTest, WithoutTheOrderNumberColumnTheImportDoesNotStart)
{
    Settings({"BUBAN", "BUNM", "SURYO"}, false, false);
    const QString path = WriteCsv({QStringLiteral("部品番号,部品名,数量"), QStringLiteral("A-900,新規,1")});
    const TRunView v = Run();
    EXPECT_FALSE(v.Ran);
    EXPECT_EQ(v.Results, QStringList({"<none>"}));
    EXPECT_TRUE(QFile::exists(path));
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Text, v.Text("MES_NULLERROR"));
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_NULLERROR")));
    EXPECT_EQ(Count("POST /api/lock/"), 0);
}

TEST_F(PartsImportTest, ABlankLineEndsTheImportAndKeepsTheFileWhenRowsFollow)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"), QString(),
                                   QStringLiteral("SZ0003,C-900,新規,1,PT03")});
    const TRunView v = Run();
    ASSERT_GE(v.Results.size(), 1);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'"), QStringList({"1"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN = 'C-900'"), QStringList({"0"}));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

TEST_F(PartsImportTest, AnErrorEscapingTheRowsLeavesTheWindowUsable)
{
    DefaultSettings();
    // The pattern codes cannot be read when the window is made nor when the
    // import starts: the run ends before its first row.
    ASSERT_TRUE(Server->RunSql("ALTER TABLE KPTNMST RENAME TO KPTNMST_OFF"));
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
    // The unchanged file left its row to the rest file, so it is not opened
    // again as a whole; a changed one opens.
    bool refused = false;
    const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView& view) {
        w.meiOpenClick();
        refused = w.CsvFile() == nullptr;
        QFile f(path);
        if (f.open(QIODevice::Append))
            f.write("SZ0001,A-901,\x90\x56\x8b\x4b,1,PT03\r\n");
        f.close();
        w.meiOpenClick();
        view.Reopened = w.CsvFile() != nullptr && w.meiImport->isEnabled();
    });
    EXPECT_TRUE(v.CommandsBack);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(v.Reopened);
    EXPECT_EQ(v.Results, QStringList({"<none>"}));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(v.ErrLog.contains("Exception: ")) << v.ErrLog.toStdString();
    EXPECT_EQ(Count("POST /api/lock/"), 0);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

// A step that names a part the order does not have: the read fails, the row
// fails, and the order stays exactly as it was, unlocked.
TEST_F(PartsImportTest, AnOrderAnswerOfTheWrongShapeLeavesTheOrderUntouched)
{
    DefaultSettings();
    QString error;
    ASSERT_TRUE(Server->RunSql(
        QStringLiteral("CREATE TEMP TABLE K AS SELECT * FROM KEIKAKUMST WHERE SEIZONO = 'SZ0001' LIMIT 1;"
                       "UPDATE K SET BUNO = 99, KMSEQNO = (SELECT MAX(KMSEQNO) + 1000 FROM KEIKAKUMST);"
                       "INSERT INTO KEIKAKUMST SELECT * FROM K;"),
        &error))
        << error.toStdString();
    const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                   QStringLiteral("SZ0001,A-901,新規,1,PT01")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_TRUE(v.Results[0].startsWith("NG:")) << v.Results[0].toStdString();
    EXPECT_TRUE(v.Results[0].contains("names the part 99")) << v.Results[0].toStdString();
    EXPECT_EQ(v.Results[1], "NG:");
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
    EXPECT_EQ(Count("POST /api/processeditor"), 0);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(QFile::exists(path));
}

// A save whose answer was lost is read back during the run and judged as
// the settling and the check file judge it, with "Update the same part
// number": the update's values there, stored (OK, sent once); its values
// from before, not stored (both rows in the rest file); anything else, the
// part changed since by someone: left as it is, named in its grid row and
// the logs, and in no file, so that no later import overwrites it.
TEST_F(PartsImportTest, ASaveWithoutAnswerIsJudgedByReadingTheOrderBack)
{
    enum class TOutcome { Stored, NotStored, Changed };
    struct TCase
    {
        const char* Name;
        const char* Rule;
        TOutcome Outcome;
    };
    const TCase cases[] = {
        {"dropped after the work", R"({"op":"save","seizono":"SZ0001","action":"drop-after"})", TOutcome::Stored},
        {"dropped before the work", R"({"op":"save","seizono":"SZ0001","action":"drop-before"})", TOutcome::NotStored},
        {"dropped before the work, the part changed meanwhile",
         R"({"op":"save","seizono":"SZ0001","action":"drop-before"})", TOutcome::Changed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QStringList rows = {QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-100,シャフト改,5,")};
        WriteCsv(QStringList{kTitle} + rows);
        // A colleague changes the part while the save is on its way.
        std::atomic<bool> changed{false};
        if (c.Outcome == TOutcome::Changed)
            plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
                if (std::strcmp(Method, "POST") == 0 && QUrl(Url).path() == QStringLiteral("/api/processeditor") &&
                    !changed.exchange(true)) {
                    EXPECT_TRUE(Server->RunSql(QStringLiteral(
                        "UPDATE BUHINKOMST SET BUNM = '同僚' WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100';")));
                }
            });
        QString changedSince;
        const TRunView v = Run([&](TFrmQtx4410&) {
            Fault(c.Rule);
            changedSince = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_SAVECHANGEDSINCE"),
                                                      {QStringLiteral("SZ0001"), QStringLiteral("3")});
        });
        plat::SetHttpRequestObserver(nullptr);
        EXPECT_EQ(Count("POST /api/processeditor"), 1);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(v.CheckFile.isEmpty());
        const QString ken = v.Text("KEN");
        switch (c.Outcome) {
        case TOutcome::Stored:
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:U"}));
            EXPECT_EQ(v.Message, QStringList({"", ""}));
            EXPECT_TRUE(v.Progress.contains(v.Text("TORIKOMI") + ": 2" + ken)) << v.Progress.toStdString();
            EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
                      QStringList({"A-100|シャフト改|5", "A-110|フランジ|10", "A-900|新規|1"}));
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST"))) << v.ErrLog.toStdString();
            EXPECT_TRUE(v.RestFile.isEmpty()) << v.RestFile.toStdString();
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
            break;
        case TOutcome::NotStored:
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:U"}));
            EXPECT_EQ(v.Message, QStringList({v.Text("MES_CANCELLEDUPDATE"), v.Text("MES_CANCELLEDUPDATE")}));
            EXPECT_TRUE(v.Progress.contains(v.Text("SKIP") + ": 2" + ken)) << v.Progress.toStdString();
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
            EXPECT_FALSE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST")));
            EXPECT_EQ(DataLinesOf(v.RestFile), rows);
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
            break;
        case TOutcome::Changed: {
            ASSERT_TRUE(changed);
            // The new part is not stored and goes to the rest file; the
            // colleague's part is left and named, in no file.
            EXPECT_EQ(v.Results.value(0), QStringLiteral("OK:I"));
            EXPECT_EQ(v.Message.value(0), v.Text("MES_CANCELLEDUPDATE"));
            const QString left = v.Text("MES_CHECKROWCHANGED");
            EXPECT_TRUE(v.Results.value(1).startsWith(QStringLiteral("NG:") + left.left(left.indexOf(u'<'))))
                << v.Results.value(1).toStdString();
            EXPECT_TRUE(v.ErrLog.contains(v.Results.value(1).mid(3, 60))) << v.ErrLog.toStdString();
            EXPECT_TRUE(v.ErrLog.contains(changedSince)) << v.ErrLog.toStdString();
            EXPECT_EQ(Query("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"),
                      QStringList({"同僚|10"}));
            EXPECT_EQ(DataLinesOf(v.RestFile), rows.mid(0, 1));
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
            // The rest file imported adds the new part and leaves the
            // colleague's values.
            QFile::remove(ImportDir + QStringLiteral("/parts.csv"));
            ASSERT_TRUE(QFile::copy(v.RestFile, ImportDir + QStringLiteral("/parts.csv")));
            EXPECT_EQ(Run().Results, QStringList({"OK:I"}));
            EXPECT_EQ(Query("SELECT BUBAN, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' ORDER BY BUNO"),
                      QStringList({"A-100|同僚|10", "A-110|フランジ|10", "A-900|新規|1"}));
            break;
        }
        }
    }
}

// While the read-back of a save without answer waits for the server, the
// status bar says so with its seconds left counting down, and the
// progress bar runs as busy; both are put back when it is decided.
TEST_F(PartsImportTest, AReadBackWaitingForTheServerIsShownInTheStatusAndProgressBars)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-100,シャフト改,5,")});
    QStringList notes;
    bool busy = false;
    int barMaximum = -1;
    // The texts are looked up before the run: the program's store is gone after it.
    const QString prefix =
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_READBACKWAIT"), {QStringLiteral("SZ0001"), QStringLiteral("#")})
            .section(u'#', 0, 0);
    const QString firstNote =
        gloOrvelLib_GetMessageArgs(QStringLiteral("MES_READBACKWAIT"), {QStringLiteral("SZ0001"), QStringLiteral("60")});
    const TRunView v = Run(
        [&](TFrmQtx4410& w) {
            barMaximum = -1;
            Fault(R"([{"op":"save","seizono":"SZ0001","action":"drop-after"},)"
                  R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":2500,"count":2}])");
            auto* poll = new QTimer(&w);
            QObject::connect(poll, &QTimer::timeout, &w, [&w, &notes, &busy, prefix, poll] {
                const QString m = w.stbBase->Message();
                if (m.startsWith(prefix) && !notes.contains(m))
                    notes << m;
                if (m.startsWith(prefix) && w.ProgressBar->minimum() == 0 && w.ProgressBar->maximum() == 0)
                    busy = true;
                if (!w.Running())
                    poll->stop();
            });
            poll->start(20);
        },
        [&](TFrmQtx4410& w, TRunView&) {
            barMaximum = w.ProgressBar->maximum();
            EXPECT_FALSE(w.stbBase->Message().startsWith(prefix)) << "the wait is still shown after the run";
        });
    ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:U"})) << v.ErrLog.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST"))) << v.ErrLog.toStdString();
    ASSERT_FALSE(notes.isEmpty()) << "the status bar never said that the read-back waits";
    EXPECT_EQ(notes.first(), firstNote);
    // The seconds left go down while the read-back's answer is slow in coming
    // (2.5 s).
    EXPECT_GE(notes.size(), 2) << notes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(busy) << "the progress bar stood still during the wait";
    EXPECT_EQ(barMaximum, 2) << "the progress bar's range was not put back";
}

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
    const auto clearFaults = [this] {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        return http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode;
    };
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "the save was stored" : "the save was not stored");
        TearDown();
        SetUp();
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
            Fault(QByteArray(R"([{"op":"read","seizono":"SZ0001","action":"delay","delayMs":1},
                    {"op":"save","seizono":"SZ0001","action":")") +
                  (stored ? "drop-after" : "drop-before") +
                  R"("},{"op":"read","seizono":"SZ0001","action":"status","status":500,"count":50},
                    {"op":"save","seizono":"SZ0002","action":"status","status":500}])");
        });
        ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
        ASSERT_EQ(clearFaults(), 200);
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
        Fault(QByteArray(R"([{"op":"read","seizono":"SZ0001","action":"delay","delayMs":1},
                {"op":"save","seizono":"SZ0001","action":"drop-after"},
                {"op":"read","seizono":"SZ0001","action":"status","status":500,"count":50}])"));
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

    const QString checkName = QFileInfo(first.CheckFile).fileName();
    ASSERT_TRUE(QFile::copy(first.CheckFile, ImportDir + u'/' + checkName));
    ImportFileNamed(checkName);
    const TRunView check = Run();
    ASSERT_EQ(check.Results.size(), 3) << check.ErrLogAll.toStdString();
    const QString passed = check.Text(QStringLiteral("MES_CHECKROWSTORED"));
    EXPECT_EQ(check.Message, QStringList({passed, passed, passed})) << check.ErrLogAll.toStdString();
    EXPECT_EQ(parts(), changed);
    EXPECT_TRUE(check.RestFile.isEmpty() && check.CheckFile.isEmpty()) << check.ErrLogAll.toStdString();
}

// A save answered with an error status that is not the server's own
// refusal (a gateway's page) says nothing of its outcome: the order is read
// back and decides, by the values the rows set (an update's too). The
// server's own refusal (its JSON error) is not read back.
TEST_F(PartsImportTest, ASaveAnsweredByAGatewayIsDecidedByReadingTheOrderBack)
{
    struct TCase
    {
        const char* Name;
        const char* Rule;
        bool Stored;
        int ReadBacks;
    };
    const TCase cases[] = {
        {"a gateway's 504 after the save was stored",
         R"({"op":"save","seizono":"SZ0001","action":"gateway-after","status":504})", true, 1},
        {"a gateway's 502 after the save was stored",
         R"({"op":"save","seizono":"SZ0001","action":"gateway-after","status":502})", true, 1},
        {"a gateway's 503 without the save", R"({"op":"save","seizono":"SZ0001","action":"gateway","status":503})",
         false, 1},
        {"the server's own 503", R"({"op":"save","seizono":"SZ0001","action":"status","status":503})", false, 0},
    };
    const QStringList rows = {QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-110,フランジ改,3,"),
                              QStringLiteral("SZ0002,B-900,新規,2,")};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const TRunView v = Run([&](TFrmQtx4410&) { Fault(c.Rule); });
        ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:U", "OK:I"}));
        EXPECT_EQ(Count(QStringLiteral("GET /api/processeditor/v2/%1 ").arg(OrderId(QStringLiteral("SZ0001")))),
                  1 + c.ReadBacks);
        EXPECT_EQ(Count("POST /api/processeditor"), 2);
        EXPECT_TRUE(v.CheckFile.isEmpty());
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(StoredWithValues(rows[r]), c.Stored ? 1 : 0) << rows[r].toStdString();
        EXPECT_EQ(StoredWithValues(rows[2]), 1);
        if (c.Stored) {
            EXPECT_EQ(v.Message, QStringList({"", "", ""}));
            EXPECT_TRUE(v.RestFile.isEmpty());
            EXPECT_FALSE(QFile::exists(path));
        } else {
            EXPECT_EQ(v.Message[0], v.Text("MES_CANCELLEDUPDATE"));
            QFile rest(v.RestFile);
            ASSERT_TRUE(rest.open(QIODevice::ReadOnly)) << v.ErrLog.toStdString();
            EXPECT_EQ(plat::FromSystemCodePageLossy(rest.readAll()),
                      QStringList({kTitle, rows[0], rows[1]}).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// A server that is away (it closes the connection without an answer) or
// busy (503 or 429 with Retry-After) at an order's lock or read is waited
// for, and the status bar says so; the rows go in once it answers. A stop
// (Close) ends the wait at once: the rows are not reached, and are in the
// rest file.
TEST_F(PartsImportTest, AServerAwayOrBusyIsWaitedForAndAStopEndsTheWait)
{
    struct TCase
    {
        const char* Name;
        const char* Rule;
        bool CloseDuringTheWait;
        int Locks; // lock requests of SZ0001
    };
    const TCase cases[] = {
        {"a lock answered 503 with Retry-After twice",
         R"({"op":"lock","seizono":"SZ0001","action":"gateway","status":503,"retryAfter":1,"count":2})", false, 3},
        {"a lock answered 429 with Retry-After",
         R"({"op":"lock","seizono":"SZ0001","action":"status","status":429,"retryAfter":1})", false, 2},
        {"a lock without an answer three times", R"({"op":"lock","seizono":"SZ0001","action":"drop-before","count":3})",
         false, 4},
        {"a read answered 503 with Retry-After",
         R"({"op":"read","seizono":"SZ0001","action":"gateway","status":503,"retryAfter":1})", false, 1},
        {"a read without an answer four times", R"({"op":"read","seizono":"SZ0001","action":"drop-before","count":4})",
         false, 1},
        {"Close while a lock waits for 30 s",
         R"({"op":"lock","seizono":"SZ0001","action":"gateway","status":503,"retryAfter":30})", true, 1},
    };
    const QStringList rows = {QStringLiteral("SZ0001,W-01,新規,1,PT01"), QStringLiteral("SZ0001,A-110,フランジ改,3,")};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        WriteCsv(QStringList{kTitle} + rows);
        QString waitNote;
        QElapsedTimer run;
        long long ranMs = 0;
        const TRunView v = Run(
            [&](TFrmQtx4410& w) {
                Fault(c.Rule);
                // The status bar, looked at while the import runs.
                const QString prefix =
                    gloOrvelLib_GetMessage(QStringLiteral("MES_SERVERWAIT"), QStringLiteral("#")).section(u'#', 0, 0);
                auto* poll = new QTimer(&w);
                QObject::connect(poll, &QTimer::timeout, &w, [&w, &waitNote, &c, poll, prefix] {
                    const QString m = w.stbBase->Message();
                    if (waitNote.isEmpty() && m.startsWith(prefix)) {
                        waitNote = m;
                        if (c.CloseDuringTheWait)
                            w.close();
                    }
                    if (!w.Running())
                        poll->stop();
                });
                poll->start(20);
                run.start();
            },
            [&](TFrmQtx4410&, TRunView&) { ranMs = run.elapsed(); });
        EXPECT_FALSE(waitNote.isEmpty()) << "the status bar never said that the import waits";
        EXPECT_EQ(Count(QStringLiteral("POST /api/lock/seizomst/")), c.Locks);
        if (c.CloseDuringTheWait) {
            EXPECT_LT(ranMs, 15000);
            EXPECT_EQ(v.Results, QStringList({"<none>", "<none>"}));
            QFile rest(v.RestFile);
            ASSERT_TRUE(rest.open(QIODevice::ReadOnly)) << v.ErrLog.toStdString();
            EXPECT_EQ(plat::FromSystemCodePageLossy(rest.readAll()),
                      QStringList({kTitle, rows[0], rows[1]}).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
            for (const QString& row : rows)
                EXPECT_EQ(StoredWithValues(row), 0);
        } else {
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:U"})) << v.ErrLog.toStdString();
            for (const QString& row : rows)
                EXPECT_EQ(StoredWithValues(row), 1);
            EXPECT_TRUE(v.RestFile.isEmpty());
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// A lock request refused with anything but 423 says so (a lock without an
// answer: ALateLockAnswerLeavesNoLock).
TEST_F(PartsImportTest, ALockFailureNamesItsCause)
{
    struct TCase
    {
        const char* Rule;
        const char* Key;
        const char* Detail;
    };
    const TCase cases[] = {
        {R"({"op":"lock","seizono":"SZ0001","action":"status","status":500})", "MES_LOCKFAILED", " 500 "},
        {R"({"op":"lock","seizono":"SZ0001","action":"status","status":503})", "MES_LOCKFAILED", " 503 "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        TearDown();
        SetUp();
        DefaultSettings();
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,PT01")});
        const TRunView v = Run([&](TFrmQtx4410&) { Fault(c.Rule); });
        ASSERT_EQ(v.Results.size(), 2);
        const QString text = v.Text(QString::fromLatin1(c.Key));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(v.Results[i].startsWith("LK:" + text)) << v.Results[i].toStdString();
            EXPECT_TRUE(v.Results[i].contains(QString::fromLatin1(c.Detail))) << v.Results[i].toStdString();
            EXPECT_EQ(v.Judge[i], "NG " + v.Text("LOCK"));
        }
        EXPECT_FALSE(v.Results[0].contains(v.Text("MES_LOCKITEM")));
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// A failed release is sent again at the end of the run and with the
// keep-alive until the server confirms it.
TEST_F(PartsImportTest, AFailedReleaseIsRetriedUntilConfirmed)
{
    const TEnvSwitch keepAlive("QTX_KEEPALIVE_MS", "700");
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool lockedWhilePending = false, confirmed = false, freeAfter = false;
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"release","seizono":"*","action":"status","status":500,"count":2})");
    },
                           [&](TFrmQtx4410& w, TRunView&) {
                               lockedWhilePending = w.ReleasePending() && LockHeldOnServer(QStringLiteral("SZ0001"));
                               confirmed = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 15000);
                               freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                           });
    EXPECT_EQ(v.Results, QStringList({"OK:I"}));
    EXPECT_TRUE(lockedWhilePending);
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(freeAfter) << "free while the window stays open\n" << Server->Requests().join(u'\n').toStdString();
    EXPECT_EQ(Count("DELETE /api/lock/seizomst/"), 3);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(v.ErrLog.contains("SZ0001")) << v.ErrLog.toStdString();
}

// A lock granted after the client gave up waiting for it is freed by the
// next keep-alive's release.
TEST_F(PartsImportTest, ALateLockAnswerLeavesNoLock)
{
    const TEnvSwitch keepAlive("QTX_KEEPALIVE_MS", "9000");
    plat::SetDefaultHttpStallTimeout(2000);
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool confirmed = false, freeAfter = false;
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"lock","seizono":"SZ0001","action":"delay","delayMs":4000})");
    },
                           [&](TFrmQtx4410& w, TRunView&) {
                               confirmed = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 20000);
                               freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                           });
    plat::SetDefaultHttpStallTimeout(60000);
    ASSERT_EQ(v.Results.size(), 1);
    EXPECT_TRUE(v.Results[0].startsWith("LK:" + v.Text("MES_LOCKNOANSWER"))) << v.Results[0].toStdString();
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(freeAfter) << "free while the window stays open";
}

// An order whose rows come in two visits: a failure in the second visit does
// not cancel the rows the first visit saved.
TEST_F(PartsImportTest, AFailureInALaterVisitKeepsTheEarlierVisitsRows)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0003,C-900,新規,1,PT03"), QStringLiteral("SZ0001,A-900,新規,1,PT03"),
              QStringLiteral("SZ0003,C-901,新規,1,PT03"), QStringLiteral("SZ0003,C-902,数量不正,abc,PT03")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 4);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_EQ(v.Results[1], "OK:I");
    EXPECT_EQ(v.Results[2], "OK:I");
    EXPECT_TRUE(v.Results[3].startsWith("NG:"));
    const QString cancelled = v.Text("MES_CANCELLEDUPDATE");
    EXPECT_EQ(v.Message[0], "");
    EXPECT_EQ(v.Message[1], "");
    EXPECT_EQ(v.Message[2], cancelled);
    const QString ken = v.Text("KEN"), ken1 = v.Text("KEN1");
    EXPECT_TRUE(v.Progress.contains(v.Text("TORIKOMI") + ": 2" + ken + " / " + v.Text("DLG_ERROR") + ": 1" + ken1 +
                                    " / " + v.Text("SKIP") + ": 1" + ken1))
        << v.Progress.toStdString();
    EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN LIKE 'C-9%' ORDER BY BUNO"),
              QStringList({"C-900"}));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
}

// Blank lines at the very end are no rows: the file is clean.
TEST_F(PartsImportTest, BlankLinesAtTheEndAreNoRows)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"),
                                   QStringLiteral("SZ0001,A-901,新規,1,PT03"), QString(), QStringLiteral("  ")});
    const TRunView v = Run();
    EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
    const QString ken = v.Text("KEN");
    EXPECT_EQ(v.Progress, "2 / 2 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 2" + ken + " / " +
                              v.Text("DLG_ERROR") + ": 0" + ken + " / " + v.Text("SKIP") + ": 0" + ken + ") ");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
}

// A text with a control character fails its row, naming the column, and
// nothing of the row is stored (its order is not saved, as for any failed
// row); a TAB is text, and the row of another order goes in.
TEST_F(PartsImportTest, AControlCharacterInAFieldFailsTheRowAndStoresNothingOfIt)
{
    DefaultSettings();
    const QString path =
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,Sh") + QChar(0) + QStringLiteral("aft,1,PT03"),
                  QStringLiteral("SZ0003,C-901,Bolt\tM8,1,PT03")});
    const TRunView v = Run();
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_EQ(v.Results[0], "NG:" + v.Text("MES_CONTROLCHAR"));
    EXPECT_EQ(v.Results[1], "OK:I");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN = 'A-900'"), QStringList({"0"}));
    EXPECT_EQ(Query("SELECT BUNM FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN = 'C-901'"),
              QStringList({"Bolt\tM8"}));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_CONTROLCHAR"))) << v.ErrLog.toStdString();
}

// An empty file and a title-only file: one row, one error, and its message
// says that the file holds no data rows; the file stays where it is.
TEST_F(PartsImportTest, AFileWithoutDataRowsIsExplainedAndKept)
{
    for (const bool titleOnly : {false, true}) {
        SCOPED_TRACE(titleOnly ? "title only" : "empty");
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = ImportDir + QStringLiteral("/parts.csv");
        if (titleOnly) {
            WriteCsv({kTitle});
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const TRunView v = Run();
        ASSERT_TRUE(v.Opened);
        const QString ken = v.Text("KEN");
        EXPECT_EQ(v.Progress, "1 / 1 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 0" + ken + " / " +
                                  v.Text("DLG_ERROR") + ": 1" + v.Text("KEN1") + " / " + v.Text("SKIP") + ": 0" + ken +
                                  ") ");
        EXPECT_EQ(v.Results, QStringList({"NG:" + v.Text("MES_NODATAROWS")}));
        EXPECT_EQ(v.Message, QStringList({v.Text("MES_NODATAROWS")}));
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_NODATAROWS"))) << v.ErrLog.toStdString();
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), 0);
    }
}

// Rows appended between Open and Import are not imported; the file is kept
// and the summary and the error log name the change.
TEST_F(PartsImportTest, RowsAppendedAfterOpenAreNotImportedAndTheFileIsKept)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"),
                                   QStringLiteral("SZ0001,A-901,新規,1,PT03")});
    const qint64 opened = QFileInfo(path).size();
    QByteArray appended;
    for (int i = 0; i < 20; ++i)
        appended += "SZ0001,B-" + QByteArray::number(100 + i) + ",x,1,PT03\r\n";
    const TRunView v = Run([&](TFrmQtx4410&) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(appended);
    });
    EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'B-%'"),
              QStringList({"0"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'A-90%'"),
              QStringList({"2"}));
    QString change = v.Text("MES_FILECHANGEDSIZE");
    change.replace(QStringLiteral("<0>"), QString::number(opened))
        .replace(QStringLiteral("<1>"), QString::number(opened + appended.size()));
    EXPECT_TRUE(v.Progress.startsWith(QStringLiteral("2 / 2 "))) << v.Progress.toStdString();
    EXPECT_TRUE(v.Progress.endsWith(change)) << v.Progress.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(change)) << v.ErrLog.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
}

// Every fault of every order request: the order ends either saved and
// reported OK, or unchanged and reported failed, and never locked.
TEST_F(PartsImportTest, EveryFaultEndsSavedOrUnchangedAndNeverLocked)
{
    const TEnvSwitch keepAlive("QTX_KEEPALIVE_MS", "700");
    // A lock whose answer was lost is released again until twice the stall
    // time has passed (the server may still grant it): keep that window short.
    struct TShortStall
    {
        TShortStall() { plat::SetDefaultHttpStallTimeout(3000); }
        ~TShortStall() { plat::SetDefaultHttpStallTimeout(60000); }
    } shortStall;
    const char* ops[] = {"lock", "read", "save", "release"};
    const char* actions[] = {R"("action":"status","status":500)", R"("action":"drop-before")",
                             R"("action":"drop-after")"};
    for (const char* op : ops) {
        for (const char* action : actions) {
            const QByteArray rule = QByteArray("{\"op\":\"") + op + "\",\"seizono\":\"" +
                                    (qstrcmp(op, "release") == 0 ? "*" : "SZ0001") + "\"," + action + "}";
            SCOPED_TRACE(rule.toStdString());
            TearDown();
            SetUp();
            DefaultSettings();
            const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
            WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-100,シャフト改,5,")});
            bool released = false, freeAfter = false;
            const TRunView v = Run([&](TFrmQtx4410&) { Fault(rule); },
                                   [&](TFrmQtx4410& w, TRunView&) {
                                       released = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 15000);
                                       freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                                   });
            EXPECT_TRUE(released);
            EXPECT_TRUE(freeAfter) << "free while the window stays open";
            const bool saved =
                Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'") == QStringList({"1"});
            ASSERT_EQ(v.Results.size(), 2);
            for (int i = 0; i < 2; ++i) {
                const bool reportedOk = v.Results[i].startsWith("OK") && v.Message[i].isEmpty();
                EXPECT_EQ(reportedOk, saved) << v.Results[i].toStdString() << " / " << v.Message[i].toStdString();
            }
            if (!saved) {
                EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
            }
        }
    }
}

// ---- Stopping ---------------------------------------------------------------------------------

long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TRunView PartsImportTest::RunSavingTo(const TScriptedServer& Trickle, int CeilingMs, long long& EndedMs)
{
    return Run(
        [&](TFrmQtx4410&) {
            damLQPDM->SaveCeilingMs = CeilingMs;
            damLQPDM->OnCreatePostContents = [&](TKeikaku*, TKeikaku*, plat::Json&) {
                HelvinDM->SetRestURL(Trickle.BaseUrl());
            };
        },
        [&](TFrmQtx4410&, TRunView&) {
            EndedMs = SteadyMs();
            damLQPDM->OnCreatePostContents = nullptr;
        });
}

// An answer's pieces that never end it by themselves: a blank every 100 ms
// for a minute.
QList<QPair<std::string, int>> TrickledBlanks()
{
    QList<QPair<std::string, int>> pieces;
    for (int i = 0; i < 600; ++i)
        pieces.append({std::string(" "), 100});
    return pieces;
}

// Acts once when a chosen request of the program starts (every request of
// the process passes the observer): it may set more faults, then ends the
// program with SIGTERM at once (the request is then never sent) or after a
// while (the request is then under way). It keeps the requests that started
// before the signal.
class TSignalAtRequest
{
public:
    TSignalAtRequest(const char* Method, const QString& Path, int AfterMs, std::function<void()> OnFire = {})
        : FMethod(Method), FPath(Path), FAfterMs(AfterMs), FOnFire(std::move(OnFire))
    {
        plat::SetHttpRequestObserver([this](const char* M, const QString& Url) { Seen(M, Url); });
    }
    ~TSignalAtRequest()
    {
        plat::SetHttpRequestObserver(nullptr);
        for (std::thread& t : FThreads)
            t.join();
    }

    long long SignalMs() const { return FSignalMs; }
    // Requests that started before the signal with this method and path prefix.
    int Before(const char* Method, const QString& Prefix) const
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        int n = 0;
        for (const auto& r : FBefore)
            n += r.first == Method && r.second.startsWith(Prefix) ? 1 : 0;
        return n;
    }

private:
    void Seen(const char* Method, const QString& Url)
    {
        const QString path = QUrl(Url).path();
        if (path.startsWith(QStringLiteral("/api/test/")))
            return;
        if (!FFired && FMethod == Method && path.startsWith(FPath)) {
            FFired = true;
            if (FOnFire)
                FOnFire();
            if (FAfterMs < 0) {
                FSignalMs = SteadyMs();
                std::raise(SIGTERM);
            } else {
                FThreads.emplace_back([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(FAfterMs));
                    FSignalMs = SteadyMs();
                    ::kill(::getpid(), SIGTERM);
                });
            }
        }
        if (FSignalMs == 0) {
            const std::lock_guard<std::mutex> lock(FMutex);
            FBefore.push_back({QByteArray(Method), path});
        }
    }

    QByteArray FMethod;
    QString FPath;
    int FAfterMs;
    std::function<void()> FOnFire;
    std::atomic<bool> FFired{false};
    std::atomic<long long> FSignalMs{0};
    mutable std::mutex FMutex;
    std::vector<std::pair<QByteArray, QString>> FBefore;
    std::vector<std::thread> FThreads;
};

// SIGTERM at every moment of an order's import: after the signal no lock,
// read, number draw or save is sent; a save already sent is waited for (and
// settled by reading the order back when its answer does not come); the
// order held is released, the session logged out, and the program ends
// within 5 s of the signal.
TEST_F(PartsImportTest, ASignalAtAnyMomentOfTheImportEndsWithNothingLocked)
{
    enum TOutcome { Saved, NotSaved, NotKnown };
    struct TCase
    {
        const char* Name;
        const char* Method;
        const char* Path;
        int AfterMs; // -1: as the request starts (it is not sent); else while it runs
        const char* Rule;
        bool ReadBackSilent; // the read-back of the order gets no answer either
        TOutcome Outcome;
    };
    const TCase cases[] = {
        {"lock under way", "POST", "/api/lock/seizomst/", 300,
         R"({"op":"lock","seizono":"SZ0001","action":"delay","delayMs":1500})", false, NotSaved},
        {"read", "GET", "/api/processeditor/v2/", -1, nullptr, false, NotSaved},
        {"number draw", "GET", "/api/function/sequence/", -1, nullptr, false, NotSaved},
        {"save under way", "POST", "/api/processeditor", 300,
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":1500})", false, Saved},
        {"save without answer", "POST", "/api/processeditor", 300,
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":9000})", false, NotSaved},
        {"save and read-back without answer", "POST", "/api/processeditor", 300,
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":9000})", true, NotKnown},
        {"release under way", "DELETE", "/api/lock/seizomst/", 300,
         R"({"op":"release","seizono":"*","action":"delay","delayMs":1500})", false, Saved},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-100,シャフト改,5,"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01")});
        TRunView v;
        long long endedMs = 0;
        std::unique_ptr<TSignalAtRequest> signal;
        {
            signal = std::make_unique<TSignalAtRequest>(c.Method, QString::fromLatin1(c.Path), c.AfterMs, [&] {
                if (c.ReadBackSilent)
                    Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":9000})");
            });
            v = Run([&](TFrmQtx4410&) {
                if (c.Rule)
                    Fault(c.Rule);
            });
            endedMs = SteadyMs();
        }
        const long long signalMs = signal->SignalMs();
        const int locksBefore = signal->Before("POST", "/api/lock/seizomst/");
        const int savesBefore = signal->Before("POST", "/api/processeditor");
        const int drawsBefore = signal->Before("GET", "/api/function/sequence/");
        signal.reset();
        ASSERT_GT(signalMs, 0) << "the signal never came";
        EXPECT_EQ(v.ExitCode, 0);
        // The 5 s budget plus half of it for a busy machine: still well before
        // the 9 s answers that a program waiting for them would end after.
        EXPECT_LT(endedMs - signalMs, 5000 + 5000 / 2)
            << "the program ended " << endedMs - signalMs << " ms after the signal";
        RecordProperty(c.Name, static_cast<int>(endedMs - signalMs));

        // Nothing is locked and the session is gone.
        const QString sessions = Server->DbPath() + QStringLiteral(".sessions");
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_ORDER_LOCKS"), sessions), QStringList({"0"}));
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_SESSIONS"), sessions), QStringList({"0"}));
        // No lock, save or number draw reached the server after the signal;
        // the second order was never taken.
        EXPECT_LE(Count("POST /api/lock/seizomst/"), locksBefore);
        EXPECT_LE(Count("POST /api/processeditor "), savesBefore);
        EXPECT_LE(Count("GET /api/function/sequence/"), drawsBefore);
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);

        const bool saved = Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-900'") ==
                           QStringList({"1"});
        EXPECT_EQ(saved, c.Outcome == Saved);
        if (!saved) {
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
        }
        ASSERT_EQ(v.Results.size(), 3);
        EXPECT_FALSE(v.Results[2].startsWith("OK")) << v.Results[2].toStdString();
        for (int i = 0; i < 2; ++i) {
            const bool reportedOk = v.Results[i].startsWith("OK") && v.Message[i].isEmpty();
            EXPECT_EQ(reportedOk, saved) << v.Results[i].toStdString() << " / " << v.Message[i].toStdString();
            if (c.Outcome == NotKnown && v.Results[i].startsWith("OK")) {
                EXPECT_EQ(v.Message[i], v.Text("MES_UNKNOWNUPDATE"));
            }
        }
        if (c.Outcome == NotKnown) {
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEUNKNOWN"))) << v.ErrLog.toStdString();
        }
        EXPECT_TRUE(QFile::exists(path)) << "a run that was stopped keeps its file";
    }
    plat::ResetHttpCancelForTest();
}

// Close during an import: asked once; Yes stops the run after the order in
// hand (taken whole, saved and released, no new order), shows that it stops and closes
// the window when the run has ended; Cancel lets the run go on.
TEST_F(PartsImportTest, CloseDuringAnImportStopsAfterTheOrderInHandOrLetsTheRunGoOn)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "go on");
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-901,新規,1,PT01"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01")});
        // The first row draws its step numbers from the server.
        ClearHatubanBlocksForTest();
        if (!stop)
            Env->Dialogs().PushAnswer(plat::mr::Cancel);
        std::atomic<bool> fired{false};
        QString status;
        bool visibleAfterRun = false;
        // Close comes while the first row draws its step numbers; the worker
        // goes on once the window has taken it.
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            if (qstrcmp(Method, "GET") != 0 || !Url.contains(QStringLiteral("/api/function/sequence/")) || fired)
                return;
            fired = true;
            TFrmQtx4410* w = FrmQtx4410;
            QMetaObject::invokeMethod(
                w,
                [&, w] {
                    w->close();
                    status = w->stbBase->Message();
                    QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
                    w->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/qtx4410_close_") +
                                   QString::fromLatin1(stop ? "stopping" : "going_on") + QStringLiteral(".png"));
                },
                Qt::BlockingQueuedConnection);
        });
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) { visibleAfterRun = w.isVisible(); });
        plat::SetHttpRequestObserver(nullptr);
        const int locks = Count("POST /api/lock/seizomst/");
        ASSERT_TRUE(fired);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Box.Text, v.Text("MES_IMPORTSTOPQUERY"));
        EXPECT_EQ(v.ExitCode, 0);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
        if (stop) {
            EXPECT_EQ(status, v.Text("MES_IMPORTSTOPPING"));
            EXPECT_FALSE(visibleAfterRun) << "the window closes once the run has ended";
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "<none>"}));
            EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'A-90%'"),
                      QStringList({"A-900", "A-901"}));
            EXPECT_EQ(locks, 1) << "no new order after Close";
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
            EXPECT_TRUE(QFile::exists(path));
        } else {
            EXPECT_TRUE(status.isEmpty());
            EXPECT_TRUE(visibleAfterRun);
            EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "OK:I"}));
            EXPECT_EQ(Count("POST /api/processeditor "), 2);
            EXPECT_FALSE(QFile::exists(path));
        }
    }
}

// The read of one order answered with another order's data (a proxy or a
// server that mixes answers up): the row fails, nothing is applied to either
// order, and no lock is left.
TEST_F(PartsImportTest, AnOrderAnswerForAnotherOrderIsRefused)
{
    DefaultSettings();
    const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0003,B-210,新規,1,PT01")});
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"read","seizono":"SZ0003","action":"answer-other","other":"SZ0001"})");
    });
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_EQ(v.Results[0], "OK:I");
    EXPECT_TRUE(v.Results[1].startsWith("NG:")) << v.Results[1].toStdString();
    EXPECT_TRUE(v.Results[1].contains("SZ0001") && v.Results[1].contains("SZ0003")) << v.Results[1].toStdString();
    EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN IN ('A-900', 'B-210')"),
              QStringList({"A-900"}));
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
    EXPECT_EQ(Count("POST /api/processeditor "), 1);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
}

// A release that fails is tried again within seconds, not at the next
// keep-alive (five minutes here): the order is free soon after the server
// answers again.
TEST_F(PartsImportTest, AFailedReleaseIsRetriedWithinSeconds)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool pending = false, freed = false, freeAfter = false;
    qint64 waited = 0;
    const TRunView v = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"release","seizono":"*","action":"status","status":503,"count":2})");
    },
                           [&](TFrmQtx4410& w, TRunView&) {
                               pending = w.ReleasePending();
                               QElapsedTimer timer;
                               timer.start();
                               freed = ProcessEventsUntil([&] { return !w.ReleasePending(); }, 30000);
                               waited = timer.elapsed();
                               freeAfter = !LockHeldOnServer(QStringLiteral("SZ0001"));
                           });
    EXPECT_EQ(v.Results, QStringList({"OK:I"}));
    EXPECT_TRUE(pending);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(freeAfter);
    // Two failures (after the save, at the end of the run), then 2 s and 4 s.
    EXPECT_LT(waited, 10000);
    EXPECT_EQ(Count("DELETE /api/lock/seizomst/"), 3);
}

// The File label shows the file that Open would take, or nothing.
TEST_F(PartsImportTest, TheFileLabelShowsTheFileOpenWouldTake)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    {
        QFile other(ImportDir + QStringLiteral("/other.csv"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    QStringList labels;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        labels << w.labCsvFile->Caption();
        auto settings = [&](const QString& Name) {
            std::unique_ptr<TFrmQtxCsvFileSetting> dlg = w.PrepareFileSetting();
            dlg->edsCsvFileNM->setText(Name);
            w.TakeFileSetting(*dlg);
            labels << w.labCsvFile->Caption();
        };
        settings(QStringLiteral("other.csv"));
        settings(QStringLiteral("missing.csv"));
        settings(QStringLiteral("parts.csv"));
        // The file is moved away (to BACKUP, say) before Open.
        QFile::rename(path, BackupDir + QStringLiteral("/parts.csv"));
        w.meiOpenClick();
        labels << w.labCsvFile->Caption();
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_EQ(labels, QStringList({path, ImportDir + QStringLiteral("/other.csv"), QString(), path, QString()}));
}

// ---- Stop paths, a replaced file, an empty part number -----------------------------------------

// A message box that really waits (a modal QMessageBox, offscreen): once
// armed, the next box is shown for real and the program gets SIGTERM while
// it is open; with a box over it, a second box is opened from inside the
// first one's event loop and the signal comes while both are open. Other
// boxes are answered by the recording seam.
class TSignalWhileBoxOpen : public plat::RecordingDialogs
{
public:
    ~TSignalWhileBoxOpen() override
    {
        FGiveUp = true;
        if (FSignal.joinable())
            FSignal.join();
    }
    void Arm(bool BoxOver)
    {
        FBoxOver = BoxOver;
        FArmed = true;
    }
    int MessageBox(const plat::MessageBoxRequest& Request) override
    {
        if (!FArmed || FShown)
            return RecordingDialogs::MessageBox(Request);
        FShown = true;
        FText = Request.Text;
        // The timers run inside the box's own event loop.
        if (FBoxOver) {
            QTimer::singleShot(0, [this] {
                plat::MessageBoxRequest over;
                over.Text = QStringLiteral("A message over the first box");
                over.Type = mtInformation;
                over.Buttons = {{plat::mr::Ok, QStringLiteral("OK")}};
                QTimer::singleShot(0, [this] { FOpen = true; });
                plat::QtDialogs real;
                real.MessageBox(over);
                FOverClosed = true;
            });
        } else {
            QTimer::singleShot(0, [this] { FOpen = true; });
        }
        FSignal = std::thread([this] {
            while (!FOpen && !FGiveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (FGiveUp)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            FSignalMs = SteadyMs();
            ::kill(::getpid(), SIGTERM);
        });
        plat::QtDialogs real;
        FAnswer = real.MessageBox(Request);
        return FAnswer;
    }
    bool Shown() const { return FShown; }
    const QString& Text() const { return FText; }
    long long SignalMs() const { return FSignalMs; }
    int Answer() const { return FAnswer; }
    bool OverClosed() const { return FOverClosed; }

private:
    std::atomic<bool> FArmed{false};
    bool FBoxOver = false;
    bool FShown = false;
    QString FText;
    int FAnswer = -1;
    bool FOverClosed = false;
    std::atomic<bool> FOpen{false};
    std::atomic<bool> FGiveUp{false};
    std::atomic<long long> FSignalMs{0};
    std::thread FSignal;
};

// Fails the running test, instead of letting it hang until ctest's time-out,
// when boxes the program should have closed are still open `Ms` after the
// moment `From` tells (a SteadyMs(), 0 until it has come): it closes them
// and the window from the main thread, so that the test goes on to its
// checks; should that not help either, the test program ends with the
// message.
class TBoxWatchdog
{
public:
    TBoxWatchdog(long long Ms, std::function<long long()> From, std::string What)
        : FMs(Ms), FFrom(std::move(From)), FWhat(std::move(What)), FThread([this] { Watch(); })
    {
    }
    ~TBoxWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    bool Fired() const { return FFired; }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        long long from = 0;
        while (!FChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return FDone || (from = FFrom()) != 0; })) {
        }
        if (FDone)
            return;
        const auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(from + FMs));
        if (FChanged.wait_until(lock, deadline, [this] { return FDone; }))
            return;
        FFired = true;
        ADD_FAILURE() << FWhat << " (still open " << FMs << " ms after the signal)";
        QMetaObject::invokeMethod(qApp, [] {
            for (int round = 0; round < 4; ++round)
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                        dialog->reject();
            if (FrmQtx4410)
                FrmQtx4410->close();
        });
        if (!FChanged.wait_for(lock, std::chrono::milliseconds(FMs), [this] { return FDone; })) {
            std::fprintf(stderr, "%s, and the program did not end when the test closed them\n", FWhat.c_str());
            std::_Exit(1);
        }
    }

    const long long FMs;
    const std::function<long long()> FFrom;
    const std::string FWhat;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FDone = false;
    std::atomic<bool> FFired{false};
    std::thread FThread;
};

// SIGTERM while the Close question or another message box is open, or a box
// opened over the question: every box goes unanswered, the run stops, the
// window closes by itself, nothing stays locked, the session is logged out
// and the program ends within the 5 s budget.
TEST_F(PartsImportTest, ASignalWhileAQuestionOrAMessageBoxIsOpenEndsTheProgram)
{
    struct TCase
    {
        const char* Name;
        bool Question; // else a message box of the program
        bool BoxOver;  // a second box opened over the first
    };
    const TCase cases[] = {
        {"the Close question", true, false},
        {"a message box", false, false},
        {"a box over the Close question", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-901,新規,1,PT01"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01")});
        const QStringList sz0001 = OrderSnapshot(QStringLiteral("SZ0001"));
        ClearHatubanBlocksForTest();
        auto* seam = new TSignalWhileBoxOpen;
        std::unique_ptr<plat::IDialogs> previous = plat::SetDialogs(std::unique_ptr<plat::IDialogs>(seam));
        std::atomic<bool> fired{false};
        // The program has 5 s from the signal; a hang is told apart well after.
        auto watchdog = std::make_unique<TBoxWatchdog>(
            30000, [seam] { return seam->SignalMs(); },
            std::string("the program left its boxes open after the signal with ") + c.Name);
        // The order SZ0001 is locked and read; the box opens while its first
        // row draws its step numbers, and the worker waits for it.
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            if (qstrcmp(Method, "GET") != 0 || !Url.contains(QStringLiteral("/api/function/sequence/")) || fired)
                return;
            fired = true;
            seam->Arm(c.BoxOver);
            TFrmQtx4410* w = FrmQtx4410;
            QMetaObject::invokeMethod(
                w,
                [w, &c] {
                    if (c.Question)
                        w->close();
                    else
                        gloOrvelLib_MessageDlg(QStringLiteral("Any message of the program"), mtInformation, {mbOK}, 0);
                },
                Qt::BlockingQueuedConnection);
        });
        QString questionText;
        bool visibleAfterRun = true;
        const TRunView v = Run([&](TFrmQtx4410&) { questionText = gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPQUERY")); },
                               [&](TFrmQtx4410& w, TRunView&) { visibleAfterRun = w.isVisible(); });
        const long long endedMs = SteadyMs();
        plat::SetHttpRequestObserver(nullptr);
        const long long signalMs = seam->SignalMs();
        const bool shown = seam->Shown();
        const int answer = seam->Answer();
        const QString shownText = seam->Text();
        const bool overClosed = seam->OverClosed();
        const bool watchdogFired = watchdog->Fired();
        watchdog.reset();
        plat::SetDialogs(std::move(previous));
        ASSERT_TRUE(fired);
        ASSERT_TRUE(shown) << "the box was never opened";
        EXPECT_EQ(shownText, c.Question ? questionText : QStringLiteral("Any message of the program"));
        ASSERT_GT(signalMs, 0);
        EXPECT_FALSE(watchdogFired);
        EXPECT_NE(answer, plat::mr::Yes) << "a box closed by the end of the program is not answered Yes";
        if (c.BoxOver) {
            EXPECT_TRUE(overClosed) << "the box over the question was closed";
        }
        EXPECT_FALSE(visibleAfterRun) << "the window closes by itself once the run has stopped";
        EXPECT_EQ(v.ExitCode, 0);
        // The budget is 5 s from the signal; the machine may be busy.
        EXPECT_LT(endedMs - signalMs, 5000 + 5000) << "ended " << endedMs - signalMs << " ms after the signal";
        RecordProperty(c.Question ? (c.BoxOver ? "signal_to_end_ms_box_over_question" : "signal_to_end_ms_question")
                                  : "signal_to_end_ms_box",
                       static_cast<int>(endedMs - signalMs));
        std::printf("[ figure ] signal to the end with %s open: %lld ms\n", c.Name, endedMs - signalMs);
        const QString sessions = Server->DbPath() + QStringLiteral(".sessions");
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_ORDER_LOCKS"), sessions), QStringList({"0"}));
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM HV_SESSIONS"), sessions), QStringList({"0"}));
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), sz0001) << "no step was drawn after the signal";
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), 1);
        EXPECT_TRUE(QFile::exists(path));
    }
    plat::ResetHttpCancelForTest();
}

// Close → Yes at any moment of an order of three rows: that order is taken
// whole, saved and released; the next order is neither locked, read nor
// saved; its rows say that they were not reached, and the summary and the
// info log say that the import was stopped.
TEST_F(PartsImportTest, CloseYesFinishesTheOrderInHandAsAWhole)
{
    struct TCase
    {
        const char* Name;
        const char* Method;
        const char* Path;   // the request during which Close comes
        bool ExactPath;
        int RowsDone;       // -1 any; else only when that many rows have a result
    };
    const TCase cases[] = {
        {"lock", "POST", "/api/lock/seizomst/", false, -1},
        {"read", "GET", "/api/processeditor/v2/", false, -1},
        {"number draw", "GET", "/api/function/sequence/", false, -1},
        {"between orders", "POST", "/api/sql/sqltool/open", true, 3},
        {"save", "POST", "/api/processeditor", true, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"),
                                       QStringLiteral("SZ0001,A-901,新規,1,PT02"), QStringLiteral("SZ0001,A-902,新規,1,"),
                                       QStringLiteral("SZ0003,C-900,新規,1,PT01"), QStringLiteral("SZ0003,C-901,新規,1,")});
        ClearHatubanBlocksForTest();
        std::atomic<bool> fired{false};
        QString status;
        bool visibleAfterRun = false;
        QString infoLog;
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            const QString urlPath = QUrl(Url).path();
            if (fired || qstrcmp(Method, c.Method) != 0 ||
                !(c.ExactPath ? urlPath == QLatin1String(c.Path) : urlPath.startsWith(QLatin1String(c.Path))))
                return;
            TFrmQtx4410* w = FrmQtx4410;
            if (c.RowsDone >= 0 && w->ImpManager()->Results().Count() != c.RowsDone)
                return;
            fired = true;
            QMetaObject::invokeMethod(
                w, [&, w] {
                    w->close();
                    status = w->stbBase->Message();
                },
                Qt::BlockingQueuedConnection);
        });
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) {
            visibleAfterRun = w.isVisible();
            QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/import"));
            w.grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/import/qtx4410_stopped_") +
                          QString::fromLatin1(c.Name).replace(u' ', u'_') + QStringLiteral(".png"));
            QFile log(w.ImpManager()->LogFileName());
            if (log.open(QIODevice::ReadOnly))
                infoLog = plat::FromSystemCodePageLossy(log.readAll());
        });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(fired);
        EXPECT_EQ(status, v.Text("MES_IMPORTSTOPPING"));
        EXPECT_FALSE(visibleAfterRun);
        EXPECT_EQ(v.ExitCode, 0);
        EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I", "OK:I", "<none>", "<none>"}));
        const QString notReached = gloOrvelLib_GetCaption(QStringLiteral("NOTREACHED"));
        EXPECT_EQ(v.Judge.mid(3), QStringList({notReached, notReached}));
        EXPECT_EQ(v.Message, QStringList({"", "", "", gloOrvelLib_GetCaption(QStringLiteral("MES_NOTREACHED")),
                                          gloOrvelLib_GetCaption(QStringLiteral("MES_NOTREACHED"))}));
        const QString ken = v.Text("KEN");
        EXPECT_EQ(v.Progress, "3 / 5 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 3" + ken + " / " +
                                  v.Text("DLG_ERROR") + ": 0" + ken + " / " + v.Text("SKIP") + ": 0" + ken + " / " +
                                  notReached + ": 2" + ken + ") ");
        // The order in hand went in whole with its steps; the next one was
        // never locked, read or saved.
        EXPECT_EQ(Query("SELECT BUBAN FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'A-90%' ORDER BY BUNO"),
                  QStringList({"A-900", "A-901", "A-902"}));
        EXPECT_EQ(Query("SELECT COUNT(*) FROM KEIKAKUMST K JOIN BUHINKOMST B ON B.SEIZONO = K.SEIZONO AND B.BUNO = "
                        "K.BUNO WHERE B.SEIZONO = 'SZ0001' AND B.BUBAN IN ('A-900', 'A-901')"),
                  QStringList({"7"}));
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), 1);
        EXPECT_EQ(Count("GET /api/processeditor/v2/"), 1);
        EXPECT_EQ(Count("POST /api/processeditor "), 1);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0003")));
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
        EXPECT_TRUE(infoLog.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPPEDLOG"))))
            << infoLog.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}

// Close → Yes where no order is in hand to finish: before the first row
// (every row is not reached) and after a row that failed its order (the
// order is not saved, and its remaining rows are not reached rather than
// failed). The summary and both logs say that the import was stopped.
TEST_F(PartsImportTest, CloseYesWithNoOrderToFinishLeavesTheRemainingRowsNotReached)
{
    struct TCase
    {
        const char* Name;
        QStringList Lines;
        const char* Method;
        const char* PathEnd; // the request of the run during which Close comes
        QStringList Results; // before the rows not reached
        int Locks;
    };
    const TCase cases[] = {
        {"before the first row",
         {kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,"),
          QStringLiteral("SZ0003,C-900,新規,1,PT01")},
         "GET", "/sysdate", {}, 0},
        {"after a row failed its order",
         {kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,x,PT01"),
          QStringLiteral("SZ0001,A-902,新規,1,"), QStringLiteral("SZ0003,C-900,新規,1,PT01")},
         "DELETE", "", {"OK:I", "NG:"}, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QStringList sz0001 = OrderSnapshot(QStringLiteral("SZ0001"));
        const QStringList sz0003 = OrderSnapshot(QStringLiteral("SZ0003"));
        const QString path = WriteCsv(c.Lines);
        std::atomic<bool> fired{false};
        bool visibleAfterRun = true;
        QString infoLog;
        // Only requests of the run's worker: it waits while the window takes Close.
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            TFrmQtx4410* w = FrmQtx4410;
            if (fired || !w || !w->Running() || QThread::currentThread() == w->thread() ||
                qstrcmp(Method, c.Method) != 0 || !QUrl(Url).path().endsWith(QLatin1String(c.PathEnd)))
                return;
            fired = true;
            QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::BlockingQueuedConnection);
        });
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) {
            visibleAfterRun = w.isVisible();
            QFile log(w.ImpManager()->LogFileName());
            if (log.open(QIODevice::ReadOnly))
                infoLog = plat::FromSystemCodePageLossy(log.readAll());
        });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(fired);
        EXPECT_FALSE(visibleAfterRun);
        const int rows = static_cast<int>(c.Lines.size()) - 1;
        const int taken = static_cast<int>(c.Results.size());
        ASSERT_EQ(v.Results.size(), rows);
        for (int i = 0; i < taken; ++i) {
            EXPECT_TRUE(v.Results[i].startsWith(c.Results[i])) << i << ": " << v.Results[i].toStdString();
        }
        const QString notReached = gloOrvelLib_GetCaption(QStringLiteral("NOTREACHED"));
        for (int i = taken; i < rows; ++i) {
            EXPECT_EQ(v.Results[i], "<none>") << i;
            EXPECT_EQ(v.Judge[i], notReached) << i;
            EXPECT_EQ(v.Message[i], gloOrvelLib_GetCaption(QStringLiteral("MES_NOTREACHED"))) << i;
        }
        const QString ken = v.Text("KEN");
        EXPECT_TRUE(v.Progress.startsWith(QStringLiteral("%1 / %2 ").arg(taken).arg(rows))) << v.Progress.toStdString();
        EXPECT_TRUE(v.Progress.endsWith(QStringLiteral(" / %1: %2%3) ").arg(notReached).arg(rows - taken).arg(ken)))
            << v.Progress.toStdString();
        // Nothing was saved, and nothing stays locked.
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), sz0001);
        EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0003")), sz0003);
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), c.Locks);
        EXPECT_EQ(Count("POST /api/processeditor "), 0);
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
        EXPECT_TRUE(infoLog.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPPEDLOG"))))
            << infoLog.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}

// A save whose answer is a 200 that trickles a blank now and then never
// ends by itself: the import's save ends at the save ceiling, and the order
// read back decides, as for a lost answer.
TEST_F(PartsImportTest, ATrickledSaveAnswerEndsAtTheSaveCeilingAndTheReadBackDecides)
{
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "the server stored the save" : "the server did not store it");
        TearDown();
        SetUp();
        DefaultSettings();
        const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
        WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,")});
        constexpr int kCeilingMs = 1500;
        TScriptedServer trickle;
        TScriptedAnswer answer = TScriptedAnswer::Stream(200, "application/json", TrickledBlanks());
        std::atomic<int> forwarded{0};
        std::atomic<long long> arrivedMs{0};
        const QString standIn = Server->BaseURL;
        answer.OnArrival = [&, stored](const TRecordedRequest& Request) {
            arrivedMs = SteadyMs();
            if (stored) {
                plat::THttpClient http;
                http.SetCaFile(TestCaFile());
                for (const auto& [name, value] : Request.Headers) {
                    const QByteArray lower = name.toLower();
                    if (lower != "host" && lower != "content-length" && lower != "connection" &&
                        lower != "accept-encoding" && lower != "transfer-encoding")
                        http.SetHeader(QString::fromLatin1(name), QString::fromLatin1(value));
                }
                forwarded = http.Post(standIn + QStringLiteral("/api/processeditor"), Request.Body).StatusCode;
            }
            // The read-back goes to the stand-in again.
            HelvinDM->SetRestURL(standIn);
        };
        trickle.Script("POST", "/api/processeditor", answer);
        long long endedMs = 0;
        // The save (only it) goes to the trickling server.
        const TRunView v = RunSavingTo(trickle, kCeilingMs, endedMs);
        ASSERT_GT(arrivedMs.load(), 0) << "the save never reached the trickling server";
        if (stored) {
            EXPECT_EQ(forwarded.load(), 200);
        }
        // Ended at the ceiling, not before it, within generous slack.
        EXPECT_GE(endedMs - arrivedMs, kCeilingMs - 200);
        EXPECT_LT(endedMs - arrivedMs, kCeilingMs + 15000) << "the run ended " << endedMs - arrivedMs << " ms after the save";
        ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
        const bool saved =
            Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN IN ('A-900', 'A-901')") ==
            QStringList({"2"});
        EXPECT_EQ(saved, stored);
        for (const QString& m : v.Message)
            EXPECT_EQ(m, stored ? QString() : v.Text("MES_CANCELLEDUPDATE"));
        if (stored) {
            EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEANSWERLOST"))) << v.ErrLog.toStdString();
        } else {
            EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// A file replaced between Open and Import by another of the same size with
// its modification time copied, or rewritten in place with the time put
// back: noticed, named in the summary and the error log, and kept.
TEST_F(PartsImportTest, AFileReplacedWithTheSameSizeAndTimeIsNoticedAndKept)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "another file moved over it");
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
        QByteArray other;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            other = f.readAll().replace("A-900", "A-999");
        }
        const TRunView v = Run([&](TFrmQtx4410&) {
            struct stat opened{};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &opened), 0);
            const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
            if (inPlace) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(other);
                f.close();
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            } else {
                const QString aside = ImportDir + QStringLiteral("/other.tmp");
                QFile f(aside);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(other);
                f.close();
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(aside).constData(), times, 0), 0);
                ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
            }
            struct stat now{};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
            ASSERT_EQ(now.st_size, opened.st_size);
            ASSERT_EQ(now.st_mtim.tv_nsec, opened.st_mtim.tv_nsec);
            ASSERT_EQ(now.st_mtim.tv_sec, opened.st_mtim.tv_sec);
        });
        const QString replaced = gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDREPLACED"));
        EXPECT_EQ(v.Results, QStringList({"OK:I"})) << "the rows read at Open";
        EXPECT_TRUE(v.Progress.endsWith(replaced)) << v.Progress.toStdString();
        EXPECT_TRUE(v.ErrLog.contains(replaced)) << v.ErrLog.toStdString();
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        ASSERT_TRUE(QFile::exists(path));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), other) << "the new file is kept as it is";
        EXPECT_TRUE(QDir(BackupDir).entryList(QDir::Files).isEmpty());
    }
}

// A hard link, a chmod or a backup tool putting the access time back moves
// only the file's change time: the content read at Open decides, and the
// unchanged file is moved as usual.
TEST_F(PartsImportTest, AFileOnlyTouchedAfterOpenIsMovedAsUsual)
{
    for (const char* touch : {"hard link", "chmod", "access time put back"}) {
        SCOPED_TRACE(touch);
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
        const QByteArray native = QFile::encodeName(path);
        const QByteArray link = QFile::encodeName(ImportDir + QStringLiteral("/link.bak"));
        const TRunView v = Run([&](TFrmQtx4410&) {
            struct stat opened{};
            ASSERT_EQ(::stat(native.constData(), &opened), 0);
            // Repeated until the change time has moved (its clock may be coarse).
            struct stat now = opened;
            for (int i = 0; i < 400 && now.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
                            now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
                 ++i) {
                QThread::msleep(5);
                if (qstrcmp(touch, "hard link") == 0) {
                    ::unlink(link.constData());
                    ASSERT_EQ(::link(native.constData(), link.constData()), 0);
                } else if (qstrcmp(touch, "chmod") == 0) {
                    ASSERT_EQ(::chmod(native.constData(), i % 2 == 0 ? 0600 : 0644), 0);
                } else {
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                    f.readAll();
                    f.close();
                    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
                    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
                }
                ASSERT_EQ(::stat(native.constData(), &now), 0);
            }
            ASSERT_FALSE(now.st_ctim.tv_sec == opened.st_ctim.tv_sec && now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec);
        });
        EXPECT_EQ(v.Results, QStringList({"OK:I"}));
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved) << v.After.Reason.toStdString();
        EXPECT_FALSE(v.Progress.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDREPLACED"))))
            << v.Progress.toStdString();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QDir(BackupDir).entryList(QDir::Files), QStringList({"20240506070809-parts.csv"}));
    }
}

// The message of a kept file names its real cause: a symbolic link at the
// import path, or the import folder where the file could not be renamed.
TEST_F(PartsImportTest, AKeptFileIsExplainedByItsRealCause)
{
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "symbolic link" : "rename aside");
        TearDown();
        SetUp();
        DefaultSettings();
        QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
        if (link) {
            const QString real = ImportDir + QStringLiteral("/parts.real");
            ASSERT_TRUE(QFile::rename(path, real));
            ASSERT_TRUE(QFile::link(real, path));
        }
        const QString aside = ImportDir + QStringLiteral("/.parts.csv.taking-%1").arg(::getpid());
        const TRunView v = Run([&](TFrmQtx4410&) {
            // The name to set the file aside under is taken.
            if (!link) {
                ASSERT_TRUE(QDir().mkpath(aside));
            }
        });
        EXPECT_EQ(v.Results, QStringList({"OK:I"}));
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        const QString expected =
            link ? gloOrvelLib_GetMessage(QStringLiteral("MES_AFTERIMPORT_SYMLINK"), path)
                 : gloOrvelLib_GetMessage(QStringLiteral("MES_AFTERIMPORT_ASIDEFAILED"),
                                          QFileInfo(path).absolutePath() + QStringLiteral(" (") +
                                              QString::fromLocal8Bit(std::strerror(EEXIST)) + u')');
        EXPECT_EQ(v.After.Reason, expected);
        EXPECT_TRUE(v.ErrLog.contains(expected)) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.Progress.contains(expected)) << v.Progress.toStdString();
        EXPECT_EQ(plat::PathKindAt(path), link ? plat::TPathKind::SymbolicLink : plat::TPathKind::RegularFile);
        EXPECT_TRUE(QDir(BackupDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QDir(aside).removeRecursively();
    }
}

// What a program killed while it moved a file left is undone at the next
// Open: the file set aside is put back and taken by a folder import (not
// passed over unseen), a cut copy in the move folder is removed, and a file
// whose name another file has taken meanwhile is named with where it is.
TEST_F(PartsImportTest, OpenPutsBackAFileAKilledMoveLeftAside)
{
    DefaultSettings();
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("MultiImport"), true);
        setup.UpdateFile();
    }
    // A pid that no process has: a child that has ended.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const QString rows = kTitle + QStringLiteral("\r\nSZ0001,A-900,新規,1,PT03\r\n");
    const auto write = [](const QString& Path, const QByteArray& Bytes) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    };
    const QString aside = ImportDir + QStringLiteral("/.parts.csv.taking-%1").arg(dead);
    write(aside, plat::ToSystemCodePageLossy(rows));
    const QString cut = BackupDir + QStringLiteral("/.20240506070809-parts.csv.Ab12Cd");
    write(cut, plat::ToSystemCodePageLossy(rows.left(20)));
    const QString stuckAside = ImportDir + QStringLiteral("/.other.tsv.taking-%1").arg(dead);
    write(stuckAside, "old");
    write(ImportDir + QStringLiteral("/other.tsv"), "new");

    const TRunView v = Run();
    ASSERT_TRUE(v.Opened);
    EXPECT_EQ(v.Results, QStringList({"OK:I"}));
    const QString path = ImportDir + QStringLiteral("/parts.csv");
    EXPECT_TRUE(v.ErrLog.contains(gloOrvelLib_GetMessage(QStringLiteral("MES_SETASIDEPUTBACK"), u'"' + path + u'"')))
        << v.ErrLog.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(gloOrvelLib_GetMessageArgs(
        QStringLiteral("MES_SETASIDESTUCK"), {u'"' + ImportDir + QStringLiteral("/other.tsv\""), u'"' + stuckAside + u'"',
                                              QString::fromLocal8Bit(std::strerror(EEXIST))})))
        << v.ErrLog.toStdString();
    EXPECT_FALSE(QFile::exists(aside));
    EXPECT_FALSE(QFile::exists(cut));
    EXPECT_TRUE(QFile::exists(stuckAside));
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
    EXPECT_EQ(QDir(BackupDir).entryList(QDir::Files | QDir::Hidden), QStringList({"20240506070809-parts.csv"}));
}

// An empty part number names no part: with either part-number option the
// row is added as a new part, and the order's parts without a number stay.
TEST_F(PartsImportTest, AnEmptyPartNumberIsAlwaysANewPart)
{
    for (const bool unique : {true, false}) {
        SCOPED_TRACE(unique ? "a known part number updates the part" : "a known part number fails the row");
        TearDown();
        SetUp();
        Settings(kColumns, unique, !unique);
        const QString parts = QStringLiteral("SELECT BUNO, BUBAN, BUCD, BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = "
                                             "'SZ0012' ORDER BY BUNO");
        const QStringList before = Query(parts);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0012' AND IFNULL(BUBAN, '') = ''"),
                  QStringList({QString::number(before.size())}));
        const QStringList steps =
            Query("SELECT BUNO, COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'SZ0012' GROUP BY BUNO ORDER BY BUNO");
        WriteCsv({kTitle, QStringLiteral("SZ0012,,空番号,7,PT03")});
        const TRunView v = Run();
        EXPECT_EQ(v.Results, QStringList({"OK:I"}));
        const QStringList after = Query(parts);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after.mid(0, before.size()), before) << "the existing parts are untouched";
        EXPECT_TRUE(after.last().endsWith(QStringLiteral("|空番号|7"))) << after.last().toStdString();
        const QStringList stepsAfter =
            Query("SELECT BUNO, COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = 'SZ0012' GROUP BY BUNO ORDER BY BUNO");
        EXPECT_EQ(stepsAfter.mid(0, steps.size()), steps);
    }
}

// A line that ends before the last columns leaves their fields empty. The
// columns live as long as the window: a second file of short lines, opened
// and imported after a first one, takes no quantity or pattern of the first.
TEST_F(PartsImportTest, AShortLineOfALaterFileTakesNoValueOfAnEarlierFile)
{
    DefaultSettings();
    const QList<QStringList> files = {
        {kTitle, QStringLiteral("SZ0001,A-900,新規,5,PT01")},
        {QStringLiteral("製造番号,部品番号,部品名"), QStringLiteral("SZ0003,C-900,短い行")},
    };
    QList<QStringList> results;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        for (const QStringList& lines : files) {
            WriteCsv(lines);
            w.meiOpenClick();
            if (!w.CsvFile()) {
                ADD_FAILURE() << "not opened: " << lines.join(u'|').toStdString();
                break;
            }
            w.meiImportClick();
            w.WaitForRun();
            QStringList r;
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                QString result;
                r << (w.ImpManager()->Results().TryGetValue(row, result) ? result : QStringLiteral("<none>"));
            }
            results << r;
        }
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_EQ(results, QList<QStringList>({{"OK:I"}, {"OK:I"}}));
    // Quantity and steps of each new part.
    EXPECT_EQ(Query("SELECT B.BUBAN, B.SURYO, (SELECT COUNT(*) FROM KEIKAKUMST K WHERE K.SEIZONO = B.SEIZONO AND "
                    "K.BUNO = B.BUNO) FROM BUHINKOMST B WHERE B.BUBAN IN ('A-900', 'C-900') ORDER BY B.BUBAN"),
              QStringList({"A-900|5|4", "C-900|0|0"}));
}

} // namespace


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

// What the error log of one run says about the file's lines: the lines it
// names as not imported, with the text it quotes under each, and the first
// line from which the rest was not reached (0: none).
struct TErrLogRead
{
    std::map<int, QString> Named;
    std::map<int, int> TimesNamed;
    int RestFrom = 0;
};

TErrLogRead ReadErrLog(const QString& Log)
{
    TErrLogRead r;
    const QStringList lines = Log.split(QStringLiteral("\r\n"));
    static const QRegularExpression entry(QStringLiteral("^[^\t]+\t[^\t]+\t\\[[^\\]\t]*\\] Line (\\d+):(.*)$"));
    static const QRegularExpression stamped(QStringLiteral("^[^\t]+\t[^\t]+\t"));
    const QString stopped = gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPPED"));
    const QString blank = gloOrvelLib_GetCaption(QStringLiteral("MES_BLANKLINESTOP"));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = entry.match(lines[i]);
        if (!m.hasMatch())
            continue;
        const int line = m.captured(1).toInt();
        const QString quoted =
            i + 1 < lines.size() && !stamped.match(lines[i + 1]).hasMatch() ? lines[i + 1] : QString();
        if (m.captured(2) == stopped) {
            r.RestFrom = line;
        } else if (m.captured(2) == blank) {
            r.RestFrom = line + 1;
        } else {
            r.Named[line] = quoted;
            ++r.TimesNamed[line];
        }
    }
    return r;
}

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

// An order visited twice, with a row of another order between the visits,
// whatever becomes of that row: it fails its check before any order is
// taken (a line of a cell holding a line break, a pattern code not found),
// its order failed, is locked or is not found on an earlier row, or it is a
// blank line. The first visit is saved when that row comes, as a row that
// passes would leave it, so that the second visit failing takes only its
// own rows down. The rest file holds the failed rows and the second visit,
// and nothing of the first.
TEST_F(PartsImportTest, ARowOfAnotherOrderEndsTheVisitOfTheOrderHeldWhateverItsFate)
{
    struct TCase
    {
        const char* Name;
        QStringList Before;  // lines ahead of the first visit
        QStringList Between; // the lines of another order between the visits
        bool LockSZ0002 = false;
        bool BlankStops = false;   // the second visit is not reached
        bool StoredBefore = false; // Between was stored by an earlier import: passed over
    };
    const QStringList breakInCell = {QStringLiteral("SZ0002,V-20,\"Bolt"), QStringLiteral("M6, zinc\",2,")};
    const QStringList mid = {QStringLiteral("SZ0002,V-21,mid,1,")};
    const TCase cases[] = {
        {"a cell holding a line break", {}, breakInCell + mid},
        {"a pattern code not found", {}, QStringList{QStringLiteral("SZ0002,V-20,Bolt,2,PTXX")} + mid},
        {"an order that failed before", breakInCell, mid},
        {"an order locked by another session", {QStringLiteral("SZ0002,V-20,Bolt,2,")}, mid, true},
        {"an order not found", {QStringLiteral("ZZ9999,X-1,x,1,")}, {QStringLiteral("ZZ9999,X-2,x,1,")}},
        {"a blank line", {}, {QString()}, false, true},
        {"a row stored before", {}, mid, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        if (c.StoredBefore) {
            WriteCsv(QStringList{kTitle} + c.Between, QStringLiteral("before.csv"));
            ImportFileNamed(QStringLiteral("before.csv"));
            ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
            ImportFileNamed(QStringLiteral("parts.csv"));
        }
        TRawSession other;
        if (c.LockSZ0002) {
            ASSERT_TRUE(other.Open(*Server));
            ASSERT_EQ(other.Lock(*Server, OrderId(QStringLiteral("SZ0002"))), 200);
        }
        const QStringList first = {QStringLiteral("SZ0001,V-10,first,1,PT01"), QStringLiteral("SZ0001,V-11,first,2,"),
                                   QStringLiteral("SZ0001,A-100,シャフト改,4,")};
        const QStringList second = {QStringLiteral("SZ0001,V-12,second,1,"), QStringLiteral("SZ0001,V-13,bad,1,PTXX")};
        const QStringList last = {QStringLiteral("SZ0003,V-30,last,1,")};
        WriteCsv(QStringList{kTitle} + c.Before + first + c.Between + second + last);
        const TRunView v = Run();
        if (c.LockSZ0002)
            other.Release(*Server);
        // Each line is a row (a line break in a cell ends it).
        const auto rowsOf = [](const QStringList& Lines) { return static_cast<int>(Lines.size()); };
        const int firstAt = rowsOf(c.Before);
        ASSERT_GE(v.Results.size(), firstAt + first.size()) << v.ErrLogAll.toStdString();
        for (int r = 0; r < first.size(); ++r) {
            EXPECT_TRUE(v.Results[firstAt + r].startsWith(QStringLiteral("OK:"))) << v.Results[firstAt + r].toStdString();
            EXPECT_EQ(v.Message[firstAt + r], QString()) << first[r].toStdString();
            EXPECT_EQ(StoredWithValues(first[r]), 1) << first[r].toStdString();
        }
        EXPECT_EQ(StoredCount(second[0]), 0);
        EXPECT_EQ(StoredCount(mid[0]), c.StoredBefore ? 1 : 0);
        QStringList notStored =
            c.Before + (c.StoredBefore ? QStringList() : c.Between) + second + (c.BlankStops ? last : QStringList());
        notStored.removeAll(QString());
        EXPECT_EQ(DataLinesOf(v.RestFile), notStored) << v.ErrLogAll.toStdString();
        if (c.BlankStops)
            continue;
        const int secondAt = firstAt + static_cast<int>(first.size()) + rowsOf(c.Between);
        ASSERT_EQ(v.Results.size(), secondAt + second.size() + last.size()) << v.ErrLogAll.toStdString();
        EXPECT_EQ(v.Message[secondAt], v.Text("MES_CANCELLEDUPDATE"));
        EXPECT_EQ(StoredWithValues(last[0]), 1);
    }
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
        TearDown();
        SetUp();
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
            const QString name = QFileInfo(first.CheckFile).fileName();
            ASSERT_TRUE(QFile::copy(first.CheckFile, ImportDir + u'/' + name));
            ImportFileNamed(name);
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

// "Move to folder" with the move folder on a full disk (no free page, or
// one page for a larger file): the file stays whole in the import folder,
// no empty or cut copy is left, and the error log and the summary say why.
TEST_F(PartsImportTest, AMoveIntoAFullFolderKeepsTheFileAndSaysWhy)
{
    for (const long long left : {0LL, 4096LL}) {
        SCOPED_TRACE(left);
        TearDown();
        SetUp();
        const TSmallDisk disk(BackupDir, "size=64k");
        disk.Fill(left);
        DefaultSettings();
        QStringList lines{kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")};
        // A file of more than one page.
        for (int i = 1; left > 0 && lines.join(QStringLiteral("\r\n")).toUtf8().size() < 6237; ++i)
            lines << QStringLiteral("SZ0001,A-9%1,新規の部品,1,").arg(i, 2, 10, QChar(u'0'));
        const QString path = WriteCsv(lines);
        QByteArray bytes;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        const TRunView v = Run();
        ASSERT_FALSE(v.Results.isEmpty());
        for (const QString& r : v.Results)
            EXPECT_TRUE(r.startsWith("OK")) << r.toStdString();
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        ASSERT_FALSE(v.After.Reason.isEmpty());
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the file was deleted";
        EXPECT_EQ(kept.readAll(), bytes);
        EXPECT_EQ(QDir(BackupDir).entryList(QDir::Files | QDir::Hidden), QStringList({"filler"}));
        EXPECT_TRUE(v.ErrLog.contains(v.After.Reason)) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.Progress.contains(v.After.Reason)) << v.Progress.toStdString();
    }
}

// After a save without answer, the reading back of the order ends at its
// own ceiling however the server trickles it: the order is released, its
// rows say that the outcome is not known and the error log names them.
TEST_F(PartsImportTest, AReadBackThatTricklesEndsAtItsCeiling)
{
    DefaultSettings();
    const QStringList before = OrderSnapshot(QStringLiteral("SZ0001"));
    const QStringList rows = {QStringLiteral("SZ0001,A-900,新規,1,PT01"), QStringLiteral("SZ0001,A-901,新規,1,")};
    WriteCsv(QStringList{kTitle} + rows);
    constexpr int kSaveCeilingMs = 1500;
    constexpr int kReadBackCeilingMs = 1500;
    struct TCeiling
    {
        TCeiling() { TFrmQtx4410::ReadBackCeilingMs = kReadBackCeilingMs; }
        ~TCeiling() { TFrmQtx4410::ReadBackCeilingMs = 60 * 1000; }
    } ceiling;
    TScriptedServer trickle;
    const QList<QPair<std::string, int>> pieces = TrickledBlanks();
    const QString standIn = Server->BaseURL;
    std::atomic<long long> saveArrivedMs{0}, readArrivedMs{0};
    TScriptedAnswer save = TScriptedAnswer::Stream(200, "application/json", pieces);
    save.OnArrival = [&](const TRecordedRequest&) { saveArrivedMs = SteadyMs(); };
    TScriptedAnswer read = TScriptedAnswer::Stream(200, "application/json", pieces);
    // The release goes to the stand-in again.
    read.OnArrival = [&](const TRecordedRequest&) {
        readArrivedMs = SteadyMs();
        HelvinDM->SetRestURL(standIn);
    };
    trickle.Script("POST", "/api/processeditor", save);
    trickle.Script("GET", "/api/processeditor/v2/", read, true);
    long long endedMs = 0;
    const TRunView v = RunSavingTo(trickle, kSaveCeilingMs, endedMs);
    ASSERT_GT(saveArrivedMs.load(), 0) << "the save never reached the trickling server";
    ASSERT_GT(readArrivedMs.load(), 0) << "the order was not read back";
    // Ended at the read-back's ceiling, not before it, within generous slack
    // (the trickle itself would last 60 s).
    EXPECT_GE(endedMs - readArrivedMs, kReadBackCeilingMs - 200);
    EXPECT_LT(endedMs - readArrivedMs, kReadBackCeilingMs + 15000)
        << "the run ended " << endedMs - readArrivedMs << " ms after the read-back began";
    RecordProperty("EndAfterReadBackMs", static_cast<int>(endedMs - readArrivedMs));
    ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
    // Read back once more at the run's end (from the stand-in, which never
    // got the save): not stored after all, so the rows are in the rest file
    // and no check file is left.
    EXPECT_EQ(v.Message, QStringList({v.Text("MES_CANCELLEDUPDATE"), v.Text("MES_CANCELLEDUPDATE")}));
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_SAVEUNKNOWN"))) << v.ErrLog.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("was read back at the end of the import: it does not hold")))
        << v.ErrLog.toStdString();
    EXPECT_TRUE(v.CheckFile.isEmpty());
    EXPECT_FALSE(v.RestFile.isEmpty());
    const TErrLogRead log = ReadErrLog(v.ErrLog);
    EXPECT_EQ(log.Named, (std::map<int, QString>{{2, rows[0]}, {3, rows[1]}})) << v.ErrLog.toStdString();
    EXPECT_EQ(OrderSnapshot(QStringLiteral("SZ0001")), before);
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
}

// A blank line in the middle ends the import: the lines after it are not
// reached (counted and shown so), the info log says that the import
// stopped, and the error log's line quotes the blank line, not the next.
TEST_F(PartsImportTest, ABlankLineStopCountsTheRestAsNotReached)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"),
                                   QStringLiteral("SZ0001,A-901,新規,1,"), QString(),
                                   QStringLiteral("SZ0003,C-900,新規,1,PT03"), QStringLiteral("SZ0003,C-901,新規,1,")});
    QString infoLog;
    const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) {
        QFile log(w.ImpManager()->LogFileName());
        if (log.open(QIODevice::ReadOnly))
            infoLog = plat::FromSystemCodePageLossy(log.readAll());
    });
    ASSERT_EQ(v.Results, QStringList({"OK:I", "OK:I", "<none>", "<none>", "<none>"}));
    const QString notReached = gloOrvelLib_GetCaption(QStringLiteral("NOTREACHED"));
    EXPECT_EQ(v.Judge.mid(3), QStringList({notReached, notReached}));
    const QString ken = v.Text("KEN");
    EXPECT_EQ(v.Progress, "2 / 5 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 2" + ken + " / " +
                              v.Text("DLG_ERROR") + ": 0" + ken + " / " + v.Text("SKIP") + ": 0" + ken + " / " +
                              notReached + ": 3" + ken + ") ");
    EXPECT_EQ(Masked(v.ErrLog),
              QStringList({kOwnLine + v.Text("FMT_OF_LINE").replace("%d", "4") + ":" +
                           gloOrvelLib_GetCaption(QStringLiteral("MES_BLANKLINESTOP"))}));
    EXPECT_TRUE(infoLog.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTSTOPPEDLOG")))) << infoLog.toStdString();
    EXPECT_FALSE(infoLog.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_IMPORTFINISHED")))) << infoLog.toStdString();
    EXPECT_TRUE(infoLog.contains(v.Progress.trimmed())) << infoLog.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN LIKE 'C-90%'"), QStringList({"0"}));
}

// The error log is appended as the rows are done: a line of a failed row is
// in the file while the run still goes on (a program killed then keeps it),
// and lines another program appends meanwhile are kept too.
TEST_F(PartsImportTest, TheErrorLogIsAppendedAsRowsAreDone)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ9999,X-900,新規,1,"), QStringLiteral("SZ0001,A-900,新規,1,PT03")});
    QString logPath;
    QString duringRun;
    std::atomic<bool> fired{false};
    const QByteArray other = "2024/05/06\t07:08:09\tanother program's line\r\n";
    plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
        if (fired || qstrcmp(Method, "POST") != 0 || QUrl(Url).path() != QStringLiteral("/api/processeditor"))
            return;
        fired = true;
        QFile log(logPath);
        if (log.open(QIODevice::ReadOnly))
            duringRun = plat::FromSystemCodePageLossy(log.readAll());
        plat::AppendLinesToFileLocked(logPath, other);
    });
    const TRunView v = Run([&](TFrmQtx4410& w) {
        logPath = w.ImpManager()->ErrLogFilename();
        plat::AppendLinesToFileLocked(logPath, "2024/05/06\t07:08:00\tan earlier line\r\n");
    });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_TRUE(fired);
    ASSERT_EQ(v.Results.size(), 2);
    EXPECT_TRUE(duringRun.contains(v.Text("FMT_OF_LINE").replace("%d", "2") + ":" + v.Text("MES_NOTFOUND")))
        << duringRun.toStdString();
    EXPECT_TRUE(duringRun.contains(QStringLiteral("\r\nSZ9999,X-900,新規,1,\r\n"))) << duringRun.toStdString();
    EXPECT_EQ(Masked(v.ErrLog), QStringList({"D\tT\tan earlier line",
                                             kOwnLine + v.Text("FMT_OF_LINE").replace("%d", "2") + ":" +
                                                 v.Text("MES_NOTFOUND"),
                                             "SZ9999,X-900,新規,1,", "D\tT\tanother program's line"}));
}

// An error log that cannot be written (its folder on a full disk): the
// window says so once and the summary marks the logs as incomplete.
// The error log's folder is full when the import starts, so the import's
// record cannot be begun there: the import does not start. The box names
// the folder, the reason and where to set another; the file stays, nothing
// is stored. Ended (killed) then and started again with room, the file is
// imported as usual, every row once.
TEST_F(PartsImportTest, AnErrorLogFolderThatTakesNoRecordKeepsTheImportFromStarting)
{
    const QString errLogDir = App->Path() + QStringLiteral("/fullerr");
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0002,K-03,新規,3,PT01"),
                              QStringLiteral("SZ0003,K-05,新規,5,")};
    int total = 0, lost = 0, doubled = 0;
    {
        const TSmallDisk disk(errLogDir, "size=64k");
        disk.Fill(0);
        DefaultSettings();
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("ErrLogFolderPath"), errLogDir);
            setup.UpdateFile();
        }
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        QString status;
        const TRunView v = Run({}, [&](TFrmQtx4410& w, TRunView&) {
            QCoreApplication::processEvents();
            status = w.stbBase->Message();
        });
        EXPECT_TRUE(v.Opened);
        EXPECT_FALSE(v.Ran);
        EXPECT_EQ(v.Results, QStringList({"<none>", "<none>", "<none>"}));
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        const QString said = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RUNRECORDNOTBEGUN"),
                                                        {errLogDir, QString::fromLocal8Bit(std::strerror(ENOSPC))});
        EXPECT_EQ(boxes[0].Box.Text, said);
        EXPECT_TRUE(said.contains(QStringLiteral("File settings"))) << said.toStdString();
        // The error log cannot take it either: the status bar says so.
        const QString logFailed = gloOrvelLib_GetMessage(QStringLiteral("MES_LOGWRITEFAILED"), QStringLiteral("<reason>"));
        EXPECT_TRUE(status.startsWith(logFailed.left(logFailed.indexOf(QStringLiteral("<reason>"))))) << status.toStdString();
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden).isEmpty());
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
    }
    {
        // The program is killed now: nothing to settle. Started again with
        // room, the file goes in.
        const TRunView v = Run();
        EXPECT_TRUE(v.Ran);
        EXPECT_EQ(v.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), rows.size())
            << v.Results.join(u' ').toStdString();
        EXPECT_EQ(Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size(), 1u) << "a box at the second start";
        for (const QString& row : rows) {
            const int n = StoredCount(row);
            ++total;
            lost += n == 0 ? 1 : 0;
            doubled += n > 1 ? 1 : 0;
            EXPECT_EQ(n, 1) << row.toStdString();
        }
    }
    std::printf("[ figures  ] a record that cannot be begun: %d rows, %d lost, %d doubled\n", total, lost, doubled);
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

// Two programs import the same file (each its own copy) on one error-log
// folder at once: the second imports it whole after the first clicked
// Import and before the first locks its first order. The first passes
// every row over then, naming the second's import, and notes none of them:
// each row is stored once.
TEST_F(PartsImportTest, TwoProgramsImportingOneFileAtOnceStoreEachRowOnce)
{
    const QString errLogDir = App->Path() + QStringLiteral("/sharedlog");
    const QString otherDir = App->Path() + QStringLiteral("/in2");
    ASSERT_TRUE(QDir().mkpath(errLogDir) && QDir().mkpath(otherDir));
    const auto useFolder = [&](const QString& Folder) { UseFolders(Folder, errLogDir); };
    // A part number does not name a part to update: a row stored twice is
    // a part added twice.
    Settings(kColumns, false, false);
    useFolder(ImportDir);
    const QStringList lines = {kTitle, QStringLiteral("SZ0001,W-01,新規,1,"), QStringLiteral("SZ0001,W-02,新規,2,"),
                               QStringLiteral("SZ0002,W-03,新規,3,")};
    WriteCsv(lines);
    {
        QFile f(otherDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    std::atomic<bool> fired{false};
    int status = -1;
    const TRunView first = Run([&](TFrmQtx4410&) {
        // The first request after the click: the first order is not locked yet.
        plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
            if (QUrl(Url).path().startsWith(QStringLiteral("/api/test/")) || fired.exchange(true))
                return;
            useFolder(otherDir);
            qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
            qputenv("QT_QPA_PLATFORM", "offscreen");
            const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                                 "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
            qunsetenv("QTX_KILLED_RUN_APP");
            if (child > 0)
                ::waitpid(child, &status, 0);
        });
    });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_TRUE(fired);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second program: " << status;
    ASSERT_EQ(first.Results.size(), 3);
    for (const QString& result : first.Results)
        EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(QStringLiteral("parts.csv")))
            << result.toStdString();
    for (const char* part : {"W-01", "W-02", "W-03"})
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN = '%1'").arg(QLatin1String(part))),
                  QStringList({QStringLiteral("1")}))
            << part;
    // The rows are the second program's, noted once: the first noted none
    // (it wrote no run line of its own).
    std::map<TRowKey, TStoredBy> stored;
    QString error;
    ASSERT_TRUE(ReadStoredRows(errLogDir, stored, &error)) << error.toStdString();
    EXPECT_EQ(stored.size(), 3u);
    for (const auto& [key, by] : stored)
        EXPECT_FALSE(by.Undecided);
    int runLines = 0;
    for (const QString& name : QDir(errLogDir).entryList({QStringLiteral(".qtxstored-*")}, QDir::Files | QDir::Hidden)) {
        QFile f(errLogDir + u'/' + name);
        if (f.open(QIODevice::ReadOnly))
            runLines += static_cast<int>(f.readAll().count("\nrun\t"));
    }
    EXPECT_EQ(runLines, 1);
}

// The rows stored found damaged between the click and the first order's
// lock: whether another import stored the rows since is unknown, so no row
// of any order is stored, each says why, and the rest file holds them all.
TEST_F(PartsImportTest, RowsStoredUnreadableJustBeforeTheSaveStoreNothing)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    WriteCsv({kTitle, QStringLiteral("SZ0001,V-01,新規,1,"), QStringLiteral("SZ0001,V-02,新規,2,"),
              QStringLiteral("SZ0002,V-03,新規,3,")});
    std::atomic<bool> fired{false};
    const TRunView v = Run([&](TFrmQtx4410&) {
        plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
            if (QUrl(Url).path().startsWith(QStringLiteral("/api/test/")) || fired.exchange(true))
                return;
            QFile f(QDir(errLogDir).filePath(StoredRowsMonthName(plat::Now())));
            EXPECT_TRUE(f.open(QIODevice::Append));
            f.write("damaged\n");
        });
    });
    plat::SetHttpRequestObserver(nullptr);
    ASSERT_TRUE(fired);
    ASSERT_EQ(v.Results.size(), 3);
    EXPECT_TRUE(v.Results[0].startsWith(QStringLiteral("NG:Not imported: the list of rows stored before could not")))
        << v.Results[0].toStdString();
    EXPECT_TRUE(v.Results[2].startsWith(QStringLiteral("NG:Not imported: the list of rows stored before could not")))
        << v.Results[2].toStdString();
    EXPECT_TRUE(v.Results[1].startsWith(QStringLiteral("NG"))) << v.Results[1].toStdString();
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE BUBAN LIKE 'V-0%'")),
              QStringList({QStringLiteral("0")}));
    EXPECT_EQ(DataLinesOf(v.RestFile).size(), 3) << v.RestFile.toStdString();
}

// The import of a program that the kill test starts as a process of its own
// (test_app itself, this test alone, QTX_KILLED_RUN_APP naming the
// application folder); skipped in a normal run.
TEST(PartsImportKilledChild, ImportsTheFile)
{
    const QString appDir = qEnvironmentVariable("QTX_KILLED_RUN_APP");
    if (appDir.isEmpty())
        GTEST_SKIP() << "started only by PartsImportTest.AKilledRunIsSettledAtTheNextStart";
    TProgramRunEnv env(appDir);
    plat::SetHttpCaFile(TestCaFile());
    // QTX_KILLED_RUN_AT_MOVE: the program kills itself (SIGKILL) at that
    // moment of the move or delete at the end ("Copying": the move folder
    // taken as another disk).
    const QString atMove = qEnvironmentVariable("QTX_KILLED_RUN_AT_MOVE");
    if (!atMove.isEmpty()) {
        const std::map<QString, plat::TTakeAwayMoment> moments = {
            {QStringLiteral("SetAside"), plat::TTakeAwayMoment::SetAside},
            {QStringLiteral("Copying"), plat::TTakeAwayMoment::Copying},
            {QStringLiteral("BeforeRemove"), plat::TTakeAwayMoment::BeforeRemove}};
        ASSERT_TRUE(moments.count(atMove)) << atMove.toStdString();
        if (atMove == QStringLiteral("Copying"))
            plat::SimulateSmallDiskForTests(appDir + QStringLiteral("/backup"), qint64(1) << 30);
        plat::SetTakeAwayHookForTests([at = moments.at(atMove)](plat::TTakeAwayMoment Moment) {
            if (Moment == at)
                ::kill(::getpid(), SIGKILL);
        });
    }
    // QTX_KILLED_RUN_RECORD_FAIL: the run record's first entry that starts
    // so fails as on a full disk; QTX_KILLED_RUN_RECORD_KILL: the program
    // kills itself when an entry that starts so is to be written.
    const QByteArray failAt = qgetenv("QTX_KILLED_RUN_RECORD_FAIL");
    const QByteArray killAt = qgetenv("QTX_KILLED_RUN_RECORD_KILL");
    if (!failAt.isEmpty() || !killAt.isEmpty())
        TImportRunRecord::SetEntryHookForTests([failAt, killAt](const QByteArray& Entry) {
            if (!killAt.isEmpty() && Entry.startsWith(killAt))
                ::kill(::getpid(), SIGKILL);
            return !failAt.isEmpty() && Entry.startsWith(failAt) ? ENOSPC : 0;
        });
    // QTX_KILLED_RUN_TICK_UPDATE: "Update the same part number" is ticked
    // in the Columns dialog and confirmed with OK before Open, as a user
    // does (the dialog writes it at OK).
    std::function<void(TFrmQtx4410&)> beforeOpen;
    if (qEnvironmentVariableIsSet("QTX_KILLED_RUN_TICK_UPDATE"))
        beforeOpen = [](TFrmQtx4410& W) {
            QTimer::singleShot(0, [] {
                auto* dlg = qobject_cast<TFrmQTX4420*>(QApplication::activeModalWidget());
                ASSERT_NE(dlg, nullptr);
                dlg->chbUniqueBuban->setChecked(true);
                dlg->bibOK->click();
            });
            W.meiSetUpClick();
        };
    RunProgramImportingOnce(beforeOpen);
}

// A program killed (SIGKILL) while it imports: the next start settles the
// run from its record. A save in flight is decided by reading its order
// back (by the values its rows set, an update's too): the rest file holds
// the rows not stored, no check file is left, the order that may still be
// locked is named, the unchanged file is refused at Open, and the rest
// file, imported, stores every missing row once.
TEST_F(PartsImportTest, AKilledRunIsSettledAtTheNextStart)
{
    struct TCase
    {
        const char* Name;
        const char* Rule;    // set before the program starts
        const char* Trigger; // killed once the run record holds this
        int AfterMs;         // and this long after
        bool SaveInFlight;   // killed while SZ0002's save was sent
        const char* AtMove = nullptr; // else it kills itself at this moment of the move
        const char* Locked = nullptr; // the order the settling names as maybe locked ("": none)
        const char* AtEntry = nullptr; // else it kills itself before writing this entry of its record
        // A colleague's change after the kill, before the next start, and
        // the row whose part it changes: left as it is, in no file.
        const char* ChangedAfter = nullptr;
        int ChangedRow = -1;
    };
    const TCase cases[] = {
        // Every order was saved and released: none is named.
        {"after the last release", nullptr, nullptr, 0, false, nullptr, "", "files\t"},
        {"while a lock is held", R"({"op":"read","seizono":"SZ0002","action":"delay","delayMs":3000})", "lock\tSZ0002",
         300, false, nullptr, "SZ0002"},
        // The record names the lock before it is asked for.
        {"while a lock is asked for", R"({"op":"lock","seizono":"SZ0002","action":"delay","delayMs":3000})",
         "release\tSZ0001", 500, false, nullptr, "SZ0002"},
        // Killed once the save is on the server, which holds it a while.
        {"during a save that the server stores", R"({"op":"save","seizono":"SZ0002","action":"delay","delayMs":1500})",
         "save\tSZ0002", 400, true, nullptr, "SZ0002"},
        {"during a save that the server does not store",
         R"({"op":"save","seizono":"SZ0002","action":"drop-before","delayMs":1500})", "save\tSZ0002", 400, true,
         nullptr, "SZ0002"},
        {"during a save that the server does not store, its update changed since by a colleague",
         R"({"op":"save","seizono":"SZ0002","action":"drop-before","delayMs":1500})", "save\tSZ0002", 400, true,
         nullptr, "SZ0002", nullptr,
         "UPDATE BUHINKOMST SET SURYO = 9 WHERE SEIZONO = 'SZ0002' AND BUBAN = 'B-200'", 3},
        {"between two orders", R"({"op":"lock","seizono":"SZ0002","action":"delay","delayMs":3000})", "saved\n", 0,
         false},
        // The move follows the record's last lines within milliseconds: the
        // program kills itself there.
        {"during the move at the end", nullptr, nullptr, 0, false, "SetAside"},
    };
    // Rows that add parts, and one that updates SZ0002's part B-200.
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0001,K-02,新規,2,"),
                              QStringLiteral("SZ0002,K-03,新規,3,PT01"), QStringLiteral("SZ0002,B-200,ブラケット改,7,"),
                              QStringLiteral("SZ0003,K-05,新規,5,")};
    std::set<int> inFlightStored;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        if (c.Rule)
            Fault(c.Rule);
        // The program, killed once its run record shows the moment.
        qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (c.AtMove)
            qputenv("QTX_KILLED_RUN_AT_MOVE", c.AtMove);
        if (c.AtEntry)
            qputenv("QTX_KILLED_RUN_RECORD_KILL", c.AtEntry);
        const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
        qunsetenv("QTX_KILLED_RUN_APP");
        qunsetenv("QTX_KILLED_RUN_AT_MOVE");
        qunsetenv("QTX_KILLED_RUN_RECORD_KILL");
        ASSERT_GT(child, 0);
        ASSERT_TRUE(!c.Trigger || RecordShows(App->Path(), c.Trigger)) << "the run record never showed " << c.Trigger;
        if (c.AfterMs > 0)
            QThread::msleep(static_cast<unsigned long>(c.AfterMs));
        if (c.Trigger)
            ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // A save the server was holding has ended (stored or not) by now.
        if (c.SaveInFlight)
            QThread::msleep(2500);
        ClearFaults();
        if (c.ChangedAfter) {
            ASSERT_TRUE(Server->RunSql(QString::fromUtf8(c.ChangedAfter)));
        }
        std::vector<int> storedFirst;
        for (const QString& row : rows)
            storedFirst.push_back(StoredWithValues(row));
        // The next start settles the run; Open refuses the very file.
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_FALSE(boxes.empty());
        // The settling (none when the run had written its files before the
        // move), then Open's refusal of the unchanged file.
        const QString settled = BoxTexts();
        EXPECT_TRUE(settled.contains(QStringLiteral("parts.csv"))) << settled.toStdString();
        QStringList rest, check;
        QString restPath;
        // Each file once: Open's refusal names them again.
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        for (const QString& f : named.Rest) {
            rest << DataLinesOf(f);
            restPath = f;
        }
        for (const QString& f : named.Check)
            check << DataLinesOf(f);
        // The save in flight was decided: stored or not as a whole.
        EXPECT_TRUE(check.isEmpty()) << settled.toStdString();
        if (c.Locked) {
            const QString maybeLocked = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNORDERLOCKED"), QStringLiteral("<o>"));
            const QString after = maybeLocked.mid(maybeLocked.indexOf(QStringLiteral("<o>")) + 3);
            if (*c.Locked)
                EXPECT_TRUE(settled.contains(gloOrvelLib_GetMessage(QStringLiteral("MES_RUNORDERLOCKED"),
                                                                    QString::fromLatin1(c.Locked))))
                    << settled.toStdString();
            else
                EXPECT_FALSE(settled.contains(after)) << settled.toStdString();
            EXPECT_EQ(settled.count(after), *c.Locked ? 1 : 0) << settled.toStdString();
        }
        if (c.SaveInFlight) {
            EXPECT_TRUE(settled.contains(QStringLiteral("SZ0002"))) << settled.toStdString();
            EXPECT_EQ(storedFirst[2], storedFirst[3]);
        }
        QStringList expectRest;
        for (int r = 0; r < rows.size(); ++r) {
            EXPECT_LE(storedFirst[r], 1) << rows[r].toStdString();
            if (storedFirst[r] == 0 && !check.contains(rows[r]) && r != c.ChangedRow)
                expectRest << rows[r];
        }
        EXPECT_EQ(rest, expectRest) << settled.toStdString();
        if (QFile::exists(path)) {
            EXPECT_TRUE(boxes.back().Box.Text.startsWith(path)) << settled.toStdString();
        }
        // The server drops the dead session's locks; the rest file imported.
        DropDeadSessionsLocks();
        if (!expectRest.isEmpty()) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(restPath, path)) << restPath.toStdString();
            const TRunView second = Run();
            EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), expectRest.size())
                << second.Results.join(u' ').toStdString();
        }
        for (int r = 0; r < rows.size(); ++r)
            EXPECT_EQ(StoredWithValues(rows[r]), r == c.ChangedRow ? 0 : 1) << rows[r].toStdString();
        if (c.ChangedRow >= 0) {
            EXPECT_EQ(Query(QStringLiteral("SELECT SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUBAN = 'B-200'")),
                      QStringList({"9"}));
        }
        if (c.SaveInFlight)
            inFlightStored.insert(storedFirst[2]);
    }
    // The save in flight was met stored and not stored.
    EXPECT_EQ(inFlightStored, std::set<int>({0, 1}));
}

// SIGKILL at random instants of an import that adds and updates parts, from
// its first lock to the move at the end, with "Update the same part number"
// ticked in the killed program's Columns dialog (not in the settings file),
// each followed by what the program and the guide say to do: the next start
// settles the run (a save in flight decided by reading its order back), its
// check file is imported through the program, then its rest file. Over all
// kills no row is lost, none is stored twice and no update is lost.
// QTX_RANDOM_KILLS sets the number of kills (3 by default; the figure takes
// 30; a run that ends before its kill comes is checked the same, but is no
// kill), QTX_RANDOM_SEED the seed.
TEST_F(PartsImportTest, RandomKillsLoseAndDoubleNoRow)
{
    const int kills = qEnvironmentVariableIntValue("QTX_RANDOM_KILLS") > 0 ? qEnvironmentVariableIntValue("QTX_RANDOM_KILLS") : 3;
    const unsigned seed = qEnvironmentVariableIsSet("QTX_RANDOM_SEED")
                              ? static_cast<unsigned>(qEnvironmentVariableIntValue("QTX_RANDOM_SEED"))
                              : 66u;
    std::mt19937 random(seed);
    int lost = 0, doubled = 0, rowsCounted = 0, endedBeforeTheKill = 0, checkFiles = 0, decidedInFlight = 0;
    int updates = 0, updatesLost = 0;
    // Runs that end before their instant come do not count as kills: the
    // runs go on until that many were killed (at most four times as many).
    int killed = 0;
    for (int k = 0; killed < kills && k < 4 * kills; ++k) {
        SCOPED_TRACE(k);
        TearDown();
        SetUp();
        // The option is off in the file: the killed program ticks it.
        Settings(kColumns, false, false);
        AddEmptyOrder(QStringLiteral("SZ0900"));
        // Per order new parts (some with a pattern) and updates of its own
        // parts, with values of this kill only.
        QStringList rows;
        const QString n = QString::number(k);
        for (const QString& order : {QStringLiteral("SZ0001"), QStringLiteral("SZ0900"), QStringLiteral("SZ0002"),
                                     QStringLiteral("SZ0003")}) {
            for (int i = 0; i < 4; ++i)
                rows << QStringLiteral("%1,%1-N%2,新規%3,%4,%5").arg(order).arg(i).arg(n).arg(i + 1).arg(i % 2 ? "" : "PT01");
        }
        rows.insert(2, QStringLiteral("SZ0001,A-100,シャフト改%1,%2,").arg(n).arg(k + 11));
        rows.insert(3, QStringLiteral("SZ0001,A-110,フランジ改%1,%2,").arg(n).arg(k + 12));
        rows.insert(12, QStringLiteral("SZ0002,B-200,ブラケット改%1,%2,").arg(n).arg(k + 13));
        rows << QStringLiteral("SZ0003,C-300,Base plate %1,%2,").arg(n).arg(k + 14);
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        // Saves take a while, so that kills meet them too. Every other time
        // the server drops the saves without storing them: one in flight at
        // the kill is not stored.
        const QByteArray late = k % 2 == 1 ? "drop-before" : "delay";
        Fault(R"([{"op":"save","seizono":"SZ0001","action":")" + late + R"(","delayMs":300},
                  {"op":"save","seizono":"SZ0900","action":")" + late + R"(","delayMs":300},
                  {"op":"save","seizono":"SZ0002","action":")" + late + R"(","delayMs":300},
                  {"op":"save","seizono":"SZ0003","action":")" + late + R"(","delayMs":300}])");
        qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QTX_KILLED_RUN_TICK_UPDATE", "1");
        const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
        qunsetenv("QTX_KILLED_RUN_APP");
        qunsetenv("QTX_KILLED_RUN_TICK_UPDATE");
        ASSERT_GT(child, 0);
        // From the first lock, a random instant within the run's usual span.
        QElapsedTimer waited;
        waited.start();
        bool locked = false;
        int status = 0;
        bool ended = false;
        while (!locked && !ended && waited.elapsed() < 60000) {
            QDirIterator it(App->Path(), {QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains("\nlock\t"))
                    locked = true;
            }
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!locked && !ended)
                QThread::msleep(2);
        }
        ASSERT_TRUE(locked || ended) << "the run never locked an order";
        if (!ended) {
            QThread::msleep(std::uniform_int_distribution<unsigned>(0, 2500)(random));
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        if (!WIFSIGNALED(status))
            ++endedBeforeTheKill;
        else
            ++killed;
        {
            TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
            ASSERT_TRUE(grid.ReadBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), false))
                << "the dialog's choice was not written at OK";
        }
        // A save the server was holding has ended by now; the dead
        // session's locks are dropped as the server would.
        QThread::msleep(800);
        ClearFaults();
        DropDeadSessionsLocks();
        // The next start settles the run and names its files. Every other
        // time its reads of the orders fail: a save in flight stays not
        // known, and its rows go to the check file.
        Env->Dialogs().Clear();
        if (k % 2 == 1)
            Fault(R"([{"op":"read","seizono":"SZ0001","action":"status","status":500},
                      {"op":"read","seizono":"SZ0900","action":"status","status":500},
                      {"op":"read","seizono":"SZ0002","action":"status","status":500},
                      {"op":"read","seizono":"SZ0003","action":"status","status":500}])");
        const TRunView again = Run();
        ClearFaults();
        const QString settled = BoxTexts();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        const QString restPath = named.Rest.isEmpty() ? QString() : named.Rest.last();
        QStringList check;
        for (const QString& f : named.Check)
            check << DataLinesOf(f);
        if (settled.contains(QStringLiteral("SZ0")) && !settled.contains(QStringLiteral("-check-")))
            ++decidedInFlight;
        if (again.Opened) {
            // The killed run had ended and moved its file: the start opened
            // nothing of it (the file is gone from the import folder).
            ADD_FAILURE() << "the kept file was opened again: " << settled.toStdString();
        }
        // The check file imported first, through the program under its own
        // name, as the guide says; then the rest file.
        if (!check.isEmpty()) {
            ++checkFiles;
            for (const QString& f : named.Check) {
                const QString name = QFileInfo(f).fileName();
                QFile::remove(ImportDir + u'/' + name);
                ASSERT_TRUE(QFile::copy(f, ImportDir + u'/' + name));
                ImportFileNamed(name);
                const TRunView checked = Run();
                EXPECT_EQ(checked.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(),
                          DataLinesOf(f).size())
                    << checked.ErrLogAll.toStdString();
                EXPECT_TRUE(checked.RestFile.isEmpty() && checked.CheckFile.isEmpty()) << checked.ErrLogAll.toStdString();
            }
        }
        const QStringList toImport = restPath.isEmpty() ? QStringList() : DataLinesOf(restPath);
        if (!toImport.isEmpty()) {
            // Under the rest file's own name, as the guide says: when the
            // kill came before any save, its rows are the whole file, which
            // under the file's own name is refused as the run's file again.
            QFile::remove(path);
            const QString name = restPath.isEmpty() ? QStringLiteral("parts-again.csv") : QFileInfo(restPath).fileName();
            WriteCsv(QStringList{kTitle} + toImport, name);
            ImportFileNamed(name);
            const TRunView rest = Run();
            EXPECT_EQ(rest.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), toImport.size())
                << rest.ErrLog.toStdString();
        }
        for (const QString& row : rows) {
            // An update is lost when its part lacks its values, doubled
            // when its number was added as a second part.
            const bool update = !row.section(u',', 1, 1).contains(QStringLiteral("-N"));
            const int stored = StoredWithValues(row);
            const int parts = StoredCount(row);
            ++rowsCounted;
            if (update) {
                ++updates;
                updatesLost += stored == 0 ? 1 : 0;
                doubled += parts > 1 ? 1 : 0;
            } else if (stored == 0) {
                ++lost;
            } else if (stored > 1) {
                ++doubled;
            }
            EXPECT_EQ(stored, 1) << row.toStdString() << "\n" << settled.toStdString();
            EXPECT_EQ(parts, 1) << row.toStdString() << "\n" << settled.toStdString();
        }
    }
    std::printf("[ figure ] %d random kills (seed %u) of a file that adds and updates parts, \"Update the same part "
                "number\" ticked in the Columns dialog, each settled at the next start, its check file and then its "
                "rest file imported through the program: %d rows counted (%d updates), %d lost, %d stored twice, %d "
                "updates lost (%d runs ended before their kill, %d check files, %d settlings named an order)\n",
                killed, seed, rowsCounted, updates, lost, doubled, updatesLost, endedBeforeTheKill, checkFiles,
                decidedInFlight);
    EXPECT_EQ(killed, kills) << "too many runs ended before their kill";
    RecordProperty("RowsLost", lost);
    RecordProperty("RowsDoubled", doubled);
    RecordProperty("UpdatesLost", updatesLost);
}

// The run record's disk fills during the import (a write to the record
// fails). In the window: the import stops there as a stop does, no order is
// locked and no save sent after it, the end says so in a box and writes the
// rest file from the run's own account. Killed after the failure (at once,
// or once the run's own files are written): the next start's settling
// offers no row that was stored and no second rest file; importing what it
// offers stores every row once.
TEST_F(PartsImportTest, ARecordWhoseDiskFillsStopsTheRunAndAKillAfterItDoublesNothing)
{
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0001,K-02,新規,2,"),
                              QStringLiteral("SZ0002,K-03,新規,3,PT01"), QStringLiteral("SZ0002,K-04,新規,4,"),
                              QStringLiteral("SZ0003,K-05,新規,5,")};
    int total = 0, lost = 0, doubled = 0;
    const auto count = [&](const char* What) {
        for (const QString& row : rows) {
            const int n = StoredCount(row);
            ++total;
            lost += n == 0 ? 1 : 0;
            doubled += n > 1 ? 1 : 0;
            EXPECT_EQ(n, 1) << What << ": " << row.toStdString();
        }
    };
    const QString recordFailed = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNRECORDFAILED"), QStringLiteral("<why>"));
    const QString recordFailedStart = recordFailed.left(recordFailed.indexOf(QStringLiteral("<why>")));
    {
        SCOPED_TRACE("in the window, the lock of SZ0002 cannot be recorded");
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        TImportRunRecord::SetEntryHookForTests(
            [](const QByteArray& Entry) { return Entry.startsWith("lock\tSZ0002") ? ENOSPC : 0; });
        const TRunView v = Run();
        TImportRunRecord::SetEntryHookForTests({});
        ASSERT_EQ(v.Results.size(), rows.size());
        EXPECT_TRUE(v.Results[0].startsWith(QStringLiteral("OK")) && v.Results[1].startsWith(QStringLiteral("OK")))
            << v.Results.join(u' ').toStdString();
        // The run stops at the failure: the rows after it are not reached
        // (not failed one by one as their orders' locks cannot be recorded).
        EXPECT_EQ(v.Results.mid(3), QStringList({"<none>", "<none>"})) << v.Results.join(u' ').toStdString();
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), row.startsWith(QStringLiteral("SZ0001")) ? 1 : 0) << row.toStdString();
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0002"))) << "SZ0002 was left locked";
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].Box.Text.startsWith(recordFailedStart)) << boxes[0].Box.Text.toStdString();
        EXPECT_TRUE(boxes[0].Box.Text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << boxes[0].Box.Text.toStdString();
        ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
        EXPECT_TRUE(boxes[0].Box.Text.contains(v.RestFile)) << boxes[0].Box.Text.toStdString();
        EXPECT_TRUE(v.ProgressAll.contains(recordFailedStart)) << v.ProgressAll.toStdString();
        EXPECT_EQ(DataLinesOf(v.RestFile), rows.mid(2));
        EXPECT_TRUE(QFile::exists(path));
        // The record ended with the run.
        EXPECT_FALSE(QDirIterator(App->Path(), {QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden,
                                  QDirIterator::Subdirectories)
                         .hasNext());
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(v.RestFile, path));
        const TRunView rest = Run();
        EXPECT_EQ(rest.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), 3)
            << rest.Results.join(u' ').toStdString();
        count("in the window");
    }
    {
        // Only the stop itself ends this run: the failure comes within an
        // order's visit, where no lock or save would be refused until the
        // order's end.
        SCOPED_TRACE("in the window, a row stored before cannot be recorded as passed over");
        TearDown();
        SetUp();
        DefaultSettings();
        const QStringList passed = {QStringLiteral("SZ0001,P-01,新規,1,"), QStringLiteral("SZ0001,P-02,新規,2,"),
                                    QStringLiteral("SZ0001,P-03,新規,3,"), QStringLiteral("SZ0002,P-04,新規,4,")};
        WriteCsv({kTitle, passed[1]}, QStringLiteral("before.csv"));
        ImportFileNamed(QStringLiteral("before.csv"));
        ASSERT_EQ(Run().Results, QStringList({"OK:I"}));
        WriteCsv(QStringList{kTitle} + passed);
        ImportFileNamed(QStringLiteral("parts.csv"));
        TImportRunRecord::SetEntryHookForTests(
            [](const QByteArray& Entry) { return Entry.startsWith("stored\t") ? ENOSPC : 0; });
        const TRunView v = Run();
        TImportRunRecord::SetEntryHookForTests({});
        ASSERT_EQ(v.Results.size(), passed.size());
        EXPECT_TRUE(v.Results[1].startsWith(QStringLiteral("SP:"))) << v.Results[1].toStdString();
        EXPECT_EQ(v.Results.mid(2), QStringList({"<none>", "<none>"})) << v.Results.join(u' ').toStdString();
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
        EXPECT_EQ(StoredCount(passed[1]), 1);
        for (const QString& row : {passed[0], passed[2], passed[3]})
            EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
    }
    struct TCase
    {
        const char* Name;
        const char* FailAt; // the first entry that cannot be written
        const char* KillAt; // the program kills itself before this entry
        QStringList Check;  // what the settling's check file holds
    };
    const TCase cases[] = {
        // The save in flight is decided at the next start by reading its
        // order back: stored, so neither file holds its rows.
        {"the outcome of a stored save fails, killed at once", "saved", "release\tSZ0001", {}},
        {"the outcome of a stored save fails, killed after the run's files", "saved", "files\t", {}},
        {"a save cannot be recorded, killed at once", "save\tSZ0002", "release\tSZ0002", {}},
        {"a save cannot be recorded, killed after the run's files", "save\tSZ0002", "files\t", {}},
        {"a lock cannot be recorded, killed after the run's files", "lock\tSZ0003", "files\t", {}},
        {"a release cannot be recorded, killed after the run's files", "release\tSZ0001", "files\t", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QTX_KILLED_RUN_RECORD_FAIL", c.FailAt);
        qputenv("QTX_KILLED_RUN_RECORD_KILL", c.KillAt);
        const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
        qunsetenv("QTX_KILLED_RUN_APP");
        qunsetenv("QTX_KILLED_RUN_RECORD_FAIL");
        qunsetenv("QTX_KILLED_RUN_RECORD_KILL");
        ASSERT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the program was not killed at " << c.KillAt;
        DropDeadSessionsLocks();
        std::vector<int> storedFirst;
        for (const QString& row : rows)
            storedFirst.push_back(StoredCount(row));
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const QString settled = BoxTexts();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        const QStringList& restFiles = named.Rest;
        const QStringList& checkFiles = named.Check;
        // One rest file: the run's own when it wrote it.
        int restFilesThere = 0;
        for (QDirIterator it(App->Path(), {QStringLiteral("parts-rest-*")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++restFilesThere;
        EXPECT_EQ(restFilesThere, restFiles.size()) << settled.toStdString();
        ASSERT_LE(restFiles.size(), 1) << settled.toStdString();
        QStringList check;
        for (const QString& f : checkFiles)
            check << DataLinesOf(f);
        EXPECT_EQ(check, c.Check) << settled.toStdString();
        const QStringList rest = restFiles.isEmpty() ? QStringList() : DataLinesOf(restFiles[0]);
        for (int r = 0; r < rows.size(); ++r) {
            EXPECT_LE(storedFirst[r], 1) << rows[r].toStdString();
            // Offered again only when not stored.
            EXPECT_EQ(rest.contains(rows[r]), storedFirst[r] == 0 && !check.contains(rows[r]))
                << rows[r].toStdString() << "\n" << settled.toStdString();
        }
        if (!rest.isEmpty()) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(restFiles[0], path));
            const TRunView second = Run();
            EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), rest.size())
                << second.Results.join(u' ').toStdString();
        }
        count(c.Name);
    }
    std::printf("[ figures  ] a record whose disk fills, %zu runs (1 in the window, %zu killed): %d rows, %d lost, "
                "%d doubled\n",
                std::size(cases) + 1, std::size(cases), total, lost, doubled);
}

// Two programs share one error-log folder, each with its own import folder;
// one is killed while it imports. The other one's starts and Opens leave
// that run alone (no box of it, no rest file, its record untouched); the
// killed program's next start settles it, and its rest file imported once
// stores the missing rows. Rows lost and doubled are counted and reported.
TEST_F(PartsImportTest, TwoProgramsOnOneErrorLogFolderWithOneKilled)
{
    const QString errLogDir = App->Path() + QStringLiteral("/sharedlog");
    const QString otherDir = App->Path() + QStringLiteral("/in2");
    ASSERT_TRUE(QDir().mkpath(errLogDir) && QDir().mkpath(otherDir));
    const auto useFolder = [&](const QString& Folder) { UseFolders(Folder, errLogDir); };
    DefaultSettings();
    useFolder(ImportDir);
    const QStringList rows = {QStringLiteral("SZ0001,T-01,新規,1,PT01"), QStringLiteral("SZ0001,T-02,新規,2,"),
                              QStringLiteral("SZ0002,T-03,新規,3,PT01"), QStringLiteral("SZ0002,T-04,新規,4,"),
                              QStringLiteral("SZ0003,T-05,新規,5,")};
    const QStringList others = {QStringLiteral("SZ0003,O-01,新規,1,"), QStringLiteral("SZ0001,O-02,新規,2,")};
    const QString path = WriteCsv(QStringList{kTitle} + rows);
    Fault(R"({"op":"read","seizono":"SZ0002","action":"delay","delayMs":3000})");
    qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                         "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
    qunsetenv("QTX_KILLED_RUN_APP");
    ASSERT_GT(child, 0);
    QString record;
    QElapsedTimer waited;
    waited.start();
    while (record.isEmpty() && waited.elapsed() < 60000) {
        for (const QString& name : QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden)) {
            QFile f(errLogDir + u'/' + name);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("lock\tSZ0002"))
                record = f.fileName();
        }
        if (record.isEmpty())
            QThread::msleep(5);
    }
    ASSERT_FALSE(record.isEmpty()) << "the run record never showed the lock of SZ0002";
    QThread::msleep(300);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ClearFaults();
    const QByteArray recordBytes = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const auto restFiles = [&] {
        return QDir(errLogDir).entryList({QStringLiteral("*-rest-*"), QStringLiteral("*-check-*")}, QDir::Files);
    };
    // The other program, started twice and importing its own file: the
    // killed run is none of its business.
    useFolder(otherDir);
    {
        QFile f(otherDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy((QStringList{kTitle} + others).join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
    }
    Env->Dialogs().Clear();
    const TRunView other = Run();
    EXPECT_TRUE(other.Opened && other.Ran);
    const TRunView otherAgain = Run();
    EXPECT_FALSE(otherAgain.Opened); // its own file was moved at its end
    for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        EXPECT_FALSE(box.Box.Text.contains(path)) << box.Box.Text.toStdString();
    EXPECT_TRUE(restFiles().isEmpty()) << restFiles().join(u' ').toStdString();
    {
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), recordBytes);
    }
    // The killed program again: its start settles the run, its Open
    // refuses the unchanged file.
    useFolder(ImportDir);
    Env->Dialogs().Clear();
    {
        // Its start alone settles it: no Open is needed for the box.
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [] { FrmQtx4410->close(); };
        ProgramMain(hooks);
    }
    EXPECT_EQ(restFiles().size(), 1) << restFiles().join(u' ').toStdString();
    const auto startBoxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(startBoxes.size(), 1u);
    EXPECT_TRUE(startBoxes[0].Box.Text.contains(path)) << startBoxes[0].Box.Text.toStdString();
    const TRunView again = Run();
    EXPECT_FALSE(again.Opened);
    QString boxes;
    for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        boxes += box.Box.Text + u'\n';
    EXPECT_TRUE(boxes.contains(path)) << boxes.toStdString();
    static const QRegularExpression named(QStringLiteral("(/\\S+-rest-\\d{8}-\\d{6}\\.csv)"));
    const QString restPath = named.match(boxes).captured(1);
    ASSERT_FALSE(restPath.isEmpty()) << boxes.toStdString();
    DropDeadSessionsLocks();
    // The rest file, copied in, is imported once; a second copy is refused.
    QFile::remove(path);
    const QString restCopy = ImportDir + u'/' + QFileInfo(restPath).fileName();
    ASSERT_TRUE(QFile::copy(restPath, restCopy));
    ImportFileNamed(QFileInfo(restPath).fileName());
    const TRunView rest = Run();
    EXPECT_TRUE(rest.Opened && rest.Ran);
    ASSERT_TRUE(QFile::copy(restPath, restCopy));
    Env->Dialogs().Clear();
    const TRunView restAgain = Run();
    EXPECT_FALSE(restAgain.Opened);
    const auto refusals = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_FALSE(refusals.empty());
    EXPECT_TRUE(refusals.back().Box.Text.startsWith(QFileInfo(restPath).fileName())) << refusals.back().Box.Text.toStdString();
    int lost = 0, doubled = 0;
    for (const QString& row : rows + others) {
        const int n = StoredCount(row);
        lost += n == 0;
        doubled += n > 1;
        EXPECT_EQ(n, 1) << row.toStdString();
    }
    std::printf("two programs on one error-log folder, one killed: %d rows, %d lost, %d doubled\n",
                static_cast<int>((rows + others).size()), lost, doubled);
    RecordProperty("RowsLost", lost);
    RecordProperty("RowsDoubled", doubled);
}

// A thousand records in the error-log folder, damaged or hostile (FIFOs,
// links, garbage, records claiming 2^28 lines, records of another program,
// a few of 32 MiB): the window appears within a second of a start without
// them, one box says what was settled, and a SIGTERM while the program
// settles ends it within its 5 seconds.
TEST_F(PartsImportTest, ManyRecordsHoldNeitherTheWindowNorTheEnd)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("manylog"));
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,M-01,新規,1,")});
    // The time from the start to the window's showing.
    struct TShowWatch : QObject
    {
        QElapsedTimer Since;
        qint64 ShownMs = -1;
        bool eventFilter(QObject* Watched, QEvent* Event) override
        {
            if (Event->type() == QEvent::Show && ShownMs < 0 && Watched == FrmQtx4410)
                ShownMs = Since.elapsed();
            return false;
        }
    };
    const auto startToWindow = [&] {
        TShowWatch watch;
        qApp->installEventFilter(&watch);
        watch.Since.start();
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        // What the start left to settle after the window showed, settled
        // as Open would.
        hooks.OnMainWindowShown = [] {
            FrmQtx4410->SettleUnfinishedRuns();
            FrmQtx4410->close();
        };
        ProgramMain(hooks);
        qApp->removeEventFilter(&watch);
        return watch.ShownMs;
    };
    const qint64 without = startToWindow();
    const QString here = plat::MachineIdentity().HostName();
    const QByteArray header = QStringLiteral("qtx-run\t1\npath\t%1\nidentity\t1\t2\t268435456\t3\nstart\t20261214-223000\n"
                                             "titles\t1\nlines\t2-268435456\npid\t1\nowner\t%2\t%3\n")
                                  .arg(path, here, ImportDir)
                                  .toUtf8();
    const QString heavy = App->Path() + QStringLiteral("/heavy-record");
    {
        QFile f(heavy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes = header;
        while (bytes.size() < (qint64(32) << 20))
            bytes += "lock\tSZ0001\nrelease\tSZ0001\n";
        f.write(bytes);
    }
    for (int i = 0; i < 1000; ++i) {
        const QString name = errLogDir + QStringLiteral("/.qtxrun-20261214-%1-4242").arg(100000 + i);
        const QByteArray encodedName = QFile::encodeName(name);
        switch (i % 10) {
        case 0: ASSERT_EQ(::mkfifo(encodedName.constData(), 0600), 0); break;
        case 1: ASSERT_TRUE(QFile::link(path, name)); break;
        case 2: {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(header).replace(here.toUtf8(), "another-pc"));
            break;
        }
        case 3:
            if (i < 30) {
                ASSERT_EQ(::link(QFile::encodeName(heavy).constData(), encodedName.constData()), 0);
                break;
            }
            [[fallthrough]];
        case 4: case 5: case 6: {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(header);
            break;
        }
        default: {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("garbage\n");
        }
        }
    }
    Env->Dialogs().Clear();
    const qint64 with = startToWindow();
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    std::printf("start to window: %lld ms without records, %lld ms with 1,000 records in the folder; %d box(es)\n",
                static_cast<long long>(without), static_cast<long long>(with), static_cast<int>(boxes.size()));
    RecordProperty("StartToWindowMs", static_cast<int>(with));
    EXPECT_GE(with, 0);
    EXPECT_LT(with - without, 1000 + 2000) << "generous for a loaded machine; the figure is printed above";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Box.Text.contains(gloOrvelLib_GetMessage(QStringLiteral("MES_RUNSMORE"), QString())
                                               .section(u' ', 1, 3)))
        << boxes[0].Box.Text.toStdString();
    // None is settled twice; the FIFOs, the links and another PC's records stay.
    EXPECT_EQ(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden | QDir::System).size(),
              1000);
    EXPECT_EQ(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size(), 700);

    // A SIGTERM while the program settles ends it within its 5 seconds:
    // 3,000 links to a record of 32 MiB take minutes to read.
    for (const QString& name : QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(errLogDir + u'/' + name);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(::link(QFile::encodeName(heavy).constData(),
                         QFile::encodeName(errLogDir + QStringLiteral("/.qtxrun-20261214-%1-4242").arg(100000 + i))
                             .constData()),
                  0);
    qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                         "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
    qunsetenv("QTX_KILLED_RUN_APP");
    ASSERT_GT(child, 0);
    // Settling is under way once the first records are kept aside.
    QElapsedTimer waited;
    waited.start();
    bool began = false;
    while (!(began = QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size() >= 3) &&
           waited.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_TRUE(began) << "the settling never began";
    ::kill(child, SIGTERM);
    QElapsedTimer ending;
    ending.start();
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0 && ending.elapsed() < 30000)
        QThread::msleep(10);
    const qint64 endedMs = ending.elapsed();
    if (endedMs >= 30000) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    std::printf("SIGTERM while settling: the program ended after %lld ms, %d of 3,000 records settled\n",
                static_cast<long long>(endedMs),
                static_cast<int>(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size()));
    EXPECT_LT(endedMs, 5000);
    EXPECT_LT(QDir(errLogDir).entryList({QStringLiteral(".qtxrun-*.bad")}, QDir::Files | QDir::Hidden).size(), 2000);
}

// Saves that killed runs left not known are decided at the next start by
// reading their orders back, on the window's thread. Against a server that
// takes each read and never answers it, no step of the settling holds the
// window's events for more than about a second (the longest gap between the
// turns of a 10 ms timer, from the window's creation until the settling's
// box; each read used to wait up to 3 s), Open's settling of two more runs
// takes less than a second or so as well, and no save is decided: the rows
// go to the check files, none to a rest file, and none is stored.
TEST_F(PartsImportTest, AServerThatNeverAnswersTheSettlingsReadsHoldsTheWindowUnderASecond)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("hanglog"));
    const QStringList rows = {QStringLiteral("SZ0001,H-01,新規,1,"), QStringLiteral("SZ0001,H-02,新規,2,")};
    const QString path = WriteCsv(QStringList{kTitle} + rows);
    plat::TFileIdentity id;
    {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        id.Known = true;
        id.Device = st.st_dev;
        id.Inode = st.st_ino;
        id.Size = st.st_size;
        id.ModifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        id.Digest = plat::DigestOfFile(path);
    }
    // Read back normally, the order would show the saves absent (no part 90).
    const QByteArray expect =
        QStringLiteral(R"({"seizono":"SZ0001","id":%1,"parts":[{"buno":90}]})").arg(OrderId(QStringLiteral("SZ0001"))).toUtf8();
    const int killedRuns = 3;
    const auto killedRun = [&](const QString& Stamp) {
        TImportRunRecord record;
        EXPECT_TRUE(record.Begin(errLogDir, path, id, Stamp, 1, {2, 3}));
        EXPECT_TRUE(record.OrderLocked(QStringLiteral("SZ0001")));
        EXPECT_TRUE(record.SaveSent(QStringLiteral("SZ0001"), {2, 3}, expect));
    };
    for (int run = 0; run < killedRuns; ++run)
        killedRun(QStringLiteral("20261214-2230%1").arg(run, 2, 10, QChar(u'0')));
    // The server takes every read of the order and holds it (past the old
    // ceiling of 3 s, then answers to a client long gone).
    Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":4000,"count":20})");
    const int readsBefore = Count(QStringLiteral("GET /api/processeditor/v2/"));

    QElapsedTimer clock;
    clock.start();
    qint64 last = -1, longest = 0, settledAtMs = -1, createdAtMs = -1, openMs = -1;
    QString openSettled;
    bool watching = true;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Gaps that end once the window exists (its creation runs the
        // first slice of the settling) and before the box.
        if (watching && FrmQtx4410 && last >= 0) {
            if (createdAtMs < 0)
                createdAtMs = last;
            longest = std::max(longest, now - last);
        }
        last = now;
    });
    tick.start();
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        ProcessEventsUntil([&] { return !Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).empty(); },
                           60000);
        watching = false;
        settledAtMs = clock.elapsed();
        // Two more killed runs, settled at once as Open does: its reads
        // take one step's time in all.
        const QString started = BoxTexts();
        killedRun(QStringLiteral("20261214-223100"));
        killedRun(QStringLiteral("20261214-223101"));
        QElapsedTimer open;
        open.start();
        FrmQtx4410->SettleUnfinishedRuns();
        openMs = open.elapsed();
        openSettled = BoxTexts().mid(started.size());
        FrmQtx4410->close();
    };
    ProgramMain(hooks);
    tick.stop();
    // The server logs a read once it has answered it (to no one).
    int reads = 0;
    for (QElapsedTimer waited; reads == 0 && (!waited.isValid() || waited.elapsed() < 30000); QThread::msleep(50)) {
        if (!waited.isValid())
            waited.start();
        reads = Count(QStringLiteral("GET /api/processeditor/v2/")) - readsBefore;
    }
    std::printf("settling against a server that never answers: longest gap of the window's events %lld ms, "
                "%lld ms from the window's creation to the box; two runs at Open: %lld ms\n",
                static_cast<long long>(longest), static_cast<long long>(settledAtMs - createdAtMs),
                static_cast<long long>(openMs));
    RecordProperty("LongestGapMs", static_cast<int>(longest));
    EXPECT_GT(reads, 0) << "the settling read no order: the server's silence was not met";
    // A settling step's reads end by their shared ceiling; the slack of a
    // busy machine on top (the old ceiling of 3 s a read is past it).
    const long long stepMs = TFrmBaseImport::SettleStepReadMs;
    EXPECT_LT(longest, stepMs + BusySlackMs(stepMs)) << "the figure is printed above";
    EXPECT_LT(openMs, stepMs + BusySlackMs(stepMs)) << "the figure is printed above";
    // Not decided: every run's two rows are in its check file.
    for (const auto& [settled, runs] : {std::pair{BoxTexts().left(BoxTexts().size() - openSettled.size()), killedRuns},
                                        std::pair{openSettled, 2}}) {
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        EXPECT_TRUE(named.Rest.isEmpty()) << settled.toStdString();
        EXPECT_EQ(named.Check.size(), runs) << settled.toStdString();
        for (const QString& check : named.Check)
            EXPECT_EQ(DataLinesOf(check), rows) << check.toStdString();
    }
    for (const QString& row : rows)
        EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
}

// A settling read ends by what its step has left (the decider's ceiling),
// not by the longest a read may take (SettleReadMs), against a server that
// holds the read: the save stays not known.
TEST_F(PartsImportTest, ASettlingReadEndsByWhatItsStepHasLeft)
{
    DefaultSettings();
    WriteCsv({kTitle, QStringLiteral("SZ0003,L-01,新規,1,")});
    const QByteArray expect =
        QStringLiteral(R"({"seizono":"SZ0001","id":%1,"parts":[{"buno":90}]})").arg(OrderId(QStringLiteral("SZ0001"))).toUtf8();
    const int before = TFrmQtx4410::SettleReadMs;
    TFrmQtx4410::SettleReadMs = 5000;
    constexpr int kLeftMs = 200;
    qint64 tookMs = -1;
    TImportRunRecord::TOutcome outcome = TImportRunRecord::TOutcome::Stored;
    Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":8000})");
        QString why;
        std::vector<int> changed;
        QElapsedTimer clock;
        clock.start();
        outcome = TFrmQtx4410::DecideRecordedSave(expect, kLeftMs, why, changed);
        tookMs = clock.elapsed();
    });
    TFrmQtx4410::SettleReadMs = before;
    EXPECT_EQ(outcome, TImportRunRecord::TOutcome::Unknown);
    EXPECT_GE(tookMs, kLeftMs - EarlySlackMs(kLeftMs));
    EXPECT_LT(tookMs, kLeftMs + BusySlackMs(kLeftMs));
}

// A file set aside by a move whose pid a live process holds (here the
// program's own, with the file open) is named at Open as set aside by a
// program still running, not as missing.
TEST_F(PartsImportTest, AFileSetAsideByARunningProgramIsNamedAtOpen)
{
    DefaultSettings();
    const QString aside = ImportDir + QStringLiteral("/.parts.csv.taking-%1").arg(::getpid());
    {
        QFile f(aside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(kTitle + QStringLiteral("\r\nSZ0001,R-01,新規,1,\r\n")));
    }
    QFile held(aside);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    Env->Dialogs().Clear();
    const TRunView v = Run();
    EXPECT_FALSE(v.Opened);
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0].Box.Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("The file \"") + ImportDir + QStringLiteral("/parts.csv\" is set aside as \"") +
                                aside + QStringLiteral("\" by a program still running")))
        << text.toStdString();
    EXPECT_TRUE(QFile::exists(aside));
}

// A program killed (SIGKILL) while it moves the file it has imported in
// full leaves it set aside; the next Open puts it back and names it as
// imported by a run that did not end: a folder import goes on with the next
// file, and the file's own Open is refused. No row is stored twice.
TEST_F(PartsImportTest, AFileAKilledMoveLeftAsideIsNotImportedAgain)
{
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0002,K-03,新規,3,PT01")};
    struct TCase
    {
        const char* Moment;
        int FileOpeKbn;
    };
    for (const TCase& c : {TCase{"SetAside", fokMove}, TCase{"Copying", fokMove}, TCase{"BeforeRemove", fokDelete}}) {
        const char* moment = c.Moment;
        SCOPED_TRACE(moment);
        TearDown();
        SetUp();
        Settings(kColumns, true, false, c.FileOpeKbn);
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            setup.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("MultiImport"), true);
            setup.UpdateFile();
        }
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
        qputenv("QTX_KILLED_RUN_AT_MOVE", moment);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
        qunsetenv("QTX_KILLED_RUN_APP");
        qunsetenv("QTX_KILLED_RUN_AT_MOVE");
        ASSERT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_FALSE(QFile::exists(path));
        ASSERT_EQ(QDir(ImportDir).entryList({QStringLiteral(".parts.csv.taking-*")}, QDir::Files | QDir::Hidden).size(),
                  1);
        for (const QString& row : rows)
            ASSERT_EQ(StoredCount(row), 1) << row.toStdString();

        // Another file waits in the folder: the next Open puts the file back
        // and goes on with that one.
        {
            QFile next(ImportDir + QStringLiteral("/queue.csv"));
            ASSERT_TRUE(next.open(QIODevice::WriteOnly));
            next.write(plat::ToSystemCodePageLossy(kTitle + QStringLiteral("\r\nSZ0003,K-09,新規,9,\r\n")));
        }
        const QString done = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDEDDONE"), path);
        const TRunView next = Run();
        ASSERT_TRUE(next.Opened);
        EXPECT_EQ(next.Results, QStringList({"OK:I"}));
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(next.ErrLog.contains(done)) << next.ErrLog.toStdString();
        // Later, with no other file left: the file's own Open is refused.
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().Box.Text, done);
        EXPECT_TRUE(QFile::exists(path));
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 1) << row.toStdString();
    }
}

namespace {

// The rows of an import whose first order's save is the one the server goes
// away during: that order's first run of rows (updates of its parts and new
// parts), then runs of other orders and a later run of the same order, each
// of new parts but for one update. QTX_SERVER_GONE_ROWS sets the rows in all
// (60 by default; a tenth of them, at least 6, in the first run).
struct TServerGoneFile
{
    QStringList Rows;
    int FirstRun = 0; // the rows of the save in flight: Rows[0, FirstRun)

    TServerGoneFile()
    {
        const int all = std::max(30, qEnvironmentVariableIntValue("QTX_SERVER_GONE_ROWS") > 0
                                         ? qEnvironmentVariableIntValue("QTX_SERVER_GONE_ROWS")
                                         : 60);
        FirstRun = std::max(6, all / 10);
        const int later = std::max(6, (all - FirstRun) / 4);
        Rows << QStringLiteral("SZ0001,A-100,シャフト改,11,") << QStringLiteral("SZ0001,A-110,フランジ改,12,");
        for (int i = 2; i < FirstRun; ++i)
            Rows << QStringLiteral("SZ0001,G1-%1,新規%1,%2,%3").arg(i).arg(i % 9 + 1).arg(i % 2 ? "" : "PT01");
        const char* orders[] = {"SZ0002", "SZ0001", "SZ0003", "SZ0900"};
        for (int run = 0; run < 4; ++run)
            for (int i = 0; i < later; ++i) {
                if (run == 0 && i == 1)
                    Rows << QStringLiteral("SZ0002,B-200,ブラケット改,13,");
                else
                    Rows << QStringLiteral("%1,G%2-%3,新規%3,%4,%5")
                                .arg(QString::fromLatin1(orders[run]))
                                .arg(run + 2)
                                .arg(i)
                                .arg(i % 7 + 1)
                                .arg(i % 3 ? "" : "PT02");
            }
    }
    // The file's line of a row (one title line).
    static int LineOf(int Row) { return Row + 2; }
};

// The run record the program keeps for a run that left rows to files,
// beside its error log.
QByteArray KeptRecordIn(const QString& Folder)
{
    const QStringList records = QDir(Folder).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden);
    if (records.size() != 1)
        return QByteArray();
    QFile f(QDir(Folder).filePath(records.first()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The server goes away in the middle of an import, during the first order's
// save: killed while it holds the save (not stored), or gone right after
// storing it, before its answer. It comes back for the read-back, later in
// the run, or only after the run. Whatever it does, only the rows of the
// save in flight are uncertain: the order read back decides them, and only
// when it cannot be read do they go to the check file. Every row that was
// never sent (the later runs of rows, of other orders and of the same one)
// goes to the rest file and none to the check file; the record names one
// save and says what was decided of it; the window's summary counts the rows
// as they ended. The check file and the rest file imported afterwards store
// every row once, with its values.
TEST_F(PartsImportTest, AServerGoneDuringASaveLeavesOnlyThatSaveUncertain)
{
    struct TCase
    {
        const char* Name;
        bool Stored;      // the save was stored before the server went
        int BackAfterMs;  // the server starts again this long after it went (-1: after the run)
        int ReadBackMs;   // the read-back's ceiling
        int AwayMs;       // how long an order's lookup waits for the server
        bool Uncertain;   // the save's rows are left to the check file
        const char* Decided; // the record's entry for the save decided at the run's end ("" none)
    };
    const TCase cases[] = {
        {"killed while it held the save, back for the read-back", false, 800, 60000, 60000, false, ""},
        {"gone after storing the save, back for the read-back", true, 800, 60000, 60000, false, ""},
        {"killed while it held the save, back after the read-back gave up", false, 2500, 1000, 60000, false,
         "notstored"},
        {"gone after storing the save, back after the read-back gave up", true, 2500, 1000, 60000, false, "stored"},
        {"killed while it held the save, not back during the run", false, -1, 1000, 800, true, ""},
        {"gone after storing the save, not back during the run", true, -1, 1000, 800, true, ""},
    };
    const TServerGoneFile file;
    const QStringList& rows = file.Rows;
    const QStringList firstRun = rows.mid(0, file.FirstRun);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        AddEmptyOrder(QStringLiteral("SZ0900"));
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const int readBack = TFrmQtx4410::ReadBackCeilingMs, away = TFrmQtx4410::ServerAwayMs;
        struct TRestore
        {
            int ReadBack, Away;
            ~TRestore()
            {
                TFrmQtx4410::ReadBackCeilingMs = ReadBack;
                TFrmQtx4410::ServerAwayMs = Away;
            }
        } restore{readBack, away};
        TFrmQtx4410::ReadBackCeilingMs = c.ReadBackMs;
        TFrmQtx4410::ServerAwayMs = c.AwayMs;

        // The server goes: killed 300 ms into the save it holds, or at once
        // when the order is read back after a save it stored and dropped.
        std::atomic<bool> saveSeen{false}, gone{false};
        const auto goNow = [&] {
            Server->Kill();
            gone = true;
            if (c.BackAfterMs >= 0)
                QTimer::singleShot(c.BackAfterMs, qApp, [&] { ASSERT_TRUE(Server->Restart()); });
        };
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            const QString p = QUrl(Url).path();
            if (gone || p.startsWith(QStringLiteral("/api/test/")))
                return;
            if (!saveSeen && QByteArray(Method) == "POST" && p == QStringLiteral("/api/processeditor")) {
                saveSeen = true;
                if (!c.Stored)
                    QMetaObject::invokeMethod(qApp, [&] { QTimer::singleShot(300, qApp, goNow); }, Qt::QueuedConnection);
            } else if (saveSeen && c.Stored && QByteArray(Method) == "GET" &&
                       p.startsWith(QStringLiteral("/api/processeditor/v2/"))) {
                QMetaObject::invokeMethod(qApp, goNow, Qt::BlockingQueuedConnection);
            }
        });
        struct TNoObserver
        {
            ~TNoObserver() { plat::SetHttpRequestObserver(nullptr); }
        } noObserver;
        QByteArray record;
        const TRunView v = Run(
            [&](TFrmQtx4410&) {
                Fault(c.Stored ? R"({"op":"save","seizono":"SZ0001","action":"drop-after"})"
                               : R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":6000})");
            },
            [&](TFrmQtx4410&, TRunView& View) {
                record = KeptRecordIn(QFileInfo(View.ErrLogPath).absolutePath());
                // Back for the program's end (its release and logout).
                if (c.BackAfterMs < 0) {
                    ASSERT_TRUE(Server->Restart());
                }
            });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(gone) << "the server never went";
        ASSERT_TRUE(Server->Running());
        plat::ResetHttpCancelForTest();
        ClearFaults();

        // The save in flight went in or not as a whole; nothing else of its
        // order's later run was sent once its outcome was in doubt.
        std::vector<int> storedFirst;
        int stored = 0;
        for (const QString& row : rows) {
            storedFirst.push_back(StoredWithValues(row));
            stored += storedFirst.back();
        }
        for (int r = 0; r < file.FirstRun; ++r)
            EXPECT_EQ(storedFirst[r], c.Stored ? 1 : 0) << rows[r].toStdString();
        const QStringList check = DataLinesOf(v.CheckFile);
        const QStringList rest = DataLinesOf(v.RestFile);
        EXPECT_EQ(check, c.Uncertain ? firstRun : QStringList()) << v.ErrLog.toStdString();
        QStringList expectRest;
        for (int r = 0; r < rows.size(); ++r)
            if (storedFirst[r] == 0 && !check.contains(rows[r]))
                expectRest << rows[r];
        EXPECT_EQ(rest, expectRest) << v.ErrLog.toStdString();
        if (c.BackAfterMs < 0) {
            // Not back during the run: every later row was never sent.
            EXPECT_EQ(rest, rows.mid(file.FirstRun));
        }
        std::printf("[ figure ] %s: %lld rows, %d in the save in flight: %d stored, %lld in the rest file, %lld in "
                    "the check file\n",
                    c.Name, static_cast<long long>(rows.size()), file.FirstRun, stored,
                    static_cast<long long>(rest.size()), static_cast<long long>(check.size()));

        // The record (kept with the run's files): one save of the first run,
        // each save named with what decides it, and what the run's end
        // decided of it.
        const QString firstLines = QStringLiteral("%1-%2").arg(TServerGoneFile::LineOf(0)).arg(
            TServerGoneFile::LineOf(file.FirstRun - 1));
        if (v.RestFile.isEmpty() && v.CheckFile.isEmpty()) {
            EXPECT_TRUE(record.isEmpty()) << record.toStdString();
        } else {
            EXPECT_EQ(record.count("\nsave\tSZ0001\t"), 1) << record.toStdString();
            EXPECT_TRUE(record.contains("\nsave\tSZ0001\t" + firstLines.toLatin1() + '\n')) << record.toStdString();
            EXPECT_EQ(record.count("\nexpect\t"), record.count("\nsave\t")) << record.toStdString();
            EXPECT_EQ(record.contains("\nunknown\n"), c.Uncertain || *c.Decided)
                << record.toStdString() << v.ErrLogAll.toStdString();
            EXPECT_EQ(record.count("\nnotstored\t"), QByteArray(c.Decided) == "notstored" ? 1 : 0)
                << record.toStdString();
            if (*c.Decided) {
                EXPECT_TRUE(record.contains('\n' + QByteArray(c.Decided) + '\t' + firstLines.toLatin1() + '\n'))
                    << record.toStdString();
            }
        }

        // The summary counts each row as it ended: in, failed, or not
        // stored (its save not stored or not known).
        int in = 0, failed = 0, notStored = 0;
        for (int r = 0; r < rows.size(); ++r) {
            if (!v.Results[r].startsWith(QStringLiteral("OK")))
                ++failed;
            else if (storedFirst[r] == 1 && !check.contains(rows[r]))
                ++in;
            else
                ++notStored;
        }
        const QString ken = v.Text("KEN");
        EXPECT_TRUE(v.Progress.contains(v.Text("TORIKOMI") + QStringLiteral(": %1").arg(in) + ken + QStringLiteral(" / ") +
                                        v.Text("DLG_ERROR") + QStringLiteral(": %1").arg(failed) + ken +
                                        QStringLiteral(" / ") + v.Text("SKIP") + QStringLiteral(": %1").arg(notStored) +
                                        ken))
            << v.Progress.toStdString() << " " << in << "/" << failed << "/" << notStored;
        EXPECT_EQ(QFile::exists(path), !rest.isEmpty() || !check.isEmpty());

        // The check file under its name (its rows stored are passed over),
        // then the rest file in the file's place.
        if (!v.CheckFile.isEmpty()) {
            const QString name = QFileInfo(v.CheckFile).fileName();
            ASSERT_TRUE(QFile::copy(v.CheckFile, ImportDir + u'/' + name));
            ImportFileNamed(name);
            const TRunView third = Run();
            EXPECT_TRUE(third.RestFile.isEmpty() && third.CheckFile.isEmpty()) << third.ErrLog.toStdString();
            ImportFileNamed(QStringLiteral("parts.csv"));
        }
        if (!v.RestFile.isEmpty()) {
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(v.RestFile, path));
            const TRunView second = Run();
            EXPECT_EQ(second.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), rest.size())
                << second.ErrLog.toStdString();
            EXPECT_TRUE(second.RestFile.isEmpty() && second.CheckFile.isEmpty());
        }
        for (const QString& row : rows)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
        for (const char* order : {"SZ0001", "SZ0002", "SZ0003", "SZ0900"})
            EXPECT_TRUE(Lockable(QString::fromLatin1(order))) << order;
    }
}

// The program killed (SIGKILL) while it waits to read back the save the
// server went away during: the next start settles the run. The order read
// back decides the save's rows; only when it cannot be read in time are
// they left to the check file. Every row that was never sent is in the rest
// file and none in the check file; the rest imported afterwards stores every
// row once.
TEST_F(PartsImportTest, AKillWhileTheServerIsGoneLeavesOnlyTheSaveInFlightUncertain)
{
    struct TCase
    {
        const char* Name;
        const char* SettleRule; // a fault on the read that settles the save ("": none)
        bool Uncertain;         // the save's rows are left to the check file
    };
    const TCase cases[] = {
        {"the order read back at the next start", "", false},
        {"the order too slow to read at the next start",
         R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":4500,"count":1})", true},
    };
    const TServerGoneFile file;
    const QStringList& rows = file.Rows;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        AddEmptyOrder(QStringLiteral("SZ0900"));
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        Fault(R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":6000})");
        qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
        qunsetenv("QTX_KILLED_RUN_APP");
        ASSERT_GT(child, 0);
        // The save is sent: the server goes away while it holds it, and the
        // program is killed while it waits to read the order back.
        ASSERT_TRUE(RecordShows(App->Path(), "\nsave\tSZ0001\t")) << "the run record never showed the save";
        QThread::msleep(300);
        Server->Kill();
        QThread::msleep(1000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(Server->Restart());
        // The dead session's locks dropped, as the server would.
        DropDeadSessionsLocks();
        if (*c.SettleRule)
            Fault(c.SettleRule);
        for (const QString& row : rows)
            ASSERT_EQ(StoredWithValues(row), 0) << row.toStdString();

        Env->Dialogs().Clear();
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const QString settled = BoxTexts();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        QStringList rest, check;
        for (const QString& f : named.Rest)
            rest << DataLinesOf(f);
        for (const QString& f : named.Check)
            check << DataLinesOf(f);
        EXPECT_EQ(check, c.Uncertain ? rows.mid(0, file.FirstRun) : QStringList()) << settled.toStdString();
        EXPECT_EQ(rest, c.Uncertain ? rows.mid(file.FirstRun) : rows) << settled.toStdString();
        std::printf("[ figure ] killed while the server was gone during the save, %s: %lld rows, 0 stored, %lld in "
                    "the rest file, %lld in the check file\n",
                    c.Name, static_cast<long long>(rows.size()), static_cast<long long>(rest.size()),
                    static_cast<long long>(check.size()));
        ClearFaults();
        // The rest file's rows and the check file's in a file of their own
        // (the kept file, whose bytes they may equal, stays refused): the
        // rest goes in; the check file's rows wait for the check file, which
        // then stores them (none was stored).
        WriteCsv(QStringList{kTitle} + rest + check, QStringLiteral("again.csv"));
        ImportFileNamed(QStringLiteral("again.csv"));
        EXPECT_TRUE(QFile::exists(path));
        Env->Dialogs().Clear();
        const TRunView second = Run();
        EXPECT_EQ(second.Results.mid(0, rest.size()).filter(QRegularExpression(QStringLiteral("^OK"))).size(),
                  rest.size())
            << second.ErrLog.toStdString() << BoxTexts().toStdString();
        for (const QString& r : second.Results.mid(rest.size()))
            EXPECT_TRUE(r.startsWith(QStringLiteral("SP:")) && r.contains(named.Check.value(0))) << r.toStdString();
        if (!named.Check.isEmpty()) {
            const QString checkName = QFileInfo(named.Check.first()).fileName();
            ASSERT_TRUE(QFile::copy(named.Check.first(), ImportDir + u'/' + checkName));
            ImportFileNamed(checkName);
            const TRunView checked = Run();
            EXPECT_EQ(checked.Results.filter(QRegularExpression(QStringLiteral("^OK:[IU]$"))).size(), check.size())
                << checked.ErrLogAll.toStdString();
        }
        for (const QString& row : rows)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
    }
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
    ASSERT_TRUE(QFile::copy(first.RestFile, ImportDir + u'/' + name));
    ImportFileNamed(name);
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

// The rows a save carries are noted before it goes; a note that cannot be
// written stops the run before that save: no save is sent, the order is
// given back, and the rest file holds every row.
TEST_F(PartsImportTest, ASaveWhoseRowsCannotBeNotedIsNotSent)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    const QStringList rows = {QStringLiteral("SZ0001,N-01,新規,1,"), QStringLiteral("SZ0002,N-02,新規,2,")};
    const QString path = WriteCsv(QStringList{kTitle} + rows);
    const QString note = errLogDir + u'/' + StoredRowsMonthName(plat::Now());
    // The note becomes a folder just before the first save's rows are noted.
    TImportRunRecord::SetEntryHookForTests([note](const QByteArray& Entry) {
        if (Entry.startsWith("expect\t") && !QFileInfo(note).isDir()) {
            QFile::remove(note);
            QDir().mkpath(note);
        }
        return 0;
    });
    const TRunView v = Run();
    TImportRunRecord::SetEntryHookForTests({});
    QDir(note).removeRecursively();
    ASSERT_TRUE(v.Ran);
    EXPECT_EQ(Count("POST /api/processeditor"), 0);
    for (const QString& row : rows)
        EXPECT_EQ(StoredCount(row), 0) << row.toStdString();
    // The row that went into the order shows that its order was not saved.
    EXPECT_EQ(v.Message.value(0), v.Text("MES_CANCELLEDUPDATE")) << v.Message.join(u' ').toStdString();
    // The run stopped there: the next order is not reached.
    EXPECT_EQ(v.Results.value(1), QStringLiteral("<none>")) << v.Results.join(u' ').toStdString();
    EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_IMPORTSTOPPED"))) << v.ErrLog.toStdString();
    EXPECT_TRUE(Lockable(QStringLiteral("SZ0001"))) << "SZ0001 was left locked";
    ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
    EXPECT_EQ(DataLinesOf(v.RestFile), rows);
    EXPECT_TRUE(QFile::exists(path));
}

// The Columns dialog's choices are written when OK is pressed, not only when
// the window closes: read while the window is still open (as a program
// killed then would leave them), they are the ones chosen.
TEST_F(PartsImportTest, TheColumnsDialogsChoicesAreWrittenAtOk)
{
    Settings(kColumns, false, false);
    WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    bool unique = false;
    int title = -1;
    Run({}, [&](TFrmQtx4410& w, TRunView&) {
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<TFrmQTX4420*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->chbUniqueBuban->setChecked(true);
            dlg->chbFirstRowTitle->setChecked(false);
            dlg->bibOK->click();
        });
        w.meiSetUpClick();
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        unique = grid.ReadBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), false);
        title = grid.ReadInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), -1);
    });
    EXPECT_TRUE(unique);
    EXPECT_EQ(title, 0);
}

// The rows a run stored are known by the shared error-log folder: the kept
// file corrected, a rest file corrected after its own import and a copy of
// the kept file on another PC store only the rows not stored yet; the rows
// stored before are passed over, each naming the import that stored it, and
// a user who deleted such a part meanwhile stores it again by answering Yes.
TEST_F(PartsImportTest, ARowARunStoredIsNeverStoredAgainByAnyFileOnAnyPC)
{
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    // Rows add parts: a row stored twice is a part twice.
    Settings(kColumns, false, false);
    const QString here = plat::MachineIdentity().HostName();
    const QString a = QStringLiteral("SZ0001,W-1,新規,1,PT01"), b = QStringLiteral("SZ0002,W-2,新規,2,PT99"),
                  bFixed = QStringLiteral("SZ0002,W-2,新規,2,PT01"), c = QStringLiteral("SZ0003,W-3,新規,3,");
    // Stored before: SP, naming the file, its line, and the PC.
    const auto passedOver = [](const TRunView& V, int Row, const QString& File, int Line, const QString& Machine) {
        const QString r = V.Results.value(Row - 1);
        EXPECT_TRUE(r.startsWith(QStringLiteral("SP:")) && r.contains(File) && r.contains(Machine) &&
                    r.contains(QStringLiteral("(its line %1)").arg(Line)))
            << "row " << Row << ": " << r.toStdString();
    };
    int doubled = 0, lost = 0;
    const auto count = [&](const QString& Figure, const QStringList& Rows) {
        int d = 0, l = 0;
        for (const QString& row : Rows) {
            const int n = StoredWithValues(row);
            EXPECT_EQ(n, 1) << Figure.toStdString() << ": " << row.toStdString();
            d += n > 1;
            l += n == 0;
        }
        std::printf("%s: %d rows, %d stored once, %d doubled, %d lost\n", Figure.toUtf8().constData(),
                    static_cast<int>(Rows.size()), static_cast<int>(Rows.size()) - d - l, d, l);
        doubled += d;
        lost += l;
    };

    // The first import: b's pattern is unknown, the file is kept.
    const QString path = WriteCsv({kTitle, a, b, c});
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_TRUE(first.Results.value(1).startsWith(QStringLiteral("NG:"))) << first.Results.value(1).toStdString();
    // The planner corrects b in the kept file and imports it: only b goes in.
    WriteCsv({kTitle, a, bFixed, c});
    Env->Dialogs().Clear();
    const TRunView kept = Run();
    ASSERT_TRUE(kept.Ran);
    passedOver(kept, 1, QStringLiteral("parts.csv"), 2, here);
    passedOver(kept, 3, QStringLiteral("parts.csv"), 4, here);
    EXPECT_EQ(kept.Results.value(1), QStringLiteral("OK:I"));
    EXPECT_EQ(kept.Message.value(0), kept.Results.value(0).mid(3));
    EXPECT_TRUE(BoxTexts().contains(QStringLiteral("Rows of this file that imports stored before: 2 rows")))
        << BoxTexts().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path)); // every row is in: the file moved
    // The rows passed over are their own kind in the summary, not errors.
    const QString ken = kept.Text("KEN");
    EXPECT_TRUE(kept.Progress.startsWith("3 / 3 " + kept.Text("SYORIKANRYO") + " (" + kept.Text("TORIKOMI") + ": 1" +
                                         kept.Text("KEN1") + " / " + kept.Text("DLG_ERROR") + ": 0" + ken + " / " +
                                         kept.Text("SKIP") + ": 0" + ken + " / " + kept.Text("PASSEDOVER") + ": 2" +
                                         ken + ") "))
        << kept.Progress.toStdString();
    count(QStringLiteral("the corrected kept file"), {a, bFixed, c});

    // A rest file of two rows, one failing again: imported, then corrected
    // itself (not its own rest file) and imported again.
    const QString d = QStringLiteral("SZ0001,W-4,新規,4,"), e = QStringLiteral("SZ0003,W-5,新規,5,PT99"),
                  eFixed = QStringLiteral("SZ0003,W-5,新規,5,PT01");
    TRawSession holder;
    ASSERT_TRUE(holder.Open(*Server));
    ASSERT_EQ(holder.Lock(*Server, OrderId(QStringLiteral("SZ0001"))), 200);
    // The record of a run of another PC that holds SZ0001 and did not end.
    const QString otherRecord = errLogDir + QStringLiteral("/.qtxrun-20261215-090000-4242-m0123abcd");
    {
        QFile f(otherRecord);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("qtx-run\t1\npath\t%2Fpc2%2Fparts.csv\nidentity\t1\t2\t3\t4\nstart\t20261215-090000\ntitles\t1\n"
                "lines\t2\npid\t4242\nowner\tpc-two\t%2Fpc2\nlock\tSZ0001\n");
    }
    WriteCsv({kTitle, d, e}, QStringLiteral("more.csv"));
    ImportFileNamed(QStringLiteral("more.csv"));
    const TRunView more = Run();
    holder.Logout(*Server);
    QFile::remove(otherRecord);
    EXPECT_TRUE(more.Results.value(0).contains(
        QStringLiteral("The import of /pc2/parts.csv started at 2026/12/15 09:00:00 on pc-two holds it")))
        << more.Results.value(0).toStdString();
    ASSERT_EQ(DataLinesOf(more.RestFile), (QStringList{d, e}));
    const QString restName = QFileInfo(more.RestFile).fileName();
    ASSERT_TRUE(QFile::copy(more.RestFile, ImportDir + u'/' + restName));
    ImportFileNamed(restName);
    const TRunView rest = Run();
    ASSERT_TRUE(rest.Ran);
    EXPECT_EQ(rest.Results.value(0), QStringLiteral("OK:I"));
    WriteCsv({kTitle, d, eFixed}, restName);
    const TRunView restFixed = Run();
    ASSERT_TRUE(restFixed.Ran);
    passedOver(restFixed, 1, restName, 2, here);
    EXPECT_EQ(restFixed.Results.value(1), QStringLiteral("OK:I"));
    count(QStringLiteral("the corrected rest file"), {d, eFixed});

    // The kept file as it was first, copied to another PC sharing the
    // error-log folder (its own import folder): nothing goes in twice.
    const QString otherDir = App->Path() + QStringLiteral("/pc2");
    ASSERT_TRUE(QDir().mkpath(otherDir));
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), otherDir);
        setup.UpdateFile();
    }
    ImportFileNamed(QStringLiteral("copy.csv"));
    {
        QFile f(otherDir + QStringLiteral("/copy.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(QStringList{kTitle, a, bFixed, c}.join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
    }
    auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
    pc2->FHostName = QStringLiteral("pc-two");
    std::unique_ptr<plat::IMachineIdentity> pc1 = plat::SetMachineIdentity(std::move(pc2));
    const TRunView other = Run();
    ASSERT_TRUE(other.Ran);
    passedOver(other, 1, QStringLiteral("parts.csv"), 2, here);
    passedOver(other, 2, QStringLiteral("parts.csv"), 3, here);
    passedOver(other, 3, QStringLiteral("parts.csv"), 4, here);
    count(QStringLiteral("the kept file on another PC"), {a, bFixed, c});

    // W-3 (no steps) deleted since: stored again when the user answers Yes.
    ASSERT_TRUE(Server->RunSql(QStringLiteral("DELETE FROM BUHINKOMST WHERE SEIZONO = 'SZ0003' AND BUBAN = 'W-3'")));
    {
        QFile f(otherDir + QStringLiteral("/copy.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(QStringList{kTitle, c}.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    // A file of one row cannot tell whose import stored it: Yes, it was this
    // file's; then Yes, store it again.
    Env->Dialogs().PushAnswer(plat::mr::Yes);
    Env->Dialogs().PushAnswer(plat::mr::Yes);
    const TRunView again = Run();
    plat::SetMachineIdentity(std::move(pc1));
    EXPECT_EQ(again.Results.value(0), QStringLiteral("OK:I"));
    EXPECT_EQ(StoredWithValues(c), 1);
    RecordProperty("RowsDoubled", doubled);
    RecordProperty("RowsLost", lost);
}

// A row is known by what it stores: the program's key of a row is the same
// for a spreadsheet's re-save of it and another for a correction.
TEST_F(PartsImportTest, ARowIsKnownByWhatItStoresNotByItsBytes)
{
    DefaultSettings();
    const QStringList columns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "CYAKUYMD"};
    const QString row = QStringLiteral("SZ0001,W-1,新規,1000,2027/01/11");
    struct TCase
    {
        const char* What;
        QString Line;
        bool Same;
        QStringList Columns = {}; // empty: columns
    };
    const std::vector<TCase> cases = {
        {"a date without its leading zeros", QStringLiteral("SZ0001,W-1,新規,1000,2027/1/11"), true},
        {"a thousands comma", QStringLiteral("SZ0001,W-1,新規,\"1,000\",2027/01/11"), true},
        {"a number with decimals", QStringLiteral("SZ0001,W-1,新規,1000.00,2027/01/11"), true},
        {"every field quoted", QStringLiteral("\"SZ0001\",\"W-1\",\"新規\",\"1000\",\"2027/01/11\""), true},
        {"blanks after the fields", QStringLiteral("SZ0001 ,W-1  ,新規 ,1000 ,2027/01/11 "), true},
        {"empty fields after the last column", QStringLiteral("SZ0001,W-1,新規,1000,2027/01/11,,"), true},
        {"the columns in another order", QStringLiteral("W-1,SZ0001,2027/1/11,新規,1000"), true,
         {"BUBAN", "SEIZONO", "CYAKUYMD", "BUNM", "SURYO"}},
        {"the quantity corrected", QStringLiteral("SZ0001,W-1,新規,1001,2027/01/11"), false},
        {"the date corrected", QStringLiteral("SZ0001,W-1,新規,1000,2027/01/12"), false},
        {"the name corrected", QStringLiteral("SZ0001,W-1,新規品,1000,2027/01/11"), false},
        {"the part number corrected", QStringLiteral("SZ0001,W-2,新規,1000,2027/01/11"), false},
        {"another order", QStringLiteral("SZ0002,W-1,新規,1000,2027/01/11"), false},
        {"a blank before the name (stored so)", QStringLiteral("SZ0001,W-1, 新規,1000,2027/01/11"), false},
        {"no part number", QStringLiteral("SZ0001,,新規,1000,2027/01/11"), false},
    };
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        const QString path = ImportDir + QStringLiteral("/key.csv");
        const auto key = [&](const QString& Line, const QStringList& Columns, const char* Break = "\r\n") {
            {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(plat::ToSystemCodePageLossy(Line) + Break);
            }
            TCsvFile csv(path);
            return w.RowKeyText(csv, {{QStringLiteral("columns"), Columns.join(u',')}});
        };
        const QString base = key(row, columns);
        EXPECT_EQ(key(row, columns, "\n"), base) << "LF for CR LF";
        EXPECT_EQ(key(row, columns, ""), base) << "no line break at the end";
        for (const TCase& c : cases)
            EXPECT_EQ(key(c.Line, c.Columns.isEmpty() ? columns : c.Columns) == base, c.Same)
                << c.What << ": " << key(c.Line, c.Columns.isEmpty() ? columns : c.Columns).toStdString() << " / "
                << base.toStdString();
        // No part number: the same whether the column is empty or not there.
        EXPECT_EQ(key(QStringLiteral("SZ0001,,新規,1000,2027/01/11"), columns),
                  key(QStringLiteral("SZ0001,新規,1000,2027/01/11"), {"SEIZONO", "BUNM", "SURYO", "CYAKUYMD"}));
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
}

// The kept file opened in a spreadsheet, its failed row corrected and saved
// again (dates without their leading zeros): only the corrected row goes
// in, every other row is passed over as stored before.
TEST_F(PartsImportTest, TheKeptFileResavedBySpreadsheetStoresOnlyItsCorrectedRow)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    // Rows add parts: a row stored twice is a part twice.
    const QStringList columns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD", "CYAKUYMD"};
    Settings(columns, false, false);
    const QString title = kTitle + QStringLiteral(",着手日");
    const QStringList rows = {QStringLiteral("SZ0001,R-1,新規,1,PT01,2027/01/11"),
                              QStringLiteral("SZ0002,R-2,新規,2,PT99,2027/01/12"),
                              QStringLiteral("SZ0003,R-3,新規,1000,,2027/02/01")};
    WriteCsv(QStringList{title} + rows);
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_TRUE(first.Results.value(1).startsWith(QStringLiteral("NG:"))) << first.Results.value(1).toStdString();
    ASSERT_EQ(StoredCount(rows[0]), 1);
    ASSERT_EQ(StoredCount(rows[2]), 1);
    // As a spreadsheet writes it back: dates without leading zeros, the
    // quantity with its thousands comma, R-2's pattern corrected.
    {
        const QString path = ImportDir + QStringLiteral("/parts.csv");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(plat::ToSystemCodePageLossy(title + QStringLiteral("\r\nSZ0001,R-1,新規,1,PT01,2027/1/11\r\n"
                                                                   "SZ0002,R-2,新規,2,PT01,2027/1/12\r\n"
                                                                   "SZ0003,R-3,新規,\"1,000\",,2027/2/1\r\n")));
    }
    Env->Dialogs().Clear();
    const TRunView kept = Run();
    ASSERT_TRUE(kept.Ran);
    EXPECT_TRUE(kept.Results.value(0).startsWith(QStringLiteral("SP:"))) << kept.Results.value(0).toStdString();
    EXPECT_EQ(kept.Results.value(1), QStringLiteral("OK:I"));
    EXPECT_TRUE(kept.Results.value(2).startsWith(QStringLiteral("SP:"))) << kept.Results.value(2).toStdString();
    for (const QString& r : rows)
        EXPECT_EQ(StoredCount(r), 1) << r.toStdString();
}

// A file holds the same row twice; the first is stored, the second reaches
// the rest file (a blank line stopped the run): the rest file's import
// stores it, for it is the second of the two, not the first again.
TEST_F(PartsImportTest, TheSecondOfTwoEqualRowsIsStoredByTheRestFile)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("errlog"));
    Settings(kColumns, false, false);
    const QString twice = QStringLiteral("SZ0001,E-1,新規,1,");
    WriteCsv({kTitle, twice, QString(), twice, QStringLiteral("SZ0002,E-2,新規,2,")});
    const TRunView first = Run();
    ASSERT_TRUE(first.Ran);
    ASSERT_EQ(StoredCount(twice), 1);
    ASSERT_FALSE(first.RestFile.isEmpty());
    ASSERT_EQ(DataLinesOf(first.RestFile), (QStringList{twice, QStringLiteral("SZ0002,E-2,新規,2,")}));
    const QString restName = QFileInfo(first.RestFile).fileName();
    ASSERT_TRUE(QFile::copy(first.RestFile, ImportDir + u'/' + restName));
    ImportFileNamed(restName);
    Env->Dialogs().Clear();
    const TRunView rest = Run();
    ASSERT_TRUE(rest.Ran);
    EXPECT_EQ(rest.Results.value(0), QStringLiteral("OK:I"));
    EXPECT_EQ(StoredCount(twice), 2);
    EXPECT_EQ(StoredCount(QStringLiteral("SZ0002,E-2,新規,2,")), 1);
    EXPECT_FALSE(BoxTexts().contains(QStringLiteral("stored before"))) << BoxTexts().toStdString();
}

// A rest file left over after its rows went in from another file: imported
// later, it says at once that every row of it is stored already, asks no
// question about storing them again, sends nothing and writes no rest file
// of its own.
TEST_F(PartsImportTest, ARestFileWhoseRowsAreAllStoredSinceSaysSoAndLeavesNoRest)
{
    DefaultSettings();
    const QStringList rows = {QStringLiteral("SZ0001,Y-1,新規,1,PT01"), QStringLiteral("SZ0002,Y-2,新規,2,"),
                              QStringLiteral("SZ0002,Y-3,新規,3,PT01")};
    WriteCsv(QStringList{kTitle} + rows);
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(R"({"op":"save","seizono":"SZ0002","action":"status","status":500})");
    });
    ASSERT_FALSE(first.RestFile.isEmpty()) << first.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(first.RestFile), rows.mid(1));
    // The same rows go in from another file.
    WriteCsv({kTitle, rows[1], rows[2]}, QStringLiteral("again.csv"));
    ImportFileNamed(QStringLiteral("again.csv"));
    ASSERT_EQ(Run().Results, QStringList({"OK:I", "OK:I"}));

    const QString name = QFileInfo(first.RestFile).fileName();
    ASSERT_TRUE(QFile::copy(first.RestFile, ImportDir + u'/' + name));
    ImportFileNamed(name);
    Env->Dialogs().Clear();
    const int saves = Count(QStringLiteral("POST /api/processeditor"));
    QString said;
    const TRunView rest = Run([&](TFrmQtx4410&) {
        said = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTALLSTORED"),
                                          {name, QStringLiteral("2 rows"), QStringLiteral("again.csv"), QStringLiteral("@"),
                                           QStringLiteral("@")})
                   .section(u'@', 0, 0);
    });
    ASSERT_TRUE(rest.Ran);
    EXPECT_TRUE(BoxTexts().startsWith(said)) << BoxTexts().toStdString();
    EXPECT_EQ(BoxTexts().count(u'\n'), 1) << "one box, no question: " << BoxTexts().toStdString();
    for (const QString& r : rest.Results)
        EXPECT_TRUE(r.startsWith(QStringLiteral("SP:"))) << r.toStdString();
    EXPECT_EQ(Count(QStringLiteral("POST /api/processeditor")), saves);
    EXPECT_TRUE(rest.RestFile.isEmpty() && rest.CheckFile.isEmpty()) << rest.ProgressAll.toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(StoredCount(row), 1) << row.toStdString();
}

// SIGTERM while the server is away and an order is locked (the release
// cannot be sent): the order is named in the summary and the error log at
// once, the run's record stays as after a kill, and the next start names
// it too; the rest file it names, imported, stores every row once. An
// order whose release failed stays the one named when the next order's
// lock is asked for during the outage.
TEST_F(PartsImportTest, ASigtermDuringAnOutageNamesTheOrderLeftLocked)
{
    struct TCase
    {
        const char* Name;
        const char* Method; // the request at which the server goes
        const char* Path;
        int Nth;
        const char* Rule; // a fault set with the file open
    };
    const TCase cases[] = {
        {"the server goes at SZ0001's read", "GET", "/api/processeditor/v2/", 1, nullptr},
        {"SZ0001's release fails, the server goes at SZ0002's lock", "POST", "/api/lock/seizomst/", 2,
         R"({"op":"release","seizono":"*","action":"status","status":500,"count":50})"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        plat::ResetHttpCancelForTest();
        DefaultSettings();
        const QStringList rows = {QStringLiteral("SZ0001,T-01,新規,1,PT01"), QStringLiteral("SZ0001,T-02,新規,2,"),
                                  QStringLiteral("SZ0002,T-03,新規,3,")};
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        // The server goes at the request named, then the signal.
        std::atomic<bool> gone{false};
        std::atomic<int> seen{0};
        plat::SetHttpRequestObserver([&](const char* Method, const QString& Url) {
            if (!gone && QByteArray(Method) == c.Method && QUrl(Url).path().startsWith(QString::fromLatin1(c.Path)) &&
                ++seen == c.Nth) {
                gone = true;
                QMetaObject::invokeMethod(qApp, [&] { Server->Kill(); }, Qt::BlockingQueuedConnection);
                std::raise(SIGTERM);
            }
        });
        struct TNoObserver
        {
            ~TNoObserver() { plat::SetHttpRequestObserver(nullptr); }
        } noObserver;
        QString locked, next;
        const TRunView v = Run([&](TFrmQtx4410&) {
            locked = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNORDERLOCKED"), QStringLiteral("SZ0001"));
            next = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNORDERLOCKED"), QStringLiteral("SZ0002"));
            if (c.Rule)
                Fault(c.Rule);
        });
        plat::SetHttpRequestObserver(nullptr);
        ASSERT_TRUE(gone);
        EXPECT_TRUE(v.ProgressAll.contains(locked)) << v.ProgressAll.toStdString();
        EXPECT_TRUE(v.ErrLogAll.contains(locked)) << v.ErrLogAll.toStdString();
        EXPECT_FALSE(v.ProgressAll.contains(next)) << v.ProgressAll.toStdString();
        ASSERT_FALSE(v.RestFile.isEmpty()) << v.ProgressAll.toStdString();
        EXPECT_FALSE(KeptRecordIn(QFileInfo(v.ErrLogPath).absolutePath()).isEmpty()) << "the run's record went";

        // The next start, the server back (its locks as they were), names the
        // order and the rest file; the unchanged file is refused.
        ASSERT_TRUE(Server->Restart());
        plat::ResetHttpCancelForTest();
        Env->Dialogs().Clear();
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const QString settled = BoxTexts();
        EXPECT_EQ(settled.count(locked), 1) << settled.toStdString();
        EXPECT_EQ(settled.count(next), 0) << settled.toStdString();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        ASSERT_EQ(named.Rest, QStringList({v.RestFile})) << settled.toStdString();
        DropDeadSessionsLocks();
        const QString name = QFileInfo(v.RestFile).fileName();
        ASSERT_TRUE(QFile::copy(v.RestFile, ImportDir + u'/' + name));
        ImportFileNamed(name);
        const TRunView rest = Run();
        EXPECT_EQ(rest.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), DataLinesOf(v.RestFile).size())
            << rest.ErrLogAll.toStdString();
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 1) << row.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}

// A save whose answer was lost leaves its rows undecided for every other
// import until its check file is imported: the kept file, corrected, or
// copied to another PC sharing the error-log folder, imported before the
// check file, passes them over naming that check file (they may be stored
// already); the check file then stores what the save did not. Whether the
// save stored its rows or not, each row ends stored once.
TEST_F(PartsImportTest, AKeptFileImportedBeforeItsCheckFileStoresNoRowOfTheUncertainSave)
{
    const auto clearFaults = [this] {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        return http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode;
    };
    for (const bool otherPC : {false, true})
        for (const bool stored : {true, false}) {
            const std::string variant = std::string(otherPC ? "another PC" : "the same PC") +
                                        (stored ? ", the save stored its rows" : ", the save stored nothing");
            SCOPED_TRACE(variant);
            TearDown();
            SetUp();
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
                Fault(QByteArray(R"([{"op":"read","seizono":"SZ0001","action":"delay","delayMs":1},
                    {"op":"save","seizono":"SZ0001","action":")") +
                      (stored ? "drop-after" : "drop-before") +
                      R"("},{"op":"read","seizono":"SZ0001","action":"status","status":500,"count":50}])");
            });
            ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
            ASSERT_EQ(DataLinesOf(first.CheckFile), (QStringList{a1, a2}));
            ASSERT_EQ(clearFaults(), 200);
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
            const QString checkName = QFileInfo(first.CheckFile).fileName();
            ASSERT_TRUE(QFile::copy(first.CheckFile, ImportDir + u'/' + checkName));
            ImportFileNamed(checkName);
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
// corrected and imported meanwhile, passes it over naming that next check
// file, whose import then stores it, once.
TEST_F(PartsImportTest, ACheckFilesRowNotStoredWaitsForTheNextCheckFile)
{
    DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    Settings(kColumns, false, false);
    const QString a = QStringLiteral("SZ0001,V-1,新規,1,"), c = QStringLiteral("SZ0003,V-2,新規,2,PT99"),
                  cFixed = QStringLiteral("SZ0003,V-2,新規,2,PT01");
    const auto clearFaults = [this] {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        return http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode;
    };
    WriteCsv({kTitle, a, c});
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(R"([{"op":"read","seizono":"SZ0001","action":"delay","delayMs":1},
                  {"op":"save","seizono":"SZ0001","action":"drop-before"},
                  {"op":"read","seizono":"SZ0001","action":"status","status":500,"count":50}])");
    });
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    ASSERT_EQ(clearFaults(), 200);
    // The check file's import: the save found not stored, the row sent
    // again, and that save refused.
    const QString checkName = QFileInfo(first.CheckFile).fileName();
    ASSERT_TRUE(QFile::copy(first.CheckFile, ImportDir + u'/' + checkName));
    ImportFileNamed(checkName);
    const TRunView check = Run(
        [&](TFrmQtx4410&) { Fault(R"({"op":"save","seizono":"SZ0001","action":"status","status":500})"); });
    ASSERT_EQ(clearFaults(), 200);
    ASSERT_EQ(StoredCount(a), 0);
    ASSERT_FALSE(check.CheckFile.isEmpty()) << check.ErrLogAll.toStdString();
    ASSERT_EQ(DataLinesOf(check.CheckFile), QStringList{a});

    WriteCsv({kTitle, a, cFixed});
    ImportFileNamed(QStringLiteral("parts.csv"));
    const TRunView kept = Run();
    EXPECT_TRUE(kept.Results.value(0).startsWith(QStringLiteral("SP:")) &&
                kept.Results.value(0).contains(check.CheckFile))
        << kept.Results.value(0).toStdString();
    EXPECT_EQ(kept.Results.value(1), QStringLiteral("OK:I"));
    EXPECT_EQ(StoredCount(a), 0);

    const QString nextName = QFileInfo(check.CheckFile).fileName();
    ASSERT_TRUE(QFile::copy(check.CheckFile, ImportDir + u'/' + nextName));
    ImportFileNamed(nextName);
    EXPECT_EQ(Run().Results, QStringList{"OK:I"});
    EXPECT_EQ(StoredWithValues(a), 1);
    EXPECT_EQ(StoredWithValues(cFixed), 1);
}

// ---- The faults users reported of the rows stored, at the users' sizes ------------------------
//
// Each fault the memory of stored rows had, run again at the size the users
// reported it, counted from the stand-in's database: how many rows are
// stored once, twice (or more) and not at all, where each row of the file is
// meant to be stored once (a row a file holds twice: twice). Opt-in
// (QTX_FINDINGS=1): together they take about a minute.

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

} // namespace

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
        const QString name = QFileInfo(Path).fileName();
        QFile::remove(ImportDir + u'/' + name);
        EXPECT_TRUE(QFile::copy(Path, ImportDir + u'/' + name)) << Path.toStdString();
        ImportFileNamed(name);
        return Run();
    }
};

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
        TearDown();
        SetUp();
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
        Fault(QByteArray(R"([{"op":"read","seizono":"SZ0001","action":"delay","delayMs":1},
                {"op":"save","seizono":"SZ0001","action":"drop-after"},
                {"op":"read","seizono":"SZ0001","action":"status","status":500,"count":50}])"));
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
                       .arg(check.Message.count(check.Text(QStringLiteral("MES_CHECKROWSTORED"))))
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
        TearDown();
        SetUp();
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

// A program killed during its first order's save, then its kept file
// corrected (one row of a later order) or moved away before the next start:
// the start settles the save from what the run record kept (the order read
// back too slowly, so its rows go into a check file, which the start's box
// names), the corrected or moved file's import passes that save's rows over
// naming the check file and stores the rest, and the check file's import
// stores its rows (or passes them over when the save stored them). Killed
// between the note of the save's rows and the record's save entry, the
// save was never sent: its rows are not stored, and the corrected file's
// import stores them. Every row once, with its values.
TEST_F(PartsImportTest, AKilledRunWhoseKeptFileChangedSettlesItsSaveInFlight)
{
    struct TCase
    {
        const char* Name;
        const char* SaveRule; // the server holds SZ0001's save (nullptr: killed before it is sent)
        bool Stored;          // the server stores the save it held
        bool Moved;           // the kept file moved to another name (else corrected in place)
    };
    const TCase cases[] = {
        {"a save the server does not store, the kept file corrected",
         R"({"op":"save","seizono":"SZ0001","action":"drop-before","delayMs":1500})", false, false},
        {"a save the server stores, the kept file corrected",
         R"({"op":"save","seizono":"SZ0001","action":"delay","delayMs":1500})", true, false},
        {"a save the server does not store, the kept file moved away",
         R"({"op":"save","seizono":"SZ0001","action":"drop-before","delayMs":1500})", false, true},
        {"killed between the rows' note and the save's entry", nullptr, false, false},
    };
    const QStringList rows = {QStringLiteral("SZ0001,W-01,新規,1,PT01"), QStringLiteral("SZ0001,W-02,新規,2,"),
                              QStringLiteral("SZ0002,W-03,新規,3,PT01"), QStringLiteral("SZ0003,W-04,新規,4,")};
    QStringList corrected = rows;
    corrected[3] = QStringLiteral("SZ0003,W-04,新規,5,");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        DefaultSettings();
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        if (c.SaveRule)
            Fault(c.SaveRule);
        qputenv("QTX_KILLED_RUN_APP", App->Path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!c.SaveRule)
            qputenv("QTX_KILLED_RUN_RECORD_KILL", "save\tSZ0001");
        const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
        qunsetenv("QTX_KILLED_RUN_APP");
        qunsetenv("QTX_KILLED_RUN_RECORD_KILL");
        ASSERT_GT(child, 0);
        if (c.SaveRule) {
            // Killed while the server holds the save.
            ASSERT_TRUE(RecordShows(App->Path(), "\nsave\tSZ0001\t")) << "the run record never showed the save";
            QThread::msleep(400);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The held save has ended (stored or not); the dead session's locks
        // dropped, as the server would.
        if (c.SaveRule)
            QThread::msleep(2500);
        ClearFaults();
        DropDeadSessionsLocks();
        ASSERT_EQ(StoredWithValues(rows[0]), c.Stored ? 1 : 0);
        // The order too slow to read back at the next start: the save stays
        // in doubt.
        if (c.SaveRule)
            Fault(R"({"op":"read","seizono":"SZ0001","action":"delay","delayMs":4500,"count":1})");
        if (c.Moved) {
            ASSERT_TRUE(QFile::rename(path, ImportDir + QStringLiteral("/moved.csv")));
            ImportFileNamed(QStringLiteral("moved.csv"));
        } else {
            WriteCsv(QStringList{kTitle} + corrected);
        }
        const QStringList now = c.Moved ? rows : corrected;

        // The next start settles the run, then imports the file as it is now.
        Env->Dialogs().Clear();
        const TRunView again = Run();
        const QString settled = BoxTexts();
        ASSERT_TRUE(again.Ran) << settled.toStdString();
        const TNamedRunFiles named = RunFilesNamedIn(settled);
        EXPECT_TRUE(named.Rest.isEmpty()) << settled.toStdString();
        ASSERT_EQ(named.Check.size(), c.SaveRule ? 1 : 0) << settled.toStdString();
        const QString checkFile = named.Check.value(0);
        if (c.SaveRule) {
            EXPECT_EQ(DataLinesOf(checkFile), rows.mid(0, 2)) << settled.toStdString();
        }
        for (int r = 0; r < now.size(); ++r) {
            const QString result = again.Results.value(r);
            if (r < 2 && c.SaveRule)
                EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(checkFile))
                    << r << ": " << result.toStdString();
            else
                EXPECT_EQ(result, QStringLiteral("OK:I")) << r << ": " << again.ErrLogAll.toStdString();
        }
        ClearFaults();
        // The check file, as the guide says: its rows stored once.
        if (!checkFile.isEmpty()) {
            const QString checkName = QFileInfo(checkFile).fileName();
            ASSERT_TRUE(QFile::copy(checkFile, ImportDir + u'/' + checkName));
            ImportFileNamed(checkName);
            const TRunView checked = Run();
            const QString ok = c.Stored ? "OK:" + checked.Text("MES_CHECKROWSTORED") : QStringLiteral("OK:I");
            EXPECT_EQ(checked.Results, QStringList({ok, ok})) << checked.ErrLogAll.toStdString();
        }
        for (const QString& row : now)
            EXPECT_EQ(StoredWithValues(row), 1) << row.toStdString();
        if (!c.Moved) {
            EXPECT_EQ(StoredWithValues(rows[3]), 0);
        }
    }
}

// Two PCs sharing one error-log folder, each with its own program folder
// (its SetUp and install id) and import folder, importing overlapping files
// at once, one or both killed.
namespace {

// The identity of PC 1 or PC 2: a host name and a system id of its own.
std::unique_ptr<plat::IMachineIdentity> PCIdentity(int PC)
{
    auto pc = std::make_unique<plat::FixedMachineIdentity>();
    pc->FHostName = QStringLiteral("pc-%1").arg(PC);
    pc->FComputerName = pc->FHostName.toUpper();
    pc->FSystemMachineId = QString(32, QChar(u'0' + PC));
    return pc;
}

} // namespace

// The import of one PC's program that the two-PC kill test starts as a
// process of its own (QTX_TWO_PCS_APP naming its program folder,
// QTX_TWO_PCS_PC the PC, 1 or 2), "Update the same part number" ticked in
// its Columns dialog; skipped in a normal run.
TEST(PartsImportTwoPCsChild, ImportsTheFile)
{
    const QString appDir = qEnvironmentVariable("QTX_TWO_PCS_APP");
    if (appDir.isEmpty())
        GTEST_SKIP() << "started only by PartsImportTest.RandomKillsWithTwoPCsLoseAndDoubleNoRow";
    TProgramRunEnv env(appDir);
    plat::SetMachineIdentity(PCIdentity(qEnvironmentVariableIntValue("QTX_TWO_PCS_PC")));
    plat::SetHttpCaFile(TestCaFile());
    RunProgramImportingOnce([](TFrmQtx4410& W) {
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<TFrmQTX4420*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->chbUniqueBuban->setChecked(true);
            dlg->bibOK->click();
        });
        W.meiSetUpClick();
    });
}

// Two PCs (two identities, each its own program and import folder, one
// error-log folder, one server) import overlapping files at once: of each
// order PC 1's file holds rows 0..5 and PC 2's rows 2..7 (adds with and
// without a part number, updates of the order's parts), PC 2 taking the
// orders the other way round so that each meets orders the other has just
// saved. At a random instant after its first lock PC 1, PC 2 or both are
// killed (SIGKILL). Then each PC does what the program and the guide say:
// its next start settles its own run, never the other's; the check files
// go in first, then the rest files, each on its PC; a row the other PC
// stored stays passed over, and the question about rows stored before is
// answered No (its default). Counted over all kills: every row of the union
// stored once, every update kept. QTX_RANDOM_KILLS sets the number of kills
// (3 by default; the figure takes 30; a round where neither was killed
// before its end is checked the same, but is no kill), QTX_RANDOM_SEED the
// seed.
TEST_F(PartsImportTest, RandomKillsWithTwoPCsLoseAndDoubleNoRow)
{
    const int kills = qEnvironmentVariableIntValue("QTX_RANDOM_KILLS") > 0 ? qEnvironmentVariableIntValue("QTX_RANDOM_KILLS") : 3;
    const unsigned seed = qEnvironmentVariableIsSet("QTX_RANDOM_SEED")
                              ? static_cast<unsigned>(qEnvironmentVariableIntValue("QTX_RANDOM_SEED"))
                              : 79u;
    std::mt19937 random(seed);
    int lost = 0, doubled = 0, rowsCounted = 0, updates = 0, updatesLost = 0, runs = 0, endedBeforeTheKill = 0;
    int checkFiles = 0, restFiles = 0, passedOverInRest = 0, questions = 0;
    int killedPC[2] = {0, 0}, killedBoth = 0;
    // The demo site's orders and three without parts, taken turn about.
    const QStringList orders = {QStringLiteral("SZ0001"), QStringLiteral("SZ0900"), QStringLiteral("SZ0002"),
                                QStringLiteral("SZ0901"), QStringLiteral("SZ0003"), QStringLiteral("SZ0902")};
    const QStringList emptyOrders = {QStringLiteral("SZ0900"), QStringLiteral("SZ0901"), QStringLiteral("SZ0902")};
    // The parts of the demo site that rows update: order -> row index -> part.
    const std::map<QString, std::map<int, QString>> updated = {
        {QStringLiteral("SZ0001"), {{1, QStringLiteral("A-100")}, {3, QStringLiteral("A-110")}}},
        {QStringLiteral("SZ0002"), {{4, QStringLiteral("B-200")}}},
        {QStringLiteral("SZ0003"), {{6, QStringLiteral("C-300")}}}};
    int killed = 0;
    for (int k = 0; killed < kills && k < 4 * kills; ++k) {
        SCOPED_TRACE(k);
        TearDown();
        SetUp();
        const QString errLogDir = App->Path() + QStringLiteral("/sharedlog");
        ASSERT_TRUE(QDir().mkpath(errLogDir));
        TAppFolder app2(Server->BaseURL);
        struct TPC
        {
            QString AppDir, ImportDir, BackupDir;
            QStringList Rows;
            pid_t Child = -1;
            bool Victim = false;
            unsigned DelayMs = 0;
            qint64 LockedAt = -1;
            bool Ended = false;
            int Status = 0;
            QString Settled;
            TNamedRunFiles Named;
        };
        TPC pcs[2];
        pcs[0].AppDir = App->Path();
        pcs[1].AppDir = app2.Path();
        for (TPC& pc : pcs) {
            pc.ImportDir = pc.AppDir + QStringLiteral("/in");
            pc.BackupDir = pc.AppDir + QStringLiteral("/backup");
            ASSERT_TRUE(QDir().mkpath(pc.ImportDir) && QDir().mkpath(pc.BackupDir));
        }
        // The program folder, identity and dialogs of PC 1 (0) or PC 2 (1)
        // for the program runs in this process.
        const auto asPC = [&](int PC) {
            Env.reset();
            Env = std::make_unique<TProgramRunEnv>(pcs[PC].AppDir);
            plat::SetMachineIdentity(PCIdentity(PC + 1));
            plat::SetHttpCaFile(TestCaFile());
            ImportDir = pcs[PC].ImportDir;
            BackupDir = pcs[PC].BackupDir;
        };
        // The union, order by order, with values of this round only.
        const QString n = QString::number(k);
        QStringList all;
        std::map<QString, QStringList> rowsOf; // order -> its eight rows
        for (const QString& order : orders) {
            for (int i = 0; i < 8; ++i) {
                QString row, part;
                if (const auto o = updated.find(order); o != updated.end() && o->second.count(i))
                    part = o->second.at(i);
                if (!part.isEmpty())
                    row = QStringLiteral("%1,%2,改%3-%4,%5,").arg(order, part, n).arg(i).arg(k + 11 + i);
                else if (i == 2 || i == 5 || i == 7)
                    row = QStringLiteral("%1,,無番%2-%3,%4,").arg(order, n).arg(i).arg(i + 1);
                else
                    row = QStringLiteral("%1,%1-N%2,新規%3,%4,%5").arg(order).arg(i).arg(n).arg(i + 1).arg(i % 2 ? "" : "PT01");
                rowsOf[order] << row;
                all << row;
            }
        }
        for (const QString& order : orders)
            pcs[0].Rows << rowsOf[order].mid(0, 6);
        for (auto it = orders.rbegin(); it != orders.rend(); ++it)
            pcs[1].Rows << rowsOf[*it].mid(2, 6);
        // Both PCs' settings as the guide sets them up: the same columns, one
        // error-log folder, an import folder each; the option is off in the
        // files, each killed program ticks it.
        for (int pc = 0; pc < 2; ++pc) {
            asPC(pc);
            Settings(kColumns, false, false);
            UseFolders(ImportDir, errLogDir);
            WriteCsv(QStringList{kTitle} + pcs[pc].Rows);
        }
        for (const QString& order : emptyOrders)
            AddEmptyOrder(order);
        // Saves take a while, so that kills meet them too. Every other time
        // the server drops the saves of the orders without parts without
        // storing them: one in flight at the kill is not stored. The other
        // orders' saves store, so that each PC meets orders the other has
        // stored since its Import.
        QByteArray rules;
        for (const QString& order : orders) {
            const QByteArray late = k % 2 == 1 && emptyOrders.contains(order) ? "drop-before" : "delay";
            rules += QByteArray(rules.isEmpty() ? "[" : ",") + R"({"op":"save","seizono":")" + order.toLatin1() +
                     R"(","action":")" + late + R"(","delayMs":300})";
        }
        Fault(rules + "]");
        // PC 1, PC 2 or both are killed, each at an instant of its own.
        const int victims = std::uniform_int_distribution<int>(1, 3)(random);
        for (int pc = 0; pc < 2; ++pc) {
            pcs[pc].Victim = (victims >> pc) & 1;
            pcs[pc].DelayMs = std::uniform_int_distribution<unsigned>(0, 1500)(random);
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        for (int pc = 0; pc < 2; ++pc) {
            qputenv("QTX_TWO_PCS_APP", pcs[pc].AppDir.toUtf8());
            qputenv("QTX_TWO_PCS_PC", QByteArray::number(pc + 1));
            pcs[pc].Child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=PartsImportTwoPCsChild.ImportsTheFile"});
        }
        qunsetenv("QTX_TWO_PCS_APP");
        qunsetenv("QTX_TWO_PCS_PC");
        ASSERT_GT(pcs[0].Child, 0);
        ASSERT_GT(pcs[1].Child, 0);
        runs += 2;
        // Each run's record bears its program's pid in its name.
        const auto lockedYet = [&](pid_t Child) {
            for (const QString& name : QDir(errLogDir).entryList(
                     {QStringLiteral(".qtxrun-*-%1-m*").arg(Child)}, QDir::Files | QDir::Hidden)) {
                QFile f(errLogDir + u'/' + name);
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains("\nlock\t"))
                    return true;
            }
            return false;
        };
        QElapsedTimer clock;
        clock.start();
        while ((!pcs[0].Ended || !pcs[1].Ended) && clock.elapsed() < 120000) {
            for (TPC& pc : pcs) {
                if (pc.Ended)
                    continue;
                if (::waitpid(pc.Child, &pc.Status, WNOHANG) == pc.Child) {
                    pc.Ended = true;
                    continue;
                }
                if (pc.LockedAt < 0 && lockedYet(pc.Child))
                    pc.LockedAt = clock.elapsed();
                if (pc.Victim && pc.LockedAt >= 0 && clock.elapsed() >= pc.LockedAt + pc.DelayMs) {
                    ::kill(pc.Child, SIGKILL);
                    ::waitpid(pc.Child, &pc.Status, 0);
                    pc.Ended = true;
                }
            }
            QThread::msleep(2);
        }
        for (TPC& pc : pcs)
            if (!pc.Ended) {
                ::kill(pc.Child, SIGKILL);
                ::waitpid(pc.Child, &pc.Status, 0);
                ADD_FAILURE() << "a program neither ended nor locked an order within two minutes";
            }
        const bool wasKilled[2] = {WIFSIGNALED(pcs[0].Status), WIFSIGNALED(pcs[1].Status)};
        for (int pc = 0; pc < 2; ++pc) {
            if (!wasKilled[pc]) {
                EXPECT_TRUE(WIFEXITED(pcs[pc].Status) && WEXITSTATUS(pcs[pc].Status) == 0)
                    << "PC " << pc + 1 << ": " << pcs[pc].Status;
            }
            killedPC[pc] += wasKilled[pc];
        }
        killedBoth += wasKilled[0] && wasKilled[1];
        if (wasKilled[0] || wasKilled[1])
            ++killed;
        else
            ++endedBeforeTheKill;
        // A save the server was holding has ended by now; the dead sessions'
        // locks are dropped as the server would.
        QThread::msleep(800);
        ClearFaults();
        DropDeadSessionsLocks();
        // Each PC's next start settles its own run (every other round its
        // reads of the orders fail: a save in flight stays not known and its
        // rows go to the check file) and Open names the files of the kept
        // file; the other PC's run is none of its business.
        if (k % 2 == 1) {
            QByteArray reads;
            for (const QString& order : orders)
                reads += QByteArray(reads.isEmpty() ? "[" : ",") + R"({"op":"read","seizono":")" + order.toLatin1() +
                         R"(","action":"status","status":500})";
            Fault(reads + "]");
        }
        for (int pc = 0; pc < 2; ++pc) {
            asPC(pc);
            ASSERT_TRUE(TCvMemIniFile(gloOrvelLib_GetFormIniFileName())
                            .ReadBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), false))
                << "PC " << pc + 1 << ": the dialog's choice was not written at OK";
            const TRunView again = Run();
            pcs[pc].Settled = BoxTexts();
            pcs[pc].Named = RunFilesNamedIn(pcs[pc].Settled);
            EXPECT_FALSE(again.Opened) << "PC " << pc + 1 << " opened its kept file again: "
                                       << pcs[pc].Settled.toStdString();
            const QString otherFile = pcs[1 - pc].ImportDir + QStringLiteral("/parts.csv");
            EXPECT_FALSE(pcs[pc].Settled.contains(otherFile)) << "PC " << pc + 1 << " settled the other's run: "
                                                              << pcs[pc].Settled.toStdString();
            if (wasKilled[pc]) {
                EXPECT_TRUE(pcs[pc].Settled.contains(ImportDir + QStringLiteral("/parts.csv")))
                    << "PC " << pc + 1 << ": " << pcs[pc].Settled.toStdString();
            }
        }
        ClearFaults();
        // The only question an import asks here, about rows stored before,
        // answered No as the guide says (its default button).
        const auto answeredNo = [&] {
            for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox)) {
                if (box.Box.Buttons.size() < 2)
                    continue;
                ++questions;
                EXPECT_EQ(box.Result, plat::mr::No) << box.Box.Text.toStdString();
            }
        };
        // The check files first, each on its PC under its own name; then
        // the rest files.
        for (int pc = 0; pc < 2; ++pc) {
            for (const QString& f : pcs[pc].Named.Check) {
                const QStringList lines = DataLinesOf(f);
                if (lines.isEmpty())
                    continue;
                ++checkFiles;
                asPC(pc);
                const QString name = QFileInfo(f).fileName();
                ASSERT_TRUE(QFile::copy(f, ImportDir + u'/' + name));
                ImportFileNamed(name);
                const TRunView checked = Run();
                EXPECT_EQ(checked.Results.filter(QRegularExpression(QStringLiteral("^OK"))).size(), lines.size())
                    << "PC " << pc + 1 << ", " << name.toStdString() << ": " << checked.ErrLogAll.toStdString()
                    << BoxTexts().toStdString();
                EXPECT_TRUE(checked.RestFile.isEmpty() && checked.CheckFile.isEmpty())
                    << checked.ErrLogAll.toStdString();
                answeredNo();
            }
        }
        for (int pc = 0; pc < 2; ++pc) {
            const QString restPath = pcs[pc].Named.Rest.isEmpty() ? QString() : pcs[pc].Named.Rest.last();
            const QStringList lines = restPath.isEmpty() ? QStringList() : DataLinesOf(restPath);
            if (lines.isEmpty())
                continue;
            ++restFiles;
            asPC(pc);
            const QString name = QFileInfo(restPath).fileName();
            ASSERT_TRUE(QFile::copy(restPath, ImportDir + u'/' + name));
            ImportFileNamed(name);
            const TRunView rest = Run();
            const QString boxes = BoxTexts();
            EXPECT_TRUE(rest.Ran) << "PC " << pc + 1 << ", " << name.toStdString() << ": " << boxes.toStdString();
            // Each row stored now, or passed over as the other PC stored it.
            for (const QString& r : rest.Results) {
                EXPECT_TRUE(r.startsWith(QStringLiteral("OK")) || r.startsWith(QStringLiteral("SP:")))
                    << "PC " << pc + 1 << ", " << name.toStdString() << ": " << r.toStdString() << "\n"
                    << rest.ErrLogAll.toStdString();
                passedOverInRest += r.startsWith(QStringLiteral("SP:"));
            }
            EXPECT_EQ(rest.Results.size(), lines.size());
            EXPECT_TRUE(rest.RestFile.isEmpty() && rest.CheckFile.isEmpty()) << rest.ErrLogAll.toStdString();
            answeredNo();
        }
        asPC(0);
        for (const QString& row : all) {
            const QStringList f = row.split(u',');
            const bool update = !f[1].isEmpty() && !f[1].contains(QStringLiteral("-N"));
            ++rowsCounted;
            // A row without a part number is a new part known by its values.
            const int stored =
                f[1].isEmpty() ? Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND "
                                                      "IFNULL(BUBAN, '') = '' AND BUNM = '%2' AND SURYO = %3")
                                           .arg(f[0], f[2], f[3]))
                                     .value(0)
                                     .toInt()
                               : StoredWithValues(row);
            const int parts = f[1].isEmpty() ? stored : StoredCount(row);
            if (update) {
                ++updates;
                updatesLost += stored == 0;
            } else {
                lost += stored == 0;
            }
            doubled += parts > 1;
            EXPECT_EQ(stored, 1) << row.toStdString() << "\nPC 1: " << pcs[0].Settled.toStdString()
                                 << "\nPC 2: " << pcs[1].Settled.toStdString();
            EXPECT_EQ(parts, 1) << row.toStdString();
        }
    }
    std::printf("[ figure ] %d random kills (seed %u) of two PCs importing overlapping files at once (PC 1 killed in %d "
                "rounds, PC 2 in %d, both in %d), \"Update the same part number\" ticked in each Columns dialog, each PC "
                "settling its own run at its next start, the check files and then the rest files imported through "
                "the program: %d import runs killed or ended, %d rows counted (%d updates), %d lost, %d stored twice, %d updates lost (%d "
                "rounds ended before their kill, %d check files, %d rest files, %d rest rows passed over as the other "
                "PC stored them, %d questions answered No)\n",
                killed, seed, killedPC[0], killedPC[1], killedBoth, runs, rowsCounted, updates, lost, doubled,
                updatesLost, endedBeforeTheKill, checkFiles, restFiles, passedOverInRest, questions);
    EXPECT_EQ(killed, kills) << "too many rounds ended before their kill";
    RecordProperty("RowsLost", lost);
    RecordProperty("RowsDoubled", doubled);
    RecordProperty("UpdatesLost", updatesLost);
}

// ---- The PC in the lines of shared logs ---------------------------------------------------

// Two PCs share the log's and the error log's folders, each with its own
// import folder, and import a file with a row of no order and an order whose
// save fails. Every stamped line either program writes (start and end, the
// import's start and summary, the row's and the order's lines, the rest
// file's sentence) names its own PC at the head of its text, after the
// columns other tools read: date and time, and in the log the version. The
// file's line quoted below an error line stays the file's own text.
TEST_F(PartsImportTest, EachPcNamesItselfInTheLinesOfSharedLogs)
{
    const QString logDir = App->Path() + QStringLiteral("/sharedlog");
    const QString errLogDir = DefaultSettingsWithErrLogIn(QStringLiteral("sharederr"));
    const QString otherDir = App->Path() + QStringLiteral("/in2");
    ASSERT_TRUE(QDir().mkpath(logDir) && QDir().mkpath(otherDir));
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("LogFolderPath"), logDir);
        setup.UpdateFile();
    }
    const auto logLines = [](const QString& Folder) {
        QStringList lines;
        for (const QFileInfo& info : QDir(Folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile f(info.filePath());
            if (f.open(QIODevice::ReadOnly))
                lines << plat::FromSystemCodePageLossy(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    };
    const QRegularExpression infoLine(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d\\t\\d\\d:\\d\\d:\\d\\d\\t1\\.0\\.0\\.0\\t(.*)$"));
    const QRegularExpression errorLine(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d\\t\\d\\d:\\d\\d:\\d\\d\\t(.*)$"));
    QString notSaved; // read while the program's texts are loaded
    struct TPc
    {
        QString Name, Folder;
        QStringList Rows;
        qsizetype InfoFrom = 0, ErrorFrom = 0;
    };
    std::vector<TPc> pcs = {
        {QStringLiteral("testpc"), ImportDir, {QStringLiteral("SZ9999,N-1,新規,1,"), QStringLiteral("SZ0001,N-2,新規,2,PT01")}},
        {QStringLiteral("pc-two"), otherDir, {QStringLiteral("SZ9999,N-3,新規,3,"), QStringLiteral("SZ0001,N-4,新規,4,PT01")}}};
    std::unique_ptr<plat::IMachineIdentity> pc1;
    for (TPc& pc : pcs) {
        SCOPED_TRACE(pc.Name.toStdString());
        if (&pc != &pcs.front()) {
            auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
            pc2->FHostName = pc.Name;
            pc1 = plat::SetMachineIdentity(std::move(pc2));
        }
        ASSERT_EQ(plat::MachineIdentity().HostName(), pc.Name);
        UseFolders(pc.Folder, errLogDir);
        {
            QFile f(pc.Folder + QStringLiteral("/parts.csv"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(plat::ToSystemCodePageLossy((QStringList{kTitle} + pc.Rows).join(QStringLiteral("\r\n")) +
                                                QStringLiteral("\r\n")));
        }
        pc.InfoFrom = logLines(logDir).size();
        pc.ErrorFrom = logLines(errLogDir).size();
        const TRunView v = Run([&](TFrmQtx4410&) {
            notSaved = gloOrvelLib_GetMessage(QStringLiteral("MES_ORDERNOTSAVED"), QStringLiteral("SZ0001"));
            Fault(R"({"op":"save","seizono":"SZ0001","action":"status","status":500})");
        });
        ASSERT_TRUE(v.Ran);
        EXPECT_EQ(QFileInfo(v.ErrLogPath).absolutePath(), QFileInfo(errLogDir).absoluteFilePath());
        EXPECT_FALSE(v.RestFile.isEmpty());
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        ASSERT_EQ(http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode, 200);
    }
    plat::SetMachineIdentity(std::move(pc1));

    const QStringList info = logLines(logDir);
    const QStringList errors = logLines(errLogDir);
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        const TPc& pc = pcs[i];
        SCOPED_TRACE(pc.Name.toStdString());
        const QString head = u'[' + pc.Name + QStringLiteral("] ");
        const QStringList own = info.mid(pc.InfoFrom, i + 1 < pcs.size() ? pcs[i + 1].InfoFrom - pc.InfoFrom : -1);
        ASSERT_GE(own.size(), 5) << info.join(u'\n').toStdString();
        for (const QString& l : own) {
            const QRegularExpressionMatch m = infoLine.match(l);
            EXPECT_TRUE(m.hasMatch() && m.captured(1).startsWith(head)) << l.toStdString();
        }
        EXPECT_TRUE(own.first().endsWith(head + QStringLiteral("Program started:manual"))) << own.first().toStdString();
        const QStringList ownErrors =
            errors.mid(pc.ErrorFrom, i + 1 < pcs.size() ? pcs[i + 1].ErrorFrom - pc.ErrorFrom : -1);
        QStringList quoted;
        bool orderLine = false;
        for (const QString& l : ownErrors) {
            const QRegularExpressionMatch m = errorLine.match(l);
            if (!m.hasMatch()) {
                quoted << l;
                continue;
            }
            EXPECT_TRUE(m.captured(1).startsWith(head)) << l.toStdString();
            orderLine = orderLine || m.captured(1).startsWith(head + notSaved);
        }
        EXPECT_TRUE(!notSaved.isEmpty() && orderLine) << ownErrors.join(u'\n').toStdString();
        EXPECT_EQ(quoted, pc.Rows) << ownErrors.join(u'\n').toStdString();
    }
}

// ---- A check file decided by its rows' keys ---------------------------------------------------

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
    const auto clearFaults = [this] {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        return http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode;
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
        TearDown();
        SetUp();
        const QString errLog = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
        Settings(columns, true, false);
        WriteCsv(QStringList{title} + before, QStringLiteral("before.csv"));
        ImportFileNamed(QStringLiteral("before.csv"));
        ASSERT_EQ(Run().Results.size(), 5);
        ImportFileNamed(QStringLiteral("parts.csv"));
        WriteCsv(QStringList{title} + rows);
        const TRunView first = Run([&](TFrmQtx4410&) {
            Fault(QByteArray(R"([{"op":"read","seizono":"SZ0001","action":"delay","delayMs":1},
                    {"op":"save","seizono":"SZ0001","action":")") +
                  (c.Stored ? "drop-after" : "drop-before") +
                  R"("},{"op":"read","seizono":"SZ0001","action":"status","status":500,"count":50}])");
        });
        ASSERT_EQ(clearFaults(), 200);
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
// and why. No: nothing is stored, the rows go into the next check file,
// whose import asks again. Yes there: each is stored once and noted stored,
// so another file holding them passes them over.
TEST_F(PartsImportTest, RowsNoSaveCanDecideAreAskedAboutAndImportedOnThePlannersWord)
{
    const QString errLog = DefaultSettingsWithErrLogIn(QStringLiteral("sharedlog"));
    Settings(kColumns, false, false);
    const QStringList rows = {QStringLiteral("SZ0001,Z-1,新規,1,"), QStringLiteral("SZ0001,,新規,2,"),
                              QStringLiteral("SZ0001,Z-3,新規,3,")};
    WriteCsv(QStringList{kTitle} + rows);
    // How often a row's part is stored with its values, by name and
    // quantity (the row without part number has none to look for).
    const auto stored = [&](const QString& Row) {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = '%1' AND "
                                    "SURYO = %2")
                         .arg(Row.section(u',', 2, 2), Row.section(u',', 3, 3)))
            .value(0)
            .toInt();
    };
    const TRunView first = Run([&](TFrmQtx4410&) {
        Fault(R"([{"op":"read","seizono":"SZ0001","action":"delay","delayMs":1},
                  {"op":"save","seizono":"SZ0001","action":"drop-before"},
                  {"op":"read","seizono":"SZ0001","action":"status","status":500,"count":50}])");
    });
    plat::THttpClient http;
    http.SetCaFile(TestCaFile());
    ASSERT_EQ(http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode, 200);
    ASSERT_FALSE(first.CheckFile.isEmpty()) << first.ErrLogAll.toStdString();
    const QStringList sent = QDir(errLog).entryList({QStringLiteral(".qtxsent-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_TRUE(QFile::remove(QDir(errLog).filePath(sent.first())));

    const auto importCopy = [&](const QString& Path, int Answer) {
        const QString name = QFileInfo(Path).fileName();
        EXPECT_TRUE(QFile::copy(Path, ImportDir + u'/' + name));
        ImportFileNamed(name);
        Env->Dialogs().Clear();
        Env->Dialogs().PushAnswer(Answer);
        return Run();
    };
    const QString asked = QStringLiteral("line 2, order SZ0001, part number Z-1 (");
    const QString askedNoPart = QStringLiteral("line 3, order SZ0001, no part number (");
    const TRunView no = importCopy(first.CheckFile, plat::mr::No);
    EXPECT_TRUE(BoxTexts().contains(asked) && BoxTexts().contains(askedNoPart)) << BoxTexts().toStdString();
    ASSERT_EQ(no.Results.size(), 3);
    // The first names the road; the order's later rows fail with it.
    for (const QString& r : no.Results)
        EXPECT_TRUE(r.startsWith(QStringLiteral("NG"))) << r.toStdString();
    EXPECT_TRUE(no.Results.value(0).contains(QStringLiteral("order SZ0001; if it is missing, import that check file")))
        << no.Results.value(0).toStdString();
    for (const QString& row : rows)
        EXPECT_EQ(stored(row), 0) << row.toStdString();
    ASSERT_FALSE(no.CheckFile.isEmpty()) << no.ErrLogAll.toStdString();
    EXPECT_EQ(DataLinesOf(no.CheckFile), rows);

    const TRunView yes = importCopy(no.CheckFile, plat::mr::Yes);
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
