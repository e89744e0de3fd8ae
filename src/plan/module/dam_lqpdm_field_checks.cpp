/*
 * Field-level input checks for the plan data module. Each Check* method returns true when the text
 * passes; otherwise it fills ErrorMsg from the message table, and AddCaption appends " [caption]"
 * where a caption is given. Length checks count UTF-16 units, while CheckLength_Cost counts
 * integer digits on the truncated number and fraction digits on the text. CheckInputOnly and
 * KeyPressOnly share a comma list of allowed characters compared without case, and CheckDate
 * completes a typed date and rewrites it in the site's YMD layout.
 */
#include <algorithm>
#include <cmath>

#include "common/dam_events.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/clock.h"
#include "platform/date_format.h"
#include "platform/format.h"
#include "platform/format_settings.h"
#include "platform/text.h"
#include "util/date_completion.h"
#include "util/hv_setup.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

void AddCaption(QString& ErrorMsg, const QString& Caption)
{
    // With an empty caption the message stays as it is.
    if (!Caption.isEmpty())
        ErrorMsg = plat::Format(QStringLiteral("%s [%s]"), {ErrorMsg, Caption});
}

bool InList(const QStringList& Items, const QString& Character)
{
    // The comparison ignores case, so "a" passes against the A–Z list.
    for (const QString& item : Items)
        if (item.compare(Character, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The decimal text of the truncated amount, false when it has no 64-bit
// integer part.
bool IntegerPartText(const QString& Text, QString& Digits)
{
    const double value = gloOrvelLib_StrToFloatSafe(Text);
    // Values at or beyond 2^63 cannot be cast to qint64, and NaN or infinity have no integer part.
    // "-12.5" gives "-12", so the sign counts toward the length.
    if (!std::isfinite(value) || std::fabs(value) >= 9223372036854775808.0)
        return false;
    Digits = QString::number(static_cast<qint64>(value));
    return true;
}

// The number of fraction digits that count: those after the fraction's
// leading zeros (12.05 has one, 12.50 two, 12. and 12.0 none). -1 when the
// fraction holds anything but digits.
int FractionDigits(const QString& Fraction)
{
    // The fraction "050" sets first to 1 and returns 3 - 1 = 2. An empty or all-zero fraction
    // returns 0.
    int first = -1;
    for (int i = 0; i < Fraction.size(); ++i) {
        const QChar c = Fraction[i];
        if (c < u'0' || c > u'9')
            return -1;
        if (first < 0 && c != u'0')
            first = i;
    }
    return first < 0 ? 0 : static_cast<int>(Fraction.size()) - first;
}

} // namespace

bool TdamLQPDM::CheckRequired(const QString& Text, const QString& ACaption, QString& ErrorMsg) const
{
    if (!Text.isEmpty())
        return true;
    ErrorMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_NULLERROR"), ACaption);
    return false;
}

bool TdamLQPDM::CheckLength(const QString& Text, int MaxLength, const QString& Caption, QString& ErrorMsg) const
{
    // Surrogate pairs count as two units here.
    if (Text.size() <= MaxLength)
        return true;
    ErrorMsg = gloOrvelLib_GetMessage(gloOrvelLib_CountKey(QStringLiteral("MES_KETAOVER"), MaxLength),
                                      QString::number(MaxLength));
    AddCaption(ErrorMsg, Caption);
    return false;
}

bool TdamLQPDM::CheckLengthFixed(const QString& Text, int MaxLength, const QString& Caption,
                                 QString& ErrorMsg) const
{
    ErrorMsg.clear();
    if (Text.size() == MaxLength)
        return true;
    ErrorMsg = gloOrvelLib_GetMessage(gloOrvelLib_CountKey(QStringLiteral("MES_KETAINPUT"), MaxLength),
                                      QString::number(MaxLength));
    AddCaption(ErrorMsg, Caption);
    return false;
}

bool TdamLQPDM::CheckLength_Cost(const QString& Text, int MaxIntLength, int MaxDecimalLength,
                                 const QString& Caption, QString& ErrorMsg) const
{
    ErrorMsg.clear();
    // A limit of zero or less turns the check off.
    if (MaxIntLength <= 0)
        return true;
    QString digits;
    // With a limit of 3, "1234.5" fails on its integer part "1234".
    bool ok = IntegerPartText(Text, digits) && digits.size() <= MaxIntLength;
    const int point = static_cast<int>(Text.indexOf(u'.'));
    if (ok && point >= 0) {
        // Counted on the text, so that no fraction overflows a number.
        const int fraction = FractionDigits(Text.mid(point + 1));
        // A negative decimal limit acts as 0, so any significant fraction digit fails.
        ok = fraction >= 0 && fraction <= std::max(MaxDecimalLength, 0);
    }
    if (ok)
        return true;
    QString limit = QString::number(MaxIntLength);
    // Limits 5 and 2 give the text "5.2", and the count key is given 0 whenever decimals are
    // allowed.
    if (MaxDecimalLength > 0)
        limit = plat::Format(QStringLiteral("%s.%d"), {limit, std::int64_t{MaxDecimalLength}});
    ErrorMsg = gloOrvelLib_GetMessage(
        gloOrvelLib_CountKey(QStringLiteral("MES_KETAOVER"), MaxDecimalLength > 0 ? 0 : MaxIntLength), limit);
    AddCaption(ErrorMsg, Caption);
    return false;
}

bool TdamLQPDM::CheckNumberInputOnly(const QString& Text, const QString& Caption, QString& ErrorMsg) const
{
    int value = 0;
    // The check passes only when the whole text parses as an int.
    if (plat::TryStrToInt(Text, value))
        return true;
    ErrorMsg = gloOrvelLib_GetCaption(QStringLiteral("MES_NUMBERINPUTONLY"));
    AddCaption(ErrorMsg, Caption);
    return false;
}

bool TdamLQPDM::CheckInputOnly(const QString& Text, const QString& Caption, const QString& InputCommaText,
                               QString& ErrorMsg) const
{
    ErrorMsg.clear();
    const QStringList items = plat::CommaTextItems(InputCommaText);
    // Empty text passes.
    for (int i = 0; i < Text.size();) {
        // A surrogate pair is one character; a high surrogate at the very
        // end stands alone.
        const int length = (Text[i].isHighSurrogate() && i + 1 < Text.size()) ? 2 : 1;
        if (!InList(items, Text.mid(i, length))) {
            ErrorMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_ERRORINPUTOUT"), Caption);
            return false;
        }
        i += length;
    }
    return true;
}

bool TdamLQPDM::CheckEnglishNumberInputOnly(const QString& Text, const QString& Caption, QString& ErrorMsg) const
{
    return CheckInputOnly(
        Text, Caption,
        QStringLiteral("0,1,2,3,4,5,6,7,8,9,A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z"), ErrorMsg);
}

void TdamLQPDM::KeyPressOnly(void* /*Sender*/, const QString& InputCommaText, QChar& Key)
{
    // These control codes are let through unchanged. Any other key not in the list is set to 0,
    // the same value the first case passes.
    switch (Key.unicode()) {
    case 0:
    case 3:  // copy
    case 8:  // backspace
    case 13: // enter
    case 22: // paste
    case 27: // escape
        return;
    default:
        break;
    }
    if (!InList(plat::CommaTextItems(InputCommaText), QString(Key)))
        Key = QChar(0);
}

bool TdamLQPDM::CheckDate(const QString& Value, QString& Res_Date) const
{
    try {
        const QString s = plat::Trim(Value);
        // Blank input passes and leaves Res_Date untouched.
        if (s.isEmpty())
            return true;
        const QString ymd = HVSetUp().YMD;
        const QString text = CompleteDateText(s, ymd, plat::FormatSettings().ShortDateFormat, plat::Date(),
                                              TDateCompletion::dcFieldCheck);
        plat::TDateTime date = 0;
        if (!plat::TryStrToDate(text, date)) {
            // The layouts the user may type: the order, without its
            // separators, and without its year.
            const QString order = ymd.toUpper();
            // For "yyyy/mm/dd", the message lists "YYYY/MM/DD", "YYYYMMDD" and "MM/DD".
            QString noYear = order;
            if (noYear.startsWith(QLatin1String("YYYY/")))
                noYear = noYear.mid(5);
            else if (noYear.endsWith(QLatin1String("/YYYY")))
                noYear.chop(5);
            throw Exception(QStringLiteral("\r\n") +
                            gloOrvelLib_GetMessageArgs(QStringLiteral("MES_ERRFORMOFDATE"),
                                                       {order, QString(order).remove(u'/'), noYear}));
        }
        // The result is rewritten in the site's YMD layout, whatever layout was typed.
        Res_Date = plat::FormatDateTime(ymd, date);
        return true;
    } catch (...) {
        // The caller shows the message itself; the error display must not
        // count it as unexpected.
        ErrorShownFlag = false;
        throw;
    }
}
