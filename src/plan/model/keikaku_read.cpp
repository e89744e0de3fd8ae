// The server edit lock and the read of an order from the process-editor
// answer: candidates, header, parts, steps with their allocation, actual and
// purchase data, sub-records and links.

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <cmath>

#include "common/helvin_dm.h"
#include "common/master_dm.h"
#include "component/hv_dataset.h"
#include "component/hv_session.h"
#include "plan/model/buhin.h"
#include "plan/model/json_reader.h"
#include "plan/model/keikaku.h"
#include "plan/model/keikaku_save_check.h"
#include "plan/model/koutei.h"
#include "plan/model/order_answer_keep.h"
#include "plan/module/dam_lqpdm.h"
#include "platform/http_client.h"
#include "platform/json_push.h"
#include "util/hv_setup.h"
#include "util/orvel_dates.h"
#include "util/orvel_identity.h"

namespace {

// Step and part numbers from 9000 up are never issued by the counters.
constexpr int kNoLimit = 9000;

QString SessionRestURL()
{
    if (HelvinDM)
        return HelvinDM->RestURL();
    return HVSession() ? HVSession()->RestURL() : QString();
}

int SessionLogID()
{
    if (HelvinDM)
        return HelvinDM->LogID();
    return HVSession() ? HVSession()->LogID() : 0;
}

// A name to be looked up in a master table that was not loaded yet while
// the order's answer was still arriving (TDeferredNames).
struct TDeferredName
{
    THVMasterType Kind;
    QString Code;
    QString Column;
    std::function<void(const QString&)> Put;
};

// The names of this thread's read that wait for the answer's end, or none
// when no answer is arriving. Loading a master table is a request of its
// own, and a server may refuse it while this address still has a large
// answer to read (the stand-in does past 32 MiB): so while the answer is
// read into the plan as it arrives, a name whose table is not loaded is
// looked up once the answer is whole.
thread_local std::vector<TDeferredName>* GDeferredNames = nullptr;

// The column of the cached master row of Code; false when there is none
// (the caller's field keeps its value then) or when the look-up waits for
// the answer's end (the field gets the name then, if there is one).
template <class TText> bool MasterText(THVMasterType Kind, const QString& Code, const QString& Column, TText& Out)
{
    if (!MasterDM || Code.isEmpty())
        return false;
    const QString table = gloKoteiLib_GetMasterTableName(Kind, false);
    if (GDeferredNames && !MasterDM->Loaded(table)) {
        GDeferredNames->push_back({Kind, Code, Column, [&Out](const QString& Text) { Out = Text; }});
        return false;
    }
    THVTableRow* row = MasterDM->GetRecord(table, Code);
    if (!row)
        return false;
    const THVTableCell* cell = row->GetColumns(Column);
    if (!cell)
        return false;
    Out = cell->AsString();
    return true;
}

// Defers this thread's master look-ups while it lives (see GDeferredNames);
// Resolve looks them up, in the order they were met.
class TDeferredNames
{
public:
    TDeferredNames() : FPrevious(GDeferredNames) { GDeferredNames = &FNames; }
    ~TDeferredNames() { GDeferredNames = FPrevious; }
    TDeferredNames(const TDeferredNames&) = delete;
    TDeferredNames& operator=(const TDeferredNames&) = delete;

    void Clear() { FNames.clear(); }
    void Resolve()
    {
        GDeferredNames = FPrevious;
        for (const TDeferredName& name : FNames) {
            QString text;
            if (MasterText(name.Kind, name.Code, name.Column, text))
                name.Put(text);
        }
        FNames.clear();
        GDeferredNames = &FNames;
    }

private:
    std::vector<TDeferredName>* FPrevious;
    std::vector<TDeferredName> FNames;
};

template <class TText> void TantoName(const QString& Code, TText& Name)
{
    if (!Code.trimmed().isEmpty())
        MasterText(hvmstTantoMst, Code, QStringLiteral("TANTONM"), Name);
}

const plat::Json& RootMember(const plat::Json& Root, const char* Key)
{
    return TJsonReader(Root, QStringLiteral("order answer")).Value(TJsonKey(Key));
}

const plat::Json& RootArray(const plat::Json& Root, const char* Key)
{
    const plat::Json& v = RootMember(Root, Key);
    if (!v.is_array())
        throw EJsonError(QStringLiteral("The member \"%1\" of the order answer is not an array.").arg(Key));
    return v;
}

} // namespace

// ---- Lock ------------------------------------------------------------------------------------

namespace {
bool GLockAnswered = true;
// What the last lock or order read of this thread met (KeikakuLastAnswer).
thread_local TKeikakuAnswerNote GLastAnswer;

// The answer of Request, or status 500 with the text of what it raised.
template <class TRequest>
void AnswerOrFailure(THVResponseRec& Result, TRequest&& Request)
{
    try {
        Result = Request();
    } catch (const Exception& e) {
        Result.ResultText = e.Message();
        Result.StatusCode = 500;
    } catch (const std::exception& e) {
        Result.ResultText = QString::fromUtf8(e.what());
        Result.StatusCode = 500;
    }
}
} // namespace

THVResponseRec TKeikaku::LockData(int ASeizoID)
{
    THVResponseRec result;
    result.StatusCode = 200;
    plat::Json body = plat::Json::array();
    body.push_back(plat::Json{{"id", std::to_string(ASeizoID)}});
    const QByteArray bytes = QByteArray::fromStdString(plat::JsonDump(body));
    const QString url = SessionRestURL() + QStringLiteral("/api/lock/seizomst/") + QString::number(SessionLogID());
    GLockAnswered = false;
    GLastAnswer = {};
    AnswerOrFailure(result, [&] {
        plat::THttpResponse answer;
        try {
            answer = damLQPDM->IdHTTP.Post(url, bytes);
        } catch (const EHttpTransportError& e) {
            // Refused, or closed before the answer: the server is away. A
            // time-out has waited long already.
            GLastAnswer.Away = e.Kind() == EHttpTransportError::hteConnect;
            throw;
        }
        GLockAnswered = true;
        THVResponseRec r;
        r.ResultText = plat::FromUtf8(answer.Body.toStdString());
        r.StatusCode = answer.StatusCode;
        r.ContentType = answer.MediaType;
        if (answer.StatusCode == 503 || answer.StatusCode == 429)
            GLastAnswer.RetryAfterS = RetryAfterSeconds(answer.Header("Retry-After"));
        return r;
    });
    if (result.StatusCode == 200)
        FLockHeld = true;
    return result;
}

bool KeikakuLockHolder(const QString& RefusalBody, TLockHolderAnswer& Holder, QString& Why)
{
    Holder = TLockHolderAnswer();
    plat::Json body;
    // Not the server's JSON refusal (a gateway's page): it names no holder.
    if (!plat::JsonTryParse(plat::ToUtf8(RefusalBody), body) || !body.is_object())
        return true;
    const plat::Json* details = plat::JsonMember(body, "errorDetails");
    if (!details || !details->is_object())
        return true;
    const plat::Json* holder = plat::JsonMember(*details, "lockHolder");
    if (!holder || holder->is_null())
        return true;
    if (!holder->is_object()) {
        Why = QStringLiteral("\"lockHolder\" is not an object");
        return false;
    }
    if (const plat::Json* id = plat::JsonMember(*holder, "logId"); id && !id->is_null()) {
        if (!id->is_number_integer() || id->get<std::int64_t>() < 1 || id->get<std::int64_t>() > INT_MAX) {
            Why = QStringLiteral("\"lockHolder\".\"logId\" is not a log id (a whole number from 1)");
            return false;
        }
        Holder.LogId = id->get<std::int64_t>();
    }
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    for (const auto& [name, into] : {std::pair<const char*, QDateTime*>{"lastCall", &Holder.LastCall},
                                     std::pair<const char*, QDateTime*>{"dropAt", &Holder.DropAt}}) {
        const plat::Json* time = plat::JsonMember(*holder, name);
        if (!time || time->is_null())
            continue;
        const QString text = time->is_string() ? plat::FromUtf8(time->get<std::string>()) : QString();
        const QDateTime when = shape.match(text).hasMatch()
                                   ? QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   : QDateTime();
        if (!when.isValid()) {
            Why = QStringLiteral("\"lockHolder\".\"%1\" is not a time YYYY-MM-DD HH:NN:SS").arg(QLatin1String(name));
            Holder = TLockHolderAnswer();
            return false;
        }
        *into = when;
    }
    return true;
}

