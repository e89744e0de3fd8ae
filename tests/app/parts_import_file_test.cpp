// The import file, end to end: moved, deleted or kept at the end, and why;
// changed or replaced between Open and Import; a file a killed move left
// aside put back at Open.

#include "parts_import_fixture.h"

#include <gmock/gmock.h>

namespace {

// The name a moved file takes: the stand-in's time at the move (its clock
// starts at 2024-05-06 07:08:09 and runs) before the file's name.
MATCHER(IsMovedPartsName, "")
{
    return QRegularExpression(QStringLiteral("^2024050607[0-5][0-9][0-5][0-9]-parts\\.csv$")).match(arg).hasMatch();
}

} // namespace

TEST_F(PartsImportTest, ACleanFileIsMovedOrDeleted)
{
    for (const int fileOpeKbn : {int(fokMove), int(fokDelete)}) {
        SCOPED_TRACE(fileOpeKbn);
        Settings(kColumns, true, false, fileOpeKbn);
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-9%1,新規,1,PT03").arg(fileOpeKbn)});
        const TRunView v = Run();
        ASSERT_EQ(v.Results, QStringList({"OK:I"}));
        EXPECT_FALSE(QFile::exists(path));
        if (fileOpeKbn == fokMove) {
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
            EXPECT_THAT(QFileInfo(v.After.Target).fileName(), IsMovedPartsName());
            EXPECT_EQ(QFileInfo(v.After.Target).absolutePath(), QFileInfo(BackupDir).absoluteFilePath());
        } else {
            EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Deleted);
        }
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

// An empty file and a title-only file: one row, one error, and its message
// says that the file holds no data rows; the file stays where it is.
TEST_F(PartsImportTest, AFileWithoutDataRowsIsExplainedAndKept)
{
    for (const bool titleOnly : {false, true}) {
        SCOPED_TRACE(titleOnly ? "title only" : "empty");
        StartAfresh();
        DefaultSettings();
        const QString path = ImportDir + QStringLiteral("/parts.csv");
        if (titleOnly) {
            WriteCsv({kTitle});
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        const TRunView v = Run();
        ASSERT_TRUE(v.Opened);
        const QString ken = v.Text("KEN");
        EXPECT_EQ(v.Progress, "1 / 1 " + v.Text("SYORIKANRYO") + " (" + v.Text("TORIKOMI") + ": 0" + ken + " / " +
                                  v.Text("DLG_ERROR") + ": 1" + v.Text("KEN1") + " / " + v.Text("SKIP") + ": 0" + ken +
                                  ") ");
        EXPECT_EQ(v.Results, QStringList({"NG:" + v.Text("MES_NODATAROWS")}));
        EXPECT_EQ(v.Message, QStringList({v.Text("MES_NODATAROWS")}));
        EXPECT_TRUE(v.ErrLog.contains(v.Text("MES_NODATAROWS"))) << v.ErrLog.toStdString();
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        EXPECT_EQ(Count("POST /api/lock/seizomst/"), 0);
    }
}

// Rows appended between Open and Import are not imported; the file is kept
// and the summary and the error log name the change.
TEST_F(PartsImportTest, RowsAppendedAfterOpenAreNotImportedAndTheFileIsKept)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03"),
                                   QStringLiteral("SZ0001,A-901,新規,1,PT03")});
    const qint64 opened = QFileInfo(path).size();
    QByteArray appended;
    for (int i = 0; i < 20; ++i)
        appended += "SZ0001,B-" + QByteArray::number(100 + i) + ",x,1,PT03\r\n";
    const TRunView v = Run([&](TFrmQtx4410&) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(appended);
    });
    EXPECT_EQ(v.Results, QStringList({"OK:I", "OK:I"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'B-%'"),
              QStringList({"0"}));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM BUHINKOMST WHERE SEIZONO = 'SZ0001' AND BUBAN LIKE 'A-90%'"),
              QStringList({"2"}));
    QString change = v.Text("MES_FILECHANGEDSIZE");
    change.replace(QStringLiteral("<0>"), QString::number(opened))
        .replace(QStringLiteral("<1>"), QString::number(opened + appended.size()));
    EXPECT_TRUE(v.Progress.startsWith(QStringLiteral("2 / 2 "))) << v.Progress.toStdString();
    EXPECT_TRUE(v.Progress.endsWith(change)) << v.Progress.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(change)) << v.ErrLog.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
}

