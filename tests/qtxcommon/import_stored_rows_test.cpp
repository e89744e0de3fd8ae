// The rows imports stored, kept beside the error log, and the run record
// that notes them as they are stored.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/machine_identity.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"
#include "support/file_bytes.h"

namespace {

// A machine of the given name for as long as the object lives.
class TMachine
{
public:
    explicit TMachine(const QString& Name)
    {
        auto id = std::make_unique<plat::FixedMachineIdentity>();
        id->FHostName = Name;
        FPrevious = plat::SetMachineIdentity(std::move(id));
    }
    ~TMachine() { plat::SetMachineIdentity(std::move(FPrevious)); }

private:
    std::unique_ptr<plat::IMachineIdentity> FPrevious;
};

// A title, two equal lines (two parts) and two others.
const QByteArray kFile = "ORDER,PART,QTY\r\nS-1,E-1,2\r\nS-1,E-1,2\r\nS-1,E-2,5\r\nS-2,K-1,1\r\n";

std::map<TRowKey, TStoredBy> Stored(const QString& Folder)
{
    std::map<TRowKey, TStoredBy> rows;
    QString error;
    EXPECT_TRUE(ReadStoredRows(Folder, rows, &error)) << error.toStdString();
    return rows;
}

} // namespace

// A row is what the reader makes of it, not its bytes: a re-save that
// writes the same fields otherwise keeps every key; a changed value does not.
TEST(StoredRowsTest, ARowIsItsFieldsAsReadAndItsRankAmongEqualRows)
{
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys.at(2).Digest, keys.at(3).Digest);
    EXPECT_EQ(keys.at(2).Rank, 1);
    EXPECT_EQ(keys.at(3).Rank, 2);
    EXPECT_NE(keys.at(4).Digest, keys.at(2).Digest);
    struct TCase
    {
        const char* What;
        QByteArray Line; // of the row "S-1,E-2,5"
        bool Same;
    };
    const TCase cases[] = {
        {"LF for CR LF", "S-1,E-2,5\n", true},
        {"a lone CR", "S-1,E-2,5\r", true},
        {"no line break at the end", "S-1,E-2,5", true},
        {"quoted fields", "\"S-1\",\"E-2\",\"5\"\r\n", true},
        {"blanks after the fields", "S-1 ,E-2  ,5 \r\n", true},
        {"blanks before the fields", " S-1, E-2, 5\r\n", true},
        {"empty fields after the last", "S-1,E-2,5,,\r\n", true},
        {"a value changed", "S-1,E-2,6\r\n", false},
        {"the part changed", "S-1,E-3,5\r\n", false},
        {"a field moved", "S-1,5,E-2\r\n", false},
        {"an empty field between", "S-1,,E-2,5\r\n", false},
    };
    for (const TCase& c : cases) {
        const auto other = FieldKeysOf("ORDER,PART,QTY\r\n" + c.Line, {2});
        ASSERT_EQ(other.size(), 1u) << c.What;
        EXPECT_EQ(other.at(2).Digest == keys.at(4).Digest, c.Same) << c.What;
        EXPECT_EQ(other.at(2).Rank, 1) << c.What;
    }
    // The same rows in another order, after a line deleted above them: each
    // keeps its rank among its equals.
    const auto moved = FieldKeysOf("ORDER,PART,QTY\nS-1,E-1,2\nS-1,E-2,5\nS-1,E-1,2\nS-2,K-1,1\n", {2, 3, 4, 5});
    EXPECT_EQ(moved.at(2).Digest, keys.at(2).Digest);
    EXPECT_EQ(moved.at(4).Rank, 2);
    EXPECT_EQ(moved.at(3).Digest, keys.at(4).Digest);
}

