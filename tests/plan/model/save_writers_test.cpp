// The save writers of the order header, option row, parts, steps and links.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plan/model/keikaku.h"
#include "plan/plan_test_env.h"
#include "platform/datetime.h"

namespace {

// Collects an object's member names in the order the Json iterator yields them, so the ordering
// tests compare both which members are written and their sequence.
std::vector<std::string> Keys(const plat::Json& Object)
{
    std::vector<std::string> keys;
    for (auto it = Object.begin(); it != Object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

class SaveWritersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env = std::make_unique<TPlanTestEnv>();
        Plan = std::make_unique<TKeikaku>();
        Plan->SeizoNo = QStringLiteral("S-1");
    }
    // Releases the plan before the environment, the reverse of SetUp, so the plan never outlives
    // the environment created before it.
    void TearDown() override
    {
        Plan.reset();
        Env.reset();
    }

    // A part gets its number from NewNo right after BuhinAdd; later checks compare "buno" against
    // this No().
    TBuhin* AddPart()
    {
        TBuhin* part = Plan->BuhinAdd();
        part->NewNo();
        return part;
    }

    std::unique_ptr<TPlanTestEnv> Env;
    std::unique_ptr<TKeikaku> Plan;
};

TEST_F(SaveWritersTest, PartStateFollowsItsSteps)
{
    struct TCase
    {
        std::vector<int> States;
        int JKbn;
    };
    // Each case pairs step states with the part's expected "jkbn": all steps at 4 give 4, no steps
    // give 0, a mix holding a 4 gives 2 even beside a 0 ({4, 0}), {3, 1} gives 1 and {0, 2} gives
    // 0.
    const TCase cases[] = {{{4, 4, 1}, 2}, {{3, 1}, 1}, {{4, 4, 4}, 4}, {{}, 0}, {{0, 2}, 0}, {{4, 0}, 2}};
    for (const TCase& c : cases) {
        TBuhin* part = AddPart();
        // Each KouteiInsL call appends a fresh step to the part, which is why "kouteisuu" equals
        // the number of states set.
        for (int s : c.States)
            part->KouteiInsL()->JoutaiKubun = static_cast<qint16>(s);
        // The argument is written as the part's "buseqno", as the later ToJson(3) giving 3 shows.
        const plat::Json o = part->ToJson(1);
        EXPECT_EQ(o["jkbn"], c.JKbn) << ::testing::PrintToString(c.States);
        EXPECT_EQ(o["kouteisuu"], static_cast<int>(c.States.size()));
    }
}

TEST_F(SaveWritersTest, PartMembersInTableOrderWithItsTextRules)
{
    TBuhin* part = AddPart();
    // Empty code, name and parent number are treated differently: "bucd" becomes null while "bunm"
    // and "oyabuban" stay empty strings, and the one-space "buban" is sent untrimmed.
    part->BuhinCode.clear();
    part->BuhinName.clear();
    part->OyaBuban.clear();
    part->Bangou = QStringLiteral(" ");
    part->FUpdSeqKey = 7;
    part->Suryo = 2.5;
    part->Nouki = plat::EncodeDateTime(2026, 3, 5, 17, 30, 15, 0);
    // Three steps are added, two with a SaichiEd; "saichiymde" takes the later one, March 4 08:00,
    // and the third step's unset date does not replace it.
    part->KouteiInsL()->SaichiEd = plat::EncodeDateTime(2026, 3, 2, 8, 0, 0, 0);
    part->KouteiInsL()->SaichiEd = plat::EncodeDateTime(2026, 3, 4, 8, 0, 0, 0);
    part->KouteiInsL();
    const plat::Json o = part->ToJson(3);
    const std::vector<std::string> expected = {
        "updseqkey", "optseqkey", "buno", "buseqno", "jkbn", "bucd", "buban", "bunm", "oyabuban", "lotsuryo",
        "suryo", "zaisitucd", "zaisitu", "bucyakuymd", "bunoukiymd", "zuban", "zuban2", "buyuusendo", "denflg",
        "denkyokuoyabuno", "kouteisuu", "bikou", "boption1", "boption2", "boption3", "boption4", "boption5",
        "boption6", "boption7", "boption8", "sagyocd", "sagyonm", "furyobumoncd", "furyobumon", "ksizew",
        "ksized", "ksizeh", "msizep", "msizel", "sizebikou", "furyocd", "furyonm", "bsyubetucd", "bsyubetunm",
        "bukbn", "syanikbn", "image", "excelfile", "clearance", "layout", "gkseqno", "kanryoflg", "saichiymde",
        "printoutflg"};
    EXPECT_EQ(Keys(o), expected);
    EXPECT_EQ(o["bunm"], "");
    EXPECT_EQ(o["oyabuban"], "");
    EXPECT_TRUE(o["bucd"].is_null());
    EXPECT_EQ(o["buban"], " ");
    EXPECT_EQ(o["buseqno"], 3);
    EXPECT_EQ(o["updseqkey"], 7);
    EXPECT_EQ(o["buno"], part->No());
    EXPECT_EQ(o["suryo"], 2.5);
    EXPECT_EQ(o["bunoukiymd"], "2026-03-05 17:30:15");
    // An unset start date is written as null, while the set delivery date is formatted as
    // "YYYY-MM-DD HH:MM:SS".
    EXPECT_TRUE(o["bucyakuymd"].is_null());
    EXPECT_EQ(o["saichiymde"], "2026-03-04 08:00:00");
    EXPECT_EQ(o["gkseqno"], 0);
    // A part with no steps has no latest date to send, so "saichiymde" is null.
    EXPECT_TRUE(AddPart()->ToJson(1)["saichiymde"].is_null());
}

TEST_F(SaveWritersTest, PartSendsItsCandidateEvenWhenReleased)
{
    TBuhin* part = AddPart();
    THVGaicyuKouhoData* candidate = Plan->GaicyuKouhoManager()->AddGaicyuKouhoData();
    candidate->SetGKSEQNO(31);
    // Marking the candidate as released still leaves its number 31 on the part, unlike the header,
    // which sends 0 for a released candidate.
    candidate->KaijyoFlg = true;
    part->GaicyuKouhoData = candidate;
    candidate->AddTarget(part);
    EXPECT_EQ(part->ToJson(1)["gkseqno"], 31);
}

TEST_F(SaveWritersTest, StepManHoursByKind)
{
    TKoutei* k = AddPart()->KouteiInsL();
    k->KEIKOMAEDANH = 1;
    k->KEIKOYUJINH = 2;
    k->KEIKOMUJINH = 3;
    k->KEIKOATODANH = 4;
    k->KEIKONAKADANH = 5;
    k->KEIMAEDANH = 6;
    k->KEIYUJINH = 7;
    k->KEIMUJINH = 8;
    k->KEIATODANH = 9;
    k->KEINAKADANH = 10;
    const char* names[] = {"keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh", "keikonakadanh",
                           "keimaedanh",   "keiyujinh",   "keimujinh",   "keiatodanh",   "keinakadanh"};
    struct TCase
    {
        TWaritukeKbn Kind;
        int TadaiSet;
        std::vector<int> Sent;
    };
    // With all ten hours set to 1 to 10, the multi-machine kind and any kind with TADAISETKBN 1
    // send all ten; the normal and continuous kinds with 0 send only the first four and zero the
    // other six.
    const TCase cases[] = {
        {wkTadai, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {wkTujyo, 0, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {wkTujyo, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {wkRenzoku, 0, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        k->SetWaritukeKbn(c.Kind);
        k->TADAISETKBN = c.TadaiSet;
        const plat::Json o = k->ToJson(1);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(o[names[i]], c.Sent[i]) << names[i] << " kind " << c.Kind << " set " << c.TadaiSet;
        // "kousuu" stays 3 in every case, whatever the allocation kind sends for the hours.
        EXPECT_EQ(o["kousuu"], 3);
    }
}

TEST_F(SaveWritersTest, StepDateBlockByFirstMatchingCase)
{
    TKoutei* k = AddPart()->KouteiInsL();
    const auto day = [](int d, int h) { return plat::EncodeDateTime(2026, 4, d, h, 0, 0, 0); };
    k->JissekiSt = day(1, 8);
    k->JissekiEd = day(2, 17);
    k->KeikakuSt = day(3, 8);
    k->KeikakuMd = day(3, 9);
    k->KeikakuEd = day(4, 17);
    k->kkikaiSt = day(3, 10);
    k->kKikaiEd = day(4, 12);
    k->kAtodanSt = day(4, 13);
    const std::vector<std::string> dateKeys = {"jymds",      "jymde",      "jmaeymde",     "jatoymds",
                                               "kakoudasiymd", "kakouagariymd", "jkikaiymds", "jkikaiymde"};
    // Keeps only the date members, in the order they were written, so each case checks both which
    // dates appear and their order.
    const auto block = [&](const plat::Json& o) {
        std::vector<std::string> present;
        for (const std::string& key : Keys(o))
            if (std::find(dateKeys.begin(), dateKeys.end(), key) != dateKeys.end())
                present.push_back(key);
        return present;
    };

    // Actual results win over a fixed allocation.
    k->JisekiFlg = true;
    // Actual results come first: "jymds" and "jatoymds" both take JissekiSt (April 1 08:00) and
    // "jmaeymde" takes JissekiEd (April 2 17:00), with no machine dates.
    k->WaritukeKotei = 1;
    plat::Json o = k->ToJson(1);
    EXPECT_EQ(block(o), (std::vector<std::string>{"jymds", "jymde", "jmaeymde", "jatoymds"}));
    EXPECT_EQ(o["jymds"], "2026-04-01 08:00:00");
    EXPECT_EQ(o["jmaeymde"], "2026-04-02 17:00:00");
    EXPECT_EQ(o["jatoymds"], "2026-04-01 08:00:00");
    EXPECT_EQ(o["jisekiflg"], 1);

    // A fixed allocation.
    k->JisekiFlg = false;
    // Without results, the fixed allocation sends KeikakuEd as "jymde" (April 4 17:00), KeikakuMd
    // as "jmaeymde" and kAtodanSt as "jatoymds", and adds the two machine dates.
    o = k->ToJson(1);
    EXPECT_EQ(block(o),
              (std::vector<std::string>{"jymds", "jymde", "jkikaiymds", "jkikaiymde", "jmaeymde", "jatoymds"}));
    EXPECT_EQ(o["jymde"], "2026-04-04 17:00:00");
    EXPECT_EQ(o["jmaeymde"], "2026-04-03 09:00:00");
    EXPECT_EQ(o["jatoymds"], "2026-04-04 13:00:00");

    // An outsourced fixed step also sends its out and back dates.
    k->SetWaritukeKbn(wkSiireGaicyu);
    // The outsourced kind adds "kakoudasiymd" from KeikakuSt and "kakouagariymd" from KeikakuEd,
    // placed before the machine dates.
    o = k->ToJson(1);
    EXPECT_EQ(block(o), (std::vector<std::string>{"jymds", "jymde", "kakoudasiymd", "kakouagariymd", "jkikaiymds",
                                                  "jkikaiymde", "jmaeymde", "jatoymds"}));
    EXPECT_EQ(o["kakoudasiymd"], "2026-04-03 08:00:00");
    EXPECT_EQ(o["kakouagariymd"], "2026-04-04 17:00:00");

    // Neither: the two dates as null and nothing else of the block.
    k->WaritukeKotei = 0;
    // With neither results nor a fixed allocation, only the two null dates remain, even though the
    // outsourced kind is still set.
    o = k->ToJson(1);
    EXPECT_EQ(block(o), (std::vector<std::string>{"jymds", "jymde"}));
    EXPECT_TRUE(o["jymds"].is_null());
    EXPECT_TRUE(o["jymde"].is_null());
}

TEST_F(SaveWritersTest, StepMembersInTableOrder)
{
    TBuhin* part = AddPart();
    part->KouteiInsL();
    TKoutei* k = part->KouteiInsL();
    k->NewKMSEQNO(12345);
    // A negative unit code is sent as 0, while 3 is sent unchanged; an empty person code is sent
    // as null.
    k->HACYUTANICD = -1;
    k->WakuEd = plat::EncodeDateTime(2026, 5, 1, 0, 0, 0, 0);
    k->SetTantoCode(QString());
    const plat::Json o = k->ToJson(2);
    const std::vector<std::string> expected = {
        "sagyosijino", "kmseqno", "buno", "koteino", "koteiseqno", "keikoteicd", "sagyocd", "furyocd", "keikbn",
        "waritukekbn", "jkbn", "tadaisetkbn", "keikomaedanh", "keikoyujinh", "keikomujinh", "keikoatodanh",
        "keikonakadanh", "keimaedanh", "keiyujinh", "keimujinh", "keiatodanh", "keinakadanh", "keikakunisuu",
        "blocknisuu", "jikankakud", "jikankakuh", "jiokurisuryo", "tadaimin", "tadaimax", "setsuryo", "kikaicd",
        "tantocd", "jigucd", "kikaiwarigr", "tantowarigr", "sicd", "siwaricd", "knaiyou", "bikou", "wakuymds",
        "wakuymde", "sagyowakuymd", "saisouymds", "saisouymde", "saichiymds", "saichiymde", "option1", "option2",
        "option3", "koteicyakuymd", "koteinoukiymd", "optionfile1", "optionfile2", "optionfile3", "hacyusuryo",
        "hacyutanka", "hacyukin", "hacyutanicd", "hacyutani", "kousuu", "tantogaekbn", "warikokbn", "jisekiflg",
        "jymds", "jymde", "ratecd", "fchacyutanka", "fchacyukin", "convrate", "ratecalckbn1", "ratecalckbn2",
        "ratecalckbn3", "hacyuno", "hacyuymd", "motoseizono", "motobuno", "motokoteino", "criticalflg", "grseqno",
        "junfudogrseqno", "renzokukkbn", "renzokukoteino", "kanryoflg", "grouptitle", "groupmark", "optionflg1",
        "optionflg2", "optionflg3", "qtx4500key"};
    EXPECT_EQ(Keys(o), expected);
    // The work-order number derives from the step id: 12345 gives 123457.
    EXPECT_EQ(o["sagyosijino"], 123457);
    EXPECT_EQ(o["kmseqno"], 12345);
    EXPECT_EQ(o["buno"], part->No());
    EXPECT_EQ(o["koteino"], k->No());
    EXPECT_EQ(o["koteiseqno"], 2);
    EXPECT_EQ(o["hacyutanicd"], 0);
    EXPECT_TRUE(o["tantocd"].is_null());
    EXPECT_TRUE(o["keikoteicd"].is_null());
    // "sagyowakuymd" repeats the frame end date.
    EXPECT_EQ(o["sagyowakuymd"], o["wakuymde"]);
    EXPECT_EQ(o["wakuymde"], "2026-05-01 00:00:00");
    k->HACYUTANICD = 3;
    EXPECT_EQ(k->ToJson(2)["hacyutanicd"], 3);
}

TEST_F(SaveWritersTest, WorkOrderNumberIn64Bits)
{
    // Each number is ten times the id plus one final digit (7, 7, 4 and 9 here); from id 214748365
    // the result exceeds 2147483647, so it is read back as a 64-bit integer.
    const std::pair<int, std::int64_t> cases[] = {
        {0, 0}, {12345, 123457}, {214748364, 2147483647LL}, {214748365, 2147483654LL}, {999999999, 9999999999LL}};
    TKoutei* k = AddPart()->KouteiInsL();
    for (const auto& [id, number] : cases) {
        EXPECT_EQ(TKoutei::SagyoSijiNo(id), number) << id;
        k->NewKMSEQNO(id);
        EXPECT_EQ(k->ToJson(1)["sagyosijino"].get<std::int64_t>(), number) << id;
    }
}

TEST_F(SaveWritersTest, HeaderKeihIsTheRemainderOfA64BitTotal)
{
    // An empty plan sends zero hours and zero parts.
    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("S-1"))["keih"], 0);
    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("S-1"))["busuu"], 0);

    TBuhin* part = AddPart();
    // 100000123 minutes leave 123, the remainder after dividing by 100000000.
    part->KouteiInsL()->KEIKOMAEDANH = 100000123;
    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("S-1"))["keih"], 123);

    Plan->Clear();
    TBuhin* a = AddPart();
    TBuhin* b = AddPart();
    // Twenty-two steps, alternating between b and a, each carry 99999999, a total of 2199999978
    // that would overflow 32 bits; the remainder after 21 times 100000000 is 99999978.
    for (int i = 0; i < 22; ++i)
        (i % 2 ? a : b)->KouteiInsL()->KEIKOYUJINH = 99999999;
    EXPECT_EQ(Plan->SaveKEIH(), 99999978);
    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("S-1"))["keih"], 99999978);
    // Clear emptied the earlier part, so only the two new parts are counted.
    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("S-1"))["busuu"], 2);
}

