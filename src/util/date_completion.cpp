#include "util/date_completion.h"

#include <vector>

namespace {

// The template being completed: its text with a mark per character telling
// whether the character was filled in (and so is no longer template).
class TTemplate
{
public:
    explicit TTemplate(const QString& text) : FText(text), FFilled(text.size(), false) {}

    const QString& Text() const { return FText; }

    // Replaces every occurrence of From made only of template characters by
    // To, left to right without overlaps. Filled text is marked as such; a
    // rewritten token (YYYY to YY) stays template.
    void Replace(const QString& From, const QString& To, bool Fill = true)
    {
        QString text;
        std::vector<bool> filled;
        const qsizetype n = FText.size();
        const qsizetype len = From.size();
        qsizetype i = 0;
        while (i < n) {
            if (len > 0 && i + len <= n && IsTemplate(i, len) && QStringView(FText).mid(i, len) == From) {
                text += To;
                filled.insert(filled.end(), To.size(), Fill);
                i += len;
            } else {
                text += FText[i];
                filled.push_back(FFilled[i]);
                ++i;
            }
        }
        FText = text;
        FFilled = std::move(filled);
    }

    bool HasTemplate(const QString& Token) const
    {
        for (qsizetype i = FText.indexOf(Token); i >= 0; i = FText.indexOf(Token, i + 1))
            if (IsTemplate(i, Token.size()))
                return true;
        return false;
    }

private:
    bool IsTemplate(qsizetype from, qsizetype len) const
    {
        for (qsizetype k = from; k < from + len; ++k)
            if (FFilled[k])
                return false;
        return true;
    }

