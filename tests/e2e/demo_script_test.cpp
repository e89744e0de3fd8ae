#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/e2e_support.h"
#include "support/scripted_server.h"
#include "util/cv_ini_file.h"

namespace {

// Starts scripts/demo offscreen in a process group of its own (as a terminal
// runs it), without a build, in the run folder Run on Port; without
// XDG_RUNTIME_DIR when NoRuntimeDir.
void StartDemo(QProcess& Demo, const QString& Run, int Port, bool NoRuntimeDir = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (NoRuntimeDir)
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("QTX_DEMO_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTX_BUILD_DIR"), QStringLiteral(QTX_BINARY_DIR));
    env.insert(QStringLiteral("QTX_DEMO_RUN_DIR"), Run);
    env.insert(QStringLiteral("QTX_DEMO_PORT"), QString::number(Port));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTX_DIALOGS"), QStringLiteral("record"));
    env.insert(QStringLiteral("QTX_TEST_TRACE"), QStringLiteral("1"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Demo.setProcessEnvironment(env);
    Demo.setProcessChannelMode(QProcess::MergedChannels);
    Demo.setChildProcessModifier([] { ::setpgid(0, 0); });
    Demo.start(QStringLiteral("bash"), {QStringLiteral(QTX_SOURCE_DIR "/scripts/demo")});
}

// The demo command as a terminal runs it: in a process group of its own, to
// which Ctrl+C sends SIGINT. The program must log out before the stand-in
// server stops, and the run folder's files are the user's alone.
TEST(DemoScript, CtrlCLogsTheProgramOutBeforeTheServerStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath(QStringLiteral("demo-run"));
    const int port = TScriptedServer().Port(); // free again once that server is gone

    QProcess demo;
    StartDemo(demo, run, port);
    ASSERT_TRUE(demo.waitForStarted(10000));

    QString output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(QStringLiteral("main window shown")) && timer.elapsed() < 30000 &&
           demo.state() == QProcess::Running) {
        demo.waitForReadyRead(200);
        output += QString::fromUtf8(demo.readAll());
    }
    ASSERT_TRUE(output.contains(QStringLiteral("main window shown"))) << output.toStdString();

    // Ctrl+C: SIGINT to the whole foreground process group.
    ASSERT_EQ(::kill(-static_cast<pid_t>(demo.processId()), SIGINT), 0);
    const bool ended = demo.waitForFinished(20000);
    output += QString::fromUtf8(demo.readAll());
    if (!ended) {
        ::kill(-static_cast<pid_t>(demo.processId()), SIGKILL);
        demo.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << output.toStdString();

    QFile log(run + QStringLiteral("/appserver.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << output.toStdString();
    const QString requests = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(requests.contains(QRegularExpression(QStringLiteral("\\tDELETE\\t/api/setting/initialize/\\d+\\t200\\t"))))
        << requests.toStdString() << "\n" << output.toStdString();

    for (const char* name : {"appserver.out", "demo.sqlite"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(run + u'/' + QLatin1String(name)).constData(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// The demo run as the tests below need it: started in a run folder of the
// test, ended with Ctrl+C once the main window is up. False (with the output
// in Output) when it did not get that far or did not end.
struct TDemoRun
{
    QString Output;
    bool NoRuntimeDir = false;

    bool Run(const QString& RunDir)
    {
        QProcess demo;
        StartDemo(demo, RunDir, TScriptedServer().Port(), NoRuntimeDir);
        if (!demo.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!Output.contains(QStringLiteral("main window shown")) && timer.elapsed() < 30000 &&
               demo.state() == QProcess::Running) {
            demo.waitForReadyRead(200);
            Output += QString::fromUtf8(demo.readAll());
        }
        const bool shown = Output.contains(QStringLiteral("main window shown"));
        ::kill(-static_cast<pid_t>(demo.processId()), SIGINT);
        const bool ended = demo.waitForFinished(20000);
        Output += QString::fromUtf8(demo.readAll());
        if (!ended) {
            ::kill(-static_cast<pid_t>(demo.processId()), SIGKILL);
            demo.waitForFinished(5000);
        }
        return shown && ended;
    }
};

QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& Path, const QByteArray& Bytes)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Path.toStdString();
    file.write(Bytes);
}

// The selected field names, joined by ",".
std::string SelectedColumns(const TCvMemIniFile& Ini)
{
    QStringList names;
    const int count = Ini.ReadInteger(QStringLiteral("SELECT_COLUMNS"), QStringLiteral("COLUMN_COUNT"), 0);
    for (int i = 1; i <= count; ++i)
        names << Ini.ReadString(QStringLiteral("SELECT_COLUMNS"), QString::asprintf("FIELDNAME%.3d", i), QString());
    return names.join(u',').toStdString();
}

const QString kSection = QStringLiteral("TFrmQtx4410");

// A fresh demo site gets the sample in its import folder and the settings that
// open it. The column selection is checked in the grid ini as the program
// wrote it back when it closed: keys the program did not understand would
// have come back as its default selection.
TEST(DemoScript, PutsTheSamplePartsFileInTheImportFolderWithItsSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath(QStringLiteral("demo-run"));
    TDemoRun demo;
    ASSERT_TRUE(demo.Run(run)) << demo.Output.toStdString();

    const QByteArray sample = ReadBytes(QStringLiteral(QTX_SOURCE_DIR "/resources/demo/demo_parts.csv"));
    ASSERT_FALSE(sample.isEmpty());
    EXPECT_EQ(ReadBytes(run + QStringLiteral("/import/demo_parts.csv")), sample);

    const TCvMemIniFile setup(run + QStringLiteral("/app/Setup/qtx4400.ini"));
    EXPECT_EQ(setup.ReadString(kSection, QStringLiteral("CsvFileFolderPath"), QString()).toStdString(),
              (run + QStringLiteral("/import")).toStdString());
    EXPECT_EQ(setup.ReadString(kSection, QStringLiteral("CsvFileNM"), QString()).toStdString(), "demo_parts.csv");
    EXPECT_EQ(setup.ReadInteger(kSection, QStringLiteral("FileExtension"), -1), 0);
    EXPECT_FALSE(setup.ReadBool(kSection, QStringLiteral("MultiImport"), true));
    EXPECT_EQ(setup.ReadInteger(kSection, QStringLiteral("FILEOPEKBN"), -1), 1);
    // The folders the settings name are the ones the program made for itself.
    for (const char* key : {"LogFolderPath", "ErrLogFolderPath", "AfterMoveFolderPath"}) {
        const QString folder = setup.ReadString(kSection, QLatin1String(key), QString());
        EXPECT_TRUE(folder.startsWith(run + QStringLiteral("/app/"))) << key << " " << folder.toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir()) << key << " " << folder.toStdString();
    }

    const TCvMemIniFile grd(run + QStringLiteral("/app/GRD/qtx4400.ini"));
    ASSERT_TRUE(grd.ValueExists(kSection, QStringLiteral("TOOLBAR"))) << "the program did not write its grid ini back";
    EXPECT_EQ(grd.ReadInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), 0), 1);
    EXPECT_EQ(SelectedColumns(grd), "SEIZONO,BUBAN,BUCD,BUNM,ZUBAN,SURYO,ZAISITU,CYAKUYMD,NOUKIYMD,KOTEIPTNCD");
    EXPECT_TRUE(grd.ReadBool(kSection, QStringLiteral("UNIQUE_BUBAN"), false));
    EXPECT_FALSE(grd.ReadBool(kSection, QStringLiteral("SAME_BUBAN_NG"), true));
}

// Settings the operator has, and a sample file the operator edited, stay as
// they are.
TEST(DemoScript, LeavesTheOperatorsSettingsAndFilesAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath(QStringLiteral("demo-run"));
    const QByteArray setupIni = "[TFrmQtx4410]\r\nCsvFileFolderPath=" + dir.filePath(QStringLiteral("mine")).toUtf8() +
                                "\r\nCsvFileNM=mine.csv\r\nFILEOPEKBN=0\r\n";
    const QByteArray editedSample = "SZ0001,A-999\r\n";
    WriteBytes(run + QStringLiteral("/app/Setup/qtx4400.ini"), setupIni);
    WriteBytes(run + QStringLiteral("/import/demo_parts.csv"), editedSample);
    WriteBytes(run + QStringLiteral("/app/GRD/qtx4400.ini"),
               "[SELECT_COLUMNS]\r\nCOLUMN_COUNT=2\r\nFIELDNAME001=SEIZONO\r\nFIELDNAME002=BUBAN\r\n"
               "[TFrmQtx4410]\r\nUNIQUE_BUBAN=0\r\n");

    TDemoRun demo;
    ASSERT_TRUE(demo.Run(run)) << demo.Output.toStdString();

    EXPECT_EQ(ReadBytes(run + QStringLiteral("/app/Setup/qtx4400.ini")), setupIni);
    EXPECT_EQ(ReadBytes(run + QStringLiteral("/import/demo_parts.csv")), editedSample);
    const TCvMemIniFile grd(run + QStringLiteral("/app/GRD/qtx4400.ini"));
    EXPECT_EQ(SelectedColumns(grd), "SEIZONO,BUBAN");
    EXPECT_FALSE(grd.ReadBool(kSection, QStringLiteral("UNIQUE_BUBAN"), true));
    EXPECT_EQ(grd.ReadInteger(QStringLiteral("SelColInfo"), QStringLiteral("FirstRowIsTitle"), -1), 0);
}

// The token the stand-in prints when it creates the demo site is kept in the
// run folder's demo-token, private, across restarts that print none; the
// script names that file. Without XDG_RUNTIME_DIR nothing complains about it.
TEST(DemoScript, KeepsTheTokenAcrossRestartsAndNamesItsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath(QStringLiteral("demo-run"));
    const QString tokenFile = run + QStringLiteral("/demo-token");

    TDemoRun first;
    first.NoRuntimeDir = true;
    ASSERT_TRUE(first.Run(run)) << first.Output.toStdString();
    const QByteArray kept = ReadBytes(tokenFile);
    EXPECT_TRUE(kept.contains("\ntoken ") || kept.startsWith("token ")) << kept.toStdString();
    EXPECT_TRUE(first.Output.contains(QStringLiteral("token (kept in ") + tokenFile + u')')) << first.Output.toStdString();
    EXPECT_FALSE(first.Output.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << first.Output.toStdString();
    EXPECT_FALSE(first.Output.contains(QStringLiteral("demo-run/appserver.out")));

    TDemoRun again;
    ASSERT_TRUE(again.Run(run)) << again.Output.toStdString();
    EXPECT_EQ(ReadBytes(tokenFile), kept);
    EXPECT_TRUE(again.Output.contains(QStringLiteral("token (kept in ") + tokenFile + u')')) << again.Output.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenFile).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
