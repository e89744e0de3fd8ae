/*
 * Copies the selected parts of a plan, each followed by its steps, to the clipboard as
 * tab-separated text, and pastes such text back into the plan as new parts. The text has the
 * header from BuhinClipHeader, one row per part with its place in column 1, and each step row
 * shifted right by BuhinClipStepShift tabs so that its first field is empty. When a link between
 * parts was copied, a marker follows, then fixed-width link entries. BuhinCopy fills
 * Plan->KetugouData with the links it writes. BuhinPaste works in stages: it decides which lines
 * go in and draws all server numbers before it changes the plan, then inserts parts and steps,
 * restores links and renumbers; BuhinPasteSkipList is shared state that each paste clears and
 * refills. CopyAction and PasteAction choose part or step handling from the active grid.
 */
#include "plan/clipboard/buhin_clip.h"

#include <QHash>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "common/dm_formats.h"
#include "common/kotei_lib.h"
#include "component/hv_query.h"
#include "controls/hv_kit.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/clipboard.h"
#include "platform/float_format.h"
#include "platform/format.h"
#include "platform/text.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// The labels of the part columns 1 to 120 as the other programs of the suite
// write them; the repeats ("処理外注CD4", "分類キー3") and the full-width
// digit of "発注CD１" are part of the signature.
constexpr std::array<const char16_t*, BuhinClipLabelCount> kPartLabels = {
    u"部品SEQNO", u"部品NO", u"部品番号", u"部品CD", u"部品名1", u"部品名2", u"数量", u"材質CD", u"材質", u"着手予定日",
    u"加工納期", u"図面番号1", u"図面番号2", u"備考", u"計画M", u"計画段取M", u"計画有人M", u"計画無人M", u"計画残M", u"",
    u"部品OPTION1", u"部品OPTION2", u"部品OPTION3", u"", u"", u"割付着手日", u"割付完了日", u"実績着手日", u"実績完了日", u"",
    u"最早着手日", u"最早完了日", u"最遅着手日", u"最遅完了日", u"作業CD", u"作業名", u"EXCELSHEET", u"OPTIONFILE", u"優先度",
    u"", u"電極フラグ", u"治具フラグ", u"計画区分", u"手配区分", u"一括区分", u"部品区分", u"サイズ備考", u"角物サイズW",
    u"角物サイズD", u"角物サイズH", u"丸物サイズP", u"丸物サイズL", u"", u"", u"", u"処理1", u"処理2", u"処理3", u"処理4",
    u"処理5", u"処理外注CD2", u"処理外注CD3", u"処理外注CD4", u"処理外注CD4", u"処理外注CD5", u"分類キー2", u"分類キー3",
    u"分類キー3", u"分類キー4", u"分類キー5", u"分類文字キー1", u"分類文字キー2", u"分類文字キー3", u"分類文字キー4",
    u"分類文字キー5", u"オプション1", u"オプション2", u"オプション3", u"オプション4", u"オプション5", u"オプション6",
    u"オプション7", u"オプション8", u"", u"", u"レイアウト", u"クリアランス", u"図版改定NO", u"硬度", u"表明処理", u"発注CD１",
    u"データ種類", u"部品オプション3", u"", u"", u"品種CD", u"不良部署CD", u"", u"", u"", u"日付オプション1", u"日付オプション2",
    u"日付オプション3", u"", u"", u"", u"数値オプション1", u"数値オプション2", u"数値オプション3", u"", u"", u"", u"", u"部材CD",
    u"不良CD", u"不良名", u"不良部門名", u"部材名1", u"部材名2", u"部品メモ",
};

// Repeated BuhinClipLinkMarkerLength times by LinkMarker to form the separator between rows and
// links.
constexpr QChar kLinkMark = QChar(0xF8F3);
// Part numbers end at 8999.
constexpr int kLastPartNo = 8999;
// Fallback for the two colour columns when their text is not a number.
constexpr TPlanColor kWhite = 0xFFFFFF;

QString Int(qint64 Value)
{
    return plat::Format(QStringLiteral("%d"), {static_cast<std::int64_t>(Value)});
}

// Used for the actual, earliest and latest dates; DateText drops the time.
QString DateTimeText(plat::TDateTime Value)
{
    return gloOrvelLib_FormatDate(QStringLiteral("yyyy/mm/dd hh:nn:ss"), Value);
}

QString DateText(plat::TDateTime Value)
{
    return gloOrvelLib_FormatDate(QStringLiteral("yyyy/mm/dd"), Value);
}

// printf-style %f, so six decimals: 0.5 becomes "0.500000".
QString SixDecimals(double Value)
{
    return plat::Format(QStringLiteral("%f"), {Value});
}

// Built once on first use and shared by copy and paste.
const QString& LinkMarker()
{
    static const QString marker(BuhinClipLinkMarkerLength, kLinkMark);
    return marker;
}