// A file made of some of a run's rows carries the ranks they had there
// where its own order would give others, and its keys are the run's again.
TEST(StoredRowsTest, RanksCarriedToARestFileKeepTheSecondOfEqualRowsTheSecond)
{
    // Three equal rows (lines 2, 3, 5) and another; the first was stored.
    const QByteArray run = "ORDER,PART\nS-1,E-1\nS-1,E-1\nS-2,K-1\nS-1,E-1\n";
    const auto keys = FieldKeysOf(run, {2, 3, 4, 5});
    EXPECT_EQ(keys.at(5).Rank, 3);
    const TRowRanks carried = RanksToCarry(keys, {3, 4, 5});
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried.at(keys.at(2).Digest), (std::vector<int>{2, 3}));
    // Lines whose own order is right carry nothing.
    EXPECT_TRUE(RanksToCarry(keys, {2, 4}).empty());
    EXPECT_TRUE(RanksToCarry(keys, {4}).empty());
    // The rest file: its rows keyed as in the run's file; one row more of
    // that text than the list names ranks after the last.
    const auto rest = FieldKeysOf("ORDER,PART\nS-1,E-1\nS-2,K-1\nS-1,E-1\nS-1,E-1\n", {2, 3, 4, 5}, carried);
    EXPECT_EQ(rest.at(2).Rank, 2);
    EXPECT_EQ(rest.at(3).Rank, 1);
    EXPECT_EQ(rest.at(4).Rank, 3);
    EXPECT_EQ(rest.at(5).Rank, 4);
    EXPECT_EQ(rest.at(2).Digest, keys.at(3).Digest);
}

TEST(StoredRowsTest, RowsNotedByTwoPCsAreReadBackWithTheImportThatStoredThem)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    {
        const TMachine pc1(QStringLiteral("pc-one"));
        TStoredRowsNote note;
        // Line 4 was passed over (stored before): not noted as this run's.
        note.Begin(folder, QStringLiteral("/imports/parts.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(kFile, {2, 3, 4, 5}),
                   {4});
        QString error;
        ASSERT_TRUE(note.Note({2, 4}, error)) << error.toStdString();
    }
    {
        const TMachine pc2(QStringLiteral("pc-two"));
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("/other/copy.csv"), QStringLiteral("20261215-101501"), FieldKeysOf(kFile, {2, 3, 4, 5}));
        QString error;
        ASSERT_TRUE(note.Note({3}, error)) << error.toStdString();
        ASSERT_TRUE(note.Note({5}, error)) << error.toStdString();
    }
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    const auto rows = Stored(folder);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows.count(keys.at(4)));
    const TStoredBy& first = rows.at(keys.at(2));
    EXPECT_EQ(first.File, QStringLiteral("parts.csv"));
    EXPECT_EQ(first.Line, 2);
    EXPECT_EQ(first.Stamp, QStringLiteral("20261215-101500"));
    EXPECT_EQ(first.Machine, QStringLiteral("pc-one"));
    EXPECT_EQ(first.When.size(), 19);
    EXPECT_EQ(rows.at(keys.at(3)).Machine, QStringLiteral("pc-two"));
    EXPECT_EQ(rows.at(keys.at(5)).File, QStringLiteral("copy.csv"));
}

TEST(StoredRowsTest, ANoteThatCannotBeTrustedIsRefusedNamingItATornLastLineIsNot)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString path = QDir(folder).filePath(StoredRowsMonthName(plat::Now()));
    TStoredRowsNote note;
    note.Begin(folder, QStringLiteral("/i/a.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
    QString error;
    ASSERT_TRUE(note.Note({2, 3}, error));
    const QByteArray whole = ReadAll(path);
    // Torn by a kill: the whole rows stand, and the next note goes after them.
    WriteAll(path, whole + "row\tzz");
    EXPECT_EQ(Stored(folder).size(), 2u);
    ASSERT_TRUE(note.Note({5}, error)) << error.toStdString();
    EXPECT_EQ(Stored(folder).size(), 3u);
    EXPECT_FALSE(ReadAll(path).contains("row\tzz"));

    const QByteArray digest(64, 'a');
    struct TCase
    {
        const char* What;
        QByteArray Bytes;
        const char* Named;
    };
    const TCase cases[] = {
        {"a row with a bad rank", whole + "row\t" + digest + "\tx\t2\t20261215-101500\t13\n", "line 5"},
        {"a row naming no run line", whole + "row\t" + digest + "\t1\t2\t20261215-101500\t14\n", "line 5"},
        {"no header", whole.mid(whole.indexOf('\n') + 1), "line 1"},
        {"the old file's header", "qtx-stored\t1\n", "line 1"},
    };
    for (const TCase& c : cases) {
        WriteAll(path, c.Bytes);
        std::map<TRowKey, TStoredBy> rows;
        error.clear();
        EXPECT_FALSE(ReadStoredRows(folder, rows, &error)) << c.What;
        EXPECT_TRUE(rows.empty()) << c.What;
        EXPECT_TRUE(error.contains(path) && error.contains(QLatin1String(c.Named))) << c.What << ": " << error.toStdString();
    }
    {
        // Over the size (a sparse file: nothing of it is read).
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(kStoredRowsMaxBytes + 1));
    }
    std::map<TRowKey, TStoredBy> rows;
    EXPECT_FALSE(ReadStoredRows(folder, rows, &error));
    EXPECT_TRUE(error.contains(path) && error.contains(QLatin1String("larger than"))) << error.toStdString();
    // A link is never followed, a folder never read.
    QFile::remove(path);
    const QString old = QDir(folder).filePath(kStoredRowsName);
    WriteAll(QDir(folder).filePath(QStringLiteral("elsewhere")), "qtx-stored\t1\n");
    ASSERT_TRUE(QFile::link(QDir(folder).filePath(QStringLiteral("elsewhere")), old));
    EXPECT_FALSE(ReadStoredRows(folder, rows, &error));
    EXPECT_FALSE(StoredRowsWritable(folder, &error));
    EXPECT_TRUE(error.contains(old));
}

