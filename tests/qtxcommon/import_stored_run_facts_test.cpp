// What the memory of rows stored keeps beside each import (its run line's
// facts): when its values were read and by which PC, its file, its settings
// and, for a rest or check file, the run that wrote it and that run's whole
// file; read back from the lines and from the index alike, older lines
// without them read as before, and what the judgement reads of them once
// the run's record is gone.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qtxcommon/import_left_register.h"
#include "qtxcommon/import_run_files.h"
#include "qtxcommon/import_run_settling.h"
#include "qtxcommon/import_stored_rows.h"
#include "support/file_bytes.h"
#include "stored_rows_fixture.h"

namespace {

QByteArray Sha(const QByteArray& Text)
{
    return QCryptographicHash::hash(Text, QCryptographicHash::Sha256);
}

// A run of Name on Machine at Stamp noting Rows rows, its run line keeping
// Facts (File, Stamp and Machine are the run's).
void NoteRunWith(const QString& Folder, const QString& Machine, const QString& Name, const QString& Stamp, int Rows,
                 const TStoredRun& Facts, int First = 0)
{
    TMachine machine(Machine);
    std::map<int, TRowKey> keys;
    std::vector<int> lines;
    for (int i = 0; i < Rows; ++i) {
        keys[i + 2] = ShaKey(Name.toUtf8() + '/' + QByteArray::number(First + i));
        lines.push_back(i + 2);
    }
    TStoredRowsNote note;
    note.Begin(Folder, Name, Stamp, keys);
    note.NoteRun(Facts);
    QString error;
    ASSERT_TRUE(note.Note(lines, error)) << error.toStdString();
}

// An earlier version's run of old.csv at Stamp on Machine, its run line
// without facts, noting one row at RowStamp, appended to January's month
// file; that file's path.
QString AppendOlderRunLine(const QString& Folder, const char* Stamp, const char* Machine, const char* RowStamp)
{
    const QString month = QDir(Folder).filePath(QStringLiteral(".qtxstored-202701"));
    const qint64 runAt = QFileInfo(month).size();
    WriteAll(month, ReadAll(month) + "run\told.csv\t" + Stamp + "\t" + Machine + "\nrow\t" +
                        ShaKey("old/1").Digest.toHex() + "\t1\t2\t" + RowStamp + "\t" + QByteArray::number(runAt) +
                        '\n');
    return month;
}

// Indexes January's month file of Folder (Month) by a large run of Machine,
// then reads the runs back from a fresh view through that index: all but the
// large run, which is there once.
void RunsThroughTheIndex(const QString& Folder, const QString& Month, const QString& Machine,
                         std::vector<TStoredRun>& Runs)
{
    NoteRunWith(Folder, Machine, QStringLiteral("big.csv"), QStringLiteral("20270104-094000"), 3000, TStoredRun{});
    ASSERT_TRUE(QFile::exists(Month + QStringLiteral(".idx")));
    QString error;
    ASSERT_TRUE(StoredRuns(FreshView(Folder, QStringLiteral("index")), Runs, &error)) << error.toStdString();
    const auto big = std::remove_if(Runs.begin(), Runs.end(),
                                    [](const TStoredRun& R) { return R.File == QStringLiteral("big.csv"); });
    ASSERT_EQ(Runs.end() - big, 1);
    Runs.erase(big, Runs.end());
}

const TStoredRun* RunNamed(const std::vector<TStoredRun>& Runs, const QString& File)
{
    for (const TStoredRun& run : Runs)
        if (run.File == File)
            return &run;
    return nullptr;
}

} // namespace

