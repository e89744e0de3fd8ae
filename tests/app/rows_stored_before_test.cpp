// The rows imports stored before, end to end: the real program (in process,
// offscreen) against the stand-in server, the error log's folder shared as
// two PCs share it. A row is known by what it stores (an empty value is no
// value where the import stores nothing for it), and a file is judged as a
// whole: its own earlier imports' rows are passed over, a row that only
// equals a row of another file is stored.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <map>
#include <memory>

#include "app/frm_qtx4410.h"
#include "app/program_start.h"
#include "controls/hv_label.h"
#include "e2e/e2e_support.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"
#include "program_run_env.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_stored_rows.h"
#include "support/test_helpers.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/orvel_messages.h"

namespace {

struct TRun
{
    QStringList Results; // per data row
    QString Progress;
    QString InfoLog;
    QString Boxes; // the texts of the message boxes of this run
    // Captions, taken while the program's texts are loaded.
    std::map<QString, QString> Texts;
    QString Text(const char* Key) const
    {
        const auto it = Texts.find(QString::fromLatin1(Key));
        return it == Texts.end() ? QString() : it->second;
    }
};

class RowsStoredBeforeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A signal an earlier test sent leaves the program's requests cancelled.
        plat::ResetHttpCancelForTest();
        Server = std::make_unique<TStandInServer>(E2EStandInOptions());
        ASSERT_TRUE(Server->Running()) << "the stand-in server did not start";
        App = std::make_unique<TAppFolder>(Server->BaseURL);
        Env = std::make_unique<TProgramRunEnv>(App->Path());
        plat::SetHttpCaFile(TestCaFile());
        ImportDir = App->Path() + QStringLiteral("/in");
        const QString backup = App->Path() + QStringLiteral("/backup");
        const QString logs = App->Path() + QStringLiteral("/sharedlog");
        for (const QString& dir : {ImportDir, backup, logs})
            QDir().mkpath(dir);
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        const QString s = QStringLiteral("TFrmQtx4410");
        setup.WriteString(s, QStringLiteral("CsvFileFolderPath"), ImportDir);
        setup.WriteString(s, QStringLiteral("CsvFileNM"), QStringLiteral("parts.csv"));
        setup.WriteInteger(s, QStringLiteral("FILEOPEKBN"), fokMove);
        setup.WriteString(s, QStringLiteral("AfterMoveFolderPath"), backup);
        setup.WriteString(s, QStringLiteral("ErrLogFolderPath"), logs);
        setup.UpdateFile();
        Columns(kColumns, false);
    }
    void TearDown() override
    {
        Env.reset();
        App.reset();
        Server.reset();
    }

    // The Columns dialog's choice: the columns in this order, one title
    // row, and "Update the same part number".
    static void Columns(const QStringList& Names, bool UniqueBuban)
    {
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        grid.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), 1);
        grid.WriteInteger(QStringLiteral("SELECT_COLUMNS"), QStringLiteral("COLUMN_COUNT"), Names.size());
        for (int i = 0; i < Names.size(); ++i)
            grid.WriteString(QStringLiteral("SELECT_COLUMNS"), QString::asprintf("FIELDNAME%.3d", i + 1), Names[i]);
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), UniqueBuban);
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("SAME_BUBAN_NG"), false);
        grid.UpdateFile();
    }

    // The file Name in Folder (the import folder by default), a title line
    // and Lines, in the system code page with CR LF; the next start opens it.
    void File(const QString& Name, const QStringList& Lines, const QString& Folder = QString())
    {
        const QString dir = Folder.isEmpty() ? ImportDir : Folder;
        QFile f(dir + u'/' + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(plat::ToSystemCodePageLossy((QStringList{QStringLiteral("title")} + Lines).join(QStringLiteral("\r\n")) +
                                            QStringLiteral("\r\n")));
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), dir);
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), Name);
        setup.UpdateFile();
    }

    // Starts the program, opens the file, imports it (the boxes answered
    // by Answers in turn, then by their default buttons) and closes.
    TRun Run(const std::vector<int>& Answers = {})
    {
        Env->Dialogs().Clear();
        for (const int a : Answers)
            Env->Dialogs().PushAnswer(a);
        TRun r;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            for (const char* key : {"PASSEDOVER", "PASSEDOVEREQUAL", "KEN", "KEN1"})
                r.Texts[QString::fromLatin1(key)] = gloOrvelLib_GetCaption(QString::fromLatin1(key));
            w.meiOpenClick();
            EXPECT_NE(w.CsvFile(), nullptr);
            if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
            }
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                QString result;
                r.Results << (w.ImpManager()->Results().TryGetValue(row, result) ? result : QStringLiteral("<none>"));
            }
            r.Progress = w.labProgress->Caption();
            QFile log(w.ImpManager()->LogFileName());
            if (log.open(QIODevice::ReadOnly))
                r.InfoLog = plat::FromSystemCodePageLossy(log.readAll());
            w.close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
            r.Boxes += box.Box.Text + u'\n';
        return r;
    }

    // How many parts of the order have this part number (empty: none) and
    // name.
    int Parts(const QString& Order, const QString& Number, const QString& Name) const
    {
        QStringList rows;
        QString error;
        EXPECT_TRUE(QuerySqliteRows(Server->DbPath(),
                                    QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = '%1' AND "
                                                   "COALESCE(BUBAN, '') = '%2' AND BUNM = '%3'")
                                        .arg(Order, Number, Name),
                                    rows, &error))
            << error.toStdString();
        return rows.value(0).toInt();
    }
    // Parts() of a row "order,number,name,...".
    int Parts(const QString& Row) const
    {
        return Parts(Row.section(u',', 0, 0), Row.section(u',', 1, 1), Row.section(u',', 2, 2));
    }

    static inline const QStringList kColumns = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "KOTEIPTNCD"};

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
    QString ImportDir;
};

