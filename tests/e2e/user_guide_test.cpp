// The user's guide (docs/USER-GUIDE.md) holds true of the program: every
// example file it shows is imported by the real program (in process,
// offscreen) into a fresh demo site of the stand-in server over HTTPS, with
// the settings the guide names, and each row's result, message and stored
// part, the summary, the logs and what became of the file are compared with
// what the guide states next to the example. The guide's tables of columns
// and limits are held against the program's own definitions.
//
// The guide marks what the test reads with HTML comments:
//   <!-- example NAME: file=F title=0|1 columns=A,B,.. options=none|unique|refuse after=move|delete
//                      [lock=ORDER] [codepage=NAME] [close=lock|read|save:N] -->
//        (close: Close answered Yes as the Nth such request starts)
//     followed by a fenced block: the file's lines;
//   <!-- results NAME -->   a table: Line | Result | Message | Stored, one row
//                           for every row of the grid ("—" as the result: the
//                           line is no row of the grid, a title line);
//   <!-- summary NAME -->   the summary line, in backticks;
//   <!-- file NAME -->      a line saying "deleted", "moved" or "kept" (one of
//                           them); an error-log line it quotes ("Line N:...")
//                           is in the error log;
//   <!-- errlog NAME -->, <!-- infolog NAME -->  a fenced block of log lines;
//   <!-- columns -->, <!-- limits -->, <!-- messages -->  tables.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/frm_qtx4410.h"
#include "app/program_run_env.h"
#include "app/program_start.h"
#include "controls/hv_label.h"
#include "e2e/e2e_support.h"
#include "platform/codepage.h"
#include "platform/http_client.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_base_import.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "support/raw_session.h"
#include "support/test_helpers.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"
#include "util/hv_resource.h"
#include "util/orvel_identity.h"

namespace {

const QString kGuidePath = QStringLiteral(QTX_SOURCE_DIR "/docs/USER-GUIDE.md");

struct TGuideRow
{
    int Line = 0;
    QString Result, Message, Stored;
};

struct TGuideExample
{
    QString Name;
    std::map<QString, QString> Settings; // file, title, columns, options, after, lock
    QStringList Lines;                   // the file, line by line
    std::vector<TGuideRow> Rows;
    QString Summary;
    QString FileFate; // "deleted", "moved" or "kept"
    QStringList QuotedLogLines; // error-log lines the file's paragraph quotes
    QStringList ErrLog, InfoLog;

    QString Setting(const char* Key) const
    {
        const auto it = Settings.find(QString::fromLatin1(Key));
        return it == Settings.end() ? QString() : it->second;
    }
    QStringList Columns() const { return Setting("columns").split(u','); }
    int ColumnOf(const char* Field) const { return static_cast<int>(Columns().indexOf(QString::fromLatin1(Field))); }
};

// The guide, split into what its markers point at.
class TGuide
{
public:
    TGuide()
    {
        QFile file(kGuidePath);
        if (file.open(QIODevice::ReadOnly))
            FLines = QString::fromUtf8(file.readAll()).split(u'\n');
        static const QRegularExpression marker(QStringLiteral("^<!-- (\\w+)(?: ([\\w-]+))?:? ?(.*?) ?-->$"));
        for (int i = 0; i < FLines.size(); ++i) {
            const QRegularExpressionMatch m = marker.match(FLines[i].trimmed());
            if (!m.hasMatch())
                continue;
            const QString kind = m.captured(1), name = m.captured(2), rest = m.captured(3);
            if (kind == u"columns" || kind == u"limits" || kind == u"messages") {
                FTables[kind] = TableAfter(i);
                continue;
            }
            TGuideExample& e = Example(name);
            if (kind == u"example") {
                for (const QString& pair : rest.split(u' ', Qt::SkipEmptyParts))
                    e.Settings[pair.section(u'=', 0, 0)] = pair.section(u'=', 1);
                e.Lines = BlockAfter(i);
            } else if (kind == u"results") {
                for (const QStringList& cells : TableAfter(i))
                    e.Rows.push_back({cells.value(0).toInt(), cells.value(1), cells.value(2), cells.value(3)});
            } else if (kind == u"summary") {
                e.Summary = NextText(i).remove(u'`');
            } else if (kind == u"file") {
                // The paragraph's words: exactly one fate, or the fate is
                // left unknown and the example fails.
                const QString text = ParagraphAfter(i);
                static const QRegularExpression word(QStringLiteral("\\b(deleted|moved|kept)\\b"));
                QStringList fates;
                for (auto it = word.globalMatch(text); it.hasNext();)
                    fates << it.next().captured(1);
                fates.removeDuplicates();
                e.FileFate = fates.size() == 1 ? fates.first() : QStringLiteral("unclear: ") + fates.join(u',');
                static const QRegularExpression quoted(QStringLiteral("\"(Line \\d+:[^\"]*)\""));
                for (auto it = quoted.globalMatch(text); it.hasNext();)
                    e.QuotedLogLines << it.next().captured(1);
            } else if (kind == u"errlog") {
                e.ErrLog = BlockAfter(i);
            } else if (kind == u"infolog") {
                e.InfoLog = BlockAfter(i);
            }
        }
    }

