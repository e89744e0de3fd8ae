// Process deployment: a step marked in the process master as needing a
// chain of preparatory steps gets that chain, from a process pattern, in a
// part of its own ("<part number><separator><part code>") that feeds the
// step; and the question whether some marked step still lacks its chain.

#include "plan/module/dam_lqpdm.h"

#include <QSet>

#include <limits>
#include <vector>

#include "common/helvin_dm.h"
#include "common/helvin_dm_legacy.h"
#include "common/kotei_lib.h"
#include "component/hv_dataset.h"
#include "plan/model/buhin.h"
#include "plan/model/keikaku.h"
#include "plan/model/koutei.h"
#include "plan/module/query_close_guard.h"
#include "util/orvel_fields.h"
#include "util/orvel_messages.h"
#include "util/orvel_numbers.h"

namespace {

constexpr int kMaxDeployedBangou = 20;

// The separator of the step's process: the first character of the master's
// DELIMITER; "_" when the row, the column or the value is missing or empty
// (a surrogate pair counts as one character).
QString DeploySeparator(const TdamLQPDM::THVDataSetLocateEvent& Locate, const QString& KouteiCode)
{
    const QString fallback = QStringLiteral("_");
    THVDataSet* ds = Locate(hvmstKouteiK, KouteiCode);
    if (!ds || ds->Eof() || !ds->FindField(QStringLiteral("DELIMITER")))
        return fallback;
    const QString value = HVCellAsString(ds->FieldByName(QStringLiteral("DELIMITER")));
    if (value.isEmpty())
        return fallback;
    const int length = value.size() > 1 && value.at(0).isHighSurrogate() && value.at(1).isLowSurrogate() ? 2 : 1;
    return value.left(length);
}

// ---- Strict reading of the statements' rows --------------------------------------------------

const char* const kPartMasterStatement = "part master of a deployed part";
const char* const kLastRowStatement = "last row of a process pattern";
const char* const kRowsStatement = "rows of a process pattern";


const plat::Json& Member(const plat::Json& Row, const char* Name, const char* Statement)
{
    const auto it = Row.find(QString::fromLatin1(Name).toLower().toStdString());
    if (it == Row.end())
        throw EJsonError(QStringLiteral("The answer to the %1 lacks the column %2.")
                             .arg(QString::fromLatin1(Statement), QString::fromLatin1(Name)));
    return *it;
}

[[noreturn]] void WrongKind(const char* Name, const char* Statement, const char* Kind)
{
    throw EJsonError(QStringLiteral("The column %1 in the answer to the %2 is not %3.")
                         .arg(QString::fromLatin1(Name), QString::fromLatin1(Statement), QString::fromLatin1(Kind)));
}

// Text or null (empty).
QString RowText(const plat::Json& Row, const char* Name, const char* Statement)
{
    const plat::Json& v = Member(Row, Name, Statement);
    if (v.is_null())
        return QString();
    if (!v.is_string())
        WrongKind(Name, Statement, "a text");
    return QString::fromStdString(v.get<std::string>());
}

// A whole number within 32 bits (a number or null, which reads 0); a
// fraction is cut towards 0 as the columns' integer fields do.
int RowInt(const plat::Json& Row, const char* Name, const char* Statement)
{
    const plat::Json& v = Member(Row, Name, Statement);
    if (v.is_null())
        return 0;
    if (!v.is_number())
        WrongKind(Name, Statement, "a number");
    const double d = v.get<double>();
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
        WrongKind(Name, Statement, "a number within 32 bits");
    return static_cast<int>(d);
}

// The part's material code is a number here while the part master keeps a
// text code: a code that is a whole number is taken, any other text code
// (the material name still comes across) leaves 0; a value that is neither
// text nor number is an error.
int MaterialCode(const plat::Json& Row)
{
    const plat::Json& v = Member(Row, "ZAISITUCD", kPartMasterStatement);
    if (v.is_string()) {
        bool ok = false;
        const int n = QString::fromStdString(v.get<std::string>()).trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return RowInt(Row, "ZAISITUCD", kPartMasterStatement);
}

// Runs Text with the one text parameter and hands every row object to Row.
template <typename F>
void ForEachRow(THVQuery& Query, const QString& Text, const char* Param, const QString& Value, F&& Row)
{
    Query.Close();
    Query.SQL().SetText(Text);
    gloOrvelLib_SetParamString(&Query, QString::fromLatin1(Param), Value);
    const TQueryCloseGuard closer(Query);
    Query.Open();
    for (Query.First(); !Query.Eof(); Query.Next())
        Row(Query.CurrentJson());
}

} // namespace

QString TdamLQPDM::DeployPartMasterText()
{
    return QStringLiteral(
        "SELECT BHM.BUCD, BHM.BUNM, BHM.ZAISITUCD, BHM.ZAISITU, BHM.BUSIZE, BHM.DENFLG, BHM.BSYUBETUCD, "
        "BSM.BSYUBETUNM, BSM.SYANIKBN BSYUSYANIKBN, BSM.BUKBN, BHM.BUZAICD, BZM.BUZAINM1, BZM.BUZAINM2 "
        "FROM BUHINMST BHM LEFT JOIN KBBSYUBETUMST BSM ON BHM.BSYUBETUCD = BSM.BSYUBETUCD "
        "LEFT JOIN BUZAIMST BZM ON BHM.BUZAICD = BZM.BUZAICD WHERE BHM.BUCD = :BUCD");
}

QString TdamLQPDM::DeployLastRowText()
{
    return QStringLiteral("SELECT MAX(KPSEQNO) KPSEQNO_MAX FROM KPTNMST WHERE KOTEIPTNCD = :KOTEIPTNCD");
}

QString TdamLQPDM::DeployRowsText()
{
    return QStringLiteral(
        "SELECT KPM.KOTEIPTNCD, KPM.KPSEQNO, KPM.KEIKOTEICD, KPM.SICD, KPM.NISUU, SIM.SINM_S, KKM.KOTEINM, "
        "KKM.KOTEINM_S, KKM.CAMMAKEFLG, KKM.ALLOWMAEDANH, KKM.ALLOWYUJINH, KKM.ALLOWMUJINH, KKM.ALLOWATODANH, "
        "KKM.CAMFLG, KKM.DANH STDMAEDANH, KKM.STDYUJINH, KKM.STDMUJINH, KKM.STDATODANH, KKM.TORIKBN, "
        "KKM.WARITUKEKBN, KKM.CAMLT FROM KPTNMST KPM LEFT JOIN KOUTEIKMST KKM ON KPM.KEIKOTEICD = KKM.KEIKOTEICD "
        "LEFT JOIN SIIREMST SIM ON KPM.SICD = SIM.SICD WHERE KPM.KPSEQNO > 0 AND KPM.KOTEIPTNCD = :KOTEIPTNCD "
        "ORDER BY KPSEQNO");
}

namespace {

// One pattern row as the deployment uses it.
struct TDeployRow
{
    int KPSEQNO = 0;
    QString KEIKOTEICD, SICD, SINM_S, KOTEINM, KOTEINM_S;
    int NISUU = 0;
    int CAMMAKEFLG = 0, CAMFLG = 0, CAMLT = 0;
    int ALLOWMAEDANH = 0, ALLOWYUJINH = 0, ALLOWMUJINH = 0, ALLOWATODANH = 0;
    int STDMAEDANH = 0, STDYUJINH = 0, STDMUJINH = 0, STDATODANH = 0;
    int TORIKBN = 0, WARITUKEKBN = 0;
};

TDeployRow ReadDeployRow(const plat::Json& Row)
{
    const char* const s = kRowsStatement;
    TDeployRow r;
    r.KPSEQNO = RowInt(Row, "KPSEQNO", s);
    r.KEIKOTEICD = RowText(Row, "KEIKOTEICD", s);
    r.SICD = RowText(Row, "SICD", s);
    r.NISUU = RowInt(Row, "NISUU", s);
    r.SINM_S = RowText(Row, "SINM_S", s);
    r.KOTEINM = RowText(Row, "KOTEINM", s);
    r.KOTEINM_S = RowText(Row, "KOTEINM_S", s);
    r.CAMMAKEFLG = RowInt(Row, "CAMMAKEFLG", s);
    r.ALLOWMAEDANH = RowInt(Row, "ALLOWMAEDANH", s);
    r.ALLOWYUJINH = RowInt(Row, "ALLOWYUJINH", s);
    r.ALLOWMUJINH = RowInt(Row, "ALLOWMUJINH", s);
    r.ALLOWATODANH = RowInt(Row, "ALLOWATODANH", s);
    r.CAMFLG = RowInt(Row, "CAMFLG", s);
    r.STDMAEDANH = RowInt(Row, "STDMAEDANH", s);
    r.STDYUJINH = RowInt(Row, "STDYUJINH", s);
    r.STDMUJINH = RowInt(Row, "STDMUJINH", s);
    r.STDATODANH = RowInt(Row, "STDATODANH", s);
    r.TORIKBN = RowInt(Row, "TORIKBN", s);
    r.WARITUKEKBN = RowInt(Row, "WARITUKEKBN", s);
    r.CAMLT = RowInt(Row, "CAMLT", s);
    return r;
}

// ---- Messages of the length check --------------------------------------------------------------

// Appends Entry to a part's message unless it is there already, one line
// per message (carriage return between).
void AppendPartMessage(QString& ErrMsg, const QString& Entry)
{
    if (ErrMsg.split(u'\r').contains(Entry))
        return;
    if (!ErrMsg.isEmpty())
        ErrMsg += u'\r';
    ErrMsg += Entry;
}

void AppendPartMessage(TSlimText& ErrMsg, const QString& Entry)
{
    QString text = ErrMsg;
    AppendPartMessage(text, Entry);
    ErrMsg = std::move(text);
}

// ---- Links ---------------------------------------------------------------------------------------

// The first predecessor of S that lies in Target: S's own predecessors
// first, then, depth first in list order, those of S's predecessors within
// S's part. Server links may form a cycle: every step is searched once.
TKoutei* PredecessorIn(const TKoutei* S, const TBuhin* Target)
{
    const TBuhin* own = S->Parent;
    struct TFrame
    {
        const TKoutei* Step;
        int Next; // the next predecessor to descend into
    };
    QSet<const TKoutei*> visited{S};
    std::vector<TFrame> stack;
    const auto enter = [&](const TKoutei* Step) -> TKoutei* {
        for (TKoutei* p : Step->KetugouBList)
            if (p->Parent == Target)
                return p;
        stack.push_back({Step, 0});
        return nullptr;
    };
    if (TKoutei* found = enter(S))
        return found;
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Next >= top.Step->KetugouBList.size()) {
            stack.pop_back();
            continue;
        }
        const TKoutei* p = top.Step->KetugouBList.at(top.Next++);
        if (p->Parent != own || visited.contains(p))
            continue;
        visited.insert(p);
        if (TKoutei* found = enter(p))
            return found;
    }
    return nullptr;
}

