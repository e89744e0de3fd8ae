// The plan editor's save: the order is posted on a thread of its own while
// a second thread reports the position that the server's progress stream
// gives, and the answer is handed to the caller on the main thread.
//
// Threads of one save: the caller's (prgInitialize), the request thread, the
// progress thread and the reader's pool task. The request and progress
// threads are threads of their own, not pool tasks: the reader keeps a pool
// thread for its whole stream and both block for the whole save, so on a
// small pool they could otherwise wait behind each other.

#include "plan/module/dam_lqpdm.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "component/sse_thread.h"
#include "plan/model/keikaku.h"
#include "platform/spool_file.h"
#include "platform/threads.h"
#include "util/orvel_messages.h"

// What the threads of one save share; freed by its last user.
struct TLqpSaveState
{
    TKeikaku* Srckeikaku = nullptr;
    TKeikaku* UpdKeikaku = nullptr;
    // Main thread only; dropped when the module goes mid-save.
    TdamLQPDM::TAfterSaveData AfterSaveData;
    // Written by the request thread before the state turns prgFinalize.
    THVResponseRec Response;
    // Made by SaveData, freed by the finishing step (main thread).
    std::unique_ptr<TSSEThread> Reader;

    std::atomic<int> Progress{prgInitialize};
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> RequestDone{false};
    std::atomic<bool> ProgressDone{false};
    std::mutex Lock;
    std::condition_variable Changed;
    bool BodyReady = false; // under Lock
    // Main thread only.
    bool FinalizeReported = false;
    bool Finished = false;

    void SetProgress(TD2ProgressType Value)
    {
        {
            std::lock_guard lock(Lock);
            Progress = Value;
        }
        Changed.notify_all();
    }
};

namespace {

constexpr int kMaxEventData = 4096;

// A handler's exception goes to the error display; the save goes on.
template <typename F>
void Guarded(F&& Call)
{
    try {
        Call();
    } catch (...) {
        plat::HandleMainThreadException(std::current_exception());
    }
}

// An integer, or a text of one; anything else raises.
int StrictInt(const plat::Json& Object, const char* Key)
{
    const plat::Json& v = Object.at(Key);
    if (v.is_number_integer()) {
        const auto n = v.get<long long>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw EConvertError(QStringLiteral("\"%1\" is out of range").arg(QLatin1String(Key)));
        return static_cast<int>(n);
    }
    if (v.is_string()) {
        bool ok = false;
        const int n = QString::fromStdString(v.get<std::string>()).trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    throw EConvertError(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(Key)));
}

// The data of an event: its "data:" lines without the field name and one
// blank after it, joined by line ends.
QString EventData(const QString& Event)
{
    QString data;
    bool any = false;
    for (const QString& line : Event.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("data:")))
            continue;
        QString value = line.mid(5);
        if (value.startsWith(QLatin1Char(' ')))
            value.remove(0, 1);
        if (any)
            data += QLatin1Char('\n');
        data += value;
        any = true;
    }
    return data;
}

// The stored order's id of a save answer, 0 when it carries none.
int AnswerId(const THVResponseRec& Response)
{
    if (Response.StatusCode != 200 || Response.RaiseException)
        return 0;
    plat::Json body;
    if (!plat::JsonTryParse(plat::ToUtf8(Response.ResultText), body) || !body.is_object())
        return 0;
    const auto id = body.find("id");
    if (id == body.end() || !id->is_number_integer())
        return 0;
    const auto n = id->get<long long>();
    return n > 0 && n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
}

} // namespace

QString TdamLQPDM::ProgressPath(const QString& SeizoNo)
{
    QString number = SeizoNo;
    number.replace(QLatin1Char('/'), QLatin1Char('-'));
    number.remove(QLatin1Char(' '));
    QString encoded = plat::EncodeUrlComponent(number);
    // "." and ".." are removed from a path by URL handling: encode them.
    if (!encoded.isEmpty() && encoded.count(QLatin1Char('.')) == encoded.size())
        encoded.replace(QLatin1String("."), QLatin1String("%2E"));
    return QStringLiteral("/api/processeditor/progress/") + encoded;
}

