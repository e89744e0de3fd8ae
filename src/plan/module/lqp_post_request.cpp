// The save request of the plan data module: one JSON body describing the
// whole edited order, posted to the process-editor endpoint.

#include "plan/module/dam_lqpdm.h"

#include <string>
#include <utility>
#include <vector>

#include "component/hv_session.h"
#include "plan/model/json_members.h"
#include "plan/model/keikaku.h"
#include "platform/spool_file.h"

namespace {

// A step of these kinds sends its set record's rolling count and rows.
bool SendsSetRecord(const TKoutei* Koutei)
{
    return (Koutei->WaritukeKbn() == wkRenzoku || Koutei->WaritukeKbn() == wkKorogasi) && Koutei->KeikakuSub;
}

// The rows that carry anything, in row order, without their numbers.
void WriteSetRows(plat::TJsonWriter& W, const TKeikakuSub& Sub)
{
    using namespace savejson;
    W.BeginArray();
    for (const TJiguParam& row : Sub.JiguList) {
        if (row.keiH() == 0 && row.JiguCD.isEmpty() && row.JiguwariGRCD.isEmpty())
            continue;
        W.BeginObject();
        Int(W, "keimaedanh", row.MaedanH);
        Int(W, "keiyujinh", row.YujinH);
        Int(W, "keimujinh", row.MujinH);
        Int(W, "keiatodanh", row.AtodanH);
        Str(W, "jigucd", row.JiguCD);
        Str(W, "jiguwarigr", row.JiguwariGRCD);
        W.EndObject();
    }
    W.EndArray();
}

// The body's members that are values of their own (the order's header and
// the candidates), as the hook must see them: exact amounts stay exact.
struct TBodyValues
{
    plat::Json SeizoMst;
    plat::Json SeizoOpt;
    plat::Json Candidates = plat::Json::array();
};

// The body's text, written member by member and record by record straight
// from the plan: no record becomes a JSON value on the way, so a large order
// costs its text and nothing more.
void WriteBodyText(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku, plat::TJsonWriter& W, TBodyValues& Values)
{
    W.BeginObject();
    // The key number: the snapshot's, else the edited order's; a different
    // edited number (exact comparison) is the number change.
    QString keyNo = Srckeikaku ? Srckeikaku->SeizoNo : QString();
    if (keyNo.isEmpty())
        keyNo = UpdKeikaku->SeizoNo;
    else if (keyNo != UpdKeikaku->SeizoNo)
        savejson::Str(W, "change_seizono", UpdKeikaku->SeizoNo);

    Values.SeizoMst = UpdKeikaku->SeizoMstToJson(keyNo);
    W.Key("seizomst");
    W.Value(Values.SeizoMst);
    Values.SeizoOpt = UpdKeikaku->SeizoOptToJson(keyNo);
    W.Key("seizoopt");
    W.Value(Values.SeizoOpt);

    W.Key("parts");
    W.BeginArray();
    for (int i = 1; i <= UpdKeikaku->BuhinCount(); ++i) {
        W.BeginObject();
        UpdKeikaku->GetBuhin(i)->WriteJsonMembers(W, i);
        W.EndObject();
    }
    W.EndArray();

    W.Key("processes");
    W.BeginArray();
    for (int i = 1; i <= UpdKeikaku->BuhinCount(); ++i) {
        const TBuhin* part = UpdKeikaku->GetBuhin(i);
        for (int j = 1; j <= part->KouteiCount(); ++j) {
            const TKoutei* step = part->GetKoutei(j);
            W.BeginObject();
            step->WriteJsonMembers(W, j);
            if (SendsSetRecord(step)) {
                savejson::Int(W, "korogasisuu", step->KeikakuSub->KOROGASISUU());
                W.Key("sub");
                WriteSetRows(W, *step->KeikakuSub);
            }
            W.EndObject();
        }
    }
    W.EndArray();

    // The successor links, in the steps' order.
    W.Key("links");
    W.BeginArray();
    for (int i = 1; i <= UpdKeikaku->BuhinCount(); ++i) {
        const TBuhin* part = UpdKeikaku->GetBuhin(i);
        for (int j = 1; j <= part->KouteiCount(); ++j) {
            const TKoutei* step = part->GetKoutei(j);
            for (int k = 1; k <= step->KetugouACount(); ++k) {
                W.BeginObject();
                step->WriteLinkJsonMembers(W, step->GetKetugouA(k));
                W.EndObject();
            }
        }
    }
    W.EndArray();

    // The snapshot's deletions: a part's deleted steps before its number.
    std::vector<int> deleteBuNo;
    W.Key("delete_kmseqno");
    W.BeginArray();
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
                W.Integer(step->KMSeqNo());
            }
            if (part->DeleteFlg)
                deleteBuNo.push_back(part->FBuNo);
        }
    }
    W.EndArray();
    W.Key("delete_buno");
    W.BeginArray();
    for (const int no : deleteBuNo)
        W.Integer(no);
    W.EndArray();

    const TGaicyuKouhoManager* manager = UpdKeikaku->GaicyuKouhoManager();
    for (int i = 0; i < manager->Count(); ++i) {
        THVGaicyuKouhoData* candidate = manager->GetItems(i);
        plat::Json o = candidate->ToJson(true);
        o["links"] = candidate->LinksJson();
        Values.Candidates.push_back(std::move(o));
    }
    W.Key("gaicyukouho");
    W.Value(Values.Candidates);
    W.EndObject();
}

} // namespace