// A step of Target on the successor side of S: a direct successor of S in
// Target, else a predecessor in Target of one of S's successors within its
// own part.
TKoutei* SuccessorSideIn(const TKoutei* S, const TBuhin* Target)
{
    for (TKoutei* q : S->KetugouAList)
        if (q->Parent == Target)
            return q;
    for (const TKoutei* q : S->KetugouAList) {
        if (q->Parent != S->Parent)
            continue;
        for (TKoutei* p : q->KetugouBList)
            if (p->Parent == Target)
                return p;
    }
    return nullptr;
}

// ---- Deployment -----------------------------------------------------------------------------

// One run of the deployment over the module's order; the caller brackets it
// with the prepare and unprepare events.
class TDeployRun
{
public:
    TDeployRun(TKeikaku& Plan, const TdamLQPDM::THVDataSetLocateEvent& Locate, THATUBAN& Numbers,
               QString& ResErrorMsg)
        : FPlan(Plan), FLocate(Locate), FNumbers(Numbers), FResErrorMsg(ResErrorMsg)
    {
        if (!HelvinDM)
            throw Exception(QStringLiteral("No central data module to read the process patterns with"));
        FQuery = &HelvinDM->Legacy().qCheck();
    }

    int Run()
    {
        // Parts made by this run are never sources, nor are child parts.
        for (int i = 1; i <= FPlan.BuhinCount(); ++i) {
            TBuhin* b = FPlan.GetBuhin(i);
            if (b->OyaBuban.isEmpty() || b->OyaBuban == b->Bangou)
                FSources.push_back(b);
        }
        const int refused = CheckLengths();
        if (refused != 0)
            return refused;
        // The steps to deploy are fixed before the first change.
        std::vector<std::pair<TBuhin*, TKoutei*>> work;
        for (TBuhin* p : FSources)
            for (const auto& k : p->KouteiList)
                if (k->CanDeploy())
                    work.emplace_back(p, k.get());
        for (const auto& [p, s] : work)
            Deploy(p, s);
        return 0;
    }

private:
    QString DeployedBangou(const TBuhin* P, const TKoutei* S, const QString& Sep) const
    {
        return P->Bangou + Sep + S->DEPLOYBUCD;
    }