bool KeikakuLockAnswered()
{
    return GLockAnswered;
}

TKeikakuAnswerNote KeikakuLastAnswer()
{
    return GLastAnswer;
}

THVResponseRec TKeikaku::UnlockData()
{
    FLockHeld = false;
    THVResponseRec result;
    result.StatusCode = 200;
    if (!HelvinDM)
        return result;
    // The release frees every lock of the session; the server drops the
    // locks with the session anyway, so a failed release never raises.
    AnswerOrFailure(result, [] {
        return HelvinDM->DeleteRequest(QStringLiteral("/lock/seizomst/") + QString::number(HelvinDM->LogID()));
    });
    return result;
}

// ---- Request and header -----------------------------------------------------------------------

namespace {

// The order read's client while an answer is parsed as it arrives: its
// chunks go to the parser and the client is given back as it was found
// (the plan data module's client serves every other request too). Nothing
// the parse's sink does may send a request meanwhile (see GDeferredNames).
class TAnswerFeed
{
public:
    TAnswerFeed(plat::THttpClient& Http, plat::TJsonPushParser& Parser)
        : FHttp(Http), FCollect(Http.CollectBody), FLimit(Http.LimitStreamedBody),
          FReceive(std::move(Http.OnReceive))
    {
        FHttp.CollectBody = false;
        FHttp.LimitStreamedBody = true;
        FHttp.OnReceive = [this, &Parser](plat::THttpClient*, const QByteArray& Chunk) {
            // What the parse or the sink raises ends the transfer and is
            // raised again once the request is wound up.
            try {
                Parser.Feed(std::string_view(Chunk.constData(), static_cast<std::size_t>(Chunk.size())));
                return true;
            } catch (...) {
                FFailure = std::current_exception();
                return false;
            }
        };
    }
    ~TAnswerFeed()
    {
        FHttp.OnReceive = std::move(FReceive);
        FHttp.CollectBody = FCollect;
        FHttp.LimitStreamedBody = FLimit;
    }
    TAnswerFeed(const TAnswerFeed&) = delete;
    TAnswerFeed& operator=(const TAnswerFeed&) = delete;