// Another PC sharing the error log's folder, for as long as the object lives.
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

} // namespace

// The same rows imported again from a file without its two empty columns
// (Drawing number, Material), the Columns set to match: every row passed
// over by the default answer, none stored twice. With "Update the same part
// number" the rows with a part number may clear those values on their part,
// so they are imported (as updates: still one part each), and the rows
// without part number are passed over.
TEST_F(RowsStoredBeforeTest, AFileWithoutItsEmptyColumnsStoresNoRowAgain)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "ZUBAN", "ZAISITU"};
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update the same part number" : "rows add parts");
        const QString order = update ? QStringLiteral("SZ0002") : QStringLiteral("SZ0003");
        const QStringList rows = {order + QStringLiteral(",E-1,軸,1"), order + QStringLiteral(",E-2,軸受,2"),
                                  order + QStringLiteral(",,座金,4"), order + QStringLiteral(",,座金,4"),
                                  order + QStringLiteral(",,ボルト,8")};
        QStringList withEmpty;
        for (const QString& row : rows)
            withEmpty << row + QStringLiteral(",,");
        Columns(wide, update);
        File(QStringLiteral("template.csv"), withEmpty);
        const TRun first = Run();
        for (const QString& result : first.Results)
            EXPECT_TRUE(result.startsWith(QStringLiteral("OK"))) << result.toStdString();

        Columns(kColumns.mid(0, 4), update);
        File(QStringLiteral("tidied.csv"), rows);
        const TRun again = Run();
        ASSERT_EQ(again.Results.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const bool updates = update && !rows[i].section(u',', 1, 1).isEmpty();
            EXPECT_TRUE(again.Results[i].startsWith(updates ? QStringLiteral("OK:U") : QStringLiteral("SP:")))
                << rows[i].toStdString() << ": " << again.Results[i].toStdString();
            EXPECT_EQ(Parts(rows[i]), rows[i].contains(QStringLiteral("座金")) ? 2 : 1) << rows[i].toStdString();
        }
    }
}

