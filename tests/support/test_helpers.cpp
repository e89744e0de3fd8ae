/*
 * Implements the shared test helpers: a URL nothing listens on, a wait loop that pumps the main
 * thread's queues, a read-only SQLite query into text rows, a child started with fork and execv
 * that dies with the test, and TSmallDisk, which mounts a tmpfs or falls back to plat's simulated
 * small disk and fills it to a given free space.
 */
#include "test_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <csignal>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/file_ops.h"
#include "platform/threads.h"
#include "support/scripted_server.h"

QString UnreachableBaseUrl()
{
    // The server takes a free port; destroying it at once leaves that port unused, so connections
    // to the URL are refused.
    auto server = std::make_unique<TScriptedServer>();
    const QString url = server->BaseUrl();
    server.reset();
    return url;
}

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // done is tested before the clock, so a condition already true returns true even with
    // timeoutMs 0; each round pumps plat's queue, then Qt events for up to 20 ms.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        plat::ProcessMessages();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool QuerySqliteRows(const QString& DbPath, const QString& Sql, QStringList& Rows, QString* Error)
{
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(DbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, Sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
            // ok is set once the statement is prepared, so an error while stepping still returns
            // true with the rows read so far.
            ok = true;
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList fields;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    // A null column reads as NULL: the row (1, null, "a") becomes "1|NULL|a".
                    fields << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
                }
                Rows << fields.join(u'|');
            }
        }
        sqlite3_finalize(st);
    }
    if (!ok && Error)
        *Error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

pid_t SpawnTiedToTest(const std::vector<std::string>& Args, int StdoutFd)
{
    if (Args.empty())
        return 0;
    // argv is built before fork, since the child may only make async-signal-safe calls.
    std::vector<char*> argv;
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        if (StdoutFd >= 0 && StdoutFd != STDOUT_FILENO) {
            if (dup2(StdoutFd, STDOUT_FILENO) < 0)
                _exit(127);
            close(StdoutFd);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

TSmallDisk::TSmallDisk(const QString& Folder, const char* Options)
{
    QDir().mkpath(Folder);
    Path = QFile::encodeName(Folder);
    const bool simulate = qgetenv("QTX_TEST_SIMULATED_DISK") == "1";
    Mounted = !simulate && ::mount("tmpfs", Path.constData(), "tmpfs", 0, Options) == 0;
    const QString why = simulate ? QStringLiteral("QTX_TEST_SIMULATED_DISK=1")
                                 : QStringLiteral("no tmpfs can be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (!Mounted) {
        // A limit of max/2 bytes leaves the simulated disk in effect unlimited until Fill lowers
        // it.
        plat::SimulateSmallDiskForTests(Folder, std::numeric_limits<qint64>::max() / 2);
        Simulated = true;
        std::printf("[   NOTE   ] %s: the small disk at %s is simulated\n", why.toLocal8Bit().constData(),
                    Path.constData());
    }
    ::testing::Test::RecordProperty("SmallDisk", Mounted ? "tmpfs" : "simulated");
}

TSmallDisk::~TSmallDisk()
{
    // MNT_DETACH unmounts even while files in it are still open.
    if (Mounted)
        ::umount2(Path.constData(), MNT_DETACH);
    // An empty folder with 0 ends the simulation.
    if (Simulated)
        plat::SimulateSmallDiskForTests(QString(), 0);
}

void TSmallDisk::Fill(long long Left) const
{
    // Removing the old filler first means the free space measured below includes its room.
    Empty();
    QFile f(QFile::decodeName(Path) + QStringLiteral("/filler"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (Simulated) {
        plat::SimulateSmallDiskForTests(QFile::decodeName(Path), Left);
        return;
    }
    struct statvfs info{};
    ASSERT_EQ(::statvfs(Path.constData(), &info), 0);
    // Free space for an unprivileged writer: 1000 blocks of 4096 bytes with Left 8192 writes
    // 4087808 bytes.
    const long long free = static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
    ASSERT_EQ(f.write(QByteArray(static_cast<qsizetype>(free - Left), 'f')), free - Left);
    f.close();
}

void TSmallDisk::Empty() const
{
    QFile::remove(QFile::decodeName(Path) + QStringLiteral("/filler"));
    // Restores the effectively unlimited room that Fill lowered.
    if (Simulated)
        plat::SimulateSmallDiskForTests(QFile::decodeName(Path), std::numeric_limits<qint64>::max() / 2);
}
