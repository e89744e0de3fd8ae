// The save request of the plan data module: one JSON body describing the
// whole edited order, posted to the process-editor endpoint.

#include "plan/module/dam_lqpdm.h"

#include <string>
#include <utility>

#include "component/hv_session.h"
#include "plan/model/json_members.h"
#include "plan/model/keikaku.h"
#include "util/orvel_dates.h"

namespace {

// A step of these kinds sends its set record's rolling count and rows.
bool SendsSetRecord(const TKoutei* Koutei)
{
    return (Koutei->WaritukeKbn() == wkRenzoku || Koutei->WaritukeKbn() == wkKorogasi) && Koutei->KeikakuSub;
}

// The rows that carry anything, in row order, without their numbers.
plat::Json SetRows(const TKeikakuSub& Sub)
{
    plat::Json rows = plat::Json::array();
    for (const TJiguParam& row : Sub.JiguList) {
        if (row.keiH() == 0 && row.JiguCD.isEmpty() && row.JiguwariGRCD.isEmpty())
            continue;
        plat::Json o = plat::Json::object();
        o["keimaedanh"] = gloOrvelLib_IntToJson(row.MaedanH);
        o["keiyujinh"] = gloOrvelLib_IntToJson(row.YujinH);
        o["keimujinh"] = gloOrvelLib_IntToJson(row.MujinH);
        o["keiatodanh"] = gloOrvelLib_IntToJson(row.AtodanH);
        o["jigucd"] = gloOrvelLib_StrToJson(row.JiguCD);
        o["jiguwarigr"] = gloOrvelLib_StrToJson(row.JiguwariGRCD);
        rows.push_back(std::move(o));
    }
    return rows;
}

// The body as it is built. With the hook set it is one JSON object that the
// hook receives before it becomes text. Without it each member, and each
// element of the long arrays, is turned into text as soon as it is complete,
// so a large order never holds its whole body as JSON values; the text is
// the same as the object's compact text.
class TPostBody
{
public:
    explicit TPostBody(bool KeepObject) : FKeep(KeepObject) {}

    class TArray
    {
    public:
        explicit TArray(bool Keep) : FKeep(Keep) {}
        void Push(plat::Json Value)
        {
            if (FKeep) {
                FItems.push_back(std::move(Value));
                return;
            }
            if (!FText.isEmpty())
                FText += ',';
            AppendDump(FText, Value);
        }

    private:
        friend class TPostBody;
        bool FKeep;
        plat::Json FItems = plat::Json::array();
        QByteArray FText;
    };

    TArray NewArray() const { return TArray(FKeep); }

    void Add(const char* Key, plat::Json Value)
    {
        if (FKeep) {
            FObject[Key] = std::move(Value);
            return;
        }
        StartMember(Key);
        AppendDump(FText, Value);
    }
    void Add(const char* Key, TArray&& Array)
    {
        if (FKeep) {
            FObject[Key] = std::move(Array.FItems);
            return;
        }
        StartMember(Key);
        FText += '[';
        FText += Array.FText;
        FText += ']';
    }

    // An array member whose elements go straight into the text (or into
    // the object's array) one by one; nothing else may be added before
    // EndArray.
    void BeginArray(const char* Key)
    {
        FFirstElement = true;
        if (FKeep) {
            FOpenKey = Key;
            FOpen = plat::Json::array();
            return;
        }
        StartMember(Key);
        FText += '[';
    }
    void Element(plat::Json Value)
    {
        if (FKeep) {
            FOpen.push_back(std::move(Value));
            return;
        }
        if (!FFirstElement)
            FText += ',';
        FFirstElement = false;
        AppendDump(FText, Value);
    }
    void EndArray()
    {
        if (FKeep) {
            FObject[FOpenKey] = std::move(FOpen);
            return;
        }
        FText += ']';
    }
    // Room for the text of about Bytes bytes, so that a large body is not
    // copied again and again while it grows.
    void Reserve(std::size_t Bytes)
    {
        if (!FKeep)
            FText.reserve(static_cast<qsizetype>(Bytes));
    }

    plat::Json& Object() { return FObject; }

    // The UTF-8 text, built once: the body is never held again as text.
    QByteArray Text()
    {
        if (FKeep)
            return QByteArray::fromStdString(plat::JsonDump(FObject));
        FText += FText.isEmpty() ? "{}" : "}";
        return std::move(FText);
    }

private:
    static void AppendDump(QByteArray& Text, const plat::Json& Value)
    {
        const std::string dump = plat::JsonDump(Value);
        Text.append(dump.data(), static_cast<qsizetype>(dump.size()));
    }

    void StartMember(const char* Key)
    {
        FText += FText.isEmpty() ? '{' : ',';
        FText += '"';
        FText += Key;
        FText += "\":";
    }

    bool FKeep;
    plat::Json FObject = plat::Json::object();
    QByteArray FText;
    bool FFirstElement = true;
    std::string FOpenKey;
    plat::Json FOpen;
};

} // namespace

plat::Json TdamLQPDM::CreateBuhinJsonArray(TKeikaku* AKeikaku) const
{
    plat::Json parts = plat::Json::array();
    for (int i = 1; i <= AKeikaku->BuhinCount(); ++i)
        parts.push_back(AKeikaku->GetBuhin(i)->ToJson(i));
    return parts;
}