    bool Read() const { return !FLines.isEmpty(); }
    const std::vector<TGuideExample>& Examples() const { return FExamples; }
    const TGuideExample* Find(const QString& Name) const
    {
        for (const TGuideExample& e : FExamples)
            if (e.Name == Name)
                return &e;
        return nullptr;
    }
    std::vector<QStringList> Table(const QString& Name) const
    {
        const auto it = FTables.find(Name);
        return it == FTables.end() ? std::vector<QStringList>() : it->second;
    }

private:
    TGuideExample& Example(const QString& Name)
    {
        for (TGuideExample& e : FExamples)
            if (e.Name == Name)
                return e;
        FExamples.push_back(TGuideExample{});
        FExamples.back().Name = Name;
        return FExamples.back();
    }
    // The lines of the first fenced block after line At.
    QStringList BlockAfter(int At) const
    {
        QStringList block;
        int i = At + 1;
        while (i < FLines.size() && !FLines[i].startsWith(QStringLiteral("```")))
            ++i;
        for (++i; i < FLines.size() && !FLines[i].startsWith(QStringLiteral("```")); ++i)
            block << FLines[i];
        return block;
    }
    // The cells of the table rows after line At (header and rule left out).
    std::vector<QStringList> TableAfter(int At) const
    {
        std::vector<QStringList> rows;
        int i = At + 1;
        while (i < FLines.size() && !FLines[i].startsWith(u'|'))
            ++i;
        for (i += 2; i < FLines.size() && FLines[i].startsWith(u'|'); ++i) {
            QStringList cells = FLines[i].split(u'|');
            cells.removeFirst();
            cells.removeLast();
            for (QString& c : cells)
                c = c.trimmed();
            rows.push_back(cells);
        }
        return rows;
    }
    // The paragraph after line At, its lines joined by blanks.
    QString ParagraphAfter(int At) const
    {
        QStringList words;
        int i = At + 1;
        while (i < FLines.size() && FLines[i].trimmed().isEmpty())
            ++i;
        for (; i < FLines.size() && !FLines[i].trimmed().isEmpty(); ++i)
            words << FLines[i].trimmed();
        return words.join(u' ');
    }
    QString NextText(int At) const
    {
        for (int i = At + 1; i < FLines.size(); ++i)
            if (!FLines[i].trimmed().isEmpty())
                return FLines[i].trimmed();
        return QString();
    }

