/*
 * Exercises the item set master manager: default registration into the Seizo, Buhin, Kotei and
 * Jisseki sections, section growth, availability under user-code switches and the menu level,
 * lookup order, the order in which ItemCheck applies its rules, and loading master rows from a
 * server through gloKoteiLib_GetMaxLength. Most tests build a fresh manager, call
 * RegisterDefaultItems, edit one record and then query it. The loading tests instead reach the
 * shared ItemSetMstManager(), which the tests below show loads on its first use and does not load
 * again after a failure.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/helvin_dm.h"
#include "common/item_set_mst.h"
#include "common/kotei_lib.h"
#include "component/hv_request.h"
#include "kotei_test_env.h"
#include "platform/codepage.h"
#include "platform/http_client.h"
#include "support/scripted_server.h"
#include "support/standin_server.h"
#include "support/test_session.h"

namespace {

// A manager that uses the master whatever the switches say.
class TAvailableManager : public THVItemSetMstManager
{
public:
    // Forcing true lets GetSetting and ItemCheck act on the records; the availability test shows
    // that when this is false, GetSetting fails and ItemCheck accepts everything.
    bool IsAvailable() override { return true; }
};

// Only the first count slots are searched, because each section vector is preallocated in blocks
// of 100 and the slots past the count are unused. The id comparison is case-sensitive, and the
// returned pointer is only valid until the vector grows.
TRecItemSetMst* Find(std::vector<TRecItemSetMst>& items, int count, const QString& id)
{
    for (int i = 0; i < count; ++i)
        if (items[static_cast<size_t>(i)].CHECKID == id)
            return &items[static_cast<size_t>(i)];
    return nullptr;
}

class ItemSetMstTest : public ::testing::Test
{
protected:
    // Each test's environment; the input-check tests read its recorded dialogs to see whether
    // ItemCheck opened a message box.
    TKoteiTestEnv Env;
};

// ---- Default items ---------------------------------------------------------------

TEST_F(ItemSetMstTest, DefaultItemsFillTheFourSections)
{
    THVItemSetMstManager m;
    m.RegisterDefaultItems();
    // Without switch 12 the defaults are 66, 44, 46 and 4 records.
    EXPECT_EQ(m.SeizoCount(), 66);
    EXPECT_EQ(m.BuhinCount(), 44);
    EXPECT_EQ(m.KoteiCount(), 46);
    EXPECT_EQ(m.JissekiCount(), 4);
    EXPECT_EQ(m.SeizoItem[0].CHECKID, QStringLiteral("SEIZONO"));

    // With switch 12 only the Seizo section changes: OYASEIZONO comes first and the section has
    // one more record, so 67 + 44 + 46 + 4 gives the 161 checked below.
    TKoteiTestEnv::Switch(12);
    m.RegisterDefaultItems(); // starts again from empty sections
    EXPECT_EQ(m.SeizoCount(), 67);
    EXPECT_EQ(m.SeizoItem[0].CHECKID, QStringLiteral("OYASEIZONO"));
    EXPECT_EQ(m.SeizoItem[66].CHECKID, QStringLiteral("SOPTIONFILE2"));
    EXPECT_EQ(m.BuhinItem[43].CHECKID, QStringLiteral("HACYUCD2"));
    EXPECT_EQ(m.KoteiItem[45].CHECKID, QStringLiteral("KOPTIONFILE2"));
    EXPECT_EQ(m.SeizoCount() + m.BuhinCount() + m.KoteiCount() + m.JissekiCount(), 161);

    // Each row names the section vector and its count, the id, and the expected caption key,
    // caption, StringField and IMEMODE. In these rows, a caption without its own text is an
    // asterisk followed by the caption key, or by the id when the key is empty; for example,
    // TADAIKIKAI gives "*TADAIKIKAISU".
    struct Case
    {
        std::vector<TRecItemSetMst>* Items;
        int Count;
        const char* Id;
        const char* CaptionKey;
        const char* Caption;
        bool StringField;
        int ImeMode;
    };
    // The counts are captured here, after the second registration, so they follow the switch-12
    // layout.
    const Case cases[] = {
        {&m.SeizoItem, m.SeizoCount(), "SEIZONO", "", "Order no.", true, 0},
        {&m.SeizoItem, m.SeizoCount(), "SEIZOKBN", "", "*SEIZOKBN", false, 0},
        {&m.SeizoItem, m.SeizoCount(), "USERNO6", "", "*USERNO6", false, 0},
        {&m.SeizoItem, m.SeizoCount(), "USERCO1", "", "*USERCO1", true, 0},
        {&m.BuhinItem, m.BuhinCount(), "BUSAGYOCD", "SAGYOCD", "Work code", true, 0},
        {&m.BuhinItem, m.BuhinCount(), "ZAISITU", "", "*ZAISITU", true, 0},
        {&m.BuhinItem, m.BuhinCount(), "MSIZEL", "", "*MSIZEL", false, 0},
        {&m.KoteiItem, m.KoteiCount(), "KOSAGYOCD", "SAGYOCD", "Work code", true, 0},
        {&m.KoteiItem, m.KoteiCount(), "TADAIKIKAI", "TADAIKIKAISU", "*TADAIKIKAISU", false, 0},
        {&m.KoteiItem, m.KoteiCount(), "HIKITUGI", "RISOUCEHIKITUGI", "*RISOUCEHIKITUGI", false, 0},
        {&m.KoteiItem, m.KoteiCount(), "KOMEMO1", "KOTEIMEMO", "*KOTEIMEMO", true, 0},
        {&m.KoteiItem, m.KoteiCount(), "HACYUTANI", "", "*HACYUTANI", true, 0},
        {&m.JissekiItem, m.JissekiCount(), "JISEKIBIKOU", "", "*JISEKIBIKOU", true, 1},
        {&m.JissekiItem, m.JissekiCount(), "J_BBIKOU", "BUHINBIKOU", "*BUHINBIKOU", true, 3},
        {&m.JissekiItem, m.JissekiCount(), "J_KOTEIBIKOU", "KOTEIBIKOU", "*KOTEIBIKOU", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id);
        const TRecItemSetMst* item = Find(*c.Items, c.Count, QString::fromLatin1(c.Id));
        // ASSERT stops the whole test at the first id that is missing, so the lines after it never
        // dereference a null pointer.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->CAPTIONKEY, QString::fromLatin1(c.CaptionKey));
        EXPECT_EQ(item->CAPTION, QString::fromUtf8(c.Caption));
        EXPECT_EQ(item->StringField, c.StringField);
        EXPECT_EQ(item->IMEMODE, c.ImeMode);
        // Every checked default has MAXLENGTH and HISSUFLG of 0; only the master or a test sets
        // these rules.
        EXPECT_EQ(item->MAXLENGTH, 0);
        EXPECT_EQ(item->HISSUFLG, 0);
    }
}

TEST_F(ItemSetMstTest, SectionsGrowByAHundredAndKeepTheirOrder)
{
    THVItemSetMstManager m;
    // A new manager already holds 100 slots per section before anything is added.
    EXPECT_EQ(m.KoteiItem.size(), 100u);
    TRecItemSetMst rec;
    rec.SECTIONKBN = 2;
    // SECTIONKBN 2 sends each record into KoteiItem. After 99 adds the count is 99 with 100 slots.
    // The 100th add makes the count equal the size, so the section grows by another 100. The 150
    // records then end in 200 slots, in the order they were added.
    for (int i = 0; i < 150; ++i) {
        rec.CHECKID = QStringLiteral("K%1").arg(i);
        m.Add(rec);
        if (i == 98) {
            EXPECT_EQ(m.KoteiItem.size(), 100u) << "99 items still fit";
        }
        if (i == 99) {
            EXPECT_EQ(m.KoteiItem.size(), 200u) << "the hundredth grows the section";
        }
    }
    EXPECT_EQ(m.KoteiCount(), 150);
    EXPECT_EQ(m.KoteiItem[149].CHECKID, QStringLiteral("K149"));
    // SECTIONKBN 4 and -1 match no section, so the other three counts stay at 0.
    rec.SECTIONKBN = 4;
    m.Add(rec);
    rec.SECTIONKBN = -1;
    m.Add(rec);
    EXPECT_EQ(m.SeizoCount() + m.BuhinCount() + m.JissekiCount(), 0);

    // Clear zeroes the count but keeps the storage that has already grown.
    m.Clear();
    EXPECT_EQ(m.KoteiCount(), 0);
    EXPECT_EQ(m.KoteiItem.size(), 200u);

    m.RegisterDefaultItems();
    m.SetDispSeizoItem();
    // The display copy is sized to the count exactly, with no spare slots, and keeps the section
    // order.
    ASSERT_EQ(m.DispSeizoCount(), m.SeizoCount());
    EXPECT_EQ(static_cast<int>(m.DispSeizoItem.size()), m.SeizoCount());
    EXPECT_EQ(m.DispSeizoItem.back().CHECKID, QStringLiteral("SOPTIONFILE2"));
}

// ---- Availability ------------------------------------------------------------------

TEST_F(ItemSetMstTest, AvailabilityFollowsTheSwitchesAndTheMenuLevel)
{
    struct Case
    {
        std::vector<int> Switches;
        QChar MenuLevel;
        bool Available;
    };
    THelvinDM dm;
    // Traced from the rows: switch 3 alone at menu level 'A' is available. Switch 10 at 'A' is
    // available, but 10 together with 70 at 'A' is not. Switch 70 alone is available at 'B' or
    // with a blank level, but not at 'A'. Switch 118 only counts together with 10 at 'B'. No
    // switches, or 12 with 54, at 'B' is not available.
    const Case cases[] = {
        {{}, u'B', false},
        {{3}, u'A', true},
        {{3, 70}, u'A', true},
        {{10}, u'A', true},
        {{10, 70}, u'B', true},     // via UserCode70
        {{10, 70}, u'A', false},
        {{10, 118}, u'B', true},
        {{10, 118}, u'A', false},
        {{118}, u'B', false},
        {{70}, u'B', true},
        {{70}, u'A', false},
        {{70}, u' ', true},         // no menu level known yet
        {{12, 54}, u'B', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "switches " << c.Switches.size() << " first "
                                          << (c.Switches.empty() ? 0 : c.Switches.front()) << " level "
                                          << QString(c.MenuLevel).toStdString());
        // All user codes are cleared first, so switches from an earlier row do not carry into this
        // one.
        HVSetUp().UserCode.fill(false);
        for (int n : c.Switches)
            TKoteiTestEnv::Switch(n);
        dm.FMenuLevel = QString(c.MenuLevel);
        // A new manager is built for every row, after the switches and the level are set.
        THVItemSetMstManager m;
        m.RegisterDefaultItems();
        EXPECT_EQ(m.IsAvailable(), c.Available);
        TRecItemSetMst setting;
        EXPECT_EQ(m.GetSetting(QStringLiteral("SEIZONO"), setting), c.Available);
        QString err = QStringLiteral("unchanged");
        // SEIZONO is made required and the input is empty. An available manager refuses it and
        // writes the error. An unavailable one accepts it and leaves err untouched, which is the
        // only thing checked when the row expects no availability.
        m.SeizoItem[0].HISSUFLG = 1;
        EXPECT_EQ(m.ItemCheck(QStringLiteral("SEIZONO"), QString(), err), !c.Available);
        if (!c.Available) {
            EXPECT_EQ(err, QStringLiteral("unchanged"));
        }
    }
}

TEST_F(ItemSetMstTest, GetSettingSearchesTheSectionsInOrder)
{
    TAvailableManager m;
    m.RegisterDefaultItems();
    TRecItemSetMst rec;
    rec.CHECKID = QStringLiteral("SICD");
    rec.SECTIONKBN = 1;
    // This SICD record is added to section 1.
    rec.MAXLENGTH = 7; // the same key in the part section is found before the step's
    m.Add(rec);
    TRecItemSetMst setting;
    ASSERT_TRUE(m.GetSetting(QStringLiteral("SICD"), setting));
    // The lookup returns the section 1 record, the one carrying MAXLENGTH 7.
    EXPECT_EQ(setting.SECTIONKBN, 1);
    EXPECT_EQ(setting.MAXLENGTH, 7);
    // J_KNAIYOU is only reached in section 3, after the earlier sections miss.
    ASSERT_TRUE(m.GetSetting(QStringLiteral("J_KNAIYOU"), setting));
    EXPECT_EQ(setting.SECTIONKBN, 3);
    // Lowercase ids and unknown ids both return false.
    EXPECT_FALSE(m.GetSetting(QStringLiteral("sicd"), setting));
    EXPECT_FALSE(m.GetSetting(QStringLiteral("NOSUCHITEM"), setting));
}

// ---- Input checks ------------------------------------------------------------------

struct CheckCase
{
    const char* Name;
    // An empty function leaves the defaults of SEIZONO as they are, which is what the "no rules"
    // case relies on.
    std::function<void(TRecItemSetMst&)> Rules;
    QString Input;
    bool Ok;
    QString Message; // expected ErrMsg when refused
};

QString Msg(const char* text)
{
    // UTF-8 decoding carries the kana, full-width and emoji literals in the cases into QString
    // unchanged.
    return QString::fromUtf8(text);
}

TEST_F(ItemSetMstTest, ItemCheckAppliesTheRulesInOrder)
{
    // Each lambda sets one or two fields of the SEIZONO record just before the check. One case
    // combines HISSUFLG with MINLENGTH 2 to show that the required rule is reported first for
    // empty input.
    const auto required = [](TRecItemSetMst& r) { r.HISSUFLG = 1; };
    const auto max5 = [](TRecItemSetMst& r) { r.MAXLENGTH = 5; };
    // MINLENGTH also refuses empty input when the item is not required. MAXLENGTH counts
    // characters, so five hiragana pass a limit of 5.
    const auto min3 = [](TRecItemSetMst& r) { r.MINLENGTH = 3; };
    // In these cases '9' takes a digit and '-' must match itself. An input shorter than the
    // pattern passes, but a longer one fails. With MAXLENGTH 3 and pattern "999", the input "1234"
    // is reported as too long rather than as a format error.
    const auto zip = [](TRecItemSetMst& r) { r.INPFORMAT = QStringLiteral("999-9999"); };
    // Traced from "1b%Qz#": 'A' takes the digit but refuses lower case, 'a' refuses upper case,
    // '*' takes any character, 'X' refuses digits, 'x' refuses upper case, and '#' must match
    // itself, so '$' fails.
    const auto mixed = [](TRecItemSetMst& r) { r.INPFORMAT = QStringLiteral("Aa*Xx#"); };
    // The cases refuse full-width latin letters, hiragana, ideographs, the ideographic space,
    // emoji and 'é', which has no CP932 form. Half-width katakana, including the voicing mark,
    // passes.
    const auto zenkakuNg = [](TRecItemSetMst& r) { r.ZENKAKUNG = 1; };
    // With IMEMODE 1 the same ZENKAKUNG setting lets hiragana through.
    const auto zenkakuNgIme = [](TRecItemSetMst& r) {
        r.ZENKAKUNG = 1;
        r.IMEMODE = 1;
    };
    // Both half-width kana and the lone voicing mark are refused, while full-width katakana
    // passes.
    const auto kanaNg = [](TRecItemSetMst& r) { r.KANANG = 1; };
    const auto lowerNg = [](TRecItemSetMst& r) { r.KOMOJING = 1; };
    const auto upperNg = [](TRecItemSetMst& r) { r.OOMOJING = 1; };
    // Only ASCII digits count here: the full-width '１' passes.
    const auto digitNg = [](TRecItemSetMst& r) { r.NUMERICNG = 1; };
    // Every character listed in IGNORECHAR refuses the input.
    const auto ignore = [](TRecItemSetMst& r) { r.IGNORECHAR = QStringLiteral("/\\"); };
    // ACCEPTCHAR works the other way round: any character not listed refuses the input.
    const auto accept = [](TRecItemSetMst& r) { r.ACCEPTCHAR = QStringLiteral("0123456789-"); };
    // "DEF" and "C,D", which spans the comma, both pass. "XYZ" and empty input fail, and the
    // message ends with the input itself.
    const auto acceptStr = [](TRecItemSetMst& r) { r.ACCEPTSTR = QStringLiteral("ABC,DEF"); };
    // The number check allows thousands commas. With the default minimum of 0, "-1" is out of
    // range, while "abc" and empty input are not numbers.
    const auto numeric = [](TRecItemSetMst& r) { r.NUMERICFLG = 1; };
    // The maximum is inclusive: 100 passes, but 100.5 does not.
    const auto numeric100 = [](TRecItemSetMst& r) {
        r.NUMERICFLG = 1;
        r.NUMERICMAX = 100;
    };
    // -5 is above the minimum and passes, while -10.01 is below it.
    const auto numericNeg = [](TRecItemSetMst& r) {
        r.NUMERICFLG = 1;
        r.NUMERICMIN = -10;
    };

    // Every message starts with the SEIZONO caption "Order no." seen in the default items.
    const QString required_ = Msg("Order no. is required");
    const QString tooLong = Msg("Order no. is too long");
    const QString tooShort = Msg("Order no. is too short");
    const QString format = Msg("Order no. does not fit its format");
    const QString fullWidth = Msg("Order no. may not hold full-width characters");
    const QString kana = Msg("Order no. may not hold half-width kana");
    const QString out = Msg("Order no. holds a character that is not allowed");
    const QString notNumber = Msg("Order no. is not a number");
    const QString range = Msg("Order no. is out of range");

    const std::vector<CheckCase> cases = {
        {"no rules", {}, QString(), true, {}},
        {"required, empty", required, QString(), false, required_},
        {"required, given", required, QStringLiteral("x"), true, {}},
        {"required before too short", [](TRecItemSetMst& r) { r.HISSUFLG = 1; r.MINLENGTH = 2; }, QString(), false,
         required_},
        {"max, at the limit", max5, QStringLiteral("12345"), true, {}},
        {"max, one over", max5, QStringLiteral("123456"), false, tooLong},
        {"max counts characters", max5, Msg("あいうえお"), true, {}},
        {"min, short", min3, QStringLiteral("12"), false, tooShort},
        {"min, empty and not required", min3, QString(), false, tooShort},
        {"too long before the format", [](TRecItemSetMst& r) { r.MAXLENGTH = 3; r.INPFORMAT = QStringLiteral("999"); },
         QStringLiteral("1234"), false, tooLong},
        {"pattern, full", zip, QStringLiteral("123-4567"), true, {}},
        {"pattern, shorter input", zip, QStringLiteral("123-456"), true, {}},
        {"pattern, digit where the hyphen goes", zip, QStringLiteral("1234567"), false, format},
        {"pattern, longer input", zip, QStringLiteral("123-45678"), false, format},
        {"pattern letters", mixed, QStringLiteral("1b%Qz#"), true, {}},
        {"pattern A refuses lower case", mixed, QStringLiteral("bb%Qz#"), false, format},
        {"pattern a refuses upper case", mixed, QStringLiteral("1B%Qz#"), false, format},
        {"pattern X refuses digits", mixed, QStringLiteral("1b%1z#"), false, format},
        {"pattern x refuses upper case", mixed, QStringLiteral("1b%QZ#"), false, format},
        {"pattern literal", mixed, QStringLiteral("1b%Qz$"), false, format},
        {"half-width text", zenkakuNg, QStringLiteral("AB-1 c"), true, {}},
        {"full-width latin letter", zenkakuNg, Msg("AＢC"), false, fullWidth},
        {"hiragana", zenkakuNg, Msg("あ"), false, fullWidth},
        {"ideograph", zenkakuNg, Msg("1漢"), false, fullWidth},
        {"ideographic space", zenkakuNg, Msg("A\u3000"), false, fullWidth},
        {"half-width katakana is one byte", zenkakuNg, Msg("ｱｲｳﾞ"), true, {}},
        {"character beyond the BMP", zenkakuNg, Msg("x😀"), false, fullWidth},
        {"character without a CP932 form", zenkakuNg, Msg("é"), false, fullWidth},
        {"full-width allowed by the input mode", zenkakuNgIme, Msg("あ"), true, {}},
        {"half-width kana", kanaNg, Msg("AｱB"), false, kana},
        {"voicing mark", kanaNg, Msg("ﾞ"), false, kana},
        {"full-width katakana is no half-width kana", kanaNg, Msg("ア"), true, {}},
        {"lower case", lowerNg, QStringLiteral("ABc"), false, Msg("Order no. may not hold lower-case letters")},
        {"no lower case", lowerNg, QStringLiteral("ABC1"), true, {}},
        {"upper case", upperNg, QStringLiteral("abC"), false, Msg("Order no. may not hold upper-case letters")},
        {"digit", digitNg, QStringLiteral("a1"), false, Msg("Order no. may not hold digits")},
        {"no digit", digitNg, Msg("ab１"), true, {}},
        {"ignored character", ignore, QStringLiteral("a/b"), false, out},
        {"no ignored character", ignore, QStringLiteral("ab"), true, {}},
        {"accepted characters", accept, QStringLiteral("12-3"), true, {}},
        {"character outside the accepted", accept, QStringLiteral("12a"), false, out},
        {"accepted string", acceptStr, QStringLiteral("DEF"), true, {}},
        {"part of the accepted string", acceptStr, QStringLiteral("C,D"), true, {}},
        {"not in the accepted string", acceptStr, QStringLiteral("XYZ"), false, Msg("Order no. may not be XYZ")},
        {"empty is not in the accepted string", acceptStr, QString(), false, Msg("Order no. may not be ")},
        {"number with a comma", numeric, QStringLiteral("1,234"), true, {}},
        {"zero", numeric, QStringLiteral("0"), true, {}},
        {"negative below the minimum 0", numeric, QStringLiteral("-1"), false, range},
        {"letters", numeric, QStringLiteral("abc"), false, notNumber},
        {"empty is no number", numeric, QString(), false, notNumber},
        {"at the maximum", numeric100, QStringLiteral("100"), true, {}},
        {"over the maximum", numeric100, QStringLiteral("100.5"), false, range},
        {"above a negative minimum", numericNeg, QStringLiteral("-5"), true, {}},
        {"below a negative minimum", numericNeg, QStringLiteral("-10.01"), false, range},
    };

    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh manager for each case keeps one case's rules out of the next.
        TAvailableManager m;
        m.RegisterDefaultItems();
        TRecItemSetMst* item = Find(m.SeizoItem, m.SeizoCount(), QStringLiteral("SEIZONO"));
        ASSERT_NE(item, nullptr);
        if (c.Rules)
            c.Rules(*item);
        // Presetting err shows that an accepted input leaves the message alone.
        QString err = QStringLiteral("unchanged");
        EXPECT_EQ(m.ItemCheck(QStringLiteral("SEIZONO"), c.Input, err), c.Ok);
        EXPECT_EQ(err, c.Ok ? QStringLiteral("unchanged") : c.Message);
    }
    // The error box is off by default, so none of the cases opens a dialog.
    EXPECT_TRUE(Env.Dialogs().Calls().empty()) << "no box unless asked for";
}

TEST_F(ItemSetMstTest, FullWidthIsJudgedInCp932WhateverTheCodePage)
{
    // The code page is UTF-8 only within this scope; the full-width judgement below must still
    // follow CP932.
    plat::TCodePageScope utf8(QStringLiteral("UTF-8"));
    // In UTF-8 a half-width katakana takes three bytes; in CP932 one.
    EXPECT_FALSE(IsCp932FullWidth(Msg("ｱ"), 0));
    EXPECT_TRUE(IsCp932FullWidth(Msg("ア"), 0));
    EXPECT_FALSE(IsCp932FullWidth(QStringLiteral("~"), 0));
    EXPECT_TRUE(IsCp932FullWidth(Msg("😀"), 0));
    // A plain ASCII letter is not full-width here either.
    EXPECT_FALSE(IsCp932FullWidth(QStringLiteral("a"), 1));

    TAvailableManager m;
    m.RegisterDefaultItems();
    m.SeizoItem[0].ZENKAKUNG = 1;
    QString err;
    // Under the UTF-8 code page, ItemCheck still accepts half-width katakana as one-byte
    // characters and refuses full-width katakana.
    EXPECT_TRUE(m.ItemCheck(QStringLiteral("SEIZONO"), Msg("ABCｱｲ"), err)) << err.toStdString();
    EXPECT_FALSE(m.ItemCheck(QStringLiteral("SEIZONO"), Msg("ABCア"), err));
}

TEST_F(ItemSetMstTest, ShowErrorMessageAlsoShowsTheBox)
{
    TAvailableManager m;
    m.RegisterDefaultItems();
    m.SeizoItem[0].HISSUFLG = 1;
    QString err;
    // The box option starts off.
    EXPECT_FALSE(m.ShowErrorMessage());
    m.SetShowErrorMessage(true);
    EXPECT_FALSE(m.ItemCheck(QStringLiteral("SEIZONO"), QString(), err));
    const auto boxes = Env.Dialogs().CallsOf(plat::RecordingDialogs::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Box.Type, plat::TMsgDlgType::mtError);
    // The box shows the same text that ItemCheck writes into err.
    EXPECT_EQ(boxes[0].Box.Text, err);
    // An id with no record passes any input.
    EXPECT_TRUE(m.ItemCheck(QStringLiteral("NOSUCHITEM"), QString(), err));
}

// ---- Loading the master ------------------------------------------------------------

// The session the SQL dataset reaches: a bearer token, log id 1.
class TItemSetSession : public TTestSession
{
public:
    TItemSetSession()
    {
        // Gives the session the token, token type and log id used to reach the SQL dataset.
        FSessionID = QStringLiteral("token");
        FTokenType = QStringLiteral("Bearer");
        FLogID = 1;
    }
};

TEST_F(ItemSetMstTest, LoadsTheMasterFromTheStandIn)
{
    TStandInServer server;
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TItemSetSession session;
    ASSERT_TRUE(server.Login(session));
    // Rows to trace below. BUNM1 in section 1 sets every rule. BBIKOU and KNAIYOU set lengths.
    // SEIZONO appears in section 0 and again in section 7. NOSUCHITEM is not a default item, and
    // BUNM1 also appears in section 2.
    ASSERT_TRUE(server.RunSql(QStringLiteral(
        "INSERT INTO ITEMSETMST (SECTIONKBN, CHECKID, MAXLENGTH, MINLENGTH, INPFORMAT, ZENKAKUNG, IMEMODE,"
        " KANANG, KOMOJING, OOMOJING, NUMERICNG, IGNORECHAR, ACCEPTCHAR, HISSUFLG, ACCEPTSTR, NUMERICFLG,"
        " NUMERICMIN, NUMERICMAX, MCODE, HIDEFLG, COPYFLG, DISPCOLOR, HYOUJIJUN) VALUES"
        " (1, 'BUNM1', 50, 2, 'Xx*', 1, 2, 1, 0, 1, 0, '/', 'ABC', 1, 'ABCDEF', 1, -5.5, 99.25, 'M1', 1, 0, 255, 3),"
        " (1, 'BBIKOU', 44, 0, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 1, 0, 9),"
        " (2, 'KNAIYOU', 33, 0, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 1, 0, 1),"
        " (0, 'KEIKOTEICD', 99, 0, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 1, 0, 1),"
        " (0, 'SEIZONO', 45, 0, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 1, 0, 2),"
        " (0, 'NOSUCHITEM', 45, 0, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 1, 0, 3),"
        " (7, 'SEIZONO', 11, 0, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 1, 0, 4),"
        " (2, 'BUNM1', 12, 0, NULL, 0, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, NULL, 0, 1, 0, 5);")));

    // Switch 3 makes the master available.
    TKoteiTestEnv::Switch(3);
    int source = 0;
    // The first call triggers the load. BUNM is answered with 50 from the BUNM1 record, and source
    // reports the master.
    EXPECT_EQ(gloKoteiLib_GetMaxLength(source, QStringLiteral("BUNM"), QString(), 0), 50);
    EXPECT_EQ(source, MaxLengthSourceItemSetMst);
    // The section 0 row (45) is used; the section 7 row (11) is never reached.
    EXPECT_EQ(gloKoteiLib_GetMaxLength(source, QStringLiteral("SEIZONO"), QString(), 0), 45);
    // BBIKOU is answered with 20 from the length table, not with its master value of 44.
    EXPECT_EQ(gloKoteiLib_GetMaxLength(source, QStringLiteral("BBIKOU"), QString(), 0), 20)
        << "BBIKOU is not looked up in the master";
    EXPECT_EQ(source, MaxLengthSourceTable);

    // The same shared manager that gloKoteiLib has just loaded.
    THVItemSetMstManager& m = ItemSetMstManager();
    TRecItemSetMst bunm;
    ASSERT_TRUE(m.GetSetting(QStringLiteral("BUNM1"), bunm));
    EXPECT_EQ(bunm.SECTIONKBN, 1);
    EXPECT_EQ(bunm.MINLENGTH, 2);
    EXPECT_EQ(bunm.INPFORMAT, QStringLiteral("Xx*"));
    EXPECT_EQ(bunm.ZENKAKUNG, 1);
    EXPECT_EQ(bunm.IMEMODE, 2);
    EXPECT_EQ(bunm.KANANG, 1);
    EXPECT_EQ(bunm.OOMOJING, 1);
    EXPECT_EQ(bunm.IGNORECHAR, QStringLiteral("/"));
    EXPECT_EQ(bunm.ACCEPTCHAR, QStringLiteral("ABC"));
    EXPECT_EQ(bunm.HISSUFLG, 1);
    EXPECT_EQ(bunm.ACCEPTSTR, QStringLiteral("ABCDEF"));
    EXPECT_EQ(bunm.NUMERICFLG, 1);
    EXPECT_DOUBLE_EQ(bunm.NUMERICMIN, -5.5);
    EXPECT_DOUBLE_EQ(bunm.NUMERICMAX, 99.25);
    EXPECT_EQ(bunm.MCODE, QStringLiteral("M1"));
    EXPECT_EQ(bunm.HIDEFLG, 1);
    // copyflg 0 in the row becomes true, and BBIKOU's copyflg 1 becomes false below.
    EXPECT_TRUE(bunm.COPYFLG) << "stored inverted";
    EXPECT_EQ(bunm.DISPCOLOR, 255);
    EXPECT_EQ(bunm.HYOUJIJUN, 3);
    // Fields that have no column keep their registered values.
    EXPECT_TRUE(bunm.StringField) << "kept from the default";
    EXPECT_EQ(bunm.CAPTION, QStringLiteral("*BUNM1"));

    TRecItemSetMst setting;
    ASSERT_TRUE(m.GetSetting(QStringLiteral("BBIKOU"), setting));
    EXPECT_FALSE(setting.COPYFLG);
    // J_BBIKOU takes BBIKOU's MAXLENGTH of 44 and keeps its own default IMEMODE of 3. In the same
    // way, J_KNAIYOU takes KNAIYOU's 33.
    ASSERT_TRUE(m.GetSetting(QStringLiteral("J_BBIKOU"), setting));
    EXPECT_EQ(setting.MAXLENGTH, 44) << "the results remark takes the part remark's length";
    EXPECT_EQ(setting.IMEMODE, 3);
    ASSERT_TRUE(m.GetSetting(QStringLiteral("J_KNAIYOU"), setting));
    EXPECT_EQ(setting.MAXLENGTH, 33);
    // The NOSUCHITEM row and the section 2 BUNM1 row match no default record, so the counts stay
    // at 66 and 46.
    EXPECT_EQ(Find(m.KoteiItem, m.KoteiCount(), QStringLiteral("BUNM1")), nullptr) << "the master adds no items";
    EXPECT_EQ(m.SeizoCount(), 66);
    EXPECT_EQ(m.KoteiCount(), 46);
}

TEST_F(ItemSetMstTest, UserCode70SkipsTheOrderNumberRow)
{
    TStandInServer server;
    ASSERT_FALSE(server.BaseURL.isEmpty());
    TItemSetSession session;
    ASSERT_TRUE(server.Login(session));
    ASSERT_TRUE(server.RunSql(QStringLiteral(
        "INSERT INTO ITEMSETMST (SECTIONKBN, CHECKID, MAXLENGTH, HYOUJIJUN) VALUES"
        " (0, 'SEIZONO', 45, 1), (0, 'HINNM1', 41, 2);")));
    // With switch 70 and a blank level the master is available, yet SEIZONO still comes from the
    // table as 20 while HINNM1 takes 41 from the master.
    TKoteiTestEnv::Switch(70); // no login yet: no menu level, so not "A"
    int source = 0;
    EXPECT_EQ(gloKoteiLib_GetMaxLength(source, QStringLiteral("SEIZONO"), QString(), 2), 20);
    EXPECT_EQ(source, MaxLengthSourceTable);
    EXPECT_EQ(gloKoteiLib_GetMaxLength(source, QStringLiteral("HINNM1"), QString(), 2), 41);
    EXPECT_EQ(source, MaxLengthSourceItemSetMst);
}

TEST_F(ItemSetMstTest, AResultWithoutImeModeKeepsTheDefaultInputMode)
{
    TScriptedServer server;
    // The scripted answer has no imemode column. The other fields arrive, but IMEMODE stays at
    // JISEKIBIKOU's default of 1.
    server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                  TScriptedAnswer::Json(200, R"({"metadata":[
                      {"name":"sectionkbn","type":"numeric"},{"name":"checkid","type":"varchar"},
                      {"name":"maxlength","type":"numeric"},{"name":"minlength","type":"numeric"},
                      {"name":"inpformat","type":"varchar"},{"name":"zenkakung","type":"numeric"},
                      {"name":"kanang","type":"numeric"},{"name":"komojing","type":"numeric"},
                      {"name":"oomojing","type":"numeric"},{"name":"numericng","type":"numeric"},
                      {"name":"ignorechar","type":"varchar"},{"name":"acceptchar","type":"varchar"},
                      {"name":"hissuflg","type":"numeric"},{"name":"acceptstr","type":"varchar"},
                      {"name":"numericflg","type":"numeric"},{"name":"numericmin","type":"numeric"},
                      {"name":"numericmax","type":"numeric"},{"name":"mcode","type":"varchar"},
                      {"name":"hideflg","type":"numeric"},{"name":"copyflg","type":"numeric"},
                      {"name":"dispcolor","type":"numeric"},{"name":"hyoujijun","type":"numeric"}],
                    "data":[{"sectionkbn":3,"checkid":"JISEKIBIKOU","maxlength":15,"minlength":0,
                      "inpformat":null,"zenkakung":1,"kanang":0,"komojing":0,"oomojing":0,"numericng":0,
                      "ignorechar":null,"acceptchar":null,"hissuflg":0,"acceptstr":null,"numericflg":0,
                      "numericmin":0,"numericmax":0,"mcode":null,"hideflg":0,"copyflg":1,"dispcolor":0,
                      "hyoujijun":1}]})"));
    TItemSetSession session;
    // Points the session's REST calls at the scripted server.
    session.FRestURL = server.BaseUrl();
    TKoteiTestEnv::Switch(3);

    int source = 0;
    EXPECT_EQ(gloKoteiLib_GetMaxLength(source, QStringLiteral("JISEKIBIKOU"), QString(), 0), 15);
    EXPECT_EQ(source, MaxLengthSourceItemSetMst);
    TRecItemSetMst setting;
    ASSERT_TRUE(ItemSetMstManager().GetSetting(QStringLiteral("JISEKIBIKOU"), setting));
    EXPECT_EQ(setting.IMEMODE, 1);
    EXPECT_EQ(setting.ZENKAKUNG, 1);
    const QByteArray body = server.LastRequest().Body;
    // The load request carries the SQL in its body.
    EXPECT_TRUE(body.contains(QByteArray("SQLDATA"))) << body.toStdString();
}

TEST_F(ItemSetMstTest, AFailedLoadLeavesTheDefaultsAndIsNotRetried)
{
    TScriptedServer server;
    server.Script(QStringLiteral("POST"), QStringLiteral("/api/sql/sqltool/open"),
                  TScriptedAnswer::Json(500, R"({"errorDetails":{"errorField":"Unexpected","errorMessage":"down"}})"));
    TItemSetSession session;
    session.FRestURL = server.BaseUrl();
    TKoteiTestEnv::Switch(3);

    // The overload without a source argument lets the request failure escape as EHVReqException.
    EXPECT_THROW(gloKoteiLib_GetMaxLength(QStringLiteral("BUNM"), QString()), EHVReqException);
    const int requests = server.RequestCount();
    EXPECT_GE(requests, 1);
    int source = 0;
    // The later call gets BUNM's table length of 30 without another request, and the registered
    // defaults remain, as the Buhin count of 44 shows.
    EXPECT_EQ(gloKoteiLib_GetMaxLength(source, QStringLiteral("BUNM"), QString(), 0), 30);
    EXPECT_EQ(source, MaxLengthSourceTable);
    EXPECT_EQ(server.RequestCount(), requests) << "no second load";
    EXPECT_EQ(ItemSetMstManager().BuhinCount(), 44);
}

} // namespace