QString TdamLQPDM::CreatePostContents(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku)
{
    return QString::fromUtf8(CreatePostBytes(Srckeikaku, UpdKeikaku));
}

QByteArray TdamLQPDM::CreatePostBytes(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku)
{
    UpdKeikaku->CalcBeforeSave();

    TPostBody body(static_cast<bool>(OnCreatePostContents));
    // About 1.6 kB of text per step, 0.6 kB per part.
    std::size_t steps = 0;
    for (int i = 1; i <= UpdKeikaku->BuhinCount(); ++i)
        steps += static_cast<std::size_t>(UpdKeikaku->GetBuhin(i)->KouteiCount());
    body.Reserve(4096 + 1700 * steps + 700 * static_cast<std::size_t>(UpdKeikaku->BuhinCount()));
    TPostBody::TArray links = body.NewArray();
    plat::Json deleteKMSeqNo = plat::Json::array();
    plat::Json deleteBuNo = plat::Json::array();
    plat::Json candidates = plat::Json::array();

    // The key number: the snapshot's, else the edited order's; a different
    // edited number (exact comparison) is the number change.
    QString keyNo = Srckeikaku ? Srckeikaku->SeizoNo : QString();
    if (keyNo.isEmpty())
        keyNo = UpdKeikaku->SeizoNo;
    else if (keyNo != UpdKeikaku->SeizoNo)
        body.Add("change_seizono", gloOrvelLib_StrToJson(UpdKeikaku->SeizoNo));

    body.Add("seizomst", UpdKeikaku->SeizoMstToJson(keyNo));
    body.Add("seizoopt", UpdKeikaku->SeizoOptToJson(keyNo));
    body.Add("parts", CreateBuhinJsonArray(UpdKeikaku));

    // Steps and their successor links in one walk.
    body.BeginArray("processes");
    for (int i = 1; i <= UpdKeikaku->BuhinCount(); ++i) {
        const TBuhin* part = UpdKeikaku->GetBuhin(i);
        for (int j = 1; j <= part->KouteiCount(); ++j) {
            const TKoutei* step = part->GetKoutei(j);
            plat::Json o = step->ToJson(j);
            if (SendsSetRecord(step)) {
                JsonAppendMember(o, "korogasisuu", gloOrvelLib_IntToJson(step->KeikakuSub->KOROGASISUU()));
                JsonAppendMember(o, "sub", SetRows(*step->KeikakuSub));
            }
            body.Element(std::move(o));
            for (int k = 1; k <= step->KetugouACount(); ++k)
                links.Push(step->LinkToJson(step->GetKetugouA(k)));
        }
    }
    body.EndArray();
    body.Add("links", std::move(links));

    // The snapshot's deletions: a part's deleted steps before its number.
    if (Srckeikaku) {
        for (int i = 1; i <= Srckeikaku->BuhinCount(); ++i) {
            TBuhin* part = Srckeikaku->GetBuhin(i);
            for (int j = 1; j <= part->KouteiCount(); ++j) {
                TKoutei* step = part->GetKoutei(j);
                if (!step->Deleteflg)
                    continue;
                DeleteKeikakuSub(step->KeikakuSub);
                if (step->KeikakuSub && step->KeikakuSub->DeleteFlg)
                    step->KeikakuSub.reset();
                deleteKMSeqNo.push_back(step->KMSeqNo());
            }
            if (part->DeleteFlg)
                deleteBuNo.push_back(part->FBuNo);
        }
    }
    body.Add("delete_kmseqno", std::move(deleteKMSeqNo));
    body.Add("delete_buno", std::move(deleteBuNo));

    const TGaicyuKouhoManager* manager = UpdKeikaku->GaicyuKouhoManager();
    for (int i = 0; i < manager->Count(); ++i) {
        THVGaicyuKouhoData* candidate = manager->GetItems(i);
        plat::Json o = candidate->ToJson(true);
        o["links"] = candidate->LinksJson();
        candidates.push_back(std::move(o));
    }
    body.Add("gaicyukouho", std::move(candidates));

    if (OnCreatePostContents)
        OnCreatePostContents(Srckeikaku, UpdKeikaku, body.Object());
    return body.Text();
}

THVResponseRec TdamLQPDM::PostRequest(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku)
{
    return SendSaveBody(CreatePostBytes(Srckeikaku, UpdKeikaku));
}

THVResponseRec TdamLQPDM::SendSaveBody(const QString& contents)
{
    return SendSaveBody(contents.toUtf8());
}

THVResponseRec TdamLQPDM::SendSaveBody(const QByteArray& contents)
{
    // A tag id that a GET through this client left is not sent with the save.
    IdHTTP.RemoveHeader(QStringLiteral("tagid"));
    IHVSession* session = HVSession();
    if (!session)
        throw Exception(QStringLiteral("No session: the order cannot be saved."));
    const QString url = session->RestURL() + QStringLiteral("/api/processeditor");
    // The primitive starts from status 0, so a request without an answer
    // never looks like a 200. A save goes out once: never again over a new
    // connection after the kept one broke, the server may have saved.
    struct TFresh
    {
        plat::THttpClient& Http;
        bool Previous;
        ~TFresh() { Http.SetFreshConnection(Previous); }
    } fresh{IdHTTP, IdHTTP.FreshConnection()};
    IdHTTP.SetFreshConnection(true);
    return SendPostRequest(session->MainWindowHandle(), &IdHTTP, url, contents);
}
