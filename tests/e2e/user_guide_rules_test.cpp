// The user's guide's rules of rows stored before, its figures, questions,
// procedures and symptoms, held against the program wherever the guide says
// them, by what they state rather than by the guide's words:
//  - the halves rule: the least count of shared rows, the share ("more than
//    half") of what an import stored and of this file, exactly half, the
//    worked examples and what cannot be told are what the program's
//    judgement (KinOfShares) decides for those counts;
//  - each question an import asks: the default the guide names for it is
//    the default button the program's code gives its box, and what each
//    answer is said to do is what the program's own text of the box says it
//    does (pass over, store, import nothing), the question told by the
//    nearest words that name it;
//  - newer values: the PC whose name sorts later holds the newer values of
//    one second, a rest or check file's values were read when the import
//    that wrote it began, as ValuesOlder decides;
//  - the memory's clock: no sentence ties the memory's times or its purge
//    to a PC's own clock (the purge reads the clock the PCs share);
//  - figures of the memory's size and cost (MB, s, millions of rows):
//    derived from the program's constants or from the measured figures of
//    docs/ARCHITECTURE.md (or derived in their sentence), rounded as the
//    guide writes them; a ratio in words beside the two figures it compares
//    is their ratio;
//  - the notes the PCs of a folder share lie in the error log's folder
//    wherever the guide names one in a folder;
//  - procedures: each numbered procedure's steps in the order the program
//    needs;
//  - symptoms: every symptom the program's messages and situations need is
//    in "When something went wrong";
//  - claims said once: a claim with a home part is not said a second time
//    elsewhere (a reference to its part is).

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "e2e/user_guide_files.h"
#include "qtxcommon/import_rows_before.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_stored_rows.h"

namespace {

QString SourceText(const char* File) { return ReadText(QStringLiteral(QTX_SOURCE_DIR "/") + QString::fromLatin1(File)); }

// A paragraph, a list item or a table row of the guide's prose, its lines
// joined, under the part (its nearest heading) it stands in.
struct TUnit
{
    QString Part; // the heading line
    QString Text;
    bool Item = false; // a list item (numbered or not)
    bool Numbered = false;
    int Line = 0;
};

std::vector<TUnit> Units()
{
    std::vector<TUnit> units;
    QString part;
    bool fenced = false, open = false;
    int lineNo = 0;
    static const QRegularExpression item(QStringLiteral("^\\s*(?:([-*])|(\\d+)\\.) "));
    for (const QString& line : ReadText(GuidePath()).split(u'\n')) {
        ++lineNo;
        if (line.startsWith(QStringLiteral("```"))) {
            fenced = !fenced;
            open = false;
            continue;
        }
        if (fenced || line.startsWith(QStringLiteral("<!--")))
            continue;
        if (line.startsWith(u'#')) {
            part = line.trimmed();
            open = false;
            continue;
        }
        if (line.trimmed().isEmpty()) {
            open = false;
            continue;
        }
        const auto m = item.match(line);
        if (!open || m.hasMatch() || line.startsWith(u'|')) {
            units.push_back({part, QString(), m.hasMatch(), m.hasMatch() && !m.captured(2).isEmpty(), lineNo});
            open = !line.startsWith(u'|');
        }
        units.back().Text += u' ' + line.trimmed();
    }
    for (TUnit& u : units)
        u.Text = u.Text.simplified();
    return units;
}

// The text with what it quotes in backticks (the program's own texts, which
// the message table's check holds) blanked, its length kept.
QString Unquoted(QString Text)
{
    static const QRegularExpression quoted(QStringLiteral("`[^`]*`"));
    for (auto it = quoted.globalMatch(Text); it.hasNext();) {
        const auto m = it.next();
        Text.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), u'_'));
    }
    return Text;
}

std::optional<long long> NumberOf(const QString& Word)
{
    static const std::map<QString, long long> words = {
        {"a single", 1}, {"one", 1},  {"single", 1}, {"two", 2},   {"three", 3}, {"four", 4}, {"five", 5},
        {"six", 6},      {"seven", 7}, {"eight", 8}, {"nine", 9},  {"ten", 10},  {"a", 1},    {"an", 1}};
    const QString w = Word.toLower().trimmed();
    if (const auto it = words.find(w); it != words.end())
        return it->second;
    bool ok = false;
    const long long n = QString(w).remove(u',').toLongLong(&ok);
    return ok ? std::optional<long long>(n) : std::nullopt;
}

const QString kNum = QStringLiteral("(a single|one|two|three|four|five|six|seven|eight|nine|ten|\\d[\\d,]*)");

QRegularExpression Re(const QString& Pattern)
{
    return QRegularExpression(Pattern, QRegularExpression::CaseInsensitiveOption);
}

std::string Where(const TUnit& U) { return "line " + std::to_string(U.Line) + " (" + U.Part.toStdString() + "): " + U.Text.left(400).toStdString(); }

// ---- The halves rule ----------------------------------------------------------------------

