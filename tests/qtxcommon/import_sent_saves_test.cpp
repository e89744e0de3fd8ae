// The saves' expectations kept with the memory of rows stored: written as
// each save goes, read strictly, found by the rows' keys, and kept while a
// row of theirs is undecided.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/json.h"
#include "platform/machine_identity.h"
#include "qtxcommon/import_sent_saves.h"
#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"

namespace {

// A title, then rows of two orders.
const QByteArray kFile = "ORDER,PART,QTY\r\nS-1,E-1,2\r\nS-1,E-2,5\r\nS-2,K-1,1\r\n";

QByteArray Expect(const QString& Order, const std::vector<std::pair<int, std::vector<int>>>& Parts)
{
    plat::Json parts = plat::Json::array();
    for (const auto& [no, lines] : Parts)
        parts.push_back({{"buno", no}, {"added", true}, {"lines", lines}});
    return plat::JsonDumpBytes(plat::Json{{"seizono", plat::ToUtf8(Order)}, {"parts", parts}});
}

QString SentPath(const QString& Folder, const QString& File, const QString& Stamp)
{
    return QDir(Folder).filePath(SentSavesName(File, Stamp, plat::MachineIdentity().HostName()));
}

void AppendBytes(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(Bytes);
}

// A file's last change set Days back.
void Age(const QString& Path, int Days)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-Days), QFileDevice::FileModificationTime));
}

} // namespace

