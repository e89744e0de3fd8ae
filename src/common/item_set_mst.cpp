/*
 * Holds the per-field input rules for four screen sections (0 production order, 1 part, 2 process
 * step, 3 results) and checks entered text against them. ItemSetMstManager builds one shared
 * manager on first use: RegisterDefaultItems fills each section with its fields and captions,
 * then, when the user codes allow, LoadFromTable overlays the ITEMSETMST rows onto those
 * registered fields. ItemCheck finds a field's rules through GetSetting and applies them in a
 * fixed order, stopping at the first failure. Full-width input is judged by converting each
 * character to CP932 with iconv through TCp932Probe.
 */
#include "common/item_set_mst.h"

#include <algorithm>

#include <iconv.h>

#include <QStringList>
#include <QtEndian>

#include "common/helvin_dm.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"
#include "component/hv_query.h"
#include "platform/exception.h"
#include "platform/float_format.h"

// When set and returning a manager, ItemSetMstManager uses that object; an empty function or a
// null result falls back to a plain THVItemSetMstManager.
std::function<std::unique_ptr<THVItemSetMstManager>()> ItemSetMstManagerFactory;

namespace {

constexpr int SectionGrowth = 100;

// Created by the first ItemSetMstManager call and destroyed by FreeItemSetMstManager; the next
// call after that builds and loads a fresh one.
std::unique_ptr<THVItemSetMstManager> Instance;

// The login's menu level; a blank while there is no central data module.
QChar MenuLevel()
{
    return HelvinDM ? HelvinDM->MenuLevel() : QChar(u' ');
}

// The byte length of characters in CP932. Full-width input is judged by the
// code page the suite's files and database use, not by the one this process
// happens to be configured with.
class TCp932Probe
{
public:
    TCp932Probe()
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // The source encoding follows the host byte order because ByteLength passes QChar storage
        // as raw bytes.
        FCd = iconv_open("CP932", "UTF-16LE");
#else
        FCd = iconv_open("CP932", "UTF-16BE");
#endif
        // iconv_open reports failure as (iconv_t)-1, not null; since each probe opens its own
        // descriptor, a system without CP932 makes each full-width check throw EEncodingError.
        if (FCd == reinterpret_cast<iconv_t>(-1))
            throw EEncodingError(QStringLiteral("The code page \"CP932\" is not known to this system"));
    }
    ~TCp932Probe() { iconv_close(FCd); }
    TCp932Probe(const TCp932Probe&) = delete;
    TCp932Probe& operator=(const TCp932Probe&) = delete;

    // Bytes of the Count UTF-16 units at P; -1 when CP932 cannot hold them.
    int ByteLength(const QChar* P, int Count)
    {
        char* in = const_cast<char*>(reinterpret_cast<const char*>(P));
        size_t inLeft = static_cast<size_t>(Count) * sizeof(QChar);
        // One character, at most a surrogate pair, needs at most two CP932 bytes, so 16 bytes
        // leave room.
        char out[16];
        char* outPtr = out;
        size_t outLeft = sizeof(out);
        const size_t rc = iconv(FCd, &in, &inLeft, &outPtr, &outLeft);
        // Resets the conversion state so the probe can be reused character after character.
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        // A failed conversion, such as a character CP932 lacks or a lone surrogate, or input left
        // unconverted, counts as having no CP932 form.
        if (rc == static_cast<size_t>(-1) || inLeft != 0)
            return -1;
        return static_cast<int>(sizeof(out) - outLeft);
    }

    // Whether the character at Pos is full-width; Units receives the number
    // of UTF-16 units it takes (2 for a surrogate pair).
    bool FullWidth(const QString& Text, int Pos, int& Units)
    {
        Units = 1;
        const QChar c = Text.at(Pos);
        // A high surrogate without a following low one is probed as a single unit, which fails and
        // so counts as full-width.
        if (c.isHighSurrogate() && Pos + 1 < Text.size() && Text.at(Pos + 1).isLowSurrogate())
            Units = 2;
        const int bytes = ByteLength(Text.constData() + Pos, Units);
        // A character that has no CP932 form has no single-byte form either.
        return bytes < 0 || bytes > 1;
    }

private:
    iconv_t FCd;
};