// The single note of earlier versions is the oldest month: its rows count
// while any of them is kept, and it goes, as a month does, once all are
// older than the days kept; the rows it leaves undecided stay undecided.
TEST(StoredRowsTest, TheOldSingleNoteIsReadAsTheOldestMonth)
{
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    const auto stamp = [](double DaysAgo) {
        return plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), plat::Now() - DaysAgo).toLatin1();
    };
    const auto entry = [&](const char* Word, int Line, const QByteArray& When) {
        return QByteArray(Word) + '\t' + keys.at(Line).Digest.toHex() + '\t' + QByteArray::number(keys.at(Line).Rank) +
               '\t' + QByteArray::number(Line) + '\t' + When + "\told.csv\t" + When + "\tpc\n";
    };
    for (const bool recent : {true, false}) {
        SCOPED_TRACE(recent ? "a row of it is recent" : "all its rows are old");
        QTemporaryDir dir;
        const QString folder = dir.path();
        const QString path = QDir(folder).filePath(kStoredRowsName);
        const QByteArray old = stamp(kStoredRowsKeepDays + 40);
        WriteAll(path, "qtx-stored\t1\n" + entry("row", 2, old) + entry("sent", 3, old) +
                           entry("row", 4, recent ? stamp(kStoredRowsKeepDays - 1) : old));
        ASSERT_EQ(Stored(folder).size(), 3u);
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("/i/new.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
        QString error;
        ASSERT_TRUE(note.Note({5}, error)) << error.toStdString();
        const auto rows = Stored(folder);
        EXPECT_EQ(QFile::exists(path), recent);
        EXPECT_EQ(rows.count(keys.at(2)) > 0, recent);
        EXPECT_EQ(rows.count(keys.at(4)) > 0, recent);
        ASSERT_TRUE(rows.count(keys.at(3)));
        EXPECT_TRUE(rows.at(keys.at(3)).Undecided);
        EXPECT_EQ(rows.at(keys.at(3)).File, QStringLiteral("old.csv"));
        EXPECT_EQ(rows.at(keys.at(3)).When.left(10), QString::fromLatin1(old.left(8)).insert(4, u'/').insert(7, u'/'));
        EXPECT_EQ(rows.at(keys.at(5)).File, QStringLiteral("new.csv"));
        EXPECT_EQ(ReadAll(path).isEmpty(), !recent) << "the old file is never written";
    }
}