// Each save is a line of its own, with its rows' keys beside their lines;
// a torn last line (a kill) is left out and cut away by the next append;
// any other damage, a file too large or not a regular file is refused,
// naming the file and the line.
TEST(SentSavesTest, SavesAreWrittenAndReadStrictly)
{
    QTemporaryDir dir;
    const auto keys = FieldKeysOf(kFile, {2, 3, 4});
    TSentSavesFile file;
    file.Begin(dir.path(), QStringLiteral("/in/parts.csv"), QStringLiteral("20261215-101500"), keys);
    const QString path = SentPath(dir.path(), QStringLiteral("parts.csv"), QStringLiteral("20261215-101500"));
    EXPECT_EQ(file.Path(), path);
    QString error;
    file.Stage(QStringLiteral("S-1"), Expect(QStringLiteral("S-1"), {{7, {2}}, {8, {3}}}));
    ASSERT_TRUE(file.Append({2, 3}, error)) << error.toStdString();
    file.Stage(QStringLiteral("S-2"), Expect(QStringLiteral("S-2"), {{9, {4}}}));
    ASSERT_TRUE(file.Append({4}, error)) << error.toStdString();

    std::vector<TSentSave> saves;
    ASSERT_TRUE(ReadSentSaves(path, saves, error)) << error.toStdString();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].SeizoNo, QStringLiteral("S-1"));
    ASSERT_EQ(saves[0].Rows.size(), 2u);
    EXPECT_EQ(saves[0].Rows[1].first, 3);
    EXPECT_EQ(saves[0].Rows[1].second.Digest, keys.at(3).Digest);
    const plat::Json expect = plat::JsonParse(saves[0].Expect);
    // A part's rows by key only: the run's lines say nothing to a check file.
    EXPECT_FALSE(expect["parts"][1].contains("lines"));
    EXPECT_EQ(expect["parts"][1]["keys"][0][0].get<std::string>(), keys.at(3).Digest.toHex().toStdString());

    // Torn by a kill: left out, and the next save cuts it away.
    AppendBytes(path, "save\t{\"seizono\":\"S-3\",\"ro");
    ASSERT_TRUE(ReadSentSaves(path, saves, error)) << error.toStdString();
    EXPECT_EQ(saves.size(), 2u);
    file.Stage(QStringLiteral("S-1"), Expect(QStringLiteral("S-1"), {{7, {2}}}));
    ASSERT_TRUE(file.Append({2}, error)) << error.toStdString();
    ASSERT_TRUE(ReadSentSaves(path, saves, error)) << error.toStdString();
    EXPECT_EQ(saves.size(), 3u);

    const QByteArray good = [&] {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    const QByteArray firstSave = good.mid(good.indexOf('\n') + 1, good.indexOf('\n', good.indexOf('\n') + 1) - good.indexOf('\n'));
    struct TCase
    {
        const char* What;
        QByteArray Bytes;
        const char* Why;
    };
    const TCase cases[] = {
        {"another header", "qtx-sent\t2\n" + firstSave, "line 1 is not its header"},
        {"empty", "", "line 1 is not its header"},
        {"a word unknown", "qtx-sent\t1\n" + firstSave + "sav\t{}\n", "line 3 is damaged"},
        {"no JSON", "qtx-sent\t1\nsave\t{\"seizono\":\n" + firstSave, "line 2 is no JSON object"},
        {"a row without rank", "qtx-sent\t1\nsave\t{\"seizono\":\"S\",\"rows\":[[2,\"" + keys.at(2).Digest.toHex() +
                                   "\"]],\"expect\":{}}\n",
         "line 2 has a row that is not [line, digest, rank]"},
        {"no expect", "qtx-sent\t1\nsave\t{\"seizono\":\"S\",\"rows\":[]}\n", "line 2 has no \"seizono\""},
    };
    const QString bad = QDir(dir.path()).filePath(QStringLiteral(".qtxsent-bad"));
    for (const TCase& c : cases) {
        QFile::remove(bad);
        AppendBytes(bad, c.Bytes);
        error.clear();
        EXPECT_FALSE(ReadSentSaves(bad, saves, error)) << c.What;
        EXPECT_TRUE(error.startsWith(bad + QStringLiteral(": ") + QLatin1String(c.Why))) << c.What << ": "
                                                                                         << error.toStdString();
        EXPECT_TRUE(saves.empty()) << c.What;
    }
    // Too large (sparse: nothing is written), and not a regular file.
    QFile::remove(bad);
    AppendBytes(bad, "qtx-sent\t1\n");
    ASSERT_EQ(::truncate(QFile::encodeName(bad).constData(), kSentSavesMaxBytes + 1), 0);
    EXPECT_FALSE(ReadSentSaves(bad, saves, error));
    EXPECT_TRUE(error.contains(QStringLiteral("larger than"))) << error.toStdString();
    const QString fifo = QDir(dir.path()).filePath(QStringLiteral(".qtxsent-fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(ReadSentSaves(fifo, saves, error));
    EXPECT_TRUE(error.startsWith(fifo)) << error.toStdString();
    EXPECT_FALSE(ReadSentSaves(QDir(dir.path()).filePath(QStringLiteral(".qtxsent-none")), saves, error));
    EXPECT_TRUE(error.endsWith(QStringLiteral("is not there"))) << error.toStdString();
}

// A check file's undecided rows find the latest save that carried each, by
// key, whatever line they stand on now; its parts' lines become the check
// file's lines. A row whose run left no file, or whose key no save carried,
// is named with why.
TEST(SentSavesTest, ACheckFilesRowsFindTheirSavesByWhatTheyStore)
{
    QTemporaryDir dir;
    const auto keys = FieldKeysOf(kFile, {2, 3, 4});
    TSentSavesFile file;
    file.Begin(dir.path(), QStringLiteral("/in/parts.csv"), QStringLiteral("20261215-101500"), keys);
    QString error;
    file.Stage(QStringLiteral("S-1"), Expect(QStringLiteral("S-1"), {{7, {2}}, {8, {3}}}));
    ASSERT_TRUE(file.Append({2, 3}, error));
    // E-2 sent again in a save of its own: that one decides it.
    file.Stage(QStringLiteral("S-1"), Expect(QStringLiteral("S-1"), {{8, {3}}}));
    ASSERT_TRUE(file.Append({3}, error));

    // The check file holds them in another order: E-2 at line 2, E-1 at 3,
    // and K-1 (never sent by this run) at 4.
    const auto check = FieldKeysOf("ORDER,PART,QTY\nS-1,E-2,5\nS-1,E-1,2\nS-2,K-1,1\n", {2, 3, 4});
    const QString host = plat::MachineIdentity().HostName();
    const TStoredBy run{QStringLiteral("parts.csv"), 0, QStringLiteral("20261215-101500"), host, QString(), true};
    const TStoredBy gone{QStringLiteral("other.csv"), 0, QStringLiteral("20261215-101500"), host, QString(), true};
    std::vector<TCheckSaveFound> saves;
    std::map<int, QString> notFound;
    FindCheckSaves(dir.path(), check, {{2, run}, {3, run}, {4, run}}, saves, notFound);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].Lines, std::vector<int>{3});
    EXPECT_EQ(saves[1].Lines, std::vector<int>{2});
    const plat::Json first = plat::JsonParse(saves[0].Expect);
    EXPECT_EQ(first["parts"][0]["lines"], plat::Json::array({3}));
    EXPECT_EQ(first["parts"][1]["lines"], plat::Json::array({2}));
    ASSERT_EQ(notFound.count(4), 1u);
    EXPECT_TRUE(notFound.at(4).endsWith(QStringLiteral("no save in it carried this row"))) << notFound.at(4).toStdString();

    FindCheckSaves(dir.path(), check, {{2, gone}}, saves, notFound);
    EXPECT_TRUE(saves.empty());
    ASSERT_EQ(notFound.count(2), 1u);
    EXPECT_TRUE(notFound.at(2).endsWith(QStringLiteral("is not there"))) << notFound.at(2).toStdString();
}