// PC 1 imports its day-3 file; PC 2's day-6 file holds new rows and one
// standard part without part number equal to one of day 3: the default
// answer stores it (a part of its own). A copy of the day-3 file under
// another name on PC 2 passes every row over, naming the import that stored
// it; the kept file re-saved passes its stored rows over; a week's file
// repeating two parts on purpose stores them. Rows passed over as equal to
// other files' rows are counted apart.
TEST_F(RowsStoredBeforeTest, ARowThatOnlyEqualsAnotherFilesRowIsStoredByTheDefaultAnswer)
{
    const QString here = plat::MachineIdentity().HostName();
    const QString standard = QStringLiteral("SZ0001,,標準ボルト,4,");
    QStringList day3;
    for (int i = 1; i <= 6; ++i)
        day3 << QStringLiteral("SZ0001,D3-%1,部品%1,%1,PT01").arg(i);
    day3.insert(3, standard);
    // One row fails (an unknown pattern): the file is kept.
    day3 << QStringLiteral("SZ0002,D3-9,部品9,9,PT99");
    File(QStringLiteral("day3.csv"), day3);
    const TRun first = Run();
    ASSERT_TRUE(first.Results.last().startsWith(QStringLiteral("NG"))) << first.Results.last().toStdString();
    ASSERT_EQ(Parts(standard), 1);

    {
        SCOPED_TRACE("a new day's file on PC 2 with one standard part equal to day 3's");
        const TOtherPC pc2;
        QStringList day6;
        for (int i = 1; i <= 5; ++i)
            day6 << QStringLiteral("SZ0001,D6-%1,部品%1,%1,PT01").arg(i);
        day6.insert(2, standard);
        const QString otherDir = App->Path() + QStringLiteral("/pc2");
        QDir().mkpath(otherDir);
        File(QStringLiteral("day6.csv"), day6, otherDir);
        const TRun day6Run = Run();
        for (const QString& result : day6Run.Results)
            EXPECT_EQ(result, QStringLiteral("OK:I"));
        EXPECT_EQ(Parts(standard), 2);
        // The question named the row and the import of the equal one.
        EXPECT_TRUE(day6Run.Boxes.contains(QStringLiteral("line 4: the import of day3.csv started at")))
            << day6Run.Boxes.toStdString();
        EXPECT_TRUE(day6Run.InfoLog.contains(QStringLiteral("line 4: the import of day3.csv"))) << day6Run.InfoLog.toStdString();

        SCOPED_TRACE("a copy of the day-3 file under another name, on PC 2");
        File(QStringLiteral("copy of day3.csv"), day3, otherDir);
        const TRun copy = Run();
        ASSERT_EQ(copy.Results.size(), day3.size());
        for (int i = 0; i + 1 < day3.size(); ++i) {
            EXPECT_TRUE(copy.Results[i].startsWith(QStringLiteral("SP:")) &&
                        copy.Results[i].contains(QStringLiteral("day3.csv (its line %1)").arg(i + 2)) &&
                        copy.Results[i].contains(here))
                << copy.Results[i].toStdString();
            EXPECT_EQ(Parts(day3[i]), day3[i] == standard ? 2 : 1) << day3[i].toStdString();
        }
        EXPECT_TRUE(copy.Progress.contains(copy.Text("PASSEDOVER") + QStringLiteral(": 7") + copy.Text("KEN")))
            << copy.Progress.toStdString();
    }

    {
        SCOPED_TRACE("the kept file re-saved by a spreadsheet");
        QStringList resaved;
        for (const QString& row : day3)
            resaved << u'"' + row.split(u',').join(QStringLiteral("\",\"")) + u'"';
        File(QStringLiteral("day3.csv"), resaved);
        const TRun kept = Run();
        ASSERT_EQ(kept.Results.size(), day3.size());
        for (int i = 0; i + 1 < day3.size(); ++i) {
            EXPECT_TRUE(kept.Results[i].startsWith(QStringLiteral("SP:"))) << kept.Results[i].toStdString();
            EXPECT_EQ(Parts(day3[i]), day3[i] == standard ? 2 : 1) << day3[i].toStdString();
        }
    }

    {
        SCOPED_TRACE("a week's file repeating two parts on purpose");
        QStringList week;
        for (int i = 1; i <= 8; ++i)
            week << QStringLiteral("SZ0003,W-%1,週部品%1,%1,").arg(i);
        week << day3[0] << day3[4];
        File(QStringLiteral("week.csv"), week);
        const TRun weekRun = Run();
        for (const QString& result : weekRun.Results)
            EXPECT_EQ(result, QStringLiteral("OK:I"));
        EXPECT_EQ(Parts(day3[0]), 2);
        EXPECT_EQ(Parts(day3[4]), 2);
    }

    {
        SCOPED_TRACE("No to All: the standard part taken for the same part, counted apart");
        QStringList day7 = {QStringLiteral("SZ0003,D7-1,部品1,1,"), QStringLiteral("SZ0003,D7-2,部品2,2,"),
                            QStringLiteral("SZ0003,D7-3,部品3,3,"), standard};
        File(QStringLiteral("day7.csv"), day7);
        const TRun day7Run = Run({plat::mr::NoToAll});
        EXPECT_TRUE(day7Run.Results.value(3).startsWith(QStringLiteral("SP:Passed over: this row equals a row")))
            << day7Run.Results.value(3).toStdString();
        EXPECT_EQ(Parts(standard), 2);
        EXPECT_TRUE(day7Run.Progress.contains(day7Run.Text("PASSEDOVEREQUAL") + QStringLiteral(": 1") +
                                              day7Run.Text("KEN1") + u')'))
            << day7Run.Progress.toStdString();
        EXPECT_FALSE(day7Run.Progress.contains(day7Run.Text("PASSEDOVER") + u':'))
            << day7Run.Progress.toStdString();
    }
}