    QString FText;
    std::vector<bool> FFilled;
};

// S[a..b], 1-based, shorter when S ends earlier.
QString Sub(const QString& S, int a, int b)
{
    if (a > S.size())
        return {};
    return S.mid(a - 1, b - a + 1);
}

// True when the first "/" or the first "-" of S stands at position p (1-based).
bool SeparatorAt(const QString& S, int p)
{
    return S.indexOf(u'/') + 1 == p || S.indexOf(u'-') + 1 == p;
}

bool HasSeparator(const QString& S)
{
    return S.contains(u'/') || S.contains(u'-');
}

void YearFromToday(TTemplate& T, const QString& CY)
{
    T.Replace(QStringLiteral("YYYY/"), CY + u'/');
    T.Replace(QStringLiteral("/YYYY"), u'/' + CY);
    T.Replace(QStringLiteral("YY/"), CY + u'/');
    T.Replace(QStringLiteral("/YY"), u'/' + CY);
    T.Replace(QStringLiteral("YYYY-"), CY + u'-');
    T.Replace(QStringLiteral("-YYYY"), u'-' + CY);
    T.Replace(QStringLiteral("YY-"), CY + u'-');
    T.Replace(QStringLiteral("-YY"), u'-' + CY);
}

// Which substring of S gives the year, month and day for one order.
struct TPlaces
{
    const char* Order;
    int Y1, Y2, M1, M2, D1, D2;
};

// Fills year, month and day from S for every order of Rows that O matches
// (contains or equals), in the rows' order, on what the earlier rows left.
template <std::size_t N>
void FillByOrder(TTemplate& T, const QString& S, const QString& O, const QString& YearToken,
                 const TPlaces (&Rows)[N], bool Equals)
{
    for (const TPlaces& row : Rows) {
        const QString order = QString::fromLatin1(row.Order);
        if (Equals ? O != order : !O.contains(order))
            continue;
        T.Replace(YearToken, Sub(S, row.Y1, row.Y2));
        T.Replace(QStringLiteral("MM"), Sub(S, row.M1, row.M2));
        T.Replace(QStringLiteral("DD"), Sub(S, row.D1, row.D2));
    }
}

// Month and day of a text of three to five characters; Month and Day are the
// substrings for a month-first and a day-first order.
void FillMonthDay(TTemplate& T, const QString& O, const QString& CY, bool MonthFirst, const QString& Month,
                  const QString& Day)
{
    if (!O.contains(MonthFirst ? QStringLiteral("MM/DD") : QStringLiteral("DD/MM")))
        return;
    YearFromToday(T, CY);
    T.Replace(QStringLiteral("MM"), Month);
    T.Replace(QStringLiteral("DD"), Day);
}

// "YY" becomes "YYYY" unless the template already has a four-digit year at
// its front or at characters 7 to 10.
void WidenYear(TTemplate& T)
{
    const QString& t = T.Text();
    if (!t.startsWith(QStringLiteral("YYYY")) && t.mid(6, 4) != QStringLiteral("YYYY"))
        T.Replace(QStringLiteral("YY"), QStringLiteral("YYYY"), false);
}

constexpr TPlaces kSix[] = {
    {"YY/MM/DD", 1, 2, 3, 4, 5, 6},
    {"YY/DD/MM", 1, 2, 5, 6, 3, 4},
    {"MM/DD/YY", 5, 6, 1, 2, 3, 4},
    {"DD/MM/YY", 5, 6, 3, 4, 1, 2},
};
constexpr TPlaces kEight[] = {
    {"YYYY/MM/DD", 1, 4, 5, 6, 7, 8},
    {"YYYY/DD/MM", 1, 4, 7, 8, 5, 6},
    {"MM/DD/YYYY", 5, 8, 1, 2, 3, 4},
    {"DD/MM/YYYY", 5, 8, 3, 4, 1, 2},
};
constexpr TPlaces kEightSeparated[] = {
    {"YY/MM/DD", 1, 2, 4, 5, 7, 8},
    {"YY/DD/MM", 1, 2, 7, 8, 4, 5},
    {"MM/DD/YY", 7, 8, 1, 2, 4, 5},
    {"DD/MM/YY", 7, 8, 4, 5, 1, 2},
};
// The pop-up's test of eight separated characters: the same places, the
// four-digit-year orders compared for equality.
constexpr TPlaces kEightSeparatedFull[] = {
    {"YYYY/MM/DD", 1, 2, 4, 5, 7, 8},
    {"YYYY/DD/MM", 1, 2, 7, 8, 4, 5},
    {"MM/DD/YYYY", 7, 8, 1, 2, 4, 5},
    {"DD/MM/YYYY", 7, 8, 4, 5, 1, 2},
};
constexpr TPlaces kTen[] = {
    {"YYYY/MM/DD", 1, 4, 6, 7, 9, 10},
    {"YYYY/DD/MM", 1, 4, 9, 10, 6, 7},
    {"MM/DD/YYYY", 7, 10, 1, 2, 4, 5},
    {"DD/MM/YYYY", 7, 10, 4, 5, 1, 2},
};

} // namespace

QString DateCompletionTemplate(const QString& ShortDateFormat)
{
    QString T = ShortDateFormat.toUpper();
    if (T.count(u'M') == 1)
        T.replace(u'M', QStringLiteral("MM"));
    if (T.count(u'D') == 1)
        T.replace(u'D', QStringLiteral("DD"));
    return T;
}