TEST_F(SaveWritersTest, HeaderSendsItsWrittenColumnsInColumnOrder)
{
    Plan->Hinmei1 = QStringLiteral("Housing");
    Plan->KOUTEIINPYMD = plat::EncodeDateTime(2026, 1, 2, 3, 4, 5, 0);
    Plan->SVKOUTEIINPYMD = 0;
    Plan->Cyakusyu = plat::EncodeDateTime(2026, 2, 1, 0, 0, 0, 0);
    Plan->SuuRyo = 3;
    Plan->Coef = 90;
    // The argument, not SeizoNo, is written as "seizono"; "hinnm2" is sent as an empty string and
    // the unset "jyuymd" as null.
    const plat::Json o = Plan->SeizoMstToJson(QStringLiteral("OTHER"));
    const std::vector<std::string> expected = {
        "seizono", "hinnm1", "hinnm2", "katacd", "tokuicd", "seikyutokuicd", "jyuno", "tantocd", "hinsyucd",
        "eigyotantocd", "sekkeitantocd", "seizotantocd", "kyakuhinban", "mh", "keih", "yuusendo", "busuu",
        "bulastno", "jyuymd", "syutuzuymd", "kouteiinpymd", "cyakuymd", "knoukiymd", "enoukiymd", "kanryoymd",
        "kensyuymd", "seizokbn", "seizokaisuu", "katabunruicd", "zuban", "jyukin", "mkin", "jkakaku", "mno",
        "busize", "suryo", "kansetukbn", "imageno", "memo00", "memo01", "memo02", "memo03", "memo04", "userno1",
        "userno2", "userno3", "userno4", "userno5", "userno6", "userco1", "userco2", "userco3", "userco4",
        "userco5", "userco6", "longmemo00", "nyuryokukbn1", "nyuryokukbn2", "nyuryokukbn3", "optionfile1",
        "optionfile2", "optionfile3", "option1", "option2", "option3", "option4", "option5", "optionnum1",
        "optionnum2", "optionnum3", "optiondate1", "optiondate2", "optiondate3", "zangyolevel", "systemoption",
        "bikou", "memo", "oyaseizono", "oyaflg", "kyusyutsukbn", "spareflg", "kisyucd", "seihincd", "koteipcd",
        "gkseqno", "bumoncd", "coef"};
    EXPECT_EQ(Keys(o), expected);
    EXPECT_EQ(o["seizono"], "OTHER");
    EXPECT_EQ(o["hinnm1"], "Housing");
    EXPECT_EQ(o["hinnm2"], "");
    EXPECT_TRUE(o["jyuymd"].is_null());
    EXPECT_EQ(o["cyakuymd"], "2026-02-01 00:00:00");
    EXPECT_EQ(o["kouteiinpymd"], "2026-01-02 03:04:05");
    // The quantity is dumped as the integer text "3".
    EXPECT_EQ(plat::JsonDump(o["suryo"]), "3");
    EXPECT_EQ(o["coef"], 90);
    // Writing the header copies KOUTEIINPYMD into SVKOUTEIINPYMD.
    EXPECT_EQ(Plan->SVKOUTEIINPYMD, Plan->KOUTEIINPYMD);

    // The site switch adds the three later option dates, null when zero.
    HVSetUp().SetUserCode(100, true);
    Plan->OptDate5 = plat::EncodeDateTime(2026, 6, 1, 0, 0, 0, 0);
    const plat::Json on = Plan->SeizoMstToJson(QStringLiteral("S-1"));
    ASSERT_TRUE(on.contains("optiondate4"));
    EXPECT_TRUE(on["optiondate4"].is_null());
    EXPECT_EQ(on["optiondate5"], "2026-06-01 00:00:00");
    EXPECT_TRUE(on["optiondate6"].is_null());
    EXPECT_FALSE(o.contains("optiondate4"));
}