const QString& HalfWidthKana()
{
    static const QString kana = QStringLiteral(
        "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾜｦﾝｧｨｩｪｫｯｬｭｮﾞﾟ");
    return kana;
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool IsUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}
bool IsLower(QChar c)
{
    return c >= u'a' && c <= u'z';
}

// Whether the input character fits the pattern character.
bool MatchesPattern(QChar pattern, QChar c)
{
    // e.g. pattern 99-AA accepts 12-B3: 9 needs a digit, A an upper-case letter or digit, and the
    // hyphen only itself; * accepts anything.
    switch (pattern.unicode()) {
    case u'9': return IsDigit(c);
    case u'*': return true;
    case u'A': return IsUpper(c) || IsDigit(c);
    case u'a': return IsLower(c) || IsDigit(c);
    case u'X': return IsUpper(c);
    case u'x': return IsLower(c);
    default: return c == pattern;
    }
}

bool ContainsAny(const QString& text, const std::function<bool(QChar)>& test)
{
    for (QChar c : text)
        if (test(c))
            return true;
    return false;
}

// Grows a section array to hold one more item, by 100 at a time.
void Append(std::vector<TRecItemSetMst>& Items, int& Capacity, int& Count, const TRecItemSetMst& Rec)
{
    // Growth happens when Count reaches Capacity - 1, e.g. 99 of 100, so the vector becomes 200
    // before index 99 is written; the vector is resized along with Capacity, keeping the two
    // equal.
    if (Count >= Capacity - 1) {
        Capacity += SectionGrowth;
        Items.resize(static_cast<size_t>(Capacity));
    }
    Items[static_cast<size_t>(Count)] = Rec;
    ++Count;
}

QString CaptionOf(const TRecItemSetMst& Rec)
{
    // Without a caption key, the caption is looked up by the field's CHECKID.
    return gloOrvelLib_GetCaption(Rec.CAPTIONKEY.isEmpty() ? Rec.CHECKID : Rec.CAPTIONKEY);
}

} // namespace

// ---- THVItemSetMstManager ---------------------------------------------------------

THVItemSetMstManager::THVItemSetMstManager()
    : FSeizoMaxItemCount(SectionGrowth), FBuhinMaxItemCount(SectionGrowth), FKoteiMaxItemCount(SectionGrowth),
      FJissekiMaxItemCount(SectionGrowth)
{
    // Each section vector starts at the same 100 entries as its capacity field, which Append
    // relies on to know when to grow.
    SeizoItem.resize(SectionGrowth);
    BuhinItem.resize(SectionGrowth);
    KoteiItem.resize(SectionGrowth);
    JissekiItem.resize(SectionGrowth);
}

THVItemSetMstManager::~THVItemSetMstManager() = default;

void THVItemSetMstManager::Clear()
{
    // Only the counts are reset; old records stay in the vectors and are overwritten by later Add
    // calls.
    FSeizoItemCount = 0;
    FBuhinItemCount = 0;
    FKoteiItemCount = 0;
    FJissekiItemCount = 0;
}

void THVItemSetMstManager::Add(const TRecItemSetMst& RecItemSetMst)
{
    // A SECTIONKBN outside 0 to 3 drops the record silently.
    switch (RecItemSetMst.SECTIONKBN) {
    case 0: Append(SeizoItem, FSeizoMaxItemCount, FSeizoItemCount, RecItemSetMst); break;
    case 1: Append(BuhinItem, FBuhinMaxItemCount, FBuhinItemCount, RecItemSetMst); break;
    case 2: Append(KoteiItem, FKoteiMaxItemCount, FKoteiItemCount, RecItemSetMst); break;
    case 3: Append(JissekiItem, FJissekiMaxItemCount, FJissekiItemCount, RecItemSetMst); break;
    default: break;
    }
}

void THVItemSetMstManager::InitRecItemSetMst(TRecItemSetMst& RecItemSetMst)
{
    RecItemSetMst = TRecItemSetMst();
}

