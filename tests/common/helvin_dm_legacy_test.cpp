/*
 * Tests THelvinDMLegacy's login step, setting reads and SetUp writing against a scripted server
 * that answers each SQL request with prepared rows, then repeats some calls against
 * TStandInServer. The fixture copies the shipped defaults file into a temporary application
 * folder. It builds the object from a THVLegacyHost whose TantoCD and ProgramKind callbacks read
 * fixture fields at each call, so a case only changes those fields before calling
 * DatabaseCSAfterConnect. Rows builds an answer body and SentText decodes what was sent, so tests
 * can check both the reply the code consumed and the statement it produced.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "common/dam_events.h"
#include "common/helvin_dm_legacy.h"
#include "util/hv_setup.h"
#include "component/hv_query.h"
#include "component/hv_request_test_env.h"
#include "platform/datetime.h"
#include "platform/json.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"

namespace {

// Statements are posted here; ScriptSql queues one answer per request, used in order, as the two
// GetSettingValue calls show.
const char* const kSqlPath = "/api/sql/sqltool/open";

// An answer holding the given row objects and one varchar metadata entry per comma-separated
// column: "key,value" gives two entries, and empty data gives no rows.
std::string Rows(const std::string& data, const std::string& columns)
{
    std::string metadata;
    for (const QString& name : QString::fromStdString(columns).split(u',')) {
        if (!metadata.empty())
            metadata += ",";
        metadata += R"({"name":")" + name.toStdString() + R"(","type":"varchar"})";
    }
    return R"({"data":[)" + data + R"(],"metadata":[)" + metadata + "]}";
}

// The statement and parameter texts of an SQL request (sent in Base64).
QString SentText(const QByteArray& body)
{
    QString text;
    for (const plat::Json& item : plat::JsonParse(body)) {
        // Statements travel in "value1", parameter values in "value2".
        QString encoded = plat::JsonMemberText(item, plat::JsonMemberText(item, "key").startsWith(u'P') ? "value2" : "value1");
        encoded.remove(u'\r').remove(u'\n');
        // Each decoded text ends with a line break, so the statement and each value stay apart in
        // the result.
        text += QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1())) + u'\n';
    }
    return text;
}

// A session on a scripted server, a temporary application folder with the
// shipped defaults file, and a fresh settings object.
class HelvinDMLegacyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared settings are dropped so every test starts from a fresh object.
        FreeHVSetUp();
        Session.FRestURL = Server.BaseUrl();
        Session.FSessionID = QStringLiteral("sess-1");
        // LoadSpecialOperatorCodes reads the defaults from this SetUp folder; the test that
        // deletes the file sees no special codes.
        QDir(Env.AppDir()).mkpath(QStringLiteral("SetUp"));
        QFile shipped(QStringLiteral(QTX_SOURCE_DIR "/resources/SetUp/SetUpDefaults.Ini"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        WriteFile(QStringLiteral("SetUp/SetUpDefaults.Ini"), shipped.readAll());

        THVLegacyHost host;
        // The lambdas capture this, so each call reads the field values current at that moment.
        host.TantoCD = [this] { return TantoCD; };
        host.ProgramKind = [this] { return ProgramKind; };
        host.Database = &Database;
        host.HATUBANDB = &HATUBANDB;
        Legacy = std::make_unique<THelvinDMLegacy>(host);
        // The SetUp writing test expects an error to turn this off.
        ErrorShownFlag = true;
    }
    void TearDown() override
    {
        Legacy.reset();
        FreeHVSetUp();
        ErrorShownFlag = true;
    }

    void WriteFile(const QString& relative, const QByteArray& content)
    {
        QFile file(QDir(Env.AppDir()).filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void ScriptSql(const std::string& body)
    {
        Server.Script(QStringLiteral("POST"), QString::fromLatin1(kSqlPath), TScriptedAnswer::Json(200, body));
    }

    TRequestTestEnv Env;
    TScriptedServer Server;
    TTestSession Session;
    THVNoConnection Database;
    THVNoConnection HATUBANDB;
    QString TantoCD;
    // 219 keeps the department check; kind 3 skips it.
    int ProgramKind = 219;
    std::unique_ptr<THelvinDMLegacy> Legacy;
};

TEST_F(HelvinDMLegacyTest, SpecialOperatorCodesComeFromTheDefaultsFileAndReadNoMaster)
{
    struct Case
    {
        const char* TantoCD;
        bool ReadsMaster;
        const char* MenuLevel;
    } cases[] = {
        {"pradle", false, "A"},
        {"  quokka ", false, "B"}, // compared trimmed
        {"Pradle", true, "C"},     // case counts
        {"000001", true, "C"},
    };
    // Codes named in the defaults file set the menu level without asking the master. They are
    // compared after trimming but case-sensitively; any other code takes level C from the scripted
    // master row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.TantoCD);
        Server.Reset();
        ScriptSql(Rows(R"({"menulevel":"C"})", "menulevel"));
        TantoCD = QString::fromLatin1(c.TantoCD);
        // Preset so the result shows that the level is written.
        Legacy->FMenuLevel = QStringLiteral("?");
        Legacy->DatabaseCSAfterConnect(nullptr);
        EXPECT_EQ(Legacy->FMenuLevel, QString::fromLatin1(c.MenuLevel));
        EXPECT_EQ(Server.RequestCount(), c.ReadsMaster ? 1 : 0);
        // Every case ends logged in, whether the master was read or not.
        EXPECT_TRUE(Legacy->LoginInfo.LoginOK);
    }
    // The codes are data of the shipped file, not of the program.
    const THVSpecialOperatorCodes codes = LoadSpecialOperatorCodes();
    EXPECT_EQ(codes.MenuLevelA, QStringLiteral("pradle"));
    EXPECT_EQ(codes.MenuLevelB, QStringLiteral("quokka"));
}

TEST_F(HelvinDMLegacyTest, WithoutTheDefaultsFileNoCodeIsSpecial)
{
    QFile::remove(QDir(Env.AppDir()).filePath(QStringLiteral("SetUp/SetUpDefaults.Ini")));
    ScriptSql(Rows("", "menulevel"));
    for (const char* code : {"pradle", ""}) {
        Server.Reset();
        // Without the file the master is asked for every code, even one the file would name or an
        // empty one. With no row, the level stays empty and BumonCD is TANTO_NG.
        ScriptSql(Rows("", "menulevel"));
        TantoCD = QString::fromLatin1(code);
        Legacy->DatabaseCSAfterConnect(nullptr);
        EXPECT_EQ(Server.RequestCount(), 1) << code;
        EXPECT_TRUE(Legacy->FMenuLevel.isEmpty());
        EXPECT_EQ(Legacy->LoginInfo.BumonCD, QStringLiteral("TANTO_NG"));
    }
}

TEST_F(HelvinDMLegacyTest, DepartmentModeRefusesUnknownOperatorsAndDepartments)
{
    // User code 84 turns on department mode, which reads the operator together with its
    // department.
    HVSetUp().SetUserCode(84, true);
    const std::string columns = "menulevel,tantonm,t_bumoncd,b_bumoncd,bumonnm";
    struct Case
    {
        const char* Name;
        const char* TantoCD;
        std::string Data;
        int ProgramKind;
        bool LoginOK;
        QString Message; // start of the error message; empty: none
    } cases[] = {
        {"unknown operator", "000009", "", 219, false, QStringLiteral("ログイン担当者CD:000009がマスタに登録されていません。\r")},
        {"no operator code", "", "", 219, false, QStringLiteral("引数に")},
        {"unknown department", "000001", R"({"menulevel":"A","tantonm":"Sato","t_bumoncd":"D9","b_bumoncd":null,"bumonnm":null})",
         219, false, QStringLiteral("ログイン担当者の部門CD:D9がマスタに登録されていません。\r")},
        {"program kind 3 skips the department check", "000001",
         R"({"menulevel":"A","tantonm":"Sato","t_bumoncd":"D9","b_bumoncd":null,"bumonnm":null})", 3, true, QString()},
        {"known department", "000001", R"({"menulevel":"A","tantonm":"Sato","t_bumoncd":"D1","b_bumoncd":"D1","bumonnm":"Press"})",
         219, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Server, dialogs and login values are reset per case, so each case sees only its own
        // request and message.
        Server.Reset();
        Env.Dialogs().Clear();
        ScriptSql(Rows(c.Data, columns));
        TantoCD = QString::fromLatin1(c.TantoCD);
        ProgramKind = c.ProgramKind;
        Legacy->LoginInfo = THVLegacyLoginValues();
        Legacy->DatabaseCSAfterConnect(nullptr);
        EXPECT_EQ(Legacy->LoginInfo.LoginOK, c.LoginOK);
        const auto calls = Env.Dialogs().Calls();
        if (c.Message.isEmpty()) {
            EXPECT_TRUE(calls.empty());
        } else {
            // Only the beginning of the message is compared; the single message box must show it
            // in full.
            EXPECT_TRUE(Legacy->LoginInfo.ErrorMessage.startsWith(c.Message)) << Legacy->LoginInfo.ErrorMessage.toStdString();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].Box.Text, Legacy->LoginInfo.ErrorMessage);
        }
    }
    // The last case leaves the names read from the known department.
    EXPECT_EQ(Legacy->LoginInfo.TantoNM, QStringLiteral("Sato"));
    EXPECT_EQ(Legacy->LoginInfo.BumonNM, QStringLiteral("Press"));
    // The statement joins the department master.
    EXPECT_TRUE(SentText(Server.Requests().first().Body).contains(QStringLiteral("TANTOMST_ALL T, BUMONMST B")));

    // Without messages the refusal is silent.
    Server.Reset();
    Env.Dialogs().Clear();
    ScriptSql(Rows("", columns));
    TantoCD = QStringLiteral("000009");
    Legacy->ShowLoginMessages = false;
    Legacy->LoginInfo = THVLegacyLoginValues();
    Legacy->DatabaseCSAfterConnect(nullptr);
    EXPECT_FALSE(Legacy->LoginInfo.LoginOK);
    EXPECT_TRUE(Env.Dialogs().Calls().empty());
}

TEST_F(HelvinDMLegacyTest, GetSettingValue)
{
    // The value 1,234 reads as 1234, so group separators are ignored; the second, empty answer
    // makes the missing key give -1.
    ScriptSql(Rows(R"({"key":"TANTOCDLENGTH","value":"1,234"})", "key,value"));
    ScriptSql(Rows("", "key,value"));
    EXPECT_EQ(Legacy->GetSettingValue(QStringLiteral("tantocdlength")), 1234);
    // The key is sent as the caller wrote it.
    EXPECT_TRUE(SentText(Server.Requests().first().Body).contains(QStringLiteral("tantocdlength")));
    EXPECT_EQ(Legacy->GetSettingValue(QStringLiteral("missing")), -1);
    EXPECT_FALSE(Legacy->queSelSettingValue().Active());
}

TEST_F(HelvinDMLegacyTest, TantoCDsetting)
{
    // The first answer lists tables and the second holds the format rows; with no table there is
    // no second request.
    const std::string oneTable = Rows(R"({"table_name":"settingdata"})", "table_name");
    const std::string format = "itemname,cdint,cdkbn";
    struct Case
    {
        const char* Name;
        std::string Tables;
        std::string Format; // empty: not asked
        bool Result;
        int Length, Justify, Block, TableKind;
    } cases[] = {
        {"no format rows", oneTable, Rows("", format), true, 6, 0, 0, 0},
        {"three rows, short length", oneTable,
         Rows(R"({"itemname":"CDLENGTH","cdint":4,"cdkbn":0},{"itemname":"JUSTIFY","cdint":0,"cdkbn":1},)"
              R"({"itemname":"BLOCK","cdint":0,"cdkbn":2})", format),
         true, 6, 1, 2, 1},
        {"three rows", oneTable,
         Rows(R"({"itemname":"CDLENGTH","cdint":8,"cdkbn":0},{"itemname":"JUSTIFY","cdint":0,"cdkbn":0},)"
              R"({"itemname":"BLOCK","cdint":0,"cdkbn":1})", format),
         true, 8, 0, 1, 1},
        {"two rows", oneTable,
         Rows(R"({"itemname":"CDLENGTH","cdint":8,"cdkbn":0},{"itemname":"JUSTIFY","cdint":0,"cdkbn":1})", format), false,
         6, 0, 0, 2},
        {"no table", Rows("", "table_name"), std::string(), true, 6, 0, 0, 0},
    };
    // Without format rows the defaults are length 6, no justify and no block, with kind 0. With
    // three rows the length comes from CDLENGTH's cdint and justify and block from cdkbn, with
    // kind 1, but a length of 4 still gives 6. Two rows are refused, leaving the defaults and kind
    // 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Reset();
        ScriptSql(c.Tables);
        if (!c.Format.empty())
            ScriptSql(c.Format);
        // Preset to values no case expects, so each result shows the fields were written.
        HVSetUp().TantoCDLength = 9;
        Legacy->TantoTableKind = 7;
        EXPECT_EQ(Legacy->TantoCDsetting(), c.Result);
        EXPECT_EQ(HVSetUp().TantoCDLength, c.Length);
        EXPECT_EQ(HVSetUp().TantoCDJustify, c.Justify);
        EXPECT_EQ(HVSetUp().TantoCDBlock, c.Block);
        EXPECT_EQ(Legacy->TantoTableKind, c.TableKind);
        EXPECT_EQ(Server.RequestCount(), c.Format.empty() ? 1 : 2);
    }

    TTantoSetupRec rec;
    // Without a query no record is filled.
    EXPECT_FALSE(Legacy->SetTantoSetupRec(nullptr, rec));
}

TEST_F(HelvinDMLegacyTest, LoadSettingUpdateToMemory)
{
    // Preset so the test can show which fields the answer leaves alone.
    HVSetUp().GaiInp = true;
    HVSetUp().GaiInpTimeS = 5;
    // Keys match in either case, and of the two wrbtimes elements the first is taken. Gaikikan 0
    // turns the purchase period off, and a number value such as 7 is accepted just as a text is.
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/setting"),
                  TScriptedAnswer::Json(200, R"([{"key":"WRBKIKAN","value":"1"},{"key":"wrbdates","value":"2024-03-05 00:00:00"},)"
                                             R"({"key":"wrbtimes","value":"830"},{"key":"wrbtimes","value":"999"},)"
                                             R"({"key":"gaikikan","value":"0"},{"key":"katakanryo","value":7}])"));
    Legacy->LoadSetting_Update_to_Memory();
    const THVSetUp& s = HVSetUp();
    EXPECT_TRUE(s.JisekInp);
    EXPECT_EQ(s.JisekInpDateS, plat::EncodeDate(2024, 3, 5));
    EXPECT_EQ(s.JisekInpTimeS, 830); // the first element of a key
    EXPECT_FALSE(s.GaiInp);
    EXPECT_EQ(s.GaiInpTimeS, 5);     // no element: unchanged
    EXPECT_EQ(s.KataKanryo, 7);

    Server.Reset();
    Server.Script(QStringLiteral("GET"), QStringLiteral("/api/setting"), TScriptedAnswer::Json(200, R"({"key":"wrbkikan"})"));
    // An object instead of an array throws.
    EXPECT_THROW(Legacy->LoadSetting_Update_to_Memory(), Exception);
}

TEST_F(HelvinDMLegacyTest, WriteSetUpSendsNothingAndAnnouncesItsErrors)
{
    // The per-user SetUp folder is the shared one without METAFRAME.
    WriteFile(QStringLiteral("SetUp/ServerSetUp.Ini"), "\xEF\xBB\xBF[Setting]\r\nUSERCODE01=1\r\n");
    THVSetUp::TNotifySetUpEvent event = Legacy->WriteSetUpEvent();
    ASSERT_TRUE(event);
    // With the file present, the event writes without an exception, sends no request and leaves
    // ErrorShownFlag set.
    EXPECT_NO_THROW(event(&HVSetUp()));
    EXPECT_EQ(Server.RequestCount(), 0); // writing statements never travel
    EXPECT_TRUE(ErrorShownFlag.load());

    QFile::remove(QDir(Env.AppDir()).filePath(QStringLiteral("SetUp/ServerSetUp.Ini")));
    // Without the file, writing throws and clears ErrorShownFlag.
    EXPECT_THROW(Legacy->HVSetUpWriteSetUp(&HVSetUp()), Exception);
    EXPECT_FALSE(ErrorShownFlag.load());
}

TEST(HelvinDMLegacyStandIn, StatementsRunOnTheServersDialect)
{
    TRequestTestEnv env;
    FreeHVSetUp();
    // The stand-in with its demo site, logged in with the demo token, so that
    // the statements run against the server's own dialect.
    TStandInServer server;
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TTestSession session;
    ASSERT_TRUE(server.Login(session));
    // Queries in this test run as operator 000001; the empty function at the end removes that
    // again.
    SetHVQueryOperatorCode([] { return QStringLiteral("000001"); });

    THVNoConnection database;
    QString tantoCD = QStringLiteral("000002");
    THVLegacyHost host;
    host.TantoCD = [&tantoCD] { return tantoCD; };
    host.Database = &database;
    host.HATUBANDB = &database;
    THelvinDMLegacy legacy(host);

    // The demo's wtani is 60; an unknown key gives -1.
    EXPECT_EQ(legacy.GetSettingValue(QStringLiteral("wtani")), 60);
    EXPECT_EQ(legacy.GetSettingValue(QStringLiteral("NO_SUCH_KEY")), -1);

    // The demo's SETTINGDATA has the three format rows; its dictionary has a
    // row per column, which must still count as one table.
    HVSetUp().DatabaseName = QStringLiteral("HELVIN");
    EXPECT_TRUE(legacy.TantoCDsetting());
    EXPECT_EQ(legacy.TantoTableKind, 1);
    EXPECT_EQ(HVSetUp().TantoCDLength, 6);

    legacy.DatabaseCSAfterConnect(nullptr);
    EXPECT_EQ(legacy.FMenuLevel, QStringLiteral("B"));

    // Department mode reads the department through the outer join.
    HVSetUp().SetUserCode(84, true);
    // Department mode reads the operator's department through an outer join.
    legacy.DatabaseCSAfterConnect(nullptr);
    EXPECT_EQ(legacy.FMenuLevel, QStringLiteral("B"));
    EXPECT_EQ(legacy.LoginInfo.TantoNM, QStringLiteral("山田 太郎"));
    EXPECT_EQ(legacy.LoginInfo.BumonCD, QStringLiteral("D01"));
    EXPECT_EQ(legacy.LoginInfo.BumonNM, QStringLiteral("製造部"));
    EXPECT_TRUE(legacy.LoginInfo.LoginOK);
    tantoCD = QStringLiteral("000099");
    legacy.DatabaseCSAfterConnect(nullptr);
    // An operator absent from the master is refused.
    EXPECT_FALSE(legacy.LoginInfo.LoginOK);

    // Reset so later tests do not inherit the operator code or the settings.
    SetHVQueryOperatorCode({});
    FreeHVSetUp();
}

TEST(HelvinDMLegacyProbes, AnswerAtOnce)
{
    // Both probes answer without any server, session or query being set up in this test.
    EXPECT_TRUE(CheckV3SShiftUsed());
    EXPECT_FALSE(HasSessionViewPrivilege(nullptr, QStringLiteral("DATA")));
}

} // namespace