    QStringList FLines;
    std::vector<TGuideExample> FExamples;
    std::map<QString, std::vector<QStringList>> FTables;
};

const TGuide& Guide()
{
    static const TGuide guide;
    return guide;
}

// What the program showed and left behind after importing one example.
struct TImportOutcome
{
    bool Imported = false;
    std::map<int, QString> Judge, Message; // by the file's line number
    QString Summary;
    QStringList ErrLog, InfoLog; // the lines of the logs, after the program ended
    bool FileInFolder = false;
    QStringList Moved; // the names in the backup folder
};

// The part columns the guide's "Stored" column names, by caption.
const std::map<QString, QString>& StoredColumns()
{
    static const std::map<QString, QString> columns = {
        {"Part code", "BUCD"},       {"Part name", "BUNM"},  {"Drawing number", "ZUBAN"}, {"Quantity", "SURYO"},
        {"Material", "ZAISITU"},     {"Start date", "CYAKUYMD"}, {"Due date", "KNOUKIYMD1"},
        {"Option 1", "OPTION1"},     {"Option 2", "OPTION2"},
    };
    return columns;
}

QStringList LogLines(const QString& Folder)
{
    QStringList lines;
    const QString base = QFileInfo(gloOrvelLib_GetExeFileName()).completeBaseName();
    const QRegularExpression name(QStringLiteral("^%1_\\d{8}\\.log$").arg(QRegularExpression::escape(base)));
    for (const QFileInfo& info : QDir(Folder).entryInfoList(QDir::Files)) {
        if (!name.match(info.fileName()).hasMatch())
            continue;
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly))
            lines << plat::FromSystemCodePage(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return lines;
}

// A log line without its first Fields tab-separated fields (date, time and
// for the info log the version): what the guide's log examples compare.
QString WithoutStamp(const QString& Line, int Fields)
{
    const QStringList parts = Line.split(u'\t');
    return parts.size() > Fields ? parts.mid(Fields).join(u'\t') : Line;
}

class UserGuide : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Guide().Read()) << "cannot read " << kGuidePath.toStdString();
        Server = std::make_unique<TStandInServer>(E2EStandInOptions());
        ASSERT_TRUE(Server->Running()) << "the stand-in server did not start";
        App = std::make_unique<TAppFolder>(Server->BaseURL);
        Env = std::make_unique<TProgramRunEnv>(App->Path());
        plat::SetHttpCaFile(TestCaFile());
        ImportDir = App->Path() + QStringLiteral("/import");
        QDir().mkpath(ImportDir);
    }
    void TearDown() override
    {
        Env.reset();
        App.reset();
        Server.reset();
    }

    QStringList Query(const QString& Sql) const
    {
        QStringList rows;
        QString error;
        if (!QuerySqliteRows(Server->DbPath(), Sql, rows, &error))
            ADD_FAILURE() << error.toStdString() << " in " << Sql.toStdString();
        return rows;
    }
    static QString Sql(const QString& Text) { return u'\'' + QString(Text).replace(u'\'', QStringLiteral("''")) + u'\''; }

    // The settings the example names, as the dialogs store them.
    void Settings(const TGuideExample& E)
    {
        const QString file = E.Setting("file");
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            const QString s = QStringLiteral("TFrmQtx4410");
            setup.WriteString(s, QStringLiteral("CsvFileFolderPath"), ImportDir);
            setup.WriteString(s, QStringLiteral("CsvFileNM"), file);
            setup.WriteInteger(s, QStringLiteral("FileExtension"), file.endsWith(QStringLiteral(".tsv")) ? 1 : 0);
            // Moving is the default: only deleting is written.
            if (E.Setting("after") == u"delete")
                setup.WriteInteger(s, QStringLiteral("FILEOPEKBN"), fokDelete);
            setup.UpdateFile();
        }
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        grid.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), E.Setting("title").toInt());
        const QStringList columns = E.Columns();
        grid.WriteInteger(QStringLiteral("SELECT_COLUMNS"), QStringLiteral("COLUMN_COUNT"), columns.size());
        for (int i = 0; i < columns.size(); ++i)
            grid.WriteString(QStringLiteral("SELECT_COLUMNS"), QString::asprintf("FIELDNAME%.3d", i + 1), columns[i]);
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("UNIQUE_BUBAN"), E.Setting("options") == u"unique");
        grid.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("SAME_BUBAN_NG"), E.Setting("options") == u"refuse");
        grid.UpdateFile();
    }

    TImportOutcome Import(const TGuideExample& E)
    {
        // The code page the example names, for the file, the program and the logs.
        std::optional<plat::TCodePageScope> codePage;
        if (!E.Setting("codepage").isEmpty())
            codePage.emplace(E.Setting("codepage"));
        Settings(E);
        const QString path = ImportDir + u'/' + E.Setting("file");
        {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(plat::ToSystemCodePage(E.Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        }
        // Another session holds the order all through the run.
        TRawSession other;
        if (!E.Setting("lock").isEmpty()) {
            EXPECT_TRUE(other.Open(*Server));
            const QStringList id = Query(QStringLiteral("SELECT ID FROM SEIZOMST WHERE SEIZONO = %1").arg(Sql(E.Setting("lock"))));
            EXPECT_EQ(other.Lock(*Server, id.value(0).toInt()), 200);
        }
        // Close, answered Yes, as the Nth lock, read or save of the run starts.
        std::atomic<int> seen{0};
        std::atomic<bool> closed{false};
        if (const QString close = E.Setting("close"); !close.isEmpty()) {
            static const std::map<QString, std::pair<const char*, QString>> requests = {
                {"lock", {"POST", "/api/lock/seizomst/"}},
                {"read", {"GET", "/api/processeditor/v2/"}},
                {"save", {"POST", "/api/processeditor"}},
            };
            const auto request = requests.at(close.section(u':', 0, 0));
            const int nth = close.section(u':', 1).toInt();
            plat::SetHttpRequestObserver([&, request, nth](const char* Method, const QString& Url) {
                const QString path = QUrl(Url).path();
                const bool match = qstrcmp(Method, request.first) == 0 &&
                                   (request.second.endsWith(u'/') ? path.startsWith(request.second) : path == request.second);
                if (!match || closed || ++seen < nth)
                    return;
                closed = true;
                TFrmQtx4410* w = FrmQtx4410;
                QMetaObject::invokeMethod(w, [w] { w->close(); }, Qt::BlockingQueuedConnection);
            });
        }
        TImportOutcome out;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            w.meiOpenClick();
            if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
                out.Imported = true;
            }
            const int title = w.ImpManager()->TitleRowCount;
            for (int row = 1; row < w.Preview()->RowCount(); ++row) {
                out.Judge[row + title] = w.CellStyle(w.JudgeCol(), row).Text;
                out.Message[row + title] = w.GetCellText(w.MessageCol(), row);
            }
            out.Summary = w.labProgress->Caption().trimmed();
            w.close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        plat::SetHttpRequestObserver(nullptr);
        if (!E.Setting("close").isEmpty()) {
            EXPECT_TRUE(closed) << "the import was not stopped";
        }
        if (!E.Setting("lock").isEmpty())
            other.Logout(*Server);
        out.ErrLog = LogLines(App->Path() + QStringLiteral("/ERRLOG"));
        out.InfoLog = LogLines(App->Path() + QStringLiteral("/LOG"));
        out.FileInFolder = QFileInfo::exists(path);
        out.Moved = QDir(App->Path() + QStringLiteral("/BACKUP")).entryList(QDir::Files);
        return out;
    }

    // One item of the guide's "Stored" cell, held against the site database.
    void CheckStored(const TGuideExample& E, const TGuideRow& Row, const QString& Item)
    {
        const QStringList fields = E.Lines.value(Row.Line - 1).split(E.Setting("file").endsWith(QStringLiteral(".tsv")) ? u'\t' : u',');
        const QString order = fields.value(E.ColumnOf("SEIZONO"));
        const QString number = E.ColumnOf("BUBAN") >= 0 ? fields.value(E.ColumnOf("BUBAN")) : QString();
        const std::string where = E.Name.toStdString() + " line " + std::to_string(Row.Line) + ": " + Item.toStdString();
        const QString part = QStringLiteral("FROM BUHINKOMST WHERE SEIZONO = %1 AND COALESCE(BUBAN, '') = %2")
                                 .arg(Sql(order), Sql(number));
        static const QRegularExpression steps(QStringLiteral("^(\\d+) steps?$"));
        static const QRegularExpression parts(QStringLiteral("^Parts of the order (\\d+)$"));
        if (Item == u"not stored") {
            EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) ") + part), QStringList{"0"}) << where;
            return;
        }
        if (const auto m = parts.match(Item); m.hasMatch()) {
            EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1").arg(Sql(order))),
                      QStringList{m.captured(1)})
                << where;
            return;
        }
        const QString buno = QStringLiteral("(SELECT MAX(BUNO) ") + part + u')';
        if (const auto m = steps.match(Item); m.hasMatch()) {
            EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = %1 AND BUNO = %2")
                                .arg(Sql(order), buno)),
                      QStringList{m.captured(1)})
                << where;
            return;
        }
        for (const auto& [caption, column] : StoredColumns()) {
            if (!Item.startsWith(caption + u' '))
                continue;
            const QString expected = Item.mid(caption.size() + 1);
            const QStringList value = Query(QStringLiteral("SELECT %1 FROM BUHINKOMST WHERE SEIZONO = %2 AND BUNO = %3")
                                                .arg(column, Sql(order), buno));
            ASSERT_EQ(value.size(), 1) << where << ": the part is not stored";
            const QString stored = value.first();
            if (expected == u"empty" || expected == u"\"\"") {
                EXPECT_TRUE(stored == u"NULL" || stored.isEmpty()) << where << ": " << stored.toStdString();
            } else if (expected.startsWith(u'"')) {
                EXPECT_EQ(stored.toStdString(), expected.mid(1, expected.size() - 2).toStdString()) << where;
            } else if (QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$")).match(expected).hasMatch()) {
                EXPECT_EQ(stored.left(10).toStdString(), expected.toStdString()) << where;
            } else {
                EXPECT_DOUBLE_EQ(stored.toDouble(), expected.toDouble()) << where << ": " << stored.toStdString();
            }
            return;
        }
        ADD_FAILURE() << where << ": the test does not know this item";
    }

    void CheckExample(const QString& Name)
    {
        const TGuideExample* found = Guide().Find(Name);
        ASSERT_NE(found, nullptr) << "the guide has no example " << Name.toStdString();
        const TGuideExample& e = *found;
        ASSERT_FALSE(e.Lines.isEmpty()) << Name.toStdString();
        ASSERT_FALSE(e.Rows.empty()) << Name.toStdString() << " states no results";
        const TImportOutcome out = Import(e);
        ASSERT_TRUE(out.Imported) << Name.toStdString() << ": Open failed";
        std::size_t gridRows = 0;
        for (const TGuideRow& row : e.Rows) {
            const std::string where = Name.toStdString() + " line " + std::to_string(row.Line);
            // "—": the line is no row of the grid.
            const QString noRow = row.Result == u"—" ? row.Result : QStringLiteral("<no grid row>");
            if (out.Judge.count(row.Line) || row.Result != u"—")
                ++gridRows;
            EXPECT_EQ(out.Judge.count(row.Line) ? out.Judge.at(row.Line).toStdString() : noRow.toStdString(),
                      row.Result.toStdString())
                << where;
            EXPECT_EQ(out.Message.count(row.Line) ? out.Message.at(row.Line).toStdString()
                                                  : (row.Result == u"—" ? QString() : noRow).toStdString(),
                      row.Message.toStdString())
                << where;
            // A row shown OK says what the order holds for it.
            if (row.Result.startsWith(QStringLiteral("OK"))) {
                EXPECT_FALSE(row.Stored.isEmpty()) << where << ": the guide states nothing stored";
            }
            for (const QString& item : row.Stored.split(QStringLiteral("; "), Qt::SkipEmptyParts))
                CheckStored(e, row, item);
        }
        // Every row of the grid is in the guide's table.
        EXPECT_EQ(out.Judge.size(), gridRows) << Name.toStdString();
        // Every example states its summary.
        EXPECT_FALSE(e.Summary.isEmpty()) << Name.toStdString() << " states no summary";
        if (!e.Summary.isEmpty()) {
            EXPECT_EQ(out.Summary.toStdString(), e.Summary.toStdString()) << Name.toStdString();
        }
        ASSERT_FALSE(e.FileFate.isEmpty()) << Name.toStdString() << " does not say what became of the file";
        const QRegularExpression movedName(QStringLiteral("^\\d{14}-") + QRegularExpression::escape(e.Setting("file")) + u'$');
        const bool moved = out.Moved.size() == 1 && movedName.match(out.Moved.first()).hasMatch();
        if (e.FileFate == u"kept") {
            EXPECT_TRUE(out.FileInFolder && out.Moved.isEmpty()) << Name.toStdString();
        } else if (e.FileFate == u"moved") {
            EXPECT_TRUE(!out.FileInFolder && moved) << Name.toStdString() << ": " << out.Moved.join(u' ').toStdString();
        } else {
            EXPECT_TRUE(!out.FileInFolder && out.Moved.isEmpty()) << Name.toStdString();
        }
        // A log as the guide states it: the lines without their stamps
        // (date and time; for the info log the version too).
        const auto compareLog = [&](const QStringList& Logged, const QStringList& Stated, int StampFields) {
            if (Stated.isEmpty())
                return;
            QStringList logged, stated;
            for (const QString& l : Logged)
                logged << WithoutStamp(l, StampFields);
            for (const QString& l : Stated)
                stated << WithoutStamp(l, StampFields);
            EXPECT_EQ(logged.join(u'\n').toStdString(), stated.join(u'\n').toStdString()) << Name.toStdString();
        };
        compareLog(out.ErrLog, e.ErrLog, 2);
        compareLog(out.InfoLog, e.InfoLog, 3);
        // What the file's paragraph quotes from the error log.
        for (const QString& quoted : e.QuotedLogLines) {
            QStringList logged;
            for (const QString& l : out.ErrLog)
                logged << WithoutStamp(l, 2);
            EXPECT_TRUE(logged.contains(quoted)) << Name.toStdString() << ": " << quoted.toStdString();
        }
        LastErrLog = out.ErrLog;
    }

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
    QString ImportDir;
    QStringList LastErrLog; // the error log of the last example
};