bool TdamLQPDM::Saving() const
{
    return FSave && !FSave->Finished;
}

void TdamLQPDM::SaveProgressReceived(TSSEThread* Sender)
{
    try {
        const QString data = EventData(Sender->Msg());
        if (data.size() > kMaxEventData)
            return;
        plat::Json event;
        if (!plat::JsonTryParse(plat::ToUtf8(data), event) || !event.is_object())
            return;
        const int buno = StrictInt(event, "buno");
        const int koteino = buno > 0 ? StrictInt(event, "koteino") : 0;
        SetProgressPos(buno, koteino);
        if (event.contains("status") && StrictInt(event, "status") == 4)
            Sender->Finish();
    } catch (...) {
        // An event that cannot be read leaves the position as it was.
    }
}

void TdamLQPDM::SaveData(TKeikaku* Srckeikaku, TKeikaku* UpdKeikaku, const QString& /*SyoriMode*/,
                         TAfterSaveData AfterSaveData)
{
    if (Saving())
        throw Exception(QStringLiteral("A save of the plan is still running."));
    // The threads of the save before have handed everything over by now.
    WaitForSave(false);

    auto st = std::make_shared<TLqpSaveState>();
    st->Srckeikaku = Srckeikaku;
    st->UpdKeikaku = UpdKeikaku;
    st->AfterSaveData = std::move(AfterSaveData);
    const QString seizoNo =
        Srckeikaku && !Srckeikaku->SeizoNo.isEmpty() ? Srckeikaku->SeizoNo : (UpdKeikaku ? UpdKeikaku->SeizoNo : QString());
    SetProgressPos(0, 0);
    FSave = st;
    if (OnProgress)
        Guarded([&] { OnProgress(hvreqPost, prgInitialize, UpdKeikaku, 0, 0); });

    st->Reader = std::make_unique<TSSEThread>(false, QString(), [this](TSSEThread* Sender) {
        SaveProgressReceived(Sender);
    });
    try {
        if (httpSSE())
            st->Reader->Execute(httpSSE(), ProgressPath(seizoNo));
    } catch (const Exception&) {
        // The stream only reports: the save goes on without it.
    }

    FProgressThread = std::thread([this, st] {
        for (;;) {
            {
                std::unique_lock lock(st->Lock);
                st->Changed.wait_for(lock, std::chrono::milliseconds(1000),
                                     [&] { return st->Progress == prgFinalize; });
                // The report hands UpdKeikaku over while the request thread
                // may still be writing the body from it.
                st->Changed.wait(lock, [&] { return st->BodyReady || st->Progress == prgFinalize; });
                if (st->Progress == prgFinalize)
                    break;
            }
            plat::Synchronize([this, st] {
                if (st->Progress == prgFinalize || st->FinalizeReported || st->Cancelled || !OnProgress)
                    return;
                const TProgressPoint p = ProgressPos();
                Guarded([&] { OnProgress(hvreqPost, prgRead, st->UpdKeikaku, p.X, p.Y); });
            });
        }
        st->ProgressDone = true;
    });

    FRequestThread = std::thread([this, st] {
        THVResponseRec response;
        plat::THttpClient& http = IdHTTP;
        auto previousProgress = http.OnProgress;
        auto previousExempt = http.StallExempt;
        const int previousTransfer = http.TransferTimeout();
        try {
            const std::unique_ptr<plat::TSpoolFile> body = SpoolPostBody(st->Srckeikaku, st->UpdKeikaku);
            {
                std::lock_guard lock(st->Lock);
                st->BodyReady = true;
            }
            st->Changed.notify_all();
            if (st->Cancelled)
                throw Exception(QStringLiteral("The save was cancelled"));
            // The server answers a save only when it is stored: while the
            // save's progress stream is alive the silence is no stall, nor
            // while the server refuses the stream for load (it is there, and
            // the stream is asked again after its Retry-After); the save's
            // ceiling still bounds it.
            const int stall = http.StallTimeout();
            TSSEThread* reader = st->Reader.get();
            http.StallExempt = [reader, stall](plat::THttpClient*) { return reader && reader->HeardWithin(stall); };
            http.OnProgress = [st, previousProgress](plat::THttpClient* Sender) {
                if (st->Cancelled)
                    return false;
                return previousProgress ? previousProgress(Sender) : true;
            };
            // A stream that never stops talking must not hold the save for
            // ever: past the ceiling its outcome is not known.
            if (SaveCeilingMs > 0)
                http.SetTransferTimeout(previousTransfer > 0 ? std::min(previousTransfer, SaveCeilingMs) : SaveCeilingMs);
            response = SendSaveBody(*body);
        } catch (const std::exception& e) {
            response = THVResponseRec();
            response.Method = QStringLiteral("POST");
            response.RaiseException = true;
            const auto* ex = dynamic_cast<const Exception*>(&e);
            response.ResultText = ex ? ex->Message() : QString::fromLocal8Bit(e.what());
        } catch (...) {
            response = THVResponseRec();
            response.Method = QStringLiteral("POST");
            response.RaiseException = true;
            response.ResultText = QStringLiteral("The save failed");
        }
        http.OnProgress = previousProgress;
        http.StallExempt = previousExempt;
        http.SetTransferTimeout(previousTransfer);
        st->Response = response;
        st->SetProgress(prgFinalize);

        // A silent stream never closes, and a reader between two attempts
        // looks closed while its task goes on: wait for the task, briefly.
        if (st->Reader) {
            st->Reader->Finish();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReaderEndWaitMs);
            while (!st->Reader->Ended() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        try {
            plat::Synchronize([this, st] { FinishSave(st); });
        } catch (...) {
            // FinishSave lets nothing out.
        }
        st->RequestDone = true;
    });
}

void TdamLQPDM::FinishSave(const std::shared_ptr<TLqpSaveState>& st)
{
    std::unique_ptr<TSSEThread> reader = std::move(st->Reader);
    if (reader && !reader->Ended()) {
        // Its destructor waits for the task: not on the main thread.
        FReaderReleases.emplace_back([r = std::move(reader)]() mutable { r.reset(); });
    }
    reader.reset();

    const THVResponseRec response = st->Response;
    if (!st->Cancelled) {
        const int id = AnswerId(response);
        if (id > 0 && Keikaku())
            Keikaku()->ReadID = id;
        st->FinalizeReported = true;
        if (OnProgress)
            Guarded([&] { OnProgress(hvreqPost, prgFinalize, st->UpdKeikaku, 0, 0); });
        // A non-JSON 500 was shown as the server's page by the request already.
        const bool pageShown = response.StatusCode == 500 && response.ContentType != QLatin1String("application/json");
        if (response.StatusCode != 200 && response.StatusCode != 423 && !pageShown)
            Guarded([&] { gloOrvelLib_ShowErrorHtml(response.ResultText); });
        if (st->AfterSaveData) {
            TAfterSaveData after = std::move(st->AfterSaveData);
            Guarded([&] { after(response); });
        }
    }
    st->Finished = true;
}

void TdamLQPDM::WaitForSave(bool Cancel)
{
    if (FSave) {
        std::shared_ptr<TLqpSaveState> st = FSave;
        if (Cancel && !st->Finished) {
            st->Cancelled = true;
            st->AfterSaveData = nullptr;
            if (st->Reader)
                st->Reader->Finish();
            st->Changed.notify_all();
        }
        // The threads hand their reports and the finishing step over to
        // this thread: let them run while waiting.
        while (!st->RequestDone || !st->ProgressDone) {
            plat::ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (FRequestThread.joinable())
        FRequestThread.join();
    if (FProgressThread.joinable())
        FProgressThread.join();
    if (Cancel) {
        for (std::thread& t : FReaderReleases)
            t.join();
        FReaderReleases.clear();
    }
}
