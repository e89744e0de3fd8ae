// The user's guide's claims said in words (where and when something is
// written, what an answer does, what a rule counts, what a file does, who
// frees what), each held by the table tests/e2e/data/guide-claims.txt: the
// places the guide says it, in its own words, and the program's fact it is
// held to. The check fails when the guide's words at a place no longer say
// the claim, or when the fact no longer holds.
//
// The table (UTF-8, read strictly: a line of any other form is an error
// naming it):
//   # a comment
//   claim NAME                 starts a claim; names are unique
//   at HEADING                 a place: the part under that heading line
//   at HEADING | LEAD          the list item of that part that begins LEAD
//                              (its bold marks left out), nested items too
//   says WORDS                 the guide says WORDS at the place above; the
//                              says of one "at HEADING" stand in one
//                              paragraph, list item or table row
//   fact text KEY: WORDS       the program's text KEY (its resources) says WORDS
//   fact code PATH: WORDS      the program's source PATH (src/, resources/)
//                              holds WORDS
//   fact test SUITE.NAME       a test of the program shows it (it runs in
//                              the suite, where the fact is its outcome)
//   fact kin S R N U: KIN      the judgement of rows stored before takes an
//                              import of s, r, N (u of the s without part
//                              number) for KIN: this, another or untold
//   fact older READ PC SINCE PC2: yes|no
//                              values read at READ (yyyymmdd-hhnnss) on PC
//                              are older than those read at SINCE on PC2
// WORDS are matched with every run of blanks as one blank; "[...]" stands
// for any words between (within the paragraph, or 2,000 characters of a
// source). Every claim has a place and a fact.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

#include "e2e/user_guide_files.h"
#include "qtxcommon/import_rows_before.h"
#include "qtxcommon/import_run_files.h"