QString CompleteDateText(const QString& S, const QString& Order, const QString& ShortDateFormat,
                         plat::TDateTime Today, TDateCompletion Variant)
{
    const QString O = Order.toUpper();
    TTemplate T(DateCompletionTemplate(ShortDateFormat));
    int year = 0, month = 0, day = 0;
    plat::DecodeDate(Today, year, month, day);
    const QString CY = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    const QString CM = QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
    const bool separated = HasSeparator(S);
    const bool fieldCheck = Variant == TDateCompletion::dcFieldCheck;
    const QString YY = QStringLiteral("YY");
    const QString YYYY = QStringLiteral("YYYY");

    switch (S.size()) {
    case 1:
    case 2:
        YearFromToday(T, CY);
        T.Replace(QStringLiteral("MM"), CM);
        T.Replace(QStringLiteral("DD"), S.size() == 1 ? u'0' + S : S);
        break;
    case 3:
        FillMonthDay(T, O, CY, true, u'0' + Sub(S, 1, 1), Sub(S, 2, 3));
        FillMonthDay(T, O, CY, false, u'0' + Sub(S, 3, 3), Sub(S, 1, 2));
        break;
    case 4:
        if (!separated) {
            FillMonthDay(T, O, CY, true, Sub(S, 1, 2), Sub(S, 3, 4));
            FillMonthDay(T, O, CY, false, Sub(S, 3, 4), Sub(S, 1, 2));
        } else if (!fieldCheck) {
            if (SeparatorAt(S, 2))
                FillMonthDay(T, O, CY, true, u'0' + Sub(S, 1, 1), Sub(S, 3, 4));
            if (SeparatorAt(S, 3))
                FillMonthDay(T, O, CY, true, Sub(S, 1, 2), u'0' + Sub(S, 4, 4));
            if (SeparatorAt(S, 2))
                FillMonthDay(T, O, CY, false, Sub(S, 3, 4), u'0' + Sub(S, 1, 1));
            if (SeparatorAt(S, 3))
                FillMonthDay(T, O, CY, false, u'0' + Sub(S, 4, 4), Sub(S, 1, 2));
        }
        break;
    case 5:
        if (!fieldCheck && SeparatorAt(S, 3)) {
            FillMonthDay(T, O, CY, true, Sub(S, 1, 2), Sub(S, 4, 5));
            FillMonthDay(T, O, CY, false, Sub(S, 4, 5), Sub(S, 1, 2));
        }
        break;
    case 6:
        if (!separated) {
            T.Replace(YYYY, YY, false);
            FillByOrder(T, S, O, YY, kSix, false);
        }
        break;
    case 8:
        if (!separated) {
            WidenYear(T);
            FillByOrder(T, S, O, YYYY, kEight, true);
        } else if (Variant == TDateCompletion::dcDateEdit) {
            T.Replace(YYYY, YY, false);
            FillByOrder(T, S, O, YY, kEightSeparated, false);
        } else if (Variant == TDateCompletion::dcCalendar) {
            T.Replace(YYYY, YY, false);
            FillByOrder(T, S, O, YY, kEightSeparatedFull, true);
        }
        break;
    case 10:
        WidenYear(T);
        FillByOrder(T, S, O, YYYY, kTen, true);
        break;
    default:
        break;
    }
    return T.Text();
}

QString YearMonthToDateText(const QString& Text, const QString& Order)
{
    const QString O = Order.toUpper();
    QString S = Text;
    switch (S.size()) {
    case 1:
        S = u'0' + S;
        break;
    case 4:
        S = Sub(S, 1, 2) + u'/' + Sub(S, 3, 4);
        break;
    case 6:
        // Positions counted from 1; an order without "YY" counts as 0.
        if (O.indexOf(QStringLiteral("YY")) + 1 < O.indexOf(QStringLiteral("MM")) + 1)
            S = Sub(S, 1, 4) + u'/' + Sub(S, 5, 6);
        else
            S = Sub(S, 1, 2) + u'/' + Sub(S, 3, 6);
        break;
    default:
        break;
    }

    switch (S.size()) {
    case 2:
        if (O.contains(QStringLiteral("MM/DD")))
            return S + QStringLiteral("01");
        if (O.contains(QStringLiteral("DD/MM")))
            return QStringLiteral("01") + S;
        return S;
    case 5:
    case 7: {
        const bool placed = S.size() == 5 ? SeparatorAt(S, 3) : HasSeparator(S);
        if (!placed)
            return S;
        // The year-and-month part of S before and after the day that goes in.
        const int cut = S.size() == 5 ? 2 : 4;
        const int monthCut = 2;
        if (O.contains(QStringLiteral("YY/MM/DD")))
            return S + QStringLiteral("/01");
        if (O.contains(QStringLiteral("YY/DD/MM")))
            return Sub(S, 1, cut) + QStringLiteral("/01") + Sub(S, cut + 1, S.size());
        if (O.contains(QStringLiteral("MM/DD/YY")))
            return Sub(S, 1, monthCut) + QStringLiteral("/01") + Sub(S, monthCut + 1, S.size());
        if (O.contains(QStringLiteral("DD/MM/YY")))
            return QStringLiteral("01/") + S;
        return S;
    }
    default:
        return S + QStringLiteral("/XX");
    }
}