void TdamLQPDM::WritePostBody(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku, plat::TJsonWriter& Out)
{
    UpdKeikaku->CalcBeforeSave();
    TBodyValues values;
    if (!OnCreatePostContents) {
        WriteBodyText(Srckeikaku, UpdKeikaku, Out, values);
        return;
    }
    // The hook gets the body as an object and may change it: the text is
    // read back into one (its header and candidates as they were made, so
    // that exact amounts stay exact), and what the hook leaves is sent.
    plat::TJsonWriter text;
    WriteBodyText(Srckeikaku, UpdKeikaku, text, values);
    plat::Json body = plat::JsonParse(text.Text());
    text = plat::TJsonWriter();
    body["seizomst"] = std::move(values.SeizoMst);
    body["seizoopt"] = std::move(values.SeizoOpt);
    body["gaicyukouho"] = std::move(values.Candidates);
    OnCreatePostContents(Srckeikaku, UpdKeikaku, body);
    Out.Value(body);
}

QString TdamLQPDM::CreatePostContents(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku)
{
    return QString::fromUtf8(CreatePostBytes(Srckeikaku, UpdKeikaku));
}

QByteArray TdamLQPDM::CreatePostBytes(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku)
{
    QByteArray bytes;
    plat::TJsonWriter writer(
        [&bytes](std::string_view Piece) { bytes.append(Piece.data(), static_cast<qsizetype>(Piece.size())); });
    WritePostBody(Srckeikaku, UpdKeikaku, writer);
    writer.Flush();
    return bytes;
}

std::unique_ptr<plat::TSpoolFile> TdamLQPDM::SpoolPostBody(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku)
{
    // The file's own failures (a full disk) say that the save stopped
    // before anything went out; what the writing raises otherwise passes.
    const auto fileStep = [](auto&& Step) {
        try {
            Step();
        } catch (const plat::ESpoolFileError& e) {
            throw plat::ESpoolFileError(
                QStringLiteral("The order's save could not be written before sending, nothing was sent: %1")
                    .arg(e.Message()),
                e.Folder(), e.Error());
        }
    };
    std::unique_ptr<plat::TSpoolFile> spool;
    fileStep([&] { spool = std::make_unique<plat::TSpoolFile>(QStringLiteral("qtx-save")); });
    plat::TJsonWriter writer([&](std::string_view Piece) { fileStep([&] { spool->Write(Piece); }); });
    WritePostBody(Srckeikaku, UpdKeikaku, writer);
    writer.Flush();
    fileStep([&] { spool->Finish(); });
    return spool;
}

THVResponseRec TdamLQPDM::PostRequest(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku)
{
    // The body goes to a file as it is written and is sent from there; the
    // file goes when the save is sent, refused or failed.
    const std::unique_ptr<plat::TSpoolFile> body = SpoolPostBody(Srckeikaku, UpdKeikaku);
    return SendSaveBody(*body);
}

THVResponseRec TdamLQPDM::SendSaveBody(plat::TSpoolFile& Body)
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
    return SendPostRequest(session->MainWindowHandle(), &IdHTTP, url, Body.Device());
}