// A run's facts read back as written, by a program start that reads them
// from the lines and by one that reads them from the index that now covers
// them (the fault "the index's runs without their facts" loses them there:
// every moment taken from the run's name again); an older program's run
// line without them reads, keeping none.
TEST(StoredRunFactsTest, KeptWithTheLinesReadBackFromTheLinesAndFromTheIndex)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2027, 1, 4, 9, 30, 0));
    TStoredRun facts;
    facts.Read = QStringLiteral("20270104-090000");
    facts.ReadMachine = QStringLiteral("pc one&=%");
    facts.Digest = Sha("rest file");
    facts.Rows = 40;
    facts.HasSettings = true;
    facts.Settings = {{QStringLiteral("columns"), QStringLiteral("SEIZONO,BUBAN,:&=%,SURYO")},
                      {QStringLiteral("title"), QStringLiteral("1")}};
    facts.WriterStamp = QStringLiteral("20270104-091500");
    facts.WriterMachine = QStringLiteral("pc-two");
    facts.WriterDigest = Sha("writer's file");
    facts.WriterRows = 0;
    facts.Kin = {TImportId{QStringLiteral("day1:,%"), QStringLiteral("20270104-091500"), QStringLiteral("pc two&=:,")},
                 TImportId{QStringLiteral("small"), QStringLiteral("20270103-080000"), QString(),
                           QStringLiteral("0123456789abcdef0123456789abcdef")}};
    NoteRunWith(folder, QStringLiteral("pc-three"), QStringLiteral("day1-rest-20270104-091500.csv"),
                QStringLiteral("20270104-093000"), 5, facts);
    // An older program's run, its line without facts.
    const QString month = AppendOlderRunLine(folder, "20270104-093100", "pc-old", "20270104-093101");
    const auto check = [&](const QString& View) {
        std::vector<TStoredRun> runs;
        QString error;
        ASSERT_TRUE(StoredRuns(View, runs, &error)) << error.toStdString();
        ASSERT_EQ(runs.size(), 2u);
        const TStoredRun* rest = RunNamed(runs, QStringLiteral("day1-rest-20270104-091500.csv"));
        ASSERT_TRUE(rest);
        EXPECT_EQ(rest->Stamp, QStringLiteral("20270104-093000"));
        EXPECT_EQ(rest->Machine, QStringLiteral("pc-three"));
        EXPECT_EQ(rest->Read, facts.Read);
        EXPECT_EQ(rest->ReadMachine, facts.ReadMachine);
        EXPECT_EQ(rest->Digest, facts.Digest);
        EXPECT_EQ(rest->Rows, 40);
        EXPECT_TRUE(rest->HasSettings);
        EXPECT_EQ(rest->Settings, facts.Settings);
        EXPECT_EQ(rest->WriterStamp, facts.WriterStamp);
        EXPECT_EQ(rest->WriterMachine, facts.WriterMachine);
        EXPECT_EQ(rest->WriterDigest, facts.WriterDigest);
        EXPECT_EQ(rest->WriterRows, 0);
        EXPECT_EQ(rest->Kin, facts.Kin);
        const TStoredRun* old = RunNamed(runs, QStringLiteral("old.csv"));
        ASSERT_TRUE(old);
        EXPECT_TRUE(old->Read.isEmpty());
        EXPECT_TRUE(old->Digest.isEmpty());
        EXPECT_EQ(old->Rows, -1);
        EXPECT_FALSE(old->HasSettings);
    };
    {
        SCOPED_TRACE("from the lines");
        check(FreshView(folder, QStringLiteral("lines")));
    }
    // Enough rows after them for a run's note to index the file.
    {
        SCOPED_TRACE("from the index");
        std::vector<TStoredRun> runs;
        RunsThroughTheIndex(folder, month, QStringLiteral("pc-three"), runs);
        // The two runs above, past the one that made the index.
        ASSERT_EQ(runs.size(), 2u);
        const TStoredRun* rest = RunNamed(runs, QStringLiteral("day1-rest-20270104-091500.csv"));
        ASSERT_TRUE(rest);
        EXPECT_EQ(rest->Read, facts.Read);
        EXPECT_EQ(rest->ReadMachine, facts.ReadMachine);
        EXPECT_EQ(rest->Settings, facts.Settings);
        EXPECT_EQ(rest->WriterDigest, facts.WriterDigest);
        EXPECT_EQ(rest->Kin, facts.Kin);
        const TStoredRun* old = RunNamed(runs, QStringLiteral("old.csv"));
        ASSERT_TRUE(old);
        EXPECT_TRUE(old->Read.isEmpty());
        EXPECT_TRUE(old->Kin.empty());
    }
}

