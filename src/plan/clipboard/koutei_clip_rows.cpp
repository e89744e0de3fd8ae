/*
 * Writes and reads the tab-separated step rows of the step clipboard. The header is built once
 * from fixed labels. KoteiCopy walks the selected steps and hands each one to KoteiCopyBase, which
 * adds the "@" work-step rows from SagyoKToText after the step row. On paste, ClipPasteText limits
 * the text length, and KoteiPasteRow reads one row through TRowReader at the caller's offset;
 * KoteiPasteBase draws the new id before the row is read. The shared KoteiClipSwitches instance
 * and the HVSetUp user codes decide which column blocks carry data, so the copy and paste sides
 * must keep the same column positions.
 */
#include "plan/clipboard/koutei_clip_rows.h"

#include <algorithm>
#include <array>

#include "common/dm_formats.h"
#include "common/helvin_dm.h"
#include "common/kotei_lib.h"
#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/keikaku.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/clipboard.h"
#include "plan/model/koutei.h"
#include "platform/clock.h"
#include "platform/float_format.h"
#include "platform/format.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

// The labels of columns 1 to 99 as the other programs of the suite write
// them (half-width katakana kept); an empty label is an unlabelled column.
constexpr std::array<const char16_t*, KoteiClipLabelCount> kLabels = {
    u"工程SEQNO", u"工程NO", u"計画工程CD", u"工程略称", u"工程名", u"取引先区分", u"ﾌﾞﾛｯｸ日数", u"担当替え",
    u"", u"", u"計画M", u"段取りM", u"有人", u"無人", u"日数", u"日数残",
    u"有人残", u"無人残", u"", u"", u"仕入CD", u"仕入名", u"仕入割CD", u"仕入割名",
    u"機械CD", u"担当CD", u"機械割GR", u"担当割GR", u"", u"", u"次間隔日数", u"次間隔時間",
    u"作業CD", u"作業名", u"不良CD", u"不良名", u"", u"", u"", u"",
    u"備考", u"加工内容", u"工程OPTION1", u"工程OPTION2", u"工程OPTION3", u"枠着手日", u"枠完了日", u"最早着手日",
    u"最早完了日", u"最遅着手日", u"最遅完了日", u"", u"", u"", u"", u"",
    u"発注単位", u"発注数", u"発注単価", u"発注金額", u"支給区分", u"添付区分", u"希望納期", u"ﾊﾞｲﾔｰ",
    u"納入先", u"資材分類", u"請求担当", u"", u"", u"", u"多台区分", u"多台機械数",
    u"同時加工", u"セット数", u"次工程送り数", u"計画前段M", u"計画有人M", u"計画無人M", u"計画後段M", u"計画中段M",
    u"固定前段M", u"固定有人M", u"固定無人M", u"固定後段M", u"固定中段M", u"GROUPKBN", u"GRSEQNO", u"連続加工",
    u"", u"", u"オプションFILE1", u"オプションFILE2", u"オプションFILE3", u"", u"", u"MEMO1",
    u"MEMO2", u"機械名", u"担当者名",
};

// Stands in for a CR LF inside a memo column, so that a memo of several lines stays on one
// clipboard line; KoteiClipMemoCode writes it and KoteiClipMemoDecode turns it back.
constexpr QChar kMemoLineBreak = QChar(0xF8F3);

} // namespace

// Built once, on the first call, as a function-local static: each label is followed by a TAB, and
// CR LF ends the line. Empty labels still add their TAB, so the column count matches the rows.
const QString& KoteiClipHeader()
{
    static const QString header = [] {
        QString text;
        for (const char16_t* label : kLabels) {
            text += QString::fromUtf16(label);
            text += QLatin1Char('\t');
        }
        text += QStringLiteral("\r\n");
        return text;
    }();
    return header;
}

// Replaces each TAB, CR and LF with one space, so the length stays the same and a value can never
// split a field or a row; "a\tb" becomes "a b".
QString KoteiClipText(const QString& Value)
{
    QString text = Value;
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return text;
}

// A TAB becomes a space, a CR LF pair becomes the marker, and a lone LF is dropped. A CR with no
// LF after it passes through unchanged; for example "a\r\nb\nc" becomes "a", the marker, then
// "bc".
QString KoteiClipMemoCode(const QString& Value)
{
    QString text;
    text.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const QChar c = Value.at(i);
        if (c == QLatin1Char('\t')) {
            text += QLatin1Char(' ');
        } else if (c == QLatin1Char('\r') && i + 1 < Value.size() && Value.at(i + 1) == QLatin1Char('\n')) {
            text += kMemoLineBreak;
            ++i;
        } else if (c != QLatin1Char('\n')) {
            text += c;
        }
    }
    return text;
}

