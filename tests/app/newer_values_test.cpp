// Older values never put back, end to end: the real program (in process,
// offscreen) against the stand-in server, two PCs sharing the error log's
// folder. An update row of a rest file whose part another import set since
// the rest file's run began is passed over, naming that import; the same
// for a row of a run that began before the other PC's newer file went in.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>
#include <memory>

#include "app/frm_qtx4410.h"
#include "app/program_start.h"
#include "e2e/e2e_support.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"
#include "program_run_env.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_stored_rows.h"
#include "support/test_helpers.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"

namespace {

// What a run showed: each data row's result, the rest file, the error log.
struct TNewerRun
{
    QStringList Results;
    QString RestFile;
    QString ErrLog;
};

class NewerValuesTest : public ::testing::Test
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
        plat::SetHttpCaFile(TestCaFile());
        ImportDir = App->Path() + QStringLiteral("/in");
        LogDir = App->Path() + QStringLiteral("/sharedlog");
        QDir().mkpath(ImportDir);
        QDir().mkpath(LogDir);
        QDir().mkpath(App->Path() + QStringLiteral("/backup"));
        // Both PCs: one title row, these columns, *Update the same part
        // number* ticked, the error log's folder shared.
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        const QString s = QStringLiteral("TFrmQtx4410");
        setup.WriteString(s, QStringLiteral("CsvFileFolderPath"), ImportDir);
        setup.WriteString(s, QStringLiteral("ErrLogFolderPath"), LogDir);
        setup.WriteInteger(s, QStringLiteral("FILEOPEKBN"), fokMove);
        setup.WriteString(s, QStringLiteral("AfterMoveFolderPath"), App->Path() + QStringLiteral("/backup"));
        setup.UpdateFile();
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        grid.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), 1);
        const QStringList columns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD"};
        grid.WriteInteger(QStringLiteral("SELECT_COLUMNS"), QStringLiteral("COLUMN_COUNT"), columns.size());
        for (int i = 0; i < columns.size(); ++i)
            grid.WriteString(QStringLiteral("SELECT_COLUMNS"), QString::asprintf("FIELDNAME%.3d", i + 1), columns[i]);
        grid.WriteBool(s, QStringLiteral("UNIQUE_BUBAN"), true);
        grid.WriteBool(s, QStringLiteral("SAME_BUBAN_NG"), false);
        grid.UpdateFile();
    }
    void TearDown() override
    {
        Env.reset();
        App.reset();
        Server.reset();
    }

    // The import file Name (the next start opens it), in the system code
    // page with CR LF line ends.
    void Import(const QString& Name, const QStringList& Rows)
    {
        QFile f(ImportDir + u'/' + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy((QStringList{kTitle} + Rows).join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
        ImportNamed(Name);
    }
    static void ImportNamed(const QString& Name)
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), Name);
        setup.UpdateFile();
    }

    // Starts the program, opens its file, imports it and closes.
    TNewerRun Run()
    {
        TNewerRun v;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            w.meiOpenClick();
            if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
            }
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                QString r;
                v.Results << (w.ImpManager()->Results().TryGetValue(row, r) ? r : QStringLiteral("<none>"));
            }
            v.RestFile = w.LastRestFile();
            QFile log(w.ImpManager()->ErrLogFilename());
            if (log.open(QIODevice::ReadOnly))
                v.ErrLog = plat::FromSystemCodePageLossy(log.readAll());
            w.close();
        };
        ProgramMain(hooks);
        return v;
    }

    // The rest file of a run copied into the import folder, the next start's
    // file.
    void ImportRestFile(const TNewerRun& Run)
    {
        ASSERT_FALSE(Run.RestFile.isEmpty());
        const QString name = QFileInfo(Run.RestFile).fileName();
        ASSERT_TRUE(QFile::copy(Run.RestFile, ImportDir + u'/' + name));
        ImportNamed(name);
    }

    // Waits for the clock's next second: the memory notes times to the
    // second, and a row noted within the moment's own second is not known
    // to be after it. Imports at a site are minutes apart.
    static void NextSecond()
    {
        const QString now = RunStamp();
        for (int waited = 0; RunStamp() == now && waited < 300; ++waited)
            QThread::msleep(10);
    }

    // The name and quantity of a part.
    QString Part(const QString& SeizoNo, const QString& Buban) const
    {
        QStringList rows;
        QString error;
        EXPECT_TRUE(QuerySqliteRows(Server->DbPath(),
                                    QStringLiteral("SELECT BUNM, SURYO FROM BUHINKOMST WHERE SEIZONO = '%1' AND "
                                                   "BUBAN = '%2'")
                                        .arg(SeizoNo, Buban),
                                    rows, &error))
            << error.toStdString();
        return rows.join(u';');
    }

    void Fault(const QByteArray& Rules) const
    {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        ASSERT_EQ(http.Post(Server->BaseURL + QStringLiteral("/api/test/faults"), Rules).StatusCode, 200);
    }

    // The questions asked so far, one text each.
    QStringList Questions() const
    {
        QStringList texts;
        for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            if (box.Box.Type == mtConfirmation)
                texts << box.Box.Text;
        return texts;
    }

    static inline const QString kTitle = QStringLiteral("製造番号,部品番号,部品名,数量,工程パターン");

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
    QString ImportDir;
    QString LogDir;
};

