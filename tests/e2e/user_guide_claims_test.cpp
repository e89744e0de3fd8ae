// The user's guide's claims that a planner acts on, held by kind against the
// program rather than against copies of the guide's words:
//  - names: every menu path, dialog title, key and every bold or italic name
//    that is (or nearly is) a caption of the program, read from the running
//    program's menus, tool buttons and dialogs;
//  - settings: every key the appendix names is read by the program, and each
//    default, range and value meaning it states is what the program does
//    with an empty, a too-large and a given setting;
//  - figures: every number with a unit (seconds, minutes, fields,
//    characters, digits, decimals, units, columns, rows), in digits or in
//    words, wherever it stands, stands beside what it describes and is the
//    constant of the program it describes (minutes and seconds alike), or an
//    exemption listed below with its reason;
//  - files and folders: the folders, the name patterns and the clocks the
//    guide gives for the logs, the rest and check files (with "-2" before the
//    extension), the run record, the lock file, the move folder and the
//    template are where and as the program makes them;
//  - the start: each cause of a failed start, made, shows a text a row of
//    the message table quotes, in the kind of window the row names, and the
//    row names the cause and its action; every text the start's code can
//    show has such a row or is listed as one no user meets at the start;
//  - places: each box the symptoms list under "A box at Open" or "A box at
//    Import" is shown there by its row, and the reader's refusals, made,
//    are shown where their rows and the symptoms say;
//  - meanings and recipes: wherever a part-number option is named with what
//    it does, it is what that option does; every recipe told in running
//    text keeps the order the program needs (correct, copy, name, Open,
//    Import); the check file's rule of what it passes over;
//  - actions: the symptom list and the message table tell to import again
//    only the rest file (or the kept file corrected, whose stored rows the
//    import passes over), never the kept file or the check file as it stands
//    (read in lower case, so that a capital escapes nothing), a symptom's
//    action is the action of the message rows it quotes, and an action done
//    in the plan editor is one the guide says how to have done without it;
//    every row message's advice corrects the row in the rest file and imports
//    that file, changing no setting the rest file keeps; no advice answers
//    Yes to the rows stored before but for parts deleted since, nor deletes
//    or moves aside the notes of rows stored and rest files imported;
//  - order: wherever the check file and the rest file are ordered, the check
//    file comes first, and nowhere is the order said not to matter;
//  - two PCs: the part for a site of two PCs on one log folder sends the
//    planner to the PC of the import that did not end (the one that settles
//    it), keeps its kept file from the other PC, waits for the time the
//    lock's message names (the import's last step plus the server's session
//    time-out) and names the text files a second PC's program folder needs
//    and the exit code without them;
//  - wherever they are said, in whatever words: only an import's own PC
//    settles it and is the PC the planner is sent to; a left lock's time is
//    the import's last step plus the session time-out, and nothing is
//    imported before it; the other PC's kept file is not imported there;
//    each exit code is the program's for what its block says, and a list of
//    the text files is the whole list; each answer to the question about
//    rows stored before, and to the question of Close, does what the
//    running program does with it (the default and the place read from the
//    program too); an undecided row waits for its check file, whatever the
//    answer; the list of rows stored before lies in the folder the program
//    writes it to, under its name, and is kept the program's days; every
//    hidden file named is the program's; the two-PC steps import after the
//    ended import's PC was started and the lock's time waited for.
// The recovery procedures, performed step by step in the order written, are
// in user_guide_test.cpp (they use its examples).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/frm_qtx4410.h"
#include "app/program_run_env.h"
#include "app/program_start.h"
#include "common/helvin_dm.h"
#include "controls/hv_edit_str.h"
#include "controls/hv_label.h"
#include "e2e/e2e_support.h"
#include "e2e/user_guide_files.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/float_format.h"
#include "platform/http_client.h"
#include "platform/http_limits.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/frm_col_select.h"
#include "qtxcommon/frm_csv_file_setting.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon/import_preview.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_settling.h"
#include "qtxcommon/import_stored_rows.h"
#include "support/test_helpers.h"
#include "util/cv_ini_file.h"
#include "util/hv_resource.h"
#include "util/orvel_folders.h"
#include "util/orvel_numbers.h"
#include "util/shared_clock.h"

namespace {

// The guide's lines outside its fenced blocks.
QStringList ProseLines()
{
    QStringList lines;
    bool fenced = false;
    for (const QString& line : ReadText(GuidePath()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("```"))) {
            fenced = !fenced;
            continue;
        }
        if (!fenced)
            lines << line;
    }
    return lines;
}

// The prose as one text, its line breaks and runs of blanks made one blank.
QString Prose() { return ProseLines().join(u'\n').simplified(); }

// The lines of a part of the guide: from its heading to the next heading of
// the same or a higher level.
QStringList Part(const QString& Heading)
{
    const QStringList lines = ProseLines();
    const int level = static_cast<int>(Heading.indexOf(u' '));
    QStringList out;
    bool in = false;
    for (const QString& line : lines) {
        if (line.startsWith(u'#')) {
            const int l = static_cast<int>(line.indexOf(u' '));
            if (in && l <= level)
                break;
            if (line == Heading)
                in = true;
        }
        if (in)
            out << line;
    }
    return out;
}

// The sentence around a place of a text (from the last full stop, colon or
// cell border before it to the next after it).
QString SentenceAt(const QString& Text, qsizetype At)
{
    static const QRegularExpression end(QStringLiteral("[.;|](?:\\s|$)"));
    return SentenceAround(Text, At, end);
}

QString Bare(QString Text)
{
    Text.remove(u'&');
    return Text.trimmed();
}

int Distance(const QString& A, const QString& B)
{
    std::vector<int> row(B.size() + 1);
    for (int j = 0; j <= B.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= A.size(); ++i) {
        int diag = row[0];
        row[0] = i;
        for (int j = 1; j <= B.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (A[i - 1].toLower() == B[j - 1].toLower() ? 0 : 1)});
            diag = up;
        }
    }
    return row[B.size()];
}

// What the running program shows, and what it does with its settings.
struct TProgramFacts
{
    QStringList MenuPaths;                 // "File > Open", as captioned
    std::map<QString, QString> MenuDialog; // menu path -> the title of the dialog it opens
    QStringList Buttons;                   // the tool bar's buttons
    QStringList DialogTitles;
    std::set<QString> Names; // every caption the window and its dialogs show
    std::map<QString, QString> Columns; // field name -> caption
    QStringList DefaultColumns;
    int QuantityDigits = 0, QuantityDecimals = 0, PartNameLength = 0;
    // The import settings read from nothing, and the meaning of each value.
    QString DefaultLockSuffix, DefaultMoveFolder, DefaultLogFolder, DefaultErrLogFolder;
    int DefaultFileOpeKbn = -1, DefaultFileExtension = -1, DefaultFileSortType = -1, DefaultMultiImport = -1;
    std::map<QString, std::map<int, QString>> Meaning; // key -> value -> the program's word
    int StartLimitSec = 0, SaveLimitMin = 0, MaxAnswerMiB = 0;
};

class UserGuideClaims : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
    // The window opens parts.csv of the import folder at its start, its
    // first line a row (no title).
    void OpenPartsCsvWithoutTitle()
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileFolderPath"), ImportDir);
        setup.WriteString(QStringLiteral("TFrmQtx4410"), QStringLiteral("CsvFileNM"), QStringLiteral("parts.csv"));
        setup.UpdateFile();
        TCvMemIniFile grid(gloOrvelLib_GetFormIniFileName());
        grid.WriteInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), 0);
        grid.UpdateFile();
    }
    // Runs the program once with OnShown in its main window.
    void Run(const std::function<void(TFrmQtx4410&)>& OnShown)
    {
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            TFrmQtx4410& w = *FrmQtx4410;
            OnShown(w);
            w.close();
        };
        EXPECT_EQ(ProgramMain(hooks), 0);
    }
    void SetupIni(const QByteArray& Extra)
    {
        App->WriteFile(QStringLiteral("setup.ini"), "[Setting]\r\nHELVIN_URL=" + Server->BaseURL.toUtf8() +
                                                         "\r\nHELVIN_CA_FILE=" + TestCaFile().toUtf8() + "\r\n" + Extra);
    }

    static void Collect(QWidget* W, std::set<QString>& Names)
    {
        for (QAbstractButton* b : W->findChildren<QAbstractButton*>())
            Names.insert(Bare(b->text()));
        for (QLabel* l : W->findChildren<QLabel*>())
            Names.insert(Bare(l->text()));
        for (QGroupBox* g : W->findChildren<QGroupBox*>())
            Names.insert(Bare(g->title()));
        for (QComboBox* c : W->findChildren<QComboBox*>())
            for (int i = 0; i < c->count(); ++i)
                Names.insert(Bare(c->itemText(i)));
        for (THVTitle* t : W->findChildren<THVTitle*>())
            Names.insert(Bare(t->Caption()));
        Names.insert(Bare(W->windowTitle()));
        Names.erase(QString());
    }

    TProgramFacts Facts()
    {
        TProgramFacts f;
        Run([&](TFrmQtx4410& w) {
            const std::map<QString, std::function<QString()>> dialogs = {
                {"meiFileSetting", [&] { return Bare(w.PrepareFileSetting()->windowTitle()); }},
                {"meiCsvSet", [&] { return Bare(w.PrepareFileSetting()->windowTitle()); }},
                {"meiColumnsSetting", [&] { return Bare(w.PrepareColSelectForm()->windowTitle()); }},
                {"meiSetUp", [&] { return Bare(w.PrepareColSelectForm()->windowTitle()); }},
            };
            for (QAction* top : w.menuBar()->actions()) {
                if (!top->menu() || !top->isVisible())
                    continue;
                for (QAction* item : top->menu()->actions()) {
                    if (item->isSeparator() || !item->isVisible())
                        continue;
                    const QString path = Bare(top->text()) + QStringLiteral(" > ") + Bare(item->text());
                    f.MenuPaths << path;
                    f.Names.insert(Bare(item->text()));
                    if (dialogs.count(item->objectName()))
                        f.MenuDialog[path] = dialogs.at(item->objectName())();
                }
                f.Names.insert(Bare(top->text()));
            }
            for (QToolButton* b : w.findChildren<QToolButton*>())
                if (b->isVisibleTo(&w) && !b->menu())
                    f.Buttons << Bare(b->text());
            Collect(&w, f.Names);
            {
                auto dlg = w.PrepareFileSetting();
                f.DialogTitles << Bare(dlg->windowTitle());
                Collect(dlg.get(), f.Names);
            }
            {
                auto dlg = w.PrepareColSelectForm();
                f.DialogTitles << Bare(dlg->windowTitle());
                Collect(dlg.get(), f.Names);
            }
            // The texts of the program's resources that are names: message
            // boxes' buttons, the grid's headings, the results.
            for (const QString& line : ReadText(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt")).split(u'\n')) {
                const QString text = Bare(line.section(u'=', 1));
                if (line.contains(u'=') && !text.isEmpty() && text.size() <= 40 && !text.contains(u'<'))
                    f.Names.insert(text);
            }
            TImportManager& m = *w.ImpManager();
            for (int i = 0; i < m.AllColInfoCount(); ++i) {
                const TColumnInfo& c = *m.GetAllColInfo(i);
                f.Columns[c.FieldNM] = c.Caption;
                f.Names.insert(c.Caption);
                if (c.DefaultFlg)
                    f.DefaultColumns << c.FieldNM;
                if (c.FieldNM == u"SURYO") {
                    f.QuantityDigits = c.MaxLength - c.MaxDecimal;
                    f.QuantityDecimals = c.MaxDecimal;
                }
                if (c.FieldNM == u"BUNM")
                    f.PartNameLength = c.MaxLength;
            }
            // The settings: read from an empty file, then each value's meaning.
            QTemporaryDir dir;
            const QString section = QStringLiteral("TFrmQtx4410");
            {
                TCvMemIniFile empty(dir.filePath(QStringLiteral("empty.ini")));
                m.SetUpReadIni(empty);
                f.DefaultLockSuffix = m.SuffixLockName;
                f.DefaultMoveFolder = m.AfterMoveFolderPath;
                f.DefaultLogFolder = m.LogFolderPath;
                f.DefaultErrLogFolder = m.ErrLogFolderPath;
                f.DefaultFileOpeKbn = m.FileOpeKbn == fokMove ? 1 : 0;
                f.DefaultFileExtension = m.FileType == fstTabSep ? 1 : 0;
                f.DefaultFileSortType = m.SortType == fsortFileAge ? 1 : 0;
                f.DefaultMultiImport = m.MultiImport ? 1 : 0;
            }
            for (int value : {0, 1}) {
                TCvMemIniFile ini(dir.filePath(QStringLiteral("values.ini")));
                for (const char* key : {"FILEOPEKBN", "FileExtension", "FileSortType"})
                    ini.WriteInteger(section, QString::fromLatin1(key), value);
                m.SetUpReadIni(ini);
                f.Meaning["FILEOPEKBN"][value] = m.FileOpeKbn == fokMove ? QStringLiteral("move") : QStringLiteral("delete");
                f.Meaning["FileExtension"][value] = m.FileType == fstTabSep ? QStringLiteral("TSV") : QStringLiteral("CSV");
                f.Meaning["FileSortType"][value] =
                    m.SortType == fsortFileAge ? QStringLiteral("by file time") : QStringLiteral("by name");
            }
            f.StartLimitSec = HelvinDM->StartLimitMs() / 1000;
            f.SaveLimitMin = HelvinDM->SaveLimitMs() / 60000;
            f.MaxAnswerMiB = static_cast<int>(plat::HttpMaxAnswerBytes() / (1024 * 1024));
        });
        return f;
    }

    std::unique_ptr<TStandInServer> Server;
    std::unique_ptr<TAppFolder> App;
    std::unique_ptr<TProgramRunEnv> Env;
    QString ImportDir;
};

// ---- Names -------------------------------------------------------------------------------

// Keys the guide names, and what each is: the program's or another's.
struct TKey
{
    const char* Key;
    const char* Context; // the sentence names it so
    const char* Reason;
};
const std::vector<TKey>& Keys()
{
    static const std::vector<TKey> keys = {
        {"Ctrl+C", "terminal|signal|SIGINT", "the terminal's interrupt: SIGINT, which the program takes as a close"},
        {"Alt+Enter", "spreadsheet", "a spreadsheet program's line break in a cell, not the program's"},
    };
    return keys;
}

TEST_F(UserGuideClaims, MenusDialogsButtonsAndKeysAreTheProgramsAsWritten)
{
    const TProgramFacts f = Facts();
    ASSERT_FALSE(f.MenuPaths.isEmpty());
    const QString prose = Prose();
    std::printf("[ guide    ] menu paths: %s\n", f.MenuPaths.join(QStringLiteral("; ")).toStdString().c_str());

    // Every menu path exists as written.
    static const QRegularExpression menuPath(QStringLiteral("\\*\\*([A-Z][\\w ]*(?: > [^*]+)+)\\*\\*"));
    int paths = 0;
    for (auto it = menuPath.globalMatch(prose); it.hasNext(); ++paths) {
        const QString path = it.next().captured(1);
        EXPECT_TRUE(f.MenuPaths.contains(path)) << "no menu path " << path.toStdString();
    }
    EXPECT_GT(paths, 0);
    // "**Button** (or **Menu > Item**)": the item is the button's command.
    static const QRegularExpression orMenu(QStringLiteral("\\*\\*([^*>]+)\\*\\* \\(or \\*\\*([^*]+ > ([^*]+))\\*\\*\\)"));
    for (auto it = orMenu.globalMatch(prose); it.hasNext();) {
        const auto m = it.next();
        EXPECT_TRUE(f.Buttons.contains(m.captured(1))) << "no button " << m.captured(1).toStdString();
        EXPECT_EQ(m.captured(3).toStdString(), m.captured(1).toStdString()) << m.captured(0).toStdString();
    }
    // A dialog named beside the menu path that opens it is that dialog.
    static const QRegularExpression opens(
        QStringLiteral("\\*\\*([^*]+ > [^*]+)\\*\\*(?: opens the dialog|, (?:the dialog|titled)) \\*([^*]+)\\*"));
    int dialogs = 0;
    for (auto it = opens.globalMatch(prose); it.hasNext(); ++dialogs) {
        const auto m = it.next();
        const auto d = f.MenuDialog.find(m.captured(1));
        EXPECT_TRUE(d != f.MenuDialog.end() && d->second == m.captured(2))
            << m.captured(0).toStdString() << ": the item opens "
            << (d == f.MenuDialog.end() ? std::string("no dialog") : d->second.toStdString());
    }
    EXPECT_GE(dialogs, 2);
    static const QRegularExpression titled(QStringLiteral("(?:the dialog|titled) \\*([^*]+)\\*"));
    for (auto it = titled.globalMatch(prose); it.hasNext();) {
        const QString title = it.next().captured(1);
        EXPECT_TRUE(f.DialogTitles.contains(title)) << "no dialog " << title.toStdString();
    }
    // What a planner presses, ticks or chooses is a caption of the program.
    static const QRegularExpression pressed(
        QStringLiteral("\\b(?:[Pp]ress|[Tt]ick|[Uu]ntick|[Cc]hoose|[Cc]lick|answered|[Pp]ressing) \\*{1,2}([^*]+)\\*{1,2}"));
    for (auto it = pressed.globalMatch(prose); it.hasNext();) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(f.Names.count(name) || f.Buttons.contains(name)) << "nothing captioned " << name.toStdString();
    }
    // A bold or italic name that is nearly a caption of the program is that
    // caption exactly.
    static const QRegularExpression styled(QStringLiteral("(?<![*\\w])\\*{1,2}([^*\\n]{4,60}?)\\*{1,2}(?![*\\w])"));
    for (auto it = styled.globalMatch(prose); it.hasNext();) {
        const QString span = it.next().captured(1).trimmed();
        if (f.Names.count(span) || span.contains(QStringLiteral(" > ")))
            continue;
        for (const QString& name : f.Names) {
            if (name.size() < 6 || span.size() < 6)
                continue;
            // A plural is no other name.
            if (span == name + u's' || name == span + u's')
                continue;
            const int d = Distance(span, name);
            EXPECT_FALSE(d > 0 && d * 4 <= std::max(span.size(), name.size()))
                << "\"" << span.toStdString() << "\" is nearly the program's \"" << name.toStdString() << "\"";
        }
    }
    // Keys: each is one the guide's table knows, named as what it is.
    static const QRegularExpression key(QStringLiteral("\\b(?:Ctrl|Alt|Shift)\\+\\w+"));
    int keys = 0;
    for (auto it = key.globalMatch(prose); it.hasNext(); ++keys) {
        const auto m = it.next();
        const auto k = std::find_if(Keys().begin(), Keys().end(), [&](const TKey& k) { return m.captured(0) == k.Key; });
        ASSERT_TRUE(k != Keys().end()) << "the guide names the key " << m.captured(0).toStdString()
                                       << ", which is neither the program's nor a spreadsheet's";
        const QString around = prose.mid(std::max<qsizetype>(0, m.capturedStart() - 160), 320);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(k->Context)).match(around).hasMatch()) << k->Key << ": " << k->Reason;
    }
    EXPECT_GT(keys, 0);
    // The program takes SIGINT, which Ctrl+C sends.
    EXPECT_TRUE(ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/app/program_start.cpp")).contains(QStringLiteral("sigaction(SIGINT")));
}

// ---- Settings ----------------------------------------------------------------------------

TEST_F(UserGuideClaims, TheSettingsAndTheirDefaultsAreTheProgramsOwn)
{
    const TProgramFacts f = Facts();
    const QString appendix = Part(QStringLiteral("### Settings files")).join(u'\n').simplified();
    ASSERT_FALSE(appendix.isEmpty());
    // Every key the appendix names is one the program reads.
    QString code;
    for (const char* folder : {"/src/common", "/src/qtxcommon", "/src/app", "/src/util", "/src/controls"}) {
        QDir dir(QStringLiteral(QTX_SOURCE_DIR) + QString::fromLatin1(folder));
        for (const QFileInfo& i : dir.entryInfoList({QStringLiteral("*.cpp")}, QDir::Files))
            code += ReadText(i.filePath());
    }
    static const QRegularExpression named(QStringLiteral("`([A-Za-z][A-Za-z0-9_]{3,})`"));
    int keys = 0;
    for (auto it = named.globalMatch(appendix); it.hasNext();) {
        const QString key = it.next().captured(1);
        if (key == u"Setting" || key == u"Lockfile" || key == u"METAFRAME" || key == u"LOG" || key == u"ERRLOG" ||
            key == u"BACKUP" || key == u"YMD" || key == u"SelColInfo" || key == u"TFrmQtx4410" ||
            key == u"SELECT_COLUMNS" || key == u"QTX_APP_DIR")
            continue; // sections, values and folders, held below or elsewhere
        ++keys;
        // FIELDNAME001 ...: the program numbers the key.
        const QString stem = QString(key).remove(QRegularExpression(QStringLiteral("\\d+$")));
        EXPECT_TRUE(code.contains(u'"' + key + u'"') || (stem != key && code.contains(u'"' + stem)))
            << "the program reads no setting " << key.toStdString();
    }
    EXPECT_GT(keys, 10);

    // Each "`KEY` (... default X ...)" and each "N meaning" against the program.
    const auto stated = [&](const QString& Key) {
        const QRegularExpression re(u'`' + QRegularExpression::escape(Key) + QStringLiteral("`[^(]{0,80}\\(([^)]*)\\)"));
        const auto m = re.match(appendix);
        EXPECT_TRUE(m.hasMatch()) << "the appendix states nothing of " << Key.toStdString();
        return m.captured(1);
    };
    const auto defaultOf = [&](const QString& Key) {
        return QRegularExpression(QStringLiteral("default `?([\\w.]+)`?")).match(stated(Key)).captured(1);
    };
    EXPECT_EQ(defaultOf(QStringLiteral("FSuffixLockName")).toStdString(), f.DefaultLockSuffix.toStdString());
    EXPECT_EQ(defaultOf(QStringLiteral("FILEOPEKBN")).toStdString(), std::to_string(f.DefaultFileOpeKbn));
    for (const auto& [key, meanings] : f.Meaning) {
        const QString text = stated(key);
        for (const auto& [value, word] : meanings) {
            const QRegularExpression re(QStringLiteral("\\b%1 ([A-Za-z][A-Za-z ]*?)(?:[,;]|$)").arg(value));
            EXPECT_EQ(re.match(text).captured(1).toStdString(), word.toStdString()) << key.toStdString() << " " << value;
        }
    }
    // The server's settings: default and largest, against the program with
    // none and with too large ones.
    const auto figure = [&](const QString& Key, const char* Word) {
        return QRegularExpression(QString::fromLatin1(Word) + QStringLiteral(" (\\d+)")).match(stated(Key)).captured(1).toInt();
    };
    EXPECT_EQ(figure(QStringLiteral("HELVIN_START_LIMIT_SEC"), "default"), f.StartLimitSec);
    EXPECT_EQ(figure(QStringLiteral("HELVIN_SAVE_LIMIT_MIN"), "default"), f.SaveLimitMin);
    EXPECT_EQ(figure(QStringLiteral("HELVIN_MAX_ANSWER_MB"), "default"), f.MaxAnswerMiB);
    EXPECT_TRUE(stated(QStringLiteral("HELVIN_START_LIMIT_SEC")).startsWith(QStringLiteral("seconds")));
    EXPECT_TRUE(stated(QStringLiteral("HELVIN_SAVE_LIMIT_MIN")).startsWith(QStringLiteral("minutes")));
    EXPECT_TRUE(stated(QStringLiteral("HELVIN_MAX_ANSWER_MB")).startsWith(QStringLiteral("MiB")));
    // The range "N to M" of each number setting: its bounds as the program
    // takes a value below and above it.
    SetupIni("HELVIN_START_LIMIT_SEC=999999\r\nHELVIN_SAVE_LIMIT_MIN=999999\r\nHELVIN_MAX_ANSWER_MB=999999\r\n"
             "HELVIN_SILENT_WAIT_SEC=999999\r\n");
    std::map<QString, int> highs, lows;
    const auto limits = [](std::map<QString, int>& Into) {
        Into[QStringLiteral("HELVIN_START_LIMIT_SEC")] = HelvinDM->StartLimitMs() / 1000;
        Into[QStringLiteral("HELVIN_SAVE_LIMIT_MIN")] = HelvinDM->SaveLimitMs() / 60000;
        Into[QStringLiteral("HELVIN_MAX_ANSWER_MB")] = static_cast<int>(plat::HttpMaxAnswerBytes() / (1024 * 1024));
        Into[QStringLiteral("HELVIN_SILENT_WAIT_SEC")] = HelvinDM->SilentWaitSec();
    };
    Run([&](TFrmQtx4410&) { limits(highs); });
    // (The start's own limit at its lowest, a second, could end this start
    // on a busy machine: its low bound is the routine's, as the others'.)
    SetupIni("HELVIN_SAVE_LIMIT_MIN=-5\r\nHELVIN_MAX_ANSWER_MB=-5\r\nHELVIN_SILENT_WAIT_SEC=-5\r\n");
    Run([&](TFrmQtx4410&) { limits(lows); });
    lows[QStringLiteral("HELVIN_START_LIMIT_SEC")] = 1;
    for (const auto& [key, high] : highs) {
        const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("(\\d+) to (\\d+)")).match(stated(key));
        EXPECT_EQ(range.captured(1).toInt(), lows[key]) << key.toStdString();
        EXPECT_EQ(range.captured(2).toInt(), high) << key.toStdString();
    }

    // The folders: the defaults of the import settings.
    const QString words = Prose();
    const auto folderName = [](const QString& Path) { return QDir(Path).dirName(); };
    const QRegularExpressionMatch logs =
        QRegularExpression(QStringLiteral("The log lies in the folder `(\\w+)` and the error log in `(\\w+)` beside the program")).match(words);
    ASSERT_TRUE(logs.hasMatch()) << "the guide names no folders of the logs";
    EXPECT_EQ(logs.captured(1).toStdString(), folderName(f.DefaultLogFolder).toStdString());
    EXPECT_EQ(logs.captured(2).toStdString(), folderName(f.DefaultErrLogFolder).toStdString());
    static const QRegularExpression moveDefault(
        QStringLiteral("`(\\w+)` beside the program (?:unless changed|is the default folder)"));
    int moves = 0;
    for (auto it = moveDefault.globalMatch(words); it.hasNext(); ++moves)
        EXPECT_EQ(it.next().captured(1).toStdString(), folderName(f.DefaultMoveFolder).toStdString()) << "the move folder";
    EXPECT_GE(moves, 2);
    const QRegularExpressionMatch restFolder = QRegularExpression(
        QStringLiteral("\\*\\*where\\*\\*: in the (\\w+(?: \\w+)?)'s folder, the folder the File settings name for the "
                       "(\\w+(?: \\w+)?) or, without one, `(\\w+)` beside the program")).match(words);
    ASSERT_TRUE(restFolder.hasMatch()) << "the guide names no folder of the rest file";
    EXPECT_EQ(restFolder.captured(1).toStdString(), "error log");
    EXPECT_EQ(restFolder.captured(2).toStdString(), "error log");
    EXPECT_EQ(restFolder.captured(3).toStdString(), folderName(f.DefaultErrLogFolder).toStdString());
    // The option the demo ticks, and the columns Default selects.
    EXPECT_TRUE(words.contains(QStringLiteral("it ticks **Update the same part number**")) ==
                ReadText(QStringLiteral(QTX_SOURCE_DIR "/scripts/demo-import")).contains(QStringLiteral("UNIQUE_BUBAN=1")));
}

