// The rows imports stored, kept beside the error log, and the run record
// that notes them as they are stored.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/clock.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_notes.h"
#include "qtxcommon/import_run_record.h"
#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"
#include "support/file_bytes.h"
#include "stored_rows_fixture.h"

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

// A settling notes "not stored" over its own run's undecided row though
// another file's equal row was stored since and stands first: else the row
// stays undecided by the settled run for ever, and every file of its kin
// (its rest file, on either PC) passes it over as waiting for a save whose
// answer "is not known yet" (fault: judged by the row's first standing,
// the other file's stored one).
TEST(StoredRowsTest, ASettlingEndsItsOwnUndecidedRowWhateverStandsFirst)
{
    QTemporaryDir dir;
    const auto keys = FieldKeysOf(kFile, {2, 3, 4, 5});
    TStoredRowsNote run, other;
    run.Begin(dir.path(), QStringLiteral("/i/a.csv"), QStringLiteral("20261215-101500"), keys);
    other.Begin(dir.path(), QStringLiteral("/i/b.csv"), QStringLiteral("20261215-111500"), keys);
    QString error;
    ASSERT_TRUE(run.Note({3}, error, TRowNote::Sent)) << error.toStdString();
    ASSERT_TRUE(other.Note({3}, error)) << error.toStdString();
    ASSERT_TRUE(run.Note({3}, error, TRowNote::NotStored, true)) << error.toStdString();
    std::map<int, std::vector<TStoredBy>> noted;
    ASSERT_TRUE(LookUpStoredRows(dir.path(), keys, {}, noted, &error)) << error.toStdString();
    ASSERT_EQ(noted[3].size(), 1u);
    EXPECT_EQ(noted[3].front().File, QStringLiteral("b.csv"));
    EXPECT_FALSE(noted[3].front().Undecided);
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