// A row's key holds what its import stores, column by column: an empty
// value keys as the column not selected where the import stores the same
// either way (a new part's text columns, dates and pattern), and apart
// where it does not (a row that may update a part clears the value there;
// an empty quantity is 0, a new part without the column takes the suite's
// default). A value is always a value.
TEST_F(RowsStoredBeforeTest, AnEmptyValueKeysAsNoColumnWhereTheImportStoresTheSame)
{
    struct TColumn
    {
        QString Field;
        QString Value;
    };
    const std::vector<TColumn> all = {
        {"SEIZONO", "SZ0001"},         {"BUBAN", "K-1"},       {"BUCD", "P0001"},   {"BUNM", "軸"},
        {"ZUBAN", "DWG-1"},            {"SURYO", "2"},         {"ZAISITU", "S45C"}, {"CYAKUYMD", "2027/01/11"},
        {"NOUKIYMD", "2027/01/20"},    {"OPTION1", "o1"},      {"OPTION2", "o2"},   {"OPTIONFILE1", "f.pdf"},
        {"KOTEIPTNCD", "PT01"}};
    int cases = 0;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        // Every selectable column is in the table.
        QStringList defined;
        for (int j = 0; j < w.ImpManager()->AllColInfoCount(); ++j)
            defined << w.ImpManager()->GetAllColInfo(j)->FieldNM;
        QStringList listed;
        for (const TColumn& c : all)
            listed << c.Field;
        EXPECT_EQ(defined, listed);
        const QString path = ImportDir + QStringLiteral("/key.csv");
        // The key of a line of these fields under these columns.
        const auto key = [&](const QStringList& Fields, const QStringList& Columns, bool Update) {
            {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(plat::ToSystemCodePageLossy(Fields.join(u',')) + "\r\n");
            }
            TCsvFile csv(path);
            return w.RowKeyText(csv, {{QStringLiteral("columns"), Columns.join(u',')},
                                      {QStringLiteral("UNIQUE_BUBAN"), Update ? QStringLiteral("1") : QStringLiteral("0")}});
        };
        // The order is never empty in a row that stores (the row fails).
        for (std::size_t at = 1; at < all.size(); ++at) {
            const QString field = all[at].Field;
            for (const bool update : {false, true})
                for (const bool partNumber : {false, true}) {
                    if (field == QStringLiteral("BUBAN") && partNumber)
                        continue;
                    QStringList columns, emptyHere, without, withValue;
                    for (std::size_t i = 0; i < all.size(); ++i) {
                        const QString value =
                            all[i].Field == QStringLiteral("BUBAN") && !partNumber ? QString() : all[i].Value;
                        columns << all[i].Field;
                        emptyHere << (i == at ? QString() : value);
                        withValue << (i == at ? all[i].Value : value);
                        if (i != at)
                            without << value;
                    }
                    QStringList others = columns;
                    others.removeAt(static_cast<qsizetype>(at));
                    const bool same = field == QStringLiteral("BUBAN") || field == QStringLiteral("KOTEIPTNCD") ||
                                      (field != QStringLiteral("SURYO") && !(update && partNumber));
                    const std::string what = field.toStdString() + (update ? ", updating" : ", adding") +
                                             (partNumber ? ", with a part number" : ", without part number");
                    EXPECT_EQ(key(emptyHere, columns, update) == key(without, others, update), same) << what;
                    EXPECT_NE(key(withValue, columns, update), key(without, others, update)) << what << ": a value";
                    ++cases;
                }
        }
        // Blanks in a date are no date.
        EXPECT_EQ(key({"SZ0001", "", "軸", "1", "  "}, {"SEIZONO", "BUBAN", "BUNM", "SURYO", "CYAKUYMD"}, false),
                  key({"SZ0001", "", "軸", "1"}, {"SEIZONO", "BUBAN", "BUNM", "SURYO"}, false));
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_EQ(cases, 11 * 4 + 2);
}