TEST_F(SaveWritersTest, HeaderParentFlagAndCandidate)
{
    struct TCase
    {
        QString Oya;
        int Flag;
    };
    // "oyaflg" is 1 for an empty or blank parent and for one equal to the plan's own "S-1", even
    // though "X" is passed; "S-2" and " S-1" with a leading space give 0.
    for (const TCase& c : {TCase{QString(), 1}, TCase{QStringLiteral("   "), 1}, TCase{QStringLiteral("S-1"), 1},
                           TCase{QStringLiteral("S-2"), 0}, TCase{QStringLiteral(" S-1"), 0}}) {
        Plan->OYASEIZONO = c.Oya;
        EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("X"))["oyaflg"], c.Flag) << c.Oya.toStdString();
    }

    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("X"))["gkseqno"], 0);
    THVGaicyuKouhoData* candidate = Plan->GaicyuKouhoManager()->AddGaicyuKouhoData();
    candidate->SetGKSEQNO(44);
    Plan->GaicyuKouhoData = candidate;
    candidate->AddTarget(Plan.get());
    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("X"))["gkseqno"], 44);
    // On the header a released candidate is sent as 0, unlike on a part.
    candidate->KaijyoFlg = true;
    EXPECT_EQ(Plan->SeizoMstToJson(QStringLiteral("X"))["gkseqno"], 0);
}

