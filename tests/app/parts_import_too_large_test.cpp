// An order too large for the server: the stand-in started with a small limit
// on a save's body (its JSON values, or its bytes), so that the save of a
// demo order is refused for its size as the save of an order of tens of
// thousands of parts is by a server's limits. The error log, each row and
// the rest file's note say that the order is too large for the server, with
// its size and what to do. A save the server does not take in for the
// moment (busy with other large saves, or no room for its body): each row
// says why and when to import the rest file, which then stores every row
// once.

#include "parts_import_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

#include "platform/clock.h"
#include "util/orvel_messages.h"
#include "util/shared_clock.h"

namespace {

// The stand-in refuses the save for its JSON values (400 naming them) or for
// its bytes (413, as a gateway's limit would): the error log says the order
// is too large for the server, with its parts and steps and what to do, not
// the line of another failed save; each row says so instead of "The order
// was not saved"; the summary and the error log add it after the rest file's
// name; the order is not read back (a refusal for its size was not carried
// out) and stays as it was.
TEST_F(PartsImportTest, ASaveRefusedForItsSizeSaysTheOrderIsTooLargeForTheServer)
{
    const struct
    {
        const char* Name;
        QStringList ServerArgs;
        const char* Answer; // in the error log, from the server's answer
    } cases[] = {
        {"over the body's values", {QStringLiteral("--max-body-values"), QStringLiteral("1000")}, "400 "},
        {"over the body's bytes", {QStringLiteral("--max-body-bytes"), QStringLiteral("8192")}, "413 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ServerArgs = c.ServerArgs;
        StartAfresh();
        DefaultSettings();
        WriteCsv({QStringLiteral("製造番号,部品番号,部品名,数量,工程パターン"), QStringLiteral("SZ0001,L-901,Shaft,2,PT01"),
                  QStringLiteral("SZ0001,L-902,Cover,1,PT02"), QStringLiteral("SZ0001,L-903,Unit,1,PT03")});
        const auto count = [this](const char* Table) {
            return Query(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SEIZONO = 'SZ0001'").arg(QLatin1String(Table)))
                .value(0)
                .toInt();
        };
        // The order's size once the three rows are in: the parts and steps it
        // holds, and three parts of 4, 3 and 2 steps (the demo's patterns).
        const int parts = count("BUHINKOMST") + 3;
        const int steps = count("KEIKAKUMST") + 9;
        QString tooLarge, rowText, restNote, notSaved, restNamed;
        const TRunView v = Run({}, [&](TFrmQtx4410&, TRunView& View) {
            const QStringList size = {QStringLiteral("SZ0001"), QString::number(parts), QString::number(steps)};
            tooLarge = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ORDERTOOLARGE"), size);
            rowText = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_TOOLARGEUPDATE"), size);
            restNote = gloOrvelLib_GetMessageArgs(QStringLiteral("MES_RESTTOOLARGE"), size);
            notSaved = gloOrvelLib_GetMessage(QStringLiteral("MES_ORDERNOTSAVED"), QStringLiteral("SZ0001"));
            restNamed = gloOrvelLib_GetMessage(QStringLiteral("MES_RESTFILE"), View.RestFile);
        });
        ASSERT_EQ(v.Message.size(), 3) << v.ErrLogAll.toStdString();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(v.Results[i].startsWith(QStringLiteral("OK"))) << v.Results[i].toStdString();
            EXPECT_EQ(v.Message[i], rowText);
            // Each row in the error log, with its line.
            EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("Line %1:").arg(i + 2) + rowText)) << v.ErrLog.toStdString();
        }
        EXPECT_TRUE(v.ErrLog.contains(tooLarge + u' ' + QString::fromLatin1(c.Answer))) << v.ErrLog.toStdString();
        EXPECT_FALSE(v.ErrLog.contains(notSaved + u' ' + QString::fromLatin1(c.Answer))) << v.ErrLog.toStdString();
        EXPECT_FALSE(v.ErrLog.contains(v.Text("MES_CANCELLEDUPDATE"))) << v.ErrLog.toStdString();
        // The rest file's note: named, then what its rows wait for.
        ASSERT_FALSE(v.RestFile.isEmpty());
        EXPECT_GE(v.ProgressAll.indexOf(restNamed), 0) << v.ProgressAll.toStdString();
        EXPECT_GT(v.ProgressAll.indexOf(restNote), v.ProgressAll.indexOf(restNamed)) << v.ProgressAll.toStdString();
        EXPECT_TRUE(v.ErrLogAll.contains(restNote)) << v.ErrLogAll.toStdString();
        // The order's read of its visit, and no read-back after the save.
        EXPECT_EQ(Count(QStringLiteral("GET /api/processeditor/v2/")), 1) << Server->Requests().join(u'\n').toStdString();
        EXPECT_EQ(count("BUHINKOMST"), parts - 3);
    }
}

