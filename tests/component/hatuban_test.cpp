#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "component/hatuban.h"
#include "component/hv_query.h"
#include "component/hv_session.h"
#include "common/util/hv_setup.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "support/scripted_server.h"

namespace {

// A bearer-token session, registered for the object's lifetime.
class TSeqSession : public IHVSession
{
public:
    TSeqSession() : FPrevious(HVSession()) { SetHVSession(this); }
    ~TSeqSession() override { SetHVSession(FPrevious); }

    QString RestURL() const override { return BaseURL; }
    QString RestURL2() const override { return QStringLiteral("/client"); }
    QString SessionID() const override { return Token; }
    QString TokenType() const override { return Type; }
    int LogID() const override { return 31; }
    int SaveTagID() const override { return 4; }
    THVWindowHandle MainWindowHandle() const override { return 0; }
    plat::THttpClient* IdHTTP() const override { return nullptr; }
    plat::THttpClient* httpSeq() const override { return nullptr; }

    QString BaseURL;
    QString Token = QStringLiteral("tok-1");
    QString Type = QStringLiteral("Bearer");

private:
    IHVSession* FPrevious;
};

// An empty block table, the test CA trusted, error pages recorded in a
// temporary program folder.
class HatubanTest : public ::testing::Test
{
protected:
    HatubanTest()
    {
        ClearHatubanBlocksForTest();
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(TScriptedServer::CaFile());
        plat::SetAppDirOverride(FDir.path());
        Session.BaseURL = Server.BaseUrl();
        Hatuban.SetHttp(&Http);
    }
    ~HatubanTest() override
    {
        plat::SetAppDirOverride(QString());
        plat::SetHttpCaFile(FPreviousCa);
        ClearHatubanBlocksForTest();
    }

    QStringList RequestedPaths() const
    {
        QStringList paths;
        for (const TRecordedRequest& request : Server.Requests())
            paths << request.Path;
        return paths;
    }

    QTemporaryDir FDir;
    QString FPreviousCa;
    plat::ScopedRecordingDialogs Dialogs;
    TScriptedServer Server;
    TSeqSession Session;
    plat::THttpClient Http;
    THATUBAN Hatuban;
};

TEST_F(HatubanTest, NumbersComeFromOneBlockUntilItIsUsedUp)
{
    const QString path = QStringLiteral("/api/function/sequence/keikakumst/5");
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":101,"to":105})"));
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":"230","to":"234"})"));
    // Headers another request left on the client do not travel.
    Http.SetHeader(QStringLiteral("tagid"), QStringLiteral("9"));
    Http.SetHeader(QStringLiteral("exelogid"), QStringLiteral("9"));

    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 101);
    // A larger block size while numbers remain asks for nothing.
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 7), 102);
    // Another instance shares the table.
    THATUBAN other;
    EXPECT_EQ(other.GetNext(QStringLiteral("KEIKAKUMST"), 5), 103);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 104);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 105);
    EXPECT_EQ(Server.RequestCount(), 1);

    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 230);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 231);
    EXPECT_EQ(RequestedPaths(), QStringList({path, path}));

    const TRecordedRequest request = Server.LastRequest();
    EXPECT_EQ(request.Header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_FALSE(request.HasHeader("SESSIONID"));
    EXPECT_FALSE(request.HasHeader("tagid"));
    EXPECT_FALSE(request.HasHeader("exelogid"));
    EXPECT_EQ(request.Header("Content-Type"), QByteArray("application/json"));
}

TEST_F(HatubanTest, SessionIdHeaderWithoutBearer)
{
    Session.Type = QStringLiteral("session");
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/grseqno/1"),
                  TScriptedAnswer::Json(200, R"({"from":7,"to":7})"));
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("GRSEQNO"), 1), 7);
    EXPECT_EQ(Server.LastRequest().Header("SESSIONID"), QByteArray("tok-1"));
}

TEST_F(HatubanTest, KeysCompareExactlyButShareTheServerPath)
{
    const QString path = QStringLiteral("/api/function/sequence/grseqno/2");
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":1,"to":2})"));
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":3,"to":4})"));
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("GRSEQNO"), 2), 1);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("grseqno"), 2), 3);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("GRSEQNO"), 2), 2);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("grseqno"), 2), 4);
    EXPECT_EQ(RequestedPaths(), QStringList({path, path}));
}

