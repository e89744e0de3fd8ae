// The jig and rolling-production sub-record of a step.

#include <QStringList>

#include <cmath>
#include <memory>
#include <mutex>

#include "common/except_record.h"
#include "component/hv_query.h"
#include "plan/model/buhin.h"
#include "plan/model/datatype2.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"

// Every sub-record starts from fctAll, so the counter is 0 and all plain minutes, codes and names
// are empty; the J fields are not touched.
TKeikakuSub::TKeikakuSub(TKoutei* Koutei, THVQuery* Query, TDataStatus AStatus)
    : Status(AStatus), FQuery(Query), FKoutei(Koutei)
{
    FieldClear(fctAll);
}

// fctAll clears the counter, the plain minutes, the codes and the names. fctKorogasi clears only
// the counter. Any other type clears only codes and names. No type clears the J fields.
void TKeikakuSub::FieldClear(TFieldClearType FieldClearType)
{
    if (FieldClearType == fctAll || FieldClearType == fctKorogasi)
        FKOROGASISUU = 0;
    if (FieldClearType == fctKorogasi)
        return;
    for (TJiguParam& row : JiguList) {
        if (FieldClearType == fctAll) {
            row.MaedanH = row.YujinH = row.MujinH = row.AtodanH = 0;
        }
        row.JiguCD.clear();
        row.JiguwariGRCD.clear();
        row.JiguNM.clear();
    }
}

// Zeroes only the four plain minutes of each row; codes, names, J fields and the counter are kept.
void TKeikakuSub::JiguListKousuClear()
{
    for (TJiguParam& row : JiguList)
        row.MaedanH = row.YujinH = row.MujinH = row.AtodanH = 0;
}

// Index is 1-based: Index 1 reads JiguList[0]. A getter returns 0 whenever ValidIndex rejects
// Index, and the setters below ignore such calls.
#define SUB_ROW_GETTER(Name, Expr)                                                                                    \
    int TKeikakuSub::Name(int Index) const                                                                            \
    {                                                                                                                 \
        if (!ValidIndex(Index))                                                                                       \
            return 0;                                                                                                 \
        const TJiguParam& row = JiguList[static_cast<size_t>(Index - 1)];                                             \
        return Expr;                                                                                                  \
    }
// GetJH is the sum of the four J fields of the row, for example 5+10+0+3 = 18.
SUB_ROW_GETTER(GetKeiH, row.keiH())
SUB_ROW_GETTER(GetMaedanH, row.MaedanH)
SUB_ROW_GETTER(GetYujinH, row.YujinH)
SUB_ROW_GETTER(GetMujinH, row.MujinH)
SUB_ROW_GETTER(GetAtodanH, row.AtodanH)
SUB_ROW_GETTER(GetJH, row.JMaedanH + row.JYujinH + row.JMujinH + row.JAtodanH)
SUB_ROW_GETTER(GetJMaedanH, row.JMaedanH)
SUB_ROW_GETTER(GetJYujinH, row.JYujinH)
SUB_ROW_GETTER(GetJMujinH, row.JMujinH)
SUB_ROW_GETTER(GetJAtodanH, row.JAtodanH)
#undef SUB_ROW_GETTER

#define SUB_ROW_SETTER(Name, Member)                                                                                  \
    void TKeikakuSub::Name(int Index, int Value)                                                                      \
    {                                                                                                                 \
        if (ValidIndex(Index))                                                                                        \
            JiguList[static_cast<size_t>(Index - 1)].Member = Value;                                                  \
    }
SUB_ROW_SETTER(SetJMaedanH, JMaedanH)
SUB_ROW_SETTER(SetJYujinH, JYujinH)
SUB_ROW_SETTER(SetJMujinH, JMujinH)
SUB_ROW_SETTER(SetJAtodanH, JAtodanH)
#undef SUB_ROW_SETTER

template <class F>
int TKeikakuSub::SumLeading(F Value) const
{
    // Stops at the first row whose keiH is 0, so later rows count for nothing even when nonzero.
    // For keiH 5, 3, 0, 7, KoteiCount gives 2 and TotalKeiH gives 8.
    int sum = 0;
    for (const TJiguParam& row : JiguList) {
        if (row.keiH() == 0)
            break;
        sum += Value(row);
    }
    return sum;
}

