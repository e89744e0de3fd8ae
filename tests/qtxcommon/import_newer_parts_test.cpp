// The rows of the memory of stored rows that set a part, found by the part:
// what keeps an update row from putting older values back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "platform/clock.h"
#include "platform/machine_identity.h"
#include "qtxcommon/csv_file.h"
#include "qtxcommon/import_stored_rows.h"
#include "row_keys.h"

namespace {

// Three update rows: two of part E-1 of order S-1 (other values), one of
// K-1 of S-2.
const QByteArray kRows = "ORDER,PART,QTY\nS-1,E-1,2\nS-1,E-1,3\nS-2,K-1,1\n";

std::map<int, quint64> PartsOf(const QByteArray& Bytes, const std::vector<int>& Lines)
{
    return ReadFileOf(Bytes, [&](TCsvFile& Csv) {
        return RowPartsOfFile(Csv, Lines, {}, [](const TCsvFile& Line, const TRunSettings&) {
            const QString part = Line.FieldCount() > 1 ? Line.GetFields(1).AsString().trimmed() : QString();
            return part.isEmpty() ? QString() : Line.GetFields(0).AsString() + u'\n' + part;
        });
    });
}

plat::TDateTime At(int Hour, int Minute)
{
    return plat::EncodeDateTime(2027, 1, 4, Hour, Minute, 0);
}

} // namespace

// A part's rows are found by the part alone, whatever else the rows set;
// a row without part number names none.
TEST(NewerPartsTest, ARowsPartIsItsOrderAndPartNumberAlone)
{
    const auto parts = PartsOf(kRows + "S-1,,4\n", {2, 3, 4, 5});
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts.at(2), parts.at(3));
    EXPECT_NE(parts.at(2), parts.at(4));
    EXPECT_FALSE(parts.count(5));
    EXPECT_EQ(PartDigestOf(QString()), 0u);
}