TEST(UserGuideRules, TheHalvesRuleIsTheJudgementsOwnWhereverItIsSaid)
{
    // The program's rule, read from its judgement: the least count of this
    // file's rows an import must share, and the share of what it stored (and
    // of this file) beyond which it is this file's earlier import.
    int least = 0;
    for (int s = 1; s <= 10 && least == 0; ++s)
        if (KinOfShares(s, s, 1000) == TBeforeKin::ThisFile)
            least = s;
    ASSERT_GT(least, 0);
    const auto threshold = [](int R, int N) {
        for (int s = 2; s <= R; ++s)
            if (KinOfShares(s, R, N) == TBeforeKin::ThisFile)
                return s;
        return R + 1;
    };
    const int ofStored = threshold(100, 1000), ofFile = threshold(1000, 100);
    ASSERT_EQ(ofStored, ofFile) << "the rule's share is no longer one for both";

    static const std::map<QString, double> fractions = {
        {"half", 0.5},           {"a half", 0.5},        {"a third", 1.0 / 3}, {"one third", 1.0 / 3}, {"two thirds", 2.0 / 3},
        {"a quarter", 0.25},     {"three quarters", 0.75}, {"most", 0.5}};
    static const QRegularExpression share(
        Re(QStringLiteral("\\b(more than|over|at least|no less than|not less than)\\s+(half|a half|a third|one third|two thirds|a "
                          "quarter|three quarters|(\\d+)\\s?(?:%|percent))\\b")));
    static const QRegularExpression leastSaid(Re(QStringLiteral("\\bat least ") + kNum + QStringLiteral(" of (?:this|the) file's rows\\b|\\*s\\* is ") +
                                                 kNum + QStringLiteral(" or more\\b")));
    static const QRegularExpression exactlyHalf(Re(QStringLiteral("\\bexactly half\\b[^.;:]*")));
    static const QRegularExpression example(
        Re(QStringLiteral("\\bfile of ") + kNum + QStringLiteral(" rows? holding ") + kNum + QStringLiteral(" of [^.;()]*?\\b") + kNum +
           QStringLiteral("\\b(?:\\s*\\([^)]*\\))?\\s+(?:is|counts as|are) (another file|this file|[^.;,]*)")));
    static const QRegularExpression untold(Re(QStringLiteral("\\bcannot be told\\b[^.]*?\\b(a single|one|two|three|\\d+) rows?\\b|"
                                                            "\\bnot to be told\\b[^.;]*?\\*s\\* is (one|two|three|\\d+)\\b")));
    // A case of a table: "a new day's file of 4 parts, 2 of them equal to 2
    // of yesterday's 4 | another file's".
    static const QRegularExpression caseRow(
        Re(QStringLiteral("\\bfile of ") + kNum + QStringLiteral(" (?:rows|parts), ") + kNum + QStringLiteral(" of them equal to ") + kNum +
           QStringLiteral(" of [^|]*?\\b") + kNum + QStringLiteral("\\b[^|]*\\|\\s*(this file's|another file's|not to be told)")));
    static const QRegularExpression aboutImports(Re(QStringLiteral("\\bstored?\\b|\\bstores\\b|\\bthis file\\b|\\bfile's\\b|\\bimport")));
    int shares = 0, examples = 0, leasts = 0;
    for (const TUnit& u : Units()) {
        const QString text = Unquoted(u.Text);
        if (!aboutImports.match(text).hasMatch())
            continue;
        for (auto it = share.globalMatch(text); it.hasNext(); ++shares) {
            const auto m = it.next();
            const double f = m.captured(3).isEmpty() ? fractions.at(m.captured(2).toLower()) : m.captured(3).toDouble() / 100;
            const bool strict = Re(QStringLiteral("^(more than|over)$")).match(m.captured(1)).hasMatch();
            const int stated = strict ? static_cast<int>(std::floor(100 * f + 1e-9)) + 1 : static_cast<int>(std::ceil(100 * f - 1e-9));
            EXPECT_EQ(stated, ofStored) << "\"" << m.captured(0).toStdString()
                                        << "\": the program takes an import of 100 rows for this file's from " << ofStored
                                        << " of them (more than half), " << Where(u);
        }
        for (auto it = leastSaid.globalMatch(text); it.hasNext(); ++leasts) {
            const auto m = it.next();
            EXPECT_EQ(NumberOf(m.captured(1) + m.captured(2)).value_or(-1), least)
                << "\"" << m.captured(0).toStdString() << "\": the program asks for " << least << " of this file's rows, " << Where(u);
        }
        for (auto it = exactlyHalf.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            // Exactly half is not enough: 2 of 4 stored, in a file of 4.
            ASSERT_EQ(KinOfShares(2, 4, 4), TBeforeKin::OtherFile);
            EXPECT_TRUE(Re(QStringLiteral("\\b(?:not|no|never)\\b|another file")).match(m.captured(0)).hasMatch())
                << "exactly half is not more than half for the program: " << Where(u);
        }
        for (auto it = example.globalMatch(text); it.hasNext(); ++examples) {
            const auto m = it.next();
            const long long n = NumberOf(m.captured(1)).value_or(-1), s = NumberOf(m.captured(2)).value_or(-1),
                            r = NumberOf(m.captured(3)).value_or(-1);
            const TBeforeKin kin = KinOfShares(static_cast<int>(s), static_cast<int>(r), static_cast<int>(n));
            const QString said = m.captured(4).toLower();
            const QString program = kin == TBeforeKin::ThisFile ? QStringLiteral("this file") : kin == TBeforeKin::OtherFile ? QStringLiteral("another file") : QStringLiteral("cannot be told");
            EXPECT_TRUE(said.startsWith(program)) << "a file of " << n << " rows holding " << s << " of " << r
                                                  << " is " << program.toStdString() << " for the program: " << Where(u);
        }
        for (auto it = caseRow.globalMatch(text); it.hasNext(); ++examples) {
            const auto m = it.next();
            const int n = static_cast<int>(NumberOf(m.captured(1)).value_or(-1)), s = static_cast<int>(NumberOf(m.captured(3)).value_or(-1)),
                      r = static_cast<int>(NumberOf(m.captured(4)).value_or(-1));
            const TBeforeKin kin = KinOfShares(s, r, n);
            const QString said = m.captured(5).toLower();
            EXPECT_EQ(said.startsWith(QStringLiteral("this")) ? TBeforeKin::ThisFile : said.startsWith(QStringLiteral("another")) ? TBeforeKin::OtherFile : TBeforeKin::Untold, kin)
                << "a file of " << n << " rows holding " << s << " of " << r << " is judged otherwise by the program: " << Where(u);
        }
        for (auto it = untold.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const long long c = NumberOf(m.captured(1) + m.captured(2)).value_or(-1);
            EXPECT_EQ(KinOfShares(static_cast<int>(c), static_cast<int>(c), 1000), TBeforeKin::Untold)
                << "\"" << m.captured(0).toStdString() << "\": the program tells " << c << " rows of an import apart, " << Where(u);
        }
    }
    EXPECT_GE(shares, 2) << "the guide states the rule's share nowhere";
    EXPECT_GE(leasts, 1) << "the guide states the rule's least count nowhere";
    EXPECT_GE(examples, 1) << "the guide gives the rule no worked example";
}

// ---- Questions: defaults and answers ------------------------------------------------------

struct TQuestion
{
    const char* Key;    // its text in the resources
    const char* BoxKey; // the key the box's code asks with (the box it is a group of)
    const char* Cue;    // words that name it
};

const std::vector<TQuestion>& Questions()
{
    static const std::vector<TQuestion> questions = {
        {"MES_ROWSSTOREDBEFOREASK", "MES_ROWSSTOREDBEFOREASK",
         "\\bstored before\\b|Rows of this file that imports|\\bthe question about rows stored\\b"},
        {"MES_ROWSNEWERASK", "MES_ROWSNEWERASK",
         "values were read after|\\bnewer values\\b|\\bset(?:ting)? (?:those|the) parts back\\b|\\bOlder values\\b"},
        {"MES_ROWSUNTOLDASK", "MES_ROWSUNTOLDASK",
         "\\btoo few of them\\b|\\b(?:cannot|could not|can't) tell\\b|\\bcannot be told\\b"},
        {"MES_CHECKROWSUNDECIDABLEASK", "MES_CHECKROWSUNDECIDABLEASK",
         "\\b(?:cannot|could not) be decided\\b|\\bnothing can prove\\b|\\bno later import can decide\\b"},
        // Close's question: its answers are held by the claims' check.
        {nullptr, nullptr, "\\bClose\\b|\\bStop it\\b|\\bstops the import\\b"},
    };
    return questions;
}