TEST(StoredRowsTest, TheRecordNotesRowsAsTheyAreStoredAndStopsWhenTheyCannotBe)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString import = QDir(folder).filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    std::vector<std::vector<int>> told;
    bool fail = false;
    TImportRunRecord record;
    ASSERT_TRUE(record.Begin(folder, import, plat::TFileIdentity{}, QStringLiteral("20261215-101500"), 1, {2, 3, 4, 5}));
    record.OnStored([&](const std::vector<int>& Lines, QString& Error) {
        told.push_back(Lines);
        Error = QStringLiteral("the note: full");
        return !fail;
    });
    record.Stored({2});
    ASSERT_TRUE(record.SaveSent(QStringLiteral("S-1"), {3, 4}));
    record.SaveSettled(TImportRunRecord::TOutcome::Stored);
    ASSERT_TRUE(record.SaveSent(QStringLiteral("S-2"), {5}));
    record.SaveSettled(TImportRunRecord::TOutcome::Unknown);
    record.Decided({5}, false);
    EXPECT_EQ(told, (std::vector<std::vector<int>>{{2}, {3, 4}}));
    EXPECT_FALSE(record.Failed());
    // A note that fails stops the run as a record write would; the record
    // does not say "saved" for rows the note does not hold.
    fail = true;
    ASSERT_TRUE(record.SaveSent(QStringLiteral("S-2"), {5}));
    record.SaveSettled(TImportRunRecord::TOutcome::Stored);
    EXPECT_TRUE(record.Failed());
    EXPECT_EQ(record.WriteFailure(), QStringLiteral("the note: full"));
    EXPECT_FALSE(ReadAll(record.RecordPath()).endsWith("saved\n"));
    EXPECT_FALSE(record.OrderLocked(QStringLiteral("S-3")));
}