int TKeikakuSub::KoteiCount() const
{
    return SumLeading([](const TJiguParam&) { return 1; });
}
int TKeikakuSub::TotalKeiH() const
{
    return SumLeading([](const TJiguParam& r) { return r.keiH(); });
}
int TKeikakuSub::TotalMaedanH() const
{
    return SumLeading([](const TJiguParam& r) { return r.MaedanH; });
}
int TKeikakuSub::TotalYujinH() const
{
    return SumLeading([](const TJiguParam& r) { return r.YujinH; });
}
int TKeikakuSub::TotalMujinH() const
{
    return SumLeading([](const TJiguParam& r) { return r.MujinH; });
}
int TKeikakuSub::TotalAtodanH() const
{
    return SumLeading([](const TJiguParam& r) { return r.AtodanH; });
}

// 0 when the sub-record has no step.
int TKeikakuSub::KMSEQNO() const
{
    return FKoutei ? FKoutei->KMSeqNo() : 0;
}

// Walks step, then part, then order; it returns an empty string if any link on the way is null.
QString TKeikakuSub::SEIZONO() const
{
    if (!FKoutei || !FKoutei->Parent || !FKoutei->Parent->Parent)
        return QString();
    return FKoutei->Parent->Parent->SeizoNo;
}

// n is the stored counter, or the leading-row count when the counter is ≤ 0. A BuhinSuryo of 0 is
// treated as 1. Without a step, the set count and table maximum are both 1.
int TKeikakuSub::TotalHForKorogasi(TTotalKousuType TotalKousuType, double BuhinSuryo, bool TadaiFlg) const
{
    const int count = KoteiCount();
    int n = FKOROGASISUU;
    if (n <= 0)
        n = count;
    double q = BuhinSuryo;
    if (q == 0)
        q = 1;
    const double s = FKoutei ? FKoutei->CalcSetSuu() : 1;
    const double t = FKoutei ? FKoutei->CalcTadaiMax() : 1;
    // Since n falls back to count, n is 0 only when there are no leading rows; that case gives 0.
    if (n == 0 || count == 0)
        return 0;
    int r = 0;
    switch (TotalKousuType) {
    case tktAll: r = TotalKeiH(); break;
    case tktMaedan: r = TotalMaedanH(); break;
    case tktYujin: r = TotalYujinH(); break;
    case tktMujin: r = TotalMujinH(); break;
    case tktAtodan: r = TotalAtodanH(); break;
    }
    // The scaling applies only to a single leading row with a counter of at least 2; everything
    // else returns the plain total.
    if (count != 1 || n < 2)
        return r;
    // Example: r=100, q=10, s=2, n=3 gives perSet 20. Without TadaiFlg the result is 20*(5+2)=140.
    // With TadaiFlg and t=2 it is 20*(ceil(2.5)+2)=100.
    const double perSet = r / q * s;
    if (TadaiFlg && t > 0)
        return static_cast<int>(std::trunc(perSet * (std::ceil(q / s / t) + n - 1)));
    return static_cast<int>(std::trunc(perSet * (q / s + (n - 1))));
}

// Copies the counter and each row's plain minutes, codes and names from Source; the J fields are
// kept and a null Source is ignored.
void TKeikakuSub::Assign(const TKeikakuSub* Source)
{
    if (!Source)
        return;
    FKOROGASISUU = Source->FKOROGASISUU;
    for (size_t i = 0; i < JiguList.size(); ++i) {
        const TJiguParam& from = Source->JiguList[i];
        TJiguParam& to = JiguList[i];
        to.MaedanH = from.MaedanH;
        to.YujinH = from.YujinH;
        to.MujinH = from.MujinH;
        to.AtodanH = from.AtodanH;
        to.JiguCD = from.JiguCD;
        to.JiguwariGRCD = from.JiguwariGRCD;
        to.JiguNM = from.JiguNM;
    }
}

