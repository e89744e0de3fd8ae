/*
 * Tests EnsurePrivateRuntimeDir. With XDG_RUNTIME_DIR unset, it makes or takes over
 * TMPDIR/qtx-runtime-<uid>, sets the folder's mode to 0700 and exports its path in the variable. A
 * symlink or plain file at that path makes it pick a different real folder under TMPDIR. A
 * variable that is already set is returned untouched and no folder is made. The fixture points
 * TMPDIR at a fresh QTemporaryDir so each test starts from an empty place.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_dir.h"

namespace {

// Runs with XDG_RUNTIME_DIR unset and TMPDIR a fresh folder; both are put
// back afterwards.
class RuntimeDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // qgetenv gives an empty value both for an unset variable and for an empty one, so whether
        // it was set is kept apart and Restore can tell the two cases apart.
        FHadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        FOldTmp = qgetenv("TMPDIR");
        FHadTmp = qEnvironmentVariableIsSet("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(FTmp.path()));
    }
    void TearDown() override
    {
        Restore("XDG_RUNTIME_DIR", FHadRuntime, FOldRuntime);
        Restore("TMPDIR", FHadTmp, FOldTmp);
    }

    static void Restore(const char* Name, bool Had, const QByteArray& Value)
    {
        if (Had)
            qputenv(Name, Value);
        else
            qunsetenv(Name);
    }
    // The folder the function is expected to use first, e.g. <tmp>/qtx-runtime-1000 for uid 1000.
    QString Usual() const { return FTmp.path() + QStringLiteral("/qtx-runtime-") + QString::number(getuid()); }
    static int Mode(const QString& Path)
    {
        struct stat st {};
        // lstat rather than stat, so a symlink reports its own mode and not its target's. The mask
        // keeps the permission, setuid, setgid and sticky bits, and -1 means the path could not be
        // examined.
        return lstat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    QTemporaryDir FTmp;

private:
    QByteArray FOldRuntime, FOldTmp;
    bool FHadRuntime = false, FHadTmp = false;
};

TEST_F(RuntimeDirTest, UnsetGivesAPrivateFolderOfThisUser)
{
    const QString dir = plat::EnsurePrivateRuntimeDir();
    EXPECT_EQ(dir, Usual());
    EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(Usual()));
    EXPECT_EQ(Mode(dir), 0700);
    // The second call finds the variable that the first call exported and returns it unchanged.
    EXPECT_EQ(plat::EnsurePrivateRuntimeDir(), dir) << "set now: left as it is";
}

TEST_F(RuntimeDirTest, AnExistingOpenFolderOfThisUserIsMadePrivate)
{
    ASSERT_EQ(mkdir(QFile::encodeName(Usual()).constData(), 0755), 0);
    // The mode given to mkdir is reduced by the umask, so chmod makes sure the folder really
    // starts out as 0755.
    ASSERT_EQ(chmod(QFile::encodeName(Usual()).constData(), 0755), 0);
    EXPECT_EQ(plat::EnsurePrivateRuntimeDir(), Usual());
    EXPECT_EQ(Mode(Usual()), 0700);
}

TEST_F(RuntimeDirTest, ALinkOrAFileInTheWayIsNotUsed)
{
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to a folder" : "a file");
        // Each round starts with the variable unset, because the previous round's call exported a
        // folder.
        qunsetenv("XDG_RUNTIME_DIR");
        QFile::remove(Usual());
        const QString elsewhere = FTmp.path() + QStringLiteral("/elsewhere");
        QDir().mkpath(elsewhere);
        if (link)
            ASSERT_TRUE(QFile::link(elsewhere, Usual()));
        else {
            QFile f(Usual());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const QString dir = plat::EnsurePrivateRuntimeDir();
        EXPECT_NE(dir, Usual());
        EXPECT_TRUE(dir.startsWith(FTmp.path() + QStringLiteral("/qtx-runtime-"))) << dir.toStdString();
        // The chosen path must be a real directory and not the link left in the way.
        EXPECT_TRUE(QFileInfo(dir).isDir() && !QFileInfo(dir).isSymLink());
        EXPECT_EQ(Mode(dir), 0700);
        EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(dir));
    }
}

TEST_F(RuntimeDirTest, ASetFolderIsLeftAsItIs)
{
    qputenv("XDG_RUNTIME_DIR", "/somewhere/given");
    EXPECT_EQ(plat::EnsurePrivateRuntimeDir(), QStringLiteral("/somewhere/given"));
    // With the variable set, the default folder is not even created.
    EXPECT_FALSE(QFileInfo::exists(Usual()));
}

} // namespace