bool THVItemSetMstManager::Section(int Kbn, std::vector<TRecItemSetMst>*& Items, int*& Count)
{
    switch (Kbn) {
    case 0: Items = &SeizoItem; Count = &FSeizoItemCount; return true;
    case 1: Items = &BuhinItem; Count = &FBuhinItemCount; return true;
    case 2: Items = &KoteiItem; Count = &FKoteiItemCount; return true;
    case 3: Items = &JissekiItem; Count = &FJissekiItemCount; return true;
    default: return false;
    }
}

// Only the first *count entries are searched and the first CHECKID match wins; the pointer
// returned points into the section vector, so a later Add that grows it can invalidate it.
TRecItemSetMst* THVItemSetMstManager::FindInSection(int Kbn, const QString& ID)
{
    std::vector<TRecItemSetMst>* items = nullptr;
    int* count = nullptr;
    if (!Section(Kbn, items, count))
        return nullptr;
    for (int i = 0; i < *count; ++i)
        if ((*items)[static_cast<size_t>(i)].CHECKID == ID)
            return &(*items)[static_cast<size_t>(i)];
    return nullptr;
}

void THVItemSetMstManager::AddItem(const QString& ItemKey, int Section, bool IsStringField, const QString& CaptionKey)
{
    TRecItemSetMst rec;
    InitRecItemSetMst(rec);
    rec.CHECKID = ItemKey;
    rec.SECTIONKBN = Section;
    rec.CAPTIONKEY = CaptionKey;
    rec.CAPTION = CaptionOf(rec);
    rec.StringField = IsStringField;
    Add(rec);
}