// The newest row of a part that another import noted at or after the moment
// given (its second or later, or by a run started then or later), stored or carried by a save not
// decided; never a row of a run counted as one's own, one older, or one of
// a save found not to have stored it.
TEST(NewerPartsTest, ThePartsNewestRowOfAnotherImportSinceTheMomentIsFound)
{
    const auto keys = FieldKeysOf(kRows, {2, 3, 4});
    const auto parts = PartsOf(kRows, {2, 3, 4});
    struct TStep
    {
        const char* Run; // "old": started 08:00; "new": started 09:05
        int Line;
        TRowNote Kind;
        int Hour, Minute; // when it is noted
    };
    struct TCase
    {
        const char* What;
        std::vector<TStep> Steps;
        const char* Found; // the file found for line 2 (S-1/E-1), "" none
        int FoundLine;
        bool Undecided;
    };
    const TCase cases[] = {
        {"stored by another import after the moment", {{"new", 3, TRowNote::Stored, 9, 6}}, "new.csv", 3, false},
        {"stored before the moment", {{"old", 3, TRowNote::Stored, 8, 30}}, "", 0, false},
        // Within the moment's own second the caller's Own tells (by when
        // each import read its values, see ValuesOlder): here it owns none.
        {"stored within the moment's second", {{"old", 3, TRowNote::Stored, 9, 0}}, "old.csv", 3, false},
        {"stored within the moment's second by the own run", {{"own", 3, TRowNote::Stored, 9, 0}}, "", 0, false},
        {"stored after the moment by a run started before it", {{"old", 3, TRowNote::Stored, 9, 10}}, "old.csv", 3,
         false},
        {"stored before the moment by a run started after it (a clock behind)",
         {{"new", 3, TRowNote::Stored, 8, 59}},
         "new.csv",
         3,
         false},
        {"another part", {{"new", 4, TRowNote::Stored, 9, 6}}, "", 0, false},
        {"sent, not decided", {{"new", 2, TRowNote::Sent, 9, 6}}, "new.csv", 2, true},
        {"sent, found not stored", {{"new", 2, TRowNote::Sent, 9, 6}, {"new", 2, TRowNote::NotStored, 9, 7}}, "", 0,
         false},
        {"the newest of two", {{"old", 2, TRowNote::Stored, 9, 10}, {"new", 3, TRowNote::Stored, 9, 20}}, "new.csv",
         3, false},
        {"by the own run only", {{"own", 3, TRowNote::Stored, 9, 30}}, "", 0, false},
        {"by the own run after another's", {{"new", 3, TRowNote::Stored, 9, 6}, {"own", 2, TRowNote::Stored, 9, 30}},
         "new.csv", 3, false},
    };
    for (const TCase& c : cases) {
        QTemporaryDir dir;
        plat::FixedClock clock(At(9, 0));
        std::map<std::string, std::unique_ptr<TStoredRowsNote>> runs;
        const std::map<std::string, QString> starts = {
            {"old", QStringLiteral("20270104-080000")},
            {"new", QStringLiteral("20270104-090500")},
            {"own", QStringLiteral("20270104-080000")}};
        for (const auto& [name, start] : starts) {
            auto note = std::make_unique<TStoredRowsNote>();
            note->Begin(dir.path(), QStringLiteral("/in/%1.csv").arg(QString::fromStdString(name)), start, keys);
            note->NoteParts(parts);
            runs[name] = std::move(note);
        }
        for (const TStep& s : c.Steps) {
            clock.Set(At(s.Hour, s.Minute));
            QString error;
            ASSERT_TRUE(runs.at(s.Run)->Note({s.Line}, error, s.Kind)) << c.What << ": " << error.toStdString();
        }
        std::map<int, TStoredBy> found;
        QString error;
        const TRunIsOwn own = [](const TStoredRun& Run) {
            return Run.File == QStringLiteral("own.csv");
        };
        ASSERT_TRUE(LookUpNewerParts(dir.path(), {{2, parts.at(2)}}, QStringLiteral("20270104-090000"), own, found,
                                     true, &error))
            << c.What << ": " << error.toStdString();
        if (!*c.Found) {
            EXPECT_TRUE(found.empty()) << c.What << ": " << found.begin()->second.File.toStdString();
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.What;
        EXPECT_EQ(found.at(2).File, QLatin1String(c.Found)) << c.What;
        EXPECT_EQ(found.at(2).Line, c.FoundLine) << c.What;
        EXPECT_EQ(found.at(2).Undecided, c.Undecided) << c.What;
    }
}

// The part is written at the end of a "row" or "sent" entry only; a month
// file of entries without it (as earlier versions wrote them) reads as
// before and names no part, and a part that is not 16 hex digits is a
// damaged line.
TEST(NewerPartsTest, ThePartEndsAnEntryAndEntriesWithoutItReadAsBefore)
{
    QTemporaryDir dir;
    const auto keys = FieldKeysOf(kRows, {2, 3, 4});
    const auto parts = PartsOf(kRows, {2, 3, 4});
    plat::FixedClock clock(At(9, 10));
    TStoredRowsNote note;
    note.Begin(dir.path(), QStringLiteral("/in/new.csv"), QStringLiteral("20270104-091000"), keys);
    note.NoteParts(parts);
    QString error;
    ASSERT_TRUE(note.Note({2}, error, TRowNote::Sent)) << error.toStdString();
    ASSERT_TRUE(note.Note({2}, error, TRowNote::NotStored)) << error.toStdString();
    ASSERT_TRUE(note.Note({3}, error)) << error.toStdString();
    const QString path = QDir(dir.path()).filePath(StoredRowsMonthName(plat::Now()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    ASSERT_EQ(lines.size(), 6); // header, run, sent, notstored, row, ""
    const QByteArray hex = QByteArray::number(parts.at(2), 16).rightJustified(16, '0');
    EXPECT_TRUE(lines[2].startsWith("sent\t") && lines[2].endsWith('\t' + hex)) << lines[2].toStdString();
    EXPECT_EQ(lines[3].split('\t').size(), 6) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith("row\t") && lines[4].endsWith('\t' + hex)) << lines[4].toStdString();
    const auto look = [&](std::map<int, TStoredBy>& Found, QString& Error) {
        return LookUpNewerParts(dir.path(), {{2, parts.at(2)}}, QStringLiteral("20270104-090000"), {}, Found, true,
                                &Error);
    };
    std::map<int, TStoredBy> found;
    ASSERT_TRUE(look(found, error)) << error.toStdString();
    EXPECT_EQ(found.size(), 1u);
    // The same entries without their parts: the rows read, no part found.
    QByteArray bare;
    for (const QByteArray& l : lines.mid(0, 5)) {
        QList<QByteArray> fields = l.split('\t');
        if (fields.size() == 7)
            fields.removeLast();
        bare += fields.join('\t') + '\n';
    }
    const auto rewrite = [&](const QByteArray& Bytes) {
        // A new file (another inode): read whole again.
        ASSERT_TRUE(QFile::remove(path));
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(Bytes);
    };
    rewrite(bare);
    ASSERT_TRUE(look(found, error)) << error.toStdString();
    EXPECT_TRUE(found.empty());
    std::map<TRowKey, TStoredBy> rows;
    ASSERT_TRUE(ReadStoredRows(dir.path(), rows, &error)) << error.toStdString();
    EXPECT_EQ(rows.size(), 1u);
    for (const QByteArray& badPart : {QByteArray("12345"), QByteArray("000000000000000g"),
                                      QByteArray("0000000000000000")}) {
        rewrite(lines[0] + '\n' + lines[1] + '\n' + lines[4].left(lines[4].lastIndexOf('\t') + 1) + badPart + '\n');
        error.clear();
        EXPECT_FALSE(look(found, error)) << badPart.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("line 3 is damaged"))) << error.toStdString();
    }
}
