#include <QByteArray>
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
#include "util/hv_setup.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "support/test_helpers.h"
#include "support/test_session.h"

namespace {

// A bearer-token session under "/client" with a log id and a saved tag
// (which numbering requests must not send).
class TSeqSession : public TTestSession
{
public:
    TSeqSession()
    {
        FRestURL2 = QStringLiteral("/client");
        FSessionID = QStringLiteral("tok-1");
        FTokenType = QStringLiteral("Bearer");
        // The log id and saved tag are filled in so that the tests can check the exelogid and
        // tagid headers are still left out.
        FLogID = 31;
        FSaveTagID = 4;
    }
};

// An empty block table, the test CA trusted, error pages recorded in a
// temporary program folder.
class HatubanTest : public ::testing::Test
{
protected:
    HatubanTest()
    {
        ClearHatubanBlocksForTest();
        // The previous CA file is kept so that the destructor can restore it for later tests in
        // the run.
        FPreviousCa = plat::HttpCaFile();
        plat::SetHttpCaFile(TScriptedServer::CaFile());
        plat::SetAppDirOverride(FDir.path());
        Session.FRestURL = Server.BaseUrl();
        // Without SetHttp the component has no client and GetNext returns -1, as the noClient case
        // below shows.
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

    // Members are destroyed in reverse order, so Hatuban goes before Http and the server, and FDir
    // is still alive when the destructor body clears the folder override.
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
    // Both blocks are scripted for the same path and served in order; the second one gives from
    // and to as strings, which are accepted.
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
    // One request covers 101 to 105; the sixth call below is the first to request again and gets
    // 230.
    EXPECT_EQ(Server.RequestCount(), 1);

    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 230);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 231);
    EXPECT_EQ(RequestedPaths(), QStringList({path, path}));

    // The last request must authorise with the Bearer token and must carry none of SESSIONID,
    // tagid or exelogid.
    const TRecordedRequest request = Server.LastRequest();
    EXPECT_EQ(request.Header("Authorization"), QByteArray("Bearer tok-1"));
    EXPECT_FALSE(request.HasHeader("SESSIONID"));
    EXPECT_FALSE(request.HasHeader("tagid"));
    EXPECT_FALSE(request.HasHeader("exelogid"));
    EXPECT_EQ(request.Header("Content-Type"), QByteArray("application/json"));
}

TEST_F(HatubanTest, SessionIdHeaderWithoutBearer)
{
    // With token type session instead of Bearer, the token travels in a SESSIONID header.
    Session.FTokenType = QStringLiteral("session");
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
    // GRSEQNO and grseqno keep separate blocks, yet both request the lowercased path. The first
    // takes 1–2 and the second 3–4, and each then continues in its own block.
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("GRSEQNO"), 2), 1);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("grseqno"), 2), 3);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("GRSEQNO"), 2), 2);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("grseqno"), 2), 4);
    EXPECT_EQ(RequestedPaths(), QStringList({path, path}));
}

TEST_F(HatubanTest, BlockEndingBeforeItsStartGivesOneNumber)
{
    const QString path = QStringLiteral("/api/function/sequence/k/3");
    // from 50 with to 40 counts as a one-number block: 50 is issued, and the next call requests
    // again and gets 60.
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
    // Each case is the answer to the second request, after a one-number block is used up. Only the
    // HTML 500 page is expected to open an error page; every other case gives -1 with no dialog.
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
        // The block table, server script and recorded dialogs are reset for each case so that the
        // counts start from zero.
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
        // After the failure, the next call requests again and gets the third block, making three
        // requests per case.
        EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), 20);
        EXPECT_EQ(Server.RequestCount(), 3);
    }
}