// Every example the guide shows is checked by one of the tests below.
TEST(UserGuideText, EveryExampleIsChecked)
{
    ASSERT_TRUE(Guide().Read());
    const QStringList checked = {"visits",  "no-title",     "quoting", "tsv",          "fields",       "commas",
                                 "forms",   "forms-fixed",  "numbers", "checks",       "utf16",        "update",
                                 "exact",   "update-steps", "refuse",  "empty-number", "failed-order", "locked",
                                 "blank-line", "stopped",   "stopped-rest"};
    QStringList shown;
    for (const TGuideExample& e : Guide().Examples())
        if (!e.Lines.isEmpty())
            shown << e.Name;
    EXPECT_EQ(shown.join(u',').toStdString(), checked.join(u',').toStdString());
}

TEST_F(UserGuide, AFailedOrderFailsWholeInALaterVisit) { CheckExample(QStringLiteral("visits")); }
TEST_F(UserGuide, ATitleSettingOnAFileWithoutTitleSkipsItsFirstRow) { CheckExample(QStringLiteral("no-title")); }
TEST_F(UserGuide, QuotingAndLinesAreReadAsTheGuideSays) { CheckExample(QStringLiteral("quoting")); }
TEST_F(UserGuide, ShortAndLongLines) { CheckExample(QStringLiteral("fields")); }
TEST_F(UserGuide, ALineOfOnlyCommasIsAFailedRow) { CheckExample(QStringLiteral("commas")); }
TEST_F(UserGuide, EveryCommaInANumberIsRemoved) { CheckExample(QStringLiteral("numbers")); }
TEST_F(UserGuide, WhatTheChecksAccept) { CheckExample(QStringLiteral("checks")); }
TEST_F(UserGuide, LengthsCountUtf16Units) { CheckExample(QStringLiteral("utf16")); }
TEST_F(UserGuide, PartNumbersMatchExactly) { CheckExample(QStringLiteral("exact")); }
TEST_F(UserGuide, AnUpdatedPartWithoutStepsGetsItsPatternsSteps) { CheckExample(QStringLiteral("update-steps")); }
TEST_F(UserGuide, ATsvFileIsSplitAtTabs) { CheckExample(QStringLiteral("tsv")); }
TEST_F(UserGuide, TheColumnFormsAreCheckedAsTheGuideSays) { CheckExample(QStringLiteral("forms")); }
TEST_F(UserGuide, TheFormsWrittenCorrectlyGoIn) { CheckExample(QStringLiteral("forms-fixed")); }
TEST_F(UserGuide, UpdateTheSamePartNumber) { CheckExample(QStringLiteral("update")); }
TEST_F(UserGuide, RefuseARepeatedPartNumber) { CheckExample(QStringLiteral("refuse")); }
TEST_F(UserGuide, AnEmptyPartNumberIsAlwaysANewPart) { CheckExample(QStringLiteral("empty-number")); }
TEST_F(UserGuide, AFailedRowKeepsItsOrderUnsavedInThatVisit) { CheckExample(QStringLiteral("failed-order")); }
TEST_F(UserGuide, ALockedOrderTakesNoneOfItsRows) { CheckExample(QStringLiteral("locked")); }