QString LinkEntry(const TKetugouInf& Link)
{
    // Each number is right-aligned in four characters, with single spaces between them and a tab
    // after, 20 characters in all; BuhinPaste reads entries back at that stride. Link 1,2,3,4
    // gives "   1    2    3    4" plus the tab.
    return plat::Format(QStringLiteral("%4d %4d %4d %4d"),
                        {static_cast<std::int64_t>(Link.FrBuhinNo), static_cast<std::int64_t>(Link.FrKoteiNo),
                         static_cast<std::int64_t>(Link.ToBuhinNo), static_cast<std::int64_t>(Link.ToKoteiNo)}) +
           QLatin1Char('\t');
}

void ShowError(const char* Key, TMsgDlgBtn Button)
{
    // Shows nothing when ShowMessageFlg is off.
    if (KoteiClipSwitches().ShowMessageFlg)
        gloOrvelLib_MessageDlg(gloOrvelLib_GetCaption(QString::fromLatin1(Key)), mtError, {Button}, 0);
}

} // namespace

const QString& BuhinClipHeader()
{
    // Every label, the empty ones included, is followed by a tab, so each column keeps its place.
    // PasteAction tests the clipboard text against this as a prefix, and ReadLines starts reading
    // just past its length.
    static const QString header = [] {
        QString text;
        for (const char16_t* label : kPartLabels) {
            text += QString::fromUtf16(label);
            text += QLatin1Char('\t');
        }
        return text + KoteiClipHeader();
    }();
    return header;
}

QStringList& BuhinPasteSkipList()
{
    // Cleared at the start of each BuhinPaste and filled with the column-1 numbers of part rows
    // the check hook skipped; the numbers stay until the next paste.
    static QStringList list;
    return list;
}

// ---- Copy ---------------------------------------------------------------------------------

QString BuhinClipPartRow(TKeikaku* Plan, int Position)
{
    const TBuhin* b = Plan->GetBuhin(Position);
    const THVSetUp& setup = HVSetUp();
    const TKoteiClipSwitches& sw = KoteiClipSwitches();
    // Plan dates (columns 26 and 27) need one of the date-copy switches; start and due dates
    // (columns 10 and 11) are also copied when user code 54 is set. The other dates are written
    // whatever the switches say.
    const bool planDates = sw.CopyDateFlg || sw.CopyBuhinDateFlg;
    const bool startDates = setup.GetUserCode(54) || planDates;
    auto T = [](const QString& v) { return KoteiClipText(v); };
    auto PD = [startDates](plat::TDateTime v) { return startDates ? DateText(v) : QString(); };
    auto PK = [planDates](plat::TDateTime v) { return planDates ? DateText(v) : QString(); };
    auto F = [](double v) { return plat::FloatToStr(v); };
    const QString none;

    QStringList f;
    f.reserve(BuhinClipPartFieldCount);
    // Column 1 is the part's place in the plan; paste reads an integer there as the mark of a part
    // row.
    f << Int(Position) << Int(b->FBuNo) << T(b->Bangou) << T(b->BuhinCode) << T(b->BuhinName) << T(b->BuhinName2)
      << OrvelKBSuryoFormatFloat(QString(), b->Suryo) << Int(b->ZaisituCd) << T(b->Zaisitu) << PD(b->Cyakusyu) // 1-10
      << PD(b->Nouki) << T(b->Zuban1) << T(b->Zuban2) << T(b->Bikou) << Int(b->KousuK) << Int(b->DandoriK)
      << Int(b->YuujinK) << Int(b->MujinK) << Int(b->KousuZ) << none // 11-20
      << none << none << none << T(b->OyaBuban) << none << PK(b->KeikakuSt) << PK(b->KeikakuEd)
      << DateTimeText(b->JissekiSt) << DateTimeText(b->JissekiEd) << none // 21-30
      << DateTimeText(b->SaisouSt) << DateTimeText(b->SaisouEd) << DateTimeText(b->SaichiSt)
      << DateTimeText(b->SaichiEd()) << T(b->SagyoCode()) << T(b->SagyoName()) << T(b->EXCELFILE) << T(b->Image)
      << T(sw.CopyYuusendoFlg ? b->Yuusendo.Str() : setup.Yuusen) << none // 31-40
      << Int(b->DenKyoku ? 1 : 0) << Int(b->Jigu) << Int(b->KeiKBN) << Int(b->TehaiKBN) << Int(b->IkkatuKBN)
      << Int(b->BuKBN) << T(b->Sizebikou) << F(b->KSizeW) << F(b->KSizeD) << F(b->KSizeH) // 41-50
      << F(b->MSizeP) << F(b->MSizeL) << T(b->BSYUBETUCD) << Int(b->BSYUSYANIKBN) << Int(b->JIKANKAKUFLG)
      << T(b->SYORI1) << T(b->SYORI2) << T(b->SYORI3) << T(b->SYORI4) << T(b->SYORI5) // 51-60
      << T(b->SYORIGAICYUCD1) << T(b->SYORIGAICYUCD2) << T(b->SYORIGAICYUCD3) << T(b->SYORIGAICYUCD4)
      << T(b->SYORIGAICYUCD5) << Int(b->BUNRUINKEY1) << Int(b->BUNRUINKEY2) << Int(b->BUNRUINKEY3)
      << Int(b->BUNRUINKEY4) << Int(b->BUNRUINKEY5) // 61-70
      << T(b->BUNRUIAKEY1) << T(b->BUNRUIAKEY2) << T(b->BUNRUIAKEY3) << T(b->BUNRUIAKEY4) << T(b->BUNRUIAKEY5)
      << T(b->OPTION1) << T(b->OPTION2) << T(b->OPTION3) << T(b->OPTION4) << T(b->OPTION5) // 71-80
      << T(b->OPTION6) << T(b->OPTION7) << T(b->OPTION8) << none << none << T(b->LAYOUT) << F(b->CLEARANCE)
      << T(b->ZUBANKAITEINO) << T(b->KOUDO) << T(b->HYOUMENSYORI) // 81-90
      << T(b->HACYUCD1) << Int(b->DATASYURUI) << T(b->OPTIONFILE3) << Int(b->Level()) << none << T(b->HinsyuCd)
      << T(b->FuryoBumonCd) << DateText(b->OPTIONDATE1) << DateText(b->OPTIONDATE2)
      << DateText(b->OPTIONDATE3) // 91-100
      << SixDecimals(b->OPTIONNUM1) << SixDecimals(b->OPTIONNUM2) << SixDecimals(b->OPTIONNUM3)
      << OrvelSuryoFormatFloat(QString(), b->LOTSURYO) << Int(b->FJYUSURYO) << T(b->KOUNYUSICD)
      << T(b->KOUNYUHINNM) << T(b->KOUNYUHINKATA) << T(b->MAKERCD) << T(b->MAKERNM_S) // 101-110
      << T(b->KOUNYUCYUBAN) << T(b->HACYUCD1) << T(b->HACYUCD2) << T(b->BuzaiCD) << T(b->FURYOCD) << T(b->FURYONM)
      << T(b->FuryoBumonNM) << T(b->BUZAINM1) << T(b->BUZAINM2) << T(b->BuhinMemo) // 111-120
      << Int(b->SagyoColor()) << Int(b->FURYOCOLOR); // 121-122
    // A row has 122 fields, the 120 labelled columns plus the two colours; it ends with a tab and
    // CRLF.
    Q_ASSERT(f.size() == BuhinClipPartFieldCount);
    return f.join(QLatin1Char('\t')) + QStringLiteral("\t\r\n");
}