// A run line's facts are read strictly: a known fact that does not read as
// written damages the file, naming it (never a moment taken as none); a
// fact of a later version is passed over.
TEST(StoredRunFactsTest, AFactThatDoesNotReadAsWrittenDamagesTheFile)
{
    struct TCase
    {
        QByteArray Facts;
        bool Reads;
    };
    const QByteArray digest = Sha("x").toHex();
    const TCase cases[] = {
        {"read=20270104-090000&by=pc-1", true},
        {"read=20270104-090000&by=pc-1&later=whatever", true},
        {"rows=0&digest=" + digest, true},
        {"set=a%3Ab", true}, // "a:b", its key and value encoded as written
        {"read=2027-01-04&by=pc-1", false},
        {"read=20270104-090000", false}, // a moment without its PC
        {"by=pc-1", false},
        {"rows=01", false},
        {"rows=x", false},
        {"digest=abc", false},
        {"wstart=20270104-090000&wby=pc-1&wrows=-2", false},
        {"read=20270104-090000&by=pc-1&read=20270104-090001&by=pc-1", false},
        {"set=nocolon", false},
        {"noequals", false},
        {"", false},
        // The run's install id and number, and the reader's install id.
        {"pc=0123456789abcdef0123456789abcdef&no=7&read=20270104-090000&by=pc-1&byid=fedcba9876543210fedcba9876543210",
         true},
        {"pc=0123456789ABCDEF0123456789ABCDEF", false},
        {"pc=0123", false},
        {"no=0", false},
        {"no=-1", false},
        {"byid=fedcba9876543210fedcba9876543210", false}, // an id without its PC
        // The families its run took for its own file's: "<file>:<start>:<host>:<install id>"
        // each, joined by ",", the whole encoded once more.
        {"kin=day%3A20270104-090000%3Apc-1%3A", true},
        {"kin=day%3A20270104-090000%3Apc-1%3A0123456789abcdef0123456789abcdef%2Csmall%3A20270103-080000%3A%3A", true},
        {"kin=", false},
        {"kin=day%3A2027-01-04%3Apc-1%3A", false},
        {"kin=day%3A20270104-090000%3Apc-1", false},
        {"kin=%3A20270104-090000%3Apc-1%3A", false},
        {"kin=day%3A20270104-090000%3Apc-1%3AABC", false},
        {"kin=day%3A20270104-090000%3Apc-1%3A%2C", false},
        {"kin=day%3A20270104-090000%3Apc-1%3A&kin=day%3A20270104-090001%3Apc-1%3A", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Facts.toStdString());
        QTemporaryDir dir;
        const QString month = QDir(dir.path()).filePath(QStringLiteral(".qtxstored-202701"));
        WriteAll(month, QByteArray("qtx-stored\t2\nrun\ta.csv\t20270104-090000\tpc-1\t") + c.Facts + "\nrow\t" +
                            ShaKey("a/1").Digest.toHex() + "\t1\t2\t20270104-090001\t13\n");
        std::vector<TStoredRun> runs;
        QString error;
        EXPECT_EQ(StoredRuns(dir.path(), runs, &error), c.Reads) << error.toStdString();
        if (!c.Reads) {
            EXPECT_TRUE(error.contains(QStringLiteral(".qtxstored-202701"))) << error.toStdString();
        }
    }
}