QString ProgramText(const QString& Key)
{
    const QString key = Key + u'=';
    for (const QString& line : SourceText("resources/SetUp/Resource.txt").split(u'\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed();
    return QString();
}

// What an answer's words say it does: the first of these they state.
QString EffectOf(const QString& Words)
{
    static const std::vector<std::pair<QString, QRegularExpression>> effects = {
        {"nothing", Re(QStringLiteral("\\bimports? nothing\\b|\\bimport nothing\\b|\\bnothing (?:is|was|goes|gets) (?:imported|in|stored)\\b"))},
        {"pass over", Re(QStringLiteral("\\bpass(?:es|ed|ing)? (?:\\w+ ){0,3}over\\b|\\bnoted stored\\b|\\bskip"))},
        {"store", Re(QStringLiteral("\\b(?:are|is|be|get|gets|were) (?!noted\\b)(?:\\w+ )?(?:imported|stored)\\b(?! before)|\\b(?:stores?|adds?) "
                                    "(?:them|it|those rows|each of them)\\b|\\bimports? (?:them|those rows|each of them)\\b|\\(stored\\)|\\bstored (?:again|as well)\\b"))},
    };
    qsizetype first = -1;
    QString effect;
    for (const auto& [name, re] : effects) {
        const auto m = re.match(Words);
        if (m.hasMatch() && (first < 0 || m.capturedStart() < first)) {
            first = m.capturedStart();
            effect = name;
        }
    }
    return effect;
}

// The answers a text names, each with the words up to the next answer.
struct TAnswerSaid
{
    QString Answer;
    qsizetype Start = 0, At = 0;
    QString Words;
    bool Default = false;
};

std::vector<TAnswerSaid> AnswersIn(const QString& Text, bool Plain)
{
    static const QRegularExpression named(QStringLiteral(
        "\\*\\*(Yes|No to All|No|Cancel)\\*\\*|(?<!\\*)\\*(Yes|No to All|No|Cancel)\\*(?!\\*)|\\banswer(?:ed|ing|s)? "
        "(Yes|No to All|No|Cancel)\\b|\\b(Yes|No to All|No|Cancel)(?=:|,? \\(?the default\\b| is the default\\b)"));
    static const QRegularExpression plainNamed(QStringLiteral("(?:^|[.;>]\\s*)(Yes|No to All|No|Cancel)(?: \\(the default\\))?:"));
    static const QRegularExpression isDefault(QStringLiteral("^[*:]*(?:,? \\(?the default\\b| is the default\\b)"));
    std::vector<TAnswerSaid> said;
    const QRegularExpression& re = Plain ? plainNamed : named;
    for (auto it = re.globalMatch(Text); it.hasNext();) {
        const auto m = it.next();
        QString answer;
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            answer += m.captured(i);
        said.push_back({answer, m.capturedStart(), m.capturedEnd(), QString(), false});
        said.back().Default = Plain ? m.captured(0).contains(QStringLiteral("default"))
                                    : isDefault.match(Text.mid(m.capturedEnd(), 40)).hasMatch();
    }
    static const QRegularExpression defaultAside(QStringLiteral("\\(the default\\b"));
    for (std::size_t i = 0; i < said.size(); ++i) {
        const qsizetype end = i + 1 < said.size() ? said[i + 1].Start : Text.size();
        said[i].Words = Text.mid(said[i].At, end - said[i].At);
        // An answer's words end with its sentence.
        static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](?=\\s+[A-Z*\"(]|$)"));
        if (const auto m = sentenceEnd.match(said[i].Words); m.hasMatch())
            said[i].Words.truncate(m.capturedEnd());
        // "(the default: ...)" among its words names it the default too.
        said[i].Default = said[i].Default || defaultAside.match(said[i].Words).hasMatch();
    }
    return said;
}

// The default button the program's code gives the box it asks with Key:
// the buttons and the default index of the first box shown after the text
// is made.
QString DefaultOfBox(const QString& Key)
{
    static const QRegularExpression dlg(QStringLiteral("gloOrvelLib_MessageDlg\\([^;]*?,\\s*(\\d+)\\)"));
    static const QRegularExpression buttons(QStringLiteral("\\{(mb[A-Za-z]+(?:,\\s*mb[A-Za-z]+)*)\\}"));
    static const std::map<QString, QString> names = {
        {"mbYes", "Yes"}, {"mbNo", "No"}, {"mbCancel", "Cancel"}, {"mbNoToAll", "No to All"}, {"mbOK", "OK"}};
    for (const char* file : {"src/qtxcommon/frm_base_import_run.cpp", "src/qtxcommon/frm_base_import.cpp",
                             "src/qtxcommon/frm_base_import_newer.cpp", "src/qtxcommon/frm_base_import_open.cpp"}) {
        const QString code = SourceText(file);
        const qsizetype at = code.indexOf(QStringLiteral("QStringLiteral(\"") + Key + QStringLiteral("\")"));
        if (at < 0)
            continue;
        const auto d = dlg.match(code, at);
        if (!d.hasMatch())
            continue;
        const QString between = code.mid(at, d.capturedEnd() - at);
        QString list;
        for (auto it = buttons.globalMatch(between); it.hasNext();)
            if (list.isEmpty())
                list = it.next().captured(1);
            else
                it.next();
        const QStringList b = list.split(u',', Qt::SkipEmptyParts);
        const int index = d.captured(1).toInt();
        if (index < b.size())
            return names.count(b[index].trimmed()) ? names.at(b[index].trimmed()) : QString();
    }
    return QString();
}

TEST(UserGuideRules, EachQuestionsDefaultAndAnswersAreTheProgramsWhereverTheyAreSaid)
{
    // The program: each question's default button and what its own text
    // says each answer does.
    std::map<QString, QString> defaults;
    std::map<QString, std::map<QString, QString>> does;
    for (const TQuestion& q : Questions()) {
        if (!q.Key)
            continue;
        const QString key = QString::fromLatin1(q.Key);
        defaults[key] = DefaultOfBox(QString::fromLatin1(q.BoxKey));
        ASSERT_FALSE(defaults[key].isEmpty()) << "no box asks with " << q.BoxKey;
        const QString text = ProgramText(key);
        ASSERT_FALSE(text.isEmpty()) << q.Key;
        for (const TAnswerSaid& a : AnswersIn(text, true)) {
            const QString effect = EffectOf(a.Words);
            if (!effect.isEmpty() && !does[key].count(a.Answer))
                does[key][a.Answer] = effect;
            if (a.Default) {
                EXPECT_EQ(a.Answer.toStdString(), defaults[key].toStdString()) << "the program's text of " << q.Key << " names another default";
            }
        }
        EXPECT_GE(does[key].size(), 3u) << q.Key << ": " << text.toStdString();
    }
    EXPECT_EQ(defaults["MES_ROWSUNTOLDASK"].toStdString(), "Yes");
    EXPECT_EQ(defaults["MES_CHECKROWSUNDECIDABLEASK"].toStdString(), "Cancel");

    // The guide: each answer it names belongs to the question named last
    // before it in its paragraph (or in the paragraph a list item follows).
    int defaultsSaid = 0, effectsSaid = 0;
    std::map<QString, int> perQuestion;
    const char* carried = nullptr;
    for (const TUnit& u : Units()) {
        // A list item keeps the question of the paragraph or item before it.
        if (!u.Item)
            carried = nullptr;
        const QString text = Unquoted(u.Text);
        // Cues are read in the whole text, quotes too (a table row's quoted
        // question names it).
        std::vector<std::pair<qsizetype, const TQuestion*>> cues;
        for (const TQuestion& q : Questions())
            for (auto it = Re(QString::fromLatin1(q.Cue)).globalMatch(u.Text); it.hasNext();)
                cues.emplace_back(it.next().capturedStart(), &q);
        std::sort(cues.begin(), cues.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        const TQuestion* before = nullptr;
        for (const TQuestion& q : Questions())
            if (carried && q.Cue == carried)
                before = &q;
        for (const TAnswerSaid& a : AnswersIn(text, false)) {
            const TQuestion* q = before;
            for (const auto& [at, cue] : cues)
                if (at < a.At)
                    q = cue;
            if (!q || !q->Key)
                continue;
            const QString key = QString::fromLatin1(q->Key);
            ++perQuestion[key];
            if (a.Default) {
                ++defaultsSaid;
                EXPECT_EQ(a.Answer.toStdString(), defaults[key].toStdString())
                    << "the default of the question " << q->Key << " is " << defaults[key].toStdString() << ": " << Where(u);
            }
            const QString effect = EffectOf(a.Words);
            if (effect.isEmpty() || !does[key].count(a.Answer))
                continue;
            ++effectsSaid;
            EXPECT_EQ(effect.toStdString(), does[key][a.Answer].toStdString())
                << "**" << a.Answer.toStdString() << "** to the question " << q->Key << " is said to " << effect.toStdString()
                << "; the program's text says it does \"" << does[key][a.Answer].toStdString() << "\": " << Where(u);
        }
        if (!cues.empty())
            carried = cues.back().second->Cue;
    }
    EXPECT_GE(defaultsSaid, 4);
    EXPECT_GE(effectsSaid, 8);
    for (const char* key : {"MES_ROWSSTOREDBEFOREASK", "MES_ROWSUNTOLDASK", "MES_CHECKROWSUNDECIDABLEASK"})
        EXPECT_GE(perQuestion[QString::fromLatin1(key)], 2) << "the guide says little of the answers to " << key;
}

// The questions a text says were answered ("the question about … was
// answered"), by the cues that name them: each clause before an
// "answered" names at most one.
std::set<QString> QuestionsSaidAnswered(const QString& Text)
{
    static const QRegularExpression answered(QStringLiteral("\\banswered\\b"));
    static const QRegularExpression clauseEnd(QStringLiteral("[,;:.()]|\\bor\\b|\\band\\b"));
    std::set<QString> said;
    for (auto it = answered.globalMatch(Text); it.hasNext();) {
        const qsizetype at = it.next().capturedStart();
        qsizetype from = 0;
        for (auto e = clauseEnd.globalMatch(Text.left(at)); e.hasNext();)
            from = e.next().capturedEnd();
        const QString clause = Text.mid(from, at - from);
        for (const TQuestion& q : Questions())
            if (q.Key && Re(QString::fromLatin1(q.Cue)).match(clause).hasMatch())
                said.insert(QString::fromLatin1(q.Key));
    }
    return said;
}

// A row's text that says which answers it follows ("It was passed over as
// the question about rows stored before was answered"): wherever the guide
// says what brings that text (its symptom, its row of the message table),
// the questions it says were answered are among those the program's text
// names. (A careless edit: the row that equals another file's said to
// follow the question about rows the program cannot tell, answered, whose
// rows show the text of this file's rows instead.)
TEST(UserGuideRules, ARowsTextFollowsOnlyTheAnswersTheProgramsTextNames)
{
    struct TRowText
    {
        const char* Key;
        const char* Lead; // how the guide quotes it
    };
    const TRowText texts[] = {{"MES_ROWEQUALPASSEDOVER", "Passed over: this row equals a row"}};
    for (const TRowText& t : texts) {
        const QString program = ProgramText(QString::fromLatin1(t.Key));
        ASSERT_FALSE(program.isEmpty()) << t.Key;
        const std::set<QString> named = QuestionsSaidAnswered(program);
        ASSERT_FALSE(named.empty()) << t.Key << " names no question answered: " << program.toStdString();
        int places = 0;
        for (const TUnit& u : Units()) {
            // Its symptom, or its row of the message table: what follows its
            // quote (the table row's own quote blanked).
            const qsizetype at = u.Text.indexOf(QString::fromLatin1(t.Lead));
            if (at < 0 || at > 40)
                continue;
            ++places;
            for (const QString& q : QuestionsSaidAnswered(Unquoted(u.Text)))
                EXPECT_TRUE(named.count(q)) << "\"" << t.Lead << " …\" is said to follow " << q.toStdString()
                                            << " answered; the program's text names only what it follows: " << Where(u);
        }
        EXPECT_GE(places, 1) << "the guide says nowhere what brings \"" << t.Lead << " …\"";
    }
}

// ---- Newer values and the memory's clock --------------------------------------------------

TEST(UserGuideRules, NewerValuesAreThoseTheProgramTakesForNewerWhereverTheyAreSaid)
{
    // The program: of one second, the PC whose name sorts later holds the
    // newer values; a rest file's values were read when its writer began.
    const QString second = QStringLiteral("20270104-090000");
    const bool olderOfFirst = ValuesOlder(QStringLiteral("a.csv"), second, QStringLiteral("pc-1"), second, QStringLiteral("pc-2"));
    const bool olderOfLater = ValuesOlder(QStringLiteral("a.csv"), second, QStringLiteral("pc-2"), second, QStringLiteral("pc-1"));
    ASSERT_NE(olderOfFirst, olderOfLater);
    const bool laterNewer = olderOfFirst;
    ASSERT_TRUE(ValuesOlder(QStringLiteral("parts-rest-20270104-090000.csv"), QStringLiteral("20270104-100000"), QStringLiteral("pc-1"),
                            QStringLiteral("20270104-093000"), QStringLiteral("pc-1")))
        << "a rest file's values are no longer those its writer read";
    ASSERT_FALSE(ValuesOlder(QStringLiteral("parts.csv"), QStringLiteral("20270104-100000"), QStringLiteral("pc-1"),
                             QStringLiteral("20270104-093000"), QStringLiteral("pc-1")));

    static const QRegularExpression sortRule(
        Re(QStringLiteral("\\bwhose name sorts (later|last|after|earlier|first|before)\\b[^.;]*?\\b(newer|older)\\b")));
    static const QRegularExpression sortExample(QStringLiteral("`([^`]+)` (after|before) `([^`]+)`"));
    static const QRegularExpression readWhen(Re(QStringLiteral("\\bvalues\\s+(?:were|are|was) read when ([^.;(]*)")));
    static const QRegularExpression byWhen(
        Re(QStringLiteral("\\b(not )?by when (?:each|its|the|a) (?:file's )?(?:values|rows) (?:were|was|are) (read|stored)\\b")));
    int rules = 0, reads = 0;
    for (const TUnit& u : Units()) {
        for (auto it = sortRule.globalMatch(u.Text); it.hasNext(); ++rules) {
            const auto m = it.next();
            const bool later = Re(QStringLiteral("^(later|last|after)$")).match(m.captured(1)).hasMatch();
            const bool newer = m.captured(2).toLower() == u"newer";
            EXPECT_EQ(later == newer, laterNewer) << "of one second, the PC whose name sorts " << (laterNewer ? "later" : "earlier")
                                                  << " holds the newer values for the program: " << Where(u);
            for (auto e = sortExample.globalMatch(u.Text, m.capturedStart()); e.hasNext();) {
                const auto x = e.next();
                const int order = QString::compare(x.captured(1), x.captured(3));
                EXPECT_TRUE(x.captured(2) == u"after" ? order > 0 : order < 0) << "\"" << x.captured(0).toStdString() << "\" does not sort so: " << Where(u);
            }
        }
        if (!Re(QStringLiteral("\\brest\\b|\\bcheck file")).match(u.Text).hasMatch())
            continue;
        for (auto it = readWhen.globalMatch(u.Text); it.hasNext(); ++reads) {
            const QString when = it.next().captured(1);
            EXPECT_TRUE(Re(QStringLiteral("\\bwrote\\b|\\bbeg[au]n\\b|\\bstarted\\b|\\bits name\\b")).match(when).hasMatch() &&
                        !Re(QStringLiteral("\\b(?:is|was|are|were|gets?) (?:imported|stored)\\b|\\bclicked\\b")).match(when).hasMatch())
                << "a rest or check file's values were read when the import that wrote it began (ValuesOlder): \"" << when.toStdString()
                << "\", " << Where(u);
        }
        for (auto it = byWhen.globalMatch(u.Text); it.hasNext();) {
            const auto m = it.next();
            EXPECT_EQ(m.captured(1).isEmpty(), m.captured(2).toLower() == u"read")
                << "which values are newer goes by when they were read, not stored: " << Where(u);
        }
    }
    EXPECT_GE(rules, 1) << "the guide says nowhere which PC's values of one second are the newer";
    EXPECT_GE(reads, 1) << "the guide says nowhere when a rest file's values were read";
}

TEST(UserGuideRules, TheMemorysTimesAreTheSharedClockWhereverTheyAreSaid)
{
    // The purge reads the clock the PCs share, never the PC's own.
    const QString purge = SourceText("src/qtxcommon/import_stored_rows_purge.cpp");
    ASSERT_TRUE(purge.contains(QStringLiteral("SharedNow()")));
    ASSERT_FALSE(purge.contains(QRegularExpression(QStringLiteral("QDateTime::current|currentMSecsSinceEpoch|currentSecsSinceEpoch"))));
    static const QRegularExpression scope(
        Re(QStringLiteral("\\.qtxstored|\\bmonth's file|\\bmonths' files|\\brows stored\\b|\\bstored before\\b|\\bmemory\\b|\\bnewer\\b")));
    static const QRegularExpression pcClock(
        Re(QStringLiteral("\\b(?:by|on|from|with|against|after|to|is|are) (?:this|the|each|one|a|its|every|their|that|any) PC's (?:own )?"
                          "(?:clock|time)\\b|\\bPC's own (?:clock|time)\\b|\\blocal (?:clock|time)\\b")));
    static const QRegularExpression exempt(
        Re(QStringLiteral("\\b(?:never|not|no|nor|without)\\b|\\bolder program|\\bearlier version|\\bbefore this version|\\bstamps? by")));
    static const QRegularExpression clause(QStringLiteral("[.;:(][^.;:(]*$"));
    int said = 0;
    for (const TUnit& u : Units()) {
        const QString text = Unquoted(u.Text);
        if (!scope.match(text).hasMatch())
            continue;
        for (auto it = pcClock.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const QString before = text.left(m.capturedStart());
            const auto c = clause.match(before);
            const QString own = c.hasMatch() ? c.captured(0) : before;
            EXPECT_TRUE(exempt.match(own + m.captured(0)).hasMatch())
                << "\"" << m.captured(0).toStdString() << "\": the memory's times and its purge are the shared (server's) clock: " << Where(u);
        }
        said += Re(QStringLiteral("\\brows' own (?:age|times?)\\b|\\bapplication server's time\\b")).match(text).hasMatch() ? 1 : 0;
    }
    EXPECT_GE(said, 1) << "the guide says nowhere which clock the memory keeps";
}

// The sentence around a place of a text.
QString SentenceOf(const QString& Text, qsizetype At)
{
    static const QRegularExpression end(QStringLiteral("[.;](?=\\s|$)"));
    return SentenceAround(Text, At, end);
}

// A part's serial is proof only with what else the save gave the part (its
// step ids, its part number): the program numbers a new part after the
// order's last, so a save never stored leaves its serial to the next part.
TEST(UserGuideRules, ASerialAloneIsNoProofWhereverItIsSaid)
{
    static const QRegularExpression alone(Re(QStringLiteral("\\bserial\\b[^.;:]*\\b(?:alone|by itself|on its own|only)\\b[^.;:]*")));
    static const QRegularExpression denied(Re(QStringLiteral("\\b(?:no|not|never|nothing|cannot)\\b")));
    int said = 0;
    for (const TUnit& u : Units())
        for (auto it = alone.globalMatch(Unquoted(u.Text)); it.hasNext(); ++said) {
            const QString claim = it.next().captured(0);
            EXPECT_TRUE(denied.match(claim).hasMatch()) << "a part's serial alone proves no save stored: " << Where(u);
        }
    EXPECT_GE(said, 1) << "the guide says nowhere that a serial alone is no proof";
}

// A size the sentence derives from its own figures: "N bytes a row" times
// "M rows".
bool InSentenceProduct(const QString& Sentence, double Value, double Scale)
{
    static const QRegularExpression perRow(QStringLiteral("\\b(\\d[\\d,]*) bytes (?:a|per) row\\b"));
    static const QRegularExpression rows(QStringLiteral("\\b(\\d[\\d,]*) (?:rows|parts)\\b"));
    for (auto a = perRow.globalMatch(Sentence); a.hasNext();) {
        const double bytes = QString(a.next().captured(1)).remove(u',').toDouble();
        for (auto b = rows.globalMatch(Sentence); b.hasNext();) {
            const double n = QString(b.next().captured(1)).remove(u',').toDouble();
            if (std::abs(std::round(bytes * n / 1e6 * Scale) / Scale - Value) < 1e-9)
                return true;
        }
    }
    return false;
}

// A size measured and written in docs/ARCHITECTURE.md, beside what the
// guide's sentence speaks of (two of its long words or figures of thousands).
bool MeasuredInArchitecture(const QString& Architecture, const QString& Sentence, double Value, double Scale)
{
    static const QRegularExpression size(QStringLiteral("(?<![\\w.,])(\\d+(?:\\.\\d+)?) MB\\b"));
    static const QRegularExpression token(QStringLiteral("\\b(?:[A-Za-z]{7,}|\\d{1,3}(?:,\\d{3})+)\\b"));
    QSet<QString> words;
    for (auto it = token.globalMatch(Sentence); it.hasNext();)
        words.insert(it.next().captured(0).toLower());
    for (auto it = size.globalMatch(Architecture); it.hasNext();) {
        const auto m = it.next();
        if (std::abs(std::round(m.captured(1).toDouble() * Scale) / Scale - Value) > 1e-9)
            continue;
        int shared = 0;
        QSet<QString> seen;
        const QString around = Architecture.mid(std::max<qsizetype>(0, m.capturedStart() - 300), 600);
        for (auto t = token.globalMatch(around); t.hasNext();) {
            const QString w = t.next().captured(0).toLower();
            if (words.contains(w) && !seen.contains(w)) {
                seen.insert(w);
                ++shared;
            }
        }
        if (shared >= 2)
            return true;
    }
    return false;
}

// ---- Figures ------------------------------------------------------------------------------

// A figure of the memory: a value the guide rounds as it writes it.
struct TMeasure
{
    const char* Unit; // "MB", "s", "million rows"
    double Value;
    const char* Context; // a pattern its sentence matches
    const char* What;
};

TEST(UserGuideRules, EveryFigureOfSizeAndTimeIsTheProgramsOrMeasured)
{
    const QString architecture = SourceText("docs/ARCHITECTURE.md").simplified();
    const auto measured = [&](const char* Pattern, int Group = 1) {
        const auto m = QRegularExpression(QString::fromLatin1(Pattern)).match(architecture);
        EXPECT_TRUE(m.hasMatch()) << "docs/ARCHITECTURE.md no longer gives " << Pattern;
        return m.captured(Group).toDouble();
    };
    const double firstLook = measured("(\\d+\\.\\d) MB read against (\\d+\\.\\d) MB", 1);
    const double emptyLook = measured("(\\d+\\.\\d) MB read against (\\d+\\.\\d) MB", 2);
    const double memoryMB = measured("rows, (\\d+) MB, 236 bytes a row");
    const double memoryRows = measured("(\\d+\\.\\d+) million rows");
    const double peak = measured("a peak of (\\d+) MB against (\\d+) MB \\(1\\.\\d+ times; before", 1);
    const double emptyPeak = measured("a peak of (\\d+) MB against (\\d+) MB \\(1\\.\\d+ times; before", 2);
    const double cpu = measured("(\\d+\\.\\d) s of CPU against (\\d+\\.\\d) s with an empty memory", 1);
    const double emptyCpu = measured("(\\d+\\.\\d) s of CPU against (\\d+\\.\\d) s with an empty memory", 2);
    const double indexBytes = measured("an index of (\\d+\\.\\d) bytes a row");
    const double month = 10000.0 * 30; // a busy site's month: 10,000 rows a day, 30 days
    const std::vector<TMeasure> figures = {
        {"million rows", double(kStoredRowsMaxBytes) / kStoredRowBytes / 1e6, "refused|month's file", "the rows a month's file holds before it is refused"},
        {"MB", month * kStoredRowBytes / 1e6, "a month|rows a day", "a busy month's file"},
        {"MB", month * (kStoredRowIndexBytes + kStoredRowPartIndexBytes) / 1e6, "index|that month", "a busy month's index"},
        {"MB", firstLook, "first import|reads about", "the first look's bytes read, measured"},
        {"MB", emptyLook, "with none|where it reads", "the bytes read with an empty memory, measured"},
        {"MB", memoryMB, "four months|months' files|of the files|reads those", "the measured memory of four months"},
        {"MB", peak, "memory", "the peak memory of the first import after an update, measured"},
        {"MB", emptyPeak, "memory|against", "the peak memory with an empty memory, measured"},
        {"MB", memoryRows * 1e6 * indexBytes / 1e6, "indexes it writes|those four months", "the index the first import after an update writes"},
        {"s", cpu - emptyCpu, "more CPU", "the CPU the first import after an update takes more"},
    };
    // Exempt: a range estimated for a busy PC, and the box's waits quoted.
    static const QRegularExpression figure(
        QStringLiteral("(?<![\\w.,+-])(\\d+(?:\\.\\d+)?)(?: (million))? ?(MB|kB|GB|s|rows?)\\b(?!-)"));
    int found = 0;
    for (const TUnit& u : Units()) {
        const QString text = Unquoted(u.Text);
        for (auto it = figure.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            QString unit = m.captured(3);
            if (unit.startsWith(QStringLiteral("row"))) {
                if (m.captured(2).isEmpty())
                    continue; // rows in digits: the figures' check of the claims
                unit = QStringLiteral("million rows");
            } else if (!m.captured(2).isEmpty()) {
                continue;
            }
            // Seconds of the memory's cost (the waits and retries are the
            // claims' figures), but an estimated range for a busy PC.
            if (unit == u"s" && (!Re(QStringLiteral("\\bCPU\\b|\\bmemory\\b")).match(SentenceOf(text, m.capturedStart())).hasMatch() ||
                                 Re(QStringLiteral("\\d+-$")).match(text.left(m.capturedStart())).hasMatch()))
                continue;
            ++found;
            const QString stated = m.captured(1);
            const int decimals = stated.contains(u'.') ? static_cast<int>(stated.size() - stated.indexOf(u'.') - 1) : 0;
            const double value = stated.toDouble(), scale = std::pow(10.0, decimals);
            const QString sentence = text.mid(std::max<qsizetype>(0, m.capturedStart() - 160), 320);
            const bool known = std::any_of(figures.begin(), figures.end(), [&](const TMeasure& f) {
                return unit == QString::fromLatin1(f.Unit) && std::abs(std::round(f.Value * scale) / scale - value) < 1e-9 &&
                       Re(QString::fromLatin1(f.Context)).match(sentence).hasMatch();
            });
            const bool derived = known || (unit == u"MB" && (InSentenceProduct(SentenceOf(text, m.capturedStart()), value, scale) ||
                                                              MeasuredInArchitecture(architecture, sentence, value, scale)));
            EXPECT_TRUE(derived) << "\"" << m.captured(0).toStdString() << "\" is no figure the program's constants or the measured figures give: "
                               << Where(u);
        }
    }
    EXPECT_GE(found, 8);
}

// A ratio in words ("a third more", "twice", "1.5 times") beside the two
// figures it compares ("(106 MB against 73 MB)") is their ratio, within 5%.
TEST(UserGuideRules, ARatioInWordsIsTheRatioOfItsFigures)
{
    static const QRegularExpression ratio(Re(QStringLiteral(
        "\\b(a third|a quarter|half|two thirds|twice|(\\d+(?:\\.\\d+)?) times)( more| as much(?: again)?)?\\b[^.;]*?\\("
        "(\\d+(?:\\.\\d+)?) (MB|s|bytes) against (\\d+(?:\\.\\d+)?) (MB|s|bytes)\\b")));
    static const std::map<QString, double> words = {{"a third", 1.0 / 3}, {"a quarter", 0.25}, {"half", 0.5}, {"two thirds", 2.0 / 3}};
    int found = 0;
    for (const TUnit& u : Units())
        for (auto it = ratio.globalMatch(Unquoted(u.Text)); it.hasNext(); ++found) {
            const auto m = it.next();
            const QString word = m.captured(1).toLower();
            const bool more = !m.captured(3).trimmed().isEmpty() && m.captured(3).trimmed() != u"as much";
            double stated = word == u"twice" ? 2 : !m.captured(2).isEmpty() ? m.captured(2).toDouble() : words.at(word);
            if (words.count(word) && more)
                stated += 1;
            const double actual = m.captured(4).toDouble() / m.captured(6).toDouble();
            EXPECT_LT(std::abs(stated / actual - 1), 0.05)
                << "\"" << m.captured(0).toStdString() << "\": the figures' ratio is " << actual << ", not " << stated << ": " << Where(u);
        }
    EXPECT_GE(found, 1);
}

// ---- Procedures ---------------------------------------------------------------------------

// Each numbered procedure, by its part, and what each step opens with, in
// the order the program needs them.
struct TProcedure
{
    const char* Part;
    std::vector<const char*> Steps;
};

TEST(UserGuideRules, EachProceduresStepsAreInTheOrderTheProgramNeeds)
{
    const std::vector<TProcedure> procedures = {
        {"## Quick start", {"File settings", "Columns", "\\bOpen\\b", "\\bImport\\b", "summary"}},
        {"### Importing the rest", {"\\bCorrect\\b", "\\bCopy\\b", "\\bOpen\\b", "\\bfail again\\b|\\bnew rest file\\b"}},
        {"### The check file", {"\\bWait\\b", "\\bCopy\\b", "\\bname\\b.*File settings|File settings", "\\bOpen\\b", "\\bask\\b|cannot be decided", "\\bdoes not store\\b|\\bnot stored?\\b"}},
        {"### Setting up the second PC", {"\\bCopy\\b", "File settings", "Columns"}},
        {"### When the program of one PC ended during an import", {"\\bstart the program\\b|\\bGo to\\b", "\\bWait\\b", "\\bcheck file first\\b|\\bImport the check file\\b"}},
        {"## Without the rest file", {"\\btitle line\\b", "\\berror log quotes\\b", "\\bimport stopped\\b"}},
    };
    std::map<QString, std::vector<QString>> steps;
    for (const TUnit& u : Units())
        if (u.Numbered)
            steps[u.Part].push_back(u.Text);
    for (const TProcedure& p : procedures) {
        const auto& found = steps[QString::fromLatin1(p.Part)];
        ASSERT_GE(found.size(), p.Steps.size()) << p.Part << ": its steps are missing";
        for (std::size_t i = 0; i < p.Steps.size(); ++i) {
            EXPECT_TRUE(Re(QString::fromLatin1(p.Steps[i])).match(found[i].left(90)).hasMatch())
                << p.Part << ", step " << i + 1 << " should open with " << p.Steps[i] << ": " << found[i].left(200).toStdString();
        }
    }
}

// ---- Symptoms -----------------------------------------------------------------------------

// What a planner meets that "When something went wrong" must list: a text
// of the program (a pattern of it, which the resources must hold) or a
// situation.
struct TSymptom
{
    const char* Pattern;
    bool ProgramText;
};

TEST(UserGuideRules, EverySymptomTheProgramNeedsIsListed)
{
    const std::vector<TSymptom> symptoms = {
        {"\\bNG\\*? with no message", false},
        {"The order was not saved, so this row was not imported", true},
        {"may not have been saved: its save got no answer", true},
        {"is locked by another user", true},
        {"holds it and did not end", true},
        {"Passed over: this row went to the server", true},
        {"Passed over: this row was stored before", true},
        {"Passed over: this row equals a row", true},
        {"Rows of this file that imports stored before", true},
        {"too few of them for the program to tell", true},
        {"rows of this check file were stored cannot be decided", true},
        {"Whether this row was stored cannot be decided", true},
        {"kept file corrected went in", false},
        {"is too large for the server to save", true},
        {"imported the same file twice", false},
        {"The file did not move", false},
        {"A box at Open", false},
        {"The file is saved as UTF-8", true},
        {"holds bytes that are not valid in", true},
        {"is in use by another window or program", true},
        {"was imported by a run that did not end, so it is not imported again", true},
        {"was imported already and not every row of it was stored", true},
        {"is not opened: the import that wrote it read its rows with other settings", true},
        {"does not agree with the settings registered", true},
        {"by a program still running", true},
        {"holds no more", true},
        {"was found set aside by a move or delete that did not end", true},
        {"A box at Import", false},
        {"its record could not be written in the error log's folder", true},
        {"the list of rows stored before cannot be read or written", true},
        {"is not imported, since its import cannot be noted", true},
        {"is stored already, or waits for the check file that decides it", true},
        {"The record of this import could not be written, so the import stopped there", true},
        {"I stopped the import", false},
        {"killed, crashed, or the PC lost power", false},
        {"The program does not start", false},
        {"its text files are not in the folder", true},
        {"The time for the requests of the start has run out", true},
        {"The server sent nothing for", true},
    };
    // The program's texts: its resources and the texts its code writes.
    QString resources = SourceText("resources/SetUp/Resource.txt");
    for (QDirIterator it(QStringLiteral(QTX_SOURCE_DIR "/src"), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        resources += ReadText(it.next());
    QStringList listed;
    for (const TUnit& u : Units())
        if (u.Part == u"## When something went wrong" && u.Item)
            listed << u.Text;
    for (const TSymptom& s : symptoms) {
        const QRegularExpression re(QString::fromLatin1(s.Pattern));
        if (s.ProgramText) {
            EXPECT_TRUE(re.match(resources).hasMatch()) << "the program shows no such text any more: " << s.Pattern;
        }
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const QString& t) { return re.match(t).hasMatch(); }))
            << "\"When something went wrong\" lists no symptom of \"" << s.Pattern << "\"";
    }
}

// ---- Claims said once ---------------------------------------------------------------------

// A claim with its one home: its distinctive content (every pattern matched
// in one paragraph) stands nowhere else but in a reference to its home.
struct TClaimHome
{
    const char* Name;
    std::vector<const char*> Homes;
    std::vector<const char*> Content;
};

TEST(UserGuideRules, EachClaimIsSaidInItsHomeOnly)
{
    const std::vector<TClaimHome> claims = {
        {"the halves rule", {"### Rows stored before"},
         {"\\b(?:more than|over|under|less than|at least|exactly|not more than) (?:a )?half\\b|\\bhalf of (?:what|the rows|its rows|this file|that file)"}},
        {"the memory's size", {"### Rows stored before"}, {"\\b2\\.3 million\\b|\\b236 bytes\\b|\\b71 MB\\b|\\b\\d+ million rows\\b"}},
        {"one second's newer values by the PC's name", {"### Rows stored before"},
         {"\\bname sorts\\b|\\bsorts? (?:later|earlier|first|last)\\b|\\bPC (?:named|whose name)\\b[^.]*\\b(?:newer|wins|later)\\b"}},
        {"a part's serial alone proves nothing", {"## How a check file's rows are decided", "## Messages"},
         {"\\bserial\\b", "\\bproo?f\\b|\\bproves?\\b|\\bproven\\b|\\benough\\b"}},
        {"the purge of the months' files", {"### Rows stored before"},
         {"\\bmonth's file|\\bmonths' files|\\.qtxstored", "\\b(?:deleted|goes|purged|removed|kept)\\b", "\\b\\d+ days\\b"}},
        {"the first import after an update's cost", {"### Rows stored before", "## Messages"},
         {"\\b8 s\\b|\\b106 MB\\b|\\b73 MB\\b|\\bmore memory\\b|\\bmore CPU\\b"}},
    };
    for (const TUnit& u : Units()) {
        const QString text = Unquoted(u.Text);
        for (const TClaimHome& c : claims) {
            if (std::any_of(c.Homes.begin(), c.Homes.end(), [&](const char* h) { return u.Part == QString::fromLatin1(h); }))
                continue;
            if (!std::all_of(c.Content.begin(), c.Content.end(), [&](const char* p) { return Re(QString::fromLatin1(p)).match(text).hasMatch(); }))
                continue;
            const QString home = QString::fromLatin1(c.Homes.front()).section(u' ', 1);
            EXPECT_TRUE(text.contains(QStringLiteral("see \"") + home + u'"'))
                << c.Name << " is said again outside \"" << home.toStdString() << "\" (say it there, refer to it here): " << Where(u);
        }
    }
}

// ---- The memory's files -------------------------------------------------------------------

// The notes an import keeps for the PCs sharing the error log's folder (the
// rows stored, the saves sent, the files imported, the runs left, each
// run's record) lie in
// that folder: wherever the guide names one of them in a folder, it is the
// error log's.
TEST(UserGuideRules, TheSharedNotesLieInTheErrorLogsFolderWhereverTheyAreNamed)
{
    // The program's names of those notes.
    for (const auto& [file, name] : std::vector<std::pair<const char*, const char*>>{
             {"src/qtxcommon/import_stored_rows_lines.cpp", "\".qtxstored\""},
             {"src/qtxcommon/import_run_notes.cpp", "\".qtximported\""},
             {"src/qtxcommon/import_left_register.cpp", "\".qtxleft\""},
             {"src/qtxcommon/import_sent_saves.cpp", "\".qtxsent-\""},
             {"src/qtxcommon/import_run_settling.cpp", "\\\\.qtxrun-"}})
        ASSERT_TRUE(SourceText(file).contains(QString::fromLatin1(name))) << file << " names no " << name;
    static const QRegularExpression named(
        Re(QStringLiteral("`\\.qtx(?:stored|imported|left|sent|run)[^`]*`[^.;:]*?\\bin (?:the |each |a |its |their )?((?:[\\w'-]+ ){0,3}?)folder\\b")));
    int found = 0;
    for (const TUnit& u : Units())
        for (auto it = named.globalMatch(u.Text); it.hasNext(); ++found) {
            const auto m = it.next();
            EXPECT_TRUE(Re(QStringLiteral("^error log's $")).match(m.captured(1)).hasMatch())
                << "\"" << m.captured(0).toStdString() << "\": the program keeps it in the error log's folder: " << Where(u);
        }
    EXPECT_GE(found, 3);
}

} // namespace