// The File label shows the file that Open would take, or nothing.
TEST_F(PartsImportTest, TheFileLabelShowsTheFileOpenWouldTake)
{
    DefaultSettings();
    const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT01")});
    {
        QFile other(ImportDir + QStringLiteral("/other.csv"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    QStringList labels;
    TProgramStartHooks hooks;
    hooks.Params = QStringList{QStringLiteral("000001")};
    hooks.OnMainWindowShown = [&] {
        TFrmQtx4410& w = *FrmQtx4410;
        labels << w.labCsvFile->Caption();
        auto settings = [&](const QString& Name) {
            std::unique_ptr<TFrmQtxCsvFileSetting> dlg = w.PrepareFileSetting();
            dlg->edsCsvFileNM->setText(Name);
            w.TakeFileSetting(*dlg);
            labels << w.labCsvFile->Caption();
        };
        settings(QStringLiteral("other.csv"));
        settings(QStringLiteral("missing.csv"));
        settings(QStringLiteral("parts.csv"));
        // The file is moved away (to BACKUP, say) before Open.
        QFile::rename(path, BackupDir + QStringLiteral("/parts.csv"));
        w.meiOpenClick();
        labels << w.labCsvFile->Caption();
        w.close();
    };
    EXPECT_EQ(ProgramMain(hooks), 0);
    EXPECT_EQ(labels, QStringList({path, ImportDir + QStringLiteral("/other.csv"), QString(), path, QString()}));
}

// A file replaced between Open and Import by another of the same size with
// its modification time copied, or rewritten in place with the time put
// back: noticed, named in the summary and the error log, and kept.
TEST_F(PartsImportTest, AFileReplacedWithTheSameSizeAndTimeIsNoticedAndKept)
{
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "another file moved over it");
        StartAfresh();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
        QByteArray other;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            other = f.readAll().replace("A-900", "A-999");
        }
        const TRunView v = Run([&](TFrmQtx4410&) {
            struct stat opened{};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &opened), 0);
            const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
            if (inPlace) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(other);
                f.close();
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            } else {
                const QString aside = ImportDir + QStringLiteral("/other.tmp");
                QFile f(aside);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(other);
                f.close();
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(aside).constData(), times, 0), 0);
                ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
            }
            struct stat now{};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
            ASSERT_EQ(now.st_size, opened.st_size);
            ASSERT_EQ(now.st_mtim.tv_nsec, opened.st_mtim.tv_nsec);
            ASSERT_EQ(now.st_mtim.tv_sec, opened.st_mtim.tv_sec);
        });
        const QString replaced = gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDREPLACED"));
        EXPECT_EQ(v.Results, QStringList({"OK:I"})) << "the rows read at Open";
        EXPECT_TRUE(v.Progress.endsWith(replaced)) << v.Progress.toStdString();
        EXPECT_TRUE(v.ErrLog.contains(replaced)) << v.ErrLog.toStdString();
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        ASSERT_TRUE(QFile::exists(path));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), other) << "the new file is kept as it is";
        EXPECT_TRUE(QDir(BackupDir).entryList(QDir::Files).isEmpty());
    }
}