void THVItemSetMstManager::RegisterDefaultItems()
{
    // Clearing first makes a repeated call rebuild the lists instead of appending duplicates.
    Clear();
    const auto text = [this](const QString& key, int section, const QString& caption = QString()) {
        AddItem(key, section, true, caption);
    };
    const auto number = [this](const QString& key, int section, const QString& caption = QString()) {
        AddItem(key, section, false, caption);
    };
    const auto texts = [&](int section, std::initializer_list<const char*> keys) {
        for (const char* k : keys)
            text(QString::fromLatin1(k), section);
    };
    const auto numbers = [&](int section, std::initializer_list<const char*> keys) {
        for (const char* k : keys)
            number(QString::fromLatin1(k), section);
    };

    // Production order.
    if (HVSetUp().GetUserCode(12))
        text(QStringLiteral("OYASEIZONO"), 0);
    texts(0, {"SEIZONO", "KANAGATACD", "HINNM1", "HINNM2", "HINSYUCD", "TOKUICD", "KOTEITANTOCD", "EIGYOTANTOCD",
              "SEKKEITANTOCD", "SEIZOTANTOCD"});
    numbers(0, {"SEIZOKBN", "SEIZOKAISUU", "TYOKUKUBUN", "KYUSYUTSUKBN", "YUUSENDO", "ZANGYOLEVEL", "GANTTDISPCOLOR",
                "JYUCYUYMD", "SYUTUZUYMD", "KOUTEIINPYMD", "CYAKUYOTEIYMD", "KNOUKIYMD", "ENOUKIYMD"});
    texts(0, {"MEMO00", "MEMO01", "MEMO02", "MEMO03", "MEMO04"});
    numbers(0, {"MH", "MKIN", "JYUKIN", "NOUNYUKIN"});
    texts(0, {"JYUNO", "KYAKUHINBAN"});
    numbers(0, {"KANRYOYMD", "KENSYUYMD", "SEIZOSURYO"});
    texts(0, {"SBUSIZE", "SZUBAN", "SIMAGENO", "SEIZOBIKOU"});
    numbers(0, {"USERNO1", "USERNO2", "USERNO3", "USERNO4", "USERNO5", "USERNO6"});
    texts(0, {"USERCO1", "USERCO2", "USERCO3", "USERCO4", "USERCO5", "SOPTION1", "SOPTION2", "SOPTION3", "SOPTION4",
              "SOPTION5"});
    numbers(0, {"OPTIONNUM1", "OPTIONNUM2", "OPTIONNUM3", "OPTIONDATE1", "OPTIONDATE2", "OPTIONDATE3"});
    texts(0, {"SEIZOMEMO", "SOPTIONFILE1", "SOPTIONFILE2"});

    // Part.
    texts(1, {"BUCD", "OYABUBAN", "BUBAN", "BUZAICD", "BUNM1"});
    number(QStringLiteral("DENKYOKUFLG"), 1);
    // BUSAGYOCD takes its caption from the SAGYOCD key; a key passed this way changes only the
    // caption, not the CHECKID matched against the table.
    text(QStringLiteral("BUSAGYOCD"), 1, QStringLiteral("SAGYOCD"));
    texts(1, {"FURYOCD", "FURYOBUMONCD"});
    numbers(1, {"LOTSURYO", "BUHINSURYO"});
    text(QStringLiteral("ZAISITU"), 1);
    numbers(1, {"BUYUUSENDO", "BUCYAKUYMD", "BUNOUKIYMD"});
    texts(1, {"ZUBAN1", "ZUBAN2"});
    numbers(1, {"KSIZEW", "KSIZED", "KSIZEH", "MSIZEP", "MSIZEL"});
    texts(1, {"SIZEBIKOU", "CLEARANCE", "LAYOUT", "BBIKOU", "BOPTION1", "BOPTION2", "BOPTION3", "BOPTION4",
              "BOPTION5", "BOPTION6", "BOPTION7", "BOPTION8", "BOPTIONFILE1", "BOPTIONFILE2", "BUHINMEMO",
              "KOUNYUSICD", "KOUNYUHINNM", "KOUNYUHINKATA", "MAKER", "KOUNYUCYUBAN", "HACYUCD1", "HACYUCD2"});

    // Process step.
    text(QStringLiteral("KOSAGYOCD"), 2, QStringLiteral("SAGYOCD"));
    text(QStringLiteral("KOFURYOCD"), 2, QStringLiteral("FURYOCD"));
    numbers(2, {"KEIH", "MAEDAN", "YUJIN", "MUJIN", "ATODAN", "NAKADAN", "KNOUKI", "NISUU", "TANTOGAE", "BLOCKDATE",
                "JIKANKAKUD", "JIKANKAKUH"});
    texts(2, {"KIKAIWARI", "KIKAICD", "TANTOWARI", "TANTOCD", "JIGUWARIGR", "JIGUCD"});
    number(QStringLiteral("WARIKOKBN"), 2);
    texts(2, {"KNAIYOU", "KOTEIBIKOU"});
    numbers(2, {"SAGYOWAKUYMD", "JIOKURISUU"});
    number(QStringLiteral("TADAIKIKAI"), 2, QStringLiteral("TADAIKIKAISU"));
    number(QStringLiteral("SETSUU"), 2);
    texts(2, {"SICD", "SIWARICD"});
    numbers(2, {"KOUSUU", "HACYUYOTEIBI", "NYUKAYOTEIYMD"});
    text(QStringLiteral("HACYUTANI"), 2);
    numbers(2, {"HACYUSUU", "HACYUTANKA", "HACYUKIN", "ZUMENKBN", "KOROGASISUU", "BETUSEIZO"});
    number(QStringLiteral("HIKITUGI"), 2, QStringLiteral("RISOUCEHIKITUGI"));
    text(QStringLiteral("KOMEMO1"), 2, QStringLiteral("KOTEIMEMO"));
    texts(2, {"KOTEIOPT1", "KOTEIOPT2", "KOTEIOPT3", "KOPTIONFILE1", "KOPTIONFILE2"});

    // Results.
    const auto result = [&](const QString& key, const QString& caption, int imeMode) {
        text(key, 3, caption);
        // FJissekiItemCount - 1 is the record text() has just appended, so the IME mode is set on
        // it after registration.
        JissekiItem[static_cast<size_t>(FJissekiItemCount - 1)].IMEMODE = imeMode;
    };
    result(QStringLiteral("JISEKIBIKOU"), QString(), 1);
    result(QStringLiteral("J_BBIKOU"), QStringLiteral("BUHINBIKOU"), 3);
    result(QStringLiteral("J_KNAIYOU"), QStringLiteral("KNAIYOU"), 3);
    result(QStringLiteral("J_KOTEIBIKOU"), QStringLiteral("KOTEIBIKOU"), 3);
}

