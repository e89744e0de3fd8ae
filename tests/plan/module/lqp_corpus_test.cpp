// The texts the plan data module builds and declares are the ones the
// stand-in's SELECT corpus holds (and runs against the schema).

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include "component/hv_query.h"
#include "plan/module/dam_lqpdm.h"
#include "plan/module/lqp_components.h"
#include "plan/module/lqp_statements.h"

namespace {

// Corpus entries by name, with blanks and line breaks collapsed.
QMap<QString, QString> Corpus()
{
    // The path is fixed at build time through QTX_SOURCE_DIR; if the file cannot be opened the map
    // comes back empty and the test's ASSERT_FALSE stops it there, before any comparison runs.
    QFile file(QStringLiteral(QTX_SOURCE_DIR "/tests/appserver/data/select_corpus.sql"));
    QMap<QString, QString> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QString name;
    QStringList lines;
    // Stores the lines gathered under the current name, joined with single spaces and simplified
    // so that indentation and line breaks do not count, then resets both. Lines read before any
    // name are dropped because the name is still empty.
    const auto flush = [&] {
        if (!name.isEmpty())
            entries.insert(name, lines.join(u' ').simplified());
        name.clear();
        lines.clear();
    };
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // A marker line starts a new entry, and mid(6) skips the six marker characters, so "-- @@
        // plan: process master row" gives the name "plan: process master row".
        if (line.startsWith(QStringLiteral("-- @@ "))) {
            flush();
            name = line.mid(6).trimmed();
        } else if (!name.isEmpty() && !line.startsWith(QStringLiteral("-- :"))) {
            // Every other line after a name joins the entry, blank ones included, except lines
            // beginning "-- :".
            lines << line;
        }
    }
    // The last entry has no marker after it, so it is stored here.
    flush();
    return entries;
}

// Applies the same normalisation as the corpus side, so a statement built as separate lines
// matches its entry whatever its line breaks and spacing.
QString Flat(const QStringList& Lines)
{
    return Lines.join(u' ').simplified();
}

} // namespace

TEST(LqpCorpus, BuiltAndDeclaredTextsAreTheCorpusTexts)
{
    const QMap<QString, QString> corpus = Corpus();
    ASSERT_FALSE(corpus.isEmpty());

    // Sets every switch the builder reads; a default TLqpSwitches serves as the all-off case
    // below.
    TLqpSwitches on;
    on.Rate_use = on.UserCode03 = on.UserCode12 = on.UserCode29 = on.UserCode37 = on.UserCode56 = true;
    on.UserCode78 = on.UserCode85 = on.UserCode100 = on.BuhinLevelKanri = on.SectoralMode = true;
    on.ReqSYONINZUMI = on.ReqBUHINMEMO = on.ReqTANTOCD = on.ReqBUSEQNOS = true;
    EXPECT_EQ(Flat(BuildKeikakuASelect(on)), corpus.value(QStringLiteral("plan: order rows, every setting on")));
    EXPECT_EQ(Flat(BuildKeikakuASelect(TLqpSwitches())), corpus.value(QStringLiteral("plan: order rows, every setting off")));
    EXPECT_EQ(Flat(BuildKOUTEIKMST(true, true)), corpus.value(QStringLiteral("plan: process master row")));

    EXPECT_EQ(TdamLQPDM::DeployPartMasterText().simplified(), corpus.value(QStringLiteral("deployment: part master")));
    EXPECT_EQ(TdamLQPDM::DeployLastRowText().simplified(), corpus.value(QStringLiteral("deployment: last pattern row")));
    EXPECT_EQ(TdamLQPDM::DeployRowsText().simplified(), corpus.value(QStringLiteral("deployment: pattern rows")));

    // An empty TCentral is enough because only each query's SQL text is read.
    TLqpComponents m(TLqpComponents::TCentral{});
    const std::pair<const char*, const char*> declared[] = {
        {"queSelKeikakuS", "order: work sub-operations"},
        {"qWork", "plan: part master of a row"},
        {"TANTOTBL", "plan: person group name"},
        {"KIKAITBL", "plan: machine group name"},
        {"JIGUTBL", "plan: jig group name"},
        {"queSeizoColor", "plan: order colours"},
        {"queKBBSYUBETUMST", "plan: part kinds"},
        {"qLockCheck", "plan: row lock"},
        {"KEIKAKUJW", "plan: allocation totals per step"},
        {"readKeikakuJw2", "plan: allocation totals of one step"},
        {"JISEKIDATA", "plan: results per step"},
        {"queJiguSelect", "plan: jig sub-records"},
    };
    // Each pair maps a query name, resolved with Query, to its corpus entry; the name is streamed
    // into a failure so the mismatch can be identified.
    for (const auto& [query, entry] : declared)
        EXPECT_EQ(Flat(m.Query(QString::fromLatin1(query))->SQL().Lines()), corpus.value(QString::fromLatin1(entry)))
            << query;
}