// ---- Figures -----------------------------------------------------------------------------

// A figure written in words ("sixteen minutes", "a minute") in digits, so
// that it is held as the figure in digits is: the number words before a unit
// of time, of columns or of characters ("a" and "an" before a minute or an
// hour only: "a second" is an ordinal as often).
QString FiguresInDigits(const QString& Text)
{
    static const QStringList ones = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
                                     "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
                                     "nineteen"};
    static const QStringList tens = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    static const QRegularExpression word(
        QStringLiteral("\\b(an?|one hundred|a hundred|(?:twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety)(?:[- ](?:one|two|three|"
                       "four|five|six|seven|eight|nine))?|zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|"
                       "fourteen|fifteen|sixteen|seventeen|eighteen|nineteen) (seconds?|minutes?|hours?|days?|weeks?|months?|characters?|columns?)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    for (auto it = word.globalMatch(Text); it.hasNext();) {
        const auto m = it.next();
        const QString number = m.captured(1).toLower(), unit = m.captured(2).toLower();
        long long value = -1;
        if (number == u"a" || number == u"an")
            value = unit == u"minute" || unit == u"hour" ? 1 : -1;
        else if (number.endsWith(QStringLiteral("hundred")))
            value = 100;
        else if (ones.contains(number))
            value = ones.indexOf(number);
        else
            value = tens.indexOf(number.section(QRegularExpression(QStringLiteral("[- ]")), 0, 0)) * 10 +
                    std::max<qsizetype>(0, ones.indexOf(number.section(QRegularExpression(QStringLiteral("[- ]")), 1, 1)));
        if (value < 0)
            continue;
        out += Text.mid(from, m.capturedStart() - from) + QString::number(value) + u' ' + m.captured(2);
        from = m.capturedEnd();
    }
    return out + Text.mid(from);
}

// A figure of time in seconds, others as they are.
std::pair<QString, long long> InBaseUnit(const QString& Unit, long long Value)
{
    if (Unit == u"minute")
        return {QStringLiteral("second"), Value * 60};
    if (Unit == u"hour")
        return {QStringLiteral("second"), Value * 3600};
    // A month of the guide is 30 days ("three months": 90 days).
    if (Unit == u"week")
        return {QStringLiteral("day"), Value * 7};
    if (Unit == u"month")
        return {QStringLiteral("day"), Value * 30};
    return {Unit, Value};
}

// A number with a unit: the program's figure it states, where the sentence
// says what it describes.
struct TFigure
{
    QString Unit; // singular
    long long Value;
    QString Context; // a pattern the sentence matches
    QString What;
};