    // Every source part's deployed numbers and names, before any change.
    int CheckLengths()
    {
        const int nameLength = gloKoteiLib_GetMaxLength(QStringLiteral("BUNM"), QString());
        int result = 0;
        for (TBuhin* p : FSources) {
            bool cleared = false;
            for (const auto& k : p->KouteiList) {
                if (!k->CanDeploy())
                    continue;
                // Once per part, so a later passing step keeps an earlier
                // step's message.
                if (!cleared) {
                    p->ErrMsg.clear();
                    cleared = true;
                }
                const QString sep = DeploySeparator(FLocate, k->KouteiCode());
                bool failed = false;
                if (DeployedBangou(p, k.get(), sep).size() > kMaxDeployedBangou) {
                    FResErrorMsg = u' ' + gloOrvelLib_GetMessage(QStringLiteral("MES_DEPLOY_OVERFLOW"),
                                                                 gloOrvelLib_GetCaption(QStringLiteral("BUBAN")));
                    AppendPartMessage(p->ErrMsg, FResErrorMsg);
                    failed = true;
                }
                if ((p->BuhinName + sep + k->DEPLOYBUCD).size() > nameLength) {
                    FResErrorMsg = gloOrvelLib_GetMessage(QStringLiteral("MES_DEPLOY_OVERFLOW"),
                                                          gloOrvelLib_GetCaption(QStringLiteral("BUNM")));
                    AppendPartMessage(p->ErrMsg, u' ' + FResErrorMsg);
                    failed = true;
                }
                if (failed && result == 0)
                    result = p->No();
            }
        }
        return result;
    }