TEST_F(HatubanTest, BlockEndingBeforeItsStartGivesOneNumber)
{
    const QString path = QStringLiteral("/api/function/sequence/k/3");
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":50,"to":40})"));
    Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":60,"to":62})"));
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("K"), 3), 50);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("K"), 3), 60);
    EXPECT_EQ(Server.RequestCount(), 2);
}

TEST_F(HatubanTest, RefusedOrUnreadableAnswersGiveMinusOne)
{
    struct TCase
    {
        const char* Name;
        TScriptedAnswer Answer;
        bool PageShown;
    };
    const TCase cases[] = {
        {"404", TScriptedAnswer::Json(404, R"({"errorDetails":{"errorField":"key","errorMessage":"no"}})"), false},
        {"json 500", TScriptedAnswer::Json(500, R"({"errorDetails":{"errorField":"Unexpected","errorMessage":"x"}})"),
         false},
        {"html 500", TScriptedAnswer::Html(500, "<html>server failed</html>"), true},
        {"not json", TScriptedAnswer::Json(200, "from=1"), false},
        {"no to", TScriptedAnswer::Json(200, R"({"from":1})"), false},
        {"array", TScriptedAnswer::Json(200, R"([1,2])"), false},
        {"fraction", TScriptedAnswer::Json(200, R"({"from":1.5,"to":3})"), false},
    };
    const QString path = QStringLiteral("/api/function/sequence/keikakumst/5");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearHatubanBlocksForTest();
        Server.Reset();
        Dialogs->Clear();
        // A used-up block stays used up after a refusal: the next call asks again.
        Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":1,"to":1})"));
        Server.Script(QStringLiteral("GET"), path, c.Answer);
        Server.Script(QStringLiteral("GET"), path, TScriptedAnswer::Json(200, R"({"from":20,"to":21})"));
        EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 1);
        EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), -1);
        EXPECT_EQ(Dialogs->CallsOf(plat::RecordingDialogs::Kind::ErrorPage).size(), c.PageShown ? 1u : 0u);
        EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 20);
        EXPECT_EQ(Server.RequestCount(), 3);
    }
}

TEST_F(HatubanTest, NoServerNoSessionOrNoClientGiveMinusOne)
{
    {
        auto gone = std::make_unique<TScriptedServer>();
        Session.BaseURL = gone->BaseUrl();
    }
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), -1);

    Session.BaseURL = Server.BaseUrl();
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/5"),
                  TScriptedAnswer::Json(200, R"({"from":1,"to":5})"));
    THATUBAN noClient;
    EXPECT_EQ(noClient.GetNext(QStringLiteral("KEIKAKUMST"), 5), -1);
    {
        SetHVSession(nullptr);
        EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), -1);
        SetHVSession(&Session);
    }
    EXPECT_EQ(Server.RequestCount(), 0);
}

TEST_F(HatubanTest, OlderNumberingWithoutConnectionDoesNothing)
{
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEY"), QStringLiteral("LINK")), -1);
    Hatuban.LogWrite(1, QStringLiteral("message"), QStringLiteral("ID1"));

    // A voucher number without a connection carries -1 in place of each
    // sequence placeholder; the date placeholders come from the local date.
    plat::FixedClock clock(plat::EncodeDateTime(2024, 3, 5, 23, 10, 0));
    THVSetUp& setup = HVSetUp();
    const QString nouhin = setup.NouhinDenpyoNoFormat;
    const QString jyucyu = setup.JyucyuNoFormat;
    setup.NouhinDenpyoNoFormat = QStringLiteral("N<YY><mm><DD>-<TOKUICDSEQNO4>/<SEQNO3>");
    setup.JyucyuNoFormat = QStringLiteral("J<YYYY>-<YMDSEQNO5>-ABCDEFGHIJKLMNOP");
    EXPECT_EQ(Hatuban.GetNouhinNo({QStringLiteral("TOKUICD=T01")}), QStringLiteral("N24<mm>05--0001/-001"));
    EXPECT_EQ(Hatuban.GetJyucyuNo({}), QStringLiteral("J2024--00001-ABCDEFG"));
    setup.NouhinDenpyoNoFormat = nouhin;
    setup.JyucyuNoFormat = jyucyu;
    EXPECT_EQ(Server.RequestCount(), 0);
}