// Rows an earlier version noted, which wrote every empty column into a
// row's key: a file imported before the update is known after it, so its
// rows are not stored a second time.
TEST_F(RowsStoredBeforeTest, RowsAnEarlierVersionNotedAreKnownAfterTheUpdate)
{
    const QStringList wide = {"SEIZONO", "BUBAN", "BUNM", "SURYO", "ZUBAN", "ZAISITU"};
    const QStringList rows = {QStringLiteral("SZ0003,V-1,軸,1,,"), QStringLiteral("SZ0003,,座金,4,,"),
                              QStringLiteral("SZ0003,,座金,4,,")};
    Columns(wide, false);
    File(QStringLiteral("before.csv"), rows);
    // The earlier version's import: its rows noted under their former keys
    // (the parts themselves are left out: only what the memory holds counts).
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        TCsvFile csv(ImportDir + QStringLiteral("/before.csv"));
        const TRunSettings settings = {{QStringLiteral("columns"), wide.join(u',')},
                                       {QStringLiteral("UNIQUE_BUBAN"), QStringLiteral("0")}};
        const std::map<int, TRowKey> keys =
            RowKeysOfFile(csv, {2, 3, 4}, settings, {}, [&](const TCsvFile& Line, const TRunSettings& Settings) {
                return w.FormerRowKeyText(Line, Settings);
            });
        TStoredRowsNote note;
        note.Begin(App->Path() + QStringLiteral("/sharedlog"), ImportDir + QStringLiteral("/before.csv"),
                   QStringLiteral("20270104-090000"), keys);
        QString error;
        EXPECT_TRUE(note.Note({2, 3, 4}, error)) << error.toStdString();
        w.close();
    };
    ASSERT_EQ(ProgramMain(hooks), 0);
    const TRun again = Run();
    ASSERT_EQ(again.Results.size(), rows.size());
    for (const QString& result : again.Results)
        EXPECT_TRUE(result.startsWith(QStringLiteral("SP:")) && result.contains(QStringLiteral("before.csv")))
            << result.toStdString();
    EXPECT_EQ(Parts(rows[1]), 0);
}