    bool AlreadyDeployed(const TKoutei* S, const QString& N) const
    {
        for (int i = 1; i <= FPlan.BuhinCount(); ++i) {
            const TBuhin* b = FPlan.GetBuhin(i);
            if (b->Bangou != N)
                continue;
            for (const auto& k : b->KouteiList)
                if (k.get() != S && k->OPTIONNUM1 == S->KMSeqNo())
                    return true;
        }
        // The CAM step it remembers is still in the order (the steps
        // themselves are searched: the process dictionary is not kept up
        // to date by editing).
        if (S->CAMKMSEQNO > 0)
            for (int i = 1; i <= FPlan.BuhinCount(); ++i)
                for (const auto& k : FPlan.GetBuhin(i)->KouteiList)
                    if (k.get() != S && k->KMSeqNo() == S->CAMKMSEQNO)
                        return true;
        return false;
    }

    void Deploy(TBuhin* P, TKoutei* S)
    {
        const QString sep = DeploySeparator(FLocate, S->KouteiCode());
        const QString n = DeployedBangou(P, S, sep);
        if (AlreadyDeployed(S, n))
            return;
        TBuhin* t = FPlan.GetBuhin_Buban(n);
        if (!t)
            t = NewTargetPart(P, S, sep, n);
        Expand(P, S, t);
    }