TEST_F(UserGuideClaims, EveryFigureWithAUnitIsTheProgramsConstant)
{
    const TProgramFacts f = Facts();
    const auto source = [](const char* File, const char* Pattern) {
        return QRegularExpression(QString::fromLatin1(Pattern))
            .match(ReadText(QStringLiteral(QTX_SOURCE_DIR) + QString::fromLatin1(File)))
            .captured(1)
            .toLongLong();
    };
    const long long stopMs = source("/src/platform/http_client.cpp", "kAfterCancelBudgetMs = (\\d+);");
    const long long sessionMin = source("/appserver/server.h", "sessionTimeoutSeconds = (\\d+) \\* 60;");
    const QString demoColumns =
        QRegularExpression(QStringLiteral("columns=\\(([^)]*)\\)")).match(ReadText(QStringLiteral(QTX_SOURCE_DIR "/scripts/demo-import"))).captured(1);
    ASSERT_GT(stopMs, 0);
    ASSERT_GT(sessionMin, 0);
    const std::vector<TFigure> figures = {
        {"second", stopMs / 1000, "Ctrl\\+C|SIGTERM|SIGINT|signal", "the time a stop (a signal) takes at most"},
        {"minute", sessionMin, "stand-in", "the stand-in's session time"},
        {"minute", kServerSessionMinutes, "session time-out", "the session time-out a held lock is told with"},
        {"minute", THelvinDM::KeepAliveInterval() / 60000, "calls the server", "the program's keep-alive period"},
        {"second", f.StartLimitSec, "HELVIN_START_LIMIT_SEC|start's time", "the start's time for its requests"},
        {"second", THelvinDM::kDefaultSilentWaitSec, "sent nothing|sends nothing", "the default wait for a silent server"},
        {"second", THelvinDM::SilentWaitFloorSec, "shorter than", "the shortest wait for a silent server"},
        {"second", THelvinDM::kMaxSilentWaitSec, "longer than", "the longest wait for a silent server"},
        {"MiB", plat::kDefaultHttpMaxAnswerBytes >> 20, "largest answer", "the default limit of an answer"},
        {"second", TFrmQtx4410::ServerAwayMs / 1000, "server does not answer|busy|waited [^.]* for the server", "the import's wait for a server away or busy"},
        {"character", TCsvFile::MaxFieldLength, "field", "the reader's field limit"},
        {"character", TCsvFile::MaxLineLength, "line", "the reader's line limit"},
        {"field", TCsvFile::MaxFields, "line", "the reader's limit of fields in a line"},
        {"digit", f.QuantityDigits, "[Qq]uantity|decimal point", "the quantity's digits before the point"},
        {"decimal", f.QuantityDecimals, "[Qq]uantity", "the quantity's decimals"},
        {"column", f.DefaultColumns.size(), "template", "the template's (the default) columns"},
        {"column", demoColumns.split(u' ', Qt::SkipEmptyParts).size(), "demo", "the demo's preset columns"},
        {"unit", f.PartNameLength, "part name", "the part name's length"},
        {"times", f.PartNameLength / 2, "part name", "characters of two units that fill the part name"},
        {"unit", f.PartNameLength + 2, "fails", "one such character more"},
        {"character", f.PartNameLength / 2 + 1, "fails", "one such character more"},
        {"day", kStoredRowsKeepDays, "qtxstored|stored before|rows stored|kept|keeps", "how long the rows stored are kept"},
        {"second", static_cast<long long>(kSharedClockNoticeSeconds), "clock", "how far a PC's clock may be from the server's before it says so"},
        {"MiB", kStoredRowsMaxBytes >> 20, "refused", "the size beyond which a file of the rows stored is refused"},
        {"byte", kStoredRowBytes, "month's file", "the bytes a row stored takes in its month's file"},
        {"byte", kStoredRowIndexBytes, "index", "the bytes a row stored takes in its file's index"},
        {"byte", kStoredRowPartIndexBytes, "index", "the bytes more a row naming a part takes in its file's index"},
        {"row", 10000, "a day", "the example of a busy site's rows a day"},
        {"day", kStoredRowsClockBehindDays, "clock", "how much later another PC's row is than a clock behind"},
        {"day", kStoredRowsClockAheadDays, "clock", "how much later a clock ahead is than the other PCs' newest row"},
        // Exempt: the example of a summary's rows not reached or passed over.
        {"row", 2, "Not reached|Passed over", "an example's count in a summary"},
        // Exempt: the memory's size and its first look as measured on the
        // stand-in (the bench's figures, no constant of the program).
        {"byte", 236, "as measured|row stored", "a row's size in a month's file, measured"},
        {"byte", 417, "save's own note", "a row's size in a save's note, measured"},
        {"month", 4, "first look", "the months of the first look's measured case"},
        {"month", 4, "busy site keeps|those 4 months", "the months of the first import after an update's measured case"},
        {"byte", 184, "indexes it writes", "an index's bytes a row after the first import after an update, measured"},
        // Exempt: an import's record at its largest, a row's share, as
        // measured (qtx-bench-import --rows 10000 --stored-rows 0:
        // run_record_bytes_per_row).
        {"byte", 670, "record", "a row's size in an import's record, measured"},
        {"row", 10000, "record", "the rows of the import whose record was measured"},
    };
    static const QRegularExpression figure(
        QStringLiteral("(?<![\\w.,+-])(\\d[\\d,]*) (seconds?|minutes?|hours?|fields?|characters?|bytes?|rows?|digits?|units?|decimals?|times|columns?|days?|weeks?|months?|MiB)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int found = 0;
    // The prose by paragraphs (a table's rows each on their own), marker lines left out.
    QStringList paragraphs{QString()};
    for (const QString& raw : ProseLines()) {
        if (raw.startsWith(QStringLiteral("<!--")))
            continue;
        if (raw.trimmed().isEmpty() || raw.startsWith(u'|'))
            paragraphs << QString();
        paragraphs.last() += u' ' + raw.trimmed();
        if (raw.startsWith(u'|'))
            paragraphs << QString();
    }
    for (const QString& paragraph : paragraphs) {
        QString line = paragraph;
        line.replace(QRegularExpression(QStringLiteral("`[^`]*`")), QStringLiteral("`…`"));
        line.replace(QStringLiteral("..."), QStringLiteral("…"));
        line = FiguresInDigits(line);
        for (auto it = figure.globalMatch(line); it.hasNext(); ++found) {
            const auto m = it.next();
            QString unit = m.captured(2).toLower();
            if (unit != u"times" && unit != u"mib" && unit.endsWith(u's'))
                unit.chop(1);
            if (unit == u"mib")
                unit = QStringLiteral("MiB");
            const auto stated = InBaseUnit(unit, QString(m.captured(1)).remove(u',').toLongLong());
            // A table's row is read whole: its cells describe one thing.
            const QString sentence = line.trimmed().startsWith(u'|') ? line : SentenceAt(line, m.capturedStart());
            const bool known = std::any_of(figures.begin(), figures.end(), [&](const TFigure& fig) {
                return InBaseUnit(fig.Unit, fig.Value) == stated &&
                       QRegularExpression(fig.Context, QRegularExpression::CaseInsensitiveOption).match(sentence).hasMatch();
            });
            EXPECT_TRUE(known) << "\"" << m.captured(0).toStdString() << "\" is no figure of the program (in \""
                               << sentence.toStdString() << "\")";
        }
    }
    EXPECT_GT(found, 8);
}

// ---- Files and folders -------------------------------------------------------------------

TEST_F(UserGuideClaims, FileNamesFoldersAndClocksAreTheProgramsOwn)
{
    const QString words = Prose();
    // The rest file's name: -rest-, the run's start, "-2" before the extension.
    const QRegularExpressionMatch restName = QRegularExpression(
        QStringLiteral("the import file's name without its extension, `([^`]+)`, the import's start \\(the (\\w+)'s date and "
                       "time, `([a-z-]+)`\\) and the import file's extension, for example `([^`]+)` for `([^`]+)`; when that "
                       "name is taken, `(-\\d)`, `(-\\d)` \\.\\.\\. come (before|after) the extension")).match(words);
    ASSERT_TRUE(restName.hasMatch()) << "the guide gives no name of the rest file";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = "Order number,Part number\r\nSZ0001,A-1\r\n";
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << QFileInfo(WriteRestFiles(dir.path(), QStringLiteral("/data/import/parts.csv"), QStringLiteral("20270104-090000"),
                                          bytes, 1, {2}, {}).RestPath).fileName();
    const QString expected = restName.captured(4);
    EXPECT_EQ(names.value(0).toStdString(), expected.toStdString());
    EXPECT_EQ(restName.captured(5).toStdString(), "parts.csv");
    EXPECT_TRUE(expected.contains(restName.captured(1)));
    const auto taken = [&](const QString& Suffix) {
        const QString stem = expected.section(u'.', 0, 0);
        return restName.captured(8) == u"before" ? stem + Suffix + QStringLiteral(".csv") : expected + Suffix;
    };
    EXPECT_EQ(names.value(1).toStdString(), taken(restName.captured(6)).toStdString());
    EXPECT_EQ(names.value(2).toStdString(), taken(restName.captured(7)).toStdString());
    EXPECT_EQ(restName.captured(3).toStdString(), "yyyymmdd-hhnnss");
    const QString restClock = restName.captured(2);

    // A run: its record, its lock file, its logs, its rest file and the moved file.
    const QRegularExpressionMatch record = QRegularExpression(
        QStringLiteral("keeps a small record of what it has stored (beside the error log|beside the log|in the import folder|"
                       "beside the program) \\(`(\\.[^`]+)`")).match(words);
    ASSERT_TRUE(record.hasMatch()) << "the guide gives no place of the run record";
    const QRegularExpressionMatch lock = QRegularExpression(
        QStringLiteral("Open creates the lock file `([^`]+)` in the (import folder|error log's folder|program's folder)")).match(words);
    ASSERT_TRUE(lock.hasMatch()) << "the guide gives no name of the lock file";
    const QRegularExpressionMatch moved = QRegularExpression(
        QStringLiteral("it is moved to that folder as `YYYYMMDDhhnnss-<its name>` \\(the (\\w+)'s date and time\\)")).match(words);
    ASSERT_TRUE(moved.hasMatch()) << "the guide gives no name of the moved file";
    const QRegularExpressionMatch logDay = QRegularExpression(
        QStringLiteral("renames the month's file to the day's date \\(the (\\w+)'s\\)")).match(words);
    ASSERT_TRUE(logDay.hasMatch()) << "the guide gives no clock of the logs' names";
    const QRegularExpressionMatch clocks = QRegularExpression(
        QStringLiteral("The log \\(information\\) stamps the (\\w+)'s date and the (\\w+)'s time, the error log the (\\w+)'s "
                       "date and time")).match(words);
    ASSERT_TRUE(clocks.hasMatch()) << "the guide gives no clocks of the logs";

    // Two files: one whose row fails (kept, a rest file), one that goes in (moved).
    OpenPartsCsvWithoutTitle();
    const auto write = [&](const QString& Name, const QByteArray& Bytes) {
        QFile f(ImportDir + u'/' + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    };
    QString recordFolder, lockName, restPath;
    QStringList recordsSeen;
    const QString errLog = App->Path() + QStringLiteral("/ERRLOG");
    plat::SetHttpRequestObserver([&](const char*, const QString& Url) {
        for (const QString& folder : {errLog, App->Path() + QStringLiteral("/LOG"), ImportDir, App->Path()})
            for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                if (n.startsWith(QStringLiteral(".qtxrun-"))) {
                    recordFolder = folder;
                    recordsSeen << n;
                }
    });
    const QDateTime before = QDateTime::currentDateTime();
    write(QStringLiteral("parts.csv"), "SZ0001,F-1,P9999,Shaft,1\r\n");
    // A log of an earlier day of the stand-in's month (2024/05/06).
    const QRegularExpressionMatch period =
        QRegularExpression(QStringLiteral("Both are \\*\\*(\\w+)\\*\\*: one file a (\\w+), named")).match(words);
    ASSERT_TRUE(period.hasMatch()) << "the guide does not say how long a log file lasts";
    QDir().mkpath(App->Path() + QStringLiteral("/LOG"));
    {
        QFile earlier(App->Path() + QStringLiteral("/LOG/qtx4400_20240502.log"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("2024/05/02\t08:00:00\t1.0.0.0\tProgram started:manual\r\n");
    }
    Run([&](TFrmQtx4410& w) {
        w.meiOpenClick();
        for (const QString& n : QDir(ImportDir).entryList(QDir::Files | QDir::Hidden))
            if (n != u"parts.csv")
                lockName = n;
        if (w.CsvFile()) {
            w.meiImportClick();
            w.WaitForRun();
        }
        restPath = w.LastRestFile();
    });
    plat::SetHttpRequestObserver(nullptr);
    const QString lockFolder = lock.captured(2) == u"import folder" ? ImportDir : lock.captured(2) == u"error log's folder" ? errLog : App->Path();
    EXPECT_EQ(lockName.toStdString(), lock.captured(1).toStdString()) << "the lock file at Open";
    EXPECT_TRUE(QFileInfo(lockFolder).isDir());
    const QString recordPlace = record.captured(1) == u"beside the error log" ? errLog
                                : record.captured(1) == u"beside the log"     ? App->Path() + QStringLiteral("/LOG")
                                : record.captured(1) == u"in the import folder" ? ImportDir
                                                                                : App->Path();
    EXPECT_EQ(recordFolder.toStdString(), recordPlace.toStdString()) << "the run record";
    static const QRegularExpression recordName(QStringLiteral("^\\.qtxrun-\\d{8}-\\d{6}-\\d+-m[0-9a-f]{8}$"));
    EXPECT_TRUE(recordName.match(record.captured(2)).hasMatch()) << record.captured(2).toStdString();
    EXPECT_TRUE(!recordsSeen.isEmpty() && recordName.match(recordsSeen.first()).hasMatch()) << recordsSeen.join(u' ').toStdString();

    // The clocks: the stand-in's date is 2024/05/06, the PC's today.
    const QString serverDate = QStringLiteral("2024/05/06");
    const auto isPcDate = [&](const QString& Date) {
        return Date == before.date().toString(QStringLiteral("yyyy/MM/dd")) ||
               Date == QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    };
    const auto clockOf = [&](const QString& Date) { return Date == serverDate ? QStringLiteral("server") : isPcDate(Date) ? QStringLiteral("PC") : QStringLiteral("?"); };
    ASSERT_FALSE(restPath.isEmpty());
    const QString restStamp = QRegularExpression(QStringLiteral("-rest-(\\d{4})(\\d\\d)(\\d\\d)-")).match(restPath).captured(0);
    const QString restDate = restStamp.mid(6, 4) + u'/' + restStamp.mid(10, 2) + u'/' + restStamp.mid(12, 2);
    EXPECT_EQ(clockOf(restDate).toStdString(), restClock.toStdString()) << "the rest file's start " << restPath.toStdString();
    const auto lastStamp = [](const QString& Folder) {
        for (const QString& n : QDir(Folder).entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile f(Folder + u'/' + n);
            // The last line: the program's own.
            if (f.open(QIODevice::ReadOnly))
                return std::make_pair(n, QString::fromLatin1(f.readAll().trimmed().split('\n').last()).section(u'\t', 0, 1));
        }
        return std::make_pair(QString(), QString());
    };
    const auto [logName, logStamp] = lastStamp(App->Path() + QStringLiteral("/LOG"));
    const auto [errLogName, errLogStamp] = lastStamp(errLog);
    EXPECT_EQ(clockOf(logStamp.section(u'\t', 0, 0)).toStdString(), clocks.captured(1).toStdString()) << "the log's date";
    EXPECT_EQ(clockOf(errLogStamp.section(u'\t', 0, 0)).toStdString(), clocks.captured(3).toStdString()) << "the error log's date";
    // The time: the PC's is within minutes of now; the stand-in's clock
    // stands at 07:08:09.
    const auto timeClock = [&](const QString& Time) {
        const QTime t = QTime::fromString(Time, QStringLiteral("HH:mm:ss"));
        return std::abs(t.secsTo(QTime::currentTime())) < 600 ? QStringLiteral("PC") : QStringLiteral("server");
    };
    EXPECT_EQ(timeClock(logStamp.section(u'\t', 1, 1)).toStdString(), clocks.captured(2).toStdString()) << "the log's time";
    EXPECT_EQ(timeClock(errLogStamp.section(u'\t', 1, 1)).toStdString(), "PC") << "the error log's time";
    // One file a month: the earlier day's file was renamed to the day's
    // date and goes on; one file a day would have left it.
    const QStringList logFiles = QDir(App->Path() + QStringLiteral("/LOG")).entryList({QStringLiteral("*.log")}, QDir::Files);
    EXPECT_EQ(logFiles.size() == 1 ? "month" : "day", period.captured(2).toStdString()) << logFiles.join(u' ').toStdString();
    EXPECT_EQ(period.captured(1).toStdString(), logFiles.size() == 1 ? "monthly" : "daily");
    const QString logDate = logName.section(u'_', 1).left(8);
    EXPECT_EQ(clockOf(logDate.left(4) + u'/' + logDate.mid(4, 2) + u'/' + logDate.mid(6, 2)).toStdString(),
              logDay.captured(1).toStdString())
        << "the logs' name " << logName.toStdString();

    // The moved file's name and clock.
    QFile::remove(ImportDir + QStringLiteral("/parts.csv"));
    write(QStringLiteral("parts.csv"), "SZ0001,F-2,P0001,Shaft,1\r\n");
    Run([&](TFrmQtx4410& w) {
        w.meiOpenClick();
        if (w.CsvFile()) {
            w.meiImportClick();
            w.WaitForRun();
        }
    });
    const QStringList backup = QDir(App->Path() + QStringLiteral("/BACKUP")).entryList(QDir::Files);
    ASSERT_EQ(backup.size(), 1) << backup.join(u' ').toStdString();
    EXPECT_TRUE(backup.first().endsWith(QStringLiteral("-parts.csv")));
    const QString movedDate = backup.first().left(4) + u'/' + backup.first().mid(4, 2) + u'/' + backup.first().mid(6, 2);
    EXPECT_EQ(clockOf(movedDate).toStdString(), moved.captured(1).toStdString()) << backup.first().toStdString();

    // The set-aside name a killed move leaves.
    static const QRegularExpression aside(QStringLiteral("`(\\.[^`]+\\.taking-[^`]+)`"));
    const QString fileOps = ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/platform/file_ops.cpp"));
    const QRegularExpression asideName(QRegularExpression(QStringLiteral("asideName\\(QStringLiteral\\(\"(.+)\"\\)\\);")).match(fileOps).captured(1).replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
    ASSERT_TRUE(asideName.isValid() && !asideName.pattern().isEmpty());
    int asides = 0;
    for (auto it = aside.globalMatch(words); it.hasNext(); ++asides) {
        QString name = it.next().captured(1);
        name.replace(QStringLiteral("<its name>"), QStringLiteral("parts.csv")).replace(QStringLiteral("<number>"), QStringLiteral("4242"));
        EXPECT_TRUE(asideName.match(name).hasMatch()) << name.toStdString();
    }
    EXPECT_GE(asides, 2);
}

// The template lies where the guide says: beside the program the build
// made, and in the demo's import folder.
TEST(UserGuideClaimsText, TheTemplateLiesWhereTheGuideSays)
{
    const QString words = Prose();
    const QRegularExpressionMatch m = QRegularExpression(
        QStringLiteral("The template file `([^`]+)` lies beside the program \\(the build puts it there, beside the program's "
                       "folder `Setup`; the source is `([^`]+)`\\) and in the demo's import folder \\(`([^`]+)`, where "
                       "`scripts/demo` puts it\\)")).match(words);
    ASSERT_TRUE(m.hasMatch()) << "the guide does not say where the template lies";
    const QByteArray source = [&] {
        QFile f(QStringLiteral(QTX_SOURCE_DIR "/") + m.captured(2));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(source.isEmpty()) << m.captured(2).toStdString();
    EXPECT_EQ(QFileInfo(m.captured(2)).fileName().toStdString(), m.captured(1).toStdString());
    const QDir program = QFileInfo(ProgramPath()).dir();
    QFile beside(program.filePath(m.captured(1)));
    EXPECT_TRUE(beside.open(QIODevice::ReadOnly) && beside.readAll() == source) << beside.fileName().toStdString();
    EXPECT_TRUE(program.exists(QStringLiteral("Setup")));
    // The demo's import step puts it into the import folder.
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    QProcess demo;
    demo.start(QStringLiteral("bash"), {QStringLiteral(QTX_SOURCE_DIR "/scripts/demo-import"), run.filePath(QStringLiteral("app")),
                                        run.filePath(QStringLiteral("import"))});
    ASSERT_TRUE(demo.waitForFinished(60000));
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    EXPECT_EQ(m.captured(3).toStdString(), "demo-run/import");
    EXPECT_TRUE(ReadText(QStringLiteral(QTX_SOURCE_DIR "/scripts/demo")).contains(QStringLiteral("\"$run/import\"")));
    QFile inImport(run.filePath(QStringLiteral("import/")) + m.captured(1));
    EXPECT_TRUE(inImport.open(QIODevice::ReadOnly) && inImport.readAll() == source) << inImport.fileName().toStdString();
}

// ---- The logs' code pages ---------------------------------------------------------------

// Run once with CP932 and once with UTF-8: the month's error log holds the
// first run's line in CP932 and the second's in UTF-8, and read in CP932,
// the UTF-8 line's Japanese shows as the guide says.
TEST_F(UserGuideClaims, AChangedCodePageLeavesBothInTheMonthsLogs)
{
    const QString words = Prose();
    ASSERT_TRUE(words.contains(QStringLiteral("the month's logs hold lines of both code pages, the earlier in the old one, the later in the new one")));
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("The message `([^`]+)` written in UTF-8 and read as CP932 shows `([^`]+)`")).match(words);
    ASSERT_TRUE(shown.hasMatch());
    OpenPartsCsvWithoutTitle();
    for (const char* codePage : {"CP932", "UTF-8"}) {
        plat::TCodePageScope scope(QString::fromLatin1(codePage));
        QFile f(ImportDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Another file each time: an unchanged one is not imported again.
        f.write(QByteArray("SZ0001,Q-") + (QByteArray(codePage) == "CP932" ? "1" : "2") + ",P0001,Shaft,D-1,ten\r\n");
        f.close();
        Run([&](TFrmQtx4410& w) {
            w.meiOpenClick();
            if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
            }
        });
    }
    QByteArray log;
    for (const QFileInfo& i : QDir(App->Path() + QStringLiteral("/ERRLOG")).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile f(i.filePath());
        if (f.open(QIODevice::ReadOnly))
            log += f.readAll();
    }
    const QString message = shown.captured(1);
    QByteArray cp932, utf8 = message.toUtf8();
    {
        plat::TCodePageScope scope(QStringLiteral("CP932"));
        cp932 = plat::ToSystemCodePage(message);
    }
    const qsizetype old = log.indexOf(cp932), now = log.indexOf(utf8);
    EXPECT_TRUE(old >= 0 && now > old) << "the error log does not hold the message in CP932, then in UTF-8";
    plat::TCodePageScope scope(QStringLiteral("CP932"));
    const QString garbled = plat::FromSystemCodePageLossy(utf8);
    EXPECT_EQ(garbled.left(8).toStdString(), shown.captured(2).left(8).toStdString());
}

// ---- Control characters ------------------------------------------------------------------

// The control character the guide lets through and the one it names as
// failing: a field with each, imported.
TEST_F(UserGuideClaims, TheControlCharactersAreTheProgramsOwn)
{
    const QRegularExpressionMatch rule = QRegularExpression(
        QStringLiteral("A field holding a control character \\(other than (\\w+); (\\w+) among them\\) or a line or paragraph "
                       "separator \\(U\\+2028, U\\+2029\\) fails its row")).match(Prose());
    ASSERT_TRUE(rule.hasMatch()) << "the guide states no rule of control characters";
    const std::map<QString, char> named = {{"TAB", '\t'}, {"DEL", '\x7f'}, {"CR", '\r'}, {"BEL", '\a'}, {"ESC", '\x1b'}};
    ASSERT_TRUE(named.count(rule.captured(1)) && named.count(rule.captured(2))) << rule.captured(0).toStdString();
    OpenPartsCsvWithoutTitle();
    // Two orders, so that the failing row does not hold the other back.
    QFile f(ImportDir + QStringLiteral("/parts.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("SZ0001,C-1,P0001,A") + named.at(rule.captured(1)) + "B,D-1,1\r\nSZ0002,C-2,P0001,A" +
            named.at(rule.captured(2)) + "B,D-2,1\r\n");
    f.close();
    QStringList judge;
    Run([&](TFrmQtx4410& w) {
        w.meiOpenClick();
        if (!w.CsvFile())
            return;
        w.meiImportClick();
        w.WaitForRun();
        for (int row = 1; row < w.Preview()->RowCount(); ++row)
            judge << w.CellStyle(w.JudgeCol(), row).Text;
    });
    EXPECT_EQ(judge.join(u',').toStdString(), "OK New,NG") << "a field with " << rule.captured(1).toStdString()
                                                           << ", then one with " << rule.captured(2).toStdString();
}

// ---- The start's failures ----------------------------------------------------------------

// A row of the message table for a text the start shows: the text (in
// double quotes in a described row, else in backticks), what it means and
// what to do.
struct TStartRow
{
    QString Row, Shown, Means, Todo;
};
// The message table's rows, cell by cell (the row's borders left out).
std::vector<QStringList> MessageTableRows()
{
    std::vector<QStringList> rows;
    bool in = false;
    for (const QString& line : ProseLines()) {
        if (line.trimmed() == u"<!-- messages -->") {
            in = true;
            continue;
        }
        if (in && !line.startsWith(u'|') && !rows.empty())
            break;
        if (!in || !line.startsWith(QStringLiteral("| ")) || line.startsWith(QStringLiteral("| Message")))
            continue;
        QStringList cells = line.mid(2).split(QStringLiteral(" | "));
        if (cells.size() < 4)
            continue;
        cells.last().remove(QRegularExpression(QStringLiteral("\\s*\\|$")));
        rows.push_back(cells);
    }
    return rows;
}

std::vector<TStartRow> StartRows()
{
    std::vector<TStartRow> rows;
    for (const QStringList& cells : MessageTableRows()) {
        if (cells.value(1).trimmed() != u"start")
            continue;
        const QString& first = cells.value(0);
        // "(... : "text")": from the first double quote to the last.
        const qsizetype open = first.indexOf(u'"'), close = first.lastIndexOf(u'"');
        const QString shown = first.startsWith(u'`') ? QString(first).remove(u'`')
                              : open >= 0 && close > open ? first.mid(open + 1, close - open - 1)
                                                          : QString();
        rows.push_back({first, shown, cells.value(2), cells.value(3)});
    }
    return rows;
}

// Whether a text the guide quotes ("…" or "..." for what the program adds)
// is the text shown: its pieces in their order.
bool QuotedIn(QString Quoted, const QString& Shown)
{
    Quoted.replace(QStringLiteral("..."), QStringLiteral("…"));
    Quoted.replace(QRegularExpression(QStringLiteral("<[^>]+>")), QStringLiteral("…"));
    qsizetype at = 0;
    int pieces = 0;
    for (const QString& piece : Quoted.split(u'…')) {
        const QString p = piece.trimmed();
        if (p.isEmpty())
            continue;
        at = Shown.indexOf(p, at);
        if (at < 0)
            return false;
        at += p.size();
        ++pieces;
    }
    return pieces > 0;
}

// What a failed start showed: its kinds of window and its texts.
struct TStartShown
{
    int ExitCode = 0;
    bool Started = false;
    QString Kinds, Text;
};

// A listener that takes connections and never answers.
class TSilentServer
{
public:
    TSilentServer()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FFd, 16) != 0 ||
            ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        Url = QStringLiteral("https://127.0.0.1:%1").arg(ntohs(a.sin_port));
    }
    ~TSilentServer()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    QString Url;

private:
    int FFd = -1;
};

// Each cause of a failed start shows a text that a row of the message table
// quotes, in the place the row says; the row names the cause and its action
// is the cause's; the program ends without its window.
TEST_F(UserGuideClaims, TheStartsFailuresHaveTheirRows)
{
    const auto rows = StartRows();
    ASSERT_FALSE(rows.empty());
    struct TCause
    {
        const char* Name;
        const char* Means; // a word of the row's "What it means"
        const char* Todo;  // what its "What to do" says, a pattern
        std::function<void()> Make;
        const char* CodePage = nullptr; // run as a process of its own with this QTX_CODEPAGE
    };
    const auto setupIni = [&](const QByteArray& Url, const QByteArray& Extra) {
        App->WriteFile(QStringLiteral("setup.ini"), "[Setting]\r\nHELVIN_URL=" + Url + "\r\n" + Extra);
    };
    const QByteArray ca = "HELVIN_CA_FILE=" + TestCaFile().toUtf8() + "\r\n";
    std::unique_ptr<TSilentServer> silent;
    const std::vector<TCause> causes = {
        {"no setup file", "missing", "^Ask the administrator", [&] { QFile::remove(App->SetupFolder() + QStringLiteral("/setup.ini")); }},
        {"an empty address", "empty", "^Ask the administrator", [&] { setupIni({}, {}); }},
        {"an unknown certificate authority", "authority", "^Ask the administrator", [&] { setupIni(Server->BaseURL.toUtf8(), {}); }},
        // The login asks again while the start's time lasts: a short one.
        {"a server that does not run", "does not run", "^Ask the administrator",
         [&] {
             const QByteArray url = Server->BaseURL.toUtf8();
             Server.reset();
             setupIni(url, ca + "HELVIN_START_LIMIT_SEC=2\r\n");
         }},
        {"a program folder that does not take LOG", "LOG", "^Ask the administrator",
         [&] {
             QDir(App->Path()).removeRecursively();
             QDir().mkpath(App->SetupFolder());
             const QDir shipped(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp"));
             for (const QString& name : shipped.entryList(QDir::Files))
                 QFile::copy(shipped.filePath(name), App->SetupFolder() + u'/' + name);
             SetupIni({});
             QFile log(App->Path() + QStringLiteral("/LOG"));
             log.open(QIODevice::WriteOnly);
         }},
        {"a program folder that does not take the server's settings", "ServerSetUp.Ini", "^Ask the administrator",
         [&] {
             QFile::remove(App->SetupFolder() + QStringLiteral("/ServerSetUp.Ini"));
             QDir().mkpath(App->SetupFolder() + QStringLiteral("/ServerSetUp.Ini"));
         }},
        {"a CA file that cannot be read", "HELVIN_CA_FILE", "^Ask the administrator.*HELVIN_CA_FILE",
         [&] { setupIni(Server->BaseURL.toUtf8(), "HELVIN_CA_FILE=" + App->Path().toUtf8() + "/no-such-ca.pem\r\n"); }},
        {"a path the server does not serve", "path", "^Ask the administrator.*HELVIN_URL",
         [&] { setupIni(Server->BaseURL.toUtf8() + "/no/such/path", ca); }},
        {"a server that takes the connection and never answers", "did not answer", "again later.*administrator",
         [&] {
             silent = std::make_unique<TSilentServer>();
             setupIni(silent->Url.toUtf8(), ca + "HELVIN_START_LIMIT_SEC=1\r\n");
         }},
        {"an unknown code page", "QTX_CODEPAGE", "^Ask the administrator.*QTX_CODEPAGE", [&] { SetupIni({}); }, "NO-SUCH-CODEPAGE"},
    };
    const auto inProcess = [&] {
        TStartShown s;
        TProgramStartHooks hooks;
        hooks.Params = QStringList{QStringLiteral("000001")};
        hooks.OnMainWindowShown = [&] {
            s.Started = true;
            FrmQtx4410->close();
        };
        s.ExitCode = ProgramMain(hooks);
        QStringList texts;
        for (const auto& call : Env->Dialogs().Calls()) {
            using K = plat::RecordingDialogs::Kind;
            s.Kinds += call.What == K::ErrorPage ? QStringLiteral("page ") : call.What == K::SystemMessageBox ? QStringLiteral("system box ")
                       : call.What == K::MessageBox ? QStringLiteral("box ") : call.What == K::Beep ? QStringLiteral("beep ") : QStringLiteral("text ");
            texts << call.Box.Text << call.Page.Html << call.Text;
            if (!call.Page.FilePath.isEmpty())
                texts << ReadText(call.Page.FilePath);
        }
        s.Text = texts.join(u'\n');
        return s;
    };
    // The code page is chosen once a process: the real program, on its own.
    const auto asProcess = [&](const char* CodePage) {
        TStartShown s;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QTX_APP_DIR"), App->Path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTX_DIALOGS"), QStringLiteral("record"));
        env.insert(QStringLiteral("QTX_TEST_TRACE"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTX_CODEPAGE"), QString::fromLatin1(CodePage));
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), {QStringLiteral("000001")});
        if (!p.waitForFinished(120000))
            p.kill();
        p.waitForFinished(5000);
        s.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        s.Started = err.contains(QStringLiteral("main window shown"));
        for (const QString& line : err.split(u'\n')) {
            if (line.startsWith(QStringLiteral("qtx4400 dialog: system message")))
                s.Kinds += QStringLiteral("system box ");
            else if (line.startsWith(QStringLiteral("qtx4400 dialog: error page")))
                s.Kinds += QStringLiteral("page ");
            else if (line.startsWith(QStringLiteral("qtx4400 dialog: message")))
                s.Kinds += QStringLiteral("box ");
            if (line.startsWith(QStringLiteral("qtx4400 dialog:")))
                s.Text += line.section(u':', 2).trimmed() + u'\n';
        }
        return s;
    };
    for (const TCause& cause : causes) {
        SCOPED_TRACE(cause.Name);
        TearDown();
        SetUp();
        cause.Make();
        plat::SetHttpCaFile(QString());
        const TStartShown s = cause.CodePage ? asProcess(cause.CodePage) : inProcess();
        silent.reset();
        std::printf("[ guide    ] %s: exit %d, %s: %s\n", cause.Name, s.ExitCode, s.Kinds.toStdString().c_str(),
                    s.Text.simplified().left(400).toStdString().c_str());
        EXPECT_FALSE(s.Started) << "the program started";
        EXPECT_NE(s.ExitCode, 0);
        // The row whose quoted text is shown (the longest such quote): its
        // cause, its place and its action.
        const TStartRow* row = nullptr;
        QString shown = s.Text;
        shown.replace(App->Path(), QStringLiteral("/opt/qtx4400"));
        for (const TStartRow& r : rows)
            if (!r.Shown.isEmpty() && QuotedIn(r.Shown, shown) && (!row || r.Shown.size() > row->Shown.size()))
                row = &r;
        ASSERT_TRUE(row) << "no row of the guide quotes what the start showed: " << s.Text.simplified().left(300).toStdString();
        EXPECT_TRUE(row->Means.contains(QString::fromLatin1(cause.Means))) << row->Means.toStdString();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(cause.Todo)).match(row->Todo).hasMatch()) << row->Row.toStdString() << ": " << row->Todo.toStdString();
        const QString& place = row->Row;
        const bool described = place.startsWith(u'(');
        EXPECT_TRUE(!described || place.contains(QStringLiteral("error page")) == s.Kinds.contains(QStringLiteral("page"))) << place.toStdString() << " / " << s.Kinds.toStdString();
        EXPECT_TRUE(!described || place.contains(QStringLiteral("system error box")) == s.Kinds.contains(QStringLiteral("system box"))) << place.toStdString();
        EXPECT_TRUE(!described || place.startsWith(QStringLiteral("(a box")) == (s.Kinds.contains(QStringLiteral("box")) && !s.Kinds.contains(QStringLiteral("system box")))) << place.toStdString() << " / " << s.Kinds.toStdString();
        if (place.contains(QStringLiteral("exit code"))) {
            EXPECT_TRUE(place.contains(QString::number(s.ExitCode))) << place.toStdString();
        }
    }
}

// Every text the start's code can show (the server's connection, its
// answers and the code page it is started with) has a row of the message
// table at the start, filled as the program fills it, or is listed here as
// one no user meets at the start, with the reason.
TEST(UserGuideClaimsText, EveryTextOfTheStartHasItsRow)
{
    const std::map<QString, const char*> notAtStart = {
        {"The HTTP library could not be initialised", "the system's library failing to load: no setting or file of a site causes it"},
        {"The request header \"%1\" cannot be sent as given", "the program's own headers: a fault of the program, not of a site"},
        {"The HTTP client is already carrying a request", "a fault of the program"},
        {"No new request is sent while the program ends", "the program's end, not its start"},
        {"The time left for requests while the program ends has run out", "the program's end, not its start"},
        {"The request was cancelled", "Close during a request, once the window is shown"},
        {"Cannot read the request's body: %1", "a body sent from its file, the order's save: not at the start"},
        {"The text holds an unpaired surrogate at offset %1", "a text converted for a file: the import's reading failures have their rows"},
        {"The character %1 at offset %2 cannot be encoded in %3", "a text converted for a file: the import's reading failures have their rows"},
        {"The bytes end inside a character at offset %1 (%2)", "a file's bytes: the import's reading failures have their rows"},
        {"The byte 0x%1 at offset %2 does not begin a valid %3 character", "a file's bytes: the import's reading failures have their rows"},
        {"The response event of an asynchronous request is not assigned.", "a fault of the program"},
    };
    static const QRegularExpression thrown(QStringLiteral(
        "(?:throw\\s+\\w+\\s*\\(\\s*(?:[\\w:]+\\s*,\\s*)?|Error\\s*=\\s*)QStringLiteral\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList texts;
    for (const char* file : {"/src/platform/http_client.cpp", "/src/platform/codepage.cpp", "/src/common/helvin_dm.cpp",
                             "/src/app/program_start.cpp"})
        for (auto it = thrown.globalMatch(ReadText(QStringLiteral(QTX_SOURCE_DIR) + QString::fromLatin1(file))); it.hasNext();)
            texts << it.next().captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    // The server's answer to a path it does not serve, shown as it is.
    const QRegularExpressionMatch notServed =
        QRegularExpression(QStringLiteral("res.status == 404 \\? \"([^\"]+)\"")).match(ReadText(QStringLiteral(QTX_SOURCE_DIR "/appserver/server.cpp")));
    ASSERT_TRUE(notServed.hasMatch());
    texts << notServed.captured(1);
    texts.removeDuplicates();
    ASSERT_GT(texts.size(), 10);
    const auto rows = StartRows();
    for (const QString& text : texts) {
        const auto exempt = notAtStart.find(text);
        if (exempt != notAtStart.end())
            continue;
        // The text as the program fills it: each placeholder any text.
        QStringList pieces;
        for (const QString& piece : text.split(QRegularExpression(QStringLiteral("%\\d"))))
            pieces << QRegularExpression::escape(piece);
        const QRegularExpression filled(u'^' + pieces.join(QStringLiteral(".+")) + u'$');
        const bool hasRow = std::any_of(rows.begin(), rows.end(), [&](const TStartRow& r) {
            return filled.match(QString(r.Shown).replace(QStringLiteral("..."), QStringLiteral("…"))).hasMatch();
        });
        EXPECT_TRUE(hasRow) << "the start can show \"" << text.toStdString() << "\": give it a row of the message table at the start";
    }
}

// ---- Places ------------------------------------------------------------------------------

// The message table's rows: the text (in backticks, or quoted in a described
// row), where it stands, what to do.
struct TMessageRow
{
    QString Text, Where, Todo;
};
std::vector<TMessageRow> MessageRows()
{
    std::vector<TMessageRow> rows;
    for (const QStringList& cells : MessageTableRows())
        rows.push_back({QString(cells.value(0)).remove(u'`'), cells.value(1), cells.value(3)});
    return rows;
}

// The symptoms listed under "A box at PLACE": place -> the texts they quote.
std::map<QString, QStringList> BoxesListed()
{
    std::map<QString, QStringList> listed;
    QString place;
    static const QRegularExpression heading(QStringLiteral("^- \\*\\*A box at (\\w+)\\*\\*"));
    static const QRegularExpression quoted(QStringLiteral("^\\s+- \"(.+?)\"(?::|\\s+with\\b)"));
    QString item;
    const auto flush = [&] {
        const auto m = quoted.match(item);
        if (!place.isEmpty() && m.hasMatch())
            for (const QString& q : m.captured(1).split(QStringLiteral("\", \"")))
                listed[place] << q;
        item.clear();
    };
    for (const QString& line : Part(QStringLiteral("## When something went wrong"))) {
        if (line.startsWith(QStringLiteral("- "))) {
            flush();
            const auto h = heading.match(line);
            place = h.hasMatch() ? h.captured(1) : QString();
        } else if (line.startsWith(QStringLiteral("  - "))) {
            flush();
            item = line;
        } else if (line.startsWith(QStringLiteral("    ")) && !item.isEmpty()) {
            item += u' ' + line.trimmed();
        }
    }
    flush();
    return listed;
}

// Each text listed under "A box at Open" or "A box at Import" is shown
// there, as its row of the message table says.
TEST(UserGuideClaimsText, EachBoxIsListedUnderThePlaceItShows)
{
    const auto listed = BoxesListed();
    ASSERT_TRUE(listed.count(QStringLiteral("Open")) && listed.count(QStringLiteral("Import")));
    const auto rows = MessageRows();
    int checked = 0;
    for (const auto& [place, texts] : listed)
        for (const QString& text : texts) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const TMessageRow& r) { return QuotedIn(text, r.Text); });
            ASSERT_TRUE(row != rows.end()) << "\"" << text.toStdString() << "\", listed under \"A box at " << place.toStdString()
                                           << "\", has no row in \"Messages\"";
            ++checked;
            EXPECT_TRUE(row->Where.contains(QRegularExpression(QStringLiteral("\\b") + place + QStringLiteral("\\b"))))
                << "\"" << text.toStdString() << "\" is listed under \"A box at " << place.toStdString() << "\", its row shows it at "
                << row->Where.toStdString();
        }
    EXPECT_GT(checked, 8);
}

// Where the program shows the reader's refusals: each such file is opened
// and, when Open takes it, imported; the place of the box is the place its
// row of the message table names first, and the place it is listed under
// among the symptoms.
TEST_F(UserGuideClaims, TheReadersRefusalsAreShownWhereTheGuideSays)
{
    OpenPartsCsvWithoutTitle();
    const QByteArray row = "SZ0001,R-1,P0001,Shaft,1\r\n";
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"a field too long", row + "SZ0001," + QByteArray(TCsvFile::MaxFieldLength + 1, 'x') + "\r\n"},
        {"too many fields", row + QByteArray("a,").repeated(TCsvFile::MaxFields) + "a\r\n"},
        {"a line too long", row + (QByteArray(TCsvFile::MaxFieldLength, 'x') + ',').repeated(TCsvFile::MaxLineLength / TCsvFile::MaxFieldLength + 1) + "\r\n"},
        {"bytes not valid in CP932", row + "SZ0001,R-2,P0001,\x85\x20,1\r\n"},
        {"a UTF-8 file", row + "SZ0001,R-3,P0001,\xE3\x82\xB7\xE3\x83\xA3\xE3\x83\x95\xE3\x83\x88,1\r\n"},
    };
    const auto rows = MessageRows();
    const auto listed = BoxesListed();
    plat::TCodePageScope scope(QStringLiteral("CP932"));
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        {
            QFile f(ImportDir + QStringLiteral("/parts.csv"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QString place, text;
        Run([&](TFrmQtx4410& w) {
            const auto boxes = [&] { return Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox); };
            const std::size_t before = boxes().size();
            w.meiOpenClick();
            if (boxes().size() > before) {
                place = QStringLiteral("Open");
            } else if (w.CsvFile()) {
                w.meiImportClick();
                w.WaitForRun();
                if (boxes().size() > before)
                    place = QStringLiteral("Import");
            }
            if (!place.isEmpty())
                text = boxes().back().Box.Text;
        });
        ASSERT_FALSE(place.isEmpty()) << "no box";
        QString shown = text;
        shown.replace(ImportDir, QStringLiteral("/data/import"));
        const auto r = std::find_if(rows.begin(), rows.end(), [&](const TMessageRow& m) {
            QString pattern;
            for (const QString& piece : QString(m.Text).split(QRegularExpression(QStringLiteral("\\b\\d+\\b|/data/import/parts\\.csv|…"))))
                pattern += QRegularExpression::escape(piece) + QStringLiteral(".*?");
            return !m.Text.isEmpty() && QRegularExpression(u'^' + pattern + u'$').match(shown).hasMatch();
        });
        ASSERT_TRUE(r != rows.end()) << "no row for " << text.toStdString();
        EXPECT_EQ(r->Where.section(u',', 0, 0).section(u' ', 0, 0).toStdString(), place.toStdString()) << r->Text.toStdString();
        for (const auto& [listedAt, texts] : listed)
            for (const QString& q : texts)
                EXPECT_TRUE(!QuotedIn(q, shown) || listedAt == place)
                    << "\"" << q.toStdString() << "\" is listed under \"A box at " << listedAt.toStdString() << "\"; the program shows it at "
                    << place.toStdString();
    }
}