// Multiplies only the chosen plain minute kinds of every row; for example, Value 3 with only
// hvksYujin turns YujinH 20 into 60. The J fields are unchanged.
void TKeikakuSub::Calc(int Value, const THVKousuTypes& CalcKousuTypes)
{
    for (TJiguParam& row : JiguList) {
        if (CalcKousuTypes.Contains(hvksMaedan))
            row.MaedanH *= Value;
        if (CalcKousuTypes.Contains(hvksYujin))
            row.YujinH *= Value;
        if (CalcKousuTypes.Contains(hvksMujin))
            row.MujinH *= Value;
        if (CalcKousuTypes.Contains(hvksAtodan))
            row.AtodanH *= Value;
    }
}

namespace {

// Produces a tab and the counter, then seven tab-led fields per row: four minutes (J or plain),
// code, group code and name. Ten rows give 71 tab-led fields.
QString SubText(int Korogasisuu, const TJiguList& List, bool Actual)
{
    QString s = QStringLiteral("\t") + QString::number(Korogasisuu);
    for (const TJiguParam& row : List) {
        const int a = Actual ? row.JMaedanH : row.MaedanH;
        const int b = Actual ? row.JYujinH : row.YujinH;
        const int c = Actual ? row.JMujinH : row.MujinH;
        const int d = Actual ? row.JAtodanH : row.AtodanH;
        s += u'\t' + QString::number(a) + u'\t' + QString::number(b) + u'\t' + QString::number(c) + u'\t' +
             QString::number(d) + u'\t' + row.JiguCD + u'\t' + row.JiguwariGRCD + u'\t' + row.JiguNM;
    }
    return s;
}

// Surrounding blanks are ignored; empty or non-numeric text gives 0.
int PasteInt(const QString& S)
{
    bool ok = false;
    const int v = S.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

QString TKeikakuSub::CopyText() const
{
    return SubText(FKOROGASISUU, JiguList, false);
}

QString TKeikakuSub::CopyTextJ() const
{
    return SubText(FKOROGASISUU, JiguList, true);
}

void TKeikakuSub::PasteText(const QStringList& TextField, int IndexSt, int IndexEd)
{
    // The stations and 70 row values: TextField[IndexSt] .. [IndexSt + 70].
    if (IndexSt < 1 || IndexEd > TextField.size() || IndexSt + 70 >= TextField.size())
        return;
    // Field IndexSt holds the counter. Row r starts at IndexSt+1+7(r-1), so with IndexSt 5 row 1
    // uses fields 6–12 and row 10 uses 69–75. Codes and names are taken as text without trimming.
    FKOROGASISUU = PasteInt(TextField[IndexSt]);
    for (int r = 1; r <= 10; ++r) {
        const int base = IndexSt + 1 + 7 * (r - 1);
        TJiguParam& row = JiguList[static_cast<size_t>(r - 1)];
        row.MaedanH = PasteInt(TextField[base]);
        row.YujinH = PasteInt(TextField[base + 1]);
        row.MujinH = PasteInt(TextField[base + 2]);
        row.AtodanH = PasteInt(TextField[base + 3]);
        row.JiguCD = TextField[base + 4];
        row.JiguwariGRCD = TextField[base + 5];
        row.JiguNM = TextField[base + 6];
    }
}

// Always throws, after clearing ExceptRecordFlg; the message carries the step number from KMSEQNO.
void TKeikakuSub::DataUpdate()
{
    ExceptRecordFlg = false;
    throw Exception(QStringLiteral("The jig sub-record of step %1 cannot be stored: this program writes sub-records "
                                   "only with the order save.")
                        .arg(KMSEQNO()));
}

QString KeikakuSubCopyText(const TKeikakuSub* Sub)
{
    // With a sub-record, "*\t" plus the text from CopyText gives 72 tabs in total. A null
    // sub-record gives exactly 72 tabs, so the columns that follow stay aligned.
    return Sub ? QStringLiteral("*\t") + Sub->CopyText() : QString(72, u'\t');
}

QString KeikakuSubCopyTextJ(const TKeikakuSub* Sub)
{
    return Sub ? QStringLiteral("*\t") + Sub->CopyTextJ() : QString(72, u'\t');
}

namespace {

// The two name lookups of SetDataFromQuery: made on first use on the
// connection of the query given then, kept for the rest of the run.
std::mutex GJiguLookupLock;
// Shared by every sub-record and touched only under GJiguLookupLock.
std::unique_ptr<THVQuery> GJiguMst;
std::unique_ptr<THVQuery> GJiguTbl;

// The query is built once; on later calls Connection and Text are ignored, and the query is only
// reopened when inactive.
THVQuery& JiguLookup(std::unique_ptr<THVQuery>& Query, THVNoConnection* Connection, const QString& Text)
{
    if (!Query) {
        Query = std::make_unique<THVQuery>();
        Query->Connection = Connection;
        Query->SQL().SetLines({Text});
    }
    if (!Query->Active())
        Query->Open();
    return *Query;
}

// The name column of the first row whose key column equals Code.
bool LookupName(THVQuery& Query, const QString& KeyField, const QString& NameField, const QString& Code,
                Qt::CaseSensitivity Case, QString& Name)
{
    // A linear scan from the first row; on no match Name keeps its old value and false is
    // returned.
    for (Query.First(); !Query.Eof(); Query.Next())
        if (Query.FieldByName(KeyField)->AsString().compare(Code, Case) == 0) {
            Name = Query.FieldByName(NameField)->AsString();
            return true;
        }
    return false;
}

} // namespace

// A null or inactive query leaves the record unchanged. The lock is held for the whole fill
// because both lookup queries are shared and moved by First/Next.
void TKeikakuSub::SetDataFromQuery(THVQuery* Query)
{
    if (!Query || !Query->Active())
        return;
    const std::lock_guard<std::mutex> guard(GJiguLookupLock);
    THVQuery& jigu = JiguLookup(GJiguMst, Query->Connection, QStringLiteral(" SELECT JIGUCD , JIGUNM FROM JIGUMST "));
    THVQuery& group = JiguLookup(GJiguTbl, Query->Connection,
                                 QStringLiteral(" SELECT JIGUWARIGR , JIGUWARIGRNM FROM JIGUTBL WHERE JTSEQNO = 0 "));
    FKOROGASISUU = Query->FieldByName(QStringLiteral("KOROGASISUU"))->AsInteger();
    for (int i = 1; i <= 10; ++i) {
        TJiguParam& row = JiguList[static_cast<size_t>(i - 1)];
        // The row number becomes the column suffix, for example i=3 reads KEIMAEDANH3 and JIGUCD3.
        const QString n = QString::number(i);
        row.MaedanH = Query->FieldByName(QStringLiteral("KEIMAEDANH") + n)->AsInteger();
        row.YujinH = Query->FieldByName(QStringLiteral("KEIYUJINH") + n)->AsInteger();
        row.MujinH = Query->FieldByName(QStringLiteral("KEIMUJINH") + n)->AsInteger();
        row.AtodanH = Query->FieldByName(QStringLiteral("KEIATODANH") + n)->AsInteger();
        row.JiguCD = Query->FieldByName(QStringLiteral("JIGUCD") + n)->AsString();
        row.JiguwariGRCD = Query->FieldByName(QStringLiteral("JIGUWARIGR") + n)->AsString();
        // The jig code wins over the group code and is matched without regard to case. The group
        // name is looked up only when the jig code is empty. When neither lookup sets a name,
        // JiguNM keeps its previous value.
        if (!row.JiguCD.isEmpty())
            LookupName(jigu, QStringLiteral("JIGUCD"), QStringLiteral("JIGUNM"), row.JiguCD, Qt::CaseInsensitive,
                       row.JiguNM);
        else if (!row.JiguwariGRCD.isEmpty())
            LookupName(group, QStringLiteral("JIGUWARIGR"), QStringLiteral("JIGUWARIGRNM"), row.JiguwariGRCD,
                       Qt::CaseSensitive, row.JiguNM);
    }
}