QString BuhinCopy(TKeikaku* Plan, int CopyMode)
{
    // Cleared first, so that afterwards it holds exactly the links this copy wrote.
    Plan->KetugouData.clear();
    QString links;
    const int count = Plan->BuhinCount();

    // The range of the selection; it stands in for the run only when no part
    // is selected, and then nothing is copied.
    const int st = Plan->SelBuStSeqNo() == 0 ? Plan->SelBuSeqNo() : Plan->SelBuStSeqNo();
    const int ed = Plan->SelBuEdSeqNo() == 0 ? Plan->SelBuSeqNo() : Plan->SelBuEdSeqNo();
    const int lo = std::min(st, ed);
    // hi is cut to the part count, so a stale selection end cannot run past the plan.
    const int hi = std::min(std::max(st, ed), count);
    int first = 0, last = 0, selected = 0;
    // first and last become the first and last selected places, and selected their count.
    for (int p = 1; p <= count; ++p) {
        if (!Plan->GetBuhin(p)->Selected)
            continue;
        if (first == 0)
            first = p;
        last = p;
        ++selected;
    }
    if (selected == 0) {
        first = lo;
        last = hi;
    }
    // Links between parts are kept only when the copied parts are one run,
    // so that a part's place among the copied ones is its place in the run.
    const bool run = selected == last - first + 1;

    QString text = BuhinClipHeader();
    // Step rows start with these tabs, which lines their fields up after the part columns and
    // leaves column 1 empty; paste reads an empty column 1 as a step row.
    const QString shift(BuhinClipStepShift, QLatin1Char('\t'));
    for (int p = 1; p <= count; ++p) {
        TBuhin* part = Plan->GetBuhin(p);
        if (!part->Selected)
            continue;
        text += BuhinClipPartRow(Plan, p);
        for (int m = 1; m <= part->KouteiCount(); ++m) {
            TKoutei* k = part->GetKoutei(m);
            QString connect;
            // Marks a step that is not linked to the step before it in the same part; paste
            // removes that default link when it sees the mark.
            if (m > 1 && !part->CheckKetugou(m - 1, m))
                connect = QStringLiteral("NotConnect");
            text += shift + KoteiCopyBase(k, m, CopyMode, connect);
            if (!run)
                continue;
            for (int s = 1; s <= k->KetugouACount(); ++s) {
                const TKoutei* succ = k->GetKetugouA(s);
                const int to = succ->BUSEQNO();
                // Only links to another part in the run are written; links within a part are
                // carried by the NotConnect marks. Places are made relative to the run: with first
                // at 3, step 2 of part 4 linked to step 1 of part 5 is written as 2 2 3 1.
                if (to < first || to > last || to == p)
                    continue;
                TKetugouInf link;
                link.FrBuhinNo = k->BUSEQNO() - first + 1;
                link.FrKoteiNo = k->SeqNo;
                link.ToBuhinNo = to - first + 1;
                link.ToKoteiNo = succ->SeqNo;
                Plan->KetugouData.push_back(link);
                links += LinkEntry(link);
            }
        }
    }
    // Without links the text ends after the last row and has no marker.
    if (!Plan->KetugouData.empty())
        text += LinkMarker() + links;
    plat::SetClipboardText(text);
    // Returns the clipboard's text as read back, not the local string.
    return plat::ClipboardText();
}