// ---- Meanings and recipes wherever they are said -----------------------------------------

// The guide's blocks: each paragraph, list item and table cell on its own,
// its list mark or cell border left out. The program's texts in backticks
// are left out; with KeepNames, a name in backticks (no blank in it, such as
// `.qtxstored` or `Resource1.txt`) stays.
QStringList Blocks(bool KeepNames = false)
{
    QStringList blocks{QString()};
    static const QRegularExpression item(QStringLiteral("^\\s*(?:[-*]|\\d+\\.)\\s"));
    for (const QString& line : ProseLines()) {
        if (line.startsWith(QStringLiteral("<!--")))
            continue;
        if (line.trimmed().isEmpty() || line.startsWith(u'#') || line.startsWith(u'|') || item.match(line).hasMatch())
            blocks << QString();
        if (line.startsWith(u'|')) {
            blocks << line.split(QStringLiteral(" | "));
            blocks << QString();
        } else if (!line.startsWith(u'#')) {
            blocks.last() += u' ' + line.trimmed();
        }
    }
    QStringList out;
    static const QRegularExpression quoted(QStringLiteral("`([^`]*)`"));
    static const QRegularExpression blank(QStringLiteral("\\s"));
    for (const QString& raw : blocks) {
        QString block;
        qsizetype from = 0;
        for (auto it = quoted.globalMatch(raw); it.hasNext();) {
            const auto m = it.next();
            block += raw.mid(from, m.capturedStart() - from) +
                     (KeepNames && !m.captured(1).contains(blank) ? m.captured(0) : QStringLiteral("`…`"));
            from = m.capturedEnd();
        }
        block += raw.mid(from);
        block.remove(QRegularExpression(QStringLiteral("^\\s*(?:[-*|]|\\d+\\.)\\s+")));
        block = block.simplified();
        if (!block.isEmpty())
            out << block;
    }
    return out;
}

// The guide's sentences: the blocks split at their full stops; a sentence
// that opens with "Then" goes with the one before it.
QStringList Sentences(bool KeepNames = false)
{
    QStringList sentences;
    static const QRegularExpression end(QStringLiteral("(?<=[.!?])\\s+(?=[A-Z*\"(])"));
    for (const QString& block : Blocks(KeepNames)) {
        for (const QString& s : block.split(end, Qt::SkipEmptyParts)) {
            if (!sentences.isEmpty() && s.startsWith(QStringLiteral("Then ")))
                sentences.last() += u' ' + s;
            else
                sentences << s.trimmed();
        }
    }
    return sentences;
}

// The part-number options and what each does: a row whose part number the
// order holds updates that part, or fails (the guide's examples "update"
// and "refuse", run by user_guide_test.cpp, show it on the program).
struct TOptionMeaning
{
    const char* Name;
    const char* Does; // the words that say what it does, a pattern
};
const std::vector<TOptionMeaning>& OptionMeanings()
{
    static const std::vector<TOptionMeaning> options = {
        {"Update the same part number", "\\bupdat(?:e|es|ed|ing)\\b"},
        {"Refuse a repeated part number", "\\b(?:fail|fails|failed|refus(?:e|es|ed))\\b"},
    };
    return options;
}