// A hard link, a chmod or a backup tool putting the access time back moves
// only the file's change time: the content read at Open decides, and the
// unchanged file is moved as usual.
TEST_F(PartsImportTest, AFileOnlyTouchedAfterOpenIsMovedAsUsual)
{
    for (const char* touch : {"hard link", "chmod", "access time put back"}) {
        SCOPED_TRACE(touch);
        StartAfresh();
        DefaultSettings();
        const QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
        const QByteArray native = QFile::encodeName(path);
        const QByteArray link = QFile::encodeName(ImportDir + QStringLiteral("/link.bak"));
        const TRunView v = Run([&](TFrmQtx4410&) {
            struct stat opened{};
            ASSERT_EQ(::stat(native.constData(), &opened), 0);
            // Repeated until the change time has moved (its clock may be coarse).
            struct stat now = opened;
            for (int i = 0; i < 400 && now.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
                            now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
                 ++i) {
                QThread::msleep(5);
                if (qstrcmp(touch, "hard link") == 0) {
                    ::unlink(link.constData());
                    ASSERT_EQ(::link(native.constData(), link.constData()), 0);
                } else if (qstrcmp(touch, "chmod") == 0) {
                    ASSERT_EQ(::chmod(native.constData(), i % 2 == 0 ? 0600 : 0644), 0);
                } else {
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                    f.readAll();
                    f.close();
                    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
                    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
                }
                ASSERT_EQ(::stat(native.constData(), &now), 0);
            }
            ASSERT_FALSE(now.st_ctim.tv_sec == opened.st_ctim.tv_sec && now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec);
        });
        EXPECT_EQ(v.Results, QStringList({"OK:I"}));
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved) << v.After.Reason.toStdString();
        EXPECT_FALSE(v.Progress.contains(gloOrvelLib_GetCaption(QStringLiteral("MES_FILECHANGEDREPLACED"))))
            << v.Progress.toStdString();
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_THAT(QDir(BackupDir).entryList(QDir::Files), ::testing::ElementsAre(IsMovedPartsName()));
    }
}

// The message of a kept file names its real cause: a symbolic link at the
// import path, or the import folder where the file could not be renamed.
TEST_F(PartsImportTest, AKeptFileIsExplainedByItsRealCause)
{
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "symbolic link" : "rename aside");
        StartAfresh();
        DefaultSettings();
        QString path = WriteCsv({kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")});
        if (link) {
            const QString real = ImportDir + QStringLiteral("/parts.real");
            ASSERT_TRUE(QFile::rename(path, real));
            ASSERT_TRUE(QFile::link(real, path));
        }
        const QString aside = ImportDir + QStringLiteral("/.parts.csv.taking-%1").arg(::getpid());
        const TRunView v = Run([&](TFrmQtx4410&) {
            // The name to set the file aside under is taken.
            if (!link) {
                ASSERT_TRUE(QDir().mkpath(aside));
            }
        });
        EXPECT_EQ(v.Results, QStringList({"OK:I"}));
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        const QString expected =
            link ? gloOrvelLib_GetMessage(QStringLiteral("MES_AFTERIMPORT_SYMLINK"), path)
                 : gloOrvelLib_GetMessage(QStringLiteral("MES_AFTERIMPORT_ASIDEFAILED"),
                                          QFileInfo(path).absolutePath() + QStringLiteral(" (") +
                                              QString::fromLocal8Bit(std::strerror(EEXIST)) + u')');
        EXPECT_EQ(v.After.Reason, expected);
        EXPECT_TRUE(v.ErrLog.contains(expected)) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.Progress.contains(expected)) << v.Progress.toStdString();
        EXPECT_EQ(plat::PathKindAt(path), link ? plat::TPathKind::SymbolicLink : plat::TPathKind::RegularFile);
        EXPECT_TRUE(QDir(BackupDir).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QDir(aside).removeRecursively();
    }
}