// A row a save carries is undecided from before the save goes until its
// outcome is known: stored ("row") whatever came before, gone when that
// save is found not to have stored it; a later save of it (a check file's
// import) names itself, and a row stored is never made undecided again.
TEST(StoredRowsTest, ARowASaveCarriesIsUndecidedUntilItsSaveIsDecided)
{
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    struct TStep
    {
        const char* Run; // "a" or "b": two runs of other files
        TRowNote Kind;
    };
    struct TCase
    {
        const char* What;
        std::vector<TStep> Steps;
        int Standing; // 0 none, 1 undecided, 2 stored
        const char* By;
    };
    const TCase cases[] = {
        {"sent", {{"a", TRowNote::Sent}}, 1, "a.csv"},
        {"sent, then not stored", {{"a", TRowNote::Sent}, {"a", TRowNote::NotStored}}, 0, ""},
        {"sent, then stored", {{"a", TRowNote::Sent}, {"a", TRowNote::Stored}}, 2, "a.csv"},
        {"sent, then sent by another", {{"a", TRowNote::Sent}, {"b", TRowNote::Sent}}, 1, "b.csv"},
        {"sent, found not stored by another, which stores it",
         {{"a", TRowNote::Sent}, {"b", TRowNote::NotStored}, {"b", TRowNote::Sent}, {"b", TRowNote::Stored}},
         2,
         "b.csv"},
        {"stored, then sent again and not stored",
         {{"a", TRowNote::Stored}, {"b", TRowNote::Sent}, {"b", TRowNote::NotStored}},
         2,
         "a.csv"},
    };
    for (const TCase& c : cases) {
        QTemporaryDir dir;
        TStoredRowsNote a, b;
        a.Begin(dir.path(), QStringLiteral("/i/a.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
        b.Begin(dir.path(), QStringLiteral("/i/b.csv"), QStringLiteral("20261215-111500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
        for (const TStep& s : c.Steps) {
            QString error;
            ASSERT_TRUE((*s.Run == 'a' ? a : b).Note({4}, error, s.Kind)) << c.What << ": " << error.toStdString();
        }
        const auto rows = Stored(dir.path());
        const auto it = rows.find(keys.at(4));
        const int standing = it == rows.end() ? 0 : it->second.Undecided ? 1 : 2;
        EXPECT_EQ(standing, c.Standing) << c.What;
        if (it != rows.end()) {
            EXPECT_EQ(it->second.File, QLatin1String(c.By)) << c.What;
        }
        EXPECT_EQ(rows.size(), it == rows.end() ? 0u : 1u) << c.What;
    }
}

// A settling after a kill repeats what its run noted before the kill only
// where needed: undecided once, and "not stored" only over its own run's
// undecided row, never over another run's.
TEST(StoredRowsTest, ASettlingNotesOnlyWhatItsRunDidNotNote)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(StoredRowsMonthName(plat::Now()));
    TStoredRowsNote run, other;
    run.Begin(dir.path(), QStringLiteral("/i/a.csv"), QStringLiteral("20261215-101500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
    other.Begin(dir.path(), QStringLiteral("/i/b.csv"), QStringLiteral("20261215-111500"), FieldKeysOf(kFile, {2, 3, 4, 5}));
    QString error;
    ASSERT_TRUE(run.Note({2}, error, TRowNote::Sent));
    ASSERT_TRUE(other.Note({5}, error, TRowNote::Sent));
    const qint64 size = ReadAll(path).size();
    ASSERT_TRUE(run.Note({2}, error, TRowNote::Sent, true));
    EXPECT_EQ(ReadAll(path).size(), size) << "an undecided row noted twice";
    ASSERT_TRUE(run.Note({4}, error, TRowNote::Sent, true));
    ASSERT_TRUE(run.Note({2, 3, 5}, error, TRowNote::NotStored, true));
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    const auto rows = Stored(dir.path());
    EXPECT_FALSE(rows.count(keys.at(2)));
    ASSERT_TRUE(rows.count(keys.at(4)));
    EXPECT_EQ(rows.at(keys.at(4)).File, QStringLiteral("a.csv"));
    ASSERT_TRUE(rows.count(keys.at(5)));
    EXPECT_TRUE(rows.at(keys.at(5)).Undecided);
    EXPECT_EQ(rows.at(keys.at(5)).File, QStringLiteral("b.csv"));
}

// The record tells the rows of a save before it names the save, and a save
// found not stored; a save whose rows could not be told is not sent.
TEST(StoredRowsTest, TheRecordTellsTheRowsOfEachSaveBeforeItGoesAndWhenItIsFoundNotStored)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString import = QDir(folder).filePath(QStringLiteral("parts.csv"));
    WriteAll(import, kFile);
    std::vector<std::pair<TImportRunRecord::TSaveRows, std::vector<int>>> told;
    bool fail = false;
    int sends = 0;
    TImportRunRecord record;
    ASSERT_TRUE(record.Begin(folder, import, plat::TFileIdentity{}, QStringLiteral("20261215-101500"), 1, {2, 3, 4, 5}));
    record.OnSaveRows([&](TImportRunRecord::TSaveRows Kind, const std::vector<int>& Lines, QString& Error) {
        // Told before the record names the save.
        if (Kind == TImportRunRecord::TSaveRows::Sent) {
            ++sends;
            EXPECT_FALSE(ReadAll(record.RecordPath()).contains("save\tS-" + QByteArray::number(sends)));
        }
        told.emplace_back(Kind, Lines);
        Error = QStringLiteral("the note: full");
        return !fail;
    });
    using K = TImportRunRecord::TSaveRows;
    ASSERT_TRUE(record.SaveSent(QStringLiteral("S-1"), {2}));
    record.SaveSettled(TImportRunRecord::TOutcome::NotStored);
    ASSERT_TRUE(record.SaveSent(QStringLiteral("S-2"), {3, 4}));
    record.SaveSettled(TImportRunRecord::TOutcome::Unknown);
    record.Decided({3, 4}, false, {4});
    EXPECT_EQ(told, (std::vector<std::pair<K, std::vector<int>>>{
                        {K::Sent, {2}}, {K::NotStored, {2}}, {K::Sent, {3, 4}}, {K::NotStored, {3}}}));
    fail = true;
    EXPECT_FALSE(record.SaveSent(QStringLiteral("S-3"), {5}));
    EXPECT_TRUE(record.Failed());
    EXPECT_FALSE(ReadAll(record.RecordPath()).contains("save\tS-3"));
}

// The check file that decides an undecided row: the first of its run's
// file, of the run's stamp or later, not imported yet.
TEST(StoredRowsTest, TheCheckFileOfARunIsItsFirstNotImported)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto write = [&](const QString& Name, const QByteArray& Bytes) {
        WriteAll(QDir(folder).filePath(Name), Bytes);
        return QDir(folder).filePath(Name);
    };
    EXPECT_TRUE(CheckFileOfRun(folder, QStringLiteral("parts.csv"), QStringLiteral("20261215-101500")).isEmpty());
    write(QStringLiteral("parts-check-20261215-091500.csv"), "older run\n");
    write(QStringLiteral("other-check-20261215-101500.csv"), "another file\n");
    write(QStringLiteral("parts-check-20261215-101500.tsv"), "another kind\n");
    EXPECT_TRUE(CheckFileOfRun(folder, QStringLiteral("parts.csv"), QStringLiteral("20261215-101500")).isEmpty());
    const QString own = write(QStringLiteral("parts-check-20261215-101500.csv"), "its own\n");
    const QString next = write(QStringLiteral("parts-check-20261215-121500.csv"), "its check file's\n");
    EXPECT_EQ(CheckFileOfRun(folder, QStringLiteral("parts.csv"), QStringLiteral("20261215-101500")), own);
    // Named from a rest file's import too: the same base.
    EXPECT_EQ(CheckFileOfRun(folder, QStringLiteral("parts-rest-20261215-100000.csv"), QStringLiteral("20261215-101500")),
              own);
    ASSERT_TRUE(NoteRestFileImport(folder, QFileInfo(own).fileName(), plat::DigestOfFile(own)));
    EXPECT_EQ(CheckFileOfRun(folder, QStringLiteral("parts.csv"), QStringLiteral("20261215-101500")), next);
    // A copy re-saved by an editor and imported under its name is that
    // check file: its bytes differ from those the folder keeps.
    ASSERT_TRUE(NoteRestFileImport(folder, QFileInfo(next).fileName(),
                                   QCryptographicHash::hash("its check file's\r\n", QCryptographicHash::Sha256)));
    EXPECT_TRUE(CheckFileOfRun(folder, QStringLiteral("parts.csv"), QStringLiteral("20261215-101500")).isEmpty());
}

// A rest file waits for its run's check file; that check file imported
// counts by its name, re-saved by an editor (other bytes) or not.
TEST(StoredRowsTest, ARestFileWaitsForItsCheckFileImportedUnderItsName)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString check = QDir(folder).filePath(QStringLiteral("parts-check-20261215-101500.csv"));
    WriteAll(check, "Order,Part\r\nSZ0001,A-1\r\n");
    const QString rest = QStringLiteral("parts-rest-20261215-101500.csv");
    EXPECT_EQ(CheckFileBeforeRest(folder, rest), check);
    // Another run's check file, or a check file of another name imported,
    // leaves it waiting.
    ASSERT_TRUE(NoteRestFileImport(folder, QStringLiteral("parts-check-20261215-091500.csv"), plat::DigestOfFile(check)));
    EXPECT_EQ(CheckFileBeforeRest(folder, rest), check);
    // Re-saved by a spreadsheet (LF line ends, a quoted field) and imported.
    ASSERT_TRUE(NoteRestFileImport(folder, QFileInfo(check).fileName(),
                                   QCryptographicHash::hash("Order,Part\n\"SZ0001\",A-1\n", QCryptographicHash::Sha256)));
    EXPECT_TRUE(CheckFileBeforeRest(folder, rest).isEmpty());
}

// A site's volume: 10,000 rows a day over four months (900,000 rows), the
// oldest month past the days kept. A run's first note deletes that month,
// keeping the rows it leaves undecided (carried with their times), and a
// look after other runs appended reads only what they appended.
TEST(StoredRowsTest, ASitesMonthsAreKeptByAgeAndReadOnlyAsTheyGrow)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 15, 12, 0, 0));
    const auto digest = [](int Index) { return QByteArray::number(Index, 16).rightJustified(64, '0'); };
    const auto key = [&](int Index) { return TRowKey{QByteArray::fromHex(digest(Index)), 1}; };
    const QByteArray header = "qtx-stored\t2\n";
    const auto entry = [&](const char* Word, int Index, const QByteArray& When) {
        return QByteArray(Word) + '\t' + digest(Index) + "\t1\t" + QByteArray::number(Index % 2000 + 2) + '\t' + When +
               '\t' + QByteArray::number(header.size()) + '\n';
    };
    // Rows 0.. of each month in turn; the undecided ones beyond them.
    constexpr int kPerMonth = 225000;
    constexpr int kUndecided = 1000000; // sent in November, never decided
    constexpr int kDecided = 1000010;   // sent in November, found not stored in December
    constexpr int kStoredLater = 1000020; // sent in November, stored in January
    const char* months[] = {"202611", "202612", "202701", "202702"};
    qint64 total = 0;
    for (int m = 0; m < 4; ++m) {
        const QByteArray when = QByteArray(months[m]) + "05-100000";
        QByteArray bytes = header + "run\tsite.csv\t" + when + "\tpc-site\n";
        bytes.reserve(kPerMonth * 100);
        for (int i = m * kPerMonth; i < (m + 1) * kPerMonth; ++i)
            bytes += entry("row", i, when);
        if (m == 0)
            for (const int i : {kUndecided, kUndecided + 1, kDecided, kStoredLater})
                bytes += entry("sent", i, when);
        if (m == 1)
            bytes += entry("notstored", kDecided, when);
        if (m == 2)
            bytes += entry("row", kStoredLater, when);
        WriteAll(QDir(folder).filePath(QStringLiteral(".qtxstored-") + QLatin1String(months[m])), bytes);
        total += bytes.size();
    }
    const std::map<int, TRowKey> probe = {{1, key(0)},           {2, key(kPerMonth)},    {3, key(kUndecided)},
                                          {4, key(kUndecided + 1)}, {5, key(kDecided)}, {6, key(kStoredLater)},
                                          {7, key(4 * kPerMonth - 1)}};
    std::map<int, TStoredBy> found;
    QString error;
    qint64 before = StoredRowsBytesRead();
    ASSERT_TRUE(LookUpStoredRows(folder, probe, found, &error)) << error.toStdString();
    EXPECT_EQ(StoredRowsBytesRead() - before, total) << "the first look reads it all";
    EXPECT_EQ(found.size(), 6u);

    // A run of 2,000 rows notes them: November goes.
    QByteArray file = "ORDER,PART\n";
    std::vector<int> lines;
    for (int i = 0; i < 2000; ++i) {
        file += "S-" + QByteArray::number(i) + ",P\n";
        lines.push_back(i + 2);
    }
    TStoredRowsNote run;
    run.Begin(folder, QStringLiteral("/i/today.csv"), QStringLiteral("20270315-120000"), FieldKeysOf(file, lines));
    ASSERT_TRUE(run.Note(lines, error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral(".qtxstored-202611"))));
    const QString march = QDir(folder).filePath(QStringLiteral(".qtxstored-202703"));
    before = StoredRowsBytesRead();
    ASSERT_TRUE(LookUpStoredRows(folder, probe, found, &error)) << error.toStdString();
    // Only the month appended to, and the last bytes read of each other file
    // (to see that it was not written over in place).
    EXPECT_GE(StoredRowsBytesRead() - before, QFileInfo(march).size());
    EXPECT_LE(StoredRowsBytesRead() - before, QFileInfo(march).size() + 3 * 32);
    EXPECT_FALSE(found.count(1)) << "a row of the month gone";
    EXPECT_TRUE(found.count(2) && !found.at(2).Undecided);
    for (const int undecided : {3, 4}) {
        ASSERT_TRUE(found.count(undecided));
        EXPECT_TRUE(found.at(undecided).Undecided);
        EXPECT_EQ(found.at(undecided).When, QStringLiteral("2026/11/05 10:00:00"));
        EXPECT_EQ(found.at(undecided).File, QStringLiteral("site.csv"));
    }
    EXPECT_FALSE(found.count(5)) << "a save found not to have stored it";
    EXPECT_TRUE(found.count(6) && !found.at(6).Undecided);
    EXPECT_TRUE(found.count(7));
    // Another run appends a few rows: a look reads those bytes, no more.
    const qint64 size = QFileInfo(march).size();
    TStoredRowsNote other;
    other.Begin(folder, QStringLiteral("/i/other.csv"), QStringLiteral("20270315-120001"), FieldKeysOf(file, lines));
    ASSERT_TRUE(other.Note({2, 3, 4}, error, TRowNote::Sent)) << error.toStdString();
    before = StoredRowsBytesRead();
    ASSERT_TRUE(LookUpStoredRows(folder, {{1, FieldKeysOf(file, {2}).at(2)}}, found, &error)) << error.toStdString();
    EXPECT_GE(StoredRowsBytesRead() - before, QFileInfo(march).size() - size);
    EXPECT_LE(StoredRowsBytesRead() - before, QFileInfo(march).size() - size + 4 * 32);
    EXPECT_EQ(found.at(1).File, QStringLiteral("today.csv"));
    // The process lets go of what it read once the files are gone.
    ASSERT_TRUE(dir.remove());
    EXPECT_TRUE(LookUpStoredRows(folder, probe, found, &error));
    EXPECT_TRUE(found.empty());
}