// Each marker becomes CR LF and every other character is copied as is. A memo coded from CR LF
// line breaks therefore comes back the same, but its TABs and lone LFs do not.
QString KoteiClipMemoDecode(const QString& Value)
{
    QString text;
    text.reserve(Value.size());
    for (const QChar c : Value) {
        if (c == kMemoLineBreak)
            text += QStringLiteral("\r\n");
        else
            text += c;
    }
    return text;
}

// ---- Step rows ------------------------------------------------------------------------

TKoteiClipSwitches& KoteiClipSwitches()
{
    // One instance for the process, read by both the copy and the paste side, so a flag set before
    // a copy also affects the paste that follows.
    static TKoteiClipSwitches switches;
    return switches;
}

namespace {

const QString kDateTimePattern = QStringLiteral("yyyy/mm/dd hh:nn:ss");

// Widened to 64 bits before formatting, so the %d argument has a single type for every caller.
QString Int(qint64 Value)
{
    return plat::Format(QStringLiteral("%d"), {static_cast<std::int64_t>(Value)});
}

QString Dt(plat::TDateTime Value)
{
    return gloOrvelLib_FormatDate(kDateTimePattern, Value);
}

QString Bool01(bool Value)
{
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

// "@" rows are written and read only when the LQPDM module exists and reports UseSagyoKotei; a
// null module counts as off.
bool SagyoInUse()
{
    return damLQPDM && damLQPDM->UseSagyoKotei();
}

// True when the mode takes the actual minutes.
bool ActualMode(const TKoutei* K, int CopyMode)
{
    // Mode 2 always takes the actual minutes; mode 3 takes them only when the step has actual
    // man-hours (KousuJ not 0).
    return CopyMode == 2 || (CopyMode == 3 && K->KousuJ() != 0);
}

// Mode 1 always takes the planned minutes; mode 3 takes them only when KousuJ is 0. For mode 3
// exactly one of the two helpers holds, and for any other mode neither does, so the minute columns
// carry 0.
bool PlannedMode(const TKoutei* K, int CopyMode)
{
    return CopyMode == 1 || (CopyMode == 3 && K->KousuJ() == 0);
}

// Reads column n of a row; entries past the end are empty.
class TRowReader
{
public:
    // Keeps a reference to the field list, so the list must outlive the reader. IndexS is the
    // offset that Datatype2_GetField applies to every column number.
    TRowReader(const QStringList& Data, int IndexS) : FData(Data), FIndexS(IndexS) {}
    QString Text(int n) const
    {
        return Datatype2_GetField(FData, static_cast<int>(FData.size()) - 1, FIndexS, n);
    }
    int I0(int n) const { return gloKoteiLib_StrToIntDef0(Text(n)); }
    int IS(int n) const { return gloOrvelLib_StrToIntSafe(Text(n)); }
    double Num(int n) const { return gloOrvelLib_StrToFloatSafe(Text(n)); }
    plat::TDateTime Dt(int n) const { return gloOrvelLib_StrToDate(Text(n), true); }
    // Answers Default when the trimmed text is not an integer: " 7 " gives 7, while "" or "x"
    // gives Default.
    int IntDef(int n, int Default) const
    {
        bool ok = false;
        const int v = Text(n).trimmed().toInt(&ok);
        return ok ? v : Default;
    }

private:
    const QStringList& FData;
    int FIndexS;
};

} // namespace

// Raises before the caller changes anything when the text is longer than ClipMaxTextLength; the
// length is counted in QString (UTF-16) units.
QString ClipPasteText()
{
    QString text = plat::ClipboardText();
    if (text.size() > ClipMaxTextLength)
        throw Exception(QStringLiteral("The clipboard text is too large to paste (%1 characters).").arg(text.size()));
    return text;
}

// Writes one line per work step with 190 fields: "@" and 175 empty fields fill columns 1 to 176,
// then 14 values follow. The lines are joined by CR LF with no trailing break; KoteiCopyBase adds
// the last "\t\r\n".
QString SagyoKToText(const TKoutei* Koutei, int CopyMode)
{
    // With work steps off the answer is 176 TABs; KoteiCopyBase never gets here, because it checks
    // SagyoInUse first.
    if (!SagyoInUse())
        return QString(176, QLatin1Char('\t'));
    QStringList rows;
    const bool actual = ActualMode(Koutei, CopyMode);
    const bool planned = PlannedMode(Koutei, CopyMode);
    for (int i = 1; i <= Koutei->SagyoKCount(); ++i) {
        const TSagyoKotei* s = Koutei->GetSKoutei(i);
        QStringList f;
        f.reserve(190);
        f << QStringLiteral("@");
        for (int n = 2; n <= 176; ++n)
            f << QString();
        // Columns 179 to 182 take the actual, the planned or zero minutes according to the mode,
        // while the last four columns always take the actual minutes.
        auto minutes = [&](int P, int A) { return Int(actual ? A : planned ? P : 0); };
        f << KoteiClipText(s->SagyoCd) << KoteiClipText(s->SagyoNm) << minutes(s->Maedanh, s->JMaedanh)
          << minutes(s->Yujinh, s->JYujinh) << minutes(s->Mujinh, s->JMujinh) << minutes(s->Atodanh, s->JAtodanh)
          << KoteiClipText(s->NcPath) << KoteiClipText(s->Ncdata) << KoteiClipText(s->Bikou1)
          << KoteiClipText(s->Bikou2) << Int(s->JMaedanh) << Int(s->JYujinh) << Int(s->JMujinh) << Int(s->JAtodanh);
        rows << f.join(QLatin1Char('\t'));
    }
    return rows.join(QStringLiteral("\r\n"));
}

// Does nothing when IndexS is below 1 or the row ends before IndexEd. The step paste passes 175,
// so that columns 1 to 10 line up with the values SagyoKToText writes after its 176 leading
// fields; the trailing actual minutes are not read back.
void SagyoKFromText(TKoutei* Koutei, const QStringList& FieldData, int High, int IndexS, int IndexEd)
{
    if (IndexS < 1 || High + 1 < IndexEd)
        return;
    // When SagyoKAdd answers null, the step stays as it was.
    TSagyoKotei* s = Koutei->SagyoKAdd();
    if (!s)
        return;
    const TRowReader r(FieldData, IndexS);
    s->SagyoCd = r.Text(1);
    s->SagyoNm = r.Text(2);
    s->Maedanh = r.IntDef(3, 0);
    s->Yujinh = r.IntDef(4, 0);
    s->Mujinh = r.IntDef(5, 0);
    s->Atodanh = r.IntDef(6, 0);
    s->NcPath = r.Text(7);
    s->Ncdata = r.Text(8);
    s->Bikou1 = r.Text(9);
    // User code 3 leaves the second remark of the work step empty.
    s->Bikou2 = HVSetUp().GetUserCode(3) ? QString() : r.Text(10);
    // The new work step is numbered with the count after it was added, so work steps read in order
    // take the numbers 1, 2, 3 and so on.
    s->SNo = Koutei->SagyoKCount();
    s->Data = nullptr;
}

// Fields are appended in column order, and the trailing comments give the column numbers.
// CopyPlanResourceFlg decides whether the resource columns are filled, and user code 54 or
// CopyDateFlg decides whether the window dates are.
QString KoteiCopyRow(const TKoutei* Koutei, int KSeqNo, int CopyMode, const QString& ConnectLine)
{
    const TKoutei* k = Koutei;
    const THVSetUp& setup = HVSetUp();
    const TKoteiClipSwitches& sw = KoteiClipSwitches();
    const bool res = sw.CopyPlanResourceFlg;
    const bool dates = setup.GetUserCode(54) || sw.CopyDateFlg;
    const bool actual = ActualMode(k, CopyMode);
    const bool planned = PlannedMode(k, CopyMode);

    // 1. The mode values.
    std::array<int, 10> minuteSlots{};
    // Planned mode fills all ten slots. Actual mode fills four of them: slots 0 to 3 when
    // TADAISETKBN is not 0, else slots 5 to 8. For example, with TADAISETKBN 0 and MaedanJ 30,
    // slot 5 (column 81) carries 30.
    if (planned) {
        minuteSlots = {k->KEIMAEDANH,   k->KEIYUJINH,   k->KEIMUJINH,   k->KEIATODANH,   k->KEINAKADANH,
                 k->KEIKOMAEDANH, k->KEIKOYUJINH, k->KEIKOMUJINH, k->KEIKOATODANH, k->KEIKONAKADANH};
    } else if (actual) {
        const int first = k->TADAISETKBN == 0 ? 5 : 0;
        minuteSlots[first] = k->MaedanJ;
        minuteSlots[first + 1] = k->YuujinJ;
        minuteSlots[first + 2] = k->MujinJ;
        minuteSlots[first + 3] = k->AtodanJ;
    }
    // Column 11 is the sum of the ten slots; planned slots of 10, 20 and 30 with the rest at 0
    // give 60.
    qint64 total = 0;
    for (int v : minuteSlots)
        total += v;
    // Mode 3 takes NissuJ even when it chose the planned minutes; any mode other than 1, 2 or 3
    // writes 0.
    const int days = CopyMode == 1 ? k->NissuK : (CopyMode == 2 || CopyMode == 3) ? k->NissuJ : 0;

    auto R = [res](const QString& v) { return res ? KoteiClipText(v) : QString(); };
    auto T = [](const QString& v) { return KoteiClipText(v); };
    auto D = [dates](plat::TDateTime v) { return dates ? Dt(v) : QString(); };
    const QString tankaFmt = OrvelTankaKeisiki();
    const QString kingakuFmt = OrvelKingakuKeisiki();
    // Columns 87 and 88 stay empty for a step of a continuous chain (RENZOKUKOTEINO above 0, or
    // RenzokuKakou 4). The paste side resets both to 0 in any case.
    const bool grouped = !(k->RENZOKUKOTEINO > 0 || k->RenzokuKakou == 4);

    QStringList f;
    f.reserve(KoteiClipFieldCount);
    f << Int(KSeqNo) << Int(k->FKoteiNo) << T(k->FKouteiCode) << T(k->KouteiRyaku) << T(k->KouteiName)
      << Int(k->Torikbn) << Int(k->BlockNisuu) << Int(k->FTANTOGAEKBN) << QString() << QString() // 1-10
      << Int(total) << Int(k->KEIMAEDANH) << Int(k->KEIYUJINH) << Int(k->KEIMUJINH) << Int(days) << Int(k->NissuZ)
      << Int(k->YuujinZ) << Int(k->MujinZ) << QString() << QString() // 11-20
      << R(k->FSiCode) << R(k->SiName) << R(k->FSiWariCD) << R(k->SiWARINM) << R(k->FKikaiCode) << R(k->FTantoCode)
      << R(k->FKikaiFukaGr) << R(k->FTantoFukaGr) << R(k->KIKAIFUKANM) << R(k->TANTOFuKANM) // 21-30
      << Int(k->KankakuD) << Int(k->KankakuT) << T(k->SagyoCode) << T(k->SagyoName) << T(k->FuryoCode)
      << T(k->FuryoName) << R(k->FJiguCD) << R(k->JiguNm) << QString() << QString() // 31-40
      << T(k->Bikou) << T(k->KakouMei) << T(k->opt1) << T(k->opt2) << T(k->opt3) << D(k->WakuSt) << D(k->WakuEd)
      << Dt(k->SaisouSt) << Dt(k->SaisouEd) << Dt(k->SaichiSt) // 41-50
      << Dt(k->SaichiEd) << QString() << QString() << Int(k->TADAIMIN) << Int(k->HACYUTANICD) << QString()
      << T(k->HACYUTANI) << plat::Format(QStringLiteral("%.0f"), {k->HacyuSuu})
      << plat::Format(tankaFmt, {k->HacyuTanka}) << plat::Format(kingakuFmt, {k->HacyuKingaku}) // 51-60
      << Int(k->Supply->TS_SIKYUKBN) << Int(k->Supply->TS_TENPUKBN)
      << gloOrvelLib_FormatDate(QStringLiteral("yyyy/mm/dd"), k->Supply->TS_KIBOUNOUKI) << T(k->Supply->TS_BAYAR)
      << T(k->Supply->TS_NOUNYUSAKI) << T(k->Supply->TS_SIZAIBUNRUI) << T(k->Supply->TS_SEIKYUTANTO) << Int(k->KikaiRes)
      << Int(k->TantoRes) << Int(k->jiguRes) // 61-70
      << Int(k->TADAISETKBN) << Int(k->TADAIMAX) << Int(k->DoujiKbn) << Int(k->SETSUU) << Int(k->JIOKURISUU);
    for (int v : minuteSlots) // 76-85
        f << Int(v);
    f << Int(k->Groupkbn) << (grouped ? Int(k->GRSEQNO) : QString()) << (grouped ? Int(k->RenzokuKakou) : QString())
      << Int(k->JUNFUDOGRSEQNO) << Int(k->ATODANDOUITUKBN) << T(k->OptionFile1) << T(k->OptionFile2)
      << T(k->OptionFile3) << T(k->OptionFile4) << ConnectLine // 86-95
      << KoteiClipMemoCode(k->Memo) << KoteiClipMemoCode(k->Memo2) << R(k->KikaiName) << R(k->TantoName)
      << Int(static_cast<int>(k->FWaritukeKbn)) << R(k->FJiguwariGRCD) << R(k->JiguwariGRNM); // 96-102
    // 103-175: the jig block.
    const QString jig = actual ? KeikakuSubCopyTextJ(k->KeikakuSub.get()) : KeikakuSubCopyText(k->KeikakuSub.get());
    f << jig.split(QLatin1Char('\t'));
    f << QString(); // 176
    QString gaikaTanka, gaikaKingaku;
    // Without Rate_use, columns 177 and 178 stay empty. A step with a non-standard rate code under
    // user code 70 is formatted with "%.2n"; any other step uses the amount format.
    if (setup.Rate_use) {
        const bool foreign = k->RateCD != setup.StdRateCD && setup.GetUserCode(70);
        const QString fmt = foreign ? QStringLiteral("%.2n") : kingakuFmt;
        gaikaTanka = plat::Format(fmt, {k->GaikaTanka});
        gaikaKingaku = plat::Format(fmt, {k->GaikaKingaku});
    }
    f << gaikaTanka << gaikaKingaku << QString(); // 177-179
    // Column 186 is always written as "0"; on paste it goes to KinSum.
    if (setup.GetUserCode(29)) {
        f << T(k->GKouteiCode) << T(k->GKouteiName) << Int(k->GHimokuCode) << T(k->GHimokuName)
          << plat::Format(tankaFmt, {k->YTanka}) << plat::Format(tankaFmt, {k->MTanka}) << QStringLiteral("0")
          << plat::Format(tankaFmt, {k->MituTanka});
    } else {
        for (int n = 180; n <= 187; ++n)
            f << QString();
    }
    f << QString() << QString() << QString(); // 188-190
    // The share is written as a whole percentage, truncated toward zero: 0.75 gives 75, and the
    // paste divides by 100 again.
    if (IsBucketMode()) {
        f << T(k->SeizoBucket) << T(k->SeizoBucketNM) << Int(static_cast<qint64>(k->SeizoBucketSyokaritu * 100))
          << Int(k->AllowPart) << Int(k->AllowDiscon);
    } else {
        for (int n = 191; n <= 195; ++n)
            f << QString();
    }
    if (setup.GetUserCode(14))
        f << plat::Format(QStringLiteral("%.2f"), {k->TACTTIME}) << Int(k->TORISUU);
    else
        f << QString() << QString(); // 196-197
    f << D(k->KOTEINOUKIYMD) << (dates ? Int(k->WaritukeKotei) : QString());
    // Plan dates are written only for a step with WaritukeKotei 1, which matches the paste side,
    // where columns 200 to 202 are read only when column 199 is 1.
    const bool planDates = dates && k->WaritukeKotei == 1;
    f << (planDates ? Dt(k->KeikakuSt) : QString()) << (planDates ? Dt(k->KeikakuMd) : QString())
      << (planDates ? Dt(k->KeikakuEd) : QString()); // 200-202
    // The first TAB-separated piece of the actual-resource text is dropped, and the rest fills
    // columns 203 to 216.
    QStringList actualRes = Datatype2_JissekiCopyText(sw.CopyResourceFlg, k).split(QLatin1Char('\t'));
    actualRes.removeFirst();
    f << actualRes; // 203-216
    f << Int(k->SAVEMAEDANH) << Int(k->SAVEYUJINH) << Int(k->SAVEMUJINH) << Int(k->SAVEATODANH)
      << Bool01(k->ALLOWMAEDANH) << Bool01(k->ALLOWYUJINH) << Bool01(k->ALLOWMUJINH) << Bool01(k->ALLOWATODANH)
      << Bool01(k->CAMFLG) << Bool01(k->INFOFLG) << Bool01(k->CAMMAKEFLG) << T(k->DEPLOYBUCD)
      << T(k->DEPLOYKOTEIPTNCD) << Int(k->MAEGAP) << Int(k->ATOGAP) << Dt(k->MAEEND) << Dt(k->ATOSTART)
      << Int(k->SagyoColor) << Int(k->FuryoColor) << Int(k->CAMLT) << Int(k->GAICYUH) << Int(k->SAVEGAICYUH)
      << plat::Format(QStringLiteral("%f"), {k->OPTIONNUM1}) << plat::Format(QStringLiteral("%f"), {k->OPTIONNUM2})
      << plat::Format(QStringLiteral("%f"), {k->OPTIONNUM3}) << plat::Format(QStringLiteral("%f"), {k->OPTIONNUM4})
      << D(k->KOTEICYAKUYMD); // 217-243
    // Checked only in debug builds; a release build joins whatever count was built.
    Q_ASSERT(f.size() == KoteiClipFieldCount);
    return f.join(QLatin1Char('\t'));
}

// The memo TABs are replaced in the step itself, not only in the row text, so copying changes the
// plan. The "@" rows are added only when work steps are in use and the step has at least one.
QString KoteiCopyBase(TKoutei* Koutei, int KSeqNo, int CopyMode, const QString& ConnectLine)
{
    // The memos lose their TABs in the step too.
    Koutei->Memo.replace(QLatin1Char('\t'), QLatin1Char(' '));
    Koutei->Memo2.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QString text = KoteiCopyRow(Koutei, KSeqNo, CopyMode, ConnectLine) + QStringLiteral("\r\n");
    if (SagyoInUse() && Koutei->SagyoKCount() > 0)
        text += SagyoKToText(Koutei, CopyMode) + QStringLiteral("\t\r\n");
    return text;
}

// The id is drawn before the row is read, so a draw that raises leaves the step untouched. With
// HatubanKMSEQNO 0 or below, no id is drawn and the step keeps its own.
void KoteiPasteBase(TKoutei* Koutei, const QStringList& FieldData, int IndexS, int LastKNo, int HatubanKMSEQNO)
{
    Q_UNUSED(LastKNo);
    // The id is drawn before anything changes.
    const int newId = HatubanKMSEQNO > 0 ? DrawPlanNumber(QStringLiteral("KEIKAKUMST"), HatubanKMSEQNO) : 0;
    KoteiPasteRow(Koutei, FieldData, IndexS, newId);
}

// Columns 1 and 2, the individual planned minutes in 12 to 14, the empty columns and the link
// column 95 are not read; the insertion position and the links are left to the caller.
void KoteiPasteRow(TKoutei* Koutei, const QStringList& FieldData, int IndexS, int NewKMSEQNO)
{
    TKoutei* k = Koutei;
    const THVSetUp& setup = HVSetUp();
    const TRowReader r(FieldData, IndexS);

    // 1. Columns 3 to 94.
    k->SetKouteiCode(r.Text(3));
    k->KouteiRyaku = r.Text(4);
    k->KouteiName = r.Text(5);
    k->Torikbn = r.I0(6);
    k->BlockNisuu = r.I0(7);
    k->SetTANTOGAEKBN(r.I0(8));
    k->SetKousuK(r.I0(11));
    k->NissuK = r.I0(15);
    k->NissuZ = r.I0(16);
    k->YuujinZ = r.I0(17);
    k->MujinZ = r.I0(18);
    k->SetSiCode(r.Text(21));
    k->SiName = r.Text(22);
    k->SetSiWARICD(r.Text(23));
    k->SiWARINM = r.Text(24);
    k->SetKikaiCode(r.Text(25));
    k->SetTantoCode(r.Text(26));
    k->SetKikaiFukaGr(r.Text(27));
    k->SetTantoFukaGr(r.Text(28));
    k->KIKAIFUKANM = r.Text(29);
    k->TANTOFuKANM = r.Text(30);
    k->KankakuD = r.I0(31);
    k->KankakuT = r.I0(32);
    k->SagyoCode = r.Text(33);
    k->SagyoName = r.Text(34);
    k->FuryoCode = r.Text(35);
    k->FuryoName = r.Text(36);
    k->SetJiguCD(r.Text(37));
    k->JiguNm = r.Text(38);
    k->Bikou = r.Text(41);
    k->KakouMei = r.Text(42);
    k->opt1 = r.Text(43);
    k->opt2 = r.Text(44);
    // Under user code 74, column 45 is not taken, and opt2 may be renumbered in step 9.
    if (!setup.GetUserCode(74))
        k->opt3 = r.Text(45);
    k->WakuSt = 0;
    k->WakuEd = 0;
    k->WakuSt = r.Dt(46);
    k->WakuEd = r.Dt(47);
    k->SaisouSt = r.Dt(48);
    k->SaisouEd = r.Dt(49);
    k->SaichiSt = r.Dt(50);
    k->SaichiEd = r.Dt(51);
    k->TADAIMIN = r.IS(54);
    k->HACYUTANICD = r.IS(55);
    k->DoujiKakou1 = r.IS(56);
    k->HACYUTANI = r.Text(57);
    k->HacyuSuu = r.Num(58);
    k->HacyuTanka = r.Num(59);
    k->HacyuKingaku = r.Num(60);
    // Every supply field is written through the reference that Edit() answers.
    TKouteiSupply& supply = k->Supply.Edit();
    supply.TS_SIKYUKBN = r.IS(61);
    supply.TS_TENPUKBN = r.IS(62);
    supply.TS_KIBOUNOUKI = r.Dt(63);
    supply.TS_BAYAR = r.Text(64);
    supply.TS_NOUNYUSAKI = r.Text(65);
    supply.TS_SIZAIBUNRUI = r.Text(66);
    supply.TS_SEIKYUTANTO = r.Text(67);
    k->KikaiRes = r.IS(68);
    k->TantoRes = r.IS(69);
    k->jiguRes = r.IS(70);
    k->TADAISETKBN = r.IS(71);
    k->TADAIMAX = r.IS(72);
    k->DoujiKbn = r.IS(73);
    k->SETSUU = r.IS(74);
    k->JIOKURISUU = r.I0(75);
    // The ten minute slots are read back in the order in which KoteiCopyRow writes them to columns
    // 76 to 85.
    int* const minuteSlots[] = {&k->KEIMAEDANH,   &k->KEIYUJINH,   &k->KEIMUJINH,   &k->KEIATODANH,   &k->KEINAKADANH,
                          &k->KEIKOMAEDANH, &k->KEIKOYUJINH, &k->KEIKOMUJINH, &k->KEIKOATODANH, &k->KEIKONAKADANH};
    for (int i = 0; i < 10; ++i)
        *minuteSlots[i] = r.I0(76 + i);
    // A pasted step joins no group and no chain, whatever columns 86 to 89 carry.
    k->Groupkbn = 0;
    k->GRSEQNO = 0;
    k->JUNFUDOGRSEQNO = 0;
    k->RenzokuKakou = 0;
    k->ATODANDOUITUKBN = r.IS(90);
    k->OptionFile1 = r.Text(91);
    k->OptionFile2 = r.Text(92);
    k->OptionFile3 = r.Text(93);
    k->OptionFile4 = r.Text(94);

    // 2. The memo and the new id.
    k->Memo.clear();
    // A new id is set only for a positive number; -1 or 0 keeps the step's id.
    if (NewKMSEQNO > 0)
        k->NewKMSEQNO(NewKMSEQNO);

    // 3. Columns 96 to 102.
    k->Memo = KoteiClipMemoDecode(r.Text(96));
    k->Memo2 += KoteiClipMemoDecode(r.Text(97));
    k->KikaiName = r.Text(98);
    k->TantoName = r.Text(99);
    // A non-numeric column 100 gives allocation kind 0, and ReadWaritukeKbn records the same value
    // as read.
    k->SetWaritukeKbn(static_cast<TWaritukeKbn>(r.IntDef(100, 0)));
    k->ReadWaritukeKbn = k->WaritukeKbn();
    k->SetJiguwariGRCD(r.Text(101));
    k->JiguwariGRNM = r.Text(102);

    // 4. The jig block.
    if (!r.Text(103).trimmed().isEmpty()) {
        if (!k->KeikakuSub)
            k->KeikakuSub = std::make_unique<TKeikakuSub>(k, damLQPDM ? &damLQPDM->queJiguUpdate : nullptr, dsNew);
        QStringList padded = FieldData;
        while (padded.size() < IndexS + 176)
            padded << QString();
        k->KeikakuSub->PasteText(padded, IndexS + 105, IndexS + 175);
    }

    // 5. The price in a foreign currency, at today's rate.
    if (setup.Rate_use && HelvinDM) {
        QString rateCD, rateNM;
        HelvinDM->RateCD_NM_Get(k->FSiCode, rateCD, rateNM);
        if (!rateCD.isEmpty()) {
            HelvinDM->RateCalcKbn_Get(k->FSiCode, k->RateCalcKbn1, k->RateCalcKbn2, k->RateCalcKbn3);
            k->ConvRate = HelvinDM->ConvRate_Get(k->FSiCode, plat::Date());
            k->GaikaTanka = r.Num(177);
            k->GaikaKingaku = r.Num(178);
            k->RateCD = rateCD;
            k->HacyuTanka = HelvinDM->OrvelTankaCheck(HelvinDM->RateCalc(
                k->ConvRate, k->RateCalcKbn1, k->RateCalcKbn2, k->RateCalcKbn3, k->GaikaTanka));
            double amount = k->HacyuTanka * k->HacyuSuu;
            if (amount == 0)
                amount = HelvinDM->RateCalc(k->ConvRate, k->RateCalcKbn1, k->RateCalcKbn2, k->RateCalcKbn3,
                                            k->GaikaKingaku);
            k->HacyuKingaku = HelvinDM->OrvelKingakuCheck(amount, true, true);
        }
    }

    // 6. Columns 180 to 202.
    if (setup.GetUserCode(29)) {
        k->GKouteiCode = r.Text(180);
        k->GKouteiName = r.Text(181);
        k->GHimokuCode = r.IS(182);
        k->GHimokuName = r.Text(183);
        k->YTanka = r.Num(184);
        k->MTanka = r.Num(185);
        k->KinSum = r.Num(186);
        k->MituTanka = r.Num(187);
    }
    if (IsBucketMode()) {
        k->SeizoBucket = r.Text(191);
        k->SeizoBucketNM = r.Text(192);
        k->SeizoBucketSyokaritu = r.IS(193) / 100.0;
        k->AllowPart = r.IS(194);
        k->AllowDiscon = r.IS(195);
    }
    if (setup.GetUserCode(14)) {
        k->TACTTIME = r.Num(196);
        k->TORISUU = r.IS(197);
    }
    // A missing or unreadable column 199 counts as 0; a step with 1 is given JoutaiKubun 1 and its
    // plan dates.
    k->KOTEINOUKIYMD = r.Dt(198);
    k->WaritukeKotei = r.IntDef(199, 0);
    if (k->WaritukeKotei == 1) {
        k->JoutaiKubun = 1;
        k->KeikakuSt = r.Dt(200);
        k->KeikakuMd = r.Dt(201);
        k->KeikakuEd = r.Dt(202);
    }

    // 7. The actual resources (203 to 216).
    Datatype2_JissekiPasteText(KoteiClipSwitches().CopyResourceFlg, k, FieldData,
                               static_cast<int>(FieldData.size()) - 1, IndexS);

    // 8. Columns 217 to 243.
    k->SAVEMAEDANH = r.I0(217);
    k->SAVEYUJINH = r.I0(218);
    k->SAVEMUJINH = r.I0(219);
    k->SAVEATODANH = r.I0(220);
    k->ALLOWMAEDANH = r.I0(221) == 1;
    k->ALLOWYUJINH = r.I0(222) == 1;
    k->ALLOWMUJINH = r.I0(223) == 1;
    k->ALLOWATODANH = r.I0(224) == 1;
    k->CAMFLG = r.I0(225) == 1;
    k->INFOFLG = r.I0(226) == 1;
    k->CAMMAKEFLG = r.I0(227) == 1;
    k->DEPLOYBUCD = r.Text(228);
    k->DEPLOYKOTEIPTNCD = r.Text(229);
    k->MAEGAP = r.I0(230);
    k->ATOGAP = r.I0(231);
    k->MAEEND = r.Dt(232);
    k->ATOSTART = r.Dt(233);
    // An empty or non-numeric colour column gives clPlanWhite.
    k->SagyoColor = r.IntDef(234, clPlanWhite);
    k->FuryoColor = r.IntDef(235, clPlanWhite);
    k->CAMLT = r.I0(236);
    k->GAICYUH = r.I0(237);
    k->SAVEGAICYUH = r.I0(238);
    k->OPTIONNUM1 = r.Num(239);
    k->OPTIONNUM2 = r.Num(240);
    k->OPTIONNUM3 = r.Num(241);
    k->OPTIONNUM4 = r.Num(242);
    k->KOTEICYAKUYMD = r.Dt(243);

    // 9. Site switches; only the first that is on acts.
    if (setup.GetUserCode(80)) {
        k->opt1.clear();
    } else if (setup.GetUserCode(3)) {
        k->OptionFile3.clear();
    } else if (setup.GetUserCode(74) && k->Parent) {
        const auto& list = k->Parent->KouteiList;
        const int count = static_cast<int>(list.size());
        const int pos = k->SeqNo; // 1-based
        auto v = [&](int p) { return gloOrvelLib_StrToIntSafe(list[static_cast<size_t>(p - 1)]->opt2); };
        // For the last step: a lone step gets "010"; otherwise it gets the previous code plus 10
        // when that code is positive, so "030" gives "040". If the previous code is not positive,
        // the pasted opt2 stays.
        if (pos == count) {
            if (count == 1)
                k->opt2 = QStringLiteral("010");
            else if (v(pos - 1) > 0)
                k->opt2 = plat::Format(QStringLiteral("%.3d"), {static_cast<std::int64_t>(v(pos - 1) + 10)});
        } else if (pos >= 1 && pos < count) {
            // For an earlier step, the code is the midpoint between its neighbours: 10 and 20 give
            // "015", and a first step before 20 gives "010". With no room, as between 10 and 11,
            // the code is left empty.
            const int p = pos == 1 ? 0 : v(pos - 1);
            const int q = v(pos + 1);
            k->opt2 = q > p + 1 ? plat::Format(QStringLiteral("%.3d"), {static_cast<std::int64_t>(p + (q - p) / 2)})
                                : QString();
        }
    }
}

QString KoteiCopy(TKeikaku* Plan, int CopyMode)
{
    const int b = Plan->SelBuSeqNo();
    if (b < 1 || Plan->BuhinCount() < b)
        return QString();
    TBuhin* part = Plan->GetBuhin(b);
    // The selection ends are put in order first; an end of 0 falls back to the current step, and
    // the loop stops at the part's last step.
    int from = std::min(Plan->SelKoStSeqNo(), Plan->SelKoEdSeqNo());
    int to = std::max(Plan->SelKoStSeqNo(), Plan->SelKoEdSeqNo());
    if (from == 0)
        from = Plan->SelKoSeqNo();
    if (to == 0)
        to = Plan->SelKoSeqNo();
    QString text = KoteiClipHeader();
    for (int i = std::max(from, 1); i <= to && i <= part->KouteiCount(); ++i) {
        QString connect;
        // Column 95 carries "NotConnect" when the previous step is also copied but not linked to
        // this one. With steps 3 to 5 copied and step 4 not linked to step 3, row 4 carries it;
        // the first copied row never does.
        if (i != 1 && i != from && !part->CheckKetugou(i - 1, i))
            connect = QStringLiteral("NotConnect");
        text += KoteiCopyBase(part->GetKoutei(i), i, CopyMode, connect);
    }
    // The header is written even when no step falls inside the range. The answer is the clipboard
    // text as read back; an invalid part returns an empty string and leaves the clipboard as it
    // was.
    plat::SetClipboardText(text);
    return plat::ClipboardText();
}

