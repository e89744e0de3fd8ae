/*
 * Answers questions about masters, enum codes and field lengths. It maps master types to their
 * table names and key columns and back, turns stored integers into enum values, reads
 * tab-separated lines and converts variants to text. It also finds the maximum length of an input
 * field from up to three sources. The built-in length table comes first, then the item-setting
 * manager's MAXLENGTH, then the customer switches. Each later source replaces the result only when
 * it yields a positive length, and Mode decides how many sources are consulted.
 */
#include "common/kotei_lib.h"

#include <array>
#include <utility>

#include "common/item_set_mst.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"
#include "platform/exception.h"
#include "platform/text.h"

namespace {

// Table name and key column of one master type; both are empty for the types that have no table.
struct TMasterEntry
{
    const char16_t* Table;
    const char16_t* Key;
};

// Indexed by THVMasterType. The allocation-group tables have no key column
// of their own; their key form answers the table name.
constexpr std::array<TMasterEntry, THVMasterTypeCount> MasterEntries{{
    {u"", u""},                                 // hvmstNone
    {u"BUHINMST", u"BUCD"},                     // hvmstBuhinMst
    {u"BUHINGRMST", u"BUGRCD"},                 // hvmstBuhinGR
    {u"BUMONMST", u"BUMONCD"},                  // hvmstBumonMst
    {u"GHIMOKUMST", u"GHIMOKUCD"},              // hvmstGHimokuMst
    {u"HINSYUMST", u"MCODE"},                   // hvmstHinsyuMst
    {u"JIGUMST", u"JIGUCD"},                    // hvmstJiguMst
    {u"JIGUTBL", u"JIGUTBL"},                   // hvmstJiguTbl
    {u"KANAGATAMST", u"KATACD"},                // hvmstKataMst
    {u"KIKAIMST", u"KIKAICD"},                  // hvmstKikaiMst
    {u"KIKAIGRMST", u"KIKAIGRCD"},              // hvmstKikaiGR
    {u"", u""},                                 // hvmstKikaiTbl
    {u"KBKKAMOKUMST", u"KKAMOKUCD"},            // hvmstKKamoku
    {u"KOUTEIGMST", u"GKOTEICD"},               // hvmstKouteiG
    {u"KOUTEIKMST", u"KEIKOTEICD"},             // hvmstKouteiK
    {u"KOUTEICMST", u"CYUNITEICD"},             // hvmstKouteiC
    {u"KOUTEIDMST", u"DAINITEICD"},             // hvmstKouteiD
    {u"RATEMST", u"RATECD"},                    // hvmstRateMst
    {u"SEIZOKBNMST", u"SEIZOKBN"},              // hvmstSeizoKbn
    {u"SEIZOMST", u"SEIZONO"},                  // hvmstSeizoMst
    {u"SIIREMST", u"SICD"},                     // hvmstSiireMst
    {u"TANTOMST", u"TANTOCD"},                  // hvmstTantoMst
    {u"TANTOGRMST", u"TANTOGRCD"},              // hvmstTantoGR
    {u"TANTOTBL", u"TANTOTBL"},                 // hvmstTantoTbl
    {u"TOKUIMST", u"TOKUICD"},                  // hvmstTokuiMst
    {u"KBBSYUBETUMST", u"BSYUBETUCD"},          // hvmstBuhinSyubetu
    {u"FURYOMST", u"FURYOCD"},                  // hvmstFuryoMst
    {u"SAGYOMST", u"SAGYOCD"},                  // hvmstSagyoMst
    {u"ZAISITUMST", u"ZAISITUCD"},              // hvmstZaisitu
    {u"MAKERMST", u"MAKERCD"},                  // hvmstMakerMst
    {u"TANNIMST", u"TANICD"},                   // hvmstTaniMst
    {u"ZEIRITUMST", u"SHOUHIZEICD"},            // hvmstZeiritu
    {u"KATABUNRUIAMST", u"KATABUNRUIACD"},      // hvmstKataClassA
    {u"KATABUNRUIBMST", u"KATABUNRUIBCD"},      // hvmstKataClassB
    // The type-class-C table names its key without the class letter.
    {u"KATABUNRUICMST", u"KATABUNRUICD"},       // hvmstKataClassC
    {u"", u""},                                 // hvmstSaveTag
}};

// ---- Built-in field lengths ----------------------------------------------------

struct TLengthGroup
{
    int Length;
    std::initializer_list<const char16_t*> Keywords;
};

// Built once, on the first call. TableLength scans the groups in this order and stops at the first
// match, so a keyword listed twice takes the earlier group's length.
const std::initializer_list<TLengthGroup>& LengthTable()
{
    static const std::initializer_list<TLengthGroup> table = {
        {3, {u"ZAISITUCD"}},
        {6, {u"BUMONCD", u"BUCD", u"HINSYUCD", u"TANTOWARIGR", u"SAGYOCD", u"FURYOCD", u"KIKAIWARIGR", u"BSYUBETUCD"}},
        {8, {u"KSIZEW", u"KSIZED", u"KSIZEH", u"MSIZEP", u"MSIZEL", u"TANI", u"JIGUCD", u"JIGUWARIGR", u"HACYUTANI"}},
        {10, {u"KEIKOTEICD", u"TOKUICD", u"SICD"}},
        {12, {u"KATACD", u"LOTSURYO", u"BUSURYO", u"ZAISITU", u"KIKAICD"}},
        {16, {u"SIMAGENO"}},
        {20, {u"SEIZONO", u"SEIZOOPTION1", u"BOPTION", u"BUBAN", u"OYABUBAN", u"BOPTION2", u"BOPTION3",
              u"BOPTION4", u"BOPTION5", u"BOPTION6", u"BOPTION7", u"BOPTION8", u"KNAIYOU", u"KBIKOU", u"HBIKOU",
              u"BUZAICD", u"SBUSIZE", u"SBIKOU", u"SOPTION2", u"SOPTION3", u"SOPTION4", u"SOPTION5", u"BBIKOU",
              u"BMAKER", u"KOUNYUCYUBAN", u"KOPTION1", u"KOPTION2", u"KOPTION3"}},
        {24, {u"BUMONNM"}},
        {30, {u"HINNM1", u"HINNM2", u"BUNM", u"SIZEBIKOU", u"KB_TEHAINAIYO", u"TANTONM", u"MEMO00", u"MEMO01",
              u"MEMO02", u"MEMO03", u"MEMO04", u"JYUNO", u"SZUBAN", u"BZUBAN", u"BZUBAN2"}},
        {40, {u"KYAKUHINBAN", u"LAYOUT", u"KOUNYUHINNM", u"JISEKIBIKOU"}},
        {60, {u"KOUNYUHINKATA"}},
        {255, {u"SMEMO", u"SOPTIONFILE1", u"SOPTIONFILE2", u"BOPTIONFILE1", u"BOPTIONFILE2", u"BHACYUCD1",
               u"BHACYUCD2", u"KMEMO", u"KMEMO2", u"KOPTIONFILE1", u"KOPTIONFILE2"}},
        {2000, {u"BUHINMEMO"}},
    };
    return table;
}

// The built-in length of Keyword; false when the table does not know it.
bool TableLength(const QString& Keyword, const QString& TableName, int& Length)
{
    // The table is searched before the special cases below. TANTOCD is not listed here, so it
    // always reaches the settings.
    for (const TLengthGroup& group : LengthTable())
        for (const char16_t* k : group.Keywords)
            if (Keyword == QStringView(k)) {
                Length = group.Length;
                return true;
            }
    // The user code columns exist only in the order master.
    if (TableName == u"SEIZOMST" &&
        (Keyword == u"USERCO1" || Keyword == u"USERCO2" || Keyword == u"USERCO3" || Keyword == u"USERCO4" ||
         Keyword == u"USERCO5")) {
        Length = 20;
        return true;
    }
    if (Keyword == u"TANTOCD") {
        // Follows the site's configured person-code length rather than a fixed number.
        Length = HVSetUp().TantoCDLength;
        return true;
    }
    return false;
}

// ---- Item-setting master -----------------------------------------------------------

// The section of the item-setting manager in which a lookup key is searched;
// -1 for keys that are not searched at all.
int ItemSection(const QString& Key)
{
    // The numbers match SECTIONKBN of the item records: 0 order, 1 part, 2 step, 3 results. BUNM1
    // and KOTEIBIKOU are the names gloKoteiLib_GetMaxLength substitutes for BUNM and KBIKOU.
    if (Key == u"SEIZONO" || Key == u"HINNM1" || Key == u"HINNM2" || Key == u"TOKUICD")
        return 0;
    if (Key == u"BUNM1")
        return 1;
    if (Key == u"KNAIYOU" || Key == u"KOTEIBIKOU" || Key == u"KIKAICD" || Key == u"SICD")
        return 2;
    if (Key == u"JISEKIBIKOU")
        return 3;
    return -1;
}

// The first item of Key in its section, whether or not the site uses the
// master (while it does not, the items are the defaults, without lengths).
const TRecItemSetMst* FindItem(THVItemSetMstManager& Manager, const QString& Key)
{
    // A key that trims to empty is never searched.
    if (gloOrvelLib_TrimZen(Key).isEmpty())
        return nullptr;
    const std::vector<TRecItemSetMst>* items = nullptr;
    int count = 0;
    switch (ItemSection(Key)) {
    case 0: items = &Manager.SeizoItem; count = Manager.SeizoCount(); break;
    case 1: items = &Manager.BuhinItem; count = Manager.BuhinCount(); break;
    case 2: items = &Manager.KoteiItem; count = Manager.KoteiCount(); break;
    case 3: items = &Manager.JissekiItem; count = Manager.JissekiCount(); break;
    default: return nullptr;
    }
    // Bounded by the section count, not the vector size, because only the first count entries are
    // valid. The first matching CHECKID wins.
    for (int i = 0; i < count; ++i)
        if ((*items)[static_cast<size_t>(i)].CHECKID == Key)
            return &(*items)[static_cast<size_t>(i)];
    return nullptr;
}

// ---- Customer switches --------------------------------------------------------------

struct TSwitchLength
{
    int UserCode;
    std::initializer_list<std::pair<const char16_t*, int>> Lengths;
};

// Switches are tried in the listed order, and that order decides which switch governs a keyword.
const std::initializer_list<TSwitchLength>& SwitchTable()
{
    static const std::initializer_list<TSwitchLength> table = {
        {6, {{u"SIZEBIKOU", 250}, {u"BOPTION", 250}, {u"BOPTION2", 250}, {u"BOPTION3", 250}, {u"BOPTION4", 250},
             {u"BOPTION5", 250}, {u"BOPTION6", 250}, {u"BOPTION7", 250}, {u"BOPTION8", 250}}},
        {54, {{u"SIZEBIKOU", 250}, {u"BOPTION", 250}, {u"BOPTION2", 250}, {u"BOPTION3", 250}, {u"BOPTION4", 250},
              {u"BOPTION5", 250}, {u"BOPTION6", 250}, {u"BOPTION7", 250}, {u"BOPTION8", 250}}},
        {67, {{u"BUBAN", 30}, {u"OYABUBAN", 30}}},
        {70, {{u"BUBAN", 5}}},
        {71, {{u"KATACD", 30}, {u"BUBAN", 30}, {u"OYABUBAN", 30}}},
        {74, {{u"BUNM", 20}, {u"BUBAN", 4}, {u"LOTSURYO", 3}, {u"BUSURYO", 3}, {u"ZAISITU", 10}, {u"BOPTION2", 1},
              {u"BOPTION3", 1}, {u"BOPTION4", 1}, {u"BOPTION5", 9}, {u"BOPTION6", 4}, {u"KSIZEW", 4},
              {u"KSIZED", 4}, {u"KSIZEH", 4}, {u"MSIZEP", 4}, {u"MSIZEL", 4}}},
        {78, {{u"SEIZONO", 50}, {u"HINNM1", 100}, {u"HINNM2", 100}, {u"BUNM", 50}, {u"KEIKOTEICD", 10},
              {u"TOKUICD", 10}, {u"BUMONCD", 10}, {u"BUMONNM", 50}, {u"SEIZOOPTION1", 50}, {u"BUCD", 10}}},
        {83, {{u"KATACD", 30}}},
        {93, {{u"BUNM", 40}, {u"HINNM1", 40}}},
        {105, {{u"BUNM", 100}, {u"OYABUBAN", 100}, {u"BOPTION2", 100}, {u"BOPTION3", 100}}},
    };
    return table;
}

// The length that the first switch that is on names for Keyword; 0 when that
// switch names none or no switch is on. Only the first switch counts.
int SwitchLength(const QString& Keyword)
{
    const THVSetUp& setup = HVSetUp();
    // Example: with switches 6 and 67 both on, BUBAN yields 0. Switch 6 is the first one on, it
    // lists no BUBAN, and the loop returns before switch 67 is consulted.
    for (const TSwitchLength& entry : SwitchTable()) {
        if (!setup.GetUserCode(entry.UserCode))
            continue;
        for (const auto& [keyword, length] : entry.Lengths)
            if (Keyword == QStringView(keyword))
                return length;
        return 0;
    }
    return 0;
}

} // namespace