// ---- Paste --------------------------------------------------------------------------------

namespace {

enum TLineKind
{
    lkPart,
    lkStep,
    lkSub,
};

struct TPasteLine
{
    TLineKind Kind = lkStep;
    QStringList Fields;
    // Set when the line goes into the plan.
    bool Pasted = false;
    // Step rows: the ids drawn for it.
    int KMSeqNo = 0, GrSeqNo = 0, JunfudoGrSeqNo = 0;
};

// The name and allocation flag of a part kind.
struct TKindRow
{
    QString Name;
    int WariFlg = 0;
};

// The link marker's first character, found only at the start of a line (a
// memo of 130 line breaks codes to the same characters inside a step row);
// -1 when the text has none.
qsizetype FindLinkMarker(const QString& Text, qsizetype From)
{
    qsizetype at = Text.indexOf(LinkMarker(), From);
    while (at >= 0) {
        // A match that is not at the start of a line is passed over, and the search resumes one
        // character on.
        if (at == 0 || Text.at(at - 1) == QLatin1Char('\n'))
            return at;
        at = Text.indexOf(LinkMarker(), at + 1);
    }
    return -1;
}

bool AllEmpty(const QStringList& Fields)
{
    return std::all_of(Fields.begin(), Fields.end(), [](const QString& f) { return f.isEmpty(); });
}

// The lines after the header, classified; blank lines are left out.
std::vector<TPasteLine> ReadLines(const QString& RowText)
{
    std::vector<TPasteLine> lines;
    QStringList fields;
    // Starts with BuhinClipLineFieldCount empty entries for gloKoteiLib_ReadTabLine to fill.
    for (int i = 0; i < BuhinClipLineFieldCount; ++i)
        fields << QString();
    int position = static_cast<int>(BuhinClipHeader().size()) + 1;
    while (gloKoteiLib_ReadTabLine(RowText, position, fields)) {
        // Fully blank lines are dropped, so they count as neither parts nor steps.
        if (AllEmpty(fields))
            continue;
        TPasteLine line;
        int number = 0;
        // Step rows begin with the shift tabs, so their first field is empty; part rows carry
        // their place as an integer; any other text marks a sub-operation row.
        if (fields.first().isEmpty())
            line.Kind = lkStep;
        else if (plat::TryStrToInt(fields.first(), number))
            line.Kind = lkPart;
        else
            line.Kind = lkSub;
        line.Fields = fields;
        lines.push_back(std::move(line));
    }
    return lines;
}

int I0(const QStringList& Fields, int Field)
{
    return gloKoteiLib_StrToIntDef0(Fields.at(Field - 1));
}

TKindRow ReadKind(const QString& Code)
{
    // Uses the shared work query and closes it after the read, and also when the read throws, in
    // which case the exception is passed on. A code with no record gives an empty name and flag 0.
    THVQuery* q = damLQPDM->qWork();
    q->Close();
    q->SQL().SetText(QStringLiteral("SELECT BSYUBETUNM, BWWARIFLG FROM KBBSYUBETUMST WHERE BSYUBETUCD =:BSYUBETUCD"));
    q->ParamByName(QStringLiteral("BSYUBETUCD"))->SetAsString(Code);
    TKindRow row;
    try {
        q->Open();
        if (!q->Eof()) {
            row.Name = q->FieldByName(QStringLiteral("BSYUBETUNM"))->AsString();
            row.WariFlg = q->FieldByName(QStringLiteral("BWWARIFLG"))->AsInteger();
        }
    } catch (...) {
        q->Close();
        throw;
    }
    q->Close();
    return row;
}

// Columns 3 to 122 of a part row onto a new part, in column order.
void PastePartRow(TBuhin* b, const QStringList& Fields, const QHash<QString, TKindRow>& Kinds)
{
    // Columns 1 and 2, the source place and part number, are not read; the caller has already
    // given the part a new number with NewNo.
    const THVSetUp& setup = HVSetUp();
    auto text = [&Fields](int n) { return Fields.at(n - 1); };
    auto i0 = [&Fields](int n) { return I0(Fields, n); };
    auto is = [&Fields](int n) { return gloOrvelLib_StrToIntSafe(Fields.at(n - 1)); };
    auto num = [&Fields](int n) { return gloOrvelLib_StrToFloatSafe(Fields.at(n - 1)); };
    auto dt = [&Fields](int n) { return gloOrvelLib_StrToDate(Fields.at(n - 1), true); };
    auto intDef = [&Fields](int n, int Default) { return plat::StrToIntDef(Fields.at(n - 1), Default); };

    b->Bangou = text(3);
    b->BuhinCode = text(4);
    b->BuhinName = text(5);
    b->BuhinName2 = text(6);
    b->Suryo = num(7);
    b->ZaisituCd = i0(8);
    b->Zaisitu = text(9);
    b->Cyakusyu = 0;
    b->Nouki = 0;
    b->Cyakusyu = dt(10);
    b->Nouki = dt(11);
    b->Zuban1 = text(12);
    b->Zuban2 = text(13);
    b->Bikou = text(14);
    b->KousuK = i0(15);
    b->DandoriK = i0(16);
    b->YuujinK = i0(17);
    b->MujinK = i0(18);
    b->KousuZ = i0(19);
    b->OyaBuban = text(24);
    b->KeikakuSt = 0;
    b->KeikakuEd = 0;
    b->JissekiSt = 0;
    b->JissekiEd = 0;
    b->KeikakuSt = dt(26);
    b->KeikakuEd = dt(27);
    b->SaisouSt = dt(31);
    b->SaisouEd = dt(32);
    b->SaichiSt = dt(33);
    b->SetSagyoCode(text(35));
    b->SetSagyoName(text(36));
    b->EXCELFILE = text(37);
    b->Image = text(38);
    b->Yuusendo = text(39);
    b->DenKyoku = i0(41) > 0;
    b->Jigu = i0(42);
    b->KeiKBN = i0(43);
    b->TehaiKBN = i0(44);
    b->IkkatuKBN = i0(45);
    b->BuKBN = i0(46);
    b->Sizebikou = text(47);
    b->KSizeW = num(48);
    b->KSizeD = num(49);
    b->KSizeH = num(50);
    b->MSizeP = num(51);
    b->MSizeL = num(52);
    b->BSYUBETUCD = text(53);
    // The kind name and flag come from the lookup only under user code 3, the same switch that
    // makes BuhinPaste collect the codes. An unknown code gives an empty name and flag 0.
    if (setup.GetUserCode(3)) {
        const TKindRow kind = Kinds.value(b->BSYUBETUCD);
        b->BSYUBETUNM = kind.Name;
        b->BWWariFlg = kind.WariFlg;
    }
    b->BSYUSYANIKBN = is(54);
    b->JIKANKAKUFLG = is(55);
    TSlimText* const processes[] = {&b->SYORI1, &b->SYORI2, &b->SYORI3, &b->SYORI4, &b->SYORI5};
    for (int i = 0; i < 5; ++i)
        *processes[i] = text(56 + i);
    TSlimText* const outsourcers[] = {&b->SYORIGAICYUCD1, &b->SYORIGAICYUCD2, &b->SYORIGAICYUCD3, &b->SYORIGAICYUCD4,
                                    &b->SYORIGAICYUCD5};
    for (int i = 0; i < 5; ++i)
        *outsourcers[i] = text(61 + i);
    int* const numberKeys[] = {&b->BUNRUINKEY1, &b->BUNRUINKEY2, &b->BUNRUINKEY3, &b->BUNRUINKEY4, &b->BUNRUINKEY5};
    for (int i = 0; i < 5; ++i)
        *numberKeys[i] = i0(66 + i);
    TSlimText* const textKeys[] = {&b->BUNRUIAKEY1, &b->BUNRUIAKEY2, &b->BUNRUIAKEY3, &b->BUNRUIAKEY4, &b->BUNRUIAKEY5};
    for (int i = 0; i < 5; ++i)
        *textKeys[i] = text(71 + i);
    TSlimText* const options[] = {&b->OPTION1, &b->OPTION2, &b->OPTION3, &b->OPTION4,
                                &b->OPTION5, &b->OPTION6, &b->OPTION7, &b->OPTION8};
    for (int i = 0; i < 8; ++i)
        *options[i] = text(76 + i);
    b->LAYOUT = text(86);
    // Written as a float, so read as one (0.05 stays 0.05).
    b->CLEARANCE = num(87);
    b->ZUBANKAITEINO = text(88);
    b->KOUDO = text(89);
    b->HYOUMENSYORI = text(90);
    b->HACYUCD1 = text(91);
    b->DATASYURUI = i0(92);
    b->OPTIONFILE3 = text(93);
    b->HinsyuCd = text(96);
    b->FuryoBumonCd = text(97);
    b->OPTIONDATE1 = dt(98);
    b->OPTIONDATE2 = dt(99);
    b->OPTIONDATE3 = dt(100);
    b->OPTIONNUM1 = num(101);
    b->OPTIONNUM2 = num(102);
    b->OPTIONNUM3 = num(103);
    // Under user codes 11, 12 and 78, option values that were just read are cleared again, so
    // those columns are not carried over.
    if (setup.GetUserCode(11)) {
        b->OPTION1.clear();
        b->OPTION2.clear();
        b->OPTION3.clear();
        b->OPTIONNUM1 = 0;
        b->OPTIONNUM2 = 0;
        b->OPTIONNUM3 = 0;
    }
    if (setup.GetUserCode(12))
        b->OPTIONNUM1 = 0;
    if (setup.GetUserCode(78))
        b->OPTIONNUM1 = 0;
    b->LOTSURYO = num(104);
    b->SetJYUSURYO(intDef(105, 0));
    b->KOUNYUSICD = text(106);
    b->KOUNYUHINNM = text(107);
    b->KOUNYUHINKATA = text(108);
    b->MAKERCD = text(109);
    b->MAKERNM_S = text(110);
    b->KOUNYUCYUBAN = text(111);
    b->HACYUCD1 = text(112); // overwrites column 91
    b->HACYUCD2 = text(113);
    // Under user code 100, KOUNYUSICD and KOUNYUHINNM are cleared, and MAKERNM_S too when MAKERCD
    // is empty.
    if (setup.GetUserCode(100)) {
        b->KOUNYUSICD.clear();
        b->KOUNYUHINNM.clear();
        if (b->MAKERCD.isEmpty())
            b->MAKERNM_S.clear();
    }
    b->BuzaiCD = text(114);
    b->FURYOCD = text(115);
    b->FURYONM = text(116);
    b->FuryoBumonNM = text(117);
    b->BUZAINM1 = text(118);
    b->BUZAINM2 = text(119);
    b->BuhinMemo = text(120);
    // The colours fall back to white when their column is not a number.
    b->SetSagyoColor(intDef(121, kWhite));
    b->FURYOCOLOR = intDef(122, kWhite);
}

// The parent of a pasted part under the site's part levels. Level is the
// part row's level, PrevLevel the one of the part row pasted before it in
// this paste (0 for the first).
void SetPastedParent(TKeikaku* Plan, TBuhin* Part, int Level, int PrevLevel)
{
    // before is the part just before the new one in the plan, or the level-0 root when the new
    // part is first. With a previous pasted row, a deeper level makes before the parent, and any
    // other level takes before's parent. Example: pasted levels 1, 2, 2 make the second part a
    // child of the first and the third its sibling. For the first pasted row, before becomes the
    // parent if it shows at least one child; otherwise the new part joins before's parent when
    // before is at level 1 or more, and otherwise goes under before itself.
    const int at = Plan->IndexOfBuhin(Part);
    TBuhin* before = at > 1 ? Plan->GetBuhin(at - 1) : Plan->Lv0Buhin();
    TBuhin* parent = nullptr;
    if (PrevLevel != 0)
        parent = Level > PrevLevel ? before : before->ParentBuhin();
    else if (before->ChildDispFlg && before->ChildBuhinCount() >= 1)
        parent = before;
    else if (before->Level() >= 1)
        parent = before->ParentBuhin();
    else
        parent = before;
    Part->SetParentBuhin(parent);
}

} // namespace

