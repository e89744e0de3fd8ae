/*
 * Checks the kotei library's plain helpers against fixed expectations: the two-way map between
 * master kinds and their table and key-column names, the integer, text and variant conversions,
 * the tab-separated line reader, and gloKoteiLib_GetMaxLength. The length tests run inside a
 * TKoteiTestEnv fixture member, which supplies resource texts, records message boxes and clears
 * the customer switches. They swap the item-setting manager through ItemSetMstManagerFactory. The
 * fixture constructor and TKoteiTestEnv::Reset free the cached manager and clear the factory, so a
 * factory is assigned after them. A length's source comes back through an int out-parameter: in
 * these cases 1 when the built-in table's length stands, 2 when the item-setting master's does,
 * and 3 when a customer switch's does.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <QVariant>

#include <vector>

#include "common/item_set_mst.h"
#include "common/kotei_lib.h"
#include "kotei_test_env.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace {

// ---- Master map -------------------------------------------------------------------

struct MasterCase
{
    THVMasterType Kind;
    const char* Table;
    const char* Key;
};

// Listed in enum order: the first test requires entry i to hold the kind with ordinal i and the
// count to equal THVMasterTypeCount, so a new kind needs its row at its ordinal. An empty table
// and key mark kinds the map gives no table for, such as hvmstKikaiTbl.
const std::vector<MasterCase> kMasters = {
    {hvmstNone, "", ""},
    {hvmstBuhinMst, "BUHINMST", "BUCD"},
    {hvmstBuhinGR, "BUHINGRMST", "BUGRCD"},
    {hvmstBumonMst, "BUMONMST", "BUMONCD"},
    {hvmstGHimokuMst, "GHIMOKUMST", "GHIMOKUCD"},
    {hvmstHinsyuMst, "HINSYUMST", "MCODE"},
    {hvmstJiguMst, "JIGUMST", "JIGUCD"},
    {hvmstJiguTbl, "JIGUTBL", "JIGUTBL"},
    {hvmstKataMst, "KANAGATAMST", "KATACD"},
    {hvmstKikaiMst, "KIKAIMST", "KIKAICD"},
    {hvmstKikaiGR, "KIKAIGRMST", "KIKAIGRCD"},
    {hvmstKikaiTbl, "", ""},
    {hvmstKKamoku, "KBKKAMOKUMST", "KKAMOKUCD"},
    {hvmstKouteiG, "KOUTEIGMST", "GKOTEICD"},
    {hvmstKouteiK, "KOUTEIKMST", "KEIKOTEICD"},
    {hvmstKouteiC, "KOUTEICMST", "CYUNITEICD"},
    {hvmstKouteiD, "KOUTEIDMST", "DAINITEICD"},
    {hvmstRateMst, "RATEMST", "RATECD"},
    {hvmstSeizoKbn, "SEIZOKBNMST", "SEIZOKBN"},
    {hvmstSeizoMst, "SEIZOMST", "SEIZONO"},
    {hvmstSiireMst, "SIIREMST", "SICD"},
    {hvmstTantoMst, "TANTOMST", "TANTOCD"},
    {hvmstTantoGR, "TANTOGRMST", "TANTOGRCD"},
    {hvmstTantoTbl, "TANTOTBL", "TANTOTBL"},
    {hvmstTokuiMst, "TOKUIMST", "TOKUICD"},
    {hvmstBuhinSyubetu, "KBBSYUBETUMST", "BSYUBETUCD"},
    {hvmstFuryoMst, "FURYOMST", "FURYOCD"},
    {hvmstSagyoMst, "SAGYOMST", "SAGYOCD"},
    {hvmstZaisitu, "ZAISITUMST", "ZAISITUCD"},
    {hvmstMakerMst, "MAKERMST", "MAKERCD"},
    {hvmstTaniMst, "TANNIMST", "TANICD"},
    {hvmstZeiritu, "ZEIRITUMST", "SHOUHIZEICD"},
    {hvmstKataClassA, "KATABUNRUIAMST", "KATABUNRUIACD"},
    {hvmstKataClassB, "KATABUNRUIBMST", "KATABUNRUIBCD"},
    {hvmstKataClassC, "KATABUNRUICMST", "KATABUNRUICD"},
    {hvmstSaveTag, "", ""},
};

TEST(KoteiLibMasterMap, EveryKindHasItsTableAndKeyColumn)
{
    ASSERT_EQ(static_cast<int>(kMasters.size()), THVMasterTypeCount);
    for (int i = 0; i < THVMasterTypeCount; ++i) {
        const MasterCase& c = kMasters[static_cast<size_t>(i)];
        SCOPED_TRACE(c.Table);
        ASSERT_EQ(static_cast<int>(c.Kind), i) << "the kinds keep their ordinals";
        EXPECT_EQ(gloKoteiLib_GetMasterTableName(c.Kind, false), QString::fromLatin1(c.Table));
        EXPECT_EQ(gloKoteiLib_GetMasterTableName(c.Kind, true), QString::fromLatin1(c.Key));
    }
}

TEST(KoteiLibMasterMap, TableNamesMapBackExactlyAndCaseSensitively)
{
    for (const MasterCase& c : kMasters) {
        // Three kinds share the empty name, so it cannot map back to one kind; those rows are
        // skipped.
        if (*c.Table == 0)
            continue;
        SCOPED_TRACE(c.Table);
        EXPECT_EQ(gloKoteiLib_GetMasterType(QString::fromLatin1(c.Table)), c.Kind);
        // Lower-casing shows the lookup is case-sensitive; every table name here is upper-case.
        EXPECT_EQ(gloKoteiLib_GetMasterType(QString::fromLatin1(c.Table).toLower()), hvmstNone);
    }
    // Surrounding spaces do not match, and neither do key-column names or a name absent from the
    // table.
    for (const char* other : {"", "tantomst", "TANTOMST ", " TANTOMST", "BUCD", "KATABUNRUICCD", "NAMEMST"})
        EXPECT_EQ(gloKoteiLib_GetMasterType(QString::fromLatin1(other)), hvmstNone) << other;
    // One past the last ordinal yields an empty string rather than a throw.
    EXPECT_EQ(gloKoteiLib_GetMasterTableName(static_cast<THVMasterType>(THVMasterTypeCount), false), QString());
}

// ---- Conversions --------------------------------------------------------------------

TEST(KoteiLibConversions, StoredIntegersBecomeEnumerations)
{
    struct Case
    {
        int Value;
        TZaikoStatus Zaiko;
        TBuseqType Buseq;
        TWaritukeKbn Wari;
        int Tori;
    };
    // Read across a row: -1 and 6 fall outside every range and give each enumeration's default and
    // a Tori kind of 0. Stock status knows only 1 and 2, the sequence 1 to 5, and the allocation 1
    // to 4, while the Tori kind passes 0 to 5 through unchanged.
    const Case cases[] = {
        {-1, zsEmpty, bstNone, wkTujyo, 0},
        {0, zsEmpty, bstNone, wkTujyo, 0},
        {1, zsShort, bst1st, wkTadai, 1},
        {2, zsEnough, bst2nd, wkSiireGaicyu, 2},
        {3, zsEmpty, bst3rd, wkRenzoku, 3},
        {4, zsEmpty, bst4th, wkKorogasi, 4},
        {5, zsEmpty, bst5th, wkTujyo, 5}, // 5 never reads back as bucket allocation
        {6, zsEmpty, bstNone, wkTujyo, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(gloKoteiLib_IntToZaikoStatus(c.Value), c.Zaiko);
        EXPECT_EQ(gloKoteiLib_IntToBuseqType(c.Value), c.Buseq);
        EXPECT_EQ(gloKoteiLib_IntToWaritukeKbn(c.Value), c.Wari);
        EXPECT_EQ(gloKoteiLib_IntToToriKbn(c.Value), c.Tori);
    }
}

TEST(KoteiLibConversions, HhmmBecomesATimeOfDay)
{
    // The integer is HHMM: 930 splits into hour 9 and minute 30.
    EXPECT_DOUBLE_EQ(gloKoteiLib_IntToTime(930), plat::EncodeTime(9, 30, 0));
    EXPECT_DOUBLE_EQ(gloKoteiLib_IntToTime(0), 0.0);
    EXPECT_DOUBLE_EQ(gloKoteiLib_IntToTime(2359), plat::EncodeTime(23, 59, 0));
    // 960 has minute 60 and 2400 has hour 24, both out of range; a negative value throws too.
    for (int bad : {960, 2400, -5})
        EXPECT_THROW(gloKoteiLib_IntToTime(bad), EConvertError) << bad;
}

TEST(KoteiLibConversions, TextAndVariantConversions)
{
    EXPECT_EQ(gloKoteiLib_StrToIntDef0(QStringLiteral("42")), 42);
    EXPECT_EQ(gloKoteiLib_StrToIntDef0(QStringLiteral("-7")), -7);
    // Only whole integers parse; anything else, the empty string included, gives 0 rather than an
    // error.
    EXPECT_EQ(gloKoteiLib_StrToIntDef0(QStringLiteral("4.2")), 0);
    EXPECT_EQ(gloKoteiLib_StrToIntDef0(QString()), 0);

    EXPECT_EQ(gloKoteiLib_VarToStr(QVariant()), QString());
    EXPECT_EQ(gloKoteiLib_VarToStr(QVariant(12)), QStringLiteral("12"));
    EXPECT_EQ(gloKoteiLib_VarToStr(QVariant(QStringLiteral("abc"))), QStringLiteral("abc"));
    // Booleans come out capitalised, as True.
    EXPECT_EQ(gloKoteiLib_VarToStr(QVariant(true)), QStringLiteral("True"));
}

// ---- Tab-separated lines -----------------------------------------------------------

TEST(KoteiLibReadTabLine, SplitsOneLineAndAdvances)
{
    // Positions are 1-based. The first line occupies 1 to 4 and its CR LF 5 and 6, so the next
    // line starts at 7.
    const QString text = QStringLiteral("A\t\tC\r\nnext\tline");
    {
        // The list's size fixes how many columns are kept; the stale values show whether each slot
        // is overwritten.
        QStringList fields{QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old")};
        int pos = 1;
        ASSERT_TRUE(gloKoteiLib_ReadTabLine(text, pos, fields));
        EXPECT_EQ(fields, (QStringList{QStringLiteral("A"), QString(), QStringLiteral("C")}));
        EXPECT_EQ(pos, 7);
        EXPECT_EQ(text.at(pos - 1), u'n');
        ASSERT_TRUE(gloKoteiLib_ReadTabLine(text, pos, fields));
        // The second line has two columns, so the third slot is emptied instead of keeping C.
        EXPECT_EQ(fields, (QStringList{QStringLiteral("next"), QStringLiteral("line"), QString()}));
        // The last line ends without a line break, so pos becomes text.size() + 1, here 16 for a
        // 15-character text.
        EXPECT_EQ(pos, text.size() + 1);
        // One past the end: nothing is read and nothing changes.
        EXPECT_FALSE(gloKoteiLib_ReadTabLine(text, pos, fields));
        EXPECT_EQ(fields, (QStringList{QStringLiteral("next"), QStringLiteral("line"), QString()}));
        EXPECT_EQ(pos, text.size() + 1);
    }
    {
        QStringList fields{QString(), QString()};
        int pos = 1;
        ASSERT_TRUE(gloKoteiLib_ReadTabLine(text, pos, fields));
        // The list is neither grown nor shrunk to the line's column count, yet pos still passes
        // the whole line.
        EXPECT_EQ(fields, (QStringList{QStringLiteral("A"), QString()})) << "the third column is dropped";
        EXPECT_EQ(pos, 7);
    }
    {
        QStringList fields{QString()};
        int pos = 1;
        // A lone CR does not end the line here; it is dropped along with the other control
        // character.
        ASSERT_TRUE(gloKoteiLib_ReadTabLine(QStringLiteral("x\x01y\rz"), pos, fields));
        EXPECT_EQ(fields.at(0), QStringLiteral("xyz")) << "control characters are dropped";
    }
}

// ---- Field lengths -------------------------------------------------------------------

class KoteiLibMaxLength : public ::testing::Test
{
protected:
    // Wraps the four-argument overload, which also writes the source of the length into FSource.
    int Length(const char* keyword, const char* table = "", int mode = 0)
    {
        return gloKoteiLib_GetMaxLength(FSource, QString::fromLatin1(keyword), QString::fromLatin1(table), mode);
    }

    TKoteiTestEnv Env;
    // Starts at -1, so a lookup that never set the source would show.
    int FSource = -1;
};

TEST_F(KoteiLibMaxLength, BuiltInTableWithoutSwitchesOrMaster)
{
    struct Case
    {
        const char* Keyword;
        const char* Table;
        int Length;
    };
    // Each of these keywords has a fixed length in the built-in table; USERCO3 has one only with
    // the exact table name SEIZOMST.
    const Case cases[] = {
        {"ZAISITUCD", "", 3},      {"BUCD", "", 6},          {"BSYUBETUCD", "", 6},
        {"HACYUTANI", "", 8},      {"JIGUCD", "", 8},        {"SICD", "", 10},
        {"KIKAICD", "", 12},       {"SIMAGENO", "", 16},     {"SEIZONO", "", 20},
        {"BOPTION", "", 20},       {"BOPTION8", "", 20},     {"KOPTION3", "", 20},
        {"USERCO3", "SEIZOMST", 20}, {"BUMONNM", "", 24},    {"BUNM", "", 30},
        {"BZUBAN2", "", 30},       {"JISEKIBIKOU", "", 40},  {"KOUNYUHINKATA", "", 60},
        {"KOPTIONFILE2", "", 255}, {"BUHINMEMO", "", 2000},  {"TANTOCD", "", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keyword);
        EXPECT_EQ(Length(c.Keyword, c.Table), c.Length);
        EXPECT_EQ(FSource, MaxLengthSourceTable);
    }
    // Known keywords raise no message box.
    EXPECT_TRUE(Env.Dialogs().Calls().empty());
    // TANTOCD follows the settings' operator-code length: 6 as the fixture sets it, 10 once it
    // changes. The two-argument overload gives the length without a source.
    HVSetUp().TantoCDLength = 10;
    EXPECT_EQ(gloKoteiLib_GetMaxLength(QStringLiteral("TANTOCD"), QString()), 10);
}

TEST_F(KoteiLibMaxLength, UndefinedKeywordShowsAnInformationBoxAndGivesMinusOne)
{
    // Unknown keywords, USERCO3 without its exact table, and keywords in lower case all count as
    // undefined, so keywords and tables are matched case-sensitively.
    for (const auto& [keyword, table] : std::vector<std::pair<const char*, const char*>>{
             {"BOPTION1", ""}, {"SOPTION1", ""}, {"USERCO3", ""}, {"USERCO3", "seizomst"}, {"seizono", ""}}) {
        SCOPED_TRACE(keyword);
        Env.Dialogs().Clear();
        EXPECT_EQ(Length(keyword, table), -1);
        EXPECT_EQ(FSource, MaxLengthSourceTable);
        // Exactly one information box per undefined keyword, naming the keyword in its text.
        const auto boxes = Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Box.Type, plat::TMsgDlgType::mtInformation);
        EXPECT_EQ(boxes[0].Box.Text,
                  QStringLiteral("gloKoteiLib_GetMaxLength内で定義されていない Keyword が渡されました。\r\n  (Keyword : ") +
                      QString::fromLatin1(keyword) + u')');
    }
}

TEST_F(KoteiLibMaxLength, CustomerSwitchesOnlyTheFirstOneCounts)
{
    struct Case
    {
        std::vector<int> Switches;
        const char* Keyword;
        int Length;
        int Source;
    };
    // Of several switches that are on, the lower-numbered one decides alone in each of these
    // cases: {74, 78} gives UserCode74's BUNM length of 20, and {78, 93} gives UserCode78's 50.
    // When that switch names no length for the keyword, the table's length stands even if a later
    // switch names one: with 70 and 71 on, KATACD gives the table's 12, not 71's 30.
    const Case cases[] = {
        {{6}, "BOPTION7", 250, 3},
        {{54}, "SIZEBIKOU", 250, 3},
        {{67}, "OYABUBAN", 30, 3},
        {{70}, "BUBAN", 5, 3},
        {{71}, "KATACD", 30, 3},
        {{74}, "BUBAN", 4, 3},
        {{74}, "BOPTION5", 9, 3},
        {{74}, "SEIZONO", 20, 1},      // the first switch names no SEIZONO: the table stays
        {{78}, "SEIZONO", 50, 3},
        {{78}, "HINNM2", 100, 3},
        {{83}, "KATACD", 30, 3},
        {{93}, "HINNM1", 40, 3},
        {{105}, "BOPTION3", 100, 3},
        {{6, 78}, "SEIZONO", 20, 1},   // UserCode06 is consulted alone
        {{74, 78}, "BUNM", 20, 3},
        {{78, 93}, "BUNM", 50, 3},
        {{70, 71}, "BUBAN", 5, 3},
        {{70, 71}, "KATACD", 12, 1},
        {{12, 3}, "BUNM", 30, 1},      // switches without lengths do nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Keyword) + " with UserCode" + std::to_string(c.Switches.front()));
        // Clear every switch first, since the settings object outlives each case.
        HVSetUp().UserCode.fill(false);
        for (int n : c.Switches)
            TKoteiTestEnv::Switch(n);
        // Frees the manager built for the previous case and clears the factory, so the factory
        // assigned below is the one the next lookup uses.
        TKoteiTestEnv::Reset();
        ItemSetMstManagerFactory = [] {
            // The master would be in use with some switches; these cases are
            // about the switches alone.
            struct TNoMaster : THVItemSetMstManager
            {
                bool IsAvailable() override { return false; }
            };
            return std::make_unique<TNoMaster>();
        };
        EXPECT_EQ(Length(c.Keyword), c.Length);
        EXPECT_EQ(FSource, c.Source);
        // With no master in use, mode 2 and mode 1 both give the table's length.
        EXPECT_EQ(Length(c.Keyword, "", 2), Length(c.Keyword, "", 1))
            << "mode 2 ignores the switches";
    }
}

// A manager whose "master" sets the lengths of a few items without a server.
class TFixedLengthsManager : public THVItemSetMstManager
{
public:
    bool IsAvailable() override { return true; }
    // Runs when the manager loads its master; it edits the default items' MAXLENGTH in place and
    // counts its calls in Loads.
    void LoadFromTable() override
    {
        ++Loads;
        // Searches the first count items for a CHECKID and sets the first match; an id that is not
        // there fails the running test.
        const auto set = [](std::vector<TRecItemSetMst>& items, int count, const char* id, int length) {
            for (int i = 0; i < count; ++i)
                if (items[static_cast<size_t>(i)].CHECKID == QLatin1String(id)) {
                    items[static_cast<size_t>(i)].MAXLENGTH = length;
                    return;
                }
            FAIL() << id << " is no default item";
        };
        set(BuhinItem, BuhinCount(), "BUNM1", 50);
        set(BuhinItem, BuhinCount(), "BBIKOU", 50);
        set(BuhinItem, BuhinCount(), "BUBAN", 25);
        set(SeizoItem, SeizoCount(), "SEIZONO", 35);
        set(KoteiItem, KoteiCount(), "KOTEIBIKOU", 64);
        set(KoteiItem, KoteiCount(), "KIKAICD", 0);
    }
    // Static so the test can read it after the factory has built the manager; the test zeroes it
    // first.
    static inline int Loads = 0;
};

TEST_F(KoteiLibMaxLength, ItemSettingMasterOverridesTheTableAndSwitchesOverrideBoth)
{
    TFixedLengthsManager::Loads = 0;
    // Set after the fixture constructor has reset the manager, so the first lookup builds this
    // one.
    ItemSetMstManagerFactory = [] { return std::make_unique<TFixedLengthsManager>(); };
    struct Case
    {
        const char* Keyword;
        int Mode;
        int Length;
        int Source;
    };
    // Only keywords mapped to master items read the master: BUNM reads BUNM1 and KBIKOU reads
    // KOTEIBIKOU. BBIKOU and BUBAN keep the table's 20, though the master sets 50 and 25. Mode 1
    // skips the master.
    const Case cases[] = {
        {"BUNM", 0, 50, 2},       // looked up as BUNM1
        {"BUNM", 1, 30, 1},       // the table only
        {"BUNM", 2, 50, 2},
        {"KBIKOU", 0, 64, 2},     // looked up as KOTEIBIKOU
        {"SEIZONO", 0, 35, 2},
        {"BBIKOU", 0, 20, 1},     // not among the keywords looked up
        {"BUBAN", 0, 20, 1},      // the part item BUBAN is not looked up either
        {"KIKAICD", 0, 12, 1},    // a master length of 0 leaves the table's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Keyword) + " mode " + std::to_string(c.Mode));
        EXPECT_EQ(Length(c.Keyword, "", c.Mode), c.Length);
        EXPECT_EQ(FSource, c.Source);
    }
    EXPECT_EQ(TFixedLengthsManager::Loads, 1) << "the master is read once";

    // The switch is turned on without Reset, so the manager loaded above stays in use.
    TKoteiTestEnv::Switch(78);
    EXPECT_EQ(Length("SEIZONO"), 50);
    EXPECT_EQ(FSource, 3);
    EXPECT_EQ(Length("SEIZONO", "", 2), 35) << "mode 2 ignores the switches";
    EXPECT_EQ(FSource, 2);
    EXPECT_EQ(Length("KBIKOU"), 64) << "UserCode78 names no KBIKOU: the master's length stays";
    EXPECT_EQ(FSource, 2);
    TKoteiTestEnv::Switch(78, false);
    TKoteiTestEnv::Switch(74);
    // UserCode74's 20 for BUNM beats the master's 50 from BUNM1.
    EXPECT_EQ(Length("BUNM"), 20);
    EXPECT_EQ(FSource, 3);
    EXPECT_EQ(Length("SEIZONO"), 35) << "UserCode74 names no SEIZONO";
    EXPECT_EQ(FSource, 2);
}

TEST_F(KoteiLibMaxLength, WithoutTheMasterTheDefaultItemsGiveNoLength)
{
    // No switch makes the master available: the defaults are searched and
    // have no length.
    EXPECT_EQ(Length("BUNM"), 30);
    // Source 1: the table's length stands.
    EXPECT_EQ(FSource, 1);
    // The default manager holds 44 part items even when the master is not available.
    EXPECT_EQ(ItemSetMstManager().BuhinCount(), 44);
}

} // namespace