// ---- Master map ---------------------------------------------------------------------

QString gloKoteiLib_GetMasterTableName(THVMasterType MasterType, bool KeyColumn)
{
    const int index = static_cast<int>(MasterType);
    // An out-of-range type gives an empty string. So do the hvmstNone, hvmstKikaiTbl and
    // hvmstSaveTag entries.
    if (index < 0 || index >= THVMasterTypeCount)
        return QString();
    const TMasterEntry& entry = MasterEntries[static_cast<size_t>(index)];
    return QString::fromUtf16(KeyColumn ? entry.Key : entry.Table);
}

THVMasterType gloKoteiLib_GetMasterType(const QString& TableName)
{
    // Table names are compared as given, with no trimming or case folding. A name found in no
    // entry also gives hvmstNone.
    if (TableName.isEmpty())
        return hvmstNone;
    for (int i = 0; i < THVMasterTypeCount; ++i)
        if (TableName == QStringView(MasterEntries[static_cast<size_t>(i)].Table))
            return static_cast<THVMasterType>(i);
    return hvmstNone;
}

// ---- Conversions --------------------------------------------------------------------

TZaikoStatus gloKoteiLib_IntToZaikoStatus(int Value)
{
    switch (Value) {
    // 1 short, 2 enough; every other value, 0 included, is empty.
    case 1: return zsShort;
    case 2: return zsEnough;
    default: return zsEmpty;
    }
}