// The stand-in refuses the first order's save for the moment (503 with
// Retry-After, its JSON refusal of the body): the order's rows say why the
// order was not saved and from when to import the rest file (the server's
// Retry-After from the refusal on, on the server's clock also on a PC whose
// clock is 10 minutes behind); the order is not read back; the other order
// is saved. The rest file imported then stores every row once. (Fault: the
// time on this PC's clock plus Retry-After, 10 minutes early.)
TEST_F(PartsImportTest, ASaveTheServerDidNotTakeInSaysWhyAndWhenToImportTheRestFile)
{
    const struct
    {
        const char* Name;
        const char* Message;
        const char* Key;
        double PcAhead;
    } cases[] = {
        {"busy with other large saves", "the server is busy with other large saves; try again in 30 seconds",
         "MES_BUSYUPDATE", 0},
        {"no spool file", "the server cannot spool the body: its database folder is not writable",
         "MES_NOROOMUPDATE", 0},
        {"busy, on a PC 10 minutes behind", "the server is busy with other large saves; try again in 30 seconds",
         "MES_BUSYUPDATE", -600},
    };
    const QStringList rows = {QStringLiteral("SZ0001,B-901,新規,1,PT01"), QStringLiteral("SZ0001,B-902,新規,2,"),
                              QStringLiteral("SZ0002,B-903,新規,3,PT01")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAfresh();
        DefaultSettings();
        SetPCClock(c.PcAhead);
        struct TOwnClockAgain
        {
            ~TOwnClockAgain() { SetPCClock(0); }
        } ownClockAgain;
        const QString path = WriteCsv(QStringList{kTitle} + rows);
        const QByteArray rule = QByteArrayLiteral(R"({"op":"save","seizono":"SZ0001","action":"status","status":503,)") +
                                R"("retryAfter":30,"field":"body","message":")" + c.Message + R"("})";
        QString text;
        // This PC's clock as the program reads it, then on the server's by
        // the offset the run learnt (within its bound, a second each way).
        const auto pcNow = [] { return plat::ToQDateTime(plat::Now()).toSecsSinceEpoch(); };
        const qint64 pcBefore = pcNow();
        const TRunView v = Run([&](TFrmQtx4410&) {
            Fault(rule);
            text = gloOrvelLib_GetCaption(QString::fromLatin1(c.Key));
        });
        const qint64 offset = std::llround(SharedClockState().Offset);
        // The program rounds up (the bound added, the next whole second):
        // never before the server's time, at most two seconds after it.
        const qint64 before = pcBefore + offset - 1, after = pcNow() + offset + 2;
        ASSERT_EQ(v.Message.size(), 3) << v.ErrLogAll.toStdString();
        // The row's text, its time read back: 30 s after the refusal came.
        QString pattern = QRegularExpression::escape(text);
        const QString when = QStringLiteral("(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2})");
        pattern.replace(QRegularExpression::escape(QStringLiteral("<0>")),
                        std::string(c.Key) == "MES_BUSYUPDATE" ? when : QRegularExpression::escape(c.Message));
        pattern.replace(QRegularExpression::escape(QStringLiteral("<1>")), when);
        const QRegularExpression expected(u'^' + pattern + u'$');
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(v.Results[i].startsWith(QStringLiteral("OK"))) << v.Results[i].toStdString();
            const QRegularExpressionMatch m = expected.match(v.Message[i]);
            ASSERT_TRUE(m.hasMatch()) << v.Message[i].toStdString() << "\n" << pattern.toStdString();
            const qint64 at =
                QDateTime::fromString(m.captured(1), QStringLiteral("yyyy/MM/dd HH:mm:ss")).toSecsSinceEpoch();
            EXPECT_GE(at, before + 30) << m.captured(1).toStdString();
            EXPECT_LE(at, after + 30) << m.captured(1).toStdString();
            EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("Line %1:").arg(i + 2) + v.Message[i])) << v.ErrLog.toStdString();
        }
        EXPECT_EQ(v.Results[2], "OK:I") << v.Message[2].toStdString();
        // The server's own answer is in the error log; nothing was read back.
        EXPECT_TRUE(v.ErrLog.contains(QStringLiteral("503 ")) && v.ErrLog.contains(QString::fromUtf8(c.Message)))
            << v.ErrLog.toStdString();
        EXPECT_EQ(Count(QStringLiteral("GET /api/processeditor/v2/")), 2) << Server->Requests().join(u'\n').toStdString();
        EXPECT_EQ(StoredCount(rows[0]) + StoredCount(rows[1]), 0);
        EXPECT_EQ(StoredCount(rows[2]), 1);

        // The rest file holds the first order's rows; imported, every row
        // is stored once.
        ASSERT_FALSE(v.RestFile.isEmpty()) << v.ErrLogAll.toStdString();
        ClearFaults();
        QFile::remove(path);
        ASSERT_TRUE(ImportCopyOf(v.RestFile));
        const TRunView second = Run();
        EXPECT_EQ(second.Results, QStringList({QStringLiteral("OK:I"), QStringLiteral("OK:I")}))
            << second.Message.join(u'\n').toStdString();
        EXPECT_TRUE(second.RestFile.isEmpty() && second.CheckFile.isEmpty());
        for (const QString& row : rows)
            EXPECT_EQ(StoredCount(row), 1) << row.toStdString();
        EXPECT_TRUE(Lockable(QStringLiteral("SZ0001")));
    }
}

} // namespace
