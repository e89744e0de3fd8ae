#pragma once

// The fixture and helpers the parts import's end-to-end tests share
// (parts_import*_test.cpp): the real program (in process, offscreen)
// against the stand-in server with its demo site, the server's clock fixed
// and its test-only fault switch on.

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

#include <algorithm>
#include <atomic>
#include <cmath>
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
#include <utility>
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
#include "util/shared_clock.h"
#include "support/timing.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"

// Readable failure messages.
inline void PrintTo(const QString& Text, std::ostream* Os)
{
    *Os << '"' << Text.toStdString() << '"';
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
    // The info log as written.
    QString InfoLog;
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

inline const QStringList kTextKeys = {"SEIZONO", "NEW", "SYUSEI", "LOCK", "SYORIKANRYO", "TORIKOMI", "KEN",
                               "KEN1", "DLG_ERROR", "SKIP", "DATA", "FMT_OF_LINE", "MES_BUBANCHECK",
                               "MES_IMPORTSTOPQUERY", "MES_IMPORTSTOPPING", "MES_IMPORTSTOPPED", "MES_NODATAROWS",
                               "BUNM", "MES_CSVLINEBREAKINCELL", "MES_CHECKROWSTORED", "MES_CHECKROWCHANGED",
                               "PASSEDOVER", "MES_ORDERREADSILENT", "MES_ORDERREADCUT", "MES_NOTSAVEDFULL"};

class PartsImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStandInOptions options = E2EStandInOptions();
        if (ServerOnRealClock)
            options.FixedNow.clear();
        options.ExtraArgs << QStringLiteral("--faults") << ServerArgs;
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
    // A new stand-in and program folder for the next case of a table.
    void StartAfresh()
    {
        TearDown();
        SetUp();
    }

    // More options of the stand-in for the next SetUp (StartAfresh).
    QStringList ServerArgs;
    // The stand-in's clock the real one (this machine's local time), not
    // one that starts at a fixed moment, for the next SetUp.
    bool ServerOnRealClock = false;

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

    // A file a run wrote (a rest or check file) copied into the import
    // folder under its name, over an earlier copy, as the next start's file,
    // as the user's guide says: whether the copy was made.
    bool ImportCopyOf(const QString& Path)
    {
        const QString name = QFileInfo(Path).fileName();
        QFile::remove(ImportDir + u'/' + name);
        if (!QFile::copy(Path, ImportDir + u'/' + name))
            return false;
        ImportFileNamed(name);
        return true;
    }

    // A check file the run wrote imported as the user's guide says, the
    // dialogs' record cleared first; Answer, when given, answers the first
    // question.
    TRunView ImportCheckCopy(const QString& Path, int Answer = 0)
    {
        EXPECT_TRUE(ImportCopyOf(Path)) << Path.toStdString();
        Env->Dialogs().Clear();
        if (Answer != 0)
            Env->Dialogs().PushAnswer(Answer);
        return Run();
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

    // Runs the import of the file the settings name while a second program,
    // sharing the error log's folder ErrLogDir, imports Lines (written to
    // Folder as Name, in the system code page with CR LF): started at the
    // run's first request after the click's time request (after the run's
    // judgement at the click), before its first order is locked, and
    // waited for. Status: the second program's exit status.
    TRunView RunWhileAnotherProgramImports(const QString& Folder, const QString& Name, const QStringList& Lines,
                                           const QString& ErrLogDir, int& Status);

    // Starts the program, opens the file, imports it and closes the window.
    // BeforeImport runs once the file is open, just before the import command.
    // A run that has not ended RunDeadlineMs after its start (a write that
    // loops) ends the test program, failing, rather than hanging it.
    TRunView Run(const std::function<void(TFrmQtx4410&)>& BeforeImport = {},
                 const std::function<void(TFrmQtx4410&, TRunView&)>& AfterRun = {})
    {
        const TScopeDeadline deadline(RunDeadlineMs, "the program's run of its import");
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
            QFile info(w.ImpManager()->LogFileName());
            if (info.open(QIODevice::ReadOnly))
                v.InfoLog = plat::FromSystemCodePageLossy(info.readAll());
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

    // The same by the row's order, name and quantity alone (a row without
    // part number has none to look for).
    int StoredByNameAndQuantity(const QString& Row) const
    {
        const QStringList f = Row.split(u',');
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND BUNM = '%2' AND SURYO = %3")
                         .arg(f.value(0), f.value(2), f.value(3)))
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

    // Steps the time the stand-in answers with by Seconds (back when
    // negative), as a site's time service sets a server's clock; the
    // stand-in must run with --clock-steps (in ServerArgs).
    void StepServerClock(long long Seconds) const
    {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        ASSERT_EQ(http.Post(Server->BaseURL + QStringLiteral("/api/test/clock"),
                            QStringLiteral(R"({"stepSeconds": %1})").arg(Seconds).toUtf8())
                      .StatusCode,
                  200);
    }

    // Holds the time the stand-in answers with at its reading (Stands
    // true), so that every click of a while falls in one second, or lets it
    // run on as if it had never stood; the stand-in must run with
    // --clock-steps (in ServerArgs).
    void StandServerClock(bool Stands) const
    {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        ASSERT_EQ(http.Post(Server->BaseURL + QStringLiteral("/api/test/clock"),
                            Stands ? QByteArray(R"({"stands": true})") : QByteArray(R"({"stands": false})"))
                      .StatusCode,
                  200);
    }

    // The stand-in's fault rules all cleared.
    void ClearFaults() const
    {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        ASSERT_EQ(http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode, 200);
    }

    // The faults of a save whose answer is lost (after the server stored it,
    // or before) and whose order cannot be read back, for each order; More:
    // rules that follow them.
    static QByteArray LostSaveFaults(const QStringList& Orders, bool Stored, const QByteArray& More = {})
    {
        QByteArray rules = "[";
        for (const QString& o : Orders) {
            if (rules.size() > 1)
                rules += ',';
            rules += QStringLiteral(R"({"op":"read","seizono":"%1","action":"delay","delayMs":1},
                {"op":"save","seizono":"%1","action":"%2"},
                {"op":"read","seizono":"%1","action":"status","status":500,"count":50})")
                         .arg(o, Stored ? QStringLiteral("drop-after") : QStringLiteral("drop-before"))
                         .toUtf8();
        }
        if (!More.isEmpty())
            rules += ',' + More;
        return rules + ']';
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
    // The longest a Run() may take (a test of a few rows may set less).
    long long RunDeadlineMs = 240000;
};

inline long long SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline TRunView PartsImportTest::RunSavingTo(const TScriptedServer& Trickle, int CeilingMs, long long& EndedMs)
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

// What the error log of one run says about the file's lines: the lines it
// names as not imported, with the text it quotes under each, and the first
// line from which the rest was not reached (0: none).
struct TErrLogRead
{
    std::map<int, QString> Named;
    std::map<int, int> TimesNamed;
    int RestFrom = 0;
};

inline TErrLogRead ReadErrLog(const QString& Log)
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

// "Update the same part number" ticked in the window's Columns dialog and
// confirmed with OK, as a user does (the dialog writes it at OK).
inline void TickUniqueBubanInColumnsDialog(TFrmQtx4410& W)
{
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<TFrmQTX4420*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->chbUniqueBuban->setChecked(true);
        dlg->bibOK->click();
    });
    W.meiSetUpClick();
}

// Starts the import of PartsImportKilledChild.ImportsTheFile (test_app
// itself, that test alone) as a process of its own, offscreen, on the
// program folder AppPath, with these of its QTX_KILLED_RUN_* switches set (a
// null or empty value sets none): its pid, 0 when it could not be started.
inline pid_t SpawnImportChild(const QString& AppPath,
                              const std::vector<std::pair<const char*, QByteArray>>& Switches = {})
{
    qputenv("QTX_KILLED_RUN_APP", AppPath.toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [name, value] : Switches)
        if (!value.isEmpty())
            qputenv(name, value);
    const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                         "--gtest_filter=PartsImportKilledChild.ImportsTheFile"});
    qunsetenv("QTX_KILLED_RUN_APP");
    for (const auto& [name, value] : Switches)
        qunsetenv(name);
    return child;
}