// The moment a run line keeps decides, not the run's start, its file's
// name or the PC that imported it: a rest file written again by a later run
// (the name's stamp the later run's) is as old as the import that first
// read its values; within one second, the PC that read them decides (the
// fault "the importing PC's name" passes the row over as newer seen from
// pc-2, and counts it on pc-4, one moment judged two ways). A line without
// a moment reads as before.
TEST(ValuesOlderTest, TheMomentARunLineKeepsDecides)
{
    const QString since = QStringLiteral("20270104-090000");
    struct TCase
    {
        const char* What;
        const char* File;
        const char* Stamp;
        const char* Machine;
        const char* Read;
        const char* ReadMachine;
        const char* SinceMachine;
        bool Older;
    };
    const TCase cases[] = {
        {"rest of a rest file, its name the later run's", "rr2-a-rest-20270104-091000.csv", "20270104-092000", "pc-1",
         "20270104-085000", "pc-1", "pc-2", true},
        {"kept file opened again later", "day1.csv", "20270104-120000", "pc-1", "20270104-085959", "pc-1", "pc-2", true},
        {"read after", "day1-rest-20270104-085000.csv", "20270104-093000", "pc-1", "20270104-090001", "pc-1", "pc-2",
         false},
        {"same second, read on a PC sorting first", "x-rest-20270104-090000.csv", "20270104-093000", "pc-3",
         "20270104-090000", "pc-1", "pc-2", true},
        {"same second, read on a PC sorting later", "x-rest-20270104-090000.csv", "20270104-093000", "pc-1",
         "20270104-090000", "pc-3", "pc-2", false},
        {"same second, read on pc-4, imported on pc-1", "x-rest-20270104-090000.csv", "20270104-093000", "pc-1",
         "20270104-090000", "pc-4", "pc-2", false},
        {"same second, one PC", "day1.csv", "20270104-093000", "pc-9", "20270104-090000", "pc-2", "pc-2", true},
        {"no moment kept: the name's stamp", "day1-rest-20270104-085900.csv", "20270104-093000", "pc-3", "", "",
         "pc-2", true},
        {"no moment kept: its start", "day1.csv", "20270104-090001", "pc-1", "", "", "pc-2", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(ValuesOlder(QString::fromLatin1(c.File), QString::fromLatin1(c.Stamp), QString::fromLatin1(c.Machine),
                              QString::fromLatin1(c.Read), QString::fromLatin1(c.ReadMachine), since,
                              QString::fromLatin1(c.SinceMachine)),
                  c.Older);
    }
}

// When a file's values were read, as an import of it takes it at its
// click: a rest file written again by later runs carries the first
// import's moment at any depth; the kept file opened again, whatever became
// of its run's record, the moment of the import that read the same bytes
// (kept with that import's rows, with those of an import of a rest file its
// run left, or in the register of files left when nothing of it was
// stored); any other file's, the click.
TEST(StoredRunFactsTest, AFilesValuesAreAsOldAsTheImportThatFirstReadThem)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    plat::FixedClock clock(plat::EncodeDateTime(2027, 1, 4, 12, 0, 0));
    const QByteArray bytes = "ORDER,PART,QTY\r\nS-1,E-1,2\r\nS-1,E-2,5\r\n";
    const TRunSettings settings = {{QStringLiteral("columns"), QStringLiteral("A,B,C")}};
    // rr2-a.csv read at 09:00 on pc-1 leaves RA; RA imported at 09:10 on
    // pc-2 leaves R2 (its name the 09:10 run's).
    QString ra, r2;
    {
        TMachine pc(QStringLiteral("pc-1"));
        TRunFileCarried carried{QStringLiteral("20270104-090000"), QStringLiteral("pc-1"), Sha("rr2-a"), 2};
        ra = QFileInfo(WriteRestFiles(folder, QStringLiteral("/in/rr2-a.csv"), QStringLiteral("20270104-090000"), bytes,
                                      1, {2, 3}, {}, false, settings, nullptr, carried)
                           .RestPath)
                 .fileName();
        ASSERT_FALSE(ra.isEmpty());
    }
    {
        TMachine pc(QStringLiteral("pc-2"));
        TRunFileCarried in;
        ASSERT_TRUE(ValuesReadOf(folder, ra, Sha("RA"), QStringLiteral("20270104-091000"), QStringLiteral("pc-2"), in));
        EXPECT_EQ(in.ReadStamp, QStringLiteral("20270104-090000"));
        EXPECT_EQ(in.ReadMachine, QStringLiteral("pc-1"));
        EXPECT_EQ(in.WholeDigest, Sha("rr2-a"));
        TRunFileCarried out{in.ReadStamp, in.ReadMachine, Sha("RA"), 2};
        r2 = QFileInfo(WriteRestFiles(folder, QDir(folder).filePath(ra), QStringLiteral("20270104-091000"), bytes, 1,
                                      {2, 3}, {}, false, settings, nullptr, out)
                           .RestPath)
                 .fileName();
        ASSERT_TRUE(r2.contains(QStringLiteral("20270104-091000"))) << r2.toStdString();
    }
    struct TCase
    {
        const char* What;
        QString Name;
        QByteArray Digest;
        const char* Read;
        const char* ReadMachine;
    };
    // The memory keeps an import of day1.csv (read at 08:00 on pc-3), and
    // an import of a rest file whose writer read day2.csv at 08:30 on pc-1.
    {
        TStoredRun day1;
        day1.Read = QStringLiteral("20270104-080000");
        day1.ReadMachine = QStringLiteral("pc-3");
        day1.Digest = Sha("day1");
        day1.Rows = 2;
        NoteRunWith(folder, QStringLiteral("pc-3"), QStringLiteral("day1.csv"), QStringLiteral("20270104-080000"), 1,
                    day1);
        TStoredRun rest;
        rest.Read = QStringLiteral("20270104-083000");
        rest.ReadMachine = QStringLiteral("pc-1");
        rest.Digest = Sha("day2 rest");
        rest.WriterStamp = QStringLiteral("20270104-083000");
        rest.WriterMachine = QStringLiteral("pc-1");
        rest.WriterDigest = Sha("day2");
        rest.WriterRows = 3;
        NoteRunWith(folder, QStringLiteral("pc-2"), QStringLiteral("day2-rest-20270104-083000.csv"),
                    QStringLiteral("20270104-100000"), 1, rest);
    }
    const TCase cases[] = {
        {"a rest file", ra, Sha("RA"), "20270104-090000", "pc-1"},
        {"the rest of a rest file", r2, Sha("R2"), "20270104-090000", "pc-1"},
        {"the kept file, an import of it kept", QStringLiteral("day1.csv"), Sha("day1"), "20270104-080000", "pc-3"},
        {"the kept file renamed", QStringLiteral("copy.csv"), Sha("day1"), "20270104-080000", "pc-3"},
        {"the kept file, its rest file's import kept", QStringLiteral("day2.csv"), Sha("day2"), "20270104-083000",
         "pc-1"},
        {"the kept file, only its rest file left", QStringLiteral("rr2-a.csv"), Sha("rr2-a"), "20270104-090000", "pc-1"},
        {"another file", QStringLiteral("day3.csv"), Sha("day3"), "20270104-120000", "pc-9"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TRunFileCarried read;
        QString error;
        ASSERT_TRUE(ValuesReadOf(folder, c.Name, c.Digest, QStringLiteral("20270104-120000"), QStringLiteral("pc-9"),
                                 read, &error))
            << error.toStdString();
        EXPECT_EQ(read.ReadStamp, QString::fromLatin1(c.Read));
        EXPECT_EQ(read.ReadMachine, QString::fromLatin1(c.ReadMachine));
    }
}

// What the record of a run said of its file (its data rows, content and
// settings) is read from the memory once the record is gone, for as long
// as the memory keeps the run's rows: the corrected kept file is judged with
// its earlier run's layout however that record fared (the fault "only the
// record" finds nothing). A run that stored nothing itself is known by the
// import of a rest file it wrote.
TEST(StoredRunFactsTest, TheRecordsFactsOutliveItInTheMemory)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    plat::FixedClock clock(plat::EncodeDateTime(2027, 1, 4, 12, 0, 0));
    TStoredRun day1;
    day1.Read = QStringLiteral("20270104-090000");
    day1.ReadMachine = QStringLiteral("pc-1");
    day1.Digest = Sha("day1");
    day1.Rows = 40;
    day1.HasSettings = true;
    day1.Settings = {{QStringLiteral("columns"), QStringLiteral("SEIZONO,BUBAN,ZAISITU")}};
    NoteRunWith(folder, QStringLiteral("pc-1"), QStringLiteral("day1.csv"), QStringLiteral("20270104-090000"), 3, day1);
    TStoredRun rest;
    rest.Read = QStringLiteral("20270104-091000");
    rest.ReadMachine = QStringLiteral("pc-2");
    rest.Digest = Sha("day2 rest");
    rest.Rows = 2;
    rest.WriterStamp = QStringLiteral("20270104-091000");
    rest.WriterMachine = QStringLiteral("pc-2");
    rest.WriterDigest = Sha("day2");
    rest.WriterRows = 12;
    NoteRunWith(folder, QStringLiteral("pc-1"), QStringLiteral("day2-rest-20270104-091000.csv"),
                QStringLiteral("20270104-100000"), 2, rest);
    TRunFileFacts facts;
    ASSERT_TRUE(RunFileFacts(folder, QStringLiteral("day1.csv"), QStringLiteral("20270104-090000"),
                             QStringLiteral("pc-1"), facts));
    EXPECT_EQ(facts.Rows, 40);
    EXPECT_EQ(facts.Digest, Sha("day1"));
    EXPECT_TRUE(facts.Ended);
    EXPECT_EQ(facts.Settings, day1.Settings);
    // Another file's name, another PC: not that run.
    EXPECT_FALSE(RunFileFacts(folder, QStringLiteral("day9.csv"), QStringLiteral("20270104-090000"),
                              QStringLiteral("pc-1"), facts));
    EXPECT_FALSE(RunFileFacts(folder, QStringLiteral("day1.csv"), QStringLiteral("20270104-090000"),
                              QStringLiteral("pc-2"), facts));
    // The writer of a rest file, by its start and PC.
    facts = TRunFileFacts{};
    ASSERT_TRUE(RunFileFacts(folder, QString(), QStringLiteral("20270104-091000"), QStringLiteral("pc-2"), facts));
    EXPECT_EQ(facts.Rows, 12);
    EXPECT_EQ(facts.Digest, Sha("day2"));
}