namespace {

struct TPlace
{
    QString Heading;
    QString Lead; // empty: the whole part
    QStringList Words;
    int Line = 0;
};

struct TFact
{
    QString Kind;
    QString Subject;
    QString Words;
    int Line = 0;
};

struct TClaim
{
    QString Name;
    std::vector<TPlace> Places;
    std::vector<TFact> Facts;
    int Line = 0;
};

constexpr qsizetype kMaxTableBytes = 512 * 1024;

QString Normal(const QString& Text) { return Text.simplified(); }

// Reads the table: false with Error naming the line and what is wrong.
bool ReadClaims(const QByteArray& Bytes, std::vector<TClaim>& Claims, QString& Error)
{
    Claims.clear();
    if (Bytes.size() > kMaxTableBytes) {
        Error = QStringLiteral("the table is larger than %1 bytes").arg(kMaxTableBytes);
        return false;
    }
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(Bytes);
    if (decode.hasError()) {
        Error = QStringLiteral("the table is not UTF-8");
        return false;
    }
    static const QRegularExpression kinFact(QStringLiteral("^(\\d+) (\\d+) (\\d+) (\\d+): (this|another|untold)$"));
    static const QRegularExpression olderFact(
        QStringLiteral("^(\\d{8}-\\d{6}) (\\S+) (\\d{8}-\\d{6}) (\\S+): (yes|no)$"));
    static const QRegularExpression keyed(QStringLiteral("^(\\S+): (\\S.*)$"));
    static const QRegularExpression testName(QStringLiteral("^[A-Za-z_]\\w*\\.[A-Za-z_]\\w*$"));
    std::set<QString> names;
    const QStringList lines = text.split(u'\n');
    const auto fail = [&](int Line, const QString& What) {
        Error = QStringLiteral("line %1: %2").arg(Line).arg(What);
        return false;
    };
    const auto complete = [&]() {
        if (Claims.empty())
            return true;
        const TClaim& c = Claims.back();
        if (c.Places.empty())
            return fail(c.Line, QStringLiteral("claim %1 has no place").arg(c.Name));
        if (c.Facts.empty())
            return fail(c.Line, QStringLiteral("claim %1 has no fact").arg(c.Name));
        return true;
    };
    for (int i = 0; i < lines.size(); ++i) {
        const int no = i + 1;
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QString keyword = line.section(u' ', 0, 0), rest = line.section(u' ', 1).trimmed();
        if (rest.isEmpty())
            return fail(no, QStringLiteral("\"%1\" without its words").arg(keyword));
        if (keyword == u"claim") {
            if (!complete())
                return false;
            if (!names.insert(rest).second)
                return fail(no, QStringLiteral("claim %1 is named twice").arg(rest));
            Claims.push_back(TClaim{rest, {}, {}, no});
            continue;
        }
        if (Claims.empty())
            return fail(no, QStringLiteral("\"%1\" before any claim").arg(keyword));
        TClaim& claim = Claims.back();
        if (keyword == u"at") {
            if (!rest.startsWith(u'#'))
                return fail(no, QStringLiteral("a place is a heading line of the guide"));
            TPlace place;
            const qsizetype bar = rest.indexOf(QStringLiteral(" |"));
            place.Heading = bar < 0 ? rest : rest.left(bar).trimmed();
            place.Lead = bar < 0 ? QString() : Normal(rest.mid(bar + 2));
            place.Line = no;
            if (bar >= 0 && place.Lead.isEmpty())
                return fail(no, QStringLiteral("a list item's place without its first words"));
            claim.Places.push_back(place);
        } else if (keyword == u"says") {
            if (claim.Places.empty())
                return fail(no, QStringLiteral("\"says\" before the claim's place"));
            claim.Places.back().Words << Normal(rest);
        } else if (keyword == u"fact") {
            TFact fact{rest.section(u' ', 0, 0), {}, {}, no};
            const QString what = rest.section(u' ', 1).trimmed();
            if (fact.Kind == u"text" || fact.Kind == u"code") {
                const auto m = keyed.match(what);
                if (!m.hasMatch())
                    return fail(no, QStringLiteral("a %1 fact is \"NAME: WORDS\"").arg(fact.Kind));
                fact.Subject = m.captured(1);
                fact.Words = Normal(m.captured(2));
                if (fact.Kind == u"code" &&
                    (fact.Subject.contains(QStringLiteral("..")) ||
                     !(fact.Subject.startsWith(QStringLiteral("src/")) || fact.Subject.startsWith(QStringLiteral("resources/")))))
                    return fail(no, QStringLiteral("a code fact names a file of src/ or resources/, not %1").arg(fact.Subject));
            } else if (fact.Kind == u"test") {
                if (!testName.match(what).hasMatch())
                    return fail(no, QStringLiteral("a test fact names SUITE.NAME, not \"%1\"").arg(what));
                fact.Subject = what;
            } else if (fact.Kind == u"kin") {
                if (!kinFact.match(what).hasMatch())
                    return fail(no, QStringLiteral("a kin fact is \"S R N U: this|another|untold\", not \"%1\"").arg(what));
                fact.Subject = what;
            } else if (fact.Kind == u"older") {
                if (!olderFact.match(what).hasMatch())
                    return fail(no, QStringLiteral("an older fact is \"READ PC SINCE PC2: yes|no\", not \"%1\"").arg(what));
                fact.Subject = what;
            } else {
                return fail(no, QStringLiteral("no fact of the kind \"%1\"").arg(fact.Kind));
            }
            claim.Facts.push_back(fact);
        } else {
            return fail(no, QStringLiteral("\"%1\" is no keyword of the table").arg(keyword));
        }
    }
    return complete();
}

// WORDS as a pattern: blanks as any run of blanks, "[...]" as any text of
// at most Gap characters.
QRegularExpression WordsPattern(const QString& Words, int Gap)
{
    QStringList parts;
    for (const QString& part : Words.split(QStringLiteral("[...]")))
        parts << QRegularExpression::escape(part.trimmed()).replace(QStringLiteral("\\ "), QStringLiteral("\\s+"));
    return QRegularExpression(parts.join(QStringLiteral("[\\s\\S]{0,%1}?").arg(Gap)));
}

bool Says(const QString& Text, const QString& Words, int Gap)
{
    return WordsPattern(Words, Gap).match(Text).hasMatch();
}

// The guide's prose by the heading it stands under: its units (paragraphs,
// list items, table rows, each joined to one line) and its top-level list
// items with their nested ones.
struct TPart
{
    QStringList Units;
    QStringList Items;
};

std::map<QString, TPart> GuideParts(const QString& Guide)
{
    std::map<QString, TPart> parts;
    QString heading;
    QString unit, item;
    bool fenced = false, blank = false;
    static const QRegularExpression listLine(QStringLiteral("^(\\s*)(?:[-*]|\\d+\\.) "));
    const auto flushUnit = [&]() {
        if (!unit.trimmed().isEmpty())
            parts[heading].Units << Normal(unit);
        unit.clear();
    };
    const auto flushItem = [&]() {
        if (!item.trimmed().isEmpty())
            parts[heading].Items << Normal(item);
        item.clear();
    };
    for (const QString& line : Guide.split(u'\n')) {
        if (line.startsWith(QStringLiteral("```"))) {
            fenced = !fenced;
            flushUnit();
            continue;
        }
        if (fenced || line.startsWith(QStringLiteral("<!--")))
            continue;
        if (line.startsWith(u'#')) {
            flushUnit();
            flushItem();
            heading = line.trimmed();
            parts[heading];
            continue;
        }
        if (line.trimmed().isEmpty()) {
            flushUnit();
            blank = true;
            continue;
        }
        // A blank line ends a list item unless an indented paragraph of it
        // follows.
        if (blank && !line.startsWith(u' '))
            flushItem();
        blank = false;
        if (line.startsWith(u'|')) {
            flushUnit();
            flushItem();
            unit = line;
            flushUnit();
            continue;
        }
        if (const auto m = listLine.match(line); m.hasMatch()) {
            flushUnit();
            if (m.captured(1).isEmpty()) {
                flushItem();
                item = line.mid(m.capturedLength());
            } else {
                item += u' ' + line;
            }
            unit = line.mid(m.capturedLength());
            continue;
        }
        unit += u' ' + line;
        if (!item.isEmpty())
            item += u' ' + line;
    }
    flushUnit();
    flushItem();
    return parts;
}

QString WithoutBold(QString Text) { return Text.remove(QStringLiteral("**")); }

// The program's texts of its resources, by key.
std::map<QString, QString> ProgramTexts()
{
    std::map<QString, QString> texts;
    for (const QString& line : ReadText(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/Resource.txt")).split(u'\n'))
        if (const qsizetype eq = line.indexOf(u'='); eq > 0)
            texts.emplace(line.left(eq).trimmed(), Normal(line.mid(eq + 1)));
    return texts;
}

// The names of the program's tests, "SUITE.NAME".
std::set<QString> ProgramTests()
{
    std::set<QString> tests;
    static const QRegularExpression test(QStringLiteral("\\bTEST(?:_F|_P)?\\(\\s*(\\w+)\\s*,\\s*(\\w+)\\s*\\)"));
    for (QDirIterator it(QStringLiteral(QTX_SOURCE_DIR "/tests"), {QStringLiteral("*.cpp")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        for (auto m = test.globalMatch(ReadText(it.next())); m.hasNext();) {
            const auto found = m.next();
            tests.insert(found.captured(1) + u'.' + found.captured(2));
        }
    return tests;
}

// Whether the fact holds: empty, or what the program says or does instead.
QString FactFails(const TFact& Fact, const std::map<QString, QString>& Texts, const std::set<QString>& Tests)
{
    if (Fact.Kind == u"text") {
        const auto text = Texts.find(Fact.Subject);
        if (text == Texts.end())
            return QStringLiteral("the program has no text %1").arg(Fact.Subject);
        return Says(text->second, Fact.Words, 2000) ? QString()
                                                    : QStringLiteral("the program's text %1 does not say it: %2")
                                                          .arg(Fact.Subject, text->second);
    }
    if (Fact.Kind == u"code") {
        // A comment's words read across its lines.
        static const QRegularExpression commentLead(QStringLiteral("\\n[ \\t]*//+ ?"));
        const QString source = ReadText(QStringLiteral(QTX_SOURCE_DIR "/") + Fact.Subject).replace(commentLead, QStringLiteral("\n"));
        if (source.isEmpty())
            return QStringLiteral("the program has no source %1").arg(Fact.Subject);
        return Says(source, Fact.Words, 2000) ? QString() : QStringLiteral("%1 does not hold it").arg(Fact.Subject);
    }
    if (Fact.Kind == u"test")
        return Tests.count(Fact.Subject) ? QString() : QStringLiteral("the program has no test %1").arg(Fact.Subject);
    if (Fact.Kind == u"kin") {
        const QStringList f = Fact.Subject.split(QRegularExpression(QStringLiteral("[ :]+")));
        const TBeforeKin kin = KinOfShares(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
        const QString said = kin == TBeforeKin::ThisFile ? QStringLiteral("this")
                             : kin == TBeforeKin::OtherFile ? QStringLiteral("another")
                                                            : QStringLiteral("untold");
        return said == f[4] ? QString() : QStringLiteral("the program's judgement takes it for %1").arg(said);
    }
    if (Fact.Kind == u"older") {
        const QStringList f = Fact.Subject.split(QRegularExpression(QStringLiteral(":? ")));
        const bool older = ValuesOlder(QString(), QString(), QString(), f[0], f[1], f[2], f[3]);
        return older == (f[4] == u"yes") ? QString()
                                         : QStringLiteral("the program takes them for %1").arg(older ? "older" : "not older");
    }
    return QStringLiteral("no fact of the kind %1").arg(Fact.Kind);
}

} // namespace

TEST(UserGuideSaid, EachClaimSaidInWordsStandsAtItsPlacesAndHoldsInTheProgram)
{
    std::vector<TClaim> claims;
    QString error;
    QFile table(QStringLiteral(QTX_SOURCE_DIR "/tests/e2e/data/guide-claims.txt"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << "the table of claims is missing";
    ASSERT_TRUE(ReadClaims(table.read(kMaxTableBytes + 1), claims, error)) << "guide-claims.txt: " << error.toStdString();
    ASSERT_FALSE(claims.empty());

    const std::map<QString, TPart> parts = GuideParts(ReadText(GuidePath()));
    const std::map<QString, QString> texts = ProgramTexts();
    const std::set<QString> tests = ProgramTests();
    for (const TClaim& c : claims) {
        for (const TPlace& p : c.Places) {
            const auto part = parts.find(p.Heading);
            if (part == parts.end()) {
                ADD_FAILURE() << c.Name.toStdString() << ": the guide has no part \"" << p.Heading.toStdString() << "\"";
                continue;
            }
            if (!p.Lead.isEmpty()) {
                // The item that begins with its lead, every word said in it.
                const auto item = std::find_if(part->second.Items.begin(), part->second.Items.end(),
                                               [&](const QString& t) { return WithoutBold(t).startsWith(p.Lead); });
                if (item == part->second.Items.end()) {
                    ADD_FAILURE() << c.Name.toStdString() << ": \"" << p.Heading.toStdString() << "\" lists no \""
                                  << p.Lead.toStdString() << "\"";
                    continue;
                }
                for (const QString& w : p.Words)
                    EXPECT_TRUE(Says(*item, w, 2000)) << c.Name.toStdString() << ": \"" << p.Lead.toStdString()
                                                      << "\" no longer says \"" << w.toStdString() << "\"";
                continue;
            }
            const bool said = std::any_of(part->second.Units.begin(), part->second.Units.end(), [&](const QString& u) {
                return std::all_of(p.Words.begin(), p.Words.end(), [&](const QString& w) { return Says(u, w, 2000); });
            });
            EXPECT_TRUE(said) << c.Name.toStdString() << ": \"" << p.Heading.toStdString() << "\" no longer says \""
                              << p.Words.join(QStringLiteral("\" with \"")).toStdString() << "\" (table line " << p.Line
                              << ")";
        }
        for (const TFact& f : c.Facts) {
            const QString fails = FactFails(f, texts, tests);
            EXPECT_TRUE(fails.isEmpty()) << c.Name.toStdString() << ": the program's fact (table line " << f.Line
                                         << ") no longer holds: " << fails.toStdString();
        }
    }
}

// The table is read strictly: a line it cannot take stops the check,
// naming the line, rather than holding fewer claims than it lists.
TEST(UserGuideSaid, TheTableOfClaimsIsReadStrictly)
{
    const char* good = "claim a\nat ## Open\nsays words\nfact test Suite.Name\n";
    const struct
    {
        const char* What;
        QByteArray Table;
        const char* Error; // empty: read
    } cases[] = {
        {"a good claim", good, ""},
        {"comments and blank lines", QByteArray("# note\n\n") + good, ""},
        {"an unknown keyword", QByteArray(good) + "see there\n", "line 5: \"see\" is no keyword"},
        {"a fact of no kind", "claim a\nat ## Open\nsays w\nfact rule x: y\n", "line 4: no fact of the kind \"rule\""},
        {"says before a place", "claim a\nsays w\nat ## Open\nfact test S.N\n", "line 2: \"says\" before the claim's place"},
        {"a place that is no heading", "claim a\nat Open\nsays w\nfact test S.N\n", "line 2: a place is a heading"},
        {"a claim without fact", "claim a\nat ## Open\nsays w\nclaim b\nat ## Open\nsays w\nfact test S.N\n",
         "line 1: claim a has no fact"},
        {"a claim without place", "claim a\nfact test S.N\n", "line 1: claim a has no place"},
        {"a name twice", QByteArray(good) + good, "line 5: claim a is named twice"},
        {"a line before any claim", "at ## Open\n", "line 1: \"at\" before any claim"},
        {"a keyword without words", "claim a\nat ## Open\nsays\n", "line 3: \"says\" without its words"},
        {"a kin that is no count", "claim a\nat ## Open\nsays w\nfact kin 1 2 x 0: this\n", "line 4: a kin fact"},
        {"a kin without its verdict", "claim a\nat ## Open\nsays w\nfact kin 1 2 3 0\n", "line 4: a kin fact"},
        {"an older of another form", "claim a\nat ## Open\nsays w\nfact older 2027 pc-1 2027 pc-2: yes\n",
         "line 4: an older fact"},
        {"a code fact outside the program", "claim a\nat ## Open\nsays w\nfact code ../x.cpp: y\n", "line 4: a code fact"},
        {"a code fact of tests", "claim a\nat ## Open\nsays w\nfact code tests/x.cpp: y\n", "line 4: a code fact"},
        {"a text fact without words", "claim a\nat ## Open\nsays w\nfact text MES_X\n", "line 4: a text fact"},
        {"a test fact that names no test", "claim a\nat ## Open\nsays w\nfact test Suite\n", "line 4: a test fact"},
        {"an item's place without its lead", "claim a\nat ## Open | \nsays w\nfact test S.N\n",
         "line 2: a list item's place"},
        {"bytes that are not UTF-8", QByteArray(good) + "# \xff\n", "not UTF-8"},
        {"a table too large", QByteArray(good) + QByteArray(kMaxTableBytes, '#'), "larger than"},
    };
    for (const auto& c : cases) {
        std::vector<TClaim> claims;
        QString error;
        const bool read = ReadClaims(c.Table, claims, error);
        if (*c.Error == '\0') {
            EXPECT_TRUE(read) << c.What << ": " << error.toStdString();
            EXPECT_EQ(claims.size(), 1u) << c.What;
        } else {
            EXPECT_FALSE(read) << c.What;
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.Error))) << c.What << ": " << error.toStdString();
        }
    }
}

// The places and the words: a claim is held within its own paragraph or
// list item, so that words said elsewhere in the part, or a symptom's words
// left in another symptom, do not hold it.
TEST(UserGuideSaid, ClaimsAreHeldWithinTheirParagraphOrItem)
{
    const QString guide = QStringLiteral("## Part\n\n"
                                         "The notice is written once\nin the info log.\n\n"
                                         "It goes to the error log.\n\n"
                                         "- **A full folder**: make room.\n"
                                         "  - nested: then import the rest file.\n"
                                         "- **A silent server**: ask the administrator.\n\n"
                                         "  Its indented paragraph.\n\n"
                                         "A paragraph after the list.\n\n"
                                         "```\nhidden words\n```\n");
    const auto parts = GuideParts(guide);
    const TPart& part = parts.at(QStringLiteral("## Part"));
    const auto unitSays = [&](const QStringList& Words) {
        return std::any_of(part.Units.begin(), part.Units.end(), [&](const QString& u) {
            return std::all_of(Words.begin(), Words.end(), [&](const QString& w) { return Says(u, w, 2000); });
        });
    };
    EXPECT_TRUE(unitSays({QStringLiteral("written once in the info log")}));
    EXPECT_TRUE(unitSays({QStringLiteral("notice is written [...] info log")}));
    EXPECT_FALSE(unitSays({QStringLiteral("written once"), QStringLiteral("error log")}));
    EXPECT_FALSE(unitSays({QStringLiteral("hidden words")}));
    ASSERT_EQ(part.Items.size(), 2);
    EXPECT_TRUE(WithoutBold(part.Items[0]).startsWith(QStringLiteral("A full folder")));
    EXPECT_TRUE(Says(part.Items[0], QStringLiteral("then import the rest file"), 2000));
    EXPECT_FALSE(Says(part.Items[1], QStringLiteral("make room"), 2000));
    EXPECT_TRUE(Says(part.Items[1], QStringLiteral("Its indented paragraph."), 2000));
    EXPECT_FALSE(Says(part.Items[1], QStringLiteral("after the list"), 2000));
    // A gap stays within its bound.
    EXPECT_FALSE(Says(QStringLiteral("a ") + QString(50, u'x') + QStringLiteral(" b"), QStringLiteral("a [...] b"), 10));
}
