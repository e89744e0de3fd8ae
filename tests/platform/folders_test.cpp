/*
 * Checks the plat folder helpers that map a relative name onto an entry below a base folder
 * whatever its letter case. EnsureFolder creates every missing level and returns the spelling
 * already on disk, while ResolvePath and ResolveEntry only look and create nothing. Each TEST_F
 * gets a fresh QTemporaryDir through the Folders fixture, whose Path and Entries helpers build the
 * expected paths and list what exists. Further tests cover the refusal of names that would leave
 * the base, concurrent creation through RunTask, where AppDir takes its folder from, and how
 * JoinPath places separators.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/folders.h"
#include "platform/threads.h"

namespace {

// Fixture giving each test an empty base folder, removed with everything in it when the fixture is
// destroyed.
class Folders : public ::testing::Test
{
protected:
    QTemporaryDir Base;

    // Joins with a single '/' and normalises nothing, so expectations compare exactly with what
    // the helpers return: Path("SetUp") is the base path followed by "/SetUp".
    QString Path(const QString& relative) const { return Base.path() + u'/' + relative; }

    QStringList Entries() const
    {
        // Lists only the top level, sorted by name and without "." and "..". An empty list means
        // nothing was created, and a list of one means one entry however many spellings were asked
        // for.
        return QDir(Base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(Folders, OneFolderWhateverTheCaseItIsAskedFor)
{
    // The first spelling asked for is the one created; later spellings find it.
    const QString created = plat::EnsureFolder(Base.path(), QStringLiteral("SetUp"));
    EXPECT_EQ(created, Path(QStringLiteral("SetUp")));
    EXPECT_TRUE(QFileInfo(created).isDir());
    // The exact first spelling is in the loop too, so every spelling, including the one that
    // created the folder, must return that same path.
    for (const char* spelling : {"Setup", "SETUP", "setup", "SetUp"})
        EXPECT_EQ(plat::EnsureFolder(Base.path(), QString::fromLatin1(spelling)), created) << spelling;
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("SetUp")});
}

TEST_F(Folders, FilesAndNestedPathsResolveCaseInsensitively)
{
    // Creates "Setup" with "GRD" below it, so the lookups below must find a folder whose spelling
    // differs from every one asked for.
    ASSERT_TRUE(QDir(Base.path()).mkpath(QStringLiteral("Setup/GRD")));
    QFile ini(Path(QStringLiteral("Setup/ServerSetUp.Ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();

    struct Case
    {
        const char* Asked;
        const char* Found;
    };
    // Backslashes count as separators, and repeated or trailing separators are dropped. A missing
    // last part keeps the spelling asked for while an existing parent takes its spelling on disk,
    // so "setup/new.ini" gives "Setup/new.ini".
    const Case cases[] = {
        {"SETUP/serversetup.ini", "Setup/ServerSetUp.Ini"},
        {"setup\\grd", "Setup/GRD"},
        {"SetUp//GRD/", "Setup/GRD"},
        {"setup/new.ini", "Setup/new.ini"},     // missing: the spelling asked for
        {"LOG/x.txt", "LOG/x.txt"},             // below a missing folder as well
        {"", ""},
    };
    for (const auto& c : cases) {
        // An empty Found stands for the base itself, which has no trailing '/'; Path("") would add
        // one and never match.
        const QString expected = c.Found[0] ? Path(QString::fromLatin1(c.Found)) : Base.path();
        EXPECT_EQ(plat::ResolvePath(Base.path(), QString::fromLatin1(c.Asked)), expected) << c.Asked;
    }
    EXPECT_EQ(plat::ResolveEntry(Base.path(), QStringLiteral("sETUP")), Path(QStringLiteral("Setup")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("LOG")))); // resolving creates nothing
}

// When several spellings exist, an exact match wins; otherwise the first in ordinal order does,
// and "SETUP" sorts before "setup" because 'S' has a lower code than 's'.
TEST_F(Folders, AnExactSpellingWinsOverOtherCasesAndOtherwiseTheOrdinalFirst)
{
    ASSERT_TRUE(QDir(Base.path()).mkdir(QStringLiteral("setup")));
    ASSERT_TRUE(QDir(Base.path()).mkdir(QStringLiteral("SETUP")));
    EXPECT_EQ(plat::ResolveEntry(Base.path(), QStringLiteral("setup")), Path(QStringLiteral("setup")));
    EXPECT_EQ(plat::ResolveEntry(Base.path(), QStringLiteral("SETUP")), Path(QStringLiteral("SETUP")));
    EXPECT_EQ(plat::ResolveEntry(Base.path(), QStringLiteral("SetUp")), Path(QStringLiteral("SETUP")));
}

TEST_F(Folders, NamesThatWouldLeaveTheBaseFolderAreRefused)
{
    // Covers parent steps, absolute paths with either separator, drive letters with and without a
    // separator, and "." parts; each must make both functions throw EFolderError.
    const char* bad[] = {"..", "../x", "a/../../x", "/etc", "\\etc", "C:\\x", "c:x", ".", "a/./b", "..\\..\\x"};
    for (const char* relative : bad) {
        EXPECT_THROW(plat::ResolvePath(Base.path(), QString::fromLatin1(relative)), EFolderError) << relative;
        EXPECT_THROW(plat::EnsureFolder(Base.path(), QString::fromLatin1(relative)), EFolderError) << relative;
    }
    // ResolveEntry takes a single name, so a separator or a drive prefix is refused as well as an
    // empty name or "..".
    const char* badNames[] = {"", "..", "a/b", "a\\b", "D:"};
    for (const char* name : badNames)
        EXPECT_THROW(plat::ResolveEntry(Base.path(), QString::fromLatin1(name)), EFolderError) << name;
    EXPECT_THROW(plat::CheckEntryName(QString(QChar(0))), EFolderError);
    // A name merely beginning with dots is an ordinary name, unlike "..".
    EXPECT_NO_THROW(plat::CheckEntryName(QStringLiteral("..x")));
    // The refused calls must have created nothing in the base.
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(Folders, AFileInTheWayIsAClearError)
{
    QFile file(Path(QStringLiteral("Log")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A file named "Log" matches "LOG" case-insensitively, and EnsureFolder throws rather than
    // returning it or creating a second entry; a path through the file fails the same way.
    EXPECT_THROW(plat::EnsureFolder(Base.path(), QStringLiteral("LOG")), EFolderError);
    EXPECT_THROW(plat::EnsureFolder(Base.path(), QStringLiteral("log/sub")), EFolderError);
}

TEST_F(Folders, CreatesEveryMissingLevelAndTheBaseItself)
{
    // This folder does not exist yet, so EnsureFolder must create the base as well as all three
    // levels below it.
    const QString base = Path(QStringLiteral("exe"));
    const QString created = plat::EnsureFolder(base, QStringLiteral("USERS/tester/GRD"));
    EXPECT_EQ(created, base + QStringLiteral("/USERS/tester/GRD"));
    EXPECT_TRUE(QFileInfo(created).isDir());
    EXPECT_EQ(plat::EnsureFolder(base, QStringLiteral("users/TESTER/grd")), created);
}

// Sixteen tasks ask for the same folder in four spellings at once; afterwards exactly one entry
// may exist.
TEST_F(Folders, ConcurrentRequestsInDifferentCasesMakeOneFolder)
{
    std::vector<QFuture<void>> tasks;
    const QStringList spellings{QStringLiteral("ErrHtml"), QStringLiteral("ERRHTML"), QStringLiteral("errhtml"),
                                QStringLiteral("ErrHTML")};
    for (int round = 0; round < 4; ++round) {
        for (const auto& spelling : spellings)
            tasks.push_back(plat::RunTask([this, spelling] { plat::EnsureFolder(Base.path(), spelling); }));
    }
    for (auto& task : tasks)
        task.waitForFinished();
    EXPECT_EQ(Entries().size(), 1);
}

// AppDir prefers the override, then QTX_APP_DIR, then the executable's folder, and drops a
// trailing '/' from either of the first two.
TEST(AppDir, OverrideThenEnvironmentThenTheExecutablesFolder)
{
    // Clears any override set elsewhere in the process, since it is shared state.
    plat::SetAppDirOverride(QString());
    // The variable is restored at the end; a null QByteArray from qgetenv means it was unset, so
    // unsetting it again restores that state exactly.
    const QByteArray saved = qgetenv("QTX_APP_DIR");
    qunsetenv("QTX_APP_DIR");
    EXPECT_EQ(plat::AppDir(), QCoreApplication::applicationDirPath());
    qputenv("QTX_APP_DIR", "/srv/qtx/");
    EXPECT_EQ(plat::AppDir(), QStringLiteral("/srv/qtx"));
    plat::SetAppDirOverride(QStringLiteral("/opt/app/"));
    EXPECT_EQ(plat::AppDir(), QStringLiteral("/opt/app"));
    plat::SetAppDirOverride(QString());
    EXPECT_EQ(plat::AppDir(), QStringLiteral("/srv/qtx"));
    if (saved.isNull())
        qunsetenv("QTX_APP_DIR");
    else
        qputenv("QTX_APP_DIR", saved);
}

TEST(JoinPath, OneSeparatorBetweenTheParts)
{
    EXPECT_EQ(plat::JoinPath(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a/b"));
    EXPECT_EQ(plat::JoinPath(QStringLiteral("a/"), QStringLiteral("b")), QStringLiteral("a/b"));
    EXPECT_EQ(plat::JoinPath(QStringLiteral("a//"), QStringLiteral("/b")), QStringLiteral("a/b"));
    // A root "/" keeps its one separator instead of being emptied by trimming.
    EXPECT_EQ(plat::JoinPath(QStringLiteral("/"), QStringLiteral("b")), QStringLiteral("/b"));
    // An empty part yields the other part unchanged, with no separator added.
    EXPECT_EQ(plat::JoinPath(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(plat::JoinPath(QStringLiteral("a"), QString()), QStringLiteral("a"));
}

} // namespace