TEST_F(SaveWritersTest, OptionRowHasFourMembers)
{
    Plan->SeizoColor = 0x00FF00;
    Plan->KanryoFlg = 1;
    Plan->KeizanH = 480;
    // An empty order number is written as an empty string, not null.
    const plat::Json o = Plan->SeizoOptToJson(QString());
    EXPECT_EQ(Keys(o), (std::vector<std::string>{"seizono", "keizanh", "kanryoflg", "color"}));
    EXPECT_EQ(o["seizono"], "");
    EXPECT_EQ(o["keizanh"], 480);
    EXPECT_EQ(o["kanryoflg"], 1);
    EXPECT_EQ(o["color"], 0x00FF00);
}

TEST_F(SaveWritersTest, LinkUsesPositions)
{
    TBuhin* a = AddPart();
    TBuhin* b = AddPart();
    a->KouteiInsL()->NewKMSEQNO(11);
    TKoutei* from = a->KouteiInsL();
    from->NewKMSEQNO(12);
    TKoutei* to = b->KouteiInsL();
    to->NewKMSEQNO(21);
    // Stable numbers that differ from the positions.
    from->FKoteiNo = 9;
    to->FKoteiNo = 8;
    // The link sends each step's kmseqno but 1-based positions for the step and part, ignoring
    // FKoteiNo: from is the second step of the first part, to is the first step of the second
    // part.
    const plat::Json o = from->LinkToJson(to);
    EXPECT_EQ(Keys(o), (std::vector<std::string>{"motokmseqno", "motokoteino", "motobuno", "sakikmseqno",
                                                 "sakikoteino", "sakibuno"}));
    EXPECT_EQ(o["motokmseqno"], 12);
    EXPECT_EQ(o["motokoteino"], 2);
    EXPECT_EQ(o["motobuno"], 1);
    EXPECT_EQ(o["sakikmseqno"], 21);
    EXPECT_EQ(o["sakikoteino"], 1);
    EXPECT_EQ(o["sakibuno"], 2);
}

} // namespace
