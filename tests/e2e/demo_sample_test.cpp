// The sample parts file that the demo puts in its import folder, held against
// the demo site it is meant for: the program's own reader must take it, and
// every order, part and pattern code in it must be one the site has (but for
// the one unknown order the sample shows on purpose).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QScreen>
#include <QRawFont>
#include <QTableView>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <set>

#include "app/frm_qtx4410.h"
#include "app/program_start.h"
#include "common/helvin_dm.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "e2e/e2e_support.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_csv_file_setting.h"
#include "qtxcommon/frm_qtx4420.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "util/hv_resource.h"

namespace {

const QString kSamplePath = QStringLiteral(QTX_SOURCE_DIR "/resources/demo/demo_parts.csv");

// The column selection the demo presets, in the order of the sample's fields.
enum TSampleField
{
    fSeizoNo,
    fBuban,
    fBuCd,
    fBuNm,
    fZuban,
    fSuryo,
    fZaisitu,
    fCyakuYmd,
    fNoukiYmd,
    fKoteiPtnCd,
    fFieldCount
};

struct TSampleRow
{
    int LineNo = 0;
    QStringList Fields;
    const QString& operator[](TSampleField f) const { return Fields[f]; }
};

QString Sql(const QString& Text)
{
    return u'\'' + QString(Text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Whether the count query answers Expected, asked of the site database as it
// stands: a temporary table whose check fails on any other count.
bool CountIs(const TStandInServer& Server, const QString& CountQuery, int Expected, QString* Error)
{
    return Server.RunSql(QStringLiteral("CREATE TEMP TABLE expected_count (n INTEGER CHECK (n = %1)); "
                                        "INSERT INTO expected_count %2;")
                             .arg(Expected)
                             .arg(CountQuery),
                         Error);
}

class DemoSample : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resource texts the import manager names its blank column with.
        plat::SetAppDirOverride(FApp.Path());
        FreeHVResource();
        plat::SetSystemCodePage(QStringLiteral("CP932"));
    }
    void TearDown() override
    {
        plat::SetSystemCodePage(QString());
        FreeHVResource();
        plat::SetAppDirOverride(QString());
    }

    // The data rows as the program's reader gives them (the title row skipped).
    std::vector<TSampleRow> ReadRows(QStringList* Title = nullptr)
    {
        std::vector<TSampleRow> rows;
        TCsvFile csv(kSamplePath);
        for (; !csv.Eof(); csv.Next()) {
            QStringList fields;
            for (int i = 0; i < fFieldCount; ++i)
                fields << csv.GetFields(i).AsString();
            if (csv.LineNo() == 1) {
                if (Title)
                    *Title = fields;
                continue;
            }
            rows.push_back({static_cast<int>(csv.LineNo()), fields});
        }
        return rows;
    }

    TAppFolder FApp{QStringLiteral("https://127.0.0.1:1")};
};

// CP932 bytes (strictly), CR LF line ends, one title row naming the columns
// in Japanese, and data rows of ten fields at most.
TEST_F(DemoSample, IsACp932FileWithOneTitleRow)
{
    QFile file(kSamplePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "a line ends without CR LF";
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n")) << "a lone CR";
    QString text;
    ASSERT_NO_THROW(text = plat::FromSystemCodePage(bytes));
    EXPECT_TRUE(text.contains(QStringLiteral("ソケット"))) << "a trail byte 0x5C is in the sample on purpose";

    QStringList title;
    const std::vector<TSampleRow> rows = ReadRows(&title);
    EXPECT_EQ(title.join(u',').toStdString(), "製造番号,部品番号,部品コード,部品名,図番,数量,材質,着手日,納期,工程パターン");
    ASSERT_GE(rows.size(), 6u);
    TCsvFile csv(kSamplePath);
    EXPECT_EQ(csv.RecordCount(), static_cast<int>(rows.size()) + 1) << "a blank line would end the import early";
    for (const TSampleRow& row : rows)
        EXPECT_FALSE(row[fSeizoNo].isEmpty()) << "line " << row.LineNo;
}

// The rows show what the demo is for: rows of one order stand together; new
// parts from patterns, one part number already in its order (updated, as the
// preset turns the unique part numbers on) and one order the site lacks.
// Codes are looked up in a fresh demo site; dates and quantities read as the
// import reads them with the site's date layout.
TEST_F(DemoSample, FitsTheDemoSite)
{
    TStandInServer server(TStandInOptions::FixedAt(QStringLiteral("2026-12-14 09:00:00")));
    ASSERT_TRUE(server.Running());
    QString error;
    ASSERT_TRUE(CountIs(server, QStringLiteral("SELECT COUNT(*) FROM SETTINGMST WHERE SETTING = 'YMD=yyyy/mm/dd'"), 1,
                        &error))
        << error.toStdString();
    TImportManager manager(QStringLiteral("TFrmQtx4410"));
    manager.DateFormat = QStringLiteral("yyyy/mm/dd");

    const std::vector<TSampleRow> rows = ReadRows();
    std::set<QString> finishedOrders, unknownOrders;
    std::map<QString, int> bubanRows; // order + part number: rows naming it
    QString current;
    int updates = 0, newFromPattern = 0;
    for (const TSampleRow& row : rows) {
        const std::string where = "line " + std::to_string(row.LineNo);
        const QString& order = row[fSeizoNo];
        if (order != current) {
            EXPECT_FALSE(finishedOrders.count(order)) << where << ": the rows of " << order.toStdString() << " are split";
            finishedOrders.insert(current);
            current = order;
        }
        if (!CountIs(server, QStringLiteral("SELECT COUNT(*) FROM SEIZOMST WHERE SEIZONO = %1").arg(Sql(order)), 1,
                     nullptr)) {
            unknownOrders.insert(order);
            EXPECT_TRUE(CountIs(server,
                                QStringLiteral("SELECT COUNT(*) FROM SEIZOMST WHERE SEIZONO = %1").arg(Sql(order)), 0,
                                &error))
                << where << ": " << error.toStdString();
            continue;
        }
        if (!row[fBuCd].isEmpty()) {
            EXPECT_TRUE(CountIs(server, QStringLiteral("SELECT COUNT(*) FROM BUHINMST WHERE BUCD = %1").arg(Sql(row[fBuCd])),
                                1, &error))
                << where << ": part code " << row[fBuCd].toStdString() << " " << error.toStdString();
        }
        if (!row[fKoteiPtnCd].isEmpty()) {
            EXPECT_TRUE(CountIs(server,
                                QStringLiteral("SELECT COUNT(*) FROM KPTNMST WHERE KPSEQNO = 0 AND KOTEIPTNCD = %1")
                                    .arg(Sql(row[fKoteiPtnCd])),
                                1, &error))
                << where << ": pattern " << row[fKoteiPtnCd].toStdString() << " " << error.toStdString();
        }
        ASSERT_FALSE(row[fBuban].isEmpty()) << where;
        ++bubanRows[order + u'\t' + row[fBuban]];
        const QString inOrder = QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2")
                                    .arg(Sql(order), Sql(row[fBuban]));
        if (CountIs(server, inOrder, 1, nullptr))
            ++updates;
        else if (!row[fKoteiPtnCd].isEmpty())
            ++newFromPattern;
        for (TSampleField f : {fCyakuYmd, fNoukiYmd})
            EXPECT_GT(manager.AsDateTime(row[f]), 0) << where;
        bool number = false;
        EXPECT_GT(row[fSuryo].toDouble(&number), 0) << where;
        EXPECT_TRUE(number) << where;
    }
    EXPECT_EQ(updates, 1);
    EXPECT_GE(newFromPattern, 3);
    ASSERT_EQ(unknownOrders.size(), 1u);
    EXPECT_EQ(unknownOrders.begin()->toStdString(), "SZ9999");
    for (const auto& [key, count] : bubanRows)
        EXPECT_EQ(count, 1) << key.toStdString() << ": a part number twice would update the part just added";
}

// What the program shows after Open with the demo's settings.
struct TOpenedSample
{
    bool Seen = false;
    QString FileCaption;
    int TitleRows = -1;
    bool UniqueBuban = false;
    QStringList Columns; // the field names heading the grid
    int Rows = 0;
    QString FirstOrder, LastOrder;
    int LockFiles = 0;
    QStringList Results; // after the import, per row
    QStringList NarrowColumns; // after the import: columns that cut a text
    QStringList ColumnsOutside; // after the import: columns not wholly in the window
    int WindowWidth = 0;
    QFont GridFont;
    // The program's own dialogs as the demo's planner meets them.
    bool ColumnsDialogIsTheProgramsOwn = false; // the parts import's, with its part-number options
    bool ColumnsDialogUpdateTicked = false;
    QString FileSettingsFolder;
};

// The columns of the grid that cut their header or one of their cells: the
// message column (the last) must be 256 pixels wide at least, every other one
// wide enough for its texts and the cell's margins.
QStringList NarrowColumns(TFrmQtx4410& W)
{
    QStringList narrow;
    const TImportPreviewModel& grid = *W.Preview();
    const QFontMetrics regular(W.stgImport->font());
    QFont boldFont = W.stgImport->font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    const int last = grid.ColCount() - 1;
    for (int c = 1; c <= last; ++c) {
        const int width = W.stgImport->columnWidth(c);
        if (c == last && c == W.MessageCol()) {
            if (width < 256)
                narrow << QStringLiteral("message column %1 px").arg(width);
            continue;
        }
        int needed = regular.horizontalAdvance(grid.HeaderText(c));
        for (int row = 1; row < grid.RowCount(); ++row) {
            const TFrmBaseImport::TCellStyle style = W.CellStyle(c, row);
            needed = std::max(needed, (style.Bold ? bold : regular).horizontalAdvance(style.Text));
        }
        // The cell's text starts a few pixels in and keeps a few at the end.
        if (width < needed + 8)
            narrow << QStringLiteral("column %1 (%2): %3 px for %4 px of text")
                          .arg(c)
                          .arg(grid.HeaderText(c))
                          .arg(width)
                          .arg(needed);
    }
    return narrow;
}

// The screen of the demo's virtual display (scripts/demo starts Xvfb at this size).
const QSize kDemoScreen(1280, 1024);

// Runs the current test again in a child process of this test program whose
// offscreen screen has the demo's size; the child's output on failure.
void RunOnDemoScreen()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("{\"screens\": [{\"name\": \"demo\", \"x\": 0, \"y\": 0, \"width\": %1, "
                               "\"height\": %2, \"logicalDpi\": 96}]}")
                    .arg(kDemoScreen.width())
                    .arg(kDemoScreen.height())
                    .toUtf8());
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QTX_TEST_ON_DEMO_SCREEN"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(info->test_suite_name()),
                                                            QString::fromUtf8(info->name()))});
    ASSERT_TRUE(child.waitForFinished(280000)) << "the run on the demo's screen did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The columns of the grid that do not lie wholly within the window.