void BuhinPaste(TKeikaku* Plan, TInsMode InsMode)
{
    const QString text = ClipPasteText();

    // 1. Rows and links.
    const qsizetype marker = FindLinkMarker(text, 0);
    // The rows are the text before the marker and the links the text after it; with no marker, the
    // whole text is rows.
    const QString rowText = marker >= 0 ? text.left(marker) : text;
    const QString linkText = marker >= 0 ? text.mid(marker + BuhinClipLinkMarkerLength) : QString();

    // 2. The lines; the step rows give the size of the id block.
    std::vector<TPasteLine> lines = ReadLines(rowText);
    const int stepRows =
        static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const TPasteLine& l) { return l.Kind == lkStep; }));

    // 3. The position.
    BuhinPasteSkipList().clear();
    int position = Plan->SelBuSeqNo();
    // A SelBuSeqNo below 1 pastes at the top. With imBefore and a valid selection the place moves
    // one on: with part 3 selected, the first pasted part goes in at 4 with imBefore and at 3 with
    // imAfter.
    if (position < 1)
        position = 1;
    else if (InsMode == imBefore && position <= Plan->BuhinCount())
        ++position;
    // The plan place of the first pasted part, used to turn relative link places into plan places.
    const int start = position;

    // 4a. Which lines go in: the skip check, the end of the part numbers and
    // the rows that have no part or step to belong to. Nothing changes yet.
    const bool kindLookup = HVSetUp().GetUserCode(3);
    QList<int> skippedOrdinals; // the skipped part rows, counted in the text from 1
    QStringList kindCodes;
    size_t stopAt = lines.size();
    {
        int lastNo = Plan->LastNoB();
        int ordinal = 0;
        bool skip = false, havePart = false;
        int steps = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            TPasteLine& line = lines[n];
            if (line.Kind == lkPart) {
                ++ordinal;
                // Once the part numbers reach 8999, this part row and every line after it are left
                // out. Example: LastNoB 8998 lets one part in (lastNo becomes 8999) and stops at
                // the next part row.
                if (lastNo >= kLastPartNo) {
                    stopAt = n;
                    break;
                }
                // The hook sees the row's fields and sets skip by reference; without a hook skip
                // stays false.
                if (Plan->OnBuhinPasteCheck)
                    Plan->OnBuhinPasteCheck(Plan, line.Fields, skip);
                if (skip) {
                    const int source = plat::StrToIntDef(line.Fields.first(), 0);
                    if (source >= 1)
                        BuhinPasteSkipList() << QString::number(source);
                    skippedOrdinals << ordinal;
                    // The skipped part's step and sub rows are left out with it, because havePart
                    // is now false.
                    havePart = false;
                    continue;
                }
                line.Pasted = true;
                havePart = true;
                steps = 0;
                ++lastNo;
                // Index 52 is column 53, the kind code; each code is collected once.
                if (kindLookup && !kindCodes.contains(line.Fields.at(52)))
                    kindCodes << line.Fields.at(52);
            } else if (line.Kind == lkStep) {
                line.Pasted = havePart;
                steps += havePart ? 1 : 0;
            } else {
                // A sub row goes in only after a pasted step of the same part, because it is
                // attached to the latest step.
                line.Pasted = havePart && steps > 0;
            }
        }
    }

    // 4b. Every server read and number before the first change: the part
    // kinds, then the ids in the order of use, so that a refusal leaves the
    // plan as it was. Step ids come from one block as large as the text's
    // step rows; a group id is drawn per run of step rows with one source id.
    QHash<QString, TKindRow> kinds;
    for (const QString& code : std::as_const(kindCodes))
        kinds.insert(code, ReadKind(code));
    {
        TGroupRunNumbers groups, junfudo;
        for (size_t n = 0; n < stopAt; ++n) {
            TPasteLine& line = lines[n];
            if (line.Kind != lkStep || !line.Pasted)
                continue;
            line.KMSeqNo = DrawPlanNumber(QStringLiteral("KEIKAKUMST"), stepRows);
            line.GrSeqNo = groups.Next(I0(line.Fields, BuhinClipStepShift + 87));
            line.JunfudoGrSeqNo = junfudo.Next(I0(line.Fields, BuhinClipStepShift + 89));
        }
    }

    // 4c. The parts, their steps and sub-operations.
    const bool subOperations = damLQPDM && damLQPDM->UseSagyoKotei();
    int pastedParts = 0;
    int prevLevel = 0;
    TBuhin* part = nullptr;
    int step = 0;
    for (size_t n = 0; n < stopAt; ++n) {
        const TPasteLine& line = lines[n];
        if (!line.Pasted)
            continue;
        if (line.Kind == lkPart) {
            // Beyond the end the part is appended, and position then follows the count, so later
            // parts are appended too.
            if (position > Plan->BuhinCount()) {
                part = Plan->BuhinAdd();
                position = Plan->BuhinCount();
            } else {
                part = Plan->BuhinInsB(position);
            }
            part->NewNo();
            PastePartRow(part, line.Fields, kinds);
            // Column 94 holds the level; prevLevel is kept even when level management is off.
            const int level = I0(line.Fields, 94);
            if (HVSetUp().BuhinLevelKanri)
                SetPastedParent(Plan, part, level, prevLevel);
            prevLevel = level;
            ++position;
            step = 0;
            ++pastedParts;
        } else if (line.Kind == lkStep) {
            ++step;
            // Steps are placed in order: a place that already has a step gets an insert there, and
            // a new place is added at the end.
            TKoutei* k = step > part->KouteiCount() ? part->KouteiInsL() : part->KouteiInsB(step);
            KoteiPasteBase(k, line.Fields, BuhinClipStepShift - 1, part->LastNoK(), 0);
            k->NewKMSEQNO(line.KMSeqNo);
            k->Groupkbn = I0(line.Fields, BuhinClipStepShift + 86);
            k->GRSEQNO = line.GrSeqNo;
            k->JUNFUDOGRSEQNO = line.JunfudoGrSeqNo;
            k->RenzokuKakou = I0(line.Fields, BuhinClipStepShift + 88);
            // Field BuhinClipStepShift + 94 (counted from 0) holds the NotConnect mark that
            // BuhinCopy writes; when it is present, the link from the previous step is removed.
            if (step > 1 && line.Fields.at(BuhinClipStepShift + 95 - 1) == QLatin1String("NotConnect"))
                Plan->KetugouDel(part->SeqNo, step - 1, part->SeqNo, step);
        } else if (subOperations) {
            // Sub rows attach to the part's latest pasted step.
            SagyoKFromText(part->GetKoutei(step), line.Fields, BuhinClipLineFieldCount - 1, 175, 190);
        }
    }

    // A stop at the part-number limit shows an error and skips the links. If no part was pasted,
    // the paste ends here, and the plan is neither renumbered nor marked as changed.
    if (stopAt < lines.size()) {
        ShowError("MES_ERRORADDBUHIN", mbOK);
        // The parts pasted before the stop stay; they are numbered like any
        // other, without the links.
        if (pastedParts == 0)
            return;
    } else if (!linkText.isEmpty()) {
        // 5. The links, by the parts' places among the pasted ones. A skipped
        // part row is counted in the text, as the link entries count it.
        Plan->KetugouData.clear();
        // Reads four characters starting at At; a value that cannot be read gives 0.
        auto value = [&linkText](qsizetype At) { return plat::StrToIntDef(linkText.mid(At, 4), 0); };
        // Entries are read every 20 characters, matching LinkEntry, for as long as at least two
        // characters remain.
        for (qsizetype at = 0; at + 1 < linkText.size(); at += 20) {
            TKetugouInf link;
            link.FrBuhinNo = value(at);
            link.FrKoteiNo = value(at + 5);
            link.ToBuhinNo = value(at + 10);
            link.ToKoteiNo = value(at + 15);
            // Links that touch a skipped part row are dropped, and places after skipped rows move
            // down by the number of rows skipped before them. With row 2 skipped, 3 to 4 becomes 2
            // to 3, and 1 to 2 is dropped.
            if (skippedOrdinals.contains(link.FrBuhinNo) || skippedOrdinals.contains(link.ToBuhinNo))
                continue;
            const auto below = [&skippedOrdinals](int Ordinal) {
                return static_cast<int>(std::count_if(skippedOrdinals.begin(), skippedOrdinals.end(),
                                                      [Ordinal](int v) { return v > 0 && v < Ordinal; }));
            };
            link.FrBuhinNo -= below(link.FrBuhinNo);
            link.ToBuhinNo -= below(link.ToBuhinNo);
            Plan->KetugouData.push_back(link);
        }
        for (const TKetugouInf& link : Plan->KetugouData) {
            // A zero place, such as one from an entry that could not be read, ends the pass, and
            // the entries after it are ignored.
            if (link.FrBuhinNo == 0 || link.ToBuhinNo == 0)
                break;
            // A link stays among the pasted parts: a place beyond them would
            // name a part that was there before.
            auto pasted = [pastedParts](int No) { return No >= 1 && No <= pastedParts; };
            bool added = pasted(link.FrBuhinNo) && pasted(link.ToBuhinNo);
            if (added) {
                try {
                    // Relative place 1 maps to start, the plan place of the first pasted part.
                    Plan->KetugouAdd(link.FrBuhinNo + start - 1, link.FrKoteiNo, link.ToBuhinNo + start - 1,
                                     link.ToKoteiNo);
                } catch (const Exception&) {
                    added = false;
                }
            }
            if (!added) {
                // The first link that is out of range or refused stops the pass; links added
                // before it stay.
                ShowError("MES_ERRORKETUGOU", mbYes);
                break;
            }
        }
    }

    // 6. Numbering, columns, change mark.
    Plan->SetSEQNOwithParentChild();
    Plan->KouteiColCalc2();
    Plan->SetChanged(true);
}