TEST_F(UserGuide, ABlankLineEndsTheImport)
{
    CheckExample(QStringLiteral("blank-line"));
    // The line the guide quotes from the error log.
    EXPECT_TRUE(LastErrLog.filter(QStringLiteral("Line 3:The import stopped at this blank line; the lines after it were "
                                            "not imported."))
                    .size() == 1)
        << LastErrLog.join(u'\n').toStdString();
}

// The stop's example: the error log names the lines not stored; the rest
// made from it alone, as the guide says, is the guide's next example, and
// importing it stores every row of the first file exactly once.
TEST_F(UserGuide, TheRestOfAStoppedImportIsMadeFromTheErrorLogAlone)
{
    CheckExample(QStringLiteral("stopped"));
    const TGuideExample& stopped = *Guide().Find(QStringLiteral("stopped"));
    const TGuideExample* rest = Guide().Find(QStringLiteral("stopped-rest"));
    ASSERT_NE(rest, nullptr);
    // The title, every line quoted (the line below a message) but the one
    // below the stop, the file from the line where the import stopped.
    QStringList made{stopped.Lines.first()};
    static const QRegularExpression stamped(QStringLiteral("^[^\t]+\t[^\t]+\t(.*)$"));
    static const QRegularExpression numbered(QStringLiteral("^Line (\\d+):(.*)$"));
    const QString stoppedText =
        QStringLiteral("The import was stopped before this line; this line and the lines after it were not imported.");
    int restFrom = 0;
    for (int i = 0; i + 1 < LastErrLog.size(); ++i) {
        const QRegularExpressionMatch m = stamped.match(LastErrLog[i]);
        if (!m.hasMatch() || stamped.match(LastErrLog[i + 1]).hasMatch())
            continue;
        const QRegularExpressionMatch n = numbered.match(m.captured(1));
        if (n.hasMatch() && n.captured(2) == stoppedText)
            restFrom = n.captured(1).toInt();
        else
            made << LastErrLog[i + 1];
    }
    ASSERT_GT(restFrom, 0) << LastErrLog.join(u'\n').toStdString();
    made << stopped.Lines.mid(restFrom - 1);
    EXPECT_EQ(made.join(u'\n').toStdString(), rest->Lines.join(u'\n').toStdString());
    CheckExample(QStringLiteral("stopped-rest"));
    for (const QString& line : stopped.Lines.mid(1)) {
        const QStringList fields = line.split(u',');
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2")
                            .arg(Sql(fields.value(0)), Sql(fields.value(1)))),
                  QStringList{"1"})
            << line.toStdString();
    }
}

