/*
 * Turns the site's decimal settings in HVSetUp into display patterns and applies them. The
 * FormatKeishiki functions give thousands-separated patterns for OrvelSplitFormat, and the Keisiki
 * ones give "%.Nn" strings. The FormatFloat and Check functions pick a pattern or a rounding by
 * the site switches, then format or round. SizeBikouSet joins sizes into a remark, and the
 * attachment functions store and return nothing.
 */
#include "common/dm_formats.h"

#include <algorithm>
#include <array>

#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"
#include "platform/currency.h"
#include "platform/float_format.h"
#include "platform/format.h"

QString BuildAmountFormat(int N)
{
    if (N < 0)
        return QStringLiteral("#,");
    if (N == 0)
        return QStringLiteral("0,");
    if (N == 1)
        return QStringLiteral("0.0,");
    // For N 3 this gives "0." + "##" + "0,", that is "0.##0,", the same pattern
    // OrvelSiireSuryoFormatFloat spells out.
    return QStringLiteral("0.") + QString(N - 1, QLatin1Char('#')) + QStringLiteral("0,");
}

QString BuildQuantityFormat(int N)
{
    return N <= 0 ? QStringLiteral("0,") : BuildAmountFormat(N);
}

QString BuildNFormat(int N)
{
    // N 2 gives "%.2n". These n-style strings go to the Keisiki functions, while the comma
    // patterns go to OrvelSplitFormat.
    return N <= 0 ? QStringLiteral("%.0n") : QStringLiteral("%.%1n").arg(N);
}

bool UseSuryoDecimal()
{
    return HVSetUp().UserCode[71];
}

QString OrvelSuryoFormatKeishiki()
{
    // With the switch off, quantities show no decimals whatever SuryoDecimal holds.
    return UseSuryoDecimal() ? BuildQuantityFormat(HVSetUp().SuryoDecimal()) : QStringLiteral("0,");
}

QString OrvelSuryoKeisiki()
{
    return UseSuryoDecimal() ? BuildNFormat(HVSetUp().SuryoDecimal()) : QStringLiteral("%.0n");
}

QString OrvelKingakuFormatKeishiki()
{
    return BuildQuantityFormat(HVSetUp().KingakuDecimal);
}

QString OrvelKingakuKeisiki()
{
    return BuildNFormat(HVSetUp().KingakuDecimal);
}

QString OrvelTankaFormatKeishiki()
{
    return BuildQuantityFormat(HVSetUp().TankaDecimal);
}

QString OrvelTankaKeisiki()
{
    return BuildNFormat(HVSetUp().TankaDecimal);
}

QString OrvelSplitFormat(double X, const QString& P)
{
    plat::Currency v;
    // Outside the Currency range the double is formatted directly under P, with no truncation
    // step.
    if (!plat::Currency::TryFromDouble(X, v))
        return plat::FormatFloat(P, X);
    // Any point in P counts as having decimals.
    if (P.contains(QLatin1Char('.')))
        return plat::FormatCurr(P, v);
    // Without decimals the fraction is dropped, never rounded up.
    const plat::Currency whole = plat::Currency::FromRaw(v.Raw() / plat::Currency::Scale * plat::Currency::Scale);
    return plat::FormatCurr(BuildAmountFormat(0), whole);
}

namespace {

bool ForeignRate(const QString& RateCD)
{
    const THVSetUp& s = HVSetUp();
    // All four conditions must hold. With RateCD empty or equal to StdRateCD, or with either
    // switch off, the site's own decimals apply.
    return s.Rate_use && !RateCD.isEmpty() && RateCD != s.StdRateCD && s.UserCode[70];
}

} // namespace

QString OrvelSuryoFormatFloat(const QString&, double Suryo)
{
    return OrvelSplitFormat(Suryo, OrvelSuryoFormatKeishiki());
}

QString OrvelKingakuFormatFloat(const QString&, double Kingaku, const QString& RateCD)
{
    // BuildQuantityFormat(2) is "0.#0,".
    return OrvelSplitFormat(Kingaku, ForeignRate(RateCD) ? BuildQuantityFormat(2) : OrvelKingakuFormatKeishiki());
}

QString OrvelTankaFormatFloat(const QString&, double Kingaku, const QString& RateCD)
{
    return OrvelSplitFormat(Kingaku, ForeignRate(RateCD) ? BuildQuantityFormat(2) : OrvelTankaFormatKeishiki());
}