TBuseqType gloKoteiLib_IntToBuseqType(int Value)
{
    // Values 1 through 5 are cast straight to the enum, relying on its numbering; every other
    // value gives bstNone.
    if (Value >= 1 && Value <= 5)
        return static_cast<TBuseqType>(Value);
    return bstNone;
}

TWaritukeKbn gloKoteiLib_IntToWaritukeKbn(int Value)
{
    // Any value other than 1..4 gives the normal kind.
    switch (Value) {
    case 1: return wkTadai;
    case 2: return wkSiireGaicyu;
    case 3: return wkRenzoku;
    case 4: return wkKorogasi;
    default: return wkTujyo;
    }
}

int gloKoteiLib_IntToToriKbn(int Value)
{
    // Values outside 1..5 collapse to 0.
    return Value >= 1 && Value <= 5 ? Value : 0;
}

bool gloKoteiLib_ReadTabLine(const QString& Text, int& Position, QStringList& Fields)
{
    // Position is a 1-based index that each call advances past the line's LF. The call returns
    // false once Position is beyond the end, so a caller loops until false. Example: with text
    // "A\tB\r\nC", Position 1 and two fields, the first call gives A and B and leaves Position at
    // 6. The second call gives C and leaves Position at 7. The third returns false.
    const int length = static_cast<int>(Text.size());
    if (Position > length)
        return false;
    // Fields keeps the caller's count. Columns beyond it are dropped, and fields a line lacks stay
    // empty.
    for (QString& field : Fields)
        field.clear();
    int column = 0;
    // A position below 1 reads from the start, as a 1-based index would.
    if (Position < 1)
        Position = 1;
    while (Position <= length) {
        const QChar c = Text.at(Position - 1);
        if (c.unicode() == 10) {
            ++Position;
            break;
        }
        if (c.unicode() == 9)
            ++column;
        else if (c.unicode() >= 32 && column < Fields.size())
            Fields[column].append(c);
        ++Position;
    }
    return true;
}