QStringList ColumnsOutside(TFrmQtx4410& W)
{
    QStringList outside;
    const int right = W.stgImport->viewport()->width();
    for (int c = 0; c <= W.MessageCol(); ++c) {
        const int end = W.stgImport->columnViewportPosition(c) + W.stgImport->columnWidth(c);
        if (W.stgImport->columnViewportPosition(c) < 0 || end > right)
            outside << QStringLiteral("column %1 (%2) ends at %3 of %4 px")
                           .arg(c)
                           .arg(W.Preview()->HeaderText(c))
                           .arg(end)
                           .arg(right);
    }
    return outside;
}

// The settings the demo writes are the ones the program reads: the program,
// started in-process against a fresh demo site in an application folder that
// scripts/demo-import prepared, opens the sample with Open alone, without a
// message, its title row skipped and the sample's columns selected. It runs
// on a screen of the demo's size, where the window, with no position stored
// yet, opens wide enough for every preset column and the message column.
TEST(DemoImport, ThePresetSettingsOpenTheSampleInTheProgram)
{
    if (QGuiApplication::primaryScreen()->size() != kDemoScreen) {
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("QTX_TEST_ON_DEMO_SCREEN")) << "the demo's screen was not set up";
        RunOnDemoScreen();
        return;
    }
    TStandInServer server(E2EStandInOptions());
    ASSERT_TRUE(server.Running()) << "the stand-in server did not start";
    TAppFolder folder(server.BaseURL);
    QTemporaryDir importDir;
    ASSERT_TRUE(importDir.isValid());
    const QString import = importDir.filePath(QStringLiteral("import"));

    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(QTX_SOURCE_DIR "/scripts/demo-import"), folder.Path(), import,
                                          QStringLiteral("qtx4400")});
    ASSERT_TRUE(script.waitForFinished(10000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAll().toStdString();

    // The seams a program run touches, put back afterwards.
    plat::SetAppDirOverride(folder.Path());
    std::unique_ptr<plat::IMachineIdentity> previousIdentity =
        plat::SetMachineIdentity(std::make_unique<plat::FixedMachineIdentity>());
    const QString previousCa = plat::HttpCaFile();
    TOpenedSample opened;
    int messages = 0;
    {
        plat::ScopedRecordingDialogs dialogs;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410* w = FrmQtx4410;
            if (w) {
                // The dialogs the user's guide shows, rendered from this
                // program's window with the demo's settings (build/gallery/demo).
                const QString gallery = QStringLiteral(QTX_BINARY_DIR "/gallery/demo");
                QDir().mkpath(gallery);
                {
                    std::unique_ptr<TFrmQtxColSelect> columns = w->PrepareColSelectForm();
                    const auto* own = dynamic_cast<TFrmQTX4420*>(columns.get());
                    opened.ColumnsDialogIsTheProgramsOwn = own && own->chbUniqueBuban->isVisibleTo(columns.get());
                    opened.ColumnsDialogUpdateTicked = own && own->chbUniqueBuban->isChecked();
                    columns->show();
                    EXPECT_TRUE(columns->grab().toImage().save(gallery + QStringLiteral("/demo_columns.png")));
                }
                {
                    std::unique_ptr<TFrmQtxCsvFileSetting> settings = w->PrepareFileSetting();
                    opened.FileSettingsFolder = settings->edsCsvFileFolder->text();
                    settings->show();
                    EXPECT_TRUE(settings->grab().toImage().save(gallery + QStringLiteral("/demo_file_settings.png")));
                }
                w->meiOpenClick();
                opened.Seen = true;
                opened.FileCaption = w->labCsvFile->Caption();
                opened.TitleRows = w->ImpManager()->TitleRowCount;
                opened.UniqueBuban = w->Checked_UniqueBuban();
                const TImportPreviewModel* grid = w->Preview();
                for (int c = w->StartCol(); c < grid->ColCount(); ++c)
                    if (const TColumnInfo* info = grid->HeaderObject(c))
                        opened.Columns << info->FieldNM;
                opened.Rows = grid->RowCount() - 1;
                opened.FirstOrder = grid->Cell(w->StartCol(), 1);
                opened.LastOrder = grid->Cell(w->StartCol(), opened.Rows);
                opened.LockFiles = static_cast<int>(QDir(import).entryList({QStringLiteral("*Lockfile*")}).size());
                // And the import does what the sample promises.
                w->meiImportClick();
                w->WaitForRun();
                for (int row = 1; row <= opened.Rows; ++row) {
                    QString r;
                    opened.Results << (w->ImpManager()->Results().TryGetValue(row, r) ? r.left(4) : QString());
                }
                opened.NarrowColumns = NarrowColumns(*w);
                opened.ColumnsOutside = ColumnsOutside(*w);
                opened.WindowWidth = w->width();
                opened.GridFont = w->stgImport->font();
                // The window after the import at the size it opened with, for the reviewer.
                const QString dir = QStringLiteral(QTX_BINARY_DIR "/gallery/demo");
                QDir().mkpath(dir);
                EXPECT_TRUE(w->grab().toImage().save(dir + QStringLiteral("/demo_import_after_run.png")));
            }
            std::raise(SIGTERM);
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        messages = static_cast<int>(dialogs->CallsOf(plat::RecordingDialogs::Kind::MessageBox).size());
    }
    plat::SetHttpCaFile(previousCa);
    plat::SetMachineIdentity(std::move(previousIdentity));
    plat::SetAppDirOverride(QString());
    plat::ClearHttpCookies();
    ApplicationResetTerminated();

    ASSERT_TRUE(opened.Seen) << "the main window never showed";
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(opened.FileCaption.toStdString(), (import + QStringLiteral("/demo_parts.csv")).toStdString());
    EXPECT_EQ(opened.TitleRows, 1);
    EXPECT_TRUE(opened.UniqueBuban);
    // The pictures the guide points to are of this program's dialogs.
    EXPECT_TRUE(opened.ColumnsDialogIsTheProgramsOwn);
    EXPECT_TRUE(opened.ColumnsDialogUpdateTicked);
    EXPECT_EQ(opened.FileSettingsFolder.toStdString(), import.toStdString());
    EXPECT_EQ(opened.Columns.join(u',').toStdString(),
              "SEIZONO,BUBAN,BUCD,BUNM,ZUBAN,SURYO,ZAISITU,CYAKUYMD,NOUKIYMD,KOTEIPTNCD");
    EXPECT_EQ(opened.Rows, 8);
    EXPECT_EQ(opened.FirstOrder.toStdString(), "SZ0001");
    EXPECT_EQ(opened.LastOrder.toStdString(), "SZ9999");
    // Open took the import folder's lock file; closing gave it back.
    EXPECT_EQ(opened.LockFiles, 1);
    EXPECT_TRUE(QDir(import).entryList({QStringLiteral("*Lockfile*")}).isEmpty());
    // New parts from patterns, the update of A-110, and the unknown order.
    EXPECT_EQ(opened.Results.join(u',').toStdString(), "OK:I,OK:I,OK:U,OK:I,OK:I,OK:I,OK:I,NG:O");
    // The preset widths show every caption, value and result.
    EXPECT_TRUE(opened.NarrowColumns.isEmpty()) << opened.NarrowColumns.join(QStringLiteral("; ")).toStdString();
    // ... and every one of them, the message column too, lies within the window, which lies within the screen.
    EXPECT_TRUE(opened.ColumnsOutside.isEmpty()) << opened.ColumnsOutside.join(QStringLiteral("; ")).toStdString();
    EXPECT_LE(opened.WindowWidth, kDemoScreen.width());

    // The grid's font (with the fallback Qt takes for Japanese) has a glyph for
    // every kana and kanji of the sample's part names and title.
    const QRawFont japanese = QRawFont::fromFont(opened.GridFont, QFontDatabase::Japanese);
    ASSERT_TRUE(japanese.isValid());
    QString missing;
    TCsvFile csv(kSamplePath);
    for (; !csv.Eof(); csv.Next())
        for (int i = 0; i < csv.FieldCount(); ++i)
            for (QChar ch : csv.GetFields(i).AsString())
                if (ch.unicode() >= 0x3000 && !japanese.supportsCharacter(ch) && !missing.contains(ch))
                    missing += ch;
    EXPECT_TRUE(missing.isEmpty()) << "no glyph for " << missing.toStdString() << " in "
                                   << japanese.familyName().toStdString();
}

} // namespace