// A part of the index whose newest row lies in the moment's own second is
// read by the look-up of newer rows: a row of that second counts (the
// caller's rule tells such rows apart), though its run began earlier (the
// fault "a part whose newest row is not after the moment holds none" misses
// the row, and a row of an update set in that second is put back).
TEST(StoredRunFactsTest, TheNewerRowsLookUpReadsAPartWhoseNewestRowIsInTheMomentsSecond)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2027, 2, 10, 9, 0, 0));
    // Begun at 08:59, its rows noted at 09:00:00: enough of them for an index.
    std::map<int, TRowKey> keys;
    std::map<int, quint64> parts;
    std::vector<int> lines;
    for (int i = 0; i < 3000; ++i) {
        keys[i + 2] = ShaKey("early/" + QByteArray::number(i));
        parts[i + 2] = PartDigestOf(QStringLiteral("order/%1").arg(i));
        lines.push_back(i + 2);
    }
    {
        TMachine pc(QStringLiteral("pc-1"));
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("early.csv"), QStringLiteral("20270210-085900"), keys);
        note.NoteParts(parts);
        QString error;
        ASSERT_TRUE(note.Note(lines, error)) << error.toStdString();
    }
    const QString month = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
    ASSERT_TRUE(QFile::exists(month + QStringLiteral(".idx")));
    // The index covers every line: nothing read past it.
    const QString view = FreshView(folder, QStringLiteral("view"));
    std::map<int, TStoredBy> found;
    QString error;
    ASSERT_TRUE(LookUpNewerParts(view, {{7, parts.at(2999)}}, QStringLiteral("20270210-090000"), {}, found, true,
                                 &error))
        << error.toStdString();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.at(7).File, QStringLiteral("early.csv"));
    // From the next second on, none.
    found.clear();
    ASSERT_TRUE(LookUpNewerParts(view, {{7, parts.at(2999)}}, QStringLiteral("20270210-090001"), {}, found, true,
                                 &error));
    EXPECT_TRUE(found.empty());
}

