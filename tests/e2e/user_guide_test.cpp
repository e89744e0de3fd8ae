// The user's guide (docs/USER-GUIDE.md) holds true of the program: every
// example file it shows is imported by the real program (in process,
// offscreen) into a fresh demo site of the stand-in server over HTTPS, with
// the settings the guide names, and each row's result, message and stored
// part, the summary, the logs and what became of the file are compared with
// what the guide states next to the example. The guide's tables of columns,
// limits, messages and demo orders are held against the program's own
// definitions and the demo site.
//
// The guide marks what the test reads with HTML comments:
//   <!-- example NAME: file=F title=0|1 columns=A,B,.. options=none|unique|refuse after=move|delete
//                      [lock=ORDER] [codepage=NAME] [close=lock|read|save:N] [ends=lf|cr] [leftlock=1]
//                      [changed=append] [faults=OP:ORDER:ACTION[:COUNT];...] -->
//        (close: Close answered Yes as the Nth such request starts; ends: the
//        line ends, CR LF unless named; leftlock: a lock file no one holds lies
//        in the import folder before Open; changed: a line is added to the
//        file between Open and Import; faults: the server's answers to the
//        order's next lock, read or save, in turn: delay (served as usual),
//        drop-after (done, then no answer), status (500, COUNT times))
//     followed by a fenced block: the file's lines;
//   <!-- results NAME -->   a table: Line | Result | Message | Stored, one row
//                           for every row of the grid ("—" as the result: the
//                           line is no row of the grid, a title line);
//   <!-- summary NAME -->   the summary line, in backticks;
//   <!-- file NAME -->      a paragraph opening "**The file:** " with where the
//                           file went (kept in the import folder, moved to the
//                           backup (or move) folder, deleted); an error-log
//                           line it quotes ("Line N:...") is in the error log,
//                           any other text it quotes is in one of the logs;
//   <!-- errlog NAME -->, <!-- infolog NAME -->  a fenced block of log lines
//                           (the stamps are left out of the comparison; a
//                           line without a stamp, the file's line an entry
//                           quotes, is compared whole);
//   <!-- boxes NAME -->     a fenced block: the message boxes shown, one a line;
//   <!-- restfile NAME -->, <!-- checkfile NAME -->  a fenced block: the rest
//                           (check) file's lines, compared with the file the
//                           run wrote byte for byte;
// Paths in the program's texts are compared as the examples give them: the
// import folder as /data/import, the program's folder as /opt/qtx4400, and
// the run's start in a rest or check file's name as 20270104-090000; the PC
// at the head of a log line's text as [PC-1] (a line the file's paragraph
// quotes is compared without it).
//   <!-- columns -->, <!-- limits -->, <!-- messages -->, <!-- orders -->  tables.
// The logs' names are the name the guide first gives in backticks with
// YYYYMMDD in it.
//
// The stop's example is followed by the rest file the program wrote, byte
// for byte, and imported; the import that did not end is the program really
// killed, its next start's boxes, its rest file and that file imported.
//
// A few sentences are held word for word where a test shows what they say:
// the rest file's folder, the check file's rows kept out of the rest file,
// the rest file imported with or without the part-number options, the
// refused Open of an import that did not end, the two logs' clocks, the
// stand-in's session time (against the server's own figure), the lock file
// left behind, the lone CR and full-width digits.
//
// The recovery procedures are performed step by step in the order the
// guide writes them: "Importing the rest" (correct, copy, name, Open,
// Import), a kept file in a folder import (refused once, then passed over)
// and "The check file" after a program killed during a save (wait for the
// server, copy, name, Open, Import, again with a new check file); steps in
// another order store a row twice, never, or leave a file to import. The
// kept file corrected and imported stores each row once with No to the
// question about rows stored before, and twice with Yes, as the guide says.
// What the guide says beside an example (the paragraph that leads to it and
// those after its results) of the example's lines is held against its
// results. user_guide_claims_test.cpp holds the guide's names, settings,
// figures, files and actions by kind against the program.
//
// What stays unchecked: sentences that explain or advise without a marker
// (the checklist, the error log's fallback
// recipe's wording and its other limits, what to do with a file a killed
// move set aside), the *What it means* cells of the message table but for
// the start's failures, the descriptions of the dialogs and pictures, and
// the reference part's prose rules that have no example here (control
// characters, a day's or a month's log). scripts/guide-probes runs the
// guide's checks on copies of the guide with one claim made false each.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <csignal>
#include <sys/wait.h>

#include "app/frm_qtx4410.h"
#include "app/program_run_env.h"
#include "app/program_start.h"
#include "controls/hv_label.h"
#include "e2e/e2e_support.h"
#include "e2e/user_guide_files.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/http_client.h"
#include "platform/machine_identity.h"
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
#include "util/shared_clock.h"

#include <cmath>

namespace {

// QTX_USER_GUIDE points the check at another copy of the guide (see
// scripts/guide-probes, which checks copies with one claim made false).
const QString kGuidePath = GuidePath();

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
    QString FilePlace; // the paragraph's opening: where the file went, in the guide's words
    QStringList QuotedLogLines; // error-log lines the file's paragraph quotes
    QStringList QuotedTexts;    // every other text the file's paragraph quotes
    QStringList ErrLog, InfoLog;
    QStringList Boxes;     // the message boxes the program shows, one a line
    QStringList RestLines; // the rest file the run writes
    QStringList CheckLines; // the check file the run writes
    QStringList Remarks;    // the paragraph that leads to it and those after its results, up to the next example's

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
        for (const QString& line : std::as_const(FLines))
            if (line.startsWith(u'#'))
                FHeadings << line.section(u' ', 1);
        static const QRegularExpression marker(QStringLiteral("^<!-- (\\w+)(?: ([\\w-]+))?:? ?(.*?) ?-->$"));
        for (int i = 0; i < FLines.size(); ++i) {
            const QRegularExpressionMatch m = marker.match(FLines[i].trimmed());
            if (!m.hasMatch())
                continue;
            const QString kind = m.captured(1), name = m.captured(2), rest = m.captured(3);
            if (kind == u"columns" || kind == u"limits" || kind == u"messages" || kind == u"orders") {
                FTables[kind] = TableAfter(i);
                continue;
            }
            TGuideExample& e = Example(name);
            if (kind == u"example") {
                for (const QString& pair : rest.split(u' ', Qt::SkipEmptyParts))
                    e.Settings[pair.section(u'=', 0, 0)] = pair.section(u'=', 1);
                e.Lines = BlockAfter(i);
                // The paragraph that leads to it.
                QStringList lead;
                for (int j = i - 1; j >= 0 && !FLines[j].trimmed().isEmpty() && !FLines[j].startsWith(u'#'); --j)
                    lead.prepend(FLines[j].trimmed());
                if (!lead.isEmpty() && !lead.first().startsWith(u'|') && !lead.first().startsWith(QStringLiteral("<!--")) &&
                    !lead.first().startsWith(QStringLiteral("```")))
                    e.Remarks << lead.join(u' ');
                e.Remarks << RemarksAfter(i);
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
                // Where the file went, read whole: the paragraph opens with
                // one of the places the program knows.
                static const QRegularExpression place(
                    QStringLiteral("^\\*\\*The file:\\*\\* (kept in the import folder|moved to the backup folder|"
                                   "moved to the move folder|deleted)(?:[,.;:]|$)"));
                const QRegularExpressionMatch p = place.match(text);
                e.FilePlace = p.hasMatch() ? p.captured(1) : QStringLiteral("unknown: ") + text.left(60);
                static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
                for (auto it = quoted.globalMatch(text); it.hasNext();) {
                    const QString q = it.next().captured(1);
                    if (q.startsWith(QStringLiteral("Line ")) && q.contains(u':'))
                        e.QuotedLogLines << q;
                    else if (!FHeadings.contains(q)) // a section of the guide named
                        e.QuotedTexts << q;
                }
            } else if (kind == u"errlog") {
                e.ErrLog = BlockAfter(i);
            } else if (kind == u"infolog") {
                e.InfoLog = BlockAfter(i);
            } else if (kind == u"boxes") {
                e.Boxes = BlockAfter(i);
            } else if (kind == u"restfile") {
                e.RestLines = BlockAfter(i);
            } else if (kind == u"checkfile") {
                e.CheckLines = BlockAfter(i);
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
    // The prose paragraphs after line At (an example's marker) up to the
    // next example or heading: no table, block, marker, nor the file's
    // paragraph.
    QStringList RemarksAfter(int At) const
    {
        QStringList paragraphs{QString()};
        bool fenced = false;
        for (int i = At + 1; i < FLines.size(); ++i) {
            const QString& line = FLines[i];
            if (line.startsWith(u'#'))
                break;
            // The paragraph that leads to the next example is that example's.
            if (line.startsWith(QStringLiteral("<!-- example"))) {
                if (i > 0 && !FLines[i - 1].trimmed().isEmpty() && !paragraphs.last().isEmpty())
                    paragraphs.removeLast();
                else if (i > 1 && FLines[i - 1].trimmed().isEmpty() && paragraphs.size() > 1 && paragraphs.last().isEmpty())
                    paragraphs.removeAt(paragraphs.size() - 2);
                break;
            }
            if (line.startsWith(QStringLiteral("```")))
                fenced = !fenced;
            if (fenced || line.startsWith(QStringLiteral("```")) || line.startsWith(u'|') || line.startsWith(QStringLiteral("<!--")) ||
                line.trimmed().isEmpty()) {
                if (!paragraphs.last().isEmpty())
                    paragraphs << QString();
                continue;
            }
            paragraphs.last() += (paragraphs.last().isEmpty() ? QString() : QStringLiteral(" ")) + line.trimmed();
        }
        paragraphs.removeAll(QString());
        paragraphs.removeIf([](const QString& p) { return p.startsWith(QStringLiteral("**The file:**")); });
        return paragraphs;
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
    QStringList FHeadings;
    std::vector<TGuideExample> FExamples;
    std::map<QString, std::vector<QStringList>> FTables;
};

const TGuide& Guide()
{
    static const TGuide guide;
    return guide;
}

// The guide's words, its line breaks and runs of blanks made one blank: for
// the claims a test holds against the program where no example can show them.
const QString& GuideWords()
{
    static const QString words = [] {
        QFile file(kGuidePath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).simplified() : QString();
    }();
    return words;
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
    QString RestFile, CheckFile; // the files the run wrote for the rows not stored
};

// The program's folder as the guide's examples name it.
const QString kGuideProgramFolder = QStringLiteral("/opt/qtx4400");
// The PC whose name heads the text of every line of the guide's example
// logs ("[PC-1] "), PC 1 of its two-PC part.
const QString kGuidePcName = QStringLiteral("PC-1");
// The run's start in the names of the rest and check files, as the guide's
// examples give it (their logs' stamps, 2027/01/04 09:00:00).
const QString kGuideRunStamp = QStringLiteral("20270104-090000");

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

// The logs' names as the guide states them (`<program>_YYYYMMDD.log`, the
// first such name it gives), as a pattern; a log of another name is no log
// the guide's reader would find.
QRegularExpression StatedLogName()
{
    QFile file(kGuidePath);
    if (!file.open(QIODevice::ReadOnly))
        return QRegularExpression(QStringLiteral("(?!)"));
    static const QRegularExpression named(QStringLiteral("`([\\w.-]*YYYY[\\w.-]*)`"));
    const QString name = named.match(QString::fromUtf8(file.readAll())).captured(1);
    QString pattern = QRegularExpression::escape(name);
    for (const auto& [field, digits] : {std::pair{"YYYY", 4}, std::pair{"MM", 2}, std::pair{"DD", 2}})
        pattern.replace(QString::fromLatin1(field), QStringLiteral("\\d{%1}").arg(digits));
    return QRegularExpression(u'^' + (name.isEmpty() ? QStringLiteral("(?!)") : pattern) + u'$');
}

QStringList LogLines(const QString& Folder)
{
    QStringList lines;
    const QRegularExpression name = StatedLogName();
    const QStringList files = QDir(Folder).entryList(QDir::Files);
    EXPECT_FALSE(!files.isEmpty() && files.filter(name).isEmpty())
        << "the logs in " << Folder.toStdString() << " are not named as the guide says: "
        << files.join(u' ').toStdString();
    for (const QFileInfo& info : QDir(Folder).entryInfoList(QDir::Files)) {
        if (!name.match(info.fileName()).hasMatch())
            continue;
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly))
            lines << plat::FromSystemCodePage(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return lines;
}

// A log line without its stamp (date, time and for the info log the
// version): what the guide's log examples compare. A line without a stamp
// (the file's line an error-log entry quotes, a TSV line among them) is
// compared whole.
QString WithoutStamp(const QString& Line, int Fields)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d\\t\\d\\d:\\d\\d:\\d\\d\\t"));
    if (!stamp.match(Line).hasMatch())
        return Line;
    const QStringList parts = Line.split(u'\t');
    return parts.size() > Fields ? parts.mid(Fields).join(u'\t') : Line;
}

class UserGuide : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStandInOptions options = E2EStandInOptions();
        options.ExtraArgs << QStringLiteral("--faults");
        Start(options);
    }
    // A fresh site on a server started with Options, and an application folder.
    void Start(const TStandInOptions& Options)
    {
        ASSERT_TRUE(Guide().Read()) << "cannot read " << kGuidePath.toStdString();
        // The stand-in's clock starts in 2024, this PC's is today's: the
        // note of a PC's clock far off, given once, is not in the guide's
        // examples of the logs.
        ResetSharedClockForTesting(true);
        Server = std::make_unique<TStandInServer>(Options);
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
            setup.WriteInteger(s, QStringLiteral("FileExtension"), file.endsWith(QStringLiteral(".tsv"), Qt::CaseInsensitive) ? 1 : 0);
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
            // The line ends the example names (CR LF unless said).
            const QString end = E.Setting("ends") == u"lf" ? QStringLiteral("\n")
                                : E.Setting("ends") == u"cr" ? QStringLiteral("\r")
                                                              : QStringLiteral("\r\n");
            f.write(plat::ToSystemCodePage(E.Lines.join(end) + end));
        }
        // A lock file a killed program left behind, held by no one.
        if (E.Setting("leftlock") == u"1") {
            QFile lock(ImportDir + QStringLiteral("/qtx4400-Lockfile"));
            EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
        }
        // The server's answers the example names.
        if (const QString faults = E.Setting("faults"); !faults.isEmpty()) {
            QStringList rules;
            for (const QString& f : faults.split(u';')) {
                const QStringList p = f.split(u':');
                QString rule = QStringLiteral("{\"op\":\"%1\",\"seizono\":\"%2\",\"action\":\"%3\"").arg(p.value(0), p.value(1), p.value(2));
                if (p.value(2) == u"delay")
                    rule += QStringLiteral(",\"delayMs\":0");
                if (p.size() > 3)
                    rule += QStringLiteral(",\"count\":") + p.value(3);
                rules << rule + u'}';
            }
            EXPECT_EQ(Faults("[" + rules.join(u',').toUtf8() + "]"), 200) << faults.toStdString();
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
            // A line added to the file after Open, before Import.
            if (E.Setting("changed") == u"append") {
                QFile f(path);
                EXPECT_TRUE(f.open(QIODevice::Append));
                f.write("SZ0001,Z-9,Added after Open,1\r\n");
            }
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
            out.RestFile = w.LastRestFile();
            out.CheckFile = w.LastCheckFile();
            w.close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        plat::SetHttpRequestObserver(nullptr);
        if (!E.Setting("close").isEmpty()) {
            EXPECT_TRUE(closed) << "the import was not stopped";
        }
        if (!E.Setting("lock").isEmpty())
            other.Logout(*Server);
        out.ErrLog = AsInGuide(LogLines(App->Path() + QStringLiteral("/ERRLOG")));
        out.InfoLog = AsInGuide(LogLines(App->Path() + QStringLiteral("/LOG")));
        out.Summary = AsInGuide(out.Summary);
        out.FileInFolder = QFileInfo::exists(path);
        out.Moved = QDir(App->Path() + QStringLiteral("/BACKUP")).entryList(QDir::Files);
        return out;
    }

    // The import of UserGuideKilledChild started as a process of its own and
    // killed (SIGKILL) once its run record holds Entry ("lock\tSZ0002"), a
    // moment after, so that what the entry begins is under way. Whether the
    // entry was seen within a minute, and the child's wait status.
    struct TKilledImport
    {
        bool Seen = false;
        int Status = 0;
    };
    TKilledImport KillImportWhenRecordHolds(const QByteArray& Entry) const
    {
        return KillImportWhen([&Entry](const QByteArray& Record) { return Record.contains(Entry); });
    }
    // The same, killed once a record's bytes satisfy Holds; with Stays the
    // program stays open after its import (as a planner leaves it) until
    // the kill.
    TKilledImport KillImportWhen(const std::function<bool(const QByteArray&)>& Holds, bool Stays = false) const
    {
        TKilledImport out;
        qputenv("QTX_GUIDE_KILLED_APP", App->Path().toUtf8());
        if (Stays)
            qputenv("QTX_GUIDE_KILLED_STAYS", "1");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const pid_t child = SpawnTiedToTest({QCoreApplication::applicationFilePath().toStdString(),
                                             "--gtest_filter=UserGuideKilledChild.ImportsTheFile"});
        qunsetenv("QTX_GUIDE_KILLED_APP");
        qunsetenv("QTX_GUIDE_KILLED_STAYS");
        if (child <= 0)
            return out;
        QElapsedTimer waited;
        waited.start();
        const QDir errLog(App->Path() + QStringLiteral("/ERRLOG"));
        while (!out.Seen && waited.elapsed() < 60000) {
            for (const QString& name : errLog.entryList({QStringLiteral(".qtxrun-*")}, QDir::Files | QDir::Hidden)) {
                QFile f(errLog.filePath(name));
                out.Seen = out.Seen || (f.open(QIODevice::ReadOnly) && Holds(f.readAll()));
            }
            if (!out.Seen)
                QThread::msleep(5);
        }
        if (out.Seen)
            QThread::msleep(300);
        ::kill(child, SIGKILL);
        ::waitpid(child, &out.Status, 0);
        return out;
    }

    // Sets the server's faults (Rules: JSON), or clears them (empty).
    int Faults(const QByteArray& Rules) const
    {
        plat::THttpClient http;
        http.SetCaFile(TestCaFile());
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        return Rules.isEmpty() ? http.Delete(Server->BaseURL + QStringLiteral("/api/test/faults")).StatusCode
                               : http.Post(Server->BaseURL + QStringLiteral("/api/test/faults"), Rules).StatusCode;
    }

    // A text of the program as the guide's examples give it: the program's
    // folder under the guide's name, the run's start in the rest and check
    // files' names the examples' start, this PC in a log line's head the
    // examples' PC.
    QString AsInGuide(QString Text) const
    {
        Text.replace(u'[' + plat::MachineIdentity().HostName() + QStringLiteral("] "),
                     u'[' + kGuidePcName + QStringLiteral("] "));
        Text.replace(ImportDir + u'/', QStringLiteral("/data/import/"));
        Text.replace(App->Path() + u'/', kGuideProgramFolder + u'/');
        static const QRegularExpression stamp(QStringLiteral("-(rest|check)-\\d{8}-\\d{6}((?:-\\d+)?\\.)"));
        return Text.replace(stamp, QStringLiteral("-\\1-") + kGuideRunStamp + QStringLiteral("\\2"));
    }
    QStringList AsInGuide(QStringList Lines) const
    {
        for (QString& l : Lines)
            l = AsInGuide(l);
        return Lines;
    }