bool THVItemSetMstManager::IsAvailable()
{
    // e.g. user codes 10 and 70 without 3 and 118: the second rule fails because of 70, and the
    // fourth passes only when the menu level is not A. User code 3 alone is always enough.
    const THVSetUp& setup = HVSetUp();
    const bool u10 = setup.GetUserCode(10);
    const bool u70 = setup.GetUserCode(70);
    const bool u118 = setup.GetUserCode(118);
    if (setup.GetUserCode(3))
        return true;
    if (u10 && !u70 && !u118)
        return true;
    if (u10 && u118 && MenuLevel() != u'A')
        return true;
    if (u70 && MenuLevel() != u'A')
        return true;
    return false;
}

void THVItemSetMstManager::LoadFromTable()
{
    THVQuery query;
    // Without a central data module the query gets no connection.
    query.Connection = HelvinDM ? HelvinDM->Database() : nullptr;
    query.SQL().SetText(QStringLiteral("SELECT * FROM ITEMSETMST ORDER BY SECTIONKBN, HYOUJIJUN"));
    query.Open();

    const bool userCode70 = HVSetUp().GetUserCode(70);
    // When FindField gives no field, the IME mode set at registration is kept.
    THVReqField* imeMode = query.FindField(QStringLiteral("IMEMODE"));
    const auto field = [&query](const char* name) { return query.FieldByName(QString::fromLatin1(name)); };

    for (query.First(); !query.Eof(); query.Next()) {
        const QString checkId = field("CHECKID")->AsString();
        // KEIKOTEICD rows are always skipped, and SEIZONO rows too under user code 70, so those
        // fields keep their defaults.
        if (checkId == u"KEIKOTEICD" || (userCode70 && checkId == u"SEIZONO"))
            continue;
        // Rows can only update fields already registered in that section; a CHECKID or SECTIONKBN
        // not registered is ignored, so the table never adds fields.
        TRecItemSetMst* item = FindInSection(field("SECTIONKBN")->AsInteger(), checkId);
        if (!item)
            continue;
        item->CHECKID = checkId;
        item->MAXLENGTH = field("MAXLENGTH")->AsInteger();
        item->MINLENGTH = field("MINLENGTH")->AsInteger();
        item->INPFORMAT = field("INPFORMAT")->AsString();
        item->ZENKAKUNG = field("ZENKAKUNG")->AsInteger();
        if (imeMode)
            item->IMEMODE = imeMode->AsInteger();
        item->KANANG = field("KANANG")->AsInteger();
        item->KOMOJING = field("KOMOJING")->AsInteger();
        item->OOMOJING = field("OOMOJING")->AsInteger();
        item->NUMERICNG = field("NUMERICNG")->AsInteger();
        item->IGNORECHAR = field("IGNORECHAR")->AsString();
        item->ACCEPTCHAR = field("ACCEPTCHAR")->AsString();
        item->HISSUFLG = field("HISSUFLG")->AsInteger();
        item->ACCEPTSTR = field("ACCEPTSTR")->AsString();
        item->NUMERICFLG = field("NUMERICFLG")->AsInteger();
        item->NUMERICMIN = field("NUMERICMIN")->AsFloat();
        item->NUMERICMAX = field("NUMERICMAX")->AsFloat();
        item->MCODE = field("MCODE")->AsString();
        item->HIDEFLG = field("HIDEFLG")->AsInteger();
        // The stored flag is inverted: a COPYFLG of 0 becomes true.
        item->COPYFLG = field("COPYFLG")->AsInteger() == 0;
        item->DISPCOLOR = field("DISPCOLOR")->AsInteger();
        item->HYOUJIJUN = field("HYOUJIJUN")->AsInteger();
        item->SECTIONKBN = field("SECTIONKBN")->AsInteger();
        item->CAPTION = CaptionOf(*item);
    }
    query.Close();

    // The results screen shows the part and step remarks again: same lengths.
    const auto copyLength = [this](const QString& target, int section, const QString& source) {
        TRecItemSetMst* to = FindInSection(3, target);
        const TRecItemSetMst* from = FindInSection(section, source);
        if (to && from)
            to->MAXLENGTH = from->MAXLENGTH;
    };
    // Runs after the loop so the results fields take the loaded lengths, not the registered
    // defaults.
    copyLength(QStringLiteral("J_BBIKOU"), 1, QStringLiteral("BBIKOU"));
    copyLength(QStringLiteral("J_KNAIYOU"), 2, QStringLiteral("KNAIYOU"));
    copyLength(QStringLiteral("J_KOTEIBIKOU"), 2, QStringLiteral("KOTEIBIKOU"));
}