// Within one import a row stored stays stored when the index parts that
// hold its lines merge: its run noted it stored, then sent it again (a
// later part of the index); the merged part gives the standing the lines
// give (the fault "the newer part's standing of a run replaces the
// older's" makes it undecided, and every later import passes it over as
// waiting for a check file).
TEST(StoredRunFactsTest, WithinOneImportStoredStaysStoredWhenIndexPartsMerge)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2027, 2, 10, 9, 0, 0));
    std::map<int, TRowKey> keys;
    std::vector<int> lines;
    for (int i = 0; i < 3000; ++i) {
        keys[i + 2] = ShaKey("once/" + QByteArray::number(i));
        lines.push_back(i + 2);
    }
    {
        TMachine pc(QStringLiteral("pc-1"));
        TStoredRowsNote note;
        note.Begin(folder, QStringLiteral("once.csv"), QStringLiteral("20270210-090000"), keys);
        QString error;
        ASSERT_TRUE(note.Note(lines, error)) << error.toStdString();
        clock.Set(plat::EncodeDateTime(2027, 2, 10, 9, 5, 0));
        ASSERT_TRUE(note.Note(lines, error, TRowNote::Sent)) << error.toStdString();
    }
    const QString month = QDir(folder).filePath(QStringLiteral(".qtxstored-202702"));
    ASSERT_TRUE(QFile::exists(month + QStringLiteral(".idx")));
    // The lines alone, for what they say.
    const QString bare = QDir(dir.path()).filePath(QStringLiteral("lines"));
    QDir().mkpath(bare);
    ASSERT_TRUE(QFile::copy(month, QDir(bare).filePath(QStringLiteral(".qtxstored-202702"))));
    // Another run's first note merges the parts of like size.
    const QStringList before = QDir(folder).entryList({QStringLiteral(".qtxstored-202702.idx*")}, QDir::Files | QDir::Hidden);
    clock.Set(plat::EncodeDateTime(2027, 2, 10, 10, 0, 0));
    NoteRunWith(folder, QStringLiteral("pc-2"), QStringLiteral("other.csv"), QStringLiteral("20270210-100000"), 1,
                TStoredRun{});
    const QStringList after = QDir(folder).entryList({QStringLiteral(".qtxstored-202702.idx*")}, QDir::Files | QDir::Hidden);
    EXPECT_LT(after.size(), before.size()) << before.join(u' ').toStdString() << " -> " << after.join(u' ').toStdString();
    for (const QString& view : {FreshView(folder, QStringLiteral("view")), bare}) {
        SCOPED_TRACE(view.toStdString());
        std::map<int, TStoredBy> found;
        QString error;
        ASSERT_TRUE(LookUpStoredRows(view, keys, found, &error)) << error.toStdString();
        ASSERT_EQ(found.size(), keys.size());
        int undecided = 0;
        for (const auto& [line, by] : found)
            undecided += by.Undecided ? 1 : 0;
        EXPECT_EQ(undecided, 0);
    }
}