// ---- Commands -----------------------------------------------------------------------------

void CopyAction(TKeikaku* Plan, QObject* Sender)
{
    Q_UNUSED(Sender);
    // Copy mode 1 is used in both cases; Sender is ignored.
    if (Plan->ActiveGrid() == agKotei)
        KoteiCopy(Plan, 1);
    else
        BuhinCopy(Plan, 1);
}

void PasteAction(TKeikaku* Plan, QObject* Sender)
{
    const QString text = plat::ClipboardText();
    const bool steps = Plan->ActiveGrid() == agKotei;
    // Text that does not start with the active grid's header is ignored, so a part paste needs
    // part text and a step paste needs step text.
    if (!text.startsWith(steps ? KoteiClipHeader() : BuhinClipHeader()))
        return;
    int tag = 0;
    // The tag comes from the widget through HVTagOf, otherwise from a "Tag" property; with no
    // Sender it stays 0.
    if (auto* widget = qobject_cast<QWidget*>(Sender))
        tag = HVTagOf(widget);
    else if (Sender)
        tag = Sender->property("Tag").toInt();
    // A nonzero tag pastes with imAfter, and a zero tag with imBefore.
    const TInsMode mode = tag != 0 ? imAfter : imBefore;
    if (steps)
        KoteiPaste(Plan, mode);
    else
        BuhinPaste(Plan, mode);
}