    // The deployed part goes after the last part that follows P with P's
    // number as its prefix and a number at or below N (code-unit order).
    TBuhin* NewTargetPart(TBuhin* P, TKoutei* S, const QString& Sep, const QString& N)
    {
        int position = P->SeqNo;
        for (int i = P->SeqNo + 1; i <= FPlan.BuhinCount(); ++i) {
            const TBuhin* b = FPlan.GetBuhin(i);
            const int cut = b->Bangou.indexOf(Sep);
            const QString prefix = b->Bangou.left(cut < 0 ? b->Bangou.size() : cut);
            if (prefix != P->Bangou)
                break;
            if (QString::compare(b->Bangou, N, Qt::CaseSensitive) <= 0)
                position = i;
        }
        TBuhin* t = FPlan.BuhinInsA(position);
        t->NewNo();
        t->AddFlg = true;
        t->BuhinCode = S->DEPLOYBUCD;
        t->Bangou = N;
        t->Bikou = N;
        t->OPTION1 = P->Bangou;
        t->BuhinName = P->BuhinName + Sep + S->DEPLOYBUCD;
        t->SetSagyoCode(P->SagyoCode());
        t->SetSagyoName(P->SagyoName());
        t->SetSagyoColor(P->SagyoColor());
        t->FURYOCD = P->FURYOCD;
        t->FURYONM = P->FURYONM;
        t->FURYOCOLOR = P->FURYOCOLOR;
        t->Zuban1 = P->Zuban1;
        t->Zuban2 = P->Zuban2;

        const char* const st = kPartMasterStatement;
        bool found = false;
        ForEachRow(*FQuery, TdamLQPDM::DeployPartMasterText(), "BUCD", S->DEPLOYBUCD, [&](const plat::Json& row) {
            if (found)
                return;
            found = true;
            t->ZaisituCd = MaterialCode(row);
            t->Zaisitu = RowText(row, "ZAISITU", st);
            t->Sizebikou = RowText(row, "BUSIZE", st);
            t->DenKyoku = RowInt(row, "DENFLG", st) == 1;
            t->BSYUBETUCD = RowText(row, "BSYUBETUCD", st);
            t->BSYUBETUNM = RowText(row, "BSYUBETUNM", st);
            t->BSYUSYANIKBN = RowInt(row, "BSYUSYANIKBN", st);
            t->BuKBN = RowInt(row, "BUKBN", st);
            t->BuzaiCD = RowText(row, "BUZAICD", st);
            t->BUZAINM1 = RowText(row, "BUZAINM1", st);
            t->BUZAINM2 = RowText(row, "BUZAINM2", st);
        });
        return t;
    }

    // The pattern's rows become the chain F..L in T that feeds S.
    void Expand(TBuhin* P, TKoutei* S, TBuhin* T)
    {
        int lastRow = 0;
        ForEachRow(*FQuery, TdamLQPDM::DeployLastRowText(), "KOTEIPTNCD", S->DEPLOYKOTEIPTNCD,
                   [&](const plat::Json& row) { lastRow = RowInt(row, "KPSEQNO_MAX", kLastRowStatement); });
        std::vector<TDeployRow> rows;
        ForEachRow(*FQuery, TdamLQPDM::DeployRowsText(), "KOTEIPTNCD", S->DEPLOYKOTEIPTNCD,
                   [&](const plat::Json& row) { rows.push_back(ReadDeployRow(row)); });
        if (rows.empty())
            return;

        // Every id of the chain before its first step: a refused number
        // leaves no step without an id (one block serves the chain).
        const int count = static_cast<int>(rows.size());
        std::vector<int> ids;
        ids.reserve(rows.size());
        for (int i = 0; i < count; ++i) {
            const int id = FNumbers.GetNext(QStringLiteral("KEIKAKUMST"), count);
            if (id == -1)
                throw EDeployStepIdError(gloOrvelLib_GetCaption(QStringLiteral("MES_DEPLOY_NOKMSEQNO")));
            ids.push_back(id);
        }

        TKoutei* first = nullptr;
        TKoutei* last = nullptr;
        TKoutei* cam = nullptr;
        int position = S->SeqNo;
        for (int i = 0; i < count; ++i) {
            const TDeployRow& row = rows[static_cast<size_t>(i)];
            TKoutei* x = i == 0 ? InsertFirst(P, S, T) : T->KouteiInsA(position);
            x->NewKMSEQNO(ids[static_cast<size_t>(i)]);
            position = x->SeqNo;
            if (!first)
                first = x;
            last = x;

            if (first->SeqNo <= 1 && row.KPSEQNO == lastRow && T->KouteiCount() > 1)
                FPlan.KetugouDel(T->SeqNo, x->SeqNo, T->SeqNo, x->SeqNo + 1);
            else if (row.KPSEQNO == 1 && T->KouteiCount() > 1)
                FPlan.KetugouDel(T->SeqNo, x->SeqNo, T->SeqNo, T->KouteiCount() - 1);

            FillStep(x, row, S, T);
            if (x->CAMFLG)
                cam = x;
            if (row.CAMMAKEFLG == 1)
                FResErrorMsg = gloOrvelLib_GetCaption(QStringLiteral("WARNING_REDEPLOY"));
        }

        // The first row may have linked the chain to S already: one link.
        if (!last->Precedes(S))
            FPlan.KetugouAdd(T->SeqNo, last->SeqNo, P->SeqNo, S->SeqNo);
        FPlan.KouteiColCalc2();
        last->OptionFile1 = S->OptionFile1;
        last->OptionFile2 = S->OptionFile2;
        const TLinkList<TKoutei> feeding = first->KetugouBList;
        for (TKoutei* p : feeding)
            if (p->KetugouAList.contains(first))
                FPlan.KetugouDel(p->Parent->SeqNo, p->SeqNo, T->SeqNo, first->SeqNo);
        if (cam)
            S->CAMKMSEQNO = cam->KMSeqNo();
        last->OptionFile3 = S->OptionFile3;
        last->OptionFile4 = S->OptionFile4;
    }