// Two PCs of one host name (cloned images) importing files of one name in
// one second write two runs, each named by its install id and number beside
// the host name: the memory keeps them apart, and a rest or check file's
// writer, its record and its register entry are found by them. A line of
// an earlier version, naming no install id, is still its host's. (The
// fault "a run named by its file, start and host only" merges the two runs
// into one: one run read back, its rows and facts mixed.)
TEST(StoredRunFactsTest, TwoPCsOfOneHostNameInOneSecondAreTwoRuns)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("errlog"));
    QDir().mkpath(folder);
    plat::FixedClock clock(plat::EncodeDateTime(2027, 1, 4, 9, 30, 0));
    const QString idA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const QString idB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    const QString stamp = QStringLiteral("20270104-090000");
    TStoredRun a;
    a.MachineId = idA;
    a.RunNo = 3;
    a.Read = stamp;
    a.ReadMachine = QStringLiteral("pc-1");
    a.ReadMachineId = idA;
    a.Rows = 2;
    TStoredRun b = a;
    b.MachineId = b.ReadMachineId = idB;
    b.RunNo = 1;
    b.Rows = 3;
    NoteRunWith(folder, QStringLiteral("pc-1"), QStringLiteral("parts.csv"), stamp, 2, a);
    NoteRunWith(folder, QStringLiteral("pc-1"), QStringLiteral("parts.csv"), stamp, 3, b, 100);
    // An earlier version's line of the same host.
    const QString month = AppendOlderRunLine(folder, "20270104-085900", "pc-1", "20270104-085901");
    const auto check = [&](const QString& View) {
        std::vector<TStoredRun> runs;
        QString error;
        ASSERT_TRUE(StoredRuns(View, runs, &error)) << error.toStdString();
        ASSERT_EQ(runs.size(), 3u);
        std::map<QString, const TStoredRun*> byId;
        for (const TStoredRun& run : runs)
            byId[run.MachineId] = &run;
        ASSERT_TRUE(byId.count(idA) && byId.count(idB) && byId.count(QString()));
        EXPECT_EQ(byId[idA]->RunNo, 3u);
        EXPECT_EQ(byId[idA]->Rows, 2);
        EXPECT_EQ(byId[idB]->RunNo, 1u);
        EXPECT_EQ(byId[idB]->Rows, 3);
        EXPECT_EQ(byId[idB]->ReadMachineId, idB);
        // Each import's rows counted as its own.
        std::map<TImportId, int> noted = {
            {TImportId{QStringLiteral("parts.csv"), stamp, QStringLiteral("pc-1"), idA, 3}, 0},
            {TImportId{QStringLiteral("parts.csv"), stamp, QStringLiteral("pc-1"), idB, 1}, 0}};
        ASSERT_TRUE(CountRowsNoted(View, noted, &error)) << error.toStdString();
        EXPECT_EQ(noted.begin()->second, 2);
        EXPECT_EQ(std::next(noted.begin())->second, 3);
        // The older line is pc-1's whichever install asks; another install
        // of pc-1 writing since this one's first run is told.
        const TStoredRun& old = *byId[QString()];
        EXPECT_TRUE(SamePC(old.Machine, old.MachineId, QStringLiteral("pc-1"), idA));
        EXPECT_TRUE(SamePC(old.Machine, old.MachineId, QStringLiteral("pc-1"), idB));
        EXPECT_FALSE(SamePC(byId[idA]->Machine, idA, QStringLiteral("pc-1"), idB));
        EXPECT_TRUE(OtherInstallOfHost(runs, QStringLiteral("pc-1"), idA));
        EXPECT_FALSE(OtherInstallOfHost(runs, QStringLiteral("pc-2"), idA));
        // Only the older line beside this install's: nothing to tell.
        std::vector<TStoredRun> alone;
        for (const TStoredRun& run : runs)
            if (run.MachineId != idB)
                alone.push_back(run);
        EXPECT_FALSE(OtherInstallOfHost(alone, QStringLiteral("pc-1"), idA));
    };
    {
        SCOPED_TRACE("from the lines");
        check(FreshView(folder, QStringLiteral("lines")));
    }
    // The info log's notice: once a program start (the fault "no once"
    // says it at every import).
    ResetOtherInstallNoticeForTesting();
    const QString view = FreshView(folder, QStringLiteral("notice"));
    EXPECT_FALSE(OtherInstallNoticeDue(view, QStringLiteral("pc-2"), idA));
    EXPECT_TRUE(OtherInstallNoticeDue(view, QStringLiteral("pc-1"), idA));
    EXPECT_FALSE(OtherInstallNoticeDue(view, QStringLiteral("pc-1"), idA));
    EXPECT_FALSE(OtherInstallNoticeDue(view, QStringLiteral("pc-1"), idB));
    ResetOtherInstallNoticeForTesting();
    EXPECT_TRUE(OtherInstallNoticeDue(view, QStringLiteral("pc-1"), idB));
    ResetOtherInstallNoticeForTesting();
    {
        SCOPED_TRACE("from the index");
        std::vector<TStoredRun> runs;
        RunsThroughTheIndex(folder, month, QStringLiteral("pc-2"), runs);
        EXPECT_EQ(runs.size(), 3u);
    }
}

