// The rows imports stored, kept beside the error log, and the run record
// that notes them as they are stored.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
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
        // The PC that wrote it noted a row yesterday: its rows age by its
        // own clock (a PC that noted nothing since tells nothing of this
        // PC's clock).
        const QByteArray yesterday = stamp(1);
        WriteAll(QDir(folder).filePath(StoredRowsMonthName(plat::Now() - 1)),
                 "qtx-stored\t2\nrun\tlater.csv\t" + yesterday + "\tpc\nrow\t" + QByteArray(64, 'e') + "\t1\t2\t" +
                     yesterday + "\t13\n");
        ASSERT_EQ(Stored(folder).size(), 4u);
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
        const QByteArray when = QByteArray(months[m]) + "15-100000";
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
    // Only the month appended to, the last bytes read of each other file
    // (to see that it was not written over in place), and in the indexes
    // the run's note wrote of the months no longer written (their digests
    // share their first bytes: each key is searched record by record) the
    // few records the keys need.
    EXPECT_GE(StoredRowsBytesRead() - before, QFileInfo(march).size());
    EXPECT_LE(StoredRowsBytesRead() - before, QFileInfo(march).size() + 3 * 32 + 7 * 3 * 1536);
    for (const char* month : {"202612", "202701", "202702"})
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral(".qtxstored-%1.idx").arg(QLatin1String(month)))))
            << month;
    EXPECT_FALSE(found.count(1)) << "a row of the month gone";
    EXPECT_TRUE(found.count(2) && !found.at(2).Undecided);
    for (const int undecided : {3, 4}) {
        ASSERT_TRUE(found.count(undecided));
        EXPECT_TRUE(found.at(undecided).Undecided);
        EXPECT_EQ(found.at(undecided).When, QStringLiteral("2026/11/15 10:00:00"));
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
    EXPECT_LE(StoredRowsBytesRead() - before, QFileInfo(march).size() - size + 4 * 32 + 3 * 1536);
    EXPECT_EQ(found.at(1).File, QStringLiteral("today.csv"));
    // The process lets go of what it read once the files are gone.
    ASSERT_TRUE(dir.remove());
    EXPECT_TRUE(LookUpStoredRows(folder, probe, found, &error));
    EXPECT_TRUE(found.empty());
}

namespace {

TRowKey ShaKey(const QByteArray& Text)
{
    return TRowKey{QCryptographicHash::hash(Text, QCryptographicHash::Sha256), 1};
}

// A run of Machine at When that notes Rows rows ("<Name>/<i>") as an import
// does, an order's rows "sent" then stored, 500 at a time; the rows of
// Undecided only sent. Its keys by line (2 and on).
std::map<int, TRowKey> NoteRun(plat::FixedClock& Clock, const QString& Folder, const QString& Machine,
                               plat::TDateTime When, const QByteArray& Name, int Rows, int Undecided = 0,
                               const std::function<quint64(int Line)>& PartOf = nullptr)
{
    TMachine machine(Machine);
    Clock.Set(When);
    std::map<int, TRowKey> keys;
    for (int i = 0; i < Rows; ++i)
        keys[i + 2] = ShaKey(Name + '/' + QByteArray::number(i));
    TStoredRowsNote note;
    note.Begin(Folder, QString::fromLatin1(Name + ".csv"),
               plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), When), keys);
    if (PartOf) {
        std::map<int, quint64> parts;
        for (const auto& [line, key] : keys)
            if (const quint64 part = PartOf(line); part != 0)
                parts[line] = part;
        note.NoteParts(parts);
    }
    QString error;
    for (int first = 0; first < Rows; first += 500) {
        std::vector<int> lines, stored;
        for (int i = first; i < std::min(Rows, first + 500); ++i) {
            lines.push_back(i + 2);
            if (i < Rows - Undecided)
                stored.push_back(i + 2);
        }
        EXPECT_TRUE(note.Note(lines, error, TRowNote::Sent)) << error.toStdString();
        EXPECT_TRUE(note.Note(stored, error)) << error.toStdString();
    }
    return keys;
}

