/*
 * Exercises the step record TKoutei and its plan TKeikaku without a server. Each test first
 * creates a TPlanTestEnv, because construction throws ENoPlanDataModule without one. Setup values
 * are written through HVSetUp before a step is made, since defaults and optional lists are fixed
 * at construction. The tests cover code writers and their length cuts, man-hour totals, flags tied
 * to the allocation kind and to code changes, purchase-order state, set counts, link cleanup on
 * deletion and sub-operation numbering.
 */
#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/plan_test_env.h"

namespace {

TEST(KouteiTest, CreationNeedsThePlanDataModule)
{
    // With no TPlanTestEnv alive, both constructors throw, which is why every other test creates
    // the environment first.
    EXPECT_THROW(TKoutei(), ENoPlanDataModule);
    EXPECT_THROW(TKeikaku(), ENoPlanDataModule);
}

TEST(KouteiTest, CreationDefaults)
{
    TPlanTestEnv env;
    // The interval defaults are copied from the setup when the step is constructed, so they must
    // be set before the TKoutei is made.
    HVSetUp().KankakuD = 2;
    HVSetUp().KankakuT = 30;
    TKoutei k;
    EXPECT_EQ(k.KankakuD, 2);
    EXPECT_EQ(k.KankakuT, 30);
    EXPECT_EQ(k.TORISUU, 1);
    EXPECT_EQ(k.KB_TehaijyoutaiKbn, -1);
    EXPECT_EQ(k.SagyoColor, 0xFFFFFF);
    EXPECT_TRUE(k.ALLOWMAEDANH && k.ALLOWATODANH);
    EXPECT_DOUBLE_EQ(k.SeizoBucketSyokaritu, 1.0);
    EXPECT_FALSE(k.SaGyoKList);
    // Enabling user code 13 affects only steps made afterwards: the first step has no
    // sub-operation list, the second one has it.
    HVSetUp().SetUserCode(13, true);
    TKoutei withSub;
    EXPECT_TRUE(withSub.SaGyoKList);
}

TEST(KouteiTest, WritersCutCodesAndClearNames)
{
    TPlanTestEnv env;
    // One character outside the BMP, held as a UTF-16 surrogate pair. Appended to "M0012" it makes
    // 7 units against a cut at 6 (as "M0012345" becomes "M00123"), and the whole character is
    // dropped rather than half of it.
    const QString pair = QString::fromUtf16(u"\U00020BB7");
    // Each case binds a writer, its reader and the name field it owns through member pointers,
    // with an input and the value expected after the cut. For example, TantoCode keeps the first
    // ten of "123456789012".
    struct Case {
        const char* what;
        void (TKoutei::*set)(const QString&);
        QString (TKoutei::*get)() const;
        TSlimText TKoutei::*name;
        QString value;
        QString stored;
    } cases[] = {
        {"KikaiCode", &TKoutei::SetKikaiCode, &TKoutei::KikaiCode, &TKoutei::KikaiName, QStringLiteral("M0012345"),
         QStringLiteral("M00123")},
        {"KikaiCode pair", &TKoutei::SetKikaiCode, &TKoutei::KikaiCode, &TKoutei::KikaiName,
         QStringLiteral("M0012") + pair, QStringLiteral("M0012")},
        {"KikaiFukaGr", &TKoutei::SetKikaiFukaGr, &TKoutei::KikaiFukaGr, &TKoutei::KIKAIFUKANM,
         QStringLiteral("KW0123"), QStringLiteral("KW0123")},
        {"TantoFukaGr", &TKoutei::SetTantoFukaGr, &TKoutei::TantoFukaGr, &TKoutei::TANTOFuKANM,
         QStringLiteral("TW01234"), QStringLiteral("TW0123")},
        {"TantoCode", &TKoutei::SetTantoCode, &TKoutei::TantoCode, &TKoutei::TantoName,
         QStringLiteral("123456789012"), QStringLiteral("1234567890")},
        {"SiCode", &TKoutei::SetSiCode, &TKoutei::SiCode, &TKoutei::SiName, QStringLiteral("S00112233"),
         QStringLiteral("S0011223")},
        {"SiWARICD", &TKoutei::SetSiWARICD, &TKoutei::SiWARICD, &TKoutei::SiWARINM, QStringLiteral("W1"),
         QStringLiteral("W1")},
        {"JiguCD", &TKoutei::SetJiguCD, &TKoutei::JiguCD, &TKoutei::JiguNm, QStringLiteral("J123456789"),
         QStringLiteral("J1234567")},
        {"JiguwariGRCD", &TKoutei::SetJiguwariGRCD, &TKoutei::JiguwariGRCD, &TKoutei::JiguwariGRNM,
         QStringLiteral("JW12345678"), QStringLiteral("JW123456")},
    };
    for (const Case& c : cases) {
        TKoutei k;
        // The name is set first, so the test can show that a nonempty code leaves it alone while
        // an empty code clears it.
        k.*c.name = QStringLiteral("name");
        (k.*c.set)(c.value);
        EXPECT_EQ((k.*c.get)(), c.stored) << c.what;
        EXPECT_EQ((k.*c.name).Str(), QStringLiteral("name")) << c.what;
        (k.*c.set)(QString());
        EXPECT_TRUE((k.*c.get)().isEmpty()) << c.what;
        EXPECT_TRUE((k.*c.name).isEmpty()) << c.what << ": an emptied code clears its name";
    }
}

TEST(KouteiTest, ManHourTotalsOnlyClearAndSumInSixtyFourBits)
{
    TPlanTestEnv env;
    TKoutei k;
    k.KEIMAEDANH = 10;
    k.KEIKONAKADANH = 5;
    // A nonzero total does not rewrite the components: KousuK stays 15, the sum of KEIMAEDANH 10
    // and KEIKONAKADANH 5. Only zero clears them.
    k.SetKousuK(120);
    EXPECT_EQ(k.KousuK(), 15);
    EXPECT_EQ(k.KEIMAEDANH, 10);
    k.SetKousuK(0);
    EXPECT_EQ(k.KousuK(), 0);
    EXPECT_EQ(k.KEIMAEDANH, 0);

    // Ten components of 300,000,000 minutes: 3e9 wraps a 32-bit sum.
    for (int* f : {&k.KEIMAEDANH, &k.KEIMUJINH, &k.KEIYUJINH, &k.KEIATODANH, &k.KEINAKADANH, &k.KEIKOMAEDANH,
                   &k.KEIKOMUJINH, &k.KEIKOYUJINH, &k.KEIKOATODANH, &k.KEIKONAKADANH})
        *f = 300000000;
    // The ten components sum to 3,000,000,000, above the 32-bit maximum of 2,147,483,647, so the
    // expected value is 64-bit.
    EXPECT_EQ(k.KousuK(), 3000000000LL);
    // The boundary is between totals of 99,999,999, which passes, and 100,000,000, which fails, as
    // the next lines show.
    EXPECT_FALSE(k.KousuCheck());
    k.SetKousuK(0);
    k.KEIYUJINH = 99999999;
    EXPECT_TRUE(k.KousuCheck());
    k.KEIMUJINH = 1;
    EXPECT_FALSE(k.KousuCheck());

    k.MaedanJ = 1;
    k.AtodanJ = 2;
    // SetKousuJ also ignores a nonzero value: KousuJ reports 3, from MaedanJ 1 plus AtodanJ 2,
    // rather than the 5 passed.
    k.SetKousuJ(5);
    EXPECT_EQ(k.KousuJ(), 3);
    k.SetKousuJ(0);
    EXPECT_EQ(k.KousuJ(), 0);
}

TEST(KouteiTest, PersonExchangeOnlyForOrdinaryAllocation)
{
    TPlanTestEnv env;
    TKoutei k;
    k.SetTANTOGAEKBN(1);
    EXPECT_EQ(k.TANTOGAEKBN(), 1);
    // Switching to wkTadai resets the flag to 0, and while that allocation holds, writing 1 is
    // ignored. Back on wkTujyo the flag can be set again.
    k.SetWaritukeKbn(wkTadai);
    EXPECT_EQ(k.TANTOGAEKBN(), 0);
    k.SetTANTOGAEKBN(1);
    EXPECT_EQ(k.TANTOGAEKBN(), 0);
    k.SetWaritukeKbn(wkTujyo);
    k.SetTANTOGAEKBN(1);
    EXPECT_EQ(k.TANTOGAEKBN(), 1);
}

TEST(KouteiTest, ProcessCodeChangeDropsTheAllocationUnlessUserCode13)
{
    TPlanTestEnv env;
    TKoutei k;
    k.JoutaiKubun = 1;
    // The first code written to an empty step is not a change and keeps JoutaiKubun. Replacing
    // K010 with K020 is a change and resets JoutaiKubun to 0.
    k.SetKouteiCode(QStringLiteral("K010"));
    EXPECT_FALSE(k.KoteiCDChanged()) << "an empty code was changed";
    EXPECT_EQ(k.JoutaiKubun, 1);
    k.SetKouteiCode(QStringLiteral("K020"));
    EXPECT_TRUE(k.KoteiCDChanged());
    EXPECT_EQ(k.JoutaiKubun, 0);

    // With user code 13 on, a step made afterwards keeps JoutaiKubun across the same change.
    HVSetUp().SetUserCode(13, true);
    TKoutei kept;
    kept.SetKouteiCode(QStringLiteral("K010"));
    kept.JoutaiKubun = 1;
    kept.SetKouteiCode(QStringLiteral("K020"));
    EXPECT_EQ(kept.JoutaiKubun, 1);
}

TEST(KouteiTest, OrderStateAndSetCounts)
{
    TPlanTestEnv env;
    TKeikaku plan;
    TBuhin* part = plan.BuhinAdd();
    TKoutei* k = part->KouteiInsL();
    // HState is -1 with no order number and 0 once HHACYUNO is set. It then follows the receiving
    // and inspection kinds: 2 after HNYUKAKBN is 2, and 4 once HKENSYUKBN is also 2.
    EXPECT_EQ(k->HState(), -1);
    k->Hacyu.Edit().HHACYUNO = QStringLiteral("H1");
    EXPECT_EQ(k->HState(), 0);
    k->Hacyu.Edit().HNYUKAKBN = 2;
    EXPECT_EQ(k->HState(), 2);
    k->Hacyu.Edit().HKENSYUKBN = 2;
    EXPECT_EQ(k->HState(), 4);

    // SETSUU 5 with a part quantity of 3 gives 3. With Suryo at 0 the result is 1, also when
    // SETSUU is 0.
    k->SETSUU = 5;
    part->Suryo = 3;
    EXPECT_EQ(k->CalcSetSuu(), 3);
    part->Suryo = 0;
    EXPECT_EQ(k->CalcSetSuu(), 1);
    k->SETSUU = 0;
    EXPECT_EQ(k->CalcSetSuu(), 1);
}

TEST(KouteiTest, FreeingAStepLinkedAcrossPartsLeavesNoReference)
{
    TPlanTestEnv env;
    TKeikaku plan;
    // Two parts with three steps each. GetKoutei takes the part number, then the step number, both
    // counted from 1.
    BuildChainedPlan(plan, 2, 3);
    TKoutei* middle = plan.GetKoutei(1, 2);
    TKoutei* other = plan.GetKoutei(2, 2);
    // Doubly linked on purpose: the readers add links without a duplicate test.
    middle->LinkTo(other);
    middle->LinkTo(other);
    other->LinkTo(middle);
    // The deletion takes the step out of its part, leaving two steps, and out of both link lists
    // of every remaining step in both parts, including the link added twice.
    delete middle;
    EXPECT_EQ(plan.GetBuhin(1)->KouteiCount(), 2);
    for (int b = 1; b <= 2; ++b)
        for (int s = 1; s <= plan.GetBuhin(b)->KouteiCount(); ++s) {
            const TKoutei* k = plan.GetKoutei(b, s);
            EXPECT_FALSE(k->KetugouAList.contains(middle));
            EXPECT_FALSE(k->KetugouBList.contains(middle));
        }
}

TEST(KouteiTest, SubOperationsNumberAndLeaveTheirList)
{
    TPlanTestEnv env;
    HVSetUp().SetUserCode(3, true);
    TKeikaku plan;
    TKoutei* k = plan.BuhinAdd()->KouteiInsL();
    TKoutei twinStep;
    TSagyoKotei* a = k->SagyoKAdd();
    TSagyoKotei* b = k->SagyoKAdd();
    TSagyoKotei* twin = twinStep.SagyoKAdd();
    // Data ties sub-operation a to one in another step; deleting a through SKoteiDel marks that
    // twin with Deleteflg.
    a->Data = twin;
    EXPECT_EQ(b->SeqNo, 2);
    k->SKoteiDel(1);
    EXPECT_TRUE(twin->Deleteflg);
    EXPECT_EQ(k->SagyoKCount(), 1);
    // Sub-operations number from 1 in the order added. After the first is deleted the remaining
    // one becomes 1, and index 2 throws EListError.
    EXPECT_EQ(k->GetSKoutei(1)->SeqNo, 1);
    EXPECT_THROW(k->GetSKoutei(2), EListError);
}

} // namespace