    // The chain's first step: after S's predecessor in T when T goes on
    // after it, else at T's top when T's step on S's successor side is its
    // first, else at T's end.
    TKoutei* InsertFirst(TBuhin* P, TKoutei* S, TBuhin* T)
    {
        if (S->SeqNo < P->KouteiCount()) {
            TKoutei* q = PredecessorIn(S, T);
            if (q && q->SeqNo < T->KouteiCount()) {
                TKoutei* x = T->KouteiInsA(q->SeqNo);
                if (x->KetugouACount() > 0 && x->SeqNo > 1) {
                    const TKoutei* next = x->GetKetugouA(1);
                    FPlan.KetugouAdd(T->SeqNo, x->SeqNo - 1, next->Parent->SeqNo, next->SeqNo);
                }
                for (int j = x->KetugouACount(); j >= 1; --j) {
                    const TKoutei* next = x->GetKetugouA(j);
                    FPlan.KetugouDel(T->SeqNo, x->SeqNo, next->Parent->SeqNo, next->SeqNo);
                }
                FPlan.KetugouAdd(T->SeqNo, x->SeqNo, P->SeqNo, S->SeqNo);
                return x;
            }
        }
        const TKoutei* u = SuccessorSideIn(S, T);
        if (u && u->SeqNo <= 1)
            return T->KouteiInsF();
        return T->KouteiInsL();
    }

    static void FillStep(TKoutei* X, const TDeployRow& Row, const TKoutei* S, const TBuhin* T)
    {
        X->SetKouteiCode(Row.KEIKOTEICD);
        X->KouteiName = Row.KOTEINM;
        X->KouteiRyaku = Row.KOTEINM_S;
        X->SetWaritukeKbn(wkTujyo);
        // The master marks the components that are NOT allowed.
        X->ALLOWMAEDANH = Row.ALLOWMAEDANH == 0;
        X->ALLOWYUJINH = Row.ALLOWYUJINH == 0;
        X->ALLOWMUJINH = Row.ALLOWMUJINH == 0;
        X->ALLOWATODANH = Row.ALLOWATODANH == 0;
        X->CAMFLG = Row.CAMFLG == 1;
        X->Torikbn = Row.TORIKBN;
        X->SetSiCode(Row.SICD);
        X->SiName = Row.SINM_S;
        const int tori = gloKoteiLib_IntToToriKbn(X->Torikbn);
        if (!X->SiCode().isEmpty() || tori == 1 || tori == 2 ||
            gloKoteiLib_IntToWaritukeKbn(Row.WARITUKEKBN) == wkSiireGaicyu)
            X->SetWaritukeKbn(wkSiireGaicyu);
        X->NissuK = Row.NISUU;
        // KousuK is the sum of these fields.
        X->KEIKOMAEDANH = Row.STDMAEDANH;
        X->KEIKOYUJINH = Row.STDYUJINH;
        X->KEIKOMUJINH = Row.STDMUJINH;
        X->KEIKOATODANH = Row.STDATODANH;
        X->OPTIONNUM1 = S->KMSeqNo();
        X->SagyoCode = T->SagyoCode();
        X->SagyoName = T->SagyoName();
        X->SagyoColor = T->SagyoColor();
        X->FuryoCode = T->FURYOCD;
        X->FuryoName = T->FURYONM;
        X->FuryoColor = T->FURYOCOLOR;
        X->CAMLT = Row.CAMLT;
    }