// The memory's purge (at a run's first note) deletes a run's file only once
// it is older than the days kept and no row of its run is undecided.
// The equal rows of a standard part that other imports noted after the save
// that carried it, whose answer was lost: what the save judge counts
// against the parts the order holds. Faults put back, each seen failing
// here: every import's rows counted, those before the save too (rows 1
// and 6); an import not placed counted as after (rows 4 and 5).
TEST(SentSavesTest, TheEqualRowsOtherImportsNotedAfterASaveAreCounted)
{
    const QByteArray digest = QCryptographicHash::hash("S-1\nBolt\n4\n", QCryptographicHash::Sha256);
    // A run's note: its file, and its lines 2 and on the bolt's ranks 1 and on.
    struct TStep
    {
        const char* File;
        std::vector<int> Ranks;
        TRowNote Kind;
    };
    struct TCase
    {
        const char* Name;
        std::vector<TStep> Steps;
        bool Placed;
        int Stored, Undecided;
    };
    const TCase cases[] = {
        {"one stored before the save, one after",
         {{"x.csv", {1}, TRowNote::Stored}, {"a.csv", {1}, TRowNote::Sent}, {"y.csv", {1}, TRowNote::Stored}},
         true,
         1,
         0},
        {"one sent after the save, not decided yet",
         {{"a.csv", {1}, TRowNote::Sent}, {"x.csv", {1}, TRowNote::Sent}},
         true,
         0,
         1},
        {"a file of two equal rows after the save",
         {{"a.csv", {1}, TRowNote::Sent}, {"x.csv", {1, 2}, TRowNote::Stored}},
         true,
         2,
         0},
        {"a rest file of the second equal row alone: not placed",
         {{"a.csv", {1}, TRowNote::Sent}, {"x.csv", {2}, TRowNote::Stored}},
         false,
         0,
         0},
        {"the save's own rows not noted: not placed", {{"x.csv", {1}, TRowNote::Stored}}, false, 0, 0},
        {"only before the save", {{"x.csv", {1}, TRowNote::Stored}, {"a.csv", {1}, TRowNote::Sent}}, true, 0, 0},
        {"nothing but the save", {{"a.csv", {1}, TRowNote::Sent}}, true, 0, 0},
        {"the caller's own run after it is left out",
         {{"a.csv", {1}, TRowNote::Sent}, {"a-check-20261215-101500.csv", {1}, TRowNote::Stored}},
         true,
         0,
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        int minute = 10;
        for (const TStep& step : c.Steps) {
            std::map<int, TRowKey> keys;
            std::vector<int> lines;
            for (const int rank : step.Ranks) {
                keys[rank + 1] = TRowKey{digest, rank};
                lines.push_back(rank + 1);
            }
            TStoredRowsNote note;
            note.Begin(dir.path(), QStringLiteral("/i/") + QString::fromLatin1(step.File),
                       QStringLiteral("20261215-10%1").arg(minute++) + QStringLiteral("00"), keys);
            QString error;
            ASSERT_TRUE(note.Note(lines, error, step.Kind)) << error.toStdString();
        }
        TEqualRowsNoted since;
        QString error;
        ASSERT_TRUE(EqualRowsNotedSince(
            dir.path(), digest, 4, [](const TStoredBy& By) { return By.File == QLatin1String("a.csv"); },
            [](const TStoredBy& By) { return By.File.startsWith(QLatin1String("a-check-")); }, since, &error))
            << error.toStdString();
        EXPECT_EQ(since.Placed, c.Placed);
        if (c.Placed) {
            EXPECT_EQ(since.Stored, c.Stored);
            EXPECT_EQ(since.Undecided, c.Undecided);
        }
    }
}

TEST(SentSavesTest, ARunsFileIsKeptWhileItsRowsAreUndecided)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto keys = FieldKeysOf(kFile, {2, 3, 4});
    const QString stamp = QStringLiteral("20261215-101500");
    TSentSavesFile file;
    file.Begin(folder, QStringLiteral("/in/a.csv"), stamp, keys);
    QString error;
    file.Stage(QStringLiteral("S-1"), Expect(QStringLiteral("S-1"), {{7, {2}}}));
    ASSERT_TRUE(file.Append({2}, error));
    const QString path = SentPath(folder, QStringLiteral("a.csv"), stamp);
    TStoredRowsNote a;
    a.Begin(folder, QStringLiteral("/in/a.csv"), stamp, keys);
    ASSERT_TRUE(a.Note({2}, error, TRowNote::Sent)) << error.toStdString();
    // A second run's first note purges.
    int runs = 0;
    const auto purge = [&](const std::vector<int>& Lines, TRowNote Kind) {
        TStoredRowsNote b;
        b.Begin(folder, QStringLiteral("/in/b.csv"), QStringLiteral("20261215-11%1").arg(1000 + ++runs), keys);
        QString e;
        ASSERT_TRUE(b.Note(Lines, e, Kind)) << e.toStdString();
    };
    Age(path, kStoredRowsKeepDays + 10);
    purge({4}, TRowNote::Stored);
    EXPECT_TRUE(QFile::exists(path)) << "deleted while its row is undecided";

    // Its row stored since (by another import): no longer needed, but young.
    purge({2}, TRowNote::Stored);
    Age(path, kStoredRowsKeepDays - 10);
    purge({3}, TRowNote::Stored);
    EXPECT_TRUE(QFile::exists(path)) << "deleted before the days kept";
    Age(path, kStoredRowsKeepDays + 10);
    purge({3}, TRowNote::Stored);
    EXPECT_FALSE(QFile::exists(path)) << "kept after its rows were decided and the days kept";
}