// A machine of its own host name for as long as the object lives.
class TOtherPc
{
public:
    TOtherPc()
    {
        auto id = std::make_unique<plat::FixedMachineIdentity>();
        id->FHostName = QStringLiteral("pc-two");
        FPrevious = plat::SetMachineIdentity(std::move(id));
    }
    ~TOtherPc() { plat::SetMachineIdentity(std::move(FPrevious)); }

private:
    std::unique_ptr<plat::IMachineIdentity> FPrevious;
};

} // namespace

// PC 1's import leaves two update rows of its order to its rest file (the
// order locked); PC 2 then imports the next file, which updates one of
// those parts; PC 1's rest file, imported after it: the part PC 2 set keeps
// PC 2's values and its row is passed over, named with PC 2's import, at
// the question's default answer; the other part takes the rest file's
// values. Answered Yes, the rest file's values go in over PC 2's.
TEST_F(NewerValuesTest, ARestFileLeavesAPartAnotherImportSetSinceAtItsNewerValues)
{
    struct TCase
    {
        const char* What;
        int Answer;
        const char* Order;
        const char* Newer;  // the part PC 2 sets
        const char* Other;  // a part only the rest file sets ("" none)
    };
    const TCase cases[] = {
        {"the default answer", plat::mr::No, "SZ0001", "A-100", "A-110"},
        {"answered Yes", plat::mr::Yes, "SZ0002", "B-200", ""},
    };
    for (const TCase& c : cases) {
        const QString order = QString::fromLatin1(c.Order), newer = QString::fromLatin1(c.Newer),
                      other = QString::fromLatin1(c.Other);
        QStringList rows{order + u',' + newer + QStringLiteral(",旧値,7,PT03")};
        if (!other.isEmpty())
            rows << order + u',' + other + QStringLiteral(",旧値,8,PT03");
        Import(QStringLiteral("parts.csv"), rows);
        Fault(QStringLiteral(R"({"op":"lock","seizono":"%1","action":"status","status":500,"count":1})")
                  .arg(order)
                  .toUtf8());
        const TNewerRun first = Run();
        ASSERT_TRUE(first.Results.value(0).startsWith(QStringLiteral("LK:"))) << c.What;
        NextSecond();
        {
            const TOtherPc pc2;
            Import(QStringLiteral("next.csv"), {order + u',' + newer + QStringLiteral(",新値,9,PT03")});
            EXPECT_EQ(Run().Results, QStringList({"OK:U"})) << c.What;
        }
        // The rest file goes in later, not within PC 2's second: an import
        // of it begun now would not see PC 2's row as newer.
        NextSecond();
        ImportRestFile(first);
        Env->Dialogs().Clear();
        Env->Dialogs().PushAnswer(c.Answer);
        const TNewerRun rest = Run();
        const QStringList asked = Questions();
        ASSERT_EQ(asked.size(), 1) << c.What;
        EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Update rows of this file whose parts another import set "
                                                       "after this file's values were read (")) &&
                    asked[0].contains(QStringLiteral("): 1 (the first, line 2, by the import of next.csv at ")) &&
                    asked[0].contains(QStringLiteral(" on pc-two)")))
            << c.What << ": " << asked[0].toStdString();
        if (c.Answer == plat::mr::No) {
            const QString named = rest.Results.value(0);
            EXPECT_TRUE(named.startsWith(QStringLiteral("SP:Passed over: its part was set after this file's values "
                                                        "were read (")) &&
                        named.contains(QStringLiteral("by the import of next.csv (its line 2) at ")) &&
                        named.contains(QStringLiteral(" on pc-two; this row would put older values back.")))
                << c.What << ": " << named.toStdString();
            EXPECT_EQ(Part(order, newer), QStringLiteral("新値|9")) << c.What;
            EXPECT_EQ(rest.Results.value(1), QStringLiteral("OK:U")) << c.What;
            EXPECT_EQ(Part(order, other), QStringLiteral("旧値|8")) << c.What;
            // Every row went in or was passed over: no rest file again.
            EXPECT_TRUE(rest.RestFile.isEmpty()) << c.What;
        } else {
            EXPECT_EQ(rest.Results, QStringList({"OK:U"})) << c.What;
            EXPECT_EQ(Part(order, newer), QStringLiteral("旧値|7")) << c.What;
        }
    }
}

