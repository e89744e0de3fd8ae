// An order too large for the server: the stand-in started with a small limit
// on a save's body (its JSON values, or its bytes), so that the save of a
// demo order is refused for its size as the save of an order of tens of
// thousands of parts is by a server's limits. The error log, each row and
// the rest file's note say that the order is too large for the server, with
// its size and what to do.

#include "parts_import_fixture.h"

#include "util/orvel_messages.h"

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

} // namespace
