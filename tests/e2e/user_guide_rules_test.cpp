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
//    docs/ARCHITECTURE.md, rounded as the guide writes them;
//  - procedures: each numbered procedure's steps in the order the program
//    needs;
//  - symptoms: every symptom the program's messages and situations need is
//    in "When something went wrong";
//  - claims said once: a claim with a home part is not said a second time
//    elsewhere (a reference to its part is).

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "qtxcommon/import_rows_before.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_stored_rows.h"

namespace {

QString GuidePath()
{
    return qEnvironmentVariableIsSet("QTX_USER_GUIDE") ? qEnvironmentVariable("QTX_USER_GUIDE")
                                                       : QStringLiteral(QTX_SOURCE_DIR "/docs/USER-GUIDE.md");
}

QString ReadText(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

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
    static const QRegularExpression leastSaid(Re(QStringLiteral("\\bat least ") + kNum + QStringLiteral(" of (?:this|the) file's rows\\b")));
    static const QRegularExpression exactlyHalf(Re(QStringLiteral("\\bexactly half\\b[^.;:]*")));
    static const QRegularExpression example(
        Re(QStringLiteral("\\bfile of ") + kNum + QStringLiteral(" rows? holding ") + kNum + QStringLiteral(" of [^.;()]*?\\b") + kNum +
           QStringLiteral("\\b(?:\\s*\\([^)]*\\))?\\s+(?:is|counts as|are) (another file|this file|[^.;,]*)")));
    static const QRegularExpression untold(Re(QStringLiteral("\\bcannot be told\\b[^.]*?\\b(a single|one|two|three|\\d+) rows?\\b")));
    static const QRegularExpression aboutImports(Re(QStringLiteral("\\bstored\\b|\\bthis file\\b|\\bimport")));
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
            EXPECT_EQ(NumberOf(m.captured(1)).value_or(-1), least)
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
        for (auto it = untold.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const long long c = NumberOf(m.captured(1)).value_or(-1);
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
        {"MES_ROWSNEWERASK", "MES_ROWSSTOREDBEFOREASK",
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

} // namespace