bool THVItemSetMstManager::GetSetting(const QString& ID, TRecItemSetMst& Setting)
{
    if (!IsAvailable())
        return false;
    // Sections are searched from 0 to 3 and the first match wins, so an ID present in two sections
    // gets the lower section's setting.
    for (int kbn = 0; kbn <= 3; ++kbn)
        if (const TRecItemSetMst* item = FindInSection(kbn, ID)) {
            Setting = *item;
            return true;
        }
    return false;
}

bool THVItemSetMstManager::ItemCheck(const QString& ID, const QString& CheckStr, QString& ErrMsg)
{
    TRecItemSetMst setting;
    // An unavailable manager or an unknown ID accepts any input.
    if (!IsAvailable() || !GetSetting(ID, setting))
        return true;

    const QString& caption = setting.CAPTION;
    // Every failure stores the message in ErrMsg, shows it in a dialog only when FShowErrorMessage
    // is set, and ends the check with false; the rules below run in order and only the first
    // failure is reported.
    const auto fail = [&](const QString& message) {
        ErrMsg = message;
        if (FShowErrorMessage)
            gloOrvelLib_MessageDlg(message, mtError, {mbOK}, 0);
        return false;
    };
    const auto message = [&](const char* key) {
        return fail(gloOrvelLib_GetMessage(QString::fromLatin1(key), caption));
    };
    const auto messageWith = [&](const char* key, const QString& second) {
        return fail(gloOrvelLib_GetMessageArgs(QString::fromLatin1(key), {caption, second}));
    };
    const auto charMessage = [&](const char* captionKey) {
        return messageWith("MES_ERRORINPUTCHAR", gloOrvelLib_GetCaption(QString::fromLatin1(captionKey)));
    };
    const int length = static_cast<int>(CheckStr.size());

    if (setting.HISSUFLG == 1 && CheckStr.isEmpty())
        return message("MES_NULLERROR");
    if (setting.MAXLENGTH != 0 && length > setting.MAXLENGTH)
        return message("MES_KETASUERROR");
    // MINLENGTH applies even when the field is not required, so an empty entry fails any minimum
    // above 0.
    if (length < setting.MINLENGTH)
        return message("MES_ERRORKETASUU");

    const QString& format = setting.INPFORMAT;
    // The pattern is compared only where both strings have characters: with format 999, 12 passes,
    // 1A fails at the second position, and 1234 fails for being longer.
    const int checked = std::min(static_cast<int>(format.size()), length);
    for (int i = 0; i < checked; ++i)
        if (!MatchesPattern(format.at(i), CheckStr.at(i)))
            return message("MES_ERRORINPUTFORMAT");
    if (!format.isEmpty() && length > format.size())
        return message("MES_ERRORINPUTFORMAT");

    // Full-width characters are rejected only when the field's IME mode is 0; a new probe, and so
    // a new iconv descriptor, is opened for each such check.
    if (setting.IMEMODE == 0 && setting.ZENKAKUNG == 1) {
        TCp932Probe probe;
        int units = 1;
        for (int i = 0; i < length; i += units)
            if (probe.FullWidth(CheckStr, i, units))
                return charMessage("ZENKAKU");
    }
    if (setting.KANANG == 1 && ContainsAny(CheckStr, [](QChar c) { return HalfWidthKana().contains(c); }))
        return charMessage("KANA");
    if (setting.KOMOJING == 1 && ContainsAny(CheckStr, IsLower))
        return charMessage("KOMOJI");
    if (setting.OOMOJING == 1 && ContainsAny(CheckStr, IsUpper))
        return charMessage("OHMOJI");
    if (setting.NUMERICNG == 1 && ContainsAny(CheckStr, IsDigit))
        return charMessage("SUJI");
    // IGNORECHAR lists characters that may not appear; ACCEPTCHAR below lists the only ones that
    // may.
    if (!setting.IGNORECHAR.isEmpty() &&
        ContainsAny(CheckStr, [&](QChar c) { return setting.IGNORECHAR.contains(c); }))
        return message("MES_ERRORINPUTOUT");
    if (!setting.ACCEPTCHAR.isEmpty() &&
        ContainsAny(CheckStr, [&](QChar c) { return !setting.ACCEPTCHAR.contains(c); }))
        return message("MES_ERRORINPUTOUT");
    // The whole input must occur within ACCEPTSTR as a substring: with ACCEPTSTR A,B,C, B passes,
    // and so does A,B, while an empty input always fails.
    if (!setting.ACCEPTSTR.isEmpty() && (CheckStr.isEmpty() || !setting.ACCEPTSTR.contains(CheckStr)))
        return messageWith("MES_NOTALLOWEDINPUT", CheckStr);

    if (setting.NUMERICFLG == 1) {
        // Commas are removed first so 1,234 is read as 1234; unparsable text fails before the
        // range check.
        const QString plain = gloOrvelLib_RemoveComma(CheckStr);
        double value = 0;
        if (!plat::TryStrToFloat(plain, value))
            return message("MES_NOTNUMINPUT");
        // A NUMERICMAX of 0 means no upper limit; with minimum and maximum both 0, 500 passes and
        // -1 fails.
        value = gloOrvelLib_StrToFloatSafe(plain);
        // A minimum of 0 still holds, so that negative numbers fail.
        if ((setting.NUMERICMAX > 0 && value > setting.NUMERICMAX) || value < setting.NUMERICMIN)
            return message("MES_ERRORINPUTKETA");
    }
    return true;
}