// Wherever an option is named with what it does, what is said is what that
// option does, not what the other does: each naming's words are those from
// it to the next naming of an option in its sentence (with the words before
// it, for the first), the options' names left out.
TEST(UserGuideClaimsText, EachOptionIsSaidToDoWhatItDoes)
{
    QStringList names;
    for (const TOptionMeaning& o : OptionMeanings())
        names << QRegularExpression::escape(QString::fromLatin1(o.Name));
    const QRegularExpression named(u'(' + names.join(u'|') + u')', QRegularExpression::CaseInsensitiveOption);
    int judged = 0;
    for (QString sentence : Sentences()) {
        sentence.remove(u'*');
        std::vector<std::pair<int, qsizetype>> at; // option, where its name ends
        std::vector<qsizetype> starts;
        for (auto it = named.globalMatch(sentence); it.hasNext();) {
            const auto m = it.next();
            int option = 0;
            while (m.captured(1).compare(QString::fromLatin1(OptionMeanings()[static_cast<std::size_t>(option)].Name), Qt::CaseInsensitive) != 0)
                ++option;
            at.emplace_back(option, m.capturedEnd());
            starts.push_back(m.capturedStart());
        }
        for (std::size_t i = 0; i < at.size(); ++i) {
            // The words before the first naming, unless they say what
            // happens without it ("unless", "even with").
            static const QRegularExpression without(QStringLiteral("\\b(?:unless|without|even with|neither)\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
            const QString lead = i == 0 ? sentence.left(starts[0]) : QString();
            const qsizetype from = i == 0 && !without.match(lead).hasMatch() ? 0 : at[i].second;
            const qsizetype to = i + 1 < at.size() ? starts[i + 1] : sentence.size();
            QString words = sentence.mid(from, to - from);
            words.remove(named);
            const TOptionMeaning& mine = OptionMeanings()[static_cast<std::size_t>(at[i].first)];
            const QRegularExpression does(QString::fromLatin1(mine.Does), QRegularExpression::CaseInsensitiveOption);
            // Said to add every row as a new part, what neither option does.
            static const QRegularExpression neither(
                QStringLiteral("\\b(?:adds?|added) (?:its rows|every row|a new part|new parts)\\b|\\bas (?:a )?new parts?\\b|\\bevery row adds\\b"),
                QRegularExpression::CaseInsensitiveOption);
            if (neither.match(words).hasMatch() && !does.match(words).hasMatch()) {
                ++judged;
                ADD_FAILURE() << "\"" << mine.Name << "\" is said to add every row as a new part: " << sentence.toStdString();
            }
            for (const TOptionMeaning& other : OptionMeanings()) {
                if (&other == &mine)
                    continue;
                const QRegularExpression theirs(QString::fromLatin1(other.Does), QRegularExpression::CaseInsensitiveOption);
                if (!theirs.match(words).hasMatch())
                    continue;
                ++judged;
                EXPECT_TRUE(does.match(words).hasMatch())
                    << "\"" << mine.Name << "\" is said to do what \"" << other.Name << "\" does: " << sentence.toStdString();
            }
            judged += does.match(words).hasMatch() ? 1 : 0;
        }
    }
    EXPECT_GT(judged, 4);
}

// A planner's operations in a sentence, in the order they are to be done:
// "X once Y", "X after Y" and "X when Y" do Y first. Captions in bold or
// italics are no operation but Open and Import.
QStringList OrderedOperations(QString Sentence)
{
    Sentence.replace(QRegularExpression(QStringLiteral("\\*{1,2}(Open|Import)\\*{1,2}")), QStringLiteral("\\1"));
    Sentence.remove(QRegularExpression(QStringLiteral("\\*{1,2}[^*]+\\*{1,2}")));
    Sentence.remove(QRegularExpression(QStringLiteral("\\([^()]*\\)")));
    Sentence.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
    // An operation told: at a clause's start, after "then", "and", "or",
    // "first" or "press".
    const QString told = QStringLiteral("(?:^|[,;:(]\\s+|\\b(?:then|and|or|first|press)\\s+)");
    const auto op = [&](const char* Verb) {
        return QRegularExpression(told + QStringLiteral("(?:") + QString::fromLatin1(Verb) + QStringLiteral(")\\b"),
                                  QRegularExpression::CaseInsensitiveOption);
    };
    static const std::vector<std::pair<const char*, QRegularExpression>> ops = {
        {"edit", op("correct|fix|join|replace|shorten|delete the blank line|remove (?:the|such|that) (?:line|character|break|letter)s?")},
        {"edit", QRegularExpression(QStringLiteral("\\b(?:is|are) (?:fixed|corrected)\\b"), QRegularExpression::CaseInsensitiveOption)},
        {"room", op("make room")},
        {"wait", op("wait")},
        {"copy", op("copy")},
        {"kind", op("choose (?:TSV|CSV)")},
        {"name", op("give (?:its|the|a) (?:[.\\w]+ )?name")},
        {"open", op("open(?! the dialog)")},
        {"import", op("import")},
    };
    struct THit
    {
        qsizetype At;
        QString Op;
    };
    std::vector<THit> hits;
    for (const auto& [name, re] : ops)
        for (auto it = re.globalMatch(Sentence); it.hasNext();)
            hits.push_back({it.next().capturedEnd(), QString::fromLatin1(name)});
    std::sort(hits.begin(), hits.end(), [](const THit& a, const THit& b) { return a.At < b.At; });
    // A clause of "once", "after" or "when" is done before what precedes it.
    static const QRegularExpression first(QStringLiteral("\\b(?:once|after|when)\\b"), QRegularExpression::CaseInsensitiveOption);
    QStringList done;
    qsizetype clauseAt = -1;
    if (const auto m = first.match(Sentence); m.hasMatch())
        clauseAt = m.capturedStart();
    QStringList before, inClause;
    for (const THit& h : hits)
        (clauseAt >= 0 && h.At > clauseAt ? inClause : before) << h.Op;
    return inClause + before;
}

// Wherever the guide tells a recipe in running text ("..., then ...", "...
// once ..."), its operations come in an order the program allows: a row is
// corrected, room made, the server waited for, the file copied, its kind
// chosen and its name given before it is opened and imported, and it is
// opened before it is imported.
TEST(UserGuideClaimsText, ARecipeInRunningTextIsInTheOrderTheProgramNeeds)
{
    const std::vector<std::pair<QString, QString>> before = {
        {"edit", "open"}, {"edit", "import"}, {"room", "import"}, {"wait", "import"}, {"copy", "open"}, {"copy", "import"},
        {"name", "open"}, {"name", "import"}, {"kind", "name"},   {"open", "import"}, {"edit", "copy"},
    };
    static const QRegularExpression recipe(QStringLiteral("\\b(?:then|once|after|first)\\b"), QRegularExpression::CaseInsensitiveOption);
    int recipes = 0;
    for (const QString& sentence : Sentences()) {
        if (!recipe.match(sentence).hasMatch())
            continue;
        const QStringList ops = OrderedOperations(sentence);
        if (ops.size() < 2)
            continue;
        ++recipes;
        for (qsizetype i = 0; i < ops.size(); ++i)
            for (qsizetype j = i + 1; j < ops.size(); ++j)
                EXPECT_TRUE(std::find(before.begin(), before.end(), std::make_pair(ops[j], ops[i])) == before.end())
                    << ops[i].toStdString() << " before " << ops[j].toStdString() << " (" << ops.join(u',').toStdString()
                    << "): " << sentence.toStdString();
    }
    EXPECT_GT(recipes, 5);
}

// The check file's rule, wherever it is said: a row is decided by what only
// the save that carried it made (the part it added, with the step ids it
// drew; the values it set, against those the part held before), never by a
// part that merely holds equal values or has its part number.
TEST(UserGuideClaimsText, TheCheckFilesPassOverRuleIsTheProgramsOwn)
{
    static const QRegularExpression added(QStringLiteral("\\bpart (?:that save|the save|it) added\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression byValues(
        QStringLiteral("\\b(?:is stored|passe[sd]? over|is passed over) when (?:that|the|a) part (?:with|of|holds|is there|exists)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression noProof(QStringLiteral("\\bequal values is no proof\\b"), QRegularExpression::CaseInsensitiveOption);
    int said = 0, proof = 0;
    for (const QString& sentence : Sentences()) {
        EXPECT_FALSE(byValues.match(sentence).hasMatch())
            << "a check file's row is decided by what its save made, not by a part's values: " << sentence.toStdString();
        // The part a save added is known by the step ids it drew.
        said += added.match(sentence).hasMatch() && sentence.contains(QStringLiteral("step ids")) ? 1 : 0;
        proof += noProof.match(sentence).hasMatch() ? 1 : 0;
    }
    EXPECT_GE(said, 1);
    EXPECT_GE(proof, 1) << "the guide no longer says that a part of equal values is no proof";
}

// ---- Actions -----------------------------------------------------------------------------

// The cells and the prose a planner acts on: the prose outside examples, and
// the message table's cells, the program's own texts (in backticks) left out.
QStringList ActionTexts()
{
    QStringList texts;
    for (const QString& line : ProseLines()) {
        QString l = line;
        l.replace(QRegularExpression(QStringLiteral("`[^`]*`")), QStringLiteral("`…`"));
        texts << l;
    }
    return QStringList{texts.join(u'\n').simplified()};
}

TEST(UserGuideClaimsText, EveryImportAgainIsTheRestFile)
{
    // Read in lower case: a capital at a sentence's start ("Then import
    // ...") is the same action.
    const QString text = ActionTexts().join(u' ').toLower();
    // An imperative import: at the start of a sentence, a clause, a cell or
    // after "then" or "or"; up to the next "then", which begins another.
    static const QRegularExpression told(
        QStringLiteral("(?:^|[.:;|(,]\\s+|\\bthen\\s+|\\bor\\s+|\\band\\s+|\\bso\\s+|\\bmay\\s+|\\bcan\\s+|\\bto\\s+)(import\\b(?:(?!,? then\\b)[^.;|()])*)"));
    int actions = 0;
    for (auto it = told.globalMatch(text); it.hasNext(); ++actions) {
        const auto m = it.next();
        const QString clause = m.captured(1);
        // A kept file corrected goes in as its new and corrected rows: the
        // import passes over the rows stored before, unless told to store
        // them again.
        const bool corrected = clause.contains(QRegularExpression(QStringLiteral("\\bcorrected\\b"))) &&
                               !clause.contains(QRegularExpression(QStringLiteral("\\banswer(?:ing)? (?:\\*\\*)?yes\\b")));
        if (clause.contains(QStringLiteral("again")) || clause.contains(QStringLiteral("as it stands")) ||
            clause.contains(QStringLiteral("once more"))) {
            EXPECT_TRUE(clause.contains(QStringLiteral("rest file")) || corrected)
                << "\"" << clause.toStdString() << "\" imports again what is no rest file";
        }
        for (const char* never : {"the kept file", "the kept import file", "the import file", "the same file",
                                  "the file again", "the whole file", "it again"})
            EXPECT_FALSE(clause.contains(QString::fromLatin1(never)) && !corrected &&
                         !clause.contains(QStringLiteral("not ") + QString::fromLatin1(never)))
                << "\"" << clause.toStdString() << "\"";
    }
    EXPECT_GT(actions, 10);
    // Where the kept file is the subject, it is never to be imported as it
    // stands (the check file is: the program passes over the rows its
    // orders already hold).
    static const QRegularExpression asItStands(QStringLiteral("[^.;|]*\\bkept file\\b[^.;|]*\\bas it stands\\b[^.;|]*"));
    for (auto it = asItStands.globalMatch(text); it.hasNext();) {
        const QString s = it.next().captured(0);
        EXPECT_TRUE(s.contains(QStringLiteral("not")) || s.contains(QStringLiteral("never"))) << s.toStdString();
    }
}

// What a row message tells to do with the row leads to a way that stores
// every row once: the row is corrected where the guide teaches it, in the
// rest file, and that file is imported. The rest file goes in only with the
// settings of the import that wrote it, so no advice changes a setting
// (untick an option) to get the row in, and none corrects the kept file,
// which holds the rows that went in too.
TEST(UserGuideClaimsText, EveryRowsAdviceCorrectsInTheRestFileAndImportsIt)
{
    static const QRegularExpression edit(
        QStringLiteral("\\b(?:correct|fix|fill in|shorten|write|remove|join|change|delete|replace|leave it empty)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression importRest(QStringLiteral("\\bimport (?:the|this) rest file\\b|\\bsee \"importing the rest\""),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression leads(
        QStringLiteral("\\bimport (?:the|this) (?:rest|check) file\\b|\\bsee \"importing the rest\"|^nothing\\b|^wait\\b|"
                       "\\bcompare the part\\b|\\blook for (?:the|its) part\\b|\\bask the administrator\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression setting(QStringLiteral("\\b(?:un)?tick\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression elsewhere(QStringLiteral("\\b(?:kept|import|same|whole) file\\b|\\bthe file (?:again|itself|as it stands)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    int rows = 0, edits = 0;
    for (const TMessageRow& row : MessageRows()) {
        // The rows of a row of the grid, and the blank line that ended the
        // import before the rows after it.
        if (!row.Where.startsWith(QStringLiteral("row")) && !row.Text.contains(QStringLiteral("blank line")))
            continue;
        ++rows;
        const std::string what = row.Text.left(60).toStdString() + ": " + row.Todo.toStdString();
        EXPECT_TRUE(leads.match(row.Todo).hasMatch()) << "the advice leads to no file to import: " << what;
        EXPECT_FALSE(setting.match(row.Todo).hasMatch()) << "the advice changes a setting the rest file keeps: " << what;
        EXPECT_FALSE(elsewhere.match(row.Todo).hasMatch()) << "the advice names another file than the rest file: " << what;
        if (!edit.match(row.Todo).hasMatch())
            continue;
        ++edits;
        // Where the row is corrected, then that file imported.
        const qsizetype where = row.Todo.indexOf(QStringLiteral("in the rest file"), 0, Qt::CaseInsensitive);
        const QRegularExpressionMatch then = importRest.match(row.Todo);
        EXPECT_GE(where, 0) << "the advice does not say where to correct: " << what;
        EXPECT_TRUE(then.hasMatch() && then.capturedStart() > where) << "the advice does not import what it corrected: " << what;
    }
    EXPECT_GT(rows, 20);
    EXPECT_GT(edits, 8);
}

// No advice, wherever it stands, stores a stored row again: the question
// about rows stored before is answered Yes only for parts deleted since, and
// the notes that know the rows stored and the rest files imported are never
// to be deleted or moved aside to get rows in.
TEST(UserGuideClaimsText, NoAdviceStoresAStoredRowAgain)
{
    static const QRegularExpression yes(QStringLiteral("\\banswer(?:ing)?\\s+(?:\\*\\*)?yes\\b|(?<!answered )\\byes\\*{0,2} to the question\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression deleted(QStringLiteral("\\bdeleted\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression note(
        QStringLiteral("\\.qtxstored\\b|\\.qtximported\\b|\\blist of rows stored\\b|\\bnote of imported\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression away(QStringLiteral("\\b(?:delete|remove|move|rename|empty|clear)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression refrain(QStringLiteral("\\b(?:do not|don't|never)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression warned(QStringLiteral("\\bno longer recogni[sz]ed\\b.*\\bonly files whose rows were not stored\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    int yeses = 0;
    // The guide's sentences, the program's texts it quotes left out (the
    // message table's check holds those) but the names of files kept.
    QString prose;
    {
        const QString lines = ProseLines().join(u'\n');
        qsizetype from = 0;
        for (auto it = QRegularExpression(QStringLiteral("`([^`\\n]*)`")).globalMatch(lines); it.hasNext();) {
            const auto m = it.next();
            prose += lines.mid(from, m.capturedStart() - from) +
                     (m.captured(1).contains(QRegularExpression(QStringLiteral("\\s"))) ? QStringLiteral("…") : m.captured(1));
            from = m.capturedEnd();
        }
        prose += lines.mid(from);
    }
    static const QRegularExpression between(QStringLiteral("(?<=[.!?])\\s+(?=[A-Z*\"(.])|\\s*\\|\\s*|\\n\\s*\\n|\\n\\s*(?:[-*]|\\d+\\.)\\s"));
    for (QString sentence : prose.split(between, Qt::SkipEmptyParts)) {
        sentence = sentence.simplified();
        if (yes.match(sentence).hasMatch()) {
            ++yeses;
            // The question about a check file's rows that cannot be decided
            // is answered Yes only for parts missing in the suite.
            static const QRegularExpression undecidable(
                QStringLiteral("\\bcannot be decided\\b.*\\bmissing\\b|\\bmissing\\b.*\\bcannot be decided\\b"),
                QRegularExpression::CaseInsensitiveOption);
            // The question about update rows that would put older values
            // back is answered Yes only when those values are the ones
            // meant: such a row updates its part, it adds nothing twice.
            static const QRegularExpression older(QStringLiteral("\\bvalues are the ones meant\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
            // A new file the program took for an earlier one (its rows
            // mostly standard parts) stores those rows for the first time.
            static const QRegularExpression newFile(QStringLiteral("\\bnew (?:day's )?file\\b[^.]*\\b(?:took|names|mostly)\\b|"
                                                                   "\\bthis file is a new one\\b"),
                                                    QRegularExpression::CaseInsensitiveOption);
            EXPECT_TRUE(deleted.match(sentence).hasMatch() || undecidable.match(sentence).hasMatch() ||
                        older.match(sentence).hasMatch() || newFile.match(sentence).hasMatch())
                << "Yes to the rows stored before, for parts not deleted, stores them twice: " << sentence.toStdString();
        }
        if (note.match(sentence).hasMatch() && away.match(sentence).hasMatch()) {
            EXPECT_TRUE(refrain.match(sentence).hasMatch() || warned.match(sentence).hasMatch())
                << "a note of what was stored, deleted or moved aside, lets it be stored again: " << sentence.toStdString();
        }
    }
    EXPECT_GE(yeses, 2);
}

// Of a run's two files the check file goes in first, then the rest file:
// Open refuses the rest file until its check file is imported. Wherever the
// guide orders the two, the check file comes first, and nowhere is the order
// said not to matter.
TEST(UserGuideClaimsText, TheCheckFileGoesInBeforeTheRestFile)
{
    const QString rest = QStringLiteral("(?:rest file|-rest-)"), check = QStringLiteral("(?:check file|-check-)");
    const QString within = QStringLiteral("[^.;|]*?");
    const std::vector<std::pair<const char*, QRegularExpression>> wrong = {
        {"the rest file first", QRegularExpression(rest + QStringLiteral(" (?:goes in )?first\\b"), QRegularExpression::CaseInsensitiveOption)},
        {"the rest file, then the check file",
         QRegularExpression(QStringLiteral("\\bimport(?:ing)? (?:the|its|this) ") + rest + within +
                                QStringLiteral("\\b(?:then|and then|followed by|before|later|next)\\b") + within + check,
                            QRegularExpression::CaseInsensitiveOption)},
        {"the check file after the rest file",
         QRegularExpression(check + within + QStringLiteral("\\bafter\\b") + within + rest, QRegularExpression::CaseInsensitiveOption)},
        {"the rest file before the check file",
         QRegularExpression(rest + within + QStringLiteral("\\bbefore\\b(?! (?:it|that) is)") + within + check,
                            QRegularExpression::CaseInsensitiveOption)},
        {"the check file last",
         QRegularExpression(check + QStringLiteral(" (?:goes in )?(?:last|second)\\b"), QRegularExpression::CaseInsensitiveOption)},
    };
    // Said of the two files, or of what a part ends with after both.
    static const QRegularExpression anyOrder(
        QStringLiteral("\\b(?:whichever (?:file|of the two)(?! carries)|either order|in any order|the order does not matter|"
                       "order of the two (?:files )?does not matter)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression right(
        check + QStringLiteral("[^.;|]*\\bfirst\\b|") + check + QStringLiteral("[^.;|]*\\bbefore\\b[^.;|]*") + rest + u'|' + rest +
            QStringLiteral("[^.;|]*\\bafter\\b[^.;|]*") + check,
        QRegularExpression::CaseInsensitiveOption);
    int ordered = 0;
    for (const QString& sentence : Sentences()) {
        EXPECT_FALSE(anyOrder.match(sentence).hasMatch()) << "an order that does not matter: " << sentence.toStdString();
        const bool both = sentence.contains(QRegularExpression(rest, QRegularExpression::CaseInsensitiveOption)) &&
                          sentence.contains(QRegularExpression(check, QRegularExpression::CaseInsensitiveOption));
        if (!both)
            continue;
        for (const auto& [what, re] : wrong)
            EXPECT_FALSE(re.match(sentence).hasMatch()) << what << ": " << sentence.toStdString();
        ordered += right.match(sentence).hasMatch() ? 1 : 0;
    }
    // The rest file's part, the symptoms, the message rows and the part of
    // two PCs each say it.
    EXPECT_GE(ordered, 6);
}

// A rest or check file goes in only with the settings of the import that
// wrote it (Open refuses it under others, naming each): no sentence about
// such a file says that a setting, a part-number option above all, does not
// matter; an update row imported without its option would add its part
// again.
TEST(UserGuideClaimsText, ARestFilesSettingsAreThoseOfItsImport)
{
    static const QRegularExpression file(QStringLiteral("\\b(?:rest|check) files?\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression setting(
        QStringLiteral("\\b(?:settings?|options?|ticked|columns|title|update the same part number|refuse a repeated part number)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression indifferent(
        QStringLiteral("\\b(?:does not matter|do not matter|doesn't matter|makes no difference|either way|whatever (?:the|its) "
                       "(?:settings?|options?)|with any settings|under any settings|whether or not)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (QString sentence : Sentences()) {
        sentence.remove(u'*');
        if (file.match(sentence).hasMatch() && setting.match(sentence).hasMatch()) {
            EXPECT_FALSE(indifferent.match(sentence).hasMatch()) << sentence.toStdString();
        }
    }
    const QString steps = Part(QStringLiteral("### Importing the rest")).join(u' ').simplified();
    EXPECT_TRUE(steps.contains(QStringLiteral("with the settings of the import that wrote it")))
        << "the steps of importing the rest do not keep the settings of the import that wrote it";
}

// The text files a program folder is set up with: those the source ships in
// its SetUp folder, which the program looks for at its start.
QStringList RequiredTextFiles()
{
    return QDir(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp"))
        .entryList({QStringLiteral("Resource*.txt")}, QDir::Files, QDir::Name);
}

// The part of two PCs on one log folder holds what a planner there acts on:
// an import that did not end is settled only by its own PC's program, so
// that is the PC to go to; the wait is the time the lock's message names,
// the last call of that program plus the server's session time-out; the
// second PC's program folder needs the text files the program looks for,
// without which it ends with its own exit code.
TEST(UserGuideClaimsText, TheTwoPcPartSaysWhereToGoAndWhatToWaitFor)
{
    const QStringList part = Part(QStringLiteral("## Two PCs on one log folder"));
    ASSERT_FALSE(part.isEmpty()) << "the guide has no part for two PCs";
    QString text = part.join(u' ').simplified();
    text.remove(u'*');
    // Only the PC that ran the import settles it.
    static const QRegularExpression anyPc(
        QStringLiteral("\\bsettle[sd]?\\b[^.;]*\\b(?:either|any|each|both|the other|PC 2)\\b(?: PCs?)?|"
                       "\\b(?:either|any|the other) PC\\b[^.;]*\\bsettles?\\b|\\bstart the program (?:again )?on (?:either|any|PC 2|the other)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = anyPc.globalMatch(text); it.hasNext();)
        ADD_FAILURE() << "an import that did not end is settled only on its own PC: " << it.next().captured(0).toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bGo to PC 1 \\(the PC the message names"))))
        << "the part does not send the planner to the PC the lock's message names";
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("settled only there|only PC 1's program settles"))))
        << "the part does not say that only that PC settles the import";
    // The kept file of the import that did not end is not imported on the
    // other PC: the rows of the save on its way at the end are decided only
    // by their own PC's program.
    static const QRegularExpression keptThere(
        QStringLiteral("(?:^|[.:;]\\s+)(?:then )?import (?:it|the kept file|PC 1's kept file)(?: again)? (?:on|at) PC 2\\b"),
        QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(keptThere.match(text).hasMatch()) << keptThere.match(text).captured(0).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Do not import it on PC 2"))) << "the part does not keep PC 1's kept file from PC 2";
    // A rest or check file goes in once, whichever PC imports it: the note
    // of the files imported lies in the shared folder.
    EXPECT_TRUE(text.contains(QStringLiteral("a second import of it, on either PC, is refused")))
        << "the part does not say that a rest file goes in once on either PC";
    static const QRegularExpression perPc(QStringLiteral("\\b(?:once on each PC|on both PCs|per PC|by each PC for itself)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(perPc.match(text).hasMatch()) << perPc.match(text).captured(0).toStdString();
    // The wait: the time the message names, which is the last call of the
    // ended program's session plus the session time-out, as the server
    // drops it, counted from nothing else.
    const QRegularExpressionMatch time = QRegularExpression(
        QStringLiteral("The time is (?:the )?(\\w+ \\w+) of PC 1's program plus the server's session time-out \\((\\d+) minutes\\)")).match(text);
    ASSERT_TRUE(time.hasMatch()) << "the part does not say what the lock's time is";
    EXPECT_EQ(time.captured(1).toStdString(), "last call");
    EXPECT_EQ(time.captured(2).toInt(), kServerSessionMinutes);
    EXPECT_TRUE(text.contains(QStringLiteral("Wait until the time the message on PC 2 names")))
        << "the part does not wait for the time the message names";
    static const QRegularExpression early(QStringLiteral("\\b(?:import|go on|start)\\b[^.;]*\\bbefore (?:that|the) time\\b|\\bat once\\b|"
                                                         "\\bno need to wait\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(early.match(text).hasMatch()) << early.match(text).captured(0).toStdString();
    // The second PC's program folder: the text files the program requires,
    // and the exit code it ends with without them.
    const QRegularExpressionMatch files = QRegularExpression(
        QStringLiteral("text files of its `Setup` folder \\(((?:`Resource\\d?\\.txt`(?:,? and |, )?)+)\\)")).match(part.join(u' ').simplified());
    ASSERT_TRUE(files.hasMatch()) << "the part does not name the text files a second PC needs";
    QStringList named;
    for (auto it = QRegularExpression(QStringLiteral("`(Resource\\d?\\.txt)`")).globalMatch(files.captured(1)); it.hasNext();)
        named << it.next().captured(1);
    EXPECT_EQ(named, RequiredTextFiles());
    const QRegularExpressionMatch exit = QRegularExpression(QStringLiteral("ends with exit code (\\d+)")).match(text);
    ASSERT_TRUE(exit.hasMatch());
    EXPECT_EQ(exit.captured(1).toInt(), ExitTextFilesMissing);
}

// Each symptom names the message rows it answers, and its action is theirs.
TEST(UserGuideClaimsText, EachSymptomsActionIsTheActionOfItsMessageRows)
{
    const QStringList lines = ProseLines();
    // The message table's rows: message -> what to do.
    std::vector<std::pair<QString, QString>> rows;
    bool inTable = false;
    for (const QString& line : lines) {
        if (line.trimmed() == u"<!-- messages -->")
            inTable = true;
        else if (inTable && line.startsWith(u'|') && !line.startsWith(QStringLiteral("| Message")) && !line.startsWith(QStringLiteral("|---"))) {
            const QStringList cells = line.split(QStringLiteral(" | "));
            rows.emplace_back(QString(cells.value(0)).remove(0, 2).remove(u'`'), cells.value(3).chopped(2));
        } else if (inTable && !line.startsWith(u'|') && !rows.empty())
            inTable = false;
    }
    ASSERT_GT(rows.size(), 50u);
    const auto matches = [](const QString& Quoted, const QString& Message) {
        // "..." and "…" stand for any text.
        QStringList pieces;
        for (const QString& p : QString(Quoted).replace(QStringLiteral("..."), QStringLiteral("…")).split(u'…', Qt::SkipEmptyParts))
            if (!p.trimmed().isEmpty())
                pieces << QRegularExpression::escape(p.trimmed());
        return !pieces.isEmpty() && QRegularExpression(pieces.join(QStringLiteral(".*"))).match(Message).hasMatch();
    };
    // The actions a row or a symptom can name.
    const std::vector<std::pair<const char*, QRegularExpression>> actions = {
        {"to import the rest file", QRegularExpression(QStringLiteral("[Ii]mport (?:the|its) rest file"))},
        {"the check file", QRegularExpression(QStringLiteral("check file|Check the"))},
        {"the administrator", QRegularExpression(QStringLiteral("administrator"))},
        {"by hand", QRegularExpression(QStringLiteral("by hand"))},
        {"the code page", QRegularExpression(QStringLiteral("CP932|code page"))},
    };
    const auto actionsOf = [&](const QString& Text) {
        QStringList named;
        for (const auto& [what, re] : actions)
            if (re.match(Text).hasMatch())
                named << QString::fromLatin1(what);
        return named;
    };
    // The symptoms: the list's items, each with its sub-items on their own.
    QStringList symptoms;
    bool inList = false;
    for (const QString& line : Part(QStringLiteral("## When something went wrong"))) {
        if (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("  - "))) {
            symptoms << line.trimmed().mid(2);
            inList = true;
        } else if (inList && line.startsWith(QStringLiteral("  ")) && !symptoms.isEmpty()) {
            symptoms.last() += u' ' + line.trimmed();
        } else if (line.trimmed().isEmpty()) {
            inList = false;
        }
    }
    ASSERT_GT(symptoms.size(), 8);
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]{12,})\""));
    static const QRegularExpression rowNamed(QStringLiteral("(?:its row in|see) \"([^\"]+)\" in \"Messages\"|its row in \"Messages\": \"([^\"]+)\""));
    int checked = 0;
    for (const QString& symptom : symptoms) {
        const QStringList mine = actionsOf(symptom);
        // A row the symptom points to exists.
        for (auto it = rowNamed.globalMatch(symptom); it.hasNext();) {
            const auto m = it.next();
            const QString named = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == named || matches(named, r.first); }))
                << "the symptom points to no row: " << named.toStdString();
        }
        for (auto it = quoted.globalMatch(symptom); it.hasNext();) {
            const QString q = it.next().captured(1);
            for (const auto& [message, todo] : rows) {
                if (!(message == q || matches(q, message)))
                    continue;
                const QStringList theirs = actionsOf(todo);
                if (theirs.isEmpty())
                    continue;
                ++checked;
                const bool shared = std::any_of(theirs.begin(), theirs.end(), [&](const QString& a) { return mine.contains(a); });
                EXPECT_TRUE(shared) << "the symptom \"" << symptom.left(70).toStdString() << "\" says " << mine.join(u',').toStdString()
                                    << ", its row \"" << message.left(60).toStdString() << "\" says " << todo.toStdString();
            }
        }
    }
    EXPECT_GT(checked, 5);
}

// The look-alike note of the guide's example, in the status bar and in the
// info log, as the program writes them for that field.
TEST_F(UserGuideClaims, TheLookAlikeNoteIsQuotedAsTheProgramWritesIt)
{
    const QString words = Prose();
    const QRegularExpressionMatch example = QRegularExpression(QStringLiteral(
        "\\| `(Read as CP932, could also be UTF-8: line (\\d+), field (\\d+) \"([^\"]+)\"[^`]*)` \\|")).match(words);
    ASSERT_TRUE(example.hasMatch());
    const int line = example.captured(2).toInt();
    const int field = example.captured(3).toInt();
    ASSERT_GT(line, 0);
    ASSERT_GT(field, 0);
    plat::TCodePageScope scope(QStringLiteral("CP932"));
    QStringList lines;
    for (int l = 1; l <= line; ++l) {
        QStringList fields;
        for (int f = 1; f <= field; ++f)
            fields << (l == line && f == field ? example.captured(4) : QStringLiteral("A%1").arg(f));
        lines << fields.join(u',');
    }
    const QString path = ImportDir + QStringLiteral("/lookalike.csv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePage(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    TCsvFile csv(path);
    while (!csv.Eof())
        csv.Next();
    EXPECT_EQ(Utf8LookAlikeNote(csv), example.captured(1));
    const QString logged = Utf8LookAlikeNote(csv, true);
    EXPECT_TRUE(words.contains(QStringLiteral("`") + logged + QStringLiteral("`"))) << logged.toStdString();
}

// A save with no clear answer leads to the check file's import, which the
// program settles; never to a look at the order in a tool the planner may
// not have.
TEST(UserGuideClaimsText, AnUncertainSaveLeadsToTheCheckFile)
{
    // The program's texts of an uncertain save, each by its longest literal
    // piece.
    QStringList pieces;
    for (const QString& line : ReadText(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt")).split(u'\n'))
        for (const char* key : {"MES_UNKNOWNUPDATE=", "MES_SAVEUNKNOWN=", "MES_CHECKFILE=", "MES_RUNNOTENDEDAGAIN="})
            if (line.startsWith(QString::fromLatin1(key))) {
                QString longest;
                for (const QString& p : line.section(u'=', 1).split(QRegularExpression(QStringLiteral("<[^>]*>"))))
                    if (p.trimmed().size() > longest.size())
                        longest = p.trimmed();
                pieces << longest;
            }
    ASSERT_EQ(pieces.size(), 4);
    int rows = 0;
    bool inTable = false;
    for (const QString& line : ProseLines()) {
        if (line.trimmed() == u"<!-- messages -->") {
            inTable = true;
            continue;
        }
        if (inTable && !line.startsWith(u'|'))
            inTable = false;
        if (!inTable)
            continue;
        const QStringList cells = line.split(QStringLiteral(" | "));
        const QString message = cells.value(0);
        if (!std::any_of(pieces.begin(), pieces.end(), [&](const QString& p) { return message.contains(p); }))
            continue;
        ++rows;
        const QString todo = cells.value(3);
        EXPECT_TRUE(todo.contains(QRegularExpression(QStringLiteral("[Ii]mport the check file")))) << line.toStdString();
    }
    EXPECT_GE(rows, 4);
    // No sentence about such a save sends the planner to look at the order.
    static const QRegularExpression sentence(QStringLiteral("[^.|]*(?:may not have been saved|may or may not|not known whether|check file)[^|]*?(?:\\.\\s|\\||$)"));
    static const QRegularExpression look(QStringLiteral("plan editor|[Ll]ook(?:ed)? at (?:the|its) order|[Cc]heck (?:it|them) in"));
    const QString text = Prose();
    int sentences = 0;
    for (auto it = sentence.globalMatch(text); it.hasNext(); ++sentences) {
        const QString s = it.next().captured(0);
        EXPECT_FALSE(look.match(s).hasMatch()) << s.toStdString();
    }
    EXPECT_GT(sentences, 10);
    // The check file is imported under its own name: the program knows it
    // by that name alone; under another its rows are only passed over, each
    // waiting for the check file of that name.
    const QString part = Part(QStringLiteral("### The check file")).join(u' ').simplified();
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("Keep its name when you copy it: [^(]*\\(`([^`]+)`\\)[^.]*; under another name it is no check "
                                          "file, and its rows are only passed over")).match(part);
    ASSERT_TRUE(named.hasMatch()) << part.left(600).toStdString();
    EXPECT_TRUE(IsRestFileName(named.captured(1)) && named.captured(1).contains(QStringLiteral("-check-")))
        << named.captured(1).toStdString();
    // After a kill, the start reads a save in flight back: the check file
    // holds only the rows of an order that cannot be read.
    QStringList items;
    for (const QString& line : Part(QStringLiteral("### An import that did not end"))) {
        if (line.startsWith(QStringLiteral("- ")))
            items << line.mid(2);
        else if (line.startsWith(QStringLiteral("  ")) && !items.isEmpty())
            items.last() += u' ' + line.trimmed();
        else if (line.trimmed().isEmpty() && !items.isEmpty())
            items << QString();
    }
    int naming = 0;
    for (const QString& item : items) {
        // An item that says which rows the check file holds.
        if (!item.contains(QRegularExpression(QStringLiteral("rows (?:are |go )?in the check file|check file holds"))))
            continue;
        ++naming;
        EXPECT_TRUE(item.contains(QStringLiteral("decided at the start")) &&
                    item.contains(QRegularExpression(QStringLiteral("only when that order cannot be read are its rows in the check file"))))
            << item.toStdString();
    }
    EXPECT_GE(naming, 1);
}

// The plan editor is a tool the planner may not have: an action done in it
// is one of the tasks the guide's definition tells how to have done without
// it. The rows of an order not saved lead back to the rest file.
TEST(UserGuideClaimsText, AnActionInThePlanEditorIsOneItsDefinitionCovers)
{
    const QString text = Prose();
    const QRegularExpressionMatch defined = QRegularExpression(
        QStringLiteral("The \\*plan editor\\* this guide names is [^.]*\\. Where you have none [^,]*, ask whoever keeps the orders "
                       "to (.+?) for you")).match(text);
    ASSERT_TRUE(defined.hasMatch()) << "the guide does not say what to do without the plan editor";
    QStringList tasks;
    for (const QString& task : defined.captured(1).split(QRegularExpression(QStringLiteral(",\\s*(?:or\\s+)?(?:to\\s+)?|\\s+or\\s+(?:to\\s+)?"))))
        tasks << task.section(u' ', 0, 0).toLower();
    std::printf("[ guide    ] without the plan editor: %s\n", tasks.join(QStringLiteral(", ")).toStdString().c_str());
    // Each thing done in the plan editor: the verb before it in its sentence.
    static const QRegularExpression done(QStringLiteral(
        "\\b([Rr]emove|[Cc]ompare|[Cc]heck|[Ll]ook|[Ee]dit|[Ff]ix|[Cc]hange|[Dd]elete|[Mm]end|[Cc]orrect|[Uu]nlock|[Rr]elease|[Cc]lose)\\b"
        "[^.;:|]*\\bin the plan\\s+editor"));
    int actions = 0;
    for (auto it = done.globalMatch(text); it.hasNext(); ++actions) {
        const auto m = it.next();
        EXPECT_TRUE(tasks.contains(m.captured(1).toLower()))
            << "\"" << m.captured(0).toStdString() << "\": the guide does not say how to " << m.captured(1).toLower().toStdString()
            << " without the plan editor";
    }
    EXPECT_GE(actions, 2);
    // The texts that follow "Order … was not saved:": the order's rows are in
    // the rest file, and the action leads there.
    int rows = 0;
    for (const QString& line : ProseLines()) {
        const QStringList cells = line.split(QStringLiteral(" | "));
        if (!line.startsWith(u'|') || cells.size() < 4 || !cells.value(1).contains(QStringLiteral("after \"Order … was not saved:\"")))
            continue;
        ++rows;
        EXPECT_TRUE(cells.value(3).contains(QRegularExpression(QStringLiteral("[Ii]mport the rest file")))) << line.toStdString();
    }
    EXPECT_GE(rows, 3);
}

// ---- Two PCs and rows stored before, wherever they are said ------------------------------

// A text of the program's resources, its placeholders as they stand.
QString ProgramText(const char* Key)
{
    const QString key = QString::fromLatin1(Key) + u'=';
    for (const QString& line : ReadText(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt")).split(u'\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    return QString();
}

// An import that did not end is settled only by a program of its own PC: no
// sentence that speaks of settling gives it to another PC, and every PC the
// planner is sent to, to start the program there, is the PC of that import
// (PC 1 of the two-PC part, "PC-1" in the messages).
TEST(UserGuideClaimsText, OnlyItsOwnPcSettlesAnImportWhereverItIsSaid)
{
    const QString other = QStringLiteral("(?:PC 2|PC-2|either PC|any PC|another PC|the other PC|other PCs|each PC|both PCs|every PC|"
                                         "whichever PC|any of the PCs)");
    const QString own = QStringLiteral("(?:same PC|its PC|its own PC|that PC|PC 1|PC-1|the PC (?:it|the message|the box) names|there)");
    // Also a PC or program named by what it shares, past a colon: "start the
    // program on any PC that shares the folder: its program settles it".
    const QRegularExpression wrong(other + QStringLiteral("[^.;:()]*\\bsettl|\\bsettl\\w*[^.;:()]*") + other +
                                       QStringLiteral("|\\b(?:on|by|at|from) (?:any|every|either|each|another|whichever|a) (?:other )?"
                                                      "(?:PC|program|computer)s? (?:that shares?|sharing)\\b"),
                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression right(QStringLiteral("\\bsettl\\w*[^.;:()]*\\b") + own + QStringLiteral("\\b|\\b") + own +
                                       QStringLiteral("\\b[^.;:()]*\\bsettl|\\bonly (?:that|its|this|PC 1's) program settles\\b"),
                                   QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sentTo(
        QStringLiteral("\\b(?:[Gg]o|[Rr]eturn|[Ww]alk) to (PC[ -]\\d)|\\b[Ss]tay (?:at|on) (PC[ -]\\d)|"
                       "\\b[Ss]tart(?:ed)?\\b[^.;:]{0,30}?\\b(?:on|at) (PC[ -]\\d)"));
    int owned = 0, sent = 0;
    for (QString sentence : Sentences()) {
        sentence.remove(u'*');
        for (auto it = sentTo.globalMatch(sentence); it.hasNext(); ++sent) {
            const auto m = it.next();
            const QString pc = m.captured(1) + m.captured(2) + m.captured(3);
            EXPECT_TRUE(pc == u"PC 1" || pc == u"PC-1")
                << "the planner is sent to " << pc.toStdString() << ", not the PC of the import that did not end: " << sentence.toStdString();
        }
        if (!sentence.contains(QStringLiteral("settl"), Qt::CaseInsensitive))
            continue;
        for (auto it = wrong.globalMatch(sentence); it.hasNext();)
            ADD_FAILURE() << "an import that did not end is settled only on its own PC: \"" << it.next().captured(0).toStdString()
                          << "\" in: " << sentence.toStdString();
        owned += right.match(sentence).hasMatch() ? 1 : 0;
    }
    EXPECT_GE(owned, 4) << "the guide no longer says, where it speaks of settling, which PC settles";
    EXPECT_GE(sent, 1);
}

// The lock an ended import left is freed at its last step plus the server's
// session time-out, as the lock's message names it; wherever the guide
// says what that time is counted from or what to wait for, it is that.
TEST(UserGuideClaimsText, TheWaitForALeftLockIsTheMessagesTimeWhereverItIsSaid)
{
    // The program takes the time the server drops the holding session (its
    // last call plus the session time-out) and, from a server that does not
    // tell it, counts from the record's last write: its last step.
    const QString code = ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/qtxcommon/import_run_settling.cpp"));
    ASSERT_TRUE(code.contains(QStringLiteral("freeBy = Said.DropAt.toSecsSinceEpoch()")))
        << "the program no longer takes a left lock's time from the server";
    ASSERT_TRUE(code.contains(QStringLiteral("st.st_mtim.tv_sec + kServerSessionMinutes * 60")))
        << "the program no longer counts a left lock's time from the record's last write";
    static const QRegularExpression plus(
        QStringLiteral("\\b((?:\\w+ ){0,2}\\w+)(?: of (?:PC 1's|the|its|that|an?) (?:ended )?(?:import|program))? plus (?:the )?(?:server's )?session time-out"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fromStart(
        QStringLiteral("\\bsince (?:PC 1's |the |its |that )?import (?:started|began)\\b|\\bfrom (?:the )?start of (?:PC 1's|the|its|that) import\\b|"
                       "\\bcounts? from (?:the|its|that|PC 1's) (?:import's )?start\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lockTalk(QStringLiteral("\\b(?:locked|lock|session|frees|NG Locked)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression early(
        QStringLiteral("\\b(?:import|go on|start)\\b[^.;]*\\bbefore (?:that|the) time\\b|\\b(?:import|go on)\\b[^.;]*\\bat once\\b|"
                       "\\bno need to wait\\b|\\bwithout waiting\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression end(QStringLiteral("(?<=[.!?])\\s+(?=[A-Z*\"(])"));
    int plusSaid = 0, lastCallSaid = 0;
    for (QString block : Blocks()) {
        block.remove(u'*');
        const bool aboutLock = lockTalk.match(block).hasMatch();
        for (const QString& sentence : block.split(end, Qt::SkipEmptyParts)) {
            for (auto it = plus.globalMatch(sentence); it.hasNext(); ++plusSaid) {
                const auto m = it.next();
                const QString from = m.captured(1).toLower();
                // The session's last call, as the server says it; the import's
                // last step only where the server does not say it.
                EXPECT_TRUE(from.endsWith(QStringLiteral("last call")) ||
                            (from.endsWith(QStringLiteral("last step")) && sentence.contains(QStringLiteral("does not tell"))))
                    << "a left lock's time is counted from \"" << m.captured(1).toStdString() << "\": " << sentence.toStdString();
                lastCallSaid += from.endsWith(QStringLiteral("last call")) ? 1 : 0;
            }
            EXPECT_FALSE(fromStart.match(sentence).hasMatch()) << "a left lock's time is counted from the import's last step: "
                                                               << sentence.toStdString();
            if (aboutLock) {
                EXPECT_FALSE(early.match(sentence).hasMatch()) << "the order is free only at the time the message names: "
                                                               << sentence.toStdString();
            }
        }
    }
    EXPECT_GE(plusSaid, 2) << "the guide no longer says what a left lock's time is";
    EXPECT_GE(lastCallSaid, 1) << "the guide does not count a left lock's time from the session's last call";
    // What the planner waits for, wherever a lock or a session is waited
    // for: the time the message names, the session time-out, or the
    // server's drop of that session.
    static const QRegularExpression wait(QStringLiteral("\\b[Ww]ait(?:s|ing)? (?:until|till|for) ([^.;:]*)"));
    static const QRegularExpression waitedFor(
        QStringLiteral("\\btime the message|\\bsession time-out\\b|\\bdrop(?:s|ped)? (?:the|that|its)[^.;]*session|\\bthat time\\b|"
                       "\\bits end\\b|\\bthat import\\b|\\bserver answers\\b|\\bnobody holds\\b|\\bthe order is (?:closed|free)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int waits = 0;
    for (const QString& sentence : Sentences()) {
        if (!lockTalk.match(sentence).hasMatch())
            continue;
        for (auto it = wait.globalMatch(sentence); it.hasNext(); ++waits) {
            const QString what = it.next().captured(1);
            EXPECT_TRUE(waitedFor.match(what).hasMatch()) << "a wait for something else than the lock's time: " << sentence.toStdString();
        }
    }
    EXPECT_GE(waits, 2);
}

// PC 1's kept file is never imported on PC 2, wherever the guide says what
// to do with it there: the rows of a save on its way at the end are decided
// only by PC 1's program, and its rest and check files hold the rows left.
TEST(UserGuideClaimsText, TheKeptFileOfAnotherPcIsNeverImportedWhereverItIsSaid)
{
    static const QRegularExpression there(
        QStringLiteral("(?:^|[.:;,]\\s+|\\b(?:then|and|so|may|can|to)\\s+)(?<!not )(?<!never )(?<!do not )import (?:it|the kept file|PC 1's "
                       "kept file|that file|the file)(?: again)?(?: as it stands)? (?:on|at) (?:PC 2|the other PC|another PC|either PC)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression refrained(
        QStringLiteral("\\b(?:do not|don't|never) import (?:it|the kept file|PC 1's kept file) (?:on|at) PC 2\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int refrains = 0;
    for (QString sentence : Sentences()) {
        sentence.remove(u'*');
        EXPECT_FALSE(there.match(sentence).hasMatch()) << "PC 1's kept file is imported on PC 2: " << sentence.toStdString();
        refrains += refrained.match(sentence).hasMatch() ? 1 : 0;
    }
    EXPECT_GE(refrains, 1) << "the guide no longer keeps PC 1's kept file from PC 2";
}

// Wherever an exit code is named, it is the program's for what the block
// says: the text files missing end the program with one code, a folder it
// cannot write or a code page it does not know with the other; and every
// list of the text files a program folder needs is the whole list.
TEST(UserGuideClaimsText, TheTextFilesAndTheExitCodesAreTheProgramsWhereverTheyAreSaid)
{
    static const QRegularExpression exitCode(QStringLiteral("\\bexit code (\\d+)"));
    static const QRegularExpression textFiles(QStringLiteral("\\btext files\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression resources(QStringLiteral("`(Resource\\d?\\.txt)`"));
    int codes = 0, lists = 0;
    for (const QString& block : Blocks(true)) {
        for (auto it = exitCode.globalMatch(block); it.hasNext(); ++codes) {
            const int code = it.next().captured(1).toInt();
            const bool aboutTextFiles = textFiles.match(block).hasMatch();
            EXPECT_EQ(code, aboutTextFiles ? ExitTextFilesMissing : ExitUnhandledError)
                << (aboutTextFiles ? "the text files missing end the program with " : "the start's system error ends the program with ")
                << (aboutTextFiles ? ExitTextFilesMissing : ExitUnhandledError) << ": " << block.toStdString();
        }
        if (!textFiles.match(block).hasMatch())
            continue;
        QStringList named;
        for (auto it = resources.globalMatch(block); it.hasNext();)
            named << it.next().captured(1);
        if (named.isEmpty())
            continue;
        ++lists;
        EXPECT_EQ(named, RequiredTextFiles()) << block.toStdString();
    }
    EXPECT_GE(codes, 3);
    EXPECT_GE(lists, 1);
}

// The answers to the question about rows stored before and to the question
// of Close during an import: what each answer is said to do, wherever it is
// named, is what the program does with it, and not what another answer does.
struct TAnswerWords
{
    const char* Does;
    const char* Pattern;
};
const std::vector<TAnswerWords>& AnswerWords()
{
    static const std::vector<TAnswerWords> words = {
        {"pass over", "\\bpass(?:es|ed)? (?:them |it |those rows |such rows )?over\\b|\\bskips?\\b"},
        {"store again", "\\bstor(?:e|es|ed|ing) (?:them |it |those rows |each of them )?again\\b|\\badd(?:s|ed)? (?:each of )?(?:them|those rows|it)\\b[^.;]*\\b(?:again|second time)\\b|\\bagain as well\\b"},
        {"nothing", "\\bimports? nothing\\b|\\bnothing (?:is|was|goes|went) (?:imported|in)\\b"},
        {"stop", "\\bstop(?:s|ped)?\\b|\\bStopping\\b|\\bcloses? the window\\b"},
        {"go on", "\\bgo(?:es)? on\\b|\\bcontinues?\\b|\\bkeeps? running\\b"},
    };
    return words;
}

// What each answer of a question does: the words of a sentence from an
// answer's name to the next answer's name (or the end), each a kind of
// AnswerWords. Answers named in bold or italics, or after "answer".
std::vector<std::pair<QString, QString>> AnswersSaid(const QString& Sentence)
{
    static const QRegularExpression named(
        QStringLiteral("\\*\\*(Yes|No|Cancel)\\*\\*|\\banswer(?:ed|ing)? (Yes|No|Cancel)\\b|(?<!\\*)\\*(Yes|No|Cancel)\\*(?!\\*)"));
    std::vector<std::pair<QString, qsizetype>> at;
    std::vector<qsizetype> starts;
    for (auto it = named.globalMatch(Sentence); it.hasNext();) {
        const auto m = it.next();
        at.emplace_back(m.captured(1) + m.captured(2) + m.captured(3), m.capturedEnd());
        starts.push_back(m.capturedStart());
    }
    std::vector<std::pair<QString, QString>> said;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const QString words = Sentence.mid(at[i].second, (i + 1 < at.size() ? starts[i + 1] : Sentence.size()) - at[i].second);
        for (const TAnswerWords& w : AnswerWords())
            if (QRegularExpression(QString::fromLatin1(w.Pattern), QRegularExpression::CaseInsensitiveOption).match(words).hasMatch())
                said.emplace_back(at[i].first, QString::fromLatin1(w.Does));
    }
    return said;
}

TEST_F(UserGuideClaims, TheQuestionAboutRowsStoredBeforeIsTheProgramsWhereverItIsSaid)
{
    OpenPartsCsvWithoutTitle();
    const auto write = [&](const QByteArray& Bytes) {
        QFile f(ImportDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    };
    // Two rows: a file that holds both is that file imported again.
    const QByteArray storedRow = "SZ0001,Q-1,P0001,Shaft,1\r\nSZ0001,Q-0,P0001,Shaft,1\r\n";
    // What the program does with each answer: a file of a row stored before
    // and a new one; where the question comes, and its default.
    std::map<QString, QString> does;
    QString place, defaultAnswer;
    const auto run = [&](int Answer, const QByteArray& Second) {
        write(storedRow + Second);
        QString rowStored, rowNew;
        Run([&](TFrmQtx4410& w) {
            const auto asked = [&] {
                int n = 0;
                for (const auto& c : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
                    n += c.Box.Text.contains(QStringLiteral("No to All: every one of them is passed over")) ? 1 : 0;
                return n;
            };
            const int before = asked();
            w.meiOpenClick();
            ASSERT_TRUE(w.CsvFile());
            if (asked() > before)
                place = QStringLiteral("open");
            if (Answer != plat::mr::None)
                Env->Dialogs().PushAnswer(Answer);
            w.meiImportClick();
            w.WaitForRun();
            if (asked() > before && place.isEmpty())
                place = QStringLiteral("import");
            for (const auto& c : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
                if (c.Box.Text.contains(QStringLiteral("No to All: every one of them is passed over")) && c.Box.DefaultButton >= 0) {
                    const int r = c.Box.Buttons[static_cast<std::size_t>(c.Box.DefaultButton)].ModalResult;
                    defaultAnswer = r == plat::mr::Yes ? QStringLiteral("Yes") : r == plat::mr::No ? QStringLiteral("No") : QStringLiteral("Cancel");
                }
            w.ImpManager()->Results().TryGetValue(1, rowStored);
            w.ImpManager()->Results().TryGetValue(3, rowNew);
        });
        return std::make_pair(rowStored, rowNew);
    };
    // The row goes in once.
    run(plat::mr::None, QByteArray());
    int n = 0;
    for (const auto& [answer, name] : std::vector<std::pair<int, QString>>{
             {plat::mr::No, QStringLiteral("No")}, {plat::mr::Yes, QStringLiteral("Yes")}, {plat::mr::Cancel, QStringLiteral("Cancel")}}) {
        const auto [rowStored, rowNew] = run(answer, QStringLiteral("SZ0001,Q-%1%2,P0001,Shaft,1\r\n").arg(name).arg(++n).toLatin1());
        does[name] = rowStored.startsWith(QStringLiteral("OK")) ? QStringLiteral("store again")
                     : rowNew.startsWith(QStringLiteral("OK"))  ? QStringLiteral("pass over")
                                                                : QStringLiteral("nothing");
        std::printf("[ guide    ] %s: row stored before \"%s\", new row \"%s\" (%s)\n", name.toStdString().c_str(),
                    rowStored.toStdString().c_str(), rowNew.toStdString().c_str(), does[name].toStdString().c_str());
    }
    ASSERT_EQ(place.toStdString(), "import") << "the question came at no Import";
    ASSERT_FALSE(defaultAnswer.isEmpty());
    ASSERT_EQ(does.size(), 3u);
    ASSERT_NE(does["Yes"], does["No"]);

    // The question of Close during an import asks whether to stop: Yes stops,
    // Cancel lets the import go on.
    const QString closeQuestion = ProgramText("MES_IMPORTSTOPQUERY");
    ASSERT_TRUE(closeQuestion.contains(QStringLiteral("Stop it"))) << closeQuestion.toStdString();
    const std::map<QString, QString> closeDoes = {{QStringLiteral("Yes"), QStringLiteral("stop")},
                                                  {QStringLiteral("Cancel"), QStringLiteral("go on")}};

    static const QRegularExpression aboutStored(
        QStringLiteral("\\bstored before\\b|\\bstored again\\b|\\bstores? them again\\b|\\bpasse[sd]? them over\\b|\\bthe question\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression aboutClose(QStringLiteral("\\bClose\\b|\\bstop|\\bgo on\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression defaultSaid(QStringLiteral("\\*\\*(Yes|No|Cancel)\\*\\* \\(the default\\)"));
    static const QRegularExpression placeSaid(
        QStringLiteral("\\b(?:at|on|after|before|when (?:you )?(?:press|click)(?:ing)?) (?:an? )?\\*{0,2}(Open|Import|opening)\\b(?! every)"),
        QRegularExpression::CaseInsensitiveOption);
    // The questions about rows the program cannot tell and about a check
    // file's rows no save can decide have answers and defaults of their own.
    static const QRegularExpression untold(
        QStringLiteral("\\bcannot tell\\b|\\bcould not tell\\b|\\bcannot be told\\b|\\btoo few of them\\b|\\bcannot be decided\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int meanings = 0, defaults = 0, places = 0;
    for (const QString& sentence : Sentences()) {
        const bool stored = aboutStored.match(sentence).hasMatch();
        // The question about rows the program cannot tell, asked before it,
        // has answers of its own.
        if (untold.match(sentence).hasMatch())
            continue;
        for (const auto& [answer, what] : AnswersSaid(sentence)) {
            const auto& table = stored ? does : closeDoes;
            if (!stored && !aboutClose.match(sentence).hasMatch())
                continue;
            const auto it = table.find(answer);
            if (it == table.end())
                continue;
            ++meanings;
            // An answer's words may say what it does not do ("not ... again"):
            // only another answer's meaning is judged.
            const bool others = std::any_of(table.begin(), table.end(), [&](const auto& a) { return a.first != answer && a.second == what; });
            EXPECT_TRUE(what == it->second || !others)
                << "**" << answer.toStdString() << "** is said to " << what.toStdString() << ", which another answer does (the program: "
                << it->second.toStdString() << "): " << sentence.toStdString();
        }
        // The only question whose default the guide names is this one.
        if (!aboutClose.match(sentence).hasMatch()) {
            for (auto it = defaultSaid.globalMatch(sentence); it.hasNext(); ++defaults)
                EXPECT_EQ(it.next().captured(1).toStdString(), defaultAnswer.toStdString()) << "the default answer: " << sentence.toStdString();
        }
        if (!stored)
            continue;
        if (!sentence.contains(QStringLiteral("question"), Qt::CaseInsensitive) || aboutClose.match(sentence).hasMatch())
            continue;
        for (auto it = placeSaid.globalMatch(sentence); it.hasNext(); ++places) {
            const QString p = it.next().captured(1).toLower();
            EXPECT_EQ((p == u"opening" ? QStringLiteral("open") : p).toStdString(), place.toStdString())
                << "the question comes at " << place.toStdString() << ": " << sentence.toStdString();
        }
    }
    // The message table's row of the question names where it comes.
    int rows = 0;
    for (const TMessageRow& row : MessageRows())
        if (row.Text.contains(QStringLiteral("No to All: every one of them is passed over"))) {
            ++rows;
            EXPECT_TRUE(row.Where.contains(QStringLiteral("at ") + (place == u"import" ? QStringLiteral("Import") : QStringLiteral("Open"))))
                << row.Where.toStdString();
        }
    EXPECT_GE(meanings, 4);
    EXPECT_GE(defaults, 1);
    EXPECT_GE(places, 1);
    EXPECT_EQ(rows, 1);
}

// A row whose equal went to the server in a save whose answer was lost is
// undecided: wherever the guide speaks of it, it waits for the check file
// of that save (written when that import ends or is settled), is decided by
// that file's import, not by a rest file, and is passed over whatever the
// answer to the question about rows stored before.
TEST(UserGuideClaimsText, AnUndecidedRowWaitsForItsCheckFileWhereverItIsSaid)
{
    // The program's texts of such a row name the check file.
    const QString undecided = ProgramText("MES_ROWSAVEUNDECIDED");
    const QString undecidedRun = ProgramText("MES_ROWSAVEUNDECIDEDRUN");
    ASSERT_TRUE(undecided.contains(QStringLiteral("check file")) && undecidedRun.contains(QStringLiteral("check file")))
        << undecided.toStdString();
    static const QRegularExpression about(
        QStringLiteral("\\bwent to the server\\b|\\bundecided\\b|\\bmay be stored already\\b|\\bmay be stored or not\\b|"
                       "\\bnot decided yet\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression importFile(QStringLiteral("\\b[Ii]mport(?:ing|ed)? (?:the|its|that|this) (rest|check) file\\b"));
    static const QRegularExpression until(QStringLiteral("\\buntil ([^.;:,]*)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression waitedFor(
        QStringLiteral("^then\\b|\\bcheck file\\b|\\bsettl|\\bnext start\\b|\\bhas ended\\b|\\bends\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression answer(
        QStringLiteral("\\banswer(?:ed)? (?:\\*\\*)?(?:Yes|No)\\b|\\bthe answer to the question\\b|\\*\\*Yes\\*\\*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression whatever(QStringLiteral("\\b(?:whatever|even when|even if|even with)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression end(QStringLiteral("(?<=[.!?])\\s+(?=[A-Z*\"(])"));
    int said = 0, imports = 0;
    for (const QString& block : Blocks()) {
        if (!about.match(block).hasMatch())
            continue;
        for (const QString& sentence : block.split(end, Qt::SkipEmptyParts)) {
            ++said;
            for (auto it = importFile.globalMatch(sentence); it.hasNext(); ++imports)
                EXPECT_EQ(it.next().captured(1).toStdString(), "check") << "an undecided row is decided by its check file: " << sentence.toStdString();
            for (auto it = until.globalMatch(sentence); it.hasNext();) {
                const QString what = it.next().captured(1);
                EXPECT_TRUE(waitedFor.match(what).hasMatch()) << "an undecided row waits for its check file: " << sentence.toStdString();
            }
            if (answer.match(sentence).hasMatch()) {
                EXPECT_TRUE(whatever.match(sentence).hasMatch()) << "an undecided row is passed over whatever the answer: " << sentence.toStdString();
            }
        }
    }
    EXPECT_GE(said, 3);
    EXPECT_GE(imports, 2);
}

// The steps of the two-PC part for an import that did not end: the import
// of its files comes after the program of its PC was started (to settle it)
// and after the wait for the lock's time.
TEST(UserGuideClaimsText, TheTwoPcStepsImportAfterSettlingAndWaiting)
{
    QStringList steps;
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\. (.*)"));
    for (const QString& line : Part(QStringLiteral("### When the program of one PC ended during an import"))) {
        const auto m = numbered.match(line);
        if (m.hasMatch())
            steps << m.captured(2);
        else if (line.startsWith(QStringLiteral("   ")) && !steps.isEmpty())
            steps.last() += u' ' + line.trimmed();
        else if (!line.trimmed().isEmpty() && !steps.isEmpty() && !line.startsWith(u' '))
            break;
    }
    ASSERT_GE(steps.size(), 3) << "the part lists no steps";
    const auto kind = [](const QString& Step) {
        const QString first = Step.section(QRegularExpression(QStringLiteral("[.:]\\s")), 0, 0);
        if (first.contains(QRegularExpression(QStringLiteral("\\b(?:[Gg]o to|[Ss]tart the program)\\b"))))
            return QStringLiteral("settle");
        if (first.contains(QRegularExpression(QStringLiteral("^\\W*[Ww]ait\\b"))))
            return QStringLiteral("wait");
        if (first.contains(QRegularExpression(QStringLiteral("^\\W*[Ii]mport\\b"))))
            return QStringLiteral("import");
        return QString();
    };
    QStringList kinds;
    for (const QString& s : steps)
        kinds << kind(s);
    std::printf("[ guide    ] two-PC steps: %s\n", kinds.join(u',').toStdString().c_str());
    const qsizetype firstImport = kinds.indexOf(QStringLiteral("import"));
    ASSERT_GE(firstImport, 0);
    EXPECT_GT(firstImport, kinds.lastIndexOf(QStringLiteral("settle"))) << kinds.join(u',').toStdString();
    EXPECT_GT(firstImport, kinds.lastIndexOf(QStringLiteral("wait"))) << kinds.join(u',').toStdString();
    EXPECT_TRUE(kinds.contains(QStringLiteral("settle")) && kinds.contains(QStringLiteral("wait"))) << kinds.join(u',').toStdString();
}

// Whether Name is the program's name of a month's file of rows stored, as
// the guide writes one: for a month ("202701") or in general ("yyyymm").
bool IsStoredRowsMonthName(const QString& Name)
{
    const QString now = StoredRowsMonthName(SharedNow());
    const QString prefix = now.left(now.size() - 6);
    const QString month = Name.mid(prefix.size());
    static const QRegularExpression digits(QStringLiteral("^\\d{4}(0[1-9]|1[0-2])$"));
    return Name.startsWith(prefix) && (month == QStringLiteral("yyyymm") || digits.match(month).hasMatch());
}

// The hidden files the guide names, wherever it names them, are the
// program's: the list of rows stored before under the program's name, the
// note of rest files imported, the run records and the saves' expectations.
TEST(UserGuideClaimsText, EveryHiddenFileNamedIsTheProgramsWhereverItIsSaid)
{
    const QString notes = ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/qtxcommon/import_run_notes.cpp"));
    const QString imported = QRegularExpression(QStringLiteral("kImportedNote = QStringLiteral\\(\"([^\"]+)\"\\)")).match(notes).captured(1);
    const QString saves =
        QRegularExpression(QStringLiteral("kPrefix = QStringLiteral\\(\"(\\.qtxsent-)\"\\)"))
            .match(ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/qtxcommon/import_sent_saves.cpp")))
            .captured(1);
    const QString left =
        QRegularExpression(QStringLiteral("kLeftRegister = QStringLiteral\\(\"([^\"]+)\"\\)"))
            .match(ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/qtxcommon/import_left_register.cpp")))
            .captured(1);
    ASSERT_FALSE(imported.isEmpty());
    ASSERT_FALSE(saves.isEmpty());
    ASSERT_FALSE(left.isEmpty());
    static const QRegularExpression hidden(QStringLiteral("`(\\.qtx[^`]*)`"));
    int names = 0;
    for (const QString& block : Blocks(true))
        for (auto it = hidden.globalMatch(block); it.hasNext(); ++names) {
            const QString name = it.next().captured(1);
            EXPECT_TRUE(name == kStoredRowsName || IsStoredRowsMonthName(name) || name == imported || name == left || name.startsWith(saves) ||
                        name.startsWith(QStringLiteral(".qtxrun-")))
                << "no file of the program is named " << name.toStdString() << ": " << block.toStdString();
        }
    EXPECT_GE(names, 4);
}

// The list of rows stored before lies where the guide says, wherever it
// says where: an import that stores a row writes it, under the program's
// name, in the folder found here.
TEST_F(UserGuideClaims, TheListOfRowsStoredBeforeLiesWhereTheGuideSays)
{
    OpenPartsCsvWithoutTitle();
    {
        QFile f(ImportDir + QStringLiteral("/parts.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SZ0001,W-1,P0001,Shaft,1\r\n");
    }
    Run([&](TFrmQtx4410& w) {
        w.meiOpenClick();
        ASSERT_TRUE(w.CsvFile());
        w.meiImportClick();
        w.WaitForRun();
    });
    const std::map<QString, QString> folders = {
        {QStringLiteral("error log's folder"), App->Path() + QStringLiteral("/ERRLOG")},
        {QStringLiteral("log's folder"), App->Path() + QStringLiteral("/LOG")},
        {QStringLiteral("import folder"), ImportDir},
        {QStringLiteral("program's folder"), App->Path()},
    };
    QString found;
    for (const auto& [place, folder] : folders)
        if (QFileInfo::exists(folder + u'/' + StoredRowsMonthName(SharedNow())))
            found = place;
    ASSERT_FALSE(found.isEmpty()) << "the import stored its row but wrote no " << StoredRowsMonthName(SharedNow()).toStdString();
    const QRegularExpression named(QRegularExpression::escape(u'`' + kStoredRowsName) + QStringLiteral("(?:-[0-9y]{4}[0-9m]{2})?`") +
                                   QStringLiteral("|\\blist of rows stored before\\b|\\bnote of the rows stored\\b"));
    static const QRegularExpression place(
        QStringLiteral("\\b(?:in|into|beside|to) (?:the |its )?(error log's folder|log's folder|import folder|program's folder|"
                       "folder of the (?:error )?log|folder of the import|error log|import file)\\b"));
    int placed = 0;
    for (const QString& sentence : Sentences(true)) {
        const QRegularExpressionMatch name = named.match(sentence);
        if (!name.hasMatch())
            continue;
        // The place said nearest the name, after it ("`.qtxstored` in the
        // error log's folder") or before it ("noted in the error log's
        // folder, in a hidden file (`.qtxstored-202701`)").
        QRegularExpressionMatch m;
        qsizetype distance = 61;
        for (auto it = place.globalMatch(sentence); it.hasNext();) {
            const auto p = it.next();
            const qsizetype d = p.capturedStart() >= name.capturedEnd() ? p.capturedStart() - name.capturedEnd()
                                : p.capturedEnd() <= name.capturedStart() ? name.capturedStart() - p.capturedEnd()
                                                                          : 0;
            if (d < distance) {
                distance = d;
                m = p;
            }
        }
        if (!m.hasMatch())
            continue;
        ++placed;
        QString said = m.captured(1);
        said = said == u"error log" || said == u"folder of the error log" ? QStringLiteral("error log's folder")
               : said == u"folder of the log"                              ? QStringLiteral("log's folder")
               : said == u"folder of the import" || said == u"import file" ? QStringLiteral("import folder")
                                                                           : said;
        EXPECT_EQ(said.toStdString(), found.toStdString()) << "the list of rows stored before lies in the " << found.toStdString() << ": "
                                                           << sentence.toStdString();
    }
    EXPECT_GE(placed, 2);
}

// When each answer to the question about rows stored before is right, as
// the program's question says it (No while the parts are still in their
// orders; Yes for parts deleted since or needed again on purpose), wherever
// the guide advises an answer: a clause that names one answer and no
// consequence of it ("adds", "stores") names no case the program's question
// gives another answer; in a clause of several answers, the words from each
// answer's name to the next.
TEST(UserGuideClaimsText, EachAnswerIsAdvisedForTheCasesTheProgramsQuestionGivesIt)
{
    static const std::vector<std::pair<const char*, QRegularExpression>> cases = {
        {"parts still in their orders (a file imported again or corrected)",
         QRegularExpression(QStringLiteral("\\bstill in (?:its|their) orders?\\b|\\bwhile (?:its|their|those) parts? (?:is|are) (?:still )?in "
                                           "(?:its|their) orders?\\b|\\bimported again\\b|\\bcorrected file\\b"),
                            QRegularExpression::CaseInsensitiveOption)},
        {"parts deleted since", QRegularExpression(QStringLiteral("\\bdeleted\\b[^.;:]*\\bsince\\b"), QRegularExpression::CaseInsensitiveOption)},
        {"parts needed again on purpose",
         QRegularExpression(QStringLiteral("\\bneeded (?:again|a second time) on purpose\\b"), QRegularExpression::CaseInsensitiveOption)},
    };
    const auto casesIn = [&](const QString& Words) {
        QStringList found;
        for (const auto& [name, re] : cases)
            if (re.match(Words).hasMatch())
                found << QString::fromLatin1(name);
        return found;
    };
    // The program's question: "No: ... right while ...", "Yes: ... right for ...".
    const QString question = ProgramText("MES_ROWSSTOREDBEFOREASK");
    std::map<QString, QString> programs; // case, answer
    static const QRegularExpression part(QStringLiteral("\\b(Yes|No|Cancel): (.*?)(?=\\b(?:Yes|No|Cancel): |$)"));
    for (auto it = part.globalMatch(question); it.hasNext();) {
        const auto m = it.next();
        for (const QString& c : casesIn(m.captured(2)))
            programs[c] = m.captured(1);
    }
    ASSERT_EQ(programs.size(), cases.size()) << "the program's question does not say when each answer is right: " << question.toStdString();

    static const QRegularExpression named(
        QStringLiteral("\\*\\*(Yes|No|Cancel)\\*\\*|\\banswer(?:ed|ing)? (Yes|No|Cancel)\\b|(?<!\\*)\\*(Yes|No|Cancel)\\*(?!\\*)"));
    static const QRegularExpression consequence(QStringLiteral("\\b(?:adds?|add|stores|passes|imports)\\b"));
    static const QRegularExpression clauseEnd(QStringLiteral("[;:]\\s"));
    int judged = 0;
    for (const QString& sentence : Sentences()) {
        for (const QString& clause : sentence.split(clauseEnd, Qt::SkipEmptyParts)) {
            std::vector<std::pair<QString, qsizetype>> at; // answer, where its name starts
            for (auto it = named.globalMatch(clause); it.hasNext();) {
                const auto m = it.next();
                at.emplace_back(m.captured(1) + m.captured(2) + m.captured(3), m.capturedStart());
            }
            if (at.empty() || (at.size() == 1 && consequence.match(clause).hasMatch()))
                continue;
            for (std::size_t i = 0; i < at.size(); ++i) {
                const qsizetype from = at.size() == 1 ? 0 : at[i].second;
                const qsizetype to = i + 1 < at.size() ? at[i + 1].second : clause.size();
                for (const QString& c : casesIn(clause.mid(from, to - from))) {
                    ++judged;
                    EXPECT_EQ(at[i].first.toStdString(), programs[c].toStdString())
                        << "the program's question gives " << c.toStdString() << " the answer " << programs[c].toStdString()
                        << ": " << sentence.toStdString();
                }
            }
        }
    }
    EXPECT_GE(judged, 5);
}

// The buttons of the dialog File settings, wherever the guide says what one
// does with a folder that does not exist: the button said to refuse it
// ("refuses", "checks") is the one that refuses it in the program, and the
// button said to close it without keeping anything is the other.
TEST_F(UserGuideClaims, EachFileSettingsButtonDoesWhatTheGuideSays)
{
    std::map<QString, bool> refuses; // caption, refuses a folder that does not exist
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        for (const bool ok : {true, false}) {
            Env->Dialogs().Clear();
            TFrmQtxCsvFileSetting dlg(FrmQtx4410);
            dlg.show();
            dlg.edsCsvFileFolder->setText(App->Path() + QStringLiteral("/no-such-folder"));
            THVBitBtn* button = ok ? dlg.bibOK : dlg.bibCancel;
            button->click();
            bool told = false;
            for (const auto& c : Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox))
                told = told || c.Box.Text.contains(QStringLiteral("Folder was not found."));
            refuses[button->text().remove(u'&')] = told && dlg.result() != QDialog::Accepted;
        }
        FrmQtx4410->close();
    };
    ASSERT_EQ(ProgramMain(hooks), 0);
    ASSERT_EQ(refuses.size(), 2u);
    for (const auto& [caption, refused] : refuses)
        std::printf("[ guide    ] File settings, %s with a folder that does not exist: %s\n", caption.toStdString().c_str(),
                    refused ? "refused" : "closed");

    QStringList captions;
    for (const auto& [caption, refused] : refuses)
        captions << QRegularExpression::escape(caption);
    const QRegularExpression named(QStringLiteral("\\*{1,2}(") + captions.join(u'|') + QStringLiteral(")\\*{1,2}"));
    static const QRegularExpression refusing(QStringLiteral("\\b(?:refuses?|checks?)\\b[^.;]*\\bfolder\\b"));
    static const QRegularExpression closing(QStringLiteral("\\bcloses? (?:the dialog )?without\\b|\\bdiscards?\\b|\\bkeeps? nothing\\b"));
    int judged = 0;
    for (const QString& sentence : Sentences()) {
        std::vector<QRegularExpressionMatch> at;
        for (auto it = named.globalMatch(sentence); it.hasNext();)
            at.push_back(it.next());
        for (std::size_t i = 0; i < at.size(); ++i) {
            // The words from a button's name to the next button's name.
            const qsizetype to = i + 1 < at.size() ? at[i + 1].capturedStart() : sentence.size();
            const QString words = sentence.mid(at[i].capturedEnd(), to - at[i].capturedEnd());
            const QString caption = at[i].captured(1);
            if (refusing.match(words).hasMatch()) {
                ++judged;
                EXPECT_TRUE(refuses[caption]) << "**" << caption.toStdString() << "** does not refuse a folder that does not exist: "
                                              << sentence.toStdString();
            }
            if (closing.match(words).hasMatch()) {
                ++judged;
                EXPECT_FALSE(refuses[caption]) << "**" << caption.toStdString() << "** refuses such a folder: " << sentence.toStdString();
            }
        }
    }
    EXPECT_GE(judged, 1);
}

// ---- Claims by what they say, wherever they stand -----------------------------------------

// A procedure's numbered steps start again from the first: the new file a
// step ends with is corrected (or waited for), copied and named like the
// first, so "repeat from step N" names step 1.
TEST(UserGuideClaimsText, ARepeatedProcedureStartsAgainFromItsFirstStep)
{
    static const QRegularExpression repeat(QStringLiteral("\\b[Rr]epeat(?:s|ing)? (?:the steps )?from step (\\d+)"));
    int repeats = 0;
    for (const QString& sentence : Sentences())
        for (auto it = repeat.globalMatch(sentence); it.hasNext(); ++repeats)
            EXPECT_EQ(it.next().captured(1).toInt(), 1) << "a new file goes through every step: " << sentence.toStdString();
    EXPECT_GE(repeats, 2);
}

// The numbered steps of a rest or check file's import tick no setting that
// file keeps: it goes in only with the settings of the import that wrote it
// (the program keeps the part-number options and the title with them).
TEST(UserGuideClaimsText, TheStepsOfARestOrCheckFileTickNoSettingItKeeps)
{
    const QString kept = ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/app/frm_qtx4410.cpp"));
    ASSERT_TRUE(kept.contains(QStringLiteral("settings.emplace_back(QStringLiteral(\"UNIQUE_BUBAN\")")) &&
                kept.contains(QStringLiteral("settings.emplace_back(QStringLiteral(\"SAME_BUBAN_NG\")")))
        << "the program no longer keeps the part-number options with a rest file";
    static const QRegularExpression ticks(
        QStringLiteral("\\b(?:tick|ticks|ticking|untick|unticks|unticking|clear|set)\\b[^.;:]*\\*{1,2}(Update the same part number|Refuse a "
                       "repeated part number|First line is a title)\\*{1,2}|\\*{1,2}(Update the same part number|Refuse a repeated part "
                       "number|First line is a title)\\*{1,2} (?:ticked|unticked|on|off)\\b(?! as)"),
        QRegularExpression::CaseInsensitiveOption);
    int steps = 0;
    for (const char* heading : {"### Importing the rest", "### The check file"}) {
        static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "));
        QStringList items;
        for (const QString& line : Part(QString::fromLatin1(heading))) {
            if (numbered.match(line).hasMatch())
                items << line;
            else if (line.startsWith(QStringLiteral("   ")) && !items.isEmpty())
                items.last() += u' ' + line.trimmed();
        }
        for (const QString& step : items) {
            ++steps;
            const QRegularExpressionMatch m = ticks.match(step);
            EXPECT_FALSE(m.hasMatch()) << "a step of " << heading << " sets " << m.captured(0).toStdString()
                                       << ", which the file keeps from its import: " << step.toStdString();
        }
    }
    EXPECT_GE(steps, 8);
}

// What the imports note lies in the error log's folder, which the PCs of a
// site share: every PC knows the rows the others stored, the rest files
// they imported and the settings of the files they wrote. No sentence about
// those notes gives each PC a note of its own, holds them to one PC, or
// gives the second PC an error log's folder of its own.
TEST(UserGuideClaimsText, WhatImportsNoteIsSharedByThePcsOfTheFolderWhereverItIsSaid)
{
    static const QRegularExpression about(
        QStringLiteral("\\brows? (?:it|they|the other|an import|imports?|this PC|each PC) (?:has |have )?stored\\b|\\bstored before\\b|"
                       "\\bpasse[sd]? (?:\\w+ ){0,6}over\\b|\\.qtxstored|\\.qtximported|\\.qtxleft|\\bimported once\\b|\\berror log\\b|"
                       "\\bnote of\\b|\\bsettings (?:are|is) kept\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ownNote(
        QStringLiteral("\\b(?:a|its) (?:note|list|record|memory|copy|register) of its own\\b|\\bof its own of the rows\\b|"
                       "\\bkeeps? (?:a|its) own\\b|\\bkeeps its own\\b|\\bon this PC only\\b|\\bonly on this PC\\b|\\bthis PC alone\\b|"
                       "\\bby this PC only\\b|\\bwhere only this PC\\b|\\bonly this PC\\b|\\bper PC\\b|\\beach PC (?:keeps|has) (?:its|a)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ownErrorLog(
        QStringLiteral("\\bPC 2's own error log\\b|\\berror log (?:folder )?of its own\\b|\\bown error log folder\\b|\\beach PC's own error log\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int said = 0;
    for (QString sentence : Sentences(true)) {
        sentence.remove(u'*');
        if (!about.match(sentence).hasMatch())
            continue;
        ++said;
        const QRegularExpressionMatch own = ownNote.match(sentence);
        EXPECT_FALSE(own.hasMatch()) << "\"" << own.captured(0).toStdString()
                                     << "\": what the imports note lies in the shared error log's folder: " << sentence.toStdString();
        const QRegularExpressionMatch log = ownErrorLog.match(sentence);
        EXPECT_FALSE(log.hasMatch()) << "\"" << log.captured(0).toStdString()
                                     << "\": the PCs of a site share the error log's folder: " << sentence.toStdString();
    }
    EXPECT_GE(said, 20);
    // The second PC's error log: the folder PC 1 writes its own into.
    const QString setup = Part(QStringLiteral("### Setting up the second PC")).join(u' ').simplified();
    const QRegularExpressionMatch errorLog =
        QRegularExpression(QStringLiteral("\\*\\*Error log file\\*\\*: ([^;]*);")).match(setup);
    ASSERT_TRUE(errorLog.hasMatch()) << "the second PC's setup does not say which error log folder it gives";
    EXPECT_TRUE(errorLog.captured(1).contains(QStringLiteral("PC 1 writes its error log into")) &&
                errorLog.captured(1).contains(QStringLiteral("share")))
        << errorLog.captured(1).toStdString();
}

// Two equal rows of a file are two parts: the second is no repeat of the
// first, and the memory keeps each row's place among its equals.
TEST(UserGuideClaimsText, TwoEqualRowsOfAFileAreTwoRowsWhereverItIsSaid)
{
    static const QRegularExpression asOne(
        QStringLiteral("\\bequal rows\\b[^.;]*\\b(?:are|is|count as|as) (?:one|a single|the same) (?:row|part)\\b|"
                       "\\bthe second (?:of (?:them|two equal rows) |one )?is passed over\\b|"
                       "\\bequal rows (?:of|in) (?:a|one|the same|this) file\\b[^.;]*\\b(?:once|passed over)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression places(QStringLiteral("\\bequal rows\\b[^.;]*\\b(?:the first, the second|place among its equals)"),
                                           QRegularExpression::CaseInsensitiveOption);
    int kept = 0;
    for (const QString& sentence : Sentences()) {
        const QRegularExpressionMatch m = asOne.match(sentence);
        EXPECT_FALSE(m.hasMatch()) << "\"" << m.captured(0).toStdString() << "\": two equal rows are two parts: " << sentence.toStdString();
        kept += places.match(sentence).hasMatch() ? 1 : 0;
    }
    EXPECT_GE(kept, 1) << "the guide no longer says that the memory keeps each row's place among its equals";
}

// The settings of the import that wrote a rest or check file lie beside it
// in the error log's folder (its note; the register beside it), and hold the
// part-number options: wherever the guide says where they are kept, it is
// there, and nowhere are the options said to be left out of them.
TEST(UserGuideClaimsText, ARestFilesSettingsLieWhereTheProgramKeepsThem)
{
    const QString errLog = QStringLiteral("/site/errlog");
    ASSERT_EQ(QFileInfo(RunSettingsNotePath(errLog, QStringLiteral("parts-rest-20270104-090000.csv"))).absolutePath(), errLog)
        << "the program keeps a rest file's settings elsewhere than in the error log's folder";
    static const QRegularExpression kept(QStringLiteral("\\bsettings (?:are |is )?(?:kept|noted|registered|stored|written|lie)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression place(
        QStringLiteral("\\b(?:in|into|beside) (?:the |its )?(error log's folder|import folder|log's folder|program's folder|kept file|"
                       "import file|move folder|backup folder)\\b|\\b(?:on|of) (this PC|each PC|the PC that wrote it)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression file(QStringLiteral("\\b(?:rest|check) files?\\b|\\bthe file\\b|\\bit\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dropped(
        QStringLiteral("\\bpart-number options\\b[^.;]*\\b(?:are not|is not|not|need not|needn't|are left out|left out|dropped|without)\\b|"
                       "\\bwithout (?:the |its )?part-number options\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int placed = 0;
    for (QString sentence : Sentences(true)) {
        sentence.remove(u'*');
        const bool aboutRest = sentence.contains(QRegularExpression(QStringLiteral("\\b(?:rest|check) files?\\b"),
                                                                    QRegularExpression::CaseInsensitiveOption));
        if (aboutRest || sentence.contains(QStringLiteral("the import that wrote it"))) {
            const QRegularExpressionMatch d = dropped.match(sentence);
            EXPECT_FALSE(d.hasMatch()) << "\"" << d.captured(0).toStdString()
                                       << "\": a rest file's settings hold the part-number options: " << sentence.toStdString();
        }
        const QRegularExpressionMatch k = kept.match(sentence);
        if (!k.hasMatch() || (!aboutRest && !file.match(sentence).hasMatch()))
            continue;
        for (auto it = place.globalMatch(sentence, k.capturedEnd()); it.hasNext();) {
            const auto m = it.next();
            ++placed;
            EXPECT_EQ((m.captured(1) + m.captured(2)).toStdString(), "error log's folder")
                << "a rest file's settings lie in the error log's folder: " << sentence.toStdString();
        }
    }
    EXPECT_GE(placed, 1);
    // The steps of importing the rest name both options among the settings.
    const QString steps = Part(QStringLiteral("### Importing the rest")).join(u' ').simplified();
    for (const char* option : {"Update the same part number", "Refuse a repeated part number"})
        EXPECT_TRUE(steps.contains(QString::fromLatin1(option))) << "the steps of importing the rest do not keep " << option;
}

// An import that stores every row writes no rest file (nor a check file):
// nowhere is an import said to write an empty one.
TEST(UserGuideClaimsText, NoRestFileIsSaidToBeWrittenEmpty)
{
    static const QRegularExpression empty(
        QStringLiteral("\\bempty (?:rest|check) files?\\b|\\b(?:rest|check) files? (?:of|with|holding) (?:no rows|its title line only|"
                       "only (?:its|the) title)\\b|\\bwrites? (?:a|the) (?:rest|check) file[^.;]*\\b(?:title line only|no rows|no lines)\\b|"
                       "\\bstores every row writes (?!neither|no\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression neither(QStringLiteral("\\bstores every row writes (?:neither|no rest)"), QRegularExpression::CaseInsensitiveOption);
    int said = 0;
    for (const QString& sentence : Sentences()) {
        const QRegularExpressionMatch m = empty.match(sentence);
        EXPECT_FALSE(m.hasMatch()) << "\"" << m.captured(0).toStdString() << "\": an import that stores every row writes no rest file: "
                                   << sentence.toStdString();
        said += neither.match(sentence).hasMatch() ? 1 : 0;
    }
    EXPECT_GE(said, 1) << "the guide no longer says that an import that stores every row writes neither file";
}

// A quantity written with commas is read as the program reads it (its
// commas removed, then a number): wherever the guide says what such a text
// is imported as, it is that number.
TEST(UserGuideClaimsText, AQuantityWithCommasIsWhatTheProgramReads)
{
    static const QRegularExpression said(
        QStringLiteral("`([-+]?[\\d.,]*,[\\d.,]*)` (?:is (?:imported |read |stored )?as|is|reads as|becomes|gives) (-?[\\d.,]+\\d)(?![\\d])"
                       "(?:[^.;]*?\\band `([-+]?[\\d.,]+)` as (-?[\\d.,]*\\d))?"));
    int judged = 0;
    for (const QString& block : Blocks(true))
        for (auto it = said.globalMatch(block); it.hasNext();) {
            const auto m = it.next();
            for (int pair = 0; pair < 2; ++pair) {
                const QString text = m.captured(1 + 2 * pair), stated = m.captured(2 + 2 * pair);
                if (text.isEmpty())
                    continue;
                ++judged;
                double read = 0, value = 0;
                const bool number = plat::TryStrToFloat(gloOrvelLib_RemoveComma(text), read);
                EXPECT_TRUE(number && plat::TryStrToFloat(QString(stated).remove(u','), value) && value == read)
                    << "`" << text.toStdString() << "` is read as " << read << ", not " << stated.toStdString() << ": " << block.toStdString();
            }
        }
    EXPECT_GE(judged, 3);
}

// What the guide says of the demo's import (its rows, columns and results)
// is what the demo's sample file gives on the demo site's orders: a row of
// an order the site lacks fails, a row of a part number its order holds
// updates it (the demo ticks Update the same part number), any other adds a
// part.
TEST(UserGuideClaimsText, TheDemosCountsAreThoseOfItsSampleFile)
{
    plat::TCodePageScope cp932(QStringLiteral("CP932"));
    QFile sample(QStringLiteral(QTX_SOURCE_DIR "/resources/demo/demo_parts.csv"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QStringList lines = plat::FromSystemCodePage(sample.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 1);
    const int columns = static_cast<int>(lines.takeFirst().split(u',').size());
    // The demo site's orders and their part numbers, as the guide's table
    // gives them (user_guide_test.cpp holds that table to the site).
    std::map<QString, QString> orders;
    for (const QString& line : Part(QStringLiteral("## The demo site"))) {
        const QStringList cells = line.split(QStringLiteral(" | "));
        if (line.startsWith(QStringLiteral("| ")) && cells.size() == 2 && !line.contains(QStringLiteral("| Order |")))
            orders[cells[0].mid(2).trimmed()] = cells[1];
    }
    ASSERT_FALSE(orders.empty());
    int added = 0, updated = 0, failed = 0;
    for (const QString& line : lines) {
        const QStringList f = line.split(u',');
        const auto o = orders.find(f.value(0));
        if (o == orders.end())
            ++failed;
        else if (!f.value(1).isEmpty() && o->second.contains(QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(f.value(1)) + QStringLiteral("\\b"))))
            ++updated;
        else
            ++added;
    }
    static const QStringList numbers = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"};
    const auto number = [&](const QString& Word) { return numbers.contains(Word) ? static_cast<int>(numbers.indexOf(Word)) : Word.toInt(); };
    const QString text = Part(QStringLiteral("## The demo site")).join(u' ').simplified();
    const QRegularExpressionMatch grid = QRegularExpression(QStringLiteral("the (\\w+) rows under the file's (\\w+) columns")).match(text);
    const QRegularExpressionMatch results = QRegularExpression(QStringLiteral(
        "(\\w+) rows? \\*OK New\\* and the (?:(\\w+) )?rows? of [^*]+\\*OK Updated\\*[^*]*(?:the last row, )?[^*]*\\*NG\\*")).match(text);
    const QRegularExpressionMatch summary = QRegularExpression(QStringLiteral(
        "`(\\d+) / (\\d+) processed \\(Imported: (\\d+) rows? / Error: (\\d+) rows?")).match(text);
    ASSERT_TRUE(grid.hasMatch() && results.hasMatch() && summary.hasMatch()) << text.toStdString();
    EXPECT_EQ(number(grid.captured(1)), lines.size()) << grid.captured(0).toStdString();
    EXPECT_EQ(number(grid.captured(2)), columns) << grid.captured(0).toStdString();
    EXPECT_EQ(number(results.captured(1)), added) << results.captured(0).toStdString();
    EXPECT_EQ(results.captured(2).isEmpty() ? 1 : number(results.captured(2)), updated) << results.captured(0).toStdString();
    EXPECT_EQ(summary.captured(1).toInt(), lines.size());
    EXPECT_EQ(summary.captured(2).toInt(), lines.size());
    EXPECT_EQ(summary.captured(3).toInt(), added + updated);
    EXPECT_EQ(summary.captured(4).toInt(), failed);
}

// Which of Open and Import refuses a rest, check or kept file, wherever the
// guide says it: the program refuses those files where it opens them (the
// boxes of a file imported already, under other settings, before its check
// file, or of a run that did not end come from the Open unit).
TEST(UserGuideClaimsText, TheRefusalsOfARestCheckOrKeptFileComeAtOpen)
{
    const QString open = ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/qtxcommon/frm_base_import_open.cpp"));
    for (const char* key : {"MES_RESTAFTERCHECK", "MES_RESTSETTINGS", "MES_RUNENDEDAGAIN", "MES_RUNNOTENDEDOPEN"})
        ASSERT_TRUE(open.contains(QString::fromLatin1(key))) << key << " no longer comes from Open";
    static const QRegularExpression refuses(
        QStringLiteral("\\*{0,2}\\b(Open|Import)\\b\\*{0,2} (?:then )?refuses (?:the|a|its|this|that|PC 1's) (?:\\w+ ){0,2}(?:rest|check|kept|import) "
                       "file|\\b(?:rest|check|kept) file[^.;]* is refused (?:at|by) \\*{0,2}(Open|Import)\\b"));
    int said = 0;
    for (const QString& sentence : Sentences())
        for (auto it = refuses.globalMatch(sentence); it.hasNext(); ++said) {
            const auto m = it.next();
            EXPECT_EQ((m.captured(1) + m.captured(2)).toStdString(), "Open") << "the program refuses such a file at Open: " << sentence.toStdString();
        }
    EXPECT_GE(said, 2);
}

// Every setting or variable the guide names in capitals (`QTX_CODEPAGE`,
// `HELVIN_URL=...`), wherever it names it, is one the program reads.
TEST(UserGuideClaimsText, EveryVariableNamedIsOneTheProgramReads)
{
    QString sources;
    for (const char* folder : {"/src", "/appserver"}) {
        QDirIterator it(QStringLiteral(QTX_SOURCE_DIR) + QString::fromLatin1(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            sources += ReadText(it.next());
    }
    ASSERT_TRUE(sources.contains(QStringLiteral("\"QTX_CODEPAGE\"")));
    static const QRegularExpression named(QStringLiteral("`([A-Z][A-Z0-9]*_[A-Z0-9_]+)(?:=[^`]*)?`"));
    int names = 0;
    for (const QString& line : ProseLines())
        for (auto it = named.globalMatch(line); it.hasNext(); ++names) {
            const QString name = it.next().captured(1);
            EXPECT_TRUE(sources.contains(u'"' + name + u'"')) << "the program reads no " << name.toStdString() << ": " << line.toStdString();
        }
    EXPECT_GE(names, 8);
}

// The second PC's setup names every folder the File settings keep (the
// import folder, the two logs' folders and the move folder), each with the
// PC it must be: a folder left as copied from PC 1 is PC 1's.
TEST(UserGuideClaimsText, TheSecondPcsSetupNamesEveryFolderItSets)
{
    QStringList kept;
    static const QRegularExpression member(QStringLiteral("QString (\\w+FolderPath);"));
    for (auto it = member.globalMatch(ReadText(QStringLiteral(QTX_SOURCE_DIR "/src/qtxcommon/import_manager.h"))); it.hasNext();)
        kept << it.next().captured(1);
    ASSERT_GE(kept.size(), 4) << kept.join(u',').toStdString();
    QStringList items;
    for (const QString& line : Part(QStringLiteral("### Setting up the second PC"))) {
        if (line.startsWith(QStringLiteral("   - ")))
            items << line.trimmed().mid(2);
        else if (line.startsWith(QStringLiteral("     ")) && !items.isEmpty())
            items.last() += u' ' + line.trimmed();
    }
    int folders = 0;
    for (const QString& item : items) {
        if (!item.contains(QStringLiteral("folder")))
            continue;
        ++folders;
        EXPECT_TRUE(item.contains(QRegularExpression(QStringLiteral("\\bPC 2's own\\b|\\bPC 1 writes\\b"))))
            << "the setup does not say whose folder it is: " << item.toStdString();
    }
    EXPECT_EQ(folders, kept.size()) << "the File settings keep " << kept.join(u", ").toStdString()
                                    << "; the second PC's setup names " << folders << " folders";
}

} // namespace
