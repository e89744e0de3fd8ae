/*
 * Tests ErrorCheckBuhin and ErrorCheckKoutei against the master rows the base fixture provides,
 * together with BuhinItemCheck and KoteiItemCheck under item setting master rules. A failing check
 * returns false, names the offending field, builds a message and records it so BuhinErrorExists or
 * KoteiErrorExists find it later; a passing one copies names from the masters into the part or
 * step. Site switches set through TPlanCheckEnv::SetUserCode or LoginCodes add rules such as
 * trimming, price division, quotation numbers and trading stops. Each test starts from a new plan
 * with one numbered part named Shaft and an empty number.
 */
#include <gtest/gtest.h>

#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "common/item_set_mst.h"
#include "plan/module/mitu_dm.h"
#include "plan/plan_check_standin_env.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "util/orvel_messages.h"

namespace {

class ItemChecksTest : public TPlanCheckStandInTest
{
protected:
    TBuhin* Part = nullptr;

    void SetUp() override
    {
        TPlanCheckStandInTest::SetUp();
        Plan = std::make_unique<TKeikaku>();
        Plan->SeizoNo = QStringLiteral("SZ-CHK");
        Part = Plan->BuhinAdd();
        Part->NewNo();
        Part->BuhinName = QStringLiteral("Shaft");
        Part->Bangou.clear();
    }
    QString Label() const
    {
        // Builds the suffix most part messages end with: "[", the part caption, a space, the
        // part's SeqNo, "]".
        return QStringLiteral("[%1 %2]").arg(TPlanCheckEnv::Cap("BUHIN")).arg(Part->SeqNo);
    }
};

TEST_F(ItemChecksTest, PartFaultsStopTheCheck)
{
    const auto msg = TPlanCheckEnv::Msg;
    const auto cap = TPlanCheckEnv::Cap;
    struct Case {
        const char* what;
        std::function<void(TBuhin&)> set;
        const char* field;
        std::function<QString()> message;
    };
    // Each case breaks one field of an otherwise valid part and expects the named field and the
    // full message.
    const Case cases[] = {
        {"unknown part code", [](TBuhin& b) { b.BuhinCode = QStringLiteral("NOPE"); }, "BUCD",
         [&] { return msg("MES_NOTFOUND", cap("BUHINCD")) + Label(); }},
        {"code, number and name blank", [](TBuhin& b) { b.BuhinName = QStringLiteral(" "); }, "BUBAN",
         [&] {
             return gloOrvelLib_GetMessageArgs(QStringLiteral("MES_NULLERROR3ITEM"),
                                               {cap("BUCD"), cap("BUBAN"), cap("BUNM")}) +
                    Label();
         }},
        {"start after due date",
         [](TBuhin& b) {
             b.Cyakusyu = plat::EncodeDate(2026, 5, 2);
             b.Nouki = plat::EncodeDate(2026, 5, 1);
         },
         "BUCYAKUYMD",
         [&] {
             return msg("ERRHIDUKE2", plat::Format(cap("FMT_A_AND_B"), {cap("BUCYAKUYMD"), cap("BUNOUKIYMD")})) +
                    QStringLiteral(" [") + cap("BUHIN") + u' ' +
                    plat::Format(cap("FMT_OF_LINE"), {std::int64_t{Part->SeqNo}}) + u']';
         }},
        {"unknown work kind", [](TBuhin& b) { b.SetSagyoCode(QStringLiteral("W99")); }, "SAGYOCD",
         [&] { return msg("MES_NOTFOUND", cap("SAGYOCD")) + Label(); }},
        {"unknown defect kind", [](TBuhin& b) { b.FURYOCD = QStringLiteral("F99"); }, "FURYOCD",
         [&] { return msg("MES_NOTFOUND", cap("FURYOCD")) + Label(); }},
        {"unknown department", [](TBuhin& b) { b.FuryoBumonCd = QStringLiteral("D99"); }, "FURYOBUMONCD",
         [&] { return msg("MES_NOTFOUND", cap("FURYOBUMONCD")) + Label(); }},
        {"unknown part type", [](TBuhin& b) { b.BSYUBETUCD = QStringLiteral("B9"); }, "BSYUBETUCD",
         [&] { return msg("MES_NOTFOUND", cap("BSYUBETUCD")) + Label(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new plan and part per case keeps earlier faults and names out; BSYUBETUNM is preset so
        // the last check proves no later step ran to overwrite it.
        Plan = std::make_unique<TKeikaku>();
        Part = Plan->BuhinAdd();
        Part->NewNo();
        Part->BuhinName = QStringLiteral("Shaft");
        Part->BSYUBETUNM = QStringLiteral("later step not run");
        c.set(*Part);
        // field starts as "x" to show the failing check overwrites it.
        QString field = QStringLiteral("x"), message;
        EXPECT_FALSE(Module().ErrorCheckBuhin(Part, field, message));
        EXPECT_EQ(field, QString::fromLatin1(c.field));
        EXPECT_EQ(message, c.message());
        EXPECT_EQ(Part->BSYUBETUNM, QStringLiteral("later step not run"));
    }
    QString stored;
    // The last case's part type fault stays recorded under the part's No after the loop.
    EXPECT_TRUE(Module().BuhinErrorExists(Part->No(), QStringLiteral("BSYUBETUCD"), stored));
}

TEST_F(ItemChecksTest, PartPassesAndTakesNamesFromTheMasters)
{
    Part->BuhinCode = QStringLiteral("P0001");
    Part->SetSagyoCode(QStringLiteral("W01"));
    Part->FURYOCD = QStringLiteral("F01");
    // The department code is found in its master despite its surrounding spaces.
    Part->FuryoBumonCd = QStringLiteral(" D02 ");
    Part->BSYUBETUCD = QStringLiteral("B2");
    // Equal start and due dates pass.
    Part->Cyakusyu = Part->Nouki = plat::EncodeDate(2026, 5, 1);
    QString field, message;
    EXPECT_TRUE(Module().ErrorCheckBuhin(Part, field, message)) << message.toStdString();
    EXPECT_EQ(Part->SagyoName(), QStringLiteral("通常作業"));
    EXPECT_EQ(Part->FURYONM, QStringLiteral("寸法不良"));
    EXPECT_EQ(Part->FuryoBumonNM, QStringLiteral("生産管理部"));
    EXPECT_EQ(Part->BSYUBETUNM, QStringLiteral("購入品"));

    // Under UserCode03 the department is an operator group; work kinds 7 to 9
    // need one.
    TPlanCheckEnv::SetUserCode(3, true);
    Part->FuryoBumonCd = QStringLiteral("G02");
    EXPECT_TRUE(Module().ErrorCheckBuhin(Part, field, message)) << message.toStdString();
    EXPECT_EQ(Part->FuryoBumonNM, QStringLiteral("組立班"));
    Part->FuryoBumonCd.clear();
    // With no department and no work code the part still passes, and the work colour is 0xFFFFFF.
    Part->SetSagyoCode(QString());
    EXPECT_TRUE(Module().ErrorCheckBuhin(Part, field, message)) << message.toStdString();
    EXPECT_EQ(Part->SagyoColor(), 0xFFFFFFu);
}

TEST_F(ItemChecksTest, UserCode70TrimsThePartNumber)
{
    TPlanCheckEnv::SetUserCode(70, true);
    // Six digits with spaces: trimmed to 123456 and stored, then refused as longer than five
    // digits.
    Part->Bangou = QStringLiteral(" 123456 ");
    QString field, message;
    EXPECT_FALSE(Module().ErrorCheckBuhin(Part, field, message));
    EXPECT_EQ(Part->Bangou, QStringLiteral("123456")) << "stored even though it fails";
    EXPECT_EQ(field, QStringLiteral("BUBAN"));
    EXPECT_EQ(message, TPlanCheckEnv::Cap("BUBAN") + QStringLiteral("は5桁以下としてください。"));
    // An ideographic space (U+3000) is trimmed too, leaving five digits, which pass.
    Part->Bangou = QString(QChar(0x3000)) + QStringLiteral("12345 ");
    EXPECT_TRUE(Module().ErrorCheckBuhin(Part, field, message));
    EXPECT_EQ(Part->Bangou, QStringLiteral("12345"));
}

TEST_F(ItemChecksTest, PricePerQuantity)
{
    // UserCode08 divides BOPTIONNUM1 by the quantity: a quantity of 0 fails with no field named,
    // and 100 over 3 leaves a fraction, so it fails as well.
    TPlanCheckEnv::SetUserCode(8, true);
    QString field = QStringLiteral("x"), message;
    Part->Suryo = 0;
    Part->OPTIONNUM1 = 100;
    EXPECT_FALSE(Module().ErrorCheckBuhin(Part, field, message));
    EXPECT_EQ(field, QString());
    EXPECT_EQ(message, TPlanCheckEnv::Cap("SURYO") + QStringLiteral("の値が0です。単価の計算が行えません。"));
    Part->Suryo = 3;
    EXPECT_FALSE(Module().ErrorCheckBuhin(Part, field, message));
    EXPECT_EQ(message, TPlanCheckEnv::Cap("BOPTIONNUM1") + QStringLiteral("を") + TPlanCheckEnv::Cap("SURYO") +
                           QStringLiteral("で割った値に端数があります。"));
    Part->OPTIONNUM1 = 99.5;
    EXPECT_TRUE(Module().ErrorCheckBuhin(Part, field, message));
}

TEST_F(ItemChecksTest, QuotationNumbersUnderUserCode29)
{
    // E01 is live and E02 is flagged deleted, both under the plan's SeizoNo.
    Sql(QStringLiteral("INSERT OR REPLACE INTO MITUMORINODATA (SEIZONO, MITUMORINO, MITUMORINM, DELFLG) VALUES "
                       "('SZ-CHK', 'E01', 'live', 0), ('SZ-CHK', 'E02', 'deleted', 1)"));
    // The login code is not scoped, so the test resets it at its end.
    TLqpTestEnv::LoginCodes()[29] = true;
    Plan->SeizoNo = QStringLiteral("SZ-CHK");
    ASSERT_EQ(MituDM, nullptr);
    const QString missing = u'[' + QString::number(Part->SeqNo) +
                            QStringLiteral("]番目の部品に存在しない見積NOが登録されています。");
    struct Case {
        const char* number;
        bool passes;
    };
    // A live number passes, a deleted or absent one fails with the same message naming the part's
    // SeqNo, and an empty OyaBuban passes.
    for (const Case& c : {Case{"E01", true}, Case{"E02", false}, Case{"E99", false}, Case{"", true}}) {
        Part->OyaBuban = QString::fromLatin1(c.number);
        QString field, message;
        EXPECT_EQ(Module().ErrorCheckBuhin(Part, field, message), c.passes) << c.number;
        if (!c.passes) {
            EXPECT_EQ(message, missing) << c.number;
        }
    }
    EXPECT_EQ(MituDM, nullptr) << "the module asks its own quotation module";
    TLqpTestEnv::LoginCodes()[29] = false;
}

TEST_F(ItemChecksTest, StepWithMissingProcessAndMachine)
{
    TKoutei* k = Part->KouteiInsL();
    // 4711 is the step key the recorded errors are filed under.
    k->NewKMSEQNO(4711);
    k->FKouteiCode = QStringLiteral("K999");
    k->FKikaiCode = QStringLiteral("M999");
    k->KikaiName = QStringLiteral("old name");
    k->FTantoCode = QStringLiteral("000002");
    QStringList seen;
    QString field, message;
    // The callback is called with this step; here it sees only TANTOCD.
    EXPECT_FALSE(Module().ErrorCheckKoutei(k, field, message, [&](TKoutei* s, const QString& f, const plat::Json&) {
        EXPECT_EQ(s, k);
        seen << f;
    }));
    EXPECT_EQ(field, QStringLiteral("KEIKOTEICD"));
    const QString process = TPlanCheckEnv::Msg("MES_NOTFOUND", TPlanCheckEnv::Cap("KEIKOTEICD"));
    const QString machine = TPlanCheckEnv::Msg("MES_NOTFOUND", TPlanCheckEnv::Cap("KIKAICD"));
    // Both faults are reported, joined by CRLF, while field names only the first; each is stored
    // under the step key on its own.
    EXPECT_EQ(message, process + QStringLiteral("\r\n") + machine);
    QString stored;
    EXPECT_TRUE(Module().KoteiErrorExists(4711, QStringLiteral("KEIKOTEICD"), stored));
    EXPECT_EQ(stored, process);
    EXPECT_TRUE(Module().KoteiErrorExists(4711, QStringLiteral("KIKAICD"), stored));
    EXPECT_EQ(stored, machine);
    // A failed machine lookup keeps the old machine name, while the person code still fills
    // TantoName.
    EXPECT_EQ(k->KikaiName, QStringLiteral("old name"));
    EXPECT_EQ(k->TantoName, QStringLiteral("山田 太郎"));
    EXPECT_EQ(seen, QStringList{"TANTOCD"});

    k->FKouteiCode = QStringLiteral("K010");
    k->FKikaiCode.clear();
    // A known process with an empty machine code passes, clears field and message and clears the
    // machine name.
    EXPECT_TRUE(Module().ErrorCheckKoutei(k, field, message, nullptr));
    EXPECT_EQ(field, QString());
    EXPECT_EQ(message, QString());
    EXPECT_EQ(k->KikaiName, QString());
}

TEST_F(ItemChecksTest, StepRowsWithoutAField)
{
    TKoutei* k = Part->KouteiInsL();
    k->FKouteiCode = QStringLiteral("K040");
    k->FWaritukeKbn = wkSiireGaicyu;
    k->WaritukeKotei = 1;
    // A unit price with too many digits fails with a message but no field.
    k->HacyuTanka = 1000000000.5;
    k->KeikakuEd = plat::EncodeDate(2026, 5, 1);
    QString field, message;
    EXPECT_FALSE(Module().ErrorCheckKoutei(k, field, message, nullptr));
    // The three messages keep the order of the checks, joined by CRLF.
    EXPECT_EQ(message, TPlanCheckEnv::Msg("MES_KETASUERROR", TPlanCheckEnv::Cap("HACYUTANKA")) +
                           QStringLiteral("\r\n") +
                           TPlanCheckEnv::Msg("MES_NULLERROR", TPlanCheckEnv::Cap("SICD")) + QStringLiteral("\r\n") +
                           TPlanCheckEnv::Msg("MES_NULLERROR", TPlanCheckEnv::Cap("KAKOUDASIYMD")));
    EXPECT_EQ(field, QStringLiteral("SICD")) << "the unit price reports no field";
}

TEST_F(ItemChecksTest, TradingStopForStepSuppliers)
{
    TPlanCheckEnv::SetUserCode(74, true);
    TKoutei* k = Part->KouteiInsL();
    k->FKouteiCode = QStringLiteral("K040");
    const QString stoppedSi =
        QStringLiteral("指定した") + TPlanCheckEnv::Cap("SICD") + QStringLiteral("は取引停止中です。");
    const QString stoppedWari =
        QStringLiteral("指定した") + TPlanCheckEnv::Cap("SIWARICD") + QStringLiteral("は取引停止中です。");
    QString field, message;
    // S004 is a supplier under trading stop; on a step in the default state it fails under SICD.
    k->FSiCode = QStringLiteral("S004");
    EXPECT_FALSE(Module().ErrorCheckKoutei(k, field, message, nullptr));
    EXPECT_EQ(field, QStringLiteral("SICD"));
    EXPECT_EQ(message, stoppedSi);

    // A complete step keeps its supplier; the allocated supplier fails whatever the state.
    k->JoutaiKubun = 4;
    // handed is or-ed so a later call for another field cannot clear it.
    bool handed = false;
    EXPECT_TRUE(Module().ErrorCheckKoutei(k, field, message, [&](TKoutei*, const QString& f, const plat::Json&) {
        handed = handed || f == QLatin1String("SICD");
    }));
    EXPECT_TRUE(handed);
    k->FSiWariCD = QStringLiteral("S004");
    EXPECT_FALSE(Module().ErrorCheckKoutei(k, field, message, nullptr));
    EXPECT_EQ(field, QStringLiteral("SIWARICD"));
    EXPECT_EQ(message, stoppedWari);
}

TEST_F(ItemChecksTest, RulesOfTheItemSettingMaster)
{
    // Section 1 limits BUBAN to 3 characters and section 2 limits KOSAGYOCD to 2.
    Sql(QStringLiteral("INSERT OR REPLACE INTO ITEMSETMST (SECTIONKBN, CHECKID, MAXLENGTH, HYOUJIJUN) VALUES "
                       "(1, 'BUBAN', 3, 1), (2, 'KOSAGYOCD', 2, 1)"));
    TPlanCheckEnv::SetUserCode(10, true); // the site uses the master
    // The manager is freed after the rows are written, so the checks below do not use one built
    // earlier.
    FreeItemSetMstManager();
    QString expected, msg;
    // The expected text comes from the manager itself, so the module must pass its message through
    // unchanged.
    EXPECT_FALSE(ItemSetMstManager().ItemCheck(QStringLiteral("BUBAN"), QStringLiteral("ABCD"), expected));
    ASSERT_FALSE(expected.isEmpty());

    Part->Bangou = QStringLiteral("ABCD");
    EXPECT_FALSE(Module().BuhinItemCheck(Part, msg));
    EXPECT_EQ(msg, expected);
    Part->Bangou = QStringLiteral("ABC");
    EXPECT_TRUE(Module().BuhinItemCheck(Part, msg));

    TKoutei* k = Part->KouteiInsL();
    k->SagyoCode = QStringLiteral("123");
    EXPECT_FALSE(ItemSetMstManager().ItemCheck(QStringLiteral("KOSAGYOCD"), k->SagyoCode, expected));
    EXPECT_FALSE(Module().KoteiItemCheck(k, msg));
    EXPECT_EQ(msg, expected);
    k->SagyoCode = QStringLiteral("12");
    EXPECT_TRUE(Module().KoteiItemCheck(k, msg));
    // The rows are removed so later tests see an empty master.
    Sql(QStringLiteral("DELETE FROM ITEMSETMST"));
}

} // namespace