// The column table: caption, required, length (and decimals) and the default
// selection, against the program's column definitions on the demo site.
TEST_F(UserGuide, TheColumnTableIsTheProgramsColumns)
{
    const std::vector<QStringList> table = Guide().Table(QStringLiteral("columns"));
    ASSERT_FALSE(table.empty());
    QStringList program, stated;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001"), QStringLiteral("/AUTO")};
    bool autoStarted = true;
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        TImportManager& m = *w.ImpManager();
        for (int i = 0; i < m.AllColInfoCount(); ++i) {
            const TColumnInfo& c = *m.GetAllColInfo(i);
            QString length = QString::number(c.MaxLength);
            if (c.MaxDecimal > 0)
                length += QStringLiteral(", %1 decimals").arg(c.MaxDecimal);
            program << QStringList{c.Caption, c.MustFlg ? "yes" : "no", length, c.DefaultFlg ? "yes" : "no"}.join(u'|');
        }
        // "/AUTO" is ignored: nothing was opened or imported by itself.
        QCoreApplication::processEvents();
        autoStarted = w.AutoExecuteFlg() || w.Running() || w.CsvFile() != nullptr;
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    for (const QStringList& row : table)
        stated << QStringList{row.value(0), row.value(1), row.value(2), row.value(4)}.join(u'|');
    EXPECT_EQ(program.join(u'\n').toStdString(), stated.join(u'\n').toStdString());
    EXPECT_FALSE(autoStarted) << "the program started an import by itself";
}