// Folder seen as a program start sees it: a path this process never read
// (the cache is by path).
QString FreshView(const QString& Folder, const QString& Name)
{
    const QString view = QFileInfo(Folder).dir().filePath(Name);
    EXPECT_TRUE(QFile::link(Folder, view));
    return view;
}

} // namespace

// A site's four months noted as imports note them (a "sent" and a "row"
// line a row): the first look of a program start reads of each month's
// index only what its keys need, and of the files only the lines past their
// indexes, and finds every row, those appended past the indexes too.
TEST(StoredRowsTest, TheFirstLookOfAProgramStartReadsOnlyWhatItsKeysNeed)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2026, 12, 20, 9, 0, 0));
    // 12,000 rows a month (six times the bytes past which an index is
    // written again), the last 500 of January undecided.
    std::map<int, TRowKey> months[4];
    const plat::TDateTime when[4] = {plat::EncodeDateTime(2026, 12, 20, 9, 0, 0), plat::EncodeDateTime(2027, 1, 20, 9, 0, 0),
                                     plat::EncodeDateTime(2027, 2, 20, 9, 0, 0), plat::EncodeDateTime(2027, 3, 10, 9, 0, 0)};
    for (int m = 0; m < 4; ++m)
        months[m] = NoteRun(clock, folder, m % 2 ? QStringLiteral("pc-two") : QStringLiteral("pc-one"), when[m],
                            "month" + QByteArray::number(m), 12000, m == 1 ? 500 : 0, [m](int Line) {
                                // Each row names its part, as a row with a part number does.
                                return PartDigestOf(QStringLiteral("order%1/%2").arg(m).arg(Line));
                            });
    qint64 total = 0;
    for (const QString& name : {QStringLiteral("202612"), QStringLiteral("202701"), QStringLiteral("202702"),
                                QStringLiteral("202703")}) {
        const QString path = QDir(folder).filePath(QStringLiteral(".qtxstored-") + name);
        total += QFileInfo(path).size();
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".idx"))) << name.toStdString();
    }
    // Two lines a row, as the guide and the code say (the bench's longer
    // offsets make its rows a few bytes longer).
    EXPECT_NEAR(static_cast<double>(total) / (4 * 12000), kStoredRowBytes, kStoredRowBytes * 0.06);
    // An older program appends a row past March's index, knowing none.
    const QString march = QDir(folder).filePath(QStringLiteral(".qtxstored-202703"));
    const TRowKey older = ShaKey("older/1");
    const qint64 runAt = QFileInfo(march).size();
    WriteAll(march, ReadAll(march) + "run\told.csv\t20270310-100000\tpc-old\nrow\t" + older.Digest.toHex() +
                        "\t1\t7\t20270310-100001\t" + QByteArray::number(runAt) + '\n');

    // The look of a new file's 2,000 rows, and of a few of each month's.
    clock.Set(plat::EncodeDateTime(2027, 3, 11, 9, 0, 0));
    std::map<int, TRowKey> probe;
    for (int i = 0; i < 2000; ++i)
        probe[i + 2] = ShaKey("new/" + QByteArray::number(i));
    for (int m = 0; m < 4; ++m)
        for (const int line : {2, 6000, 12001})
            probe[10000 * (m + 1) + line] = months[m].at(line);
    probe[50000] = older;
    const qint64 before = StoredRowsBytesRead();
    std::map<int, TStoredBy> found;
    QString error;
    ASSERT_TRUE(LookUpStoredRows(FreshView(folder, QStringLiteral("view")), probe, found, &error)) << error.toStdString();
    const qint64 read = StoredRowsBytesRead() - before;
    // A whole read is `total`; the prefixes of 48,000 rows are 192,000
    // bytes, and the lines of March past its index some 300,000.
    EXPECT_LT(read, total / 10) << read << " of " << total << " bytes read";
    EXPECT_EQ(found.size(), 13u);
    for (int m = 0; m < 4; ++m)
        for (const int line : {2, 6000, 12001}) {
            const auto it = found.find(10000 * (m + 1) + line);
            ASSERT_NE(it, found.end()) << m << " " << line;
            EXPECT_EQ(it->second.File, QStringLiteral("month%1.csv").arg(m));
            EXPECT_EQ(it->second.Line, line);
            EXPECT_EQ(it->second.Machine, m % 2 ? QStringLiteral("pc-two") : QStringLiteral("pc-one"));
            EXPECT_EQ(it->second.Undecided, m == 1 && line == 12001) << m << " " << line;
        }
    ASSERT_TRUE(found.count(50000)) << "a row appended past the index by an older program";
    EXPECT_EQ(found.at(50000).Machine, QStringLiteral("pc-old"));
    // The keys earlier versions made of the same lines are looked up in the
    // same reading: each index part's buckets and fingerprints (read whole
    // for a few hundred keys) are read once for both.
    std::map<int, TRowKey> few, former;
    for (int line = 2; line < 402; ++line) {
        few[line] = probe.at(line);
        former[line] = ShaKey("former/" + QByteArray::number(line));
    }
    former[2] = months[2].at(7); // line 2 stored under its former key alone
    const auto probeBytes = [&](const QString& View, const std::map<int, TRowKey>& Former,
                                std::map<int, TStoredBy>& Found) {
        QString why;
        EXPECT_TRUE(LookUpStoredRows(View, {}, Found, &why)) << why.toStdString(); // the lines past the indexes
        const qint64 at = StoredRowsBytesRead();
        EXPECT_TRUE(LookUpStoredRows(View, few, Former, Found, &why)) << why.toStdString();
        return StoredRowsBytesRead() - at;
    };
    std::map<int, TStoredBy> alone, both;
    const qint64 keysAlone = probeBytes(FreshView(folder, QStringLiteral("alone")), {}, alone);
    const qint64 keysBoth = probeBytes(FreshView(folder, QStringLiteral("both")), former, both);
    EXPECT_LT(keysBoth, keysAlone * 14 / 10) << keysBoth << " against " << keysAlone;
    EXPECT_TRUE(alone.empty());
    ASSERT_EQ(both.size(), 1u);
    ASSERT_TRUE(both.count(2));
    EXPECT_EQ(both.at(2).File, QStringLiteral("month2.csv"));
    EXPECT_EQ(both.at(2).Line, 7);
    // Everything the note holds, read whole, agrees.
    std::map<TRowKey, TStoredBy> all;
    ASSERT_TRUE(ReadStoredRows(FreshView(folder, QStringLiteral("all")), all, &error)) << error.toStdString();
    EXPECT_EQ(all.size(), 4u * 12000 + 1);
}