    // One item of the guide's "Stored" cell, held against the site database.
    void CheckStored(const TGuideExample& E, const TGuideRow& Row, const QString& Item)
    {
        const QStringList fields =
            E.Lines.value(Row.Line - 1).split(E.Setting("file").endsWith(QStringLiteral(".tsv"), Qt::CaseInsensitive) ? u'\t' : u',');
        const QString order = fields.value(E.ColumnOf("SEIZONO"));
        const QString number = E.ColumnOf("BUBAN") >= 0 ? fields.value(E.ColumnOf("BUBAN")) : QString();
        const std::string where = E.Name.toStdString() + " line " + std::to_string(Row.Line) + ": " + Item.toStdString();
        const QString part = QStringLiteral("FROM BUHINKOMST WHERE SEIZONO = %1 AND COALESCE(BUBAN, '') = %2")
                                 .arg(Sql(order), Sql(number));
        static const QRegularExpression steps(QStringLiteral("^(\\d+) steps?$"));
        static const QRegularExpression parts(QStringLiteral("^(?:Parts of the order|the order now has) (\\d+)(?: parts?)?$"));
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
        // The task part's word: the row's part is in the order, once.
        if (Item == u"stored") {
            EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) ") + part), QStringList{"1"}) << where;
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

    // Options: the part-number options instead of the example's.
    void CheckExample(const QString& Name, const QString& Options = {})
    {
        const TGuideExample* found = Guide().Find(Name);
        ASSERT_NE(found, nullptr) << "the guide has no example " << Name.toStdString();
        TGuideExample e = *found;
        if (!Options.isEmpty())
            e.Settings[QStringLiteral("options")] = Options;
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
        // The place the paragraph names is the place the fate has.
        EXPECT_FALSE(e.FilePlace.startsWith(QStringLiteral("unknown"))) << Name.toStdString() << ": " << e.FilePlace.toStdString();
        EXPECT_EQ(e.FilePlace.section(u' ', 0, 0).toStdString(), e.FileFate.toStdString()) << Name.toStdString();
        const QRegularExpression movedName(QStringLiteral("^\\d{14}-") + QRegularExpression::escape(e.Setting("file")) + u'$');
        // A left-behind lock file was taken over and removed with the import's end.
        if (e.Setting("leftlock") == u"1") {
            EXPECT_FALSE(QFileInfo::exists(ImportDir + QStringLiteral("/qtx4400-Lockfile"))) << Name.toStdString();
        }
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
        // What the file's paragraph quotes from the error log: a line's
        // text after its PC.
        for (const QString& quoted : e.QuotedLogLines) {
            QStringList logged;
            const QString pc = u'[' + kGuidePcName + QStringLiteral("] ");
            for (const QString& l : out.ErrLog) {
                const QString text = WithoutStamp(l, 2);
                logged << (text.startsWith(pc) ? text.mid(pc.size()) : text);
            }
            EXPECT_TRUE(logged.contains(quoted)) << Name.toStdString() << ": " << quoted.toStdString();
        }
        // Any other text it quotes stands in one of the logs.
        for (const QString& quoted : e.QuotedTexts) {
            const auto inLog = [&](const QStringList& Lines) {
                return std::any_of(Lines.begin(), Lines.end(), [&](const QString& l) { return l.contains(quoted); });
            };
            EXPECT_TRUE(inLog(out.ErrLog) || inLog(out.InfoLog)) << Name.toStdString() << ": \"" << quoted.toStdString() << '"';
        }
        // The rest and check files as the example shows them, byte for byte.
        const auto compareFile = [&](const QString& Path, const QStringList& Stated, const char* What) {
            if (Stated.isEmpty())
                return;
            QFile f(Path);
            EXPECT_TRUE(!Path.isEmpty() && f.open(QIODevice::ReadOnly)) << Name.toStdString() << ": no " << What;
            std::optional<plat::TCodePageScope> codePage;
            if (!e.Setting("codepage").isEmpty())
                codePage.emplace(e.Setting("codepage"));
            const QString end = e.Setting("ends") == u"lf" ? QStringLiteral("\n")
                                : e.Setting("ends") == u"cr" ? QStringLiteral("\r")
                                                              : QStringLiteral("\r\n");
            EXPECT_EQ(f.readAll().toStdString(), plat::ToSystemCodePage(Stated.join(end) + end).toStdString())
                << Name.toStdString() << ": the " << What;
        };
        compareFile(out.RestFile, e.RestLines, "rest file");
        compareFile(out.CheckFile, e.CheckLines, "check file");
        LastErrLog = out.ErrLog;
        LastInfoLog = out.InfoLog;
        LastRestFile = out.RestFile;
        LastCheckFile = out.CheckFile;
    }

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
    QString ImportDir;
    QStringList LastErrLog; // the error log of the last example
    QStringList LastInfoLog; // and its log
    QString LastRestFile, LastCheckFile; // the files the last example's run wrote
};

// Every example the guide shows is checked by one of the tests below.
TEST(UserGuideText, EveryExampleIsChecked)
{
    ASSERT_TRUE(Guide().Read());
    const QStringList checked = {"template", "runs",   "failed-order", "locked", "stopped", "stopped-rest", "unknown", "unended",
                                 "kinds",    "no-title", "quoting", "spreadsheet", "tsv",     "fields", "commas",  "forms",
                                 "forms-fixed", "numbers", "checks",   "year",   "utf16",  "update",  "exact",
                                 "update-steps", "refuse", "empty-number", "blank-line", "left-lock", "unknown-later", "changed"};
    QStringList shown;
    for (const TGuideExample& e : Guide().Examples())
        if (!e.Lines.isEmpty())
            shown << e.Name;
    EXPECT_EQ(shown.join(u',').toStdString(), checked.join(u',').toStdString());
}

TEST_F(UserGuide, AFailedOrderFailsWholeInALaterRunOfItsRows) { CheckExample(QStringLiteral("runs")); }
TEST_F(UserGuide, AFailedRowKeepsItsOrderUnsavedInThatRun) { CheckExample(QStringLiteral("failed-order")); }

// The template file of the repository is the guide's example, byte for byte
// in CP932 with CR LF, and it imports; its columns are the default ones (held
// against the program in TheColumnTableIsTheProgramsColumns).
TEST_F(UserGuide, TheTemplateFileImportsAsItIs)
{
    const TGuideExample* e = Guide().Find(QStringLiteral("template"));
    ASSERT_NE(e, nullptr);
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/resources/demo/parts-template.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    plat::TCodePageScope cp932(QStringLiteral("CP932"));
    EXPECT_EQ(bytes.toStdString(),
              plat::ToSystemCodePage(e->Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());
    CheckExample(QStringLiteral("template"));
}
// The rules these examples show, as the guide states them.
TEST_F(UserGuide, OnlyTheLastExtensionCountsAndALoneCrEndsALine)
{
    EXPECT_TRUE(GuideWords().contains(QStringLiteral("Lines end with CR LF, LF or a lone CR; the last line needs no line end.")));
    CheckExample(QStringLiteral("kinds"));
}
TEST_F(UserGuide, ACellsLineBreakAndFullWidthDigitsFail)
{
    EXPECT_TRUE(GuideWords().contains(QStringLiteral("full-width digits (`１２`) are no number")));
    CheckExample(QStringLiteral("spreadsheet"));
}
TEST_F(UserGuide, AFileChangedAfterOpenIsKeptWithTheRowsReadAtOpen) { CheckExample(QStringLiteral("changed")); }
TEST_F(UserGuide, ALeftBehindLockFileBlocksNothing)
{
    EXPECT_TRUE(GuideWords().contains(QStringLiteral("A lock file left behind by a program that was killed is taken over "
                                                     "by the next Open: it blocks nothing.")));
    CheckExample(QStringLiteral("left-lock"));
}
TEST_F(UserGuide, ATitleSettingOnAFileWithoutTitleSkipsItsFirstRow) { CheckExample(QStringLiteral("no-title")); }
TEST_F(UserGuide, QuotingAndLinesAreReadAsTheGuideSays) { CheckExample(QStringLiteral("quoting")); }
TEST_F(UserGuide, ShortAndLongLines) { CheckExample(QStringLiteral("fields")); }
TEST_F(UserGuide, ALineOfOnlyCommasIsAFailedRow) { CheckExample(QStringLiteral("commas")); }
TEST_F(UserGuide, EveryCommaInANumberIsRemoved) { CheckExample(QStringLiteral("numbers")); }
TEST_F(UserGuide, WhatTheChecksAccept) { CheckExample(QStringLiteral("checks")); }
TEST_F(UserGuide, ATwoDigitYearFailsItsRow) { CheckExample(QStringLiteral("year")); }
TEST_F(UserGuide, LengthsCountUtf16Units) { CheckExample(QStringLiteral("utf16")); }
TEST_F(UserGuide, PartNumbersMatchExactly) { CheckExample(QStringLiteral("exact")); }
TEST_F(UserGuide, AnUpdatedPartWithoutStepsGetsItsPatternsSteps) { CheckExample(QStringLiteral("update-steps")); }
TEST_F(UserGuide, ATsvFileIsSplitAtTabs) { CheckExample(QStringLiteral("tsv")); }
TEST_F(UserGuide, TheColumnFormsAreCheckedAsTheGuideSays) { CheckExample(QStringLiteral("forms")); }
TEST_F(UserGuide, TheFormsWrittenCorrectlyGoIn) { CheckExample(QStringLiteral("forms-fixed")); }
TEST_F(UserGuide, UpdateTheSamePartNumber) { CheckExample(QStringLiteral("update")); }
TEST_F(UserGuide, RefuseARepeatedPartNumber) { CheckExample(QStringLiteral("refuse")); }
TEST_F(UserGuide, AnEmptyPartNumberIsAlwaysANewPart) { CheckExample(QStringLiteral("empty-number")); }
TEST_F(UserGuide, ALockedOrderTakesNoneOfItsRows) { CheckExample(QStringLiteral("locked")); }

// A save stored by the server whose answer was lost and whose order could not
// be read back: its rows go to the check file only, and they are stored.
TEST_F(UserGuide, TheRowsOfASaveWithoutAnswerGoToTheCheckFileOnly)
{
    EXPECT_TRUE(GuideWords().contains(QStringLiteral("they go into the **check file** beside it")) &&
                GuideWords().contains(QStringLiteral("with the title line, and never into the rest file.")));
    CheckExample(QStringLiteral("unknown"));
    EXPECT_TRUE(LastRestFile.isEmpty()) << LastRestFile.toStdString();
}

// A later run of rows of an order whose save got no answer fails without a
// message and goes into the rest file, which goes in after the check file.
TEST_F(UserGuide, ALaterRunOfAnOrderWhoseSaveGotNoAnswerFails) { CheckExample(QStringLiteral("unknown-later")); }

TEST_F(UserGuide, ABlankLineEndsTheImport)
{
    CheckExample(QStringLiteral("blank-line"));
    // The line the guide quotes from the error log.
    EXPECT_TRUE(LastErrLog.filter(QStringLiteral("Line 3:The import stopped at this blank line; the lines after it were "
                                            "not imported."))
                    .size() == 1)
        << LastErrLog.join(u'\n').toStdString();
}

// The stop's example: the rest file the program wrote is, byte for byte and
// by its name, the guide's next example, and importing it stores every row
// of the first file exactly once. The error log's fallback recipe, followed
// as the guide says, makes the same lines.
TEST_F(UserGuide, TheRestFileOfAStoppedImportStoresTheRestOnce)
{
    CheckExample(QStringLiteral("stopped"));
    const TGuideExample& stopped = *Guide().Find(QStringLiteral("stopped"));
    const TGuideExample* rest = Guide().Find(QStringLiteral("stopped-rest"));
    ASSERT_NE(rest, nullptr);
    ASSERT_FALSE(LastRestFile.isEmpty()) << "the stopped import wrote no rest file";
    EXPECT_TRUE(LastCheckFile.isEmpty()) << LastCheckFile.toStdString();
    EXPECT_EQ(AsInGuide(QFileInfo(LastRestFile).fileName()).toStdString(), rest->Setting("file").toStdString());
    EXPECT_TRUE(GuideWords().contains(QStringLiteral("- **where**: in the error log's folder")));
    EXPECT_EQ(QFileInfo(LastRestFile).absolutePath().toStdString(),
              QFileInfo(App->Path() + QStringLiteral("/ERRLOG")).absoluteFilePath().toStdString());
    // The fallback's limit: the log stamps the server's date (the stand-in's
    // clock stands at 2024/05/06), the error log the PC's (the clocks of
    // every stamp are held in user_guide_claims_test.cpp).
    EXPECT_TRUE(GuideWords().contains(
        QStringLiteral("The log (information) stamps the server's date and the PC's time, the error log the PC's date and time")));
    const QString server = QStringLiteral("2024/05/06");
    for (const QString& line : LastInfoLog)
        EXPECT_TRUE(line.startsWith(server)) << line.toStdString();
    const QStringList today = {QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy/MM/dd")),
                               QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"))};
    for (const QString& line : LastErrLog)
        if (line.size() > 10 && line.at(4) == u'/' && line.at(10) == u'\t') {
            EXPECT_TRUE(today.contains(line.left(10))) << line.toStdString();
        }
    {
        QFile f(LastRestFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        plat::TCodePageScope cp932(QStringLiteral("CP932"));
        EXPECT_EQ(f.readAll().toStdString(),
                  plat::ToSystemCodePage(rest->Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());
    }
    // The fallback: the title, every line quoted (the line below a
    // message) but the one below the stop, the file from the line where the
    // import stopped.
    QStringList made{stopped.Lines.first()};
    static const QRegularExpression stamped(QStringLiteral("^[^\t]+\t[^\t]+\t\\[PC-1\\] (.*)$"));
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
    // Under the part-number options of the import that wrote it (kept
    // beside it under its name), Open refuses it under others.
    EXPECT_TRUE(GuideWords().contains(
        QStringLiteral("Open refuses the file under other settings, naming each one that differs")));
    for (const QString& options : {QStringLiteral("unique"), QStringLiteral("refuse")}) {
        SCOPED_TRACE(options.toStdString());
        TGuideExample e = *rest;
        e.Settings[QStringLiteral("file")] = QFileInfo(LastRestFile).fileName();
        e.Settings[QStringLiteral("options")] = options;
        EXPECT_FALSE(Import(e).Imported);
        for (const QString& line : rest->Lines.mid(1)) {
            const QStringList fields = line.split(u',');
            EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2")
                                .arg(Sql(fields.value(0)), Sql(fields.value(1)))),
                      QStringList{"0"})
                << line.toStdString();
        }
    }
    // As it stands, under its own: every row once.
    CheckExample(QStringLiteral("stopped-rest"));
    for (const QString& line : stopped.Lines.mid(1)) {
        const QStringList fields = line.split(u',');
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2")
                            .arg(Sql(fields.value(0)), Sql(fields.value(1)))),
                  QStringList{"1"})
            << line.toStdString();
    }
}

// ---- The recovery procedures, performed as written ---------------------------------------

// The guide's lines, as written.
QStringList GuideLines()
{
    QFile file(kGuidePath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n') : QStringList();
}

// What a planner does in a text, in the order written: the program's
// captions in bold or italics left out (a step names a setting so, not an
// operation), and what the text says not to do left out.
QStringList Operations(QString Text)
{
    static const QRegularExpression styled(QStringLiteral("\\*\\*[^*]+\\*\\*|\\*[^*]+\\*"));
    Text.remove(styled);
    static const QRegularExpression op(QStringLiteral(
        "(?<!not )(?<!never )\\b(Correct|correct|Copy|copy|[Gg]ive its name|Open|Import|import its rest file|[Mm]ove it out|"
        "[Mm]ove the kept file out|[Ww]ait until|repeat from step)\\b"));
    QStringList ops;
    for (auto it = op.globalMatch(Text); it.hasNext();) {
        QString o = it.next().captured(1).toLower();
        if (o.startsWith(QStringLiteral("move")))
            o = QStringLiteral("move out");
        else if (o.startsWith(QStringLiteral("wait")))
            o = QStringLiteral("wait");
        else if (o.startsWith(QStringLiteral("repeat")))
            o = QStringLiteral("repeat");
        ops << o;
    }
    return ops;
}

// The numbered steps after Heading, each its first sentence.
QStringList NumberedSteps(const QString& Heading)
{
    const QStringList lines = GuideLines();
    QStringList steps;
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\. (.*)$"));
    for (qsizetype i = lines.indexOf(Heading) + 1; i > 0 && i < lines.size() && !lines[i].startsWith(u'#'); ++i) {
        const auto m = numbered.match(lines[i]);
        if (m.hasMatch())
            steps << m.captured(1);
        else if (!steps.isEmpty() && lines[i].startsWith(QStringLiteral("   ")))
            steps.last() += u' ' + lines[i].trimmed();
        else if (!steps.isEmpty() && !lines[i].trimmed().isEmpty())
            break;
    }
    static const QRegularExpression sentenceEnd(QStringLiteral("\\.(?:\\s|$)"));
    for (QString& step : steps)
        step = step.section(sentenceEnd, 0, 0);
    return steps;
}

// The operations of a procedure's numbered steps, in the order written.
QStringList ProcedureOperations(const QString& Heading)
{
    QStringList ops;
    for (const QString& step : NumberedSteps(Heading))
        ops << Operations(step);
    return ops;
}

class UserGuideProcedure : public UserGuide
{
protected:
    // Performs Ops in order on the files and, from the first Open on, in
    // the program's window; what could not be done as written is a problem.
    // "repeat" goes back to the first step with the file the last import
    // wrote (its check file, else its rest file), when it wrote one.
    void Perform(const QStringList& Ops, const std::function<void(const QString&, TFrmQtx4410*)>& FileOp)
    {
        qsizetype i = 0;
        for (; i < Ops.size() && Ops[i] != u"open" && Ops[i] != u"import"; ++i)
            FileOp(Ops[i], nullptr);
        if (i == Ops.size())
            return;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            int repeats = 0;
            for (; i < Ops.size(); ++i) {
                if (Ops[i] == u"open") {
                    w.meiOpenClick();
                    if (!w.CsvFile())
                        Problems << QStringLiteral("Open opened nothing");
                } else if (Ops[i] == u"import") {
                    if (!w.CsvFile()) {
                        Problems << QStringLiteral("Import without an opened file");
                        continue;
                    }
                    w.meiImportClick();
                    w.WaitForRun();
                    Imports << w.LastRestFile();
                    ImportChecks << w.LastCheckFile();
                    LastGrid.clear();
                    for (int row = 1; row < w.Preview()->RowCount(); ++row)
                        LastGrid << w.CellStyle(w.JudgeCol(), row).Text + u'|' + w.GetCellText(w.MessageCol(), row);
                } else if (Ops[i] == u"repeat") {
                    const QString next = ImportChecks.isEmpty()       ? QString()
                                         : !ImportChecks.last().isEmpty() ? ImportChecks.last()
                                                                          : Imports.last();
                    if (next.isEmpty() || next == Current)
                        continue;
                    if (++repeats > 3) {
                        Problems << QStringLiteral("the steps were repeated more than 3 times");
                        continue;
                    }
                    Current = next;
                    i = -1;
                } else {
                    FileOp(Ops[i], &w);
                }
            }
            w.close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
    }
    // How many parts of SeizoNo have the part number BuBan.
    int StoredCount(const QString& SeizoNo, const QString& BuBan)
    {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2").arg(Sql(SeizoNo), Sql(BuBan)))
            .value(0)
            .toInt();
    }
    // Each line of Lines (after a title) is stored exactly once.
    void ExpectStoredOnce(const QStringList& Lines)
    {
        for (const QString& line : Lines)
            EXPECT_EQ(StoredCount(line.section(u',', 0, 0), line.section(u',', 1, 1)), 1) << line.toStdString();
    }
    // The file operations of a procedure on the file in hand (Current): Wrong
    // corrected to Right, copied into the import folder under its name, named
    // in the File settings; the server answering again and dropping the
    // sessions of programs that ended (their locks).
    std::function<void(const QString&, TFrmQtx4410*)> FileOps(const QString& Wrong = QString(), const QString& Right = QString())
    {
        return [=, this](const QString& Op, TFrmQtx4410* W) {
            const QString name = QFileInfo(Current).fileName();
            if (Op == u"correct") {
                // The file the summary names: its failed row corrected.
                QFile f(Current);
                if (Wrong.isEmpty() || !f.open(QIODevice::ReadWrite)) {
                    Problems << QStringLiteral("no failed row to correct in ") + name;
                    return;
                }
                const QByteArray bytes = f.readAll().replace(Wrong.toUtf8(), Right.toUtf8());
                f.resize(0);
                f.write(bytes);
            } else if (Op == u"copy") {
                if (QFileInfo(Current).absolutePath() == QFileInfo(ImportDir).absoluteFilePath())
                    return;
                QFile::remove(ImportDir + u'/' + name);
                if (!QFile::copy(Current, ImportDir + u'/' + name))
                    Problems << QStringLiteral("the file could not be copied: ") + name;
            } else if (Op == u"give its name") {
                if (W) {
                    W->ImpManager()->CsvFileNM = name;
                } else {
                    TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
                    setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), name);
                    setup.UpdateFile();
                }
            } else if (Op == u"wait") {
                EXPECT_EQ(Faults({}), 200);
                EXPECT_TRUE(Server->RunSql(
                    QStringLiteral("ATTACH '%1.sessions' AS s; DELETE FROM s.HV_ORDER_LOCKS;").arg(Server->DbPath())));
            } else {
                Problems << QStringLiteral("the guide's step does what the test does not know: ") + Op;
            }
        };
    }
    // The program, killed (SIGKILL) during the save of SZ0002 (a row that
    // adds a part, one that updates B-200, one that adds a part without a
    // part number, which no part-number option keeps from being added
    // twice), which the server stores; the
    // next start cannot read that order back (it answers 500), so the rows
    // of that save are in a check file, the one returned.
    QString KillDuringAStoredSave()
    {
        plat::TCodePageScope cp932(QStringLiteral("CP932"));
        TGuideExample e;
        e.Settings = {{"file", "parts.csv"}, {"title", "1"}, {"columns", "SEIZONO,BUBAN,BUCD,BUNM,SURYO"},
                      {"options", "unique"}, {"after", "move"}};
        e.Lines = {QStringLiteral("Order number,Part number,Part code,Part name,Quantity"), QStringLiteral("SZ0001,CK-1,P0001,Shaft,1"),
                   QStringLiteral("SZ0002,CK-2,P0001,Shaft,2"), QStringLiteral("SZ0002,B-200,P0003,Bracket new,7"),
                   QStringLiteral("SZ0002,,P0002,Nut without a number,5")};
        Settings(e);
        {
            QFile f(ImportDir + QStringLiteral("/parts.csv"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(plat::ToSystemCodePage(e.Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        }
        EXPECT_EQ(Faults(R"({"op":"save","seizono":"SZ0002","action":"delay","delayMs":1500})"), 200);
        const TKilledImport killed = KillImportWhenRecordHolds("save\tSZ0002");
        EXPECT_TRUE(killed.Seen) << "the run record never showed the save of SZ0002";
        // The server ends the save it held (stored), then cannot read the order.
        QThread::msleep(2500);
        EXPECT_EQ(Faults(R"({"op":"read","seizono":"SZ0002","action":"status","count":1000})"), 200);
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            FrmQtx4410->meiOpenClick();
            FrmQtx4410->close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
        const QDir errLog(App->Path() + QStringLiteral("/ERRLOG"));
        const QStringList checks = errLog.entryList({QStringLiteral("parts-check-*")}, QDir::Files);
        const QStringList rests = errLog.entryList({QStringLiteral("parts-rest-*")}, QDir::Files);
        EXPECT_EQ(checks.size(), 1) << checks.join(u' ').toStdString();
        EXPECT_TRUE(rests.isEmpty()) << rests.join(u' ').toStdString();
        return checks.size() == 1 ? errLog.filePath(checks.first()) : QString();
    }
    // E imported on PC 2, the other planner's PC: another machine on the same
    // error log's folder and server.
    TImportOutcome ImportOnPc2(const TGuideExample& E)
    {
        auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
        pc2->FComputerName = QStringLiteral("PC-2");
        pc2->FHostName = QStringLiteral("pc-two");
        pc2->FSystemMachineId = QStringLiteral("fedcba9876543210fedcba9876543210");
        std::unique_ptr<plat::IMachineIdentity> pc1 = plat::SetMachineIdentity(std::move(pc2));
        const TImportOutcome out = Import(E);
        plat::SetMachineIdentity(std::move(pc1));
        return out;
    }
    // Waits until a click now falls in a later second of the server's clock
    // than one before the call (a click's moment is the server's whole
    // second, known here within the shared clock's interval).
    static void NextServerSecond()
    {
        const TSharedClockState clock = SharedClockState();
        const double within = clock.Known ? std::min(clock.Within, 2.0) : 0;
        const double target = std::floor(SharedNow() * 86400.0 + within) + 1 + within;
        for (int waited = 0; SharedNow() * 86400.0 < target && waited < 500; ++waited)
            QThread::msleep(10);
    }
    // A new site and program folder for the next case, nothing done yet.
    void FreshSite()
    {
        TearDown();
        SetUp();
        Problems.clear();
        Imports.clear();
        ImportChecks.clear();
    }
    QString Current;     // the rest or check file the procedure is at
    QStringList Problems;
    QStringList Imports;      // the rest file each import of the procedure wrote
    QStringList ImportChecks; // and its check file
    QStringList LastGrid;     // the last import's rows: "result|message"
};

// "Importing the rest", step by step in the order written, after an import
// whose row failed for its own reason (a wrong part code): each row of the
// file is then stored once. Steps in another order (Open before the copy or
// the name, the correction after the import) store a row twice or never.
TEST_F(UserGuideProcedure, ImportingTheRestStepByStepStoresEveryRowOnce)
{
    const QStringList ops = ProcedureOperations(QStringLiteral("### Importing the rest"));
    ASSERT_TRUE(ops.contains(QStringLiteral("open")) && ops.contains(QStringLiteral("import")) &&
                ops.contains(QStringLiteral("copy")) && ops.contains(QStringLiteral("correct")))
        << ops.join(u',').toStdString();
    CheckExample(QStringLiteral("runs"));
    Current = LastRestFile;
    ASSERT_FALSE(Current.isEmpty());
    Perform(ops, FileOps(QStringLiteral("P9999"), QStringLiteral("P0001")));
    EXPECT_TRUE(Problems.isEmpty()) << Problems.join(QStringLiteral("; ")).toStdString() << " (" << ops.join(u',').toStdString() << ')';
    ExpectStoredOnce(Guide().Find(QStringLiteral("runs"))->Lines.mid(1));
    // The rest file's import is noted where the guide says, and a second
    // Open of it is refused.
    const QRegularExpressionMatch noted = QRegularExpression(QStringLiteral(
        "its import is noted \\(by name and content\\) in `([^`]+)` in the (error log's folder|import folder)")).match(GuideWords());
    ASSERT_TRUE(noted.hasMatch()) << "the guide does not say where a rest file's import is noted";
    const QString noteFolder = noted.captured(2) == u"import folder" ? ImportDir : App->Path() + QStringLiteral("/ERRLOG");
    EXPECT_TRUE(QFileInfo::exists(noteFolder + u'/' + noted.captured(1))) << noted.captured(0).toStdString();
    Problems.clear();
    Perform({QStringLiteral("open")}, FileOps());
    EXPECT_EQ(Problems.join(u';').toStdString(), "Open opened nothing");
}

// The kept file corrected, as "Importing the rest" says of it: it opens as a
// new file and its import passes over the rows stored before, so every row
// of it is stored once, with No, the default, to the question about rows
// stored before; Yes, on parts still in their orders, adds them a second
// time, as "Rows stored before" warns.
TEST_F(UserGuideProcedure, TheKeptFileCorrectedStoresEachRowOnceUnlessYesIsAnswered)
{
    ASSERT_TRUE(GuideWords().contains(
        QStringLiteral("Changed, it opens as a new file, and its import passes over every row stored before")))
        << "the guide no longer says what the kept file corrected does";
    ASSERT_TRUE(GuideWords().contains(QStringLiteral("on parts still in their orders, **Yes** adds each of them a second time")))
        << "the guide no longer says what Yes does to parts still in their orders";
    struct TCase
    {
        const char* Name;
        int Answer;
        int Stored; // how many times each row stored the first time is in its order
    };
    const std::vector<TCase> cases = {{"No", plat::mr::No, 1}, {"Yes", plat::mr::Yes, 2}};
    const QStringList lines = Guide().Find(QStringLiteral("runs"))->Lines.mid(1);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Problems.clear();
        CheckExample(QStringLiteral("runs"));
        Current = ImportDir + QStringLiteral("/parts.csv");
        ASSERT_TRUE(QFileInfo::exists(Current));
        Env->Dialogs().PushAnswer(c.Answer);
        Perform({QStringLiteral("correct"), QStringLiteral("open"), QStringLiteral("import")},
                FileOps(QStringLiteral("P9999"), QStringLiteral("P0001")));
        EXPECT_TRUE(Problems.isEmpty()) << Problems.join(QStringLiteral("; ")).toStdString();
        // SZ0001 failed whole the first time (its first row's part code):
        // its rows go in once either way.
        for (const QString& line : lines)
            EXPECT_EQ(StoredCount(line.section(u',', 0, 0), line.section(u',', 1, 1)),
                      line.startsWith(QStringLiteral("SZ0001,")) ? 1 : c.Stored)
                << line.toStdString();
    }
}

// A kept file in a folder import, as "One file or every file of a folder"
// says: the next Open refuses it, the Open after it goes on to the next
// file, and its rest file imported as "Importing the rest" says stores
// every row of both files once.
TEST_F(UserGuideProcedure, AKeptFileInAFolderImportIsSettledAsWritten)
{
    const QString words = GuideWords();
    static const QRegularExpression told(QStringLiteral(
        "a file that was kept is the next one again: the next Open (refuses it|imports it|skips it) \\(\"([^\"]+)\", naming "
        "its rest file\\), and the Open after it (goes past it to the folder's next file|takes it again)[^;]*; ([^;]*);"));
    const QRegularExpressionMatch m = told.match(words);
    ASSERT_TRUE(m.hasMatch()) << "the guide says nothing of a kept file in a folder import";
    QStringList ops;
    for (const QString& op : Operations(m.captured(4)))
        ops << (op == u"import its rest file" ? ProcedureOperations(QStringLiteral("### Importing the rest")) : QStringList{op});
    ASSERT_TRUE(ops.contains(QStringLiteral("import"))) << ops.join(u',').toStdString();
    // The folder: a.csv with a row of a wrong part code, b.csv right; by name.
    const TGuideExample& runs = *Guide().Find(QStringLiteral("runs"));
    TGuideExample e = runs;
    Settings(e);
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("MultiImport"), true);
        setup.UpdateFile();
    }
    const QStringList a = runs.Lines;
    const QStringList b = {runs.Lines.first(), QStringLiteral("SZ0003,W-1,P0001,Shaft,1"), QStringLiteral("SZ0003,W-2,P0001,Shaft,2")};
    const auto write = [&](const QString& Name, const QStringList& Lines) {
        QFile f(ImportDir + u'/' + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePage(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    };
    write(QStringLiteral("a.csv"), a);
    write(QStringLiteral("b.csv"), b);
    // The first Open and Import take a.csv, which is kept.
    Perform({QStringLiteral("open"), QStringLiteral("import")}, [](const QString&, TFrmQtx4410*) {});
    ASSERT_EQ(Imports.size(), 1);
    Current = Imports.first();
    ASSERT_FALSE(Current.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(ImportDir + QStringLiteral("/a.csv")));
    // The next two Opens, as the guide says they go.
    QString refusal, second;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        w.meiOpenClick();
        if (!w.CsvFile()) {
            const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
            refusal = boxes.empty() ? QStringLiteral("(no box)") : boxes.back().Box.Text;
            w.meiOpenClick();
        }
        second = w.CsvFile() ? QFileInfo(w.CsvFile()->FileName()).fileName() : QString();
        if (w.CsvFile()) {
            w.meiImportClick();
            w.WaitForRun();
        }
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_EQ(m.captured(1).toStdString(), refusal.isEmpty() ? "imports it" : "refuses it") << refusal.toStdString();
    QString pattern;
    for (const QString& piece : m.captured(2).split(QStringLiteral("..."), Qt::SkipEmptyParts))
        pattern += QRegularExpression::escape(piece.trimmed()) + QStringLiteral(".*");
    EXPECT_TRUE(QRegularExpression(pattern).match(refusal).hasMatch()) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QFileInfo(Current).fileName())) << "the refusal names no rest file: " << refusal.toStdString();
    // "What happens to the file" says the same of a kept file.
    const QRegularExpressionMatch kept = QRegularExpression(QStringLiteral(
        "A kept file whose rows were not all stored is (refused at Open|opened again|imported again) while it is unchanged"))
                                             .match(words);
    ASSERT_TRUE(kept.hasMatch()) << "the guide does not say what Open does with a kept file";
    EXPECT_EQ(kept.captured(1).toStdString(), refusal.isEmpty() ? "opened again" : "refused at Open");
    EXPECT_EQ(m.captured(3).toStdString(),
              second == u"b.csv" ? "goes past it to the folder's next file" : "takes it again") << second.toStdString();
    // Then its rest file, as the guide says.
    Perform(ops, FileOps(QStringLiteral("P9999"), QStringLiteral("P0001")));
    EXPECT_TRUE(Problems.isEmpty()) << Problems.join(QStringLiteral("; ")).toStdString() << " (" << ops.join(u',').toStdString() << ')';
    // The folder goes on to its end in a new window: the kept file, whose
    // rest file is imported now, is no more refused (asking again for a
    // rest file imported already), as the guide says.
    const QRegularExpressionMatch settled = QRegularExpression(QStringLiteral(
        "Once the rest file \\(and the check file\\) of a kept file (?:is|are) imported, a folder import (goes past the kept file "
        "without a word|refuses it again) in every window")).match(words);
    ASSERT_TRUE(settled.hasMatch()) << "the guide does not say what a later window does with a kept file whose rest file is imported";
    const std::size_t boxesBefore = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size();
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        for (int n = 0; n < 5; ++n) {
            w.meiOpenClick();
            if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
            }
        }
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    bool refusedAgain = false;
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    for (std::size_t i = boxesBefore; i < boxes.size(); ++i)
        refusedAgain = refusedAgain || boxes[i].Box.Text.contains(QStringLiteral("a.csv was imported already"));
    EXPECT_EQ(settled.captured(1).toStdString(), refusedAgain ? "refuses it again" : "goes past the kept file without a word");
    ExpectStoredOnce(a.mid(1));
    ExpectStoredOnce(b.mid(1));
    // The batch's end, where the guide says it is told.
    const QRegularExpressionMatch end = QRegularExpression(
        QStringLiteral("holds no more \\.csv files to import\\.` \\(or `\\.tsv`\\) in (an information box|an error box|a warning "
                       "box|the status bar|the log)")).match(words);
    ASSERT_TRUE(end.hasMatch()) << "the guide does not say where a folder import's end is told";
    bool informed = false;
    for (const auto& call : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        informed = informed || (call.Box.Text.contains(QStringLiteral("holds no more")) && call.Box.Type == plat::TMsgDlgType::mtInformation);
    EXPECT_EQ(end.captured(1).toStdString(), informed ? "an information box" : "(another place)");
}

// "The check file", step by step in the order written, after a program was
// killed during a save that the server stored (rows that add a part, with
// and without a part number, and one that updates one, with *Update the
// same part number* ticked): every row is then stored once, the update holds
// its values, and no file is left to import. Steps in another order fail:
// Open before the copy and the name opens the kept file, which is refused;
// the import before the server answers and the order's lock is gone leaves
// the rows in a check file again (never in a rest file, whose import would
// store them twice), which the steps then done again settle.
TEST_F(UserGuideProcedure, TheCheckFileStepByStepStoresEveryRowOnce)
{
    const QStringList ops = ProcedureOperations(QStringLiteral("### The check file"));
    ASSERT_TRUE(ops.contains(QStringLiteral("wait")) && ops.contains(QStringLiteral("copy")) &&
                ops.contains(QStringLiteral("open")) && ops.contains(QStringLiteral("import")))
        << ops.join(u',').toStdString();
    const auto moved = [&](const char* Op, const char* Before) {
        QStringList o = ops;
        o.removeAll(QString::fromLatin1(Op));
        const qsizetype at = o.indexOf(QString::fromLatin1(Before));
        o.insert(at < 0 ? o.size() : at, QString::fromLatin1(Op));
        return o;
    };
    struct TCase
    {
        const char* Name;
        QStringList Ops;
        bool Holds;
    };
    QStringList openFirst = ops;
    openFirst.removeAll(QStringLiteral("open"));
    openFirst.prepend(QStringLiteral("open"));
    const std::vector<TCase> cases = {
        {"as written", ops, true},
        {"Open before the copy", openFirst, false},
        {"Import before the wait", moved("wait", "the end"), false},
        // Done again once the server answers, the steps store nothing twice.
        {"Import before the wait, then the steps again", moved("wait", "repeat"), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshSite();
        Current = KillDuringAStoredSave();
        ASSERT_FALSE(Current.isEmpty());
        Perform(c.Ops, FileOps());
        // Every row once, the update's values held, nothing left to import.
        QStringList wrong = Problems;
        static const std::pair<const char*, const char*> parts[] = {{"SZ0001", "CK-1"}, {"SZ0002", "CK-2"}, {"SZ0002", "B-200"}};
        for (const auto& [order, part] : parts)
            if (const int n = StoredCount(QString::fromLatin1(order), QString::fromLatin1(part)); n != 1)
                wrong << QStringLiteral("%1 %2 stored %3 times").arg(QString::fromLatin1(order), QString::fromLatin1(part)).arg(n);
        if (Query(QStringLiteral("SELECT BUNM FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUBAN = 'B-200'")) != QStringList{"Bracket new"})
            wrong << QStringLiteral("B-200 does not hold its update");
        if (const QStringList n = Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUNM = "
                                                      "'Nut without a number'"));
            n != QStringList{"1"})
            wrong << QStringLiteral("the part without a number stored %1 times").arg(n.value(0));
        if (!Imports.isEmpty() && !(Imports.last().isEmpty() && ImportChecks.last().isEmpty()))
            wrong << QStringLiteral("a file is left to import: ") + Imports.last() + ImportChecks.last();
        if (Imports.isEmpty())
            wrong << QStringLiteral("nothing was imported");
        std::printf("[ guide    ] the check file's steps %s (%s): %s\n", c.Name, c.Ops.join(u',').toStdString().c_str(),
                    wrong.isEmpty() ? "every row once" : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(wrong.isEmpty(), c.Holds) << wrong.join(QStringLiteral("; ")).toStdString();
        // As written, every row of the check file was stored before: each
        // shows what the guide says such a row shows.
        if (c.Holds && c.Ops == ops) {
            const QRegularExpressionMatch shows = QRegularExpression(QStringLiteral(
                "Such a row shows \"([^\"…]+)…\"; the others are imported")).match(GuideWords());
            ASSERT_TRUE(shows.hasMatch()) << "the guide does not say what a row passed over shows";
            ASSERT_EQ(LastGrid.size(), 3) << LastGrid.join(u'\n').toStdString();
            for (const QString& row : LastGrid)
                EXPECT_TRUE(row.startsWith(QStringLiteral("OK")) && row.section(u'|', 1).startsWith(shows.captured(1)))
                    << row.toStdString();
        }
        // Where the rows not stored go, as the guide's last step says: a
        // check file again, no rest file.
        const QString goes = QRegularExpression(QStringLiteral("go into a new (check|rest) file of this import"))
                                 .match(NumberedSteps(QStringLiteral("### The check file")).join(u' '))
                                 .captured(1);
        for (qsizetype n = 0; n < Imports.size(); ++n) {
            EXPECT_TRUE(Imports[n].isEmpty() || goes == u"rest") << Imports[n].toStdString();
            EXPECT_TRUE(ImportChecks[n].isEmpty() || goes == u"check") << ImportChecks[n].toStdString();
        }
    }
}

// The day-to-day case of the question about rows stored before: a new
// day's file holds a standard part without part number equal to a row of the
// day before, and an update of a part that day added, with *Update the same
// part number* ticked. Answered as the guide's symptom of that question says
// for parts still in their orders, every row goes in once: the standard part
// is a part of its own (two such parts, one a day), the update holds its
// values. Answered otherwise (No to All), the standard part of the new day
// is missing.
TEST_F(UserGuideProcedure, ANewDaysFileWithAStandardPartOfAnotherDayStoresEachRowOnce)
{
    const QRegularExpressionMatch advised = QRegularExpression(QStringLiteral(
        "A question at Import lists \"Rows of this file that imports stored before: …\"\\*\\*: .*? \\*\\*(Yes|No|No to All)\\*\\* "
        "\\(the default\\) while those parts are still in their orders")).match(GuideWords());
    ASSERT_TRUE(advised.hasMatch()) << "the symptoms do not say how to answer the question about rows stored before";
    const std::map<QString, int> answers = {
        {QStringLiteral("Yes"), plat::mr::Yes}, {QStringLiteral("No"), plat::mr::No}, {QStringLiteral("No to All"), plat::mr::NoToAll}};
    struct TCase
    {
        const char* Name;
        int Answer;
        bool Holds;
    };
    const std::vector<TCase> cases = {{"as the guide says", answers.at(advised.captured(1)), true},
                                      {"No to All", plat::mr::NoToAll, false}};
    TGuideExample day1;
    day1.Settings = {{"file", "day1.csv"}, {"title", "1"}, {"columns", "SEIZONO,BUBAN,BUCD,BUNM,SURYO"},
                     {"options", "unique"}, {"after", "move"}};
    const QString title = QStringLiteral("Order number,Part number,Part code,Part name,Quantity");
    const QString standard = QStringLiteral("SZ0001,,P0010,Standard bolt,4");
    day1.Lines = {title, QStringLiteral("SZ0001,D1-1,P0001,Shaft,1"), QStringLiteral("SZ0001,D1-2,P0001,Shaft,2"),
                  QStringLiteral("SZ0001,D1-3,P0001,Shaft,3"), standard, QStringLiteral("SZ0002,D1-5,P0001,Shaft,5")};
    TGuideExample day2 = day1;
    day2.Settings[QStringLiteral("file")] = QStringLiteral("day2.csv");
    day2.Lines = {title, QStringLiteral("SZ0001,D2-1,P0001,Shaft,1"), QStringLiteral("SZ0001,D2-2,P0001,Shaft,2"), standard,
                  QStringLiteral("SZ0002,D1-5,P0001,Shaft of day 2,6"), QStringLiteral("SZ0003,D2-4,P0001,Shaft,4")};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        ASSERT_TRUE(Import(day1).Imported);
        const std::size_t asked = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size();
        Env->Dialogs().PushAnswer(c.Answer);
        const TImportOutcome out = Import(day2);
        ASSERT_TRUE(out.Imported);
        QStringList wrong;
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        if (boxes.size() <= asked || !boxes.back().Box.Text.contains(QStringLiteral("Rows of this file that imports stored before")))
            wrong << QStringLiteral("the question about rows stored before was not asked");
        for (const QString& line : day1.Lines.mid(1) + day2.Lines.mid(1)) {
            if (line == standard || line.section(u',', 1, 1) == u"D1-5")
                continue;
            if (const int n = StoredCount(line.section(u',', 0, 0), line.section(u',', 1, 1)); n != 1)
                wrong << QStringLiteral("%1 stored %2 times").arg(line).arg(n);
        }
        if (const QStringList n = Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = 'Standard bolt'"));
            n != QStringList{"2"})
            wrong << QStringLiteral("the standard part is stored %1 times, not once a day").arg(n.value(0));
        if (Query(QStringLiteral("SELECT BUNM || '/' || SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUBAN = 'D1-5'")) !=
            QStringList{"Shaft of day 2/6"})
            wrong << QStringLiteral("D1-5 does not hold its update");
        std::printf("[ guide    ] a new day's file answered %s: %s\n", c.Name,
                    wrong.isEmpty() ? "every row once" : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(wrong.isEmpty(), c.Holds) << wrong.join(QStringLiteral("; ")).toStdString();
    }
}

// The table of cases in "Rows stored before", each answered as its row
// says: the first file imported, then the second, the question answered as
// the row's *Answer* says (the default where it names none). Every part is
// then in its order as often as the files mean it: once for a file
// imported again, once a day for a standard part of a new day's file.
// Answered otherwise (the small new day's file with No, the default), the
// new day's standard parts are missing.
TEST_F(UserGuideProcedure, TheCasesOfRowsStoredBeforeStoreEachPartAsOftenAsTheFilesMeanIt)
{
    // The table's rows, by their first cell.
    std::vector<QStringList> table;
    {
        const QStringList lines = GuideLines();
        const qsizetype at = lines.indexOf(QStringLiteral("| The file | How it is taken | The question, its default and what that does | Answer |"));
        for (qsizetype i = at + 2; at >= 0 && i < lines.size() && lines[i].startsWith(u'|'); ++i) {
            QStringList cells = lines[i].split(u'|');
            cells = cells.mid(1, cells.size() - 2);
            for (QString& cell : cells)
                cell = cell.trimmed();
            table.push_back(cells);
        }
    }
    ASSERT_FALSE(table.empty()) << "the guide has no table of the cases of rows stored before";
    const auto answerOf = [&](const QString& Case, const QString& When) -> int {
        for (const QStringList& cells : table) {
            if (!cells.value(0).contains(Case))
                continue;
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\*\\*(Yes|No|No to All|Cancel)\\*\\*") + When).match(cells.value(3));
            if (!m.hasMatch())
                return -1;
            return m.captured(1) == u"Yes" ? plat::mr::Yes : m.captured(1) == u"No" ? plat::mr::No
                   : m.captured(1) == u"Cancel" ? plat::mr::Cancel : plat::mr::NoToAll;
        }
        return -2;
    };
    const QString title = QStringLiteral("Order number,Part number,Part code,Part name,Quantity");
    const QString bolt = QStringLiteral("SZ0001,,P0010,Standard bolt,4");
    const QString nut = QStringLiteral("SZ0001,,P0002,Standard nut,8");
    const QStringList day1 = {title, QStringLiteral("SZ0001,D1-1,P0001,Shaft of day 1,1"), bolt, nut};
    struct TCase
    {
        const char* Name;
        QString Row;  // the table's row, by words of its first cell
        QString When; // what follows the answer meant, for a row of two answers
        QStringList First, Second;
        std::map<QString, int> Parts; // by part name: how often SZ0001 holds it in the end
        int Answer = 0;               // 0: the guide's
    };
    const std::vector<TCase> cases = {
        {"a small new day's file", QStringLiteral("2 of yesterday's 3"), QString(), day1,
         {title, QStringLiteral("SZ0001,D2-1,P0001,Shaft of day 2,1"), bolt, nut},
         {{"Standard bolt", 2}, {"Standard nut", 2}, {"Shaft of day 1", 1}, {"Shaft of day 2", 1}}},
        {"a small new day's file answered No", QStringLiteral("2 of yesterday's 3"), QString(), day1,
         {title, QStringLiteral("SZ0001,D2-1,P0001,Shaft of day 2,1"), bolt, nut},
         {{"Standard bolt", 2}, {"Standard nut", 2}, {"Shaft of day 1", 1}, {"Shaft of day 2", 1}}, plat::mr::No},
        {"a new day's file of four rows", QStringLiteral("2 of yesterday's 4"), QString(),
         day1 + QStringList{QStringLiteral("SZ0001,D1-2,P0001,Pin of day 1,2")},
         {title, QStringLiteral("SZ0001,D2-1,P0001,Shaft of day 2,1"), QStringLiteral("SZ0001,D2-2,P0001,Pin of day 2,2"), bolt, nut},
         {{"Standard bolt", 2}, {"Standard nut", 2}, {"Shaft of day 1", 1}, {"Pin of day 1", 1}, {"Shaft of day 2", 1}, {"Pin of day 2", 1}}},
        {"the file imported again, renamed", QStringLiteral("renamed"), QString(), day1, day1,
         {{"Standard bolt", 1}, {"Standard nut", 1}, {"Shaft of day 1", 1}}},
        {"a new file of one row", QStringLiteral("one row"), QStringLiteral(" when this file is a new one"), day1,
         {title, bolt}, {{"Standard bolt", 2}, {"Standard nut", 1}, {"Shaft of day 1", 1}}},
        // Re-saved (its first field quoted): the same row, other bytes.
        {"a file of one row imported again", QStringLiteral("one row"), QStringLiteral(" when the import it names was of this same file"),
         {title, bolt}, {title, QStringLiteral("\"SZ0001\",,P0010,Standard bolt,4")}, {{"Standard bolt", 1}}},
        // The very bytes the earlier import read: the file again, told by them.
        {"a file of one row imported again as it was", QStringLiteral("renamed"), QString(), {title, bolt}, {title, bolt},
         {{"Standard bolt", 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int answer = c.Answer != 0 ? c.Answer : answerOf(c.Row, c.When);
        ASSERT_GE(answer, 0) << "the table's row \"" << c.Row.toStdString() << "\" names no answer" << (c.When.isEmpty() ? "" : " for")
                             << c.When.toStdString();
        FreshSite();
        TGuideExample first;
        first.Settings = {{"file", "day1.csv"}, {"title", "1"}, {"columns", "SEIZONO,BUBAN,BUCD,BUNM,SURYO"},
                          {"options", "none"}, {"after", "move"}};
        first.Lines = c.First;
        ASSERT_TRUE(Import(first).Imported);
        TGuideExample second = first;
        second.Settings[QStringLiteral("file")] = QStringLiteral("day2.csv");
        second.Lines = c.Second;
        const std::size_t asked = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size();
        Env->Dialogs().PushAnswer(answer);
        const TImportOutcome out = Import(second);
        ASSERT_TRUE(out.Imported);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        QStringList wrong;
        if (boxes.size() <= asked)
            wrong << QStringLiteral("no question was asked");
        for (const auto& [name, times] : c.Parts)
            if (const QStringList n = Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = %1").arg(Sql(name)));
                n != QStringList{QString::number(times)})
                wrong << QStringLiteral("%1 stored %2 times, not %3").arg(name, n.value(0)).arg(times);
        for (const auto& [line, message] : out.Message)
            std::printf("[ guide    ]   %s, line %d: %s %s\n", c.Name, line, out.Judge.at(line).toStdString().c_str(),
                        message.left(90).toStdString().c_str());
        // After Yes to the question about rows the program cannot tell, the
        // row shows what the message table's row of that question says.
        if (c.When.contains(QStringLiteral("same file"))) {
            const QString said = QRegularExpression(QStringLiteral("After \\*\\*Yes\\*\\* the rows are this file's: [^|]*? shows them \"([^\"…]+)"))
                                     .match(GuideWords())
                                     .captured(1);
            const QString shown = out.Message.count(2) ? out.Message.at(2) : QString();
            if (said.isEmpty() || !shown.startsWith(said))
                wrong << QStringLiteral("line 2 shows \"%1\", the guide says \"%2\"").arg(shown.left(60), said);
        }
        std::printf("[ guide    ] %s: %s\n", c.Name, wrong.isEmpty() ? "each part as often as meant" : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(wrong.isEmpty(), c.Answer == 0) << wrong.join(QStringLiteral("; ")).toStdString();
    }
}

// The answer the table of "Rows stored before" gives in the row whose first
// cell holds Case (the one followed by When, for a row of two answers): a
// message-box result; -1 the row names no answer, -2 there is no such row.
int FilesTableAnswer(const QString& Case, const QString& When)
{
    const QStringList lines = GuideLines();
    const qsizetype at = lines.indexOf(QStringLiteral("| The file | How it is taken | The question, its default and what that does | Answer |"));
    for (qsizetype i = at + 2; at >= 0 && i < lines.size() && lines[i].startsWith(u'|'); ++i) {
        const QStringList cells = lines[i].split(u'|');
        if (!cells.value(1).contains(Case))
            continue;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\*\\*(Yes|No|No to All|Cancel)\\*\\*") + When).match(cells.value(4));
        if (!m.hasMatch())
            return -1;
        return m.captured(1) == u"Yes" ? plat::mr::Yes : m.captured(1) == u"No" ? plat::mr::No
               : m.captured(1) == u"Cancel" ? plat::mr::Cancel : plat::mr::NoToAll;
    }
    return -2;
}

// One case of the files planners make, played as a site would: the first
// file on PC 1, the other planner's later file on PC 2 (the same parts with
// later values, and its own standard parts), then the case's file on PC 1,
// each in a later second of the server's clock.
struct TFilesCase
{
    struct TStep
    {
        enum TFrom { Written, Kept, Rest };
        TStep(int APc, const QString& AFile, const QStringList& ALines, TFrom AFrom = Written,
              const std::vector<std::pair<QString, QString>>& AFix = {}, bool AWithoutMaterial = false)
            : Pc(APc), File(AFile), Lines(ALines), From(AFrom), Fix(AFix), WithoutMaterial(AWithoutMaterial)
        {
        }
        int Pc;
        QString File;       // its name in the import folder
        QStringList Lines;  // with its title; or, with From, read from that file
        TFrom From;         // the kept file of File, the last rest file
        std::vector<std::pair<QString, QString>> Fix; // corrections, text for text
        bool WithoutMaterial; // the empty last column (Material) deleted, and taken out of the Columns
    };
    TFilesCase(const char* AName, const QString& ARow, const QString& AWhen, const std::vector<TStep>& ASteps,
               const std::map<QString, QString>& AHeld, const std::map<QString, int>& ACount, bool AMaterial = false)
        : Name(AName), Row(ARow), When(AWhen), Steps(ASteps), Held(AHeld), Count(ACount), Material(AMaterial)
    {
    }
    const char* Name;
    QString Row;  // words of the table row's first cell
    QString When; // what follows the row's answer meant, for a row of two answers
    std::vector<TStep> Steps; // the last is the case's file, answered as the row says
    std::map<QString, QString> Held; // "order/part number": the values its one part holds
    std::map<QString, int> Count;    // "order/part name": how many such parts
    bool Material;                   // the files have a Material column (last)
};

const QString kFilesTitle = QStringLiteral("Order number,Part number,Part code,Part name,Quantity");

// The cases of the table of files planners make, each with a later file
// between. Every part keeps the later file's values unless the case's file
// is a new file that sets it.
std::vector<TFilesCase> FilesCases()
{
    using TStep = TFilesCase::TStep;
    const QString t = kFilesTitle;
    const QString bolt = QStringLiteral("SZ0001,,P0010,Standard bolt,4");
    const QString nut = QStringLiteral("SZ0001,,P0002,Standard nut,8");
    const QString washer = QStringLiteral("SZ0001,,P0011,Standard washer,2");
    const QStringList day1 = {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,1"), QStringLiteral("SZ0001,X-2,P0001,Pin,2"), bolt, nut};
    const QStringList later = {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,10"), QStringLiteral("SZ0001,X-2,P0001,Pin,20"), bolt, washer};
    const TStep first{1, QStringLiteral("day1.csv"), day1};
    const TStep between{2, QStringLiteral("later.csv"), later};
    const std::map<QString, QString> held = {{"SZ0001/X-1", "10"}, {"SZ0001/X-2", "20"}};
    const std::map<QString, int> count = {{"SZ0001/Standard bolt", 2}, {"SZ0001/Standard nut", 1}, {"SZ0001/Standard washer", 1}};
    const auto with = [](std::map<QString, int> M, const std::map<QString, int>& More) {
        for (const auto& [k, v] : More)
            M[k] = v;
        return M;
    };
    QStringList resaved = day1;
    for (qsizetype i = 1; i < resaved.size(); ++i)
        resaved[i] = u'"' + resaved[i].section(u',', 0, 0) + u'"' + u',' + resaved[i].section(u',', 1);
    // A small file: one new part and three standard parts into one order.
    const QString pin = QStringLiteral("SZ0001,,P0004,Standard pin,6");
    const QStringList small = {t, QStringLiteral("SZ0001,S-1,P0001,Sleeve,1"), bolt, nut, pin};
    const QStringList smallLater = {t, QStringLiteral("SZ0001,S-1,P0001,Sleeve,10"), bolt, washer};
    QStringList dayAfterSmall = {t};
    for (int i = 1; i <= 5; ++i)
        dayAfterSmall << QStringLiteral("SZ0001,D-%1,P0001,Disc %1,%1").arg(i);
    dayAfterSmall << bolt << nut << pin;
    // A file whose order SZ0002 fails whole (K-1's part code): kept, with a
    // rest file; the later file sets K-1 and K-2 too.
    const QStringList failing = {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,1"), QStringLiteral("SZ0002,K-1,P9999,Key,3"),
                                 QStringLiteral("SZ0002,K-2,P0001,Pin,2"), QStringLiteral("SZ0002,,P0010,Standard bolt,4")};
    const QStringList failingLater = {t, QStringLiteral("SZ0002,K-1,P0001,Key,30"), QStringLiteral("SZ0002,K-2,P0001,Pin,20"),
                                      QStringLiteral("SZ0002,,P0010,Standard bolt,4"), QStringLiteral("SZ0002,,P0011,Standard washer,2")};
    const std::vector<std::pair<QString, QString>> fixKey = {{QStringLiteral("P9999"), QStringLiteral("P0001")}};
    // The other PC's later file whose order SZ0003 fails, then its rest file.
    QStringList laterFailing = later;
    laterFailing << QStringLiteral("SZ0003,W-1,P9999,Wheel,1") << QStringLiteral("SZ0003,,P0010,Standard bolt,4")
                 << QStringLiteral("SZ0003,,P0002,Standard nut,8");
    return {
        {"the file again, renamed", QStringLiteral("renamed"), QString(), {first, between, {1, QStringLiteral("day1-again.csv"), day1}}, held, count},
        {"the file again, re-saved", QStringLiteral("renamed"), QString(), {first, between, {1, QStringLiteral("day1-resaved.csv"), resaved}}, held, count},
        {"yesterday's file with today's rows added", QStringLiteral("renamed"), QString(),
         {first, between, {1, QStringLiteral("day2.csv"), day1 + QStringList{QStringLiteral("SZ0001,X-5,P0001,Collar,5")}}},
         {{"SZ0001/X-1", "10"}, {"SZ0001/X-2", "20"}, {"SZ0001/X-5", "5"}}, count},
        {"a new day's file of four rows", QStringLiteral("2 of yesterday's 4"), QString(),
         {first, between, {1, QStringLiteral("day2.csv"), {t, QStringLiteral("SZ0001,X-3,P0001,Collar,3"), QStringLiteral("SZ0001,X-4,P0001,Ring,4"), bolt, nut}}},
         {{"SZ0001/X-1", "10"}, {"SZ0001/X-2", "20"}, {"SZ0001/X-3", "3"}, {"SZ0001/X-4", "4"}},
         with(count, {{"SZ0001/Standard bolt", 3}, {"SZ0001/Standard nut", 2}})},
        {"a small new day's file", QStringLiteral("2 of yesterday's 3"), QString(),
         {{1, QStringLiteral("day1.csv"), {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,1"), bolt, nut}},
          {2, QStringLiteral("later.csv"), {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,10"), bolt, washer}},
          {1, QStringLiteral("day2.csv"), {t, QStringLiteral("SZ0001,X-3,P0001,Collar,3"), bolt, nut}}},
         {{"SZ0001/X-1", "10"}, {"SZ0001/X-3", "3"}}, with(count, {{"SZ0001/Standard bolt", 3}, {"SZ0001/Standard nut", 2}})},
        {"a day file after a small file of standard parts", QStringLiteral("a small earlier file"), QString(),
         {{1, QStringLiteral("small.csv"), small}, {2, QStringLiteral("later.csv"), smallLater}, {1, QStringLiteral("day3.csv"), dayAfterSmall}},
         {{"SZ0001/S-1", "10"}, {"SZ0001/D-1", "1"}, {"SZ0001/D-5", "5"}},
         with(count, {{"SZ0001/Standard bolt", 3}, {"SZ0001/Standard nut", 2}, {"SZ0001/Standard pin", 2}})},
        {"a copy of the small file", QStringLiteral("A copy, a re-save or a correction of that small file"), QString(),
         {{1, QStringLiteral("small.csv"), small}, {2, QStringLiteral("later.csv"), smallLater}, {1, QStringLiteral("small-copy.csv"), small}},
         {{"SZ0001/S-1", "10"}}, with(count, {{"SZ0001/Standard pin", 1}})},
        {"a repair file", QStringLiteral("A repair file"), QString(), {first, between, {1, QStringLiteral("repair.csv"), {t, nut}}}, held,
         with(count, {{"SZ0001/Standard nut", 2}})},
        {"the daily grease under the same name", QStringLiteral("daily grease"), QString(),
         {first, between, {1, QStringLiteral("day1.csv"), {t, nut}}}, held, with(count, {{"SZ0001/Standard nut", 2}})},
        {"a new file of one numbered row", QStringLiteral("one numbered row"), QStringLiteral(" when this file is a new one"),
         {first, between, {1, QStringLiteral("one.csv"), {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,1")}}},
         {{"SZ0001/X-1", "1"}, {"SZ0001/X-2", "20"}}, count},
        {"a file of one numbered row imported again, re-saved", QStringLiteral("one numbered row"),
         QStringLiteral(" when the import it names was of this same file"),
         {{1, QStringLiteral("one.csv"), {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,1")}},
          {2, QStringLiteral("later.csv"), {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,10"), bolt, washer}},
          {1, QStringLiteral("one-resaved.csv"), {t, QStringLiteral("\"SZ0001\",X-1,P0001,Shaft,1")}}},
         {{"SZ0001/X-1", "10"}}, {{"SZ0001/Standard bolt", 1}, {"SZ0001/Standard washer", 1}}},
        {"a rest file of older updates and a standard part", QStringLiteral("A rest file whose updates are older"), QString(),
         {{1, QStringLiteral("day1.csv"), failing}, {2, QStringLiteral("later.csv"), failingLater},
          {1, QString(), QStringList(), TStep::Rest, fixKey}},
         {{"SZ0001/X-1", "1"}, {"SZ0002/K-1", "30"}, {"SZ0002/K-2", "20"}}, {{"SZ0002/Standard bolt", 2}, {"SZ0002/Standard washer", 1}}},
        {"a day file after the other PC's rest file", QStringLiteral("after the other PC's rest file"), QString(),
         {first, {2, QStringLiteral("later.csv"), laterFailing}, {2, QString(), QStringList(), TStep::Rest, fixKey},
          {1, QStringLiteral("day3.csv"), {t, QStringLiteral("SZ0003,W-2,P0001,Wheel two,2"), QStringLiteral("SZ0003,,P0010,Standard bolt,4"),
                                          QStringLiteral("SZ0003,,P0002,Standard nut,8"), QStringLiteral("SZ0001,X-6,P0001,Axle,6")}}},
         {{"SZ0001/X-1", "10"}, {"SZ0001/X-2", "20"}, {"SZ0003/W-1", "1"}, {"SZ0003/W-2", "2"}, {"SZ0001/X-6", "6"}},
         with(count, {{"SZ0003/Standard bolt", 2}, {"SZ0003/Standard nut", 2}})},
    };
}

// The kept file corrected, with and without its empty column, each with a
// later file between: the day file's order SZ0002 failed (K-1's part code),
// the other planner's later file set X-2 and K-1, then the kept file is
// corrected and imported.
std::vector<TFilesCase> KeptFileCases()
{
    using TStep = TFilesCase::TStep;
    const QString t = kFilesTitle + QStringLiteral(",Material");
    const QStringList day = {t, QStringLiteral("SZ0001,X-1,P0001,Shaft,1,"), QStringLiteral("SZ0001,X-2,P0001,Pin,2,"),
                             QStringLiteral("SZ0001,,P0010,Standard bolt,4,"), QStringLiteral("SZ0002,K-1,P9999,Key,3,")};
    const QStringList later = {t, QStringLiteral("SZ0001,X-2,P0001,Pin,20,SUS304"), QStringLiteral("SZ0002,K-1,P0001,Key,30,SUS304"),
                               QStringLiteral("SZ0001,,P0010,Standard bolt,4,"), QStringLiteral("SZ0001,,P0011,Standard washer,2,")};
    const std::vector<std::pair<QString, QString>> fixKey = {{QStringLiteral("P9999"), QStringLiteral("P0001")}};
    // The rows left as day 1 read them (X-2) keep the later file's values;
    // the row corrected (K-1's part code) is read at the click and sets its
    // part as corrected, as the guide says (its empty Material too, where
    // the column is kept).
    const std::map<QString, int> count = {{"SZ0001/Standard bolt", 2}, {"SZ0001/Standard washer", 1}};
    return {
        {"the kept file corrected, its empty column kept", QStringLiteral("its empty columns kept"), QString(),
         {{1, QStringLiteral("day1.csv"), day}, {2, QStringLiteral("later.csv"), later}, {1, QStringLiteral("day1.csv"), QStringList(), TStep::Kept, fixKey}},
         {{"SZ0001/X-1", "1/"}, {"SZ0001/X-2", "20/SUS304"}, {"SZ0002/K-1", "3/"}}, count, true},
        {"the kept file corrected without its empty column", QStringLiteral("without an empty column"), QString(),
         {{1, QStringLiteral("day1.csv"), day}, {2, QStringLiteral("later.csv"), later},
          {1, QStringLiteral("day1.csv"), QStringList(), TStep::Kept, fixKey, true}},
         {{"SZ0001/X-1", "1/"}, {"SZ0001/X-2", "20/SUS304"}, {"SZ0002/K-1", "3/SUS304"}}, count, true},
    };
}

class UserGuideFilesCases : public UserGuideProcedure
{
protected:
    // Plays Case as its steps say; what is not as the files mean it.
    QStringList Play(const TFilesCase& Case)
    {
        QStringList wrong;
        const int answer = FilesTableAnswer(Case.Row, Case.When);
        if (answer < 0)
            return {QStringLiteral("the table's row \"%1\" names no answer%2").arg(Case.Row, Case.When)};
        FreshSite();
        QString lastRest;
        for (std::size_t i = 0; i < Case.Steps.size(); ++i) {
            const TFilesCase::TStep& step = Case.Steps[i];
            const bool last = i + 1 == Case.Steps.size();
            TGuideExample e;
            const QString columns = QStringLiteral("SEIZONO,BUBAN,BUCD,BUNM,SURYO") +
                                    (Case.Material && !step.WithoutMaterial ? QStringLiteral(",ZAISITU") : QString());
            e.Settings = {{"file", step.File}, {"title", "1"}, {"columns", columns}, {"options", "unique"}, {"after", "move"}};
            e.Lines = step.Lines;
            if (step.From != TFilesCase::TStep::Written) {
                // The kept file or the rest file, corrected in a text editor
                // and (the rest file) copied into the import folder.
                const QString source = step.From == TFilesCase::TStep::Kept ? ImportDir + u'/' + step.File : lastRest;
                QFile f(source);
                if (source.isEmpty() || !f.open(QIODevice::ReadOnly))
                    return wrong << QStringLiteral("step %1: no file %2 to correct").arg(i + 1).arg(source);
                QString text = plat::FromSystemCodePage(f.readAll());
                for (const auto& [from, to] : step.Fix)
                    text.replace(from, to);
                e.Lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
                if (step.WithoutMaterial)
                    for (QString& line : e.Lines)
                        line = line.section(u',', 0, -2);
                e.Settings[QStringLiteral("file")] = QFileInfo(source).fileName();
            }
            NextServerSecond();
            const std::size_t asked = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox).size();
            if (last)
                Env->Dialogs().PushAnswer(answer);
            const TImportOutcome out = step.Pc == 2 ? ImportOnPc2(e) : Import(e);
            if (!out.Imported)
                return wrong << QStringLiteral("step %1 (%2): Open refused it").arg(i + 1).arg(e.Setting("file"));
            if (!out.RestFile.isEmpty())
                lastRest = out.RestFile;
            if (last) {
                const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
                if (boxes.size() <= asked)
                    wrong << QStringLiteral("no question was asked");
                for (const auto& [line, message] : out.Message)
                    std::printf("[ guide    ]   %s, line %d: %s %s\n", Case.Name, line, out.Judge.at(line).toStdString().c_str(),
                                message.left(100).toStdString().c_str());
            }
        }
        for (const auto& [part, values] : Case.Held) {
            const QString what = Case.Material ? QStringLiteral("SURYO || '/' || COALESCE(ZAISITU, '')") : QStringLiteral("SURYO");
            const QStringList rows = Query(QStringLiteral("SELECT %1 FROM BUHINKOMST WHERE SEIZONO = %2 AND BUBAN = %3")
                                               .arg(what, Sql(part.section(u'/', 0, 0)), Sql(part.section(u'/', 1, 1))));
            if (rows != QStringList{values})
                wrong << QStringLiteral("%1 holds %2, not %3 once").arg(part, rows.join(u','), values);
        }
        for (const auto& [part, times] : Case.Count)
            if (const QStringList n = Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1 AND BUNM = %2")
                                                .arg(Sql(part.section(u'/', 0, 0)), Sql(part.section(u'/', 1, 1))));
                n != QStringList{QString::number(times)})
                wrong << QStringLiteral("%1 stored %2 times, not %3").arg(part, n.value(0)).arg(times);
        std::printf("[ guide    ] %s, a later file between: %s\n", Case.Name,
                    wrong.isEmpty() ? "every later update kept, each part as often as meant" : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        return wrong;
    }
};

// Each case of the table of files planners make ("Rows stored before"),
// with another planner's later file imported on PC 2 between the first
// file and the case's file, the question answered as the table's row says
// and every other at its default: every later update is kept and every
// part is in its order as often as the files mean it.
TEST_F(UserGuideFilesCases, EachCaseOfTheTableKeepsEveryLaterUpdateAndStoresEachRowAsMeant)
{
    for (const TFilesCase& c : FilesCases()) {
        SCOPED_TRACE(c.Name);
        const QStringList wrong = Play(c);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();
    }
}

// The kept file corrected (the table's two rows of it), with a later file
// between: the later file's values hold, nothing is stored twice.
TEST_F(UserGuideFilesCases, TheKeptFileCorrectedAfterALaterFileKeepsItsUpdates)
{
    // Fault seen: with the corrected kept file's rows all read at its own
    // Import click, a row its first import stored and left as it was (X-2),
    // set the later file's part back from 20 to 2.
    for (const TFilesCase& c : KeptFileCases()) {
        SCOPED_TRACE(c.Name);
        const QStringList wrong = Play(c);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();
    }
}

// "Correcting rows that went in", step by step as written, after an import
// that stored two rows with a wrong quantity (CR-1 and a standard bolt
// without part number, which cannot update its part) and failed a whole order
// (CR-4's part code), the file kept, and then another planner's later file
// on PC 2 that updated CR-2 and added CR-4 with later values and holds its
// own standard part. Every question at its default. Every row is then
// stored once, the correction is what CR-1 holds, and the later file's
// values hold. The kept file corrected whole (the earlier road) set CR-4
// back to the day's value while a corrected file's rows were all read at
// its click; without the option the guide's step ticks, the
// corrected row is a second part, as the guide warns.
TEST_F(UserGuideProcedure, CorrectingRowsThatWentInKeepsEachPartOnceWithItsCorrectedValues)
{
    const QStringList steps = NumberedSteps(QStringLiteral("### Correcting rows that went in"));
    const QStringList restOps = ProcedureOperations(QStringLiteral("### Importing the rest"));
    // The steps as groups of operations, each on the file it acts on: the
    // rest file ("import its rest file") or the kept file and its copies.
    std::vector<std::pair<bool, QStringList>> groups; // (on the rest file, operations)
    for (const QString& step : steps) {
        for (const QString& op : Operations(step)) {
            const bool rest = op == u"import its rest file";
            if (groups.empty() || groups.back().first != rest)
                groups.emplace_back(rest, QStringList());
            groups.back().second << (rest ? restOps : QStringList{op});
        }
    }
    QStringList all;
    for (const auto& [rest, ops] : groups)
        all << (rest ? QStringLiteral("[rest]") : QString()) + ops.join(u',');
    ASSERT_TRUE(all.join(u',').contains(QStringLiteral("correct")) && all.join(u',').contains(QStringLiteral("import")))
        << all.join(u' ').toStdString();
    const bool ticks = std::any_of(steps.begin(), steps.end(),
                                   [](const QString& s) { return s.contains(QStringLiteral("tick **Update the same part number**")); });
    // What the step that copies the kept file says of the copy.
    const QString copyStep = steps.filter(QRegularExpression(QStringLiteral("\\bcopy (?:of )?the kept file\\b"))).value(0);
    const QString copyName = QRegularExpression(QStringLiteral("under a new name \\(`([^`]+)`\\)")).match(copyStep).captured(1);
    const bool onlyCorrected = copyStep.contains(QRegularExpression(QStringLiteral("\\bdelete every other row|\\bevery other row deleted")));
    struct TCase
    {
        const char* Name;
        QString Options;
        bool Holds;
    };
    const std::vector<TCase> cases = {{"as the guide says", ticks ? QStringLiteral("unique") : QStringLiteral("none"), true},
                                      {"without Update the same part number", QStringLiteral("none"), false}};
    // A row without part number cannot update its part: the guide's way for
    // it, the wrong part removed in the plan editor first.
    const bool removesFirst = GuideWords().contains(QStringLiteral("remove the wrong part in the plan editor instead, then import the corrected row"));
    const QString title = QStringLiteral("Order number,Part number,Part code,Part name,Quantity,Material");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshSite();
        TGuideExample day;
        day.Settings = {{"file", "parts.csv"}, {"title", "1"}, {"columns", "SEIZONO,BUBAN,BUCD,BUNM,SURYO,ZAISITU"},
                        {"options", c.Options}, {"after", "move"}};
        day.Lines = {title, QStringLiteral("SZ0001,CR-1,P0001,Shaft,1,SS400"), QStringLiteral("SZ0001,CR-2,P0001,Pin,2,"),
                     QStringLiteral("SZ0001,,P0010,Standard bolt,40,"), QStringLiteral("SZ0002,CR-3,P0001,Nut,3,SS400"),
                     QStringLiteral("SZ0003,CR-4,P9999,Bolt,4,SS400")};
        const TImportOutcome first = Import(day);
        ASSERT_TRUE(first.Imported);
        const QString kept = ImportDir + QStringLiteral("/parts.csv");
        ASSERT_TRUE(QFileInfo::exists(kept)) << "the file was not kept";
        ASSERT_FALSE(first.RestFile.isEmpty()) << "the import wrote no rest file";
        // The other planner's later file, on PC 2.
        NextServerSecond();
        TGuideExample later = day;
        later.Settings[QStringLiteral("file")] = QStringLiteral("later.csv");
        later.Lines = {title, QStringLiteral("SZ0001,CR-2,P0001,Pin,20,SUS304"), QStringLiteral("SZ0001,,P0010,Standard bolt,4,"),
                       QStringLiteral("SZ0003,CR-4,P0001,Bolt,40,SUS304")};
        ASSERT_TRUE(ImportOnPc2(later).Imported);
        Settings(day); // PC 1's own settings, as its planner left them
        NextServerSecond();
        Problems.clear();
        const auto fileOps = FileOps();
        if (removesFirst) {
            EXPECT_TRUE(Server->RunSql(QStringLiteral("DELETE FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = 'Standard bolt' AND SURYO = 40")));
        }
        for (const auto& [rest, ops] : groups) {
            Current = rest ? first.RestFile : kept;
            Perform(ops, [&](const QString& Op, TFrmQtx4410* W) {
                if (Op == u"copy" && !rest && !copyName.isEmpty()) {
                    // The kept file copied under the new name, every row but
                    // the rows to correct (CR-1, the standard bolt) deleted
                    // when the step says so.
                    QFile in(Current);
                    if (!in.open(QIODevice::ReadOnly)) {
                        Problems << QStringLiteral("the kept file cannot be read");
                        return;
                    }
                    QList<QByteArray> lines = in.readAll().split('\n');
                    if (onlyCorrected) {
                        QList<QByteArray> keep;
                        for (qsizetype i = 0; i < lines.size(); ++i)
                            if (i == 0 || lines[i].contains(",CR-1,") || lines[i].contains("Standard bolt") || lines[i].isEmpty())
                                keep << lines[i];
                        lines = keep;
                    }
                    QFile out(ImportDir + u'/' + copyName);
                    if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n')) < 0)
                        Problems << QStringLiteral("the copy cannot be written");
                    Current = out.fileName();
                    return;
                }
                if (Op != u"correct")
                    return fileOps(Op, W);
                // CR-1's quantity was 10, the bolt's 4, CR-4's part code P0001.
                QFile f(Current);
                if (!f.open(QIODevice::ReadWrite)) {
                    Problems << QStringLiteral("cannot correct ") + QFileInfo(Current).fileName();
                    return;
                }
                const QByteArray bytes = f.readAll()
                                             .replace("SZ0001,CR-1,P0001,Shaft,1,", "SZ0001,CR-1,P0001,Shaft,10,")
                                             .replace("SZ0001,,P0010,Standard bolt,40,", "SZ0001,,P0010,Standard bolt,4,")
                                             .replace("SZ0003,CR-4,P9999,", "SZ0003,CR-4,P0001,");
                f.resize(0);
                f.write(bytes);
            });
        }
        QStringList wrong = Problems;
        const std::map<QString, QString> held = {{"SZ0001/CR-1", "10/SS400"}, {"SZ0001/CR-2", "20/SUS304"}, {"SZ0002/CR-3", "3/SS400"},
                                                 {"SZ0003/CR-4", "40/SUS304"}};
        for (const auto& [part, values] : held) {
            const QStringList rows = Query(QStringLiteral("SELECT SURYO || '/' || COALESCE(ZAISITU, '') FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2")
                                               .arg(Sql(part.section(u'/', 0, 0)), Sql(part.section(u'/', 1, 1))));
            if (rows != QStringList{values})
                wrong << QStringLiteral("%1 holds %2, not %3 once").arg(part, rows.join(u','), values);
        }
        if (const QStringList n = Query(QStringLiteral("SELECT GROUP_CONCAT(SURYO) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUNM = 'Standard bolt'"));
            n != QStringList{"4,4"})
            wrong << QStringLiteral("the standard bolts hold %1, not 4 once for each file").arg(n.value(0));
        std::printf("[ guide    ] correcting rows that went in, %s: %s\n", c.Name,
                    wrong.isEmpty() ? "every row once, every correction and later update kept"
                                    : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(wrong.isEmpty(), c.Holds) << wrong.join(QStringLiteral("; ")).toStdString() << " (" << all.join(u' ').toStdString() << ')';
    }
}

// A check file opened and saved again by an editor (other line ends, its
// fields quoted), then the rest file of the same import, each imported as
// the guide's steps say ("The check file", then "Importing the rest"):
// every row is stored once and the later row's update is what the part
// holds. Under another name the check file's rows are only passed over, as
// the guide says; the rest file first is refused, so nothing goes in twice.
TEST_F(UserGuideProcedure, ACheckFileResavedByAnEditorThenItsRestFileStoreEveryRowOnce)
{
    const QStringList checkOps = ProcedureOperations(QStringLiteral("### The check file"));
    const QStringList restOps = ProcedureOperations(QStringLiteral("### Importing the rest"));
    ASSERT_TRUE(checkOps.contains(QStringLiteral("copy")) && checkOps.contains(QStringLiteral("import"))) << checkOps.join(u',').toStdString();
    ASSERT_TRUE(restOps.contains(QStringLiteral("copy")) && restOps.contains(QStringLiteral("import"))) << restOps.join(u',').toStdString();
    ASSERT_TRUE(GuideWords().contains(QStringLiteral("Opened and saved again by a spreadsheet, it is still that check file as long as it keeps its name")))
        << "the guide no longer says what a check file saved again is";
    const bool renamedPassedOver =
        GuideWords().contains(QStringLiteral("under another name it is no check file, and its rows are only passed over"));
    // The save of SZ0002's first run stored (an update of B-200 and a new
    // part) but its answer lost and the order unreadable to the import's
    // end: check file; the order's later run: rest file.
    TGuideExample e;
    e.Settings = {{"file", "parts.csv"}, {"title", "1"}, {"columns", "SEIZONO,BUBAN,BUCD,BUNM,SURYO"}, {"options", "unique"},
                  {"after", "move"}, {"faults", "read:SZ0002:delay;save:SZ0002:drop-after;read:SZ0002:status:50"}};
    e.Lines = {QStringLiteral("Order number,Part number,Part code,Part name,Quantity"), QStringLiteral("SZ0002,B-200,P0003,Bracket first,7"),
               QStringLiteral("SZ0002,R-1,P0001,Shaft,1"), QStringLiteral("SZ0001,R-2,P0001,Shaft,2"),
               QStringLiteral("SZ0002,B-200,P0003,Bracket last,8"), QStringLiteral("SZ0002,R-4,P0001,Shaft,4")};
    // An editor's save: LF line ends, every field quoted.
    const auto resave = [](const QString& Path) {
        QFile f(Path);
        if (!f.open(QIODevice::ReadWrite))
            return false;
        QStringList lines = plat::FromSystemCodePageLossy(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = u'"' + line.split(u',').join(QStringLiteral("\",\"")) + u'"';
        f.resize(0);
        f.write(plat::ToSystemCodePageLossy(lines.join(u'\n') + u'\n'));
        return true;
    };
    struct TCase
    {
        const char* Name;
        bool RestFirst;
        bool Holds;
    };
    for (const TCase& c : {TCase{"as written", false, true}, TCase{"the rest file first", true, false}}) {
        SCOPED_TRACE(c.Name);
        FreshSite();
        const TImportOutcome first = Import(e);
        EXPECT_EQ(Faults({}), 200);
        ASSERT_FALSE(first.CheckFile.isEmpty()) << first.Summary.toStdString();
        ASSERT_FALSE(first.RestFile.isEmpty()) << first.Summary.toStdString();
        const QString checkFile = first.CheckFile, restFile = first.RestFile;
        if (!c.RestFirst) {
            // Under another name: no check file, its rows passed over.
            TGuideExample renamed = e;
            renamed.Settings.erase(QStringLiteral("faults"));
            renamed.Settings[QStringLiteral("file")] = QStringLiteral("checked.csv");
            QFile check(checkFile);
            ASSERT_TRUE(check.open(QIODevice::ReadOnly));
            renamed.Lines = plat::FromSystemCodePageLossy(check.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            const TImportOutcome other = Import(renamed);
            for (const auto& [line, message] : other.Message)
                EXPECT_EQ(message.contains(QStringLiteral("went to the server")), renamedPassedOver) << line << ": " << message.toStdString();
        }
        const auto checkSteps = [&] {
            Current = checkFile;
            const auto ops = FileOps();
            Perform(checkOps, [&](const QString& Op, TFrmQtx4410* W) {
                ops(Op, W);
                if (Op == u"copy" && !resave(ImportDir + u'/' + QFileInfo(checkFile).fileName()))
                    Problems << QStringLiteral("the check file could not be saved again");
            });
        };
        const auto restSteps = [&] {
            Current = restFile;
            // The rest file's rows failed for no reason of their own: the
            // correction finds nothing to change.
            Perform(restOps, FileOps(QStringLiteral("\x01"), QStringLiteral("\x01")));
        };
        if (c.RestFirst) {
            restSteps();
            checkSteps();
        } else {
            checkSteps();
            restSteps();
        }
        QStringList wrong = Problems;
        for (const char* part : {"R-1", "R-4", "B-200"})
            if (const int n = StoredCount(QStringLiteral("SZ0002"), QString::fromLatin1(part)); n != 1)
                wrong << QStringLiteral("SZ0002 %1 stored %2 times").arg(QString::fromLatin1(part)).arg(n);
        if (const int n = StoredCount(QStringLiteral("SZ0001"), QStringLiteral("R-2")); n != 1)
            wrong << QStringLiteral("SZ0001 R-2 stored %1 times").arg(n);
        if (Query(QStringLiteral("SELECT BUNM || '/' || SURYO FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUBAN = 'B-200'")) !=
            QStringList{"Bracket last/8"})
            wrong << QStringLiteral("B-200 does not hold the later row's update");
        if (!Imports.isEmpty() && !(Imports.last().isEmpty() && ImportChecks.last().isEmpty()))
            wrong << QStringLiteral("a file is left to import: ") + Imports.last() + ImportChecks.last();
        std::printf("[ guide    ] a check file saved again, then its rest file, %s: %s\n", c.Name,
                    wrong.isEmpty() ? "every row once" : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(wrong.isEmpty(), c.Holds) << wrong.join(QStringLiteral("; ")).toStdString();
    }
}

// The import of a program the next test kills, started as a process of its
// own (test_e2e itself, this test alone, QTX_GUIDE_KILLED_APP naming the
// application folder); skipped in a normal run.
TEST(UserGuideKilledChild, ImportsTheFile)
{
    const QString appDir = qEnvironmentVariable("QTX_GUIDE_KILLED_APP");
    if (appDir.isEmpty())
        GTEST_SKIP() << "started only by UserGuide.AnImportThatDidNotEndIsSettledAtTheNextStart";
    TProgramRunEnv env(appDir);
    plat::SetHttpCaFile(TestCaFile());
    if (qEnvironmentVariableIsSet("QTX_GUIDE_KILLED_STAYS")) {
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [] {
            TFrmQtx4410& w = *FrmQtx4410;
            w.meiOpenClick();
            if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
            }
            // Left open, its window's timers running, until killed.
            for (;;)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        };
        ProgramMain(hooks);
        return;
    }
    RunProgramImportingOnce();
}

// The guide's import that did not end: the program really killed (SIGKILL)
// while it holds the lock of the example's second order. The next start's
// box and Open's refusal are the guide's, the rest file holds the guide's
// lines byte for byte, the lines not in it are stored once, and the rest
// file imported once the dead session's lock is gone stores the others once.
TEST_F(UserGuide, AnImportThatDidNotEndIsSettledAtTheNextStart)
{
    const TGuideExample* found = Guide().Find(QStringLiteral("unended"));
    ASSERT_NE(found, nullptr);
    const TGuideExample& e = *found;
    ASSERT_FALSE(e.Lines.isEmpty());
    ASSERT_FALSE(e.Boxes.isEmpty());
    ASSERT_FALSE(e.RestLines.isEmpty());
    plat::TCodePageScope cp932(QStringLiteral("CP932"));
    Settings(e);
    const QString path = ImportDir + u'/' + e.Setting("file");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePage(e.Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    // The read of SZ0002 is held, so its lock is held when the kill comes.
    ASSERT_EQ(Faults(R"({"op":"read","seizono":"SZ0002","action":"delay","delayMs":3000})"), 200);
    const TKilledImport killed = KillImportWhenRecordHolds("lock\tSZ0002");
    ASSERT_TRUE(killed.Seen) << "the run record never showed the lock of SZ0002";
    ASSERT_TRUE(WIFSIGNALED(killed.Status));
    ASSERT_EQ(Faults({}), 200);

    // A program of another import folder sharing the error log's folder
    // leaves the run alone, as the guide says only the same PC's and import
    // folder's program settles it.
    const QRegularExpressionMatch owner = QRegularExpression(QStringLiteral(
        "Only a program of the same PC and (import folder|error log's folder) settles a record")).match(GuideWords());
    ASSERT_TRUE(owner.hasMatch()) << "the guide does not say which program settles a record";
    {
        QTemporaryDir otherImport;
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), otherImport.path());
            setup.UpdateFile();
        }
        TProgramStartHooks other;
        other.Params = QStringList{QStringLiteral("000001")};
        other.OnMainWindowShown = [] {
            FrmQtx4410->meiOpenClick();
            FrmQtx4410->close();
        };
        EXPECT_EQ(ProgramMain(other), 0);
        const bool settled = !QDir(App->Path() + QStringLiteral("/ERRLOG")).entryList({QStringLiteral("parts-rest-*")}, QDir::Files).isEmpty();
        EXPECT_EQ(owner.captured(1).toStdString(), settled ? "error log's folder" : "import folder");
        Settings(e);
        Env->Dialogs().Clear();
    }
    // The next start, and Open of the kept file.
    bool opened = true;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        w.meiOpenClick();
        opened = w.CsvFile() != nullptr;
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_FALSE(opened) << "the kept file was opened again";
    EXPECT_TRUE(GuideWords().contains(QStringLiteral("**The kept import file is refused at Open** while it is unchanged")));
    QStringList boxes;
    for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        boxes << AsInGuide(box.Box.Text);
    // The time the held order is free at the latest is the killed run's
    // last entry plus the session time-out: in the last minutes, plus 16,
    // on the server's clock (the test's stand-in runs from 2024).
    static const QRegularExpression until(QStringLiteral("(may stay locked until )(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2})"));
    const QRegularExpressionMatch said = until.match(boxes.join(u'\n'));
    ASSERT_TRUE(said.hasMatch()) << boxes.join(u'\n').toStdString();
    const qint64 freeBy = QDateTime::fromString(said.captured(2), QStringLiteral("yyyy/MM/dd HH:mm:ss")).toSecsSinceEpoch();
    const qint64 now = QDateTime::currentSecsSinceEpoch() + static_cast<qint64>(std::llround(SharedClockState().Offset));
    EXPECT_TRUE(freeBy > now + 10 * 60 && freeBy <= now + 16 * 60 + 1) << said.captured(2).toStdString();
    const QRegularExpressionMatch guideSaid = until.match(e.Boxes.join(u'\n'));
    ASSERT_TRUE(guideSaid.hasMatch());
    for (QString& b : boxes)
        b.replace(until, QStringLiteral("\\1") + guideSaid.captured(2));
    EXPECT_EQ(boxes.join(u'\n').toStdString(), e.Boxes.join(u'\n').toStdString());

    // The rest file, as the guide shows it.
    const QDir errLog(App->Path() + QStringLiteral("/ERRLOG"));
    const QStringList restFiles = errLog.entryList({QStringLiteral("parts-rest-*")}, QDir::Files);
    ASSERT_EQ(restFiles.size(), 1) << restFiles.join(u' ').toStdString();
    QFile rest(errLog.filePath(restFiles.first()));
    ASSERT_TRUE(rest.open(QIODevice::ReadOnly));
    EXPECT_EQ(rest.readAll().toStdString(),
              plat::ToSystemCodePage(e.RestLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());
    const auto storedCount = [&](const QString& Line) {
        return Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2")
                         .arg(Sql(Line.section(u',', 0, 0)), Sql(Line.section(u',', 1, 1))))
            .value(0);
    };
    for (const QString& line : e.Lines.mid(1))
        EXPECT_EQ(storedCount(line), e.RestLines.contains(line) ? QStringLiteral("0") : QStringLiteral("1"))
            << line.toStdString();

    // The server drops the ended program's session (16 minutes on the
    // stand-in; here at once); the rest file, copied into the import
    // folder and named in the File settings, is imported.
    ASSERT_TRUE(Server->RunSql(
        QStringLiteral("ATTACH '%1.sessions' AS s; DELETE FROM s.HV_ORDER_LOCKS;").arg(Server->DbPath())));
    TGuideExample restImport = e;
    restImport.Settings[QStringLiteral("file")] = restFiles.first();
    restImport.Lines = e.RestLines;
    const TImportOutcome out = Import(restImport);
    ASSERT_TRUE(out.Imported);
    for (const auto& [line, judge] : out.Judge)
        EXPECT_EQ(judge.toStdString(), "OK New") << "line " << line;
    for (const QString& line : e.Lines.mid(1))
        EXPECT_EQ(storedCount(line), QStringLiteral("1")) << line.toStdString();
}

// The guide's table of the demo site's orders, against the site: the orders,
// each order's parts (by part number, or counted when they have none), and
// the part code, name, quantity and steps the table names.
TEST_F(UserGuide, TheDemoOrdersAreTheSitesOrders)
{
    const std::vector<QStringList> table = Guide().Table(QStringLiteral("orders"));
    ASSERT_FALSE(table.empty());
    QStringList stated;
    for (const QStringList& row : table)
        stated << row.value(0);
    stated.sort();
    EXPECT_EQ(Query(QStringLiteral("SELECT SEIZONO FROM SEIZOMST ORDER BY SEIZONO")).join(u' ').toStdString(),
              stated.join(u' ').toStdString());
    static const QRegularExpression numbered(QStringLiteral("([A-Z]+-\\d+) \\(([^)]*)\\)"));
    static const QRegularExpression unnumbered(QStringLiteral("(one|two|three) parts? without a part number \\(([^)]*)\\)"));
    static const QRegularExpression code(QStringLiteral("P\\d{4}"));
    for (const QStringList& row : table) {
        const QString order = row.value(0), cell = row.value(1);
        const std::string where = order.toStdString() + ": " + cell.toStdString();
        int parts = 0;
        for (auto it = numbered.globalMatch(cell); it.hasNext(); ++parts) {
            const auto m = it.next();
            const QString part = QStringLiteral("FROM BUHINKOMST WHERE SEIZONO = %1 AND BUBAN = %2").arg(Sql(order), Sql(m.captured(1)));
            const QString inner = m.captured(2);
            EXPECT_EQ(Query(QStringLiteral("SELECT BUCD ") + part), QStringList{code.match(inner).captured(0)}) << where;
            if (const auto q = QRegularExpression(QStringLiteral("quantity (\\d+)")).match(inner); q.hasMatch()) {
                const QStringList quantity = Query(QStringLiteral("SELECT SURYO ") + part);
                EXPECT_DOUBLE_EQ(quantity.value(0).toDouble(), q.captured(1).toDouble()) << where;
            }
            if (const auto n = QRegularExpression(QStringLiteral("\"([^\"]+)\"")).match(inner); n.hasMatch()) {
                EXPECT_EQ(Query(QStringLiteral("SELECT BUNM ") + part), QStringList{n.captured(1)}) << where;
            }
            if (const auto s = QRegularExpression(QStringLiteral("(\\d+) steps?")).match(inner); s.hasMatch()) {
                EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM KEIKAKUMST WHERE SEIZONO = %1 AND BUNO = (SELECT BUNO ")
                                    .arg(Sql(order)) + part + u')'),
                          QStringList{s.captured(1)})
                    << where;
            }
        }
        if (const auto m = unnumbered.match(cell); m.hasMatch()) {
            const QStringList counts = {"one", "two", "three"};
            parts += static_cast<int>(counts.indexOf(m.captured(1))) + 1;
            QStringList codes;
            for (auto it = code.globalMatch(m.captured(2)); it.hasNext();)
                codes << it.next().captured(0);
            EXPECT_EQ(Query(QStringLiteral("SELECT BUCD FROM BUHINKOMST WHERE SEIZONO = %1 AND COALESCE(BUBAN, '') = '' "
                                           "ORDER BY BUCD").arg(Sql(order))).join(u' ').toStdString(),
                      codes.join(u' ').toStdString())
                << where;
        }
        EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = %1").arg(Sql(order))),
                  QStringList{QString::number(parts)})
            << where;
    }
}

// The column table: caption, required, length (and decimals) and the default
// selection, against the program's column definitions on the demo site.
TEST_F(UserGuide, TheColumnTableIsTheProgramsColumns)
{
    const std::vector<QStringList> table = Guide().Table(QStringLiteral("columns"));
    ASSERT_FALSE(table.empty());
    QStringList program, stated, defaults;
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
            // The form: the kind of the field, and for the columns the import
            // looks up, what it looks them up in.
            static const std::map<QString, QString> lookedUp = {
                {"SEIZONO", "the number of an existing order"},
                {"BUCD", "a code of the part master"},
                {"KOTEIPTNCD", "a process pattern code"},
            };
            QString form = c.FieldType == ftFloat ? "number" : c.FieldType == ftDateTime ? "date" : c.FieldType == ftString ? "text" : "?";
            if (lookedUp.count(c.FieldNM))
                form += QStringLiteral(": ") + lookedUp.at(c.FieldNM);
            program << QStringList{c.Caption, c.MustFlg ? "yes" : "no", length, form, c.DefaultFlg ? "yes" : "no"}.join(u'|');
            if (c.DefaultFlg)
                defaults << c.FieldNM;
        }
        // "/AUTO" is ignored: nothing was opened or imported by itself.
        QCoreApplication::processEvents();
        autoStarted = w.AutoExecuteFlg() || w.Running() || w.CsvFile() != nullptr;
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    for (const QStringList& row : table)
        stated << QStringList{row.value(0), row.value(1), row.value(2), row.value(3), row.value(4)}.join(u'|');
    EXPECT_EQ(program.join(u'\n').toStdString(), stated.join(u'\n').toStdString());
    // The template's columns are the default selection, its title their captions.
    const TGuideExample* e = Guide().Find(QStringLiteral("template"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Columns().join(u',').toStdString(), defaults.join(u',').toStdString());
    QStringList captions;
    for (const QStringList& row : table)
        if (row.value(4) == u"yes")
            captions << row.value(0);
    EXPECT_EQ(e->Lines.value(0).toStdString(), captions.join(u',').toStdString());
    EXPECT_FALSE(autoStarted) << "the program started an import by itself";
}

// ---- The table of messages -------------------------------------------------------
//
// Every text of the resources that the import's code (src/app, src/qtxcommon,
// and the pattern insertion and scheduling it calls) names has a rule below:
// what fills each of its placeholders and what the program puts before and
// after it. Each such text has a row of the guide's table, filled as the
// program fills it; each row is one of these texts; a text without a rule, or
// a row that is no text of the program, fails. A text no user can meet is
// listed among the exemptions with its reason.

const std::map<QString, QString>& ResourceTexts()
{
    static const std::map<QString, QString> texts = [] {
        std::map<QString, QString> m;
        QFile resource(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt"));
        if (resource.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(resource.readAll()).split(u'\n'))
                if (line.contains(u'='))
                    m[line.section(u'=', 0, 0).trimmed()] = line.section(u'=', 1).trimmed();
        return m;
    }();
    return texts;
}

// The keys of the texts the import's code names.
QStringList ImportTextKeys()
{
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("\"(MES_[A-Z0-9_]+|ERRORTIMEVALUE)\""));
    for (const char* folder : {"/src/app", "/src/qtxcommon"}) {
        QDir dir(QStringLiteral(QTX_SOURCE_DIR) + QString::fromLatin1(folder));
        for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
            QFile file(f.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString code = QString::fromUtf8(file.readAll());
            for (auto it = key.globalMatch(code); it.hasNext();)
                keys << it.next().captured(1);
        }
    }
    // What the import calls deeper down: the pattern's steps and the dates,
    // and the login's wait for a busy server.
    keys << QStringList{"MES_PTNINS_NOKMSEQNO",   "MES_PTNINS_NOGRSEQNO",    "MES_PTNINS_MINUTESOVER",
                        "MES_SCHEDULE_CALENDAR",  "MES_SCHEDULE_NOTPLACED",  "MES_SCHEDULE_CYCLE",
                        "MES_SCHEDULE_NOCALENDAR", "MES_LOGINWAIT",           "MES_SETUPBOUND",
                        "MES_SETUPNOTNUMBER",     "MES_SETUPZERO"};
    keys.removeDuplicates();
    keys.sort();
    return keys;
}

// Texts of the import's code no user meets, with the reason.
const std::map<QString, QString>& ExemptTexts()
{
    static const std::map<QString, QString> exempt = {
        {"MES_NOTNUMBER", "the text of an integer column: this program has none"},
        {"ERRORTIMEVALUE", "the text of a time column: this program has none"},
        {"MES_AFTERIMPORT_NOTOPENED", "the end of an import without an opened file: Import is greyed until Open"},
        {"MES_ERRFILEREAD", "the start of the reading failures, each of which has its row"},
        {"MES_NOTSELECT_NOFOLDER", "the end of a File settings refusal, which has its row"},
        {"MES_NOTSELECT_EXTENSION", "the end of a File settings refusal, which has its row"},
        {"MES_SCHEDULE_STEP", "the part and step within the dates' texts, which have their rows"},
        {"MES_RESTSETTINGDIFFERS", "one setting within the refusal of a rest file under other settings, which has its row"},
        {"MES_UTF8LETTERBY", "the advice for one letter within the UTF-8 refusal, which has its row"},
        {"MES_UTF8LETTERLEFTOUT", "the advice for one letter within the UTF-8 refusal, which has its row"},
        {"MES_UTF8LETTERANY", "the advice for one letter within the UTF-8 refusal, which has its row"},
        {"MES_CHECKROWUNDECIDABLE", "one row within the question about rows that cannot be decided, which has its row"},
        {"MES_CHECKROWUNDECIDABLENOPART", "one row within the question about rows that cannot be decided, which has its row"},
        {"MES_ROWSBEFORETHISFILE", "a group within the question about rows stored before, which has its row"},
        {"MES_ROWSBEFOREOTHERFILE", "a group within the question about rows stored before, which has its row"},
        {"MES_ROWSBEFORELINES", "a group's lines within the questions about rows stored before, which have their rows"},
        {"MES_ROWSBEFORELINE", "a group's line within the questions about rows stored before, which have their rows"},
        {"MES_ROWSBEFOREIMPORT", "an import within the questions about rows stored before, which have their rows"},
    };
    return exempt;
}

QString Alternatives(const QStringList& Texts)
{
    QStringList escaped;
    for (const QString& t : Texts)
        escaped << QRegularExpression::escape(t);
    return u'(' + escaped.join(u'|') + u')';
}

// The rules: for each key, what fills <MES> or <0>, <1>, ... in order, and
// what stands before and after the text, as patterns.
struct TTextRule
{
    TTextRule(QStringList AFill = {}, QString ABefore = {}, QString AAfter = {})
        : Fill(std::move(AFill)), Before(std::move(ABefore)), After(std::move(AAfter))
    {
    }
    QStringList Fill;
    QString Before, After;
};

std::map<QString, TTextRule> TextRules()
{
    const auto& res = ResourceTexts();
    const auto caption = [&](const char* Key) { return res.count(Key) ? res.at(Key) : QString(); };
    QStringList columns;
    for (const char* k : {"SEIZONO", "BUBAN", "BUCD", "BUNM", "ZUBAN1", "BUHINSURYO", "ZAISITU", "BUCYAKUYMD",
                          "BUNOUKIYMD", "BOPTION1", "BOPTION2", "BOPTIONFILE1", "KOTEIPTNCD"})
        columns << caption(k);
    const QString column = Alternatives(columns);
    const QString order = QStringLiteral("[A-Z][A-Z0-9-]*\\d");
    const QString path = QStringLiteral("/\\S*");
    const QString number = QStringLiteral("\\d+");
    // A number setting of Setup/setup.ini and its units.
    const QString setting = QStringLiteral("HELVIN_[A-Z_]+");
    const QString units = QStringLiteral("seconds|minutes|MiB");
    const QString lockFile = QStringLiteral("\"qtx4400-[^\"/]+\"");
    const QString anything = QStringLiteral(".+");
    const QString saveAs = QRegularExpression::escape(QStringLiteral("Shift_JIS (CP932)"));
    const QString orderCaption = QRegularExpression::escape(caption("SEIZONO"));
    const QString theOrder = QRegularExpression::escape(caption("DATA"));
    const QString readFailed = QRegularExpression::escape(caption("MES_ERRFILEREAD")) + QStringLiteral(" ?");
    const QString fileName = QStringLiteral(" \\([^()/]+\\)");
    const QString step = QStringLiteral("part [^,]+, step \\d+");
    const QString mode = u':' + Alternatives({caption("MANUAL"), caption("AUTOMATIC")});
    const QString answer = QStringLiteral("( .+)?");
    const QString when = QStringLiteral("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}");
    const QString baseName = QStringLiteral("[^/]+");
    // The files of the rows not stored, beside the error log; the record of
    // a run (kept aside as .bad); a file a killed move set aside, a copy it
    // left half-written.
    const QString runFile = QStringLiteral("/\\S*-%1-\\d{8}-\\d{6}(-\\d+)?\\.(csv|tsv)");
    const QString restFile = runFile.arg(QStringLiteral("rest")), checkFile = runFile.arg(QStringLiteral("check"));
    const QString restName = QStringLiteral("[^ /]+-(rest|check)-\\d{8}-\\d{6}(-\\d+)?\\.(csv|tsv)");
    const QString runRecord = QStringLiteral("/\\S*/\\.qtxrun-\\d{8}-\\d{6}-\\d+(-m[0-9a-f]{8})?(-\\d+)?(\\.bad)?");
    const QString quotedPath = QStringLiteral("\"/[^\"]*[^/\"]\"");
    const QString setAside = QStringLiteral("\"/[^\"]*/\\.[^\"/]+\\.taking-\\d+\"");
    const QString halfCopy = QStringLiteral("\"/[^\"]*/\\.\\d{14}-[^\"/]+\\.\\w{6}\"");
    return {
        {"MES_RESTFILE", {{restFile}}},
        {"MES_CHECKFILE", {{checkFile}}},
        {"MES_RESTFILEAFTERCHECK", {{restFile}}},
        {"MES_RESTFILEFAILED", {{anything}}},
        {"MES_RUNRECORDFAILED", {{anything}}},
        {"MES_RUNRECORDNOTBEGUN", {{path, anything}}},
        {"MES_RUNNOTENDED", {{path}}},
        {"MES_RUNALLSTORED", {}},
        {"MES_RUNORDERLOCKED", {{order, when, number}}},
        {"MES_RUNFILECHANGED", {{path, runRecord}}},
        {"MES_RUNRECORDBAD", {{runRecord, anything}}},
        {"MES_RUNNOTENDEDOPEN", {{path, restFile}}},
        {"MES_RUNNOTENDEDBOTH", {{path}}},
        {"MES_RUNNOTENDEDDONE", {{path}}},
        {"MES_RUNNOTENDEDAGAIN", {{path}}},
        {"MES_RUNENDEDAGAIN", {{path}}},
        {"MES_RESTIMPORTED", {{restName, when}}},
        {"MES_RESTIMPORTEDALL", {{restName, when}}},
        {"MES_RESTIMPORTEDREST", {{restName, when, restFile}}},
        {"MES_RESTIMPORTEDCHECK", {{restName, when, checkFile}}},
        {"MES_RESTIMPORTEDBOTH", {{restName, when, restFile, checkFile}}},
        {"MES_RESTNOTEFAILED", {{restName, anything}}},
        {"MES_RESTSETTINGS", {{restName, anything}}},
        {"MES_RESTSETTINGSBAD", {{restName, QStringLiteral("/\\S*/\\.") + restName + QStringLiteral("\\.settings: .+")}}},
        {"MES_RESTNOTEEDITED", {{restName, QStringLiteral("/\\S*/\\.") + restName + QStringLiteral("\\.settings")}}},
        {"MES_RESTREGISTERBAD", {{restName, QStringLiteral("/\\S*/\\.qtxleft: .+")}}},
        {"MES_ROWSTOREDBEFORE", {{baseName, number, when, QStringLiteral("\\S+")}}},
        {"MES_ROWSAVEUNDECIDED", {{baseName, number, when, QStringLiteral("\\S+"), checkFile}}},
        {"MES_ROWSAVEUNDECIDEDRUN", {{baseName, number, when, QStringLiteral("\\S+")}}},
        {"MES_ROWEQUALPASSEDOVER", {{baseName, number, when, QStringLiteral("\\S+")}}},
        {"MES_ROWSSTOREDBEFOREASK", {{QStringLiteral("\\d+ rows?"), anything}}},
        {"MES_ROWSUNTOLDASK", {{QStringLiteral("\\d+ rows?"), anything}}},
        {"MES_ROWSUNTOLDLEFT", {{baseName, QStringLiteral("\\d+ rows?")}}},
        {"MES_ROWSBEFOREDECIDED", {{QStringLiteral("\\d+ rows?")}}},
        {"MES_ROWSSTOREDAGAIN", {}},
        {"MES_ROWNEWERSTORED", {{baseName, number, when, QStringLiteral("\\S+"), when}}},
        {"MES_ROWNEWERSENT", {{baseName, number, when, QStringLiteral("\\S+"), when}}},
        {"MES_ROWSNEWERASK", {{number, when, number, baseName, when, QStringLiteral("\\S+")}}},
        {"MES_ROWSNEWERSTOREDANYWAY", {}},
        {"MES_ROWSALLPASSEDOVER", {}},
        {"MES_RESTALLSTORED", {{restName, QStringLiteral("\\d+ rows?"), baseName, when, QStringLiteral("\\S+")}}},
        // After the lock's own sentence.
        {"MES_LOCKHELDBYRUN",
         {{path, when, QStringLiteral("\\S+"), when}, orderCaption + QStringLiteral(" is locked by another user\\. ")}},
        {"MES_LOCKHELDBYRUNNING",
         {{path, when, QStringLiteral("\\S+")}, orderCaption + QStringLiteral(" is locked by another user\\. ")}},
        {"MES_LOCKHOLDERBAD", {{anything}, orderCaption + QStringLiteral(" is locked by another user\\. (.+ )?")}},
        // In place of the lock's own sentence.
        {"MES_LOCKHELDBYENDEDRUN", {{orderCaption, path, when, QStringLiteral("\\S+"), when}}},
        {"MES_LOCKHELDBYENDEDRUNREST", {{orderCaption, path, when, QStringLiteral("\\S+"), when, restFile}}},
        {"MES_RUNENDEDHOLDING", {{path, order + QStringLiteral("(, ") + order + QStringLiteral(")*"), when}}},
        {"MES_RUNENDEDHOLDINGREST", {{path, order + QStringLiteral("(, ") + order + QStringLiteral(")*"), when, restFile}}},
        {"MES_RELEASEPENDINGREST", {{order, restFile, when}}},
        {"MES_RUNFILESIMPORTED", {{path, restName + QStringLiteral("(, ") + restName + QStringLiteral(")?")}}},
        {"MES_STOREDROWSUNREADABLE", {{anything}}},
        {"MES_STOREDROWSRECHECK", {{anything}}},
        {"MES_STOREDROWSREADNOTNOTED", {{anything}}},
        {"MES_STOREDROWSCLOCKAHEAD", {{when, when, QStringLiteral("\\S+")}}},
        {"MES_STOREDROWSCLOCKBEHIND", {{when, when, QStringLiteral("\\S+")}}},
        {"MES_SHAREDCLOCKOFF", {{QStringLiteral("-?\\d+\\.\\d")}}},
        {"MES_SERVERTIMEFAR", {{when, when, QStringLiteral("(") + when + QStringLiteral("|-)")}}},
        {"MES_SERVERTIMEBEHIND", {{when, when, when}}},
        {"MES_STOREDROWSINDEXBUILT", {{number, QStringLiteral("\\d+\\.\\d"), QStringLiteral("\\d+\\.\\d")}}},
        {"MES_OTHERINSTALLSAMEHOST", {{QStringLiteral("\\S+")}}},
        {"MES_SETASIDERUNNING", {{quotedPath, setAside}}},
        {"MES_RUNSMORE", {{number}}},
        {"MES_AFTERIMPORT_SYMLINK", {{path}}},
        {"MES_AFTERIMPORT_ASIDEFAILED", {{path + QStringLiteral(" \\(.+\\)")}}},
        {"MES_SETASIDEPUTBACK", {{quotedPath}}},
        {"MES_SETASIDESTUCK", {{quotedPath, setAside, anything}}},
        {"MES_SETASIDECOPYREMOVED", {{halfCopy}}},
        {"MES_NOTFOUND", {{Alternatives({caption("SEIZONO"), caption("BUCD"), caption("KOTEIPTNCD"), caption("FOLDER"),
                                         caption("FILEPATH")}) + u'|' + QRegularExpression::escape(caption("FILE")) +
                           QStringLiteral(" \"") + path + u'"'}}},
        {"MES_NULLERROR", {{orderCaption + QStringLiteral("|\"") + column + u'"'}}},
        {"MES_KETASUERROR", {{column}}},
        {"MES_CONTROLCHAR", {{column}}},
        {"MES_ERROR_YMDCHANGE", {{}, Alternatives({caption("BUCYAKUYMD"), caption("BUNOUKIYMD")}) + QStringLiteral(": ")}},
        {"MES_BUBANCHECK", {}},
        {"MES_LOCKITEM", {{orderCaption}}},
        {"MES_LOCKFAILED", {{orderCaption}, {}, QStringLiteral(" \\d+") + answer}},
        {"MES_LOCKNOANSWER", {{orderCaption}, {}, answer}},
        {"MES_CANCELLEDUPDATE", {{theOrder}}},
        {"MES_UNKNOWNUPDATE", {{theOrder}}},
        {"MES_ORDERREADFAILED", {{order}, {}, answer}},
        {"MES_ORDERNOTSAVED", {{order}, {}, QStringLiteral(" .+")}},
        {"MES_ORDERTOOLARGE", {{order, number, number}, {}, QStringLiteral(" .+")}},
        {"MES_TOOLARGEUPDATE", {{order, number, number}}},
        {"MES_RESTTOOLARGE", {{order, number, number}}},
        {"MES_ORDERREADSILENT", {{order, number}}},
        {"MES_ORDERREADTOOLARGE", {{order, QStringLiteral("\\d+(\\.\\d+)?")}}},
        {"MES_ORDERREADCUT", {{order, number}}},
        {"MES_SETUPBOUND", {{setting, QStringLiteral("-?\\d+"), number, number, units, number,
                             QStringLiteral("seconds?|minutes?|MiB")}}},
        {"MES_SETUPNOTNUMBER", {{setting, QStringLiteral("[^\"]*"), number, units}}},
        {"MES_SETUPZERO", {{setting, QStringLiteral("-?0+"), number, units}}},
        {"MES_NOTSAVEDFULL", {{path}}},
        {"MES_NOTSAVEDLOCAL", {{path, anything}}},
        {"MES_BUSYUPDATE", {{when}}},
        {"MES_NOROOMUPDATE", {{QStringLiteral("the server cannot spool the body[^)]*"), when}}},
        {"MES_SAVEUNKNOWN", {{order}, {}, QStringLiteral(" .+")}},
        {"MES_SAVEANSWERLOST", {{order}, {}, QStringLiteral(" .+")}},
        {"MES_SAVEFOUNDLATER", {{order}}},
        {"MES_SAVENOTFOUNDLATER", {{order}, {}, QStringLiteral(" \\(.+\\)")}},
        {"MES_SERVERWAIT", {{QStringLiteral("\\d+")}}},
        {"MES_READBACKWAIT", {{order, QStringLiteral("\\d+")}}},
        {"MES_LOGINWAIT", {{QStringLiteral("\\d+")}}},
        {"MES_CHECKROWSTORED", {}},
        {"MES_CHECKROWSTOREDCHANGED", {{number}}},
        {"MES_CHECKROWCHANGED", {{anything}}},
        {"MES_CHECKROWUNDECIDED", {{anything, order}}},
        {"MES_CHECKROWSUNDECIDABLEASK", {{number, anything}}},
        {"MES_CHECKROWSUNDECIDABLELEFT", {{number, restName}}},
        {"MES_CHECKROWSTAKENONWORD", {}},
        {"MES_CHECKROWSNOTEDONWORD", {}},
        {"MES_CHECKROWSTOREDONWORD", {}},
        {"MES_SAVECHANGEDSINCE", {{order, QStringLiteral("\\d+(, \\d+)*")}}},
        {"MES_RUNCHANGEDLINES", {{path, QStringLiteral("\\d+(, \\d+)*")}}},
        {"MES_RESTAFTERCHECK", {{restName, checkFile}}},
        {"MES_ORDERNOTUNLOCKED", {{order, number, when, number}, {}, answer}},
        {"MES_ORDERNOTUNLOCKEDNOANSWER", {{order, QStringLiteral("0"), when, number}, {}, answer}},
        {"MES_ORDERNOTUNLOCKEDFAILED", {{order, number, when, number}, {}, answer}},
        {"MES_PROGRAMENDING", {}},
        {"MES_NOTREACHED", {}},
        {"MES_NODATAROWS", {}},
        {"MES_BLANKLINESTOP", {}},
        {"MES_IMPORTSTOPPED", {}},
        {"MES_IMPORTSTOPQUERY", {}},
        {"MES_IMPORTSTOPPING", {}},
        {"MES_IMPORTFINISHED", {}},
        {"MES_IMPORTSTOPPEDLOG", {}},
        {"MES_STARTUP", {{QRegularExpression::escape(caption("PROGRAM"))}, {}, mode}},
        {"MES_SHUTDOWN", {{QRegularExpression::escape(caption("PROGRAM"))}, {}, mode}},
        {"MES_LOGWRITEFAILED", {{anything}}},
        {"MES_LOGINCOMPLETE", {}},
        {"MES_OPENPROGRESS", {{number, number}}},
        {"MES_ERRSITEI", {{Alternatives({caption("FILEPATH"), caption("FILENAME")})}}},
        {"MES_ERRLOCKITEM", {{lockFile}}},
        {"MES_LOCKPLACE", {{lockFile, Alternatives({caption("LOCKPLACE_FOLDER"), caption("LOCKPLACE_LINK"), caption("LOCKPLACE_OTHER")})}}},
        {"MES_LOCKCREATE", {{lockFile, path, anything}}},
        {"MES_CSVFIELDTOOLONG", {{number, number, QString::number(TCsvFile::MaxFieldLength)}, readFailed, fileName}},
        {"MES_CSVTOOMANYFIELDS", {{number, number, QString::number(TCsvFile::MaxFields)}, readFailed, fileName}},
        {"MES_CSVLINETOOLONG", {{number, number, QString::number(TCsvFile::MaxLineLength)}, readFailed, fileName}},
        {"MES_UTF8FILE", {{QStringLiteral("CP932"), saveAs}, readFailed, fileName}},
        {"MES_UTF8LOOKALIKE", {{QStringLiteral("CP932"), number, number, anything, anything, saveAs}}},
        {"MES_UTF8LETTERS", {{QStringLiteral("CP932"), anything, anything, saveAs}, readFailed, fileName}},
        {"MES_CP932LOOKALIKE", {{number, number, anything, anything}}},
        {"MES_CSVLINEBREAKINCELL", {{number, number}}},
        {"MES_CODEPAGELINEENDS", {{QStringLiteral("[A-Z0-9-]+")}, readFailed, fileName}},
        {"MES_NOMOREFILES", {{path, QStringLiteral("\\.(csv|tsv)")}}},
        {"MES_READSTOPPED", {{}, readFailed, fileName}},
        {"MES_OPENSTOPPED", {{}, readFailed, fileName}},
        {"MES_FILECHANGEDSIZE", {{number, number}}},
        {"MES_FILECHANGEDTIME", {}},
        {"MES_FILECHANGEDREPLACED", {}},
        {"MES_FILECHANGEDGONE", {}},
        {"MES_AFTERIMPORT_NOFOLDER", {{path}}},
        {"MES_AFTERIMPORT_COPYFAILED", {{path + QStringLiteral(" \\(.+\\)")}}},
        {"MES_AFTERIMPORT_BADNAME", {{QStringLiteral("[^\"/]+")}}},
        {"MES_AFTERIMPORT_DELETEFAILED", {{anything}}},
        {"MES_NOTSELECT", {{QRegularExpression::escape(caption("FILENAME")) + u'|' + QRegularExpression::escape(caption("LOCKFILENAME"))}, {},
                           u' ' + Alternatives({caption("MES_NOTSELECT_NOFOLDER"),
                                                QString(caption("MES_NOTSELECT_EXTENSION")).replace(QStringLiteral("<MES>"), QStringLiteral(".csv")),
                                                QString(caption("MES_NOTSELECT_EXTENSION")).replace(QStringLiteral("<MES>"), QStringLiteral(".tsv"))})}},
        {"MES_PTNINS_NOKMSEQNO", {}},
        {"MES_PTNINS_NOGRSEQNO", {}},
        {"MES_PTNINS_MINUTESOVER", {{QStringLiteral("[A-Z0-9]+")}}},
        {"MES_SCHEDULE_CALENDAR", {{step, anything}}},
        {"MES_SCHEDULE_NOTPLACED", {{step}}},
        {"MES_SCHEDULE_CYCLE", {{anything}}},
        {"MES_SCHEDULE_NOCALENDAR", {}},
    };
}

// The whole message a rule allows, as an anchored pattern.
QRegularExpression RulePattern(const QString& Text, const TTextRule& Rule)
{
    static const QRegularExpression placeholder(QStringLiteral("<MES>|<(\\d)>"));
    QString pattern = u'^' + Rule.Before;
    int from = 0;
    for (auto it = placeholder.globalMatch(Text); it.hasNext();) {
        const auto m = it.next();
        pattern += QRegularExpression::escape(Text.mid(from, m.capturedStart() - from));
        const int index = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
        pattern += QStringLiteral("(?:") + Rule.Fill.value(index, QStringLiteral("(?!)")) + u')';
        from = static_cast<int>(m.capturedEnd());
    }
    pattern += QRegularExpression::escape(Text.mid(from)) + Rule.After + u'$';
    return QRegularExpression(pattern);
}

// Texts the program puts together itself, outside the resources; each has
// its row too.
const std::vector<std::pair<const char*, QRegularExpression>>& LiteralTexts()
{
    static const std::vector<std::pair<const char*, QRegularExpression>> texts = {
        {"a quantity that is no number", QRegularExpression(QStringLiteral("^実数に変換できません。  'Quantity'$"))},
        {"a failure the row guard caught", QRegularExpression(QStringLiteral("^Exception: .+$"))},
        {"bytes not valid in the code page",
         QRegularExpression(QStringLiteral("^The file could not be read: The file \"/\\S+\" holds bytes that are not valid in "
                                           "CP932 in line \\d+ \\(byte offset \\d+\\) \\([^()/]+\\)$"))},
        {"a file that cannot be opened or read",
         QRegularExpression(QStringLiteral("^The file could not be read: Cannot (?:open|read) the file \"/\\S+\": .+ \\([^()/]+\\)$"))},
        {"an answer at the start that is not JSON",
         QRegularExpression(QStringLiteral("^The server at https://\\S+ did not answer the (service status|login) with JSON "
                                           "\\(it sent [^)]+\\)\\. Check that HELVIN_URL in Setup/setup\\.ini names the "
                                           "application server\\.$"))},
        {"a program folder without its text files",
         QRegularExpression(QStringLiteral("^The program cannot start: its text files are not in the folder \"/\\S+\": "
                                           "Resource\\d?\\.txt(?:, Resource\\d?\\.txt)*\\. Copy them there from the SetUp "
                                           "folder of a PC where the program runs, then start it again\\.$"))},
        {"a login answer whose settings are no object",
         QRegularExpression(QStringLiteral("^The member \"settings\" of the login answer is not a JSON object\\.$"))},
        {"a login answer whose calendar is no array",
         QRegularExpression(QStringLiteral("^The member \"calendar\" of the login answer is not a JSON array\\.$"))},
        {"an answer at the start nested too deep",
         QRegularExpression(QStringLiteral("^The server at https://\\S+ answered the (service status|login) with JSON that is "
                                           "nested too deep or too wide to be read: .+$"))},
    };
    return texts;
}

TEST(UserGuideText, TheMessageTableHoldsTheProgramsTexts)
{
    const std::vector<QStringList> table = Guide().Table(QStringLiteral("messages"));
    ASSERT_FALSE(table.empty());
    ASSERT_FALSE(ResourceTexts().empty());
    const std::map<QString, TTextRule> rules = TextRules();
    QStringList messages;
    for (const QStringList& row : table) {
        // "(...)": no text, described.
        if (row.value(0).startsWith(u'('))
            continue;
        messages << QString(row.value(0)).remove(u'`');
        EXPECT_FALSE(row.value(1).isEmpty() || row.value(2).isEmpty() || row.value(3).isEmpty()) << row.value(0).toStdString();
    }
    std::vector<QRegularExpression> known;
    int reachable = 0, withRow = 0;
    for (const QString& key : ImportTextKeys()) {
        const auto text = ResourceTexts().find(key);
        EXPECT_NE(text, ResourceTexts().end()) << key.toStdString() << " is no text of the resources";
        if (text == ResourceTexts().end() || ExemptTexts().count(key))
            continue;
        const auto rule = rules.find(key);
        if (rule == rules.end()) {
            ADD_FAILURE() << "the import shows " << key.toStdString() << " (\"" << text->second.toStdString()
                          << "\"): give it a row in the guide and a rule here";
            continue;
        }
        const QRegularExpression pattern = RulePattern(text->second, rule->second);
        EXPECT_TRUE(pattern.isValid()) << key.toStdString() << ": " << pattern.errorString().toStdString();
        known.push_back(pattern);
        ++reachable;
        const bool hasRow = std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return pattern.match(m).hasMatch(); });
        withRow += hasRow ? 1 : 0;
        EXPECT_TRUE(hasRow) << "no row of the guide, filled as the program fills it, for " << key.toStdString() << ": "
                            << text->second.toStdString();
    }
    for (const auto& [what, pattern] : LiteralTexts()) {
        known.push_back(pattern);
        ++reachable;
        const bool hasRow = std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return pattern.match(m).hasMatch(); });
        withRow += hasRow ? 1 : 0;
        EXPECT_TRUE(hasRow) << "no row of the guide for " << what;
    }
    for (const QString& message : messages) {
        const bool isKnown = std::any_of(known.begin(), known.end(), [&](const QRegularExpression& t) { return t.match(message).hasMatch(); });
        EXPECT_TRUE(isKnown) << "not a text of the program as it fills it: " << message.toStdString();
    }
    std::printf("[ guide    ] reachable texts: %d, with a row: %d, exempt: %zu\n", reachable, withRow, ExemptTexts().size());
}

// What the guide says beside an example of its rows is what the example's
// results show (the results are the program's, held by each example's
// test): a line said to fail failed, one said saved or stored is stored,
// one said not saved is not, one said to update updated a part and one said
// to add added one, the line an import is said to stop before is the first
// not reached, and "N new parts" of an order are its rows that added a part.
TEST(UserGuideText, WhatIsSaidBesideAnExampleIsItsResults)
{
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.;])\\s+"));
    static const QRegularExpression lineNamed(QStringLiteral("\\blines? (\\d+)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QStringList numbers = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
    int claims = 0;
    for (const TGuideExample& e : Guide().Examples()) {
        std::map<int, const TGuideRow*> rows;
        for (const TGuideRow& r : e.Rows)
            rows[r.Line] = &r;
        if (rows.empty() && e.RestLines.isEmpty())
            continue;
        const int orderColumn = e.ColumnOf("SEIZONO");
        const QChar separator = e.Setting("file").endsWith(QStringLiteral(".tsv")) ? u'\t' : u',';
        const auto orderOf = [&](int Line) { return e.Lines.value(Line - 1).section(separator, orderColumn, orderColumn); };
        for (const QString& paragraph : e.Remarks)
            for (const QString& sentence : paragraph.split(sentenceEnd, Qt::SkipEmptyParts)) {
                const QString s = sentence.toLower();
                std::vector<QRegularExpressionMatch> named;
                for (auto it = lineNamed.globalMatch(s); it.hasNext();)
                    named.push_back(it.next());
                for (std::size_t i = 0; i < named.size(); ++i) {
                    const int line = named[i].captured(1).toInt();
                    const qsizetype afterEnd = i + 1 < named.size() ? named[i + 1].capturedStart() : s.size();
                    const qsizetype beforeFrom = i == 0 ? 0 : named[i - 1].capturedEnd();
                    const QString before = s.mid(beforeFrom, named[i].capturedStart() - beforeFrom);
                    const QString after = s.mid(named[i].capturedEnd(), afterEnd - named[i].capturedEnd());
                    // The words after the line's number, up to the next line
                    // named; when they say nothing of its fate, those before.
                    static const QRegularExpression fate(QStringLiteral(
                        "\\b(?:fail|not (?:saved|stored|imported)|updat|adds?\\b|added|saved|stored|goes in|went in|rolled back|undone|"
                        "taken back|taken out|removed|lost|deleted)"));
                    const QString clause = fate.match(after).hasMatch() ? after : before;
                    const auto says = [&](const char* Pattern) { return QRegularExpression(QString::fromLatin1(Pattern)).match(clause).hasMatch(); };
                    const auto row = rows.find(line);
                    const QString where = QStringLiteral("example ") + e.Name + QStringLiteral(", line ") + QString::number(line) +
                                          QStringLiteral(": ") + sentence;
                    if (before.endsWith(QStringLiteral("stopped before "))) {
                        ++claims;
                        ASSERT_TRUE(row != rows.end()) << where.toStdString();
                        EXPECT_EQ(row->second->Result.toStdString(), "Not reached") << where.toStdString();
                        EXPECT_TRUE(!rows.count(line - 1) || rows.at(line - 1)->Result != u"Not reached") << where.toStdString();
                        continue;
                    }
                    const bool fails = says("\\bfail"),
                               notStored = says("\\bnot (?:saved|stored|imported)\\b|\\b(?:rolled back|undone|taken (?:back|out)|removed|lost|deleted)\\b");
                    const bool updates = says("\\bupdat"), adds = says("\\badd(?:s|ed)?\\b"),
                               stored = says("\\b(?:saved|stored|goes in|went in)\\b");
                    if (!(fails || notStored || updates || adds || stored))
                        continue;
                    ++claims;
                    ASSERT_TRUE(row != rows.end()) << "no such line in the example's results: " << where.toStdString();
                    const TGuideRow& r = *row->second;
                    // What the row's result and fate are, as the sentence says them.
                    const QString result = fails ? QStringLiteral("NG") : updates ? QStringLiteral("OK Updated") : adds ? QStringLiteral("OK New") : QString();
                    const bool saidStored = !(fails || notStored);
                    EXPECT_TRUE(r.Result.startsWith(result)) << r.Result.toStdString() << ": " << where.toStdString();
                    EXPECT_EQ(!r.Stored.startsWith(QStringLiteral("not stored")), saidStored) << r.Stored.toStdString() << ": " << where.toStdString();
                }
                // The example's part numbers a clause says are stored or not.
                const int partColumn = e.ColumnOf("BUBAN");
                for (const QString& clause : sentence.split(QRegularExpression(QStringLiteral("[;:]|,? but "))))
                    for (int line = 2; partColumn >= 0 && line <= e.Lines.size(); ++line) {
                        const QString part = e.Lines.value(line - 1).section(separator, partColumn, partColumn).trimmed();
                        if (part.size() < 2 || !clause.contains(QRegularExpression(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(part) + QStringLiteral("(?![\\w-])"))))
                            continue;
                        const QString c = clause.toLower();
                        // What a later import of a rest or check file does is no claim of the example's run.
                        if (c.contains(QRegularExpression(QStringLiteral("\\b(?:once|after|imported|import)\\b"))))
                            continue;
                        // "... holds X but not Y": a clause of "not" says not.
                        const bool saysNot = c.contains(QRegularExpression(QStringLiteral("^\\s*not\\b|\\b(?:are|is) not\\b|\\bnot stored\\b|\\bnot (?:saved|imported)\\b")));
                        const bool saysStored = c.contains(QRegularExpression(QStringLiteral("\\b(?:are|is) stored\\b|\\bholds\\b")));
                        if (!saysNot && !saysStored)
                            continue;
                        // Stored as the results or, without them, the rest and check files say.
                        bool isStored = false;
                        if (const auto r = rows.find(line); r != rows.end())
                            isStored = !r->second->Stored.startsWith(QStringLiteral("not stored"));
                        else if (!e.RestLines.isEmpty())
                            isStored = !e.RestLines.contains(e.Lines.value(line - 1)) && !e.CheckLines.contains(e.Lines.value(line - 1));
                        else
                            continue;
                        ++claims;
                        // "X and Y are stored; Z is not": the clause's own word.
                        EXPECT_EQ(isStored, !saysNot) << "example " << e.Name.toStdString() << ", " << part.toStdString() << ": " << sentence.toStdString();
                    }
                // "N new parts" of an order named in the sentence.
                static const QRegularExpression newParts(QStringLiteral("\\b(\\d+|no|one|two|three|four|five|six|seven|eight|nine|ten) new parts?\\b"));
                static const QRegularExpression order(QStringLiteral("\\b[A-Z]{2}\\d{4}\\b"));
                const auto count = newParts.match(s);
                const auto o = order.match(sentence);
                if (count.hasMatch() && o.hasMatch() && orderColumn >= 0) {
                    ++claims;
                    int added = 0;
                    for (const TGuideRow& r : e.Rows)
                        added += r.Result == u"OK New" && !r.Stored.startsWith(QStringLiteral("not stored")) && orderOf(r.Line) == o.captured(0) ? 1 : 0;
                    const QString n = count.captured(1);
                    const int said = numbers.contains(n) ? static_cast<int>(numbers.indexOf(n)) : n.toInt();
                    EXPECT_EQ(said, added) << "example " << e.Name.toStdString() << ": " << sentence.toStdString();
                }
            }
    }
    EXPECT_GE(claims, 6);
}

// Wherever the guide tells to save a file again, the code page it names is
// one the program reads by default, never UTF-8, which Open refuses.
TEST(UserGuideText, AdviceToSaveAFileNamesTheCodePageTheProgramReads)
{
    QFile file(kGuidePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll()).simplified();
    static const QRegularExpression advice(
        QStringLiteral("[Ss]ave\\s+(?:the\\s+file|it)\\s+(?:again\\s+)?(?:as|in)\\s+([^.;,]*)"));
    int found = 0;
    for (auto it = advice.globalMatch(text); it.hasNext(); ++found) {
        const QString target = it.next().captured(1).section(QStringLiteral(" not "), 0, 0);
        EXPECT_FALSE(target.contains(QStringLiteral("UTF-8"), Qt::CaseInsensitive)) << target.toStdString();
        EXPECT_TRUE(target.contains(QStringLiteral("CP932")) || target.contains(QStringLiteral("Shift_JIS")) ||
                    target.contains(QStringLiteral("code page")))
            << target.toStdString();
    }
    EXPECT_GT(found, 0);
}

// The guide's word on the byte-order mark: a file that starts with the UTF-8
// mark is refused as UTF-8 under CP932, even when the rest of it is ASCII;
// the same lines without the mark open.
TEST(UserGuideText, AUtf8ByteOrderMarkIsRefusedEvenBeforeAscii)
{
    QFile guide(kGuidePath);
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(guide.readAll()).simplified().contains(
        QStringLiteral("a file that starts with the UTF-8 byte-order mark is refused as UTF-8 (see below), even when "
                       "the rest of it is ASCII")));
    plat::TCodePageScope cp932(QStringLiteral("CP932"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto openError = [&](const QByteArray& Bytes) {
        const QString path = dir.filePath(QStringLiteral("parts.csv"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QStringLiteral("not written");
        f.write(Bytes);
        f.close();
        try {
            TCsvFile csv(path);
            return QString();
        } catch (const EInOutError& e) {
            return e.Message();
        }
    };
    const QByteArray ascii = "SZ0001,A-1,Bolt,1\r\n";
    EXPECT_EQ(openError(ascii).toStdString(), "");
    // Without a program folder the text stands as its key.
    const QString refused = openError("\xEF\xBB\xBF" + ascii);
    EXPECT_TRUE(refused.contains(QStringLiteral("saved as UTF-8")) || refused.contains(QStringLiteral("MES_UTF8FILE")))
        << refused.toStdString();
    FreeHVResource();
}

// Where the guide says how long the stand-in server keeps the session of a
// program that ended (and so its order's lock), it names the server's time.
TEST(UserGuideText, TheStandInsSessionTimeIsTheServers)
{
    QFile header(QStringLiteral(QTX_SOURCE_DIR "/appserver/server.h"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch timeout =
        QRegularExpression(QStringLiteral("sessionTimeoutSeconds = (\\d+) \\* 60;")).match(QString::fromUtf8(header.readAll()));
    ASSERT_TRUE(timeout.hasMatch());
    static const QRegularExpression stated(QStringLiteral("(\\d+) minutes on the stand-in"));
    int found = 0;
    for (auto it = stated.globalMatch(GuideWords()); it.hasNext(); ++found)
        EXPECT_EQ(it.next().captured(1).toStdString(), timeout.captured(1).toStdString());
    EXPECT_GT(found, 0);
}

// The stand-in's turns for large saves, as the guide states them: the
// server's own defaults.
TEST(UserGuideText, TheStandInsTurnsForLargeSavesAreItsDefaults)
{
    QFile header(QStringLiteral(QTX_SOURCE_DIR "/appserver/server.h"));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(header.readAll());
    // A default as the header writes it: a number or a product of numbers.
    const auto value = [&](const char* Name) {
        const QString text =
            QRegularExpression(QStringLiteral("\\b%1 = ([\\d *]+);").arg(QString::fromLatin1(Name))).match(source).captured(1);
        long long product = text.isEmpty() ? -1 : 1;
        for (const QString& factor : text.split(u'*', Qt::SkipEmptyParts))
            product *= factor.trimmed().toLongLong();
        return product;
    };
    const QRegularExpressionMatch said = QRegularExpression(QStringLiteral(
        "\\(the stand-in: (\\d+) saves of more than a mebibyte at once\\).*?\\(the stand-in: at most (\\d+) s\\).*?"
        "\\(the stand-in: (\\d+)\\)")).match(GuideWords());
    ASSERT_TRUE(said.hasMatch()) << "the guide does not say how the stand-in takes large saves in turn";
    EXPECT_EQ(said.captured(1).toLongLong(), value("largeBodiesAtOnce"));
    EXPECT_EQ(value("largeBodyBytes"), 1024 * 1024) << "the guide says a large save is one of more than a mebibyte";
    EXPECT_EQ(said.captured(2).toLongLong() * 1000, value("largeBodyWaitMaxMs"));
    EXPECT_EQ(said.captured(3).toLongLong(), value("largeBodyWaiters"));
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

// ---- The way back after a kill on one of two PCs, and a lost save's row
// ---- through its check file, each done as the guide's steps say.

class UserGuideRecovery : public UserGuideProcedure
{
protected:
    // The file: SZ0001 saved, then one save of SZ0002 (a new part, B-200
    // updated, a part without a part number), then SZ0003.
    const QStringList Lines = {QStringLiteral("Order number,Part number,Part code,Part name,Quantity"),
                               QStringLiteral("SZ0001,RC-1,P0001,Shaft,1"),
                               QStringLiteral("SZ0002,RC-2,P0001,Shaft,2"),
                               QStringLiteral("SZ0002,B-200,P0003,Bracket new,7"),
                               QStringLiteral("SZ0002,,P0002,Nut without a number,5"),
                               QStringLiteral("SZ0003,RC-4,P0001,Shaft,4")};
    TGuideExample File(const QString& Name = QStringLiteral("parts.csv")) const
    {
        TGuideExample e;
        e.Settings = {{"file", Name}, {"title", "1"}, {"columns", "SEIZONO,BUBAN,BUCD,BUNM,SURYO"}, {"options", "unique"}, {"after", "move"}};
        e.Lines = Lines;
        return e;
    }
    void Write(const QString& Path) const
    {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePage(Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    // What is wrong with the orders: a row not stored exactly once, B-200
    // without its update.
    QStringList Wrong()
    {
        QStringList wrong;
        for (const char* part : {"RC-1", "RC-2", "B-200", "RC-4"}) {
            const QString order = Lines.filter(QStringLiteral(",%1,").arg(QString::fromLatin1(part))).value(0).section(u',', 0, 0);
            if (const int n = StoredCount(order, QString::fromLatin1(part)); n != 1)
                wrong << QStringLiteral("%1 stored %2 times").arg(QString::fromLatin1(part)).arg(n);
        }
        if (Query(QStringLiteral("SELECT BUNM FROM BUHINKOMST WHERE SEIZONO = 'SZ0002' AND BUBAN = 'B-200'")) != QStringList{"Bracket new"})
            wrong << QStringLiteral("B-200 does not hold its update");
        if (const QStringList n = Query(QStringLiteral("SELECT COUNT(*) FROM BUHINKOMST WHERE BUNM = 'Nut without a number'"));
            n != QStringList{"1"})
            wrong << QStringLiteral("the part without a number stored %1 times").arg(n.value(0));
        return wrong;
    }
};

// The two-PC part's steps in the order written: what each step does, from
// the first sentence of each, without its asides ("settle": PC 1's program started; "wait";
// "import check", "import rest": that file imported).
QStringList TwoPcOperations()
{
    static const QRegularExpression op(QStringLiteral("\\b([Gg]o to PC \\d|[Ss]tart the program|[Ww]ait until|check file|rest file)\\b"));
    static const QRegularExpression importing(QStringLiteral("^\\W*[Ii]mport\\b"));
    QStringList ops;
    static const QRegularExpression aside(QStringLiteral("\\([^()]*\\)|\"[^\"]*\""));
    for (QString step : NumberedSteps(QStringLiteral("### When the program of one PC ended during an import"))) {
        step.remove(aside); // a pointer to another part, a quoted text
        const bool imports = importing.match(step).hasMatch();
        for (auto it = op.globalMatch(step); it.hasNext();) {
            const QString o = it.next().captured(1).toLower();
            if (o.startsWith(QStringLiteral("go")) || o.startsWith(QStringLiteral("start"))) {
                if (ops.isEmpty() || ops.last() != u"settle")
                    ops << QStringLiteral("settle");
            } else if (o.startsWith(QStringLiteral("wait"))) {
                ops << QStringLiteral("wait");
            } else if (imports) {
                ops << QStringLiteral("import ") + o.section(u' ', 0, 0);
            }
        }
    }
    return ops;
}

// "When the program of one PC ended during an import", step by step in the
// order written: PC 1's program killed (SIGKILL) during a save the server
// stored but cannot read back at the next start, and PC 2 (another PC, its
// own import folder, the same error log's folder) importing the files left.
// As written, every row is stored once and the update is kept; the imports
// before PC 1's program is started again find no file to import.
TEST_F(UserGuideRecovery, TheTwoPcStepsAfterAKillOnPc1StoreEveryRowOnce)
{
    const QStringList ops = TwoPcOperations();
    ASSERT_TRUE(ops.contains(QStringLiteral("settle")) && ops.contains(QStringLiteral("wait")) &&
                ops.contains(QStringLiteral("import check")) && ops.contains(QStringLiteral("import rest")))
        << ops.join(u',').toStdString();
    QStringList importsFirst = ops;
    for (const char* o : {"settle", "wait"}) {
        importsFirst.removeAll(QString::fromLatin1(o));
        importsFirst << QString::fromLatin1(o);
    }
    const std::vector<std::tuple<const char*, QStringList, bool>> cases = {{"as written", ops, true}, {"the imports first", importsFirst, false}};
    for (const auto& [name, steps, holds] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        plat::TCodePageScope cp932(QStringLiteral("CP932"));
        Settings(File());
        Write(ImportDir + QStringLiteral("/parts.csv"));
        // PC 1's import is killed while the server holds its save of SZ0002,
        // which it then stores; the order cannot be read back for a while.
        ASSERT_EQ(Faults(R"({"op":"save","seizono":"SZ0002","action":"delay","delayMs":1500})"), 200);
        const TKilledImport killed = KillImportWhenRecordHolds("save\tSZ0002");
        ASSERT_TRUE(killed.Seen) << "the run record never showed the save of SZ0002";
        QThread::msleep(2500);
        ASSERT_EQ(Faults(R"({"op":"read","seizono":"SZ0002","action":"status","count":1000})"), 200);

        const QString pc2Dir = App->Path() + QStringLiteral("/pc2");
        ASSERT_TRUE(QDir().mkpath(pc2Dir));
        const QDir errLog(App->Path() + QStringLiteral("/ERRLOG"));
        QStringList problems, imported;
        for (const QString& op : steps) {
            if (op == u"settle") {
                // PC 1's program started again with its import folder.
                TProgramStartHooks hooks;
                hooks.Params = QStringList{QStringLiteral("000001")};
                hooks.OnMainWindowShown = [] { FrmQtx4410->close(); };
                EXPECT_EQ(ProgramMain(hooks), 0);
            } else if (op == u"wait") {
                EXPECT_EQ(Faults({}), 200);
                EXPECT_TRUE(Server->RunSql(
                    QStringLiteral("ATTACH '%1.sessions' AS s; DELETE FROM s.HV_ORDER_LOCKS;").arg(Server->DbPath())));
            } else {
                // On PC 2: the file copied from the shared error log's folder
                // into its import folder, named there, opened and imported.
                const QString kind = op.section(u' ', 1);
                QStringList files = errLog.entryList({QStringLiteral("parts-%1-*.csv").arg(kind)}, QDir::Files, QDir::Name);
                for (const QString& done : imported)
                    files.removeAll(done);
                if (files.isEmpty()) {
                    problems << QStringLiteral("no %1 file to import").arg(kind);
                    continue;
                }
                imported << files.first();
                QFile::remove(pc2Dir + u'/' + files.first());
                EXPECT_TRUE(QFile::copy(errLog.filePath(files.first()), pc2Dir + u'/' + files.first()));
                {
                    TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
                    setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), pc2Dir);
                    setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), files.first());
                    setup.UpdateFile();
                }
                auto pc2 = std::make_unique<plat::FixedMachineIdentity>();
                pc2->FComputerName = QStringLiteral("PC-2");
                pc2->FHostName = QStringLiteral("pc-two");
                pc2->FSystemMachineId = QStringLiteral("fedcba9876543210fedcba9876543210");
                std::unique_ptr<plat::IMachineIdentity> pc1 = plat::SetMachineIdentity(std::move(pc2));
                TProgramStartHooks hooks;
                hooks.Params = QStringList{QStringLiteral("000001")};
                hooks.OnMainWindowShown = [&] {
                    TFrmQtx4410& w = *FrmQtx4410;
                    w.meiOpenClick();
                    if (!w.CsvFile()) {
                        problems << QStringLiteral("Open refused ") + files.first();
                    } else {
                        w.meiImportClick();
                        w.WaitForRun();
                        if (!w.LastRestFile().isEmpty() || !w.LastCheckFile().isEmpty())
                            problems << QStringLiteral("a file is left to import: ") + w.LastRestFile() + w.LastCheckFile();
                    }
                    w.close();
                };
                EXPECT_EQ(ProgramMain(hooks), 0);
                plat::SetMachineIdentity(std::move(pc1));
                TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
                setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), ImportDir);
                setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), QStringLiteral("parts.csv"));
                setup.UpdateFile();
            }
        }
        const QStringList wrong = problems + Wrong();
        std::printf("[ guide    ] the two-PC steps %s (%s): %s\n", name, steps.join(u',').toStdString().c_str(),
                    wrong.isEmpty() ? "every row once" : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(wrong.isEmpty(), holds) << wrong.join(QStringLiteral("; ")).toStdString();
        if (holds) {
            EXPECT_EQ(imported.size(), 2) << imported.join(u' ').toStdString();
        }
    }
}

// "A release that got no answer, then the program ended", its steps in the
// order written: every release of the run dropped unanswered (the stand-in
// notes each as a call of the session), the save of SZ0002 refused so that
// its rows go to the rest file, the program left open while it sends the
// release again, then killed. The next start's box names the order, the
// rest file and a time that is the stand-in's own: its session's last call
// plus the time-out, the next second; a row that meets the order meanwhile
// names the ended import, not another user. At two seconds before that time
// (the session's last call moved back to stand for the wait) the order is
// still refused; at that time the rest file the box names, imported, stores
// its rows, and then the rest file of the row's import: every row once,
// nothing locked. (Faults: the time counted from the first failed release,
// tens of seconds early and refused; no box at the start; the row's plain
// "locked by another user".)
TEST_F(UserGuideRecovery, AReleaseUnansweredThenTheProgramKilledIsFreedAtTheTimeTheStartNames)
{
    const QStringList steps = NumberedSteps(QStringLiteral("#### Steps after a release that got no answer"));
    ASSERT_EQ(steps.size(), 3) << steps.join(u'|').toStdString();
    EXPECT_TRUE(steps[0].startsWith(QStringLiteral("Start the program"))) << steps[0].toStdString();
    EXPECT_TRUE(steps[1].startsWith(QStringLiteral("Wait until the time the box names"))) << steps[1].toStdString();
    EXPECT_TRUE(steps[2].startsWith(QStringLiteral("Import the rest file the box names"))) << steps[2].toStdString();

    plat::TCodePageScope cp932(QStringLiteral("CP932"));
    Settings(File());
    Write(ImportDir + QStringLiteral("/parts.csv"));
    ASSERT_EQ(Faults(R"([{"op":"release","seizono":"*","action":"drop-before","count":100000},)"
                     R"({"op":"save","seizono":"SZ0002","action":"status","status":500}])"),
              200);
    // Killed once the run has ended and the release was sent again after
    // it (its try noted before and after it went), before the next try.
    const TKilledImport killed = KillImportWhen(
        [](const QByteArray& Record) {
            const qsizetype end = Record.indexOf("\nend\n");
            return end >= 0 && Record.mid(end).count("\nunreleased\t") >= 2 && Record.mid(end).count("\nunreleased\t") % 2 == 0;
        },
        true);
    ASSERT_TRUE(killed.Seen) << "the record never showed a release tried again after the run";
    ASSERT_TRUE(WIFSIGNALED(killed.Status));
    ASSERT_EQ(Faults({}), 200);
    const QDir errLog(App->Path() + QStringLiteral("/ERRLOG"));
    const QString errText = LogLines(errLog.path()).join(u'\n');

    // The stand-in's own time: its sessions run on the real clock, its
    // answers' times (the program's server clock) D seconds off it.
    qint64 d = 0;
    TRawSession asker;
    ASSERT_TRUE(asker.Open(*Server));
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 20);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const plat::THttpResponse answer = asker.Http.Get(Server->BaseURL + QStringLiteral("/api/sysdate"));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})")).match(QString::fromUtf8(answer.Body));
        ASSERT_TRUE(m.hasMatch()) << answer.Body.toStdString();
        if (before != after)
            continue;
        d = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch() - before;
        break;
    }
    asker.Logout(*Server);
    const QString orderId = Query(QStringLiteral("SELECT ID FROM SEIZOMST WHERE SEIZONO = 'SZ0002'")).value(0);
    const auto sessions = [&](const QString& Sql) {
        QStringList rows;
        QString error;
        EXPECT_TRUE(QuerySqliteRows(Server->DbPath() + QStringLiteral(".sessions"), Sql, rows, &error)) << error.toStdString();
        return rows;
    };
    const QStringList lastSeen = sessions(QStringLiteral("SELECT S.LAST_SEEN FROM HV_ORDER_LOCKS L JOIN HV_SESSIONS S "
                                                         "ON S.LOGID = L.LOGID WHERE L.ORDERID = %1").arg(orderId));
    ASSERT_EQ(lastSeen.size(), 1) << "SZ0002 is not held by the killed program's session";
    const qint64 serverFree = lastSeen[0].toLongLong() + 16 * 60 + 1 + d;

    // Step 1: the start's box.
    Env->Dialogs().Clear();
    {
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [] { FrmQtx4410->close(); };
        EXPECT_EQ(ProgramMain(hooks), 0);
    }
    QStringList boxes;
    for (const auto& box : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
        boxes << box.Box.Text;
    static const QRegularExpression said(QStringLiteral(
        "ended, but its lock of SZ0001, SZ0002, SZ0003 was not given back: .* the server frees it at (\\S+ \\S+)\\. Import the rest file (\\S+) at \\1 or later\\."));
    const QRegularExpressionMatch box = said.match(boxes.join(u'\n'));
    ASSERT_TRUE(box.hasMatch()) << boxes.join(u'\n').toStdString();
    const qint64 freeAt = QDateTime::fromString(box.captured(1), QStringLiteral("yyyy/MM/dd HH:mm:ss")).toSecsSinceEpoch();
    const QString restPath = box.captured(2);
    // The box as the planner sees it, for review.
    {
        bool saved = false;
        QTimer::singleShot(50, qApp, [&saved] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
                    QDir().mkpath(QStringLiteral(QTX_BINARY_DIR "/gallery/guide"));
                    saved = b->grab().save(QStringLiteral(QTX_BINARY_DIR "/gallery/guide/release_unanswered_start_box.png"));
                    b->buttons().value(0)->click();
                }
        });
        plat::MessageBoxRequest request;
        request.Type = plat::TMsgDlgType::mtWarning;
        request.Text = AsInGuide(boxes.filter(QStringLiteral("was not given back")).value(0));
        request.Buttons = {{plat::mr::Ok, QStringLiteral("OK")}};
        plat::QtDialogs().MessageBox(request);
        EXPECT_TRUE(saved);
    }
    // The error log's first row of the failed release, and its row at the
    // end of the run, naming the same rest file.
    static const QRegularExpression firstRow(QStringLiteral("could not be released: .* frees it at (\\S+ \\S+) at the latest"));
    const QRegularExpressionMatch first = firstRow.match(errText);
    ASSERT_TRUE(first.hasMatch()) << errText.toStdString();
    const qint64 firstSaid = QDateTime::fromString(first.captured(1), QStringLiteral("yyyy/MM/dd HH:mm:ss")).toSecsSinceEpoch();
    EXPECT_TRUE(errText.contains(QStringLiteral("The lock of SZ0001 is not given back yet")) && errText.contains(QStringLiteral("Import the rest file ") + restPath))
        << errText.toStdString();
    std::printf("[ guide    ] release unanswered, then killed: the start says %s, the stand-in frees it from %s; the first "
                "failure's row said %s (%lld s before)\n",
                box.captured(1).toStdString().c_str(),
                QDateTime::fromSecsSinceEpoch(serverFree).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString().c_str(),
                first.captured(1).toStdString().c_str(), static_cast<long long>(serverFree - firstSaid));
    // Never before the stand-in frees it; at most the clock's bound after.
    EXPECT_GE(freeAt, serverFree);
    EXPECT_LE(freeAt, serverFree + 1);

    // A file whose row meets the order meanwhile: held by the ended import.
    TGuideExample early = File(QStringLiteral("early.csv"));
    early.Lines = QStringList{Lines[0], QStringLiteral("SZ0002,RC-9,P0001,Shaft,9")};
    const TImportOutcome met = Import(early);
    ASSERT_TRUE(met.Imported);
    const QString rowText = met.Message.count(2) ? met.Message.at(2) : QString();
    EXPECT_TRUE(rowText.startsWith(QStringLiteral("Order number is held by the import of ")) &&
                rowText.contains(QStringLiteral("not by another user")) && rowText.contains(box.captured(1)) &&
                rowText.contains(restPath))
        << rowText.toStdString();
    ASSERT_FALSE(met.RestFile.isEmpty());

    // Step 2, the wait, stood for by moving the session's last call back:
    // two seconds before the time said, the order is still refused.
    const auto standAt = [&](qint64 ServerSecs) {
        const qint64 shift = ServerSecs - d - QDateTime::currentSecsSinceEpoch();
        EXPECT_TRUE(Server->RunSql(QStringLiteral("ATTACH '%1.sessions' AS s; UPDATE s.HV_SESSIONS SET LAST_SEEN = LAST_SEEN - %2 "
                                                  "WHERE LOGID IN (SELECT LOGID FROM s.HV_ORDER_LOCKS WHERE ORDERID = %3);")
                                       .arg(Server->DbPath())
                                       .arg(shift)
                                       .arg(orderId)));
        return shift;
    };
    {
        const qint64 shift = standAt(freeAt - 2);
        TRawSession other;
        ASSERT_TRUE(other.Open(*Server));
        EXPECT_EQ(other.Lock(*Server, orderId.toInt()), 423) << "free two seconds before the time said";
        other.Logout(*Server);
        // Back as it was: the next step stands at the time said.
        EXPECT_TRUE(Server->RunSql(QStringLiteral("ATTACH '%1.sessions' AS s; UPDATE s.HV_SESSIONS SET LAST_SEEN = LAST_SEEN + %2 "
                                                  "WHERE LOGID IN (SELECT LOGID FROM s.HV_ORDER_LOCKS WHERE ORDERID = %3);")
                                       .arg(Server->DbPath())
                                       .arg(shift)
                                       .arg(orderId)));
    }
    standAt(freeAt);

    // Step 3: the rest file the box names, then the row's import's.
    QStringList problems;
    for (const QString& path : {restPath, met.RestFile}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        TGuideExample rest = File(QFileInfo(path).fileName());
        rest.Lines = plat::FromSystemCodePage(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const TImportOutcome out = Import(rest);
        if (!out.Imported)
            problems << QStringLiteral("Open refused ") + path;
        for (const auto& [line, judge] : out.Judge)
            if (!judge.startsWith(QStringLiteral("OK")))
                problems << QStringLiteral("%1 line %2: %3 %4").arg(QFileInfo(path).fileName()).arg(line).arg(judge, out.Message.at(line));
        if (!out.RestFile.isEmpty())
            problems << QStringLiteral("a rest file again: ") + out.RestFile;
    }
    const QStringList wrong = problems + Wrong();
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(StoredCount(QStringLiteral("SZ0002"), QStringLiteral("RC-9")), 1);
    // Nothing locked: another session gets each order.
    TRawSession after;
    ASSERT_TRUE(after.Open(*Server));
    for (const char* order : {"SZ0001", "SZ0002", "SZ0003"}) {
        const QString id = Query(QStringLiteral("SELECT ID FROM SEIZOMST WHERE SEIZONO = '%1'").arg(QString::fromLatin1(order))).value(0);
        EXPECT_EQ(after.Lock(*Server, id.toInt()), 200) << order << " is left locked";
        after.Release(*Server);
    }
    after.Logout(*Server);
}

// A row of a save whose answer was lost (the server never stored it), met
// again in a copy of the file: it is passed over, naming its check file, as
// "Rows stored before" says, and the copy, every row of it passed over, goes
// away as "What happens to the file" says. The check file the row names,
// imported by "The check file"'s steps in the order written, stores the
// save's rows once, the update included. Imported before the server
// answers, its rows go to a check file again.
TEST_F(UserGuideRecovery, ALostSavesRowGoesInOnceThroughItsCheckFile)
{
    ASSERT_TRUE(GuideWords().contains(QStringLiteral("Import the check file the message names")))
        << "the guide's symptom of such a row does not import the check file it names";
    ASSERT_TRUE(GuideWords().contains(QStringLiteral("so a file whose rows were all passed over goes away too")))
        << "the guide does not say what becomes of a file whose rows were all passed over";
    const QStringList ops = ProcedureOperations(QStringLiteral("### The check file"));
    ASSERT_TRUE(ops.contains(QStringLiteral("wait")) && ops.contains(QStringLiteral("import"))) << ops.join(u',').toStdString();
    QStringList importFirst = ops;
    importFirst.removeAll(QStringLiteral("wait"));
    importFirst << QStringLiteral("wait");
    const std::vector<std::tuple<const char*, QStringList, bool>> cases = {{"as written", ops, true},
                                                                           {"Import before the wait", importFirst, false}};
    for (const auto& [name, steps, holds] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        Problems.clear();
        Imports.clear();
        ImportChecks.clear();
        plat::TCodePageScope cp932(QStringLiteral("CP932"));
        Settings(File());
        Write(ImportDir + QStringLiteral("/parts.csv"));
        // SZ0002's save gets no answer and is not stored; its order cannot be read.
        ASSERT_EQ(Faults(R"([{"op":"read","seizono":"SZ0002","action":"delay","delayMs":0},)"
                         R"({"op":"save","seizono":"SZ0002","action":"drop-before"},)"
                         R"({"op":"read","seizono":"SZ0002","action":"status","count":1000}])"),
                  200);
        Perform({QStringLiteral("open"), QStringLiteral("import")}, FileOps());
        ASSERT_EQ(ImportChecks.size(), 1);
        ASSERT_FALSE(ImportChecks.first().isEmpty()) << "no check file";
        // A copy of the file: the rows stored are passed over (No, the
        // default), and so are the lost save's, naming its check file.
        Settings(File(QStringLiteral("copy.csv")));
        Write(ImportDir + QStringLiteral("/copy.csv"));
        Env->Dialogs().PushAnswer(plat::mr::No);
        Perform({QStringLiteral("open"), QStringLiteral("import")}, FileOps());
        ASSERT_EQ(LastGrid.size(), 5) << LastGrid.join(u'\n').toStdString();
        static const QRegularExpression names(QStringLiteral("Import the check file (\\S+) first"));
        for (int row : {1, 2, 3}) {
            const QRegularExpressionMatch m = names.match(LastGrid[row]);
            EXPECT_TRUE(LastGrid[row].startsWith(QStringLiteral("SP|")) && m.captured(1) == ImportChecks.first()) << LastGrid[row].toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(ImportDir + QStringLiteral("/copy.csv"))) << "the copy, every row passed over, stayed";
        Current = ImportChecks.first();
        Imports.clear();
        ImportChecks.clear();
        Settings(File());
        Perform(steps, FileOps());
        QStringList wrong = Problems + Wrong();
        if (!Imports.isEmpty() && !(Imports.last().isEmpty() && ImportChecks.last().isEmpty()))
            wrong << QStringLiteral("a file is left to import: ") + Imports.last() + ImportChecks.last();
        std::printf("[ guide    ] a lost save's row through its check file, %s (%s): %s\n", name, steps.join(u',').toStdString().c_str(),
                    wrong.isEmpty() ? "every row once" : wrong.join(QStringLiteral("; ")).toStdString().c_str());
        EXPECT_EQ(wrong.isEmpty(), holds) << wrong.join(QStringLiteral("; ")).toStdString();
    }
}

} // namespace

// Every picture the guide points to is rendered by a test of this program's
// own window (tests/app, tests/e2e), never by a test of a shared dialog or
// control, which may show another program's options.
TEST(UserGuideText, EveryPictureIsOfThisProgramsOwnWindow)
{
    static const QRegularExpression picture(QStringLiteral("build/gallery/([a-z0-9_/]+)\\.png"));
    QString programTests;
    for (const char* folder : {"/tests/app", "/tests/e2e"})
        for (const QFileInfo& f :
             QDir(QStringLiteral(QTX_SOURCE_DIR) + QString::fromLatin1(folder)).entryInfoList({QStringLiteral("*.cpp")}))
            programTests += ReadText(f.filePath());
    int found = 0;
    for (auto it = picture.globalMatch(GuideWords()); it.hasNext(); ++found) {
        const QRegularExpressionMatch m = it.next();
        const QString folder = m.captured(1).section(u'/', 0, -2), name = m.captured(1).section(u'/', -1);
        const bool named = programTests.contains(u'"' + name + QStringLiteral(".png\"")) ||
                           programTests.contains(u'/' + name + QStringLiteral(".png\""));
        EXPECT_TRUE(named && programTests.contains(QStringLiteral("/gallery/") + folder))
            << m.captured(0).toStdString() << " is not rendered by a test of this program's window";
    }
    EXPECT_GT(found, 0);
}