TEST_F(HatubanTest, OlderNumberingRefusesALinkThatIsNoName)
{
    THVNoConnection connection;
    Hatuban.SetDatabase(&connection);
    // Refused before anything is sent to the server.
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEY"), QStringLiteral("X WHERE 1=1 --")), -1);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEY"), QStringLiteral("LINK;DROP")), -1);
    EXPECT_EQ(Server.RequestCount(), 0);
    Hatuban.SetDatabase(nullptr);
}

// ---- Against the stand-in server ------------------------------------------------------

class TSeqStandIn
{
public:
    TSeqStandIn()
    {
        FProcess.setProgram(QStringLiteral(QTX_BINARY_DIR "/appserver/hv-appserver"));
        FProcess.setArguments({QStringLiteral("--db"), FDir.filePath(QStringLiteral("site.db")), QStringLiteral("--demo"),
                               QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--cert"),
                               QStringLiteral(QTX_TEST_CERT_DIR "/server.pem"), QStringLiteral("--key"),
                               QStringLiteral(QTX_TEST_CERT_DIR "/server.key")});
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (!FProcess.waitForStarted(10000))
            return;
        QByteArray pending;
        while ((BaseURL.isEmpty() || Token.isEmpty()) && FProcess.waitForReadyRead(15000)) {
            pending += FProcess.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(end)).trimmed();
                pending.remove(0, end + 1);
                if (line.startsWith(QStringLiteral("token ")))
                    Token = line.mid(6);
                else if (line.startsWith(QStringLiteral("listening ")))
                    BaseURL = line.mid(10);
            }
        }
    }
    ~TSeqStandIn()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000)) {
                FProcess.kill();
                FProcess.waitForFinished(5000);
            }
        }
    }

    // Opens the session of the demo token.
    bool Login()
    {
        plat::THttpClient http;
        http.SetHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        http.SetHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token);
        return http.Post(BaseURL + QStringLiteral("/api/client/setting/initialize"), QByteArray("{}")).StatusCode == 200;
    }

    QString BaseURL;
    QString Token;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};

TEST(HatubanStandIn, TwoThreadsNeverDrawTheSameNumber)
{
    ClearHatubanBlocksForTest();
    const QString previousCa = plat::HttpCaFile();
    plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
    TSeqStandIn server;
    ASSERT_FALSE(server.BaseURL.isEmpty());
    ASSERT_TRUE(server.Login());
    TSeqSession session;
    session.BaseURL = server.BaseURL;
    session.Token = server.Token;

    // Each thread has its own component and client, as the two data modules
    // would; small blocks make the threads refill often.
    constexpr int kDraws = 150;
    std::vector<int> drawn[2];
    auto draw = [&](int Index) {
        plat::THttpClient http;
        THATUBAN hatuban;
        hatuban.SetHttp(&http);
        for (int i = 0; i < kDraws; ++i)
            drawn[Index].push_back(hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 1 + i % 4));
    };
    std::thread first(draw, 0);
    std::thread second(draw, 1);
    first.join();
    second.join();

    std::set<int> all;
    for (const std::vector<int>& numbers : drawn) {
        ASSERT_EQ(numbers.size(), static_cast<size_t>(kDraws));
        for (int n : numbers) {
            EXPECT_GT(n, 0);
            all.insert(n);
        }
        // Each thread sees its numbers rising.
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(2 * kDraws));

    // Numbers not drawn from the last block are never issued again: a new
    // block starts above everything drawn.
    ClearHatubanBlocksForTest();
    plat::THttpClient http;
    THATUBAN hatuban;
    hatuban.SetHttp(&http);
    EXPECT_GT(hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 3), *all.rbegin());

    plat::SetHttpCaFile(previousCa);
    ClearHatubanBlocksForTest();
}

} // namespace