    TKeikaku& FPlan;
    const TdamLQPDM::THVDataSetLocateEvent& FLocate;
    THATUBAN& FNumbers;
    QString& FResErrorMsg;
    THVQuery* FQuery = nullptr;
    std::vector<TBuhin*> FSources;
};

[[noreturn]] void EventMissing(const char* Name, const char* Operation)
{
    throw Exception(QStringLiteral("%1 needs the host event %2.").arg(QString::fromLatin1(Operation),
                                                                      QString::fromLatin1(Name)));
}

} // namespace

int TdamLQPDM::DeployProcesses(QString& ResErrorMsg)
{
    if (!FOnDataSetPrepare)
        EventMissing("OnDataSetPrepare", "DeployProcesses");
    if (!FOnDataSetUnPrepare)
        EventMissing("OnDataSetUnPrepare", "DeployProcesses");
    if (!FOnDataSetLocate)
        EventMissing("OnDataSetLocate", "DeployProcesses");
    if (!Keikaku() || !HATUBAN())
        throw Exception(QStringLiteral("DeployProcesses needs the module's order and number component."));
    ResErrorMsg.clear();
    int result = 0;
    try {
        FOnDataSetPrepare(true);
        TDeployRun run(*Keikaku(), FOnDataSetLocate, *HATUBAN(), ResErrorMsg);
        result = run.Run();
    } catch (...) {
        FOnDataSetUnPrepare();
        throw;
    }
    FOnDataSetUnPrepare();
    return result;
}

// ---- The undeployed-parts question -------------------------------------------------------------

bool TdamLQPDM::UndeployedPartsExists() const
{
    if (!FOnDataSetLocate)
        EventMissing("OnDataSetLocate", "UndeployedPartsExists");
    const TKeikaku* plan = Keikaku();
    if (!plan)
        return false;
    const auto trim = [](const QString& s) { return gloOrvelLib_TrimZen(s); };

    // D was made by a deployment: its source part has a deploy step whose
    // separator and part code give D's name and number.
    const auto isDeployedPart = [&](const TBuhin* D) {
        const QString bangou = trim(D->Bangou);
        if (bangou.isEmpty())
            return false;
        const QString option1 = trim(D->OPTION1);
        for (int i = 1; i <= plan->BuhinCount(); ++i) {
            const TBuhin* src = plan->GetBuhin(i);
            if (src->No() == D->No() || trim(src->Bangou) != option1)
                continue;
            const TKoutei* marked = nullptr;
            for (const auto& k : src->KouteiList)
                if (k->CAMMAKEFLG) {
                    marked = k.get();
                    break;
                }
            if (!marked)
                continue;
            THVDataSet* ds = FOnDataSetLocate(hvmstKouteiK, marked->KouteiCode());
            if (!ds || ds->Eof())
                continue;
            const QString sep = DeploySeparator(FOnDataSetLocate, marked->KouteiCode());
            if (trim(D->BuhinName).endsWith(sep + trim(marked->DEPLOYBUCD)) &&
                bangou == option1 + sep + trim(D->BuhinCode))
                return true;
        }
        return false;
    };

    for (int i = 1; i <= plan->BuhinCount(); ++i) {
        const TBuhin* d = plan->GetBuhin(i);
        if (isDeployedPart(d))
            continue;
        std::vector<const TKoutei*> pending;
        for (const auto& k : d->KouteiList)
            if (k->CanDeploy())
                pending.push_back(k.get());
        if (pending.empty())
            continue;
        const QString bangou = trim(d->Bangou);
        for (int j = 1; j <= plan->BuhinCount() && !pending.empty(); ++j) {
            const TBuhin* e = plan->GetBuhin(j);
            if (e == d || trim(e->OPTION1) != bangou)
                continue;
            for (const auto& k : e->KouteiList)
                for (auto it = pending.begin(); it != pending.end(); ++it)
                    if (k->OPTIONNUM1 == (*it)->KMSeqNo()) {
                        pending.erase(it);
                        break;
                    }
        }
        if (!pending.empty())
            return true;
    }
    return false;
}