QString OrvelKBSuryoFormatFloat(const QString& Dummy, double Suryo)
{
    // UserCode18 takes these quantities to Decimal_Suryo instead of SuryoDecimal.
    if (HVSetUp().UserCode[18])
        return OrvelSplitFormat(Suryo, BuildQuantityFormat(HVSetUp().Decimal_Suryo));
    return OrvelSuryoFormatFloat(Dummy, Suryo);
}

QString OrvelSiireSuryoFormatFloat(double Suryo)
{
    if (UseSuryoDecimal())
        return OrvelSuryoFormatFloat(QString(), Suryo);
    return OrvelSplitFormat(Suryo, QStringLiteral("0.##0,"));
}

double OrvelSuryoCheck(double Suryo)
{
    if (UseSuryoDecimal())
        return HVSetUp().RoundSuryo(Suryo);
    // Example: 1.2349 × 1000 = 1234.9, rounded down to 1234, divided back to 1.234.
    return gloOrvelLib_RoundDown(Suryo * 1000, 0) / 1000;
}

double OrvelKingakuCheck(double Kingaku, bool CheckOverFlg, bool DispDialogFlg)
{
    return OrvelKingakuCheck(Kingaku, CheckOverFlg, DispDialogFlg, HVSetUp().KingakuDecimal);
}

double OrvelKingakuCheck(double Kingaku, bool CheckOverFlg, bool DispDialogFlg, int KingakuDecimal)
{
    const double x = HVSetUp().RoundKingaku(Kingaku, KingakuDecimal);
    // The digit check runs on the rounded value, so an amount that becomes too long only through
    // rounding is caught as well. A too-long amount and a true zero both come back as 0.
    if (CheckOverFlg && HVSetUp().IsKetaOver(x)) {
        if (DispDialogFlg)
            gloOrvelLib_MessageDlg(gloOrvelLib_GetCaption(QStringLiteral("MES_OVERPRICE")), mtInformation, {mbOK},
                                   0);
        return 0;
    }
    return x;
}

double OrvelTankaCheck(double Tanka)
{
    return HVSetUp().RoundTanka(Tanka);
}

namespace {

// The decimals (0 to 3) a size needs at three decimals.
int CountDecimals(double Value)
{
    // Example: 2.5 formats as "2.500", whose last non-zero decimal is the first, giving 1; 12
    // gives "12.000" and so 0.
    const QString text = plat::Format(QStringLiteral("%.3f"), {Value});
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    const QString decimals = text.mid(point + 1);
    int last = 0;
    for (int i = 0; i < decimals.size(); ++i)
        if (decimals[i] != QLatin1Char('0'))
            last = i + 1;
    return last;
}

} // namespace

QString SizeBikouSet(double KSIZEW, double KSIZEL, double KSIZEH, double MSIZEP, double MSIZEH)
{
    const std::array<double, 5> sizes{KSIZEW, KSIZEL, KSIZEH, MSIZEP, MSIZEH};
    int d = 0;
    // Zero sizes take part too but add nothing, since they need 0 decimals.
    for (double v : sizes)
        d = std::max(d, CountDecimals(v));
    QString text;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double v = sizes[i];
        if (v == 0)
            continue;
        if (!text.isEmpty())
            text += gloOrvelLib_GetCaption(QStringLiteral("KAKERU"));
        // Position 3 is MSIZEP, prefixed with the FAI caption. Example: W 10, L 2.5 and the rest 0
        // give d 1, so the text is "10.0", then the KAKERU caption, then "2.5".
        if (i == 3)
            text += plat::Format(QStringLiteral("%s%.*f"),
                                 {gloOrvelLib_GetCaption(QStringLiteral("FAI")), std::int64_t(d), v});
        else
            text += plat::Format(QStringLiteral("%.*f"), {std::int64_t(d), v});
    }
    return text;
}

bool BlobUpload(int&, const QByteArray*, const QString&, const QString&, const QString&, const QString&,
                const QString&)
{
    return false;
}

bool BlobDownload(int BlobSeqNo, QByteArray* BinaryData, QString& FileName, QString& Biko)
{
    QString blobId, title1, title2;
    // The three extra outputs are discarded.
    return BlobDownload(BlobSeqNo, BinaryData, FileName, Biko, blobId, title1, title2);
}

bool BlobDownload(int, QByteArray*, QString& FileName, QString& Biko, QString&, QString&, QString&)
{
    FileName.clear();
    Biko.clear();
    return false;
}

bool BlobDelete(int)
{
    return false;
}
