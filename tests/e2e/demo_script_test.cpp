#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/e2e_support.h"
#include "support/scripted_server.h"

namespace {

// The demo command as a terminal runs it: in a process group of its own, to
// which Ctrl+C sends SIGINT. The program must log out before the stand-in
// server stops, and the run folder's files are the user's alone.
TEST(DemoScript, CtrlCLogsTheProgramOutBeforeTheServerStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath(QStringLiteral("demo-run"));
    const int port = TScriptedServer().Port(); // free again once that server is gone

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QTX_DEMO_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTX_BUILD_DIR"), QStringLiteral(QTX_BINARY_DIR));
    env.insert(QStringLiteral("QTX_DEMO_RUN_DIR"), run);
    env.insert(QStringLiteral("QTX_DEMO_PORT"), QString::number(port));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTX_DIALOGS"), QStringLiteral("record"));
    env.insert(QStringLiteral("QTX_TEST_TRACE"), QStringLiteral("1"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess demo;
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.setChildProcessModifier([] { ::setpgid(0, 0); });
    demo.start(QStringLiteral("bash"), {QStringLiteral(QTX_SOURCE_DIR "/scripts/demo")});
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

} // namespace