void THVItemSetMstManager::SetDispSeizoItem()
{
    // Copies the production section into DispSeizoItem, trimmed to its count, with
    // FDispSeizoItemCount matching.
    DispSeizoItem.clear();
    int capacity = 0;
    int count = 0;
    for (int i = 0; i < FSeizoItemCount; ++i)
        Append(DispSeizoItem, capacity, count, SeizoItem[static_cast<size_t>(i)]);
    DispSeizoItem.resize(static_cast<size_t>(count));
    FDispSeizoItemCount = count;
}

// ---- The one manager ----------------------------------------------------------------

THVItemSetMstManager& ItemSetMstManager()
{
    if (Instance)
        return *Instance;
    std::unique_ptr<THVItemSetMstManager> made =
        ItemSetMstManagerFactory ? ItemSetMstManagerFactory() : nullptr;
    if (!made)
        made = std::make_unique<THVItemSetMstManager>();
    // Kept before the load: a failed load leaves the defaults in use and is
    // not tried again.
    Instance = std::move(made);
    // Defaults are registered on every first build, and the table overlays them only when
    // IsAvailable passes at that moment.
    Instance->RegisterDefaultItems();
    if (Instance->IsAvailable())
        Instance->LoadFromTable();
    return *Instance;
}

void FreeItemSetMstManager()
{
    Instance.reset();
}

bool IsCp932FullWidth(const QString& Text, int Pos)
{
    // A position outside the text is not full-width; each call opens a fresh probe and may throw
    // EEncodingError when CP932 is unavailable.
    if (Pos < 0 || Pos >= Text.size())
        return false;
    TCp932Probe probe;
    int units = 1;
    return probe.FullWidth(Text, Pos, units);
}