// Within one second and one host name, two installs' values are told apart
// by their install ids, alike on both PCs (the fault "the host name alone":
// each PC takes the other's values of its own second for its own, neither
// newer, and both keep their own); where either side names no install id
// (a line of an earlier version), by the host name alone, as before.
TEST(ValuesOlderTest, WithinOneSecondOneHostNamesInstallsDecide)
{
    const QString since = QStringLiteral("20270104-090000");
    const QString idA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const QString idB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    struct TCase
    {
        const char* What;
        QString Machine, Id, SinceMachine, SinceId;
        bool Older;
    };
    const TCase cases[] = {
        {"the later id is the newer", QStringLiteral("pc-1"), idB, QStringLiteral("pc-1"), idA, false},
        {"seen from the later id", QStringLiteral("pc-1"), idA, QStringLiteral("pc-1"), idB, true},
        {"one install", QStringLiteral("pc-1"), idA, QStringLiteral("pc-1"), idA, true},
        {"an earlier version's line", QStringLiteral("pc-1"), QString(), QStringLiteral("pc-1"), idA, true},
        {"this side names none", QStringLiteral("pc-1"), idB, QStringLiteral("pc-1"), QString(), true},
        {"host names first", QStringLiteral("pc-2"), idA, QStringLiteral("pc-1"), idB, false},
        {"host names first, seen back", QStringLiteral("pc-1"), idB, QStringLiteral("pc-2"), idA, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TStoredRun run;
        run.File = QStringLiteral("parts.csv");
        run.Stamp = since;
        run.Machine = c.Machine;
        run.MachineId = c.Id;
        EXPECT_EQ(ValuesOlder(run, since, c.SinceMachine, c.SinceId), c.Older) << "by its start";
        run.Read = since;
        run.ReadMachine = c.Machine;
        run.ReadMachineId = c.Id;
        run.Machine = QStringLiteral("pc-9");
        run.MachineId.clear();
        EXPECT_EQ(ValuesOlder(run, since, c.SinceMachine, c.SinceId), c.Older) << "by the reader its line keeps";
    }
    TStoredRun earlier;
    earlier.File = QStringLiteral("parts.csv");
    earlier.Stamp = QStringLiteral("20270104-085959");
    earlier.Machine = QStringLiteral("pc-1");
    earlier.MachineId = idB;
    EXPECT_TRUE(ValuesOlder(earlier, since, QStringLiteral("pc-1"), idA));
}