// What a program killed while it moved a file left is undone at the next
// Open: the file set aside is put back and taken by a folder import (not
// passed over unseen), a cut copy in the move folder is removed, and a file
// whose name another file has taken meanwhile is named with where it is.
TEST_F(PartsImportTest, OpenPutsBackAFileAKilledMoveLeftAside)
{
    DefaultSettings();
    {
        TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
        setup.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("MultiImport"), true);
        setup.UpdateFile();
    }
    // A pid that no process has: a child that has ended.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const QString rows = kTitle + QStringLiteral("\r\nSZ0001,A-900,新規,1,PT03\r\n");
    const auto write = [](const QString& Path, const QByteArray& Bytes) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    };
    const QString aside = ImportDir + QStringLiteral("/.parts.csv.taking-%1").arg(dead);
    write(aside, plat::ToSystemCodePageLossy(rows));
    const QString cut = BackupDir + QStringLiteral("/.20240506070809-parts.csv.Ab12Cd");
    write(cut, plat::ToSystemCodePageLossy(rows.left(20)));
    const QString stuckAside = ImportDir + QStringLiteral("/.other.tsv.taking-%1").arg(dead);
    write(stuckAside, "old");
    write(ImportDir + QStringLiteral("/other.tsv"), "new");

    const TRunView v = Run();
    ASSERT_TRUE(v.Opened);
    EXPECT_EQ(v.Results, QStringList({"OK:I"}));
    const QString path = ImportDir + QStringLiteral("/parts.csv");
    EXPECT_TRUE(v.ErrLog.contains(gloOrvelLib_GetMessage(QStringLiteral("MES_SETASIDEPUTBACK"), u'"' + path + u'"')))
        << v.ErrLog.toStdString();
    EXPECT_TRUE(v.ErrLog.contains(gloOrvelLib_GetMessageArgs(
        QStringLiteral("MES_SETASIDESTUCK"), {u'"' + ImportDir + QStringLiteral("/other.tsv\""), u'"' + stuckAside + u'"',
                                              QString::fromLocal8Bit(std::strerror(EEXIST))})))
        << v.ErrLog.toStdString();
    EXPECT_FALSE(QFile::exists(aside));
    EXPECT_FALSE(QFile::exists(cut));
    EXPECT_TRUE(QFile::exists(stuckAside));
    EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Moved);
    EXPECT_THAT(QDir(BackupDir).entryList(QDir::Files | QDir::Hidden), ::testing::ElementsAre(IsMovedPartsName()));
}

// "Move to folder" with the move folder on a full disk (no free page, or
// one page for a larger file): the file stays whole in the import folder,
// no empty or cut copy is left, and the error log and the summary say why.
TEST_F(PartsImportTest, AMoveIntoAFullFolderKeepsTheFileAndSaysWhy)
{
    for (const long long left : {0LL, 4096LL}) {
        SCOPED_TRACE(left);
        StartAfresh();
        const TSmallDisk disk(BackupDir, "size=64k");
        disk.Fill(left);
        DefaultSettings();
        QStringList lines{kTitle, QStringLiteral("SZ0001,A-900,新規,1,PT03")};
        // A file of more than one page.
        for (int i = 1; left > 0 && lines.join(QStringLiteral("\r\n")).toUtf8().size() < 6237; ++i)
            lines << QStringLiteral("SZ0001,A-9%1,新規の部品,1,").arg(i, 2, 10, QChar(u'0'));
        const QString path = WriteCsv(lines);
        QByteArray bytes;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        const TRunView v = Run();
        ASSERT_FALSE(v.Results.isEmpty());
        for (const QString& r : v.Results)
            EXPECT_TRUE(r.startsWith("OK")) << r.toStdString();
        EXPECT_EQ(v.After.Outcome, TAfterImportOutcome::Kept);
        ASSERT_FALSE(v.After.Reason.isEmpty());
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the file was deleted";
        EXPECT_EQ(kept.readAll(), bytes);
        EXPECT_EQ(QDir(BackupDir).entryList(QDir::Files | QDir::Hidden), QStringList({"filler"}));
        EXPECT_TRUE(v.ErrLog.contains(v.After.Reason)) << v.ErrLog.toStdString();
        EXPECT_TRUE(v.Progress.contains(v.After.Reason)) << v.Progress.toStdString();
    }
}