// The guide's table of messages: each one is a text of the program's
// resources as the program fills it in (a column's caption, an order number,
// a count for a placeholder; what the program adds after a text that ends in
// a colon), or one the program puts together itself.
TEST(UserGuideText, TheMessageTableHoldsTheProgramsTexts)
{
    const std::vector<QStringList> table = Guide().Table(QStringLiteral("messages"));
    ASSERT_FALSE(table.empty());
    QFile resource(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    static const QRegularExpression placeholder(QStringLiteral("<MES>|<\\d>|%d"));
    std::vector<QRegularExpression> texts;
    for (const QString& line : QString::fromUtf8(resource.readAll()).split(u'\n')) {
        const QString key = line.section(u'=', 0, 0).trimmed();
        const QString value = line.section(u'=', 1).trimmed();
        if (value.isEmpty())
            continue;
        // A date or time that does not convert: the column's caption first.
        if (key == u"MES_ERROR_YMDCHANGE" || key == u"ERRORTIMEVALUE")
            texts.emplace_back(QStringLiteral("^.+: ") + QRegularExpression::escape(value) + u'$');
        QStringList parts;
        int from = 0;
        for (auto it = placeholder.globalMatch(value); it.hasNext();) {
            const auto m = it.next();
            parts << QRegularExpression::escape(value.mid(from, m.capturedStart() - from));
            from = static_cast<int>(m.capturedEnd());
        }
        parts << QRegularExpression::escape(value.mid(from));
        QString pattern = parts.join(QStringLiteral(".+"));
        // A text that ends in a colon or in "answered" is followed by what
        // the program adds.
        if (value.endsWith(u':') || value.endsWith(QStringLiteral("answered")))
            pattern += QStringLiteral(" .+");
        texts.emplace_back(u'^' + pattern + u'$');
    }
    texts.emplace_back(QStringLiteral("^実数に変換できません。  '.+'$"));
    // A failure the row guard caught.
    texts.emplace_back(QStringLiteral("^Exception: .+$"));
    for (const QStringList& row : table) {
        // "(...)": no text, described.
        if (row.value(0).startsWith(u'('))
            continue;
        const QString message = QString(row.value(0)).remove(u'`');
        const bool known = std::any_of(texts.begin(), texts.end(),
                                       [&](const QRegularExpression& t) { return t.match(message).hasMatch(); });
        EXPECT_TRUE(known) << "not a text of the program: " << message.toStdString();
        EXPECT_FALSE(row.value(2).isEmpty() || row.value(3).isEmpty()) << message.toStdString();
    }
}

// The reader's limits as the guide states them, and a line one past each is
// refused while the line at the limit is read.
TEST(UserGuideText, TheLimitsAreTheReadersLimits)
{
    const std::vector<QStringList> table = Guide().Table(QStringLiteral("limits"));
    ASSERT_EQ(table.size(), 3u);
    const auto figure = [](const QString& cell) { return cell.section(u' ', 0, 0).remove(u',').toLongLong(); };
    EXPECT_EQ(figure(table[0].value(1)), TCsvFile::MaxFieldLength);
    EXPECT_EQ(figure(table[1].value(1)), TCsvFile::MaxFields);
    EXPECT_EQ(figure(table[2].value(1)), TCsvFile::MaxLineLength);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto readsWhole = [&](const QByteArray& line) {
        const QString path = dir.filePath(QStringLiteral("limit.csv"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(line + "\r\n");
        f.close();
        try {
            TCsvFile csv(path);
            return true;
        } catch (const EInOutError&) {
            return false;
        }
    };
    const QByteArray field(TCsvFile::MaxFieldLength, 'x');
    EXPECT_TRUE(readsWhole(field));
    EXPECT_FALSE(readsWhole(field + 'x'));
    QByteArray fields = QByteArray("a,").repeated(TCsvFile::MaxFields - 1) + 'a';
    EXPECT_TRUE(readsWhole(fields));
    EXPECT_FALSE(readsWhole(fields + ",a"));
    // A line at its limit: fields of at most the field limit.
    QByteArray line;
    while (line.size() + field.size() + 1 <= TCsvFile::MaxLineLength)
        line += field + ',';
    line += QByteArray(TCsvFile::MaxLineLength - line.size(), 'y');
    EXPECT_TRUE(readsWhole(line));
    EXPECT_FALSE(readsWhole(line + 'y'));
    // The refusals' texts loaded the resource store without a program folder.
    FreeHVResource();
}

} // namespace
