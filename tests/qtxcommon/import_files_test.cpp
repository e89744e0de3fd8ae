/*
 * Exercises the import manager's settings, log files, lock file and after-import file handling,
 * plus the TImportResults table under concurrent use. Most tests build a TImportTestEnv as a
 * scratch area and a TPinnedManager whose server date is fixed. They call SetUpReadIni or set
 * folders by hand before touching logs or locks, because log and lock names are built from those
 * folders. A plat::FixedClock supplies the time of day printed in log lines, while the date comes
 * from the manager's date source. The lock tests use fork, threads and unusual file kinds at the
 * lock path to check that only one manager holds the lock.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/helvin_dm.h"
#include "component/hv_query.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/file_ops.h"
#include "platform/http_client.h"
#include "qtxcommon/import_manager.h"
#include "qtxcommon_test_env.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "util/cv_ini_file.h"
#include "util/orvel_folders.h"

namespace {

// The server moment that every TPinnedManager reports. Its date gives the "20241121" in log names,
// and the whole value gives the "20241121153045" prefix of moved files.
const plat::TDateTime kServerNow = plat::EncodeDateTime(2024, 11, 21, 15, 30, 45);

// A manager whose server date is pinned.
struct TPinnedManager : TImportManager
{
    // The lambda replaces the manager's date source, so every date it derives is taken from
    // kServerNow.
    TPinnedManager() : TImportManager(QStringLiteral("TFrmQtx4410")) { SetSysDateSource([] { return kServerNow; }); }
};

// Lists regular files only, sorted by name, so the results compare against fixed QStringList
// literals; a directory made at the lock path is not listed.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// With no stored keys, the log, error-log and backup folders fall back to per-user folders, which
// are created. Log names combine the prefix with the pinned date, giving "qtx4400_20241121.log".
TEST(ImportSettings, DefaultsFromAnEmptyIniCreateTheUserFolders)
{
    TImportTestEnv env;
    TPinnedManager m;
    // The ini under Setup is never written beforehand, so every key takes its default.
    TCvMemIniFile ini(env.Sub(QStringLiteral("Setup/qtx4400.ini")));
    m.SetUpReadIni(ini);
    EXPECT_EQ(m.SectionName(), QStringLiteral("TFrmQtx4410"));
    EXPECT_TRUE(m.CsvFileFolderPath.isEmpty());
    EXPECT_TRUE(m.CsvFileNM.isEmpty());
    EXPECT_FALSE(m.MultiImport);
    EXPECT_EQ(m.FileType, fstCommaSep);
    EXPECT_EQ(m.SortType, fsortFileName);
    EXPECT_EQ(m.SuffixLockName, QStringLiteral("Lockfile"));
    // The lock prefix equals the ini file's base name, while the section name above comes from the
    // constructor.
    EXPECT_EQ(m.PrefixLockName, QStringLiteral("qtx4400"));
    EXPECT_EQ(m.FileOpeKbn, fokMove);
    EXPECT_EQ(m.LogFolderPath, gloOrvelLib_GetUserFolder(QStringLiteral("LOG")));
    EXPECT_EQ(m.ErrLogFolderPath, gloOrvelLib_GetUserFolder(QStringLiteral("ERRLOG")));
    EXPECT_EQ(m.AfterMoveFolderPath, gloOrvelLib_GetUserFolder(QStringLiteral("BACKUP")));
    // The per-user folders are expected inside env's folder, so creating them leaves nothing
    // outside the test area.
    for (const char* folder : {"LOG", "ERRLOG", "BACKUP"})
        EXPECT_TRUE(QFileInfo(env.Sub(QString::fromLatin1(folder))).isDir()) << folder;
    EXPECT_EQ(m.LogFileName(), env.Sub(QStringLiteral("LOG/qtx4400_20241121.log")));
    EXPECT_EQ(m.ErrLogFilename(), env.Sub(QStringLiteral("ERRLOG/qtx4400_20241121.log")));
    // Reading defaults must not raise any dialog; env records dialog calls instead of showing
    // them.
    EXPECT_TRUE(env.Dialogs().Calls().empty());
}

TEST(ImportSettings, WriteReadRoundTripAndOddStoredValues)
{
    TImportTestEnv env;
    const QString path = env.Sub(QStringLiteral("Setup/qtx4400.ini"));
    // Only "logs" exists, so LogFolderPath survives the write while ErrLogFolderPath, which points
    // at a missing folder, is replaced.
    QDir().mkpath(env.Sub(QStringLiteral("logs")));
    {
        TPinnedManager m;
        m.CsvFileFolderPath = env.Sub(QStringLiteral("in"));
        m.CsvFileNM = QStringLiteral("parts.csv");
        m.MultiImport = true;
        m.FileType = fstTabSep;
        m.SortType = fsortFileAge;
        m.SuffixLockName = QStringLiteral("busy");
        m.LogFolderPath = env.Sub(QStringLiteral("logs"));
        m.ErrLogFolderPath = env.Sub(QStringLiteral("no such folder"));
        m.ExportLog = true;
        m.ExportErrLog = true;
        m.FileOpeKbn = fokDelete;
        m.AfterMoveFolderPath = env.Sub(QStringLiteral("moved"));
        TCvMemIniFile ini(path);
        m.SetUpWriteIni(ini);
        // Flushes the in-memory ini to disk, so the second manager reads the file itself and not
        // this object's memory.
        ini.UpdateFile_NoLimit();
        // A log folder that does not exist is replaced by the per-user one.
        EXPECT_EQ(m.ErrLogFolderPath, gloOrvelLib_GetUserFolder(QStringLiteral("ERRLOG")));
        EXPECT_EQ(m.LogFileName(), env.Sub(QStringLiteral("logs/qtx4400_20241121.log")));
    }
    // A new manager proves that every value below came from the file.
    TPinnedManager r;
    TCvMemIniFile ini(path);
    r.SetUpReadIni(ini);
    EXPECT_EQ(r.CsvFileFolderPath, env.Sub(QStringLiteral("in")));
    EXPECT_EQ(r.CsvFileNM, QStringLiteral("parts.csv"));
    EXPECT_TRUE(r.MultiImport);
    EXPECT_EQ(r.FileType, fstTabSep);
    EXPECT_EQ(r.SortType, fsortFileAge);
    EXPECT_EQ(r.SuffixLockName, QStringLiteral("busy"));
    EXPECT_EQ(r.LogFolderPath, env.Sub(QStringLiteral("logs")));
    EXPECT_TRUE(r.ExportLog);
    EXPECT_TRUE(r.ExportErrLog);
    EXPECT_EQ(r.FileOpeKbn, fokDelete);
    EXPECT_EQ(r.AfterMoveFolderPath, env.Sub(QStringLiteral("moved")));

    // "FileExtension" 2 reads as tab-separated and is written back as 1;
    // "FILEOPEKBN" 2 stays as read, is written back, and deletes.
    const QString odd = env.WriteFile(QStringLiteral("Setup/odd.ini"),
                                      "[TFrmQtx4410_X]\nFileExtension=2\nFILEOPEKBN=2\nFileSortType=7\n");
    // The second argument adds a suffix to the section, giving "TFrmQtx4410_X", which matches the
    // section written in odd.ini.
    TImportManager x(QStringLiteral("TFrmQtx4410"), QStringLiteral("X"));
    x.SetSysDateSource([] { return kServerNow; });
    TCvMemIniFile oddIni(odd);
    // FileExtension=2 reads as fstTabSep and FileSortType=7 as fsortFileAge, while FILEOPEKBN=2 is
    // kept exactly as read.
    x.SetUpReadIni(oddIni);
    EXPECT_EQ(x.FileType, fstTabSep);
    EXPECT_EQ(x.SortType, fsortFileAge);
    // Compared as an int because the stored 2 is kept raw rather than mapped to a named kind.
    EXPECT_EQ(static_cast<int>(x.FileOpeKbn), 2);
    // Writes back into the same in-memory ini, so the reads below see the normalised values
    // without any file flush.
    x.SetUpWriteIni(oddIni);
    EXPECT_EQ(oddIni.ReadInteger(QStringLiteral("TFrmQtx4410_X"), QStringLiteral("FileExtension"), -1), 1);
    EXPECT_EQ(oddIni.ReadInteger(QStringLiteral("TFrmQtx4410_X"), QStringLiteral("FILEOPEKBN"), -1), 2);
    EXPECT_EQ(oddIni.ReadInteger(QStringLiteral("TFrmQtx4410_X"), QStringLiteral("FileSortType"), -1), 1);

    const QString source = env.WriteFile(QStringLiteral("in/parts.csv"), "a\r\n");
    QDir().mkpath(env.Sub(QStringLiteral("moved")));
    x.AfterMoveFolderPath = env.Sub(QStringLiteral("moved"));
    // DeleteCsvFile acts only on a file recorded by SetOpenedCsvFile; ImportAfter shows that
    // nothing is touched without one.
    x.SetOpenedCsvFile(source);
    // An empty name with FILEOPEKBN 2 deletes the source outright, so the existing move folder
    // stays empty.
    const TAfterImportResult done = x.DeleteCsvFile(QString());
    EXPECT_EQ(done.Outcome, TAfterImportOutcome::Deleted);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_TRUE(Entries(env.Sub(QStringLiteral("moved"))).isEmpty());
}

// The month's log file is found through the server date of the stand-in.
TEST(ImportLogs, MonthsFileTakesTodaysNameFromTheServerDate)
{
    // Here a plain TImportManager is used, so the date in log names and lines comes from the
    // server reached through the THelvinDM login.
    TImportTestEnv env;
    // The CA file is a process-wide setting; it is saved here and restored at the end so later
    // tests see the earlier value.
    const QString previousCa = plat::HttpCaFile();
    // Lets the HTTP client check the server against the CA file provided by TScriptedServer.
    plat::SetHttpCaFile(TScriptedServer::CaFile());
    TStandInServer server(TStandInOptions::FixedAt(QStringLiteral("2024-11-21 15:30:45")));
    ASSERT_TRUE(server.Running()) << "the stand-in server did not start";
    {
        THelvinDM dm;
        dm.SetRestURL(server.BaseURL);
        dm.SetSessionID(server.Token);
        dm.SetTokenType(QStringLiteral("Bearer"));
        dm.SetRestURL2(QStringLiteral("/client"));
        // Performs the initialize request with terminal TESTPC; on failure the server's result
        // text is printed before the test stops.
        const THVResponseRec login = dm.PostRequest(
            nullptr, "/setting/initialize",
            QStringLiteral(R"({"terminal":"TESTPC","exename":"qtx4400","tantocd":null})"), false);
        ASSERT_EQ(login.StatusCode, 200) << login.ResultText.toStdString();

        const QString logs = env.Sub(QStringLiteral("logs"));
        // Only one of these files is the month's log: the exact lower-case prefix, a ".log"
        // extension and a date in November 2024. The upper-case name, last month's file, the
        // .xlsx, the .bak and the other program's file must all stay.
        env.WriteFile(QStringLiteral("logs/qtx4400_20241103.log"), "earlier this month\r\n");
        env.WriteFile(QStringLiteral("logs/QTX4400_20241101.LOG"), "older\r\n");
        env.WriteFile(QStringLiteral("logs/qtx4400_20241031.log"), "last month\r\n");
        env.WriteFile(QStringLiteral("logs/qtx4400_202411.xlsx"), "sheet");
        env.WriteFile(QStringLiteral("logs/qtx4400_20241105.log.bak"), "backup");
        env.WriteFile(QStringLiteral("logs/other_qtx4400_20241104.log"), "another program");
        // The ini sets only LogFolderPath, so every other key keeps its default.
        const QString ini = env.WriteFile(QStringLiteral("Setup/qtx4400.ini"),
                                          ("[TFrmQtx4410]\nLogFolderPath=" + logs + "\n").toUtf8());

        TImportManager m(QStringLiteral("TFrmQtx4410"));
        TCvMemIniFile iniFile(ini);
        m.SetUpReadIni(iniFile);
        // Today's name is built from the server date 20241121, even though no file of that name
        // exists yet.
        EXPECT_EQ(m.LogFileName(), logs + QStringLiteral("/qtx4400_20241121.log"));
        // "qtx4400_20241103.log" is gone: it was renamed to today's name, and the next check reads
        // its old content there.
        EXPECT_EQ(Entries(logs), (QStringList{"QTX4400_20241101.LOG", "other_qtx4400_20241104.log",
                                              "qtx4400_20241031.log", "qtx4400_202411.xlsx",
                                              "qtx4400_20241105.log.bak", "qtx4400_20241121.log"}));
        EXPECT_EQ(TImportTestEnv::ReadFile(m.LogFileName()), QByteArray("earlier this month\r\n"));
        EXPECT_EQ(TImportTestEnv::ReadFile(logs + QStringLiteral("/qtx4400_20241031.log")),
                  QByteArray("last month\r\n"));

        // Each line asks the server for its date.
        plat::FixedClock clock(plat::EncodeDateTime(2030, 1, 2, 9, 8, 7));
        // The clock's date is 2030-01-02, yet the line shows 2024/11/21: the date comes from the
        // server and only 09:08:07 comes from the clock. The fields are separated by TABs, the
        // line ends in CR LF, and it is appended after the existing content.
        m.LogOutPut(QStringLiteral("start"), QString(), QStringLiteral("1.0.0.0"), {lgInfo});
        EXPECT_EQ(TImportTestEnv::ReadFile(m.LogFileName()),
                  QByteArray("earlier this month\r\n2024/11/21\t09:08:07\t1.0.0.0\t[testpc] start\r\n"));
    }
    plat::SetHttpCaFile(previousCa);
}

// A manager with its log files prepared in a test folder, at a fixed time.
class ImportLogLines : public ::testing::Test
{
protected:
    // Reading the never-written ini gives the per-user log folders, so each test writes into env's
    // LOG and ERRLOG.
    void SetUp() override
    {
        TCvMemIniFile ini(env.Sub(QStringLiteral("Setup/qtx4400.ini")));
        m.SetUpReadIni(ini);
    }

    // Members are constructed in declaration order, so env exists before the manager is built. The
    // clock, declared last, pins 08:05:03 for every line.
    TImportTestEnv env;
    TPinnedManager m;
    plat::FixedClock clock{plat::EncodeDateTime(2024, 11, 21, 8, 5, 3)};
};

// Info lines carry date, time, version, host and message; the detail argument is left out. Error
// lines drop the version and put the detail on its own line. A call with {lgWarn, lgInfo} writes
// to both files.
TEST_F(ImportLogLines, ExactCodePageBytesOfInfoAndErrorLines)
{
    // The detail "ignored" must not appear in the info log.
    m.LogOutPut(QStringLiteral("取込開始 parts.csv"), QStringLiteral("ignored"), QStringLiteral("1.2.3.4"), {lgInfo});
    // The emoji has no CP932 form, so it is written as "?" and the rest of the detail is kept.
    m.LogOutPut(QStringLiteral("3行目:品番がありません"), QStringLiteral("SZ1,表示\U0001F600"), QStringLiteral("1.2.3.4"),
                {lgFailure});
    m.LogOutPut(QStringLiteral("warn"), QString(), QStringLiteral("1.2.3.4"), {lgWarn, lgInfo});

    // The middle bytes are the message's first word as encoded in the system code page.
    const QByteArray info = QByteArray("2024/11/21\t08:05:03\t1.2.3.4\t[testpc] ") +
                            QByteArray("\x8E\xE6\x8D\x9E\x8A\x4A\x8E\x6E") + " parts.csv\r\n" +
                            "2024/11/21\t08:05:03\t1.2.3.4\t[testpc] warn\r\n";
    EXPECT_EQ(TImportTestEnv::ReadFile(m.LogFileName()), info);
    // The character CP932 lacks becomes "?" and the line is kept.
    const QByteArray error = QByteArray("2024/11/21\t08:05:03\t[testpc] ") +
                             plat::ToSystemCodePage(QStringLiteral("3行目:品番がありません")) + "\r\nSZ1," +
                             QByteArray("\x95\x5C\x8E\xA6") + "?\r\n" + "2024/11/21\t08:05:03\t[testpc] warn\r\n";
    // The warn line also reaches the error log, with no version column and no detail line.
    EXPECT_EQ(TImportTestEnv::ReadFile(m.ErrLogFilename()), error);
}

// A missing CR LF at the end of an existing log is added before the next entry. An existing CR LF
// gets no second one, so no blank line appears.
TEST_F(ImportLogLines, AnEntryAfterALastLineWithoutLineBreak)
{
    // Creates both files; their content is replaced in each round below.
    m.LogOutPut(QStringLiteral("first"), QString(), QStringLiteral("1.0"), {lgInfo, lgFailure});

    const QByteArray earlier = plat::ToSystemCodePage(QStringLiteral("前の行"));
    // Round one leaves the previous line cut short; round two ends it with CR LF. The expected
    // files are identical in both rounds.
    for (const QByteArray& ending : {QByteArray(), QByteArray("\r\n")}) {
        SCOPED_TRACE(ending.isEmpty() ? "cut short" : "ending with CR LF");
        for (const QString& path : {m.LogFileName(), m.ErrLogFilename()}) {
            // Truncate discards whatever the previous round appended.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(earlier + ending);
        }
        // Listing both kinds makes one call write to both files.
        m.LogOutPut(QStringLiteral("next"), QString(), QStringLiteral("1.0"), {lgInfo, lgFailure});
        EXPECT_EQ(TImportTestEnv::ReadFile(m.LogFileName()), earlier + "\r\n2024/11/21\t08:05:03\t1.0\t[testpc] next\r\n");
        EXPECT_EQ(TImportTestEnv::ReadFile(m.ErrLogFilename()), earlier + "\r\n2024/11/21\t08:05:03\t[testpc] next\r\n");
    }
}

// A program killed while it holds the lock file leaves the file behind; the
// next one takes it over, but never while its holder lives.
TEST(ImportLock, AFileLeftByAKilledProgramIsTakenOver)
{
    TImportTestEnv env;
    const QString folder = env.Sub(QStringLiteral("in"));
    QDir().mkpath(folder);
    // Each call returns a separate manager on the same folder, so contention is between objects
    // and not within one.
    const auto manager = [&] {
        auto m = std::make_unique<TPinnedManager>();
        m->CsvFileFolderPath = folder;
        m->SuffixLockName = QStringLiteral("Lockfile");
        return m;
    };
    // The pipe makes the parent wait until the child has tried the lock, so the parent cannot win
    // the race first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Child branch: it reports 'y' or 'n', then either waits forever holding the lock or ends.
    // _exit skips the child's destructors and gtest teardown.
    if (child == 0) {
        ::close(ready[0]);
        const auto holder = manager();
        const bool held = holder->CreateLockfile(QString());
        const char answer = held ? 'y' : 'n';
        // The write's count is not checked; a failed write shows up as the parent's one-byte read
        // failing.
        [[maybe_unused]] const auto n = ::write(ready[1], &answer, 1);
        // pause() returns only for caught signals, so the loop holds the lock until SIGKILL.
        if (held)
            for (;;)
                ::pause();
        ::_exit(1);
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child answers; exactly one byte is expected.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    const auto other = manager();
    EXPECT_FALSE(other->CreateLockfile(QString())) << "the holder lives";
    ::kill(child, SIGKILL);
    // Reaping the child ensures its process is gone before the takeover attempt.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/qtx4400-Lockfile")));
    // The file left by the killed holder is taken over because its holder no longer lives.
    EXPECT_TRUE(other->CreateLockfile(QString()));
    EXPECT_TRUE(other->Lock);
    // Now held here: a second window is refused; the release removes the file.
    EXPECT_FALSE(manager()->CreateLockfile(QString()));
    EXPECT_TRUE(other->DeleteLockfile(QString()));
    EXPECT_EQ(Entries(folder), QStringList());
}

// Only a regular file at the lock file's place is ever taken over; nothing
// else there is followed, opened or removed, and what it is can be told.
TEST(ImportLock, NothingButARegularFileAtTheLockPlaceIsTakenOrFollowed)
{
    // Directories, links of any target and named pipes at the lock path are all refused.
    // plat::AcquireLockFile, called directly, returns -1 with an error text.
    TImportTestEnv env;
    const QString folder = env.Sub(QStringLiteral("in"));
    const QString lock = folder + QStringLiteral("/qtx4400-Lockfile");
    const QString target = env.WriteFile(QStringLiteral("target.txt"), "keep me\n");
    struct TCase
    {
        const char* Name;
        std::function<void()> Make;
        plat::TPathKind Kind;
    } cases[] = {
        {"a directory", [&] { QDir().mkpath(lock); }, plat::TPathKind::Directory},
        {"a link to a file", [&] { QFile::link(target, lock); }, plat::TPathKind::SymbolicLink},
        {"a dangling link", [&] { QFile::link(env.Sub(QStringLiteral("none")), lock); }, plat::TPathKind::SymbolicLink},
        {"a link to a directory", [&] { QFile::link(env.Dir(), lock); }, plat::TPathKind::SymbolicLink},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0); },
         plat::TPathKind::Other},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from an empty folder so kinds from earlier cases cannot mix.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        c.Make();
        // Checks the case really built its kind; links report SymbolicLink whatever their target,
        // so PathKindAt does not follow them.
        ASSERT_EQ(plat::PathKindAt(lock), c.Kind);
        TPinnedManager m;
        m.CsvFileFolderPath = folder;
        m.SuffixLockName = QStringLiteral("Lockfile");
        EXPECT_FALSE(m.CreateLockfile(QString()));
        EXPECT_FALSE(m.Lock);
        // LockPlaceKind reports what blocked the lock, matching PathKindAt.
        EXPECT_EQ(m.LockPlaceKind(), c.Kind);
        EXPECT_EQ(plat::PathKindAt(lock), c.Kind) << "left as it was";
        QString error;
        EXPECT_EQ(plat::AcquireLockFile(lock, &error), -1);
        EXPECT_FALSE(error.isEmpty());
    }
    // The link's target keeps its content, so no case wrote through the link.
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me\n"));
    // No sibling file such as a rename or backup of target.txt was created.
    EXPECT_EQ(QDir(env.Dir()).entryList({QStringLiteral("target.txt*")}, QDir::Files), QStringList({"target.txt"}));

    // A regular file left behind is still taken over, and the kind reads as such.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // An empty regular file stands for a lock left behind by an earlier run.
    env.WriteFile(QStringLiteral("in/qtx4400-Lockfile"), QByteArray());
    TPinnedManager m;
    m.CsvFileFolderPath = folder;
    m.SuffixLockName = QStringLiteral("Lockfile");
    EXPECT_TRUE(m.CreateLockfile(QString()));
    EXPECT_TRUE(m.DeleteLockfile(QString()));
    // After the release nothing at all remains at the lock path.
    EXPECT_EQ(plat::PathKindAt(lock), plat::TPathKind::Missing);
}

TEST(ImportLock, ExactlyOneWinnerAndSafeNames)
{
    TImportTestEnv env;
    const QString folder = env.Sub(QStringLiteral("in"));
    QDir().mkpath(folder);

    // Several managers race for the same folder.
    constexpr int kRacers = 8;
    std::vector<std::unique_ptr<TPinnedManager>> managers;
    for (int i = 0; i < kRacers; ++i) {
        managers.push_back(std::make_unique<TPinnedManager>());
        managers.back()->CsvFileFolderPath = folder;
        managers.back()->SuffixLockName = QStringLiteral("Lockfile");
    }
    // All threads spin on go so their CreateLockfile calls start together, only after every thread
    // exists.
    std::atomic<int> winners{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRacers; ++i) {
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            if (managers[static_cast<size_t>(i)]->CreateLockfile(QString()))
                ++winners;
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    // Exactly one of the eight succeeds, and only one manager reports Lock.
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(Entries(folder), QStringList{"qtx4400-Lockfile"});
    int holders = 0;
    for (const auto& m : managers)
        holders += m->Lock ? 1 : 0;
    EXPECT_EQ(holders, 1);

    // An empty suffix: no "-" part, and the removal finds the same file.
    TPinnedManager plain;
    // The trailing slash is not doubled: LockFileName gives "folder/qtx4400" with no "-" part.
    plain.CsvFileFolderPath = folder + u'/';
    plain.SuffixLockName.clear();
    EXPECT_EQ(plain.LockFileName(QString()), folder + QStringLiteral("/qtx4400"));
    EXPECT_TRUE(plain.CreateLockfile(QString()));
    EXPECT_TRUE(plain.Lock);
    // The holder itself is refused a second time. After the release Lock is cleared, so another
    // DeleteLockfile returns false.
    EXPECT_FALSE(plain.CreateLockfile(QString()));
    EXPECT_TRUE(plain.DeleteLockfile(QString()));
    EXPECT_FALSE(plain.Lock);
    EXPECT_FALSE(plain.DeleteLockfile(QString()));
    // The racers' lock file is untouched; only plain's own file was removed.
    EXPECT_EQ(Entries(folder), QStringList{"qtx4400-Lockfile"});

    // Names that would reach outside the import folder are refused.
    TPinnedManager bad;
    bad.CsvFileFolderPath = folder;
    // Suffixes with a separator or ".." make LockFileName throw EFolderError, while CreateLockfile
    // just returns false.
    for (const char* suffix : {"../x", "a/b", "..\\x"}) {
        SCOPED_TRACE(suffix);
        bad.SuffixLockName = QString::fromLatin1(suffix);
        EXPECT_FALSE(bad.CreateLockfile(QString()));
        EXPECT_THROW(bad.LockFileName(QString()), EFolderError);
    }
    bad.SuffixLockName = QStringLiteral("ok");
    // A "../" name argument, and a CsvFileNM with "../", are refused in the same way, and no file
    // appears outside the folder.
    EXPECT_FALSE(bad.CreateLockfile(QStringLiteral("../escape")));
    bad.CsvFileNM = QStringLiteral("../parts.csv");
    EXPECT_FALSE(bad.CreateLockfile(QString()));
    EXPECT_FALSE(bad.Lock);
    EXPECT_FALSE(QFile::exists(env.Sub(QStringLiteral("x"))));
    EXPECT_FALSE(QFile::exists(env.Sub(QStringLiteral("escape"))));
    EXPECT_EQ(Entries(folder), QStringList{"qtx4400-Lockfile"});
}

TEST(ImportAfter, MoveDeleteAndWhyNot)
{
    TImportTestEnv env;
    const QString in = env.Sub(QStringLiteral("in"));
    const QString moved = env.Sub(QStringLiteral("moved"));
    QDir().mkpath(moved);

    TPinnedManager m;
    m.CsvFileFolderPath = in;
    m.CsvFileNM = QStringLiteral("parts.csv");
    m.FileOpeKbn = fokMove;
    m.AfterMoveFolderPath = moved;

    // Nothing opened: nothing touched.
    const QString source = env.WriteFile(QStringLiteral("in/parts.csv"), "new rows\r\n");
    // Nothing was recorded as opened, so the file is kept and Reason says why.
    TAfterImportResult r = m.DeleteCsvFile(QString());
    EXPECT_EQ(r.Outcome, TAfterImportOutcome::Kept);
    EXPECT_FALSE(r.Reason.isEmpty());
    EXPECT_TRUE(QFile::exists(source));

    // Named by the server's moment; an older copy of that name is replaced.
    const QString target = moved + QStringLiteral("/20241121153045-parts.csv");
    env.WriteFile(QStringLiteral("moved/20241121153045-parts.csv"), "older copy");
    m.SetOpenedCsvFile(source);
    // Changing the settings after the open does not redirect the delete.
    const QString other = env.WriteFile(QStringLiteral("elsewhere/other.csv"), "never imported");
    // The settings change after the open, yet the recorded path is the one moved, and other.csv
    // survives.
    m.CsvFileFolderPath = env.Sub(QStringLiteral("elsewhere"));
    m.CsvFileNM = QStringLiteral("other.csv");
    r = m.DeleteCsvFile(QString());
    EXPECT_EQ(r.Outcome, TAfterImportOutcome::Moved);
    EXPECT_EQ(r.Target, target);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(TImportTestEnv::ReadFile(target), QByteArray("new rows\r\n"));
    // Only the final file exists, so no temporary copy is left in the move folder.
    EXPECT_EQ(Entries(moved), QStringList{"20241121153045-parts.csv"}); // no temporary file left
    EXPECT_TRUE(QFile::exists(other));

    // A missing source is not an error.
    r = m.DeleteCsvFile(QString());
    // The recorded path is still held; with its file gone the outcome is SourceMissing rather than
    // an error.
    EXPECT_EQ(r.Outcome, TAfterImportOutcome::SourceMissing);

    // A missing move folder keeps the source and says so.
    env.WriteFile(QStringLiteral("in/parts.csv"), "again\r\n");
    // The file is recreated at the recorded path. A missing move folder keeps it, and Reason names
    // that folder.
    m.AfterMoveFolderPath = env.Sub(QStringLiteral("gone"));
    r = m.DeleteCsvFile(QString());
    EXPECT_EQ(r.Outcome, TAfterImportOutcome::Kept);
    EXPECT_TRUE(r.Reason.contains(env.Sub(QStringLiteral("gone")))) << r.Reason.toStdString();
    EXPECT_TRUE(QFile::exists(source));

    // A copy that cannot be written keeps the source and the older copy.
    m.AfterMoveFolderPath = moved;
    // Removes write permission; the block runs only if the folder really became unwritable, since
    // some users can still write.
    QFile::setPermissions(moved, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (!QFileInfo(moved).isWritable()) {
        r = m.DeleteCsvFile(QString());
        EXPECT_EQ(r.Outcome, TAfterImportOutcome::Kept);
        EXPECT_TRUE(QFile::exists(source));
        // The older copy keeps the previous content, so a failed copy never replaces it.
        EXPECT_EQ(TImportTestEnv::ReadFile(target), QByteArray("new rows\r\n"));
    }
    QFile::setPermissions(moved, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A target name that leaves the move folder touches nothing.
    for (const char* name : {"../out.csv", "a/b.csv", ".."}) {
        // Names with a separator or ".." are refused before anything is copied or removed.
        SCOPED_TRACE(name);
        r = m.DeleteCsvFile(QString::fromLatin1(name));
        EXPECT_EQ(r.Outcome, TAfterImportOutcome::Kept);
        EXPECT_TRUE(QFile::exists(source));
    }
    EXPECT_FALSE(QFile::exists(env.Sub(QStringLiteral("out.csv"))));

    // A given name, then deletion without a copy.
    r = m.DeleteCsvFile(QStringLiteral("kept.csv"));
    // A given name is used exactly as passed, inside the move folder.
    EXPECT_EQ(r.Outcome, TAfterImportOutcome::Moved);
    EXPECT_EQ(TImportTestEnv::ReadFile(moved + QStringLiteral("/kept.csv")), QByteArray("again\r\n"));
    env.WriteFile(QStringLiteral("in/parts.csv"), "third\r\n");
    m.FileOpeKbn = fokDelete;
    r = m.DeleteCsvFile(QString());
    EXPECT_EQ(r.Outcome, TAfterImportOutcome::Deleted);
    EXPECT_FALSE(QFile::exists(source));
    // Deletion added nothing to the move folder.
    EXPECT_EQ(Entries(moved), (QStringList{"20241121153045-parts.csv", "kept.csv"}));
}

// A writer sets keys 1 to 1000 while the main thread reads keys 0 to 999 at the same time. Each
// key is set once, so Count is 1000, and key 0 is never set.
TEST(ImportResultsTable, GuardedMap)
{
    TImportResults results;
    std::thread writer([&] {
        for (int i = 1; i <= 1000; ++i)
            results.Set(i, QStringLiteral("OK:I"));
    });
    QString value;
    for (int i = 0; i < 1000; ++i)
        results.TryGetValue(i, value);
    writer.join();
    EXPECT_EQ(results.Count(), 1000);
    EXPECT_TRUE(results.TryGetValue(1000, value));
    EXPECT_EQ(value, QStringLiteral("OK:I"));
    results.Clear();
    EXPECT_FALSE(results.TryGetValue(1, value));
}

TEST(ImportLogs, DatabaseLogRowIsBoundAndNeverSent)
{
    TImportTestEnv env;
    TPinnedManager m;
    TCvMemIniFile ini(env.Sub(QStringLiteral("Setup/qtx4400.ini")));
    m.SetUpReadIni(ini);
    plat::FixedClock clock(plat::EncodeDateTime(2024, 11, 21, 8, 5, 3));
    // Without a session, any query actually sent would fail, so the checks below also show that
    // nothing was sent.
    THVQuery query; // no session: anything sent would fail

    m.LogDBSave(&query, QStringLiteral("x'); DROP TABLE LOGDATA; --"), QStringLiteral("1.0"), lgInfo);
    // The default DBLogKbnSet does not include lgInfo, so no SQL is prepared.
    EXPECT_EQ(query.SQL().Count(), 0); // lgInfo is not among the kinds: nothing prepared

    m.DBLogKbnSet.Include(lgFailure);
    m.LogDBSave(&query, QStringLiteral("x'); DROP TABLE LOGDATA; --"), QStringLiteral("1.0"), lgFailure);
    EXPECT_TRUE(query.SQL().Text().contains(QStringLiteral(":MESSAGE")));
    EXPECT_FALSE(query.SQL().Text().contains(QStringLiteral("DROP")));
    // The message is bound verbatim as a parameter and never enters the SQL text.
    EXPECT_EQ(query.ParamByName(QStringLiteral("MESSAGE"))->AsString(), QStringLiteral("x'); DROP TABLE LOGDATA; --"));
    // lgFailure is bound as "2", and PGNAME takes the same "qtx4400" prefix as the log names.
    EXPECT_EQ(query.ParamByName(QStringLiteral("LOGKBN"))->AsString(), QStringLiteral("2"));
    EXPECT_EQ(query.ParamByName(QStringLiteral("PGNAME"))->AsString(), QStringLiteral("qtx4400"));
    EXPECT_EQ(query.ParamByName(QStringLiteral("PGVERSION"))->AsString(), QStringLiteral("1.0"));
    // The query is prepared but never run, and no error-log file is created.
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(QFile::exists(m.ErrLogFilename()));

    // A failure is written to the logs under the same kind.
    m.LogDBSave(nullptr, QStringLiteral("lost"), QStringLiteral("1.0"), lgFailure);
    // With a null query nothing can be prepared, so a fixed error line is written under the same
    // kind.
    EXPECT_EQ(TImportTestEnv::ReadFile(m.ErrLogFilename()),
              QByteArray("2024/11/21\t08:05:03\t[testpc] No query for the database log\r\n"));
}

// The PC at the head of a line's text is the host name as the system gives
// it; a control character of it (a TAB, a line break) is written as "?", so
// the name never adds a column or a line. Both logs' lines show it.
TEST_F(ImportLogLines, ThePcsNameHeadsEachLineWithoutBreakingIt)
{
    struct TCase
    {
        const char* Name;
        QString HostName;
        QByteArray Head;
    };
    const TCase cases[] = {
        {"plain", QStringLiteral("pc-0815.example.local"), "[pc-0815.example.local] "},
        {"tab and line breaks", QStringLiteral("pc\t1\r\n2\u2028"), "[pc?1??2?] "},
        {"empty", QString(), "[] "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto identity = std::make_unique<plat::FixedMachineIdentity>();
        identity->FHostName = c.HostName;
        // SetMachineIdentity returns the previous identity, which is restored before the checks so
        // later cases and tests use it again.
        std::unique_ptr<plat::IMachineIdentity> previous = plat::SetMachineIdentity(std::move(identity));
        // Removing both logs makes each case start from empty files.
        for (const QString& path : {m.LogFileName(), m.ErrLogFilename()})
            QFile::remove(path);
        m.LogOutPut(QStringLiteral("one"), QStringLiteral("a,b"), QStringLiteral("1.0"), {lgInfo, lgFailure});
        // LogInfoLines writes to the info log only, which is why "two" does not appear in the
        // error log.
        m.LogInfoLines({QStringLiteral("two")}, QStringLiteral("1.0"));
        plat::SetMachineIdentity(std::move(previous));
        EXPECT_EQ(TImportTestEnv::ReadFile(m.LogFileName()), "2024/11/21\t08:05:03\t1.0\t" + c.Head + "one\r\n" +
                                                                  "2024/11/21\t08:05:03\t1.0\t" + c.Head + "two\r\n");
        // The error log shows the host head, then the message, with the detail "a,b" on the next
        // line.
        EXPECT_EQ(TImportTestEnv::ReadFile(m.ErrLogFilename()), "2024/11/21\t08:05:03\t" + c.Head + "one\r\na,b\r\n");
    }
}