// A file set aside by a move whose pid a live process holds (here the
// program's own, with the file open) is named at Open as set aside by a
// program still running, not as missing.
TEST_F(PartsImportTest, AFileSetAsideByARunningProgramIsNamedAtOpen)
{
    DefaultSettings();
    const QString aside = ImportDir + QStringLiteral("/.parts.csv.taking-%1").arg(::getpid());
    {
        QFile f(aside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plat::ToSystemCodePageLossy(kTitle + QStringLiteral("\r\nSZ0001,R-01,新規,1,\r\n")));
    }
    QFile held(aside);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    Env->Dialogs().Clear();
    const TRunView v = Run();
    EXPECT_FALSE(v.Opened);
    const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0].Box.Text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("The file \"") + ImportDir + QStringLiteral("/parts.csv\" is set aside as \"") +
                                aside + QStringLiteral("\" by a program still running")))
        << text.toStdString();
    EXPECT_TRUE(QFile::exists(aside));
}

// A program killed (SIGKILL) while it moves the file it has imported in
// full leaves it set aside; the next Open puts it back and names it as
// imported by a run that did not end: a folder import goes on with the next
// file, and the file's own Open is refused. No row is stored twice.
TEST_F(PartsImportTest, AFileAKilledMoveLeftAsideIsNotImportedAgain)
{
    const QStringList rows = {QStringLiteral("SZ0001,K-01,新規,1,PT01"), QStringLiteral("SZ0002,K-03,新規,3,PT01")};
    struct TCase
    {
        const char* Moment;
        int FileOpeKbn;
    };
    for (const TCase& c : {TCase{"SetAside", fokMove}, TCase{"Copying", fokMove}, TCase{"BeforeRemove", fokDelete}}) {
        const char* moment = c.Moment;
        SCOPED_TRACE(moment);
        StartAfresh();
        Settings(kColumns, true, false, c.FileOpeKbn);
        {
            TCvMemIniFile setup(TFrmBaseImport::SetUpIniFileName());
            setup.WriteBool(QStringLiteral("TFrmQtx4410"), QStringLiteral("MultiImport"), true);
            setup.UpdateFile();
        }
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const pid_t child = SpawnImportChild(App->Path(), {{"QTX_KILLED_RUN_AT_MOVE", moment}});
        ASSERT_GT(child, 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_FALSE(QFile::exists(path));
        ASSERT_EQ(QDir(ImportDir).entryList({QStringLiteral(".parts.csv.taking-*")}, QDir::Files | QDir::Hidden).size(),
                  1);
        for (const QString& row : rows)
            ASSERT_EQ(StoredCount(row), 1) << row.toStdString();

        // Another file waits in the folder: the next Open puts the file back
        // and goes on with that one.
        {
            QFile next(ImportDir + QStringLiteral("/queue.csv"));
            ASSERT_TRUE(next.open(QIODevice::WriteOnly));
            next.write(plat::ToSystemCodePageLossy(kTitle + QStringLiteral("\r\nSZ0003,K-09,新規,9,\r\n")));
        }
        const QString done = gloOrvelLib_GetMessage(QStringLiteral("MES_RUNNOTENDEDDONE"), path);
        const TRunView next = Run();
        ASSERT_TRUE(next.Opened);
        EXPECT_EQ(next.Results, QStringList({"OK:I"}));
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(next.ErrLog.contains(done)) << next.ErrLog.toStdString();
        // Later, with no other file left: the file's own Open is refused.
        const TRunView again = Run();
        EXPECT_FALSE(again.Opened);
        const auto boxes = Env->Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().Box.Text, done);
        EXPECT_TRUE(QFile::exists(path));
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 1) << row.toStdString();
    }
}