QString gloKoteiLib_VarToStr(const QVariant& Value)
{
    // Invalid and null variants both give an empty string. A bool gives "True" or "False" rather
    // than Qt's lower-case text.
    if (!Value.isValid() || Value.isNull())
        return QString();
    if (Value.typeId() == QMetaType::Bool)
        return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // A type with no conversion to text raises EConvertError instead of returning empty.
    if (!Value.canConvert<QString>())
        throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (UnicodeString)")
                                .arg(QString::fromLatin1(Value.typeName())));
    return Value.toString();
}

plat::TDateTime gloKoteiLib_IntToTime(int Value)
{
    // Value is read as HHMM: 1730 gives 17:30, and 905 gives 9:05.
    return plat::EncodeTime(Value / 100, Value % 100, 0, 0);
}

int gloKoteiLib_StrToIntDef0(const QString& Value)
{
    // Text that is not an integer gives 0.
    return plat::StrToIntDef(Value, 0);
}

// ---- Field lengths ----------------------------------------------------------------

int gloKoteiLib_GetMaxLength(int& Source, const QString& Keyword, const QString& TableName, int Mode)
{
    int result = -1;
    // Result stays -1 when the built-in table does not know the keyword; the information box only
    // reports it. Source is set to the table even then.
    Source = 0;

    int length = 0;
    if (TableLength(Keyword, TableName, length))
        result = length;
    else
        gloOrvelLib_MessageDlg(QStringLiteral("gloKoteiLib_GetMaxLength内で定義されていない Keyword が渡されました。") +
                                   QStringLiteral("\r\n  (Keyword : ") + Keyword + u')',
                               mtInformation, {mbOK}, 0);
    Source = MaxLengthSourceTable;
    // Mode 1 uses the built-in table only, Mode 2 adds the item-setting master, and any other mode
    // also applies the customer switches.
    if (Mode == 1)
        return result;

    QString key = Keyword;
    // The item-setting sections know these fields as BUNM1 and KOTEIBIKOU, so the lookup key is
    // renamed. The switch lookup below keeps the original keyword.
    if (key == u"BUNM")
        key = QStringLiteral("BUNM1");
    else if (key == u"KBIKOU")
        key = QStringLiteral("KOTEIBIKOU");
    // The first call of ItemSetMstManager() makes the manager and may read the master, so it can
    // raise when that load fails. MAXLENGTH 0 means no limit and leaves the earlier result in
    // place.
    if (const TRecItemSetMst* item = FindItem(ItemSetMstManager(), key); item && item->MAXLENGTH > 0) {
        result = item->MAXLENGTH;
        Source = MaxLengthSourceItemSetMst;
    }
    if (Mode == 2)
        return result;

    // Switch lengths come last and so win over both earlier sources. Example: SEIZONO is 20 in the
    // table. If the master sets 30 and switch 78 is on, Mode 0 returns 50 with the user-code
    // source.
    const int switched = SwitchLength(Keyword);
    if (switched > 0) {
        result = switched;
        Source = MaxLengthSourceUserCode;
    }
    return result;
}

// Applies every source and discards which one decided.
int gloKoteiLib_GetMaxLength(const QString& Keyword, const QString& TableName)
{
    int source = 0;
    return gloKoteiLib_GetMaxLength(source, Keyword, TableName, 0);
}