inline TRunView PartsImportTest::RunWhileAnotherProgramImports(const QString& Folder, const QString& Name,
                                                               const QStringList& Lines, const QString& ErrLogDir,
                                                               int& Status)
{
    Status = -1;
    {
        QFile f(Folder + u'/' + Name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(plat::ToSystemCodePageLossy(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    std::atomic<bool> fired{false};
    const TRunView first = Run([&](TFrmQtx4410&) {
        plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
            // Not at the click's time request: the other import then goes
            // in after this run's judgement at the click, before its first
            // lock, and is met only by the run's recheck.
            if (QUrl(Url).path().startsWith(QStringLiteral("/api/test/")) ||
                QUrl(Url).path().endsWith(QStringLiteral("/sysdate")) || fired.exchange(true))
                return;
            UseFolders(Folder, ErrLogDir);
            ImportFileNamed(Name);
            const pid_t child = SpawnImportChild(App->Path());
            if (child > 0)
                ::waitpid(child, &Status, 0);
        });
    });
    plat::SetHttpRequestObserver(nullptr);
    EXPECT_TRUE(fired) << "the run sent no request";
    return first;
}

// The run record the program keeps for a run that left rows to files,
// beside its error log.
inline QByteArray KeptRecordIn(const QString& Folder)
{
    const QStringList records = QDir(Folder).entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden);
    if (records.size() != 1)
        return QByteArray();
    QFile f(QDir(Folder).filePath(records.first()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Another PC ("pc-two") sharing the error log's folder, for as long as the
// object lives.
class TOtherPC
{
public:
    TOtherPC()
    {
        auto pc = std::make_unique<plat::FixedMachineIdentity>();
        pc->FHostName = QStringLiteral("pc-two");
        FPrevious = plat::SetMachineIdentity(std::move(pc));
    }
    ~TOtherPC() { plat::SetMachineIdentity(std::move(FPrevious)); }

private:
    std::unique_ptr<plat::IMachineIdentity> FPrevious;
};

// Waits for the clock's next second: the memory of rows notes times to the
// second, and a row noted within the moment's own second is not known to be
// after it. Imports at a site are minutes apart.
// The clock of a PC Ahead seconds off this machine's (on which the
// stand-in's runs), for the whole process: the program reads every moment
// through it. The shared clock learns its offset afresh, as a program
// started on that PC would.
inline void SetPCClock(double Ahead)
{
    plat::SetClockForTesting(Ahead == 0 ? plat::TClockFunc() : plat::TClockFunc([Ahead] {
        return plat::FromQDateTime(QDateTime::currentDateTime()) + Ahead / plat::SecsPerDay;
    }));
    ResetSharedClockForTesting();
}

// Waits until an import clicked now falls in a later second of the server's
// clock than one clicked before the call: a click's moment is the server's
// whole second, and the shared clock here knows the server's time only
// within its interval (Within), so the wait is that much longer on each side.
inline void NextSecond()
{
    const TSharedClockState clock = SharedClockState();
    const double within = clock.Known ? std::min(clock.Within, 2.0) : 0;
    const double target = std::floor(SharedNow() * 86400.0 + within) + 1 + within;
    for (int waited = 0; SharedNow() * 86400.0 < target && waited < 500; ++waited)
        QThread::msleep(10);
}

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
    QString Text() const
    {
        return QStringLiteral("%1 rows, once %2, twice %3, lost %4").arg(Rows).arg(Once).arg(Twice).arg(Lost);
    }
};