// A run that goes on past a month's end notes its later rows in the new
// month's file, which gets the run's line too: every row names a run line of
// its own file, and reads back as the run's.
TEST(StoredRowsTest, ARunPastAMonthsEndNamesItselfInTheNewMonthsFile)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const TMachine pc(QStringLiteral("pc-one"));
    plat::FixedClock clock(plat::EncodeDateTime(2027, 1, 31, 23, 59, 50));
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    TStoredRowsNote note;
    note.Begin(folder, QStringLiteral("/imports/parts.csv"), QStringLiteral("20270131-235940"), keys);
    QString error;
    ASSERT_TRUE(note.Note({2}, error)) << error.toStdString();
    ASSERT_TRUE(note.Note({3}, error, TRowNote::Sent)) << error.toStdString();
    clock.Set(plat::EncodeDateTime(2027, 2, 1, 0, 0, 10));
    ASSERT_TRUE(note.Note({3, 4}, error)) << error.toStdString();
    ASSERT_TRUE(note.Note({5}, error, TRowNote::Sent)) << error.toStdString();
    for (const char* month : {"202701", "202702"}) {
        const QByteArray bytes = ReadAll(QDir(folder).filePath(QStringLiteral(".qtxstored-") + QLatin1String(month)));
        EXPECT_EQ(bytes.count("\nrun\t"), 1) << month << ": " << bytes.toStdString();
    }
    const auto rows = Stored(folder);
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& [line, key] : keys) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(rows.count(key));
        const TStoredBy& by = rows.at(key);
        EXPECT_EQ(by.File, QStringLiteral("parts.csv"));
        EXPECT_EQ(by.Stamp, QStringLiteral("20270131-235940"));
        EXPECT_EQ(by.Machine, QStringLiteral("pc-one"));
        EXPECT_EQ(by.Line, line);
        EXPECT_EQ(by.Undecided, line == 5);
    }
}