// An index stands only for the bytes it was made of: a file replaced, or
// written over in place, is read as it is now; an index that does not read
// as written is left aside and its file read whole; what is appended past an
// index (a save's "notstored" too) decides as it does without index.
TEST(StoredRowsTest, AnIndexNeverHidesARow)
{
    struct TCase
    {
        const char* What;
        std::function<void(const QString& File, const std::map<int, TRowKey>& Keys)> Change;
        // The standing of the first and the last of the run's rows, and of a
        // row of the replacing file: 0 none, 1 undecided, 2 stored.
        int First, Last, Other;
    };
    const TRowKey other = ShaKey("other/1");
    // Another file, longer than the one the index was made of.
    const auto replaced = [&](const QString& File, const std::map<int, TRowKey>&) {
        QByteArray bytes = "qtx-stored\t2\nrun\tb.csv\t20270310-100000\tpc-b\n";
        for (int i = 0; i < 700; ++i)
            bytes += "row\t" + (i == 0 ? other : ShaKey("b/" + QByteArray::number(i))).Digest.toHex() + "\t1\t" +
                     QByteArray::number(i + 2) + "\t20270310-100000\t13\n";
        const qint64 was = QFileInfo(File).size();
        QFile::remove(File);
        WriteAll(File, bytes);
        ASSERT_GT(bytes.size(), was);
    };
    const TCase cases[] = {
        {"nothing changed", [](const QString&, const std::map<int, TRowKey>&) {}, 2, 1, 0},
        {"the file replaced by another", replaced, 0, 0, 2},
        {"the file written over in place, its index left",
         [&](const QString& File, const std::map<int, TRowKey>&) {
             const QByteArray bytes = ReadAll(File); // its last line garbled, same size, same inode
             QFile f(File);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(bytes.size() - 40);
             f.write(QByteArray(39, 'x'));
         },
         -1, -1, -1},
        {"a record of the index damaged",
         [](const QString& File, const std::map<int, TRowKey>&) {
             QFile f(File + QStringLiteral(".idx"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             for (qint64 r = 0; r < 300; ++r) {
                 f.seek(160 + r * 56 + 44); // past the header
                 f.write("\x09");
             }
         },
         2, 1, 0},
        {"the index's buckets out of order",
         [](const QString& File, const std::map<int, TRowKey>&) {
             QFile f(File + QStringLiteral(".idx"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(160 + 300 * 56 + 4); // where the second bucket begins
             f.write("\xff\xff\xff\x7f");
         },
         2, 1, 0},
        {"the undecided row found not stored past the index",
         [](const QString& File, const std::map<int, TRowKey>& Keys) {
             const QByteArray bytes = ReadAll(File);
             WriteAll(File, bytes + "notstored\t" + Keys.rbegin()->second.Digest.toHex() + "\t1\t" +
                                QByteArray::number(Keys.rbegin()->first) + "\t20270310-110000\t13\n");
         },
         2, 0, 0},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
        QDir().mkpath(folder);
        plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 10, 9, 0, 0));
        // 300 rows, the last undecided; the index written by the next run's
        // first note, a month later.
        const std::map<int, TRowKey> keys =
            NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 2, 10, 9, 0, 0), "a", 300, 1);
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 3, 10, 9, 0, 0), "c", 1);
        const QString file = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
        ASSERT_TRUE(QFile::exists(file + QStringLiteral(".idx")));
        c.Change(file, keys);
        const std::map<int, TRowKey> probe = {{1, keys.begin()->second}, {2, keys.rbegin()->second}, {3, other}};
        std::map<int, TStoredBy> found;
        QString error;
        const bool read = LookUpStoredRows(FreshView(folder, QStringLiteral("view%1").arg(++n)), probe, found, &error);
        if (c.First < 0) {
            EXPECT_FALSE(read);
            EXPECT_TRUE(error.contains(QStringLiteral("/.qtxstored-202702: line ")) && error.contains(QStringLiteral("damaged")))
                << error.toStdString();
            continue;
        }
        ASSERT_TRUE(read) << error.toStdString();
        const int want[] = {c.First, c.Last, c.Other};
        for (int i = 0; i < 3; ++i) {
            const int standing = !found.count(i + 1) ? 0 : found.at(i + 1).Undecided ? 1 : 2;
            EXPECT_EQ(standing, want[i]) << "row " << i + 1;
        }
    }
}

