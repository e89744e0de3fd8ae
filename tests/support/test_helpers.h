#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

// Small helpers that tests of several layers share.

// A loopback URL on which nothing listens (the port of a server that has
// just been stopped).
QString UnreachableBaseUrl();

// Lets the main thread run queued work (hand-overs and Qt events) until
// `done` holds or the time is up.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// The rows of a query on an SQLite database (read-only), each row's fields
// joined by "|" (NULL for a null). False, with SQLite's message in *Error,
// when the database cannot be opened or the statement prepared.
bool QuerySqliteRows(const QString& DbPath, const QString& Sql, QStringList& Rows, QString* Error = nullptr);

// Starts `Args[0]` with `Args` as its arguments and its standard output on
// `StdoutFd` (-1: inherited). The child is killed when the test process dies,
// however it dies: a server left running would hold the test runner's output
// pipe open. Returns the child's pid, or 0 when it could not be started.
pid_t SpawnTiedToTest(const std::vector<std::string>& Args, int StdoutFd = -1);

// A small file system of its own (tmpfs) at a folder, so that a full disk and
// another device can be had; unmounted (lazily) at the end. Where mounting
// is not allowed (not root), or QTX_TEST_SIMULATED_DISK=1 is set, the file
// operations' small-disk seam (plat::SimulateSmallDiskForTests) stands in:
// renames into or out of the folder fail as across file systems and the
// writes of plat's file routines into it meet a full disk; other writes are
// not limited. Either way the test's output says which one runs.
struct TSmallDisk
{
    QByteArray Path;
    bool Mounted = false;   // a real tmpfs
    bool Simulated = false; // the seam
    TSmallDisk(const QString& Folder, const char* Options);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Ready() const { return Mounted || Simulated; }
    // Leaves Left bytes free (a whole number of pages) with a file "filler"
    // (empty where simulated); a fatal test failure where it cannot. A second
    // call starts again from an empty disk.
    void Fill(long long Left) const;
    // Removes the filler: the disk has its room again.
    void Empty() const;
};
