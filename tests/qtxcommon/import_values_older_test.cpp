// Which of two imports' values are the older, on the clock the PCs share:
// by when each read its values, and within one second by the PCs' names.
#include <gtest/gtest.h>

#include "qtxcommon/import_run_files.h"

// Seen from an import whose values were read at 09:00:00 on pc-2 (its
// click, or for a rest or check file the start of the run that wrote it):
// another import's rows are older, never newer, when its values were read
// before; read within the same second, those of the PC whose name sorts
// later are the newer, on both PCs alike (the fault "values read within the
// same second are neither" leaves each PC to store its own, and the one that
// stores last wins); on one PC neither is newer; a rest or check file's
// values are its writer's, whenever it was imported, and an older name
// without the part a later one adds reads as before.
TEST(ValuesOlderTest, BySecondOnTheSharedClockThenByThePCsName)
{
    const QString since = QStringLiteral("20270104-090000");
    struct TCase
    {
        const char* File;
        const char* Stamp;
        const char* Machine;
        const char* SinceMachine;
        bool Older;
    };
    const TCase cases[] = {
        {"day1.csv", "20270104-085959", "pc-9", "pc-2", true},
        {"day1.csv", "20270104-090001", "pc-1", "pc-2", false},
        // The same second: the later name is the newer, seen from either PC.
        {"day1.csv", "20270104-090000", "pc-1", "pc-2", true},
        {"day1.csv", "20270104-090000", "pc-3", "pc-2", false},
        {"day2.csv", "20270104-090000", "pc-2", "pc-1", false},
        {"day2.csv", "20270104-090000", "pc-1", "pc-3", true},
        // One PC: not newer.
        {"day1.csv", "20270104-090000", "pc-2", "pc-2", true},
        // A rest file of a run that began earlier, imported later.
        {"day1-rest-20270104-085900.csv", "20270104-093000", "pc-3", "pc-2", true},
        {"day1-rest-20270104-090000-2.csv", "20270104-093000", "pc-3", "pc-2", false},
        {"day1-check-20270104-090000.csv", "20270104-093000", "pc-1", "pc-2", true},
        // Not a name a run gives: its import's own start.
        {"day1-rest-2027.csv", "20270104-090001", "pc-1", "pc-2", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.File << ' ' << c.Stamp << ' ' << c.Machine << " vs " << c.SinceMachine);
        EXPECT_EQ(ValuesOlder(QString::fromLatin1(c.File), QString::fromLatin1(c.Stamp), QString::fromLatin1(c.Machine),
                              since, QString::fromLatin1(c.SinceMachine)),
                  c.Older);
    }
}

// The rows of the run that wrote a rest file, and of the imports of the
// other files it wrote, are the rest file's own: never newer values, on
// whichever PC they went in (the fault "the writing run's check file not of
// the rest file's family" passes a rest row over as set since by its own
// run's check file, imported on a PC whose name sorts later). Another
// file's run of the same second, or a check file of another run, is not.
TEST(ValuesOlderTest, TheWritingRunsOtherFilesAreTheRestFilesOwn)
{
    const QString since = QStringLiteral("20270104-090000");
    struct TCase
    {
        const char* File;
        const char* Stamp;
        const char* Machine;
        bool Own;
    };
    const TCase cases[] = {
        // The writing run itself.
        {"parts.csv", "20270104-090000", "pc-1", true},
        // Its check file, imported later on either PC.
        {"parts-check-20270104-090000.csv", "20270104-093000", "pc-2", true},
        {"parts-check-20270104-090000-2.csv", "20270104-093000", "pc-1", true},
        // Another PC's run of the same second, another run's check file,
        // another file's check file of the same second.
        {"parts.csv", "20270104-090000", "pc-2", false},
        {"parts-check-20270104-085900.csv", "20270104-093000", "pc-2", false},
        {"other-check-20270104-090000.csv", "20270104-093000", "pc-2", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.File << ' ' << c.Stamp << ' ' << c.Machine);
        const QString file = QString::fromLatin1(c.File), stamp = QString::fromLatin1(c.Stamp),
                      machine = QString::fromLatin1(c.Machine);
        EXPECT_EQ(OfRunFilesRun(file, stamp, machine, since, QStringLiteral("pc-1"), QStringLiteral("parts")), c.Own);
    }
}