// The rows that set a part since a moment, and the rows each import noted,
// are what the lines say whether a file's lines were read or its index:
// the index parts hold the part rows and the rows of each run, and read only
// the parts and runs looked up. An index part of an older version (without
// them), or one whose part rows are damaged, is set aside and its file read.
TEST(StoredRowsTest, TheIndexAnswersThePartsAndTheImportsAsTheLinesDo)
{
    const auto magic = [](const QString& File, const QByteArray& Bytes, qint64 At) {
        QFile f(File + QStringLiteral(".idx"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(At);
        f.write(Bytes);
    };
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> cases = {
        {"as written", [](const QString&) {}},
        {"an index part of the older version",
         [&](const QString& File) { magic(File, QByteArrayLiteral("qtx-stored-idx1\n"), 0); }},
        {"its part rows damaged",
         [](const QString& File) {
             // Each part row begins with its part's digest (u64): its run (at
             // 48 in it) set beyond the part's runs.
             QFile f(File + QStringLiteral(".idx"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const QByteArray all = f.readAll();
             int damaged = 0;
             for (int p = 0; p < 50; ++p) {
                 const quint64 part = qToLittleEndian(PartDigestOf(QStringLiteral("order/%1").arg(p)));
                 const QByteArray bytes(reinterpret_cast<const char*>(&part), 8);
                 for (qsizetype at = all.indexOf(bytes); at >= 0; at = all.indexOf(bytes, at + 1), ++damaged) {
                     f.seek(at + 48);
                     f.write("\xff\xff\xff\x7f");
                 }
             }
             ASSERT_GT(damaged, 300);
         }},
    };
    int n = 0;
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
        QDir().mkpath(folder);
        plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 10, 9, 0, 0));
        // a.csv: 300 rows of 50 parts on 2027/02/10, the last undecided;
        // b.csv: 40 rows of its first 20 parts a day later; c.csv a month
        // later (its first note writes February's index), a row of part 7.
        const auto partOf = [](int Line) { return PartDigestOf(QStringLiteral("order/%1").arg(Line % 50)); };
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 2, 10, 9, 0, 0), "a", 300, 1, partOf);
        NoteRun(clock, folder, QStringLiteral("pc-b"), plat::EncodeDateTime(2027, 2, 11, 9, 0, 0), "b", 40, 0,
                [](int Line) { return PartDigestOf(QStringLiteral("order/%1").arg(Line % 20)); });
        NoteRun(clock, folder, QStringLiteral("pc-a"), plat::EncodeDateTime(2027, 3, 10, 9, 0, 0), "c", 1, 0,
                [](int) { return PartDigestOf(QStringLiteral("order/7")); });
        const QString file = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
        ASSERT_TRUE(QFile::exists(file + QStringLiteral(".idx")));
        change(file);
        // The same lines without any index.
        const QString lines = QDir(dir.path()).filePath(QStringLiteral("lines"));
        QDir().mkpath(lines);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith(QStringLiteral(".qtxstored-")) && !name.contains(QStringLiteral(".idx"))) {
                ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), QDir(lines).filePath(name)));
            }

        std::map<int, quint64> parts;
        for (int p = 0; p < 52; ++p) // two parts no row names
            parts[p + 2] = PartDigestOf(QStringLiteral("order/%1").arg(p));
        const TRunIsOwn ownB = [](const QString& File, const QString&, const QString&) {
            return File == QStringLiteral("b.csv");
        };
        std::map<TImportId, int> counts = {
            {TImportId{QStringLiteral("a.csv"), QStringLiteral("20270210-090000"), QStringLiteral("pc-a")}, 0},
            {TImportId{QStringLiteral("b.csv"), QStringLiteral("20270211-090000"), QStringLiteral("pc-b")}, 0},
            {TImportId{QStringLiteral("c.csv"), QStringLiteral("20270310-090000"), QStringLiteral("pc-a")}, 0}};
        // Also from a second before b's rows (February's index holds rows
        // later than that) and from the second after theirs (it holds none
        // then or later; rows of the moment's own second count, the
        // caller's rule telling them apart).
        struct TAnswers
        {
            std::map<int, TStoredBy> Since, NotB, BeforeB, AtB;
            std::map<TImportId, int> Counts;
        };
        const auto answers = [&](const QString& Folder, TAnswers& A) {
            QString error;
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270210-120000"), {}, A.Since, true, &error))
                << error.toStdString();
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270201-000000"), ownB, A.NotB, true, &error))
                << error.toStdString();
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270211-085959"), {}, A.BeforeB, true, &error))
                << error.toStdString();
            ASSERT_TRUE(LookUpNewerParts(Folder, parts, QStringLiteral("20270211-090001"), {}, A.AtB, true, &error))
                << error.toStdString();
            A.Counts = counts;
            ASSERT_TRUE(CountRowsNoted(Folder, A.Counts, &error)) << error.toStdString();
        };
        TAnswers index, byLines;
        answers(FreshView(folder, QStringLiteral("view%1").arg(++n)), index);
        answers(lines, byLines);
        auto& [since, notB, beforeB, atB, noted] = index;
        auto& [sinceLines, notBLines, beforeBLines, atBLines, notedLines] = byLines;
        EXPECT_EQ(beforeBLines.size(), 20u);
        EXPECT_EQ(atBLines.size(), 1u); // part 7, c's
        // What the lines say.
        EXPECT_EQ(since.size(), 20u); // b's parts; part 7 c's, later
        ASSERT_TRUE(since.count(9));
        EXPECT_EQ(since.at(9).File, QStringLiteral("c.csv"));
        EXPECT_EQ(notB.size(), 50u); // a's parts, part 7 c's
        ASSERT_TRUE(notB.count(51));
        EXPECT_EQ(notB.at(51).File, QStringLiteral("a.csv"));
        EXPECT_EQ(notB.at(51).Line % 50, 49);
        EXPECT_EQ(notB.at(51).Undecided, false);
        EXPECT_EQ(notedLines.begin()->second, 300);
        // ... and the index alike.
        const auto same = [](const std::map<int, TStoredBy>& A, const std::map<int, TStoredBy>& B) {
            ASSERT_EQ(A.size(), B.size());
            for (const auto& [line, by] : A) {
                SCOPED_TRACE(line);
                ASSERT_TRUE(B.count(line));
                EXPECT_EQ(by.File, B.at(line).File);
                EXPECT_EQ(by.Line, B.at(line).Line);
                EXPECT_EQ(by.Stamp, B.at(line).Stamp);
                EXPECT_EQ(by.Undecided, B.at(line).Undecided);
            }
        };
        same(since, sinceLines);
        same(notB, notBLines);
        same(beforeB, beforeBLines);
        same(atB, atBLines);
        EXPECT_EQ(noted, notedLines);
        if (std::string(what) == "as written") {
            // One part, and one import of 40 rows: of the index only what
            // they need (the whole file is 75 kB).
            std::map<int, TStoredBy> one;
            std::map<TImportId, int> b = {{std::next(counts.begin())->first, 0}};
            QString error;
            qint64 before = StoredRowsBytesRead();
            ASSERT_TRUE(LookUpNewerParts(FreshView(folder, QStringLiteral("one")), {{2, parts.at(2)}},
                                         QStringLiteral("20270201-000000"), {}, one, true, &error));
            EXPECT_LT(StoredRowsBytesRead() - before, QFileInfo(file).size() / 8) << "a part's rows";
            // From a moment after every row of February: its part rows are
            // not read at all (what is read is the files' ends and the
            // index's header and runs).
            const QString later = FreshView(folder, QStringLiteral("later"));
            ASSERT_TRUE(LookUpStoredRows(later, {}, one, &error));
            before = StoredRowsBytesRead();
            ASSERT_TRUE(LookUpNewerParts(later, parts, QStringLiteral("20270301-000000"), {}, one, true, &error));
            EXPECT_LT(StoredRowsBytesRead() - before, 200) << "the part rows of an index with no row later";
            before = StoredRowsBytesRead();
            ASSERT_TRUE(CountRowsNoted(FreshView(folder, QStringLiteral("b")), b, &error));
            EXPECT_LT(StoredRowsBytesRead() - before, QFileInfo(file).size() / 8) << "an import's rows";
            EXPECT_EQ(b.begin()->second, 40);
        }
    }
}