    void RaiseFailure() const
    {
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

private:
    plat::THttpClient& FHttp;
    bool FCollect;
    bool FLimit;
    std::function<bool(plat::THttpClient*, const QByteArray&)> FReceive;
    std::exception_ptr FFailure;
};

} // namespace

THVResponseRec KeikakuFetchAPI(int ASeizoID, std::unique_ptr<plat::Json>& RootJson, bool RetryLostConnection,
                               const plat::TJsonElementSink* PartsAndSteps, const std::function<void()>& BeforeRetry)
{
    THVResponseRec result;
    RootJson.reset();
    const QString url = SessionRestURL() + QStringLiteral("/api/processeditor/v2/") +
                        plat::EncodeUrlComponent(QString::number(ASeizoID));
    plat::THttpClient& http = damLQPDM->IdHTTP;
    std::unique_ptr<plat::TJsonPushParser> parser;
    int cutReads = 0;
    for (int attempt = 1;; ++attempt) {
        result.StatusCode = 200;
        result.ResultText.clear();
        GLastAnswer = {};
        bool lost = false;
        // The answer is parsed while it arrives, never held whole as text;
        // of its members only those a reader uses are built.
        parser = PartsAndSteps ? std::make_unique<plat::TJsonPushParser>(
                                     std::initializer_list<std::string_view>{"parts", "processes"}, *PartsAndSteps,
                                     &OrderAnswerKeep())
                               : std::make_unique<plat::TJsonPushParser>(std::initializer_list<std::string_view>{},
                                                                         nullptr, &OrderAnswerKeep());
        TAnswerFeed feed(http, *parser);
        try {
            // The second try goes over a new connection: the kept one may be
            // what broke.
            struct TFresh
            {
                plat::THttpClient& Http;
                bool Previous;
                ~TFresh() { Http.SetFreshConnection(Previous); }
            } fresh{http, http.FreshConnection()};
            if (attempt > 1)
                http.SetFreshConnection(true);
            const plat::THttpResponse answer = http.Get(url);
            if (answer.StatusCode != 200) {
                // An error answer's body is kept (its first 64 KiB) and
                // never parsed: its text is the refusal's.
                result.ResultText = QString::fromUtf8(answer.Body);
                // A server that is busy (or restarting behind a gateway) says
                // when to come again.
                if (answer.StatusCode == 503 || answer.StatusCode == 429)
                    GLastAnswer.RetryAfterS = RetryAfterSeconds(answer.Header("Retry-After"));
                result.StatusCode = 500;
                result.ResultText = QStringLiteral("HTTP/1.1 %1 %2").arg(answer.StatusCode).arg(answer.ReasonPhrase) +
                                    (result.ResultText.isEmpty() ? QString() : QStringLiteral(": ") + result.ResultText);
            }
        } catch (const EHttpTransportError& e) {
            result.ResultText = e.Message();
            result.StatusCode = 500;
            // Refused, or closed before the answer: the server is away.
            GLastAnswer.Away = e.Kind() == EHttpTransportError::hteConnect;
            lost = e.Kind() == EHttpTransportError::hteConnect;
            cutReads += e.Detail() == EHttpTransportError::htdCut ? 1 : 0;
            GLastAnswer.Silent = e.Detail() == EHttpTransportError::htdSilent;
            GLastAnswer.TooLarge = e.Detail() == EHttpTransportError::htdTooLarge;
        } catch (const Exception& e) {
            result.ResultText = e.Message();
            result.StatusCode = 500;
        } catch (const std::exception& e) {
            result.ResultText = QString::fromUtf8(e.what());
            result.StatusCode = 500;
        }
        GLastAnswer.CutReads = cutReads;
        // What the parse refused (the answer is no JSON, or past a limit) or
        // what reading an element into the plan raised ended the transfer:
        // it is raised as a parse of the whole answer would raise it.
        feed.RaiseFailure();
        // A read changes nothing on the server, so one whose connection was
        // lost (cut off in transfer, closed before the answer) goes out once
        // more, after what the first one read is forgotten. A time-out is
        // not tried again: it has waited long already.
        if (!lost || !RetryLostConnection || attempt > 1 || plat::HttpRequestsCancelled())
            break;
        if (BeforeRetry)
            BeforeRetry();
    }
    if (result.StatusCode != 200)
        return result;

    plat::Json parsed = parser->Finish();
    if (!parsed.is_object())
        throw EJsonError(QStringLiteral("The order answer is not a JSON object."));
    RootJson = std::make_unique<plat::Json>(std::move(parsed));
    return result;
}

// What a read met while the answer was parsed: the parts and steps are
// read into the plan as the parse completes each of them, once what they
// need before them (the candidates and the header, all parts before any
// step) has been read; an element met earlier stays in the answer and is
// read from it afterwards, as a whole answer would be.
struct TKeikaku::TAnswerStream
{
    bool HeadRead = false;
    // Something of the answer went into the plan.
    bool Touched = false;
    // The answer is for another order: nothing more of it is read.
    bool Refused = false;
    QString Why;
    // A part stayed in the answer: the later ones and the steps stay too.
    bool PartsKept = false;
    bool StepsRead = false;
    // Where the step's part search goes on.
    int Cursor = 0;
};

bool TKeikaku::ReadAnswerHead(const plat::Json& Root, QString& Why)
{
    // An answer for another order than the one asked for is read as a
    // failed read: nothing of it reaches the plan.
    if (!SeizoNo.isEmpty() && !KeikakuAnswerIsFor(Root, SeizoNo, Why))
        return false;
    FGaicyuKouhoManager->ReadJson(SeizoNo, RootArray(Root, "gaicyukouho"));
    for (const plat::Json& element : RootArray(Root, "product")) {
        SeizoNo = TJsonReader(element, QStringLiteral("product object")).S("seizono");
        ReadProductJson(element);
        if (OnReadingJson)
            OnReadingJson(this, QStringLiteral("product"), element);
    }
    return true;
}

bool TKeikaku::StreamAnswerElement(TAnswerStream& Stream, std::string_view Member, const plat::Json& Root,
                                   const plat::Json& Element)
{
    if (Stream.Refused)
        return true;
    if (Member == "parts") {
        if (!Stream.HeadRead && !Stream.PartsKept && plat::JsonMember(Root, "gaicyukouho") &&
            plat::JsonMember(Root, "product")) {
            Stream.HeadRead = true;
            Stream.Touched = true;
            if (!ReadAnswerHead(Root, Stream.Why)) {
                Stream.Refused = true;
                return true;
            }
        }
        if (!Stream.HeadRead || Stream.PartsKept) {
            Stream.PartsKept = true;
            return false;
        }
        BuhinAdd();
        ReadBuhinJson(GetBuhin(BuhinCount()), Element);
        return true;
    }
    // A step: only once every part is in the plan.
    if (!Stream.StepsRead && (!Stream.HeadRead || Stream.PartsKept || !plat::JsonMember(Root, "parts")))
        return false;
    Stream.StepsRead = true;
    ReadStepJson(Element, Stream.Cursor);
    return true;
}

THVResponseRec TKeikaku::RequestAPI(int ASeizoID, std::unique_ptr<plat::Json>& RootJson)
{
    // A handler of the answer's arrays, or a caller that judges the whole
    // answer, has it whole.
    TAnswerStream stream;
    const plat::TJsonElementSink sink = [this, &stream](std::string_view Member, const plat::Json& Root,
                                                        plat::Json& Element) {
        return StreamAnswerElement(stream, Member, Root, Element);
    };
    // An answer that did not arrive whole (cut off, too large, ended)
    // leaves nothing of it in the plan, as if it had never been parsed; a
    // read sent again starts afresh. What the parse or the plan refuses
    // raises, and what was read before stays, as with an answer read whole.
    const QString seizoNo = SeizoNo;
    const bool streamed = !(OnReadingJson || KeepWholeAnswer);
    std::optional<TDeferredNames> names;
    if (streamed)
        names.emplace();
    const auto forget = [this, &stream, &seizoNo, &names] {
        if (names)
            names->Clear();
        if (!stream.Touched)
            return;
        Clear();
        SeizoNo = seizoNo;
        stream = TAnswerStream();
    };
    THVResponseRec result = KeikakuFetchAPI(ASeizoID, RootJson, RetryLostRead, streamed ? &sink : nullptr, forget);
    if (result.StatusCode != 200) {
        forget();
        return result;
    }
    if (names) {
        names->Resolve();
        names.reset();
    }
    QString why = stream.Why;
    if (stream.Refused || (!stream.HeadRead && !ReadAnswerHead(*RootJson, why))) {
        RootJson.reset();
        result.StatusCode = 500;
        result.RaiseException = true;
        result.ResultText = why;
        return result;
    }
    const plat::Json& root = *RootJson;

    // The parts the parse did not read.
    const plat::Json& parts = RootArray(root, "parts");
    for (const plat::Json& element : parts) {
        BuhinAdd();
        ReadBuhinJson(GetBuhin(BuhinCount()), element);
    }
    if (OnReadingJson)
        OnReadingJson(this, QStringLiteral("parts"), parts);
    return result;
}

void TKeikaku::ReadProductJson(const plat::Json& AJson)
{
    const TJsonReader j(AJson, QStringLiteral("product object"));
    const THVSetUp& setup = HVSetUp();
    FLastNoB = j.N("bulastno");
    CyokuKanKbn = j.I("kansetukbn");
    ZangyoLevel = j.I("zangyolevel");
    FSaveTagID = j.I("savetagid");
    SYSTEMOPTION = j.S("systemoption");
    KanagataCD = j.S("katacd");
    KanagataNm1 = j.S("katanm1");
    KanagataNm2 = j.S("katanm2");
    Hinmei1 = j.S("hinnm1");
    Hinmei2 = j.S("hinnm2");
    TokuiCode = j.S("tokuicd");
    TokuiName.clear();
    if (!TokuiCode.isEmpty())
        MasterText(hvmstTokuiMst, TokuiCode, QStringLiteral("TOKUINM_S"), TokuiName);
    Jucyu = j.D("jyuymd");
    Syutuzu = j.D("syutuzuymd");
    Cyakusyu = j.D("cyakuymd");
    KakouNouki = j.D("knoukiymd");
    KanryoYmd = j.D("kanryoymd");
    KensyuYmd = j.D("kensyuymd");
    EigyoNouki = j.D("enoukiymd");
    KOUTEIINPYMD = j.D("kouteiinpymd");
    SVKOUTEIINPYMD = KOUTEIINPYMD;
    SuuRyo = j.F("suryo");
    SeizoKaisuu = j.N("seizokaisuu");
    SeizoKbn = j.I("seizokbn");
    if (SeizoKbn > 0)
        MasterText(hvmstSeizoKbn, QString::number(SeizoKbn), QStringLiteral("SEIZOKBNNM"), SeizoKbnNm);
    MitumoriH = j.I("mh");
    KyakuHinban = j.S("kyakuhinban");
    KeikakuSt = KeikakuEd = JissekiSt = JissekiEd = 0;
    JH = MaedanJ = YujinJ = MujinJ = AtodanJ = MissJ = 0;
    KousuK = DandoriK = MujinK = YuujinK = 0;
    Mkin = j.F("mkin");
    Yuusendo = j.S("yuusendo");
    Memo00 = j.S("memo00");
    Memo01 = j.S("memo01");
    Memo02 = j.S("memo02");
    Memo03 = j.S("memo03");
    Memo04 = j.S("memo04");
    LongMemo00 = j.S("longmemo00");
    UserCo1 = j.S("userco1");
    UserCo2 = j.S("userco2");
    UserCo3 = j.S("userco3");
    UserCo4 = j.S("userco4");
    UserCo5 = j.S("userco5");
    UserCo6 = j.S("userco6");
    UserNo1 = j.F("userno1");
    UserNo2 = j.F("userno2");
    UserNo3 = j.F("userno3");
    UserNo4 = j.F("userno4");
    UserNo5 = j.F("userno5");
    UserNo6 = j.F("userno6");
    opt1 = j.S("option1");
    opt2 = j.S("option2");
    opt3 = j.S("option3");
    opt4 = j.S("option4");
    opt5 = j.S("option5");
    OptDate1 = j.D("optiondate1");
    OptDate2 = j.D("optiondate2");
    OptDate3 = j.D("optiondate3");
    OptDate4 = j.D("optiondate4");
    OptDate5 = j.D("optiondate5");
    OptDate6 = j.D("optiondate6");
    OptNum1 = j.I("optionnum1");
    OptNum2 = j.I("optionnum2");
    OptNum3 = j.I("optionnum3");
    Memo = j.S("memo");
    HINSYUCD = j.S("hinsyucd");
    if (!HINSYUCD.isEmpty())
        MasterText(hvmstHinsyuMst, HINSYUCD, QStringLiteral("MNAME"), HINSYUNM);
    SEIKYUTOKUICD = j.S("seikyutokuicd");
    OptionFile1 = j.S("optionfile1");
    OptionFile2 = j.S("optionfile2");
    OptionFile3 = j.S("optionfile3");
    KataTantoCD = j.S("tantocd");
    TantoName(KataTantoCD, KataTantoNM);
    EIGYOTANTOCD = j.S("eigyotantocd");
    TantoName(EIGYOTANTOCD, EIGYONM);
    SEKKEITANTOCD = j.S("sekkeitantocd");
    TantoName(SEKKEITANTOCD, SEKKEINM);
    SEIZOTANTOCD = j.S("seizotantocd");
    TantoName(SEIZOTANTOCD, SEIZOTANTONM);
    KatabunruiCD = j.S("katabunruicd");
    JyuKin = j.F("jyukin");
    Mkin = j.F("mkin");
    NounyuKin = j.F("jkakaku");
    Yosonota = Mkin;
    Mno = j.S("mno");
    JyuNo = j.S("jyuno");
    BuSize = j.S("busize");
    Zuban = j.S("zuban");
    ImageNo = j.S("imageno");
    Bikou = j.S("bikou");
    if (setup.GetUserCode(56))
        JYHSEQNO = j.I("jyhseqno");
    S_Yuusen = Yuusendo;
    S_Hinmei1 = Hinmei1;
    SeizoColor = j.I("seizocolor");
    KanryoFlg = j.I("kanryoflg");
    KeizanH = j.I("keizanh");
    SPAREFLG = j.I("spareflg");
    OYASEIZONO = j.S("oyaseizono");
    KYUSYUTSUKBN = j.I("kyusyutsukbn");
    KISYUCD = j.S("kisyucd");
    SEIHINCD = j.S("seihincd");
    KOTEIPCD = j.S("koteipcd");
    KATA_USERCD5 = j.S("usercd5");
    KATA_USERCD6 = j.S("usercd6");
    KATA_USERCD7 = j.S("usercd7");
    FBumonCD = j.S("bumoncd");
    FBumonNM.clear();
    Coef = j.I("coef");
    if (setup.GetUserCode(3)) {
        BuhinSagyoCD = QString::number(SeizoKbn);
        BuhinSagyoNM = damLQPDM->KeikakuAQD_SAGYONM;
        BuhinSagyoColor = damLQPDM->KeikakuAQD_DISPCOLOR;
    }
    if (GaicyuKouhoData)
        GaicyuKouhoData->RemoveTarget(this);
    GaicyuKouhoData = FGaicyuKouhoManager->SearchGaicyuKouhoData(j.I("gkseqno"));
    if (GaicyuKouhoData)
        GaicyuKouhoData->AddTarget(this);
}

void TKeikaku::ReadBuhinJson(TBuhin* ABuhin, const plat::Json& AJson)
{
    const TJsonReader j(AJson, QStringLiteral("parts object"));
    const THVSetUp& setup = HVSetUp();
    TBuhin* b = ABuhin;
    b->FUpdSeqKey = j.I("updseqkey");
    b->FOptSeqKey = j.I("optseqkey");
    b->BUSeqNo = j.N("buseqno");
    b->SeqNo = b->BUSeqNo;
    b->FBuNo = j.N("buno");
    b->DenKyoku = j.I("denflg") > 0;
    if (b->DenKyoku)
        ++DenKyokuCount;
    b->Jigu = j.I("jiguflg");
    JiguCount += b->Jigu;
    if (b->Jigu != 1 && !b->DenKyoku)
        ++SyanaiStBuhin;
    b->TehaiKBN = j.I("tehaikbn");
    b->PRINTOUTFLG = j.I("printoutflg");
    b->Yuusendo = j.S("buyuusendo");
    b->CLEARANCE = j.F("clearance");
    b->LAYOUT = j.S("layout");
    b->EXCELFILE = setup.GetUserCode(12) ? j.S("atomexcel") : j.S("excelfile");
    switch (b->TehaiKBN) {
    case 0: ++SynaiBuhinCount; break;
    case 1: ++GaicyuCount; break;
    case 2: ++Koubaicount; break;
    default: break;
    }
    b->SetSagyoCode(j.S("sagyocd"));
    b->SetSagyoName(j.S("sagyonm"));
    b->SetSagyoColor(j.I("sagyocolor"));
    b->Bangou = j.S("buban");
    b->OyaBuban = j.S("oyabuban");
    b->BuhinCode = j.S("bucd");
    b->BuhinName = j.S("bunm");
    b->Suryo = j.F("suryo");
    b->Zaisitu = j.S("zaisitu");
    b->ZaisituCd = j.I("zaisitucd");
    b->Cyakusyu = j.D("cyakuymd");
    b->Nouki = j.D("knoukiymd1");
    b->Zuban1 = j.S("zuban");
    b->Zuban2 = j.S("zuban2");
    b->Bikou = j.S("bikou");
    b->KSizeD = j.F("ksized");
    b->KSizeH = j.F("ksizeh");
    b->KSizeW = j.F("ksizew");
    b->MSizeP = j.F("msizep");
    b->MSizeL = j.F("msizel");
    b->Sizebikou = j.S("sizebikou");
    b->Image = j.S("image");
    b->OPTION1 = j.S("option1");
    b->OPTION2 = j.S("option2");
    b->OPTION3 = j.S("option3");
    b->OPTION4 = j.S("option4");
    b->OPTION5 = j.S("option5");
    b->OPTION6 = j.S("option6");
    b->OPTION7 = j.S("option7");
    b->OPTION8 = j.S("option8");
    b->KousuK = b->DandoriK = b->YuujinK = b->MujinK = 0;
    b->KousuJ = b->DandoriJ = b->MujinJ = b->YuujinJ = 0;
    b->JissekiSt = b->JissekiEd = b->KeikakuSt = b->KeikakuEd = 0;
    b->KOUNYUSICD = j.S("kounyusicd");
    b->KOUNYUHINNM = j.S("kounyuhinnm");
    b->KOUNYUHINKATA = j.S("kounyuhinkata");
    b->MAKERCD = j.S("makercd");
    b->MAKERNM_S = j.S("makernm_s");
    b->KOUNYUHINSUU = j.N("kounyuhinsuu");
    b->KOUNYUHINTANKA = j.F("kounyuhintanka");
    b->KOUNYUCYUBAN = j.S("kounyucyuban");
    b->SaisouSt = b->SaisouEd = b->SaichiSt = 0;
    b->DENKYOKUOYABUNO = j.I("denkyokuoyabuno");
    b->ZUBANKAITEINO = j.S("zubankaiteino");
    b->KOUDO = j.S("koudo");
    b->HYOUMENSYORI = j.S("hyoumensyori");
    b->HACYUCD1 = j.S("hacyucd1");
    b->HACYUCD2 = j.S("hacyucd2");
    b->DATASYURUI = j.I("datasyurui");
    b->OPTIONFILE3 = j.S("optionfile3");
    b->HinsyuCd = j.S("hinsyucd");
    b->FuryoBumonCd = j.S("furyobumoncd");
    if (!b->FuryoBumonCd.isEmpty()) {
        if (setup.GetUserCode(3))
            MasterText(hvmstTantoGR, b->FuryoBumonCd, QStringLiteral("TANTOGRNM"), b->FuryoBumonNM);
        else
            MasterText(hvmstBumonMst, b->FuryoBumonCd, QStringLiteral("BUMONNM"), b->FuryoBumonNM);
    }
    b->OPTIONDATE1 = j.D("optiondate1");
    b->OPTIONDATE2 = j.D("optiondate2");
    b->OPTIONDATE3 = j.D("optiondate3");
    b->OPTIONNUM1 = j.F("optionnum1");
    b->OPTIONNUM2 = j.F("optionnum2");
    b->OPTIONNUM3 = j.F("optionnum3");
    b->OPTIONFLG1 = j.I("optionflg1");
    b->OPTIONFLG2 = j.I("optionflg2");
    b->BuKBN = j.I("bukbn");
    b->BSYUSYANIKBN = j.I("syanikbn");
    b->KANRYOFLG = j.I("kanryoflg");
    b->LOTSURYO = j.F("lotsuryo");
    b->FJYUSURYO = j.N("jyusuryo");
    if (b->GaicyuKouhoData)
        b->GaicyuKouhoData->RemoveTarget(b);
    b->GaicyuKouhoData = FGaicyuKouhoManager->SearchGaicyuKouhoData(j.I("gkseqno"));
    if (b->GaicyuKouhoData)
        b->GaicyuKouhoData->AddTarget(b);
    b->BSYUBETUCD = j.S("bsyubetucd");
    b->BSYUBETUNM = j.S("bsyubetunm");
    b->JIKANKAKUFLG = j.I("jikankakuflg");
    for (int i = 0; i < 5; ++i) {
        const auto type = static_cast<TBuseqType>(static_cast<int>(bst1st) + i);
        static constexpr TJsonKey kBuseqNo[] = {"buseqno1", "buseqno2", "buseqno3", "buseqno4", "buseqno5"};
        b->SetBuSeqNos(type, j.I(kBuseqNo[i]));
        if (b->GetBuSeqNos(type) > 0)
            BuseqTypeSet.Include(type);
    }
    int oyaBuNo = 0;
    if (setup.BuhinLevelKanri) {
        b->FDBReadLevel = j.I("buhinlevel");
        oyaBuNo = j.I("oyabuno");
    }
    if (damLQPDM->IsRequiredBuhinko(QStringLiteral("SYONINZUMI")))
        b->SyoninZumi = j.I("syoninzumi") == 1;
    b->BuhinMemo = j.S("buhinmemo");
    b->FTantoCD = gloOrvelLib_FormatTantoCD(j.S("tantocd"));
    TantoName(b->FTantoCD, b->FTantoNM);
    b->BuzaiCD = j.S("buzaicd");
    b->FURYOCD = j.S("furyocd");
    b->FURYONM = j.S("furyonm");
    b->FURYOCOLOR = j.I("furyocolor");
    b->BUZAINM1 = j.S("buzainm1");
    b->BUZAINM2 = j.S("buzainm2");
    b->OPT_OPTIONFLG1 = j.I("bpoptionflg1");
    b->BWWariFlg = j.I("bwwariflg");

    // The parent among the parts read before this one.
    if (setup.BuhinLevelKanri && b->FDBReadLevel > 1 && oyaBuNo > 0) {
        for (int i = BuhinCount() - 1; i >= 1; --i) {
            TBuhin* candidate = GetBuhin(i);
            if (candidate == b)
                continue;
            const int level = candidate->Level();
            if (level < b->FDBReadLevel - 1)
                break;
            if (candidate->No() == oyaBuNo && level + 1 == b->FDBReadLevel) {
                b->SetParentBuhin(candidate);
                break;
            }
        }
    }
}

// ---- Steps --------------------------------------------------------------------------------------

// One step of the answer: added to its part (the part search moves forward
// only from Cursor), read with its allocation, actuals and purchase data.
void TKeikaku::ReadStepJson(const plat::Json& Element, int& Cursor)
{
    const TJsonReader j(Element, QStringLiteral("processes object"));
    const int buNo = j.N("buno");
    TBuhin* part = SearchBuhinByBuNo(buNo, Cursor);
    if (!part) {
        // Out of the answer's order: the step still belongs to its part.
        for (const auto& b : BuhinList)
            if (b->FBuNo == buNo) {
                part = b.get();
                break;
            }
    }
    if (!part)
        throw EJsonError(QStringLiteral("The step %1 of the order answer names the part %2, which is not in "
                                        "the answer.")
                             .arg(j.I("kmseqno"))
                             .arg(buNo));
    TKoutei* k = part->KouteiAdd();
    k->SeqNo = part->KouteiCount();
    ReadProcessJson(k, Element);
    const plat::Json& jw = j.Value("jw");
    if (!jw.is_null())
        ReadJwJson(k, jw);
    const plat::Json& jiseki = j.Value("jiseki");
    if (!jiseki.is_null())
        ReadJisekiJson(k, jiseki);
    const plat::Json& order = j.Value("order");
    if (!order.is_null())
        ReadHacyuJson(k, order);
    ProcessDictionaryAdd(k);
}

void TKeikaku::ReadProcesses(const QString& ASeizoNo, const plat::Json& RootJson)
{
    const THVSetUp& setup = HVSetUp();
    if (!RootJson.is_object())
        throw EJsonError(QStringLiteral("The order answer is not a JSON object."));

    // 1. The steps, part by part (those the read did not take while it
    // parsed the answer).
    const plat::Json& processes = RootArray(RootJson, "processes");
    int cursor = 0;
    for (const plat::Json& element : processes)
        ReadStepJson(element, cursor);

    // 2. The members only a handler looks at.
    if (OnReadingJson) {
        OnReadingJson(this, QStringLiteral("processes"), processes);
        OnReadingJson(this, QStringLiteral("dnitteidata"), RootMember(RootJson, "dnitteidata"));
        OnReadingJson(this, QStringLiteral("sagyosengen"), RootMember(RootJson, "sagyosengen"));
    }

    // 3. The parts by their position, equal positions keeping their order.
    std::stable_sort(BuhinList.begin(), BuhinList.end(),
                     [](const std::unique_ptr<TBuhin>& a, const std::unique_ptr<TBuhin>& b) {
                         return a->SeqNo < b->SeqNo;
                     });

    // 4. Actual minutes booked on no step.
    const auto unplannedIt = RootJson.find("unplanned");
    if (unplannedIt != RootJson.end()) {
        const TJsonReader u(*unplannedIt, QStringLiteral("unplanned object"));
        const int maedan = u.I("jmaedanh"), yujin = u.I("jyujinh"), mujin = u.I("jmujinh"), atodan = u.I("jatodanh");
        JH += maedan + yujin + mujin + atodan;
        MaedanJ += maedan;
        YujinJ += yujin;
        MujinJ += mujin;
        AtodanJ += atodan;
    }

    // 5. Sub-records.
    for (const plat::Json& element : RootArray(RootJson, "sub")) {
        const TJsonReader j(element, QStringLiteral("sub object"));
        TKoutei* k = ProcessDictionaryFind(j.N("kmseqno"));
        if (k)
            ReadSubJson(k, element);
    }

    // 6. Links: inside a part only to the next step; across parts always.
    for (const plat::Json& element : RootArray(RootJson, "links")) {
        const TJsonReader j(element, QStringLiteral("links object"));
        const int moto = j.N("motokmseqno");
        const int saki = j.N("sakikmseqno");
        int fromB = -1, fromK = -1, toB = -1, toK = -1;
        SearchSeqNo2(moto, saki, fromB, fromK, toB, toK);
        if (fromB < 1 || fromK < 1 || toB < 1 || toK < 1)
            continue;
        if (fromB > BuhinCount() || fromK > GetBuhin(fromB)->KouteiCount())
            continue;
        if (fromB == toB && toK != fromK + 1)
            continue;
        try {
            OnReadKetugouAdd(fromB, fromK, toB, toK);
        } catch (const std::exception&) {
            // A link that cannot be added is dropped.
        }
    }

    // 7. The part counter ignores numbers from 9000 up.
    for (const auto& b : BuhinList)
        if (b->FBuNo < kNoLimit)
            FLastNoB = std::max(FLastNoB, b->FBuNo);

    // 8. The SQL reads.
    ReadSagyoKotei(ASeizoNo);
    if (setup.GetUserCode(53))
        FSeizoDMstManager->TableRead();
    ReadBucketData(ASeizoNo);

    // 9.-10. Columns and step counters.
    KouteiColCalc2();
    for (const auto& b : BuhinList)
        for (const auto& k : b->KouteiList)
            if (k->FKoteiNo < kNoLimit)
                b->FLastNoK = std::max(b->FLastNoK, k->FKoteiNo);

    // 11. The selection.
    SetSelBuSeqNo(1);
    SetSelBuStSeqNo(0);
    SetSelBuEdSeqNo(0);
    SetSelKoSeqNo(1);
    SetSelKoStSeqNo(0);
    SetSelKoEdSeqNo(0);
    if (BuhinCount() == 0) {
        SetSelBuSeqNo(0);
        SetSelKoSeqNo(0);
    } else if (GetBuhin(1)->KouteiCount() == 0) {
        SetSelKoSeqNo(0);
    }

    // 12. Every part shown.
    DispBuhinList.clear();
    for (const auto& b : BuhinList)
        DispBuhinList.append(b.get());
}

void TKeikaku::ReadProcessJson(TKoutei* AKoutei, const plat::Json& AJson)
{
    const TJsonReader j(AJson, QStringLiteral("processes object"));
    const THVSetUp& setup = HVSetUp();
    TKoutei* k = AKoutei;
    TBuhin* part = k->Parent;
    k->FKoteiNo = j.N("koteino");
    k->FKouteiCode = j.S("keikoteicd");
    k->FKMSEQNO = j.N("kmseqno");
    k->SetKousuK(j.I("keih"));
    // Read once: the member stands early in the answer and is used twice.
    const int keikbn = j.I("keikbn");
    k->KJyoutaiKbn = keikbn;
    const int kind = j.I("waritukekbn");
    k->SetWaritukeKbn(kind >= wkTujyo && kind <= wkBucket ? static_cast<TWaritukeKbn>(kind) : wkTujyo);
    k->ReadWaritukeKbn = k->WaritukeKbn();
    k->KouteiName = j.S("koteinm");
    k->KouteiRyaku = j.S("koteinm_s");
    k->SetKikaiFukaGr(j.S("kikaiwarigr"));
    k->KIKAIFUKANM = j.S("kikaiwarigrnm");
    k->SetTantoFukaGr(j.S("tantowarigr"));
    k->TANTOFuKANM = j.S("tantowarigrnm");
    k->SetJiguwariGRCD(j.S("jiguwarigr"));
    k->JiguwariGRNM = j.S("jiguwarigrnm");
    k->KankakuD = j.I("jikankakud");
    k->KankakuT = j.I("jikankakuh");
    k->KOTEICYAKUYMD = j.D("koteicyakuymd");
    k->KOTEINOUKIYMD = j.D("koteinoukiymd");
    k->SetKikaiCode(j.S("kikaicd"));
    k->SetTantoCode(j.S("tantocd"));
    k->KikaiName = j.S("kikainm");
    TantoName(k->TantoCode(), k->TantoName);
    k->HacyuNo = j.S("hacyuno");
    k->HacyuSuu = j.F("hacyusuryo");
    k->HacyuKingaku = j.F("hacyukin");
    k->HacyuTanka = j.F("hacyutanka");
    k->HACYUTANICD = j.I("hacyutanicd");
    if (k->HACYUTANICD == 0)
        k->HACYUTANICD = -1;
    k->HACYUTANI = j.S("hacyutani");
    k->HacyuKbn = j.I("hacyukbn");
    if (setup.GetUserCode(74)) {
        if (k->HACYUTANI.isEmpty())
            k->HACYUTANI = damLQPDM->KeikakuAHACYUTANI_TANIMST;
        if (k->HACYUTANI.isEmpty())
            k->HACYUTANICD = -1;
        if (part && k->HacyuSuu != part->Suryo)
            k->HacyuSuu = part->Suryo;
    }
    if (setup.Rate_use) {
        k->RateCD = j.S("ratecd");
        k->ConvRate = j.F("convrate");
        k->RateCalcKbn1 = j.I("ratecalckbn1");
        k->RateCalcKbn2 = j.I("ratecalckbn2");
        k->RateCalcKbn3 = j.I("ratecalckbn3");
        k->GaikaTanka = j.F("fchacyutanka");
        k->GaikaKingaku = j.F("fchacyukin");
    }
    k->NitteiSt = j.D("dispymds");
    k->NitteiEd = j.D("dispymde");
    k->InitialYMDS = j.D("initialymds");
    k->InitialYMDE = j.D("initialymde");
    const QString overTanto = j.S("noukiovertantocd");
    if (overTanto.trimmed().isEmpty()) {
        // Nearly every step takes the default: they share one copy of its text.
        thread_local QString sharedDefault;
        const QString defaultTanto = gloOrvelLib_FormatTantoCD(QStringLiteral("ZZZZZX"));
        if (sharedDefault != defaultTanto)
            sharedDefault = defaultTanto;
        k->NoukiOverTanto = sharedDefault;
    } else {
        k->NoukiOverTanto = overTanto;
    }
    const QString overKikai = j.S("noukioverkikaicd");
    k->NoukiOverKikai = overKikai.isEmpty() ? QStringLiteral("ZZZZZX") : overKikai;
    k->KouteiColor = j.I("koteicolor");
    k->RenzokuKakou = j.I("renzokukkbn");
    k->Torikbn = j.I("torikbn");
    if (k->Torikbn != 0) {
        k->SetSiCode(j.S("sicd"));
        k->SiName = j.S("sinm");
        k->SetSiWARICD(j.S("siwaricd"));
        k->SiWARINM = j.S("siwarinm");
    }
    k->NissuK = j.N("keikakunisuu");
    k->Keikbn = keikbn;
    k->TADAISETKBN = j.I("tadaisetkbn");
    k->TADAIMIN = j.I("tadaimin");
    k->TADAIMAX = j.I("tadaimax");
    k->DoujiKbn = j.I("tadaidoujikbn");
    k->SETSUU = j.N("setsuryo");
    k->ATODANDOUITUKBN = j.I("atodandouitukbn");
    k->JIOKURISUU = j.N("jiokurisuryo");
    k->KEIMAEDANH = j.I("keimaedanh");
    k->KEIYUJINH = j.I("keiyujinh");
    k->KEIMUJINH = j.I("keimujinh");
    k->KEIATODANH = j.I("keiatodanh");
    k->KEINAKADANH = j.I("keinakadanh");
    k->KEIKOMAEDANH = j.I("keikomaedanh");
    k->KEIKOYUJINH = j.I("keikoyujinh");
    k->KEIKOMUJINH = j.I("keikomujinh");
    k->KEIKOATODANH = j.I("keikoatodanh");
    k->KEIKONAKADANH = j.I("keikonakadanh");
    k->KikaiRes = j.I("kikaires");
    k->TantoRes = j.I("tantores");
    k->jiguRes = j.I("jigures");
    k->GRSEQNO = j.I("grseqno");
    k->JUNFUDOGRSEQNO = j.I("junfudogrseqno");
    k->Bikou = j.S("bikou");
    k->KakouMei = j.S("knaiyou");
    k->Memo = j.S("memo");
    if (setup.GetUserCode(12))
        k->Memo = k->Memo + j.S("memo_2") + j.S("memo_3");
    k->SetTANTOGAEKBN(j.I("tantogaekbn"));
    k->Memo2 = j.S("memo2");
    k->BlockNisuu = j.N("blocknisuu");
    k->OptionFile1 = j.S("optionfile1");
    k->OptionFile2 = j.S("optionfile2");
    k->OptionFile3 = j.S("optionfile3");
    k->OptionFile4 = j.S("optionfile4");
    k->opt1 = j.S("option1");
    k->opt2 = j.S("option2");
    k->opt3 = j.S("option3");
    k->SetJiguCD(j.S("jigucd"));
    k->JiguNm = j.S("jigunm");
    k->SagyoCode = j.S("sagyocd");
    k->SagyoName = j.S("sagyonm");
    k->SagyoColor = j.I("sagyocolor");
    k->FuryoCode = j.S("furyocd");
    k->FuryoName = j.S("furyonm");
    k->FuryoColor = j.I("furyocolor");
    k->MotoSeizoNo = j.S("motoseizono");
    k->MotoBNo = j.I("motobuno");
    k->MotoKNo = j.I("motokoteino");
    k->WakuSt = j.D("wakuymds");
    k->WakuEd = j.D("wakuymde");
    k->SaisouSt = j.D("saisouymds");
    k->SaisouEd = j.D("saisouymde");
    k->SaichiSt = j.D("saichiymds");
    k->SaichiEd = j.D("saichiymde");
    // The one optional key of a step.
    k->DoujiKakou1 = 0;
    if (j.Has("doujikkbn")) {
        try {
            k->DoujiKakou1 = j.I("doujikkbn");
        } catch (const std::exception&) {
            k->DoujiKakou1 = 0;
        }
    }
    k->ZUMENKBN = j.I("zumenkbn");
    k->YUUJINKBN = j.I("yuujinkbn");
    k->ATODANCD.clear();
    k->MAEDANCD.clear();
    k->Kanryoflg = j.I("kanryoflg");
    k->CliticalPath = j.I("criticalflg") == 1;
    k->CliticalHint = j.I("criticalhint") == 1;
    k->OPTIONFLG1 = j.I("optionflg1");
    k->OPTIONFLG2 = j.I("optionflg2");
    k->OPTIONFLG3 = j.I("optionflg3");
    k->OPTIONNUM1 = j.I("optionnum1");
    k->OPTIONNUM2 = j.I("optionnum2");
    k->OPTIONNUM3 = j.I("optionnum3");
    k->QTX4500KEY = j.S("qtx4500key");
    k->CalcKbn = k->HacyuKingaku > 0;
    k->KeikakuTanka = j.F("keitanka");
    k->GHimokuKbn = static_cast<qint16>(j.I("himokukbn"));
    if (LoginUserCode(29)) {
        k->GKouteiCode = j.S("gkoteicd");
        k->GHimokuCode = j.I("ghimokucd");
        k->YTanka = j.F("myujintanka");
        k->MTanka = j.F("mmujintanka");
        k->KinSum = 0;
        k->GKouteiName = j.S("gkoteinm");
        k->GHimokuName = j.S("ghimokunm");
        k->MituTanka = j.F("mtanka");
    }
    k->DetachGaicyuKouho();
    k->GaicyuKouhoData = FGaicyuKouhoManager->SearchGaicyuKouhoData(j.I("gkseqno"));
    k->GaicyuKouhoDataGR = FGaicyuKouhoManager->SearchGaicyuKouhoData(j.I("gkseqnogr"));
    k->GaicyuKouhoData_J = FGaicyuKouhoManager->SearchGaicyuKouhoData(j.I("jgkseqno"));
    for (THVGaicyuKouhoData* c : {k->GaicyuKouhoData, k->GaicyuKouhoDataGR, k->GaicyuKouhoData_J})
        if (c)
            c->AddTarget(k);
    k->DKSEQNO = j.I("dkseqno");
    k->DKDISPNO = j.I("dkdispno");
    k->PALETWARIFLG = j.I("paletwariflg");
    k->RENZOKUKOTEINO = j.I("renzokukoteino");
    k->GROUPMARK = j.S("groupmark");
    k->GROUPTITLE = j.S("grouptitle");
    switch (j.I("zaikostatus")) {
    case 1: k->ZaikoStatus = zsShort; break;
    case 2: k->ZaikoStatus = zsEnough; break;
    default: k->ZaikoStatus = zsEmpty; break;
    }
    k->ZaikoSuryo = j.F("zaikosuryo");
    k->SouSyoyouRyo = j.F("sousyoyouryo");
    k->SAVEMAEDANH = j.I("savemaedanh");
    k->SAVEYUJINH = j.I("saveyujinh");
    k->SAVEMUJINH = j.I("savemujinh");
    k->SAVEATODANH = j.I("saveatodanh");
    k->GAICYUH = 0;
    k->SAVEGAICYUH = 0;
    // 0 in the answer means allowed.
    k->ALLOWMAEDANH = j.I("allowmaedanh") == 0;
    k->ALLOWYUJINH = j.I("allowyujinh") == 0;
    k->ALLOWMUJINH = j.I("allowmujinh") == 0;
    k->ALLOWATODANH = j.I("allowatodanh") == 0;
    k->CAMFLG = j.I("camflg") == 1;
    k->CAMKMSEQNO = j.I("camkmseqno");
    k->INFOFLG = j.I("infoflg") == 1;
    k->CAMMAKEFLG = j.I("cammakeflg") == 1;
    k->DEPLOYBUCD = j.S("deploybucd");
    k->DEPLOYKOTEIPTNCD = j.S("deploykoteiptncd");
    k->CAMLT = j.I("camlt");
    k->MAEGAP = j.I("maegap");
    k->ATOGAP = j.I("atogap");
    k->MAEEND = j.D("maeend");
    k->ATOSTART = j.D("atostart");
    k->OPT_OPTIONFLG1 = j.I("kpoptionflg1");
    if (HelvinDM ? HelvinDM->IsSectoralMode() : setup.GetUserCode(84))
        k->FBumonCD = j.S("bumoncd");
    if (setup.GetUserCode(85)) {
        if (auto* user85 = dynamic_cast<TKouteiUser85*>(k)) {
            user85->FBizCD = j.S("bizcd");
            user85->FBizNM = j.S("biznm");
        }
    }
    if (setup.GetUserCode(14)) {
        k->TACTTIME = j.F("tacttime");
        k->TORISUU = j.N("torisuu");
    }

    // The part's counter and spans.
    if (part) {
        if (k->FKoteiNo > part->FLastNoK && k->FKoteiNo < kNoLimit)
            part->FLastNoK = k->FKoteiNo;
        if (k->SaisouSt > 0 && (part->SaisouSt == 0 || part->SaisouSt >= k->SaisouSt))
            part->SaisouSt = k->SaisouSt;
        if (k->SaisouEd > 0 && (part->SaisouEd == 0 || part->SaisouEd <= k->SaisouEd))
            part->SaisouEd = k->SaisouEd;
        if (k->SaichiSt > 0 && (part->SaichiSt == 0 || part->SaichiSt >= k->SaichiSt))
            part->SaichiSt = k->SaichiSt;
    }
}

void TKeikaku::ReadJwJson(TKoutei* AKoutei, const plat::Json& AJson)
{
    const TJsonReader j(AJson, QStringLiteral("jw object"));
    TKoutei* k = AKoutei;
    int state = k->Kanryoflg > 0 ? 4 : j.I("jkbn");
    if (state == 3)
        state = 2;
    // The read never lowers the state.
    if (state >= k->JoutaiKubun)
        k->JoutaiKubun = static_cast<qint16>(state);
    k->ReadJoutaiKubun = k->JoutaiKubun;
    k->SiCodeJ = j.S("jsicd");
    k->SINM_S_J = k->SiCodeJ;
    k->JSURYO = j.N("jsuryo");
    k->Schflg = j.D("wariymds") > 0;
    k->kkikaiSt = j.D("warikikaiymds");
    k->kkikaiKakoEd = j.D("warikikaikakoe");
    k->kKikaiEd = j.D("warikikaiymde");
    k->kAtodanSt = j.D("wariatodanymds");
    k->NonDisplayFlg = j.I("nondisplayflg");
    k->TantoCodeJ = j.S("jtantocd");
    TantoName(k->TantoCodeJ, k->TantoNM_J);
    k->AtodantantoCDJ = j.S("jatotantocd");
    k->JJIGUCD = j.S("jjigucd");
    k->FJJiguNM = j.S("jjigunm");
    k->KikaiCodeJ = j.S("jkikaicd");
    k->KikaiNM_J = j.S("jkikainm");
    k->FJMaeTantoCD = j.S("jmaetantocd");
    TantoName(k->FJMaeTantoCD, k->FJMaeTantoNM);
    k->WaritukeKotei = j.I("warikokbn");
    k->ReadWaritukeKotei = k->WaritukeKotei;
    k->KeikakuSt = j.D("wariymds");
    k->KeikakuEd = j.D("wariymde");
    k->JoutaiCyakuKbn = j.I("jdankbn");
    k->KeikakuMd = j.D("warimaedanymde");
    if (k->JoutaiKubun >= 2 && k->JoutaiKubun <= 4) {
        k->NissuJ = j.N("jnisuu");
        k->MissJ = j.I("jmissh");
        k->JissekiSt = j.D("jymds");
        k->JissekiEd = j.D("jymde");
        if (k->JoutaiKubun == 4 && k->WaritukeKbn() == wkSiireGaicyu) {
            const double from = std::floor(k->JissekiSt) + 1;
            const double to = std::floor(k->JissekiEd);
            k->NissuJ = (HelvinDM && from <= to) ? HelvinDM->GetKadoNissu(from, to) : 0;
        }
        if (TBuhin* part = k->Parent) {
            if (k->SeqNo == 1 || part->JissekiSt == 0 || k->JissekiSt < part->JissekiSt)
                part->JissekiSt = k->JissekiSt;
            if (k->SeqNo == 1 || part->JissekiEd == 0 || k->JissekiEd > part->JissekiEd)
                part->JissekiEd = k->JissekiEd;
        }
    }
}

void TKeikaku::ReadJisekiJson(TKoutei* AKoutei, const plat::Json& AJson)
{
    const TJsonReader j(AJson, QStringLiteral("jiseki object"));
    const bool excess = HVSetUp().GetUserCode(67);
    TKoutei* k = AKoutei;
    const int maedan = j.I("jmaedanh"), yujin = j.I("jyujinh"), mujin = j.I("jmujinh"), atodan = j.I("jatodanh");
    k->MaedanJ = maedan;
    k->YuujinJ = yujin;
    k->MujinJ = mujin;
    k->AtodanJ = atodan;
    k->JCYOUKAMAEDANH = j.I("jcyoukamaedanh");
    k->JCYOUKAYUJINH = j.I("jcyoukayujinh");
    k->JCYOUKAMUJINH = j.I("jcyoukamujinh");
    k->JCYOUKAATODANH = j.I("jcyoukaatodanh");
    if (excess) {
        k->MaedanJ -= k->JCYOUKAMAEDANH;
        k->YuujinJ -= k->JCYOUKAYUJINH;
        k->MujinJ -= k->JCYOUKAMUJINH;
        k->AtodanJ -= k->JCYOUKAATODANH;
    }
    k->KakoSuryoJ = j.N("kakosuryo");
    TBuhin* part = k->Parent;
    if (part) {
        part->DandoriJ += k->MaedanJ + k->AtodanJ;
        part->KousuJ += static_cast<int>(k->KousuJ());
        part->MujinJ += k->MujinJ;
        part->YuujinJ += k->YuujinJ;
    }
    if (LoginUserCode(29))
        k->KinSum = j.F("kinsum");
    k->JissekiSt = j.D("ymds");
    if (k->JoutaiKubun != 2)
        k->JissekiEd = j.D("ymde");
    if (part) {
        // A step without a result start (0) leaves the part's start alone.
        if (k->JissekiSt > 0 && (part->JissekiSt == 0 || part->JissekiSt > k->JissekiSt))
            part->JissekiSt = k->JissekiSt;
        if (k->JissekiEd > part->JissekiEd)
            part->JissekiEd = k->JissekiEd;
    }
    JH += maedan + yujin + mujin + atodan;
    MaedanJ += maedan;
    YujinJ += yujin;
    MujinJ += mujin;
    AtodanJ += atodan;
    MissJ = 0;
    if (excess) {
        JH -= k->JCYOUKAMAEDANH + k->JCYOUKAYUJINH + k->JCYOUKAMUJINH + k->JCYOUKAATODANH;
        MaedanJ -= k->JCYOUKAMAEDANH;
        YujinJ -= k->JCYOUKAYUJINH;
        MujinJ -= k->JCYOUKAMUJINH;
        AtodanJ -= k->JCYOUKAATODANH;
    }
}

void TKeikaku::ReadHacyuJson(TKoutei* AKoutei, const plat::Json& AJson)
{
    const TJsonReader j(AJson, QStringLiteral("order object"));
    TKouteiHacyu& h = AKoutei->Hacyu.Edit();
    h.HHACYUNO = j.S("hacyuno");
    h.HNYUKAKBN = j.I("nyukakbn");
    h.HKENSYUKBN = j.I("kensyukbn");
    h.HHACYUYMD = j.D("hacyuymd");
    h.HKNOUKIYMD = j.D("knoukiymd");
    h.HSICD = j.S("sicd");
    h.HSINM_S = j.S("sinm");
    h.HHACYUSURYO = j.F("hacyusuryo");
    h.HHACYUTANKA = j.F("hacyutanka");
    h.HHACYUKIN = j.F("hacyukin");
    h.HMAKERCD = j.S("makercd");
    h.HMAKERNM_S = j.S("makernm");
    h.HBUZAINM1 = j.S("buzainm1");
    h.HBUZAINM2 = j.S("buzainm2");
    h.HZUBAN = j.S("zuban");
    h.HZUBAN2 = j.S("zuban2");
}

void TKeikaku::ReadSubJson(TKoutei* AKoutei, const plat::Json& AJson)
{
    const TJsonReader j(AJson, QStringLiteral("sub object"));
    auto sub = std::make_unique<TKeikakuSub>(AKoutei, &damLQPDM->queJiguUpdate, dsRead);
    sub->SetKOROGASISUU(j.N("korogasisuu"));
    for (int i = 1; i <= 10; ++i) {
        TJiguParam& row = sub->JiguList[static_cast<size_t>(i - 1)];
        const std::string n = std::to_string(i);
        row.MaedanH = j.I(TJsonKey("keimaedanh" + n));
        row.YujinH = j.I(TJsonKey("keiyujinh" + n));
        row.MujinH = j.I(TJsonKey("keimujinh" + n));
        row.AtodanH = j.I(TJsonKey("keiatodanh" + n));
        row.JiguCD = j.S(TJsonKey("jigucd" + n));
        row.JiguwariGRCD = j.S(TJsonKey("jiguwarigr" + n));
    }
    TKeikakuSub* record = sub.get();
    // Replacing the record frees the one the step held.
    AKoutei->KeikakuSub = std::move(sub);
    const plat::Json& sets = j.Value("jw");
    if (!sets.is_array())
        throw EJsonError(QStringLiteral("The member \"jw\" of the sub object is not an array."));
    for (const plat::Json& entry : sets) {
        const int i = TJsonReader(entry, QStringLiteral("sub jw object")).I("setno") + 1;
        if (i < 1 || i > 10)
            continue;
        record->SetJMaedanH(i, j.I("jmaedanh"));
        record->SetJYujinH(i, j.I("jyujinh"));
        record->SetJMujinH(i, j.I("jmujinh"));
        record->SetJAtodanH(i, j.I("jatodanh"));
    }
}