// A month file replaced by another file (a copy put back, a file synced in
// from elsewhere) is read again whole, though the new file is longer and
// ends the bytes read before alike: what this process read of the old file
// no longer counts.
TEST(StoredRowsTest, AMonthFileReplacedByAnotherIsReadAgainWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    TStoredRowsNote note;
    note.Begin(folder, QStringLiteral("/i/a.csv"), QStringLiteral("20261215-101500"), keys);
    QString error;
    ASSERT_TRUE(note.Note({2, 5}, error)) << error.toStdString();
    const QString path = QDir(folder).filePath(StoredRowsMonthName(plat::Now()));
    std::map<int, TStoredBy> found;
    ASSERT_TRUE(LookUpStoredRows(folder, keys, found, &error)) << error.toStdString();
    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(found.count(2) && found.count(5));
    // The other file: line 2's row is line 4's (as long), line 5's row ends
    // what was read as before, and a row of line 3 follows.
    const QByteArray old = ReadAll(path);
    QByteArray other = old;
    other.replace(keys.at(2).Digest.toHex(), keys.at(4).Digest.toHex());
    const qsizetype last = old.lastIndexOf("\nrow\t") + 1;
    other += old.mid(last).replace(keys.at(5).Digest.toHex(), keys.at(3).Digest.toHex()).replace("\t1\t5\t", "\t2\t3\t");
    ASSERT_EQ(other.left(old.size()).right(32), old.right(32));
    const QString next = path + QStringLiteral(".new");
    WriteAll(next, other);
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(LookUpStoredRows(folder, keys, found, &error)) << error.toStdString();
    EXPECT_FALSE(found.count(2)) << "a row of the file replaced";
    EXPECT_TRUE(found.count(3));
    EXPECT_TRUE(found.count(4));
    EXPECT_TRUE(found.count(5));
}