// A PC whose clock runs 120 days ahead says so and deletes nothing; the rows
// it notes make no other PC's rows look old, so its next import deletes
// none of them either, and a copy of the other PC's file is passed over.
// A PC whose clock is behind another's rows deletes nothing. The rows of a
// PC that notes no more go once the folder's clock says nothing was appended
// to their file for the days kept.
TEST(StoredRowsTest, AMonthFileGoesByItsRowsAgeNotByOnePCsClock)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    plat::FixedClock clock(plat::EncodeDateTime(2027, 3, 20, 9, 0, 0));
    const plat::TDateTime now = plat::EncodeDateTime(2027, 3, 20, 9, 0, 0);
    // pc-one's rows of four months, the oldest 85 days ago.
    std::map<int, TRowKey> keys;
    int m = 0;
    for (const double daysAgo : {85.0, 60.0, 30.0, 0.0}) {
        const auto run = NoteRun(clock, folder, QStringLiteral("pc-one"), now - daysAgo, "one" + QByteArray::number(m), 50);
        for (const auto& [line, key] : run)
            keys[line + 100 * m] = key;
        ++m;
    }
    const QStringList months = {QStringLiteral(".qtxstored-202612"), QStringLiteral(".qtxstored-202701"),
                                QStringLiteral(".qtxstored-202702"), QStringLiteral(".qtxstored-202703")};
    const auto allThere = [&] {
        for (const QString& name : months)
            if (!QFile::exists(QDir(folder).filePath(name)))
                return false;
        return true;
    };
    ASSERT_TRUE(allThere());
    const auto noteOne = [&](const QString& Machine, plat::TDateTime When, const QByteArray& Name,
                             const QString& In = QString()) {
        TMachine machine(Machine);
        clock.Set(When);
        TStoredRowsNote note;
        note.Begin(In.isEmpty() ? folder : In, QString::fromLatin1(Name), plat::FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), When),
                   {{2, ShaKey(Name)}});
        QString error;
        EXPECT_TRUE(note.Note({2}, error)) << error.toStdString();
        return note.Clock();
    };
    // 120 days ahead, its first import: it says so, naming pc-one's newest row.
    const TStoredRowsClock ahead = noteOne(QStringLiteral("pc-fast"), now + 120, "fast1.csv");
    EXPECT_TRUE(ahead.Ahead);
    EXPECT_FALSE(ahead.Behind);
    EXPECT_EQ(ahead.Machine, QStringLiteral("pc-one"));
    EXPECT_EQ(ahead.When, QStringLiteral("2027/03/20 09:00:00"));
    EXPECT_TRUE(allThere());
    // Its next import: its own rows are the newest now, yet pc-one's rows
    // age by pc-one's clock.
    const TStoredRowsClock again = noteOne(QStringLiteral("pc-fast"), now + 121, "fast2.csv");
    EXPECT_FALSE(again.Ahead || again.Behind);
    EXPECT_TRUE(allThere());
    // A copy of pc-one's files: every row passed over.
    {
        TMachine machine(QStringLiteral("pc-fast"));
        std::map<int, TStoredBy> found;
        QString error;
        ASSERT_TRUE(LookUpStoredRows(folder, keys, found, &error)) << error.toStdString();
        EXPECT_EQ(found.size(), keys.size());
    }
    // pc-one, an hour later by its clock: pc-fast's rows are later than it.
    const TStoredRowsClock behind = noteOne(QStringLiteral("pc-one"), now + 1.0 / 24, "one-later.csv");
    EXPECT_TRUE(behind.Behind);
    EXPECT_EQ(behind.Machine, QStringLiteral("pc-fast"));
    EXPECT_TRUE(allThere());

    // pc-two noted rows long ago and nothing since: its file goes once
    // nothing was appended to it for the days kept by the folder's clock.
    QTemporaryDir dir2;
    const QString folder2 = dir2.path();
    NoteRun(clock, folder2, QStringLiteral("pc-two"), now - 130, "two", 10);
    NoteRun(clock, folder2, QStringLiteral("pc-one"), now - 1, "one", 10);
    const QString november = QDir(folder2).filePath(QStringLiteral(".qtxstored-202611"));
    ASSERT_TRUE(QFile::exists(november));
    noteOne(QStringLiteral("pc-one"), now, "one-now.csv", folder2);
    EXPECT_TRUE(QFile::exists(november)) << "its last change is recent by the folder's clock";
    QFile f(november);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-(kStoredRowsKeepDays + 1)),
                              QFileDevice::FileModificationTime));
    f.close();
    noteOne(QStringLiteral("pc-one"), now + 1.0 / 24, "one-then.csv", folder2);
    EXPECT_FALSE(QFile::exists(november));
    EXPECT_FALSE(QFile::exists(november + QStringLiteral(".idx")));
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