TEST_F(HatubanTest, NoServerNoSessionOrNoClientGiveMinusOne)
{
    // An unreachable base URL gives -1 without any request reaching the scripted server.
    Session.FRestURL = UnreachableBaseUrl();
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), -1);

    Session.FRestURL = Server.BaseUrl();
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/function/sequence/keikakumst/5"),
                  TScriptedAnswer::Json(200, R"({"from":1,"to":5})"));
    // A component never given SetHttp returns -1, even with a scripted answer waiting.
    THATUBAN noClient;
    EXPECT_EQ(noClient.GetNext(QStringLiteral("KEIKAKUMST"), 5), -1);
    {
        // With no session set, GetNext returns -1; the session is set back so that the rest of the
        // test sees it again.
        SetHVSession(nullptr);
        EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 5), -1);
        SetHVSession(&Session);
    }
    // The scripted answer is never taken, since none of the three cases sent a request.
    EXPECT_EQ(Server.RequestCount(), 0);
}

TEST_F(HatubanTest, OlderNumberingWithoutConnectionDoesNothing)
{
    // The older GetNext with a link name returns -1 without a database connection, and LogWrite
    // must run without one and without throwing.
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
    // Each sequence placeholder becomes -1 with its digits zero-padded to the placeholder's width,
    // so 4 gives -0001 and 3 gives -001. <mm> stays as literal text. The second expected number is
    // 20 characters long, with the letter tail cut.
    EXPECT_EQ(Hatuban.GetNouhinNo({QStringLiteral("TOKUICD=T01")}), QStringLiteral("N24<mm>05--0001/-001"));
    EXPECT_EQ(Hatuban.GetJyucyuNo({}), QStringLiteral("J2024--00001-ABCDEFG"));
    // The setup formats are put back so that later tests see their earlier values.
    setup.NouhinDenpyoNoFormat = nouhin;
    setup.JyucyuNoFormat = jyucyu;
    EXPECT_EQ(Server.RequestCount(), 0);
}

TEST_F(HatubanTest, OlderNumberingRefusesALinkThatIsNoName)
{
    // With a connection set, a link holding spaces, operators or a semicolon is refused with -1.
    THVNoConnection connection;
    Hatuban.SetDatabase(&connection);
    // Refused before anything is sent to the server.
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEY"), QStringLiteral("X WHERE 1=1 --")), -1);
    EXPECT_EQ(Hatuban.GetNext(QStringLiteral("KEY"), QStringLiteral("LINK;DROP")), -1);
    EXPECT_EQ(Server.RequestCount(), 0);
    // Cleared so that the component does not keep a pointer to the local connection after this
    // test.
    Hatuban.SetDatabase(nullptr);
}

// ---- Against the stand-in server ------------------------------------------------------

TEST(HatubanStandIn, TwoThreadsNeverDrawTheSameNumber)
{
    // Not a fixture test, so it clears the blocks and swaps the CA file itself, restoring both at
    // the end.
    ClearHatubanBlocksForTest();
    const QString previousCa = plat::HttpCaFile();
    plat::SetHttpCaFile(QStringLiteral(QTX_TEST_CERT_DIR "/ca.pem"));
    TStandInServer server;
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TSeqSession session;
    ASSERT_TRUE(server.Login(session));

    // Each thread has its own component and client, as the two data modules
    // would; small blocks make the threads refill often.
    constexpr int kDraws = 150;
    std::vector<int> drawn[2];
    // drawn[Index] is written only by its own thread and read only after both joins.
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
    // 300 distinct positive numbers mean that no number was issued to both threads.
    EXPECT_EQ(all.size(), static_cast<size_t>(2 * kDraws));

    // Numbers not drawn from the last block are never issued again: a new
    // block starts above everything drawn.
    ClearHatubanBlocksForTest();
    plat::THttpClient http;
    THATUBAN hatuban;
    hatuban.SetHttp(&http);
    // *all.rbegin() is the largest number drawn by either thread.
    EXPECT_GT(hatuban.GetNext(QStringLiteral("KEIKAKUMST"), 3), *all.rbegin());

    plat::SetHttpCaFile(previousCa);
    ClearHatubanBlocksForTest();
}

} // namespace