// PC 1's import begins; before it reaches its order, PC 2's import (begun
// later) stores an update of a part of it, as PC 2's program notes it: PC
// 1's row of that part is passed over when its order is locked, naming PC
// 2's import, and the part keeps PC 2's values; PC 1's row of another part
// of the order goes in.
TEST_F(NewerValuesTest, ARunThatBeganBeforeTheOtherPcsNewerImportPassesItsRowOfThatPartOver)
{
    Import(QStringLiteral("parts.csv"),
           {QStringLiteral("SZ0001,A-100,旧値,7,PT03"), QStringLiteral("SZ0001,A-110,旧値,8,PT03")});
    bool storedByPc2 = false;
    TImportRunRecord::SetEntryHookForTests([&](const QByteArray& Entry) {
        if (storedByPc2 || !Entry.startsWith("lock\tSZ0001"))
            return 0;
        storedByPc2 = true;
        NextSecond();
        // PC 2's save of A-100 and its note, as PC 2's program writes them.
        Server->RunSql(QStringLiteral(
            "UPDATE BUHINKOMST SET BUNM = '新値', SURYO = 9 WHERE SEIZONO = 'SZ0001' AND BUBAN = 'A-100'"));
        const TOtherPc pc2;
        TStoredRowsNote note;
        note.Begin(LogDir, QStringLiteral("/pc2/next.csv"), RunStamp(),
                   {{2, TRowKey{QByteArray(32, 'n'), 1}}});
        note.NoteParts({{2, PartDigestOf(QStringLiteral("SEIZONO=SZ0001\nBUBAN=A-100\n"))}});
        QString error;
        EXPECT_TRUE(note.Note({2}, error)) << error.toStdString();
        return 0;
    });
    const TNewerRun run = Run();
    TImportRunRecord::SetEntryHookForTests({});
    ASSERT_TRUE(storedByPc2);
    // Nothing was newer at the click: no question.
    EXPECT_TRUE(Questions().isEmpty()) << Questions().join(u'\n').toStdString();
    ASSERT_EQ(run.Results.size(), 2);
    EXPECT_TRUE(run.Results[0].startsWith(QStringLiteral("SP:Passed over: its part was set after this file's values")) &&
                run.Results[0].contains(QStringLiteral("by the import of next.csv (its line 2) at ")) &&
                run.Results[0].contains(QStringLiteral(" on pc-two;")))
        << run.Results[0].toStdString();
    EXPECT_EQ(run.Results[1], QStringLiteral("OK:U"));
    EXPECT_EQ(Part(QStringLiteral("SZ0001"), QStringLiteral("A-100")), QStringLiteral("新値|9"));
    EXPECT_EQ(Part(QStringLiteral("SZ0001"), QStringLiteral("A-110")), QStringLiteral("旧値|8"));
}
